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

namespace reporttest {

struct TestPath {
  std::string os;     // UTF-8 bytes, as the OS sees the name
  std::wstring wide;  // the same path as UTF-16 units
};

// A fixture resource: a fresh folder under the temp folder, removed with its
// content at the end of the test.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix) {
    std::string base = std::filesystem::temp_directory_path().string();
    for (unsigned char ch : base) {
      if (ch >= 0x80) base = "/tmp";  // the wide form below widens ASCII only
    }
    // Windows' temporary folder ends in "\"; the names below add their own.
    while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string candidate =
          base + "/" + prefix + "-" + std::to_string(rd()) + std::to_string(rd());
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) {
        dir_ = candidate;
        return;
      }
    }
    ADD_FAILURE() << "cannot make a temporary folder";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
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
  std::string dir_;
};

inline bool exists(const TestPath& p) {
  return std::filesystem::exists(peltools::test::utf8Path(p.os));
}

inline std::string readFile(const TestPath& p) {
  std::ifstream in(peltools::test::utf8Path(p.os), std::ios::binary);
  std::ostringstream content;
  if (in) content << in.rdbuf();
  return peltools::test::asLfText(content.str());
}

inline void writeFile(const TestPath& p, const std::string& bytes) {
  std::ofstream(peltools::test::utf8Path(p.os), std::ios::binary) << bytes;
}

}  // namespace reporttest

#include "support/ScopedLocale.h"

namespace reporttest {

// The locale switch of the report tests is the shared one.
using LocaleGuard = peltools::test::ScopedLocale;

}  // namespace reporttest
