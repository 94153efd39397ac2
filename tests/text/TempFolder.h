// A test fixture with a fresh folder under the system's temporary folder,
// removed with its content, and whole-file access in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "support/Portable.h"
#include "support/TestFiles.h"

namespace peltools::test {

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = folder_.Path();
    ASSERT_FALSE(root_.empty());
  }

  // The folder as a UTF-8 text, without a trailing "/".
  std::string root() const { return root_.string(); }
  std::wstring wroot() const {
    const std::string r = root();  // the folder names are ASCII
    return std::wstring(r.begin(), r.end());
  }

  static void writeFile(const std::filesystem::path& p, const std::string& content) {
    WriteFile(p, content);
  }
  static std::string readFile(const std::filesystem::path& p) { return ReadFile(p); }

  TempDir folder_{"peltools-text"};
  std::filesystem::path root_;
};

}  // namespace peltools::test
