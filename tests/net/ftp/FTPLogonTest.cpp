// Logon: firewall kinds, logon data and every logon sequence against a
// scripted server (which plays the firewall where there is one).
#include <gtest/gtest.h>
#include <peltools/FTPClient.h>

#include <string>
#include <vector>

#include "net/ftp/ControlTestSupport.h"

namespace {

using nsFTP::CFirewallType;
using nsFTP::CLogonInfo;
using FwType = nsFTP::CFirewallType::T_enFirewallType;
using peltools::test::ScriptedSessionTest;
using Strings = std::vector<std::string>;

TEST(FirewallTypeTest, NamesOfEveryType) {
  struct {
    CFirewallType type;
    int value;
    const char* display;
    const char* storage;
  } cases[] = {
      {CFirewallType::None(), 0, "no firewall", "NO_FIREWALL"},
      {CFirewallType::SiteHostName(), 1, "SITE hostname", "SITE_HOSTNAME"},
      {CFirewallType::UserAfterLogon(), 2, "USER after logon", "USER_AFTER_LOGON"},
      {CFirewallType::ProxyOpen(), 3, "proxy OPEN", "PROXY_OPEN"},
      {CFirewallType::Transparent(), 4, "Transparent", "TRANSPARENT"},
      {CFirewallType::UserWithNoLogon(), 5, "USER with no logon", "USER_WITH_NO_LOGON"},
      {CFirewallType::UserFireIDatRemotehost(), 6, "USER fireID@remotehost",
       "USER_FIREID@REMOTEHOST"},
      {CFirewallType::UserRemoteIDatRemoteHostFireID(), 7, "USER remoteID@remotehost fireID",
       "USER_REMOTEID@REMOTEHOST_FIREID"},
      {CFirewallType::UserRemoteIDatFireIDatRemoteHost(), 8, "USER remoteID@fireID@remotehost",
       "USER_REMOTEID@FIREID@REMOTEHOST"},
  };
  std::vector<CFirewallType> all{CFirewallType::ProxyOpen()};  // replaced, not appended to
  CFirewallType::GetAllTypes(all);
  ASSERT_EQ(all.size(), 9u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    EXPECT_EQ(static_cast<int>(c.type.AsEnum()), c.value);
    EXPECT_EQ(c.type.AsDisplayString(), c.display);
    EXPECT_EQ(c.type.AsStorageString(), c.storage);
    EXPECT_TRUE(all[static_cast<std::size_t>(c.value)] == c.type);
    EXPECT_TRUE(c.type == static_cast<FwType>(c.value));
    EXPECT_FALSE(c.type != static_cast<FwType>(c.value));
  }
  EXPECT_TRUE(CFirewallType::None() != CFirewallType::ProxyOpen());
}

TEST(LogonInfoTest, DefaultsAndSetters) {
  const CLogonInfo defaults;
  EXPECT_EQ(defaults.Hostname(), "");
  EXPECT_EQ(defaults.Hostport(), 21);
  EXPECT_EQ(defaults.Username(), "anonymous");
  EXPECT_EQ(defaults.Password(), "");
  EXPECT_EQ(defaults.Account(), "");
  EXPECT_EQ(defaults.FwHost(), "");
  EXPECT_EQ(defaults.FwUsername(), "");
  EXPECT_EQ(defaults.FwPassword(), "");
  EXPECT_EQ(defaults.FwPort(), 21);
  EXPECT_TRUE(defaults.FwType() == CFirewallType::None());

  CLogonInfo info("ftp.example", 2121, "anna", "pw", "acct", "fw.example", "fwuser", "fwpw", 8021,
                  CFirewallType::ProxyOpen());
  EXPECT_EQ(info.Hostname(), "ftp.example");
  EXPECT_EQ(info.Hostport(), 2121);
  EXPECT_EQ(info.Account(), "acct");
  EXPECT_EQ(info.FwHost(), "fw.example");
  EXPECT_EQ(info.FwUsername(), "fwuser");
  EXPECT_EQ(info.FwPassword(), "fwpw");
  EXPECT_EQ(info.FwPort(), 8021);
  EXPECT_TRUE(info.FwType() == CFirewallType::ProxyOpen());

  const CLogonInfo copy(info);
  info.DisableFirewall();
  EXPECT_TRUE(info.FwType() == CFirewallType::None());
  EXPECT_EQ(info.FwHost(), "fw.example");  // only the type changes
  EXPECT_TRUE(copy.FwType() == CFirewallType::ProxyOpen());

  info.SetHost("other", 21, "bob", "secret", "");
  info.SetFirewall("fw2", "u2", "p2", 2100, CFirewallType::Transparent());
  EXPECT_EQ(info.Hostname(), "other");
  EXPECT_EQ(info.Username(), "bob");
  EXPECT_EQ(info.Password(), "secret");
  EXPECT_EQ(info.FwHost(), "fw2");
  EXPECT_EQ(info.FwPort(), 2100);
  EXPECT_TRUE(info.FwType() == CFirewallType::Transparent());

  const CLogonInfo hostOnly("h", 2121, "u", "p");
  EXPECT_EQ(hostOnly.Account(), "");
  EXPECT_TRUE(hostOnly.FwType() == CFirewallType::None());
}

// Every firewall type's sequence with the replies that walk each branch. The
// remote host never resolves: with a firewall the client must connect to the
// firewall (the scripted server) and only name the host in its commands.
class LogonSequenceTest : public ScriptedSessionTest {
 protected:
  CLogonInfo Through(CFirewallType type, unsigned short hostPort = 2121) const {
    return CLogonInfo("ftp.remote.invalid", hostPort, "anna", "pw", "acct", server.Host(), "fwid",
                      "fwpw", server.Port(), type);
  }
};

TEST_F(LogonSequenceTest, EveryTypeAndBranch) {
  struct {
    const char* name;
    CFirewallType type;
    Strings replies;  // after the greeting
    Strings commands;
    bool loggedOn;
    bool logonFailed;
  } cases[] = {
      {"none: USER 230",
       CFirewallType::None(),
       {"230 ok", "250 root"},
       {"USER anna", "CWD /"},
       true,
       false},
      {"none: USER 331, PASS 230",
       CFirewallType::None(),
       {"331 pw", "230 ok", "250 root"},
       {"USER anna", "PASS pw", "CWD /"},
       true,
       false},
      {"none: USER 331, PASS 332, ACCT 230",
       CFirewallType::None(),
       {"331 pw", "332 acct", "230 ok", "250 root"},
       {"USER anna", "PASS pw", "ACCT acct", "CWD /"},
       true,
       false},
      {"none: ACCT 332",
       CFirewallType::None(),
       {"331 pw", "332 acct", "332 again"},
       {"USER anna", "PASS pw", "ACCT acct"},
       false,
       true},
      {"none: USER 530 ends silently",
       CFirewallType::None(),
       {"530 no"},
       {"USER anna"},
       false,
       false},
      {"none: PASS 530 ends silently",
       CFirewallType::None(),
       {"331 pw", "530 wrong"},
       {"USER anna", "PASS pw"},
       false,
       false},
      {"none: PASS 120 ends silently",
       CFirewallType::None(),
       {"331 pw", "120 later"},
       {"USER anna", "PASS pw"},
       false,
       false},
      {"none: root refused",
       CFirewallType::None(),
       {"230 ok", "550 no root"},
       {"USER anna", "CWD /"},
       false,
       false},

      {"SITE: all 3xx",
       CFirewallType::SiteHostName(),
       {"331 fw pw", "230 fw ok", "331 site ok", "331 pw", "230 ok", "250 root"},
       {"USER fwid", "PASS fwpw", "SITE ftp.remote.invalid:2121", "USER anna", "PASS pw", "CWD /"},
       true,
       false},
      {"SITE: firewall user 230 skips PASS",
       CFirewallType::SiteHostName(),
       {"230 fw ok", "331 site ok", "230 ok", "250 root"},
       {"USER fwid", "SITE ftp.remote.invalid:2121", "USER anna", "CWD /"},
       true,
       false},
      {"SITE: 2xx to SITE fails",
       CFirewallType::SiteHostName(),
       {"230 fw ok", "200 site"},
       {"USER fwid", "SITE ftp.remote.invalid:2121"},
       false,
       true},
      {"SITE: firewall PASS 3xx fails",
       CFirewallType::SiteHostName(),
       {"331 fw pw", "331 again"},
       {"USER fwid", "PASS fwpw"},
       false,
       true},

      {"USER after logon",
       CFirewallType::UserAfterLogon(),
       {"331 fw pw", "230 fw ok", "331 pw", "332 acct", "230 ok", "250 root"},
       {"USER fwid", "PASS fwpw", "USER anna@ftp.remote.invalid:2121", "PASS pw", "ACCT acct",
        "CWD /"},
       true,
       false},
      {"USER after logon: user 230",
       CFirewallType::UserAfterLogon(),
       {"230 fw ok", "230 ok", "250 root"},
       {"USER fwid", "USER anna@ftp.remote.invalid:2121", "CWD /"},
       true,
       false},

      {"proxy OPEN",
       CFirewallType::ProxyOpen(),
       {"220 open", "331 pw", "230 ok", "250 root"},
       {"OPEN ftp.remote.invalid:2121", "USER anna", "PASS pw", "CWD /"},
       true,
       false},
      {"proxy OPEN: 3xx goes on too",
       CFirewallType::ProxyOpen(),
       {"350 open", "230 ok", "250 root"},
       {"OPEN ftp.remote.invalid:2121", "USER anna", "CWD /"},
       true,
       false},

      {"transparent",
       CFirewallType::Transparent(),
       {"331 fw pw", "230 fw ok", "331 pw", "230 ok", "250 root"},
       {"USER fwid", "PASS fwpw", "USER anna", "PASS pw", "CWD /"},
       true,
       false},
      {"transparent: ACCT 332",
       CFirewallType::Transparent(),
       {"230 fw ok", "331 pw", "332 acct", "332 again"},
       {"USER fwid", "USER anna", "PASS pw", "ACCT acct"},
       false,
       true},

      {"USER with no logon",
       CFirewallType::UserWithNoLogon(),
       {"331 pw", "230 ok", "250 root"},
       {"USER anna@ftp.remote.invalid:2121", "PASS pw", "CWD /"},
       true,
       false},

      {"USER fireID@remotehost",
       CFirewallType::UserFireIDatRemotehost(),
       {"331 fw pw", "230 fw ok", "331 pw", "230 ok", "250 root"},
       {"USER fwid@ftp.remote.invalid:2121", "PASS fwpw", "USER anna", "PASS pw", "CWD /"},
       true,
       false},

      {"USER remoteID@remotehost fireID",
       CFirewallType::UserRemoteIDatRemoteHostFireID(),
       {"331 pw", "332 acct", "230 ok", "250 root"},
       {"USER anna@ftp.remote.invalid:2121 fwid", "PASS pw", "ACCT acct", "CWD /"},
       true,
       false},
      {"USER remoteID@remotehost fireID: 2xx to USER fails",
       CFirewallType::UserRemoteIDatRemoteHostFireID(),
       {"230 ok"},
       {"USER anna@ftp.remote.invalid:2121 fwid"},
       false,
       true},

      {"USER remoteID@fireID@remotehost",
       CFirewallType::UserRemoteIDatFireIDatRemoteHost(),
       {"331 pw", "230 ok", "250 root"},
       {"USER anna@fwid@ftp.remote.invalid:2121", "PASS pw@fwpw", "CWD /"},
       true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peltools::test::RecordingObserver transcript;
    peltools::test::ScriptedFtpServer firewall;
    nsFTP::CFTPClient session(new nsSocket::CBlockingSocket, 1, 2048, 0);
    session.AttachObserver(&transcript);
    firewall.Reply("220 firewall ready");
    for (const std::string& r : c.replies) firewall.Reply(r);
    CLogonInfo info("ftp.remote.invalid", 2121, "anna", "pw", "acct", firewall.Host(), "fwid",
                    "fwpw", firewall.Port(), c.type);
    if (c.type == CFirewallType::None())
      info = CLogonInfo(firewall.Host(), firewall.Port(), "anna", "pw", "acct");
    EXPECT_EQ(session.Login(info), c.loggedOn);
    EXPECT_EQ(firewall.Commands(), c.commands);
    EXPECT_EQ(transcript.HasError("Logon failed."), c.logonFailed);
    if (!c.logonFailed) {
      EXPECT_TRUE(transcript.errors.empty());
    }
    firewall.Reply("221 bye");
    session.Logout();
  }
}

TEST_F(LogonSequenceTest, StandardPortAddsNoPortToTheHost) {
  server.Reply("220 firewall ready");
  server.Reply("200 site?");  // 2xx to USER fwid, then SITE
  server.Reply("331 go on");
  server.Reply("230 ok");
  server.Reply("250 root");
  EXPECT_TRUE(client.Login(Through(CFirewallType::SiteHostName(), 21)));
  EXPECT_EQ(server.Commands(),
            (Strings{"USER fwid", "SITE ftp.remote.invalid", "USER anna", "CWD /"}));
}

TEST_F(LogonSequenceTest, PasswordsAreMaskedForObservers) {
  struct {
    const char* name;
    CFirewallType type;
    Strings replies;
    Strings wire;
    Strings shown;
  } cases[] = {
      {"user password",
       CFirewallType::None(),
       {"331 pw", "230 ok", "250 root"},
       {"USER anna", "PASS pw", "CWD /"},
       {"USER anna", "PASS ********", "CWD /"}},
      {"firewall password",
       CFirewallType::Transparent(),
       {"331 fw pw", "230 fw ok", "230 ok", "250 root"},
       {"USER fwid", "PASS fwpw", "USER anna", "CWD /"},
       {"USER fwid", "PASS ********", "USER anna", "CWD /"}},
      {"both passwords",
       CFirewallType::UserRemoteIDatFireIDatRemoteHost(),
       {"331 pw", "230 ok", "250 root"},
       {"USER anna@fwid@ftp.remote.invalid:2121", "PASS pw@fwpw", "CWD /"},
       {"USER anna@fwid@ftp.remote.invalid:2121", "PASS ********@********", "CWD /"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peltools::test::RecordingObserver transcript;
    peltools::test::ScriptedFtpServer firewall;
    nsFTP::CFTPClient session(new nsSocket::CBlockingSocket, 1, 2048, 0);
    session.AttachObserver(&transcript);
    firewall.Reply("220 ready");
    for (const std::string& r : c.replies) firewall.Reply(r);
    CLogonInfo info("ftp.remote.invalid", 2121, "anna", "pw", "acct", firewall.Host(), "fwid",
                    "fwpw", firewall.Port(), c.type);
    if (c.type == CFirewallType::None())
      info = CLogonInfo(firewall.Host(), firewall.Port(), "anna", "pw");
    EXPECT_TRUE(session.Login(info));
    EXPECT_EQ(firewall.Commands(), c.wire);
    EXPECT_EQ(transcript.commands, c.shown);
    firewall.Reply("221 bye");
    EXPECT_EQ(session.Logout(), 0);
  }
}

TEST_F(LogonSequenceTest, LogonTextsWithLineBreaksAreNotSent) {
  struct {
    const char* name;
    CLogonInfo info;
    Strings replies;
    Strings commands;
    const char* verb;
    const char* secret;
  } cases[] = {
      {"user", CLogonInfo("", 0, "anna\r\nDELE x", "pw"), {}, {}, "USER", "DELE"},
      {"password",
       CLogonInfo("", 0, "anna", "pw\nDELE x"),
       {"331 pw"},
       {"USER anna"},
       "PASS",
       "pw"},
      {"firewall password",
       CLogonInfo("h", 21, "anna", "pw", "", "", "fwid", std::string("fw\0pw", 5), 0,
                  CFirewallType::Transparent()),
       {"331 fw pw"},
       {"USER fwid"},
       "PASS",
       "fw"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    peltools::test::RecordingObserver transcript;
    peltools::test::ScriptedFtpServer target;
    nsFTP::CFTPClient session(new nsSocket::CBlockingSocket, 1, 2048, 0);
    session.AttachObserver(&transcript);
    target.Reply("220 ready");
    for (const std::string& r : c.replies) target.Reply(r);
    target.Reply("221 bye");
    if (c.info.FwType() == CFirewallType::None()) {
      c.info.SetHost(target.Host(), target.Port(), c.info.Username(), c.info.Password(), "");
    } else {
      c.info.SetFirewall(target.Host(), c.info.FwUsername(), c.info.FwPassword(), target.Port(),
                         c.info.FwType());
    }
    EXPECT_FALSE(session.Login(c.info));
    EXPECT_EQ(target.Commands(), c.commands);
    ASSERT_EQ(transcript.errors.size(), 1u);
    EXPECT_EQ(transcript.errors[0].rfind(std::string("Command ") + c.verb + " not sent", 0), 0u)
        << transcript.errors[0];
    EXPECT_EQ(transcript.errors[0].find(c.secret), std::string::npos);
  }
}

TEST_F(LogonSequenceTest, GreetingMustBeACompletionReply) {
  struct {
    std::string greeting;
  } cases[] = {{"421 too many users"}, {"120 ready in a minute"}, {"hello"}, {"550 go away"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.greeting);
    peltools::test::RecordingObserver transcript;
    peltools::test::ScriptedFtpServer refusing;
    nsFTP::CFTPClient session(new nsSocket::CBlockingSocket, 1, 2048, 0);
    session.AttachObserver(&transcript);
    refusing.Reply(c.greeting);
    refusing.Reply("221 bye");
    EXPECT_FALSE(session.Login(CLogonInfo(refusing.Host(), refusing.Port(), "anna", "pw")));
    EXPECT_EQ(transcript.replies, Strings{c.greeting});
    EXPECT_TRUE(transcript.commands.empty());  // no USER
    EXPECT_TRUE(transcript.errors.empty());
  }
}

TEST_F(LogonSequenceTest, NoServerListeningIsReported) {
  // A port of the loopback nobody listens on: take a free one and close it.
  unsigned short freePort = 0;
  {
    peltools::test::ScriptedFtpServer gone;
    freePort = gone.Port();
  }
  EXPECT_FALSE(client.Login(CLogonInfo("127.0.0.1", freePort)));
  EXPECT_EQ(log.errors, Strings{"Connect error " +
                                peltools::test::HexCode(peltools::test::kConnectionRefused) + " (" +
                                peltools::test::ErrorWords("Connection refused",
                                                           peltools::test::kConnectionRefused) +
                                ")"});
  EXPECT_FALSE(client.IsConnected());
}

TEST_F(LogonSequenceTest, UnknownHostIsReported) {
  EXPECT_FALSE(client.Login(CLogonInfo("no-such-host.invalid", 21)));
  ASSERT_EQ(log.errors.size(), 1u);
  EXPECT_EQ(log.errors[0].rfind("GetHostByName error", 0), 0u);
}

TEST_F(LogonSequenceTest, SecondLoginLogsOutFirst) {
  ASSERT_TRUE(LogOn());
  server.Reply("221 bye");
  server.Reply("220 again");
  server.Reply("230 ok");
  server.Reply("250 root");
  EXPECT_TRUE(client.Login(Logon("bob")));
  EXPECT_EQ(CommandsAfterLogon(), (Strings{"QUIT", "USER bob", "CWD /"}));
  EXPECT_EQ(server.Connections(), 2);
  EXPECT_EQ(client.LastLogonInfo().Username(), "bob");
}

TEST_F(LogonSequenceTest, LastLogonInfoIsKeptEvenWhenLogonFails) {
  server.Reply("421 busy");
  EXPECT_FALSE(client.Login(Logon("carla", "pw")));
  EXPECT_EQ(client.LastLogonInfo().Username(), "carla");
  EXPECT_EQ(client.LastLogonInfo().Hostport(), server.Port());
}

}  // namespace

// A client asked to keep the logon folder sends no CWD / after the logon; a
// failed logon is a failure all the same.
TEST_F(LogonSequenceTest, KeptLogonFolderSkipsTheChangeToTheRoot) {
  struct {
    const char* name;
    Strings replies;
    Strings commands;
    bool loggedOn;
  } cases[] = {
      {"logged on", {"331 pw", "230 ok"}, {"USER anna", "PASS pw"}, true},
      {"refused", {"331 pw", "530 no"}, {"USER anna", "PASS pw"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peltools::test::ScriptedFtpServer host;
    nsFTP::CFTPClient session(new nsSocket::CBlockingSocket, 1, 2048, 0);
    session.SetKeepLogonFolder(true);
    host.Reply("220 ready");
    for (const std::string& r : c.replies) host.Reply(r);
    EXPECT_EQ(session.Login(CLogonInfo(host.Host(), host.Port(), "anna", "pw", "")), c.loggedOn);
    EXPECT_EQ(host.Commands(), c.commands);
    host.Reply("221 bye");
    session.Logout();
  }
}
