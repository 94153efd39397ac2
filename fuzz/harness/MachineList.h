// The machine-listing line parser (MLSD lines) on every line of the input.
// Each result is compared with the rules written out plainly below: the name
// is the text after the first space, the last size and modify facts decide
// the size and the time (the calendar of <chrono> checks the dates), the
// type and perm facts decide the two flags.
#pragma once

#include <peltools/FTPFileStatus.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/harness/Harness.h"
#include "net/ftp/FTPMachineList.h"

namespace peltools::fuzz {

namespace mlsd_detail {

inline std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

struct Facts {
  std::optional<std::string> type, size, modify, perm;
};

inline Facts Collect(std::string_view facts) {
  Facts found;
  std::size_t start = 0;
  while (start < facts.size()) {
    std::size_t end = facts.find(';', start);
    if (end == std::string_view::npos) end = facts.size();
    const std::string_view fact = facts.substr(start, end - start);
    start = end + 1;
    const std::size_t eq = fact.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    const std::string name = Lower(fact.substr(0, eq));
    const std::string value(fact.substr(eq + 1));
    if (name == "type") found.type = value;
    if (name == "size") found.size = value;
    if (name == "modify") found.modify = value;
    if (name == "perm") found.perm = value;
  }
  return found;
}

inline std::optional<long> Size(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  for (const char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Leading zeros count for nothing; more than 19 digits are beyond a long.
  const std::size_t first = text->find_first_not_of('0');
  if (first == std::string::npos) return 0;
  if (text->size() - first > 19) return std::nullopt;
  const unsigned long long value = std::stoull(text->substr(first));
  if (value > static_cast<unsigned long long>(LONG_MAX)) return std::nullopt;
  return static_cast<long>(value);
}

inline std::optional<std::int64_t> Time(const std::optional<std::string>& text) {
  if (!text || text->size() < 14) return std::nullopt;
  for (std::size_t i = 0; i < text->size(); ++i) {
    const char c = (*text)[i];
    if (i == 14 ? c != '.' : (c < '0' || c > '9')) return std::nullopt;
  }
  if (text->size() == 15) return std::nullopt;
  auto field = [&](std::size_t at, std::size_t n) { return std::stoi(text->substr(at, n)); };
  using namespace std::chrono;
  const year_month_day date{year{field(0, 4)}, month{static_cast<unsigned>(field(4, 2))},
                            day{static_cast<unsigned>(field(6, 2))}};
  const int h = field(8, 2), m = field(10, 2), s = field(12, 2);
  if (!date.ok() || h > 23 || m > 59 || s > 60) return std::nullopt;
  return sys_days(date).time_since_epoch().count() * std::int64_t{86400} + h * 3600 + m * 60 + s;
}

}  // namespace mlsd_detail

inline void RunMachineList(const std::uint8_t* data, std::size_t size, Findings& findings) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string_view rest(text);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);

    nsFTP::CFTPFileStatus status;
    nsFTP::MachineEntryKind kind = nsFTP::MachineEntryKind::File;
    const bool parsed = nsFTP::ParseMachineLine(line, status, &kind);
    const std::size_t space = line.find(' ');
    const bool named = space != std::string_view::npos && space + 1 < line.size();
    findings.Check(parsed == named, "parsed exactly when a name follows the first space");
    if (!parsed) {
      findings.Check(status == nsFTP::CFTPFileStatus(), "a refused line leaves no fields");
      continue;
    }
    findings.Check(status.Name() == line.substr(space + 1), "name is not the rest after a space");

    const mlsd_detail::Facts facts = mlsd_detail::Collect(line.substr(0, space));
    const auto listedSize = mlsd_detail::Size(facts.size);
    findings.Check(status.Size() == listedSize.value_or(-1),
                   "size differs from the last size fact");
    findings.Check((status.SizeType() == nsFTP::CFTPFileStatus::stBinary) == listedSize.has_value(),
                   "size type differs from the size fact");
    const auto time = mlsd_detail::Time(facts.modify);
    findings.Check(status.MTime() == time.value_or(0), "time differs from the calendar");
    findings.Check((status.MTimeType() == nsFTP::CFTPFileStatus::mttExact) == time.has_value(),
                   "time type differs from the modify fact");

    const std::string type = facts.type ? mlsd_detail::Lower(*facts.type) : std::string();
    const bool file = type == "file";
    const bool folder = type == "dir" || type == "cdir" || type == "pdir";
    const bool link = type.rfind("os.unix=slink", 0) == 0 || type.rfind("os.unix=symlink", 0) == 0;
    bool retr = false;
    bool cwd = false;
    if (facts.perm) {
      const std::string perm = mlsd_detail::Lower(*facts.perm);
      retr = perm.find('r') != std::string::npos && !folder;
      cwd = perm.find('e') != std::string::npos && !file;
    } else {
      retr = file || link;
      cwd = folder || link;
    }
    findings.Check(status.IsRetrPossible() == retr, "retrievable differs from type and perm");
    findings.Check(status.IsCwdPossible() == cwd, "enterable differs from type and perm");
    findings.Check((kind == nsFTP::MachineEntryKind::Unknown) == !facts.type.has_value(),
                   "kind without a type fact");
  }
}

}  // namespace peltools::fuzz
