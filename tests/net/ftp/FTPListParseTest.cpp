// The listing-line parser on its own: one table per format, the lines that
// must not parse, and the date arithmetic beneath it.
#include <gtest/gtest.h>

#include <string>

#include "net/ftp/FTPListParse.h"

namespace nsFTP {
namespace {

constexpr std::int64_t kDay = 86400;

// 2024-06-15 12:00 UTC, a fixed "now" for the year guess.
constexpr std::int64_t kNow = 19889 * kDay + 12 * 3600;

std::int64_t At(std::int64_t year, int month1, int day, int hour = 0, int minute = 0) {
  return DaysFromCivil(year, month1 - 1, day) * kDay + hour * 3600 + minute * 60;
}

struct Expected {
  std::string name;
  bool cwd;
  bool retr;
  CFTPFileStatus::T_enSizeType sizeType;
  std::int64_t size;
  CFTPFileStatus::T_enMTimeType timeType;
  std::int64_t time;
};

void ExpectEntry(const CFTPFileStatus& s, const Expected& e) {
  EXPECT_EQ(s.Name(), e.name);
  EXPECT_EQ(s.IsCwdPossible(), e.cwd);
  EXPECT_EQ(s.IsRetrPossible(), e.retr);
  EXPECT_EQ(s.SizeType(), e.sizeType);
  EXPECT_EQ(s.Size(), e.size);
  EXPECT_EQ(s.MTimeType(), e.timeType);
  EXPECT_EQ(s.MTime(), e.time);
}

struct LineCase {
  std::string line;
  Expected expected;
};

void RunTable(const LineCase* begin, const LineCase* end) {
  for (const LineCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->line);
    CFTPListParser parser(kNow);
    CFTPFileStatus status;
    ASSERT_TRUE(parser.Parse(status, c->line));
    ExpectEntry(status, c->expected);
  }
}

TEST(DaysFromCivil, KnownDates) {
  const struct {
    std::int64_t year;
    int month0;
    int day;
    std::int64_t days;
  } cases[] = {
      {1970, 0, 1, 0},     {1970, 0, 2, 1},      {1969, 11, 31, -1},   {2000, 1, 29, 11016},
      {2000, 2, 1, 11017}, {2038, 0, 19, 24855}, {2038, 0, 20, 24856}, {2040, 0, 1, 25567},
      {2100, 2, 1, 47541}, {1970, 12, 1, 365},   {1970, 0, 0, -1},     {1600, 0, 1, -135140},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month0) + "-" +
                 std::to_string(c.day));
    EXPECT_EQ(DaysFromCivil(c.year, c.month0, c.day), c.days);
  }
}

TEST(ListParse, Eplf) {
  using S = CFTPFileStatus;
  const LineCase cases[] = {
      {"+i77.12,m86400,r,s4096,\tnotes.txt",
       {"notes.txt", false, true, S::stBinary, 4096, S::mttExact, 86400}},
      // The size fact is not closed by a comma before the TAB: ignored.
      {"+i77.12,m86400,r,s4096\tnotes.txt",
       {"notes.txt", false, true, S::stUnknown, -1, S::mttExact, 86400}},
      {"+/,m824255902,\tdev", {"dev", true, false, S::stUnknown, -1, S::mttExact, 824255902}},
      {"+s12x,\tbad size", {"bad size", false, false, S::stBinary, -1, S::mttUnknown, 0}},
      // Over 2 GiB and after 2038.
      {"+r,s5000000000,m4102444800,\tbig.iso",
       {"big.iso", false, true, S::stBinary, 5000000000L, S::mttExact, 4102444800LL}},
      {"+\tbare", {"bare", false, false, S::stUnknown, -1, S::mttUnknown, 0}},
      {"+r,,q,\ta\tb", {"a\tb", false, true, S::stUnknown, -1, S::mttUnknown, 0}},
  };
  RunTable(std::begin(cases), std::end(cases));
}

TEST(ListParse, EplfIdentifier) {
  CFTPListParser parser(kNow);
  CFTPFileStatus status;
  ASSERT_TRUE(parser.Parse(status, "+i77.12,m86400,r,s4096,\tnotes.txt"));
  EXPECT_EQ(status.IDType(), CFTPFileStatus::idFull);
  EXPECT_EQ(status.ID(), "77.12");
  ASSERT_TRUE(parser.Parse(status, "+r,\tplain"));
  EXPECT_EQ(status.IDType(), CFTPFileStatus::idUnknown);
  EXPECT_EQ(status.ID(), "");
}

TEST(ListParse, Unix) {
  using S = CFTPFileStatus;
  const LineCase cases[] = {
      {"-rw-r--r--   1 anna     staff        1200 Mar  3 14:05 report.pdf",
       {"report.pdf", false, true, S::stBinary, 1200, S::mttRemoteMinute, At(2024, 3, 3, 14, 5)}},
      {"-rw-r--r--   1 anna     staff        1200 Mar  3  2011 report.pdf",
       {"report.pdf", false, true, S::stBinary, 1200, S::mttRemoteDay, At(2011, 3, 3)}},
      {"drwxr-xr-x 2 anna staff 512 Jan 16 9:41 docs",
       {"docs", true, false, S::stBinary, 512, S::mttRemoteMinute, At(2024, 1, 16, 9, 41)}},
      {"lrwxrwxrwx 1 root root 9 Feb 1 2020 docs -> /srv/docs",
       {"docs", true, true, S::stBinary, 9, S::mttRemoteDay, At(2020, 2, 1)}},
      // No group column: the size follows the owner.
      {"-rw-r--r-- 1 anna 77 Dec 24 2019 gift",
       {"gift", false, true, S::stBinary, 77, S::mttRemoteDay, At(2019, 12, 24)}},
      // Extra columns before the month: the last one is the size; not a number gives -1.
      {"-rw-r--r-- 1 anna staff 123 x45 DEC 24 2019 odd",
       {"odd", false, true, S::stBinary, -1, S::mttRemoteDay, At(2019, 12, 24)}},
      {"crw-rw-rw- 1 root tty 5, 0 Apr 1 2001 tty0",
       {"tty0", false, false, S::stBinary, 0, S::mttRemoteDay, At(2001, 4, 1)}},
      // Macintosh: the word folder in place of the link count, no owner.
      {"drwxrwxrwx               folder        2 May 10  1996 Tools",
       {"Tools", true, false, S::stBinary, 2, S::mttRemoteDay, At(1996, 5, 10)}},
      {"-rwxrwxrwx   1 owner group 1803128 Jul 10 10:18 ls-lR.Z",
       {"ls-lR.Z", false, true, S::stBinary, 1803128, S::mttRemoteMinute, At(2023, 7, 10, 10, 18)}},
      // NetWare: the three padding spaces before the name go.
      {"d [R----F--] supervisor            512       Jan 16 18:53    login",
       {"login", true, false, S::stBinary, 512, S::mttRemoteMinute, At(2024, 1, 16, 18, 53)}},
      {"- [R----F--] rhesus             214059       Oct 20 15:27    cx.exe",
       {"cx.exe", false, true, S::stBinary, 214059, S::mttRemoteMinute, At(2023, 10, 20, 15, 27)}},
      // Only the one space ending the time column belongs to the layout.
      {"-rw-r--r-- 1 a b 1 Mar 3 2011  two spaces",
       {" two spaces", false, true, S::stBinary, 1, S::mttRemoteDay, At(2011, 3, 3)}},
      // Sizes beyond 2 GiB and dates beyond 2038.
      {"-rw-r--r-- 1 anna staff 3221225472 Jan 19 2038 big.img",
       {"big.img", false, true, S::stBinary, 3221225472L, S::mttRemoteDay, At(2038, 1, 19)}},
      {"-rw-r--r-- 1 anna staff 1 Jan 1 2040 later",
       {"later", false, true, S::stBinary, 1, S::mttRemoteDay, At(2040, 1, 1)}},
  };
  RunTable(std::begin(cases), std::end(cases));
}

TEST(ListParse, UnixColumns) {
  CFTPListParser parser(kNow);
  CFTPFileStatus status;
  ASSERT_TRUE(parser.Parse(status, "-rw-r--r--   1 anna     staff   1200 Mar  3 14:05 report.pdf"));
  EXPECT_EQ(status.Attributes(), "-rw-r--r--");
  EXPECT_EQ(status.Link(), "1");
  EXPECT_EQ(status.UID(), "anna");
  EXPECT_EQ(status.GID(), "staff");

  ASSERT_TRUE(parser.Parse(status, "drwxrwxrwx folder 2 May 10 1996 Tools"));
  EXPECT_EQ(status.Link(), "folder");
  EXPECT_EQ(status.UID(), "");
  EXPECT_EQ(status.GID(), "");
}

// Without a year the date is put in the year that makes it lie less than 350
// days in the past, or in the future.
TEST(ListParse, UnixYearGuess) {
  const struct {
    std::int64_t now;
    std::string date;
    std::int64_t expected;
  } cases[] = {
      {kNow, "Jun 15 00:00", At(2024, 6, 15)},
      {kNow, "Jun 16 00:00", At(2024, 6, 16)},           // tomorrow: the future qualifies
      {kNow, "Dec 31 23:59", At(2023, 12, 31, 23, 59)},  // 167 days ago
      {kNow, "Jul  1 00:00", At(2024, 7, 1)},
      {kNow, "Jul  2 00:00", At(2023, 7, 2)},  // 349 days ago
      {kNow, "Jun 30 00:00", At(2024, 6, 30)},
      // In January, last December is last year's.
      {At(2025, 1, 5), "Dec 20 10:00", At(2024, 12, 20, 10)},
      {At(2037, 12, 31), "Jan  2 00:00", At(2038, 1, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date + " now " + std::to_string(c.now));
    CFTPListParser parser(c.now);
    CFTPFileStatus status;
    ASSERT_TRUE(parser.Parse(status, "-rw-r--r-- 1 a b 10 " + c.date + " f"));
    EXPECT_EQ(status.MTime(), c.expected);
    EXPECT_EQ(status.MTimeType(), CFTPFileStatus::mttRemoteMinute);
  }
}

TEST(ListParse, MultiNet) {
  using S = CFTPFileStatus;
  const LineCase cases[] = {
      {"TOOLS.DIR;1      1  12-FEB-2001 08:30 [SYSTEM] (RWE,RWE,RE,RE)",
       {"TOOLS", true, false, S::stUnknown, -1, S::mttRemoteMinute, At(2001, 2, 12, 8, 30)}},
      {"A.DIR;1 1 12-FEB-2001 08:30 [X]",
       {"A", true, false, S::stUnknown, -1, S::mttRemoteMinute, At(2001, 2, 12, 8, 30)}},
      {".DIR;1 1 12-FEB-2001 08:30 [X]",
       {".DIR", false, true, S::stUnknown, -1, S::mttRemoteMinute, At(2001, 2, 12, 8, 30)}},
      {"CII-MANUAL.TEX;1  213/216  29-JAN-1996 03:33:12  [ANONYMOU,ANONYMOUS]   (RWED,RWED,,)",
       {"CII-MANUAL.TEX", false, true, S::stUnknown, -1, S::mttRemoteMinute,
        At(1996, 1, 29, 3, 33)}},
      // The case of .DIR matters; the month's does not.
      {"Data.dir;3 1 1-jan-2040 00:01 [X]",
       {"Data.dir", false, true, S::stUnknown, -1, S::mttRemoteMinute, At(2040, 1, 1, 0, 1)}},
      {"X.TXT;1 1 7--MAR-1999 23:59 [X]",
       {"X.TXT", false, true, S::stUnknown, -1, S::mttRemoteMinute, At(1999, 3, 7, 23, 59)}},
  };
  RunTable(std::begin(cases), std::end(cases));
}

TEST(ListParse, MsDos) {
  using S = CFTPFileStatus;
  const LineCase cases[] = {
      {"11-05-99  07:15PM       <DIR>          archive",
       {"archive", true, false, S::stUnknown, -1, S::mttRemoteMinute, At(1999, 11, 5, 19, 15)}},
      {"11-05-99  07:15PM                 2048 archive",
       {"archive", false, true, S::stBinary, 2048, S::mttRemoteMinute, At(1999, 11, 5, 19, 15)}},
      {"11-05-99  12:30AM                 2048 archive",
       {"archive", false, true, S::stBinary, 2048, S::mttRemoteMinute, At(1999, 11, 5, 0, 30)}},
      {"11-05-99  12:30PM                 2048 archive",
       {"archive", false, true, S::stBinary, 2048, S::mttRemoteMinute, At(1999, 11, 5, 12, 30)}},
      {"04-27-00  09:09PM       <DIR>          licensed",
       {"licensed", true, false, S::stUnknown, -1, S::mttRemoteMinute, At(2000, 4, 27, 21, 9)}},
      {"01-02-49  01:00AM  5368709120 big file.bin",
       {"big file.bin", false, true, S::stBinary, 5368709120L, S::mttRemoteMinute,
        At(2049, 1, 2, 1, 0)}},
      {"01-02-2041  01:00AM  12 four-digit year",
       {"four-digit year", false, true, S::stBinary, 12, S::mttRemoteMinute, At(2041, 1, 2, 1)}},
      {"01-02-50  01:00AM  1,024 comma",
       {"comma", false, true, S::stBinary, -1, S::mttRemoteMinute, At(2050, 1, 2, 1)}},
      // Two-digit years: 00..68 are 20xx, 69..99 are 19xx.
      {"12-31-68  11:59PM  1 last",
       {"last", false, true, S::stBinary, 1, S::mttRemoteMinute, At(2068, 12, 31, 23, 59)}},
      {"01-01-69  12:00AM  1 first",
       {"first", false, true, S::stBinary, 1, S::mttRemoteMinute, At(1969, 1, 1)}},
      // A 24-hour clock, without AM or PM.
      {"11-05-99  07:15  12 no am/pm",
       {"no am/pm", false, true, S::stBinary, 12, S::mttRemoteMinute, At(1999, 11, 5, 7, 15)}},
  };
  RunTable(std::begin(cases), std::end(cases));
}

TEST(ListParse, LinesThatDoNotParse) {
  const std::string cases[] = {
      "",
      "x",
      "-",
      "total 42",                                       // letter outside the UNIX set
      "+i77,m1,r,s5,no tab",                            // EPLF without TAB
      "-rw-r--r-- 1 anna staff 1200 Mar 3 14:05",       // no name after the time
      "-rw-r--r-- 1 anna staff 1200 Mar 3 201 x",       // year column too short
      "-rw-r--r-- 1 anna staff 1200",                   // no month
      "-rw-r--r--",                                     // nothing after the permissions
      "drwxr-xr-x 2 anna staff 512 Jan",                // no day
      "TOOLS.DIR;1 1 12-FOO-2001 08:30 [X]",            // unknown month
      "TOOLS.DIR;1 1 12-FEB-2001 08:30",                // minutes not ended
      "TOOLS.DIR;1",                                    // nothing after the name
      "TOOLS.DIR;1 1 12-FEB",                           // no year
      "11-05-99  07:15PM       <DIR>",                  // no name
      "11-05-99",                                       // no time
      "11/05/99  07:15PM 12 slash",                     // wrong date separator
      "-rw-r--r-- 1 a b 1 Mar 99999999999999999999 x",  // date field out of range
      "11-05-99999999999  07:15PM 12 x",
  };
  for (const auto& line : cases) {
    SCOPED_TRACE(line);
    CFTPListParser parser(kNow);
    CFTPFileStatus status;
    EXPECT_FALSE(parser.Parse(status, line));
  }
}

TEST(ListParse, ResetsTheEntryFirst) {
  CFTPListParser parser(kNow);
  CFTPFileStatus status;
  status.Name() = "stale";
  status.GID() = "stale";
  status.Size() = 7;
  ASSERT_TRUE(parser.Parse(status, "+r,\tfresh"));
  EXPECT_EQ(status.Name(), "fresh");
  EXPECT_EQ(status.GID(), "");
  EXPECT_EQ(status.Size(), -1);
}

}  // namespace
}  // namespace nsFTP
