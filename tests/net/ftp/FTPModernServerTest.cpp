// FEAT, EPSV, EPRT, MLSD and MLST against a real server (pyftpdlib) on the
// IPv4 and the IPv6 loopback, checked against the server's file system.
#include <gtest/gtest.h>
#include <peltools/FTPClient.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "net/ftp/ControlTestSupport.h"
#include "support/FtpServer.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using nsFTP::CFTPClient;
using nsFTP::CFTPFileStatus;
using nsFTP::CLogonInfo;
using nsFTP::CReply;
using nsFTP::CRepresentation;
using nsFTP::CType;
using peltools::test::ReadFile;
using peltools::test::WriteFile;
using Entries = std::vector<nsSP::RCIPtr<CFTPFileStatus>>;

// 2024-03-05 14:30:00 UTC.
constexpr long long kStamp = 1709649000;

// Drops the result of SetFileTime; a time that was not set shows up in the MTime checks against
// kStamp.
void Stamp(const fs::path& path, long long seconds) {
  peltools::test::SetFileTime(path, seconds);
}

// Byte i is (i * 131 + 7) % 251: 7, 138, 18 and so on. 251 is prime, so each value from 0 to 250
// comes once in every 251 bytes, CR and LF among them, and a transfer that converted line ends
// would not compare equal.
std::string Payload(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 251);
  return bytes;
}

bool Sent(const peltools::test::RecordingObserver& log, const std::string& start) {
  return std::any_of(log.commands.begin(), log.commands.end(),
                     [&](const std::string& c) { return c.rfind(start, 0) == 0; });
}

// The parameter is the loopback address the server listens on.
class ModernServerTest : public ::testing::TestWithParam<const char*> {
 protected:
  // server is the first member, so Options() runs before any other member exists. The log is
  // declared before the client and therefore outlives it.
  ModernServerTest() : server(Options()), client(new nsSocket::CBlockingSocket, 5, 2048, 0) {
    client.AttachObserver(&log);
  }

  // Static because it is called while the fixture is still being built; GetParam() is static too
  // and can be used here.
  static peltools::test::FtpServerOptions Options() {
    peltools::test::FtpServerOptions options;
    options.host = GetParam();
    return options;
  }

  // Leaves exactly two entries in the server's root, one file and one folder, which the listing
  // tests count on.
  void SetUp() override {
    ASSERT_TRUE(server.Start());
    fs::create_directories(server.Home() / "sub dir");
    WriteFile(server.Home() / "a b;c.txt", Payload(70000));
    Stamp(server.Home() / "a b;c.txt", kStamp);
    // One minute later than the file, so facts attached to the wrong entry would be noticed.
    Stamp(server.Home() / "sub dir", kStamp + 60);
    ASSERT_TRUE(
        client.Login(CLogonInfo(server.Host(), server.Port(), server.User(), server.Password())))
        << server.Log();
    // Drops the commands of the login, so the tests count and search only what they cause
    // themselves.
    log.commands.clear();
  }

  peltools::test::FtpServer server;
  peltools::test::RecordingObserver log;
  CFTPClient client;
  peltools::test::TempDir local{"peltools-modern"};
};

// Four questions but a single FEAT on the wire: the client has to keep the first reply and answer
// the others from it. "size" in small letters shows that case does not matter.
TEST_P(ModernServerTest, FeaturesOfferMachineListings) {
  std::string facts;
  EXPECT_TRUE(client.HasFeature("MLST", &facts));
  EXPECT_NE(facts.find("modify"), std::string::npos) << facts;
  EXPECT_TRUE(client.HasFeature("EPSV"));
  EXPECT_TRUE(client.HasFeature("size"));
  EXPECT_FALSE(client.HasFeature("NO-SUCH-FEATURE"));
  EXPECT_EQ(std::count(log.commands.begin(), log.commands.end(), "FEAT"), 1);
}

TEST_P(ModernServerTest, MachineListMatchesTheFolder) {
  client.SetExtendedPassive(true);
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    Entries entries;
    ASSERT_TRUE(client.MachineList("/", entries, passive)) << server.Log();
    ASSERT_EQ(entries.size(), 2u);
    // MLSD promises no order. Sorted by name, "a b;c.txt" comes before "sub dir", so the indexes
    // below are fixed.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a->Name() < b->Name(); });
    const CFTPFileStatus& file = *entries[0];
    EXPECT_EQ(file.Name(), "a b;c.txt");
    EXPECT_EQ(file.Path(), "/");
    EXPECT_TRUE(file.IsRetrPossible());
    EXPECT_FALSE(file.IsCwdPossible());
    EXPECT_EQ(file.Size(), 70000);
    EXPECT_EQ(file.SizeType(), CFTPFileStatus::stBinary);
    EXPECT_EQ(file.MTime(), kStamp);
    EXPECT_EQ(file.MTimeType(), CFTPFileStatus::mttExact);
    EXPECT_FALSE(file.ID().empty());
    const CFTPFileStatus& folder = *entries[1];
    EXPECT_EQ(folder.Name(), "sub dir");
    EXPECT_TRUE(folder.IsCwdPossible());
    EXPECT_FALSE(folder.IsRetrPossible());
    EXPECT_EQ(folder.MTime(), kStamp + 60);
  }
  // The log covers both passes of the loop, so the passive and the active command are both looked
  // for after it.
  EXPECT_TRUE(Sent(log, "EPSV"));
  // Active mode announces with PORT on IPv4 and with EPRT on IPv6.
  EXPECT_TRUE(Sent(log, std::string(GetParam()) == "::1" ? "EPRT |2|::1|" : "PORT 127,0,0,1,"));
  EXPECT_FALSE(Sent(log, "PASV"));
  EXPECT_TRUE(log.errors.empty()) << log.errors[0];
}

TEST_P(ModernServerTest, MachineStatusOfAFileAndAFolder) {
  CFTPFileStatus status;
  ASSERT_EQ(client.MachineStatus("/a b;c.txt", status), 0);
  // MLST gives the name back as the full path, whereas the entries of a listing have the bare name
  // and keep the folder in Path().
  EXPECT_EQ(status.Name(), "/a b;c.txt");
  EXPECT_EQ(status.Size(), 70000);
  EXPECT_EQ(status.MTime(), kStamp);
  EXPECT_TRUE(status.IsRetrPossible());
  ASSERT_EQ(client.MachineStatus("/sub dir", status), 0);
  EXPECT_TRUE(status.IsCwdPossible());
  // A missing path yields 1, not 0; the connection is still usable up to here because the two
  // earlier calls each took their whole reply.
  EXPECT_EQ(client.MachineStatus("/missing", status), 1);
}

TEST_P(ModernServerTest, TransfersInBothModes) {
  client.SetExtendedPassive(true);
  // With resume off each transfer starts at byte 0, whatever the target holds.
  client.SetResumeMode(false);
  const CRepresentation image{CType::Image()};
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    const fs::path down = local.Path() / (passive ? "down-p" : "down-a");
    CReply reply;
    ASSERT_TRUE(client.DownloadFile("a b;c.txt", down.string(), reply, false, image, passive))
        << server.Log();
    EXPECT_EQ(ReadFile(down), ReadFile(server.Home() / "a b;c.txt"));

    // The same name serves as the local file and as the remote path, which is relative to the
    // folder the login starts in.
    const std::string name = passive ? "up-p.bin" : "up-a.bin";
    WriteFile(local.Path() / name, Payload(33333));
    ASSERT_TRUE(
        client.UploadFile((local.Path() / name).string(), name, reply, false, image, passive));
    EXPECT_EQ(ReadFile(server.Home() / name), Payload(33333));
  }
  EXPECT_TRUE(log.errors.empty()) << log.errors[0];
}

// LIST and its parser are unchanged, over either family.
TEST_P(ModernServerTest, PlainListingStillWorks) {
  // SetExtendedPassive is not called here, so the ::1 instance shows that a passive listing works
  // without it, although a PASV reply has room only for an IPv4 address.
  Entries entries;
  ASSERT_TRUE(client.List("/", entries, true));
  EXPECT_EQ(entries.size(), 2u);
}

// The lambda turns the address into a name of letters and digits, as test names need.
INSTANTIATE_TEST_SUITE_P(Loopbacks, ModernServerTest, ::testing::Values("127.0.0.1", "::1"),
                         [](const auto& test) {
                           return std::string(test.param) == "::1" ? "IPv6" : "IPv4";
                         });

}  // namespace
