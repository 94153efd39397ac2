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
  // The path after the host's "/", unescaped: relative to the folder the
  // logon lands in, absolute when it starts with "/" (written %2F in the URL).
  std::string path;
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

/// text (a URL, well formed or not) with the password, if it names one,
/// shown as "***", for messages.
///   "ftp://bob:s3cret@host/a" => "ftp://bob:***@host/a"
///   "ftp://bob@host:21/a"     => "ftp://bob@host:21/a"
///   "ftp://bob:a/b@host/x"    => "ftp://bob:***@host/x"
std::string shownUrl(const std::string& text);

struct NetrcEntry {
  std::string login;  // empty when the entry names none
  std::optional<std::string> password;
};

/// The entry for host from a ~/.netrc text: the first "machine HOST" entry
/// whose login is user (any login when user is empty, and an entry without a
/// login fits every user), else the "default" entry likewise, else nothing.
/// Values may be quoted ("a b" with \" and \\ inside); "macdef NAME" bodies,
/// which run to the next empty line, are skipped.
///   "machine h login bob password \"x y\"", "h", "" => {bob, "x y"}
///   "default login anonymous password me@", "other", "" => {anonymous, "me@"}
std::optional<NetrcEntry> netrcEntry(const std::string& netrc, const std::string& host,
                                     const std::string& user);

}  // namespace peltool
