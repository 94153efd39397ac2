// Listing entries and their display order.
#include <peltools/FTPFileStatus.h>

namespace nsFTP {

CFTPFileStatus::CFTPFileStatus()
    : m_fTryCwd(false),
      m_fTryRetr(false),
      m_enSizeType(stUnknown),
      m_lSize(-1),
      m_enModificationTimeType(mttUnknown),
      m_mtime(0),
      m_enIDType(idUnknown) {}

CFTPFileStatus::CFTPFileStatus(const CFTPFileStatus& src) = default;
CFTPFileStatus& CFTPFileStatus::operator=(const CFTPFileStatus& rhs) = default;
CFTPFileStatus::~CFTPFileStatus() = default;

bool CFTPFileStatus::operator==(const CFTPFileStatus& rhs) const {
  return m_strName == rhs.m_strName && m_strPath == rhs.m_strPath && m_fTryCwd == rhs.m_fTryCwd &&
         m_fTryRetr == rhs.m_fTryRetr && m_enSizeType == rhs.m_enSizeType &&
         m_lSize == rhs.m_lSize && m_enModificationTimeType == rhs.m_enModificationTimeType &&
         m_mtime == rhs.m_mtime && m_strAttributes == rhs.m_strAttributes &&
         m_strUID == rhs.m_strUID && m_strGID == rhs.m_strGID && m_strLink == rhs.m_strLink &&
         m_strLinkTarget == rhs.m_strLinkTarget && m_enIDType == rhs.m_enIDType &&
         m_strID == rhs.m_strID;
}

bool CFTPFileStatus::operator!=(const CFTPFileStatus& rhs) const {
  return !(*this == rhs);
}

void CFTPFileStatus::Reset() {
  *this = CFTPFileStatus();
}

bool CFTPFileStatus::IsDot() const {
  return m_strName == "." || m_strName == "..";
}

CFTPFileStatusContainerSort::CFTPFileStatusContainerSort(const CSortCriteria& criteria, bool negate,
                                                         bool grouping)
    : m_rSortBase(criteria), m_fDescending(negate), m_fGroupFolders(grouping) {}

namespace {

// Display groups, in order: the current folder, the other short dotted names
// (the parent ".."), then directories, then the rest. A rank per entry keeps
// the grouping a strict weak ordering; pairwise rules that look at the names of
// both sides do not, and std::sort may then run past the range.
int GroupRank(const CFTPFileStatus& entry) {
  const std::string& name = entry.Name();
  if (name == ".") return 0;
  if (name.size() < 3 && !name.empty() && name[0] == '.') return 1;
  return entry.IsCwdPossible() ? 2 : 3;
}

}  // namespace

bool CFTPFileStatusContainerSort::operator()(const nsSP::RCIPtr<CFTPFileStatus>& a,
                                             const nsSP::RCIPtr<CFTPFileStatus>& b) const {
  if (m_fGroupFolders) {
    const int rankA = GroupRank(*a);
    const int rankB = GroupRank(*b);
    if (rankA != rankB) return rankA < rankB;
  }
  // Reversing by swapping the arguments, not by negating the answer: equal
  // entries must never sort before each other.
  return m_fDescending ? m_rSortBase.Compare(b, a) : m_rSortBase.Compare(a, b);
}

}  // namespace nsFTP
