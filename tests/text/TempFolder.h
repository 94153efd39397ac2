// A fresh folder under the system's temporary folder, removed with its content.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "support/Portable.h"

namespace peltools::test {

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = makeTempFolder("peltools-text-");
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // The folder as a UTF-8 text, without a trailing "/".
  std::string root() const { return root_.string(); }
  std::wstring wroot() const {
    const std::string r = root();  // the folder names are ASCII
    return std::wstring(r.begin(), r.end());
  }

  static void writeFile(const std::filesystem::path& p, const std::string& content) {
    std::ofstream out(p, std::ios::binary);
    out << content;
  }
  static std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream content;
    if (in) content << in.rdbuf();
    return content.str();
  }

  std::filesystem::path root_;
};

}  // namespace peltools::test
