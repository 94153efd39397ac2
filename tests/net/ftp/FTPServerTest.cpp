// Logon and service commands against a real FTP server (pyftpdlib on
// loopback), checked against the server's file system.
#include <gtest/gtest.h>
#include <peltools/FTPClient.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/ftp/ControlTestSupport.h"
#include "support/FtpServer.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using nsFTP::CFTPClient;
using nsFTP::CLogonInfo;
using peltools::test::FtpServer;
using peltools::test::FtpServerOptions;
using peltools::test::RecordingObserver;
using peltools::test::WriteFile;

// Each test gets its own server, observer and client. Calls on the client return 0 when the server
// agrees and 1 when it refuses, so most tests pair such a result with a look at the server's
// folder or at what the observer recorded.
class RealServerTest : public ::testing::Test {
 protected:
  RealServerTest() : server(Options()), client(new nsSocket::CBlockingSocket, 5, 2048, 0) {
    client.AttachObserver(&log);
  }

  static FtpServerOptions Options() {
    FtpServerOptions options;
    options.anonymous = true;
    return options;
  }

  // The start is kept out of the constructor because a fatal assertion cannot be used there. When
  // it fails here, the test body is skipped.
  void SetUp() override { ASSERT_TRUE(server.Start()); }

  CLogonInfo Named() const {
    return CLogonInfo(server.Host(), server.Port(), server.User(), server.Password());
  }

  ::testing::AssertionResult LogOn() {
    // Returning an AssertionResult lets the caller stop with ASSERT_TRUE and still see the
    // server's log in the failure message.
    if (client.Login(Named())) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "Login failed\n" << server.Log();
  }

  /// The text of the last reply the client read.
  std::string LastReply() const { return log.replies.empty() ? std::string() : log.replies.back(); }

  // The order of these members matters: they are destroyed in reverse, so the client goes first,
  // while the observer it points to and the server it may still be connected to exist.
  FtpServer server;
  RecordingObserver log;
  CFTPClient client;
};

TEST_F(RealServerTest, NamedLogonEndsInTheRoot) {
  ASSERT_TRUE(LogOn());
  EXPECT_TRUE(client.IsConnected());
  // The observer sees the password masked. The final CWD is sent by Login itself, so a caller
  // starts in the root without asking.
  EXPECT_EQ(log.commands, (std::vector<std::string>{"USER tester", "PASS ********", "CWD /"}));
  EXPECT_EQ(client.PrintWorkingDirectory(), 0);
  EXPECT_EQ(LastReply(), "257 \"/\" is the current directory.");
  EXPECT_EQ(client.Logout(), 0);
  EXPECT_FALSE(client.IsConnected());
  EXPECT_TRUE(log.errors.empty());
}

TEST_F(RealServerTest, AnonymousLogon) {
  WriteFile(server.AnonymousHome() / "public.txt", "x");
  ASSERT_TRUE(client.Login(CLogonInfo(server.Host(), server.Port(), "anonymous", "guest@")));
  std::int64_t size = 0;
  EXPECT_EQ(client.FileSize("public.txt", size), 0);
  EXPECT_EQ(size, 1);
  EXPECT_EQ(client.MakeDirectory("not allowed"), 1);  // read-only for anonymous
}

TEST_F(RealServerTest, WrongPasswordFailsWithoutLogonFailedReport) {
  EXPECT_FALSE(client.Login(CLogonInfo(server.Host(), server.Port(), server.User(), "wrong")));
  // Stops the test before back() is called on an empty vector, which would be undefined behaviour.
  ASSERT_FALSE(log.codes.empty());
  EXPECT_EQ(log.codes.back(), "530");
  EXPECT_FALSE(log.HasError("Logon failed."));
  // The server keeps the connection: a second logon on the same client works.
  EXPECT_TRUE(LogOn());
}

TEST_F(RealServerTest, DirectoryCommands) {
  ASSERT_TRUE(LogOn());
  EXPECT_EQ(client.MakeDirectory("reports"), 0);
  EXPECT_TRUE(fs::is_directory(server.Home() / "reports"));
  EXPECT_EQ(client.MakeDirectory("reports"), 1);  // exists already

  EXPECT_EQ(client.ChangeWorkingDirectory("reports"), 0);
  EXPECT_EQ(client.PrintWorkingDirectory(), 0);
  EXPECT_EQ(LastReply(), "257 \"/reports\" is the current directory.");
  EXPECT_EQ(client.ChangeToParentDirectory(), 0);
  EXPECT_EQ(client.PrintWorkingDirectory(), 0);
  EXPECT_EQ(LastReply(), "257 \"/\" is the current directory.");
  EXPECT_EQ(client.ChangeWorkingDirectory("missing"), 1);

  EXPECT_EQ(client.RemoveDirectory("reports"), 0);
  EXPECT_FALSE(fs::exists(server.Home() / "reports"));
  EXPECT_EQ(client.RemoveDirectory("reports"), 1);
  // The three refusals above came back as results of 1. A server's "no" is not reported to the
  // observers as an error.
  EXPECT_TRUE(log.errors.empty());
}

TEST_F(RealServerTest, FileCommands) {
  WriteFile(server.Home() / "data.bin", std::string(1234, 'd'));
  ASSERT_TRUE(LogOn());

  // Starts at a value no file can have, so 1234 and the later 0 must both come from the client. A
  // refused SIZE resets the number instead of leaving the last file's size in it.
  std::int64_t size = -1;
  EXPECT_EQ(client.FileSize("data.bin", size), 0);
  EXPECT_EQ(size, 1234);
  EXPECT_EQ(client.FileSize("missing.bin", size), 1);
  EXPECT_EQ(size, 0);

  EXPECT_EQ(client.Rename("data.bin", "renamed.bin"), 0);
  EXPECT_FALSE(fs::exists(server.Home() / "data.bin"));
  EXPECT_TRUE(fs::exists(server.Home() / "renamed.bin"));
  EXPECT_EQ(client.Rename("data.bin", "again.bin"), 1);
  EXPECT_EQ(log.commands.back(), "RNFR data.bin");  // no RNTO after the refusal

  EXPECT_EQ(client.Delete("renamed.bin"), 0);
  EXPECT_FALSE(fs::exists(server.Home() / "renamed.bin"));
  EXPECT_EQ(client.Delete("renamed.bin"), 1);
}

TEST_F(RealServerTest, ModificationTime) {
  const fs::path file = server.Home() / "dated.txt";
  WriteFile(file, "old");
  // tm_year counts from 1900 and tm_mon from 0, so 124, 2 and 5 mean 5 March 2024. The seconds
  // stay 0 from the initialisation, which gives "20240305143000" below.
  std::tm stamp{};
  stamp.tm_year = 124;
  stamp.tm_mon = 2;
  stamp.tm_mday = 5;
  stamp.tm_hour = 14;
  stamp.tm_min = 30;
  // The server answers in UTC, so the stamp is converted as UTC too. A local conversion would
  // shift the expected hour by the time zone of the machine.
  const std::time_t when = peltools::test::utcTimeOf(stamp);
  ASSERT_TRUE(peltools::test::SetFileTime(file, when));
  ASSERT_TRUE(LogOn());

  std::string text;
  EXPECT_EQ(client.FileModificationTime("dated.txt", text), 0);
  EXPECT_EQ(text, "20240305143000");
  std::tm parts{};
  EXPECT_EQ(client.FileModificationTime("dated.txt", parts), 0);
  EXPECT_EQ(parts.tm_year, 124);
  EXPECT_EQ(parts.tm_mon, 2);
  EXPECT_EQ(parts.tm_mday, 5);
  EXPECT_EQ(parts.tm_hour, 14);
  EXPECT_EQ(parts.tm_min, 30);
  // A missing file gives -1 here, not the 1 of the other refused commands, and the text from the
  // earlier call is emptied.
  EXPECT_EQ(client.FileModificationTime("missing.txt", text), -1);
  EXPECT_EQ(text, "");
}

TEST_F(RealServerTest, InformationCommands) {
  ASSERT_TRUE(LogOn());
  EXPECT_EQ(client.Noop(), 0);
  EXPECT_EQ(client.System(), 0);
  EXPECT_EQ(LastReply(), "215 UNIX Type: L8");
  EXPECT_EQ(client.Allocate(100), 0);

  EXPECT_EQ(client.Help(""), 0);
  EXPECT_EQ(log.codes.back(), "214");
  EXPECT_NE(LastReply().find("\r\n"), std::string::npos);  // a multi-line reply, read whole
  EXPECT_EQ(client.Help("CWD"), 0);
  EXPECT_NE(LastReply().find("CWD"), std::string::npos);

  EXPECT_EQ(client.Status(""), 0);
  EXPECT_EQ(log.codes.back(), "211");
  // The last line of a multi-line reply starts with the code and a space. Finding it after a line
  // break shows that the client read to the end of the reply.
  EXPECT_NE(LastReply().find("\r\n211 "), std::string::npos);

  WriteFile(server.Home() / "listed.txt", "x");
  // With a path the server lists the folder inside its reply on the control connection, so no data
  // connection is opened.
  EXPECT_EQ(client.Status("/"), 0);
  EXPECT_EQ(log.codes.back(), "213");
  EXPECT_NE(LastReply().find("listed.txt"), std::string::npos);

  // The replies were read in step: the connection still answers the next command.
  EXPECT_EQ(client.Noop(), 0);
  EXPECT_EQ(log.codes.back(), "200");
  EXPECT_EQ(client.Logout(), 0);
  EXPECT_EQ(log.codes.back(), "221");
}

TEST_F(RealServerTest, InjectedCommandNeverReachesTheServer) {
  WriteFile(server.Home() / "victim.txt", "keep me");
  ASSERT_TRUE(LogOn());
  // Sent as it stands, the line break would end the CWD and make the rest a second command. The
  // client returns -1 before anything is written.
  EXPECT_EQ(client.ChangeWorkingDirectory("/\r\nDELE victim.txt"), -1);
  // The length is given because a plain literal would stop at the zero byte: 4 characters up to
  // the line feed and 15 for the DELE text make 19.
  EXPECT_EQ(client.Delete(std::string("x\0\r\nDELE victim.txt", 19)), -1);
  // The server handles commands in order, so once this NOOP is answered, a DELE that had slipped
  // through would already have removed the file.
  EXPECT_EQ(client.Noop(), 0);
  EXPECT_TRUE(fs::exists(server.Home() / "victim.txt"));
  EXPECT_EQ(log.errors.size(), 2u);
}

TEST_F(RealServerTest, ClientDestroyedWhileConnectedQuits) {
  {
    CFTPClient scoped(new nsSocket::CBlockingSocket, 5, 2048, 0);
    RecordingObserver transcript;
    scoped.AttachObserver(&transcript);
    ASSERT_TRUE(scoped.Login(Named()));
    // The transcript was declared after the client and is destroyed before it. Without this call
    // the client's destructor would still hold a pointer to a dead observer.
    scoped.DetachObserver(&transcript);
  }
  // The server logged the QUIT of that session.
  for (int i = 0; i < 100 && server.Log().find("QUIT") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The loop above gives up after 100 waits of 20 ms, about two seconds, because the server writes
  // its log in its own time.
  EXPECT_NE(server.Log().find("QUIT"), std::string::npos) << server.Log();
}

}  // namespace
