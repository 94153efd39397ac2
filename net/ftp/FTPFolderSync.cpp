// Folder jobs: the walk of both trees, the plan of what to move, the
// workers that move it over their own logons, and the removal of extras.
//
// A job runs in three steps. The walk lists the source and the target (the
// remote side over the first connection) and refuses unsafe names. The plan
// compares both sides and makes the missing folders, serially, so that the
// workers only ever move files. The workers share the planned files by an
// index each takes the next one from; whatever the number of connections,
// every file goes to the same place, so the trees come out alike.
#include <peltools/FTPFolderSync.h>
#include <peltools/FTPHash.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/codeset.h"
#include "platform/fs.h"

namespace nsFTP {
namespace pf = peltools::platform;

std::string UnsafeRemoteName(const std::string& name) {
  if (name.empty()) return "empty name";
  if (name == "." || name == "..") return "dot name";
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\') return "separator in name";
    if (u < 0x20 || u == 0x7f) return "control character in name";
  }
  // "C:x" is relative to the current folder of drive C on Windows: never a
  // plain name there, and not one to accept from a server anywhere.
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    return "drive in name";
  }
  return std::string();
}

void CFTPFolderSync::CObserver::OnItem(const std::string&, T_enOutcome, const std::string&) {}
void CFTPFolderSync::CObserver::OnProgress(const CProgress&) {}
int CFTPFolderSync::CObserver::RetryPause(const std::string&, const CFailure&, unsigned int) {
  return -1;
}
bool CFTPFolderSync::CObserver::IsCancelled() {
  return false;
}

namespace {

using TEntries = std::vector<nsSP::RCIPtr<CFTPFileStatus>>;

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool ContainsNoCase(const std::string& text, const std::string& word) {
  const auto at =
      std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
      });
  return at != text.end();
}

// The folder of a "257 "/a ""b"" is current" reply: quotes doubled inside.
std::string QuotedPath(const std::string& reply) {
  const std::size_t open = reply.find('"');
  if (open == std::string::npos) return std::string();
  std::string path;
  for (std::size_t i = open + 1; i < reply.size(); ++i) {
    if (reply[i] != '"') {
      path.push_back(reply[i]);
      continue;
    }
    if (i + 1 < reply.size() && reply[i + 1] == '"') {
      path.push_back('"');
      ++i;
      continue;
    }
    return path;
  }
  return std::string();
}

// The code-page form of a UTF-8 local path, as the client's transfers take
// it; false when the code page cannot name every character of it (its "?"
// would name another file).
bool CodePagePath(const std::string& utf8, std::string& codePage) {
  std::wstring wide;
  std::wstring back;
  return pf::utf8ToWide(utf8, wide) && pf::wideToCodePage(wide, codePage) &&
         pf::codePageToWide(codePage, back) && back == wide;
}

// A name for messages: control characters shown as "?".
std::string Printable(std::string name) {
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = '?';
  }
  return name;
}

// Whether a listed time and a local one name the same moment, to the
// precision of the listing (LIST tells minutes, or days for older files).
bool SameTime(std::int64_t listed, CFTPFileStatus::T_enMTimeType type, long long local) {
  switch (type) {
    case CFTPFileStatus::mttExact:
      return listed == local;
    case CFTPFileStatus::mttRemoteMinute:
      return listed == local - (local % 60 + 60) % 60;
    case CFTPFileStatus::mttRemoteDay:
      return listed == local - (local % 86400 + 86400) % 86400;
    default:
      return false;
  }
}

// Whether a listed time is not before a local one, at the listing's precision.
bool NotBefore(std::int64_t listed, CFTPFileStatus::T_enMTimeType type, long long local) {
  switch (type) {
    case CFTPFileStatus::mttExact:
      return listed >= local;
    case CFTPFileStatus::mttRemoteMinute:
      return listed + 59 >= local;
    case CFTPFileStatus::mttRemoteDay:
      return listed + 86399 >= local;
    default:
      return false;
  }
}

}  // namespace

class CFTPFolderSync::CJob {
 public:
  CJob(CFTPFolderSync& owner, bool download) : m_Owner(owner), m_fDownload(download) {}

  CFolderSyncResult Run(const std::string& remote, const std::string& local);

 private:
  // One remote entry of the walk.
  struct CRemote {
    std::int64_t size = -1;
    std::int64_t mtime = 0;
    CFTPFileStatus::T_enMTimeType mtimeType = CFTPFileStatus::mttUnknown;
    bool folder = false;
  };
  // One file to move.
  struct CTask {
    std::string rel;
    std::string remote;
    std::string local;
    std::int64_t size = 0;
    CRemote listed;
    // The target side holds a copy (perhaps a partial one) already.
    bool there = true;
  };
  class CConnection;

  bool Connect(CConnection& connection);
  bool ResolveRoot(CConnection& connection, std::string& root);
  /// Lists a remote folder; false (a failure reported for rel) when the
  /// listing failed or was cut short.
  bool ListRemote(CConnection& connection, const std::string& path, const std::string& rel,
                  TEntries& entries, bool quiet = false);
  /// Sorts listed entries into rel's children: folders, files, links
  /// (refused unless followed), unsafe names (refused).
  void SortRemote(CConnection& connection, const std::string& path, const std::string& rel,
                  const TEntries& entries, std::map<std::string, CRemote>& children);
  void WalkRemote(CConnection& connection, const std::string& path, const std::string& rel,
                  unsigned int depth);
  void WalkLocal(const std::string& path, const std::string& rel, unsigned int depth);
  bool InsideTarget(const std::string& rel, std::string& why) const;
  void PlanDownload(CConnection& connection);
  void PlanUpload(CConnection& connection);
  bool SameDigest(CConnection& connection, const std::string& remote, const std::string& local);
  void Transfer(std::unique_ptr<CConnection> first);
  void Work(CConnection& connection);
  bool MoveFile(CConnection& connection, const CTask& task, bool again, std::string& why);
  bool Pause(int seconds);
  void DeleteLocalExtras(const std::string& path, const std::string& rel);
  void DeleteRemoteExtras(CConnection& connection);
  void RemoveRemoteTree(CConnection& connection, const std::string& path, const std::string& rel);

  bool CountFile(const std::string& rel, std::int64_t size);
  void Item(const std::string& rel, T_enOutcome outcome, const std::string& message = "");
  void Moved(long count);
  bool Cancelled();

  CFTPFolderSync& m_Owner;
  const CFolderSyncOptions& Options() const { return m_Owner.m_Options; }
  bool m_fDownload;
  std::string m_strRemoteRoot;
  std::string m_strLocalRoot;
  // The walk: rel path => entry, for each side. Folders come before their
  // contents in the order vectors.
  std::map<std::string, CRemote> m_mapRemote;
  std::vector<std::string> m_vRemoteOrder;
  std::map<std::string, CRemote> m_mapLocal;
  std::vector<std::string> m_vLocalOrder;
  // Remote folders that exist (listed or made): their children are known.
  std::set<std::string> m_setRemoteListed;
  bool m_fWalkFailed = false;
  std::uint64_t m_nWalkFiles = 0;
  std::uint64_t m_nWalkBytes = 0;

  std::vector<CTask> m_vTasks;
  std::atomic<std::size_t> m_nNext{0};

  std::mutex m_Mutex;  // guards what follows and the observer's calls
  CFolderSyncResult m_Result;
  CProgress m_Progress;
};

// One logon: its client and the observer that keeps the client's last
// error and reply, counts the bytes of file transfers and stops a transfer
// when the job is cancelled.
class CFTPFolderSync::CJob::CConnection : public CFTPClient::CNotification {
 public:
  explicit CConnection(CJob& job, unsigned int timeout)
      : m_Job(job),
        m_Client(nsSocket::CreateDefaultBlockingSocketInstance(), timeout, 64 * 1024, 0) {
    m_Client.AttachObserver(this);
  }
  ~CConnection() override {
    if (m_Client.IsConnected()) m_Client.Logout();
    m_Client.DetachObserver(this);
  }
  CConnection(const CConnection&) = delete;
  CConnection& operator=(const CConnection&) = delete;

  CFTPClient& Client() { return m_Client; }
  void Clear() {
    lastError.clear();
    lastReply.clear();
    lastRefusal.clear();
    m_Failure = CFolderSyncFailure();
  }
  /// What the client and the server reported since Clear.
  CFolderSyncFailure Report() const {
    CFolderSyncFailure report = m_Failure;
    report.lastError = lastError;
    report.refusal = lastRefusal;
    report.connected = m_Client.IsConnected();
    return report;
  }
  /// What went wrong last, in the client's or the server's words.
  std::string Failure() const {
    if (!lastError.empty()) return lastError;
    if (!lastRefusal.empty()) return "the server said \"" + lastRefusal + "\"";
    return "failed";
  }

  void OnError(const std::string& message, const std::string&, unsigned long) override {
    if (lastError.empty()) {
      lastError = message;
      m_Failure.firstError = message;
      m_Failure.errorCommand = m_strVerb;
    }
  }
  void OnCommandSent(const std::string& command) override {
    m_strVerb = command.substr(0, command.find(' '));
  }
  void OnReplyReceived(const CReply& reply) override {
    lastReply = reply.Value();
    if (reply.IsTransientNegative() || reply.IsPermanentNegative()) {
      lastRefusal = lastReply.substr(0, lastReply.find_first_of("\r\n"));
      m_Failure.refusedCommand = m_strVerb;
    }
  }
  void OnReceiveStart() override { m_Failure.dataMoved = true; }
  void OnDataReceived(const std::vector<char>&, long count) override { Data(count); }
  void OnDataSent(const std::vector<char>&, long count) override {
    m_Failure.dataMoved = true;
    Data(count);
  }

  bool counting = false;  // a file transfer runs: its bytes are progress
  std::int64_t moved = 0;
  std::string lastError;
  std::string lastReply;
  std::string lastRefusal;

 private:
  void Data(long count) {
    if (!counting) return;
    moved += count;
    m_Job.Moved(count);
    if (m_Job.Cancelled()) m_Client.Abort();
  }

  CJob& m_Job;
  CFTPClient m_Client;
  CFolderSyncFailure m_Failure;
  std::string m_strVerb;  // the command last sent
};

CFTPFolderSync::CFTPFolderSync(const CLogonInfo& info, const CFolderSyncOptions& options,
                               CObserver* observer)
    : m_Info(info), m_Options(options), m_pObserver(observer) {
  m_Options.connections = std::clamp(m_Options.connections, 1u, 64u);
}

CFolderSyncResult CFTPFolderSync::Download(const std::string& remoteFolder,
                                           const std::string& localFolder) {
  m_fCancel = false;
  CJob job(*this, true);
  return job.Run(remoteFolder, localFolder);
}

CFolderSyncResult CFTPFolderSync::Upload(const std::string& localFolder,
                                         const std::string& remoteFolder) {
  m_fCancel = false;
  CJob job(*this, false);
  return job.Run(remoteFolder, localFolder);
}

// ---- Bookkeeping ------------------------------------------------------------

void CFTPFolderSync::CJob::Item(const std::string& rel, T_enOutcome outcome,
                                const std::string& message) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  const std::string shown = rel.empty() ? std::string(".") : rel;
  switch (outcome) {
    case T_enOutcome::Sent:
      ++m_Result.sent;
      break;
    case T_enOutcome::Skipped:
      ++m_Result.skipped;
      break;
    case T_enOutcome::Failed:
      ++m_Result.failed;
      m_Result.problems.push_back(shown + ": " + message);
      break;
    case T_enOutcome::Refused:
      ++m_Result.refused;
      m_Result.problems.push_back(shown + ": refused: " + message);
      break;
    case T_enOutcome::Deleted:
      ++m_Result.deleted;
      break;
    case T_enOutcome::Created:
      ++m_Result.folders;
      break;
  }
  if (m_Owner.m_pObserver != nullptr) m_Owner.m_pObserver->OnItem(shown, outcome, message);
}

void CFTPFolderSync::CJob::Moved(long count) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_Result.bytes += static_cast<std::uint64_t>(count);
  m_Progress.bytesDone += static_cast<std::uint64_t>(count);
  if (m_Owner.m_pObserver != nullptr) m_Owner.m_pObserver->OnProgress(m_Progress);
}

bool CFTPFolderSync::CJob::Cancelled() {
  if (m_Owner.m_fCancel) return true;
  if (m_Owner.m_pObserver == nullptr) return false;
  std::lock_guard<std::mutex> lock(m_Mutex);
  if (m_Owner.m_pObserver->IsCancelled()) m_Owner.m_fCancel = true;
  return m_Owner.m_fCancel;
}

// Counts one more file of the walk; false (the walk failed) past a limit.
bool CFTPFolderSync::CJob::CountFile(const std::string& rel, std::int64_t size) {
  ++m_nWalkFiles;
  m_nWalkBytes += static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0));
  if (m_nWalkFiles <= Options().maxFiles && m_nWalkBytes <= Options().maxBytes) return true;
  if (!m_fWalkFailed) {
    Item(rel, T_enOutcome::Failed,
         m_nWalkFiles > Options().maxFiles
             ? "more than " + std::to_string(Options().maxFiles) + " files: the walk stops"
             : "more than " + std::to_string(Options().maxBytes) + " bytes: the walk stops");
  }
  m_fWalkFailed = true;
  return false;
}

// ---- Connections --------------------------------------------------------------

bool CFTPFolderSync::CJob::Connect(CConnection& connection) {
  CFTPClient& client = connection.Client();
  client.SetResumeMode(true);
  client.SetKeepLogonFolder(true);
  client.SetExtendedPassive(Options().extendedPassive);
  client.SetAddressFamily(Options().family);
  client.SetVerifyTransfers(Options().verify);
  client.SetDataIdleTimeout(Options().dataIdleTimeout);
  connection.Clear();
  return client.Login(m_Owner.m_Info);
}

// A relative root is relative to where the logon lands: made absolute once,
// so that every later command names its path in full whatever the current
// folder is.
bool CFTPFolderSync::CJob::ResolveRoot(CConnection& connection, std::string& root) {
  if (!root.empty() && root[0] == '/') return true;
  connection.Clear();
  if (connection.Client().PrintWorkingDirectory() != 0) return false;
  const std::string home = QuotedPath(connection.lastReply);
  if (home.empty() || home[0] != '/') return false;
  root = root.empty() ? home : Join(home, root);
  return true;
}

bool CFTPFolderSync::CJob::ListRemote(CConnection& connection, const std::string& path,
                                      const std::string& rel, TEntries& entries, bool quiet) {
  CFTPClient& client = connection.Client();
  connection.Clear();
  // MLSD tells exact sizes and UTC times and takes any path; LIST is asked
  // in the folder itself, as servers take its argument as options or
  // patterns.
  bool listed = false;
  if (client.HasFeature("MLST")) {
    listed = client.MachineList(path, entries, Options().passive);
  } else if (client.ChangeWorkingDirectory(path) == 0) {
    listed = client.List("", entries, Options().passive);
  }
  if (!listed) {
    if (!quiet) Item(rel, T_enOutcome::Failed, "listing failed: " + connection.Failure());
    return false;
  }
  // A server that stops a long listing says so only in its closing reply:
  // a folder listed in part is not a folder with fewer files.
  if (ContainsNoCase(connection.lastReply, "truncat")) {
    Item(rel, T_enOutcome::Failed, "listing cut short: \"" + connection.lastReply + "\"");
    return false;
  }
  return true;
}

// ---- The walk ---------------------------------------------------------------------

void CFTPFolderSync::CJob::SortRemote(CConnection& connection, const std::string& path,
                                      const std::string& rel, const TEntries& entries,
                                      std::map<std::string, CRemote>& children) {
  for (const auto& entry : entries) {
    const std::string& name = entry->Name();
    const std::string childRel = Join(rel, name);
    if (const std::string why = UnsafeRemoteName(name); !why.empty()) {
      Item(Join(rel, Printable(name)), T_enOutcome::Refused, why);
      continue;
    }
    if (children.count(name) != 0) {
      Item(childRel, T_enOutcome::Refused, "listed twice");
      continue;
    }
    CRemote r;
    r.size = entry->SizeType() == CFTPFileStatus::stBinary ? entry->Size() : -1;
    r.mtime = entry->MTime();
    r.mtimeType = entry->MTimeType();
    // LIST shows links with "l" and their target; MLSD without perm facts
    // marks them as both enterable and retrievable.
    const bool link = !entry->LinkTarget().empty() || entry->Attributes().rfind('l', 0) == 0 ||
                      (entry->IsCwdPossible() && entry->IsRetrPossible());
    if (link) {
      if (!Options().followRemoteLinks) {
        Item(childRel, T_enOutcome::Refused, "link not followed");
        continue;
      }
      r.folder = connection.Client().ChangeWorkingDirectory(Join(path, name)) == 0;
      r.mtimeType = CFTPFileStatus::mttUnknown;  // the link's own time
    } else if (entry->IsCwdPossible()) {
      r.folder = true;
    } else if (!entry->IsRetrPossible()) {
      Item(childRel, T_enOutcome::Refused, "neither file nor folder");
      continue;
    }
    children[name] = r;
  }
}

void CFTPFolderSync::CJob::WalkRemote(CConnection& connection, const std::string& path,
                                      const std::string& rel, unsigned int depth) {
  if (m_fWalkFailed || Cancelled()) return;
  if (depth > Options().maxDepth) {
    Item(rel, T_enOutcome::Failed,
         "deeper than " + std::to_string(Options().maxDepth) + " levels: not listed");
    m_fWalkFailed = true;
    return;
  }
  TEntries entries;
  if (!ListRemote(connection, path, rel, entries)) {
    m_fWalkFailed = true;
    return;
  }
  m_setRemoteListed.insert(rel);
  std::map<std::string, CRemote> children;
  SortRemote(connection, path, rel, entries, children);
  std::vector<std::string> folders;
  for (const auto& [name, r] : children) {
    const std::string childRel = Join(rel, name);
    if (!r.folder && !CountFile(childRel, r.size)) return;
    m_mapRemote[childRel] = r;
    m_vRemoteOrder.push_back(childRel);
    if (r.folder) folders.push_back(name);
  }
  for (const std::string& name : folders) {
    WalkRemote(connection, Join(path, name), Join(rel, name), depth + 1);
  }
}

void CFTPFolderSync::CJob::WalkLocal(const std::string& path, const std::string& rel,
                                     unsigned int depth) {
  if (m_fWalkFailed) return;
  if (depth > Options().maxDepth) {
    Item(rel, T_enOutcome::Failed,
         "deeper than " + std::to_string(Options().maxDepth) + " levels: not read");
    m_fWalkFailed = true;
    return;
  }
  std::vector<pf::FolderEntry> entries;
  if (!pf::listFolderEntries(path, entries)) {
    Item(rel, T_enOutcome::Failed, "cannot read the folder");
    m_fWalkFailed = true;
    return;
  }
  std::sort(entries.begin(), entries.end(),
            [](const pf::FolderEntry& a, const pf::FolderEntry& b) { return a.name < b.name; });
  for (const pf::FolderEntry& e : entries) {
    const std::string childRel = Join(rel, e.name);
    const std::string childPath = Join(path, e.name);
    if (const std::string why = UnsafeRemoteName(e.name); !why.empty()) {
      Item(childRel, T_enOutcome::Refused, why);
      continue;
    }
    pf::EntryKind kind = e.kind;
    if (kind == pf::EntryKind::Link) {
      if (!Options().followLocalLinks) {
        Item(childRel, T_enOutcome::Refused, "link not followed");
        continue;
      }
      long long size = 0;
      long long modified = 0;
      kind = pf::isDirectory(childPath)                       ? pf::EntryKind::Folder
             : pf::fileSizeAndTime(childPath, size, modified) ? pf::EntryKind::File
                                                              : pf::EntryKind::Other;
    }
    CRemote l;
    l.mtimeType = CFTPFileStatus::mttExact;
    if (kind == pf::EntryKind::Folder) {
      l.folder = true;
    } else if (kind == pf::EntryKind::File) {
      long long size = 0;
      long long modified = 0;
      if (!pf::fileSizeAndTime(childPath, size, modified)) {
        Item(childRel, T_enOutcome::Failed, "cannot read the file's size and time");
        continue;
      }
      l.size = size;
      l.mtime = modified;
      if (!CountFile(childRel, size)) return;
    } else {
      Item(childRel, T_enOutcome::Refused, "neither file nor folder");
      continue;
    }
    m_mapLocal[childRel] = l;
    m_vLocalOrder.push_back(childRel);
    if (l.folder) WalkLocal(childPath, childRel, depth + 1);
  }
}

// ---- The plan ---------------------------------------------------------------------

// Every level of rel below the local root must be a real folder or missing:
// a symbolic link there (made by anyone, before or during the job) could
// lead a write out of the target.
bool CFTPFolderSync::CJob::InsideTarget(const std::string& rel, std::string& why) const {
  std::string path = m_strLocalRoot;
  std::size_t start = 0;
  while (start <= rel.size()) {
    const std::size_t slash = rel.find('/', start);
    const std::size_t end = slash == std::string::npos ? rel.size() : slash;
    path = Join(path, rel.substr(start, end - start));
    const pf::EntryKind kind = pf::entryKind(path);
    if (kind == pf::EntryKind::Link) {
      why = "a symbolic link is in the way (" + rel.substr(0, end) + ")";
      return false;
    }
    if (slash == std::string::npos) return true;
    if (kind != pf::EntryKind::Folder && kind != pf::EntryKind::Missing) {
      why = "not a folder: " + rel.substr(0, end);
      return false;
    }
    start = slash + 1;
  }
  return true;
}

void CFTPFolderSync::CJob::PlanDownload(CConnection& connection) {
  std::set<std::string> failedFolders;
  const auto underFailed = [&](const std::string& rel) {
    for (std::size_t slash = rel.find('/'); slash != std::string::npos;
         slash = rel.find('/', slash + 1)) {
      if (failedFolders.count(rel.substr(0, slash)) != 0) return true;
    }
    return false;
  };
  for (const std::string& rel : m_vRemoteOrder) {
    const CRemote& r = m_mapRemote[rel];
    if (underFailed(rel)) {
      if (r.folder) failedFolders.insert(rel);
      Item(rel, T_enOutcome::Failed, "its folder failed");
      continue;
    }
    std::string why;
    const std::string local = Join(m_strLocalRoot, rel);
    if (!InsideTarget(rel, why)) {
      Item(rel, T_enOutcome::Failed, why);
      if (r.folder) failedFolders.insert(rel);
      continue;
    }
    const pf::EntryKind kind = pf::entryKind(local);
    if (r.folder) {
      if (kind == pf::EntryKind::Folder || (kind == pf::EntryKind::Missing && Options().dryRun)) {
        if (kind == pf::EntryKind::Missing) Item(rel, T_enOutcome::Created);
        continue;
      }
      if (kind == pf::EntryKind::Missing && pf::makeDirectory(local)) {
        Item(rel, T_enOutcome::Created);
        continue;
      }
      Item(rel, T_enOutcome::Failed, "cannot make the folder");
      failedFolders.insert(rel);
      continue;
    }
    if (kind == pf::EntryKind::File) {
      long long size = 0;
      long long modified = 0;
      if (pf::fileSizeAndTime(local, size, modified) && r.size >= 0 && size == r.size &&
          SameTime(r.mtime, r.mtimeType, modified) &&
          SameDigest(connection, Join(m_strRemoteRoot, rel), local)) {
        Item(rel, T_enOutcome::Skipped);
        continue;
      }
    } else if (kind != pf::EntryKind::Missing) {
      Item(rel, T_enOutcome::Failed, "something other than a file is in the way");
      continue;
    }
    m_vTasks.push_back(
        {rel, Join(m_strRemoteRoot, rel), local, std::max<std::int64_t>(r.size, 0), r});
  }
}

void CFTPFolderSync::CJob::PlanUpload(CConnection& connection) {
  for (const std::string& rel : m_vLocalOrder) {
    const CRemote& l = m_mapLocal[rel];
    const std::size_t slash = rel.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : rel.substr(0, slash);
    // A folder the job could not see or make: its content is not sent.
    if (m_setRemoteListed.count(parent) == 0) continue;
    const std::string remote = Join(m_strRemoteRoot, rel);
    const auto found = m_mapRemote.find(rel);
    const bool there = found != m_mapRemote.end();
    if (l.folder) {
      if (there && found->second.folder) {
        TEntries entries;
        if (!ListRemote(connection, remote, rel, entries)) {
          m_fWalkFailed = true;
          continue;
        }
        m_setRemoteListed.insert(rel);
        std::map<std::string, CRemote> children;
        SortRemote(connection, remote, rel, entries, children);
        for (const auto& [name, r] : children) m_mapRemote[Join(rel, name)] = r;
        continue;
      }
      if (there) {
        Item(rel, T_enOutcome::Failed, "a file is in the way on the server");
        continue;
      }
      connection.Clear();
      if (!Options().dryRun && connection.Client().MakeDirectory(remote) != 0) {
        Item(rel, T_enOutcome::Failed, "cannot make the folder: " + connection.Failure());
        continue;
      }
      Item(rel, T_enOutcome::Created);
      m_setRemoteListed.insert(rel);
      continue;
    }
    if (there && !found->second.folder && found->second.size == l.size &&
        NotBefore(found->second.mtime, found->second.mtimeType, l.mtime) &&
        SameDigest(connection, remote, Join(m_strLocalRoot, rel))) {
      Item(rel, T_enOutcome::Skipped);
      continue;
    }
    if (there && found->second.folder) {
      Item(rel, T_enOutcome::Failed, "a folder is in the way on the server");
      continue;
    }
    m_vTasks.push_back({rel, remote, Join(m_strLocalRoot, rel), l.size, l, there});
  }
}

// ---- The transfers ------------------------------------------------------------------

bool CFTPFolderSync::CJob::MoveFile(CConnection& connection, const CTask& task, bool again,
                                    std::string& why) {
  CFTPClient& client = connection.Client();
  if (m_fDownload) {
    // Checked again just before writing: the tree may have changed since
    // the plan.
    if (!InsideTarget(task.rel, why)) return false;
  }
  // The wide form names any local file whatever the locale's code page.
  std::wstring local;
  if (!pf::utf8ToWide(task.local, local)) {
    why = "the local name cannot be converted";
    return false;
  }
  // A file the target does not have yet has nothing to continue: without
  // the resume rule an upload skips its SIZE question. A later attempt
  // continues what the failed one left.
  client.SetResumeMode(task.there || again);
  connection.Clear();
  connection.moved = 0;
  connection.counting = true;
  CReply reply;
  const CRepresentation image(CType::Image());
  const bool ok =
      m_fDownload ? client.DownloadFile(task.remote, local, reply, false, image, Options().passive)
                  : client.UploadFile(local, task.remote, reply, false, image, Options().passive);
  connection.counting = false;
  if (!ok) {
    why = Cancelled() ? std::string("cancelled") : connection.Failure();
    return false;
  }
  if (m_fDownload && task.listed.mtimeType != CFTPFileStatus::mttUnknown &&
      !pf::setFileModificationTime(task.local, task.listed.mtime)) {
    why = "cannot set the file's time";
    return false;
  }
  // The remote copy gets the local time where the server takes MFMT, so
  // that the next comparison sees the file's own time; a refusal leaves the
  // upload's time, which the comparison accepts as not older.
  if (!m_fDownload && client.HasFeature("MFMT")) {
    (void)client.SetRemoteModificationTime(task.remote, task.listed.mtime);
  }
  return true;
}

// Where verification is asked and the server can hash files, a file of the
// same size and time is the same only when the digests agree too; without
// a hash command size and time decide.
bool CFTPFolderSync::CJob::SameDigest(CConnection& connection, const std::string& remote,
                                      const std::string& local) {
  if (!Options().verify) return true;
  CFTPClient& client = connection.Client();
  CHashAlgorithm algorithm = client.ServerHashAlgorithm();
  if (algorithm == CHashAlgorithm::None()) return true;
  std::string remoteDigest;
  std::string localDigest;
  std::string codePage;
  connection.Clear();
  return client.RemoteDigest(remote, algorithm, remoteDigest) == 0 &&
         CodePagePath(local, codePage) && FileDigest(codePage, algorithm, localDigest) &&
         localDigest == remoteDigest;
}

void CFTPFolderSync::CJob::Work(CConnection& connection) {
  for (;;) {
    if (Cancelled()) return;
    const std::size_t index = m_nNext++;
    if (index >= m_vTasks.size()) return;
    const CTask& task = m_vTasks[index];
    std::string why;
    bool ok = false;
    for (unsigned int attempt = 0;; ++attempt) {
      // A connection the server closed (a time-out, a failed transfer) is
      // opened again for the next file or attempt.
      if (!connection.Client().IsConnected() && !Connect(connection)) {
        why = "cannot log on again: " + connection.Failure();
      } else {
        ok = MoveFile(connection, task, attempt != 0, why);
      }
      if (ok || Cancelled()) break;
      int pause = -1;
      if (m_Owner.m_pObserver != nullptr) {
        const CFolderSyncFailure report = connection.Report();
        std::lock_guard<std::mutex> lock(m_Mutex);
        pause = m_Owner.m_pObserver->RetryPause(task.rel, report, attempt);
      }
      if (pause < 0 || !Pause(pause)) break;
    }
    if (!ok && Cancelled()) {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_Result.cancelled = true;
      return;
    }
    Item(task.rel, ok ? T_enOutcome::Sent : T_enOutcome::Failed, why);
    std::lock_guard<std::mutex> lock(m_Mutex);
    ++m_Progress.filesDone;
    // A continued file moved less than its size; the job's count shows it
    // whole once done.
    if (ok && connection.moved < task.size) {
      m_Progress.bytesDone += static_cast<std::uint64_t>(task.size - connection.moved);
    }
    if (m_Owner.m_pObserver != nullptr) m_Owner.m_pObserver->OnProgress(m_Progress);
  }
}

// Waits before another attempt; false when the job was cancelled meanwhile.
bool CFTPFolderSync::CJob::Pause(int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (Cancelled()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return !Cancelled();
}

void CFTPFolderSync::CJob::Transfer(std::unique_ptr<CConnection> first) {
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Progress.filesTotal = m_vTasks.size();
    for (const CTask& task : m_vTasks)
      m_Progress.bytesTotal += static_cast<std::uint64_t>(task.size);
    if (m_Owner.m_pObserver != nullptr) m_Owner.m_pObserver->OnProgress(m_Progress);
  }
  if (Options().dryRun) {
    for (const CTask& task : m_vTasks) Item(task.rel, T_enOutcome::Sent);
    return;
  }
  const std::size_t extra =
      std::min<std::size_t>(Options().connections - 1, m_vTasks.empty() ? 0 : m_vTasks.size() - 1);
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < extra; ++i) {
    workers.emplace_back([this] {
      CConnection connection(*this, Options().timeout);
      // A connection that cannot log on leaves its share to the others.
      if (Connect(connection)) Work(connection);
    });
  }
  Work(*first);
  for (std::thread& worker : workers) worker.join();
  if (Cancelled()) m_Result.cancelled = true;
}

// ---- Removal of extras ------------------------------------------------------------

void CFTPFolderSync::CJob::DeleteLocalExtras(const std::string& path, const std::string& rel) {
  std::vector<pf::FolderEntry> entries;
  if (!pf::listFolderEntries(path, entries)) return;
  for (const pf::FolderEntry& e : entries) {
    const std::string childRel = Join(rel, e.name);
    const std::string childPath = Join(path, e.name);
    const auto found = m_mapRemote.find(childRel);
    if (found != m_mapRemote.end()) {
      if (found->second.folder && e.kind == pf::EntryKind::Folder) {
        DeleteLocalExtras(childPath, childRel);
      }
      continue;
    }
    // A link is removed itself, never what it points to.
    if (e.kind == pf::EntryKind::Folder) DeleteLocalExtras(childPath, childRel);
    const bool removed =
        Options().dryRun || (e.kind == pf::EntryKind::Folder ? pf::removeDirectory(childPath)
                                                             : pf::removeFile(childPath));
    Item(childRel, removed ? T_enOutcome::Deleted : T_enOutcome::Failed,
         removed ? "" : "cannot remove");
  }
}

void CFTPFolderSync::CJob::RemoveRemoteTree(CConnection& connection, const std::string& path,
                                            const std::string& rel) {
  TEntries entries;
  if (!ListRemote(connection, path, rel, entries)) return;
  std::map<std::string, CRemote> children;
  SortRemote(connection, path, rel, entries, children);
  for (const auto& [name, r] : children) {
    const std::string childPath = Join(path, name);
    const std::string childRel = Join(rel, name);
    if (r.folder) {
      RemoveRemoteTree(connection, childPath, childRel);
      continue;
    }
    connection.Clear();
    const bool removed = Options().dryRun || connection.Client().Delete(childPath) == 0;
    Item(childRel, removed ? T_enOutcome::Deleted : T_enOutcome::Failed,
         removed ? "" : "cannot remove: " + connection.Failure());
  }
  connection.Clear();
  const bool removed = Options().dryRun || connection.Client().RemoveDirectory(path) == 0;
  Item(rel, removed ? T_enOutcome::Deleted : T_enOutcome::Failed,
       removed ? "" : "cannot remove: " + connection.Failure());
}

void CFTPFolderSync::CJob::DeleteRemoteExtras(CConnection& connection) {
  if (!connection.Client().IsConnected() && !Connect(connection)) return;
  // The remote map is complete for every folder listed.
  std::vector<std::pair<std::string, CRemote>> extras;
  for (const auto& [rel, r] : m_mapRemote) {
    if (m_mapLocal.count(rel) != 0) continue;
    const std::size_t slash = rel.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : rel.substr(0, slash);
    if (m_mapLocal.count(parent) == 0 && !parent.empty()) continue;  // inside an extra folder
    extras.emplace_back(rel, r);
  }
  for (const auto& [rel, r] : extras) {
    const std::string path = Join(m_strRemoteRoot, rel);
    if (r.folder) {
      RemoveRemoteTree(connection, path, rel);
      continue;
    }
    connection.Clear();
    const bool removed = Options().dryRun || connection.Client().Delete(path) == 0;
    Item(rel, removed ? T_enOutcome::Deleted : T_enOutcome::Failed,
         removed ? "" : "cannot remove: " + connection.Failure());
  }
}

// ---- The job ------------------------------------------------------------------------

CFolderSyncResult CFTPFolderSync::CJob::Run(const std::string& remote, const std::string& local) {
  m_strRemoteRoot = remote;
  m_strLocalRoot = local;
  while (m_strLocalRoot.size() > 1 && m_strLocalRoot.back() == '/') m_strLocalRoot.pop_back();
  auto first = std::make_unique<CConnection>(*this, Options().timeout);
  if (!Connect(*first)) {
    m_Result.logonFailed = true;
    m_Result.logon = first->Report();
    Item("", T_enOutcome::Failed, "logon failed: " + first->Failure());
    return m_Result;
  }
  if (!ResolveRoot(*first, m_strRemoteRoot)) {
    Item("", T_enOutcome::Failed, "cannot tell the remote folder: " + first->Failure());
    return m_Result;
  }
  if (m_fDownload) {
    const pf::EntryKind kind = pf::entryKind(m_strLocalRoot);
    if (kind != pf::EntryKind::Folder &&
        !(kind == pf::EntryKind::Missing &&
          (Options().dryRun || pf::makeDirectories(m_strLocalRoot)))) {
      Item("", T_enOutcome::Failed, "cannot make the local folder " + m_strLocalRoot);
      return m_Result;
    }
    WalkRemote(*first, m_strRemoteRoot, "", 0);
    if (!m_fWalkFailed) PlanDownload(*first);
  } else {
    if (!pf::isDirectory(m_strLocalRoot)) {
      Item("", T_enOutcome::Failed, "not a folder: " + m_strLocalRoot);
      return m_Result;
    }
    WalkLocal(m_strLocalRoot, "", 0);
    TEntries entries;
    if (!m_fWalkFailed) {
      // A remote folder that cannot be listed is made, and failing that
      // reported.
      if (ListRemote(*first, m_strRemoteRoot, "", entries, true)) {
        m_setRemoteListed.insert("");
        std::map<std::string, CRemote> children;
        SortRemote(*first, m_strRemoteRoot, "", entries, children);
        for (const auto& [name, r] : children) m_mapRemote[name] = r;
      } else if (ContainsNoCase(first->lastReply, "truncat")) {
        m_fWalkFailed = true;
      } else if (Options().dryRun || first->Client().MakeDirectory(m_strRemoteRoot) == 0) {
        m_setRemoteListed.insert("");
        Item("", T_enOutcome::Created);
      } else {
        Item("", T_enOutcome::Failed, "cannot list or make the remote folder: " + first->Failure());
        m_fWalkFailed = true;
      }
    }
    if (!m_fWalkFailed) PlanUpload(*first);
  }
  if (m_fWalkFailed && m_vTasks.empty() && m_Result.failed == 0) {
    Item("", T_enOutcome::Failed, "the walk failed");
  }
  Transfer(std::move(first));
  if (Options().deleteExtra && !m_Result.cancelled) {
    // What could not be listed whole is never taken as missing.
    if (m_fWalkFailed || m_Result.failed != 0) {
      Item("", T_enOutcome::Failed, "nothing removed: the job had failures");
    } else if (m_fDownload) {
      DeleteLocalExtras(m_strLocalRoot, "");
    } else {
      CConnection connection(*this, Options().timeout);
      if (Connect(connection)) DeleteRemoteExtras(connection);
    }
  }
  return m_Result;
}

}  // namespace nsFTP
