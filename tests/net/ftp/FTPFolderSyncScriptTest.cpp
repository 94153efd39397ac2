// Folder jobs against hostile and lying servers: names that would leave the
// target folder, a symbolic link already in the target, and listings cut
// short; each scripted exactly, so that the test also sees that nothing was
// asked of the server for a refused entry.
#include <gtest/gtest.h>
#include <peltools/FTPFolderSync.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/ScriptedFtpServer.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using nsFTP::CFolderSyncOptions;
using nsFTP::CFolderSyncResult;
using nsFTP::CFTPFolderSync;
using Strings = std::vector<std::string>;

TEST(UnsafeRemoteName, Cases) {
  const struct {
    std::string name;
    bool safe;
  } cases[] = {
      {"scan 01.las", true}, {"Messung-\xc3\xa4\xc3\xb6.txt", true},
      {"...", true},         {".hidden", true},
      {"12:30.log", true},   {"a:b", false},
      {"", false},           {".", false},
      {"..", false},         {"../escape", false},
      {"/etc/x", false},     {"a/b", false},
      {"a\\b", false},       {"..\\x", false},
      {"C:x", false},        {"line\nbreak", false},
      {"cr\rx", false},      {std::string("nul\0x", 5), false},
      {"tab\tx", false},     {"del\x7fx", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nsFTP::UnsafeRemoteName(c.name).empty(), c.safe);
  }
}

class FolderSyncScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Listening());
    root = dir.Path();
    target = root / "target";
    outside = root / "outside";
    fs::create_directories(outside);
  }

  // The logon, with FEAT refused so that folders are listed by LIST.
  void ScriptLogon() {
    server.Reply("220 ready");
    server.Reply("331 password");
    server.Reply("230 logged on");
    server.Reply("500 FEAT not understood");
  }
  // One folder listed: CWD, PASV, LIST with these lines and closing reply.
  void ScriptListing(const std::string& lines, const std::string& closing = "226 done") {
    server.Reply("250 ok");
    server.Reply(server.EpsvReply());
    server.Answer().Send("150 here").Data(lines).Send(closing);
  }
  CFolderSyncResult Download() {
    nsFTP::CLogonInfo info(server.Host(), server.Port(), "u", "p");
    CFolderSyncOptions options;
    options.timeout = 5;
    CFTPFolderSync sync(info, options);
    return sync.Download("/job", target.string());
  }
  // Every path under root outside target: what was there before.
  Strings Outside() const {
    Strings found;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      const std::string path = e.path().string();
      if (path.rfind(target.string(), 0) != 0) found.push_back(path);
    }
    return found;
  }
  Strings Commands(std::size_t from) const {
    const Strings all = server.Commands();
    return from >= all.size() ? Strings{} : Strings(all.begin() + from, all.end());
  }

  peltools::test::ScriptedFtpServer server;
  peltools::test::TempDir dir{"peltools-sync"};
  fs::path root;
  fs::path target;
  fs::path outside;
};

// Each hostile name is refused on its own; none is asked for, none becomes a
// file, and nothing appears outside the target.
TEST_F(FolderSyncScriptTest, HostileNamesAreRefused) {
  ScriptLogon();
  ScriptListing(
      "-rw-r--r-- 1 a b 5 Mar 3 2011 ../escape\r\n"
      "-rw-r--r-- 1 a b 5 Mar 3 2011 /etc/x\r\n"
      "-rw-r--r-- 1 a b 5 Mar 3 2011 a/b\r\n"
      "drwxr-xr-x 1 a b 5 Mar 3 2011 ..\r\n"
      "drwxr-xr-x 1 a b 5 Mar 3 2011 ..\\up\r\n"
      "-rw-r--r-- 1 a b 5 Mar 3 2011 line\rbreak\r\n"
      "lrwxrwxrwx 1 a b 5 Mar 3 2011 evil -> /etc\r\n");
  server.Reply("221 bye");
  const Strings before = Outside();
  const CFolderSyncResult result = Download();
  EXPECT_EQ(result.refused, 7u);
  EXPECT_EQ(result.sent, 0u);
  EXPECT_EQ(result.failed, 0u);
  EXPECT_EQ(result.problems.size(), 7u);
  EXPECT_EQ(Commands(2), (Strings{"FEAT", "CWD /job", "EPSV", "LIST", "QUIT"}));
  EXPECT_EQ(Outside(), before);
  EXPECT_TRUE(fs::is_empty(target));
  EXPECT_TRUE(server.Problems().empty());
}

// A folder of the remote tree whose local place is a symbolic link (to a
// folder outside the target) is never entered: its file is not fetched.
TEST_F(FolderSyncScriptTest, LinkInTargetIsNotWrittenThrough) {
#if defined(_WIN32)
  GTEST_SKIP() << "wine makes no symbolic links for Windows programs, and one made by Linux "
                  "shows to them as a plain folder";
#endif
  fs::create_directories(target);
  fs::create_directory_symlink(outside, target / "sub");
  ScriptLogon();
  ScriptListing("drwxr-xr-x 1 a b 5 Mar 3 2011 sub\r\n");
  ScriptListing("-rw-r--r-- 1 a b 5 Mar 3 2011 planted\r\n");
  server.Reply("221 bye");
  const CFolderSyncResult result = Download();
  EXPECT_EQ(result.sent, 0u);
  EXPECT_EQ(result.failed, 2u);  // the folder and its file
  EXPECT_FALSE(result.Succeeded());
  EXPECT_FALSE(fs::exists(outside / "planted"));
  EXPECT_EQ(Commands(2),
            (Strings{"FEAT", "CWD /job", "EPSV", "LIST", "CWD /job/sub", "EPSV", "LIST", "QUIT"}));
}

// A listing that its closing reply says was cut short fails the job; it is
// not taken for a folder with fewer files.
TEST_F(FolderSyncScriptTest, TruncatedListingFailsTheFolder) {
  ScriptLogon();
  ScriptListing("drwxr-xr-x 1 a b 5 Mar 3 2011 d\r\n");
  ScriptListing("-rw-r--r-- 1 a b 5 Mar 3 2011 x\r\n", "226 Output truncated to 10000 matches");
  server.Reply("221 bye");
  const CFolderSyncResult result = Download();
  EXPECT_EQ(result.failed, 1u);
  EXPECT_EQ(result.sent, 0u);
  ASSERT_EQ(result.problems.size(), 1u);
  EXPECT_NE(result.problems[0].find("truncated"), std::string::npos) << result.problems[0];
  EXPECT_FALSE(fs::exists(target / "d" / "x"));
}

// An endless tree (each folder holds one more) stops at the depth limit.
TEST_F(FolderSyncScriptTest, DepthLimitStopsAnEndlessTree) {
  ScriptLogon();
  for (int i = 0; i < 4; ++i) ScriptListing("drwxr-xr-x 1 a b 5 Mar 3 2011 again\r\n");
  server.Reply("221 bye");
  nsFTP::CLogonInfo info(server.Host(), server.Port(), "u", "p");
  CFolderSyncOptions options;
  options.timeout = 5;
  options.maxDepth = 3;
  CFTPFolderSync sync(info, options);
  const CFolderSyncResult result = sync.Download("/job", target.string());
  EXPECT_EQ(result.failed, 1u);
  ASSERT_EQ(result.problems.size(), 1u);
  EXPECT_NE(result.problems[0].find("deeper than 3"), std::string::npos) << result.problems[0];
  EXPECT_FALSE(fs::exists(target / "again"));
}

}  // namespace
