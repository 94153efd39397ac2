// Proleptic Gregorian dates of day counts since 1970-01-01, in 64-bit
// arithmetic (the era method: 400-year cycles of 146097 days, years starting
// in March). Independent of the C runtime's gmtime, whose range and thread
// safety differ between systems. Used by the undo history's time stamps and
// the FTP client's MFMT times.
#pragma once

#include <cstdint>

namespace peltools::civil {

//   0 => 1970-01-01;  -1 => 1969-12-31;  11016 => 2000-02-29
inline void civilFromDays(std::int64_t days, std::int64_t& year, int& month, int& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace peltools::civil
