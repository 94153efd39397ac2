// The Windows side of socket.h: Winsock 2, started on first use, with waits
// through select(), and the IPv6-capable calls on nsSocket::CSocketAddress.
// The address types themselves are in platform/sockaddr.cpp.
#include "platform/socket.h"

// winsock2.h before windows.h, which would bring the old Winsock in.
#include <peltools/BlockingSocket.h>
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "platform/win32/Wide.h"

namespace peltools::platform {

namespace win32 {

bool startSockets() {
  // Started once, on first use, and left running until the process ends:
  // stopping it while another thread still holds sockets would break them.
  static const int started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) ::WSASetLastError(started);
  return started == 0;
}

}  // namespace win32

namespace {

static_assert(sizeof(sockaddr_in) == kSocketAddressSize);
static_assert(sizeof(sockaddr) == kSocketAddressSize);
static_assert(SOCK_STREAM == nsSocket::kStreamSocket && SOCK_DGRAM == nsSocket::kDatagramSocket);

// FIONBIO's value does not fit the signed command argument of ioctlsocket.
const long kNonBlocking = static_cast<long>(FIONBIO);

SOCKET sock(SocketHandle socket) {
  return socket == 0 ? INVALID_SOCKET : static_cast<SOCKET>(socket);
}

// A new socket that child processes do not inherit; 0 on failure.
SocketHandle adopt(SOCKET s) {
  if (s == INVALID_SOCKET) return 0;
  (void)::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return static_cast<SocketHandle>(s);
}

SocketHandle newSocket(int family, int type) {
  if (!win32::startSockets()) return 0;
  return adopt(
      ::WSASocketW(family, type, 0, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
}

// select() for one socket with a deadline (Windows' select takes a list of
// sockets, not a bit map, so any socket value can be watched).
SocketWait waitFor(SocketHandle socket, bool forWriting, int seconds) {
  if (socket == 0) {
    ::WSASetLastError(WSAENOTSOCK);
    return SocketWait::Failed;
  }
  if (seconds < 0) seconds = 0;
  fd_set set;
  FD_ZERO(&set);
  FD_SET(sock(socket), &set);
  fd_set errors;
  FD_ZERO(&errors);
  FD_SET(sock(socket), &errors);
  timeval limit{};
  limit.tv_sec = seconds;
  const int n = ::select(0, forWriting ? nullptr : &set, forWriting ? &set : nullptr,
                         forWriting ? &errors : nullptr, &limit);
  if (n > 0) return SocketWait::Ready;
  if (n == 0) {
    ::WSASetLastError(0);
    return SocketWait::TimedOut;
  }
  return SocketWait::Failed;
}

bool connectSized(SocketHandle socket, const void* address, std::size_t size) {
  return ::connect(sock(socket), static_cast<const sockaddr*>(address), static_cast<int>(size)) ==
         0;
}

int clampSize(std::size_t size) {
  return size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

}  // namespace

SocketHandle openSocket(int type) {
  return newSocket(AF_INET, type);
}

bool closeSocket(SocketHandle socket) {
  return ::closesocket(sock(socket)) == 0;
}

bool connectSocket(SocketHandle socket, const void* address) {
  return connectSized(socket, address, sizeof(sockaddr_in));
}

bool bindSocket(SocketHandle socket, const void* address) {
  return ::bind(sock(socket), static_cast<const sockaddr*>(address), sizeof(sockaddr_in)) == 0;
}

bool listenSocket(SocketHandle socket, int backlog) {
  return ::listen(sock(socket), backlog) == 0;
}

SocketHandle acceptSocket(SocketHandle socket, void* peer) {
  sockaddr_in from{};
  int length = sizeof from;
  const SOCKET connected = ::accept(sock(socket), reinterpret_cast<sockaddr*>(&from), &length);
  if (connected == INVALID_SOCKET) return 0;
  if (peer != nullptr) std::memcpy(peer, &from, sizeof from);
  return adopt(connected);
}

bool isInterrupted(int code) {
  return code == WSAEINTR;
}

SocketWait waitReadable(SocketHandle socket, int seconds) {
  return waitFor(socket, false, seconds);
}

SocketWait waitWritable(SocketHandle socket, int seconds) {
  return waitFor(socket, true, seconds);
}

SocketWait pollReadable(SocketHandle socket) {
  return waitFor(socket, false, 0);
}

long sendSome(SocketHandle socket, const char* data, std::size_t size) {
  // Windows has no per-call "do not wait": the socket is switched to
  // non-blocking for this one send, so that a peer that stops reading cannot
  // hold the caller past its time-out. The caller has waited for room.
  u_long on = 1;
  if (::ioctlsocket(sock(socket), kNonBlocking, &on) != 0) return -1;
  const int n = ::send(sock(socket), data, clampSize(size), 0);
  const int error = ::WSAGetLastError();
  u_long off = 0;
  (void)::ioctlsocket(sock(socket), kNonBlocking, &off);
  if (n >= 0) return static_cast<long>(n);
  if (error == WSAEWOULDBLOCK) return 0;
  ::WSASetLastError(error);
  return -1;
}

long receiveSome(SocketHandle socket, char* buffer, std::size_t size) {
  const int n = ::recv(sock(socket), buffer, clampSize(size), 0);
  return n == SOCKET_ERROR ? -1L : static_cast<long>(n);
}

long sendTo(SocketHandle socket, const char* data, std::size_t size, const void* address) {
  const int n = ::sendto(sock(socket), data, clampSize(size), 0,
                         static_cast<const sockaddr*>(address), sizeof(sockaddr_in));
  return n == SOCKET_ERROR ? -1L : static_cast<long>(n);
}

long receiveFrom(SocketHandle socket, char* buffer, std::size_t size, void* from) {
  sockaddr_in sender{};
  int length = sizeof sender;
  const int n = ::recvfrom(sock(socket), buffer, clampSize(size), 0,
                           reinterpret_cast<sockaddr*>(&sender), &length);
  if (n == SOCKET_ERROR) return -1;
  if (from != nullptr) std::memcpy(from, &sender, sizeof sender);
  return static_cast<long>(n);
}

bool setNoDelay(SocketHandle socket) {
  const BOOL on = TRUE;
  return ::setsockopt(sock(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                      sizeof on) == 0;
}

bool shutdownSending(SocketHandle socket) {
  return ::shutdown(sock(socket), SD_SEND) == 0;
}

bool unacknowledgedBytes(SocketHandle /*socket*/, long& /*bytes*/) {
  // Windows tells this only through SIO_TCP_INFO of recent versions, which
  // wine lacks: the caller then waits without seeing the queue drain.
  return false;
}

bool localAddress(SocketHandle socket, void* address) {
  if (address == nullptr) {
    ::WSASetLastError(WSAEFAULT);
    return false;
  }
  sockaddr_in a{};
  int length = sizeof a;
  if (::getsockname(sock(socket), reinterpret_cast<sockaddr*>(&a), &length) != 0) return false;
  std::memcpy(address, &a, sizeof a);
  return true;
}

bool peerAddress(SocketHandle socket, void* address) {
  if (address == nullptr) {
    ::WSASetLastError(WSAEFAULT);
    return false;
  }
  sockaddr_in a{};
  int length = sizeof a;
  if (::getpeername(sock(socket), reinterpret_cast<sockaddr*>(&a), &length) != 0) return false;
  std::memcpy(address, &a, sizeof a);
  return true;
}

bool resolveHost(const char* name, std::uint32_t& addressNetworkOrder) {
  if (name == nullptr) {
    ::WSASetLastError(WSAEINVAL);
    return false;
  }
  if (!win32::startSockets()) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int code = ::getaddrinfo(name, nullptr, &hints, &found);
  if (code != 0) {
    ::WSASetLastError(code);
    return false;
  }
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addr == nullptr) continue;
    addressNetworkOrder = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return true;
  }
  ::freeaddrinfo(found);
  ::WSASetLastError(WSAHOST_NOT_FOUND);
  return false;
}

bool reverseLookup(const void* address, std::string& name) {
  if (address == nullptr) {
    ::WSASetLastError(WSAEFAULT);
    return false;
  }
  if (!win32::startSockets()) return false;
  char host[NI_MAXHOST] = {0};
  const int code = ::getnameinfo(static_cast<const sockaddr*>(address), sizeof(sockaddr_in), host,
                                 sizeof host, nullptr, 0, NI_NAMEREQD);
  if (code != 0) {
    ::WSASetLastError(code);
    return false;
  }
  name = host;
  return true;
}

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One part of a dotted address: decimal, octal (leading 0) or hexadecimal
// (0x); false when no digit is there or the value passes 32 bits.
bool readPart(const char*& p, std::uint64_t& value) {
  unsigned base = 10;
  if (*p == '0') {
    base = 8;
    if (p[1] == 'x' || p[1] == 'X') {
      base = 16;
      p += 2;
    }
  }
  value = 0;
  bool digits = base == 8;  // the leading 0 is a digit
  for (;; ++p) {
    unsigned d = 0;
    const char c = *p;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
      if (d >= base) return false;
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      break;
    }
    value = value * base + d;
    if (value > 0xFFFFFFFFull) return false;
    digits = true;
  }
  return digits;
}

}  // namespace

std::uint32_t parseDottedDecimal(const char* text) {
  // The classic reading of inet_addr: one to four parts, the last filling the
  // remaining bytes, and the address ending at the first blank. Read here so
  // that both systems read the same texts the same way.
  if (text == nullptr) return INADDR_NONE;
  const char* p = text;
  std::uint64_t parts[4] = {0, 0, 0, 0};
  int count = 0;
  for (;;) {
    if (count == 4 || *p < '0' || *p > '9') return INADDR_NONE;
    if (!readPart(p, parts[count])) return INADDR_NONE;
    ++count;
    if (*p == '.') {
      ++p;
      continue;
    }
    if (*p != '\0' && !isBlank(*p)) return INADDR_NONE;
    break;
  }
  std::uint64_t value = 0;
  switch (count) {
    case 1:
      value = parts[0];
      break;
    case 2:
      if (parts[0] > 0xFF || parts[1] > 0xFFFFFF) return INADDR_NONE;
      value = (parts[0] << 24) | parts[1];
      break;
    case 3:
      if (parts[0] > 0xFF || parts[1] > 0xFF || parts[2] > 0xFFFF) return INADDR_NONE;
      value = (parts[0] << 24) | (parts[1] << 16) | parts[2];
      break;
    default:
      if (parts[0] > 0xFF || parts[1] > 0xFF || parts[2] > 0xFF || parts[3] > 0xFF)
        return INADDR_NONE;
      value = (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3];
      break;
  }
  return htonl(static_cast<std::uint32_t>(value));
}

std::string formatDottedDecimal(std::uint32_t addressNetworkOrder) {
  const auto* b = reinterpret_cast<const unsigned char*>(&addressNetworkOrder);
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
         std::to_string(b[3]);
}

std::uint16_t ipv4Family() {
  return AF_INET;
}

// ---- Either family ------------------------------------------------------------

SocketHandle openSocketFor(const nsSocket::CSocketAddress& like, int type) {
  const int family = like.IsIPv6() ? AF_INET6 : AF_INET;
  const SocketHandle handle = newSocket(family, type);
  if (handle != 0 && family == AF_INET6) {
    // The same answer on every system: an IPv6 socket speaks IPv6 only.
    const DWORD on = 1;
    (void)::setsockopt(sock(handle), IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&on),
                       sizeof on);
  }
  return handle;
}

bool connectSocketTo(SocketHandle socket, const nsSocket::CSocketAddress& address) {
  return connectSized(socket, address.Data(), address.Size());
}

bool bindSocketTo(SocketHandle socket, const nsSocket::CSocketAddress& address) {
  return ::bind(sock(socket), static_cast<const sockaddr*>(address.Data()),
                static_cast<int>(address.Size())) == 0;
}

SocketHandle acceptSocketFrom(SocketHandle socket, nsSocket::CSocketAddress& peer) {
  sockaddr_storage from{};
  int length = sizeof from;
  const SOCKET connected = ::accept(sock(socket), reinterpret_cast<sockaddr*>(&from), &length);
  if (connected == INVALID_SOCKET) return 0;
  nsSocket::CSocketAddress address;
  if (nsSocket::CSocketAddress::FromOs(&from, static_cast<std::size_t>(length), address))
    peer = address;
  return adopt(connected);
}

namespace {

template <class Call>
bool addressOf(SocketHandle socket, nsSocket::CSocketAddress& address, Call call) {
  sockaddr_storage a{};
  int length = sizeof a;
  if (call(sock(socket), reinterpret_cast<sockaddr*>(&a), &length) != 0) return false;
  if (!nsSocket::CSocketAddress::FromOs(&a, static_cast<std::size_t>(length), address)) {
    ::WSASetLastError(WSAEAFNOSUPPORT);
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
    ::WSASetLastError(WSAEINVAL);
    return false;
  }
  if (!win32::startSockets()) return false;
  addrinfo hints{};
  hints.ai_family = family == nsSocket::T_enFamily::IPv4   ? AF_INET
                    : family == nsSocket::T_enFamily::IPv6 ? AF_INET6
                                                           : AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int code = ::getaddrinfo(name, nullptr, &hints, &found);
  if (code != 0) {
    ::WSASetLastError(code);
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
    ::WSASetLastError(WSAHOST_NOT_FOUND);
    return false;
  }
  return true;
}

}  // namespace peltools::platform
