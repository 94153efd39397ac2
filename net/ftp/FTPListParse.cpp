// Listing-line parser. Each format is read left to right in labelled steps;
// the first step that does not fit rejects the line. Every search for a
// separator stops at the end of the line.
#include "net/ftp/FTPListParse.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace nsFTP {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// How far in the past a date without a year may lie before the next year is
// taken instead.
constexpr std::int64_t kYearGuessWindow = 350 * kSecondsPerDay;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The whole text as a non-negative decimal number; nothing for an empty text,
// any other character or an overflow.
std::optional<std::int64_t> ToNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text[0] == '-') {
    return std::nullopt;
  }
  return value;
}

// Dates and times are small numbers; a longer run of digits would overflow the
// seconds arithmetic, so such a field rejects the line.
constexpr long kMaxDateField = 999999;

// A date or time field that is digits only, as a number; nothing for an empty
// text, any other character or a number out of range.
std::optional<long> DateField(std::string_view text) {
  const auto value = ToNumber(text);
  if (!value || *value > kMaxDateField) return std::nullopt;
  return static_cast<long>(*value);
}

bool IsLeapYear(std::int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Days of month 0..11 in year; without a year February may have 29.
int DaysInMonth(std::optional<std::int64_t> year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 1 && (!year || IsLeapYear(*year))) return 29;
  return kDays[month];
}

bool IsValidDate(std::optional<std::int64_t> year, long month, long day) {
  return month >= 0 && month < 12 && day >= 1 && day <= DaysInMonth(year, static_cast<int>(month));
}

bool IsValidTime(long hours, long minutes) {
  return hours >= 0 && hours < 24 && minutes >= 0 && minutes < 60;
}

// The year of a date field: four digits or more as written; two digits as
// the usual window reads them (69..99 are 19xx, 00..68 are 20xx). Any other
// length, or anything but digits, is not a year.
std::optional<long> YearField(std::string_view text) {
  const auto year = DateField(text);
  if (!year) return std::nullopt;
  if (text.size() >= 4) return year;
  if (text.size() != 2) return std::nullopt;
  return *year < 69 ? *year + 2000 : *year + 1900;
}

// Month 0..11 from the first three letters of text, any case.
std::optional<int> MonthFromName(std::string_view text) {
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  if (text.size() < 3) return std::nullopt;
  char lower[3];
  for (std::size_t i = 0; i < 3; ++i) {
    const char c = text[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  for (int month = 0; month < 12; ++month) {
    if (std::string_view(lower, 3) == kMonths[month]) return month;
  }
  return std::nullopt;
}

std::int64_t DateSeconds(std::int64_t year, std::int64_t month, std::int64_t day) {
  return DaysFromCivil(year, month, day) * kSecondsPerDay;
}

// A cursor over one line: tokens end at a space, runs of spaces separate them.
class Cursor {
 public:
  explicit Cursor(std::string_view line) : m_line(line) {}

  bool AtEnd() const { return m_pos >= m_line.size(); }
  std::size_t Pos() const { return m_pos; }
  char Peek() const { return m_line[m_pos]; }
  void Advance(std::size_t n = 1) { m_pos += n; }

  void SkipSpaces() {
    while (!AtEnd() && m_line[m_pos] == ' ') ++m_pos;
  }

  // The next token after any spaces; empty at the end of the line. The
  // cursor stops on the space that ends the token (or at the end).
  std::string_view NextToken() {
    SkipSpaces();
    const std::size_t start = m_pos;
    while (!AtEnd() && m_line[m_pos] != ' ') ++m_pos;
    return m_line.substr(start, m_pos - start);
  }

  // The text up to the first of the given separators, the cursor left on it;
  // nothing when the line ends first.
  std::optional<std::string_view> UpTo(std::string_view separators) {
    const std::size_t found = m_line.find_first_of(separators, m_pos);
    if (found == std::string_view::npos) return std::nullopt;
    const std::string_view text = m_line.substr(m_pos, found - m_pos);
    m_pos = found;
    return text;
  }

  std::string_view Rest() const { return AtEnd() ? std::string_view() : m_line.substr(m_pos); }

 private:
  std::string_view m_line;
  std::size_t m_pos = 0;
};

// A date or time field of digits only, ended by one of the separators; the
// cursor is left on the separator.
std::optional<long> FieldUpTo(Cursor& cursor, std::string_view separators) {
  const auto text = cursor.UpTo(separators);
  if (!text) return std::nullopt;
  return DateField(*text);
}

// The permission column with an access-control mark ("+", or "." and "@" for
// security contexts and extended attributes) and the link count glued to it,
// as some servers write a count too wide for its column:
//   "drwxr-x---+1464" => {"drwxr-x---+", "1464"}
std::optional<std::pair<std::string_view, std::string_view>> SplitGluedLinkCount(
    std::string_view token) {
  constexpr std::size_t kPermissions = 10;
  if (token.size() < kPermissions + 2) return std::nullopt;
  const char mark = token[kPermissions];
  if (mark != '+' && mark != '.' && mark != '@') return std::nullopt;
  const std::string_view count = token.substr(kPermissions + 1);
  if (!ToNumber(count)) return std::nullopt;
  return std::make_pair(token.substr(0, kPermissions + 1), count);
}

}  // namespace

std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
  // Normalise the month into 0..11, carrying whole years.
  year += month / 12;
  month %= 12;
  if (month < 0) {
    month += 12;
    --year;
  }
  // Count from March so that the leap day ends the year (era arithmetic over
  // 400-year cycles of 146097 days).
  const std::int64_t y = month < 2 ? year - 1 : year;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t monthFromMarch = month < 2 ? month + 10 : month - 2;
  const std::int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

CFTPListParser::CFTPListParser(std::optional<std::int64_t> nowUtc) : m_fixedNow(nowUtc) {}

std::int64_t CFTPListParser::Now() const {
  if (m_fixedNow) return *m_fixedNow;
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t CFTPListParser::GuessTime(std::int64_t month, std::int64_t day) {
  const std::int64_t now = Now();
  if (!m_currentYear) {
    // Civil year of now: the year whose 1 January is the last one not after it.
    const std::int64_t days =
        now >= 0 ? now / kSecondsPerDay : (now - kSecondsPerDay + 1) / kSecondsPerDay;
    std::int64_t year = 1970 + days / 366;
    while (DaysFromCivil(year + 1, 0, 1) <= days) ++year;
    m_currentYear = year;
  }
  for (std::int64_t year = *m_currentYear - 1; year < *m_currentYear + 100; ++year) {
    if (!IsValidDate(year, month, day)) continue;  // 29 February
    const std::int64_t t = DateSeconds(year, month, day);
    if (now - t < kYearGuessWindow) return t;
  }
  return DateSeconds(*m_currentYear + 99, month, day);
}

bool CFTPListParser::Parse(CFTPFileStatus& status, std::string_view line) {
  status.Reset();
  // VMS servers put a long name alone on its line and the rest of the entry,
  // indented, on the next one.
  std::string pending;
  pending.swap(m_pendingVmsName);
  if (!pending.empty() && !line.empty() && line[0] == ' ') {
    pending.append(line);
    return ParseMultiNet(status, pending);
  }
  if (line.size() < 2) return false;
  switch (line[0]) {
    case '+':
      return ParseEplf(status, line);
    case '-':
    case 'b':
    case 'c':
    case 'd':
    case 'l':
    case 'p':
    case 's':
      return ParseUnix(status, line);
    default:
      break;
  }
  if (line.find(';') != std::string_view::npos) {
    if (ParseMultiNet(status, line)) return true;
    if (IsLoneVmsName(line)) m_pendingVmsName = std::string(line);
    return false;
  }
  if (IsDigit(line[0])) return ParseMsDos(status, line);
  return false;
}

bool CFTPListParser::IsLoneVmsName(std::string_view line) {
  // "UCX$REXECD_STARTUP.LOG;1098": a name, ";", the version, trailing spaces.
  const std::size_t semicolon = line.find(';');
  if (semicolon == 0 || line.find(' ') < semicolon) return false;
  std::size_t end = line.find(' ', semicolon);
  if (end == std::string_view::npos) end = line.size();
  if (!ToNumber(line.substr(semicolon + 1, end - semicolon - 1))) return false;
  return line.find_first_not_of(' ', end) == std::string_view::npos;
}

// "+i8388621.29609,m824255902,/,\tdev": facts, each closed by ",", up to the
// TAB; the name is everything after the TAB.
bool CFTPListParser::ParseEplf(CFTPFileStatus& status, std::string_view line) const {
  // Consume the facts up to the TAB.
  const std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return false;
  std::string_view facts = line.substr(1, tab - 1);

  // Consume each fact closed by a comma; a trailing unclosed fact is ignored.
  for (std::size_t comma = facts.find(','); comma != std::string_view::npos;
       comma = facts.find(',')) {
    const std::string_view fact = facts.substr(0, comma);
    facts.remove_prefix(comma + 1);
    if (fact.empty()) continue;
    const std::string_view value = fact.substr(1);
    switch (fact[0]) {
      case '/':
        status.CwdPossible() = true;
        break;
      case 'r':
        status.RetrPossible() = true;
        break;
      case 's':
        status.SizeType() = CFTPFileStatus::stBinary;
        status.Size() = ToNumber(value).value_or(-1);
        break;
      case 'm':
        if (const auto seconds = ToNumber(value)) {
          status.MTimeType() = CFTPFileStatus::mttExact;
          status.MTime() = *seconds + m_epochCorrection;
        }
        break;
      case 'i':
        status.IDType() = CFTPFileStatus::idFull;
        status.ID() = std::string(value);
        break;
      default:
        break;
    }
  }

  // Consume the name.
  status.Name() = std::string(line.substr(tab + 1));
  return true;
}

// "-rw-r--r--   1 anna  staff   1200 Mar  3 14:05 report.pdf", with the
// Macintosh form "drwxrwxrwx folder 2 May 10 1996 Tools" (no owner) and the
// NetWare form "d [R----F--] supervisor 512 Jan 16 18:53    login".
bool CFTPListParser::ParseUnix(CFTPFileStatus& status, std::string_view line) {
  Cursor cursor(line);

  // Consume the kind of entry.
  switch (line[0]) {
    case '-':
      status.RetrPossible() = true;
      break;
    case 'd':
      status.CwdPossible() = true;
      break;
    case 'l':
      status.RetrPossible() = true;
      status.CwdPossible() = true;
      break;
    default:
      break;
  }

  // Consume the permissions and the link count, which may be glued to them.
  const std::string_view permissions = cursor.NextToken();
  std::string_view link;
  if (const auto glued = SplitGluedLinkCount(permissions)) {
    status.Attributes() = std::string(glued->first);
    link = glued->second;
  } else {
    status.Attributes() = std::string(permissions);
    link = cursor.NextToken();
  }
  if (link.empty()) return false;
  status.Link() = std::string(link);
  const bool folderColumn = link.size() == 6 && link[0] == 'f';

  // Consume the columns up to the month: owner (none after the Macintosh
  // "folder"), group, then the size last. The owner and the column after it
  // are never taken for the month, so that a group named "jun" stays one.
  const std::size_t ownerColumns = folderColumn ? 0 : 1;
  std::vector<std::string_view> columns;
  std::optional<int> month;
  for (;;) {
    const std::string_view token = cursor.NextToken();
    if (token.empty()) return false;
    if (columns.size() > ownerColumns) month = MonthFromName(token);
    if (month) break;
    columns.push_back(token);
  }
  if (!ReadOwnerGroupSize(status, columns, ownerColumns, line[0] == 'b' || line[0] == 'c')) {
    return false;
  }

  // Consume the day of the month.
  const auto day = DateField(cursor.NextToken());
  if (!day) return false;

  // Consume the time (9:41, 09:41) or the year.
  const std::string_view when = cursor.NextToken();
  const bool isTime = (when.size() == 4 && when[1] == ':') || (when.size() == 5 && when[2] == ':');
  if (isTime) {
    const std::size_t colon = when.find(':');
    const auto hours = DateField(when.substr(0, colon));
    const auto minutes = DateField(when.substr(colon + 1));
    if (!hours || !minutes || !IsValidTime(*hours, *minutes)) return false;
    if (!IsValidDate(std::nullopt, *month, *day)) return false;
    status.MTimeType() = CFTPFileStatus::mttRemoteMinute;
    status.MTime() = GuessTime(*month, *day) + *hours * 3600 + *minutes * 60 + m_epochCorrection;
  } else {
    if (when.size() < 4) return false;
    const auto year = YearField(when);
    if (!year || !IsValidDate(*year, *month, *day)) return false;
    status.MTimeType() = CFTPFileStatus::mttRemoteDay;
    status.MTime() = DateSeconds(*year, *month, *day) + m_epochCorrection;
  }

  // Consume the single space after the time; the name is the rest.
  if (cursor.AtEnd()) return false;
  cursor.Advance();
  std::string name(cursor.Rest());

  // A symbolic link shows "name -> target".
  if (line[0] == 'l') {
    const std::size_t arrow = name.find(" -> ");
    if (arrow != std::string::npos) {
      status.LinkTarget() = name.substr(arrow + 4);
      name.erase(arrow);
    }
  }
  // NetWare pads the name with three spaces.
  if ((line[1] == ' ' || line[1] == '[') && name.size() >= 4 && name.compare(0, 3, "   ") == 0) {
    name.erase(0, 3);
  }
  status.Name() = std::move(name);
  return true;
}

// The columns between the link count and the month (used up here): the owner (when
// ownerColumns is 1), the group, and the size last. A lone column after the
// owner that is not a number is the group, the size then unknown.
bool CFTPListParser::ReadOwnerGroupSize(CFTPFileStatus& status,
                                        std::vector<std::string_view>& columns,
                                        std::size_t ownerColumns, bool device) {
  if (columns.size() < ownerColumns + 1) return false;
  status.SizeType() = CFTPFileStatus::stBinary;
  const auto lastNumber = ToNumber(columns.back());
  if (columns.size() == ownerColumns + 1 && !lastNumber) {
    status.Size() = -1;
  } else {
    status.Size() = lastNumber.value_or(-1);
    columns.pop_back();
  }
  // A device shows "major, minor" where a file shows its size: the minor is
  // taken as the size, the major is nobody's name.
  if (device && !columns.empty() && columns.back().size() > 1 && columns.back().back() == ',' &&
      ToNumber(columns.back().substr(0, columns.back().size() - 1))) {
    columns.pop_back();
  }
  if (columns.empty()) return true;
  if (ownerColumns == 0) {
    status.GID() = std::string(columns.front());
    return true;
  }
  status.UID() = std::string(columns[0]);
  if (columns.size() == 1) return true;
  status.GID() = std::string(columns[1]);
  if (columns.size() == 2) return true;

  // Names with spaces ("john smith", "Domain Users"): ls pads the owner to
  // its column, so a single run of two or more spaces among single ones is
  // where the owner ends. Without such a gap the split is not known and the
  // first two words stand.
  const char* begin = columns.front().data();
  const std::string_view span(
      begin, static_cast<std::size_t>(columns.back().data() + columns.back().size() - begin));
  const std::size_t gap = span.find("  ");
  if (gap == std::string_view::npos) return true;
  const std::size_t gapEnd = span.find_first_not_of(' ', gap);
  if (span.find("  ", gapEnd) != std::string_view::npos) return true;
  status.UID() = std::string(span.substr(0, gap));
  status.GID() = std::string(span.substr(gapEnd));
  return true;
}

// "CORE.DIR;1      1  8-SEP-1996 16:09 [SYSTEM] (RWE,RWE,RE,RE)"
bool CFTPListParser::ParseMultiNet(CFTPFileStatus& status, std::string_view line) const {
  Cursor cursor(line);

  // Consume the name up to the version; ".DIR" marks a directory.
  const auto name = cursor.UpTo(";");
  if (!name) return false;
  if (name->size() > 4 && name->substr(name->size() - 4) == ".DIR") {
    status.Name() = std::string(name->substr(0, name->size() - 4));
    status.CwdPossible() = true;
  } else {
    status.Name() = std::string(*name);
    status.RetrPossible() = true;
  }

  // Consume the rest of the first column and the size column (not used).
  if (!cursor.UpTo(" ")) return false;
  if (cursor.NextToken().empty()) return false;
  cursor.SkipSpaces();

  // Consume the date DD-MMM-YYYY.
  const auto day = FieldUpTo(cursor, "-");
  if (!day) return false;
  while (!cursor.AtEnd() && cursor.Peek() == '-') cursor.Advance();
  const auto monthName = cursor.UpTo("-");
  if (!monthName) return false;
  const auto month = MonthFromName(*monthName);
  if (!month) return false;
  cursor.Advance();
  const auto yearText = cursor.UpTo(" ");
  if (!yearText) return false;
  const auto year = YearField(*yearText);
  if (!year || !IsValidDate(*year, *month, *day)) return false;

  // Consume the time HH:MM; the minutes end at the seconds or the next column.
  cursor.SkipSpaces();
  const auto hours = FieldUpTo(cursor, ":");
  if (!hours) return false;
  cursor.Advance();
  const auto minutes = FieldUpTo(cursor, ": ");
  if (!minutes || !IsValidTime(*hours, *minutes)) return false;
  if (cursor.Peek() == ':') {
    // The seconds, perhaps with hundredths ("13:17:24.52"), are checked but
    // not kept.
    cursor.Advance();
    const auto seconds = FieldUpTo(cursor, ". ");
    if (!seconds || *seconds > 59) return false;
  }

  status.MTimeType() = CFTPFileStatus::mttRemoteMinute;
  status.MTime() =
      DateSeconds(*year, *month, *day) + *hours * 3600 + *minutes * 60 + m_epochCorrection;
  return true;
}

// "04-27-00  09:09PM       <DIR>          licensed"
// "07-18-00  10:16AM                    37 readme.txt"
// "12-05-96  17:03         <DIR>          absoft2"     (24-hour clock)
bool CFTPListParser::ParseMsDos(CFTPFileStatus& status, std::string_view line) const {
  Cursor cursor(line);

  // Consume the date MM-DD-YY.
  const auto month = FieldUpTo(cursor, "-");
  if (!month) return false;
  cursor.Advance();
  const auto day = FieldUpTo(cursor, "-");
  if (!day) return false;
  cursor.Advance();
  const auto yearText = cursor.UpTo(" ");
  if (!yearText) return false;
  const auto year = YearField(*yearText);
  if (!year || !IsValidDate(*year, *month - 1, *day)) return false;

  // Consume the time HH:MM, with AM or PM on a 12-hour clock.
  cursor.SkipSpaces();
  auto hours = FieldUpTo(cursor, ":");
  if (!hours) return false;
  cursor.Advance();
  const auto minutes = FieldUpTo(cursor, "AP ");
  if (!minutes) return false;
  if (cursor.Peek() != ' ') {
    if (*hours > 12) return false;
    if (*hours == 12) *hours = 0;
    if (cursor.Peek() == 'P') *hours += 12;
    if (!cursor.UpTo(" ")) return false;
  }
  if (!IsValidTime(*hours, *minutes)) return false;

  // Consume the directory mark or the size.
  const std::string_view sizeOrDir = cursor.NextToken();
  if (sizeOrDir.empty()) return false;
  if (sizeOrDir[0] == '<') {
    status.CwdPossible() = true;
  } else {
    status.SizeType() = CFTPFileStatus::stBinary;
    status.Size() = ToNumber(sizeOrDir).value_or(-1);
    status.RetrPossible() = true;
  }

  // Consume the name.
  cursor.SkipSpaces();
  if (cursor.AtEnd()) return false;
  status.Name() = std::string(cursor.Rest());

  status.MTimeType() = CFTPFileStatus::mttRemoteMinute;
  status.MTime() =
      DateSeconds(*year, *month - 1, *day) + *hours * 3600 + *minutes * 60 + m_epochCorrection;
  return true;
}

}  // namespace nsFTP
