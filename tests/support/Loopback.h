// Listening sockets of the scripted test servers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace peltools::test {

/// A listening TCP socket on host (a 127.x address) and port, 0 picking a
/// free one; *chosen gets the port. -1 when the address cannot be bound.
///   ListenOnLoopback("127.0.0.1", 0, &port) => fd, port some free port
inline int ListenOnLoopback(const std::string& host, unsigned short port, unsigned short* chosen) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  socklen_t length = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    ::close(fd);
    return -1;
  }
  *chosen = ntohs(a.sin_port);
  return fd;
}

}  // namespace peltools::test
