// What the client does when one socket call fails, at each place it makes
// one: what the observers are told, which connection is lost and whether the
// next command still gets its own reply. A socket of the host's own class
// passes every call to a CBlockingSocket, except the one call a case names,
// which throws as a failing socket would. The peer is a real pyftpdlib on
// loopback.
#include <gtest/gtest.h>
#include <peltools/FTPClient.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/FtpServers.h"
#include "support/RecordingObserver.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using nsFTP::CFTPClient;
using nsFTP::CLogonInfo;
using nsFTP::CReply;
using nsFTP::CRepresentation;
using nsFTP::CType;
using nsSocket::CBlockingSocketException;
using nsSocket::CSockAddr;
using nsSocket::CSocketAddress;
using nsSocket::IBlockingSocket;
using nsSocket::T_enFamily;
using peltools::test::RecordingObserver;
using peltools::test::TempDir;

// The sockets of one client in the order it makes them: the control socket
// it is built with, then, for a transfer, the data socket and (active mode
// only) the listener.
enum class Role { Control = 0, Data = 1, Listener = 2 };

// The one call that is to fail, shared by a client's sockets.
struct Fault {
  bool armed = false;
  Role role = Role::Control;
  std::string call;
  int created = 0;  // sockets made so far, the control socket included

  // Throws "Injected <call> error" the first time call is made on the
  // socket of role once armed.
  void At(int index, const char* name) {
    if (!armed || index != static_cast<int>(role) || call != name) return;
    armed = false;
    throw CBlockingSocketException(("Injected " + call).c_str(), 0);
  }
};

class FaultSocket : public IBlockingSocket {
 public:
  explicit FaultSocket(std::shared_ptr<Fault> fault)
      : fault_(std::move(fault)), index_(fault_->created++) {}

  IBlockingSocket* CreateInstance() const override { return new FaultSocket(fault_); }
  void Create(int type) override { inner_.Create(type); }
  void Connect(const sockaddr* address) const override { inner_.Connect(address); }
  void Bind(const sockaddr* address) const override { inner_.Bind(address); }
  void Listen() const override {
    fault_->At(index_, "Listen");
    inner_.Listen();
  }
  void Cleanup() override { inner_.Cleanup(); }
  bool Accept(IBlockingSocket& connected, sockaddr* peer) const override {
    return inner_.Accept(static_cast<FaultSocket&>(connected).inner_, peer);
  }
  void Close() override {
    fault_->At(index_, "Close");
    inner_.Close();
  }
  int Write(const char* data, int size, int seconds) const override {
    fault_->At(index_, "Write");
    return inner_.Write(data, size, seconds);
  }
  int Receive(char* buffer, int size, int seconds) const override {
    fault_->At(index_, "Receive");
    return inner_.Receive(buffer, size, seconds);
  }
  void GetSockAddr(sockaddr* address) const override { inner_.GetSockAddr(address); }
  operator nsSocket::SocketHandle() const override {  // NOLINT
    return static_cast<nsSocket::SocketHandle>(inner_);
  }
  bool CheckReadability() const override {
    fault_->At(index_, "CheckReadability");
    return inner_.CheckReadability();
  }
  CSockAddr GetHostByName(const char* name, unsigned short port) override {
    return inner_.GetHostByName(name, port);
  }
  const char* GetHostByAddr(const sockaddr* address) override {
    return inner_.GetHostByAddr(address);
  }
  void CreateFor(const CSocketAddress& address, int type) override {
    inner_.CreateFor(address, type);
  }
  void ConnectTo(const CSocketAddress& address) const override {
    fault_->At(index_, "ConnectTo");
    inner_.ConnectTo(address);
  }
  void BindTo(const CSocketAddress& address) const override { inner_.BindTo(address); }
  bool AcceptFrom(IBlockingSocket& connected, CSocketAddress& peer) const override {
    fault_->At(index_, "AcceptFrom");
    return inner_.AcceptFrom(static_cast<FaultSocket&>(connected).inner_, peer);
  }
  CSocketAddress LocalAddress() const override { return inner_.LocalAddress(); }
  CSocketAddress PeerAddress() const override { return inner_.PeerAddress(); }
  std::vector<CSocketAddress> ResolveHost(const char* name, unsigned short port,
                                          T_enFamily family) override {
    fault_->At(index_, "ResolveHost");
    return inner_.ResolveHost(name, port, family);
  }

 private:
  std::shared_ptr<Fault> fault_;
  int index_;
  nsSocket::CBlockingSocket inner_;
};

const CRepresentation kImage{CType::Image()};
const std::string kContent = "forty-two bytes of a file on the server.\n";

// What the case does once the fault is armed.
enum class Step { Login, Noop, Logout, PassiveDownload, ActiveDownload, PassiveUpload };

struct FaultCase {
  const char* name;
  Role role;
  const char* call;
  Step step;
  bool succeeds;        // the step's own result
  bool reported;        // "Injected <call> error" reaches the observers, once
  bool stillConnected;  // the control connection survives (and then a NOOP
                        // after the step gets its own 200)
  unsigned int buffer;  // the client's buffer size
};

const FaultCase kCases[] = {
    // The control connection: a failed write or read loses it, reported.
    {"command write", Role::Control, "Write", Step::Noop, false, true, false, 4096},
    {"reply read", Role::Control, "Receive", Step::Noop, false, true, false, 4096},
    // A 2-byte buffer fills on every read, so the client asks whether more
    // is waiting before it takes the line.
    {"more-of-the-reply check", Role::Control, "CheckReadability", Step::Noop, false, true, false,
     2},
    {"host look-up", Role::Control, "ResolveHost", Step::Login, false, true, false, 4096},
    // Each address is tried quietly; the last failure is the one reported.
    {"connect to the server", Role::Control, "ConnectTo", Step::Login, false, true, false, 4096},
    // Closing after QUIT is best effort: nothing is reported.
    {"close after QUIT", Role::Control, "Close", Step::Logout, true, false, false, 4096},
    // A data connection: its failure ends the transfer, reported, and the
    // control connection carries on.
    {"passive connect", Role::Data, "ConnectTo", Step::PassiveDownload, false, true, true, 4096},
    {"download read", Role::Data, "Receive", Step::PassiveDownload, false, true, true, 4096},
    {"upload write", Role::Data, "Write", Step::PassiveUpload, false, true, true, 4096},
    {"active listener", Role::Listener, "Listen", Step::ActiveDownload, false, true, true, 4096},
    // After the server's 150: its closing reply for the transfer is read, so
    // that the next command does not take it for its own.
    {"active accept", Role::Listener, "AcceptFrom", Step::ActiveDownload, false, true, true, 4096},
    // A failed close of a finished data connection is reported; the
    // transfer is still judged by the server's closing reply.
    {"close after download", Role::Data, "Close", Step::PassiveDownload, true, true, true, 4096},
    // The listener's close is best effort: nothing is reported.
    {"listener close", Role::Listener, "Close", Step::ActiveDownload, true, false, true, 4096},
};

class SocketFaultTest : public ::testing::Test {
 protected:
  SocketFaultTest()
      : server(peltools::test::MakeFtpServer(peltools::test::FtpServerKind::Pyftpdlib)) {}

  void SetUp() override {
    PELTOOLS_START_FTP_SERVER(*server);
    server->WriteFile("file.txt", kContent);
  }

  CLogonInfo Logon() const {
    return CLogonInfo(server->Host(), server->Port(), server->User(), server->Password());
  }

  bool Run(CFTPClient& client, Step step, const std::string& local) {
    CReply reply;
    switch (step) {
      case Step::Login:
        return client.Login(Logon());
      case Step::Noop:
        return client.Noop() == 0;
      case Step::Logout:
        return client.Logout() == 0;
      case Step::PassiveDownload:
      case Step::ActiveDownload:
        return client.DownloadFile(server->Remote("file.txt"), local, reply, false, kImage,
                                   step == Step::PassiveDownload);
      case Step::PassiveUpload: {
        peltools::test::WriteFile(local, kContent);
        return client.UploadFile(local, server->Remote("up.txt"), reply, false, kImage, true);
      }
    }
    return false;
  }

  std::unique_ptr<peltools::test::AnyFtpServer> server;
  TempDir dir{"peltools-socketfault"};
};

TEST_F(SocketFaultTest, EachFailingCallIsReportedAndCleanedUpWhereItHappens) {
  for (const FaultCase& c : kCases) {
    SCOPED_TRACE(c.name);
    auto fault = std::make_shared<Fault>();
    fault->role = c.role;
    fault->call = c.call;
    CFTPClient client(new FaultSocket(fault), 3, c.buffer, 0);
    RecordingObserver log;
    client.AttachObserver(&log);
    if (c.step != Step::Login) {
      ASSERT_TRUE(client.Login(Logon()));
    }
    client.SetResumeMode(false);
    fault->armed = true;

    const std::string local = (dir.Path() / (std::string(c.name) + ".bin")).string();
    EXPECT_EQ(Run(client, c.step, local), c.succeeds);
    EXPECT_FALSE(fault->armed) << "the call was never made";

    const std::string injected = std::string("Injected ") + c.call + " error";
    const auto times = std::count(log.errors.begin(), log.errors.end(), injected);
    EXPECT_EQ(times, c.reported ? 1 : 0) << ::testing::PrintToString(log.errors);
    if (!c.reported) {
      EXPECT_TRUE(log.errors.empty()) << ::testing::PrintToString(log.errors);
    }

    EXPECT_EQ(client.IsConnected(), c.stillConnected);
    if (c.stillConnected) {
      const std::size_t before = log.replies.size();
      EXPECT_EQ(client.Noop(), 0) << ::testing::PrintToString(log.replies);
      ASSERT_GT(log.replies.size(), before);
      EXPECT_EQ(log.codes.back(), "200");
    }
    if (c.succeeds && c.step == Step::PassiveDownload) {
      EXPECT_EQ(peltools::test::ReadFile(local), kContent);
    }
  }
}

}  // namespace
