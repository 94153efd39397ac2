// Folder jobs against real servers (pyftpdlib, vsftpd, ProFTPD): a tree of
// nested folders with spaces and names beyond ASCII, an empty folder, a
// symbolic link and a large file, copied down and up; a second run that moves
// nothing; a changed and a new file sent alone; an interrupted job
// continued; and serial and parallel runs that give the same tree.
#include <gtest/gtest.h>
#include <peltools/FTPFolderSync.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "support/FtpServers.h"
#include "support/Process.h"
#include "support/ScopedLocale.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using nsFTP::CFolderSyncOptions;
using nsFTP::CFolderSyncResult;
using nsFTP::CFTPFolderSync;
using peltools::test::FtpServerKind;
using peltools::test::Pattern;
using peltools::test::TempDir;

constexpr std::size_t kLargeSize = 6u * 1024u * 1024u;
constexpr int kSmallFiles = 30;

// Every file and folder under root by its relative path: the size and a
// hash of a file's bytes, "<folder>" for a folder.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    // Not fs::relative: it resolves links, and a link's path would become its target's.
    const std::u8string rel = it->path().lexically_relative(root).generic_u8string();
    const std::string key(rel.begin(), rel.end());
    if (it->is_directory()) {
      tree[key] = "<folder>";
    } else {
      const std::string bytes = peltools::test::ReadFile(it->path());
      tree[key] = std::to_string(bytes.size()) + " bytes, hash " +
                  std::to_string(std::hash<std::string>()(bytes));
    }
  }
  return tree;
}

// The paths where two trees differ, with both sides: "" when they are alike.
std::string Difference(const std::map<std::string, std::string>& got,
                       const std::map<std::string, std::string>& expected) {
  std::string text;
  for (const auto& [path, what] : got) {
    const auto other = expected.find(path);
    if (other == expected.end()) {
      text += path + ": not expected\n";
    } else if (other->second != what) {
      text += path + ": " + what + " instead of " + other->second + "\n";
    }
  }
  for (const auto& [path, what] : expected) {
    if (got.count(path) == 0) text += path + ": missing\n";
  }
  return text;
}

fs::path Utf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

const char* const kUmlautFolder = "Mess \xc3\xa4\xc3\xbc";
const char* const kUmlautFile = "Daten \xc3\xb6 1.txt";

// Writes the survey job's tree under root, every file an hour old.
void WriteJob(const fs::path& root) {
  const long long old = static_cast<long long>(std::time(nullptr)) - 3600;
  const auto write = [&](const fs::path& rel, const std::string& bytes) {
    fs::create_directories((root / rel).parent_path());
    peltools::test::WriteFile(root / rel, bytes);
    ASSERT_TRUE(peltools::test::SetFileTime(root / rel, old));
  };
  write("a.txt", "first\n");
  write(Utf8(kUmlautFolder) / Utf8(kUmlautFile), "umlauts\n");
  write(fs::path("with space") / "report 1.html", "<p>report</p>\n");
  for (int i = 0; i < kSmallFiles; ++i) {
    std::string name = std::to_string(100 + i);
    name.insert(0, 1, 's');
    name += ".las";
    write(fs::path("scans") / name, Pattern(4096, i + 1));
  }
  write(fs::path("scans") / "deep" / "large.bin", Pattern(kLargeSize, 99));
  fs::create_directories(root / "empty");
}

// Files WriteJob makes.
constexpr std::uint64_t kJobFiles = 3 + kSmallFiles + 1;

class FolderSyncServersTest : public ::testing::TestWithParam<FtpServerKind> {
 protected:
  FolderSyncServersTest() : server(peltools::test::MakeFtpServer(GetParam(), HashingConfig())) {}
  // Digests where the server can make them (not vsftpd).
  static peltools::test::FtpServerConfig HashingConfig() {
    peltools::test::FtpServerConfig config;
    config.hash = true;
    return config;
  }

  void SetUp() override {
    // The client's local names are code-page text: under a UTF-8 locale the
    // names beyond ASCII are what the tree holds.
    if (!utf8.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
    PELTOOLS_START_FTP_SERVER(*server);
  }

  CFolderSyncResult Download(const fs::path& into, unsigned connections = 1,
                             CFTPFolderSync::CObserver* observer = nullptr, bool verify = false) {
    CFolderSyncOptions options;
    options.connections = connections;
    options.verify = verify;
    CFTPFolderSync sync(Logon(), options, observer);
    const std::u8string path = into.u8string();
    return sync.Download(server->Remote("job"), std::string(path.begin(), path.end()));
  }
  CFolderSyncResult Upload(const fs::path& from, unsigned connections = 1) {
    CFolderSyncOptions options;
    options.connections = connections;
    CFTPFolderSync sync(Logon(), options);
    const std::u8string path = from.u8string();
    return sync.Upload(std::string(path.begin(), path.end()), server->Remote("up"));
  }
  nsFTP::CLogonInfo Logon() const {
    return nsFTP::CLogonInfo(server->Host(), server->Port(), server->User(), server->Password());
  }
  static std::string Problems(const CFolderSyncResult& result) {
    std::string text;
    for (const std::string& p : result.problems) text += p + "\n";
    return text;
  }

#if defined(_WIN32)
  peltools::test::ScopedLocale utf8{""};
#else
  peltools::test::ScopedLocale utf8{"C.UTF-8"};
#endif
  std::unique_ptr<peltools::test::AnyFtpServer> server;
  TempDir local{"peltools-sync"};
};

TEST_P(FolderSyncServersTest, DownloadOnlyWhatChanged) {
  WriteJob(server->Home() / "job");
  // The server's link; the Windows build, which cannot make one under wine,
  // asks Linux's ln (the server is a Linux program and sees Linux links).
#if defined(_WIN32)
  peltools::test::Process ln;
  ASSERT_TRUE(ln.Start(
      "/bin/ln",
      {"-s", "../a.txt", peltools::test::linuxPath(server->Home() / "job" / "scans" / "link.txt")}))
      << ln.Error();
  ASSERT_EQ(ln.Wait(), 0);
#else
  fs::create_symlink("../a.txt", server->Home() / "job" / "scans" / "link.txt");
#endif
  const fs::path into = local.Path() / "serial";
  CFolderSyncResult first = Download(into);
  ASSERT_EQ(first.failed, 0u) << Problems(first) << server->Log();
  // The link is refused where the server lists it as one, and fetched as
  // the file it leads to where the server's listing follows it.
  EXPECT_GE(first.sent, kJobFiles);
  const bool followed = fs::exists(into / "scans/link.txt");
  EXPECT_EQ(first.sent + first.refused, kJobFiles + 1) << Problems(first);
  std::map<std::string, std::string> expected = Tree(server->Home() / "job");
  std::map<std::string, std::string> got = Tree(into);
  if (got.count("scans/link.txt") == 0) expected.erase("scans/link.txt");
  EXPECT_EQ(Difference(got, expected), "");
  EXPECT_TRUE(fs::is_directory(into / "empty"));

  const CFolderSyncResult second = Download(into);
  EXPECT_EQ(second.failed, 0u) << Problems(second);
  EXPECT_EQ(second.sent, 0u) << Problems(second);
  EXPECT_EQ(second.bytes, 0u);
  EXPECT_EQ(second.skipped, first.sent);

  server->WriteFile("job/a.txt", "changed, and longer\n");
  server->WriteFile("job/scans/new.las", "new");
  const CFolderSyncResult third = Download(into);
  EXPECT_EQ(third.failed, 0u) << Problems(third);
  // A followed link to a.txt changed with it.
  EXPECT_EQ(third.sent, followed ? 3u : 2u) << Problems(third);
  EXPECT_EQ(peltools::test::ReadFile(into / "a.txt"), "changed, and longer\n");
  EXPECT_EQ(peltools::test::ReadFile(into / "scans/new.las"), "new");
}

TEST_P(FolderSyncServersTest, ParallelAndSerialGiveTheSameTree) {
  WriteJob(server->Home() / "job");
  const CFolderSyncResult serial = Download(local.Path() / "serial", 1);
  const CFolderSyncResult parallel = Download(local.Path() / "parallel", 4);
  ASSERT_EQ(serial.failed, 0u) << Problems(serial);
  ASSERT_EQ(parallel.failed, 0u) << Problems(parallel);
  EXPECT_EQ(parallel.sent, serial.sent);
  EXPECT_EQ(Difference(Tree(local.Path() / "parallel"), Tree(local.Path() / "serial")), "");
#if !defined(_WIN32)
  const std::string diff = "diff -r '" + (local.Path() / "serial").string() + "' '" +
                           (local.Path() / "parallel").string() + "'";
  EXPECT_EQ(std::system(diff.c_str()), 0);
#endif
}

TEST_P(FolderSyncServersTest, UploadOnlyWhatChanged) {
  const fs::path from = local.Path() / "job";
  WriteJob(from);
  const CFolderSyncResult first = Upload(from, 4);
  ASSERT_EQ(first.failed, 0u) << Problems(first) << server->Log();
  EXPECT_EQ(first.sent, kJobFiles);
  EXPECT_EQ(Difference(Tree(server->Home() / "up"), Tree(from)), "");

  const CFolderSyncResult second = Upload(from);
  EXPECT_EQ(second.failed, 0u) << Problems(second);
  EXPECT_EQ(second.sent, 0u) << Problems(second);
  EXPECT_EQ(second.skipped, kJobFiles);

  peltools::test::WriteFile(from / "a.txt", "changed, and longer\n");
  peltools::test::WriteFile(from / "scans" / "new.las", "new");
  const CFolderSyncResult third = Upload(from);
  EXPECT_EQ(third.failed, 0u) << Problems(third);
  EXPECT_EQ(third.sent, 2u) << Problems(third);
  EXPECT_EQ(Difference(Tree(server->Home() / "up"), Tree(from)), "");
}

// Cancels the job once half its bytes have moved.
class CancelHalfway : public CFTPFolderSync::CObserver {
 public:
  void OnProgress(const CFTPFolderSync::CProgress& p) override {
    if (p.bytesTotal != 0 && p.bytesDone * 2 >= p.bytesTotal) cancel_ = true;
  }
  bool IsCancelled() override { return cancel_; }

 private:
  bool cancel_ = false;
};

// The file under way when the job is cancelled is continued by the next
// run, which moves only what was missing.
TEST_P(FolderSyncServersTest, InterruptedJobIsContinued) {
  WriteJob(server->Home() / "job");
  const fs::path into = local.Path() / "into";
  CancelHalfway cancel;
  const CFolderSyncResult first = Download(into, 1, &cancel);
  EXPECT_TRUE(first.cancelled);
  const fs::path large = into / "scans" / "deep" / "large.bin";
  ASSERT_TRUE(fs::exists(large));
  const auto partial = fs::file_size(large);
  EXPECT_GT(partial, 0u);
  EXPECT_LT(partial, kLargeSize);

  const CFolderSyncResult second = Download(into);
  EXPECT_EQ(second.failed, 0u) << Problems(second);
  // The file under way and those the job had not come to yet; the large
  // one continued, not fetched again.
  EXPECT_EQ(second.sent, kJobFiles - first.sent) << Problems(second);
  EXPECT_LT(second.bytes, kLargeSize);
  EXPECT_EQ(Difference(Tree(into), Tree(server->Home() / "job")), "");
}

// An upload cancelled halfway leaves the server a part of the large file;
// the next run continues it (APPE) and the trees come out alike.
TEST_P(FolderSyncServersTest, InterruptedUploadIsContinued) {
  const fs::path from = local.Path() / "job";
  WriteJob(from);
  CancelHalfway cancel;
  CFolderSyncOptions options;
  CFTPFolderSync sync(Logon(), options, &cancel);
  const std::u8string path = from.u8string();
  const CFolderSyncResult first =
      sync.Upload(std::string(path.begin(), path.end()), server->Remote("up"));
  EXPECT_TRUE(first.cancelled);
  const fs::path large = server->Home() / "up" / "scans" / "deep" / "large.bin";
  ASSERT_TRUE(fs::exists(large));
  const auto partial = fs::file_size(large);
  EXPECT_LT(partial, kLargeSize);

  const CFolderSyncResult second = Upload(from);
  EXPECT_EQ(second.failed, 0u) << Problems(second);
  EXPECT_EQ(second.sent, kJobFiles - first.sent) << Problems(second);
  EXPECT_LT(second.bytes, kLargeSize);
  EXPECT_EQ(Difference(Tree(server->Home() / "up"), Tree(from)), "");
}

// A file changed on the server without a change of size or time is the
// same by size and time; where the server can hash files, a verifying job
// sees the difference and fetches it.
TEST_P(FolderSyncServersTest, DigestsDecideWhereTheServerHashes) {
  WriteJob(server->Home() / "job");
  const fs::path into = local.Path() / "into";
  const CFolderSyncResult first = Download(into, 2, nullptr, true);
  ASSERT_EQ(first.failed, 0u) << Problems(first) << server->Log();
  const fs::path changed = server->Home() / "job" / "a.txt";
  const auto time = fs::last_write_time(changed);
  peltools::test::WriteFile(changed, "FIRST\n");
  fs::last_write_time(changed, time);

  const CFolderSyncResult plain = Download(into);
  EXPECT_EQ(plain.sent, 0u) << Problems(plain);
  const CFolderSyncResult verified = Download(into, 1, nullptr, true);
  EXPECT_EQ(verified.failed, 0u) << Problems(verified);
  const bool hashes = GetParam() != FtpServerKind::Vsftpd;
  EXPECT_EQ(verified.sent, hashes ? 1u : 0u) << Problems(verified);
  EXPECT_EQ(peltools::test::ReadFile(into / "a.txt"), hashes ? "FIRST\n" : "first\n");
}

INSTANTIATE_TEST_SUITE_P(Servers, FolderSyncServersTest,
                         ::testing::ValuesIn(peltools::test::AllFtpServerKinds()),
                         peltools::test::FtpServerKindName());

}  // namespace
