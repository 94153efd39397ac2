// The operating-system layer: environment, process, code sets and files.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#endif

#include "platform/codeset.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/utf16.h"
#include "support/Portable.h"
#include "support/ScopedLocale.h"
#include "text/TempFolder.h"

namespace fs = std::filesystem;
namespace platform = peltools::platform;

namespace {

// Sets or unsets one environment variable and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      peltools::test::setEnv(name, value);
    } else {
      peltools::test::unsetEnv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      peltools::test::setEnv(name_.c_str(), old_->c_str());
    } else {
      peltools::test::unsetEnv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

TEST(UserDataFolder, FollowsTheXdgRule) {
#if defined(_WIN32)
  GTEST_SKIP() << "the XDG rule is Linux's; Windows answers the roaming application data folder";
#endif
  struct {
    const char* xdg;
    const char* home;
    std::optional<std::string> expected;
  } cases[] = {
      {"/data/x", "/home/u", "/data/x"},
      {nullptr, "/home/u", "/home/u/.local/share"},
      {nullptr, "/home/u/", "/home/u/.local/share"},
      {"", "/home/u", "/home/u/.local/share"},
      {"relative", "/home/u", "/home/u/.local/share"},  // a relative XDG_DATA_HOME is ignored
      {nullptr, nullptr, std::nullopt},
      {nullptr, "", std::nullopt},
      {nullptr, "relative", std::nullopt},
      {"/data/x", nullptr, "/data/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " / " + (c.home ? c.home : "(unset)"));
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(platform::userDataFolder(), c.expected);
  }
}

TEST(GetEnv, TellsUnsetFromEmpty) {
  ScopedEnv set("PELTOOLS_TEXT_TEST_VAR", "");
  EXPECT_EQ(platform::getEnv("PELTOOLS_TEXT_TEST_VAR"), std::optional<std::string>(""));
  ScopedEnv unset("PELTOOLS_TEXT_TEST_VAR", nullptr);
  EXPECT_EQ(platform::getEnv("PELTOOLS_TEXT_TEST_VAR"), std::nullopt);
  EXPECT_EQ(platform::getEnv(nullptr), std::nullopt);
}

TEST(ExecutablePath, IsThisProcesssExecutable) {
#if defined(_WIN32)
  GTEST_SKIP() << "/proc/self/exe is Linux's";
#endif
  EXPECT_EQ(platform::executablePath(), fs::read_symlink("/proc/self/exe").string());
}

TEST(SleepMs, SleepsAtLeastTheTimeAsked) {
  const auto start = std::chrono::steady_clock::now();
  platform::sleepMs(20);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
  platform::sleepMs(0);
  platform::sleepMs(-5);
}

TEST(Codeset, NamesTheLocaleEncoding) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows names its ANSI code page, not the C library's locale";
#endif
  struct {
    const char* locale;
    const char* codeset;
  } cases[] = {
      {"C", "ANSI_X3.4-1968"},
      {"C.UTF-8", "UTF-8"},
      {"de_DE.ISO-8859-1", "ISO-8859-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    PELTOOLS_USE_LOCALE(c.locale);
    EXPECT_EQ(platform::localeCodeset(), c.codeset);
  }
}

TEST(Codeset, StrictUtf8DecoderReplacesEachBadByte) {
  struct {
    std::string in;
    std::wstring expected;
  } cases[] = {
      {"a\xC3\xA4", L"a\xE4"},
      {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
      {"\xC3", L"\xFFFD"},
      {"\xC0\x80", L"\xFFFD\xFFFD"},            // overlong
      {"\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},  // a surrogate
      {"\xF4\x90\x80\x80x",
       L"\xFFFD\xFFFD\xFFFD\xFFFD"
       L"x"},
      {"\x80x\xFF",
       L"\xFFFD"
       L"x\xFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    std::wstring out;
    ASSERT_TRUE(platform::utf8ToWide(c.in, out));
    EXPECT_EQ(out, c.expected);
  }
}

TEST(Codeset, LongTextsConvertWhole) {
  PELTOOLS_USE_LOCALE("C.UTF-8");
  std::wstring wide;
  for (int i = 0; i < 100000; ++i)
    wide += (i % 7 == 0) ? L'\x20AC' : static_cast<wchar_t>(L'a' + i % 26);
  std::string narrow;
  ASSERT_TRUE(platform::wideToCodePage(wide, narrow));
  std::wstring back;
  ASSERT_TRUE(platform::codePageToWide(narrow, back));
  EXPECT_EQ(back, wide);
}

TEST(Utf16, SplitsAndCombinesEveryPlaneBoundary) {
  namespace utf16 = peltools::utf16;
  const struct {
    std::uint32_t codePoint;
    std::uint32_t high;
    std::uint32_t low;
  } cases[] = {
      {0x10000, 0xD800, 0xDC00},   // the first beyond the basic plane
      {0x1F600, 0xD83D, 0xDE00},   // a typical one
      {0x10FFFF, 0xDBFF, 0xDFFF},  // the last
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePoint);
    EXPECT_EQ(utf16::highSurrogateOf(c.codePoint), c.high);
    EXPECT_EQ(utf16::lowSurrogateOf(c.codePoint), c.low);
    EXPECT_EQ(utf16::combine(c.high, c.low), c.codePoint);
    std::wstring units;
    utf16::appendUnits(units, c.codePoint);
    EXPECT_EQ(units, (std::wstring{static_cast<wchar_t>(c.high), static_cast<wchar_t>(c.low)}));
    EXPECT_TRUE(utf16::pairAt(units, 0));
    EXPECT_FALSE(utf16::pairAt(units, 1));  // a low surrogate starts no pair
  }
  std::wstring basic;
  utf16::appendUnits(basic, 0xFFFF);
  EXPECT_EQ(basic, std::wstring(1, static_cast<wchar_t>(0xFFFF)));
  // The edges of the two halves; reversed or lone halves are no pair.
  EXPECT_FALSE(utf16::isSurrogate(0xD7FF));
  EXPECT_TRUE(utf16::isHighSurrogate(0xDBFF) && !utf16::isLowSurrogate(0xDBFF));
  EXPECT_TRUE(utf16::isLowSurrogate(0xDC00) && !utf16::isHighSurrogate(0xDC00));
  EXPECT_FALSE(utf16::isSurrogate(0xE000));
  EXPECT_FALSE(utf16::pairAt(std::wstring{L'\xDC00', L'\xD800'}, 0));
  EXPECT_FALSE(utf16::pairAt(std::wstring{L'\xD800'}, 0));
}

TEST(Codeset, EachThreadConvertsOnItsOwn) {
  PELTOOLS_USE_LOCALE("C.UTF-8");
  bool ok[4] = {};
  std::thread threads[4];
  for (int t = 0; t < 4; ++t) {
    threads[t] = std::thread([&ok, t] {
      bool all = true;
      for (int i = 0; i < 500; ++i) {
        std::wstring out;
        all = all && platform::codePageToWide("a\xC3\xA4", out) && out == L"a\xE4";
      }
      ok[t] = all;
    });
  }
  for (auto& th : threads) th.join();
  for (bool b : ok) EXPECT_TRUE(b);
}

class RenameTest : public peltools::test::TempFolderTest {};

TEST_F(RenameTest, NoReplaceAndItsFallbackKeepAnExistingTarget) {
  using Rename = bool (*)(const std::string&, const std::string&);
  const struct {
    const char* name;
    Rename rename;
  } ways[] = {{"renameat2", platform::renameNoReplace},
              {"link+unlink", platform::renameNoReplaceFallback}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    fs::remove_all(root_);
    fs::create_directory(root_);
    const std::string r = root();
    writeFile(root_ / "a", "A");
    writeFile(root_ / "b", "B");
    fs::create_directory(root_ / "d");
    fs::create_directory(root_ / "e");

    EXPECT_FALSE(way.rename(r + "/a", r + "/b"));
    EXPECT_EQ(platform::lastErrorCode(), peltools::test::kErrorExists);
    EXPECT_EQ(readFile(root_ / "b"), "B");
    EXPECT_EQ(readFile(root_ / "a"), "A");
    EXPECT_FALSE(way.rename(r + "/d", r + "/e"));  // even an empty folder stays
    EXPECT_FALSE(way.rename(r + "/missing", r + "/c"));

    EXPECT_TRUE(way.rename(r + "/a", r + "/c"));
    EXPECT_FALSE(fs::exists(root_ / "a"));
    EXPECT_EQ(readFile(root_ / "c"), "A");
    EXPECT_TRUE(way.rename(r + "/d", r + "/f"));
    EXPECT_TRUE(fs::is_directory(root_ / "f"));
  }
}

TEST_F(RenameTest, MakeDirectoriesMakesEveryMissingLevelFromTheRoot) {
  fs::create_directory(root_ / "a");
  const struct {
    std::string rest;
    std::string made;
  } cases[] = {
      {"", ""},                                     // exists already
      {"/a/b/c", "a/b/c"},                          // two levels missing
      {"/a/b/c/", "a/b/c"},                         // a trailing separator
      {"/a//x///y", "a/x/y"},                       // doubled separators
      {"/a/./z", "a/z"},                            // "." is a folder that exists
      {"/\xC3\xA4/\xC3\xB6", "\xC3\xA4/\xC3\xB6"},  // UTF-8 names
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rest);
    EXPECT_TRUE(platform::makeDirectories(root() + c.rest));
    EXPECT_TRUE(fs::is_directory(root_ / peltools::test::utf8Path(c.made)));
  }
  EXPECT_TRUE(platform::makeDirectories("/"));
}

TEST_F(RenameTest, MakeDirectoriesFailsWhereALevelIsAFileOrThereIsNoRoot) {
  writeFile(root_ / "file", "x");
  const std::string r = root();
  for (const std::string& path : {r + "/file", r + "/file/", r + "/file/sub/deeper"}) {
    SCOPED_TRACE(path);
    platform::setLastErrorCode(0);
    EXPECT_FALSE(platform::makeDirectories(path));
    // The error is that of the level that could not be made, not of the
    // test for a folder made meanwhile.
    EXPECT_EQ(platform::lastErrorCode(), peltools::test::kErrorExists);
  }
  EXPECT_TRUE(fs::is_regular_file(root_ / "file"));
  for (const char* path : {"", "relative/sub", "//server/share/sub"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(platform::makeDirectories(path));
  }
  EXPECT_FALSE(fs::exists("relative"));
}

TEST_F(RenameTest, FilesystemCallsReportFailure) {
  const std::string r = root();
  EXPECT_FALSE(platform::pathExists(r + "/x"));
  EXPECT_FALSE(platform::removeFile(r + "/x"));
  EXPECT_EQ(platform::lastErrorCode(), peltools::test::kErrorNotFound);
  EXPECT_TRUE(platform::makeDirectory(r + "/x"));
  EXPECT_FALSE(platform::makeDirectory(r + "/x"));
  EXPECT_TRUE(platform::isDirectory(r + "/x"));
  EXPECT_FALSE(platform::removeFile(r + "/x"));
  EXPECT_TRUE(platform::removeDirectory(r + "/x"));
  EXPECT_FALSE(platform::makeDirectory(r + "/no/parent"));
#if defined(_WIN32)
  // Windows answers the 8.3 form where the volume keeps one.
  const std::string shortForm = platform::shortPathName(r);
  EXPECT_FALSE(shortForm.empty());
  EXPECT_TRUE(fs::equivalent(peltools::test::utf8Path(shortForm), root_)) << shortForm;
#else
  EXPECT_EQ(platform::shortPathName(r), r);
#endif
  EXPECT_EQ(platform::shortPathName(r + "/x"), "");
}

// Other libraries open files with the narrow C calls (FreeType's fopen). A
// file in a folder named beyond ASCII must open through the path handed to them.
TEST_F(RenameTest, NarrowOpenPathOpensWithFopen) {
  const std::string folder = root() + "/Schri\xc3\x9f\xc3\xa4tze \xce\xb1";
  ASSERT_TRUE(platform::makeDirectory(folder));
  const std::string file = folder + "/font.ttf";
  {
    std::FILE* out = platform::openFile(file, "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("glyphs", out);
    std::fclose(out);
  }
  const std::string narrow = platform::narrowOpenPath(file);
  std::FILE* in = std::fopen(narrow.c_str(), "rb");
  ASSERT_NE(in, nullptr) << narrow;
  char text[8] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, in), 6u);
  std::fclose(in);
  EXPECT_STREQ(text, "glyphs");
  EXPECT_EQ(platform::narrowOpenPath(root() + "/plain.ttf"), root() + "/plain.ttf");
}

TEST(SystemFonts, FolderIsTheWindowsFontsFolder) {
  const std::string folder = platform::systemFontsFolder();
#if defined(_WIN32)
  ASSERT_GE(folder.size(), 7u);
  EXPECT_EQ(folder.substr(folder.size() - 7), "\\Fonts\\");
  EXPECT_TRUE(platform::isDirectory(folder)) << folder;
  wchar_t windows[MAX_PATH] = {};
  const UINT n = ::GetWindowsDirectoryW(windows, MAX_PATH);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(peltools::test::utf8Path(folder).wstring(), std::wstring(windows, n) + L"\\Fonts\\");
#else
  // fontconfig knows the fonts here.
  EXPECT_EQ(folder, "");
#endif
}

#if defined(_WIN32)

// A file the library holds open must not end up in the child processes the
// host starts (they would keep it open, and locked, after the library
// closed it), as the sockets do not.
TEST_F(RenameTest, OpenFilesAreNotInheritedByChildProcesses) {
  const std::string path = root() + "/held.bin";
  for (const char* mode : {"wb", "rb", "ab", "r+b", "wt", "rbN"}) {
    SCOPED_TRACE(mode);
    std::FILE* file = platform::openFile(path, mode);
    ASSERT_NE(file, nullptr);
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
    DWORD flags = 0;
    ASSERT_TRUE(::GetHandleInformation(handle, &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
    std::fclose(file);
  }
}

// Paths of 260 characters and more, built from folders of 100 characters
// each: every call of the file layer takes them.
TEST_F(RenameTest, PathsLongerThanMaxPathWork) {
  const std::string level(100, 'x');
  const std::string folder = root() + "/" + level + "/" + level + "/" + level;
  ASSERT_GE(folder.size(), 300u);
  ASSERT_TRUE(platform::makeDirectories(folder));
  EXPECT_TRUE(platform::isDirectory(folder));
  const std::string file = folder + "/survey.dxf";
  std::FILE* out = platform::openFile(file, "wb");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::fwrite("0\nEOF\n", 1, 6, out), 6u);
  std::fclose(out);
  EXPECT_TRUE(platform::pathExists(file));
  long long size = 0;
  long long modified = 0;
  ASSERT_TRUE(platform::fileSizeAndTime(file, size, modified));
  EXPECT_EQ(size, 6);
  const long long now = static_cast<long long>(std::time(nullptr));
  EXPECT_LT(std::llabs(modified - now), 3600);
  const std::string renamed = folder + "/survey-1.dxf";
  EXPECT_TRUE(platform::renameNoReplace(file, renamed));
  EXPECT_TRUE(platform::pathIsMissing(file));
  std::FILE* in = platform::openFile(renamed, "rb");
  ASSERT_NE(in, nullptr);
  std::fclose(in);
  EXPECT_TRUE(platform::removeFile(renamed));
  EXPECT_TRUE(platform::removeDirectory(folder));
  EXPECT_FALSE(platform::isDirectory(folder));
}

#endif

TEST_F(RenameTest, PathIsMissingOnlyWhereNothingIsYet) {
  writeFile(root_ / "file", "x");
  fs::create_directory(root_ / "dir");
  const std::string r = root();
  struct {
    std::string path;
    bool missing;
  } cases[] = {
      {r + "/new.bin", true}, {r + "/a/b/new.bin", true},
      {r + "/dir", false},    {r + "/file", false},
      {r + "/file/x", false},  // a file stands in the way
      {"/", false},           {"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::pathIsMissing(c.path), c.missing);
  }
}

}  // namespace

namespace {

// Where folder creation starts: "/" here, a drive's root on Windows too.
TEST(RootLength, FindsTheRootFoldersAreCreatedFrom) {
  struct Case {
    const char* path;
    std::size_t length;
  } cases[] = {
    {"/", 1},
    {"/tmp/a", 1},
    {"relative/path", 0},
    {"", 0},
#if defined(_WIN32)
    {"C:\\data\\x", 3},
    {"c:/data/x", 3},
    {"\\data\\x", 1},
    {"C:data", 0},
    {"1:\\x", 0},
    // Folders below a share can be made, the share itself cannot.
    {"\\\\server\\share\\x", 15},
    {"\\\\server\\share", 14},
    {"//server/share/x", 15},
    {"/\\server\\share", 14},
    {"\\\\server", 0},
    {"\\\\server\\", 0},
    // The long form, of a drive and of a share.
    {"\\\\?\\C:\\data\\x", 7},
    {"\\\\?\\UNC\\server\\share\\x", 21},
    {"\\\\?\\unc\\server", 0},
    {"\\\\?\\Volume{0}\\x", 0},
    {"\\\\.\\COM1", 0},
#else
    {"//server/share", 0},
    {"/\\server\\share", 0},
    {"C:\\data\\x", 0},
    {"c:/data/x", 0},
    {"\\data\\x", 0},
    {"\\\\?\\C:\\data\\x", 0},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::rootLength(std::string_view(c.path)), c.length);
    const std::string narrow(c.path);
    EXPECT_EQ(platform::rootLength(std::wstring(narrow.begin(), narrow.end())), c.length);
  }
}

}  // namespace
