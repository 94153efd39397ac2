// The user data folder is cached for the whole process, so its steps run in
// one test, in order, in an executable of their own.
#include <gtest/gtest.h>
#include <peltools/FileName.h>

#include <cstdlib>
#include <string>

#include "support/Portable.h"

namespace {

TEST(FilePath, UserAppDataPathIsRetriedUntilKnownThenCached) {
#if defined(_WIN32)
  GTEST_SKIP() << "the XDG rule is Linux's; Windows answers the roaming application data folder";
#endif
  peltools::test::unsetEnv("XDG_DATA_HOME");
  peltools::test::unsetEnv("HOME");
  EXPECT_STREQ(FilePath::GetUserAppDataPath(), L"");

  peltools::test::setEnv("XDG_DATA_HOME", "relative/ignored");
  peltools::test::setEnv("HOME", "/home/someone");
  EXPECT_STREQ(FilePath::GetUserAppDataPath(), L"/home/someone/.local/share/Pel");

  peltools::test::setEnv("HOME", "/elsewhere");
  EXPECT_STREQ(FilePath::GetUserAppDataPath(), L"/home/someone/.local/share/Pel");
}

}  // namespace
