// peltool ftp sync: a folder tree copied down from or up to a server.
#pragma once

#include <peltools/FTPClient.h>

#include <functional>
#include <string>
#include <vector>

#include "Args.h"
#include "FtpUrl.h"

namespace peltool {

/// Runs "ftp sync SOURCE TARGET" with the options of args (those of ftp get
/// and put, and --dry-run, --delete, --parallel N); logon makes the logon of
/// a URL as get and put do. The exit status: 0 only when nothing failed.
int ftpSync(const Args& args, const std::function<nsFTP::CLogonInfo(const FtpUrl&)>& logon);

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
