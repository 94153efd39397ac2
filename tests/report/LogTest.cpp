/*
 * Checks a file logger through the bytes it leaves on disk, using a temporary folder in each test.
 * A log needs a non-empty name to be available, and it writes only while it is also enabled. Each
 * message then reaches the file at once as one appended line, so several logs can share a file.
 * Clear deletes the file even while logging is off, and the next enabled message creates it again.
 * Failures to open are silent, so the tests look at the file and not at return values.
 */
#include <gtest/gtest.h>
#include <peltools/Log.h>

#include <filesystem>
#include <string>
#include <vector>

#include "report/TestFiles.h"
#include "support/Portable.h"

namespace {

using pel::Log;
using reporttest::exists;
using reporttest::LocaleGuard;
using reporttest::readFile;
using reporttest::TempDir;
using reporttest::TestPath;
using reporttest::writeFile;

class LogFile : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for every test, so this member is constructed again
  // each time.
  TempDir dir_{"peltools-log"};
};

TEST_F(LogFile, WithoutNameIsInert) {
  struct Case {
    const char* name;
    Log log;
  } cases[] = {
      {"Log()", Log()},
      {"null narrow", Log(static_cast<const char*>(nullptr))},
      {"null wide", Log(static_cast<const wchar_t*>(nullptr))},
      {"empty narrow", Log("")},
      {"empty string", Log(std::string())},
      {"empty wide", Log(std::wstring())},
      {"empty FileName", Log(pelsdll::FileName())},
  };
  // Taken by non-const reference because the calls change the log. Each way to build a log without
  // a name must end in the same state, and LogFileName then gives an empty string and not null.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.log.IsEnabled());
    c.log.Enable(true);  // unavailable: stays disabled
    EXPECT_FALSE(c.log.IsEnabled());
    c.log("dropped");
    c.log.printf("%s", "dropped");
    c.log.Clear();
    EXPECT_STREQ(c.log.LogFileName(), "");
  }
}

TEST_F(LogFile, AppendsOneLinePerMessageAndCreatesTheFile) {
  const TestPath p = dir_.file("scan.log");
  Log log(p.wide);
  EXPECT_TRUE(log.IsEnabled());
  EXPECT_FALSE(exists(p));  // nothing is opened before the first message

  log("first");
  // The log object is still alive here, so the text must have left its buffers before the call
  // returned.
  EXPECT_EQ(readFile(p), "first\n");  // complete on disk after every call
  log.print("100% done");             // the text is not a format
  std::string s = "third";
  log.print(s);
  log.printf("%d points, %.2f m, %s", 1200, 2.5, "ok");
  log("");
  log(nullptr);  // no text: no line
  // The blank line at the end comes from the empty message. The null message after it adds
  // nothing, not even a newline.
  EXPECT_EQ(readFile(p), "first\n100% done\nthird\n1200 points, 2.50 m, ok\n\n");
}

TEST_F(LogFile, AppendsToAnExistingFile) {
  const TestPath p = dir_.file("old.log");
  writeFile(p, "kept\n");
  Log a(p.wide);
  Log b(p.wide);  // two logs on one file interleave line by line
  // The writes alternate so that a log which kept its own file position would overwrite the
  // other's line.
  a("a1");
  b("b1");
  a("a2");
  EXPECT_EQ(readFile(p), "kept\na1\nb1\na2\n");
}

TEST_F(LogFile, PrintfCutsAfter1023Characters) {
  struct Case {
    std::size_t length;
    std::size_t written;
  } cases[] = {{0, 0}, {1022, 1022}, {1023, 1023}, {1024, 1023}, {5000, 1023}};
  // The cut applies to the formatted text alone, and the newline still follows it. A length of
  // 1024 loses one character, and a length of 0 still produces an empty line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const TestPath p = dir_.file("cut" + std::to_string(c.length) + ".log");
    Log log(p.wide);
    log.printf("%s", std::string(c.length, 'x').c_str());
    EXPECT_EQ(readFile(p), std::string(c.written, 'x') + "\n");
  }
  Log log(dir_.file("null.log").wide);
  // A null format is dropped before the file is opened, so no file appears.
  log.printf(nullptr);
  EXPECT_FALSE(exists(dir_.file("null.log")));
}

TEST_F(LogFile, DisabledDropsMessagesAndClearStillDeletes) {
  const TestPath p = dir_.file("d.log");
  Log log(p.wide);
  log("on");
  log.Enable(false);
  EXPECT_FALSE(log.IsEnabled());
  log("off");
  log.print("off");
  log.printf("off");
  EXPECT_EQ(readFile(p), "on\n");

  log.Clear();
  EXPECT_FALSE(exists(p));
  log.Clear();  // nothing to delete: ignored
  log("still off");
  EXPECT_FALSE(exists(p));

  // The file now starts afresh. The expected text holds just the new message, so nothing dropped
  // while disabled was kept for later.
  log.Enable(true);
  log("again");
  EXPECT_EQ(readFile(p), "again\n");
}

TEST_F(LogFile, UnwritableFileDropsMessagesSilently) {
  struct Case {
    const char* name;
    TestPath path;
  } cases[] = {
      {"missing folder", dir_.file("no/such/folder.log")},
      {"a folder", dir_.path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log log(c.path.wide);
    // Being enabled says only that there is a name and that logging is on. It does not tell
    // whether the file can be written.
    EXPECT_TRUE(log.IsEnabled());
    log("lost");
    log.printf("%s", "lost");
    log.Clear();
  }
  // Logging must not create the missing parent folders as a side effect.
  EXPECT_FALSE(exists(dir_.file("no")));
  EXPECT_TRUE(exists(dir_.path()));  // Clear does not remove a folder
}

TEST_F(LogFile, EveryNameFormNamesTheSameFile) {
  const TestPath p = dir_.file("forms.log");
  const std::string narrow = p.os;  // ASCII, so code page and UTF-8 agree
  const pelsdll::FileName name(p.wide);
  // Holds ten logs, five built by constructors and five by SetLogFileName, one for each kind of
  // name argument.
  std::vector<Log> logs;
  logs.emplace_back(narrow.c_str());
  logs.emplace_back(narrow);
  logs.emplace_back(p.wide.c_str());
  logs.emplace_back(p.wide);
  logs.emplace_back(name);
  for (int form = 0; form < 5; ++form) {
    Log set;
    switch (form) {
      case 0:
        set.SetLogFileName(narrow.c_str());
        break;
      case 1:
        set.SetLogFileName(narrow);
        break;
      case 2:
        set.SetLogFileName(p.wide.c_str());
        break;
      case 3:
        set.SetLogFileName(p.wide);
        break;
      default:
        set.SetLogFileName(name);
        break;
    }
    logs.push_back(set);
  }
  for (std::size_t i = 0; i < logs.size(); ++i) {
    EXPECT_TRUE(logs[i].IsEnabled());
    // Copying a log into the vector turns the separators of its name into forward slashes, so the
    // comparison uses the slashed form.
    EXPECT_EQ(logs[i].LogFileName(), peltools::test::slashed(narrow));
    logs[i].printf("%zu", i);
  }
  // Each log wrote its own index, so ten lines in order show that all the names reached one file.
  EXPECT_EQ(readFile(p), "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n");
}

TEST_F(LogFile, WritesAndClearsTheFileTheNameMeans) {
  // Names are stored as given, "\\" included; writing and deleting must both
  // reach the file the separators name, never a file with "\\" in its name.
  std::filesystem::create_directory(dir_.path().os + "/logs");
  const std::string meant = dir_.path().os + "/logs/run.log";
  // The logs are constructed directly inside the table. A copy would have its separators
  // normalised by the copy constructor and would no longer test the name as given.
  struct Case {
    const char* name;
    Log log;
  } cases[] = {
      {"narrow", Log(dir_.path().os + "\\logs\\run.log")},
      {"wide", Log(dir_.path().wide + L"/logs\\run.log")},
      {"doubled", Log(dir_.path().os + "/logs\\\\run.log")},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.log("one");
    c.log.printf("%s", "two");
    // Each case ends with Clear, so the exact two lines also show that no text is left from the
    // previous case.
    EXPECT_EQ(readFile({meant, {}}), "one\ntwo\n");
    c.log.Clear();
    EXPECT_FALSE(std::filesystem::exists(meant));
    // Where a backslash is an ordinary character, a wrongly opened file would appear beside the
    // logs folder, so the listing must contain that folder alone.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path().os)) {
      EXPECT_EQ(entry.path().filename(), "logs");  // no stray "logs\\run.log"
    }
  }
}

TEST_F(LogFile, SetLogFileNameWithNullKeepsNameAndFlags) {
  const TestPath p = dir_.file("keep.log");
  Log log(p.wide);
  log.Enable(false);
  // The casts select the narrow and the wide overload. Null is ignored, unlike the empty name
  // below, which takes the log out of use.
  log.SetLogFileName(static_cast<const char*>(nullptr));
  log.SetLogFileName(static_cast<const wchar_t*>(nullptr));
  EXPECT_FALSE(log.IsEnabled());
  EXPECT_EQ(log.LogFileName(), p.os);
  log.Enable(true);
  log("kept");
  EXPECT_EQ(readFile(p), "kept\n");

  log.SetLogFileName("");  // an empty name: unavailable and disabled
  EXPECT_FALSE(log.IsEnabled());
  log.Enable(true);
  EXPECT_FALSE(log.IsEnabled());

  log.SetLogFileName(p.wide);  // a new name enables again
  EXPECT_TRUE(log.IsEnabled());
}

TEST_F(LogFile, NonAsciiNames) {
  // The same name in two forms: UTF-8 bytes for narrow calls and a wide string that does not
  // depend on the locale.
  const TestPath p = dir_.file(
      "m\xc3\xa4"
      "ssung.log",
      L"m\u00e4ssung.log");
  Log wide(p.wide);
  wide("wide");
  {
    LocaleGuard utf8("C.UTF-8");
    // Skipping leaves the whole test, so the checks further down do not run on a system without
    // this locale.
    if (!utf8.ok()) GTEST_SKIP() << "C.UTF-8 not installed";
    Log narrow(p.os.c_str());  // code-page text: UTF-8 in this locale
    narrow("narrow");
    EXPECT_EQ(narrow.LogFileName(), p.os);
  }
  {
    LocaleGuard latin1("de_DE.ISO-8859-1");
    if (!latin1.ok()) GTEST_SKIP() << "de_DE.ISO-8859-1 not installed";
    const std::string latin1Name = dir_.path().os + "/m\xe4ssung.log";
    Log narrow(latin1Name);
    narrow("latin1");
    // LogFileName converts to the code page in force at the time of the call. The log built from
    // the wide name therefore reports the single Latin-1 byte here, although it was created under
    // another locale.
    EXPECT_EQ(wide.LogFileName(), latin1Name);  // the name in this code page
  }
  EXPECT_EQ(readFile(p), "wide\nnarrow\nlatin1\n");
  // A character that the locale cannot express becomes a question mark. The returned text is then
  // fit for display but not for opening the file.
  EXPECT_EQ(wide.LogFileName(), dir_.path().os + "/m?ssung.log");  // C locale
}

TEST_F(LogFile, CopiesTakeFlagsAndName) {
  const TestPath p = dir_.file("copy.log");
  Log source(p.wide);
  source.Enable(false);
  // Copies the disabled state together with the name, so the new log stays silent until it is
  // enabled.
  Log copy(source);
  EXPECT_FALSE(copy.IsEnabled());
  copy.Enable(true);  // the copy is available too
  copy("from copy");
  Log assigned;
  assigned = copy;
  assigned("from assigned");
  EXPECT_EQ(readFile(p), "from copy\nfrom assigned\n");

  // Names are stored as given; the copy constructor normalises its copy.
  Log raw(dir_.path().os + "/sub\\raw.log");
  Log rawCopy(raw);
  Log rawAssigned;
  // Assignment needs an object that already exists. Initialising rawAssigned from raw in its
  // declaration would call the copy constructor and normalise the name.
  rawAssigned = raw;
  EXPECT_EQ(raw.LogFileName(), dir_.path().os + "/sub\\raw.log");
  EXPECT_EQ(rawAssigned.LogFileName(), dir_.path().os + "/sub\\raw.log");
  EXPECT_EQ(rawCopy.LogFileName(), peltools::test::slashed(dir_.path().os) + "/sub/raw.log");
}

}  // namespace
