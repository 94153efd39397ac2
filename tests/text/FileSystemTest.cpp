// FileName's members that touch the file system, on real files in a
// temporary folder: existence, deleting, the OS form of a path, folder
// creation, renaming, short path names; and FilePath's executable folder and
// FileList's sorting.
#include <gtest/gtest.h>
#include <peltools/Convert.h>
#include <peltools/FileName.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Portable.h"
#include "support/ScopedLocale.h"
#include "text/TempFolder.h"

namespace fs = std::filesystem;
using pelsdll::FileName;

namespace {

class FileSystemTest : public peltools::test::TempFolderTest {
 protected:
  // A FileName of root + "/" + rest, rest given as UTF-8.
  FileName at(const std::string& rest) const {
    FileName f;
    f.Set(root() + "/" + rest);
    return f;
  }
};

// ---- Exist and Delete ------------------------------------------------------------

TEST_F(FileSystemTest, ExistSeesFilesAndFolders) {
  writeFile(root_ / "file.txt", "x");
  fs::create_directory(root_ / "dir");
  struct {
    std::string rest;
    bool exists;
  } cases[] = {
      {"file.txt", true}, {"dir", true}, {"dir/", true}, {"missing", false}, {"dir/missing", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rest);
    EXPECT_EQ(at(c.rest).Exist(), c.exists);
  }
  EXPECT_FALSE(FileName().Exist());
}

TEST_F(FileSystemTest, BackslashesSeparateEvenWhenStoredAsGiven) {
  fs::create_directory(root_ / "dir");
  writeFile(root_ / "dir" / "f", "x");
  FileName f;
  f = wroot() + L"\\dir\\f";  // operator= keeps the backslashes
  EXPECT_TRUE(f.Exist());
  EXPECT_TRUE(f.Delete());
  EXPECT_FALSE(fs::exists(root_ / "dir" / "f"));
}

TEST_F(FileSystemTest, DeleteRemovesFilesOnly) {
  writeFile(root_ / "file.txt", "x");
  fs::create_directory(root_ / "dir");
  FileName file = at("file.txt");
  EXPECT_TRUE(file.Delete());
  EXPECT_FALSE(fs::exists(root_ / "file.txt"));
  EXPECT_FALSE(file.Delete());

  FileName dir = at("dir");
  EXPECT_FALSE(dir.Delete());
  EXPECT_TRUE(fs::is_directory(root_ / "dir"));
}

TEST_F(FileSystemTest, NonAsciiNamesReachTheFileSystemAsUtf8) {
  PELTOOLS_USE_LOCALE("C");  // the locale does not matter for wide paths
  FileName f(wroot() + L"/\xE4\x20AC\xD83D\xDE00");
  writeFile(root_ / peltools::test::utf8Path("\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"), "x");
  EXPECT_TRUE(f.Exist());
  EXPECT_TRUE(f.Delete());
}

TEST(OsPath, IsTheStoredPathAsUtf8WithSlashes) {
  struct {
    std::wstring stored;  // kept as given by operator=
    std::string os;
  } cases[] = {
      {L"", ""},
      {L"logs\\run.log", "logs/run.log"},
      {L"C:\\data\\\\x", "C:/data//x"},  // not normalised, only the separators
      {L"/tmp/./a", "/tmp/./a"},
      {L"m\xE4\x20AC", "m\xC3\xA4\xE2\x82\xAC"},
      {L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},  // a pair is one 4-byte sequence
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.os);
    FileName f;
    f = c.stored;
    EXPECT_EQ(f.OsPath(), c.os);
    EXPECT_EQ(f.WString(), c.stored);  // reading it changes nothing
  }
}

TEST_F(FileSystemTest, OsPathNamesTheFileTheMembersUse) {
  fs::create_directory(root_ / "dir");
  FileName f;
  f = wroot() + L"\\dir\\\xE4.txt";
  writeFile(peltools::test::utf8Path(f.OsPath()), "x");
  EXPECT_TRUE(f.Exist());
  EXPECT_TRUE(f.Delete());
  EXPECT_FALSE(fs::exists(peltools::test::utf8Path(f.OsPath())));
}

// ---- MkDir -----------------------------------------------------------------------------

TEST_F(FileSystemTest, MkDirCreatesEveryMissingLevel) {
  fs::create_directory(root_ / "a");
  struct {
    std::string rest;
    std::string created;
  } cases[] = {
      {"a/b/c", "a/b/c"},
      {"a/b/c/", "a/b/c"},
      {"a/x//y/./z", "a/x/y/z"},
      {"\xC3\xA4/\xC3\xB6", "\xC3\xA4/\xC3\xB6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rest);
    FileName f = at(c.rest);
    EXPECT_TRUE(f.MkDir());
    EXPECT_TRUE(fs::is_directory(root_ / peltools::test::utf8Path(c.created)));
  }
}

TEST_F(FileSystemTest, MkDirTakesBackslashesAsSeparators) {
  FileName f;
  f = wroot() + L"\\p\\q";
  EXPECT_TRUE(f.MkDir());
  EXPECT_TRUE(fs::is_directory(root_ / "p" / "q"));
}

TEST_F(FileSystemTest, MkDirIsTrueAtOnceForAnExistingPathEvenAFile) {
  writeFile(root_ / "file", "x");
  EXPECT_TRUE(at("file").MkDir());
  EXPECT_TRUE(fs::is_regular_file(root_ / "file"));
  EXPECT_TRUE(FileName(wroot()).MkDir());
}

TEST_F(FileSystemTest, MkDirFailsWhereALevelCannotBeMade) {
  writeFile(root_ / "file", "x");
  EXPECT_FALSE(at("file/sub").MkDir());
  EXPECT_FALSE(fs::exists(root_ / "file" / "sub"));
}

// A file that stands where the last level should be is no folder, even when
// the path ends in a separator, which Exist does not take for the file.
TEST_F(FileSystemTest, MkDirFailsWhereTheLastLevelIsAFile) {
  writeFile(root_ / "file", "x");
  EXPECT_FALSE(at("file/").MkDir());
  EXPECT_TRUE(fs::is_regular_file(root_ / "file"));
}

TEST(MkDir, RefusesRelativeNetworkAndEmptyPaths) {
  struct {
    const wchar_t* path;
  } cases[] = {
    {L"peltools-relative-never/b"},
#if !defined(_WIN32)
    {L"C:/peltools-never"},  // a drive letter means nothing here
#endif
    {L"//peltools-server/share/new"},  // a network share
    {L"\\\\peltools-server\\share\\new"},
    {L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.path)));
    FileName f;
    f = c.path;
    EXPECT_FALSE(f.MkDir());
  }
  EXPECT_FALSE(fs::exists("peltools-relative-never"));
  EXPECT_FALSE(fs::exists("/peltools-server"));
}

TEST_F(FileSystemTest, MkDirIsNotLimitedTo260Characters) {
  std::string rest;
  for (int level = 0; level < 12; ++level)
    rest += std::string(40, static_cast<char>('a' + level)) + "/";
  FileName f = at(rest);
  ASSERT_GT(f.length(), 500);
  EXPECT_TRUE(f.MkDir());
  EXPECT_TRUE(fs::is_directory(root_ / rest));
}

TEST_F(FileSystemTest, MkDirWithoutNameCreatesTheFolderOfAFile) {
  FileName f = at("a/b/file.txt");
  EXPECT_TRUE(f.MkDirWithoutName());
  EXPECT_TRUE(fs::is_directory(root_ / "a" / "b"));
  EXPECT_FALSE(fs::exists(root_ / "a" / "b" / "file.txt"));
  EXPECT_EQ(f.WString(),
            peltools::test::slashed(wroot()) + L"/a/b/file.txt");  // the path itself stays
}

TEST(MkDirWithoutName, NeedsAFolderPart) {
  EXPECT_FALSE(FileName(L"file.txt").MkDirWithoutName());
  EXPECT_FALSE(FileName(L"").MkDirWithoutName());
  EXPECT_TRUE(FileName(L"/peltools-file-in-root").MkDirWithoutName());  // its folder is "/"
}

// ---- rename ---------------------------------------------------------------------------

TEST_F(FileSystemTest, RenameMovesAFileInEveryForm) {
  PELTOOLS_USE_LOCALE("C.UTF-8");
  const std::string r = root();
  const std::wstring w = wroot();
  writeFile(root_ / "0", "data");
  EXPECT_EQ(FileName::rename(w + L"/0", w + L"/1"), 0);
  EXPECT_EQ(FileName::rename((w + L"/1").c_str(), (w + L"/2").c_str()), 0);
  EXPECT_EQ(FileName::rename(r + "/2", r + "/3"), 0);
  EXPECT_EQ(FileName::rename((r + "/3").c_str(), (r + "/4").c_str()), 0);
  EXPECT_EQ(readFile(root_ / "4"), "data");
  EXPECT_FALSE(fs::exists(root_ / "0"));
}

TEST_F(FileSystemTest, RenameNeverReplacesAnExistingFile) {
  writeFile(root_ / "old", "old data");
  writeFile(root_ / "new", "precious");
  const std::wstring w = wroot();
  EXPECT_EQ(FileName::rename(w + L"/old", w + L"/new"), -1);
  EXPECT_EQ(readFile(root_ / "old"), "old data");
  EXPECT_EQ(readFile(root_ / "new"), "precious");

  fs::create_directory(root_ / "dir");
  EXPECT_EQ(FileName::rename(w + L"/old", w + L"/dir"), -1);
  EXPECT_TRUE(fs::is_directory(root_ / "dir"));
}

TEST_F(FileSystemTest, RenameFailures) {
  const std::wstring w = wroot();
  EXPECT_EQ(FileName::rename(w + L"/missing", w + L"/x"), -1);
  EXPECT_EQ(FileName::rename(static_cast<const wchar_t*>(nullptr), L"x"), -1);
  EXPECT_EQ(FileName::rename(static_cast<const char*>(nullptr), "x"), -1);
  writeFile(root_ / "f", "x");
  EXPECT_EQ(FileName::rename((w + L"/f").c_str(), static_cast<const wchar_t*>(nullptr)), -1);
  EXPECT_EQ(readFile(root_ / "f"), "x");
}

TEST_F(FileSystemTest, RenameRenamesFolders) {
  fs::create_directory(root_ / "d1");
  writeFile(root_ / "d1" / "f", "x");
  EXPECT_EQ(FileName::rename(wroot() + L"/d1", wroot() + L"/d2"), 0);
  EXPECT_EQ(readFile(root_ / "d2" / "f"), "x");
}

TEST_F(FileSystemTest, RenameNarrowFormsReadTheirEncoding) {
  // ä is C3 A4 in UTF-8 and E4 in the ISO-8859-1 code page; on disk the
  // name is UTF-8 either way.
  PELTOOLS_USE_LOCALE("de_DE.ISO-8859-1");
  const std::string r = root();
  writeFile(root_ / "\xC3\xA4", "x");
  EXPECT_EQ(FileName::rename(r + "/\xC3\xA4", r + "/\xC3\xB6"), 0);  // std::string: UTF-8
  EXPECT_TRUE(fs::exists(root_ / "\xC3\xB6"));
  EXPECT_EQ(FileName::rename((r + "/\xF6").c_str(), (r + "/\xFC").c_str()), 0);  // char*: code page
  EXPECT_TRUE(fs::exists(root_ / "\xC3\xBC"));
}

// ---- ToShortPathName ----------------------------------------------------------------------

TEST_F(FileSystemTest, ToShortPathNameCreatesAMissingFile) {
  PELTOOLS_USE_LOCALE("C.UTF-8");
  FileName f;
  f = wroot() + L"\\sub\\..\\new.txt";
  fs::create_directory(root_ / "sub");
  bool converted = false;
  const std::string result = f.ToShortPathName(&converted);
  EXPECT_TRUE(converted);
  EXPECT_EQ(result, root() + "/sub/../new.txt");
  EXPECT_EQ(f.WString(), wroot() + L"/sub/../new.txt");
  EXPECT_TRUE(fs::is_regular_file(root_ / "new.txt"));
  EXPECT_EQ(fs::file_size(root_ / "new.txt"), 0u);
}

TEST_F(FileSystemTest, ToShortPathNameNeverEmptiesAnExistingFile) {
  PELTOOLS_USE_LOCALE("C.UTF-8");
  writeFile(root_ / "kept.txt", "content");
  FileName f = at("kept.txt");
  bool converted = false;
  EXPECT_EQ(std::string(f.ToShortPathName(&converted)), root() + "/kept.txt");
  EXPECT_TRUE(converted);
  EXPECT_EQ(readFile(root_ / "kept.txt"), "content");
  EXPECT_EQ(std::string(f.ToShortPathName(nullptr)), root() + "/kept.txt");
}

TEST_F(FileSystemTest, ToShortPathNameInAMissingFolderChangesNothing) {
  PELTOOLS_USE_LOCALE("C.UTF-8");
  FileName f;
  f = wroot() + L"\\nofolder\\x.txt";
  bool converted = true;
  EXPECT_EQ(std::string(f.ToShortPathName(&converted)), root() + "\\nofolder\\x.txt");
  EXPECT_FALSE(converted);
  EXPECT_EQ(f.WString(), wroot() + L"\\nofolder\\x.txt");
  EXPECT_FALSE(fs::exists(root_ / "nofolder"));
}

#if defined(_WIN32)
// Windows gives an 8.3 form for a long name and for one with characters the
// code page lacks; the path becomes that form, which names the same file.
TEST_F(FileSystemTest, ToShortPathNameTakesTheSystemsShortForm) {
  for (const std::wstring& name :
       {std::wstring(L"a long file name.text"), std::wstring(L"\x3A9.txt")}) {
    FileName f(wroot() + L"/" + name);
    bool converted = false;
    const std::string result = f.ToShortPathName(&converted);
    EXPECT_TRUE(converted);
    EXPECT_TRUE(fs::exists(root_ / name));
    EXPECT_EQ(result.find('?'), std::string::npos) << result;
    EXPECT_TRUE(fs::equivalent(fs::path(f.WString()), root_ / name)) << result;
    EXPECT_NE(f.WString().find(L"~"), std::wstring::npos) << result;
  }
}
#endif

TEST_F(FileSystemTest, ToShortPathNameKeepsCharactersTheCodePageLacks) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows names such a file by its 8.3 form";
#endif
  PELTOOLS_USE_LOCALE("C");
  FileName f(wroot() + L"/\xE4.txt");
  bool converted = false;
  EXPECT_EQ(std::string(f.ToShortPathName(&converted)), root() + "/?.txt");
  EXPECT_TRUE(converted);
  EXPECT_EQ(f.WString(), wroot() + L"/\xE4.txt");
  EXPECT_TRUE(fs::exists(root_ / "\xC3\xA4.txt"));
}

// ---- Application folders and FileList --------------------------------------------------------

TEST(FilePath, AppPathIsTheExecutablesFolder) {
  PELTOOLS_USE_LOCALE("C.UTF-8");
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  const std::string folder = exe.substr(0, exe.rfind('/') + 1);
  std::wstring wide;
  pelsdll::PelConvert::UTF8_to_UTF16(folder, wide);
  EXPECT_EQ(std::wstring(FilePath::GetAppPath()), wide);
  EXPECT_EQ(FilePath::GetAppPath(), FilePath::GetAppPath());  // cached
  EXPECT_EQ(getStartPath(), folder);
  // The plots find their font this way.
  EXPECT_TRUE(fs::exists(getStartPath() + "times.ttf"));
}

TEST(FileList, SortsOnlyWhenAsked) {
  struct {
    std::vector<std::string> in;
    bool sort;
    std::vector<std::string> expected;
  } cases[] = {
      {{}, true, {}},
      {{"b", "a", "C"}, false, {"b", "a", "C"}},
      {{"b", "a", "C"}, true, {"C", "a", "b"}},
      {{"\xC3\xA4", "z", "a"}, true, {"a", "z", "\xC3\xA4"}},  // bytes compare unsigned
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    std::vector<std::string> list = c.in;
    EXPECT_EQ(FileList("/no/such/dir", "*.txt", list, true, c.sort),
              static_cast<int>(c.expected.size()));
    EXPECT_EQ(list, c.expected);
  }
  std::vector<std::string> list = {"b", "a"};
  EXPECT_EQ(FileList(nullptr, nullptr, list, false, false), 2);
}

}  // namespace
