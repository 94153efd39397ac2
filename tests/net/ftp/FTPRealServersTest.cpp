// Transfers, listings and file facts against the three real servers the
// tests provision: pyftpdlib, vsftpd and ProFTPD, each on loopback.
#include <gtest/gtest.h>
#include <peltools/FTPClient.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "net/ftp/ControlTestSupport.h"
#include "support/FtpServers.h"

namespace {

namespace fs = std::filesystem;
using nsFTP::CFTPClient;
using nsFTP::CLogonInfo;
using nsFTP::CReply;
using nsFTP::CRepresentation;
using nsFTP::CType;
using peltools::test::AnyFtpServer;
using peltools::test::FtpServerKind;
using peltools::test::TempDir;
using peltools::test::Transcript;

std::string ReadLocal(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class RealServersTest : public ::testing::TestWithParam<FtpServerKind> {
 protected:
  RealServersTest()
      : server(peltools::test::MakeFtpServer(GetParam())),
        client(new nsSocket::CBlockingSocket, 10, 65536, 0) {
    client.AttachObserver(&log);
  }

  void SetUp() override {
    PELTOOLS_START_FTP_SERVER(*server);
    ASSERT_TRUE(client.Login(
        CLogonInfo(server->Host(), server->Port(), server->User(), server->Password())))
        << server->Log();
  }

  std::string Remote(const std::string& name) const { return server->Remote(name); }
  fs::path Local(const std::string& name) const { return local.Path() / name; }

  std::unique_ptr<AnyFtpServer> server;
  TempDir local{"peltools-local"};
  Transcript log;
  CFTPClient client;
};

TEST_P(RealServersTest, ImageDownloadAndUploadBothModes) {
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>(i * 7 % 251));
  server->WriteFile("data.bin", bytes);
  const CRepresentation image{CType::Image()};
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    client.SetResumeMode(false);
    CReply reply;
    const fs::path got = Local(passive ? "p.bin" : "a.bin");
    ASSERT_TRUE(client.DownloadFile(Remote("data.bin"), got.string(), reply, false, image, passive))
        << server->Log();
    EXPECT_EQ(ReadLocal(got), bytes);
    const std::string name = passive ? "up-p.bin" : "up-a.bin";
    ASSERT_TRUE(client.UploadFile(got.string(), Remote(name), reply, false, image, passive))
        << server->Log();
    EXPECT_EQ(server->ReadFile(name), bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, RealServersTest,
                         ::testing::ValuesIn(peltools::test::AllFtpServerKinds()),
                         peltools::test::FtpServerKindName());

}  // namespace
