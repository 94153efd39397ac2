// The FTP client against servers that misbehave: floods, trickles, silence,
// connections closed or reset in the middle of a transfer, "150" with no
// data, garbage after the reply code and replies of the wrong class at every
// logon step. A failing server must cost the client no more than its
// time-outs, leave no socket or file open, and leave a local file that is
// either complete or continued correctly by the next download.
#include <gtest/gtest.h>
#include <peltools/FTPClient.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hardening/HostileServer.h"
#include "support/FtpServer.h"
#include "support/ScriptedFtpServer.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using nsFTP::CFirewallType;
using nsFTP::CFTPClient;
using nsFTP::CLogonInfo;
using nsFTP::CReply;
using nsFTP::CRepresentation;
using nsFTP::CType;
using peltools::test::HostileFtpServer;
using peltools::test::Pattern;
using peltools::test::ReadFile;
using peltools::test::ScriptedFtpServer;
using peltools::test::WriteFile;
using Misdeed = HostileFtpServer::Misdeed;
using Break = HostileFtpServer::Break;
using Clock = std::chrono::steady_clock;
using Strings = std::vector<std::string>;

// Every client here waits this long for each piece of a reply or a block.
constexpr unsigned kTimeout = 1;
// A call that hangs past its time-outs fails this bound; a slow machine does
// not.
constexpr auto kBound = std::chrono::seconds(3 * kTimeout + 2);

const CRepresentation kImage{CType::Image()};

// Bytes that differ from block to block, so that a block lost, doubled or
// shifted shows.
// The descriptors this process holds open; 0 on Windows, where wine's own
// descriptors and handles come and go with its threads, so that no count
// tells a socket left open.
int OpenDescriptors() {
#if defined(_WIN32)
  return 0;
#else
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count - 1;  // the iterator's own
#endif
}

template <class F>
Clock::duration Timed(F&& f) {
  const auto start = Clock::now();
  f();
  return Clock::now() - start;
}

std::string Seconds(Clock::duration d) {
  return std::to_string(std::chrono::duration<double>(d).count()) + " s";
}

// Records what a client reported and showed.
class Witness : public CFTPClient::CNotification {
 public:
  void OnError(const std::string& message, const std::string& /*sourceFile*/,
               unsigned long /*line*/) override {
    errors.push_back(message);
  }
  void OnCommandSent(const std::string& command) override { sent.push_back(command); }
  void OnReplyReceived(const nsFTP::CReply& reply) override { replies.push_back(reply.Value()); }

  /// Whether an error report starts with text.
  bool Reported(const std::string& text) const {
    for (const std::string& e : errors) {
      if (e.compare(0, text.size(), text) == 0) return true;
    }
    return false;
  }
  bool Sent(const std::string& command) const {
    for (const std::string& s : sent) {
      if (s == command) return true;
    }
    return false;
  }
  bool SentStartingWith(const std::string& start) const {
    for (const std::string& s : sent) {
      if (s.rfind(start, 0) == 0) return true;
    }
    return false;
  }
  std::string Errors() const {
    std::string all;
    for (const std::string& e : errors) all += "[" + e + "] ";
    return all.empty() ? "no error reported" : all;
  }
  void Clear() {
    errors.clear();
    sent.clear();
    replies.clear();
  }

  Strings errors;
  Strings sent;
  Strings replies;
};

// Each test makes its servers and clients in its own scopes; what the
// library opened for them must be closed again by the end of the test.
class HostileServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.Path().empty());
    descriptors = OpenDescriptors();
  }
  void TearDown() override {
    EXPECT_EQ(OpenDescriptors(), descriptors) << "a socket or a file was left open";
  }

  static std::unique_ptr<CFTPClient> NewClient(Witness& witness) {
    auto client = std::make_unique<CFTPClient>(new nsSocket::CBlockingSocket, kTimeout, 2048, 0);
    client->AttachObserver(&witness);
    return client;
  }
  static CLogonInfo Logon(const HostileFtpServer& server) {
    return CLogonInfo(server.Host(), server.Port(), "tester", "secret");
  }
  std::string Local(const std::string& name) const { return (dir.Path() / name).string(); }

  peltools::test::TempDir dir{"peltools-hostile"};
  int descriptors = 0;
};

// ---- Floods -----------------------------------------------------------------------

// A reply that never ends, fast: the client stops at its reply bound instead
// of collecting until memory runs out or waiting for a line feed.
// A listing without end fails with a message once the bound is passed,
// instead of filling the host's memory; the connection stays usable.
TEST_F(HostileServerTest, EndlessListingIsCutOffAtTheBound) {
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    HostileFtpServer server;
    ASSERT_TRUE(server.Listening());
    server.EndlessListing(true);
    Witness witness;
    auto client = NewClient(witness);
    ASSERT_TRUE(client->Login(Logon(server)));
    std::vector<std::string> lines = {"kept"};
    std::vector<nsSP::RCIPtr<nsFTP::CFTPFileStatus>> entries;
    EXPECT_FALSE(client->List("", lines, passive));
    EXPECT_EQ(lines, std::vector<std::string>{"kept"});
    EXPECT_TRUE(witness.Reported("Listing larger than 64 MiB: not read to its end"))
        << witness.Errors();
    EXPECT_FALSE(client->NameList("", entries, passive));
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(client->Noop(), 0);
  }
}

// A listing of 100,000 entries is far inside the bound.
TEST_F(HostileServerTest, ListingOfAHundredThousandEntries) {
  HostileFtpServer server;
  ASSERT_TRUE(server.Listening());
  for (int i = 0; i < 100000; ++i) server.SetFile("entry-" + std::to_string(i), "");
  Witness witness;
  auto client = NewClient(witness);
  ASSERT_TRUE(client->Login(Logon(server)));
  std::vector<nsSP::RCIPtr<nsFTP::CFTPFileStatus>> entries;
  ASSERT_TRUE(client->List("", entries, true)) << witness.Errors();
  EXPECT_EQ(entries.size(), 100000u);
}

TEST_F(HostileServerTest, EndlessReplyIsCutOffAtTheBound) {
  const std::string content = Pattern(5000);
  const struct {
    const char* label;
    const char* event;
    Misdeed misdeed;
    bool fileComplete;
  } cases[] = {
      {"greeting of one endless line", "greeting", Misdeed::EndlessLine, false},
      {"greeting of endless lines", "greeting", Misdeed::EndlessReply, false},
      {"endless line for USER", "USER", Misdeed::EndlessLine, false},
      {"endless line for PWD", "PWD", Misdeed::EndlessLine, false},
      {"endless lines for PASV", "PASV", Misdeed::EndlessReply, false},
      {"endless closing reply", "done", Misdeed::EndlessLine, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    HostileFtpServer server;
    ASSERT_TRUE(server.Listening());
    server.SetFile("f", content);
    server.At(c.event, c.misdeed);
    Witness witness;
    auto client = NewClient(witness);
    fs::remove(Local("f"));
    bool ok = true;
    const auto took = Timed([&] {
      CReply reply;
      ok = client->Login(Logon(server)) && client->PrintWorkingDirectory() == 0 &&
           client->DownloadFile("f", Local("f"), reply, false, kImage, true);
    });
    EXPECT_FALSE(ok);
    EXPECT_LT(took, kBound) << Seconds(took);
    EXPECT_TRUE(witness.Reported("Reply of more than")) << witness.Errors();
    EXPECT_FALSE(client->IsConnected());
    EXPECT_EQ(ReadFile(Local("f")) == content, c.fileComplete);
  }
}

// ---- Trickles ---------------------------------------------------------------------

// Every reply and every data byte on its own, a little apart: slow, but no
// wait comes near the time-out, so everything works. The big download alone
// takes longer than one time-out: only the waits are bounded, not the
// transfer.
TEST_F(HostileServerTest, ByteAtATimeServerIsSlowButWorks) {
  HostileFtpServer server;
  ASSERT_TRUE(server.Listening());
  const std::string big = Pattern(600, 3);  // 600 pauses: longer than one time-out
  const std::string small = Pattern(40, 5);
  const std::string upload = Pattern(3000, 7);
  server.SetFile("big", big);
  server.SetFile("small", small);
  server.Trickle(2, 2);
  WriteFile(Local("up"), upload);
  Witness witness;
  auto client = NewClient(witness);

  Strings lines;
  const auto took = Timed([&] {
    CReply reply;
    ASSERT_TRUE(client->Login(Logon(server))) << witness.Errors();
    EXPECT_EQ(client->PrintWorkingDirectory(), 0);
    EXPECT_TRUE(client->DownloadFile("big", Local("big"), reply, false, kImage, true));
    EXPECT_TRUE(client->DownloadFile("small", Local("small"), reply, false, kImage, false));
    EXPECT_TRUE(client->UploadFile(Local("up"), "up", reply, false, kImage, true));
    EXPECT_TRUE(client->List("", lines, true));
    EXPECT_EQ(client->Logout(), 0);
  });
  EXPECT_TRUE(witness.errors.empty()) << witness.Errors();
  EXPECT_EQ(ReadFile(Local("big")), big);
  EXPECT_EQ(ReadFile(Local("small")), small);
  EXPECT_EQ(server.File("up"), upload);
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_EQ(witness.replies.front(), "220 hostile server ready");
  EXPECT_GT(took, std::chrono::seconds(kTimeout)) << "the trickle did not outlast one time-out";
}

// A trickle without end: every piece comes well within the time-out, the
// reply never does. A wait that starts afresh with each receive would hold
// the call for as long as the server cares to go on (up to the reply bound:
// days at this pace).
TEST_F(HostileServerTest, EndlessTrickleFailsWithinABound) {
  const struct {
    const char* label;
    const char* event;
    Misdeed misdeed;
  } cases[] = {
      {"greeting line that never ends", "greeting", Misdeed::TrickledEndlessLine},
      {"reply to PWD whose last line never comes", "PWD", Misdeed::TrickledEndlessReply},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    HostileFtpServer server;
    ASSERT_TRUE(server.Listening());
    server.At(c.event, c.misdeed);
    Witness witness;
    auto client = NewClient(witness);
    bool ok = true;
    const auto took =
        Timed([&] { ok = client->Login(Logon(server)) && client->PrintWorkingDirectory() == 0; });
    EXPECT_FALSE(ok);
    EXPECT_LT(took, kBound)
        << "took " << Seconds(took)
        << ": a server that trickles one reply without end held the call past the time-outs";
    EXPECT_FALSE(witness.errors.empty()) << "the failure was not reported";
    EXPECT_FALSE(client->IsConnected());
  }
}

// ---- Silence and hang-ups ----------------------------------------------------------

enum class Stage { Login, Download, Logout, Destroy };

struct StepFault {
  const char* event;
  Misdeed misdeed;
  Stage stage;
};

// Runs the session up to the stage a fault strikes at, then checks the
// failure and that a second attempt on the same client completes the file.
class StepFaultTest : public HostileServerTest {
 protected:
  void Check(const StepFault& c) {
    const std::string content = Pattern(20000);
    HostileFtpServer server;
    ASSERT_TRUE(server.Listening());
    server.SetFile("f", content);
    server.At(c.event, c.misdeed);
    // A piece from an earlier attempt, so that the download resumes (REST).
    WriteFile(Local("f"), content.substr(0, 100));
    Witness witness;
    auto client = NewClient(witness);

    bool failed = false;
    const auto took = Timed([&] {
      CReply reply;
      if (!client->Login(Logon(server))) {
        failed = true;
        return;
      }
      if (c.stage == Stage::Login) return;
      if (!client->DownloadFile("f", Local("f"), reply, false, kImage, true)) {
        failed = true;
        return;
      }
      if (c.stage == Stage::Download) return;
      if (c.stage == Stage::Logout) {
        failed = client->Logout() == -1;
        return;
      }
      client.reset();  // logs out in the destructor
      failed = true;
    });
    EXPECT_TRUE(failed) << "the fault did not strike";
    EXPECT_LT(took, kBound) << Seconds(took);
    if (c.misdeed == Misdeed::Silence) {
      EXPECT_TRUE(witness.Reported("Receive timeout error")) << witness.Errors();
      if (client) {
        EXPECT_FALSE(client->IsConnected());
      }
    }
    if (!client) return;

    // What is on disc is the start of the file; the next download continues it.
    const std::string local = ReadFile(Local("f"));
    EXPECT_EQ(local, content.substr(0, local.size()));
    witness.Clear();
    CReply reply;
    ASSERT_TRUE(client->Login(Logon(server))) << witness.Errors();
    EXPECT_TRUE(client->DownloadFile("f", Local("f"), reply, false, kImage, true))
        << witness.Errors();
    EXPECT_EQ(ReadFile(Local("f")), content);
    // Only a local file shorter than the remote one is continued; a complete
    // one is fetched again from the start.
    if (!local.empty() && local.size() < content.size()) {
      EXPECT_TRUE(witness.Sent("REST " + std::to_string(local.size())));
    } else {
      EXPECT_FALSE(witness.SentStartingWith("REST"));
    }
  }
};

TEST_F(StepFaultTest, SilenceDuringLogonFailsWithinTheTimeout) {
  const StepFault cases[] = {
      {"greeting", Misdeed::Silence, Stage::Login},
      {"USER", Misdeed::Silence, Stage::Login},
      {"PASS", Misdeed::Silence, Stage::Login},
      {"CWD", Misdeed::Silence, Stage::Login},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    Check(c);
  }
}

TEST_F(StepFaultTest, SilenceDuringADownloadFailsWithinTheTimeout) {
  const StepFault cases[] = {
      {"TYPE", Misdeed::Silence, Stage::Download}, {"SIZE", Misdeed::Silence, Stage::Download},
      {"PASV", Misdeed::Silence, Stage::Download}, {"REST", Misdeed::Silence, Stage::Download},
      {"RETR", Misdeed::Silence, Stage::Download},  // no "150"
      {"done", Misdeed::Silence, Stage::Download},  // all data, no closing reply
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    Check(c);
  }
}

TEST_F(StepFaultTest, SilenceAtLogoutCostsOneTimeout) {
  const StepFault cases[] = {
      {"QUIT", Misdeed::Silence, Stage::Logout},
      {"QUIT", Misdeed::Silence, Stage::Destroy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage == Stage::Logout ? "Logout" : "destructor");
    Check(c);
  }
}

// A hang-up is not an OS error: the result says it, and the client can log
// on again.
TEST_F(StepFaultTest, HangUpAtEachStepFails) {
  const StepFault cases[] = {
      {"greeting", Misdeed::Close, Stage::Login}, {"USER", Misdeed::Close, Stage::Login},
      {"PASS", Misdeed::Close, Stage::Login},     {"CWD", Misdeed::Close, Stage::Login},
      {"TYPE", Misdeed::Close, Stage::Download},  {"SIZE", Misdeed::Close, Stage::Download},
      {"PASV", Misdeed::Close, Stage::Download},  {"REST", Misdeed::Close, Stage::Download},
      {"RETR", Misdeed::Close, Stage::Download},  {"done", Misdeed::Close, Stage::Download},
      {"QUIT", Misdeed::Close, Stage::Logout},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    Check(c);
  }
}

// ---- Transfers broken in the middle ----------------------------------------------

struct BrokenDownload {
  const char* label;
  Break kind;
  std::size_t after;
  bool passive;
  const char* error;  // the failure reported, when the case names one
};

// Breaks one download as a case says, checks the failure and what is on
// disc, then lets the next download continue the file.
class BrokenDownloadTest : public HostileServerTest {
 protected:
  void Check(const BrokenDownload& c) {
    const std::string content = Pattern(20000);
    HostileFtpServer server;
    ASSERT_TRUE(server.Listening());
    server.SetFile("f", content);
    server.BreakTransfer(c.kind, c.after);
    fs::remove(Local("f"));
    Witness witness;
    auto client = NewClient(witness);
    ASSERT_TRUE(client->Login(Logon(server)));

    bool ok = true;
    const auto took = Timed([&] {
      CReply reply;
      ok = client->DownloadFile("f", Local("f"), reply, false, kImage, c.passive);
    });
    EXPECT_FALSE(ok);
    EXPECT_LT(took, kBound) << Seconds(took);
    if (c.error != nullptr) {
      EXPECT_TRUE(witness.Reported(c.error)) << witness.Errors();
    }
    const std::string local = ReadFile(Local("f"));
    if (c.kind == Break::ResetData) {
      // A reset may overtake bytes still on their way.
      EXPECT_LE(local.size(), c.after);
    } else {
      EXPECT_EQ(local.size(), c.after);
    }
    EXPECT_EQ(local, content.substr(0, local.size()));
    // The transfer failed and said why: its short file is no sign of a full
    // disc.
    EXPECT_FALSE(witness.Reported("Maybe not enough disc space")) << witness.Errors();

    // A server that hung up needs a new logon; otherwise the client is still
    // in step with the server and goes on at once.
    witness.Clear();
    if (c.kind == Break::CloseControl) {
      ASSERT_TRUE(client->Login(Logon(server)));
    }
    CReply reply;
    EXPECT_TRUE(client->DownloadFile("f", Local("f"), reply, false, kImage, c.passive))
        << witness.Errors();
    EXPECT_EQ(ReadFile(Local("f")), content);
    // A part is continued; a complete copy is fetched again from the start.
    if (!local.empty() && local.size() < content.size()) {
      EXPECT_TRUE(witness.Sent("REST " + std::to_string(local.size())));
    } else {
      EXPECT_FALSE(witness.SentStartingWith("REST"));
    }
    EXPECT_TRUE(witness.errors.empty()) << witness.Errors();
  }
};

TEST_F(BrokenDownloadTest, CutOffDownloadIsContinuedByTheNextDownload) {
  const BrokenDownload cases[] = {
      {"data closed, passive", Break::CloseData, 5000, true, nullptr},
      {"data closed, active", Break::CloseData, 5000, false, nullptr},
      {"data reset, passive", Break::ResetData, 5000, true, nullptr},
      {"data reset, active", Break::ResetData, 5000, false, nullptr},
      {"control closed, passive", Break::CloseControl, 5000, true, nullptr},
      {"control closed, active", Break::CloseControl, 5000, false, nullptr},
      {"control closed after all the data", Break::CloseControl, 20000, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Check(c);
  }
}

TEST_F(BrokenDownloadTest, StalledDownloadTimesOutAndIsContinuedByTheNextDownload) {
  const BrokenDownload cases[] = {
      {"stalled, passive", Break::Stall, 5000, true, "Receive timeout error"},
      {"stalled, active", Break::Stall, 5000, false, "Receive timeout error"},
      {"all the data, then held open", Break::Stall, 20000, true, "Receive timeout error"},
      {"150 and nothing, passive", Break::Stall, 0, true, "Receive timeout error"},
      {"150 and nothing, active", Break::Stall, 0, false, "Receive timeout error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Check(c);
  }
}

TEST_F(HostileServerTest, BrokenUploadIsContinuedByTheNextUpload) {
  // More than the socket buffers on both ends hold, so that the client is
  // still writing when the server breaks off.
  const std::string content = Pattern(16 * 1024 * 1024);
  WriteFile(Local("up"), content);
  // Changed before the server's part of it, in an earlier second: APPE may
  // continue that part.
  ASSERT_TRUE(peltools::test::SetFileTime(Local("up"), std::time(nullptr) - 3600));
  const std::size_t after = 256 * 1024;
  const struct {
    const char* label;
    Break kind;
    const char* error;
  } cases[] = {
      {"data closed", Break::CloseData, "Send error"},
      {"data reset", Break::ResetData, "Send error"},
      {"control closed", Break::CloseControl, "Send error"},
      {"server stops reading", Break::Stall, "Send timeout error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    HostileFtpServer server;
    ASSERT_TRUE(server.Listening());
    server.BreakTransfer(c.kind, after);
    Witness witness;
    auto client = NewClient(witness);
    ASSERT_TRUE(client->Login(Logon(server)));

    bool ok = true;
    const auto took = Timed([&] {
      CReply reply;
      ok = client->UploadFile(Local("up"), "up", reply, false, kImage, true);
    });
    EXPECT_FALSE(ok);
    EXPECT_LT(took, kBound) << Seconds(took);
    EXPECT_TRUE(witness.Reported(c.error)) << witness.Errors();
    ASSERT_EQ(server.File("up"), content.substr(0, after));

    witness.Clear();
    if (c.kind == Break::CloseControl) {
      ASSERT_TRUE(client->Login(Logon(server)));
    }
    CReply reply;
    EXPECT_TRUE(client->UploadFile(Local("up"), "up", reply, false, kImage, true))
        << witness.Errors();
    EXPECT_TRUE(witness.Sent("APPE up"));
    EXPECT_TRUE(server.File("up") == content) << "the remote copy was not continued correctly";
  }
}

// ---- Garbage after the code ----------------------------------------------------------

// Whatever follows a valid code (binary bytes, a NUL, a bare carriage return,
// escape sequences) is carried in the reply's text; the code alone decides,
// and the session goes on.
TEST_F(HostileServerTest, GarbageAfterTheCodeIsCarriedAlong) {
  const std::string content = Pattern(3000);
  const char* const events[] = {"greeting", "USER", "PASS", "CWD",  "TYPE", "SIZE",
                                "PASV",     "PORT", "RETR", "done", "NOOP"};
  for (const char* event : events) {
    SCOPED_TRACE(event);
    HostileFtpServer server;
    ASSERT_TRUE(server.Listening());
    server.SetFile("f", content);
    server.At(event, Misdeed::GarbleAfterCode);
    Witness witness;
    auto client = NewClient(witness);
    CReply reply;
    ASSERT_TRUE(client->Login(Logon(server))) << witness.Errors();
    EXPECT_TRUE(client->DownloadFile("f", Local("passive"), reply, false, kImage, true));
    EXPECT_TRUE(client->DownloadFile("f", Local("active"), reply, false, kImage, false));
    EXPECT_EQ(client->Noop(), 0);
    EXPECT_TRUE(witness.errors.empty()) << witness.Errors();
    EXPECT_EQ(ReadFile(Local("passive")), content);
    EXPECT_EQ(ReadFile(Local("active")), content);
    bool seen = false;
    for (const std::string& r : witness.replies) {
      seen |= r.size() > 3 &&
              r.compare(3, HostileFtpServer::Garbage().size(), HostileFtpServer::Garbage()) == 0;
    }
    EXPECT_TRUE(seen) << "the garbled reply did not reach the observers whole";
    fs::remove(Local("passive"));
    fs::remove(Local("active"));
  }
}

TEST_F(HostileServerTest, ResultFollowsTheCodeWhateverComesAfterIt) {
  const std::string garbage = HostileFtpServer::Garbage();
  const struct {
    const char* label;
    std::string bytes;
    int result;
  } cases[] = {
      {"2xx with garbage", "200" + garbage + "\r\n", 0},
      {"more digits after the code", "2000000 seven digits\r\n", 0},
      {"code alone", "421\r\n", 1},
      {"long garbage", "550" + std::string(3000, '\xee') + "\r\n", 1},
      {"garbage lines inside a multi-line reply",
       "250-" + garbage + "\r\n" + garbage + "\r\n250" + garbage + "\r\n250 end\r\n", 0},
      {"1xx with garbage", "150" + garbage + "\r\n", -1},
      {"no valid code", "2\xff" + garbage + "\r\n", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedFtpServer server;
    ASSERT_TRUE(server.Listening());
    Witness witness;
    auto client = NewClient(witness);
    server.Reply("220 ready");
    server.Reply("230 ok");
    server.Reply("250 ok");
    ASSERT_TRUE(client->Login(CLogonInfo(server.Host(), server.Port())));
    server.ReplyRaw(c.bytes);
    server.Reply("200 in step");
    server.Answer().Send("221 bye").Close();
    EXPECT_EQ(client->Noop(), c.result);
    EXPECT_EQ(client->Noop(), 0) << "the next command did not get its own reply";
    EXPECT_EQ(witness.replies.back(), "200 in step");
    EXPECT_EQ(client->Logout(), 0);
  }
}

// ---- Wrong code class at every logon step ---------------------------------------------

// Each firewall type with the replies that walk its logon sequence as deep
// as it goes, and the shortest walk that logs on (after which "CWD /" is the
// last step). Every step is then answered with a reply of a class the step
// does not accept.
struct Walk {
  const char* name;
  CFirewallType type;
  std::vector<std::pair<std::string, std::string>> deepest;  // command, reply to go on
  std::vector<std::pair<std::string, std::string>> toRoot;
};

TEST_F(HostileServerTest, WrongCodeClassAtEveryLogonStepFails) {
  const std::string host = "ftp.remote.invalid:2121";
  const Walk walks[] = {
      {"no firewall",
       CFirewallType::None(),
       {{"USER anna", "331 pw"}, {"PASS pw", "332 acct"}, {"ACCT acct", ""}},
       {{"USER anna", "230 ok"}}},
      {"SITE hostname",
       CFirewallType::SiteHostName(),
       {{"USER fwid", "331 fw"},
        {"PASS fwpw", "230 fw"},
        {"SITE " + host, "331 site"},
        {"USER anna", "331 pw"},
        {"PASS pw", "332 acct"},
        {"ACCT acct", ""}},
       {{"USER fwid", "230 fw"}, {"SITE " + host, "331 site"}, {"USER anna", "230 ok"}}},
      {"USER after logon",
       CFirewallType::UserAfterLogon(),
       {{"USER fwid", "331 fw"},
        {"PASS fwpw", "230 fw"},
        {"USER anna@" + host, "331 pw"},
        {"PASS pw", "332 acct"},
        {"ACCT acct", ""}},
       {{"USER fwid", "230 fw"}, {"USER anna@" + host, "230 ok"}}},
      {"proxy OPEN",
       CFirewallType::ProxyOpen(),
       {{"OPEN " + host, "200 open"},
        {"USER anna", "331 pw"},
        {"PASS pw", "332 acct"},
        {"ACCT acct", ""}},
       {{"OPEN " + host, "200 open"}, {"USER anna", "230 ok"}}},
      {"transparent",
       CFirewallType::Transparent(),
       {{"USER fwid", "331 fw"},
        {"PASS fwpw", "230 fw"},
        {"USER anna", "331 pw"},
        {"PASS pw", "332 acct"},
        {"ACCT acct", ""}},
       {{"USER fwid", "230 fw"}, {"USER anna", "230 ok"}}},
      {"USER with no logon",
       CFirewallType::UserWithNoLogon(),
       {{"USER anna@" + host, "331 pw"}, {"PASS pw", "332 acct"}, {"ACCT acct", ""}},
       {{"USER anna@" + host, "230 ok"}}},
      {"USER fireID@remotehost",
       CFirewallType::UserFireIDatRemotehost(),
       {{"USER fwid@" + host, "331 fw"},
        {"PASS fwpw", "230 fw"},
        {"USER anna", "331 pw"},
        {"PASS pw", "332 acct"},
        {"ACCT acct", ""}},
       {{"USER fwid@" + host, "230 fw"}, {"USER anna", "230 ok"}}},
      {"USER remoteID@remotehost fireID",
       CFirewallType::UserRemoteIDatRemoteHostFireID(),
       {{"USER anna@" + host + " fwid", "331 pw"}, {"PASS pw", "332 acct"}, {"ACCT acct", ""}},
       {{"USER anna@" + host + " fwid", "331 pw"}, {"PASS pw", "230 ok"}}},
      {"USER remoteID@fireID@remotehost",
       CFirewallType::UserRemoteIDatFireIDatRemoteHost(),
       {{"USER anna@fwid@" + host, "331 pw"}, {"PASS pw@fwpw", "332 acct"}, {"ACCT acct", ""}},
       {{"USER anna@fwid@" + host, "230 ok"}}},
  };
  // Neither 2xx nor 3xx, or no valid code at all.
  const Strings wrongClass = {"120 wait a moment",      "421 service closing",
                              "530 not logged in",      "garbage without a code",
                              "600 beyond the classes", "2"};

  struct Step {
    std::string label;
    Strings replies;   // after the greeting
    Strings commands;  // up to and including the step
  };
  auto run = [&](const Walk& walk, const Step& step, const std::string& wrong) {
    SCOPED_TRACE(std::string(walk.name) + ", " + step.label + " answered " + wrong);
    ScriptedFtpServer server;
    ASSERT_TRUE(server.Listening());
    Witness witness;
    auto client = NewClient(witness);
    CLogonInfo info("ftp.remote.invalid", 2121, "anna", "pw", "acct", server.Host(), "fwid", "fwpw",
                    server.Port(), walk.type);
    if (walk.type == CFirewallType::None())
      info = CLogonInfo(server.Host(), server.Port(), "anna", "pw", "acct");
    if (!step.commands.empty()) server.Reply("220 ready");
    for (const std::string& r : step.replies) server.Reply(r);
    server.Answer().Send(wrong).Close();
    bool loggedOn = true;
    const auto took = Timed([&] { loggedOn = client->Login(info); });
    EXPECT_FALSE(loggedOn);
    EXPECT_LT(took, kBound) << Seconds(took);
    EXPECT_EQ(server.Commands(), step.commands);
    EXPECT_FALSE(witness.Reported("Logon failed.")) << "only the sequence's own failures say so";
  };

  for (const Walk& walk : walks) {
    std::vector<Step> steps;
    if (walk.type == CFirewallType::None()) steps.push_back({"greeting", {}, {}});
    Step step;
    for (const auto& [command, reply] : walk.deepest) {
      step.label = command;
      step.commands.push_back(command);
      steps.push_back(step);
      step.replies.push_back(reply);
    }
    Step root{"CWD /", {}, {}};
    for (const auto& [command, reply] : walk.toRoot) {
      root.commands.push_back(command);
      root.replies.push_back(reply);
    }
    root.commands.push_back("CWD /");
    steps.push_back(root);

    for (const Step& s : steps) {
      for (const std::string& wrong : wrongClass) run(walk, s, wrong);
      if (s.label == "CWD /") run(walk, s, "350 more to come");  // 3xx is wrong here too
    }
  }
}

}  // namespace
