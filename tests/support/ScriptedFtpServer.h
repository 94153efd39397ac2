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

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "support/LoopbackServer.h"

namespace peltools::test {

class ScriptedFtpServer : public LoopbackServer {
 public:
  struct Action {
    enum class Kind { Send, Pause, Close, Data, Upload, UploadReset };
    Kind kind;
    std::string bytes;
    int milliseconds = 0;
    std::size_t count = 0;  // UploadReset: the bytes read before the reset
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
    /// As Data, with the data connection silent for milliseconds after the
    /// first half of payload: a link that goes quiet mid-transfer.
    AnswerBuilder& DataWithGap(const std::string& payload, int milliseconds) {
      actions_.push_back({Action::Kind::Data, payload, milliseconds});
      return *this;
    }
    /// Opens the data connection and reads it until the client closes it.
    AnswerBuilder& Upload() {
      actions_.push_back({Action::Kind::Upload, std::string(), 0});
      return *this;
    }
    /// Opens the data connection, reads at least count bytes of it and
    /// resets it (RST), as a server does that cannot store more.
    AnswerBuilder& UploadReset(std::size_t count) {
      actions_.push_back({Action::Kind::UploadReset, std::string(), 0, count});
      return *this;
    }

   private:
    ScriptedFtpServer& server_;
    std::vector<Action> actions_;
  };

  /// Listens on host (a loopback address, IPv4 or IPv6) and port (0: a free
  /// one).
  explicit ScriptedFtpServer(const std::string& host = "127.0.0.1", unsigned short port = 0)
      : LoopbackServer(host, port) {
    Start([this](Socket connection) { Serve(connection); });
  }

  ~ScriptedFtpServer() {
    Stop();
    CloseSocket(dataListener_);
  }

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
    if (!IsSocket(dataListener_)) dataListener_ = ListenOnLoopback(Host(), 0, &dataPort_);
    return PassiveModeText(dataPort_);
  }

  /// Opens (once) the passive data listener and returns the 229 reply text
  /// announcing its port: "229 Entering Extended Passive Mode (|||50000|)".
  std::string EpsvReply() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!IsSocket(dataListener_)) dataListener_ = ListenOnLoopback(Host(), 0, &dataPort_);
    return "229 Entering Extended Passive Mode (|||" + std::to_string(dataPort_) + "|)";
  }

  /// Waits until count commands have arrived; false on time-out.
  bool WaitForCommands(std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return commands_.size() >= count; });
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

  void Serve(Socket connection) {
    if (!Play(connection)) return;
    ReadLines(connection, [this, connection](const std::string& line) {
      RememberPort(line);
      changed_.notify_all();
      return Play(connection);
    });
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
    std::string host;
    unsigned short port = 0;
    if (line.rfind("PORT ", 0) != 0 || !ParsePortArgument(line.substr(5), host, port)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    activeHost_ = host;
    activePort_ = port;
    useActive_ = true;
  }

  // Plays the next answer; false when it closed the connection or the server
  // stops.
  bool Play(Socket connection) {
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
        Pause(action.milliseconds);
      } else if (action.kind == Action::Kind::Close) {
        ShutdownSocket(connection);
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

  Socket OpenDataConnection() {
    std::string host;
    unsigned short port = 0;
    bool active = false;
    Socket listener = kNoSocket;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      active = useActive_;
      host = activeHost_;
      port = activePort_;
      listener = dataListener_;
      useActive_ = false;
    }
    if (active) {
      // From the server's own address, as a real server connects: a client
      // takes the data connection only from the host it logged on to.
      const bool sameFamily =
          (host.find(':') != std::string::npos) == (Host().find(':') != std::string::npos);
      const Socket fd = ConnectTo(host, port, sameFamily ? Host() : std::string());
      if (IsSocket(fd)) return fd;
      Problem("cannot connect to the PORT address " + host + ":" + std::to_string(port));
      return kNoSocket;
    }
    if (!IsSocket(listener)) {
      Problem("data action without PASV listener or PORT command");
      return kNoSocket;
    }
    if (!WaitFor(listener, POLLIN, 5000)) {
      Problem("the client did not open the passive data connection");
      return kNoSocket;
    }
    return AcceptFrom(listener);
  }

  void RunDataAction(const Action& action) {
    const Socket data = OpenDataConnection();
    if (!IsSocket(data)) return;
    if (action.kind == Action::Kind::Data && action.milliseconds > 0) {
      const std::size_t half = action.bytes.size() / 2;
      SendAll(data, action.bytes.substr(0, half));
      std::this_thread::sleep_for(std::chrono::milliseconds(action.milliseconds));
      SendAll(data, action.bytes.substr(half));
    } else if (action.kind == Action::Kind::Data) {
      SendAll(data, action.bytes);
    } else {
      std::string received;
      char buffer[8192];
      const bool cut = action.kind == Action::Kind::UploadReset;
      while ((!cut || received.size() < action.count) && WaitFor(data, POLLIN, 5000)) {
        const long got = ReceiveSome(data, buffer, sizeof buffer);
        if (got <= 0) break;
        received.append(buffer, static_cast<std::size_t>(got));
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        uploads_.push_back(std::move(received));
      }
      if (cut) {
        ResetSocket(data);
        return;
      }
    }
    CloseSocket(data);
  }

  void Problem(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    problems_.push_back(text);
  }

  Socket dataListener_ = kNoSocket;
  unsigned short dataPort_ = 0;

  mutable std::condition_variable changed_;
  std::deque<std::vector<Action>> answers_;
  std::vector<std::string> uploads_;
  std::vector<std::string> problems_;
  bool playing_ = false;
  std::string activeHost_;
  unsigned short activePort_ = 0;
  bool useActive_ = false;
};

}  // namespace peltools::test
