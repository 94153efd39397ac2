// Addresses of either family, and the socket members that take them, on the
// IPv4 and IPv6 loopback.
#include <gtest/gtest.h>
#include <peltools/BlockingSocket.h>

#include <memory>
#include <string>
#include <vector>

#include "support/Loopback.h"

namespace {

using nsSocket::CBlockingSocket;
using nsSocket::CSockAddr;
using nsSocket::CSocketAddress;
using nsSocket::T_enFamily;

// A row's family and shown text are compared only when ok is true, so the values in refused rows
// carry no meaning. The accepted rows also fix the printed form: hex digits in lower case, zero
// groups shortened, and brackets round an IPv6 host. Those brackets belong to the output only,
// since "[::1]" is refused as input.
TEST(SocketAddress, Text) {
  const struct {
    const char* text;
    bool ok;
    T_enFamily family;
    const char* shown;
  } cases[] = {
      {"127.0.0.1", true, T_enFamily::IPv4, "127.0.0.1:21"},
      {"::1", true, T_enFamily::IPv6, "[::1]:21"},
      {"2001:DB8:0:0::5", true, T_enFamily::IPv6, "[2001:db8::5]:21"},
      {"::ffff:10.1.2.3", true, T_enFamily::IPv6, "[::ffff:10.1.2.3]:21"},
      {"[::1]", false, T_enFamily::IPv4, ""},
      {"localhost", false, T_enFamily::IPv4, ""},
      {"1.2.3", false, T_enFamily::IPv4, ""},
      {"", false, T_enFamily::IPv4, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CSocketAddress address;
    // ASSERT and not EXPECT, because the checks below would otherwise read an address in a state
    // the row does not describe.
    ASSERT_EQ(CSocketAddress::FromText(c.text, 21, address), c.ok);
    if (!c.ok) {
      EXPECT_EQ(address.ToString(), "0.0.0.0:0");  // untouched
      continue;
    }
    EXPECT_EQ(address.Family(), c.family);
    EXPECT_EQ(address.Port(), 21);
    EXPECT_EQ(address.ToString(), c.shown);
    // These are the sizes of sockaddr_in (16) and sockaddr_in6 (28), the lengths that socket calls
    // expect for each family.
    EXPECT_EQ(address.Size(), c.family == T_enFamily::IPv6 ? 28u : 16u);
  }
}

TEST(SocketAddress, SameHostAcrossMappedForms) {
  CSocketAddress four = CSockAddr("10.1.2.3", 21);
  CSocketAddress mapped;
  CSocketAddress other;
  CSocketAddress six;
  ASSERT_TRUE(CSocketAddress::FromText("::ffff:10.1.2.3", 99, mapped));
  ASSERT_TRUE(CSocketAddress::FromText("10.1.2.4", 21, other));
  ASSERT_TRUE(CSocketAddress::FromText("::1", 21, six));
  EXPECT_TRUE(four.SameHost(mapped));
  EXPECT_TRUE(mapped.SameHost(four));
  EXPECT_FALSE(four.SameHost(other));
  EXPECT_FALSE(four.SameHost(six));
  EXPECT_TRUE(six.SameHost(six));
  EXPECT_EQ(mapped.ToIPv4().DottedDecimal(), "10.1.2.3");
  EXPECT_EQ(mapped.ToIPv4().Port(), 99);
  // ::1 is not a mapped address and so has no IPv4 form; the conversion then gives address 0
  // instead of throwing.
  EXPECT_EQ(six.ToIPv4().IPAddr(), 0UL);
}

TEST(SocketAddress, ResolveOrdersIpv4First) {
  CBlockingSocket socket;
  // A numeric host belongs to one family, so even T_enFamily::Any gives exactly one entry here.
  const std::vector<CSocketAddress> both = socket.ResolveHost("::1", 7, T_enFamily::Any);
  ASSERT_EQ(both.size(), 1u);
  EXPECT_EQ(both[0].ToString(), "[::1]:7");
  // A family that the host cannot supply ends in an exception, so callers do not get an empty
  // vector to check for.
  EXPECT_THROW(socket.ResolveHost("::1", 7, T_enFamily::IPv4), nsSocket::CBlockingSocketException);
  EXPECT_THROW(socket.ResolveHost("127.0.0.1", 7, T_enFamily::IPv6),
               nsSocket::CBlockingSocketException);
  const std::vector<CSocketAddress> four = socket.ResolveHost("127.0.0.1", 7);
  ASSERT_EQ(four.size(), 1u);
  EXPECT_EQ(four[0].ToString(), "127.0.0.1:7");
}

// A connection over each loopback: the listener's, the client's and the
// accepted peer's addresses agree.
TEST(SocketAddress, ConnectAndAcceptOnBothLoopbacks) {
  for (const char* host : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    CSocketAddress where;
    // Port 0 asks the system for a free port, which keeps the test independent of ports already in
    // use.
    ASSERT_TRUE(CSocketAddress::FromText(host, 0, where));
    CBlockingSocket listener;
    listener.CreateFor(where);
    listener.BindTo(where);
    listener.Listen();
    // The chosen port is known only after binding. The client must connect to this address,
    // because where still has port 0.
    const CSocketAddress bound = listener.LocalAddress();
    ASSERT_NE(bound.Port(), 0);

    CBlockingSocket client;
    client.CreateFor(bound);
    // Connecting before AcceptFrom works on a single thread, since the system completes the
    // connection into the listener's queue.
    client.ConnectTo(bound);
    CBlockingSocket served;
    CSocketAddress peer;
    ASSERT_TRUE(listener.AcceptFrom(served, peer));
    // Only the host can be compared with where; the peer's port is the one the system gave the
    // client, checked on the next line.
    EXPECT_TRUE(peer.SameHost(where));
    EXPECT_EQ(peer.Port(), client.LocalAddress().Port());
    EXPECT_EQ(client.PeerAddress().ToString(), bound.ToString());

    EXPECT_EQ(client.Write("ping", 4, 2), 4);
    // Eight zeroed bytes leave a terminator after the four received, which the std::string built
    // from the buffer depends on.
    char buffer[8] = {0};
    EXPECT_EQ(served.Receive(buffer, sizeof buffer, 2), 4);
    EXPECT_EQ(std::string(buffer), "ping");
    client.Close();
    served.Close();
    listener.Close();
  }
}

// An implementation written for IPv4 only keeps working through the
// defaults and refuses IPv6.
class Ipv4OnlySocket : public nsSocket::IBlockingSocket {
 public:
  IBlockingSocket* CreateInstance() const override { return new Ipv4OnlySocket; }
  // Records that the default CreateFor ended up in this older member.
  void Create(int) override { created = true; }
  void Connect(const sockaddr* address) const override {
    connectedTo = CSockAddr(*address).DottedDecimal();
  }
  void Bind(const sockaddr*) const override {}
  void Listen() const override {}
  void Cleanup() override {}
  bool Accept(IBlockingSocket&, sockaddr*) const override { return false; }
  void Close() override {}
  int Write(const char*, int size, int) const override { return size; }
  int Receive(char*, int, int) const override { return 0; }
  void GetSockAddr(sockaddr* address) const override { *address = CSockAddr("10.0.0.9", 5); }
  operator nsSocket::SocketHandle() const override { return 0; }
  bool CheckReadability() const override { return false; }
  CSockAddr GetHostByName(const char*, unsigned short port) override {
    return CSockAddr("10.0.0.7", port);
  }
  const char* GetHostByAddr(const sockaddr*) override { return "x"; }

  bool created = false;
  // Mutable because Connect is const in the interface and still has to record its target.
  mutable std::string connectedTo;
};

TEST(SocketAddress, DefaultsServeIpv4Only) {
  Ipv4OnlySocket socket;
  // The default ResolveHost wraps the single result of GetHostByName in a vector and passes the
  // port through.
  const std::vector<CSocketAddress> found = socket.ResolveHost("name", 21);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].ToString(), "10.0.0.7:21");
  socket.CreateFor(found[0]);
  EXPECT_TRUE(socket.created);
  socket.ConnectTo(found[0]);
  EXPECT_EQ(socket.connectedTo, "10.0.0.7");
  EXPECT_EQ(socket.LocalAddress().ToString(), "10.0.0.9:5");
  // The class has no older member that reports a peer, so this default has nothing to call and
  // throws.
  EXPECT_THROW(socket.PeerAddress(), nsSocket::CBlockingSocketException);

  CSocketAddress six;
  ASSERT_TRUE(CSocketAddress::FromText("::1", 21, six));
  // The flag created is already true from the IPv4 call above, so the exception is the only
  // evidence of the refusal.
  EXPECT_THROW(socket.CreateFor(six), nsSocket::CBlockingSocketException);
  EXPECT_THROW(socket.ConnectTo(six), nsSocket::CBlockingSocketException);
  // The family is refused even though GetHostByName would answer for any name.
  EXPECT_THROW(socket.ResolveHost("name", 21, T_enFamily::IPv6),
               nsSocket::CBlockingSocketException);
}

}  // namespace
