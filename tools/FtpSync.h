// peltool ftp sync: a folder tree copied down from or up to a server.
#pragma once

#include <peltools/FTPClient.h>

#include <functional>

#include "Args.h"
#include "FtpUrl.h"

namespace peltool {

/// Runs "ftp sync SOURCE TARGET" with the options of args (those of ftp get
/// and put, and --dry-run, --delete, --parallel N); logon makes the logon of
/// a URL as get and put do. The exit status: 0 only when nothing failed.
int ftpSync(const Args& args, const std::function<nsFTP::CLogonInfo(const FtpUrl&)>& logon);

}  // namespace peltool
