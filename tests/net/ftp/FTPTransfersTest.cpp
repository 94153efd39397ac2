// One-call transfers end to end: FtpGetFile, FtpWriteFile, FtpGet and FtpPut.
// They always use port 21, so every test runs its server on port 21 of a
// loopback address of its own (127.0.21.N), which needs root.
#include <gtest/gtest.h>
#include <peltools/FTPClient.h>
#include <peltools/FTPTransfers.h>
#include <peltools/Manuf.h>
#if !defined(_WIN32)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/FtpServer.h"
#include "support/Loopback.h"
#include "support/RecordingObserver.h"
#include "support/ScriptedFtpServer.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using nsFTP::CFTPClient;
using peltools::test::FtpServer;
using peltools::test::FtpServerOptions;
using peltools::test::Pattern;
using peltools::test::ReadFile;
using peltools::test::RecordingObserver;
using peltools::test::ScriptedFtpServer;
using peltools::test::TempDir;
using peltools::test::WriteFile;
using Strings = std::vector<std::string>;

// Whether this process may listen on port 21 of host; the reason when not.
std::string Port21Problem(const std::string& host) {
#if defined(_WIN32)
  unsigned short port = 0;
  const peltools::test::Socket fd = peltools::test::ListenOnLoopback(host, 21, &port);
  if (!peltools::test::IsSocket(fd)) return "port 21 of " + host + " is taken or needs root";
  peltools::test::CloseSocket(fd);
  return "";
#else
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "no socket";
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(21);
  ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  const int result = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  const int error = errno;
  ::close(fd);
  if (result == 0) return "";
  if (error == EACCES) return "listening on port 21 needs root";
  return "port 21 of " + host + " is taken";
#endif
}

#define SKIP_WITHOUT_PORT_21(host)                                        \
  do {                                                                    \
    const std::string problem = Port21Problem(host);                      \
    if (!problem.empty()) GTEST_SKIP() << problem << " (" << host << ")"; \
  } while (0)

// A pyftpdlib server on host:21 with the user tester/secret and the
// anonymous user, both allowed to write.
FtpServerOptions On21(const std::string& host) {
  FtpServerOptions options;
  options.host = host;
  options.port = 21;
  options.anonymous = true;
  options.anonymousPerm = "elradfmw";
  return options;
}

// ---- FtpGetFile -----------------------------------------------------------------

TEST(FtpGetFile, NullArgumentsConnectToNothing) {
  const std::string host = "127.0.21.1";
  SKIP_WITHOUT_PORT_21(host);
  ScriptedFtpServer server(host, 21);
  ASSERT_TRUE(server.Listening());
  TempDir dir;
  const std::string local = (dir.Path() / "x").string();
  const struct {
    const char* label;
    const char *server, *user, *remote, *local;
  } cases[] = {
      {"no server", nullptr, "u", "/a", local.c_str()},
      {"no user", host.c_str(), nullptr, "/a", local.c_str()},
      {"no remote", host.c_str(), "u", nullptr, local.c_str()},
      {"no local", host.c_str(), "u", "/a", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(nsFTP::FtpGetFile(c.server, c.user, "p", c.remote, c.local), -1);
  }
  EXPECT_EQ(server.Connections(), 0);
}

TEST(FtpGetFile, DownloadsWithNamedOrAnonymousLogon) {
  const std::string host = "127.0.21.2";
  SKIP_WITHOUT_PORT_21(host);
  FtpServer server(On21(host));
  ASSERT_TRUE(server.Start());
  TempDir dir;
  fs::create_directories(server.Home() / "pub");
  fs::create_directories(server.AnonymousHome() / "pub");
  const std::string named = Pattern(30000);
  WriteFile(server.Home() / "pub" / "data.bin", named);
  WriteFile(server.AnonymousHome() / "pub" / "data.bin", "anonymous copy");
  const std::string local = (dir.Path() / "data.bin").string();

  const struct {
    const char* label;
    const char* user;
    const char* password;
    std::string expected;
  } cases[] = {
      {"named", "tester", "secret", named},
      {"empty password: anonymous", "tester", "", "anonymous copy"},
      {"null password: anonymous", "tester", nullptr, "anonymous copy"},
      {"empty user: anonymous", "", "secret", "anonymous copy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(local, std::string(100000, 'o'));  // an older, longer copy
    EXPECT_EQ(nsFTP::FtpGetFile(host.c_str(), c.user, c.password, "/pub/data.bin", local.c_str()),
              0)
        << server.Log();
    EXPECT_EQ(ReadFile(local), c.expected);
  }
}

TEST(FtpGetFile, Failures) {
  const std::string host = "127.0.21.3";
  SKIP_WITHOUT_PORT_21(host);
  TempDir dir;
  const std::string local = (dir.Path() / "old.bin").string();

  // Nobody listens yet.
  EXPECT_EQ(nsFTP::FtpGetFile(host.c_str(), "tester", "secret", "/a", local.c_str()), -1);

  FtpServer server(On21(host));
  ASSERT_TRUE(server.Start());
  WriteFile(local, "old");
  EXPECT_EQ(nsFTP::FtpGetFile(host.c_str(), "tester", "wrong", "/a", local.c_str()), -1);
  EXPECT_FALSE(fs::exists(local)) << "the local file is deleted first";
  EXPECT_EQ(nsFTP::FtpGetFile(host.c_str(), "tester", "secret", "/missing", local.c_str()), -1);
}

// The exact logon of the one-call functions, and the anonymous password as
// a setting.
TEST(FtpOneCall, LogonTexts) {
  const std::string host = "127.0.21.4";
  SKIP_WITHOUT_PORT_21(host);
  TempDir dir;
  const std::string local = (dir.Path() / "f").string();
  WriteFile(local, "f");
  const std::string saved = peltools::AnonymousFtpPassword();

  const struct {
    const char* label;
    bool write;
    const char* user;
    const char* password;
    const char* setting;
    Strings logon;
  } cases[] = {
      {"get, empty password", false, "u", "", nullptr, {"USER anonymous", "PASS anonymous@"}},
      {"get, password setting",
       false,
       "u",
       "",
       "ops@example.org",
       {"USER anonymous", "PASS ops@example.org"}},
      {"get, named", false, "u", "p", nullptr, {"USER u", "PASS p"}},
      {"write, empty password as given", true, "u", "", nullptr, {"USER u", "PASS "}},
      {"write, null user", true, nullptr, "p", nullptr, {"USER anonymous", "PASS anonymous@"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    peltools::SetAnonymousFtpPassword(c.setting != nullptr ? c.setting : "anonymous@");
    // FtpGetFile removes the local file first; the uploads need one.
    if (c.write) WriteFile(local, "f");
    ScriptedFtpServer server(host, 21);
    ASSERT_TRUE(server.Listening());
    server.Reply("220 ready");
    server.Reply("331 password");
    server.Reply("230 in");
    server.Reply("250 root");
    if (c.write) {
      server.Reply("257 made");
      server.Reply("550 nothing to delete");
    }
    server.Reply("200 binary");
    server.Reply("550 no size");
    server.Reply("500 no PORT today");
    server.Reply("221 bye");
    const int result =
        c.write
            ? nsFTP::FtpWriteFile(host.c_str(), c.user, c.password, local.c_str(), "/in/f", "/in")
            : nsFTP::FtpGetFile(host.c_str(), c.user, c.password, "/f", local.c_str());
    EXPECT_EQ(result, -1);
    ASSERT_TRUE(server.WaitUntilPlayed());
    Strings expected = c.logon;
    expected.push_back("CWD /");
    if (c.write) {
      expected.push_back("MKD /in");
      expected.push_back("DELE /in/f");
      expected.push_back("TYPE I");
      expected.push_back("SIZE /in/f");
    } else {
      expected.push_back("TYPE I");
      expected.push_back("SIZE /f");
    }
    const Strings commands = server.Commands();
    ASSERT_GE(commands.size(), expected.size() + 2);
    EXPECT_EQ(Strings(commands.begin(), commands.begin() + static_cast<long>(expected.size())),
              expected);
    EXPECT_EQ(commands[expected.size()].substr(0, 10), "PORT 127,0") << "active mode";
    EXPECT_EQ(commands.back(), "QUIT");
  }
  peltools::SetAnonymousFtpPassword(saved);
}

// ---- FtpWriteFile ---------------------------------------------------------------

TEST(FtpWriteFile, UploadsIntoAFolder) {
  const std::string host = "127.0.21.5";
  SKIP_WITHOUT_PORT_21(host);
  FtpServer server(On21(host));
  ASSERT_TRUE(server.Start());
  TempDir dir;
  const std::string local = (dir.Path() / "up.bin").string();
  const std::string data = Pattern(50000);
  WriteFile(local, data);

  // The folder is made; a second call finds it and replaces the file.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(
        nsFTP::FtpWriteFile(host.c_str(), "tester", "secret", local.c_str(), "/in/up.bin", "/in"),
        0)
        << server.Log();
    EXPECT_EQ(ReadFile(server.Home() / "in" / "up.bin"), data);
  }
  WriteFile(server.Home() / "in" / "up.bin", std::string(90000, 'x'));
  EXPECT_EQ(
      nsFTP::FtpWriteFile(host.c_str(), "tester", "secret", local.c_str(), "/in/up.bin", nullptr),
      0);
  EXPECT_EQ(ReadFile(server.Home() / "in" / "up.bin"), data) << "an old copy is replaced";

  EXPECT_EQ(
      nsFTP::FtpWriteFile(host.c_str(), nullptr, nullptr, local.c_str(), "/anon.bin", nullptr), 0);
  EXPECT_EQ(ReadFile(server.AnonymousHome() / "anon.bin"), data);

  const struct {
    const char* label;
    const char *server, *local, *remote;
  } failures[] = {
      {"no server", nullptr, local.c_str(), "/x"},
      {"no local", host.c_str(), nullptr, "/x"},
      {"no remote", host.c_str(), local.c_str(), nullptr},
      {"missing local file", host.c_str(), "/no/such/file", "/x"},
      {"folder that cannot be made", host.c_str(), local.c_str(), "/no/such/folder/x"},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(nsFTP::FtpWriteFile(c.server, "tester", "secret", c.local, c.remote, nullptr), -1);
  }
  EXPECT_EQ(nsFTP::FtpWriteFile(host.c_str(), "tester", "wrong", local.c_str(), "/x", nullptr), -1);
}

// ---- FtpGet ---------------------------------------------------------------------

class FtpGetTest : public ::testing::Test {
 protected:
  void StartOn(const std::string& host) {
    host_ = host;
    server_ = std::make_unique<FtpServer>(On21(host));
    ASSERT_TRUE(server_->Start());
    fs::create_directories(server_->AnonymousHome() / "pub");
    WriteFile(server_->AnonymousHome() / "pub" / "data.bin", data_);
    WriteFile(server_->AnonymousHome() / "top.bin", "top");
    client_.AttachObserver(&all_);
  }

  std::string Local(const std::string& relative) const { return (dir_.Path() / relative).string(); }

  std::string host_;
  const std::string data_ = Pattern(5000);
  TempDir dir_;
  RecordingObserver all_;  // sees the whole conversation
  RecordingObserver download_;
  CFTPClient client_;
  std::unique_ptr<FtpServer> server_;
  std::string protocol_ = "stale";
  int error_ = -7;
};

TEST_F(FtpGetTest, DownloadsIntoANewFolder) {
  SKIP_WITHOUT_PORT_21("127.0.21.6");
  StartOn("127.0.21.6");
  const fs::path currentFolder = fs::current_path();
  const struct {
    const char* label;
    const char* remote;
    std::string folder;
    std::string remotePath;
    std::string localPath;
    std::string cwd;
    std::string content;
  } cases[] = {
      {"folder and name, two levels made", "pub/data.bin", Local("in/deeper"), "/pub/data.bin",
       Local("in/deeper/data.bin"), "CWD /pub", data_},
      {"name only lists the root", "top.bin", Local("in") + "/", "/top.bin", Local("in/top.bin"),
       "CWD /", "top"},
      {"names compare without case", "/pub/DATA.BIN", Local("in"), "/pub/data.bin",
       Local("in/DATA.BIN"), "CWD /pub", data_},
      {"backslashes", "pub\\data.bin", Local("win") + "\\", "/pub/data.bin", Local("win/data.bin"),
       "CWD /pub", data_},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    all_.TakeCommands();
    client_.FtpGet(host_.c_str(), c.remote, c.folder.c_str(), protocol_, error_, &download_, false);
    const long kbytes = static_cast<long>(c.content.size() / 1024);
    EXPECT_EQ(protocol_, "Download '" + c.remotePath + "' to '" +
                             peltools::test::slashed(c.localPath) + "' " + std::to_string(kbytes) +
                             "kbytes\n");
    EXPECT_EQ(error_, 0);
    EXPECT_EQ(ReadFile(c.localPath), c.content);
    EXPECT_TRUE(std::find(all_.commands.begin(), all_.commands.end(), c.cwd) !=
                all_.commands.end());
    EXPECT_TRUE(std::find(all_.commands.begin(), all_.commands.end(), "RETR " + c.remotePath) !=
                all_.commands.end());
    EXPECT_EQ(all_.commands.back(), "QUIT");
    EXPECT_FALSE(client_.IsConnected());
  }
  EXPECT_EQ(fs::current_path(), currentFolder) << "folders are made without changing into them";
  // The observer was there for the downloads only.
  EXPECT_EQ(download_.downloadStarts.size(), std::size(cases));
  for (const auto& command : download_.commands) {
    EXPECT_NE(command.substr(0, 3), "CWD");
    EXPECT_NE(command, "QUIT");
  }
}

TEST_F(FtpGetTest, ReplacesAnOlderCopy) {
  SKIP_WITHOUT_PORT_21("127.0.21.7");
  StartOn("127.0.21.7");
  fs::create_directories(Local("in"));
  WriteFile(Local("in/data.bin"), std::string(9000, 'o'));
  client_.FtpGet(host_.c_str(), "pub/data.bin", Local("in").c_str(), protocol_, error_, nullptr,
                 true);
  EXPECT_EQ(error_, 0) << protocol_;
  EXPECT_EQ(ReadFile(Local("in/data.bin")), data_);
}

TEST_F(FtpGetTest, Failures) {
  SKIP_WITHOUT_PORT_21("127.0.21.8");
  const std::string host = "127.0.21.8";
  WriteFile(Local("file.txt"), "a file");
  const struct {
    const char* label;
    const char* server;
    const char* remote;
    std::string folder;
    std::string protocol;
    int error;
  } before[] = {
      {"no server", nullptr, "pub/data.bin", Local("in"), "No server defined\n", 0},
      {"empty server", "", "pub/data.bin", Local("in"), "No server defined\n", 0},
      {"no remote", host.c_str(), nullptr, Local("in"), "No server defined\n", 0},
      {"nobody listens", host.c_str(), "pub/data.bin", Local("in"), "Login failed\n", 0},
  };
  for (const auto& c : before) {
    SCOPED_TRACE(c.label);
    client_.FtpGet(c.server, c.remote, c.folder.c_str(), protocol_, error_, nullptr, false);
    EXPECT_EQ(protocol_, c.protocol);
    EXPECT_EQ(error_, c.error);
  }

  StartOn(host);
  const struct {
    const char* label;
    const char* remote;
    std::string folder;
    std::string protocol;
    int error;
  } cases[] = {
      {"not on the server", "pub/nothere.bin", Local("in"),
       "Could not found file nothere.bin for download\n", CFTPClient::kFtpGetDownloadFailed},
      {"relative local folder", "pub/data.bin", "in", "Can't create folder 'in/data.bin'\n",
       CFTPClient::kFtpGetFolderNotCreated},
      {"a file in the way", "pub/data.bin", Local("file.txt/sub"),
       "Can't create folder '" + peltools::test::slashed(Local("file.txt/sub/data.bin")) + "'\n",
       CFTPClient::kFtpGetFolderNotCreated},
      {"download refused (a folder)", "pub", Local("in"),
       "Could not download '/pub' to '" + peltools::test::slashed(Local("in/pub")) + "'\n",
       CFTPClient::kFtpGetDownloadFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    all_.TakeCommands();
    client_.FtpGet(host_.c_str(), c.remote, c.folder.c_str(), protocol_, error_, nullptr, false);
    EXPECT_EQ(protocol_, c.protocol);
    EXPECT_EQ(error_, c.error);
    ASSERT_FALSE(all_.commands.empty());
    EXPECT_EQ(all_.commands.back(), "QUIT");
  }
  EXPECT_FALSE(fs::exists("in")) << "nothing is made relative to the current folder";
  EXPECT_EQ(ReadFile(Local("file.txt")), "a file");

  // No folder at all: nothing can be made, and nothing lands at the root.
  const bool atRootBefore = fs::exists("/data.bin");
  for (const char* folder : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(folder == nullptr ? "null folder" : "empty folder");
    client_.FtpGet(host_.c_str(), "pub/data.bin", folder, protocol_, error_, nullptr, false);
    EXPECT_EQ(protocol_, "Can't create folder 'data.bin'\n");
    EXPECT_EQ(error_, CFTPClient::kFtpGetFolderNotCreated);
    if (!atRootBefore) {
      EXPECT_FALSE(fs::exists("/data.bin"));
    }
  }
}

// A server whose listing lines end in LF alone, the last one without any
// line end: the file is still found and fetched.
TEST(FtpGetListing, LinesEndingInLineFeedAlone) {
  const std::string host = "127.0.21.20";
  SKIP_WITHOUT_PORT_21(host);
  TempDir dir;
  ScriptedFtpServer server(host, 21);
  ASSERT_TRUE(server.Listening());
  server.Reply("220 ready");
  server.Reply("230 logged on");
  server.Reply("250 root");
  server.Reply("250 in /pub");
  server.Reply("200 PORT ok");
  server.Answer()
      .Send("150 here")
      .Data("drwxr-xr-x 2 a b 512 Jan 1 2020 sub\n-rw-r--r-- 1 a b 5 Jan 1 2020 data.bin")
      .Send("226 done");
  server.Reply("200 binary");
  server.Reply("213 5");
  server.Reply("200 PORT ok");
  server.Answer().Send("150 here").Data("12345").Send("226 done");
  server.Reply("221 bye");
  CFTPClient client(new nsSocket::CBlockingSocket, 2, 2048, 0);
  std::string protocol;
  int error = -7;
  client.FtpGet(host.c_str(), "pub/data.bin", dir.Path().string().c_str(), protocol, error, nullptr,
                false);
  EXPECT_EQ(error, 0) << protocol << ::testing::PrintToString(server.Commands());
  EXPECT_NE(protocol.find("Download '/pub/data.bin'"), std::string::npos) << protocol;
  EXPECT_EQ(ReadFile(dir.Path() / "data.bin"), "12345");
}

// ---- FtpPut ---------------------------------------------------------------------

TEST(FtpPut, UploadsAndReports) {
  const std::string host = "127.0.21.9";
  SKIP_WITHOUT_PORT_21(host);
  TempDir dir;
  const std::string local = (dir.Path() / "a.bin").string();
  const std::string data = Pattern(40000);
  WriteFile(local, data);
  CFTPClient client;
  std::string protocol = "stale";
  int error = -7;

  client.FtpPut(host.c_str(), local.c_str(), "/a.bin", protocol, error, nullptr);
  EXPECT_EQ(protocol, "Could not open IP " + host + "\n");
  EXPECT_EQ(error, 0);

  FtpServer server(On21(host));
  ASSERT_TRUE(server.Start());
  fs::create_directories(server.AnonymousHome() / "in");
  RecordingObserver observer;
  client.FtpPut(host.c_str(), local.c_str(), "/in/a.bin", protocol, error, &observer);
  EXPECT_EQ(protocol, "Upload file " + local + " to /in/a.bin\n");
  EXPECT_EQ(error, 0);
  EXPECT_EQ(ReadFile(server.AnonymousHome() / "in" / "a.bin"), data);
  EXPECT_EQ(observer.uploadStarts.size(), 1u);
  EXPECT_TRUE(std::find(observer.commands.begin(), observer.commands.end(), "STOR /in/a.bin") !=
              observer.commands.end());
  EXPECT_EQ(std::find(observer.commands.begin(), observer.commands.end(), "QUIT"),
            observer.commands.end())
      << "detached before logging out";
  EXPECT_FALSE(client.IsConnected());

  // Whatever is there is replaced with STOR: the start of the file (which a
  // resumed upload would append to), a larger file, a different one.
  for (const std::string& there : {data.substr(0, 1000), Pattern(90000), std::string(40000, 'x')}) {
    WriteFile(server.AnonymousHome() / "in" / "a.bin", there);
    observer.commands.clear();
    client.FtpPut(host.c_str(), local.c_str(), "/in/a.bin", protocol, error, &observer);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(ReadFile(server.AnonymousHome() / "in" / "a.bin") == data);
    EXPECT_TRUE(std::find(observer.commands.begin(), observer.commands.end(), "STOR /in/a.bin") !=
                observer.commands.end());
  }

  // Refused by the server: its reply goes into the protocol.
  client.FtpPut(host.c_str(), local.c_str(), "/no/such/a.bin", protocol, error, nullptr);
  EXPECT_EQ(error, CFTPClient::kFtpPutUploadFailed);
  const std::string head = "Could not upload file " + local + " to /no/such/a.bin\n";
  ASSERT_EQ(protocol.substr(0, head.size()), head);
  EXPECT_EQ(protocol.substr(head.size(), 4), "550 ") << protocol;

  // Missing arguments: nothing at all.
  for (const auto& args :
       {std::pair<const char*, const char*>{nullptr, "/x"}, {local.c_str(), nullptr}}) {
    client.FtpPut(host.c_str(), args.first, args.second, protocol, error, nullptr);
    EXPECT_EQ(protocol, "");
    EXPECT_EQ(error, 0);
  }
  client.FtpPut("", local.c_str(), "/x", protocol, error, nullptr);
  EXPECT_EQ(protocol, "");
}

}  // namespace
