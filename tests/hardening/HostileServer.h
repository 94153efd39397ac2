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

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/LoopbackServer.h"
#include "support/Portable.h"

namespace peltools::test {

class HostileFtpServer : public LoopbackServer {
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
  explicit HostileFtpServer(const std::string& host = "127.0.0.1") : LoopbackServer(host, 0) {
    Start([this](Socket control) { Serve(control); });
  }

  ~HostileFtpServer() {
    Stop();
    CloseSocket(dataListener_);
  }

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
  /// MDTM tells it as last changed an hour ago, before anything the test
  /// writes: a download the test breaks off may then be continued.
  void SetFile(const std::string& name, const std::string& content) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_[Key(name)] = content;
    times_[Key(name)] = std::time(nullptr) - 3600;
  }
  /// The content of a file (as uploads left it); empty when there is none.
  std::string File(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = files_.find(Key(name));
    return found == files_.end() ? std::string() : found->second;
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

  // All of bytes, or false when the peer is gone, the server stops or the
  // peer takes nothing for a while.
  bool SendAll(Socket fd, const std::string& bytes) const {
    return LoopbackServer::SendAll(fd, bytes, kDataWaitMilliseconds);
  }

  // As SendAll, one byte per send with gapMs between them when gapMs > 0.
  bool SendPaced(Socket fd, const std::string& bytes, int gapMs) const {
    if (gapMs <= 0) return SendAll(fd, bytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (i != 0) Pause(gapMs);
      if (Stopping() || !SendAll(fd, bytes.substr(i, 1))) return false;
    }
    return true;
  }

  bool SendReply(Socket control, const std::string& text) const {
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
  void Flood(Socket control, const std::string& head, const std::string& unit, int gapMs = 0) {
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
        if (PeerClosed(control)) return;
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
  Outcome Answer(Socket control, const std::string& event, const std::string& normal) {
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

  struct Session {
    Socket control = kNoSocket;
    bool passive = false;
    std::string activeHost;
    unsigned short activePort = 0;
    unsigned long long restart = 0;
  };

  void Serve(Socket control) {
    SendAtOnce(control);
    Session s;
    s.control = control;
    if (Answer(s.control, "greeting", "220 hostile server ready") == Outcome::Ended) return;
    ReadLines(s.control, [this, &s](const std::string& line) { return Handle(s, line); });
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
      if (found != times_.end() && utcCalendar(found->second, utc) &&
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
    CloseSocket(dataListener_);
    dataListener_ = ListenOnLoopback(Host(), 0, &dataPort_);
    if (!IsSocket(dataListener_)) return "425 no data listener";
    s.passive = true;
    return PassiveModeText(dataPort_);
  }

  static std::string RememberPort(Session& s, const std::string& argument) {
    if (!ParsePortArgument(argument, s.activeHost, s.activePort)) return "501 bad PORT";
    s.passive = false;
    return "200 PORT command successful";
  }

  // The data connection of the mode last chosen; −1 when none comes about.
  // Small sends go out at once, so that a trickle reaches the client byte by
  // byte.
  Socket OpenData(Session& s) {
    const Socket fd = ConnectData(s);
    if (IsSocket(fd)) SendAtOnce(fd);
    return fd;
  }

  Socket ConnectData(Session& s) {
    if (s.passive) {
      if (!IsSocket(dataListener_) || !WaitFor(dataListener_, POLLIN, kDataWaitMilliseconds))
        return kNoSocket;
      return AcceptFrom(dataListener_);
    }
    return ConnectTo(s.activeHost, s.activePort);
  }

  // Waits, reading nothing, until the client closes the data connection,
  // sends its next command or a bound is reached: an uploading client finds
  // its writes stuck meanwhile. (Its close may never get through while the
  // data it wrote is not read; its next command does.)
  void WaitForClientToLeave(Socket data, Socket control) const {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kDataWaitMilliseconds);
    while (!Stopping() && std::chrono::steady_clock::now() < deadline) {
#if defined(POLLRDHUP)
      if (WaitFor(data, POLLRDHUP, 0)) return;
#else
      // Without a poll event for the close alone: a data connection that is
      // readable but has nothing to read.
      if (PeerClosed(data)) return;
#endif
      if (WaitFor(control, POLLIN, 100) || Stopping()) return;
    }
  }

  // Receives into stored until the peer closes or limit bytes are there.
  bool ReceiveUpload(Socket data, std::string& stored, std::size_t limit) const {
    char buffer[8192];
    std::size_t received = 0;
    while (received < limit) {
      if (!WaitFor(data, POLLIN, kDataWaitMilliseconds)) return false;
      const std::size_t want = std::min(sizeof buffer, limit - received);
      const long got = ReceiveSome(data, buffer, want);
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

    const Socket data = OpenData(s);
    if (!IsSocket(data)) return SendReply(s.control, "425 cannot open data connection");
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
      CloseSocket(data);
      return SendReply(s.control, "426 transfer aborted");
    }

    BreakRule broken{};
    const bool breaks = TakeBreak(broken);
    if (sending) {
      const std::size_t count = breaks ? std::min(broken.after, payload.size()) : payload.size();
      if (!SendPaced(data, payload.substr(0, count), gap)) {
        CloseSocket(data);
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
      CloseSocket(data);
      return Answer(s.control, "done", "226 transfer complete") != Outcome::Ended;
    }
    switch (broken.kind) {
      case Break::CloseData:
        CloseSocket(data);
        return SendReply(s.control, "426 connection closed; transfer aborted");
      case Break::ResetData:
        ResetSocket(data);
        return SendReply(s.control, "426 connection reset; transfer aborted");
      case Break::CloseControl:
        ShutdownSocket(s.control);
        CloseSocket(data);
        return false;
      case Break::Stall:
        WaitForClientToLeave(data, s.control);
        CloseSocket(data);
        return true;
    }
    CloseSocket(data);
    return false;
  }

  Socket dataListener_ = kNoSocket;
  unsigned short dataPort_ = 0;

  std::deque<Rule> rules_;
  std::deque<BreakRule> breaks_;
  std::map<std::string, std::string> files_;
  std::map<std::string, std::time_t> times_;
  bool endlessListing_ = false;
  int replyGapMs_ = 0;
  int dataGapMs_ = 0;
};

}  // namespace peltools::test
