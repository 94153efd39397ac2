// A scripted FTP server on a loopback address, for exact dialogues.
//
// Each event (a connection accepted, a command line received) takes the next
// queued answer and plays it; with no answer queued the server stays silent.
// Every received command line is recorded without its line end.
//
//   peltools::test::ScriptedFtpServer server;
//   server.Reply("220 ready");                      // answer to the connection
//   server.Reply("331 password please");            // answer to the 1st command
//   server.Answer().Send("230-Welcome").Pause(20).Raw("230 ok\r\n");
//   server.Answer().Close();                        // closes on the next command
//   ... client talks to server.Host():server.Port() ...
//   EXPECT_EQ(server.Commands(), (std::vector<std::string>{"USER u", "PASS p", "CWD /"}));
//
// Data connections: PasvReply() (or EpsvReply()) opens a passive listener and
// gives the 227 (229) text that announces it; after a PORT or EPRT command the
// server connects to the address given instead. The server may listen on
// "::1" as well as on 127.x addresses. Data(payload) sends payload over the data connection and
// closes it; Upload() reads the data connection to its end into Uploads().
//   server.Reply(server.PasvReply());
//   server.Answer().Send("150 here it comes").Data("a\r\nb\r\n").Send("226 done");
//
// Connections are served one after the other; the destructor closes
// everything and joins the thread.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/Loopback.h"

namespace peltools::test {

class ScriptedFtpServer {
 public:
  struct Action {
    enum class Kind { Send, Pause, Close, Data, Upload };
    Kind kind;
    std::string bytes;
    int milliseconds = 0;
  };

  /// Collects the actions of one answer; queued as a whole when the builder
  /// goes away (at the end of the statement), so that the server never plays
  /// half an answer.
  class AnswerBuilder {
   public:
    explicit AnswerBuilder(ScriptedFtpServer& server) : server_(server) {}
    AnswerBuilder(const AnswerBuilder&) = delete;
    AnswerBuilder& operator=(const AnswerBuilder&) = delete;
    ~AnswerBuilder() { server_.Enqueue(std::move(actions_)); }

    /// line followed by "\r\n", as one send.
    AnswerBuilder& Send(const std::string& line) { return Raw(line + "\r\n"); }
    /// Exactly these bytes, as one send.
    AnswerBuilder& Raw(const std::string& bytes) {
      actions_.push_back({Action::Kind::Send, bytes, 0});
      return *this;
    }
    /// bytes as separate sends with a pause between them, so that the client
    /// receives them in pieces.
    AnswerBuilder& Chunks(const std::vector<std::string>& pieces, int gapMilliseconds = 15) {
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i != 0) Pause(gapMilliseconds);
        Raw(pieces[i]);
      }
      return *this;
    }
    AnswerBuilder& Pause(int milliseconds) {
      actions_.push_back({Action::Kind::Pause, std::string(), milliseconds});
      return *this;
    }
    /// Closes the control connection; the server then waits for the next one.
    AnswerBuilder& Close() {
      actions_.push_back({Action::Kind::Close, std::string(), 0});
      return *this;
    }
    /// Opens the data connection, sends payload and closes it.
    AnswerBuilder& Data(const std::string& payload) {
      actions_.push_back({Action::Kind::Data, payload, 0});
      return *this;
    }
    /// Opens the data connection and reads it until the client closes it.
    AnswerBuilder& Upload() {
      actions_.push_back({Action::Kind::Upload, std::string(), 0});
      return *this;
    }

   private:
    ScriptedFtpServer& server_;
    std::vector<Action> actions_;
  };

  /// Listens on host (a loopback address, IPv4 or IPv6) and port (0: a free
  /// one).
  explicit ScriptedFtpServer(const std::string& host = "127.0.0.1", unsigned short port = 0)
      : host_(host) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) return;
    listener_ = ListenOnLoopback(host, port, &port_);
    if (listener_ >= 0) thread_ = std::thread([this] { Run(); });
  }

  ~ScriptedFtpServer() {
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

  ScriptedFtpServer(const ScriptedFtpServer&) = delete;
  ScriptedFtpServer& operator=(const ScriptedFtpServer&) = delete;

  bool Listening() const { return listener_ >= 0; }
  const std::string& Host() const { return host_; }
  unsigned short Port() const { return port_; }

  /// An answer made of actions: server.Answer().Send("150 ok").Data("x").Send("226 ok");
  AnswerBuilder Answer() { return AnswerBuilder(*this); }
  /// An answer of one line (with "\r\n" added).
  void Reply(const std::string& line) { Answer().Send(line); }
  /// An answer of exactly these bytes.
  void ReplyRaw(const std::string& bytes) { Answer().Raw(bytes); }
  /// An empty answer: the event that takes it gets nothing back.
  void NoReply() { Answer(); }

  /// Opens (once) the passive data listener and returns the 227 reply text
  /// announcing it: "227 Entering Passive Mode (127,0,0,1,195,80)".
  std::string PasvReply() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (dataListener_ < 0) dataListener_ = ListenOnLoopback(host_, 0, &dataPort_);
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(host_.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    char text[96];
    std::snprintf(text, sizeof text, "227 Entering Passive Mode (%u,%u,%u,%u,%u,%u)", a, b, c, d,
                  dataPort_ >> 8, dataPort_ & 0xFFu);
    return text;
  }

  /// Opens (once) the passive data listener and returns the 229 reply text
  /// announcing its port: "229 Entering Extended Passive Mode (|||50000|)".
  std::string EpsvReply() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (dataListener_ < 0) dataListener_ = ListenOnLoopback(host_, 0, &dataPort_);
    return "229 Entering Extended Passive Mode (|||" + std::to_string(dataPort_) + "|)";
  }

  /// The command lines received so far, without line ends.
  std::vector<std::string> Commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }
  /// Waits until count commands have arrived; false on time-out.
  bool WaitForCommands(std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return commands_.size() >= count; });
  }
  /// Connections accepted so far.
  int Connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
  }
  /// The bytes of each Upload(), in order.
  std::vector<std::string> Uploads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return uploads_;
  }
  /// Problems of the script itself (a data action without PASV or PORT...).
  std::vector<std::string> Problems() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return problems_;
  }
  /// Waits until the server has played every queued answer and is idle.
  bool WaitUntilPlayed(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return answers_.empty() && !playing_; });
  }

 private:
  friend class AnswerBuilder;

  void Enqueue(std::vector<Action> actions) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(std::move(actions));
  }

  bool Stopping() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
  }

  // Waits until fd is readable or the server stops; false when stopping or
  // on time-out (timeoutMs −1: none).
  bool WaitReadable(int fd, int timeoutMs) {
    for (;;) {
      pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      const int n = ::poll(p, 2, timeoutMs);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      if (p[1].revents != 0) return false;
      return true;
    }
  }

  void Run() {
    while (!Stopping()) {
      if (!WaitReadable(listener_, -1)) return;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++connections_;
      }
      Serve(connection);
      ::close(connection);
    }
  }

  void Serve(int connection) {
    if (!Play(connection)) return;
    std::string pending;
    char buffer[4096];
    while (!Stopping()) {
      if (!WaitReadable(connection, -1)) return;
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      pending.append(buffer, static_cast<std::size_t>(got));
      for (std::size_t lf = pending.find('\n'); lf != std::string::npos; lf = pending.find('\n')) {
        std::string line = pending.substr(0, lf);
        pending.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        RememberPort(line);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          commands_.push_back(line);
        }
        changed_.notify_all();
        if (!Play(connection)) return;
      }
    }
  }

  void RememberPort(const std::string& line) {
    // "EPRT |1|127.0.0.1|5000|" or "EPRT |2|::1|5000|".
    char address[64] = {0};
    unsigned family = 0;
    unsigned eprtPort = 0;
    if (std::sscanf(line.c_str(), "EPRT |%u|%63[^|]|%u|", &family, address, &eprtPort) == 3) {
      std::lock_guard<std::mutex> lock(mutex_);
      activeHost_ = address;
      activePort_ = static_cast<unsigned short>(eprtPort);
      useActive_ = true;
      return;
    }
    unsigned h1, h2, h3, h4, p1, p2;
    if (std::sscanf(line.c_str(), "PORT %u,%u,%u,%u,%u,%u", &h1, &h2, &h3, &h4, &p1, &p2) != 6)
      return;
    std::lock_guard<std::mutex> lock(mutex_);
    activeHost_ = std::to_string(h1) + "." + std::to_string(h2) + "." + std::to_string(h3) + "." +
                  std::to_string(h4);
    activePort_ = static_cast<unsigned short>(((p1 & 0xFFu) << 8) | (p2 & 0xFFu));
    useActive_ = true;
  }

  // Plays the next answer; false when it closed the connection or the server
  // stops.
  bool Play(int connection) {
    std::vector<Action> actions;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (answers_.empty()) return true;
      actions = std::move(answers_.front());
      answers_.pop_front();
      playing_ = true;
    }
    bool open = true;
    for (const Action& action : actions) {
      if (Stopping()) {
        open = false;
        break;
      }
      if (action.kind == Action::Kind::Send) {
        SendAll(connection, action.bytes);
      } else if (action.kind == Action::Kind::Pause) {
        pollfd p{wake_[0], POLLIN, 0};
        ::poll(&p, 1, action.milliseconds);
      } else if (action.kind == Action::Kind::Close) {
        ::shutdown(connection, SHUT_RDWR);
        open = false;
        break;
      } else {
        RunDataAction(action);
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      playing_ = false;
    }
    changed_.notify_all();
    return open;
  }

  static void SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  int OpenDataConnection() {
    std::string host;
    unsigned short port = 0;
    bool active = false;
    int listener = -1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      active = useActive_;
      host = activeHost_;
      port = activePort_;
      listener = dataListener_;
      useActive_ = false;
    }
    if (active) {
      const int fd = ConnectTo(host, port);
      if (fd >= 0) return fd;
      Problem("cannot connect to the PORT address " + host + ":" + std::to_string(port));
      return -1;
    }
    if (listener < 0) {
      Problem("data action without PASV listener or PORT command");
      return -1;
    }
    if (!WaitReadable(listener, 5000)) {
      Problem("the client did not open the passive data connection");
      return -1;
    }
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  }

  void RunDataAction(const Action& action) {
    const int data = OpenDataConnection();
    if (data < 0) return;
    if (action.kind == Action::Kind::Data) {
      SendAll(data, action.bytes);
    } else {
      std::string received;
      char buffer[8192];
      while (WaitReadable(data, 5000)) {
        const ssize_t got = ::recv(data, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        received.append(buffer, static_cast<std::size_t>(got));
      }
      std::lock_guard<std::mutex> lock(mutex_);
      uploads_.push_back(std::move(received));
    }
    ::close(data);
  }

  void Problem(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    problems_.push_back(text);
  }

  std::string host_;
  unsigned short port_ = 0;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int dataListener_ = -1;
  unsigned short dataPort_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<std::vector<Action>> answers_;
  std::vector<std::string> commands_;
  std::vector<std::string> uploads_;
  std::vector<std::string> problems_;
  int connections_ = 0;
  bool playing_ = false;
  bool stop_ = false;
  std::string activeHost_;
  unsigned short activePort_ = 0;
  bool useActive_ = false;

  std::thread thread_;
};

}  // namespace peltools::test
