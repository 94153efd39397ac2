// The socket layer on its own, over loopback connections: addresses, the
// exception texts, time-outs, peer close, descriptors, datagrams and the HTTP
// line reader.
#include <gtest/gtest.h>
#include <peltools/BlockingSocket.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/Loopback.h"

namespace {

using peltools::test::CloseSocket;
using peltools::test::ErrorWords;
using peltools::test::kNoSocket;
using peltools::test::Socket;

using nsSocket::CBlockingSocket;
using nsSocket::CBlockingSocketException;
using nsSocket::CHttpBlockingSocket;
using nsSocket::CSockAddr;

// Goes through the class's conversion to SocketHandle and casts the result to the raw type the
// test helpers take. The object still owns the descriptor, so the number is stale once the object
// is closed or cleaned up.
Socket Fd(const nsSocket::IBlockingSocket& s) {
  return static_cast<Socket>(static_cast<nsSocket::SocketHandle>(s));
}

// A connected pair on 127.0.0.1: `client` is the socket under test (of the
// class S), `peer` a raw descriptor the test drives directly.
template <class S = CBlockingSocket>
struct LoopbackPair {
  // Binds to port 0 so that the OS picks a free port, then asks the listener which one it got. The
  // order matters: the port is known only after Bind, and Connect would be refused before Listen.
  LoopbackPair() {
    listener.Create(nsSocket::kStreamSocket);
    CSockAddr any("127.0.0.1", 0);
    listener.Bind(any);
    listener.Listen();
    CSockAddr bound;
    listener.GetSockAddr(bound);
    client.Create(nsSocket::kStreamSocket);
    // Connect can run before Accept on the same thread because the kernel completes the handshake
    // for a listening socket and queues the connection.
    client.Connect(CSockAddr("127.0.0.1", bound.Port()));
    CBlockingSocket accepted;
    // EXPECT and not ASSERT, because a gtest ASSERT returns from the function and cannot be used
    // in a constructor.
    EXPECT_TRUE(listener.Accept(accepted, CSockAddr()));
    // Only the number is kept. `accepted` goes out of scope at the closing brace, so the pair
    // relies on the CBlockingSocket destructor leaving the descriptor open. From here on `peer`
    // owns it.
    peer = Fd(accepted);
  }
  ~LoopbackPair() {
    client.Cleanup();
    listener.Cleanup();
    CloseSocket(peer);
  }
  // Expects one send to take the whole string, which holds for the few kilobytes sent here over
  // loopback. A failed ASSERT leaves only this method; the calling test goes on.
  void SendFromPeer(const std::string& bytes) const {
    ASSERT_EQ(peltools::test::SendSome(peer, bytes.data(), bytes.size()),
              static_cast<long>(bytes.size()));
  }
  void ClosePeer() {
    CloseSocket(peer);
    // Forgets the number so that the destructor does not close it a second time, when the OS may
    // already have given it to another descriptor.
    peer = kNoSocket;
  }

  CBlockingSocket listener;
  S client;
  Socket peer = kNoSocket;
};

std::string Message(CBlockingSocketException& e) {
  return e.GetErrorMessage();
}

// ---- CSockAddr ------------------------------------------------------------------

TEST(SockAddrTest, Conversions) {
  struct {
    CSockAddr address;
    std::string dotted;
    unsigned short port;
    unsigned long ip;
  } cases[] = {
      {CSockAddr("10.1.2.3", 21), "10.1.2.3", 21, 10ul * 16777216 + 1 * 65536 + 2 * 256 + 3},
      {CSockAddr(0x7F000001ul, 8021), "127.0.0.1", 8021, 0x7F000001ul},
      {CSockAddr(), "0.0.0.0", 0, 0},
      {CSockAddr("255.255.255.255", 65535), "255.255.255.255", 65535, 0xFFFFFFFFul},
      {CSockAddr("not an address", 1), "255.255.255.255", 1, 0xFFFFFFFFul},
      // The classic reading: fewer parts fill the last bytes, octal and hex
      // parts, a blank ends the address.
      {CSockAddr("10.1.2", 1), "10.1.0.2", 1, 0x0A010002ul},
      {CSockAddr("127.1", 21), "127.0.0.1", 21, 0x7F000001ul},
      {CSockAddr("0x7f.1", 21), "127.0.0.1", 21, 0x7F000001ul},
      {CSockAddr("010.0.0.1", 21), "8.0.0.1", 21, 0x08000001ul},
      {CSockAddr("2130706433", 21), "127.0.0.1", 21, 0x7F000001ul},
      {CSockAddr("127.0.0.1 ", 21), "127.0.0.1", 21, 0x7F000001ul},
      {CSockAddr("127.0.0.1 trailing words", 21), "127.0.0.1", 21, 0x7F000001ul},
      {CSockAddr("1.2.3.4.5", 1), "255.255.255.255", 1, 0xFFFFFFFFul},
      {CSockAddr("1.2.3.256", 1), "255.255.255.255", 1, 0xFFFFFFFFul},
      {CSockAddr("127.0.0.1x", 1), "255.255.255.255", 1, 0xFFFFFFFFul},
      {CSockAddr("", 1), "255.255.255.255", 1, 0xFFFFFFFFul},
      {CSockAddr(static_cast<const char*>(nullptr), 1), "255.255.255.255", 1, 0xFFFFFFFFul},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dotted);
    EXPECT_EQ(c.address.DottedDecimal(), c.dotted);
    EXPECT_EQ(c.address.Port(), c.port);
    EXPECT_EQ(c.address.IPAddr(), c.ip);
  }
}

TEST(SockAddrTest, SameBytesAsTheOsStructure) {
  // Value-initialised so that the padding in sin_zero is zero too. The memcmp calls below compare
  // the whole structure, so CSockAddr must keep its own padding zero as well.
  sockaddr_in os{};
  os.sin_family = AF_INET;
  os.sin_port = htons(2121);
  ASSERT_EQ(::inet_pton(AF_INET, "192.168.1.5", &os.sin_addr), 1);

  const CSockAddr fromIn(os);
  EXPECT_EQ(fromIn.DottedDecimal(), "192.168.1.5");
  EXPECT_EQ(fromIn.Port(), 2121);
  EXPECT_EQ(std::memcmp(static_cast<const sockaddr_in*>(fromIn), &os, sizeof os), 0);

  const CSockAddr built("192.168.1.5", 2121);
  EXPECT_EQ(std::memcmp(static_cast<const sockaddr_in*>(built), &os, sizeof os), 0);
  // Takes the address by value as the generic structure. The comparison below can use the size of
  // sockaddr_in because both structures have 16 bytes.
  const sockaddr copy = built;
  EXPECT_EQ(std::memcmp(&copy, &os, sizeof os), 0);

  const CSockAddr fromGeneric(copy);
  EXPECT_EQ(fromGeneric.Port(), 2121);
  CSockAddr assigned;
  assigned = os;
  EXPECT_EQ(assigned.DottedDecimal(), "192.168.1.5");
  assigned = copy;
  EXPECT_EQ(assigned.Port(), 2121);

  // The pointer conversions point to the object itself.
  CSockAddr self;
  // Calls such as GetSockAddr and Accept take a sockaddr pointer and write their result through
  // it. If the conversion pointed to a copy, the caller's CSockAddr would stay unchanged.
  EXPECT_EQ(static_cast<void*>(static_cast<sockaddr*>(self)), static_cast<void*>(&self));
  EXPECT_EQ(static_cast<void*>(static_cast<sockaddr_in*>(self)), static_cast<void*>(&self));
}

// ---- CBlockingSocketException ---------------------------------------------------------

TEST(SocketExceptionTest, MessageFormats) {
  struct {
    const char* name;
    int code;
    unsigned int capacity;
    std::string text;
  } cases[] = {
      {"Receive timeout", 0, 512, "Receive timeout error"},
      {"Connect", 111, 512,
       "Connect error 0x0000006f (" + ErrorWords("Connection refused", 111) + ")"},
      {"Send", -1, 512, "Send error 0xffffffff (" + ErrorWords("Unknown error -1", -1) + ")"},
      {"Connect", 111, 8, "Connect"},  // cut to capacity − 1
      {"Receive timeout", 0, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CBlockingSocketException e(c.name, c.code);
    char text[512];
    std::memset(text, 'Z', sizeof text);
    EXPECT_EQ(e.GetErrorMessage(text, c.capacity, nullptr), 1);
    EXPECT_EQ(std::string(text), c.text);
    if (c.capacity == 512) {
      EXPECT_EQ(e.GetErrorMessage(), c.text);
    }
  }
  CBlockingSocketException e("Bind", 98);
  EXPECT_EQ(e.GetErrorMessage(nullptr, 0, nullptr), 1);  // nothing to write into
}

TEST(SocketExceptionTest, TakesTheLastSocketError) {
#if defined(_WIN32)
  ::WSASetLastError(WSAEADDRINUSE);
  CBlockingSocketException e("Bind");
  EXPECT_EQ(e.GetErrorCode(), WSAEADDRINUSE);
  EXPECT_EQ(e.GetErrorMessage(), "Bind error 0x00002740 (" + ErrorWords("", WSAEADDRINUSE) + ")");
#else
  errno = EADDRINUSE;
  CBlockingSocketException e("Bind");
  EXPECT_EQ(e.GetErrorCode(), EADDRINUSE);
  EXPECT_EQ(e.GetErrorMessage(), "Bind error 0x00000062 (Address already in use)");
#endif
}

// ---- CBlockingSocket --------------------------------------------------------------

TEST(BlockingSocketTest, ReceiveTimesOutWithCodeZero) {
  LoopbackPair<> pair;
  char buffer[16];
  // The steady clock does not jump when the system time is set, so the measured wait is real.
  const auto start = std::chrono::steady_clock::now();
  try {
    pair.client.Receive(buffer, sizeof buffer, 1);
    // FAIL records the failure and returns from the test; it does not throw, so the handler below
    // does not see it.
    FAIL() << "no time-out";
  } catch (CBlockingSocketException& e) {
    // Code 0 is what sets a time-out apart from an error reported by the OS.
    EXPECT_EQ(e.GetErrorCode(), 0);
    EXPECT_EQ(Message(e), "Receive timeout error");
  }
  // Only a lower bound, 100 ms under the one-second time-out to allow for timer rounding. A slow
  // machine may take longer without failing.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

TEST(BlockingSocketTest, ReceiveGivesDataThenZeroWhenPeerCloses) {
  LoopbackPair<> pair;
  pair.SendFromPeer("hello");
  char buffer[16];
  EXPECT_EQ(pair.client.Receive(buffer, sizeof buffer, 1), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  pair.ClosePeer();
  // An orderly close by the peer is a result of 0 and not an exception, so callers must check for
  // it to end a read loop.
  EXPECT_EQ(pair.client.Receive(buffer, sizeof buffer, 1), 0);
}

TEST(BlockingSocketTest, CheckReadabilityDoesNotWait) {
  LoopbackPair<> pair;
  EXPECT_FALSE(pair.client.CheckReadability());
  pair.SendFromPeer("x");
  // Loopback delivery is immediate once send returned.
  EXPECT_TRUE(pair.client.CheckReadability());
  char c;
  // Takes the only byte out again; otherwise the next check would still find the socket readable.
  EXPECT_EQ(pair.client.Receive(&c, 1, 1), 1);
  EXPECT_FALSE(pair.client.CheckReadability());
  pair.ClosePeer();
  EXPECT_TRUE(pair.client.CheckReadability());  // the close can be read
}

TEST(BlockingSocketTest, CheckReadabilityOfAClosedHandleThrows) {
  CBlockingSocket s;
  s.Create(nsSocket::kStreamSocket);
  // Closes the descriptor without telling the object, which keeps its non-zero handle. The check
  // therefore runs on a number the OS no longer knows.
  CloseSocket(Fd(s));
  try {
    s.CheckReadability();
    FAIL() << "no exception";
  } catch (CBlockingSocketException& e) {
    EXPECT_EQ(e.GetOperation(), "Socket Error");
  }
}

TEST(BlockingSocketTest, WriteSendsEverythingToASlowPeer) {
  LoopbackPair<> pair;
  const int kSize = 10 * 1024 * 1024;
  std::vector<char> data(kSize);
  // Seven is odd, so the pattern runs through all 256 byte values before it repeats. A lost or
  // doubled piece shifts what follows and shows in the final comparison, unless its length is a
  // multiple of 256.
  for (int i = 0; i < kSize; ++i) data[static_cast<std::size_t>(i)] = static_cast<char>(i * 7);
  std::string received;
  std::thread reader([&] {
    std::vector<char> chunk(256 * 1024);
    for (;;) {
      const long n = peltools::test::ReceiveSome(pair.peer, chunk.data(), chunk.size());
      if (n <= 0) break;
      received.append(chunk.data(), static_cast<std::size_t>(n));
      if (received.size() >= static_cast<std::size_t>(kSize)) break;
      // Keeps the reader slower than the writer so that the socket buffers fill up and Write has
      // to wait and go on in parts. At 256 KB per round, 10 MB needs at least 40 rounds.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  // Each wait for writability has its own 2 seconds; the whole write takes
  // longer than one send could.
  EXPECT_EQ(pair.client.Write(data.data(), kSize, 2), kSize);
  // `received` has no lock, so the reader must have ended before it is looked at here.
  reader.join();
  ASSERT_EQ(received.size(), static_cast<std::size_t>(kSize));
  EXPECT_EQ(std::memcmp(received.data(), data.data(), data.size()), 0);
}

TEST(BlockingSocketTest, WriteToAPeerThatNeverReadsTimesOut) {
  LoopbackPair<> pair;
  // Far more than the socket buffers on both ends normally hold. As nobody reads, the socket stops
  // being writable and the one-second wait runs out.
  std::vector<char> data(64 * 1024 * 1024);
  try {
    pair.client.Write(data.data(), static_cast<int>(data.size()), 1);
    FAIL() << "no time-out";
  } catch (CBlockingSocketException& e) {
    EXPECT_EQ(Message(e), "Send timeout error");
  }
}

TEST(BlockingSocketTest, WriteToAClosedPeerThrowsInsteadOfRaisingSigpipe) {
  LoopbackPair<> pair;
  pair.ClosePeer();
  std::vector<char> data(1024 * 1024);
  try {
    // The first send may still succeed; a later one meets the reset.
    for (int i = 0; i < 50; ++i) pair.client.Write(data.data(), static_cast<int>(data.size()), 1);
    FAIL() << "no exception";
  } catch (CBlockingSocketException& e) {
    // Getting here at all is half of the test: the default action of SIGPIPE would have ended the
    // process.
    EXPECT_EQ(e.GetOperation(), "Send");
#if defined(_WIN32)
    EXPECT_TRUE(e.GetErrorCode() == WSAECONNRESET || e.GetErrorCode() == WSAECONNABORTED)
        << e.GetErrorCode();
#else
    // Which of the two arrives depends on timing: ECONNRESET reports the peer's reset, EPIPE a
    // send after the connection is already known to be gone.
    EXPECT_TRUE(e.GetErrorCode() == EPIPE || e.GetErrorCode() == ECONNRESET) << e.GetErrorCode();
#endif
  }
}

TEST(BlockingSocketTest, CloseTwiceAndCleanup) {
  CBlockingSocket s;
  // Handle 0 stands for "no socket" throughout this class. Close and Cleanup must bring the object
  // back to it and may be repeated, and Create may follow again.
  EXPECT_EQ(static_cast<nsSocket::SocketHandle>(s), 0u);
  s.Close();  // nothing open: nothing happens
  s.Cleanup();
  s.Create(nsSocket::kStreamSocket);
  EXPECT_NE(static_cast<nsSocket::SocketHandle>(s), 0u);
  s.Close();
  EXPECT_EQ(static_cast<nsSocket::SocketHandle>(s), 0u);
  s.Close();
  s.Create(nsSocket::kStreamSocket);
  s.Cleanup();
  EXPECT_EQ(static_cast<nsSocket::SocketHandle>(s), 0u);
}

TEST(BlockingSocketTest, FailedCloseForgetsTheReleasedDescriptor) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows reuses no socket handle number as POSIX reuses the lowest free "
                  "descriptor, and has no pipe descriptors to check it with";
#else
  CBlockingSocket s;
  s.Create(nsSocket::kStreamSocket);
  const int fd = Fd(s);
  ::close(fd);  // closed behind the object's back
  try {
    s.Close();
    FAIL() << "no exception";
  } catch (CBlockingSocketException& e) {
    EXPECT_EQ(Message(e), "Close error 0x00000009 (Bad file descriptor)");
  }
  // A descriptor that now gets the same number must survive a Cleanup.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  EXPECT_EQ(static_cast<nsSocket::SocketHandle>(s), 0u);
  s.Cleanup();
  EXPECT_NE(::fcntl(pipeFds[0], F_GETFD), -1);
  EXPECT_NE(::fcntl(pipeFds[1], F_GETFD), -1);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
#endif
}

TEST(BlockingSocketTest, DescriptorsAreCloseOnExecAndAboveTheStandardStreams) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows socket handles are no descriptor numbers and have no close-on-exec "
                  "flag (they are not inherited unless asked)";
#else
  // With standard input closed the OS hands out descriptor 0 next.
  const int savedStdin = ::dup(0);
  // Must hold before descriptor 0 is closed, or standard input could not be restored for the tests
  // that follow.
  ASSERT_GE(savedStdin, 0);
  ::close(0);
  CBlockingSocket s;
  s.Create(nsSocket::kStreamSocket);
  const int fd = Fd(s);
  const int fdFlags = ::fcntl(fd, F_GETFD);
  // The layer may be handed descriptor 0 on its way to a higher one; this checks that it did not
  // leave it open. The result is taken now and tested only after standard input is back, because
  // the dup2 below fills 0 again.
  const bool zeroStillFree = ::fcntl(0, F_GETFD) == -1;
  s.Cleanup();
  ::dup2(savedStdin, 0);
  ::close(savedStdin);

  // 0 to 2 are the standard streams. A socket there would receive whatever the process prints or
  // reads, and 0 would also look like "no socket" to this class.
  EXPECT_GE(fd, 3);
  EXPECT_TRUE(zeroStillFree);
  EXPECT_TRUE(fdFlags & FD_CLOEXEC);

  LoopbackPair<> pair;
  EXPECT_TRUE(::fcntl(Fd(pair.client), F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(::fcntl(pair.peer, F_GETFD) & FD_CLOEXEC);  // accepted by the layer
#endif
}

TEST(BlockingSocketTest, AcceptGivesPeerAddressAndAddressesMatch) {
  CBlockingSocket listener;
  listener.Create(nsSocket::kStreamSocket);
  listener.Bind(CSockAddr("127.0.0.1", 0));
  listener.Listen();
  CSockAddr bound;
  listener.GetSockAddr(bound);
  EXPECT_EQ(bound.DottedDecimal(), "127.0.0.1");
  EXPECT_NE(bound.Port(), 0);

  CBlockingSocket client;
  client.Create(nsSocket::kStreamSocket);
  client.Connect(bound);
  CBlockingSocket accepted;
  CSockAddr peer;
  ASSERT_TRUE(listener.Accept(accepted, peer));
  CSockAddr clientLocal, clientRemote, acceptedRemote;
  client.GetSockAddr(clientLocal);
  client.GetPeerAddr(clientRemote);
  accepted.GetPeerAddr(acceptedRemote);
  // The client never called Bind, so the OS chose its port during Connect. The listener must
  // report that port, not its own.
  EXPECT_EQ(peer.Port(), clientLocal.Port());
  EXPECT_EQ(peer.DottedDecimal(), "127.0.0.1");
  EXPECT_EQ(clientRemote.Port(), bound.Port());
  EXPECT_EQ(acceptedRemote.Port(), clientLocal.Port());
  accepted.Cleanup();
  client.Cleanup();
  listener.Cleanup();
}

#if !defined(_WIN32)
// The empty handler is needed: an ignored signal would not interrupt the wait, and the default
// action of SIGUSR1 would end the process.
void IgnoreSignal(int) {}
#endif

TEST(BlockingSocketTest, AcceptInterruptedBySignalGivesFalse) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows has no signals that interrupt a waiting socket call";
#else
  struct sigaction action {};
  action.sa_handler = IgnoreSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the wait is interrupted
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  CBlockingSocket listener;
  listener.Create(nsSocket::kStreamSocket);
  listener.Bind(CSockAddr("127.0.0.1", 0));
  listener.Listen();
  // The signal is sent to this very thread, since one sent to the whole process could be delivered
  // to the other thread and leave Accept waiting.
  const pthread_t self = ::pthread_self();
  std::atomic<bool> done{false};
  std::thread interrupter([&] {
    // Repeats every 50 ms because a signal that arrives before Accept has begun to wait interrupts
    // nothing. Nobody connects, so a single early signal would leave the test hanging.
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!done) ::pthread_kill(self, SIGUSR1);
    }
  });
  CBlockingSocket connected;
  CSockAddr peer;
  const bool accepted = listener.Accept(connected, peer);
  done = true;
  // The thread must have ended before the old handler comes back, or a late SIGUSR1 would meet the
  // default action and end the process.
  interrupter.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  listener.Cleanup();
  EXPECT_FALSE(accepted);
  EXPECT_EQ(static_cast<nsSocket::SocketHandle>(connected), 0u);
#endif
}

TEST(BlockingSocketTest, AcceptNeedsASocketOfThisImplementation) {
  class Other : public nsSocket::IBlockingSocket {
   public:
    IBlockingSocket* CreateInstance() const override { return nullptr; }
    void Create(int) override {}
    void Connect(const sockaddr*) const override {}
    void Bind(const sockaddr*) const override {}
    void Listen() const override {}
    void Cleanup() override {}
    bool Accept(IBlockingSocket&, sockaddr*) const override { return false; }
    void Close() override {}
    int Write(const char*, int, int) const override { return 0; }
    int Receive(char*, int, int) const override { return 0; }
    void GetSockAddr(sockaddr*) const override {}
    operator nsSocket::SocketHandle() const override { return 0; }
    bool CheckReadability() const override { return false; }
    CSockAddr GetHostByName(const char*, unsigned short) override { return CSockAddr(); }
    const char* GetHostByAddr(const sockaddr*) override { return ""; }
  } other;
  CBlockingSocket listener;
  listener.Create(nsSocket::kStreamSocket);
  listener.Bind(CSockAddr("127.0.0.1", 0));
  listener.Listen();
  // Nobody connects to this listener, so the refusal has to come before the wait for a connection;
  // otherwise the test would hang.
  EXPECT_THROW(listener.Accept(other, CSockAddr()), CBlockingSocketException);
  listener.Cleanup();
}

TEST(BlockingSocketTest, FailuresNameTheOperation) {
  struct {
    const char* name;
    std::function<void()> call;
    std::string operation;
  } cases[] = {
      {"connect refused",
       [] {
         // Binding to port 0 and cleaning up again yields a number that was free a moment ago, so
         // connecting to it is refused.
         CBlockingSocket probe;  // a port nobody listens on
         probe.Create(nsSocket::kStreamSocket);
         probe.Bind(CSockAddr("127.0.0.1", 0));
         CSockAddr free;
         probe.GetSockAddr(free);
         probe.Cleanup();
         CBlockingSocket s;
         s.Create(nsSocket::kStreamSocket);
         // The call below is expected to throw, so the socket is released by a destructor. It uses
         // Cleanup because Close can throw, which a destructor must not do.
         struct Closer {
           CBlockingSocket& s;
           ~Closer() { s.Cleanup(); }
         } closer{s};
         s.Connect(free);
       },
       "Connect"},
      {"bind twice",
       [] {
         CBlockingSocket a, b;
         a.Create(nsSocket::kStreamSocket);
         b.Create(nsSocket::kStreamSocket);
         struct Closer {
           CBlockingSocket &a, &b;
           ~Closer() {
             a.Cleanup();
             b.Cleanup();
           }
         } closer{a, b};
         a.Bind(CSockAddr("127.0.0.1", 0));
         CSockAddr taken;
         a.GetSockAddr(taken);
         // On Linux two sockets with SO_REUSEADDR may share a port as long as neither listens.
         // Listening first makes the second Bind fail whether or not that option is set.
         a.Listen();
         b.Bind(taken);
       },
       "Bind"},
      {"create of an unknown type", [] { CBlockingSocket().Create(99); }, "Create"},
      {"listen without socket", [] { CBlockingSocket().Listen(); }, "Listen"},
      {"peer of an unconnected socket",
       [] {
         CBlockingSocket s;
         s.Create(nsSocket::kStreamSocket);
         struct Closer {
           CBlockingSocket& s;
           ~Closer() { s.Cleanup(); }
         } closer{s};
         CSockAddr a;
         s.GetPeerAddr(a);
       },
       "GetPeerName"},
      {"local address without socket",
       [] {
         CSockAddr a;
         CBlockingSocket().GetSockAddr(a);
       },
       "GetSockName"},
      {"unknown host", [] { CBlockingSocket().GetHostByName("no-such-host.invalid", 21); },
       "GetHostByName"},
      {"no host name", [] { CBlockingSocket().GetHostByName(nullptr, 21); }, "GetHostByName"},
      {"receive without socket",
       [] {
         char c;
         CBlockingSocket().Receive(&c, 1, 1);
       },
       "Receive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      // Does not return as FAIL would, so the remaining rows still run.
      ADD_FAILURE() << "no exception";
    } catch (CBlockingSocketException& e) {
      EXPECT_EQ(e.GetOperation(), c.operation);
      // None of these failures may look like a time-out, which has code 0.
      EXPECT_NE(e.GetErrorCode(), 0);
    }
  }
}

// What a host shows its user: the code and the system's words for it.
TEST(BlockingSocketTest, ARefusedConnectionIsNamedInTheSystemsWords) {
  CBlockingSocket probe;  // a port nobody listens on
  probe.Create(nsSocket::kStreamSocket);
  probe.Bind(CSockAddr("127.0.0.1", 0));
  CSockAddr free;
  probe.GetSockAddr(free);
  probe.Cleanup();
  CBlockingSocket s;
  s.Create(nsSocket::kStreamSocket);
  try {
    s.Connect(free);
    ADD_FAILURE() << "no exception";
  } catch (CBlockingSocketException& e) {
#if defined(_WIN32)
    EXPECT_EQ(e.GetErrorMessage(),
              "Connect error 0x0000274d (" + ErrorWords("", WSAECONNREFUSED) + ")");
#else
    EXPECT_EQ(e.GetErrorMessage(), "Connect error 0x0000006f (Connection refused)");
#endif
  }
  s.Cleanup();
}

TEST(BlockingSocketTest, HostLookups) {
  CBlockingSocket s;
  const CSockAddr dotted = s.GetHostByName("127.0.0.1", 21);
  EXPECT_EQ(dotted.DottedDecimal(), "127.0.0.1");
  EXPECT_EQ(dotted.Port(), 21);
  const CSockAddr named = s.GetHostByName("localhost", 2121);
  EXPECT_EQ(named.DottedDecimal(), "127.0.0.1");
  EXPECT_EQ(named.Port(), 2121);
  EXPECT_STREQ(s.GetHostByAddr(CSockAddr("127.0.0.1", 0)), "localhost");
}

TEST(BlockingSocketTest, Datagrams) {
  CBlockingSocket receiver, sender;
  receiver.Create(nsSocket::kDatagramSocket);
  sender.Create(nsSocket::kDatagramSocket);
  receiver.Bind(CSockAddr("127.0.0.1", 0));
  // Sending would give the socket a port anyway; binding first makes it known beforehand, to
  // compare with the address the receiver reports.
  sender.Bind(CSockAddr("127.0.0.1", 0));
  CSockAddr to, senderAddress;
  receiver.GetSockAddr(to);
  sender.GetSockAddr(senderAddress);
  EXPECT_EQ(sender.SendDatagram("ping", 4, to, 1), 4);
  char buffer[16];
  CSockAddr from;
  EXPECT_EQ(receiver.ReceiveDatagram(buffer, sizeof buffer, from, 1), 4);
  EXPECT_EQ(std::string(buffer, 4), "ping");
  EXPECT_EQ(from.Port(), senderAddress.Port());
  try {
    // The one datagram has been taken, so a wait of 0 seconds must end at once with the time-out
    // error.
    receiver.ReceiveDatagram(buffer, sizeof buffer, from, 0);
    ADD_FAILURE() << "no time-out";
  } catch (CBlockingSocketException& e) {
    EXPECT_EQ(Message(e), "Receive timeout error");
  }
  receiver.Cleanup();
  sender.Cleanup();
}

TEST(BlockingSocketTest, CreateInstanceGivesAFreshSocketOfTheSameClass) {
  CBlockingSocket plain;
  plain.Create(nsSocket::kStreamSocket);
  // The caller owns the new object, hence the unique_ptr. It is not a copy of `plain`: its handle
  // is 0 although `plain` is open.
  std::unique_ptr<nsSocket::IBlockingSocket> fresh(plain.CreateInstance());
  EXPECT_NE(dynamic_cast<CBlockingSocket*>(fresh.get()), nullptr);
  EXPECT_EQ(static_cast<nsSocket::SocketHandle>(*fresh), 0u);
  plain.Cleanup();

  std::unique_ptr<nsSocket::IBlockingSocket> byDefault(
      nsSocket::CreateDefaultBlockingSocketInstance());
  EXPECT_EQ(static_cast<nsSocket::SocketHandle>(*byDefault), 0u);

  CHttpBlockingSocket http;
  std::unique_ptr<nsSocket::IBlockingSocket> httpFresh(http.CreateInstance());
  // Code that holds only the interface must get the derived class back, or the sockets it creates
  // would lose the HTTP line reader.
  EXPECT_NE(dynamic_cast<CHttpBlockingSocket*>(httpFresh.get()), nullptr);
}

// ---- CHttpBlockingSocket -------------------------------------------------------------

TEST(HttpSocketTest, HeaderLinesFromOneReceive) {
  LoopbackPair<CHttpBlockingSocket> pair;
  // All three lines arrive at once; nothing else follows, so any further
  // receive would run into the time-out.
  pair.SendFromPeer("HTTP/1.0 200 OK\r\nA: 1\r\n\r\n");
  char line[100];
  // The count includes the line ending but not the terminator: 15 characters plus CR and LF make
  // 17. The blank line that ends the headers therefore gives 2, not 0.
  EXPECT_EQ(pair.client.ReadHttpHeaderLine(line, sizeof line, 1), 17);
  EXPECT_STREQ(line, "HTTP/1.0 200 OK\r\n");
  EXPECT_EQ(pair.client.ReadHttpHeaderLine(line, sizeof line, 1), 6);
  EXPECT_STREQ(line, "A: 1\r\n");
  EXPECT_EQ(pair.client.ReadHttpHeaderLine(line, sizeof line, 1), 2);
  EXPECT_STREQ(line, "\r\n");
}

TEST(HttpSocketTest, LongLineIsCutAndItsRestDropped) {
  LoopbackPair<CHttpBlockingSocket> pair;
  const std::string longLine = std::string(298, 'a') + "\r\n";
  pair.SendFromPeer(longLine + "next\n");
  char line[100];
  std::memset(line, 'Z', sizeof line);
  // Of the 300 bytes, 99 fit beside the terminator. The other 201, 199 letters and the line
  // ending, are thrown away, so the next call starts at "next" and not in the middle of this line.
  EXPECT_EQ(pair.client.ReadHttpHeaderLine(line, 100, 1), 99);
  EXPECT_EQ(std::string(line), std::string(99, 'a'));
  // A line feed alone ends a line too; no CR is needed.
  EXPECT_EQ(pair.client.ReadHttpHeaderLine(line, 100, 1), 5);
  EXPECT_STREQ(line, "next\n");
}

TEST(HttpSocketTest, LineInPiecesIsJoined) {
  LoopbackPair<CHttpBlockingSocket> pair;
  std::thread sender([&] {
    pair.SendFromPeer("Cont");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    pair.SendFromPeer("ent-Length: 5\r\nbody!");
  });
  char line[100];
  // The first piece holds no line feed, so the reader must keep "Cont" and receive again: 17
  // characters plus CR and LF make 19.
  EXPECT_EQ(pair.client.ReadHttpHeaderLine(line, sizeof line, 2), 19);
  sender.join();
  EXPECT_STREQ(line, "Content-Length: 5\r\n");
  char body[16];
  // The body was sent together with the end of the header line, so it may already sit in the
  // socket's buffer. ReadHttpResponse has to use that before it receives more.
  EXPECT_EQ(pair.client.ReadHttpResponse(body, 5, 1), 5);
  EXPECT_EQ(std::string(body, 5), "body!");
}

TEST(HttpSocketTest, HeaderLineFailures) {
  struct {
    const char* name;
    std::string bytes;
    bool closePeer;
  } cases[] = {
      {"line longer than the read buffer", std::string(1200, 'h'), false},
      {"peer closes before the line feed", "partial", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackPair<CHttpBlockingSocket> pair;
    pair.SendFromPeer(c.bytes);
    if (c.closePeer) pair.ClosePeer();
    // Larger than the 1200 bytes sent, so the failure comes from the socket's own read buffer and
    // not from the caller's size.
    char line[2000];
    try {
      pair.client.ReadHttpHeaderLine(line, sizeof line, 1);
      ADD_FAILURE() << "no exception";
    } catch (CBlockingSocketException& e) {
      // The text has no number, as with a time-out, so only the operation name tells these
      // failures from one.
      EXPECT_EQ(Message(e), "ReadHeaderLine error");
    }
  }
}

TEST(HttpSocketTest, ResponseNeverWritesPastSize) {
  LoopbackPair<CHttpBlockingSocket> pair;
  pair.SendFromPeer("H: v\r\nabcdefghij");
  char line[100];
  ASSERT_EQ(pair.client.ReadHttpHeaderLine(line, sizeof line, 1), 6);
  // "abcdefghij" is buffered now (it came with the header line).
  char buffer[8];
  std::memset(buffer, 'Z', sizeof buffer);
  EXPECT_EQ(pair.client.ReadHttpResponse(buffer, 4, 1), 4);
  // The four Z bytes show that nothing was written past the requested size, not even a terminator.
  EXPECT_EQ(std::string(buffer, 8), "abcdZZZZ");
  // What did not fit comes first in the next read, then the rest of the
  // stream until the peer closes.
  pair.SendFromPeer("KLM");
  pair.ClosePeer();
  char rest[64];
  // Six bytes left in the buffer, "efghij", plus the three sent later make 9. The size of 64 is
  // never reached, so the peer's close is what ends the read.
  EXPECT_EQ(pair.client.ReadHttpResponse(rest, sizeof rest, 1), 9);
  EXPECT_EQ(std::string(rest, 9), "efghijKLM");
}

TEST(HttpSocketTest, ResponseStopsAtSize) {
  LoopbackPair<CHttpBlockingSocket> pair;
  pair.SendFromPeer(std::string(3000, 'r'));
  // Holds 500 bytes more than the read asks for, so a write past 2000 lands in known Z bytes and
  // can be seen.
  std::vector<char> buffer(2500, 'Z');
  EXPECT_EQ(pair.client.ReadHttpResponse(buffer.data(), 2000, 1), 2000);
  EXPECT_EQ(buffer[1999], 'r');
  EXPECT_EQ(buffer[2000], 'Z');
}

TEST(HttpSocketTest, CopyHasItsOwnBufferWithTheSameBytes) {
  LoopbackPair<CHttpBlockingSocket> pair;
  pair.SendFromPeer("A: 1\r\nB: 2\r\n");
  char line[100];
  ASSERT_EQ(pair.client.ReadHttpHeaderLine(line, sizeof line, 1), 6);
  // The second line is already buffered here. The peer sent it only once, so both objects can
  // return it only if the copy takes the buffered bytes and its read position along; with a shared
  // buffer the second read would find nothing.
  CHttpBlockingSocket copy(pair.client);
  EXPECT_EQ(copy.ReadHttpHeaderLine(line, sizeof line, 1), 6);
  EXPECT_STREQ(line, "B: 2\r\n");
  // The original still holds its own copy of the second line.
  EXPECT_EQ(pair.client.ReadHttpHeaderLine(line, sizeof line, 1), 6);
  EXPECT_STREQ(line, "B: 2\r\n");
}

}  // namespace
