// Loopback sockets for the test servers and the tests, on Linux and on
// Windows alike: a socket type and the few calls the tests need (listen,
// connect, accept, wait, send all, close), a socket pair on loopback in
// place of a pipe, and the listening sockets of the scripted test servers.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
// windows.h's names that would rename members of the library and the tests.
#undef DeleteFile
#undef GetMessage
#undef SendMessage
#undef CreateFile
#undef MoveFile
#undef CopyFile
#undef GetCurrentDirectory
#undef SetCurrentDirectory
#undef RemoveDirectory
#undef CreateDirectory
#undef GetUserName
#undef GetObject
#undef min
#undef max
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <cstdio>
#include <string>

namespace peltools::test {

#if defined(_WIN32)
using Socket = SOCKET;
using PollEntry = WSAPOLLFD;
inline const Socket kNoSocket = INVALID_SOCKET;
inline constexpr int kSendFlags = 0;
inline constexpr int kSocketCloseOnExec = 0;
/// The system's error codes of a refused connection and of a reset one.
inline constexpr int kConnectionRefused = WSAECONNREFUSED;
inline constexpr int kConnectionReset = WSAECONNRESET;
#else
using Socket = int;
using PollEntry = pollfd;
inline constexpr Socket kNoSocket = -1;
inline constexpr int kSendFlags = MSG_NOSIGNAL;
inline constexpr int kSocketCloseOnExec = SOCK_CLOEXEC;
inline constexpr int kConnectionRefused = ECONNREFUSED;
inline constexpr int kConnectionReset = ECONNRESET;
#endif

/// An error code as the library's messages write it: "0x0000006f".
inline std::string HexCode(int code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(code));
  return text;
}

/// The system's words for an error code as the library's messages add them
/// in parentheses: linuxText here (strerror's text, written out by the
/// test), FormatMessage's text on Windows, asked for without the library.
inline std::string ErrorWords([[maybe_unused]] const char* linuxText, [[maybe_unused]] int code) {
#if defined(_WIN32)
  char* buffer = nullptr;
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = n != 0 && buffer != nullptr ? std::string(buffer, n) : std::string();
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text.empty() ? "Unknown error " + std::to_string(code) : text;
#else
  return linuxText;
#endif
}

/// Starts the system's socket layer once (Winsock; nothing on Linux).
inline void StartSockets() {
#if defined(_WIN32)
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
#endif
}

inline bool IsSocket(Socket s) {
  return s != kNoSocket;
}

inline void CloseSocket(Socket s) {
  if (!IsSocket(s)) return;
#if defined(_WIN32)
  ::closesocket(s);
#else
  ::close(s);
#endif
}

/// poll over sockets: WSAPoll on Windows. Retries when a signal cuts it
/// short; the count of ready entries, 0 on time-out, -1 on failure.
inline int PollSockets(PollEntry* entries, unsigned count, int timeoutMs) {
  for (;;) {
#if defined(_WIN32)
    return ::WSAPoll(entries, count, timeoutMs);
#else
    const int n = ::poll(entries, count, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    return n;
#endif
  }
}

/// recv and send of at most size bytes: the count, 0 when the peer closed
/// (recv), negative on failure.
inline long ReceiveSome(Socket s, char* buffer, std::size_t size, int flags = 0) {
  for (;;) {
#if defined(_WIN32)
    return ::recv(s, buffer, static_cast<int>(size), flags);
#else
    const long n = static_cast<long>(::recv(s, buffer, size, flags));
    if (n < 0 && errno == EINTR) continue;
    return n;
#endif
  }
}

inline long SendSome(Socket s, const char* data, std::size_t size) {
  for (;;) {
#if defined(_WIN32)
    return ::send(s, data, static_cast<int>(size), kSendFlags);
#else
    const long n = static_cast<long>(::send(s, data, size, kSendFlags));
    if (n < 0 && errno == EINTR) continue;
    return n;
#endif
  }
}

/// Sends all of bytes, as long as the peer takes them; false when it is gone.
inline bool SendAllBytes(Socket s, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const long n = SendSome(s, bytes.data() + sent, bytes.size() - sent);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

/// Accepts a connection of a listening socket.
inline Socket AcceptFrom(Socket listener) {
#if defined(_WIN32)
  return ::accept(listener, nullptr, nullptr);
#else
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
#endif
}

/// Ends both directions of a connection, for the peer to see it closed.
inline void ShutdownSocket(Socket s) {
#if defined(_WIN32)
  ::shutdown(s, SD_BOTH);
#else
  ::shutdown(s, SHUT_RDWR);
#endif
}

/// Closes a connection with a reset (RST) instead of an orderly close.
inline void ResetSocket(Socket s) {
  const linger abrupt{1, 0};
  ::setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abrupt), sizeof abrupt);
  CloseSocket(s);
}

/// Sends small writes at once (TCP_NODELAY).
inline void SendAtOnce(Socket s) {
  const int on = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

namespace loopback_detail {

// host's address and port in storage; its length.
inline int FillAddress(const std::string& host, unsigned short port, sockaddr_storage& storage) {
  storage = sockaddr_storage{};
  if (host.find(':') != std::string::npos) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    ::inet_pton(AF_INET6, host.c_str(), &a->sin6_addr);
    return static_cast<int>(sizeof *a);
  }
  auto* a = reinterpret_cast<sockaddr_in*>(&storage);
  a->sin_family = AF_INET;
  a->sin_port = htons(port);
  ::inet_pton(AF_INET, host.c_str(), &a->sin_addr);
  return static_cast<int>(sizeof *a);
}

}  // namespace loopback_detail

/// A listening TCP socket on host (a 127.x address, or "::1") and port, 0
/// picking a free one; *chosen gets the port. kNoSocket when the address
/// cannot be bound.
///   ListenOnLoopback("127.0.0.1", 0, &port) => socket, port some free port
inline Socket ListenOnLoopback(const std::string& host, unsigned short port,
                               unsigned short* chosen) {
  StartSockets();
  const bool six = host.find(':') != std::string::npos;
  const Socket fd = ::socket(six ? AF_INET6 : AF_INET, SOCK_STREAM | kSocketCloseOnExec, 0);
  if (!IsSocket(fd)) return kNoSocket;
  const int on = 1;
#if !defined(_WIN32)
  // Windows' SO_REUSEADDR would let a second server take a port in use.
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
#endif
  if (six) {
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&on), sizeof on);
  }
  sockaddr_storage storage{};
  socklen_t length = static_cast<socklen_t>(loopback_detail::FillAddress(host, port, storage));
  auto* address = reinterpret_cast<sockaddr*>(&storage);
  if (::bind(fd, address, length) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, address, &length) != 0) {
    CloseSocket(fd);
    return kNoSocket;
  }
  *chosen = ntohs(six ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                      : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  return fd;
}

/// A TCP connection to host (IPv4 or IPv6 text) and port, from the local
/// address from when one is given (of the same family); kNoSocket on
/// failure.
inline Socket ConnectTo(const std::string& host, unsigned short port,
                        const std::string& from = "") {
  StartSockets();
  const bool six = host.find(':') != std::string::npos;
  const Socket fd = ::socket(six ? AF_INET6 : AF_INET, SOCK_STREAM | kSocketCloseOnExec, 0);
  if (!IsSocket(fd)) return kNoSocket;
  if (!from.empty()) {
    sockaddr_storage local{};
    const int localLength = loopback_detail::FillAddress(from, 0, local);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), static_cast<socklen_t>(localLength)) != 0) {
      CloseSocket(fd);
      return kNoSocket;
    }
  }
  sockaddr_storage storage{};
  const int length = loopback_detail::FillAddress(host, port, storage);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), static_cast<socklen_t>(length)) != 0) {
    CloseSocket(fd);
    return kNoSocket;
  }
  return fd;
}

/// Two connected sockets on 127.0.0.1, a pipe that poll can wait on with
/// other sockets on every system (Windows' poll takes sockets only). False
/// when none could be made.
inline bool MakeSocketPair(Socket pair[2]) {
  pair[0] = pair[1] = kNoSocket;
  unsigned short port = 0;
  const Socket listener = ListenOnLoopback("127.0.0.1", 0, &port);
  if (!IsSocket(listener)) return false;
  pair[1] = ConnectTo("127.0.0.1", port);
  if (IsSocket(pair[1])) pair[0] = AcceptFrom(listener);
  CloseSocket(listener);
  if (IsSocket(pair[0])) return true;
  CloseSocket(pair[1]);
  pair[1] = kNoSocket;
  return false;
}

}  // namespace peltools::test
