// FTP over TLS against real servers (pyftpdlib's TLS handler, vsftpd with
// forced TLS and session reuse) and against hostile scripted servers.
#include <gtest/gtest.h>
#include <peltools/FTPClient.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/FtpServer.h"
#include "support/RecordingObserver.h"
#include "support/ScriptedFtpServer.h"
#include "support/TestFiles.h"
#include "support/TlsTestSupport.h"

namespace {

namespace fs = std::filesystem;
using nsFTP::CFirewallType;
using nsFTP::CLogonInfo;
using nsFTP::CTlsSettings;
using peltools::test::FtpServer;
using peltools::test::FtpServerOptions;
using peltools::test::Pattern;
using peltools::test::ReadWholeFile;
using peltools::test::RecordingObserver;
using peltools::test::TempDir;
using peltools::test::TestCertificates;
using peltools::test::WriteFile;

const nsFTP::CRepresentation kImage{nsFTP::CType::Image()};

bool Contains(const std::vector<std::string>& texts, const std::string& part) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const auto& t : texts) all += t + "\n";
  return all;
}

CTlsSettings Explicit(const std::string& caFile) {
  CTlsSettings tls(CTlsSettings::Mode::Explicit);
  tls.SetCaFile(caFile);
  return tls;
}

// One CA and its certificates for the whole suite: making them costs a
// tenth of a second.
class FtpTls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { certs_ = new TestCertificates; }
  static void TearDownTestSuite() {
    delete certs_;
    certs_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(certs_->Made()) << "openssl could not make certificates"; }

  static FtpServerOptions TlsOptions(const std::string& cert) {
    FtpServerOptions options;
    options.certFile = certs_->HostFile(cert);
    options.keyFile = certs_->HostKey();
    return options;
  }

  static TestCertificates* certs_;
};
TestCertificates* FtpTls::certs_ = nullptr;

// ---- Logon ---------------------------------------------------------------------

TEST_F(FtpTls, ExplicitLogonProtectsEverythingBeforeUser) {
  FtpServer server(TlsOptions("good.pem"));
  ASSERT_TRUE(server.Start());
  nsFTP::CFTPClient client;
  RecordingObserver observer;
  client.AttachObserver(&observer);
  CLogonInfo info(server.Host(), server.Port(), server.User(), server.Password());
  info.SetTls(Explicit(certs_->CaFile()));

  ASSERT_TRUE(client.Login(info)) << Joined(observer.errors);
  EXPECT_TRUE(client.IsTlsActive());
  EXPECT_EQ(client.TlsProtocol().rfind("TLSv1.", 0), 0u) << client.TlsProtocol();
  EXPECT_FALSE(client.TlsCipher().empty());
  const std::vector<std::string> expected = {"AUTH TLS",    "PBSZ 0",        "PROT P",
                                             "USER tester", "PASS ********", "CWD /"};
  EXPECT_EQ(observer.commands, expected);
  EXPECT_EQ(client.Logout(), 0);
  EXPECT_FALSE(client.IsTlsActive());
}

TEST_F(FtpTls, NoPasswordOrUserNameCrossesInClear) {
  FtpServer server(TlsOptions("good.pem"));
  ASSERT_TRUE(server.Start());
  peltools::test::RecordingRelay relay(server.Host(), server.Port());
  nsFTP::CFTPClient client;
  RecordingObserver observer;
  client.AttachObserver(&observer);
  CLogonInfo info("127.0.0.1", relay.Port(), server.User(), "S3cretPassw0rd");
  // The server's own password differs: the logon itself is refused, after
  // USER and PASS went over the wire.
  info.SetTls(Explicit(certs_->CaFile()));
  EXPECT_FALSE(client.Login(info));
  EXPECT_TRUE(Contains(observer.commands, "PASS ********"));

  CLogonInfo good("127.0.0.1", relay.Port(), server.User(), server.Password());
  good.SetTls(Explicit(certs_->CaFile()));
  ASSERT_TRUE(client.Login(good)) << Joined(observer.errors);
  std::vector<std::string> lines;
  EXPECT_TRUE(client.List("/", lines, false));
  client.Logout();

  const std::string wire = relay.FromClient();
  EXPECT_NE(wire.find("AUTH TLS\r\n"), std::string::npos);
  for (const std::string secret : {"S3cretPassw0rd", "secret", "tester", "USER", "PASS", "LIST"}) {
    SCOPED_TRACE(secret);
    EXPECT_EQ(wire.find(secret), std::string::npos);
  }
}

TEST_F(FtpTls, CertificateFailuresEndTheLogonBeforeUser) {
  struct Case {
    const char* cert;
    const char* host;
    bool systemStore;
    const char* message;
  } cases[] = {
      {"expired.pem", "127.0.0.1", false, "certificate expired"},
      {"wrongname.pem", "127.0.0.1", false, "name mismatch: the certificate is not for 127.0.0.1"},
      {"good.pem", "127.0.0.2", false, "name mismatch"},
      {"selfsigned.pem", "127.0.0.1", false, "unknown issuer: self-signed certificate"},
      {"good.pem", "127.0.0.1", true, "unknown issuer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cert) + " as " + c.host);
    FtpServerOptions options = TlsOptions(c.cert);
    options.host = c.host;
    FtpServer server(options);
    ASSERT_TRUE(server.Start());
    nsFTP::CFTPClient client;
    RecordingObserver observer;
    client.AttachObserver(&observer);
    CLogonInfo info(c.host, server.Port(), server.User(), server.Password());
    info.SetTls(Explicit(c.systemStore ? "" : certs_->CaFile()));

    EXPECT_FALSE(client.Login(info));
    EXPECT_TRUE(Contains(observer.errors, c.message)) << Joined(observer.errors);
    EXPECT_EQ(observer.commands, std::vector<std::string>{"AUTH TLS"});
    EXPECT_FALSE(client.IsConnected());
  }
}

TEST_F(FtpTls, NamesAreCheckedAsNamesAndAddressesAsAddresses) {
  struct Case {
    const char* listen;
    const char* host;
  } cases[] = {
      {"127.0.0.1", "localhost"},
      {"127.0.0.1", "127.0.0.1"},
      {"::1", "::1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    FtpServerOptions options = TlsOptions("good.pem");
    options.host = c.listen;
    FtpServer server(options);
    ASSERT_TRUE(server.Start());
    nsFTP::CFTPClient client;
    RecordingObserver observer;
    client.AttachObserver(&observer);
    CLogonInfo info(c.host, server.Port(), server.User(), server.Password());
    info.SetTls(Explicit(certs_->CaFile()));
    ASSERT_TRUE(client.Login(info)) << Joined(observer.errors);
    std::vector<std::string> lines;
    EXPECT_TRUE(client.List("", lines, true)) << Joined(observer.errors);
    EXPECT_TRUE(client.List("", lines, false)) << Joined(observer.errors);
  }
}

TEST_F(FtpTls, TrustComesFromACaFileACaFolderOrAnExplicitChoice) {
  FtpServer server(TlsOptions("selfsigned.pem"));
  ASSERT_TRUE(server.Start());
  // A folder in the hashed layout that trusts the self-signed certificate:
  // the file under its subject hash, as a copy rather than the symbolic link
  // of "openssl rehash": removing a folder with one hangs under wine.
  TempDir folder("peltools-cadir");
  const std::string cert = certs_->HostFile("selfsigned.pem");
  ASSERT_TRUE(peltools::test::RunHostShell("cp '" + cert + "' \"" +
                                           peltools::test::HostPath(folder.Path()) +
                                           "/$(openssl x509 -hash -noout -in '" + cert + "').0\""));

  struct Case {
    const char* name;
    CTlsSettings tls;
    bool loggedOn;
  };
  CTlsSettings byFile = Explicit(certs_->Path("selfsigned.pem"));
  CTlsSettings byFolder(CTlsSettings::Mode::Explicit);
  byFolder.SetCaPath(folder.Path().string());
  CTlsSettings unchecked(CTlsSettings::Mode::Explicit);
  unchecked.SetVerifyPeer(false);
  CTlsSettings uncheckedWrongPin = unchecked;
  ASSERT_TRUE(
      uncheckedWrongPin.SetPinnedPublicKey("sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="));
  CTlsSettings uncheckedRightPin = unchecked;
  ASSERT_TRUE(uncheckedRightPin.SetPinnedPublicKey("sha256//bad=;" + certs_->Pin()));
  CTlsSettings missingFile = Explicit(certs_->Path("missing.pem"));
  const Case cases[] = {
      {"CA file", byFile, true},
      {"CA folder", byFolder, true},
      {"not verified", unchecked, true},
      {"not verified, wrong pin", uncheckedWrongPin, false},
      {"not verified, right pin", uncheckedRightPin, true},
      {"missing CA file", missingFile, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nsFTP::CFTPClient client;
    RecordingObserver observer;
    client.AttachObserver(&observer);
    CLogonInfo info(server.Host(), server.Port(), server.User(), server.Password());
    info.SetTls(c.tls);
    EXPECT_EQ(client.Login(info), c.loggedOn) << Joined(observer.errors);
    if (!c.loggedOn) {
      EXPECT_FALSE(Contains(observer.commands, "USER"));
    }
  }
}

TEST_F(FtpTls, PinnedKeyIsCheckedBesideTheChain) {
  FtpServer server(TlsOptions("good.pem"));
  ASSERT_TRUE(server.Start());
  struct Case {
    std::string pin;
    bool loggedOn;
  } cases[] = {
      {certs_->Pin(), true},
      {"sha256//3C8Vt5ruDttkBZwDeCjeZiPsZ0XxzK/P+UA0N0OuZhs=", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pin);
    nsFTP::CFTPClient client;
    RecordingObserver observer;
    client.AttachObserver(&observer);
    CLogonInfo info(server.Host(), server.Port(), server.User(), server.Password());
    CTlsSettings tls = Explicit(certs_->CaFile());
    ASSERT_TRUE(tls.SetPinnedPublicKey(c.pin));
    info.SetTls(tls);
    EXPECT_EQ(client.Login(info), c.loggedOn) << Joined(observer.errors);
    if (!c.loggedOn) {
      EXPECT_TRUE(Contains(observer.errors, "does not match the pinned key"));
      EXPECT_FALSE(Contains(observer.commands, "USER"));
    }
  }
}

TEST(FtpTlsSettings, PinnedKeysAreTakenOnlyInTheirForm) {
  struct Case {
    const char* text;
    bool taken;
  } cases[] = {
      {"", true},
      {"sha256//YhKJKSzoTt2b5FP18fvpHo7fJYqQCjAa3HWY3tvRMwE=", true},
      {"sha256//a=;sha256//b=", true},
      {"sha256//", false},
      {"md5//abc", false},
      {"sha256//a=;", false},
      {"sha256//a b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CTlsSettings tls;
    ASSERT_TRUE(tls.SetPinnedPublicKey("sha256//keep="));
    EXPECT_EQ(tls.SetPinnedPublicKey(c.text), c.taken);
    EXPECT_EQ(tls.PinnedPublicKey(), c.taken ? c.text : "sha256//keep=");
  }
}

TEST_F(FtpTls, ServerWithoutTlsFailsALogonThatAskedForIt) {
  FtpServer server;  // plain pyftpdlib: AUTH is an unknown command
  ASSERT_TRUE(server.Start());
  nsFTP::CFTPClient client;
  RecordingObserver observer;
  client.AttachObserver(&observer);
  CLogonInfo info(server.Host(), server.Port(), server.User(), server.Password());
  info.SetTls(Explicit(certs_->CaFile()));
  EXPECT_FALSE(client.Login(info));
  EXPECT_TRUE(Contains(observer.errors, "Server without TLS")) << Joined(observer.errors);
  EXPECT_EQ(observer.commands, std::vector<std::string>{"AUTH TLS"});
  EXPECT_FALSE(client.IsConnected());

  // Implicit TLS to a plain server: its greeting is no TLS record.
  CLogonInfo implicit = info;
  implicit.SetTls(CTlsSettings(CTlsSettings::Mode::Implicit));
  observer.errors.clear();
  EXPECT_FALSE(client.Login(implicit));
  EXPECT_TRUE(Contains(observer.errors, "server without TLS")) << Joined(observer.errors);
}

TEST_F(FtpTls, FirewallLogonsAreRefusedWithTls) {
  peltools::test::ScriptedFtpServer scripted;
  std::vector<CFirewallType> types;
  CFirewallType::GetAllTypes(types);
  for (const CFirewallType& type : types) {
    if (type == CFirewallType::None()) continue;
    SCOPED_TRACE(type.AsDisplayString());
    nsFTP::CFTPClient client;
    RecordingObserver observer;
    client.AttachObserver(&observer);
    CLogonInfo info("127.0.0.1", 21, "u", "p", "", scripted.Host(), "fw", "fwp", scripted.Port(),
                    type);
    info.SetTls(Explicit(certs_->CaFile()));
    EXPECT_FALSE(client.Login(info));
    EXPECT_TRUE(Contains(observer.errors, "TLS is not available through a firewall logon (" +
                                              type.AsDisplayString() + ")"))
        << Joined(observer.errors);
  }
  EXPECT_EQ(scripted.Connections(), 0);
}

TEST_F(FtpTls, PlainLogonAfterTlsTalksPlainAgain) {
  FtpServer tlsServer(TlsOptions("good.pem"));
  FtpServer plainServer;
  ASSERT_TRUE(tlsServer.Start());
  ASSERT_TRUE(plainServer.Start());
  nsFTP::CFTPClient client;
  RecordingObserver observer;
  client.AttachObserver(&observer);
  CLogonInfo tls(tlsServer.Host(), tlsServer.Port(), tlsServer.User(), tlsServer.Password());
  tls.SetTls(Explicit(certs_->CaFile()));
  ASSERT_TRUE(client.Login(tls)) << Joined(observer.errors);

  observer.TakeCommands();
  CLogonInfo plain(plainServer.Host(), plainServer.Port(), plainServer.User(),
                   plainServer.Password());
  ASSERT_TRUE(client.Login(plain)) << Joined(observer.errors);
  EXPECT_FALSE(client.IsTlsActive());
  EXPECT_EQ(observer.CommandsStartingWith("AUTH"), std::vector<std::string>{});
  std::vector<std::string> lines;
  EXPECT_TRUE(client.List("/", lines, true));
}

// ---- Transfers -------------------------------------------------------------------

// Downloads, uploads with resume and listings in both modes, on one logon,
// so that every data connection resumes a session of the control connection.
void TransfersInBothModes(nsFTP::CFTPClient& client, const fs::path& serverFolder,
                          const std::string& remoteFolder, RecordingObserver& observer) {
  TempDir local("peltools-tls-local");
  // Listings first: they run in ASCII, which the connection starts in (some
  // servers refuse "TYPE A N" afterwards).
  WriteFile(serverFolder / "listed.txt", "x");
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive listing" : "active listing");
    std::vector<std::string> lines;
    ASSERT_TRUE(client.NameList(remoteFolder, lines, passive))
        << Joined(observer.errors) << Joined(observer.replies);
    EXPECT_TRUE(Contains(lines, "listed.txt")) << Joined(lines);
    std::vector<nsSP::RCIPtr<nsFTP::CFTPFileStatus>> entries;
    ASSERT_TRUE(client.List(remoteFolder, entries, passive)) << Joined(observer.errors);
    EXPECT_EQ(entries.size(), 1u);
  }
  const std::string payload = Pattern(300 * 1024 + 7);
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    const std::string remote = remoteFolder + (passive ? "/p.bin" : "/a.bin");
    const fs::path onServer = serverFolder / (passive ? "p.bin" : "a.bin");
    const fs::path source = local.Path() / "source.bin";
    nsFTP::CReply reply;

    // An upload broken off at a third, then resumed.
    WriteFile(source, payload.substr(0, payload.size() / 3));
    client.SetResumeMode(false);
    ASSERT_TRUE(client.UploadFile(source.string(), remote, reply, false, kImage, passive))
        << Joined(observer.errors);
    WriteFile(source, payload);
    client.SetResumeMode(true);
    ASSERT_TRUE(client.UploadFile(source.string(), remote, reply, false, kImage, passive))
        << Joined(observer.errors);
    EXPECT_EQ(ReadWholeFile(onServer), payload);

    // A download with a partial local copy, resumed.
    const fs::path target = local.Path() / "target.bin";
    WriteFile(target, payload.substr(0, 1000));
    ASSERT_TRUE(client.DownloadFile(remote, target.string(), reply, false, kImage, passive))
        << Joined(observer.errors) << Joined(observer.replies) << ReadWholeFile(target).size();
    EXPECT_EQ(ReadWholeFile(target).size(), payload.size()) << Joined(observer.replies);
    EXPECT_EQ(ReadWholeFile(target), payload);
  }
  EXPECT_EQ(client.Noop(), 0);
}

TEST_F(FtpTls, PyftpdlibTransfersInBothModes) {
  FtpServer server(TlsOptions("good.pem"));
  ASSERT_TRUE(server.Start());
  nsFTP::CFTPClient client(nsSocket::CreateDefaultBlockingSocketInstance(), 10, 64 * 1024);
  RecordingObserver observer;
  client.AttachObserver(&observer);
  CLogonInfo info(server.Host(), server.Port(), server.User(), server.Password());
  info.SetTls(Explicit(certs_->CaFile()));
  ASSERT_TRUE(client.Login(info)) << Joined(observer.errors);
  TransfersInBothModes(client, server.Home(), "", observer);
}

TEST_F(FtpTls, VsftpdWithForcedTlsAndSessionReuse) {
  auto server = peltools::test::MakeTlsVsftpd(certs_->HostFile("good.pem"), certs_->HostKey());
  PELTOOLS_START_FTP_SERVER(*server);
  auto& vsftpd = *server;
  nsFTP::CFTPClient client(nsSocket::CreateDefaultBlockingSocketInstance(), 10, 64 * 1024);
  RecordingObserver observer;
  client.AttachObserver(&observer);
  CLogonInfo info(vsftpd.Host(), vsftpd.Port(), vsftpd.User(), "tester@example.org");
  info.SetTls(Explicit(certs_->CaFile()));
  ASSERT_TRUE(client.Login(info)) << Joined(observer.errors) << vsftpd.Log();
  std::string folder = vsftpd.Remote("");
  folder.pop_back();  // no "/" at the end
  TransfersInBothModes(client, vsftpd.Home(), folder, observer);
  EXPECT_EQ(vsftpd.Log().find("No SSL session reuse"), std::string::npos) << vsftpd.Log();
  // vsftpd logs the password: it came through TLS, not in clear.
  EXPECT_NE(vsftpd.Log().find("tester@example.org"), std::string::npos);
}

// ProFTPD sends no TLS 1.3 ticket on an upload's data connection and
// accepts each ticket once: with TLS 1.3 and session reuse required, a run
// of uploads longer than the tickets in hand cannot be resumed. TLS 1.2
// sessions resume any number of times.
TEST_F(FtpTls, ProftpdWithRequiredTls) {
  struct Case {
    const char* protocols;
    const char* options;
  } cases[] = {
      {"TLSv1.2", ""},
      {"TLSv1.2 TLSv1.3", "NoSessionReuseRequired"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.protocols) + " / " + c.options);
    TempDir logs("peltools-tls-log");
    auto server = peltools::test::MakeTlsProftpd(certs_->HostFile("good.pem"), certs_->HostKey(),
                                                 peltools::test::HostPath(logs.Path() / "tls.log"),
                                                 c.protocols, c.options);
    PELTOOLS_START_FTP_SERVER(*server);
    nsFTP::CFTPClient client(nsSocket::CreateDefaultBlockingSocketInstance(), 10, 64 * 1024);
    RecordingObserver observer;
    client.AttachObserver(&observer);
    CLogonInfo info(server->Host(), server->Port(), server->User(), server->Password());
    info.SetTls(Explicit(certs_->CaFile()));
    ASSERT_TRUE(client.Login(info))
        << Joined(observer.errors) << server->Log() << ReadWholeFile(logs.Path() / "tls.log");
    std::string folder = server->Remote("");
    if (folder.size() > 1) folder.pop_back();
    if (folder == "/") folder.clear();
    TransfersInBothModes(client, server->Home(), folder, observer);
    client.Logout();
    if (HasFailure()) ADD_FAILURE() << ReadWholeFile(logs.Path() / "tls.log");
    const std::string log = ReadWholeFile(logs.Path() / "tls.log");
    EXPECT_EQ(log.find("did not reuse"), std::string::npos) << log;

    // The same server refuses a logon without TLS.
    nsFTP::CFTPClient plain;
    EXPECT_FALSE(plain.Login(
        CLogonInfo(server->Host(), server->Port(), server->User(), server->Password())));
  }
}

TEST_F(FtpTls, VsftpdRefusesAPlainLogon) {
  auto server = peltools::test::MakeTlsVsftpd(certs_->HostFile("good.pem"), certs_->HostKey());
  PELTOOLS_START_FTP_SERVER(*server);
  auto& vsftpd = *server;
  nsFTP::CFTPClient client;
  RecordingObserver observer;
  client.AttachObserver(&observer);
  CLogonInfo info(vsftpd.Host(), vsftpd.Port(), vsftpd.User(), "tester@example.org");
  EXPECT_FALSE(client.Login(info));
  EXPECT_TRUE(Contains(observer.replies, "530")) << Joined(observer.replies);
}

TEST_F(FtpTls, VsftpdImplicitTls) {
  auto server =
      peltools::test::MakeTlsVsftpd(certs_->HostFile("good.pem"), certs_->HostKey(), true);
  PELTOOLS_START_FTP_SERVER(*server);
  auto& vsftpd = *server;
  vsftpd.WriteFile("hello.txt", "hello over implicit TLS\n");
  nsFTP::CFTPClient client;
  RecordingObserver observer;
  client.AttachObserver(&observer);
  CLogonInfo info(vsftpd.Host(), vsftpd.Port(), vsftpd.User(), "tester@example.org");
  CTlsSettings tls(CTlsSettings::Mode::Implicit);
  tls.SetCaFile(certs_->CaFile());
  info.SetTls(tls);
  ASSERT_TRUE(client.Login(info)) << Joined(observer.errors) << vsftpd.Log();
  EXPECT_EQ(observer.CommandsStartingWith("AUTH"), std::vector<std::string>{});
  EXPECT_EQ(observer.commands.front(), "PBSZ 0");
  TempDir local("peltools-tls-local");
  nsFTP::CReply reply;
  const fs::path target = local.Path() / "hello.txt";
  ASSERT_TRUE(
      client.DownloadFile(vsftpd.Remote("hello.txt"), target.string(), reply, false, kImage, true))
      << Joined(observer.errors);
  EXPECT_EQ(ReadWholeFile(target), "hello over implicit TLS\n");
}

TEST_F(FtpTls, AbortOfATlsDownloadLeavesTheControlConnectionInStep) {
  FtpServer server(TlsOptions("good.pem"));
  ASSERT_TRUE(server.Start());
  WriteFile(server.Home() / "big.bin", Pattern(8 * 1024 * 1024));
  nsFTP::CFTPClient client;
  RecordingObserver observer;
  client.AttachObserver(&observer);
  CLogonInfo info(server.Host(), server.Port(), server.User(), server.Password());
  info.SetTls(Explicit(certs_->CaFile()));
  ASSERT_TRUE(client.Login(info)) << Joined(observer.errors);
  observer.onDataReceived = [&](long) {
    if (observer.blocksReceived == 3) client.Abort();
  };
  TempDir local("peltools-tls-local");
  nsFTP::CReply reply;
  EXPECT_FALSE(client.DownloadFile("/big.bin", (local.Path() / "big.bin").string(), reply, false,
                                   kImage, true));
  observer.onDataReceived = nullptr;
  EXPECT_TRUE(Contains(observer.commands, "ABOR"));
  EXPECT_EQ(client.Noop(), 0) << Joined(observer.errors);
  EXPECT_EQ(client.PrintWorkingDirectory(), 0);
}

// ---- Hostile servers ---------------------------------------------------------------

TEST(FtpTlsHostile, BrokenHandshakesFailTheLogonWithinTheTimeOut) {
  struct Case {
    const char* name;
    std::string afterAuth;  // raw bytes sent after "234"
    bool close;
    const char* message;
  } cases[] = {
      {"garbage instead of a record", "220 this is no TLS\r\n", false, "TLS handshake"},
      {"close right after 234", "", true, "TLS handshake"},
      // A handshake record header that promises 200 bytes, then the close.
      {"close mid-record", std::string("\x16\x03\x03\x00\xc8\x02\x00", 7), true, "TLS handshake"},
      {"silence", "", false, "Receive timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peltools::test::ScriptedFtpServer server;
    server.Reply("220 hostile");
    {
      auto answer = server.Answer();
      answer.Send("234 go ahead");
      // Later than the 234 itself, so that the bytes reach the handshake;
      // bytes that still come with the 234 end the logon before it.
      if (!c.afterAuth.empty()) answer.Pause(200).Raw(c.afterAuth);
      if (c.close) answer.Close();
    }
    nsFTP::CFTPClient client(nsSocket::CreateDefaultBlockingSocketInstance(), 1);
    RecordingObserver observer;
    client.AttachObserver(&observer);
    CLogonInfo info(server.Host(), server.Port(), "u", "p");
    info.SetTls(CTlsSettings(CTlsSettings::Mode::Explicit));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.Login(info));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(Contains(observer.errors, c.message) ||
                Contains(observer.errors, "before the TLS handshake"))
        << Joined(observer.errors);
    // The client's TLS bytes may show up as lines there; no USER may.
    const std::vector<std::string> received = server.Commands();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.front(), "AUTH TLS");
    EXPECT_FALSE(Contains(received, "USER"));
    EXPECT_FALSE(client.IsConnected());
  }
}

// A man in the middle who appends forged replies to the server's 234: read
// after the handshake they would pass for the answers to PBSZ, PROT, USER and
// PASS. Whatever comes with the 234 in clear ends the logon before any TLS
// byte is sent.
TEST(FtpTlsHostile, BytesAfterTheAuthReplyEndTheLogon) {
  struct Case {
    const char* name;
    std::string bytes;  // sent in one piece as the answer to AUTH TLS
  } cases[] = {
      {"forged replies", "234 go ahead\r\n200 PBSZ=0\r\n200 PROT P ok\r\n230 logged in\r\n"},
      {"a line without its end", "234 go ahead\r\n230 logged in"},
      {"after a multi-line 234", "234-TLS\r\n234 go ahead\r\n230 logged in\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peltools::test::ScriptedFtpServer server;
    server.Reply("220 hostile");
    server.Answer().Raw(c.bytes);
    nsFTP::CFTPClient client(nsSocket::CreateDefaultBlockingSocketInstance(), 2);
    RecordingObserver observer;
    client.AttachObserver(&observer);
    CLogonInfo info(server.Host(), server.Port(), "u", "p");
    info.SetTls(CTlsSettings(CTlsSettings::Mode::Explicit));
    EXPECT_FALSE(client.Login(info));
    EXPECT_TRUE(Contains(observer.errors, "before the TLS handshake")) << Joined(observer.errors);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(client.IsTlsActive());
    // Nothing after AUTH TLS went out: no handshake, no PBSZ, no USER.
    EXPECT_EQ(server.Commands(), std::vector<std::string>{"AUTH TLS"});
    EXPECT_EQ(observer.commands, std::vector<std::string>{"AUTH TLS"});
  }
}

// The same forgery in front of a server that runs TLS after it and then
// refuses the logon: read after the handshake, the forged "230" would log
// the client on and every later reply would answer the command before.
TEST_F(FtpTls, RepliesForgedBeforeTheHandshakeLogNobodyOn) {
  peltools::test::ScriptServer server(
      {peltools::test::HostPath(peltools::test::SourceDir() / "tests" / "support" /
                                "hostile_tls_ftp.py"),
       "--certfile", certs_->HostFile("good.pem"), "--keyfile", certs_->HostKey(), "--mode",
       "inject"});
  ASSERT_TRUE(server.Start());
  nsFTP::CFTPClient client(nsSocket::CreateDefaultBlockingSocketInstance(), 5);
  RecordingObserver observer;
  client.AttachObserver(&observer);
  CLogonInfo info("127.0.0.1", server.Port(), "u", "p");
  info.SetTls(Explicit(certs_->CaFile()));
  EXPECT_FALSE(client.Login(info));
  EXPECT_FALSE(client.IsConnected());
  EXPECT_TRUE(Contains(observer.errors, "before the TLS handshake")) << Joined(observer.errors);
  EXPECT_FALSE(Contains(observer.commands, "USER"));
}

// Peers that trickle one byte every half second into a 16 KiB record, under
// a two-second time-out: each single wait is short, so only a bound on the
// whole handshake (or shutdown) ends them. The script gives up after 40 s.
TEST_F(FtpTls, TrickledHandshakesAndShutdownsEndWithinTheTimeOut) {
  struct Case {
    const char* mode;
    const char* step;  // "logon", "download" or "upload"
    const char* message;
  } cases[] = {
      {"trickle", "logon", "TLS handshake with 127.0.0.1 failed: Receive timeout"},
      {"trickle-data", "download", "Data connection: TLS handshake with 127.0.0.1 failed"},
      {"trickle-close", "upload", ""},
  };
  TempDir local("peltools-tls-local");
  const fs::path file = local.Path() / "up.bin";
  WriteFile(file, Pattern(100000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    peltools::test::ScriptServer server(
        {peltools::test::HostPath(peltools::test::SourceDir() / "tests" / "support" /
                                  "hostile_tls_ftp.py"),
         "--certfile", certs_->HostFile("good.pem"), "--keyfile", certs_->HostKey(), "--mode",
         c.mode});
    ASSERT_TRUE(server.Start());
    nsFTP::CFTPClient client(nsSocket::CreateDefaultBlockingSocketInstance(), 2);
    RecordingObserver observer;
    client.AttachObserver(&observer);
    CLogonInfo info("127.0.0.1", server.Port(), "u", "p");
    info.SetTls(Explicit(certs_->CaFile()));
    const auto start = std::chrono::steady_clock::now();
    const bool loggedOn = client.Login(info);
    nsFTP::CReply reply;
    if (std::string(c.step) == "download") {
      ASSERT_TRUE(loggedOn) << Joined(observer.errors);
      EXPECT_FALSE(client.DownloadFile("/data.bin", (local.Path() / "data.bin").string(), reply,
                                       false, kImage, true));
    } else if (std::string(c.step) == "upload") {
      ASSERT_TRUE(loggedOn) << Joined(observer.errors);
      (void)client.UploadFile(file.string(), "/up.bin", reply, false, kImage, true);
    } else {
      EXPECT_FALSE(loggedOn);
    }
    // A bound of a few time-outs, generous for a loaded machine; without
    // one the step runs until the script gives up.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    if (*c.message != '\0') {
      EXPECT_TRUE(Contains(observer.errors, c.message)) << Joined(observer.errors);
    }
  }
}

// A server that breaks the TLS of a data connection: the transfer fails,
// also where no size check could notice it, and the next command works.
TEST_F(FtpTls, BrokenDataConnectionsFailTheTransfer) {
  struct Case {
    const char* mode;
    bool tellSize;  // SIZE is answered, so the short file could be held against it
    bool transferred;
    const char* message;
  } cases[] = {
      {"good", false, true, ""},
      {"truncate", false, false, "without the TLS close notification"},
      {"truncate", true, false, "without the TLS close notification"},
      {"garbage", false, false, "Data connection: TLS handshake"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.tellSize ? ", SIZE told" : ""));
    std::vector<std::string> command = {
        peltools::test::HostPath(peltools::test::SourceDir() / "tests" / "support" /
                                 "hostile_tls_ftp.py"),
        "--certfile",
        certs_->HostFile("good.pem"),
        "--keyfile",
        certs_->HostKey(),
        "--mode",
        c.mode};
    if (c.tellSize) command.push_back("--size");
    peltools::test::ScriptServer server(command);
    ASSERT_TRUE(server.Start());
    nsFTP::CFTPClient client(nsSocket::CreateDefaultBlockingSocketInstance(), 5, 64 * 1024);
    RecordingObserver observer;
    client.AttachObserver(&observer);
    CLogonInfo info("127.0.0.1", server.Port(), "u", "p");
    info.SetTls(Explicit(certs_->CaFile()));
    ASSERT_TRUE(client.Login(info)) << Joined(observer.errors);

    TempDir local("peltools-tls-local");
    const fs::path target = local.Path() / "data.bin";
    nsFTP::CReply reply;
    EXPECT_EQ(client.DownloadFile("/data.bin", target.string(), reply, false, kImage, true),
              c.transferred)
        << Joined(observer.errors);
    std::vector<std::string> lines;
    EXPECT_EQ(client.List("/", lines, true), c.transferred) << Joined(observer.errors);
    if (c.transferred) {
      EXPECT_EQ(fs::file_size(target), 200000u);
      EXPECT_EQ(lines.size(), 3000u);
    } else {
      EXPECT_TRUE(Contains(observer.errors, c.message)) << Joined(observer.errors);
      // The cut is the cause, and the last word: no claim of a full disc.
      EXPECT_FALSE(Contains(observer.errors, "Maybe not enough disc space"))
          << Joined(observer.errors);
    }
    EXPECT_EQ(client.Noop(), 0) << Joined(observer.errors);
  }
}

}  // namespace
