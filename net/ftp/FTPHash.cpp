// Digests on both sides of a transfer: the algorithm names, the digest of a
// local file, and the commands that ask the server for one: HASH with OPTS
// HASH and RANG, and the older XSHA256, XSHA512, XSHA1, XMD5 and XCRC, each
// with or without offsets. FEAT tells which a server has; the strongest
// algorithm offered by either form is the one asked. The checks of a
// transfer that use them are in FTPDownloadUpload.cpp.
#include <peltools/FTPClient.h>
#include <peltools/FTPHash.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "net/ftp/AsciiText.h"
#include "net/ftp/Digests.h"
#include "platform/digest.h"
#include "text/CivilDate.h"

namespace nsFTP {

namespace {

struct AlgorithmRow {
  CHashAlgorithm::T_enHashAlgorithm algorithm;
  const char* name;
  // The older command for the algorithm, and a second name some servers use.
  const char* command;
  const char* otherCommand;
  std::size_t hexLength;
};

// In the order of preference.
constexpr std::array<AlgorithmRow, 5> kAlgorithms = {{
    {CHashAlgorithm::T_enHashAlgorithm::SHA256, "SHA-256", "XSHA256", nullptr, 64},
    {CHashAlgorithm::T_enHashAlgorithm::SHA512, "SHA-512", "XSHA512", nullptr, 128},
    {CHashAlgorithm::T_enHashAlgorithm::SHA1, "SHA-1", "XSHA1", "XSHA", 40},
    {CHashAlgorithm::T_enHashAlgorithm::MD5, "MD5", "XMD5", nullptr, 32},
    {CHashAlgorithm::T_enHashAlgorithm::CRC32, "CRC32", "XCRC", nullptr, 8},
}};

const AlgorithmRow* RowOf(const CHashAlgorithm& algorithm) {
  for (const AlgorithmRow& row : kAlgorithms) {
    if (algorithm == row.algorithm) return &row;
  }
  return nullptr;
}

using ascii::EqualsNoCase;
using ascii::Lower;

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The last line of a reply text (lines joined with "\r\n").
std::string_view LastLine(std::string_view text) {
  const std::size_t cut = text.rfind("\r\n");
  return cut == std::string_view::npos ? text : text.substr(cut + 2);
}

// The next word of text (up to a space), removed from it with the spaces
// after it.
std::string_view TakeWord(std::string_view& text) {
  const std::size_t end = text.find(' ');
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return word;
}

// A digest of algorithm in lower case; false when text is none. A CRC-32
// may come without its leading zeros.
bool NormalisedDigest(std::string_view text, const AlgorithmRow& row, std::string& digest) {
  if (text.empty() || text.size() > row.hexLength) return false;
  if (text.size() != row.hexLength && row.hexLength != 8) return false;
  for (const char c : text) {
    if (!IsHexDigit(c)) return false;
  }
  digest.assign(row.hexLength - text.size(), '0');
  for (const char c : text) digest.push_back(Lower(c));
  return true;
}

bool ParseNumber(std::string_view text, std::uint64_t& value) {
  if (text.empty() || text.size() > 19) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// "YYYYMMDDhhmmss" of seconds since 1970 (UTC), by the civil calendar.
std::string StampOf(long long seconds) {
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  std::int64_t year = 0;
  int month = 0;
  int day = 0;
  peltools::civil::civilFromDays(days, year, month, day);
  char text[128];
  std::snprintf(text, sizeof text, "%04lld%02d%02d%02lld%02lld%02lld", static_cast<long long>(year),
                month, day, rest / 3600, rest / 60 % 60, rest % 60);
  return text;
}

}  // namespace

// ---- Algorithms and local digests -----------------------------------------------

CHashAlgorithm CHashAlgorithm::FromName(const std::string& name) {
  for (const AlgorithmRow& row : kAlgorithms) {
    if (EqualsNoCase(name, row.name)) return CHashAlgorithm(row.algorithm);
  }
  return None();
}

std::string CHashAlgorithm::AsDisplayString() const {
  const AlgorithmRow* row = RowOf(*this);
  return row != nullptr ? row->name : "";
}

std::size_t CHashAlgorithm::HexLength() const {
  const AlgorithmRow* row = RowOf(*this);
  return row != nullptr ? row->hexLength : 0;
}

bool FileDigest(const std::string& localFile, const CHashAlgorithm& algorithm,
                std::string& digest) {
  digest.clear();
  if (algorithm == CHashAlgorithm::None()) return false;
  CFile file;
  if (!file.Open(localFile, "rb")) return false;
  // Every byte up to the length the file has now: a read that ends early
  // (an I/O error) is no digest of the file.
  if (!file.Seek(0, CFile::T_enOrigin::End)) return false;
  const std::int64_t length = file.Tell();
  if (length < 0) return false;
  peltools::platform::Digest sum(detail::DigestKindOf(algorithm));
  if (!detail::DigestFileStart(file, static_cast<std::uint64_t>(length), sum) || !sum.usable())
    return false;
  digest = sum.hexValue();
  return true;
}

namespace detail {

peltools::platform::DigestKind DigestKindOf(const CHashAlgorithm& algorithm) {
  using peltools::platform::DigestKind;
  switch (algorithm.AsEnum()) {
    case CHashAlgorithm::T_enHashAlgorithm::SHA512:
      return DigestKind::Sha512;
    case CHashAlgorithm::T_enHashAlgorithm::SHA1:
      return DigestKind::Sha1;
    case CHashAlgorithm::T_enHashAlgorithm::MD5:
      return DigestKind::Md5;
    case CHashAlgorithm::T_enHashAlgorithm::CRC32:
      return DigestKind::Crc32;
    default:
      return DigestKind::Sha256;
  }
}

bool DigestFileStart(CFile& file, std::uint64_t length, peltools::platform::Digest& digest) {
  if (!file.Seek(0, CFile::T_enOrigin::Begin)) return false;
  std::vector<char> buffer(256 * 1024);
  std::uint64_t left = length;
  while (left > 0) {
    std::size_t count = 0;
    if (left < buffer.size()) buffer.resize(static_cast<std::size_t>(left));
    file.OnBlockWanted(buffer, count);
    if (count == 0) break;
    digest.update(buffer.data(), count);
    left -= count;
  }
  if (file.HasReadError()) return false;
  return left == 0;
}

}  // namespace detail

// ---- What the server offers -----------------------------------------------------

namespace {

// How one algorithm is asked of a server: through HASH (listed on its FEAT
// line) or through the older command.
struct HashRoute {
  const AlgorithmRow* row = nullptr;
  bool viaHash = false;
  std::string command;
};

std::vector<HashRoute> RoutesOffered(CFTPClient& client, bool& rangeOffered, bool& hashStar,
                                     CHashAlgorithm& starred) {
  std::vector<HashRoute> routes;
  std::string hashList;
  const bool hash = client.HasFeature("HASH", &hashList);
  rangeOffered = client.HasFeature("RANG");
  hashStar = false;
  std::vector<std::string_view> listed;
  std::string_view rest(hashList);
  while (!rest.empty()) {
    const std::size_t cut = rest.find(';');
    std::string_view name = rest.substr(0, cut);
    rest.remove_prefix(cut == std::string_view::npos ? rest.size() : cut + 1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    if (!name.empty() && name.back() == '*') {
      name.remove_suffix(1);
      starred = CHashAlgorithm::FromName(std::string(name));
      hashStar = true;
    }
    if (!name.empty()) listed.push_back(name);
  }
  for (const AlgorithmRow& row : kAlgorithms) {
    HashRoute route;
    route.row = &row;
    bool viaHash = false;
    for (const std::string_view name : listed) viaHash = viaHash || EqualsNoCase(name, row.name);
    route.viaHash = hash && viaHash;
    if (client.HasFeature(row.command)) {
      route.command = row.command;
    } else if (row.otherCommand != nullptr && client.HasFeature(row.otherCommand)) {
      route.command = row.otherCommand;
    }
    if (route.viaHash || !route.command.empty()) routes.push_back(route);
  }
  return routes;
}

}  // namespace

CHashAlgorithm CFTPClient::ServerHashAlgorithm() {
  bool range = false;
  bool star = false;
  CHashAlgorithm starred = CHashAlgorithm::None();
  const std::vector<HashRoute> routes = RoutesOffered(*this, range, star, starred);
  if (routes.empty()) return CHashAlgorithm::None();
  return CHashAlgorithm::FromName(routes.front().row->name);
}

// ---- The commands ---------------------------------------------------------------

int CFTPClient::SelectHashAlgorithm(const CHashAlgorithm& algorithm) {
  const AlgorithmRow* row = RowOf(algorithm);
  if (row == nullptr) return -1;
  CReply reply;
  if (!SendCommand(std::string("OPTS HASH ") + row->name, reply)) return -1;
  if (!reply.IsPositiveCompletion()) return SimpleErrorCheck(reply);
  // "200 SHA-256": the server names the algorithm now in force.
  std::string_view line = LastLine(reply.Value());
  line.remove_prefix(std::min<std::size_t>(line.size(), 4));
  if (!EqualsNoCase(TakeWord(line), row->name)) return -1;
  m_HashSelected = algorithm;
  return 0;
}

int CFTPClient::Hash(const std::string& file, CHashAlgorithm& algorithm, std::string& digest,
                     std::uint64_t& rangeStart, std::uint64_t& rangeEnd) {
  CReply reply;
  if (!SendCommand("HASH " + file, reply)) return -1;
  if (!reply.IsPositiveCompletion()) return SimpleErrorCheck(reply);
  // "213 SHA-256 0-49 169cd22282da7f147cb491e559e9dd filename": the
  // algorithm, the range hashed, the digest, the file's name.
  std::string_view line = LastLine(reply.Value());
  if (line.size() < 4) return -1;
  line.remove_prefix(4);
  const CHashAlgorithm named = CHashAlgorithm::FromName(std::string(TakeWord(line)));
  const AlgorithmRow* row = RowOf(named);
  if (row == nullptr) return -1;
  const std::string_view range = TakeWord(line);
  const std::size_t dash = range.find('-');
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  if (dash == std::string_view::npos || !ParseNumber(range.substr(0, dash), start) ||
      !ParseNumber(range.substr(dash + 1), end)) {
    return -1;
  }
  std::string value;
  if (!NormalisedDigest(TakeWord(line), *row, value)) return -1;
  algorithm = named;
  digest = value;
  rangeStart = start;
  rangeEnd = end;
  return 0;
}

int CFTPClient::HashRange(std::uint64_t start, std::uint64_t end) {
  CReply reply;
  if (!SendCommand("RANG " + std::to_string(start) + " " + std::to_string(end), reply)) return -1;
  if (reply.IsPositiveIntermediate()) return 0;
  if (reply.IsTransientNegative() || reply.IsPermanentNegative()) return 1;
  return -1;
}

int CFTPClient::ExtendedHash(const CHashAlgorithm& algorithm, const std::string& file,
                             std::string& digest, std::uint64_t start, std::uint64_t end) {
  const AlgorithmRow* row = RowOf(algorithm);
  if (row == nullptr) return -1;
  // XSHA1 and XSHA name the same digest; a server may know only one.
  std::string command = row->command;
  if (row->otherCommand != nullptr && !HasFeature(command) && HasFeature(row->otherCommand))
    command = row->otherCommand;
  // The older commands split their arguments at spaces: a name with spaces
  // goes in double quotes, which servers (ProFTPD) take as one argument.
  const bool quoted = file.find(' ') != std::string::npos && file.find('"') == std::string::npos;
  command += ' ';
  if (quoted) command += '"';
  command += file;
  if (quoted) command += '"';
  if (end > 0) {
    command += ' ';
    command += std::to_string(start);
    command += ' ';
    command += std::to_string(end);
  }
  CReply reply;
  if (!SendCommand(command, reply)) return -1;
  if (!reply.IsPositiveCompletion()) return SimpleErrorCheck(reply);
  // "250 C24859...4A49", sometimes with the file's name after the digest.
  std::string_view line = LastLine(reply.Value());
  if (line.size() < 4) return -1;
  line.remove_prefix(4);
  std::string value;
  if (!NormalisedDigest(TakeWord(line), *row, value)) return -1;
  digest = value;
  return 0;
}

int CFTPClient::RemoteDigest(const std::string& file, CHashAlgorithm& algorithm,
                             std::string& digest) {
  bool range = false;
  bool star = false;
  CHashAlgorithm starred = CHashAlgorithm::None();
  const std::vector<HashRoute> routes = RoutesOffered(*this, range, star, starred);
  if (routes.empty()) return -1;
  const HashRoute& route = routes.front();
  const CHashAlgorithm wanted = CHashAlgorithm::FromName(route.row->name);
  if (!route.viaHash) {
    const int result = ExtendedHash(wanted, file, digest);
    if (result == 0) algorithm = wanted;
    return result;
  }
  const CHashAlgorithm current = m_HashSelected != CHashAlgorithm::None() ? m_HashSelected
                                 : star                                   ? starred
                                                                          : CHashAlgorithm::None();
  if (current != wanted) {
    const int selected = SelectHashAlgorithm(wanted);
    if (selected != 0) return selected;
  }
  CHashAlgorithm named = CHashAlgorithm::None();
  std::string value;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  const int result = Hash(file, named, value, start, end);
  if (result != 0) return result;
  // A digest of another algorithm, or of part of the file, proves nothing.
  if (named != wanted || start != 0) return -1;
  algorithm = named;
  digest = value;
  return 0;
}

int CFTPClient::RemoteDigestOfStart(const std::string& file, std::uint64_t length,
                                    CHashAlgorithm& algorithm, std::string& digest) {
  if (length == 0) return -1;
  bool range = false;
  bool star = false;
  CHashAlgorithm starred = CHashAlgorithm::None();
  const std::vector<HashRoute> routes = RoutesOffered(*this, range, star, starred);
  for (const HashRoute& route : routes) {
    const CHashAlgorithm wanted = CHashAlgorithm::FromName(route.row->name);
    // The older commands take the offsets themselves: nothing stays set on
    // the server afterwards.
    if (!route.command.empty()) {
      const int result = ExtendedHash(wanted, file, digest, 0, length);
      if (result == 0) algorithm = wanted;
      return result;
    }
    if (!route.viaHash || !range) continue;
    const CHashAlgorithm current = m_HashSelected != CHashAlgorithm::None() ? m_HashSelected
                                   : star                                   ? starred
                                          : CHashAlgorithm::None();
    if (current != wanted && SelectHashAlgorithm(wanted) != 0) return -1;
    if (HashRange(0, length - 1) != 0) return -1;
    CHashAlgorithm named = CHashAlgorithm::None();
    std::string value;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    const int result = Hash(file, named, value, start, end);
    // A server that hashed the whole file instead would leave the range set
    // for the next transfer: it is reset in any case.
    (void)HashRange(1, 0);
    if (result != 0) return result;
    // The range in the reply: its last byte (length − 1), or the end after
    // it (length), as servers differ in how they write it.
    if (named != wanted || start != 0 || (end != length - 1 && end != length)) return -1;
    algorithm = named;
    digest = value;
    return 0;
  }
  return -1;
}

int CFTPClient::SetRemoteModificationTime(const std::string& file, long long seconds) {
  CReply reply;
  if (!SendCommand("MFMT " + StampOf(seconds) + " " + file, reply)) return -1;
  return SimpleErrorCheck(reply);
}

}  // namespace nsFTP
