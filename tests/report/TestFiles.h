// Files for the report and undo tests: a unique temporary folder per fixture,
// and paths in both forms the tests need (UTF-8 bytes for the test's own file
// access, UTF-16 for the library), so that non-ASCII names work whatever the
// process locale is.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

#include "support/Portable.h"
#include "support/TestFiles.h"

namespace reporttest {

struct TestPath {
  std::string os;     // UTF-8 bytes, as the OS sees the name
  std::wstring wide;  // the same path as UTF-16 units
};

// A fixture resource: a fresh folder under the temp folder, removed with its
// content at the end of the test.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix) : folder_(prefix), dir_(folder_.Path().string()) {}
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder itself.
  TestPath path() const { return {dir_, widen(dir_)}; }
  // A name in the folder, given as UTF-8 and as UTF-16 (L"l\u00e4d.xml").
  TestPath file(const std::string& utf8Name, const std::wstring& wideName) const {
    return {dir_ + "/" + utf8Name, widen(dir_ + "/") + wideName};
  }
  // An ASCII name in the folder.
  TestPath file(const std::string& asciiName) const { return file(asciiName, widen(asciiName)); }

 private:
  static std::wstring widen(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }
  peltools::test::TempDir folder_;
  std::string dir_;
};

inline bool exists(const TestPath& p) {
  return std::filesystem::exists(peltools::test::utf8Path(p.os));
}

inline std::string readFile(const TestPath& p) {
  return peltools::test::asLfText(peltools::test::ReadFile(peltools::test::utf8Path(p.os)));
}

inline void writeFile(const TestPath& p, const std::string& bytes) {
  peltools::test::WriteFile(peltools::test::utf8Path(p.os), bytes);
}

}  // namespace reporttest

#include "support/ScopedLocale.h"

namespace reporttest {

// The locale switch of the report tests is the shared one.
using LocaleGuard = peltools::test::ScopedLocale;

}  // namespace reporttest
