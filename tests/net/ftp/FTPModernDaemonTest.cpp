// EPSV, EPRT, FEAT and MLSD against vsftpd and ProFTPD on the IPv4 and the
// IPv6 loopback (vsftpd with listen_ipv6, ProFTPD with UseIPv6).
#include <gtest/gtest.h>
#include <peltools/FTPClient.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "net/ftp/ControlTestSupport.h"
#include "support/FtpServers.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using nsFTP::CFTPClient;
using nsFTP::CFTPFileStatus;
using nsFTP::CLogonInfo;
using nsFTP::CReply;
using nsFTP::CRepresentation;
using nsFTP::CType;
using peltools::test::FtpServerKind;
using Entries = std::vector<nsSP::RCIPtr<CFTPFileStatus>>;

// Runs one client against one daemon per test, for four pairings of server kind and loopback
// address. The fixture takes both from the test parameter, starts the daemon, puts a dated file on
// it and logs in, so a test body begins with a live control connection. The recorder collects
// commands from the login on, and the tests check it together with the bytes on both sides. Its
// place before the client among the members lets it outlive the client that reports to it.
constexpr long long kStamp = 1709649000;  // 2024-03-05 14:30:00 UTC

// Byte i is (i * 17 + 3) % 253: 3, 20, 37 and so on. The pattern repeats only after 253 bytes, so
// a lost or repeated block of 65536 bytes shifts what follows by 9 (65536 % 253).
std::string Payload(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 17 + 3) % 253);
  return bytes;
}

using Param = std::tuple<FtpServerKind, const char*>;

class ModernDaemonTest : public ::testing::TestWithParam<Param> {
 protected:
  ModernDaemonTest() : client(new nsSocket::CBlockingSocket, 10, 65536, 0) {
    peltools::test::FtpServerConfig config;
    config.host = std::get<1>(GetParam());
    server = peltools::test::MakeFtpServer(std::get<0>(GetParam()), config);
    client.AttachObserver(&log);
  }

  void SetUp() override {
    PELTOOLS_START_FTP_SERVER(*server);
    server->WriteFile("dir/a b.bin", Payload(100000));
    const fs::path file = server->Home() / "dir" / "a b.bin";
    // Comes after the write, which would set the time to now again.
    peltools::test::SetFileTime(file, kStamp);
    ASSERT_TRUE(client.Login(
        CLogonInfo(server->Host(), server->Port(), server->User(), server->Password())))
        << server->Log();
  }

  // Compares as std::string, since == on two const char* compares addresses.
  bool Ipv6() const { return std::string(std::get<1>(GetParam())) == "::1"; }
  // rfind from position 0 can match only at the start, so this is a prefix test.
  bool Sent(const std::string& start) const {
    return std::any_of(log.commands.begin(), log.commands.end(),
                       [&](const std::string& c) { return c.rfind(start, 0) == 0; });
  }

  std::unique_ptr<peltools::test::AnyFtpServer> server;
  peltools::test::TempDir local{"peltools-daemon"};
  peltools::test::RecordingObserver log;
  CFTPClient client;
};

TEST_P(ModernDaemonTest, TransfersOverExtendedPassiveAndActiveModes) {
  EXPECT_TRUE(client.HasFeature("EPSV"));
  client.SetExtendedPassive(true);
  client.SetResumeMode(false);
  const CRepresentation image{CType::Image()};
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    const fs::path down = local.Path() / (passive ? "p.bin" : "a.bin");
    CReply reply;
    ASSERT_TRUE(client.DownloadFile(server->Remote("dir/a b.bin"), down.string(), reply, false,
                                    image, passive))
        << server->Log();
    EXPECT_EQ(peltools::test::ReadFile(down), Payload(100000));
    // Sends the file just downloaded, so the server's copy has made the whole round trip.
    ASSERT_TRUE(client.UploadFile(down.string(), server->Remote(passive ? "up-p" : "up-a"), reply,
                                  false, image, passive))
        << server->Log();
    EXPECT_EQ(server->ReadFile(passive ? "up-p" : "up-a"), Payload(100000));
  }
  EXPECT_TRUE(Sent("EPSV"));
  EXPECT_FALSE(Sent("PASV"));
  // The prefixes stop before the port, which differs from run to run. In EPRT the 2 is the
  // protocol number of IPv6.
  EXPECT_TRUE(Sent(Ipv6() ? "EPRT |2|::1|" : "PORT 127,0,0,1,"));
  // errors[0] is evaluated only when the check fails, that is, when there is an error to show.
  EXPECT_TRUE(log.errors.empty()) << log.errors[0];
}

// MLSD where FEAT offers it (ProFTPD), LIST where it does not (vsftpd): the
// same entries either way.
TEST_P(ModernDaemonTest, ListingOfferedByFeat) {
  Entries entries;
  // FEAT announces MLSD under the name MLST; it has no feature line of its own.
  const bool machine = client.HasFeature("MLST");
  EXPECT_EQ(machine, std::get<0>(GetParam()) == FtpServerKind::Proftpd);
  if (machine) {
    ASSERT_TRUE(client.MachineList(server->Remote("dir"), entries, true)) << server->Log();
  } else {
    ASSERT_TRUE(client.List(server->Remote("dir"), entries, true)) << server->Log();
  }
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]->Name(), "a b.bin");
  EXPECT_EQ(entries[0]->Size(), 100000);
  EXPECT_TRUE(entries[0]->IsRetrPossible());
  if (machine) {
    EXPECT_EQ(entries[0]->MTime(), kStamp);
    EXPECT_EQ(entries[0]->MTimeType(), CFTPFileStatus::mttExact);
    CFTPFileStatus status;
    ASSERT_EQ(client.MachineStatus(server->Remote("dir"), status), 0);
    EXPECT_TRUE(status.IsCwdPossible());
  }
}

// Two kinds times two addresses give four instances. The suffix stands in for the address because
// a test name may not contain colons or dots.
INSTANTIATE_TEST_SUITE_P(
    Daemons, ModernDaemonTest,
    ::testing::Combine(::testing::Values(FtpServerKind::Vsftpd, FtpServerKind::Proftpd),
                       ::testing::Values("127.0.0.1", "::1")),
    [](const ::testing::TestParamInfo<Param>& test) {
      return std::string(peltools::test::FtpServerName(std::get<0>(test.param))) +
             (std::string(std::get<1>(test.param)) == "::1" ? "_IPv6" : "_IPv4");
    });

}  // namespace
