// A misbehaving FTP server on a loopback address, for the hardening tests.
//
// It answers what a client needs to log on and move files (USER, PASS, ACCT,
// CWD, PWD, TYPE, SIZE, MDTM, PASV, PORT, REST, RETR, STOR, APPE, LIST, NLST,
// NOOP, SYST, ABOR, QUIT) from files it keeps in memory, and misbehaves where
// a test tells it to:
//
//   peltools::test::HostileFtpServer server;
//   server.SetFile("f", content);
//   server.At("SIZE", Misdeed::Silence);         // the first SIZE gets no answer
//   server.At("greeting", Misdeed::EndlessLine); // a line that never ends instead of 220
//   server.BreakTransfer(Break::ResetData, 1000); // the first transfer dies after 1000 bytes
//   server.Trickle(3, 3);                        // every byte sent on its own, 3 ms apart
//
// Events are "greeting", a command verb ("USER", "RETR"...) and "done", the
// closing reply of a transfer. A rule applies to the next `times` occurrences
// of its event, then the server behaves again, so that a second attempt of
// the client meets a sound server. Connections are served one after the
// other; every loop is bounded in bytes and time, and the destructor stops
// the thread and closes everything.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/Loopback.h"

namespace peltools::test {

class HostileFtpServer {
 public:
  /// What the server does at an event instead of its normal answer.
  enum class Misdeed {
    Silence,               // answers nothing; the connection stays open
    Close,                 // closes the control connection instead of answering
    EndlessLine,           // "200 " and then bytes without a line feed, until the client gives up
    EndlessReply,          // "211-" and then lines that never end the reply
    GarbleAfterCode,       // the normal reply with garbage right after its three digits
    TrickledEndlessLine,   // "220 " and then one byte every 200 ms, never a line feed
    TrickledEndlessReply,  // "211-" and then one short line every 200 ms, never the last
  };

  /// How a transfer (RETR, STOR, APPE) breaks after a number of data bytes.
  enum class Break {
    CloseData,     // the data connection closed in order, then "426" on the control connection
    ResetData,     // the data connection reset (RST), then "426"
    CloseControl,  // the control connection closed, then the data connection
    Stall,         // nothing more on either connection (0 bytes: "150" and nothing)
  };

  /// The bytes GarbleAfterCode puts after the code: no line feed, every
  /// other kind of byte a line should not hold.
  static std::string Garbage() {
    static const char bytes[] = "\xff\xfe\x01\x7f\t\x80\0\x1b[0m\r";
    return std::string(bytes, sizeof bytes - 1);
  }

  /// Listens on host (a loopback address) at a free port.
  explicit HostileFtpServer(const std::string& host = "127.0.0.1") : host_(host) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) return;
    listener_ = ListenOnLoopback(host_, 0, &port_);
    if (listener_ >= 0) thread_ = std::thread([this] { Run(); });
  }

  ~HostileFtpServer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    for (int fd : {listener_, dataListener_, wake_[0], wake_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }

  HostileFtpServer(const HostileFtpServer&) = delete;
  HostileFtpServer& operator=(const HostileFtpServer&) = delete;

  bool Listening() const { return listener_ >= 0; }
  const std::string& Host() const { return host_; }
  unsigned short Port() const { return port_; }

  /// Misbehaves at the next `times` occurrences of event.
  void At(const std::string& event, Misdeed misdeed, int times = 1) {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.push_back({event, misdeed, times});
  }

  /// Breaks the next `times` transfers after afterBytes data bytes (fewer
  /// when the transfer is shorter).
  void BreakTransfer(Break kind, std::size_t afterBytes, int times = 1) {
    std::lock_guard<std::mutex> lock(mutex_);
    breaks_.push_back({kind, afterBytes, times});
  }

  /// LIST and NLST send listing lines without end, until the client closes
  /// the data connection.
  void EndlessListing(bool endless) {
    std::lock_guard<std::mutex> lock(mutex_);
    endlessListing_ = endless;
  }

  /// Sends every control byte (replyGapMs) and every data byte (dataGapMs)
  /// on its own, with that pause before the next one; 0 sends at once.
  void Trickle(int replyGapMs, int dataGapMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    replyGapMs_ = replyGapMs;
    dataGapMs_ = dataGapMs;
  }

  /// A file served by RETR and SIZE; names are taken without a leading "/".
  void SetFile(const std::string& name, const std::string& content) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_[Key(name)] = content;
    times_[Key(name)] = std::time(nullptr);
  }
  /// The content of a file (as uploads left it); empty when there is none.
  std::string File(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = files_.find(Key(name));
    return found == files_.end() ? std::string() : found->second;
  }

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

 private:
  struct Rule {
    std::string event;
    Misdeed misdeed;
    int times;
  };
  struct BreakRule {
    Break kind;
    std::size_t after;
    int times;
  };
  enum class Outcome { Answered, Withheld, Ended };

  // No flood goes on past these, whatever the client does.
  static constexpr std::size_t kFloodBytes = 64u * 1024u * 1024u;
  static constexpr int kFloodMilliseconds = 20000;
  static constexpr int kTrickleMilliseconds = 10000;
  // How long the server waits for a data connection or for a stalled
  // client to go away.
  static constexpr int kDataWaitMilliseconds = 10000;

  static std::string Key(const std::string& name) {
    return !name.empty() && name[0] == '/' ? name.substr(1) : name;
  }

  bool Stopping() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
  }

  // Waits until fd is ready for events or the server stops; false when
  // stopping or after timeoutMs (−1: no limit).
  bool WaitFor(int fd, short events, int timeoutMs) const {
    for (;;) {
      pollfd p[2] = {{fd, events, 0}, {wake_[0], POLLIN, 0}};
      const int n = ::poll(p, 2, timeoutMs);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || p[1].revents != 0) return false;
      return true;
    }
  }

  // A pause that the destructor cuts short.
  void Pause(int milliseconds) const {
    pollfd p{wake_[0], POLLIN, 0};
    ::poll(&p, 1, milliseconds);
  }

  // All of bytes, or false when the peer is gone or the server stops.
  bool SendAll(int fd, const std::string& bytes) const {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      if (!WaitFor(fd, POLLOUT, kDataWaitMilliseconds)) return false;
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // As SendAll, one byte per send with gapMs between them when gapMs > 0.
  bool SendPaced(int fd, const std::string& bytes, int gapMs) const {
    if (gapMs <= 0) return SendAll(fd, bytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (i != 0) Pause(gapMs);
      if (Stopping() || !SendAll(fd, bytes.substr(i, 1))) return false;
    }
    return true;
  }

  bool SendReply(int control, const std::string& text) const {
    int gap = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      gap = replyGapMs_;
    }
    return SendPaced(control, text + "\r\n", gap);
  }

  // Sends head and then repeats unit until the client stops taking it (it
  // closed the connection) or a bound is reached. With gapMs, one unit at a
  // time with that pause between them; otherwise as fast as the client reads.
  void Flood(int control, const std::string& head, const std::string& unit, int gapMs = 0) {
    std::string chunk = unit;
    while (gapMs == 0 && chunk.size() < 64 * 1024) chunk += unit;
    std::size_t total = head.size();
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(gapMs == 0 ? kFloodMilliseconds : kTrickleMilliseconds);
    bool open = SendAll(control, head);
    while (open && total < kFloodBytes && std::chrono::steady_clock::now() < deadline) {
      if (gapMs != 0) {
        Pause(gapMs);
        // A client that gave up has closed its end.
        pollfd p{control, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
          char probe;
          if (::recv(control, &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return;
        }
      }
      open = !Stopping() && SendAll(control, chunk);
      total += chunk.size();
    }
  }

  // Takes the next rule for event, if any.
  bool TakeRule(const std::string& event, Misdeed& misdeed) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Rule& rule : rules_) {
      if (rule.event != event || rule.times <= 0) continue;
      --rule.times;
      misdeed = rule.misdeed;
      return true;
    }
    return false;
  }

  bool TakeBreak(BreakRule& taken) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (BreakRule& rule : breaks_) {
      if (rule.times <= 0) continue;
      --rule.times;
      taken = rule;
      return true;
    }
    return false;
  }

  // The answer to event: normal (a reply of one line) unless a rule says
  // otherwise.
  Outcome Answer(int control, const std::string& event, const std::string& normal) {
    Misdeed misdeed{};
    if (!TakeRule(event, misdeed))
      return SendReply(control, normal) ? Outcome::Answered : Outcome::Ended;
    switch (misdeed) {
      case Misdeed::Silence:
        return Outcome::Withheld;
      case Misdeed::Close:
        return Outcome::Ended;
      case Misdeed::EndlessLine:
        Flood(control, "200 ", std::string(1024, 'x'));
        return Outcome::Ended;
      case Misdeed::EndlessReply:
        Flood(control, "211-flood\r\n", "211-" + std::string(1020, 'y') + "\r\n");
        return Outcome::Ended;
      case Misdeed::TrickledEndlessLine:
        Flood(control, "220 ", "x", 200);
        return Outcome::Ended;
      case Misdeed::TrickledEndlessReply:
        Flood(control, "211-slow\r\n", "211-more\r\n", 200);
        return Outcome::Ended;
      case Misdeed::GarbleAfterCode:
        return SendReply(control, normal.substr(0, 3) + Garbage() + normal.substr(3))
                   ? Outcome::Answered
                   : Outcome::Ended;
    }
    return Outcome::Ended;
  }

  void Run() {
    while (!Stopping()) {
      if (!WaitFor(listener_, POLLIN, -1)) return;
      const int control = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (control < 0) continue;
      const int on = 1;
      ::setsockopt(control, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++connections_;
      }
      Session session;
      session.control = control;
      Serve(session);
      ::close(control);
    }
  }

  struct Session {
    int control = -1;
    bool passive = false;
    std::string activeHost;
    unsigned short activePort = 0;
    unsigned long long restart = 0;
  };

  void Serve(Session& s) {
    if (Answer(s.control, "greeting", "220 hostile server ready") == Outcome::Ended) return;
    std::string pending;
    char buffer[4096];
    while (!Stopping()) {
      if (!WaitFor(s.control, POLLIN, -1)) return;
      const ssize_t got = ::recv(s.control, buffer, sizeof buffer, 0);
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
        if (!Handle(s, line)) return;
      }
    }
  }

  // False when the control connection is to end.
  bool Handle(Session& s, const std::string& line) {
    const std::size_t space = line.find(' ');
    std::string verb = line.substr(0, space);
    for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string argument =
        space == std::string::npos ? std::string() : line.substr(space + 1);

    if (verb == "RETR" || verb == "STOR" || verb == "APPE" || verb == "LIST" || verb == "NLST")
      return Transfer(s, verb, argument);

    std::string reply = "502 command not implemented";
    if (verb == "USER") reply = "331 password please";
    if (verb == "PASS") reply = "230 logged on";
    if (verb == "ACCT") reply = "202 no account needed";
    if (verb == "CWD") reply = "250 directory changed";
    if (verb == "PWD") reply = "257 \"/\" is the current directory";
    if (verb == "TYPE") reply = "200 type set";
    if (verb == "NOOP") reply = "200 NOOP ok";
    if (verb == "SYST") reply = "215 UNIX Type: L8";
    if (verb == "ABOR") reply = "225 no transfer to abort";
    if (verb == "QUIT") reply = "221 bye";
    if (verb == "MDTM") {
      // The time of the file's last change, in UTC, as real servers tell it.
      std::lock_guard<std::mutex> lock(mutex_);
      const auto found = times_.find(Key(argument));
      reply = "550 no such file";
      std::tm utc{};
      char stamp[32] = {0};
      if (found != times_.end() && ::gmtime_r(&found->second, &utc) != nullptr &&
          std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &utc) != 0) {
        reply = std::string("213 ") + stamp;
      }
    }
    if (verb == "SIZE") {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto found = files_.find(Key(argument));
      reply = found == files_.end() ? "550 no such file"
                                    : "213 " + std::to_string(found->second.size());
    }
    if (verb == "REST") {
      s.restart = std::strtoull(argument.c_str(), nullptr, 10);
      reply = "350 restarting at " + std::to_string(s.restart);
    }
    if (verb == "PASV") reply = PassiveReply(s);
    if (verb == "PORT") reply = RememberPort(s, argument);

    const Outcome outcome = Answer(s.control, verb, reply);
    // A QUIT left unanswered leaves the connection open, as silence does
    // everywhere else.
    if (verb == "QUIT") return outcome == Outcome::Withheld;
    return outcome != Outcome::Ended;
  }

  // A new listener for every PASV, as real servers do: a connection the
  // client made for an earlier, failed attempt must not be taken for the
  // next transfer's.
  std::string PassiveReply(Session& s) {
    if (dataListener_ >= 0) ::close(dataListener_);
    dataListener_ = ListenOnLoopback(host_, 0, &dataPort_);
    if (dataListener_ < 0) return "425 no data listener";
    s.passive = true;
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(host_.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    char text[96];
    std::snprintf(text, sizeof text, "227 Entering Passive Mode (%u,%u,%u,%u,%u,%u)", a, b, c, d,
                  dataPort_ >> 8, dataPort_ & 0xFFu);
    return text;
  }

  static std::string RememberPort(Session& s, const std::string& argument) {
    unsigned h1, h2, h3, h4, p1, p2;
    if (std::sscanf(argument.c_str(), "%u,%u,%u,%u,%u,%u", &h1, &h2, &h3, &h4, &p1, &p2) != 6)
      return "501 bad PORT";
    s.activeHost = std::to_string(h1) + "." + std::to_string(h2) + "." + std::to_string(h3) + "." +
                   std::to_string(h4);
    s.activePort = static_cast<unsigned short>(((p1 & 0xFFu) << 8) | (p2 & 0xFFu));
    s.passive = false;
    return "200 PORT command successful";
  }

  // The data connection of the mode last chosen; −1 when none comes about.
  // Small sends go out at once, so that a trickle reaches the client byte by
  // byte.
  int OpenData(Session& s) {
    const int fd = ConnectData(s);
    const int on = 1;
    if (fd >= 0) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
  }

  int ConnectData(Session& s) {
    if (s.passive) {
      if (dataListener_ < 0 || !WaitFor(dataListener_, POLLIN, kDataWaitMilliseconds)) return -1;
      return ::accept4(dataListener_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(s.activePort);
    ::inet_pton(AF_INET, s.activeHost.c_str(), &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  // Waits, reading nothing, until the client closes the data connection,
  // sends its next command or a bound is reached: an uploading client finds
  // its writes stuck meanwhile. (Its close may never get through while the
  // data it wrote is not read; its next command does.)
  void WaitForClientToLeave(int data, int control) const {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kDataWaitMilliseconds);
    while (!Stopping() && std::chrono::steady_clock::now() < deadline) {
      pollfd p[3] = {{data, POLLRDHUP, 0}, {control, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      const int n = ::poll(p, 3, 100);
      if (n < 0 && errno == EINTR) continue;
      if (n != 0) return;
    }
  }

  static void Reset(int fd) {
    const linger abrupt{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
    ::close(fd);
  }

  // Receives into stored until the peer closes or limit bytes are there.
  bool ReceiveUpload(int data, std::string& stored, std::size_t limit) const {
    char buffer[8192];
    std::size_t received = 0;
    while (received < limit) {
      if (!WaitFor(data, POLLIN, kDataWaitMilliseconds)) return false;
      const std::size_t want = std::min(sizeof buffer, limit - received);
      const ssize_t got = ::recv(data, buffer, want, 0);
      if (got <= 0) return true;
      stored.append(buffer, static_cast<std::size_t>(got));
      received += static_cast<std::size_t>(got);
    }
    return true;
  }

  std::string Listing() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text;
    for (const auto& [name, content] : files_) {
      text += "-rw-r--r-- 1 owner group " + std::to_string(content.size()) + " Mar 05 2024 " +
              name + "\r\n";
    }
    return text;
  }

  // RETR, STOR, APPE, LIST and NLST: 150, the data connection, the closing
  // reply; each part can be made to fail.
  bool Transfer(Session& s, const std::string& verb, const std::string& argument) {
    const bool sending = verb == "RETR" || verb == "LIST" || verb == "NLST";
    std::string payload;
    if (verb == "RETR") {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto found = files_.find(Key(argument));
      if (found == files_.end()) {
        s.restart = 0;
        return SendReply(s.control, "550 no such file");
      }
      payload = s.restart < found->second.size() ? found->second.substr(s.restart) : std::string();
    }
    if (verb == "LIST" || verb == "NLST") payload = Listing();
    s.restart = 0;

    const Outcome opened = Answer(s.control, verb, "150 opening data connection");
    if (opened == Outcome::Ended) return false;
    if (opened == Outcome::Withheld) return true;

    const int data = OpenData(s);
    if (data < 0) return SendReply(s.control, "425 cannot open data connection");
    int gap = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      gap = dataGapMs_;
    }

    bool endless = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      endless = endlessListing_ && verb != "RETR";
    }
    if (endless) {
      std::string lines;
      for (int i = 0; i < 1000; ++i)
        lines += "-rw-r--r-- 1 owner group 1 Mar 05 2024 entry" + std::to_string(i) + "\r\n";
      while (!Stopping() && SendAll(data, lines)) {
      }
      ::close(data);
      return SendReply(s.control, "426 transfer aborted");
    }

    BreakRule broken{};
    const bool breaks = TakeBreak(broken);
    if (sending) {
      const std::size_t count = breaks ? std::min(broken.after, payload.size()) : payload.size();
      if (!SendPaced(data, payload.substr(0, count), gap)) {
        ::close(data);
        return SendReply(s.control, "426 transfer aborted");
      }
    } else {
      std::string received;
      ReceiveUpload(data, received, breaks ? broken.after : static_cast<std::size_t>(-1));
      std::lock_guard<std::mutex> lock(mutex_);
      std::string& stored = files_[Key(argument)];
      if (verb == "STOR") stored.clear();
      stored += received;
      times_[Key(argument)] = std::time(nullptr);
    }

    if (!breaks) {
      ::close(data);
      return Answer(s.control, "done", "226 transfer complete") != Outcome::Ended;
    }
    switch (broken.kind) {
      case Break::CloseData:
        ::close(data);
        return SendReply(s.control, "426 connection closed; transfer aborted");
      case Break::ResetData:
        Reset(data);
        return SendReply(s.control, "426 connection reset; transfer aborted");
      case Break::CloseControl:
        ::shutdown(s.control, SHUT_RDWR);
        ::close(data);
        return false;
      case Break::Stall:
        WaitForClientToLeave(data, s.control);
        ::close(data);
        return true;
    }
    ::close(data);
    return false;
  }

  std::string host_;
  unsigned short port_ = 0;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int dataListener_ = -1;
  unsigned short dataPort_ = 0;

  mutable std::mutex mutex_;
  std::deque<Rule> rules_;
  std::deque<BreakRule> breaks_;
  std::map<std::string, std::string> files_;
  std::map<std::string, std::time_t> times_;
  bool endlessListing_ = false;
  std::vector<std::string> commands_;
  int connections_ = 0;
  int replyGapMs_ = 0;
  int dataGapMs_ = 0;
  bool stop_ = false;

  std::thread thread_;
};

}  // namespace peltools::test
