// Exact dialogues of FEAT, EPSV, EPRT, MLSD and MLST against a scripted
// server: when EPSV goes out and when PASV takes over, replies that name no
// usable port, servers without FEAT, machine listings with odd facts, and
// IPv6 control and data connections on ::1.
#include <gtest/gtest.h>
#include <peltools/FTPClient.h>

#include <iterator>
#include <string>
#include <vector>

#include "net/ftp/ControlTestSupport.h"

namespace {

using nsFTP::CFTPClient;
using nsFTP::CFTPFileStatus;
using nsFTP::CReply;
using Strings = std::vector<std::string>;
using Entries = std::vector<nsSP::RCIPtr<CFTPFileStatus>>;

class ExtendedScriptTest : public peltools::test::ScriptedSessionTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Listening());
    ASSERT_TRUE(LogOn());
  }

  // One LIST answered over the data connection the last passive reply
  // announced.
  void ScriptList() {
    server.Answer().Send("150 here").Data("-rw-r--r-- 1 a b 3 Mar 3 2011 x\r\n").Send("226 done");
  }
};

TEST_F(ExtendedScriptTest, ExtendedPassiveWhenOn) {
  client.SetExtendedPassive(true);
  server.Reply(server.EpsvReply());
  ScriptList();
  Entries entries;
  ASSERT_TRUE(client.List("", entries, true)) << log.errors.size();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]->Name(), "x");
  EXPECT_EQ(CommandsAfterLogon(), (Strings{"EPSV", "LIST"}));
  EXPECT_TRUE(server.Problems().empty());
}

// A host that never turns it on sees PASV alone, as before.
TEST_F(ExtendedScriptTest, PassiveAloneByDefault) {
  EXPECT_FALSE(client.IsExtendedPassive());
  server.Reply(server.PasvReply());
  ScriptList();
  Entries entries;
  ASSERT_TRUE(client.List("", entries, true));
  EXPECT_EQ(CommandsAfterLogon(), (Strings{"PASV", "LIST"}));
}

// 5xx: PASV now, and for every later data connection of this control
// connection; a new logon asks EPSV again.
TEST_F(ExtendedScriptTest, RefusedExtendedPassiveFallsBackForTheConnection) {
  client.SetExtendedPassive(true);
  server.Reply("500 EPSV not understood");
  server.Reply(server.PasvReply());
  ScriptList();
  server.Reply(server.PasvReply());
  ScriptList();
  Entries entries;
  ASSERT_TRUE(client.List("", entries, true));
  ASSERT_TRUE(client.List("", entries, true));
  EXPECT_EQ(CommandsAfterLogon(), (Strings{"EPSV", "PASV", "LIST", "PASV", "LIST"}));
  EXPECT_TRUE(log.errors.empty());

  server.Answer().Send("221 bye").Close();
  ASSERT_TRUE(LogOn());
  server.Reply(server.EpsvReply());
  ScriptList();
  ASSERT_TRUE(client.List("", entries, true));
  EXPECT_EQ(CommandsAfterLogon(), (Strings{"EPSV", "LIST"}));
}

// 4xx is no refusal: this data connection fails, the next one asks EPSV again.
TEST_F(ExtendedScriptTest, TransientExtendedPassiveFailureIsNoRefusal) {
  client.SetExtendedPassive(true);
  server.Reply("425 Cannot open data connection");
  server.Reply(server.EpsvReply());
  ScriptList();
  Entries entries;
  EXPECT_FALSE(client.List("", entries, true));
  ASSERT_TRUE(client.List("", entries, true));
  EXPECT_EQ(CommandsAfterLogon(), (Strings{"EPSV", "EPSV", "LIST"}));
}

// A 229 that names no usable port ends the data connection with an error;
// no PASV, no data command, and the connection stays usable.
TEST_F(ExtendedScriptTest, UnusableExtendedPassiveReplies) {
  client.SetExtendedPassive(true);
  const char* replies[] = {
      "229 Entering Extended Passive Mode (|||0|)",
      "229 Entering Extended Passive Mode (|||65536|)",
      "229 Entering Extended Passive Mode (|||123456|)",
      "229 Entering Extended Passive Mode (||||)",
      "229 Entering Extended Passive Mode (|||12a|)",
      "229 Entering Extended Passive Mode (|||6446|",
      "229 Entering Extended Passive Mode (|||6446!)",
      "229 Entering Extended Passive Mode (1116446|)",
      "229 Entering Extended Passive Mode (|1|127.0.0.1|6446|)",
      "229 Entering Extended Passive Mode",
      "229 (",
  };
  for (const char* reply : replies) {
    SCOPED_TRACE(reply);
    log.errors.clear();
    server.Reply(reply);
    Entries entries;
    EXPECT_FALSE(client.List("", entries, true));
    EXPECT_TRUE(log.HasError("EPSV reply names no port")) << log.errors.size();
  }
  EXPECT_EQ(CommandsAfterLogon(), Strings(std::size(replies), "EPSV"));
  server.Reply("200 ok");
  EXPECT_EQ(client.Noop(), 0);
}

TEST_F(ExtendedScriptTest, ExtendedPassiveReplyParsing) {
  const struct {
    const char* reply;
    int result;
    unsigned short port;
  } cases[] = {
      {"229 Entering Extended Passive Mode (|||6446|)", 0, 6446},
      {"229 Entering Extended Passive Mode (!!!1!) and more", 0, 1},
      {"229 (###65535#)", 0, 65535},
      {"229 (|||00021|)", 0, 21},
      {"229 (|||0|)", -1, 9},
      {"229 (   6446 )", -1, 9},
      {"229 (|||6446|) (|||7|)", 0, 6446},
      {"229 (|||-1|)", -1, 9},
      {"500 no", 1, 9},
      {"425 later", 1, 9},
      {"150 odd", -1, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    server.Reply(c.reply);
    unsigned short port = 9;
    EXPECT_EQ(client.ExtendedPassive(port), c.result);
    EXPECT_EQ(port, c.port);
  }
  EXPECT_EQ(CommandsAfterLogon(), Strings(std::size(cases), "EPSV"));
}

TEST_F(ExtendedScriptTest, ExtendedDataPortTexts) {
  nsSocket::CSocketAddress six;
  ASSERT_TRUE(nsSocket::CSocketAddress::FromText("2001:db8::5", 1025, six));
  server.Reply("200 ok");
  EXPECT_EQ(client.ExtendedDataPort(six), 0);
  server.Reply("522 Network protocol not supported, use (1)");
  EXPECT_EQ(client.ExtendedDataPort(nsSocket::CSockAddr("10.0.0.5", 65535)), 1);
  EXPECT_EQ(CommandsAfterLogon(),
            (Strings{"EPRT |2|2001:db8::5|1025|", "EPRT |1|10.0.0.5|65535|"}));
}

TEST_F(ExtendedScriptTest, FeaturesAskedOncePerLogon) {
  server.ReplyRaw(
      "211-Features:\r\n EPSV\r\n MLST type*;size*;modify*;perm*;\r\n  UTF8\r\n\r\n MDTM\r\n"
      "211 End\r\n");
  std::string parameters;
  EXPECT_TRUE(client.HasFeature("mlst", &parameters));
  EXPECT_EQ(parameters, "type*;size*;modify*;perm*;");
  EXPECT_TRUE(client.HasFeature("EPSV", &parameters));
  EXPECT_EQ(parameters, "");
  EXPECT_TRUE(client.HasFeature("Utf8"));
  EXPECT_FALSE(client.HasFeature("MLSD"));
  EXPECT_FALSE(client.HasFeature("MLS"));
  Strings features;
  ASSERT_TRUE(client.Features(features));
  EXPECT_EQ(features, (Strings{"EPSV", "MLST type*;size*;modify*;perm*;", "UTF8", "MDTM"}));
  EXPECT_EQ(CommandsAfterLogon(), Strings{"FEAT"});

  // The next logon may reach another server: FEAT is asked again.
  server.Answer().Send("221 bye").Close();
  ASSERT_TRUE(LogOn());
  server.Reply("211 No features");
  EXPECT_FALSE(client.HasFeature("MLST"));
  EXPECT_FALSE(client.HasFeature("EPSV"));
  EXPECT_EQ(CommandsAfterLogon(), Strings{"FEAT"});
}

TEST_F(ExtendedScriptTest, ServerWithoutFeat) {
  server.Reply("500 FEAT not understood");
  EXPECT_FALSE(client.HasFeature("MLST"));
  Strings features{"stale"};
  EXPECT_TRUE(client.Features(features));
  EXPECT_TRUE(features.empty());
  EXPECT_EQ(CommandsAfterLogon(), Strings{"FEAT"});
  EXPECT_TRUE(log.errors.empty());
}

TEST(ExtendedFeatures, NotConnected) {
  CFTPClient client(new nsSocket::CBlockingSocket, 1, 2048, 0);
  Strings features{"x"};
  EXPECT_FALSE(client.Features(features));
  EXPECT_TRUE(features.empty());
  EXPECT_FALSE(client.HasFeature("MLST"));
}

TEST_F(ExtendedScriptTest, MachineListingWithOddFacts) {
  server.Reply(server.PasvReply());
  server.Answer()
      .Send("150 listing")
      .Data(
          "type=cdir;perm=el;modify=20240101000000; /pub\r\n"
          "type=pdir;perm=el; ..\r\n"
          "Size=12;TYPE=File;Modify=20240305143000.5;UNIQUE=801U2;Perm=r; a b;c.txt\r\n"
          "x.new=1;type=dir;perm=flcdmpe; sub dir\r\n"
          "broken-line-without-name\r\n"
          "type=file;size=7; unfinished")
      .Send("226 done");
  Entries entries;
  ASSERT_TRUE(client.MachineList("/pub", entries, true));
  EXPECT_EQ(CommandsAfterLogon(), (Strings{"PASV", "MLSD /pub"}));
  // The last line, without a line end, counts like any other.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0]->Name(), "a b;c.txt");
  EXPECT_EQ(entries[0]->Path(), "/pub");
  EXPECT_EQ(entries[0]->Size(), 12);
  EXPECT_EQ(entries[0]->MTime(), 1709649000);
  EXPECT_EQ(entries[0]->MTimeType(), CFTPFileStatus::mttExact);
  EXPECT_EQ(entries[0]->ID(), "801U2");
  EXPECT_TRUE(entries[0]->IsRetrPossible());
  EXPECT_EQ(entries[1]->Name(), "sub dir");
  EXPECT_TRUE(entries[1]->IsCwdPossible());
  EXPECT_FALSE(entries[1]->IsRetrPossible());
  EXPECT_EQ(entries[2]->Name(), "unfinished");
  EXPECT_EQ(entries[2]->Size(), 7);
}

TEST_F(ExtendedScriptTest, MachineListingRefused) {
  server.Reply(server.PasvReply());
  server.Reply("500 MLSD not understood");
  Entries entries(1, nsSP::RCIPtr<CFTPFileStatus>(new CFTPFileStatus));
  EXPECT_FALSE(client.MachineList("", entries, true));
  EXPECT_EQ(entries.size(), 1u);  // untouched
  EXPECT_EQ(CommandsAfterLogon(), (Strings{"PASV", "MLSD"}));
}

TEST_F(ExtendedScriptTest, MachineStatus) {
  server.ReplyRaw(
      "250-Listing /pub/a b.txt\r\n"
      " type=file;size=10;modify=20240305143000;perm=adfrw; /pub/a b.txt\r\n"
      "250 End\r\n");
  CFTPFileStatus status;
  ASSERT_EQ(client.MachineStatus("/pub/a b.txt", status), 0);
  EXPECT_EQ(status.Name(), "/pub/a b.txt");
  EXPECT_EQ(status.Path(), "/pub/a b.txt");
  EXPECT_EQ(status.Size(), 10);
  EXPECT_EQ(status.MTime(), 1709649000);
  EXPECT_TRUE(status.IsRetrPossible());

  CFTPFileStatus untouched;
  untouched.Name() = "keep";
  const struct {
    const char* reply;
    int result;
  } failures[] = {
      {"550 No such file\r\n", 1},
      {"250 Listing without entry\r\n", -1},
      {"250-Listing\r\nno leading space\r\n250 End\r\n", -1},
      {"250-Listing\r\n type=file;\r\n250 End\r\n", -1},
      {"500 MLST not understood\r\n", 1},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.reply);
    server.ReplyRaw(f.reply);
    EXPECT_EQ(client.MachineStatus("x", untouched), f.result);
    EXPECT_EQ(untouched.Name(), "keep");
  }
  Strings expected{"MLST /pub/a b.txt"};
  expected.insert(expected.end(), std::size(failures), "MLST x");
  EXPECT_EQ(CommandsAfterLogon(), expected);
}

// ---- IPv6 ---------------------------------------------------------------------

class Ipv6ScriptTest : public ::testing::Test {
 protected:
  Ipv6ScriptTest() : client(new nsSocket::CBlockingSocket, 2, 2048, 0) {
    client.AttachObserver(&log);
  }
  void SetUp() override {
    ASSERT_TRUE(server.Listening()) << "no IPv6 loopback";
    server.Reply("220 ready");
    server.Reply("230 logged on");
    server.Reply("250 root");
    ASSERT_TRUE(client.Login(nsFTP::CLogonInfo("::1", server.Port(), "anonymous", "")));
    logon = server.Commands().size();
  }
  Strings After() const {
    const Strings all = server.Commands();
    return Strings(all.begin() + static_cast<long>(logon), all.end());
  }

  peltools::test::RecordingObserver log;
  CFTPClient client;
  peltools::test::ScriptedFtpServer server{"::1"};
  std::size_t logon = 0;
};

// On IPv6 EPSV is asked without being turned on; PASV serves after a refusal.
TEST_F(Ipv6ScriptTest, PassiveAsksExtendedFirst) {
  server.Reply(server.EpsvReply());
  server.Answer().Send("150 here").Data("a\r\n").Send("226 done");
  server.Reply("522 use PASV");
  server.Reply(server.PasvReply());  // the address in it is not used
  server.Answer().Send("150 here").Data("b\r\n").Send("226 done");
  Strings lines;
  ASSERT_TRUE(client.NameList("", lines, true));
  EXPECT_EQ(lines, Strings{"a"});
  ASSERT_TRUE(client.NameList("", lines, true));
  EXPECT_EQ(lines, Strings{"b"});
  EXPECT_EQ(After(), (Strings{"EPSV", "NLST", "EPSV", "PASV", "NLST"}));
  EXPECT_TRUE(server.Problems().empty());
}

TEST_F(Ipv6ScriptTest, ActiveModeAnnouncesWithEprt) {
  server.Reply("200 EPRT ok");
  server.Answer().Send("150 here").Data("c\r\n").Send("226 done");
  Strings lines;
  ASSERT_TRUE(client.NameList("", lines, false)) << (log.errors.empty() ? "" : log.errors[0]);
  EXPECT_EQ(lines, Strings{"c"});
  const Strings commands = After();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].rfind("EPRT |2|::1|", 0), 0u) << commands[0];
  EXPECT_EQ(commands[1], "NLST");
  EXPECT_TRUE(server.Problems().empty());
}

TEST(Ipv6Logon, FamilyChoice) {
  peltools::test::ScriptedFtpServer server("::1");
  ASSERT_TRUE(server.Listening());
  peltools::test::RecordingObserver log;
  CFTPClient client(new nsSocket::CBlockingSocket, 1, 2048, 0);
  client.AttachObserver(&log);
  // IPv4 only: "::1" has no IPv4 address.
  client.SetAddressFamily(nsSocket::T_enFamily::IPv4);
  EXPECT_FALSE(client.Login(nsFTP::CLogonInfo("::1", server.Port(), "anonymous", "")));
  EXPECT_TRUE(log.HasError("GetHostByName error"));
  EXPECT_EQ(server.Connections(), 0);

  client.SetAddressFamily(nsSocket::T_enFamily::IPv6);
  server.Reply("220 ready");
  server.Reply("230 logged on");
  server.Reply("250 root");
  EXPECT_TRUE(client.Login(nsFTP::CLogonInfo("::1", server.Port(), "anonymous", "")));
  server.Reply("221 bye");
}

}  // namespace
