// The control connection against a scripted server: replies and how they are
// cut into lines, the result convention, time-outs, the reply bound, refused
// commands, observers and the copy constructor.
#include <gtest/gtest.h>
#include <peltools/FTPClient.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/ftp/ControlTestSupport.h"

namespace {

using nsFTP::CFTPClient;
using nsFTP::CReply;
using peltools::test::RecordingObserver;
using peltools::test::ScriptedFtpServer;
using peltools::test::ScriptedSessionTest;
using Strings = std::vector<std::string>;

// A code needs three characters, the first from 1 to 5 and the second from 0 to 5; hence "260" is
// refused and "15x" passes. An empty code in a row means that Set must return false. The text is
// kept in both cases, so an invalid reply can still be shown.
TEST(ReplyTest, CodeOnlyFromValidDigits) {
  struct {
    std::string text;
    std::string code;
  } cases[] = {
      {"220 ready", "220"},
      {"550-first line", "550"},
      {"15x odd third digit", "15x"},  // the third character is not examined
      {"100", "100"},
      {"559 x", "559"},
      {"22", ""},
      {"", ""},
      {"abc def", ""},
      {"020 first digit 0", ""},
      {"620 first digit 6", ""},
      {"960 first digit 9", ""},
      {"260 second digit 6", ""},
      {"290 second digit 9", ""},
      {" 220 leading space", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CReply reply;
    EXPECT_EQ(reply.Set(c.text), !c.code.empty());
    EXPECT_EQ(reply.Code(), c.code);
    EXPECT_EQ(reply.Value(), c.text);
    EXPECT_EQ(reply.IsValid(), !c.code.empty());
  }
}

TEST(ReplyTest, ClassifiesByFirstDigit) {
  // One object is reused for all the texts, so each Set must fully replace the class of the reply
  // before it.
  CReply reply;
  reply.Set("150 opening");
  EXPECT_TRUE(reply.IsPositivePreliminary());
  reply.Set("226 done");
  EXPECT_TRUE(reply.IsPositiveCompletion());
  reply.Set("331 password");
  EXPECT_TRUE(reply.IsPositiveIntermediate());
  reply.Set("421 busy");
  EXPECT_TRUE(reply.IsTransientNegative());
  reply.Set("550 no");
  EXPECT_TRUE(reply.IsPermanentNegative());
  reply.Set("xyz");
  EXPECT_FALSE(reply.IsPositiveCompletion());
  // The previous text was a valid 550; an invalid one must clear that code instead of leaving it
  // in place.
  EXPECT_STREQ(reply.Code(), "");
}

using ControlConnectionTest = ScriptedSessionTest;

// Both 1xx and 3xx give -1 here because NOOP expects a final answer, and so do texts without a
// valid code. None of these outcomes ends the connection, as the last line checks.
TEST_F(ControlConnectionTest, ResultConventionFollowsFirstDigit) {
  struct {
    std::string reply;
    int result;
  } cases[] = {
      {"200 fine", 0},         {"250 fine", 0},          {"450 busy", 1}, {"550 no", 1},
      {"150 preliminary", -1}, {"350 intermediate", -1}, {"hello", -1},   {"690 bad code", -1},
  };
  ASSERT_TRUE(LogOn());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    log.replies.clear();
    server.Reply(c.reply);
    EXPECT_EQ(client.Noop(), c.result);
    // Observers see every reply, valid or not.
    EXPECT_EQ(log.replies, Strings{c.reply});
  }
  EXPECT_TRUE(client.IsConnected());
}

TEST_F(ControlConnectionTest, MultiLineReplyEndsOnlyAtItsOwnCodeAndSpace) {
  ASSERT_TRUE(LogOn());
  // ReplyRaw sends the bytes as they stand, so the line ends are written out; Reply adds the final
  // one itself.
  server.ReplyRaw(
      "230-Welcome\r\n"
      "230-still the same reply\r\n"
      "231 another code does not end it\r\n"
      " 230 indented does not either\r\n"
      "230x neither does a fourth character other than space\r\n"
      "230 last line\r\n");
  // If one of the inner lines ended the reply too early, the rest would answer the second NOOP and
  // this reply would not be the second one recorded.
  server.Reply("200 next");
  EXPECT_EQ(client.Noop(), 0);
  EXPECT_EQ(client.Noop(), 0);
  ASSERT_EQ(log.replies.size(), 2u);
  // Line ends inside the reply are kept and only the last one is dropped.
  EXPECT_EQ(log.replies[0],
            "230-Welcome\r\n230-still the same reply\r\n231 another code does not end it\r\n"
            " 230 indented does not either\r\n"
            "230x neither does a fourth character other than space\r\n230 last line");
  EXPECT_EQ(log.codes[0], "230");
  EXPECT_EQ(log.replies[1], "200 next");
}

TEST_F(ControlConnectionTest, InterleavedFeatureLinesStayInsideTheReply) {
  ASSERT_TRUE(LogOn());
  // "211-more" has the right code but a hyphen after it, so it continues the reply; only "211 " at
  // the start of a line ends it.
  server.ReplyRaw("211-Features:\r\n MDTM\r\n SIZE\r\n211-more\r\n211 End\r\n");
  EXPECT_EQ(client.Noop(), 0);
  EXPECT_EQ(log.replies, Strings{"211-Features:\r\n MDTM\r\n SIZE\r\n211-more\r\n211 End"});
}

TEST_F(ControlConnectionTest, TwoRepliesInOneReceiveNeedNoFurtherReceive) {
  ASSERT_TRUE(LogOn());
  // One send with both replies; the second NOOP gets no answer of its own, so
  // a further receive would run into the time-out.
  server.ReplyRaw("200 one\r\n200 two\r\n");
  // This call receives both lines and takes the first; the second waits in the queue for the next
  // command.
  EXPECT_EQ(client.Noop(), 0);
  EXPECT_EQ(client.Noop(), 0);
  EXPECT_EQ(log.replies, (Strings{"200 one", "200 two"}));
  EXPECT_TRUE(log.errors.empty());
}

TEST_F(ControlConnectionTest, NewConnectionNeverReadsLinesOfTheLastOne) {
  // QUIT's reply comes with one more line in the same receive: it stays
  // queued when the connection closes, and must not become the greeting.
  ASSERT_TRUE(LogOn());
  // If the extra line survived the close, "200 left over" would be taken as the next greeting and
  // every later answer would be off by one.
  server.ReplyRaw("221 bye\r\n200 left over\r\n");
  EXPECT_EQ(client.Logout(), 0);
  EXPECT_FALSE(client.IsConnected());
  server.Reply("220 second greeting");
  server.Reply("230 logged on");
  server.Reply("250 root");
  // Drops "221 bye", so that only the replies of the second logon are compared.
  log.replies.clear();
  ASSERT_TRUE(client.Login(Logon()));
  EXPECT_EQ(log.replies, (Strings{"220 second greeting", "230 logged on", "250 root"}));
}

// The bytes of a reply may arrive in any grouping, so a line must not be read before its end has
// come. The cuts fall at the awkward places: inside the code, between CR and LF, and inside the
// closing code of a multi-line reply, where "2" and "30 la" must join to "230 la".
TEST_F(ControlConnectionTest, RepliesCutAtAnyByteAreJoinedBeforeTheyAreRead) {
  struct {
    const char* name;
    Strings pieces;
    Strings replies;
  } cases[] = {
      {"inside the code", {"2", "0", "0 o", "k\r\n"}, {"200 ok"}},
      {"between CR and LF", {"200 ok\r", "\n"}, {"200 ok"}},
      {"inside a multi-line reply, inside the closing code",
       {"230-first\r\n23", "0-middle\r\n2", "30 la", "st\r\n"},
       {"230-first\r\n230-middle\r\n230 last"}},
      {"a whole reply and the start of the next",
       {"200 one\r\n20", "0 two\r\n"},
       {"200 one", "200 two"}},
  };
  ASSERT_TRUE(LogOn());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.replies.clear();
    log.errors.clear();
    server.Answer().Chunks(c.pieces, 20);
    // One NOOP for each expected reply. In the last row a single scripted answer carries both
    // replies, so its second NOOP has none of its own; a row added after it could find its answer
    // used up by that NOOP.
    for (std::size_t i = 0; i < c.replies.size(); ++i) EXPECT_EQ(client.Noop(), 0);
    EXPECT_EQ(log.replies, c.replies);
    EXPECT_TRUE(log.errors.empty());
  }
}

TEST_F(ControlConnectionTest, GreetingInPiecesLogsOn) {
  // The greeting is read before the client has sent any command and must be joined in the same way
  // as later replies.
  server.Answer().Chunks({"22", "0 rea", "dy\r", "\n"}, 20);
  server.Reply("230 ok");
  server.Reply("250 ok");
  EXPECT_TRUE(client.Login(Logon()));
  ASSERT_FALSE(log.replies.empty());
  EXPECT_EQ(log.replies[0], "220 ready");
}

// A lone LF ends the line, but only a CR LF pair is stripped, so here the LF remains in the
// recorded text.
TEST_F(ControlConnectionTest, BareLineFeedEndsALineAndStaysInTheText) {
  ASSERT_TRUE(LogOn());
  server.ReplyRaw("200 unix style\n");
  EXPECT_EQ(client.Noop(), 0);
  EXPECT_EQ(log.replies, Strings{"200 unix style\n"});
}

TEST_F(ControlConnectionTest, NulByteInAReplyLosesNothingAfterIt) {
  ASSERT_TRUE(LogOn());
  // The explicit length of 19 is needed because a plain literal would end at the NUL: 9 bytes for
  // the first line with its CR LF and 10 for the second.
  server.ReplyRaw(std::string("200 a\0b\r\n200 next\r\n", 19));
  EXPECT_EQ(client.Noop(), 0);
  EXPECT_EQ(client.Noop(), 0);
  // Seven characters: the text before the NUL, the NUL itself and the "b" after it.
  EXPECT_EQ(log.replies, (Strings{std::string("200 a\0b", 7), "200 next"}));
}

TEST_F(ControlConnectionTest, PeerCloseTurnsTheUnterminatedRestIntoALine) {
  ASSERT_TRUE(LogOn());
  // "230 la" has no line end when the peer closes. The close completes it as a line, and since it
  // starts with the code and a space it also completes the reply, which then counts as a success.
  server.Answer().Raw("230-first\r\n230 la").Close();
  EXPECT_EQ(client.Noop(), 0);
  EXPECT_EQ(log.replies, Strings{"230-first\r\n230 la"});
}

TEST_F(ControlConnectionTest, PeerClosingMidReplyIsReportedAndDisconnects) {
  ASSERT_TRUE(LogOn());
  // Both lines are whole, but neither ends the reply. Unlike the case above there is no closing
  // line, so the unfinished text is not passed to observers and only the error is.
  server.Answer().Raw("230-first\r\n230-second\r\n").Close();
  EXPECT_EQ(client.Noop(), -1);
  EXPECT_TRUE(log.replies.empty());
  EXPECT_EQ(log.errors, Strings{"Connection closed by the server"});
  EXPECT_FALSE(client.IsConnected());
}

TEST_F(ControlConnectionTest, PeerClosingBeforeAnyReplyIsReportedAndDisconnects) {
  ASSERT_TRUE(LogOn());
  server.Answer().Close();
  EXPECT_EQ(client.Noop(), -1);
  EXPECT_EQ(log.errors, Strings{"Connection closed by the server"});
  EXPECT_FALSE(client.IsConnected());
  // Cleared so that the final check sees only what the second NOOP reports, which must be nothing.
  log.errors.clear();
  EXPECT_EQ(client.Noop(), -1);  // no write on the dead socket
  EXPECT_TRUE(log.errors.empty());
}

TEST_F(ControlConnectionTest, SilentServerTimesOutAndDisconnects) {
  ASSERT_TRUE(LogOn());
  server.NoReply();
  // Takes about one second, the time-out given to the fixture's client. Disconnecting afterwards
  // keeps a late answer from being read as the reply to some later command.
  EXPECT_EQ(client.Noop(), -1);
  EXPECT_EQ(log.errors, Strings{"Receive timeout error"});
  EXPECT_FALSE(client.IsConnected());
  // Nothing can be sent any more, and nothing more is reported.
  EXPECT_EQ(client.Noop(), -1);
  EXPECT_EQ(log.errors.size(), 1u);
}

TEST_F(ControlConnectionTest, SilenceInsideALineTimesOut) {
  ASSERT_TRUE(LogOn());
  // A time-out, unlike a close by the peer, does not turn an unfinished line into a whole one:
  // "200 never ends" already has a valid code and is still not accepted.
  server.ReplyRaw("200 never ends");
  EXPECT_EQ(client.Noop(), -1);
  EXPECT_EQ(log.errors, Strings{"Receive timeout error"});
  EXPECT_TRUE(log.replies.empty());
  EXPECT_FALSE(client.IsConnected());
}

TEST_F(ControlConnectionTest, ReplyTrickledWithoutEndIsBoundedInTime) {
  ASSERT_TRUE(LogOn());
  // Each line comes well within the 1-second time-out; the reply never ends.
  Strings pieces{"211-slow\r\n"};
  // With the opening line these are 61 pieces at intervals of 100 ms, about six seconds in all,
  // far beyond the limit checked below.
  for (int i = 0; i < 60; ++i) pieces.push_back("211-more\r\n");
  server.Answer().Chunks(pieces, 100);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.Status(""), -1);
  const auto took = std::chrono::steady_clock::now() - start;
  // Two time-outs for a reply this small, and at most one receive more.
  EXPECT_GE(took, std::chrono::seconds(2));
  // Two time-outs of one second plus one last receive of up to one second make 3 seconds; the
  // remaining 500 ms allow for scheduling.
  EXPECT_LT(took, std::chrono::milliseconds(3500));
  ASSERT_EQ(log.errors.size(), 1u);
  // Compares only the start of the message, because the duration follows it.
  EXPECT_EQ(log.errors[0].rfind("Reply not complete after", 0), 0u) << log.errors[0];
  EXPECT_TRUE(log.replies.empty());
  EXPECT_FALSE(client.IsConnected());
}

TEST_F(ControlConnectionTest, ErrorReportsCarryTheSourcePosition) {
  ASSERT_TRUE(LogOn());
  server.NoReply();
  EXPECT_EQ(client.Noop(), -1);
  // ASSERT, since the next lines read the first element.
  ASSERT_EQ(log.errorFiles.size(), 1u);
  // The name is compared in full, so moving the receive code to another source file means changing
  // this line.
  EXPECT_EQ(log.errorFiles[0], "FTPClient.cpp");
  EXPECT_GT(log.errorLines[0], 0u);
}

TEST_F(ControlConnectionTest, RepliesUpToSomeMebibytesAreRead) {
  ASSERT_TRUE(LogOn());
  std::string reply = "211-status follows";
  for (int i = 0; i < 20000; ++i) reply += "\r\n" + std::string(100, 'x');
  reply += "\r\n211 end";
  server.Reply(reply);
  EXPECT_EQ(client.Status(""), 0);
  ASSERT_EQ(log.replies.size(), 1u);
  EXPECT_EQ(log.replies[0], reply);
  EXPECT_TRUE(client.IsConnected());
}

// Three ways for a reply to grow without end: many lines, one line that never finishes, and very
// many empty lines. Each must stop the client with a single error and a closed connection instead
// of letting it collect more.
TEST_F(ControlConnectionTest, OversizedReplyIsCutOff) {
  struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"many lines of one reply",
       [] {
         std::string r = "211-flood\r\n";
         // Each line is 1024 bytes with its CR LF. The loop goes on until the text is more than
         // 4096 bytes past the limit, so the limit is crossed before the data runs out.
         const std::string line = std::string(1022, 'x') + "\r\n";
         while (r.size() <= CFTPClient::kMaxReplySize + 4096) r += line;
         return r;
       }()},
      {"one line without end", std::string(CFTPClient::kMaxReplySize + 4096, 'y')},
      {"a flood of empty lines", "211-flood\r\n" + std::string(1500000, '\n') + "211 end\r\n"},
  };
  // The third row has only about 1.5 million bytes, fewer than the 2,040,027 that the test before
  // this one accepts. It is refused all the same, so the bound cannot count text bytes alone: each
  // stored line has to weigh more than its characters.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingObserver transcript;
    // Each row gets its own server and client, because the cut-off leaves unread bytes behind and
    // ends the connection.
    ScriptedFtpServer flood;
    // A time-out of 5 seconds, against 1 in the fixture, keeps a slow delivery of the flood from
    // being reported as a time-out instead.
    CFTPClient victim(new nsSocket::CBlockingSocket, 5, 2048, 0);
    victim.AttachObserver(&transcript);
    flood.Reply("220 ready");
    flood.Reply("230 ok");
    flood.Reply("250 ok");
    ASSERT_TRUE(victim.Login(nsFTP::CLogonInfo(flood.Host(), flood.Port())));
    flood.ReplyRaw(c.bytes);
    EXPECT_EQ(victim.Status(""), -1);
    EXPECT_FALSE(victim.IsConnected());
    ASSERT_EQ(transcript.errors.size(), 1u);
    // The exact limit in the message is not compared, so changing kMaxReplySize does not break the
    // test.
    EXPECT_NE(transcript.errors[0].find("Reply of more than"), std::string::npos);
    // Only the logon's replies were handed on.
    EXPECT_EQ(transcript.replies.size(), 3u);
  }
}

TEST_F(ControlConnectionTest, ResponseWaitStillReadsEveryReply) {
  // The last constructor argument is 30 here and 0 in the fixture. The setting may delay the
  // reading of replies but must not lose, merge or reorder any of them.
  CFTPClient slow(new nsSocket::CBlockingSocket, 1, 2048, 30);
  // Declared after the client and so destroyed before it, while still attached; this relies on the
  // observer detaching itself.
  RecordingObserver transcript;
  slow.AttachObserver(&transcript);
  server.Reply("220 ready");
  server.Reply("230 ok");
  server.Reply("250 ok");
  server.Reply("221 bye");
  ASSERT_TRUE(slow.Login(Logon()));
  EXPECT_EQ(slow.Logout(), 0);
  EXPECT_EQ(transcript.replies, (Strings{"220 ready", "230 ok", "250 ok", "221 bye"}));
}

TEST_F(ControlConnectionTest, SmallTransferBufferReadsLongReplies) {
  // Buffers below 2 bytes could not receive anything: they are raised to 2.
  for (unsigned size : {8u, 2u, 1u, 0u}) {
    SCOPED_TRACE(size);
    CFTPClient tiny(new nsSocket::CBlockingSocket, 1, size, 0);
    RecordingObserver transcript;
    tiny.AttachObserver(&transcript);
    // With its line end this greeting is 53 bytes long, so a 2-byte buffer needs at least 27
    // receives to read it. The length of a reply must not depend on the size of the buffer.
    server.Reply("220 a rather long greeting that needs many receives");
    server.Reply("230 ok");
    server.Reply("250 ok");
    // Each round logs out before the next one starts, since all four clients use the fixture's one
    // server in turn.
    server.Reply("221 bye");
    ASSERT_TRUE(tiny.Login(Logon()));
    EXPECT_EQ(tiny.Logout(), 0);
    EXPECT_EQ(transcript.replies[0], "220 a rather long greeting that needs many receives");
  }
}

// Counts the entries of the process's descriptor directory. The iterator's own descriptor is
// counted as well, but equally in every call, so comparing two results is still valid.
int OpenDescriptors() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// Under wine the process's descriptors also come and go with wine's own
// threads, so no count tells a socket left open there: the test then checks
// the logout alone.
#if defined(_WIN32)
constexpr bool kCountsDescriptors = false;
#else
constexpr bool kCountsDescriptors = true;
#endif

TEST_F(ControlConnectionTest, DestructorReleasesAConnectionThatLogoutLeftOpen) {
  // Taken while the scripted server already exists, so whatever it holds open before a connection
  // is part of the base count.
  const int before = OpenDescriptors();
  {
    CFTPClient scoped(new nsSocket::CBlockingSocket, 1, 2048, 0);
    server.Reply("220 ready");
    server.Reply("230 ok");
    server.Reply("250 ok");
    server.Reply("hello");  // QUIT gets no valid reply: Logout keeps the connection
    ASSERT_TRUE(scoped.Login(Logon()));
    if (kCountsDescriptors) {
      // Greater and not an exact number, because the scripted server runs in the same process and
      // its end of the connection is counted too.
      EXPECT_GT(OpenDescriptors(), before);
    }
  }
  if (kCountsDescriptors) {
    // The scripted server closes its end once it sees the client's close; a
    // socket the client kept open would keep both ends open.
    for (int i = 0; i < 100 && OpenDescriptors() != before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above waits at most 100 times 10 ms, about one second, and this line makes the
    // decision. It demands the exact base count, so one leftover descriptor is enough to fail.
    EXPECT_EQ(OpenDescriptors(), before);
  }
  // The destructor did try to log out; the release of the socket follows although QUIT got no
  // valid reply.
  EXPECT_EQ(server.Commands().back(), "QUIT");
}

// ---- Commands that would carry a line break ----------------------------------------

TEST_F(ControlConnectionTest, ArgumentWithLineBreakOrNulIsNotSent) {
  // Each row passes the argument to one member, and the name is also the command word that the
  // error report must contain. Rename appears here with its first argument only; its target has a
  // test of its own below.
  struct {
    const char* name;
    std::function<int(CFTPClient&, const std::string&)> call;
  } members[] = {
      {"CWD", [](CFTPClient& c, const std::string& a) { return c.ChangeWorkingDirectory(a); }},
      {"MKD", [](CFTPClient& c, const std::string& a) { return c.MakeDirectory(a); }},
      {"RMD", [](CFTPClient& c, const std::string& a) { return c.RemoveDirectory(a); }},
      {"DELE", [](CFTPClient& c, const std::string& a) { return c.Delete(a); }},
      {"RNFR", [](CFTPClient& c, const std::string& a) { return c.Rename(a, "to"); }},
      {"SIZE",
       [](CFTPClient& c, const std::string& a) {
         // The output value is of no interest here and is needed only to make the call.
         std::int64_t size = 7;
         return c.FileSize(a, size);
       }},
      {"MDTM",
       [](CFTPClient& c, const std::string& a) {
         std::string time;
         return c.FileModificationTime(a, time);
       }},
      {"SITE", [](CFTPClient& c, const std::string& a) { return c.SiteParameters(a); }},
      {"HELP", [](CFTPClient& c, const std::string& a) { return c.Help(a); }},
      {"STAT", [](CFTPClient& c, const std::string& a) { return c.Status(a); }},
      {"SMNT", [](CFTPClient& c, const std::string& a) { return c.StructureMount(a); }},
  };
  // The four separators are CR LF, LF, CR and NUL. The last needs its length of 13 spelled out, as
  // the literal would otherwise end after the "x".
  const std::string arguments[] = {"x\r\nDELE victim", "x\nDELE victim", "x\rDELE victim",
                                   std::string("x\0DELE victim", 13)};
  ASSERT_TRUE(LogOn());
  for (const auto& m : members) {
    for (const std::string& argument : arguments) {
      SCOPED_TRACE(std::string(m.name) + " " +
                   std::to_string(argument.find_first_of(std::string("\r\n\0", 3))));
      log.errors.clear();
      if (std::string(m.name) == "SIZE") server.Reply("200 type set");
      // No reply is scripted for the command itself, so sending it would end in a time-out and a
      // lost connection, and the checks below would fail.
      EXPECT_EQ(m.call(client, argument), -1);
      ASSERT_EQ(log.errors.size(), 1u);
      EXPECT_NE(log.errors[0].find("not sent"), std::string::npos);
      EXPECT_NE(log.errors[0].find(m.name), std::string::npos);
      // The report names the command but must not repeat the argument.
      EXPECT_EQ(log.errors[0].find("victim"), std::string::npos);
      EXPECT_TRUE(client.IsConnected());
    }
  }
  // Only the TYPE I of the SIZE attempts went out; the connection still works.
  server.Reply("200 still here");
  EXPECT_EQ(client.Noop(), 0);
  // Looks at everything the server received in all the rounds, so a command that slipped through
  // in any of them is found here.
  for (const std::string& c : CommandsAfterLogon()) {
    SCOPED_TRACE(c);
    EXPECT_TRUE(c == "TYPE I" || c == "NOOP");
  }
}

TEST_F(ControlConnectionTest, RenameTargetWithLineBreakIsNotSent) {
  ASSERT_TRUE(LogOn());
  server.Reply("350 ready for RNTO");
  // RNFR has already been sent and accepted when the target is refused, so the rename stops
  // halfway: the server has seen "RNFR from" and gets no RNTO.
  EXPECT_EQ(client.Rename("from", "to\r\nDELE victim"), -1);
  EXPECT_EQ(CommandsAfterLogon(), Strings{"RNFR from"});
  EXPECT_TRUE(log.HasError("RNTO not sent"));
}

// ---- Observers ------------------------------------------------------------------

TEST_F(ControlConnectionTest, EachAttachedObserverHearsEachEventOnce) {
  RecordingObserver second;
  // The fixture's constructor has already attached log, so a client that kept duplicates would
  // record NOOP twice below.
  client.AttachObserver(&log);  // a second attachment of the same observer
  client.AttachObserver(&second);
  // A null observer is ignored; stored, it would be called at the next event.
  client.AttachObserver(nullptr);
  ASSERT_TRUE(LogOn());
  server.Reply("200 ok");
  EXPECT_EQ(client.Noop(), 0);
  EXPECT_EQ(log.commands, Strings{"NOOP"});
  // LogOn clears only the fixture's log, so second still holds the two logon commands before NOOP.
  EXPECT_EQ(second.commands, (Strings{"USER anonymous", "CWD /", "NOOP"}));

  client.DetachObserver(&second);
  client.DetachObserver(nullptr);
  server.Reply("200 ok");
  EXPECT_EQ(client.Noop(), 0);
  // The count stays at 3 after detaching, while log goes on to its second NOOP: removing one
  // observer leaves the others attached.
  EXPECT_EQ(second.commands.size(), 3u);
  EXPECT_EQ(log.commands.size(), 2u);
}

TEST_F(ControlConnectionTest, DestroyedObserverDetachesItself) {
  auto doomed = std::make_unique<RecordingObserver>();
  client.AttachObserver(doomed.get());
  // The observer is destroyed without a DetachObserver call, so its destructor has to remove it
  // from the client.
  doomed.reset();
  // The client must not call the destroyed observer (the sanitizer build
  // would catch the use of freed memory).
  ASSERT_TRUE(LogOn());
  server.Reply("200 ok");
  EXPECT_EQ(client.Noop(), 0);
}

// The client is going through its observers when this one removes itself, so the notification must
// cope with a set that changes under it.
TEST_F(ControlConnectionTest, ObserverMayDetachItselfWhileNotified) {
  struct SelfDetaching : RecordingObserver {
    CFTPClient* client = nullptr;
    void OnCommandSent(const std::string& command) override {
      // Recorded before detaching, so the command that triggers the removal is still in the list.
      RecordingObserver::OnCommandSent(command);
      client->DetachObserver(this);
    }
  } quitter;
  // Must be set before the logon, since the first command sent already uses the pointer.
  quitter.client = &client;
  client.AttachObserver(&quitter);
  ASSERT_TRUE(LogOn());
  EXPECT_EQ(quitter.commands, Strings{"USER anonymous"});
  // The greeting comes before USER and is still heard; the reply to USER arrives after the removal
  // and is not.
  EXPECT_EQ(quitter.replies, Strings{"220 ready"});
}

TEST(ObserverLifetimeTest, DestroyedClientLeavesObserversWithoutRecord) {
  RecordingObserver observer;
  {
    // Both clients end with the inner block, before the observer, which is the reverse of the
    // usual order. Each must remove its own entry from the observer, so one observer with two
    // clients checks that both entries go.
    CFTPClient first(new nsSocket::CBlockingSocket, 1, 2048, 0);
    CFTPClient second(new nsSocket::CBlockingSocket, 1, 2048, 0);
    first.AttachObserver(&observer);
    second.AttachObserver(&observer);
  }
  // observer's destructor runs after both clients are gone; a record it kept
  // would now point to freed memory.
  SUCCEED();
}

TEST(ObserverLifetimeTest, CopiedObserverIsAttachedNowhere) {
  auto original = std::make_unique<RecordingObserver>();
  CFTPClient client(new nsSocket::CBlockingSocket, 1, 2048, 0);
  // Attaching makes the client known to the original only. A copy that took over this record would
  // detach from a client it was never attached to.
  client.AttachObserver(original.get());
  { RecordingObserver copy(*original); }  // the copy's destructor must not detach the original
  ScriptedFtpServer server;
  // A 421 as greeting ends the logon at once, so one reply is enough to see whether the original
  // still listens.
  server.Reply("421 closing");
  EXPECT_FALSE(client.Login(nsFTP::CLogonInfo(server.Host(), server.Port())));
  EXPECT_EQ(original->replies, Strings{"421 closing"});
}

// ---- Copy constructor ---------------------------------------------------------------

TEST_F(ControlConnectionTest, CopyTakesOverTheConnection) {
  ASSERT_TRUE(LogOn());
  // The constructor changes its source: the socket moves to the new client and the old one is left
  // without any, so two clients never share a connection.
  auto copy = std::make_unique<CFTPClient>(client);
  EXPECT_FALSE(client.IsConnected());
  EXPECT_TRUE(copy->IsConnected());
  EXPECT_EQ(copy->LastLogonInfo().Hostname(), "127.0.0.1");

  server.Reply("200 through the copy");
  EXPECT_EQ(copy->Noop(), 0);
  // The observer is attached to the copy too, and only once.
  EXPECT_EQ(log.replies, Strings{"200 through the copy"});

  // The original has no socket: commands fail, a logon is refused with a
  // report instead of a crash.
  EXPECT_EQ(client.Noop(), -1);
  // Unlike NOOP, which fails quietly, a logon without a socket reports an error.
  EXPECT_FALSE(client.Login(Logon()));
  EXPECT_TRUE(log.HasError("No control socket"));

  server.Reply("221 bye");
  copy.reset();  // logs out over the connection it took over
  // LogOn accounts for USER and CWD, so two more commands are NOOP and QUIT. The wait is needed
  // because the server records commands on its own schedule.
  EXPECT_TRUE(server.WaitForCommands(logonCommands + 2));
  EXPECT_EQ(CommandsAfterLogon(), (Strings{"NOOP", "QUIT"}));
}

TEST_F(ControlConnectionTest, CopyKeepsQueuedReplyLines) {
  ASSERT_TRUE(LogOn());
  server.ReplyRaw("200 one\r\n200 two\r\n");
  // Takes "200 one" and leaves "200 two" in the queue of the client that is about to be copied.
  EXPECT_EQ(client.Noop(), 0);
  // The queue must move together with the connection. Left behind, "200 two" would be lost and the
  // copy's NOOP would wait for an answer that has already arrived.
  CFTPClient copy(client);
  EXPECT_EQ(copy.Noop(), 0);  // "200 two" was already queued
  EXPECT_EQ(log.replies, (Strings{"200 one", "200 two"}));
  // The server may take the second NOOP before or after these are queued;
  // either way QUIT gets a 2xx reply.
  server.Reply("200 for the second NOOP");
  server.Reply("221 bye");
  EXPECT_EQ(copy.Logout(), 0);
}

TEST_F(ControlConnectionTest, ObserverDestroyedWhileAttachedToCopyAndOriginal) {
  auto doomed = std::make_unique<RecordingObserver>();
  client.AttachObserver(doomed.get());
  // Copying also attaches the observers to the new client, so doomed is now known to two clients,
  // neither of which is destroyed before it.
  CFTPClient copy(client);
  doomed.reset();  // must leave both observer sets
  server.Reply("421 closing");
  // Answers a QUIT that the copy may send when it is destroyed, at which point the fixture's
  // server is still running.
  server.Reply("221 bye");
  EXPECT_FALSE(copy.Login(Logon()));
  // The event reaches log once although it is attached to both clients, because only the copy
  // receives the reply.
  EXPECT_EQ(log.replies, Strings{"421 closing"});
}

TEST_F(ControlConnectionTest, DestructorLogsOut) {
  {
    // Declared before the client and therefore destroyed after it, so it is still there for the
    // events of the logout in the destructor.
    RecordingObserver transcript;
    CFTPClient scoped(new nsSocket::CBlockingSocket, 1, 2048, 0);
    scoped.AttachObserver(&transcript);
    server.Reply("220 ready");
    server.Reply("230 ok");
    server.Reply("250 ok");
    server.Reply("221 bye");
    ASSERT_TRUE(scoped.Login(Logon()));
  }
  // The three commands are USER, CWD and QUIT; no PASS is sent because USER was answered with 230
  // at once.
  EXPECT_TRUE(server.WaitForCommands(3));
  EXPECT_EQ(server.Commands(), (Strings{"USER anonymous", "CWD /", "QUIT"}));
}

}  // namespace
