// One entry of an FTP directory listing, the reference-counting pointer that
// listings hand entries out in, and the comparison object that sorts them.
#pragma once

#include <peltools/Export.h>

#include <cstdint>
#include <string>

namespace nsSP {

/// Base of reference-counted holders: the count of pointers sharing the holder
/// and whether it may be shared at all. Not thread-safe, like the rest of the
/// FTP client.
class RCObject {
 public:
  virtual ~RCObject() = default;

  void AddReference() { ++m_nRefCount; }
  /// Drops one reference; the last one destroys the object.
  void RemoveReference() {
    if (--m_nRefCount == 0) delete this;
  }
  void MarkUnshareable() { m_fShareable = false; }
  bool IsShareable() const { return m_fShareable; }
  bool IsShared() const { return m_nRefCount > 1; }
  std::int32_t RefCount() const { return m_nRefCount; }

 protected:
  RCObject() = default;
  // A copy is a new object that nobody references yet.
  RCObject(const RCObject&) : m_nRefCount(0), m_fShareable(true) {}
  RCObject& operator=(const RCObject&) { return *this; }

 private:
  std::int32_t m_nRefCount = 0;
  bool m_fShareable = true;
};

/// Shared ownership of an object of T that was not built for reference
/// counting: the pointer owns a holder, the holder owns the object. Copies
/// share the object; the last pointer to go deletes it. A pointer copied from
/// a holder marked unshareable gets a holder of its own with a copy of T.
///   RCIPtr<T> a(new T); RCIPtr<T> b(a);  => a.get() == b.get(), count 2
///   a.MarkUnshareable(); RCIPtr<T> c(a); => c.get() != a.get(), *c == *a
template <class T>
class RCIPtr {
 public:
  /// Takes ownership of realPtr (which may be null).
  explicit RCIPtr(T* realPtr = nullptr) : m_pCounter(new CountHolder) {
    m_pCounter->m_pPointee = realPtr;
    Init();
  }
  RCIPtr(const RCIPtr& rhs) : m_pCounter(rhs.m_pCounter) { Init(); }
  ~RCIPtr() { m_pCounter->RemoveReference(); }

  RCIPtr& operator=(const RCIPtr& rhs) {
    if (m_pCounter == rhs.m_pCounter) return *this;
    CountHolder* old = m_pCounter;
    m_pCounter = rhs.m_pCounter;
    Init();
    old->RemoveReference();
    return *this;
  }

  T* operator->() const { return m_pCounter->m_pPointee; }
  T& operator*() const { return *m_pCounter->m_pPointee; }
  T* get() const { return m_pCounter->m_pPointee; }
  explicit operator bool() const { return m_pCounter->m_pPointee != nullptr; }

  /// Number of pointers sharing this pointer's holder.
  std::int32_t use_count() const { return m_pCounter->RefCount(); }

  /// Makes every later copy of this pointer take a private copy of the object.
  void MarkUnshareable() { m_pCounter->MarkUnshareable(); }

 private:
  struct CountHolder : public RCObject {
    ~CountHolder() override { delete m_pPointee; }
    T* m_pPointee = nullptr;
  };

  void Init() {
    if (!m_pCounter->IsShareable()) {
      T* original = m_pCounter->m_pPointee;
      m_pCounter = new CountHolder;
      m_pCounter->m_pPointee = original ? new T(*original) : nullptr;
    }
    m_pCounter->AddReference();
  }

  CountHolder* m_pCounter;
};

}  // namespace nsSP

namespace nsFTP {

/// One directory entry parsed from a listing line. Texts are the bytes the
/// server sent. Times are seconds since 1970-01-01 00:00, the listed date and
/// time taken as UTC; sizes are bytes, −1 when unknown.
class PELTOOLS_API CFTPFileStatus {
 public:
  enum T_enSizeType : std::int32_t {
    stUnknown = 0,  // no size in the listing
    stBinary = 1,   // exact byte count
  };
  enum T_enMTimeType : std::int32_t {
    mttUnknown = 0,       // no time in the listing
    mttExact = 1,         // exact seconds (EPLF)
    mttRemoteMinute = 2,  // server's date and time, to the minute
    mttRemoteDay = 3,     // server's date only
  };
  enum T_enIDType : std::int32_t {
    idUnknown = 0,
    idFull = 1,  // the server's own identifier of the entry (EPLF)
  };

  CFTPFileStatus();
  CFTPFileStatus(const CFTPFileStatus& src);
  CFTPFileStatus& operator=(const CFTPFileStatus& rhs);
  ~CFTPFileStatus();

  /// Compares every field.
  bool operator==(const CFTPFileStatus& rhs) const;
  bool operator!=(const CFTPFileStatus& rhs) const;

  /// Restores every field to its initial value (empty texts, flags false,
  /// types unknown, size −1, time 0).
  void Reset();

  std::string& Name() { return m_strName; }
  const std::string& Name() const { return m_strName; }
  /// The path argument of the listing that produced the entry.
  std::string& Path() { return m_strPath; }
  const std::string& Path() const { return m_strPath; }
  /// UNIX style: the permission text ("-rw-r--r--").
  std::string& Attributes() { return m_strAttributes; }
  const std::string& Attributes() const { return m_strAttributes; }
  std::string& UID() { return m_strUID; }
  const std::string& UID() const { return m_strUID; }
  std::string& GID() { return m_strGID; }
  const std::string& GID() const { return m_strGID; }
  /// UNIX style: the link-count column, as text.
  std::string& Link() { return m_strLink; }
  const std::string& Link() const { return m_strLink; }
  /// UNIX style: the target of a symbolic link as the listing shows it after
  /// " -> " ("./../../global/macros/."); empty for anything else.
  std::string& LinkTarget() { return m_strLinkTarget; }
  const std::string& LinkTarget() const { return m_strLinkTarget; }
  std::string& ID() { return m_strID; }
  const std::string& ID() const { return m_strID; }
  T_enIDType& IDType() { return m_enIDType; }
  T_enIDType IDType() const { return m_enIDType; }
  std::int64_t& Size() { return m_lSize; }
  std::int64_t Size() const { return m_lSize; }
  T_enSizeType& SizeType() { return m_enSizeType; }
  T_enSizeType SizeType() const { return m_enSizeType; }
  std::int64_t& MTime() { return m_mtime; }
  std::int64_t MTime() const { return m_mtime; }
  T_enMTimeType& MTimeType() { return m_enModificationTimeType; }
  T_enMTimeType MTimeType() const { return m_enModificationTimeType; }
  bool& CwdPossible() { return m_fTryCwd; }
  bool CwdPossible() const { return m_fTryCwd; }
  bool& RetrPossible() { return m_fTryRetr; }
  bool RetrPossible() const { return m_fTryRetr; }

  /// A directory (or link) one can change into.
  bool IsCwdPossible() const { return m_fTryCwd; }
  /// A file (or link) one can retrieve.
  bool IsRetrPossible() const { return m_fTryRetr; }

  /// The name is exactly "." or "..":  "." => true, ".." => true,
  /// "..." => false, ".a" => false.
  bool IsDot() const;

 private:
  std::string m_strName;
  std::string m_strPath;
  bool m_fTryCwd;
  bool m_fTryRetr;
  T_enSizeType m_enSizeType;
  std::int64_t m_lSize;
  T_enMTimeType m_enModificationTimeType;
  std::int64_t m_mtime;
  std::string m_strAttributes;
  std::string m_strUID;
  std::string m_strGID;
  std::string m_strLink;
  std::string m_strLinkTarget;
  T_enIDType m_enIDType;
  std::string m_strID;
};

/// Comparison object for sorting listing entries for display, for use with
/// std::sort and the like: operator() answers whether a sorts before b.
///
/// The host supplies the criterion (by name, size, time ...). With negate the
/// criterion's order is reversed. With grouping, "." comes first, then the
/// other dotted names of fewer than three characters (".."), then the
/// directories, then everything else; the criterion orders entries within
/// each group. The result is a strict weak ordering whenever the criterion is
/// one, so sorting never leaves the range.
///   grouping, names by criterion: [b, .., dir, a, .] => [., .., dir, a, b]
///   no grouping, negate:          [a, c, b]          => [c, b, a]
class PELTOOLS_API CFTPFileStatusContainerSort {
 public:
  /// A host-defined order of entries: Compare(a, b) answers a before b.
  class PELTOOLS_API CSortCriteria {
   public:
    virtual bool Compare(const nsSP::RCIPtr<CFTPFileStatus>& x,
                         const nsSP::RCIPtr<CFTPFileStatus>& y) const = 0;
    // After Compare, so that Compare keeps the first slot.
    virtual ~CSortCriteria() = default;
  };

  /// Keeps a reference to criteria: it must outlive this object.
  CFTPFileStatusContainerSort(const CSortCriteria& criteria, bool negate, bool grouping);

  bool operator()(const nsSP::RCIPtr<CFTPFileStatus>& a,
                  const nsSP::RCIPtr<CFTPFileStatus>& b) const;

 private:
  const CSortCriteria& m_rSortBase;
  bool m_fDescending;
  bool m_fGroupFolders;
};

}  // namespace nsFTP
