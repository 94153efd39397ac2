// ftp:// URLs of peltool.
#pragma once

#include <optional>
#include <string>

namespace peltool {

struct FtpUrl {
  std::string user;                     // empty: anonymous
  std::optional<std::string> password;  // only when the URL carries one
  std::string host;
  unsigned short port = 21;
  std::string path;          // without the leading "/" of the URL; may be empty
  bool implicitTls = false;  // ftps://: TLS from the first byte
};

/// Parses ftp://[user[:password]@]host[:port][/path] with %XX escapes in the
/// user, password and path; an IPv6 host is written in brackets; ftps:// is
/// the same with implicit TLS and port 990. Anything else is a
/// peltool::Failure.
///   "ftp://bob@127.0.0.1:2121/a/b.txt" => user bob, port 2121, path "a/b.txt"
///   "ftp://[::1]:2121/a"               => host "::1", port 2121
///   "ftp://host"                       => anonymous, port 21, path ""
///   "ftps://host/a"                    => implicit TLS, port 990, path "a"
FtpUrl parseFtpUrl(const std::string& text);

/// The password for user at host from a ~/.netrc text ("machine H login U
/// password P" entries, "default" as fallback), or nothing.
std::optional<std::string> netrcPassword(const std::string& netrc, const std::string& host,
                                         const std::string& user);

}  // namespace peltool
