// The secrets of peltool ftp: the login and password of the server (from the
// URL, $PELTOOL_FTP_PASSWORD, ~/.netrc or a prompt on the terminal) and the
// password of a firewall ($PELTOOL_FW_PASSWORD or a prompt). None of them is
// ever printed; the warnings say where a password is exposed.
#pragma once

#include <string>

#include "FtpUrl.h"

namespace peltool {

struct Credentials {
  std::string user;
  std::string password;
};

/// The login and password for the URL: the URL's user, else the login of
/// ~/.netrc for the host, else anonymous (with the library's password unless
/// ~/.netrc names one). A named user's password comes from the URL (with a
/// warning), else $PELTOOL_FTP_PASSWORD, else ~/.netrc (with a warning when
/// others may read the file), else a prompt when standard input is a
/// terminal; with none of them it is a Failure.
Credentials credentialsFor(const FtpUrl& url);

/// The password of user at the firewall host: $PELTOOL_FW_PASSWORD, else a
/// prompt when a user is named and standard input is a terminal, else "".
std::string firewallPassword(const std::string& user, const std::string& host);

}  // namespace peltool
