#include <gtest/gtest.h>
#include <peltools/FreeSpace.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runtime/DiskSpaceQuery.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
namespace runtime = peltools::runtime;
using peltools::platform::DiskSpace;

constexpr std::uint64_t kKiB = 1024;

// Reaches the protected drive-name rule.
class DriveName : public CheckFreeSpace {
 public:
  using CheckFreeSpace::getDriveName;
};

// ---- A stand-in volume with figures the test chooses ----------------------

std::optional<DiskSpace> fakeFigures;
std::string lastQueried;
std::optional<DiskSpace> fakeQuery(const std::string& osPath) {
  lastQueried = osPath;
  return fakeFigures;
}

class FreeSpaceFakeVolume : public ::testing::Test {
 protected:
  void SetUp() override {
    lastQueried.clear();
    fakeFigures.reset();
    previous_ = runtime::setDiskSpaceQuery(fakeQuery);
  }
  void TearDown() override { runtime::setDiskSpaceQuery(previous_); }
  static void volume(std::uint64_t freeBytes, std::uint64_t totalBytes) {
    fakeFigures = DiskSpace{freeBytes, totalBytes};
  }

 private:
  runtime::DiskSpaceQuery previous_ = nullptr;
};

// ---- Real folders -----------------------------------------------------------

class FreeSpaceRealFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.Path();
    ASSERT_FALSE(dir_.empty());
  }
  peltools::test::TempDir folder_{"peltools-freespace"};
  fs::path dir_;
};

TEST(FreeSpaceDriveName, TextBeforeTheFirstSlashFromPositionOne) {
  struct Case {
    std::string path;
    std::string expected;
  } cases[] = {
      {"C:/data/scan.dat", "C:"},
      {"scans/a.dat", "scans"},
      {"a/", "a"},
      {"/home/u/scan.dat", "/home/u/scan.dat"},
      {"/", "/"},
      {"C:\\data\\scan.dat", "C:\\data\\scan.dat"},
      {"C:", "C:"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DriveName::getDriveName(c.path), c.expected);
  }
}

TEST_F(FreeSpaceFakeVolume, EveryCheckQueriesTheDriveName) {
  volume(4096 * kKiB, 8192 * kKiB);
  int percent = 0;
  struct Case {
    std::string path;
    std::string queried;
  } cases[] = {
      {"C:/data/scan.dat", "C:"},
      {"/srv/scans", "/srv/scans"},
      {"D:\\scans", "D:\\scans"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    lastQueried.clear();
    CheckFreeSpace::getFreeSpace(c.path);
    EXPECT_EQ(lastQueried, c.queried);
    lastQueried.clear();
    CheckFreeSpace::checkFreeSpaceByte(c.path, 1);
    EXPECT_EQ(lastQueried, c.queried);
    lastQueried.clear();
    CheckFreeSpace::checkFreeSpaceKilo(c.path, 1, false);
    EXPECT_EQ(lastQueried, c.queried);
    lastQueried.clear();
    CheckFreeSpace::checkFreeSpacePercent(c.path, percent, nullptr);
    EXPECT_EQ(lastQueried, c.queried);
  }
}

TEST_F(FreeSpaceFakeVolume, WidePathsReachFoldersTheCodePageCannotSpell) {
  // In the C locale no narrow text names these folders; the wide forms do.
  const char* locale = std::setlocale(LC_ALL, nullptr);
  const std::string saved = locale != nullptr ? locale : "C";
  std::setlocale(LC_ALL, "C");
  volume(4096 * kKiB, 8192 * kKiB);
  struct Case {
    std::wstring path;
    std::string queried;  // the OS path, UTF-8
  } cases[] = {
      {L"/srv/M\u00fchle \u6e2c/scan.bin", "/srv/M\xc3\xbchle \xe6\xb8\xac/scan.bin"},
      {L"C:/M\u00fchle/scan.dat", "C:"},
      {L"\U0001F4CD", "\xf0\x9f\x93\x8d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.queried);
    int percent = -1;
    int freeKiB = 0;
    lastQueried.clear();
    EXPECT_EQ(CheckFreeSpace::getFreeSpace(c.path), 4096.0f);
    EXPECT_EQ(lastQueried, c.queried);
    lastQueried.clear();
    EXPECT_TRUE(CheckFreeSpace::checkFreeSpaceByte(c.path, 4096.0f * 1024));
    EXPECT_EQ(lastQueried, c.queried);
    EXPECT_FALSE(CheckFreeSpace::checkFreeSpaceKilo(c.path, 4097, false));
    EXPECT_TRUE(CheckFreeSpace::checkFreeSpacePercent(c.path, percent, &freeKiB));
    EXPECT_EQ(percent, 50);
    EXPECT_EQ(freeKiB, 4096);
  }
  std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(FreeSpaceFakeVolume, ByteAndKiloThresholds) {
  volume(2048 * kKiB + 1023, 10000 * kKiB);  // the partial KiB does not count
  EXPECT_EQ(CheckFreeSpace::getFreeSpace("/v"), 2048.0f);
  struct Case {
    float amount;
    bool bytes;  // checkFreeSpaceByte, otherwise checkFreeSpaceKilo
    bool expected;
  } cases[] = {
      {0.0f, true, true},     {2097152.0f, true, true}, {2097153.0f, true, false},
      {2048.0f, false, true}, {2049.0f, false, false},  {2048.5f, false, false},
      {-1.0f, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.amount) + (c.bytes ? " bytes" : " KiB"));
    if (c.bytes) {
      EXPECT_EQ(CheckFreeSpace::checkFreeSpaceByte("/v", c.amount), c.expected);
    } else {
      EXPECT_EQ(CheckFreeSpace::checkFreeSpaceKilo("/v", c.amount, false), c.expected);
      EXPECT_EQ(CheckFreeSpace::checkFreeSpaceKilo("/v", c.amount, true), c.expected);
    }
  }
}

TEST_F(FreeSpaceFakeVolume, PercentAndFreeAmount) {
  constexpr std::uint64_t kGiB = 1024 * 1024 * kKiB;
  struct Case {
    const char* name;
    std::uint64_t freeBytes;
    std::uint64_t totalBytes;
    int percent;
    int freeKiB;
  } cases[] = {
      {"quarter", 2 * kGiB, 8 * kGiB, 25, 2 * 1024 * 1024},
      {"truncated third", 1 * kGiB, 3 * kGiB, 33, 1024 * 1024},
      {"full volume", 0, 8 * kGiB, 0, 0},
      {"all free", 8 * kGiB, 8 * kGiB, 100, 8 * 1024 * 1024},
      {"below one percent", 4 * kKiB, 8 * kGiB, 0, 4},
      {"no size reported", 0, 0, 0, 0},
      {"free beyond int KiB", 8192 * kGiB, 16384 * kGiB, 50, INT_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    volume(c.freeBytes, c.totalBytes);
    int percent = -7;
    int freeOut = -7;
    EXPECT_TRUE(CheckFreeSpace::checkFreeSpacePercent("/v", percent, &freeOut));
    EXPECT_EQ(percent, c.percent);
    EXPECT_EQ(freeOut, c.freeKiB);
    percent = -7;
    EXPECT_TRUE(CheckFreeSpace::checkFreeSpacePercent("/v", percent, nullptr));
    EXPECT_EQ(percent, c.percent);
  }
}

TEST_F(FreeSpaceFakeVolume, FailedQueryIsNoRoom) {
  // fakeFigures stays empty: the query fails, for "/" too, which exists.
  struct Case {
    std::string path;
  } cases[] = {{"/"}, {"/v"}, {"/no/such/file.bin"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(CheckFreeSpace::getFreeSpace(c.path), -1.0f);
    EXPECT_FALSE(CheckFreeSpace::checkFreeSpaceByte(c.path, 0.0f));
    EXPECT_FALSE(CheckFreeSpace::checkFreeSpaceByte(c.path, 1e30f));
    EXPECT_FALSE(CheckFreeSpace::checkFreeSpaceKilo(c.path, 0.0f, false));
    EXPECT_FALSE(CheckFreeSpace::checkFreeSpaceKilo(c.path, 1e30f, true));
    int percent = 42;
    int freeOut = 42;
    EXPECT_FALSE(CheckFreeSpace::checkFreeSpacePercent(c.path, percent, &freeOut));
    EXPECT_EQ(percent, 42);
    EXPECT_EQ(freeOut, 0);
  }
}

// A volume that answers only for one folder, recording every path asked.
std::string answeringFolder;
std::vector<std::string> asked;
std::optional<DiskSpace> answerForOneFolder(const std::string& osPath) {
  asked.push_back(osPath);
  if (osPath != answeringFolder) return std::nullopt;
  return DiskSpace{2048 * kKiB, 4096 * kKiB};
}

TEST_F(FreeSpaceRealFolder, FiguresAgreeWithTheFileSystem) {
  const std::string path = dir_.string();
  const fs::space_info before = fs::space(dir_);
  const float free = CheckFreeSpace::getFreeSpace(path);
  int percent = -1;
  int freeOut = -1;
  ASSERT_TRUE(CheckFreeSpace::checkFreeSpacePercent(path, percent, &freeOut));
  const fs::space_info after = fs::space(dir_);

  // Other processes write to the same volume meanwhile: allow what changed
  // between the two reference readings, plus float rounding.
  const double lowKiB = static_cast<double>(std::min(before.available, after.available) >> 10);
  const double highKiB = static_cast<double>(std::max(before.available, after.available) >> 10);
  const double slack = 64.0 + highKiB * 1e-6;
  EXPECT_GE(free, lowKiB - slack);
  EXPECT_LE(free, highKiB + slack);
  if (highKiB < INT_MAX) {
    EXPECT_GE(freeOut, lowKiB - slack);
    EXPECT_LE(freeOut, highKiB + slack);
  }
  const double share =
      100.0 * static_cast<double>(before.available) / static_cast<double>(before.capacity);
  EXPECT_NEAR(percent, share, 1.0);

  EXPECT_TRUE(CheckFreeSpace::checkFreeSpaceByte(path, 0.0f));
  EXPECT_FALSE(CheckFreeSpace::checkFreeSpaceByte(path, static_cast<float>(after.capacity) * 2));
  EXPECT_FALSE(
      CheckFreeSpace::checkFreeSpaceKilo(path, static_cast<float>(after.capacity >> 9), false));
}

TEST_F(FreeSpaceRealFolder, MissingPathsAskTheNearestExistingFolder) {
  fs::create_directory(dir_ / "jobs");
  const std::string base = dir_.string();
#if defined(_WIN32)
  // A "/" would make the text before it the drive that is asked; paths
  // written with Windows' own separator are asked whole.
  const std::string s = "\\";
#else
  const std::string s = "/";
#endif
  struct Case {
    std::string path;
    std::string answering;
    std::vector<std::string> asked;
  } cases[] = {
      {base + s + "new.bin", base, {base + s + "new.bin", base}},
      {base + s + "jobs" + s + "a" + s + "b" + s + "new.bin",
       base + s + "jobs",
       {base + s + "jobs" + s + "a" + s + "b" + s + "new.bin",
        base + s + "jobs" + s + "a" + s + "b", base + s + "jobs" + s + "a", base + s + "jobs"}},
      {base + s + "jobs" + s + "new" + s,
       base + s + "jobs",
       {base + s + "jobs" + s + "new" + s, base + s + "jobs"}},
      {base + s + s + "jobs" + s + s + "x",
       base + s + s + "jobs",
       {base + s + s + "jobs" + s + s + "x", base + s + s + "jobs"}},
  };
  const runtime::DiskSpaceQuery previous = runtime::setDiskSpaceQuery(answerForOneFolder);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    answeringFolder = c.answering;
    asked.clear();
    EXPECT_EQ(CheckFreeSpace::getFreeSpace(c.path), 2048.0f);
    EXPECT_EQ(asked, c.asked);
    EXPECT_TRUE(CheckFreeSpace::checkFreeSpaceByte(c.path, 2048.0f * 1024));
    EXPECT_FALSE(CheckFreeSpace::checkFreeSpaceKilo(c.path, 2049.0f, false));
    int percent = -1;
    EXPECT_TRUE(CheckFreeSpace::checkFreeSpacePercent(c.path, percent, nullptr));
    EXPECT_EQ(percent, 50);
  }
  // An existing folder that cannot be asked is not passed over for the one
  // above it.
  answeringFolder = base;
  asked.clear();
  EXPECT_EQ(CheckFreeSpace::getFreeSpace(base + s + "jobs"), -1.0f);
  EXPECT_EQ(asked, std::vector<std::string>{base + s + "jobs"});
  runtime::setDiskSpaceQuery(previous);
}

TEST_F(FreeSpaceRealFolder, FileAboutToBeWrittenHasTheRoomOfItsVolume) {
  const std::string path = (dir_ / "missing" / "deeper" / "new.bin").string();
  // Other processes write to the same volume: the answer is compared with
  // the room seen just before and just after it, taken when they agree.
  float free = 0;
  double before = 0;
  double after = 0;
  for (int attempt = 0; attempt < 20; ++attempt) {
    before = static_cast<double>(fs::space(dir_).available >> 10);
    free = CheckFreeSpace::getFreeSpace(path);
    after = static_cast<double>(fs::space(dir_).available >> 10);
    if (std::abs(after - before) <= 64.0) break;
  }
  EXPECT_GT(free, 0.0f);
  const double slack = 64.0 + 1e-6 * free;
  EXPECT_GE(free, std::min(before, after) - slack);
  EXPECT_LE(free, std::max(before, after) + slack);
  EXPECT_TRUE(CheckFreeSpace::checkFreeSpaceByte(path, 1.0f));
  EXPECT_TRUE(CheckFreeSpace::checkFreeSpaceKilo(path, 1.0f, false));
  EXPECT_FALSE(CheckFreeSpace::checkFreeSpaceByte(path, 1e18f));
  EXPECT_FALSE(CheckFreeSpace::checkFreeSpaceKilo(path, 1e18f, false));
  int percent = -1;
  int freeOut = -1;
  EXPECT_TRUE(CheckFreeSpace::checkFreeSpacePercent(path, percent, &freeOut));
  EXPECT_GE(percent, 0);
  EXPECT_LE(percent, 100);
  EXPECT_GT(freeOut, 0);
}

TEST_F(FreeSpaceRealFolder, UnreachablePathIsNoRoom) {
  // Nothing can ever be written below a file: the space is unknown.
  peltools::test::WriteFile(dir_ / "file.txt", "x");
  const std::string path = (dir_ / "file.txt" / "new.bin").string();
  EXPECT_EQ(CheckFreeSpace::getFreeSpace(path), -1.0f);
  EXPECT_FALSE(CheckFreeSpace::checkFreeSpaceByte(path, 1.0f));
  EXPECT_FALSE(CheckFreeSpace::checkFreeSpaceKilo(path, 1.0f, false));
  int percent = 17;
  int freeOut = 17;
  EXPECT_FALSE(CheckFreeSpace::checkFreeSpacePercent(path, percent, &freeOut));
  EXPECT_EQ(percent, 17);
  EXPECT_EQ(freeOut, 0);
}

TEST_F(FreeSpaceRealFolder, CodePagePathReachesTheFolder) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows reads narrow text in the system's code page, which no C locale changes";
#endif
  // The folder's name on disk is UTF-8; the host passes it in its code page.
  fs::create_directory(dir_ / "\xc3\xa4");
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.iso88591"), nullptr);
  const float free = CheckFreeSpace::getFreeSpace(dir_.string() + "/\xe4");
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_GE(free, 0.0f);
}

}  // namespace
