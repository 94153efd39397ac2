// Files and bytes for the tests: whole files written and read in binary, a
// reproducible byte pattern, and a fresh temporary folder removed with all
// it holds.
//
//   peltools::test::TempDir folder("peltools-ftp");
//   const std::string bytes = peltools::test::Pattern(5000, 3);
//   peltools::test::WriteFile(folder.file("a.bin"), bytes);
//   EXPECT_EQ(peltools::test::ReadFile(folder.file("a.bin")), bytes);
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#if defined(_WIN32)
#include <sys/utime.h>
#else
#include <utime.h>
#endif

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include "support/Portable.h"

namespace peltools::test {

/// Writes bytes to path as they are, replacing what was there.
inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// The bytes of path; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  if (in) content << in.rdbuf();
  return content.str();
}

/// Sets the last access and change of path to seconds since 1970 (utime);
/// false when that failed.
inline bool SetFileTime(const std::filesystem::path& path, long long seconds) {
#if defined(_WIN32)
  __utimbuf64 times{seconds, seconds};
  return ::_wutime64(path.c_str(), &times) == 0;
#else
  const utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
  return ::utime(path.c_str(), &times) == 0;
#endif
}

/// size bytes of every value, the same for the same seed, so that a file
/// that came through changed or cut shows it; a longer pattern of a seed
/// begins with the shorter one.
inline std::string Pattern(std::size_t size, unsigned seed = 1) {
  std::string data(size, '\0');
  unsigned x = seed;
  for (auto& c : data) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return data;
}

/// A fresh, empty folder under the system's temporary folder, removed with
/// everything in it when the object goes. Path() is empty (and the test
/// fails) when none could be made.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "peltools-test") {
    path_ = makeTempFolder(prefix + "-");
    if (path_.empty()) ADD_FAILURE() << "no temporary folder could be made for " << prefix;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  /// A name in the folder.
  std::filesystem::path file(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace peltools::test
