// The user data folder is cached for the whole process, so its steps run in
// one test, in order, in an executable of their own.
#include <gtest/gtest.h>
#include <peltools/FileName.h>

#include <cstdlib>
#include <string>

namespace {

TEST(FilePath, UserAppDataPathIsRetriedUntilKnownThenCached) {
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  EXPECT_STREQ(FilePath::GetUserAppDataPath(), L"");

  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  setenv("HOME", "/home/someone", 1);
  EXPECT_STREQ(FilePath::GetUserAppDataPath(), L"/home/someone/.local/share/Pel");

  setenv("HOME", "/elsewhere", 1);
  EXPECT_STREQ(FilePath::GetUserAppDataPath(), L"/home/someone/.local/share/Pel");
}

}  // namespace
