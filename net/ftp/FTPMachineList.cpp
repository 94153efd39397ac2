// ParseMachineLine: one machine entry ("fact=value;...; name") into a
// CFTPFileStatus and its kind, for MLSD listings (FTPListings.cpp) and the
// entry line of an MLST reply (FTPExtended.cpp). Fact names and the type and
// link values are matched without regard to case.
#include "net/ftp/FTPMachineList.h"

#include <climits>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "net/ftp/AsciiText.h"
#include "net/ftp/FTPListParse.h"

namespace nsFTP {

namespace {

using ascii::EqualsNoCase;
using ascii::Lower;
using ascii::StartsNoCase;

// A whole decimal number that fits into 64 bits.
std::optional<std::int64_t> Decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// A fixed-width field of digits.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t width) {
  int value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// YYYYMMDDHHMMSS with an optional "." and digits of a fraction, as seconds
// since 1970 UTC. A leap second (60) counts as the second after 59.
std::optional<std::int64_t> ModifyTime(std::string_view text) {
  if (text.size() < 14) return std::nullopt;
  if (text.size() > 14) {
    if (text[14] != '.' || text.size() == 15) return std::nullopt;
    for (const char c : text.substr(15)) {
      if (c < '0' || c > '9') return std::nullopt;
    }
  }
  const auto year = Digits(text, 0, 4);
  const auto month = Digits(text, 4, 2);
  const auto day = Digits(text, 6, 2);
  const auto hour = Digits(text, 8, 2);
  const auto minute = Digits(text, 10, 2);
  const auto second = Digits(text, 12, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (*month < 1 || *month > 12 || *day < 1 || *day > kDays[*month - 1] || *hour > 23 ||
      *minute > 59 || *second > 60)
    return std::nullopt;
  const bool leapYear = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
  if (*month == 2 && *day == 29 && !leapYear) return std::nullopt;
  const std::int64_t days = DaysFromCivil(*year, *month - 1, *day);
  return days * 86400 + *hour * 3600 + *minute * 60 + *second;
}

}  // namespace

bool ParseMachineLine(std::string_view line, CFTPFileStatus& status, MachineEntryKind* kind) {
  status.Reset();
  if (kind != nullptr) *kind = MachineEntryKind::Unknown;
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos || space + 1 >= line.size()) return false;
  std::string_view facts = line.substr(0, space);

  MachineEntryKind type = MachineEntryKind::Unknown;
  bool link = false;
  std::optional<std::string_view> perm;
  std::string_view owner;
  std::string_view group;
  bool ownerByName = false;
  bool groupByName = false;
  while (!facts.empty()) {
    const std::size_t end = facts.find(';');
    const std::string_view fact = facts.substr(0, end);
    facts = end == std::string_view::npos ? std::string_view() : facts.substr(end + 1);
    const std::size_t equals = fact.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    const std::string_view name = fact.substr(0, equals);
    const std::string_view value = fact.substr(equals + 1);

    if (EqualsNoCase(name, "type")) {
      if (EqualsNoCase(value, "file")) {
        type = MachineEntryKind::File;
      } else if (EqualsNoCase(value, "dir")) {
        type = MachineEntryKind::Directory;
      } else if (EqualsNoCase(value, "cdir")) {
        type = MachineEntryKind::Current;
      } else if (EqualsNoCase(value, "pdir")) {
        type = MachineEntryKind::Parent;
      } else {
        type = MachineEntryKind::Other;
      }
      // A link's kind is part of the value: "OS.unix=slink:/srv/target".
      link = StartsNoCase(value, "os.unix=slink") || StartsNoCase(value, "os.unix=symlink");
      // Marked as a link for the caller too ("l" as a UNIX listing's
      // permission text starts), with its target where the server names it:
      // perm letters alone make a link look like a plain file.
      if (link) {
        status.Attributes().assign(1, 'l');
        if (const std::size_t colon = value.find(':'); colon != std::string_view::npos) {
          status.LinkTarget() = std::string(value.substr(colon + 1));
        }
      }
    } else if (EqualsNoCase(name, "size")) {
      const auto size = Decimal(value);
      status.SizeType() = size ? CFTPFileStatus::stBinary : CFTPFileStatus::stUnknown;
      status.Size() = size.value_or(-1);
    } else if (EqualsNoCase(name, "modify")) {
      const auto time = ModifyTime(value);
      status.MTimeType() = time ? CFTPFileStatus::mttExact : CFTPFileStatus::mttUnknown;
      status.MTime() = time.value_or(0);
    } else if (EqualsNoCase(name, "perm")) {
      perm = value;
    } else if (EqualsNoCase(name, "unique")) {
      status.IDType() = CFTPFileStatus::idFull;
      status.ID() = std::string(value);
    } else if (EqualsNoCase(name, "unix.owner")) {
      owner = value;
      ownerByName = true;
    } else if (EqualsNoCase(name, "unix.uid")) {
      if (!ownerByName) owner = value;
    } else if (EqualsNoCase(name, "unix.group")) {
      group = value;
      groupByName = true;
    } else if (EqualsNoCase(name, "unix.gid")) {
      if (!groupByName) group = value;
    }
  }

  const bool folder = type == MachineEntryKind::Directory || type == MachineEntryKind::Current ||
                      type == MachineEntryKind::Parent;
  if (perm) {
    bool readable = false;
    bool enterable = false;
    for (const char c : *perm) {
      readable = readable || Lower(c) == 'r';
      enterable = enterable || Lower(c) == 'e';
    }
    // A folder is never retrieved and a file never entered, whatever the
    // letters say; a link or an entry without type goes by the letters.
    status.RetrPossible() = readable && !folder;
    status.CwdPossible() = enterable && type != MachineEntryKind::File;
  } else {
    status.RetrPossible() = type == MachineEntryKind::File || link;
    status.CwdPossible() = folder || link;
  }
  status.UID() = std::string(owner);
  status.GID() = std::string(group);
  status.Name() = std::string(line.substr(space + 1));
  if (kind != nullptr) *kind = type;
  return true;
}

}  // namespace nsFTP
