// Credentials of peltool ftp: ~/.netrc, the password variables and prompts.
#include "FtpSecrets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "Output.h"
#include "System.h"

namespace peltool {
namespace {

// Looks up the host's entry in ~/.netrc, limited to the URL's user when one is named. An unset
// HOME, a missing file and an unreadable one all give nullopt, so the caller goes on to its next
// source.
std::optional<NetrcEntry> fromNetrc(const FtpUrl& url) {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return std::nullopt;
  const std::string path = std::string(home) + "/.netrc";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  std::string text;
  try {
    text = readWholeFile(path);
  } catch (const Failure&) {
    return std::nullopt;  // no readable ~/.netrc: as if there were none
  }
  auto entry = netrcEntry(text, url.host, url.user);
  // The warning depends on the chosen entry having a password; a file whose matching entry holds
  // only a login passes silently.
  if (entry && entry->password && othersMayRead(path)) {
    std::fputs(
        "peltool ftp: warning: ~/.netrc holds a password and other users may read it; "
        "'chmod 600 ~/.netrc' keeps it yours\n",
        stderr);
  }
  return entry;
}

}  // namespace

Credentials credentialsFor(const FtpUrl& url) {
  // A password in the URL ends the search before ~/.netrc is read. An empty one, as in me:@host,
  // counts as given too.
  if (url.password) {
    std::fputs(
        "peltool ftp: warning: a password in the URL is visible to other users; use "
        "$PELTOOL_FTP_PASSWORD or ~/.netrc\n",
        stderr);
    return {url.user, *url.password};
  }
  const auto netrc = fromNetrc(url);
  Credentials c{url.user, {}};
  if (c.user.empty() && netrc) c.user = netrc->login;
  // This test stands before the environment variable is read, so $PELTOOL_FTP_PASSWORD is not sent
  // with an anonymous login.
  if (c.user.empty() || c.user == "anonymous" || c.user == "ftp") {
    c.user = c.user.empty() ? "anonymous" : c.user;
    if (netrc && netrc->password) c.password = *netrc->password;
    return c;  // anonymous: the library's anonymous password unless netrc names one
  }
  // A variable that is set but empty still counts and gives an empty password. It also wins over
  // ~/.netrc when the login itself came from there.
  if (const char* env = std::getenv("PELTOOL_FTP_PASSWORD")) {
    c.password = env;
    return c;
  }
  if (netrc && netrc->password) {
    c.password = *netrc->password;
    return c;
  }
  if (isTerminal(0)) {
    c.password = promptSecret("Password for " + c.user + "@" + url.host + ": ");
    return c;
  }
  throw Failure{"no password for " + c.user + "@" + url.host +
                ": set $PELTOOL_FTP_PASSWORD, add it to ~/.netrc, or run on a terminal to be "
                "asked for it"};
}

std::string firewallPassword(const std::string& user, const std::string& host) {
  // The variable is returned even when no firewall user is named; only the prompt needs a user.
  if (const char* env = std::getenv("PELTOOL_FW_PASSWORD")) return env;
  if (!user.empty() && isTerminal(0)) {
    return promptSecret("Password for " + user + " at the firewall " + host + ": ");
  }
  return {};
}

}  // namespace peltool
