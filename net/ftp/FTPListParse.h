// Parser of FTP LIST lines: EPLF, UNIX long listings (with the NetWare and
// Macintosh variants), MultiNet/VMS and MS-DOS.
#pragma once

#include <peltools/FTPFileStatus.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nsFTP {

/// Days from 1970-01-01 to (year, month 0..11, day) in the proleptic Gregorian
/// calendar, in 64-bit arithmetic; day 0 is the last day of the month before,
/// and out-of-range months carry into the year.
///   (1970, 0, 1) => 0;   (2001, 1, 12) => 11365;   (2040, 0, 1) => 25567
std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day);

/// Turns one listing line into a CFTPFileStatus. One parser serves one
/// listing: it learns the current year once, when the first line without a
/// year needs it.
class CFTPListParser {
 public:
  /// nowUtc fixes "now" (seconds since 1970) for the year guess of UNIX lines
  /// that show a time instead of a year; without it the system clock is read.
  explicit CFTPListParser(std::optional<std::int64_t> nowUtc = std::nullopt);

  /// Resets status and fills it from line (without its line end). False when
  /// the line is in none of the known formats, breaks off early or shows a
  /// date or time that does not exist (31 April, 24:00); status is then left
  /// in an unspecified but valid state. A VMS name alone on its line is kept
  /// and read together with the next line when that one is indented: the
  /// first half gives false, the second the entry.
  ///   "+i77.12,m86400,r,s4096,\tnotes.txt"               => file, 4096 bytes
  ///   "drwxr-xr-x 2 anna staff 512 Mar 3 2011 docs"      => directory "docs"
  ///   "TOOLS.DIR;1 3 12-FEB-2001 08:30 [X] (RWE)"         => directory "TOOLS"
  ///   "11-05-99  07:15PM       <DIR>          archive"   => directory "archive"
  ///   "12-05-96  17:03  <DIR>  absoft2"                   => directory "absoft2"
  ///   "drwxr-xr-x 2 anna staff 512 Feb 30 2011 docs"      => false
  ///   "x"                                                 => false
  bool Parse(CFTPFileStatus& status, std::string_view line);

 private:
  bool ParseEplf(CFTPFileStatus& status, std::string_view line) const;
  bool ParseUnix(CFTPFileStatus& status, std::string_view line);
  static bool ReadOwnerGroupSize(CFTPFileStatus& status, std::vector<std::string_view>& columns,
                                 std::size_t ownerColumns, bool device);
  static bool IsLoneVmsName(std::string_view line);
  bool ParseMultiNet(CFTPFileStatus& status, std::string_view line) const;
  bool ParseMsDos(CFTPFileStatus& status, std::string_view line) const;

  /// Seconds of the most plausible date (month 0..11, day) without a year:
  /// the first year from last year on in which the date exists and lies less
  /// than 350 days before now (a date in the future always qualifies).
  std::int64_t GuessTime(std::int64_t month, std::int64_t day);

  std::int64_t Now() const;

  std::optional<std::int64_t> m_fixedNow;
  // Seconds between the calendar's time 0 and 1970-01-01 00:00 UTC. The date
  // arithmetic here counts from 1970 directly, so it is 0.
  std::int64_t m_epochCorrection = 0;
  std::optional<std::int64_t> m_currentYear;
  // A VMS name whose entry goes on in the next line.
  std::string m_pendingVmsName;
};

}  // namespace nsFTP
