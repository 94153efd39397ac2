// Other projects' sample listing lines (ListingSamples.h): each read by the
// parser on its own, and all of them served as one listing by a scripted
// server and read through CFTPClient::List.
#include <gtest/gtest.h>
#include <peltools/FTPClient.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "net/ftp/ControlTestSupport.h"
#include "net/ftp/FTPListParse.h"
#include "net/ftp/ListingSamples.h"

namespace {

using nsFTP::CFTPFileStatus;
using nsFTP::CFTPListParser;
using peltools::test::ListingSample;
using peltools::test::SampleKind;

constexpr std::int64_t kDay = 86400;
// 2024-06-15 12:00 UTC, the "now" the table's guessed years are for.
constexpr std::int64_t kNow = 19889 * kDay + 12 * 3600;

std::int64_t TimeOf(const ListingSample& sample, std::int64_t year) {
  return nsFTP::DaysFromCivil(year, sample.month - 1, sample.day) * kDay + sample.hour * 3600 +
         sample.minute * 60;
}

// The wire lines of a sample: one, or the two halves of a wrapped VMS entry.
std::vector<std::string> LinesOf(const ListingSample& sample) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = sample.line.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(sample.line.substr(start, end - start));
  }
  lines.push_back(sample.line.substr(start));
  return lines;
}

// Every field but the time, which the callers check against their own clock.
void ExpectFields(const CFTPFileStatus& s, const ListingSample& e) {
  EXPECT_EQ(s.Name(), e.name);
  EXPECT_EQ(s.IsCwdPossible(), e.kind == SampleKind::Folder || e.kind == SampleKind::Link);
  EXPECT_EQ(s.IsRetrPossible(), e.kind == SampleKind::File || e.kind == SampleKind::Link);
  if (e.size == peltools::test::kNoSize) {
    EXPECT_EQ(s.SizeType(), CFTPFileStatus::stUnknown);
    EXPECT_EQ(s.Size(), -1);
  } else {
    EXPECT_EQ(s.SizeType(), CFTPFileStatus::stBinary);
    EXPECT_EQ(s.Size(), e.size);
  }
  EXPECT_EQ(s.MTimeType(), e.timeType);
  EXPECT_EQ(s.UID(), e.uid);
  EXPECT_EQ(s.GID(), e.gid);
  EXPECT_EQ(s.Link(), e.link);
  EXPECT_EQ(s.LinkTarget(), e.target);
  if (!e.attributes.empty()) {
    EXPECT_EQ(s.Attributes(), e.attributes);
  }
}

TEST(ListingSamples, EachLineOnItsOwn) {
  for (const ListingSample& sample : peltools::test::ListingSamples()) {
    SCOPED_TRACE(std::string(sample.source) + ": " + sample.line);
    CFTPListParser parser(kNow);
    CFTPFileStatus status;
    const std::vector<std::string> lines = LinesOf(sample);
    // The first half of a wrapped entry is no entry by itself.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_FALSE(parser.Parse(status, lines[i]));
    const bool parsed = parser.Parse(status, lines.back());
    ASSERT_EQ(parsed, sample.entry);
    if (!parsed) continue;
    ExpectFields(status, sample);
    EXPECT_EQ(status.MTime(), TimeOf(sample, sample.year));
  }
}

// A VMS name alone on its line whose entry does not go on: the next line is
// read as itself, and an indented line without a name before it is no entry.
TEST(ListingSamples, LoneVmsNameNotContinued) {
  CFTPListParser parser(kNow);
  CFTPFileStatus status;
  EXPECT_FALSE(parser.Parse(status, "LONG_NAME_OF_A_FILE.TXT;1"));
  ASSERT_TRUE(parser.Parse(status, "A.TXT;1 1 1-APR-1999 10:00 [X]"));
  EXPECT_EQ(status.Name(), "A.TXT");
  EXPECT_FALSE(parser.Parse(status, "      1/9  2-JUN-1998 07:32:04  [GROUP,OWNER]  (RWED,,,)"));

  EXPECT_FALSE(parser.Parse(status, "LONG_NAME_OF_A_FILE.TXT;1  "));
  EXPECT_FALSE(parser.Parse(status, "      x/9  2-FOO-1998 07:32:04  [GROUP,OWNER]  (RWED,,,)"));
  // Consumed by the failed pair: this indented line stands alone.
  EXPECT_FALSE(parser.Parse(status, "      1/9  2-JUN-1998 07:32:04  [GROUP,OWNER]  (RWED,,,)"));
}

class ListingSamplesThroughList : public peltools::test::ScriptedSessionTest {};

// The whole table as one LIST answer: one entry per sample that is an entry,
// in order, with the fields the parser gives on its own. Years guessed from
// the clock are checked against the years around today.
TEST_F(ListingSamplesThroughList, ServedAsOneListing) {
  ASSERT_TRUE(server.Listening());
  ASSERT_TRUE(LogOn());
  const std::vector<ListingSample> samples = peltools::test::ListingSamples();
  std::string payload;
  std::vector<const ListingSample*> expected;
  for (const ListingSample& sample : samples) {
    for (const std::string& line : LinesOf(sample)) payload += line + "\r\n";
    if (sample.entry) expected.push_back(&sample);
  }
  server.Reply(server.PasvReply());
  server.Answer().Send("150 here").Data(payload).Send("226 done");

  std::vector<nsSP::RCIPtr<CFTPFileStatus>> entries;
  ASSERT_TRUE(client.List("/pub", entries, true));
  ASSERT_EQ(entries.size(), expected.size());

  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  const std::int64_t thisYear = 1970 + now / (kDay * 36525 / 100);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ListingSample& sample = *expected[i];
    SCOPED_TRACE(std::string(sample.source) + ": " + sample.line);
    ExpectFields(*entries[i], sample);
    EXPECT_EQ(entries[i]->Path(), "/pub");
    if (!sample.guessed) {
      EXPECT_EQ(entries[i]->MTime(), TimeOf(sample, sample.year));
      continue;
    }
    bool aroundToday = false;
    for (std::int64_t year = thisYear - 2; year <= thisYear + 2; ++year) {
      aroundToday = aroundToday || entries[i]->MTime() == TimeOf(sample, year);
    }
    EXPECT_TRUE(aroundToday) << entries[i]->MTime();
  }
  EXPECT_EQ(CommandsAfterLogon(), (std::vector<std::string>{"PASV", "LIST /pub"}));
}

}  // namespace
