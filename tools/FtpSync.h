// peltool ftp sync: a folder tree copied down from or up to a server.
#pragma once

#include <peltools/FTPClient.h>
#include <peltools/FTPFolderSync.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Args.h"
#include "FtpUrl.h"

namespace peltool {

/// Runs "ftp sync SOURCE TARGET" with the options of args (those of ftp get
/// and put, and --dry-run, --delete, --parallel N); logon makes the logon of
/// a URL as get and put do. The exit status: 0 only when nothing failed.
int ftpSync(const Args& args, const std::function<nsFTP::CLogonInfo(const FtpUrl&)>& logon);

/// The settings that a failure's message names.
struct Timeouts {
  unsigned int reply = 10;
  unsigned int idle = 120;
};

/// A transfer that failed because the connection went away or the server
/// fell silent (as report says): its first cause in words ("what: connection
/// lost (...)", "what: no answer from the server for N s"), exit status 3,
/// worth another attempt. Nothing for any other failure (a refusal, a local
/// file). passive: the data connections' mode, for the active-mode hint.
std::optional<Failure> lostConnection(const nsFTP::CFolderSyncFailure& report, bool passive,
                                      const Timeouts& timeouts, const std::string& what);

/// A logon that failed as report says: refused (exit 4), the server out of
/// reach (3), or another failure.
Failure logonFailure(const nsFTP::CFolderSyncFailure& report, const FtpUrl& url,
                     nsSocket::T_enFamily family);

/// Seconds before attempt+1 of a transfer: 1, 2, 4 ... at most 60.
int retryPause(int attempt);

/// Whether name matches pattern, where "*" stands for any run of characters
/// and "?" for one, byte for byte.
///   ("*.las", "s1.las") => true;  ("s?.las", "s10.las") => false
bool nameMatches(const std::string& pattern, const std::string& name);

/// The names of the plain files in the remote folder (its path; "" for the
/// current one) that match pattern, sorted; names that could not be local
/// file names (nsFTP::UnsafeRemoteName) are left out. A listing that fails is
/// a peltool::Failure.
std::vector<std::string> matchingFiles(nsFTP::CFTPClient& client, const std::string& folder,
                                       const std::string& pattern, bool passive);

}  // namespace peltool
