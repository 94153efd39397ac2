// The library on a machine that fails it: a disk that fills up under a
// download or a save, and folders that cannot be written. Each API must end
// in the failure result it defines, say why when it reports at all, and never
// claim success.
//
// A full disk is made two ways: a file-size limit (RLIMIT_FSIZE with SIGXFSZ
// ignored, so writes fail with EFBIG), which works for any user, and, as root,
// a small tmpfs mounted in a mount namespace of this test process alone
// (writes fail with ENOSPC). An unwritable folder is a folder without write
// permission, or for root (whom permissions do not stop) a read-only tmpfs.
#include <gtest/gtest.h>

#if defined(_WIN32)

// Each fault above is made by a Linux means (a file-size limit, tmpfs mounts,
// permissions a test can take away); Windows has none that a test can set up,
// and wine follows the Linux permissions of the user that runs it. The tests
// are listed there with the reason they cannot run.
namespace {

constexpr const char* kNoFileSizeLimit =
    "Windows has no per-process file-size limit (Linux's RLIMIT_FSIZE) to fill a disk with";
constexpr const char* kNoTmpfs = "Windows has no tmpfs to mount a small or read-only disk";
constexpr const char* kNoUnwritableFolder =
    "Windows' read-only attribute does not stop new files in a folder, and a test cannot take "
    "the right away (wine keeps no access lists)";

TEST(FullDiskDownload, FileSizeLimitFailsWithTheOsMessage) {
  GTEST_SKIP() << kNoFileSizeLimit;
}
TEST(FullDiskDownload, FullTmpfsFailsWithTheOsMessage) {
  GTEST_SKIP() << kNoTmpfs;
}
TEST(FullDisk, UndoStoreAndPlotSavesFail) {
  GTEST_SKIP() << kNoFileSizeLimit;
}
TEST(UnwritableFolder, LogDropsItsLines) {
  GTEST_SKIP() << kNoUnwritableFolder;
}
TEST(UnwritableFolder, DxfWriterIsInertAndFunctionsRefuse) {
  GTEST_SKIP() << kNoUnwritableFolder;
}
TEST(UnwritableFolder, PlotSavesFail) {
  GTEST_SKIP() << kNoUnwritableFolder;
}
TEST(UnwritableFolder, UndoStoreFailsAndLoadFindsNothing) {
  GTEST_SKIP() << kNoUnwritableFolder;
}
TEST(UnwritableFolder, DownloadFailsWithTheOsMessage) {
  GTEST_SKIP() << kNoUnwritableFolder;
}

}  // namespace

#else

#include <gmock/gmock.h>
#include <peltools/Dxf.h>
#include <peltools/FTPClient.h>
#include <peltools/Log.h>
#include <peltools/Plot.h>
#include <peltools/Undo.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/FtpServer.h"
#include "support/RecordingObserver.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Writes beyond `bytes` fail with EFBIG while the object lives (instead of
// killing the process with SIGXFSZ).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    active_ = ::getrlimit(RLIMIT_FSIZE, &saved_) == 0;
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    active_ = active_ && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    if (active_) ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  bool Active() const { return active_; }

 private:
  rlimit saved_{};
  sighandler_t previous_ = SIG_DFL;
  bool active_ = false;
};

// Mounts of this process only: a private mount namespace, so nothing shows
// outside the test and nothing is left behind if it dies. Root only.
std::string MountTmpfs(const fs::path& at, unsigned long flags, const char* options) {
  if (::geteuid() != 0) return "needs root to mount a tmpfs";
  if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("private mounts: ") + std::strerror(errno);
  if (::mount("tmpfs", at.c_str(), "tmpfs", flags, options) != 0)
    return std::string("mount tmpfs: ") + std::strerror(errno);
  return "";
}

bool CanCreateFileIn(const fs::path& folder) {
  const fs::path probe = folder / "probe";
  std::FILE* file = std::fopen(probe.c_str(), "w");
  if (file == nullptr) return false;
  std::fclose(file);
  std::error_code ignored;
  fs::remove(probe, ignored);
  return true;
}

// ---- Downloads into a full disk ----------------------------------------------

class FullDiskDownload : public ::testing::Test {
 protected:
  static constexpr std::size_t kFileSize = 256 * 1024;
  static constexpr std::size_t kRoom = 64 * 1024;

  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    std::string content(kFileSize, '\0');
    std::mt19937 random(7);
    for (char& c : content) c = static_cast<char>(random());
    std::ofstream(server_.Home() / "big.bin", std::ios::binary) << content;
    ASSERT_FALSE(local_.Path().empty());

    client_.AttachObserver(&recorder_);
    ASSERT_TRUE(client_.Login(
        nsFTP::CLogonInfo(server_.Host(), server_.Port(), server_.User(), server_.Password())))
        << recorder_.ErrorText() << server_.Log();
  }

  // Downloads big.bin into folder; checks that it failed, named osMessage,
  // left no more than the room there was, and that the connection still
  // works.
  void ExpectFailedDownload(const fs::path& folder, const std::string& osMessage) {
    for (const bool passive : {true, false}) {
      SCOPED_TRACE(passive ? "passive" : "active");
      recorder_.errors.clear();
      const fs::path target = folder / "big.bin";
      std::error_code ignored;
      fs::remove(target, ignored);
      nsFTP::CReply reply;
      bool ok = true;
      {
        const FileSizeLimit limit(limit_);
        ASSERT_TRUE(limit.Active());
        ok = client_.DownloadFile("/big.bin", target.string(), reply, false,
                                  nsFTP::CRepresentation(nsFTP::CType::Image()), passive);
      }
      EXPECT_FALSE(ok);
      EXPECT_THAT(recorder_.ErrorText(), HasSubstr(osMessage));
      EXPECT_LE(fs::file_size(target, ignored), kRoom);
      EXPECT_EQ(client_.Noop(), 0) << "the control connection is out of step";
    }
  }

  peltools::test::FtpServer server_;
  peltools::test::TempDir local_{"peltools-hardening"};
  peltools::test::RecordingObserver recorder_;
  nsFTP::CFTPClient client_;
  rlim_t limit_ = RLIM_INFINITY;
};

TEST_F(FullDiskDownload, FileSizeLimitFailsWithTheOsMessage) {
  limit_ = kRoom;
  ExpectFailedDownload(local_.Path(), std::strerror(EFBIG));
}

TEST_F(FullDiskDownload, FullTmpfsFailsWithTheOsMessage) {
  const fs::path small = local_.Path() / "small";
  fs::create_directory(small);
  const std::string why = MountTmpfs(small, 0, "size=64k");
  if (!why.empty())
    GTEST_SKIP() << "no small tmpfs (" << why << "); the file-size limit test covers the same path";
  ExpectFailedDownload(small, std::strerror(ENOSPC));
  ::umount2(small.c_str(), MNT_DETACH);
}

// ---- Saves into a full disk ---------------------------------------------------

class Entry : public peltools::UndoItem {
 public:
  explicit Entry(std::string text) : text_(std::move(text)) {}
  bool Undo() override { return true; }
  std::string Text() const override { return text_; }
  bool Redo() override { return true; }
  bool FromText(const std::string&) override { return true; }

 private:
  std::string text_;
};

TEST(FullDisk, UndoStoreAndPlotSavesFail) {
  const peltools::test::TempDir folder("peltools-hardening");
  ASSERT_FALSE(folder.Path().empty());
  peltools::UndoContainer history;
  for (int i = 0; i < 50; ++i) history.Add(new Entry("moved point " + std::to_string(i)));
  Plot palette;
  ASSERT_TRUE(palette.Create(200, 100, 0xFFFFFF, false, 64));
  palette.Line(0, 0, 199, 99, 0xFF0000, false);
  PlotTrueColor diagram;
  ASSERT_TRUE(diagram.Create(200, 100, 10, 10, 0xFFFFFF));
  APlot graph;
  ASSERT_TRUE(graph.Create(200, 100, 10, 10, false));

  std::string paletteName = (folder.Path() / "palette.gif").string();
  std::string diagramName = (folder.Path() / "diagram.gif").string();
  std::string graphName = (folder.Path() / "graph.gif").string();
  const FileSizeLimit limit(16);
  ASSERT_TRUE(limit.Active());
  EXPECT_FALSE(history.Store((folder.Path() / "undo.xml").wstring()));
  EXPECT_FALSE(palette.Save(paletteName, 0));
  EXPECT_EQ(diagram.Save(diagramName, 0), "Can't write File " + diagramName);
  EXPECT_FALSE(graph.Save(graphName, 0));
}

// ---- Unwritable folders -----------------------------------------------------

class UnwritableFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(base_.Path().empty());
    dir_ = base_.Path() / "locked";
    fs::create_directory(dir_);
    if (::geteuid() == 0) {
      const std::string why = MountTmpfs(dir_, MS_RDONLY, "size=16k");
      if (!why.empty()) GTEST_SKIP() << "root ignores permissions and no read-only tmpfs: " << why;
      mounted_ = true;
    } else {
      ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
    }
    if (CanCreateFileIn(dir_)) GTEST_SKIP() << "the folder stays writable here";
  }
  void TearDown() override {
    if (mounted_)
      ::umount2(dir_.c_str(), MNT_DETACH);
    else
      ::chmod(dir_.c_str(), 0755);
  }

  // Nothing at all may appear in the folder.
  void ExpectEmpty() const { EXPECT_TRUE(fs::is_empty(dir_)) << dir_.string(); }

  peltools::test::TempDir base_{"peltools-hardening"};
  fs::path dir_;
  bool mounted_ = false;
};

TEST_F(UnwritableFolder, LogDropsItsLines) {
  pel::Log log((dir_ / "scan.log").string());
  EXPECT_NO_THROW({
    log("scan started");
    log.printf("%d points", 1200);
    log.print(std::string("done"));
    log.Clear();
  });
  ExpectEmpty();
}

TEST_F(UnwritableFolder, DxfWriterIsInertAndFunctionsRefuse) {
  const std::vector<peltools::PelVec3d> line = {{"", false, 0, 0, 0}, {"P1", false, 1, 2, 3}};
  {
    bool ok = true;
    peltools::DxfFileWriter writer((dir_ / "scan.dxf").wstring(), ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(writer.isOk());
    writer.addLayer("Scan", 3);
    writer.addPolygonalLineToLayer(line, "Scan");
  }
  EXPECT_FALSE(peltools::DXFStart((dir_ / "old.dxf").c_str()));
  std::vector<peltools::PelVec3d> copy = line;
  peltools::DXFAddLayer("Scan", 3);
  (void)peltools::DXFAddDataToLayer("Scan", copy);
  peltools::DXFBeginData();
  peltools::DXFAdd("999\ncomment\n");
  peltools::DXFEnde();
  peltools::DXFClose();
  peltools::DXFDestroy();
  ExpectEmpty();
}

TEST_F(UnwritableFolder, PlotSavesFail) {
  Plot palette;
  ASSERT_TRUE(palette.Create(40, 20, 0xFFFFFF, false, 16));
  std::string paletteName = (dir_ / "palette.gif").string();
  EXPECT_FALSE(palette.Save(paletteName, 0));

  PlotTrueColor diagram;
  ASSERT_TRUE(diagram.Create(40, 20, 5, 5, 0xFFFFFF));
  std::string diagramName = (dir_ / "diagram.gif").string();
  EXPECT_EQ(diagram.Save(diagramName, 0), "Can't open file " + diagramName);
  std::wstring wideName = (dir_ / "wide.gif").wstring();
  EXPECT_THAT(diagram.Save(wideName, 0), HasSubstr("Can't open file"));

  APlot graph;
  ASSERT_TRUE(graph.Create(40, 20, 5, 5, false));
  std::string graphName = (dir_ / "graph.gif").string();
  EXPECT_FALSE(graph.Save(graphName, 0));
  ExpectEmpty();
}

TEST_F(UnwritableFolder, UndoStoreFailsAndLoadFindsNothing) {
  peltools::UndoContainer history;
  history.Add(new Entry("moved point 1"));
  EXPECT_FALSE(history.Store((dir_ / "undo.xml").wstring()));
  EXPECT_EQ(history.Count(), 1u) << "a failed store must keep the history";
  EXPECT_FALSE(history.Load((dir_ / "missing.xml").wstring()));
  ExpectEmpty();
}

TEST_F(UnwritableFolder, DownloadFailsWithTheOsMessage) {
  peltools::test::FtpServer server;
  ASSERT_TRUE(server.Start());
  std::ofstream(server.Home() / "a.txt") << "some text\n";
  peltools::test::RecordingObserver recorder;
  nsFTP::CFTPClient client;
  client.AttachObserver(&recorder);
  ASSERT_TRUE(client.Login(
      nsFTP::CLogonInfo(server.Host(), server.Port(), server.User(), server.Password())));
  nsFTP::CReply reply;
  EXPECT_FALSE(client.DownloadFile("/a.txt", (dir_ / "a.txt").string(), reply, false,
                                   nsFTP::CRepresentation(nsFTP::CType::Image()), true));
  EXPECT_THAT(recorder.ErrorText(), HasSubstr(std::strerror(mounted_ ? EROFS : EACCES)));
  ExpectEmpty();
}

}  // namespace

#endif
