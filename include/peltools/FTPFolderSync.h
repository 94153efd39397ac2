// Folder trees over FTP: a remote folder copied into a local one or a local
// folder into a remote one, in one logon per connection, moving only what
// differs, over one or several connections at once.
//
// The job first walks the source and the target (one listing per remote
// folder: MLSD where the server offers it, LIST otherwise), then moves the
// files that differ. A file counts as the same on both sides when its size
// and its time of last change agree (to the precision the listing gives);
// such a file is skipped (with verify, only when the server's digest agrees
// too, where it can hash files). A partial copy is continued by CFTPClient's
// resume rule. Downloaded files get the remote time, uploaded ones the local
// time where the server takes MFMT; uploads count as the same when the
// remote copy has the size and is not older than the local file.
//
// Remote names are outside input. A listed name that is empty, "." or "..",
// holds "/" or "\\", starts like an absolute path or holds a control
// character never becomes a local path: the entry is refused (reported and
// counted) and skipped. Nothing is written through a symbolic link found in
// the local tree, nor outside the local folder. Limits on files, bytes and
// depth stop an endless tree; a listing that its closing reply says was cut
// short ("226 Output truncated to 10000 matches") fails its folder.
//
// One failed file does not end the job: it is reported (to the observer as
// it happens, and in the result) and the job goes on.
#pragma once

#include <peltools/Export.h>
#include <peltools/FTPClient.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace nsFTP {

/// Why a name from a listing may not become one level of a local path; ""
/// when it may. The name is the server's bytes.
///   "scan 01.las" => "";  "Messung-ä.txt" (UTF-8) => ""
///   "" => "empty name";  ".." => "dot name";  "a/b" => "separator in name"
///   "C:x" => "drive in name";  "a\nb" => "control character in name"
PELTOOLS_API std::string UnsafeRemoteName(const std::string& name);

/// The settings of a folder job.
struct PELTOOLS_API CFolderSyncOptions {
  /// Logons at once, each with its own data connections; 1 to 64.
  unsigned int connections = 1;
  /// Only report what would be done: nothing is transferred, created or
  /// removed (the result counts what would have been).
  bool dryRun = false;
  /// Remove from the target what the source no longer has.
  bool deleteExtra = false;
  /// Follow links the server lists as links (MLSD's OS.unix=slink, LIST's
  /// "l" lines); otherwise they are listed and skipped.
  bool followRemoteLinks = false;
  /// Follow symbolic links of the local tree on upload; otherwise skipped.
  bool followLocalLinks = false;
  /// Verified transfers (CFTPClient::SetVerifyTransfers) and, where the
  /// server can hash files, files skipped only when their digests agree
  /// too (one HASH per file of the same size and time).
  bool verify = false;
  bool passive = true;
  bool extendedPassive = true;
  nsSocket::T_enFamily family = nsSocket::T_enFamily::Any;
  /// Seconds of connecting and of each command's reply.
  unsigned int timeout = 10;
  /// Seconds a data connection may stay quiet (CFTPClient::SetDataIdleTimeout);
  /// 0: the time-out above.
  unsigned int dataIdleTimeout = 0;
  /// Bounds of one job; a tree beyond one of them fails the job's walk.
  std::uint64_t maxFiles = 100000;
  std::uint64_t maxBytes = std::uint64_t{1} << 40;  // 1 TiB
  unsigned int maxDepth = 32;
};

/// What the connection of a failed attempt reported, for the observer to
/// tell a lost connection from a refusal.
struct PELTOOLS_API CFolderSyncFailure {
  std::string firstError;      // the client's first error report of the attempt
  std::string errorCommand;    // the command last sent when it came
  std::string lastError;       // the client's last error report
  std::string refusal;         // the server's last 4xx or 5xx reply, first line
  std::string refusedCommand;  // the command it answered
  bool dataMoved = false;      // a data connection carried bytes (or was read)
  bool connected = false;      // the control connection is still open
};

/// What a job did (or, on a dry run, would do).
struct PELTOOLS_API CFolderSyncResult {
  std::uint64_t sent = 0;     // files transferred
  std::uint64_t skipped = 0;  // files already the same on both sides
  std::uint64_t failed = 0;   // files and folders that failed
  std::uint64_t refused = 0;  // unsafe names and links not followed
  std::uint64_t deleted = 0;  // removed with deleteExtra
  std::uint64_t folders = 0;  // folders created
  std::uint64_t bytes = 0;    // bytes moved over data connections
  bool cancelled = false;
  /// The job's first logon failed; logon holds what it reported.
  bool logonFailed = false;
  CFolderSyncFailure logon;
  /// One line per failure or refusal: "a/b.txt: reason".
  std::vector<std::string> problems;
  /// True when nothing failed and the job ran to its end.
  bool Succeeded() const { return failed == 0 && !cancelled; }
};

/// Runs folder jobs for one server. Not copyable; one job at a time.
class PELTOOLS_API CFTPFolderSync {
 public:
  /// What happened to one file or folder, by its path relative to the job's
  /// folders ("/" between levels).
  enum class T_enOutcome { Sent, Skipped, Failed, Refused, Deleted, Created };

  /// The job's progress over all of it.
  struct CProgress {
    std::uint64_t filesDone = 0;
    std::uint64_t filesTotal = 0;  // files to move, known once the walk ended
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesTotal = 0;
  };

  using CFailure = CFolderSyncFailure;

  /// Observer of a job. Its calls come from the job's threads one at a time
  /// (never two at once). Every operation does nothing by default.
  class PELTOOLS_API CObserver {
   public:
    virtual ~CObserver() = default;
    /// An item's outcome, as it happens; message says why for Failed and
    /// Refused, and is "" otherwise.
    virtual void OnItem(const std::string& path, T_enOutcome outcome, const std::string& message);
    /// Bytes or files were done.
    virtual void OnProgress(const CProgress& progress);
    /// Asked between blocks of a transfer: true cancels the job. Files
    /// finished stay whole; the file under way is left as far as it came,
    /// to be continued by the next run.
    virtual bool IsCancelled();
    /// A file's attempt (attempt 0 the first) failed as failure says: the
    /// seconds to wait before it is tried again (continued by the resume
    /// rules, logged on again when the connection is gone), or a negative
    /// number for no more attempts. -1 by default.
    virtual int RetryPause(const std::string& path, const CFailure& failure, unsigned int attempt);
  };

  /// info: the logon of every connection; the observer (not owned, may be
  /// null) must outlive the jobs.
  CFTPFolderSync(const CLogonInfo& info, const CFolderSyncOptions& options,
                 CObserver* observer = nullptr);
  CFTPFolderSync(const CFTPFolderSync&) = delete;
  CFTPFolderSync& operator=(const CFTPFolderSync&) = delete;

  /// Copies the remote folder remoteFolder (absolute, or relative to the
  /// folder the logon lands in; "" for that folder) into the local folder
  /// localFolder (UTF-8, made when missing). A logon that fails counts as a
  /// failure of the whole job.
  CFolderSyncResult Download(const std::string& remoteFolder, const std::string& localFolder);
  /// Copies the local folder localFolder into remoteFolder, making remote
  /// folders (MKD) as needed.
  CFolderSyncResult Upload(const std::string& localFolder, const std::string& remoteFolder);

  /// Cancels the job under way from any thread (as IsCancelled does).
  void Cancel() { m_fCancel = true; }

 private:
  class CJob;
  CLogonInfo m_Info;
  CFolderSyncOptions m_Options;
  CObserver* m_pObserver;
  std::atomic<bool> m_fCancel{false};
};

}  // namespace nsFTP
