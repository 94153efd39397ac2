// Service commands against a scripted server: the exact command texts, the
// results, and what the members read out of the replies.
#include <gtest/gtest.h>
#include <peltools/FTPClient.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "net/ftp/ControlTestSupport.h"

namespace {

using nsFTP::CFTPClient;
using nsFTP::CRepresentation;
using nsFTP::CType;
using Strings = std::vector<std::string>;

using ServiceCommandTest = peltools::test::ScriptedSessionTest;

TEST_F(ServiceCommandTest, CommandTextsAndResults) {
  const int recordSize = 10;
  struct {
    const char* name;
    std::function<int(CFTPClient&)> call;
    Strings replies;
    Strings commands;
    int result;
  } cases[] = {
      {"ABOR", [](CFTPClient& c) { return c.Abort(); }, {"226 aborted"}, {"ABOR"}, 0},
      {"ALLO", [](CFTPClient& c) { return c.Allocate(100); }, {"202 no need"}, {"ALLO 100"}, 0},
      {"ALLO R",
       [&](CFTPClient& c) { return c.Allocate(100, &recordSize); },
       {"200 ok"},
       {"ALLO 100 R 10"},
       0},
      {"CDUP", [](CFTPClient& c) { return c.ChangeToParentDirectory(); }, {"250 up"}, {"CDUP"}, 0},
      {"CWD",
       [](CFTPClient& c) { return c.ChangeWorkingDirectory("/pub/data"); },
       {"550 no such folder"},
       {"CWD /pub/data"},
       1},
      {"PWD", [](CFTPClient& c) { return c.PrintWorkingDirectory(); }, {"257 \"/\""}, {"PWD"}, 0},
      {"MKD",
       [](CFTPClient& c) { return c.MakeDirectory("new dir"); },
       {"257 created"},
       {"MKD new dir"},
       0},
      {"RMD", [](CFTPClient& c) { return c.RemoveDirectory("old"); }, {"450 busy"}, {"RMD old"}, 1},
      {"DELE", [](CFTPClient& c) { return c.Delete("a.txt"); }, {"250 deleted"}, {"DELE a.txt"}, 0},
      {"STRU F",
       [](CFTPClient& c) { return c.FileStructure(nsFTP::CStructure::File()); },
       {"200 ok"},
       {"STRU F"},
       0},
      {"STRU R",
       [](CFTPClient& c) { return c.FileStructure(nsFTP::CStructure::Record()); },
       {"504 no"},
       {"STRU R"},
       1},
      {"STRU P",
       [](CFTPClient& c) { return c.FileStructure(nsFTP::CStructure::Page()); },
       {"504 no"},
       {"STRU P"},
       1},
      {"MODE S",
       [](CFTPClient& c) { return c.TransferMode(nsFTP::CTransferMode::Stream()); },
       {"200 ok"},
       {"MODE S"},
       0},
      {"MODE B",
       [](CFTPClient& c) { return c.TransferMode(nsFTP::CTransferMode::Block()); },
       {"504 no"},
       {"MODE B"},
       1},
      {"MODE C",
       [](CFTPClient& c) { return c.TransferMode(nsFTP::CTransferMode::Compressed()); },
       {"504 no"},
       {"MODE C"},
       1},
      {"HELP",
       [](CFTPClient& c) { return c.Help(""); },
       {"214-help\r\n CWD\r\n214 end"},
       {"HELP"},
       0},
      {"HELP topic",
       [](CFTPClient& c) { return c.Help("SITE"); },
       {"214 SITE help"},
       {"HELP SITE"},
       0},
      {"STAT", [](CFTPClient& c) { return c.Status(""); }, {"211 status"}, {"STAT"}, 0},
      {"STAT path",
       [](CFTPClient& c) { return c.Status("/pub"); },
       {"213 listing"},
       {"STAT /pub"},
       0},
      {"SITE",
       [](CFTPClient& c) { return c.SiteParameters("CHMOD 644 a"); },
       {"200 done"},
       {"SITE CHMOD 644 a"},
       0},
      {"SMNT",
       [](CFTPClient& c) { return c.StructureMount("/mnt"); },
       {"502 not implemented"},
       {"SMNT /mnt"},
       1},
      {"REIN", [](CFTPClient& c) { return c.Reinitialize(); }, {"120 soon"}, {"REIN"}, -1},
      {"SYST", [](CFTPClient& c) { return c.System(); }, {"215 UNIX Type: L8"}, {"SYST"}, 0},
      {"NOOP", [](CFTPClient& c) { return c.Noop(); }, {"200 ok"}, {"NOOP"}, 0},
      {"RNFR RNTO",
       [](CFTPClient& c) { return c.Rename("a", "b"); },
       {"350 go on", "250 renamed"},
       {"RNFR a", "RNTO b"},
       0},
      {"RNTO refused",
       [](CFTPClient& c) { return c.Rename("a", "b"); },
       {"350 go on", "553 no"},
       {"RNFR a", "RNTO b"},
       1},
      {"RNFR refused",
       [](CFTPClient& c) { return c.Rename("a", "b"); },
       {"550 no such file"},
       {"RNFR a"},
       1},
      {"RNFR transient",
       [](CFTPClient& c) { return c.Rename("a", "b"); },
       {"450 busy"},
       {"RNFR a"},
       1},
      {"RNFR 2xx", [](CFTPClient& c) { return c.Rename("a", "b"); }, {"250 odd"}, {"RNFR a"}, -1},
  };
  ASSERT_TRUE(LogOn());
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& r : c.replies) server.Reply(r);
    EXPECT_EQ(c.call(client), c.result);
    const Strings all = CommandsAfterLogon();
    EXPECT_EQ(Strings(all.begin() + static_cast<long>(std::min(seen, all.size())), all.end()),
              c.commands);
    seen = all.size();
    EXPECT_TRUE(log.errors.empty());
  }
  EXPECT_TRUE(client.IsConnected());
}

TEST_F(ServiceCommandTest, FileSizeReadsTheNumberWhateverTheCode) {
  struct {
    std::string sizeReply;
    std::int64_t size;
    int result;
  } cases[] = {
      {"213 4096", 4096, 0},      {"213 5000000000", 5000000000L, 0},  // over 4 GiB
      {"550 No such file", 0, 1}, {"213", 0, 0},
      {"213 12", 12, 0},          {"150 17 odd", 17, -1},
  };
  ASSERT_TRUE(LogOn());
  server.Reply("200 binary");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sizeReply);
    server.Reply(c.sizeReply);
    std::int64_t size = -7;
    EXPECT_EQ(client.FileSize("data.bin", size), c.result);
    EXPECT_EQ(size, c.size);
  }
  // The type is set once: the server keeps it.
  const Strings commands = CommandsAfterLogon();
  ASSERT_EQ(commands.size(), 7u);
  EXPECT_EQ(commands[0], "TYPE I");
  EXPECT_EQ(commands[1], "SIZE data.bin");
  EXPECT_EQ(commands[2], "SIZE data.bin");
}

// SIZE needs the Image type. TYPE I goes out only while the type is not
// known to be Image: again after a refusal or another type, never twice in a
// row; TYPE's own refusal does not stop SIZE.
TEST_F(ServiceCommandTest, FileSizeSetsTheImageTypeOnlyWhenItIsNotSet) {
  ASSERT_TRUE(LogOn());
  struct {
    const char* typeReply;  // nullptr: no TYPE expected
    const char* before;     // a representation set before, or nullptr
  } cases[] = {
      {"500 TYPE refused", nullptr},
      {"200 binary", nullptr},
      {nullptr, nullptr},
      {nullptr, nullptr},
      {"200 binary", "A"},
  };
  std::size_t expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typeReply != nullptr ? c.typeReply : "no TYPE");
    if (c.before != nullptr) {
      server.Reply("200 ascii");
      ASSERT_EQ(client.RepresentationType(CRepresentation(CType::ASCII()), 0), 0);
      ++expected;
    }
    if (c.typeReply != nullptr) server.Reply(c.typeReply);
    server.Reply("213 12");
    std::int64_t size = 0;
    EXPECT_EQ(client.FileSize("data.bin", size), 0);
    EXPECT_EQ(size, 12);
    expected += c.typeReply != nullptr ? 2 : 1;
    const Strings commands = CommandsAfterLogon();
    ASSERT_EQ(commands.size(), expected);
    EXPECT_EQ(commands[expected - 1], "SIZE data.bin");
    if (c.typeReply != nullptr) {
      EXPECT_EQ(commands[expected - 2], "TYPE I");
    }
  }
}

TEST_F(ServiceCommandTest, FileSizeWithoutReplyLeavesSizeAlone) {
  ASSERT_TRUE(LogOn());
  server.Reply("200 binary");
  server.Reply("hello");  // no valid code: no reply to read the size from
  std::int64_t size = -7;
  EXPECT_EQ(client.FileSize("data.bin", size), -1);
  EXPECT_EQ(size, -7);
}

TEST_F(ServiceCommandTest, ModificationTimeText) {
  struct {
    std::string reply;
    std::string time;
    int result;
  } cases[] = {
      {"213 20240305143000.123", "20240305143000", 0},
      {"213 20240305143000", "20240305143000", 0},
      {"213 202403051430", "", -1},      // 12 digits
      {"213 2024030514300000", "", -1},  // 16 digits
      {"550 no such file", "", -1},
      {"550 20240305143000", "20240305143000", 1},
  };
  ASSERT_TRUE(LogOn());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    server.Reply(c.reply);
    std::string time = "stale";
    EXPECT_EQ(client.FileModificationTime("a.txt", time), c.result);
    EXPECT_EQ(time, c.time);
  }
  EXPECT_EQ(CommandsAfterLogon().front(), "MDTM a.txt");
}

TEST_F(ServiceCommandTest, ModificationTimeBrokenDown) {
  ASSERT_TRUE(LogOn());
  server.Reply("213 20240305143009.123");
  std::tm time{};
  time.tm_wday = 3;
  time.tm_isdst = 1;
  EXPECT_EQ(client.FileModificationTime("a.txt", time), 0);
  EXPECT_EQ(time.tm_year, 124);
  EXPECT_EQ(time.tm_mon, 2);
  EXPECT_EQ(time.tm_mday, 5);
  EXPECT_EQ(time.tm_hour, 14);
  EXPECT_EQ(time.tm_min, 30);
  EXPECT_EQ(time.tm_sec, 9);
  EXPECT_EQ(time.tm_wday, 0);
  EXPECT_EQ(time.tm_yday, 0);
  EXPECT_EQ(time.tm_isdst, 0);

  server.Reply("213 202403051430");
  time.tm_year = 99;
  EXPECT_EQ(client.FileModificationTime("a.txt", time), -1);
  EXPECT_EQ(time.tm_year, 0);
  EXPECT_EQ(time.tm_mday, 0);
}

TEST_F(ServiceCommandTest, LogoutClosesOnlyWhenAReplyArrives) {
  ASSERT_TRUE(LogOn());
  server.Reply("hello");  // not a valid reply
  EXPECT_EQ(client.Logout(), -1);
  EXPECT_TRUE(client.IsConnected());
  server.Reply("221 bye");
  EXPECT_EQ(client.Logout(), 0);
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(CommandsAfterLogon(), (Strings{"QUIT", "QUIT"}));
  EXPECT_EQ(client.Logout(), -1);  // nothing can be sent now
}

TEST_F(ServiceCommandTest, LogoutWithRefusalStillCloses) {
  ASSERT_TRUE(LogOn());
  server.Reply("500 what");
  EXPECT_EQ(client.Logout(), 1);
  EXPECT_FALSE(client.IsConnected());
}

TEST_F(ServiceCommandTest, CommandsNeedAConnection) {
  std::int64_t size = 3;
  std::string time = "x";
  EXPECT_EQ(client.Noop(), -1);
  EXPECT_EQ(client.Abort(), -1);
  EXPECT_EQ(client.FileSize("a", size), -1);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(client.FileModificationTime("a", time), -1);
  EXPECT_EQ(time, "");
  EXPECT_EQ(client.Logout(), -1);
  EXPECT_TRUE(log.errors.empty());
  EXPECT_TRUE(log.commands.empty());
}

TEST_F(ServiceCommandTest, SizeLeavesTheServerInImageType) {
  // After SIZE the server is in binary mode; a listing in ASCII must set the
  // type again, and an Image transfer need not.
  ASSERT_TRUE(LogOn());
  server.Reply("200 binary");
  server.Reply("213 5");
  std::int64_t size = 0;
  ASSERT_EQ(client.FileSize("a", size), 0);

  server.Reply("200 ascii");
  server.Reply(server.PasvReply());
  server.Answer().Send("150 listing").Data("a\r\n").Send("226 done");
  std::vector<std::string> lines;
  EXPECT_TRUE(client.List("", lines, true));
  EXPECT_EQ(lines, Strings{"a"});
  const Strings commands = CommandsAfterLogon();
  ASSERT_GE(commands.size(), 4u);
  EXPECT_EQ(commands[2].substr(0, 6), "TYPE A");
  EXPECT_EQ(commands[3], "PASV");
}

}  // namespace
