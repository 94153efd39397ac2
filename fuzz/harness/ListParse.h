// The listing-line parser on every line of the input, with the clock fixed
// (so that runs repeat) and with the system clock, then the display sort over
// the entries that parsed. The sort must be a strict weak ordering for
// std::sort to stay inside the range, which the address sanitizer watches.
#pragma once

#include <peltools/FTPFileStatus.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/harness/Harness.h"
#include "net/ftp/FTPListParse.h"

namespace peltools::fuzz {

namespace listparse_detail {

class ByName : public nsFTP::CFTPFileStatusContainerSort::CSortCriteria {
 public:
  bool Compare(const nsSP::RCIPtr<nsFTP::CFTPFileStatus>& a,
               const nsSP::RCIPtr<nsFTP::CFTPFileStatus>& b) const override {
    return a->Name() < b->Name();
  }
};

}  // namespace listparse_detail

inline void RunListParse(const std::uint8_t* data, std::size_t size, Findings& findings) {
  ByteReader in(data, size);
  const std::uint8_t options = in.Byte();
  const std::string text = in.Rest();

  // Now: 2024-03-05 14:30 UTC, or one of the years around the 2038 limit.
  const std::int64_t fixedNow = (options & 4) != 0 ? 2147483000 : 1709649000;
  nsFTP::CFTPListParser fixed(fixedNow);
  nsFTP::CFTPListParser clock;
  std::vector<nsSP::RCIPtr<nsFTP::CFTPFileStatus>> entries;

  std::string_view rest(text);
  // A VMS entry may be wrapped: its name alone on one line, the rest indented
  // on the next, so an entry's text is at most the line and the one before.
  std::string_view previous;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    nsFTP::CFTPFileStatus status;
    if (fixed.Parse(status, line)) {
      findings.Check(status.SizeType() != nsFTP::CFTPFileStatus::stUnknown || status.Size() == -1,
                     "a size without a size type");
      const std::size_t entryText =
          line.size() + (!line.empty() && line[0] == ' ' ? previous.size() : 0);
      findings.Check(status.Name().size() <= entryText, "a name longer than its entry's lines");
      entries.emplace_back(new nsFTP::CFTPFileStatus(status));
    }
    nsFTP::CFTPFileStatus again;
    (void)clock.Parse(again, line);
    previous = line;
  }

  const listparse_detail::ByName byName;
  const nsFTP::CFTPFileStatusContainerSort order(byName, (options & 1) != 0, (options & 2) != 0);
  std::sort(entries.begin(), entries.end(), order);
  for (std::size_t i = 1; i < entries.size(); ++i)
    findings.Check(!order(entries[i], entries[i - 1]), "entries out of order after sorting");
}

}  // namespace peltools::fuzz
