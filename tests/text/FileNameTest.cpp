/*
 * Checks FileName, which holds a path as wide text and edits it in place. The tests cover when a
 * path is normalised, how narrow arguments are decoded, how paths compare, and what each editing
 * operation does to the text. Rules of the editing operations are mostly tested on wide strings
 * through runEdits, which also checks the returned flag. A last table then runs eight operations
 * through their four argument types, to show that the overloads agree apart from encoding and null
 * handling. Tests that use narrow text set a locale first, because it decides what those bytes
 * mean.
 */
#include <gtest/gtest.h>
#include <peltools/Convert.h>
#include <peltools/FileName.h>

#include <functional>
#include <string>

#include "support/ScopedLocale.h"

using pelsdll::FileName;

namespace {

// Printable ASCII passes as it is and other units appear as hex, so "/\xE4" shows as "/\xE4" in
// plain ASCII whatever the locale of the test is.
std::string show(const std::wstring& s) {
  std::string out;
  for (wchar_t c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\x%X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

// ---- Construction, assignment, Set -------------------------------------------------

TEST(FileNameConstruction, NormalisesSeparators) {
  // Backslashes turn into slashes first, then "/./" and double slashes shrink. The position of the
  // first "//" decides for the whole path: at index 0 or 1 all doubles stay, so "a//b" is kept,
  // while in "ab//c" it is at 2 and shrinks. A final "/." stays because no slash follows it, and
  // ".." is not resolved.
  struct {
    std::wstring in;
    std::wstring expected;
  } cases[] = {
      {L"", L""},
      {L"C:\\data\\\\scans\\.\\a.txt", L"C:/data/scans/a.txt"},
      {L"\\\\server\\share\\\\dir", L"//server/share//dir"},  // first "//" at 0: all kept
      {L"a\\\\b", L"a//b"},                                   // first "//" at 1: kept
      {L"ab\\\\c", L"ab/c"},
      {L"ab//c///d////e", L"ab/c/d/e"},
      {L"a/./././b", L"a/b"},
      {L"x/.//./y", L"x/y"},
      {L"//srv/./x", L"//srv/x"},
      {L"a//./b", L"a//b"},
      {L"./a/../b/", L"./a/../b/"},  // nothing else changes
      {L"C:/Dir/.", L"C:/Dir/."},
      {L"/./", L"/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(show(c.in));
    EXPECT_EQ(FileName(c.in).WString(), c.expected);
    FileName f;
    // Assignment stores the raw text, so the call to Normalize has the same work to do as the
    // constructor above and must reach the same result.
    f = c.in;
    EXPECT_EQ(f.Normalize().WString(), c.expected);
  }
}

// Constructors and Set normalise, operator= does not. So copying by construction and by assignment
// can give different texts, and passing a named FileName by value may change its path.
TEST(FileNameConstruction, AssignmentKeepsTextAsGiven) {
  PELTOOLS_USE_LOCALE("C.UTF-8");
  FileName f;
  f = "C:\\x";
  EXPECT_EQ(f.WString(), L"C:\\x");
  f = std::string("a\\\\b\\.\\c");
  EXPECT_EQ(f.WString(), L"a\\\\b\\.\\c");
  f = L"C:\\y";
  EXPECT_EQ(f.WString(), L"C:\\y");
  f = std::wstring(L"C:\\z");
  EXPECT_EQ(f.WString(), L"C:\\z");

  FileName copy(f);  // the copy constructor normalises
  EXPECT_EQ(copy.WString(), L"C:/z");
  FileName assigned;
  assigned = f;  // assignment copies as is
  EXPECT_EQ(assigned.WString(), L"C:\\z");

  FileName set;
  set.Set("C:\\x");
  EXPECT_EQ(set.WString(), L"C:/x");
}

TEST(FileNameConstruction, NullTextsGiveTheEmptyPath) {
  // The null pointers need typed variables: a bare nullptr would fit both the narrow and the wide
  // overload and be ambiguous.
  const char* nullNarrow = nullptr;
  const wchar_t* nullWide = nullptr;
  EXPECT_EQ(FileName(nullNarrow).WString(), L"");
  EXPECT_EQ(FileName(nullWide).WString(), L"");
  // The path is refilled with "x" before each call, so that an overload which ignores null would
  // be caught.
  FileName f(L"x");
  f = nullNarrow;
  EXPECT_EQ(f.WString(), L"");
  f = L"x";
  f = nullWide;
  EXPECT_EQ(f.WString(), L"");
  f = L"x";
  EXPECT_EQ(f.Set(nullNarrow).WString(), L"");
  f = L"x";
  EXPECT_EQ(f.Set(nullWide).WString(), L"");
}

// Under an ISO-8859-1 locale "ä" is E4 in the code page and C3 A4 in UTF-8,
// so each argument form shows which encoding it reads.
TEST(FileNameConstruction, EachFormReadsItsEncoding) {
  PELTOOLS_USE_LOCALE("de_DE.ISO-8859-1");
  const std::wstring ae = L"/\xE4";
  // A const char* is code-page text in all forms here, but std::string is not uniform: the
  // constructor and operator= read it as code page, Set and operator+= as UTF-8. Forms that
  // normalise get a backslash to convert, the others start with "/" already. The expected path has
  // nothing left to normalise, so returning f by value cannot alter it.
  struct {
    const char* form;
    std::function<FileName()> make;
  } cases[] = {
      {"FileName(const char*) code page", [] { return FileName("\\\xE4"); }},
      {"FileName(std::string) code page", [] { return FileName(std::string("\\\xE4")); }},
      {"FileName(const wchar_t*)", [] { return FileName(L"\\\xE4"); }},
      {"operator=(const char*) code page",
       [] {
         FileName f;
         f = "/\xE4";
         return f;
       }},
      {"operator=(std::string) code page",
       [] {
         FileName f;
         f = std::string("/\xE4");
         return f;
       }},
      {"Set(const char*) code page",
       [] {
         FileName f;
         f.Set("\\\xE4");
         return f;
       }},
      {"Set(std::string) UTF-8",
       [] {
         FileName f;
         f.Set(std::string("\\\xC3\xA4"));
         return f;
       }},
      {"Set(std::wstring)",
       [] {
         FileName f;
         f.Set(std::wstring(L"\\\xE4"));
         return f;
       }},
      {"operator+=(const char*) code page",
       [] {
         FileName f(L"/");
         f += "\xE4";
         return f;
       }},
      {"operator+=(std::string) UTF-8",
       [] {
         FileName f(L"/");
         f += std::string("\xC3\xA4");
         return f;
       }},
      {"operator+=(const wchar_t*)",
       [] {
         FileName f(L"/");
         f += L"\xE4";
         return f;
       }},
      {"operator+=(FileName)",
       [] {
         FileName f(L"/");
         f += FileName(L"\xE4");
         return f;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    EXPECT_EQ(show(c.make().WString()), show(ae));
  }
}

// ---- Access ------------------------------------------------------------------------

TEST(FileNameAccess, NarrowResultsAreCodePageText) {
  // The narrow text follows the locale in force: the same unit E4 becomes two bytes, one byte or
  // "?". Under C the result can therefore no longer name the original file.
  struct {
    const char* locale;
    std::wstring path;
    std::string expected;
  } cases[] = {
      {"C.UTF-8", L"/d/\xE4.txt", "/d/\xC3\xA4.txt"},
      {"de_DE.ISO-8859-1", L"/d/\xE4.txt", "/d/\xE4.txt"},
      {"C", L"/d/\xE4.txt", "/d/?.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    PELTOOLS_USE_LOCALE(c.locale);
    FileName f(c.path);
    EXPECT_EQ(std::string(f.c_str()), c.expected);
    EXPECT_EQ(f.String(), c.expected);
  }
}

// The length is in wide units, not characters: "a" and a surrogate pair make 3.
TEST(FileNameAccess, LengthCountsUnitsAndClearEmpties) {
  FileName f(L"a\xD83D\xDE00");
  EXPECT_EQ(f.length(), 3);
  EXPECT_EQ(std::wstring(f.w_str()), L"a\xD83D\xDE00");
  f.clear();
  EXPECT_EQ(f.length(), 0);
  EXPECT_EQ(std::wstring(f.w_str()), L"");
}

// c_str() and getExtW() hand out buffers apart from the path. After an edit the old pointer can
// still be read but shows the old name, so a caller who wants the new one must ask again.
TEST(FileNameAccess, ReturnedPointersStayValidUntilTheirBufferIsRebuilt) {
  PELTOOLS_USE_LOCALE("C.UTF-8");
  FileName f(L"/dir/name.ext");
  const char* narrow = f.c_str();
  const wchar_t* ext = f.getExtW();
  f.AddName(L"more");  // edits the path only
  EXPECT_STREQ(narrow, "/dir/name.ext");
  EXPECT_STREQ(ext, L"ext");
}

// ---- Comparison and case -------------------------------------------------------------

TEST(FileNameComparison, EqualityNormalisesAndIgnoresAsciiCase) {
  PELTOOLS_USE_LOCALE("C.UTF-8");
  struct {
    std::wstring a;
    std::wstring b;
    bool equal;
  } cases[] = {
      {L"C:/Data/A.TXT", L"c:\\data\\a.txt", true},
      {L"C:/data/./x", L"c:/DATA//x", true},
      {L"", L"", true},
      {L"C:/data", L"C:/data/", false},
      {L"\xC4", L"\xE4", false},  // only A to Z fold
      {L"a", L"b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(show(c.a) + " vs " + show(c.b));
    // Assignment keeps the backslashes and "/./" of the left side, so the comparison itself has to
    // normalise it.
    FileName a;
    a = c.a;  // unnormalised on purpose
    EXPECT_EQ(a == FileName(c.b), c.equal);
    EXPECT_EQ(a == c.b, c.equal);
    EXPECT_EQ(a == c.b.c_str(), c.equal);
    EXPECT_EQ(a != FileName(c.b), !c.equal);
    EXPECT_EQ(a != c.b, !c.equal);
    EXPECT_EQ(a != c.b.c_str(), !c.equal);
  }
}

// Here std::string is code-page text too, unlike in Set and operator+=. The bytes C3 A4 therefore
// read as two characters and do not match the single one in the path.
TEST(FileNameComparison, NarrowEqualityReadsCodePage) {
  PELTOOLS_USE_LOCALE("de_DE.ISO-8859-1");
  FileName f(L"C:/\xE4");
  EXPECT_TRUE(f == "c:\\\xE4");
  EXPECT_TRUE(f == std::string("c:\\\xE4"));
  EXPECT_FALSE(f == "c:/\xC3\xA4");
  EXPECT_TRUE(f != std::string("c:/\xC3\xA4"));
}

// The two null types follow different rules: a narrow null equals no path, not even the empty one,
// while a wide null counts as empty text.
TEST(FileNameComparison, NullTexts) {
  const FileName empty;
  const char* nullNarrow = nullptr;
  const wchar_t* nullWide = nullptr;
  EXPECT_FALSE(empty == nullNarrow);
  EXPECT_TRUE(empty != nullNarrow);
  EXPECT_TRUE(empty == nullWide);
  EXPECT_FALSE(empty != nullWide);
  EXPECT_FALSE(FileName(L"x") == nullWide);
}

// icmp ignores ASCII case but takes slashes and "/./" literally, so paths that are equal under ==
// can differ here.
TEST(FileNameComparison, IcmpComparesWithoutNormalising) {
  PELTOOLS_USE_LOCALE("C.UTF-8");
  struct {
    std::wstring path;
    std::string other;
    bool equal;
  } cases[] = {
      {L"C:/Data/A.TXT", "c:/data/a.txt", true},
      {L"C:/Data/A.TXT", "c:\\data\\a.txt", false},
      {L"C:/Data/./A.TXT", "c:/data/a.txt", false},
      {L"abc", "ABD", false},
      {L"ab", "abc", false},
      {L"", "", true},
      {L"\xE4", "\xC3\xA4", true},
  };
  // Only the sign of the result has a meaning, so magnitudes are reduced to -1, 0 or 1 before the
  // overloads are compared with each other.
  const auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const auto& c : cases) {
    SCOPED_TRACE(show(c.path) + " vs " + c.other);
    FileName f;
    f = c.path;
    std::wstring wide;
    // Gives the wide overloads the same text as the narrow ones; C.UTF-8 makes the bytes C3 A4 the
    // single unit E4.
    pelsdll::PelConvert::CP_to_UTF16(c.other.c_str(), wide);
    const int byString = sign(f.icmp(c.other));
    EXPECT_EQ(byString == 0, c.equal);
    EXPECT_EQ(sign(f.icmp(c.other.c_str())), byString);
    EXPECT_EQ(sign(f.icmp(wide)), byString);
    EXPECT_EQ(sign(f.icmp(wide.c_str())), byString);
  }
}

// At a common prefix the longer text is the greater: "abc" sorts after "AB" and before "ABCD". A
// null text sorts before the non-empty path.
TEST(FileNameComparison, IcmpOrdersLikeStricmp) {
  PELTOOLS_USE_LOCALE("C");
  FileName f(L"abc");
  EXPECT_LT(f.icmp("ABD"), 0);
  EXPECT_GT(f.icmp("ABB"), 0);
  EXPECT_GT(f.icmp("AB"), 0);
  EXPECT_LT(f.icmp(L"ABCD"), 0);
  EXPECT_EQ(f.icmp(L"ABC"), 0);
  // Upper case compares as lower case, so "_" (0x5F) sorts before "a".
  EXPECT_GT(f.icmp("_"), 0);
  const char* nullNarrow = nullptr;
  const wchar_t* nullWide = nullptr;
  EXPECT_GT(f.icmp(nullNarrow), 0);
  EXPECT_GT(f.icmp(nullWide), 0);
}

// The unit C4 stays as it is, which matches the comparison operators: they fold A to Z and nothing
// else.
TEST(FileNameCase, MakeLowerLowersAsciiOnly) {
  FileName f(L"C:/DATA/\xC4x.TXT");
  f.makeLower();
  EXPECT_EQ(f.WString(), L"c:/data/\xC4x.txt");
}

// ---- Joining and tidying ---------------------------------------------------------------

TEST(FileNameJoin, AppendsWithoutSeparatorOrNormalising) {
  FileName f(L"C:/a");
  f += L"\\b";
  f += std::wstring(L"//c");
  EXPECT_EQ(f.WString(), L"C:/a\\b//c");
  const char* nullNarrow = nullptr;
  const wchar_t* nullWide = nullptr;
  f += nullNarrow;
  f += nullWide;
  EXPECT_EQ(f.WString(), L"C:/a\\b//c");

  FileName withZero;
  // WString() gives access to the stored string itself, so a zero unit can be put into a path
  // without passing through a constructor.
  withZero.WString() = std::wstring(L"x\0y", 3);
  FileName g(L"p");
  g += withZero;  // up to the first zero unit
  EXPECT_EQ(g.WString(), L"px");
}

// slash() is weaker than Normalize: it swaps the characters but leaves double slashes alone.
TEST(FileNameTidy, SlashReplacesEveryBackslash) {
  FileName f;
  f = L"\\\\a\\b\\\\c";
  EXPECT_EQ(f.slash().WString(), L"//a/b//c");
}

// trim changes the path itself and also returns it, so both are checked. Blanks inside the text
// stay.
TEST(FileNameTidy, TrimStripsSpacesAndControlCharacters) {
  struct {
    std::wstring in;
    std::wstring expected;
  } cases[] = {
      {L"", L""},
      {L"   ", L""},
      {L"\tname\n", L"name"},
      {L" \x0B\x0C\r a b \r\n", L"a b"},
      {L"\x08x\x0E", L"\x08x\x0E"},  // only 0x09 to 0x0D and space
      {L"x", L"x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(show(c.in));
    FileName f;
    f = c.in;
    EXPECT_EQ(std::wstring(f.trim()), c.expected);
    EXPECT_EQ(f.WString(), c.expected);
  }
}

// ---- Path editing: the rules, on the wide form -------------------------------------------

struct EditCase {
  std::wstring path;  // assigned as is (not normalised)
  std::wstring arg;
  std::wstring expected;
  // What the operation returns. For operations without a useful result, the lambda passed to
  // runEdits returns true and the tables say true.
  bool result;
};

// Runs op on a fresh FileName for each case, so nothing carries over from the case before. The
// path is assigned, not constructed, which leaves backslashes in place and shows whether the
// operation itself normalises.
void runEdits(const EditCase* begin, const EditCase* end,
              const std::function<bool(FileName&, const std::wstring&)>& op) {
  for (const EditCase* c = begin; c != end; ++c) {
    SCOPED_TRACE("path '" + show(c->path) + "' arg '" + show(c->arg) + "'");
    FileName f;
    f = c->path;
    EXPECT_EQ(op(f, c->arg), c->result);
    EXPECT_EQ(show(f.WString()), show(c->expected));
  }
}

// Path and name are both normalised and joined by a single slash: "C:\data" with "sub\.\x" gives
// C:/data/sub/x. An empty name still adds the slash, but an empty path gets none in front.
TEST(FileNameEdit, AddName) {
  const EditCase cases[] = {
      {L"C:/data", L"scan.txt", L"C:/data/scan.txt", true},
      {L"C:/data/", L"scan.txt", L"C:/data/scan.txt", true},
      {L"", L"scan.txt", L"scan.txt", true},
      {L"C:", L"x", L"C:/x", true},
      {L"C:/data", L"", L"C:/data/", true},
      {L"C:\\data", L"sub\\.\\x", L"C:/data/sub/x", true},
      {L"C:/data", L"/x", L"C:/data/x", true},
  };
  runEdits(std::begin(cases), std::end(cases),
           [](FileName& f, const std::wstring& a) { return f.AddName(a); });
}

// Differs from AddName in three ways: an argument with a drive replaces the whole path, an empty
// one leaves even the backslashes alone, and the added part is not normalised. Leading slashes of
// the argument serve as the separator, so "/abs" added to an empty path becomes the relative
// "abs".
TEST(FileNameEdit, AddPath) {
  const EditCase cases[] = {
      {L"C:/data", L"\\sub", L"C:/data/sub", true},
      {L"C:/data", L"sub", L"C:/data/sub", true},
      {L"C:/data/", L"/sub", L"C:/data/sub", true},
      {L"anything", L"D:/x", L"D:/x", true},
      {L"anything", L"D:\\x", L"D:\\x", true},  // taken unchanged
      {L"C:\\data", L"", L"C:\\data", true},    // empty: not even slashed
      {L"C:\\data", L"a\\\\b", L"C:/data/a\\\\b", true},
      {L"", L"/abs", L"abs", true},
  };
  runEdits(std::begin(cases), std::end(cases),
           [](FileName& f, const std::wstring& a) { return f.AddPath(a); });
}

// The dot is supplied if missing, and nothing is added if the path already ends in the text,
// ignoring case. That test compares plain text, so "datatxt" counts as ending in "txt". It also
// demands a path longer than the suffix, which is why ".txt" grows to ".txt.txt".
TEST(FileNameEdit, AddExt) {
  const EditCase cases[] = {
      {L"a", L"txt", L"a.txt", true},
      {L"a", L".txt", L"a.txt", true},
      {L"a.TXT", L".txt", L"a.TXT", true},
      {L"datatxt", L"txt", L"datatxt", true},
      {L"a", L"", L"a", true},
      {L" a.txt ", L"txt", L"a.txt", true},  // the suffix test trims the path
      {L".txt", L".txt", L".txt.txt", true},
  };
  runEdits(std::begin(cases), std::end(cases), [](FileName& f, const std::wstring& a) {
    f.AddExt(a);
    return true;
  });
}

// The argument goes between directory and name if it is relative to the path's directory, as in
// C:/scans/sub/dir/a.txt. An argument with a drive replaces the old directory and keeps the name.
// Before a relative path such as "x/a.txt" the argument goes in front of the whole.
TEST(FileNameEdit, InsertPath) {
  const EditCase cases[] = {
      {L"C:/scans/a.txt", L"sub/dir", L"C:/scans/sub/dir/a.txt", true},
      {L"a.txt", L"C:/scans", L"C:/scans/a.txt", true},
      {L"a.txt", L"C:\\scans\\", L"C:/scans/a.txt", true},
      {L"x/a.txt", L"/top", L"/top/x/a.txt", true},
      {L"/scans/a.txt", L"sub", L"/scans/sub/a.txt", true},
      {L"C:/scans/a.txt", L"D:/other", L"D:/other/a.txt", true},
      {L"C:\\s\\.\\a.txt", L"", L"C:/s/a.txt", true},  // empty p: only normalised
      {L"", L"dir", L"dir/", true},
      {L"C:", L"data", L"C:/data", true},  // a bare drive takes p inside it
      {L"C:", L"D:/x", L"D:/x", true},
  };
  runEdits(std::begin(cases), std::end(cases), [](FileName& f, const std::wstring& a) {
    f.InsertPath(a);
    return true;
  });
}

// Removes a leading text, not whole directory names: "C:/database" without "C:/data" leaves
// "base". One slash after the prefix goes too if something follows it, so "C:/data/" leaves "/".
// Without a match the path stays, and unlike with == the case of letters matters.
TEST(FileNameEdit, RelPath) {
  const EditCase cases[] = {
      {L"C:/data/x/y.txt", L"C:/data", L"x/y.txt", true},
      {L"C:/data/x/y.txt", L"c:/data", L"C:/data/x/y.txt", true},  // case-sensitive
      {L"C:/data/", L"C:/data", L"/", true},
      {L"C:/data", L"C:/data", L"", true},
      {L"C:\\data\\x", L"C:\\data", L"x", true},
      {L"C:/database", L"C:/data", L"base", true},
      {L"C:/data", L"", L"C:/data", true},
      {L"", L"C:/data", L"", true},
      {L"C:/da", L"C:/data", L"C:/da", true},
  };
  runEdits(std::begin(cases), std::end(cases), [](FileName& f, const std::wstring& a) {
    f.RelPath(a);
    return true;
  });
}

// Cuts exactly the given text, ignoring case: "txt" leaves the dot in "a.", ".txt" takes it along.
// The path must be longer than the text. Removing an empty extension succeeds without a change,
// except on an empty path.
TEST(FileNameEdit, RemoveExtOfAGivenExtension) {
  const EditCase cases[] = {
      {L"a.txt", L".TXT", L"a", true},      {L"a.txt", L"txt", L"a.", true},
      {L"a.txt", L"", L"a.txt", true},      {L".txt", L".txt", L".txt", false},
      {L"a.txt", L".gif", L"a.txt", false}, {L"", L"", L"", false},
  };
  runEdits(std::begin(cases), std::end(cases),
           [](FileName& f, const std::wstring& a) { return f.RemoveExt(a); });
}

// The last dot counts wherever it stands, even in a directory name: from "C:/release.2/scan"
// everything after "C:/release" is cut.
TEST(FileNameEdit, RemoveExtAtTheLastDot) {
  const EditCase cases[] = {
      {L"C:/release.2/scan", L"", L"C:/release", true},
      {L"C:/dir/.profile", L"", L"C:/dir/", true},
      {L"a.tar.gz", L"", L"a.tar", true},
      {L"noext", L"", L"noext", false},
  };
  runEdits(std::begin(cases), std::end(cases),
           [](FileName& f, const std::wstring&) { return f.RemoveExt(); });
}

// The removed part comes back with its dot. On failure the output argument is left untouched, so a
// caller must look at the result before using it.
TEST(FileNameEdit, RemoveExtFull) {
  struct {
    std::wstring path;
    std::wstring expectedPath;
    std::wstring expectedExt;
    bool result;
  } cases[] = {
      {L"C:/dir/.profile", L"C:/dir/", L".profile", true},
      {L"a.tar.gz", L"a.tar", L".gz", true},
      {L"a.", L"a", L".", true},
      {L".profile", L".profile", L"unchanged", false},  // index 0 is never taken
      {L"noext", L"noext", L"unchanged", false},
      {L"", L"", L"unchanged", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(show(c.path));
    FileName f(c.path);
    std::wstring ext = L"unchanged";
    EXPECT_EQ(f.RemoveExtFull(ext), c.result);
    EXPECT_EQ(f.WString(), c.expectedPath);
    EXPECT_EQ(ext, c.expectedExt);
  }
}

// Cuts at the last dot as RemoveExt() does and then appends the text as given. No dot is supplied,
// unlike in AddExt: "a" with "png" becomes "apng".
TEST(FileNameEdit, ReplaceExt) {
  const EditCase cases[] = {
      {L"a.gif", L".png", L"a.png", true},
      {L"a", L"png", L"apng", true},
      {L"a.gif", L"", L"a", true},
      {L"C:/v.1/a", L".x", L"C:/v.x", true},
  };
  runEdits(std::begin(cases), std::end(cases), [](FileName& f, const std::wstring& a) {
    f.ReplaceExt(a);
    return true;
  });
}

TEST(FileNameEdit, RemoveNameAndRemovePath) {
  // RemoveName cuts at the last slash and drops the slash too, so "C:/a/" loses just its slash.
  // Without any slash the whole text counts as the name: the path ends up empty although the
  // result is false.
  const EditCase names[] = {
      {L"C:/x", L"", L"C:", true},
      {L"C:", L"", L"", false},
      {L"C:\\a\\b.txt", L"", L"C:/a", true},
      {L"C:/a/", L"", L"C:/a", true},
      {L"/x", L"", L"", true},
  };
  runEdits(std::begin(names), std::end(names),
           [](FileName& f, const std::wstring&) { return f.RemoveName(); });
  // RemovePath keeps what follows the last slash. Here a path without a slash survives the false
  // result, unlike in RemoveName.
  const EditCase paths[] = {
      {L"C:/d/a.txt", L"", L"a.txt", true},
      {L"C:\\d\\a.txt", L"", L"a.txt", true},
      {L"C:/d/", L"", L"", true},
      {L"a.txt", L"", L"a.txt", false},
  };
  runEdits(std::begin(paths), std::end(paths),
           [](FileName& f, const std::wstring&) { return f.RemovePath(); });
}

// The search goes on behind the inserted text. Otherwise replacing "a" by "aa" would find its own
// output again and not end. In "aaa" the first two units become "b" and the single "a" left over
// does not match.
TEST(FileNameEdit, ReplaceIsOnePassLeftToRight) {
  struct {
    std::wstring path;
    std::wstring from;
    std::wstring to;
    std::wstring expected;
  } cases[] = {
      {L"banana", L"a", L"aa", L"baanaanaa"}, {L"banana", L"an", L"", L"ba"},
      {L"aaa", L"aa", L"b", L"ba"},           {L"banana", L"", L"x", L"banana"},
      {L"banana", L"xyz", L"q", L"banana"},   {L"", L"a", L"b", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(show(c.path) + " " + show(c.from) + "->" + show(c.to));
    FileName f(c.path);
    EXPECT_EQ(std::wstring(f.Replace(c.from, c.to)), c.expected);
    EXPECT_EQ(f.WString(), c.expected);
  }
}

// This overload also returns narrow text in the code page, so the replacement F6 comes back as one
// byte, whereas the wide overload returns wide text.
TEST(FileNameEdit, NarrowReplaceReadsCodePageAndNormalises) {
  PELTOOLS_USE_LOCALE("de_DE.ISO-8859-1");
  FileName f(L"C:/\xE4/a/b");
  // "a\b" becomes "a/b" as a FileName before the search.
  EXPECT_STREQ(f.Replace(std::string("a\\b"), std::string("\xF6")), "C:/\xE4/\xF6");
  EXPECT_EQ(f.WString(), L"C:/\xE4/\xF6");
}

// The drive is put in front if the path has none; an existing one is exchanged only with replace
// set. A slash is inserted unless one of either kind is there already, so "C:\" alone stays as
// given. An empty or null drive changes nothing, even with replace set.
TEST(FileNameEdit, SetDrive) {
  struct {
    std::wstring path;
    const wchar_t* drive;
    bool replace;
    std::wstring expected;
  } cases[] = {
      {L"data/x", L"C:", false, L"C:/data/x"},
      {L"/data/x", L"C:", false, L"C:/data/x"},
      {L"\\data\\x", L"C:", false, L"C:/data\\x"},  // the old path is added as is
      {L"", L"C:", false, L"C:/"},
      {L"", L"C:\\", false, L"C:\\"},
      {L"D:/x", L"C:", false, L"D:/x"},
      {L"D:/x", L"C:", true, L"C:/x"},
      {L"data", L"", true, L"data"},
      {L"data", nullptr, true, L"data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(show(c.path));
    FileName f;
    f = c.path;
    f.SetDrive(c.drive, c.replace);
    EXPECT_EQ(f.WString(), c.expected);
  }
}

// The narrow overload yields "C:/" where the wide one, in the table above, keeps "C:\". Null
// leaves the existing drive in place, although replace is true.
TEST(FileNameEdit, NarrowSetDriveIsCodePageNormalised) {
  PELTOOLS_USE_LOCALE("C");
  FileName f;
  f.SetDrive("C:\\", false);  // normalised to "C:/" first
  EXPECT_EQ(f.WString(), L"C:/");
  const char* nullNarrow = nullptr;
  f.SetDrive(nullNarrow, true);
  EXPECT_EQ(f.WString(), L"C:/");
}

// "C:" counts as absolute without a slash, and a leading slash of either kind makes a path
// absolute without giving it a drive. A single letter is too short to be one.
TEST(FileNameEdit, DriveQueries) {
  struct {
    std::wstring path;
    std::wstring drive;
    bool hasDrive;
    bool isAbs;
  } cases[] = {
      {L"C:", L"C:", true, true}, {L"C:/x", L"C:", true, true}, {L"C", L"", false, false},
      {L"/x", L"", false, true},  {L"\\x", L"", false, true},   {L"x/y", L"", false, false},
      {L"", L"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(show(c.path));
    FileName f;
    f = c.path;
    EXPECT_EQ(f.GetDrive(), c.drive);
    EXPECT_EQ(f.HasDrive(), c.hasDrive);
    EXPECT_EQ(f.IsAbs(), c.isAbs);
  }
}

// Takes everything after the last dot, so a dot in a directory yields "b/c". "a." and "noext" both
// give an empty text, which means the result cannot tell a final dot from none.
TEST(FileNameEdit, GetExt) {
  struct {
    std::wstring path;
    std::wstring ext;
  } cases[] = {
      {L"a.txt", L"txt"},    {L"C:/dir/.profile", L"profile"},
      {L"C:/a.b/c", L"b/c"}, {L"a.", L""},
      {L"noext", L""},       {L"", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(show(c.path));
    FileName f(c.path);
    EXPECT_EQ(std::wstring(f.getExtW()), c.ext);
  }
  // An earlier result does not leak into a later call.
  FileName f(L"a.txt");
  EXPECT_STREQ(f.getExtW(), L"txt");
  f = L"noext";
  EXPECT_STREQ(f.getExtW(), L"");
}

// Under the C locale code-page text would have "?" for both characters. getExtC keeps them, so its
// result must not be mixed with that of c_str().
TEST(FileNameEdit, GetExtCIsUtf8WhateverTheLocale) {
  PELTOOLS_USE_LOCALE("C");
  FileName f(L"a.\xE4\x20AC");
  EXPECT_STREQ(f.getExtC(), "\xC3\xA4\xE2\x82\xAC");
}

// The suffix match sees slashes and backslashes as equal, yet the path keeps its own. Trimming
// does change the path, even when the answer is false: "  a.txt\n" shrinks to five units, no
// longer than the suffix.
TEST(FileNameEdit, EndsWithMember) {
  struct {
    std::wstring path;
    std::wstring suffix;
    bool result;
    std::wstring pathAfter;
  } cases[] = {
      {L"a.TXT", L".txt", true, L"a.TXT"},
      {L".txt", L".txt", false, L".txt"},  // must be longer
      {L"C:\\d\\a.txt", L"d/a.TXT", true, L"C:\\d\\a.txt"},
      {L"  a.txt\n", L"a.txt", false, L"a.txt"},  // trimmed in place, then not longer
      {L" xa.txt ", L"a.txt", true, L"xa.txt"},
      {L"", L"x", false, L""},
      {L"abc", L"", false, L"abc"},
      {L"abc", L"abd", false, L"abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(show(c.path) + " / " + show(c.suffix));
    FileName f;
    f = c.path;
    EXPECT_EQ(f.endsWith(c.suffix), c.result);
    EXPECT_EQ(f.WString(), c.pathAfter);
  }
}

// The static form shares the rules on case and on the longer path but compares the texts as they
// are. Narrow arguments are UTF-8, so the lone byte E4 is malformed and does not match the unit
// E4.
TEST(FileNameEdit, EndsWithStatic) {
  EXPECT_TRUE(FileName::endsWith(std::wstring(L"a.TXT"), std::wstring(L".txt")));
  EXPECT_FALSE(FileName::endsWith(std::wstring(L".txt"), std::wstring(L".txt")));
  EXPECT_FALSE(FileName::endsWith(std::wstring(L"a\\b"), std::wstring(L"/b")));  // not normalised
  EXPECT_FALSE(FileName::endsWith(std::wstring(L"ab "), std::wstring(L"b")));    // not trimmed
  EXPECT_FALSE(FileName::endsWith(std::wstring(L""), std::wstring(L"")));
  EXPECT_FALSE(FileName::endsWith(std::wstring(L"abc"), std::wstring(L"")));
  EXPECT_TRUE(FileName::endsWith(std::string("x\xC3\xA4.TXT"), std::string("\xC3\xA4.txt")));
  EXPECT_FALSE(FileName::endsWith(std::string("a"), std::string("a")));
  EXPECT_TRUE(FileName::endsWith(std::wstring(L"x\xE4.TXT"), std::string("\xC3\xA4.txt")));
  EXPECT_FALSE(FileName::endsWith(std::wstring(L"x\xE4"), std::string("\xE4")));  // suffix is UTF-8
}

// ---- Path editing: every argument form, with its encoding and null rule -------------------

// "ä" in the three narrow and wide spellings, under an ISO-8859-1 locale.
const std::wstring kWide = L"\xE4x";
// Using the wrong decoder would show: read as code page these bytes are three characters, and the
// single byte E4 below is no complete sequence in UTF-8.
const std::string kUtf8 = "\xC3\xA4x";
const char* const kCodePage = "\xE4x";

// One editing operation in its four overloads. All start from the same path and must reach the
// same expected path and result once their argument is decoded.
struct FormOp {
  const char* name;
  std::wstring path;
  std::function<bool(FileName&, const std::wstring&)> wideString;
  std::function<bool(FileName&, const wchar_t*)> wideText;
  std::function<bool(FileName&, const std::string&)> utf8;
  std::function<bool(FileName&, const char*)> codePage;
  std::wstring expected;  // the path after the call with "äx"
  bool result;
  // Applies to the two pointer overloads, since a string object cannot be null.
  std::wstring expectedNull;  // the path after the call with a null text
  bool resultNull;
};

// Expands to four lambdas that fill wideString, wideText, utf8 and codePage in this order; the
// type of a picks the overload. The argument must use the names f and a. A call whose own result
// is not used is written (call, true) in its own parentheses, because a bare comma would split the
// macro argument.
#define FORMS(call)                                           \
  [](FileName& f, const std::wstring& a) { return call; },    \
      [](FileName& f, const wchar_t* a) { return call; },     \
      [](FileName& f, const std::string& a) { return call; }, \
      [](FileName& f, const char* a) { return call; }

TEST(FileNameEdit, EveryFormReadsItsEncoding) {
  PELTOOLS_USE_LOCALE("de_DE.ISO-8859-1");
  // For most operations null acts like an empty text: AddName still adds its slash. ReplaceExt is
  // the exception, as an empty text removes the extension and null keeps it. The capital X in some
  // paths shows that the match ignores ASCII case in all four overloads.
  const FormOp ops[] = {
      {"AddName", L"/d", FORMS(f.AddName(a)), L"/d/\xE4x", true, L"/d/", true},
      {"AddPath", L"/d", FORMS(f.AddPath(a)), L"/d/\xE4x", true, L"/d", true},
      {"AddExt", L"/d", FORMS((f.AddExt(a), true)), L"/d.\xE4x", true, L"/d", true},
      {"InsertPath", L"n", FORMS((f.InsertPath(a), true)), L"\xE4x/n", true, L"n", true},
      {"RelPath", L"\xE4x/n", FORMS((f.RelPath(a), true)), L"n", true, L"\xE4x/n", true},
      {"RemoveExt", L"n.\xE4X", FORMS(f.RemoveExt(a)), L"n.", true, L"n.\xE4X", true},
      {"ReplaceExt", L"n.gif", FORMS((f.ReplaceExt(a), true)), L"n\xE4x", true, L"n.gif", true},
      {"endsWith", L"n.\xE4X", FORMS(f.endsWith(a)), L"n.\xE4X", true, L"n.\xE4X", false},
  };
  for (const auto& op : ops) {
    SCOPED_TRACE(op.name);
    // The operations edit in place, so each overload gets its own object; a shared one would
    // already carry the change made by the call before.
    FileName byWide(op.path), byWideText(op.path), byUtf8(op.path), byCodePage(op.path);
    EXPECT_EQ(op.wideString(byWide, kWide), op.result);
    EXPECT_EQ(op.wideText(byWideText, kWide.c_str()), op.result);
    EXPECT_EQ(op.utf8(byUtf8, kUtf8), op.result);
    EXPECT_EQ(op.codePage(byCodePage, kCodePage), op.result);
    EXPECT_EQ(show(byWide.WString()), show(op.expected));
    EXPECT_EQ(show(byWideText.WString()), show(op.expected));
    EXPECT_EQ(show(byUtf8.WString()), show(op.expected));
    EXPECT_EQ(show(byCodePage.WString()), show(op.expected));

    FileName nullWide(op.path), nullNarrow(op.path);
    EXPECT_EQ(op.wideText(nullWide, nullptr), op.resultNull);
    EXPECT_EQ(op.codePage(nullNarrow, nullptr), op.resultNull);
    EXPECT_EQ(show(nullWide.WString()), show(op.expectedNull));
    EXPECT_EQ(show(nullNarrow.WString()), show(op.expectedNull));
  }
}

}  // namespace
