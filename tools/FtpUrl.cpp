// parseFtpUrl: ftp:// and ftps:// URLs of peltool split into their parts,
// with %-escapes decoded, and netrcEntry: a host's entry in a ~/.netrc text,
// which the secrets of peltool ftp read (FtpSecrets.cpp).
#include "FtpUrl.h"

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "Args.h"

namespace peltool {
namespace {

Failure badUrl(const std::string& text, const std::string& why) {
  return Failure{
      "bad URL '" + shownUrl(text) + "': " + why + " (expected ftp[s]://[user@]host[:port]/path)",
      kUsage};
}

// Turns each %XX into one byte: "a%20b" becomes "a b". s is only a part of the URL; the whole url
// is passed along for the error message. A % without two hex digits after it, as in "50%" or "%4",
// is a Failure.
std::string unescape(const std::string& s, const std::string& url) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      throw badUrl(url, "broken %-escape");
    }
    out.push_back(static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16)));
    // Skips the two digits; the loop's own ++i passes the %.
    i += 2;
  }
  return out;
}

}  // namespace

std::string shownUrl(const std::string& text) {
  const size_t schemeEnd = text.find("://");
  const size_t start = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
  // The user part ends at the last "@" before the path; a URL that is not
  // well formed may hold a password with a "/" in it, so without an "@"
  // there the last "@" of the whole text is taken.
  const size_t slash = text.find('/', start);
  size_t at = text.rfind('@', slash == std::string::npos ? std::string::npos : slash);
  if (at == std::string::npos || at < start) at = text.rfind('@');
  if (at == std::string::npos || at < start) return text;
  const size_t colon = text.find(':', start);
  if (colon == std::string::npos || colon > at) return text;
  return text.substr(0, colon + 1) + "***" + text.substr(at);
}

FtpUrl parseFtpUrl(const std::string& text) {
  FtpUrl url;
  std::string scheme = "ftp://";
  if (text.compare(0, 7, "ftps://") == 0) {
    scheme = "ftps://";
    url.implicitTls = true;
    url.port = 990;
  }
  if (text.compare(0, scheme.size(), scheme) != 0) throw badUrl(text, "not an ftp:// URL");
  std::string rest = text.substr(scheme.size());

  const size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  if (slash != std::string::npos) url.path = unescape(rest.substr(slash + 1), text);

  if (const size_t at = authority.rfind('@'); at != std::string::npos) {
    const std::string userinfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
    // The split happens before decoding, so %3A in a user name stays part of the name. Only the
    // first colon separates; later ones belong to the password.
    const size_t colon = userinfo.find(':');
    url.user = unescape(userinfo.substr(0, colon), text);
    if (colon != std::string::npos) url.password = unescape(userinfo.substr(colon + 1), text);
    if (url.user.empty()) throw badUrl(text, "empty user name");
  }
  // An IPv6 literal is bracketed, so that its colons are not taken for the
  // port's: ftp://[::1]:2121/a.
  std::string literal;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) throw badUrl(text, "unclosed [ in the host");
    literal = authority.substr(1, close - 1);
    // What remains is empty or ":port", so the port code below serves both kinds of host. For
    // [::1]:2121 the literal is "::1" and ":2121" is left.
    authority.erase(0, close + 1);
    if (!authority.empty() && authority[0] != ':') throw badUrl(text, "text after ]");
    if (literal.empty() || literal.find(':') == std::string::npos) {
      throw badUrl(text, "bad IPv6 address");
    }
    for (unsigned char c : literal) {
      if (!std::isxdigit(c) && c != ':' && c != '.') throw badUrl(text, "bad IPv6 address");
    }
  }
  if (const size_t colon = authority.rfind(':'); colon != std::string::npos) {
    const std::string port = authority.substr(colon + 1);
    authority.resize(colon);
    // The range keeps the cast to unsigned short below from losing digits.
    const auto p = wholeNumber(port, 1, 65535);
    if (!p) throw badUrl(text, "bad port");
    url.port = static_cast<unsigned short>(*p);
  }
  // With a literal, nothing may remain once the port is cut off; the address then takes the host's
  // place without its brackets.
  if (!literal.empty()) {
    if (!authority.empty()) throw badUrl(text, "bad host name");
    authority = literal;
  } else if (authority.empty()) {
    throw badUrl(text, "no host");
  }
  const bool isLiteral = !literal.empty();
  for (unsigned char c : authority) {
    if (isLiteral) break;
    if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') throw badUrl(text, "bad host name");
  }
  url.host = authority;
  // Checked after decoding, so that %0D%0A is caught as well as a raw line break. FTP commands end
  // at a line break, and one inside a name would start a second command. The host needs no check
  // here, since its characters were tested above.
  for (unsigned char c : url.path + url.user + url.password.value_or("")) {
    if (c == '\r' || c == '\n' || c == '\0') throw badUrl(text, "line break in the URL");
  }
  return url;
}

namespace {

// The words of a netrc text, with quoted values read and macro bodies left out.
std::vector<std::string> netrcTokens(const std::string& text) {
  std::vector<std::string> tokens;
  size_t i = 0;
  const auto space = [&](size_t k) {
    return k < text.size() && std::isspace(static_cast<unsigned char>(text[k])) != 0;
  };
  while (i < text.size()) {
    while (space(i)) ++i;
    if (i >= text.size()) break;
    std::string word;
    if (text[i] == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        // A backslash takes the next character as it is, so \" does not end the quoted value.
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        word.push_back(text[i]);
      }
      ++i;  // the closing quote
    } else {
      for (; i < text.size() && !space(i); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        word.push_back(text[i]);
      }
    }
    // This test runs when the word after macdef has been read, so word is the macro's name and is
    // dropped together with the body. Skipping the body keeps words such as "machine" inside it
    // from being read as entries.
    if (!tokens.empty() && tokens.back() == "macdef") {
      // The name, then the body up to an empty line (or the end).
      tokens.pop_back();
      const size_t end = text.find("\n\n", i);
      i = end == std::string::npos ? text.size() : end + 2;
      continue;
    }
    tokens.push_back(word);
  }
  return tokens;
}

}  // namespace

// Walks the entries in file order and returns the first machine entry that fits host and user. A
// default entry is only remembered, so a machine entry further down still wins over it.
std::optional<NetrcEntry> netrcEntry(const std::string& netrc, const std::string& host,
                                     const std::string& user) {
  const std::vector<std::string> tokens = netrcTokens(netrc);
  std::optional<NetrcEntry> fallback;
  for (size_t i = 0; i < tokens.size();) {
    const bool isDefault = tokens[i] == "default";
    // A word that opens no entry is stepped over, as is a "machine" at the very end with no host
    // after it.
    if (!isDefault && !(tokens[i] == "machine" && i + 1 < tokens.size())) {
      ++i;
      continue;
    }
    const bool matches = isDefault || tokens[i + 1] == host;
    NetrcEntry entry;
    size_t j = isDefault ? i + 1 : i + 2;
    while (j < tokens.size() && tokens[j] != "machine" && tokens[j] != "default") {
      const bool hasValue = j + 1 < tokens.size();
      if (tokens[j] == "login" && hasValue) entry.login = tokens[j + 1];
      if (tokens[j] == "password" && hasValue) entry.password = tokens[j + 1];
      // Stepping over the value along with its keyword lets a password be "machine" or "default"
      // without ending the entry. A keyword at the end of the text may take j one past the size,
      // which both loop conditions allow for.
      j += (tokens[j] == "login" || tokens[j] == "password" || tokens[j] == "account") ? 2 : 1;
    }
    i = j;
    // An entry without a login fits any user, and an empty user accepts any entry. For user amy,
    // "machine h login bob" is passed over and the search goes on to later entries for h or the
    // default.
    if (!matches || (!user.empty() && !entry.login.empty() && entry.login != user)) continue;
    if (!isDefault) return entry;
    if (!fallback) fallback = entry;
  }
  return fallback;
}

}  // namespace peltool
