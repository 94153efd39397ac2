// The Linux side of socket.h: BSD sockets with waits through poll(), name
// lookups through getaddrinfo and getnameinfo, and the IPv6-capable calls on
// nsSocket::CSocketAddress. The address types themselves are in
// platform/sockaddr.cpp.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <peltools/BlockingSocket.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstring>

namespace peltools::platform {
namespace {

static_assert(sizeof(sockaddr_in) == kSocketAddressSize);
static_assert(sizeof(sockaddr) == kSocketAddressSize);
static_assert(SOCK_STREAM == nsSocket::kStreamSocket && SOCK_DGRAM == nsSocket::kDatagramSocket);

// Handle 0 is "no socket": it must never reach descriptor 0 (standard input).
// As -1 every call fails with EBADF at once.
int fd(SocketHandle socket) {
  return socket == 0 ? -1 : static_cast<int>(socket);
}

// Descriptors 0 to 2 are the standard streams, and 0 is the interface's "no
// socket": a socket that got one of them is moved up (close-on-exec kept).
SocketHandle keepAboveStandardStreams(int descriptor) {
  if (descriptor < 0) return 0;
  if (descriptor >= 3) return static_cast<SocketHandle>(descriptor);
  const int moved = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
  const int error = errno;
  ::close(descriptor);
  if (moved < 0) {
    errno = error;
    return 0;
  }
  return static_cast<SocketHandle>(moved);
}

int toMilliseconds(std::chrono::steady_clock::duration d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  if (ms <= 0) return 0;
  if (ms > INT_MAX) return INT_MAX;
  return static_cast<int>(ms);
}

// poll() for one event with a deadline; signals restart the wait with the
// time that is left instead of cutting it short.
SocketWait waitFor(SocketHandle socket, short events, int seconds) {
  if (socket == 0) {
    errno = EBADF;
    return SocketWait::Failed;  // poll would ignore the descriptor and just wait
  }
  if (seconds < 0) seconds = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    pollfd p{fd(socket), events, 0};
    const int n = ::poll(&p, 1, toMilliseconds(deadline - std::chrono::steady_clock::now()));
    if (n > 0 && (p.revents & POLLNVAL) != 0) {
      errno = EBADF;  // not an open descriptor: nothing will ever arrive on it
      return SocketWait::Failed;
    }
    if (n > 0) return SocketWait::Ready;
    if (n == 0) {
      errno = 0;
      return SocketWait::TimedOut;
    }
    if (errno != EINTR) return SocketWait::Failed;
  }
}

// getaddrinfo/getnameinfo report through their own codes; the socket layer
// reports through the last error, so they are mapped onto errno values.
void setErrorFromLookup(int code) {
  switch (code) {
    case EAI_SYSTEM:
      break;  // errno holds the cause already
    case EAI_AGAIN:
      errno = EAGAIN;
      break;
    case EAI_MEMORY:
      errno = ENOMEM;
      break;
    default:
      errno = ENXIO;
      break;
  }
}

bool connectSized(SocketHandle socket, const void* address, std::size_t size);
// EAGAIN and EWOULDBLOCK are one value on Linux and may be two elsewhere.
bool wouldBlock(int error) {
#if EAGAIN == EWOULDBLOCK
  return error == EAGAIN;
#else
  return error == EAGAIN || error == EWOULDBLOCK;
#endif
}

}  // namespace

SocketHandle openSocket(int type) {
  return keepAboveStandardStreams(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
}

bool closeSocket(SocketHandle socket) {
  return ::close(fd(socket)) == 0;
}

bool connectSocket(SocketHandle socket, const void* address) {
  return connectSized(socket, address, sizeof(sockaddr_in));
}

namespace {

bool connectSized(SocketHandle socket, const void* address, std::size_t size) {
  if (::connect(fd(socket), static_cast<const sockaddr*>(address), static_cast<socklen_t>(size)) ==
      0)
    return true;
  if (errno != EINTR) return false;
  // An interrupted connect goes on in the background: wait for its outcome.
  for (;;) {
    pollfd p{fd(socket), POLLOUT, 0};
    const int n = ::poll(&p, 1, -1);
    if (n > 0) break;
    if (n < 0 && errno != EINTR) return false;
  }
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
  if (error == 0) return true;
  errno = error;
  return false;
}

}  // namespace

bool bindSocket(SocketHandle socket, const void* address) {
  return ::bind(fd(socket), static_cast<const sockaddr*>(address), sizeof(sockaddr_in)) == 0;
}

bool listenSocket(SocketHandle socket, int backlog) {
  return ::listen(fd(socket), backlog) == 0;
}

SocketHandle acceptSocket(SocketHandle socket, void* peer) {
  sockaddr_in from{};
  socklen_t length = sizeof from;
  const int connected =
      ::accept4(fd(socket), reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
  if (connected < 0) return 0;
  if (peer != nullptr) std::memcpy(peer, &from, sizeof from);
  return keepAboveStandardStreams(connected);
}

bool isInterrupted(int code) {
  return code == EINTR;
}

SocketWait waitReadable(SocketHandle socket, int seconds) {
  return waitFor(socket, POLLIN, seconds);
}

SocketWait waitWritable(SocketHandle socket, int seconds) {
  return waitFor(socket, POLLOUT, seconds);
}

SocketWait pollReadable(SocketHandle socket) {
  return waitFor(socket, POLLIN, 0);
}

long sendSome(SocketHandle socket, const char* data, std::size_t size) {
  // Without MSG_DONTWAIT a blocking send waits until every byte is queued, so
  // a peer that stops reading would hold the caller past any time-out. The
  // caller has waited for writability: this send takes what fits now.
  for (;;) {
    const ssize_t n = ::send(fd(socket), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<long>(n);
    if (wouldBlock(errno)) return 0;
    if (errno != EINTR) return -1;
  }
}

long receiveSome(SocketHandle socket, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::recv(fd(socket), buffer, size, 0);
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

long sendTo(SocketHandle socket, const char* data, std::size_t size, const void* address) {
  for (;;) {
    const ssize_t n = ::sendto(fd(socket), data, size, MSG_NOSIGNAL,
                               static_cast<const sockaddr*>(address), sizeof(sockaddr_in));
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

long receiveFrom(SocketHandle socket, char* buffer, std::size_t size, void* from) {
  for (;;) {
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    const ssize_t n =
        ::recvfrom(fd(socket), buffer, size, 0, reinterpret_cast<sockaddr*>(&sender), &length);
    if (n >= 0) {
      if (from != nullptr) std::memcpy(from, &sender, sizeof sender);
      return static_cast<long>(n);
    }
    if (errno != EINTR) return -1;
  }
}

bool setNoDelay(SocketHandle socket) {
  const int on = 1;
  return ::setsockopt(fd(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

bool shutdownSending(SocketHandle socket) {
  return ::shutdown(fd(socket), SHUT_WR) == 0;
}

bool unacknowledgedBytes(SocketHandle socket, long& bytes) {
  // Linux counts in SIOCOUTQ every byte not yet acknowledged by the peer.
  int queued = 0;
  if (::ioctl(fd(socket), SIOCOUTQ, &queued) != 0) return false;
  bytes = queued;
  return true;
}

bool localAddress(SocketHandle socket, void* address) {
  if (address == nullptr) {
    errno = EFAULT;
    return false;
  }
  sockaddr_in a{};
  socklen_t length = sizeof a;
  if (::getsockname(fd(socket), reinterpret_cast<sockaddr*>(&a), &length) != 0) return false;
  std::memcpy(address, &a, sizeof a);
  return true;
}

bool peerAddress(SocketHandle socket, void* address) {
  if (address == nullptr) {
    errno = EFAULT;
    return false;
  }
  sockaddr_in a{};
  socklen_t length = sizeof a;
  if (::getpeername(fd(socket), reinterpret_cast<sockaddr*>(&a), &length) != 0) return false;
  std::memcpy(address, &a, sizeof a);
  return true;
}

bool resolveHost(const char* name, std::uint32_t& addressNetworkOrder) {
  if (name == nullptr) {
    errno = EINVAL;
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int code = ::getaddrinfo(name, nullptr, &hints, &found);
  if (code != 0) {
    setErrorFromLookup(code);
    return false;
  }
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addr == nullptr) continue;
    addressNetworkOrder = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return true;
  }
  ::freeaddrinfo(found);
  errno = ENXIO;
  return false;
}

bool reverseLookup(const void* address, std::string& name) {
  if (address == nullptr) {
    errno = EFAULT;
    return false;
  }
  char host[NI_MAXHOST] = {0};
  const int code = ::getnameinfo(static_cast<const sockaddr*>(address), sizeof(sockaddr_in), host,
                                 sizeof host, nullptr, 0, NI_NAMEREQD);
  if (code != 0) {
    setErrorFromLookup(code);
    return false;
  }
  name = host;
  return true;
}

std::uint32_t parseDottedDecimal(const char* text) {
  in_addr a{};
  // The classic reading of inet_addr: one to four parts, each decimal, octal
  // (leading 0) or hexadecimal (0x), the last filling the remaining bytes,
  // and the address ending at the first blank.
  if (text == nullptr || ::inet_aton(text, &a) == 0) return INADDR_NONE;
  return a.s_addr;
}

std::string formatDottedDecimal(std::uint32_t addressNetworkOrder) {
  in_addr a{};
  a.s_addr = addressNetworkOrder;
  char text[INET_ADDRSTRLEN] = {0};
  if (::inet_ntop(AF_INET, &a, text, sizeof text) == nullptr) return std::string();
  return text;
}

std::uint16_t ipv4Family() {
  return AF_INET;
}

// ---- Either family ------------------------------------------------------------

SocketHandle openSocketFor(const nsSocket::CSocketAddress& like, int type) {
  const int family = like.IsIPv6() ? AF_INET6 : AF_INET;
  const SocketHandle handle = keepAboveStandardStreams(::socket(family, type | SOCK_CLOEXEC, 0));
  if (handle != 0 && family == AF_INET6) {
    // The same answer on every system: an IPv6 socket speaks IPv6 only.
    const int on = 1;
    (void)::setsockopt(fd(handle), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  }
  return handle;
}

bool connectSocketTo(SocketHandle socket, const nsSocket::CSocketAddress& address) {
  return connectSized(socket, address.Data(), address.Size());
}

bool bindSocketTo(SocketHandle socket, const nsSocket::CSocketAddress& address) {
  return ::bind(fd(socket), static_cast<const sockaddr*>(address.Data()),
                static_cast<socklen_t>(address.Size())) == 0;
}

SocketHandle acceptSocketFrom(SocketHandle socket, nsSocket::CSocketAddress& peer) {
  sockaddr_storage from{};
  socklen_t length = sizeof from;
  const int connected =
      ::accept4(fd(socket), reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
  if (connected < 0) return 0;
  nsSocket::CSocketAddress address;
  if (nsSocket::CSocketAddress::FromOs(&from, length, address)) peer = address;
  return keepAboveStandardStreams(connected);
}

namespace {

template <class Call>
bool addressOf(SocketHandle socket, nsSocket::CSocketAddress& address, Call call) {
  sockaddr_storage a{};
  socklen_t length = sizeof a;
  if (call(fd(socket), reinterpret_cast<sockaddr*>(&a), &length) != 0) return false;
  if (!nsSocket::CSocketAddress::FromOs(&a, length, address)) {
    errno = EAFNOSUPPORT;
    return false;
  }
  return true;
}

}  // namespace

bool localAddressOf(SocketHandle socket, nsSocket::CSocketAddress& address) {
  return addressOf(socket, address, ::getsockname);
}

bool peerAddressOf(SocketHandle socket, nsSocket::CSocketAddress& address) {
  return addressOf(socket, address, ::getpeername);
}

bool resolveHostAll(const char* name, unsigned short port, nsSocket::T_enFamily family,
                    std::vector<nsSocket::CSocketAddress>& addresses) {
  if (name == nullptr) {
    errno = EINVAL;
    return false;
  }
  addrinfo hints{};
  hints.ai_family = family == nsSocket::T_enFamily::IPv4   ? AF_INET
                    : family == nsSocket::T_enFamily::IPv6 ? AF_INET6
                                                           : AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int code = ::getaddrinfo(name, nullptr, &hints, &found);
  if (code != 0) {
    setErrorFromLookup(code);
    return false;
  }
  std::vector<nsSocket::CSocketAddress> ipv4;
  std::vector<nsSocket::CSocketAddress> ipv6;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    nsSocket::CSocketAddress address;
    if (a->ai_addr == nullptr ||
        !nsSocket::CSocketAddress::FromOs(a->ai_addr, a->ai_addrlen, address))
      continue;
    address.SetPort(port);
    auto& list = address.IsIPv6() ? ipv6 : ipv4;
    const bool seen = std::any_of(list.begin(), list.end(), [&](const nsSocket::CSocketAddress& b) {
      return b.Size() == address.Size() && std::memcmp(b.Data(), address.Data(), b.Size()) == 0;
    });
    if (!seen) list.push_back(address);
  }
  ::freeaddrinfo(found);
  addresses = std::move(ipv4);
  addresses.insert(addresses.end(), ipv6.begin(), ipv6.end());
  if (addresses.empty()) {
    errno = ENXIO;
    return false;
  }
  return true;
}

}  // namespace peltools::platform
