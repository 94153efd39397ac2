// The skeleton of the tests' own FTP servers (the scripted one and the
// hostile one): a listening socket on a loopback address, one thread that
// serves connections one after the other, a wake-up socket pair that cuts
// every wait short when the server stops, waits and pauses bounded by it,
// sending all of a reply, reading command lines, and the passive-mode reply
// text. A server derives from it, starts the thread with Start() and calls
// Stop() first in its destructor, before its own members go.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/Loopback.h"

namespace peltools::test {

class LoopbackServer {
 public:
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool Listening() const { return IsSocket(listener_); }
  const std::string& Host() const { return host_; }
  unsigned short Port() const { return port_; }

  /// The command lines received so far, without line ends.
  std::vector<std::string> Commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }
  /// Control connections accepted so far.
  int Connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
  }

 protected:
  /// Listens on host (a loopback address, IPv4 or IPv6) and port (0: a free
  /// one).
  LoopbackServer(const std::string& host, unsigned short port) : host_(host) {
    if (!MakeSocketPair(wake_)) return;
    listener_ = ListenOnLoopback(host_, port, &port_);
  }

  ~LoopbackServer() {
    Stop();
    for (Socket s : {listener_, wake_[0], wake_[1]}) CloseSocket(s);
  }

  /// Serves every accepted connection with serve, one after the other,
  /// until the server stops; each is closed after it.
  void Start(std::function<void(Socket)> serve) {
    if (!Listening()) return;
    thread_ = std::thread([this, serve = std::move(serve)] {
      while (!Stopping()) {
        if (!WaitFor(listener_, POLLIN, -1)) return;
        const Socket connection = AcceptFrom(listener_);
        if (!IsSocket(connection)) continue;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          ++connections_;
        }
        serve(connection);
        CloseSocket(connection);
      }
    });
  }

  /// Stops the thread and waits for it.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    if (IsSocket(wake_[1])) (void)SendSome(wake_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
  }

  bool Stopping() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
  }

  /// Waits until s is ready for events (POLLIN, POLLOUT) or the server
  /// stops; false when stopping, on failure or after timeoutMs (-1: no
  /// limit).
  bool WaitFor(Socket s, short events, int timeoutMs) const {
    PollEntry p[2] = {};
    p[0].fd = s;
    p[0].events = events;
    p[1].fd = wake_[0];
    p[1].events = POLLIN;
    const int n = PollSockets(p, 2, timeoutMs);
    return n > 0 && p[1].revents == 0;
  }

  /// A pause that Stop() cuts short.
  void Pause(int milliseconds) const {
    PollEntry p{};
    p.fd = wake_[0];
    p.events = POLLIN;
    (void)PollSockets(&p, 1, milliseconds);
  }

  /// Whether the peer closed s in order (readable with nothing to read);
  /// does not wait and takes no bytes.
  static bool PeerClosed(Socket s) {
    PollEntry p{};
    p.fd = s;
    p.events = POLLIN;
    if (PollSockets(&p, 1, 0) <= 0) return false;
    char probe;
    return ReceiveSome(s, &probe, 1, MSG_PEEK) == 0;
  }

  /// All of bytes, each part once the peer can take it (up to waitMs), or
  /// false when the peer is gone, the server stops or the wait runs out.
  bool SendAll(Socket s, const std::string& bytes, int waitMs = -1) const {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      if (waitMs >= 0 && !WaitFor(s, POLLOUT, waitMs)) return false;
      const long n = SendSome(s, bytes.data() + sent, bytes.size() - sent);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  /// Reads the connection's command lines until the peer closes it, the
  /// server stops or handle returns false; each line (without "\r\n") is
  /// recorded in Commands() before handle sees it.
  void ReadLines(Socket connection, const std::function<bool(const std::string&)>& handle) {
    std::string pending;
    char buffer[4096];
    while (!Stopping()) {
      if (!WaitFor(connection, POLLIN, -1)) return;
      const long got = ReceiveSome(connection, buffer, sizeof buffer);
      if (got <= 0) return;
      pending.append(buffer, static_cast<std::size_t>(got));
      for (std::size_t lf = pending.find('\n'); lf != std::string::npos; lf = pending.find('\n')) {
        std::string line = pending.substr(0, lf);
        pending.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        {
          std::lock_guard<std::mutex> lock(mutex_);
          commands_.push_back(line);
        }
        if (!handle(line)) return;
      }
    }
  }

  /// The 227 reply announcing a passive listener at port of the server's
  /// host: "227 Entering Passive Mode (127,0,0,1,195,80)".
  std::string PassiveModeText(unsigned short port) const {
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(host_.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    char text[96];
    std::snprintf(text, sizeof text, "227 Entering Passive Mode (%u,%u,%u,%u,%u,%u)", a, b, c, d,
                  port >> 8, port & 0xFFu);
    return text;
  }

  /// The address of a "PORT h1,h2,h3,h4,p1,p2" argument; false when it is
  /// not one.
  static bool ParsePortArgument(const std::string& argument, std::string& host,
                                unsigned short& port) {
    unsigned h1, h2, h3, h4, p1, p2;
    if (std::sscanf(argument.c_str(), "%u,%u,%u,%u,%u,%u", &h1, &h2, &h3, &h4, &p1, &p2) != 6)
      return false;
    host = std::to_string(h1) + "." + std::to_string(h2) + "." + std::to_string(h3) + "." +
           std::to_string(h4);
    port = static_cast<unsigned short>(((p1 & 0xFFu) << 8) | (p2 & 0xFFu));
    return true;
  }

  mutable std::mutex mutex_;
  std::vector<std::string> commands_;

 private:
  std::string host_;
  unsigned short port_ = 0;
  Socket listener_ = kNoSocket;
  Socket wake_[2] = {kNoSocket, kNoSocket};
  int connections_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace peltools::test
