// The library's source tree, for tests that read files from it (server
// scripts, fuzz corpora, readers written in Python).
#pragma once

#include <cstdlib>
#include <filesystem>

namespace peltools::test {

/// $PELTOOLS_SOURCE_DIR when set, else the source folder the test was built
/// from, so that a test binary started on its own, from any folder, finds
/// its files as it does under ctest.
inline std::filesystem::path SourceDir() {
  if (const char* dir = std::getenv("PELTOOLS_SOURCE_DIR"); dir != nullptr && *dir != '\0')
    return dir;
  return PELTOOLS_TEST_SOURCE_DIR;
}

}  // namespace peltools::test
