// Transfers, listings and file facts against the three real servers the
// tests provision: pyftpdlib, vsftpd and ProFTPD, each on loopback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <peltools/FTPClient.h>
#include <unistd.h>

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

// A host's own socket class: every operation goes to a CBlockingSocket
// inside, but the handle it shows is decoy, an unrelated open descriptor of
// this process (a connected socket to another loopback address, never
// readable). A client that polled or asked the OS about that handle would
// wait for nothing or connect its data connection to the decoy's peer.
class HostSocket : public nsSocket::IBlockingSocket {
 public:
  explicit HostSocket(int decoy) : decoy_(decoy) {}
  IBlockingSocket* CreateInstance() const override { return new HostSocket(decoy_); }
  void Create(int type) override { inner_.Create(type); }
  void Connect(const sockaddr* address) const override { inner_.Connect(address); }
  void Bind(const sockaddr* address) const override { inner_.Bind(address); }
  void Listen() const override { inner_.Listen(); }
  void Cleanup() override { inner_.Cleanup(); }
  bool Accept(IBlockingSocket& connected, sockaddr* peer) const override {
    return inner_.Accept(static_cast<HostSocket&>(connected).inner_, peer);
  }
  void Close() override { inner_.Close(); }
  int Write(const char* data, int size, int seconds) const override {
    return inner_.Write(data, size, seconds);
  }
  int Receive(char* buffer, int size, int seconds) const override {
    return inner_.Receive(buffer, size, seconds);
  }
  void GetSockAddr(sockaddr* address) const override { inner_.GetSockAddr(address); }
  operator nsSocket::SocketHandle() const override {  // NOLINT
    return static_cast<nsSocket::SocketHandle>(inner_) != 0 ? static_cast<unsigned>(decoy_) : 0;
  }
  bool CheckReadability() const override { return inner_.CheckReadability(); }
  nsSocket::CSockAddr GetHostByName(const char* name, unsigned short port) override {
    return inner_.GetHostByName(name, port);
  }
  const char* GetHostByAddr(const sockaddr* address) override {
    return inner_.GetHostByAddr(address);
  }

 private:
  int decoy_;
  nsSocket::CBlockingSocket inner_;
};

TEST_P(RealServersTest, HostSocketHandleIsNeverPolledOrAskedForItsPeer) {
  // The decoy: a connection to a listener on another loopback address.
  unsigned short decoyPort = 0;
  const int decoyListener = peltools::test::ListenOnLoopback("127.0.0.3", 0, &decoyPort);
  ASSERT_GE(decoyListener, 0);
  const int decoy = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(decoyPort);
  ::inet_pton(AF_INET, "127.0.0.3", &to.sin_addr);
  ASSERT_EQ(::connect(decoy, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);

  server->WriteFile("host.txt", "through the host's socket\n");
  {
    CFTPClient host(new HostSocket(decoy), 3, 4096, 0);
    Transcript hostLog;
    host.AttachObserver(&hostLog);
    ASSERT_TRUE(
        host.Login(CLogonInfo(server->Host(), server->Port(), server->User(), server->Password())));
    const CRepresentation image{CType::Image()};
    for (const bool passive : {true, false}) {
      SCOPED_TRACE(passive ? "passive" : "active");
      CReply reply;
      const fs::path got = Local(passive ? "p.txt" : "a.txt");
      host.SetResumeMode(false);
      EXPECT_TRUE(host.DownloadFile(Remote("host.txt"), got.string(), reply, false, image, passive))
          << ::testing::PrintToString(hostLog.errors);
      EXPECT_EQ(ReadLocal(got), "through the host's socket\n");
      std::vector<std::string> lines;
      EXPECT_TRUE(host.List(server->RemoteHome(), lines, passive));
    }
    EXPECT_EQ(host.Logout(), 0);
  }
  ::close(decoy);
  ::close(decoyListener);
}

INSTANTIATE_TEST_SUITE_P(Servers, RealServersTest,
                         ::testing::ValuesIn(peltools::test::AllFtpServerKinds()),
                         peltools::test::FtpServerKindName());

}  // namespace
