// The operating-system layer: memory and disk figures.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/disk.h"
#include "platform/memory.h"

namespace {

namespace fs = std::filesystem;
namespace platform = peltools::platform;

TEST(MemoryFigures, AreReadable) {
#if defined(_WIN32)
  GTEST_SKIP() << "VmSize and VmRSS are Linux's /proc figures";
#endif
  const auto available = platform::availableMemory();
  ASSERT_TRUE(available.has_value());
  EXPECT_GT(*available, 0U);
  ASSERT_TRUE(platform::addressSpaceInUse().has_value());
  ASSERT_TRUE(platform::residentMemory().has_value());
  EXPECT_GT(*platform::addressSpaceInUse(), *platform::residentMemory());
  EXPECT_EQ(platform::pageSize() & (platform::pageSize() - 1), 0U);
}

TEST(DiskFigures, AgreeWithTheFileSystemAndFailForMissingPaths) {
  const fs::path tmp = fs::temp_directory_path();
  const auto space = platform::diskSpace(tmp.string());
  ASSERT_TRUE(space.has_value());
  const fs::space_info reference = fs::space(tmp);
  EXPECT_EQ(space->total, reference.capacity);
  EXPECT_LE(space->freeToCaller, space->total);
  EXPECT_FALSE(platform::diskSpace((tmp / "peltools-no-such-folder" / "x").string()).has_value());
  EXPECT_FALSE(platform::diskSpace("").has_value());
}

}  // namespace
