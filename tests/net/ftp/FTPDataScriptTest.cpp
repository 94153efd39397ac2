// Exact data-connection dialogues against a scripted server: the texts of
// TYPE, PASV, PORT and REST, when TYPE and REST go out, the address a passive
// connection goes to, who may connect in active mode, and how a download or
// upload is judged when the server cuts it short or answers badly.
#include <gtest/gtest.h>
#include <peltools/FTPClient.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "net/ftp/ControlTestSupport.h"
#include "support/FtpServer.h"
#include "support/Loopback.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using nsFTP::CFTPClient;
using nsFTP::CFTPFileStatus;
using nsFTP::CReply;
using nsFTP::CRepresentation;
using nsFTP::CType;
using nsFTP::CTypeFormat;
using peltools::test::Pattern;
using peltools::test::ReadFile;
using peltools::test::WriteFile;
using Strings = std::vector<std::string>;

// Shared by the tests that move bytes unchanged, so that the payload given to the server can be
// compared directly with the file on disc.
const CRepresentation kImage{CType::Image()};

// Matches the whole message, not a part of it. The log keeps growing during a test, so a loop that
// checks for a message per case has to clear log.errors first, or an earlier pass could satisfy
// the check.
bool HasError(const peltools::test::RecordingObserver& log, const std::string& text) {
  for (const auto& e : log.errors) {
    if (e == text) return true;
  }
  return false;
}

// The port of a "PORT h1,h2,h3,h4,p1,p2" command.
unsigned short PortOf(const std::string& command) {
  unsigned h1, h2, h3, h4, p1, p2;
  // sscanf returns how many fields it converted. Fewer than six means the text is not a full PORT
  // command, and 0 stands for "no port".
  if (std::sscanf(command.c_str(), "PORT %u,%u,%u,%u,%u,%u", &h1, &h2, &h3, &h4, &p1, &p2) != 6)
    return 0;
  // The port travels as two decimal bytes, high byte first: "PORT 127,0,0,1,4,1" gives 4 * 256 + 1
  // = 1025.
  return static_cast<unsigned short>(p1 * 256 + p2);
}

using peltools::test::CloseSocket;
using peltools::test::kNoSocket;
using peltools::test::Socket;

// A TCP connection from the loopback address from to 127.0.0.1:port;
// kNoSocket on failure.
Socket ConnectFrom(const char* from, unsigned short port) {
  const Socket fd = ::socket(AF_INET, SOCK_STREAM | peltools::test::kSocketCloseOnExec, 0);
  if (fd == kNoSocket) return kNoSocket;
  // Zero initialisation leaves the local port at 0, so bind fixes the source address while the
  // system picks a free port.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
  // bind has to come before connect: otherwise the system would choose the source address itself
  // and the connection would not come from the address the caller asked for. A host without that
  // loopback address fails here.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    // The descriptor is closed on failure, so the caller has something to close only when a real
    // socket is returned.
    CloseSocket(fd);
    return kNoSocket;
  }
  return fd;
}

// What a connection delivers before its end: the bytes, or "<error>".
std::string DrainConnection(Socket fd) {
  std::string got;
  for (;;) {
    peltools::test::PollEntry p{};
    p.fd = fd;
    p.events = POLLIN;
    // The 3000 ms limit applies to each wait, not to the whole drain. A timeout or a poll failure
    // adds a marker to the text, so a connection that stays open cannot be mistaken for one that
    // closed without data.
    if (peltools::test::PollSockets(&p, 1, 3000) <= 0) return got + "<no end>";
    char buffer[256];
    const long n = peltools::test::ReceiveSome(fd, buffer, sizeof buffer);
    // Zero bytes is the peer's orderly close, the one normal way out of the loop. The socket
    // itself stays open and still belongs to the caller.
    if (n == 0) return got;
    if (n < 0) return got + "<error>";
    got.append(buffer, static_cast<std::size_t>(n));
  }
}

// Fixture for one logged-on client, a scripted server and a temporary directory for local files. A
// test queues the server's replies before the client call that uses them, so the queue must hold
// exactly as many replies as the client sends commands, in the same order.
class DataScriptTest : public peltools::test::ScriptedSessionTest {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
    // listening server, a usable directory and a finished logon.
    ASSERT_TRUE(server.Listening());
    ASSERT_FALSE(dir.Path().empty());
    ASSERT_TRUE(LogOn());
  }

  std::string Local(const std::string& name) const { return (dir.Path() / name).string(); }

  // The passive reply of the server with another host put in: the server
  // listens on 127.0.0.1 only, so following the announced host fails.
  std::string PasvReplyNaming(const std::string& hostWithCommas) {
    // The real reply is used as the base because its port is the one the server listens on; only
    // the four host numbers may change.
    const std::string real = server.PasvReply();
    const std::size_t open = real.find('(');
    std::size_t comma = open;
    // Starting from the parenthesis, four searches end at the comma between host and port. With
    // "(127,0,0,1,4,1)" and the host "127,0,0,99", the tail kept is ",4,1)" and the result is
    // "(127,0,0,99,4,1)".
    for (int i = 0; i < 4; ++i) comma = real.find(',', comma + 1);
    return real.substr(0, open + 1) + hostWithCommas + real.substr(comma);
  }

  peltools::test::TempDir dir{"peltools-ftpscript"};
};

TEST_F(DataScriptTest, PassiveReplyParsing) {
  const struct {
    std::string reply;
    int result;
    unsigned long ip;
    unsigned short port;
  } cases[] = {
      {"227 Entering Passive Mode (10,0,0,5,4,1)", 0, 0x0A000005UL, 1025},
      {"227 Entering Passive Mode (10,0,0,5, 4,1)", -1, 7, 9},
      {"227 Entering Passive Mode (10, 0,0,5,4,1)", -1, 7, 9},
      {"227 Entering Passive Mode 10,0,0,5,4,1", -1, 7, 9},
      {"227 Entering Passive Mode (10,0,0,5,4,1", -1, 7, 9},
      {"227 (1,2,3,4,5)", -1, 7, 9},
      {"227 (1,2,3,4,1,2,3)", -1, 7, 9},
      {"227 (1,2,3,4,255,255) ok", 0, 0x01020304UL, 65535},
      {"227 =(127,0,0,1,0,21)(9,9,9,9,9,9", 0, 0x7F000001UL, 21},
      // A number above 255 is no byte: read on, it would shift into its
      // neighbour ("1,256" as port 1) or wrap around.
      {"227 (127,0,0,1,256,1)", -1, 7, 9},
      {"227 (127,0,0,1,0,256)", -1, 7, 9},
      {"227 (127,0,256,1,4,1)", -1, 7, 9},
      {"227 (127,0,0,1,0,000255)", 0, 0x7F000001UL, 255},
      {"227 (127,0,0,1,0,18446744073709551617)", -1, 7, 9},
      {"425 Cannot open passive connection", 1, 7, 9},
      {"150 odd", -1, 7, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    server.Reply(c.reply);
    unsigned long ip = 7;
    unsigned short port = 9;
    EXPECT_EQ(client.Passive(ip, port), c.result);
    EXPECT_EQ(ip, c.ip);
    EXPECT_EQ(port, c.port);
  }
  EXPECT_EQ(CommandsAfterLogon(), Strings(std::size(cases), "PASV"));
}

TEST_F(DataScriptTest, PortAndRestTexts) {
  server.Reply("200 PORT ok");
  EXPECT_EQ(client.DataPort("192.168.1.5", 1025), 0);
  server.Reply("500 no");
  EXPECT_EQ(client.DataPort("10.0.0.1", 65534), 1);
  // Texts that would put numbers other than bytes into PORT go nowhere.
  for (const char* ip : {"10.0.0.256", "10.0.0", "10.0.0.1.2", "10.0.0.0001", "10..0.1",
                         " 10.0.0.1", "host.example", ""}) {
    SCOPED_TRACE(ip);
    EXPECT_EQ(client.DataPort(ip, 1025), -1);
  }

  const struct {
    const char* reply;
    int result;
  } rests[] = {
      {"350 Restarting", 0}, {"550 no", 1}, {"450 busy", 1}, {"200 what", -1}, {"150 odd", -1}};
  for (const auto& c : rests) {
    SCOPED_TRACE(c.reply);
    server.Reply(c.reply);
    EXPECT_EQ(client.Restart(5000000000UL), c.result);
  }
  Strings expected = {"PORT 192,168,1,5,4,1", "PORT 10,0,0,1,255,254"};
  expected.insert(expected.end(), std::size(rests), "REST 5000000000");
  EXPECT_EQ(CommandsAfterLogon(), expected);
}

// The format letter is sent for ASCII and EBCDIC, dropped for Image, and replaced by the byte size
// for the local byte type. The two Image rows in succession also show that a direct call sends
// TYPE even when the type is already set; skipping it is left to the transfer methods.
TEST_F(DataScriptTest, RepresentationTypeTexts) {
  const struct {
    CRepresentation representation;
    unsigned long size;
    const char* command;
  } cases[] = {
      {CRepresentation(CType::ASCII()), 0, "TYPE A N"},
      {CRepresentation(CType::ASCII(), CTypeFormat::TelnetFormat()), 0, "TYPE A T"},
      {CRepresentation(CType::ASCII(), CTypeFormat::CarriageControl()), 0, "TYPE A C"},
      {CRepresentation(CType::EBCDIC()), 0, "TYPE E N"},
      {CRepresentation(CType::EBCDIC(), CTypeFormat::TelnetFormat()), 0, "TYPE E T"},
      {CRepresentation(CType::Image()), 0, "TYPE I"},
      {CRepresentation(CType::Image(), CTypeFormat::TelnetFormat()), 0, "TYPE I"},
      {CRepresentation(CType::LocalByte()), 8, "TYPE L 8"},
  };
  Strings expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    server.Reply("200 ok");
    EXPECT_EQ(client.RepresentationType(c.representation, c.size), 0);
    expected.push_back(c.command);
  }
  server.Reply("504 not that one");
  EXPECT_EQ(client.RepresentationType(CRepresentation(CType::EBCDIC()), 0), 1);
  expected.push_back("TYPE E N");
  EXPECT_EQ(CommandsAfterLogon(), expected);
}

// TYPE goes out exactly when the server's type must change; the connection
// starts in ASCII non-print.
TEST_F(DataScriptTest, TypeOnlyWhenItChanges) {
  WriteFile(Local("a.txt"), "abc");
  client.SetResumeMode(false);
  const std::string pasv = server.PasvReply();
  std::vector<nsSP::RCIPtr<CFTPFileStatus>> entries;
  Strings lines;
  CReply reply;

  server.Reply(pasv);
  server.Answer().Send("150 here").Data("").Send("226 done");
  ASSERT_TRUE(client.List("", entries, true));

  server.Reply("200 binary");
  server.Reply(pasv);
  server.Answer().Send("150 go").Upload().Send("226 stored");
  server.Reply("213 3");
  ASSERT_TRUE(client.UploadFile(Local("a.txt"), "/a", reply, false, kImage, true));

  server.Reply(pasv);
  server.Answer().Send("150 go").Upload().Send("226 stored");
  server.Reply("213 3");
  ASSERT_TRUE(client.UploadFile(Local("a.txt"), "/b", reply, false, kImage, true));

  server.Reply("200 ascii");
  server.Reply(pasv);
  server.Answer().Send("150 here").Data("x\r\n").Send("226 done");
  ASSERT_TRUE(client.NameList("", lines, true));
  EXPECT_EQ(lines, Strings{"x"});

  EXPECT_EQ(CommandsAfterLogon(),
            (Strings{"PASV", "LIST", "TYPE I", "PASV", "STOR /a", "SIZE /a", "PASV", "STOR /b",
                     "SIZE /b", "TYPE A N", "PASV", "NLST"}));
  EXPECT_EQ(server.Uploads(), (Strings{"abc", "abc"}));
}

TEST_F(DataScriptTest, RefusedTypeStopsTheTransfer) {
  WriteFile(Local("a.txt"), "abc");
  client.SetResumeMode(false);
  server.Reply("504 no binary here");
  CReply reply;
  EXPECT_FALSE(client.UploadFile(Local("a.txt"), "/a", reply, false, kImage, true));
  // Neither PASV nor STOR follows the refusal; sending the file under the old ASCII type could
  // alter its line ends.
  EXPECT_EQ(CommandsAfterLogon(), Strings{"TYPE I"});
}

// "TYPE A N" refused gets one retry as "TYPE A"; the type it sets is
// recorded, so the next ASCII transfer sends no TYPE at all. Other refusals,
// and a refused retry, stay failures; other types are never retried.
TEST_F(DataScriptTest, RefusedTypeANIsRetriedOnceAsTypeA) {
  // A result of 0 means the server accepted the type, if need be on the retry, and 1 that it
  // refused. The 504 and 501 replies lead to the shorter command; 530 and 421 do not, as they say
  // nothing about the format parameter.
  const struct {
    const char* label;
    CRepresentation representation;
    Strings replies;
    int result;
    Strings commands;
  } cases[] = {
      {"504 then ok",
       CRepresentation(CType::ASCII()),
       {"504 no", "200 ok"},
       0,
       {"TYPE A N", "TYPE A"}},
      {"501 then ok",
       CRepresentation(CType::ASCII()),
       {"501 syntax", "200 ok"},
       0,
       {"TYPE A N", "TYPE A"}},
      {"both refused",
       CRepresentation(CType::ASCII()),
       {"504 no", "504 still no"},
       1,
       {"TYPE A N", "TYPE A"}},
      {"not logged on", CRepresentation(CType::ASCII()), {"530 log on first"}, 1, {"TYPE A N"}},
      {"busy", CRepresentation(CType::ASCII()), {"421 busy"}, 1, {"TYPE A N"}},
      {"EBCDIC", CRepresentation(CType::EBCDIC()), {"504 no"}, 1, {"TYPE E N"}},
      {"ASCII Telnet",
       CRepresentation(CType::ASCII(), CTypeFormat::TelnetFormat()),
       {"504 no"},
       1,
       {"TYPE A T"}},
  };
  // All cases share one session and the server's command list keeps growing, so this holds where
  // the current case begins. The first case sends two commands, so the second is compared from
  // index 2.
  std::size_t before = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const std::string& r : c.replies) server.Reply(r);
    EXPECT_EQ(client.RepresentationType(c.representation, 0), c.result);
    const Strings all = CommandsAfterLogon();
    EXPECT_EQ(Strings(all.begin() + static_cast<long>(before), all.end()), c.commands);
    before = all.size();
  }
}

TEST_F(DataScriptTest, ListingAfterSizeOnAServerWithoutTypeAN) {
  client.SetResumeMode(false);
  const std::string pasv = server.PasvReply();
  std::int64_t size = 0;
  // FileSize switches to Image before it asks SIZE, which is why the listing after it has to
  // switch back to ASCII.
  server.Reply("200 binary");
  server.Reply("213 3");
  ASSERT_EQ(client.FileSize("f", size), 0);
  Strings lines;
  // The refusal answers "TYPE A N" and the next reply answers "TYPE A". Both come before PASV, so
  // the retry is over before a data connection is prepared.
  server.Reply("504 unknown format");
  server.Reply("200 ascii");
  server.Reply(pasv);
  server.Answer().Send("150 here").Data("x\r\n").Send("226 done");
  ASSERT_TRUE(client.NameList("", lines, true));
  // No TYPE reply this time: the type set by the shorter command counts as ASCII non-print for the
  // second listing.
  server.Reply(pasv);
  server.Answer().Send("150 here").Data("y\r\n").Send("226 done");
  ASSERT_TRUE(client.NameList("", lines, true));
  // The result holds the second listing alone, so NameList replaces what the vector held before.
  EXPECT_EQ(lines, Strings{"y"});
  EXPECT_EQ(CommandsAfterLogon(),
            (Strings{"TYPE I", "SIZE f", "TYPE A N", "TYPE A", "PASV", "NLST", "PASV", "NLST"}));
}

// Text line ends for every way blocks can cut them: clients with 2-, 3- and
// 2048-byte buffers. CR LF on the wire is LF on disc, a CR without LF stays,
// a CR at the very end is kept; the size SIZE tells (of the Image form) is
// not held against the text. Uploads put a CR before each LF without one.
TEST_F(DataScriptTest, TextTransfersConvertLineEndsAcrossBlocks) {
  // Piece by piece: "a CR LF" loses its CR, the CR between b and c stays, and the empty line
  // becomes a single LF. Of CR CR LF just the second CR belongs to the line end, so CR LF is left
  // on disc. The final CR has no successor and is kept.
  const std::string wire = "a\r\nb\rc\r\n\r\n\r\r\nd\r";
  const std::string disc = "a\nb\rc\n\n\r\nd\r";
  // The line after y already ends in CR LF and must not get a second CR. The last byte is a CR
  // without LF and is sent as it is.
  const std::string local = "x\ny\r\nz\n\n\r";
  const std::string sent = "x\r\ny\r\nz\r\n\r\n\r";
  WriteFile(Local("up.txt"), local);
  const CRepresentation ascii{CType::ASCII()};
  std::size_t uploads = 0;
  // The server serves one connection at a time: the fixture's goes first.
  server.Reply("221 bye");
  ASSERT_EQ(client.Logout(), 0);
  // When reads fill a 2-byte buffer, the wire text starts as "a CR", "LF b", so a CR at the end of
  // a block can be judged only once the next byte is known. With 3 bytes the cuts fall elsewhere,
  // and 2048 takes the whole text at once.
  for (const unsigned int buffer : {2u, 3u, 2048u}) {
    SCOPED_TRACE(buffer);
    CFTPClient small(new nsSocket::CBlockingSocket, 1, buffer, 0);
    server.Reply("220 ready");
    server.Reply("230 logged on");
    server.Reply("250 root");
    ASSERT_TRUE(small.Login(Logon()));
    // These 14 bytes are fewer than the 999 that SIZE announces, yet no MDTM or REST reply is
    // queued: a text download starts from the beginning and replaces the file, since local and
    // remote sizes count different line ends.
    WriteFile(Local("t.txt"), "old local text");
    // The type changes twice before the data flows: to Image for SIZE, then to ASCII for the
    // transfer.
    server.Reply("200 binary");
    server.Reply("213 999");
    server.Reply("200 ascii");
    server.Reply(server.PasvReply());
    server.Answer().Send("150 here").Data(wire).Send("226 done");
    CReply reply;
    EXPECT_TRUE(small.DownloadFile("t", Local("t.txt"), reply, false, ascii, true));
    EXPECT_EQ(ReadFile(Local("t.txt")), disc);

    // The upload gets replies for PASV and STOR alone: ASCII is still in force, and a text upload
    // asks for no remote size.
    server.Reply(server.PasvReply());
    server.Answer().Send("150 go").Upload().Send("226 stored");
    EXPECT_TRUE(small.UploadFile(Local("up.txt"), "/up", reply, false, ascii, true));
    // The upload is read on the server's side, so its list is complete only after the script has
    // been played. It also grows over all three clients, hence the running count.
    ASSERT_TRUE(server.WaitUntilPlayed());
    ASSERT_EQ(server.Uploads().size(), ++uploads);
    EXPECT_EQ(server.Uploads().back(), sent);
    // Logging out ends this connection, which frees the server for the client of the next pass.
    server.Reply("221 bye");
    EXPECT_EQ(small.Logout(), 0);
  }
}

// A text transfer of a file sets TYPE A itself, even as the first transfer
// of the connection or after a listing: a server may start in binary.
// Listings rely on the initial type.
TEST_F(DataScriptTest, TextFileTransfersSetTheirType) {
  WriteFile(Local("up.txt"), "x\n");
  const CRepresentation ascii{CType::ASCII()};
  server.Reply("221 bye");
  ASSERT_EQ(client.Logout(), 0);
  const struct {
    const char* label;
    bool listFirst;
    bool upload;
    Strings commands;
  } cases[] = {
      {"upload first", false, true, {"TYPE A N", "PASV", "STOR /up"}},
      {"upload after a listing", true, true, {"PASV", "NLST", "TYPE A N", "PASV", "STOR /up"}},
      {"download first", false, false, {"TYPE I", "SIZE t", "TYPE A N", "PASV", "RETR t"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CFTPClient fresh(new nsSocket::CBlockingSocket, 1, 2048, 0);
    fresh.SetResumeMode(false);
    server.Reply("220 ready");
    server.Reply("230 logged on");
    server.Reply("250 root");
    ASSERT_TRUE(fresh.Login(Logon()));
    const std::size_t before = server.Commands().size();
    CReply reply;
    if (c.listFirst) {
      Strings lines;
      server.Reply(server.PasvReply());
      server.Answer().Send("150 here").Data("a\r\n").Send("226 done");
      ASSERT_TRUE(fresh.NameList("", lines, true));
    }
    if (c.upload) {
      server.Reply("200 ascii");
      server.Reply(server.PasvReply());
      server.Answer().Send("150 go").Upload().Send("226 stored");
      EXPECT_TRUE(fresh.UploadFile(Local("up.txt"), "/up", reply, false, ascii, true));
    } else {
      server.Reply("200 binary");
      server.Reply("213 3");
      server.Reply("200 ascii");
      server.Reply(server.PasvReply());
      server.Answer().Send("150 here").Data("x\r\n").Send("226 done");
      EXPECT_TRUE(fresh.DownloadFile("t", Local("t.txt"), reply, false, ascii, true));
    }
    ASSERT_TRUE(server.WaitUntilPlayed());
    Strings got = server.Commands();
    got.erase(got.begin(), got.begin() + static_cast<long>(before));
    EXPECT_EQ(got, c.commands);
    server.Reply("221 bye");
    EXPECT_EQ(fresh.Logout(), 0);
  }
}

// Resume continues the local file (1000 bytes, written just now) only when
// it is shorter than the remote file and, where MDTM is answered, newer than
// the remote file's last change; otherwise the download replaces it.
TEST_F(DataScriptTest, DownloadResumeDialogue) {
  const std::string older = std::string(1000, 'a');
  const struct {
    const char* label;
    bool passive;
    const char* sizeReply;
    const char* mdtmReply;  // null: MDTM is not asked
    const char* restReply;  // null: no REST
    std::string payload;    // empty: RETR is not answered
    bool ok;
    Strings commands;
    std::string result;
  } cases[] = {
      {"passive",
       true,
       "213 1006",
       "213 20000101000000",
       "350 from 1000",
       "bcdefg",
       true,
       {"TYPE I", "SIZE f", "MDTM f", "PASV", "REST 1000", "RETR f"},
       older + "bcdefg"},
      {"active",
       false,
       "213 1006",
       "213 20000101000000",
       "350 from 1000",
       "bcdefg",
       true,
       {"TYPE I", "SIZE f", "MDTM f", "PORT", "REST 1000", "RETR f"},
       older + "bcdefg"},
      {"no MDTM: the size decides",
       true,
       "213 1006",
       "502 no MDTM",
       "350 from 1000",
       "bcdefg",
       true,
       {"TYPE I", "SIZE f", "MDTM f", "PASV", "REST 1000", "RETR f"},
       older + "bcdefg"},
      {"remote changed after the local copy",
       true,
       "213 1006",
       "213 20991231000000",
       nullptr,
       std::string(1006, 'n'),
       true,
       {"TYPE I", "SIZE f", "MDTM f", "PASV", "RETR f"},
       std::string(1006, 'n')},
      {"same size",
       true,
       "213 1000",
       nullptr,
       nullptr,
       std::string(1000, 'b'),
       true,
       {"TYPE I", "SIZE f", "PASV", "RETR f"},
       std::string(1000, 'b')},
      {"remote smaller",
       true,
       "213 3",
       nullptr,
       nullptr,
       "xyz",
       true,
       {"TYPE I", "SIZE f", "PASV", "RETR f"},
       "xyz"},
      {"no SIZE",
       true,
       "550 not here",
       nullptr,
       nullptr,
       "whole",
       true,
       {"TYPE I", "SIZE f", "PASV", "RETR f"},
       "whole"},
      // Last: the data connection it opened is never used.
      {"REST refused",
       true,
       "213 1006",
       "213 20000101000000",
       "502 no REST",
       "",
       false,
       {"TYPE I", "SIZE f", "MDTM f", "PASV", "REST 1000"},
       older},
  };
  bool imageSet = false;
  // A resume asks FEAT once per connection (can the server hash the start
  // it is to continue?); answered here before the dialogues, without HASH.
  server.ReplyRaw("211-Features:\r\n SIZE\r\n MDTM\r\n211 End\r\n");
  std::vector<std::string> features;
  ASSERT_TRUE(client.Features(features));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::size_t before = server.Commands().size();
    WriteFile(Local("f"), older);
    // The server keeps the Image type once set: TYPE goes out once.
    if (!std::exchange(imageSet, true)) server.Reply("200 binary");
    server.Reply(c.sizeReply);
    if (c.mdtmReply != nullptr) server.Reply(c.mdtmReply);
    server.Reply(c.passive ? server.PasvReply() : "200 PORT ok");
    if (c.restReply != nullptr) server.Reply(c.restReply);
    if (!c.payload.empty()) server.Answer().Send("150 go").Data(c.payload).Send("226 done");
    CReply reply;
    EXPECT_EQ(client.DownloadFile("f", Local("f"), reply, false, kImage, c.passive), c.ok);
    ASSERT_TRUE(server.WaitUntilPlayed());
    Strings got = server.Commands();
    got.erase(got.begin(), got.begin() + static_cast<long>(before));
    for (auto& command : got) {
      if (command.compare(0, 5, "PORT ") == 0) command = "PORT";
    }
    Strings expected = c.commands;
    if (&c != &cases[0]) expected.erase(expected.begin());  // "TYPE I" only the first time
    EXPECT_EQ(got, expected);
    EXPECT_EQ(ReadFile(Local("f")), c.result);
  }
}

// MDTM tells whole seconds: a copy changed in the same second as the other
// side is no evidence that it is the other's start. The local file was last
// changed at 2023-11-14 22:13:20 UTC; the remote copy is 1000 bytes of
// another content in every row.
TEST_F(DataScriptTest, ResumeNeedsALaterSecond) {
  // A resume asks FEAT once per connection (can the server hash the start
  // it is to continue?); answered here before the dialogues, without HASH.
  server.ReplyRaw("211-Features:\r\n SIZE\r\n MDTM\r\n211 End\r\n");
  std::vector<std::string> features;
  ASSERT_TRUE(client.Features(features));
  constexpr long long kLocalTime = 1700000000;  // 20231114221320
  const struct {
    const char* label;
    bool upload;
    const char* mdtm;
    bool continues;
  } cases[] = {
      {"download, remote a second older", false, "213 20231114221319", true},
      {"download, remote of the same second", false, "213 20231114221320", false},
      {"download, remote newer", false, "213 20231114221321", false},
      {"upload, remote of the same second", true, "213 20231114221320", false},
      {"upload, remote a second newer", true, "213 20231114221321", true},
      {"upload, remote older", true, "213 20231114221319", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::size_t before = server.Commands().size();
    const std::string local = std::string(c.upload ? 2000 : 1000, 'B');
    WriteFile(Local("f"), local);
    ASSERT_TRUE(peltools::test::SetFileTime(Local("f"), kLocalTime));
    // The server keeps the Image type once set: TYPE goes out once.
    if (&c == &cases[0]) server.Reply("200 binary");
    server.Reply(c.upload ? "213 1000" : "213 2000");
    server.Reply(c.mdtm);
    server.Reply(server.PasvReply());
    CReply reply;
    if (c.upload) {
      server.Answer().Send("150 go").Upload().Send("226 stored");
      server.Reply("213 2000");
      ASSERT_TRUE(client.UploadFile(Local("f"), "f", reply, false, kImage, true));
      ASSERT_TRUE(server.WaitUntilPlayed());
      EXPECT_EQ(server.Uploads().back(), c.continues ? local.substr(1000) : local);
    } else {
      if (c.continues) server.Reply("350 from 1000");
      const std::string remote(2000, 'A');
      server.Answer()
          .Send("150 go")
          .Data(c.continues ? remote.substr(1000) : remote)
          .Send("226 ok");
      ASSERT_TRUE(client.DownloadFile("f", Local("f"), reply, false, kImage, true));
      ASSERT_TRUE(server.WaitUntilPlayed());
      EXPECT_EQ(ReadFile(Local("f")), c.continues ? local + remote.substr(1000) : remote);
    }
    Strings got = server.Commands();
    got.erase(got.begin(), got.begin() + static_cast<long>(before));
    const std::string transfer = c.upload ? (c.continues ? "APPE f" : "STOR f") : "RETR f";
    EXPECT_EQ(std::count(got.begin(), got.end(), transfer), 1) << ::testing::PrintToString(got);
    EXPECT_EQ(std::count(got.begin(), got.end(), "REST 1000"), !c.upload && c.continues ? 1 : 0);
  }
}

// The host in a 227 reply is not followed: the data connection goes to the
// control connection's peer, at the announced port.
TEST_F(DataScriptTest, PassiveConnectsToTheControlPeer) {
  server.Reply("200 binary");
  server.Reply("213 6");
  // The port in this reply is right and the host is wrong. A client that used the announced host
  // would find no listener there and the download would fail.
  server.Reply(PasvReplyNaming("127,0,0,99"));
  server.Answer().Send("150 here").Data("abcdef").Send("226 done");
  CReply reply;
  // The message is built only if the assertion fails; it then lists the errors the client logged.
  ASSERT_TRUE(client.DownloadFile("f", Local("f"), reply, false, kImage, true)) << [&] {
    std::string all;
    for (const auto& e : log.errors) all += e + "\n";
    return all;
  }();
  EXPECT_EQ(ReadFile(Local("f")), "abcdef");
  EXPECT_TRUE(server.Problems().empty());
}

TEST_F(DataScriptTest, PassiveParseFailureSendsNoTransferCommand) {
  server.Reply("200 binary");
  server.Reply("213 6");
  // The blank before the port makes the reply malformed. There is no data connection to use then,
  // so RETR must not go out.
  server.Reply("227 Entering Passive Mode (127,0,0,1, 4,1)");
  CReply reply;
  EXPECT_FALSE(client.DownloadFile("f", Local("f"), reply, false, kImage, true));
  EXPECT_EQ(CommandsAfterLogon(), (Strings{"TYPE I", "SIZE f", "PASV"}));
}

// Records the port the client announces and, just before the transfer
// command goes out, connects to it from another loopback address.
class Intruder : public CFTPClient::CNotification {
 public:
  // The order of the dialogue matters: PORT comes before RETR, so the port is known when RETR is
  // reported. The client has not yet accepted a connection at that moment, which puts this one in
  // the queue ahead of the server's.
  void OnCommandSent(const std::string& command) override {
    if (command.compare(0, 5, "PORT ") == 0) port = PortOf(command);
    if (command.compare(0, 5, "RETR ") == 0) fd = ConnectFrom("127.0.0.2", port);
  }
  ~Intruder() override { CloseSocket(fd); }
  unsigned short port = 0;
  // Kept open after the callback so that a test can read how the client ended the connection; the
  // destructor closes it.
  Socket fd = kNoSocket;
};

TEST_F(DataScriptTest, ActiveModeAcceptsOnlyTheServer) {
  Intruder intruder;
  client.AttachObserver(&intruder);
  server.Reply("200 binary");
  server.Reply("213 6");
  server.Reply("200 PORT ok");
  server.Answer().Send("150 here").Data("abcdef").Send("226 done");
  CReply reply;
  ASSERT_TRUE(client.DownloadFile("f", Local("f"), reply, false, kImage, false));
  // Without a foreign connection that really came about, the successful download would prove
  // nothing about who is accepted.
  ASSERT_NE(intruder.fd, kNoSocket) << "the intruder could not connect";
  EXPECT_EQ(ReadFile(Local("f")), "abcdef");
  // An empty text means the connection reached its end with no data and no error.
  EXPECT_EQ(DrainConnection(intruder.fd), "") << "the foreign connection is closed unserved";
  // The observer is a local object and must be detached before it goes out of scope, since the
  // client lives longer.
  client.DetachObserver(&intruder);
}

TEST_F(DataScriptTest, ActiveModeWaitsAtMostTheTimeout) {
  const struct {
    const char* label;
    bool intruder;
  } cases[] = {{"nobody connects", false}, {"only a foreign host connects", true}};
  bool imageSet = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Intruder intruder;
    if (c.intruder) client.AttachObserver(&intruder);
    log.errors.clear();
    // The server keeps the Image type once set: TYPE goes out once.
    if (!std::exchange(imageSet, true)) server.Reply("200 binary");
    server.Reply("213 6");
    server.Reply("200 PORT ok");
    server.Reply("150 here");  // but no connection from the server
    CReply reply;
    EXPECT_FALSE(client.DownloadFile("f", Local("f"), reply, false, kImage, false));
    EXPECT_TRUE(HasError(log, "Accept timeout error"));
    if (c.intruder) {
      ASSERT_NE(intruder.fd, kNoSocket);
      EXPECT_EQ(DrainConnection(intruder.fd), "");
      client.DetachObserver(&intruder);
      // The listening socket is gone.
      EXPECT_EQ(ConnectFrom("127.0.0.1", intruder.port), kNoSocket);
    }
    ASSERT_TRUE(server.WaitUntilPlayed());
  }
}

// The closing reply and, when the server gave one, the size decide.
TEST_F(DataScriptTest, DownloadJudgedBySizeAndClosingReply) {
  const struct {
    const char* label;
    const char* sizeReply;
    const char* payload;
    const char* closing;
    bool passive;
    bool ok;
    bool discSpace;
  } cases[] = {
      {"complete", "213 6", "abcdef", "226 done", true, true, false},
      {"complete, active", "213 6", "abcdef", "226 done", false, true, false},
      {"closed early", "213 1000", "abcdef", "226 done", true, false, true},
      // The transfer failed and says so itself: no word of the disc.
      {"closed early, 426", "213 1000", "abc", "426 connection closed", false, false, false},
      {"complete but 426", "213 3", "abc", "426 connection closed", true, false, false},
      {"SIZE refused", "550 SIZE not allowed", "abcdef", "226 done", true, true, false},
      {"SIZE unknown", "500 unknown command", "abcdef", "226 done", false, true, false},
      {"SIZE without a number", "213 none", "abcdef", "226 done", true, true, false},
      {"closing reply not 2xx", "213 6", "abcdef", "451 local error", true, false, false},
      {"no size, 426", "550 no", "abc", "426 connection closed", true, false, false},
  };
  bool imageSet = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    log.errors.clear();
    // The server keeps the Image type once set: TYPE goes out once.
    if (!std::exchange(imageSet, true)) server.Reply("200 binary");
    server.Reply(c.sizeReply);
    server.Reply(c.passive ? server.PasvReply() : "200 PORT ok");
    server.Answer().Send("150 here").Data(c.payload).Send(c.closing);
    CReply reply;
    EXPECT_EQ(client.DownloadFile("f", Local("f"), reply, true, kImage, c.passive), c.ok);
    EXPECT_EQ(ReadFile(Local("f")), c.payload);
    EXPECT_EQ(HasError(log, "Maybe not enough disc space"), c.discSpace);
    fs::remove(Local("f"));
    server.Reply("200 still in step");
    EXPECT_EQ(client.Noop(), 0);
  }
}

// A data connection that goes quiet mid-transfer is given the idle
// time-out, not the reply time-out (1 s here): by default the two are the
// same, and a longer idle time-out rides the silence out. Replies keep the
// short time-out either way.
TEST_F(DataScriptTest, QuietDataConnectionGetsTheIdleTimeout) {
  const std::string payload(200000, 'q');
  const struct {
    const char* label;
    unsigned int idle;
    bool ok;
  } cases[] = {// Last: the late reply of the cut transfer is left unread.
               {"idle time-out 20 s", 20, true},
               {"default: the time-out", 0, false}};
  EXPECT_EQ(client.DataIdleTimeout(), 1u);
  bool imageSet = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    log.errors.clear();
    client.SetDataIdleTimeout(c.idle);
    EXPECT_EQ(client.DataIdleTimeout(), c.idle == 0 ? 1u : c.idle);
    if (!std::exchange(imageSet, true)) server.Reply("200 binary");
    server.Reply("213 200000");
    server.Reply(server.PasvReply());
    server.Answer().Send("150 here").DataWithGap(payload, 3000).Send("226 done");
    CReply reply;
    EXPECT_EQ(client.DownloadFile("f", Local("f"), reply, false, kImage, true), c.ok);
    ASSERT_TRUE(server.WaitUntilPlayed());
    if (c.ok) {
      EXPECT_EQ(ReadFile(Local("f")), payload);
    } else {
      EXPECT_TRUE(HasError(log, "Receive timeout error"));
    }
    fs::remove(Local("f"));
  }
}

// A download that times out keeps its own message: the short local file is
// no sign of a full disc.
TEST_F(DataScriptTest, DownloadTimeOutIsReportedAsSuch) {
  server.Reply("200 binary");
  server.Reply("213 100000");
  server.Reply(server.PasvReply());
  // The data connection is never served: the client's receive times out.
  server.Answer().Send("150 here").Pause(2500).Send("426 gave up");
  CReply reply;
  EXPECT_FALSE(client.DownloadFile("f", Local("f"), reply, false, kImage, true));
  EXPECT_FALSE(HasError(log, "Maybe not enough disc space"));
  bool timeOut = false;
  for (const auto& e : log.errors) timeOut |= e.find("imeout") != std::string::npos;
  EXPECT_TRUE(timeOut) << ::testing::PrintToString(log.errors);
}

// A local file that cannot take the data fails the download even when the
// server tells no size to compare with.
TEST_F(DataScriptTest, DownloadIntoAFullDisc) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  bool imageSet = false;
  for (const std::size_t size : {std::size_t{6}, std::size_t{600000}}) {
    SCOPED_TRACE(size);
    log.errors.clear();
    // The server keeps the Image type once set: TYPE goes out once.
    if (!std::exchange(imageSet, true)) server.Reply("200 binary");
    server.Reply("550 no size today");
    server.Reply(server.PasvReply());
    server.Answer().Send("150 here").Data(std::string(size, 'd')).Send("226 done");
    CReply reply;
    EXPECT_FALSE(client.DownloadFile("f", "/dev/full", reply, false, kImage, true));
    EXPECT_TRUE(HasError(log, "Maybe not enough disc space"));
    ASSERT_TRUE(server.WaitUntilPlayed());
  }
}

// APPE continues a remote copy (of the local file of 3000 bytes, written
// just now) only when its size is confirmed, above 0 and below the local
// size, and, where MDTM is answered, it was written after the local file;
// otherwise STOR replaces it.
TEST_F(DataScriptTest, UploadResumeDialogue) {
  const std::string data(3000, 'u');
  WriteFile(Local("u"), data);
  const struct {
    const char* label;
    const char* sizeReply;
    const char* mdtmReply;  // null: MDTM is not asked
    const char* command;
    std::size_t from;
  } cases[] = {
      {"remote part, written later", "213 500", "213 20991231000000", "APPE /u", 500},
      {"remote part, no MDTM", "213 500", "500 unknown command", "APPE /u", 500},
      {"remote copy older than the local file", "213 500", "213 20000101000000", "STOR /u", 0},
      {"remote copy of the same size", "213 3000", nullptr, "STOR /u", 0},
      {"remote copy larger", "213 9000", nullptr, "STOR /u", 0},
      {"empty remote copy", "213 0", nullptr, "STOR /u", 0},
      {"no remote copy", "550 /u: no such file", nullptr, "STOR /u", 0},
      {"refusal that starts with a number", "550 123 missing", nullptr, "STOR /u", 0},
  };
  std::size_t uploads = 0;
  bool imageSet = false;
  // A resume asks FEAT once per connection (can the server hash the start
  // it is to continue?); answered here before the dialogues, without HASH.
  server.ReplyRaw("211-Features:\r\n SIZE\r\n MDTM\r\n211 End\r\n");
  std::vector<std::string> features;
  ASSERT_TRUE(client.Features(features));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::size_t before = server.Commands().size();
    // The server keeps the Image type once set: TYPE goes out once.
    if (!std::exchange(imageSet, true)) server.Reply("200 binary");
    server.Reply(c.sizeReply);
    if (c.mdtmReply != nullptr) server.Reply(c.mdtmReply);
    server.Reply(server.PasvReply());
    server.Answer().Send("150 go").Upload().Send("226 stored");
    server.Reply("213 3000");
    CReply reply;
    ASSERT_TRUE(client.UploadFile(Local("u"), "/u", reply, false, kImage, true));
    ASSERT_TRUE(server.WaitUntilPlayed());
    Strings got = server.Commands();
    got.erase(got.begin(), got.begin() + static_cast<long>(before));
    Strings expected = {"SIZE /u"};
    if (&c == &cases[0]) expected.insert(expected.begin(), "TYPE I");
    if (c.mdtmReply != nullptr) expected.push_back("MDTM /u");
    expected.insert(expected.end(), {"PASV", c.command, "SIZE /u"});
    EXPECT_EQ(got, expected);
    ASSERT_EQ(server.Uploads().size(), ++uploads);
    EXPECT_EQ(server.Uploads().back(), data.substr(c.from));
  }
}

// Changes the local file after the first block went out: cut to half, or
// grown by as much again.
class FileChanger : public CFTPClient::CNotification {
 public:
  FileChanger(std::string path, bool grow) : m_path(std::move(path)), m_grow(grow) {}
  void OnDataSent(const std::vector<char>& /*buffer*/, long /*count*/) override {
    if (m_done) return;
    m_done = true;
    const auto size = fs::file_size(m_path);
    if (m_grow) {
      std::ofstream(m_path, std::ios::binary | std::ios::app) << std::string(size, 'g');
    } else {
      fs::resize_file(m_path, size / 2);
    }
  }

 private:
  std::string m_path;
  bool m_grow;
  bool m_done = false;
};

// An Image upload is held against the file it read and against what the
// server says it stored: a file that changed while it was sent, and a
// server that kept less than it was sent but answered 226, fail the upload.
TEST_F(DataScriptTest, UploadIsHeldAgainstTheFileAndTheStoredSize) {
  client.SetResumeMode(false);
  const std::string data = Pattern(100000, 9);
  const struct {
    const char* label;
    int change;             // 0 none, 1 shrinks, 2 grows during the upload
    const char* sizeReply;  // the answer to SIZE after the closing reply; null: not asked
    bool ok;
    const char* error;  // the start of the error reported; null: none
  } cases[] = {
      {"stored as sent", 0, "213 100000", true, nullptr},
      {"SIZE refused", 0, "550 SIZE not allowed", true, nullptr},
      {"SIZE without a number", 0, "213 many", true, nullptr},
      {"server kept less", 0, "213 25000", false, "The server holds 25000 bytes of /u"},
      {"server kept more", 0, "213 100001", false, "The server holds 100001 bytes of /u"},
      {"file shrank", 1, nullptr, false, "The local file "},
      {"file grew", 2, nullptr, false, "The local file "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    log.errors.clear();
    WriteFile(Local("u"), data);
    FileChanger changer(Local("u"), c.change == 2);
    if (c.change != 0) client.AttachObserver(&changer);
    const std::size_t before = server.Commands().size();
    // TYPE I goes out for the first upload only.
    if (&c == &cases[0]) server.Reply("200 binary");
    server.Reply(server.PasvReply());
    server.Answer().Send("150 go").Upload().Send("226 stored");
    if (c.sizeReply != nullptr) server.Reply(c.sizeReply);
    CReply reply;
    EXPECT_EQ(client.UploadFile(Local("u"), "/u", reply, false, kImage, true), c.ok);
    client.DetachObserver(&changer);
    ASSERT_TRUE(server.WaitUntilPlayed());
    bool reported = false;
    for (const auto& e : log.errors) reported |= c.error != nullptr && e.rfind(c.error, 0) == 0;
    EXPECT_EQ(reported, c.error != nullptr) << ::testing::PrintToString(log.errors);
    if (c.ok) {
      EXPECT_TRUE(log.errors.empty()) << ::testing::PrintToString(log.errors);
    }
    Strings got = server.Commands();
    got.erase(got.begin(), got.begin() + static_cast<long>(before));
    EXPECT_EQ(std::count(got.begin(), got.end(), "SIZE /u"), c.sizeReply != nullptr ? 1 : 0);
    // The next command gets its own reply.
    server.Reply("200 in step");
    EXPECT_EQ(client.Noop(), 0);
  }
}

// A folder given as the file to upload, and a file whose read fails with an
// I/O error, fail the upload with the reason; a folder is refused before
// anything is sent.
TEST_F(DataScriptTest, UploadOfAnUnreadableFile) {
  client.SetResumeMode(false);
  fs::create_directories(Local("folder"));
  CReply reply;
  EXPECT_FALSE(client.UploadFile(Local("folder"), "/u", reply, false, kImage, true));
  EXPECT_TRUE(log.HasError("Cannot read " + Local("folder") + ": it is a folder"))
      << ::testing::PrintToString(log.errors);
  EXPECT_TRUE(CommandsAfterLogon().empty()) << ::testing::PrintToString(CommandsAfterLogon());

  // Reading the start of this process's memory fails with an I/O error.
  if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem to fail a read";
  log.errors.clear();
  server.Reply("200 binary");
  server.Reply(server.PasvReply());
  server.Answer().Send("150 go").Upload().Send("226 stored");
  EXPECT_FALSE(client.UploadFile("/proc/self/mem", "/u", reply, false, kImage, true));
  EXPECT_TRUE(log.HasError("Cannot read /proc/self/mem: ")) << ::testing::PrintToString(log.errors);
  ASSERT_TRUE(server.WaitUntilPlayed());
}

TEST_F(DataScriptTest, UploadCutOffByTheServer) {
  // 16 MiB is meant to exceed what the socket buffers can hold, so the client is still sending
  // when the server closes. A small file could vanish into the buffers without a send error.
  WriteFile(Local("big"), std::string(16 * 1024 * 1024, 'b'));
  client.SetResumeMode(false);
  server.Reply("200 binary");
  server.Reply(server.PasvReply());
  // The server opens the data connection, sends nothing and closes it without taking the upload.
  server.Answer().Send("150 go").Data("").Send("426 connection closed");
  CReply reply;
  EXPECT_FALSE(client.UploadFile(Local("big"), "/big", reply, false, kImage, true));
  bool sendError = false;
  // Compares just the first four characters, as the rest of the message is not part of what is
  // tested.
  for (const auto& e : log.errors) sendError |= e.compare(0, 4, "Send") == 0;
  EXPECT_TRUE(sendError);
  // The 426 was taken as the transfer's reply; NOOP gets its own.
  server.Reply("200 in step");
  EXPECT_EQ(client.Noop(), 0);
  EXPECT_EQ(log.replies.back(), "200 in step");
}

TEST_F(DataScriptTest, ListWithoutPathSendsNoSpace) {
  std::vector<nsSP::RCIPtr<CFTPFileStatus>> entries;
  server.Reply("200 PORT ok");
  server.Answer()
      .Send("150 here")
      .Data("drwxr-xr-x 2 a b 512 Jan 1 2020 dir\r\n-rw-r--r-- 1 a b 7 Jan 1 2020 f\r\nlast")
      .Send("226 done");
  ASSERT_TRUE(client.List("", entries, false));
  ASSERT_EQ(entries.size(), 2u) << "a last line that does not parse is dropped";
  EXPECT_EQ(entries[0]->Name(), "dir");
  EXPECT_EQ(entries[1]->Size(), 7);
  const Strings commands = CommandsAfterLogon();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1], "LIST");
}

// Listings whose lines end in CR LF, in LF alone, in a mix of both, or
// whose last line has no line end at all give every entry, for LIST, NLST
// and MLSD alike.
TEST_F(DataScriptTest, ListingLineEnds) {
  const std::string unixA = "-rw-r--r-- 1 a b 7 Jan 1 2020 a.txt";
  const std::string unixB = "drwxr-xr-x 2 a b 512 Jan 1 2020 sub";
  const std::string mlsdA = "type=file;size=7; a.txt";
  const std::string mlsdB = "type=dir; sub";
  const struct {
    const char* label;
    const char* separator;
    const char* last;
  } ends[] = {
      {"CR LF", "\r\n", "\r\n"},
      {"LF alone", "\n", "\n"},
      {"CR LF, last line without line end", "\r\n", ""},
      {"LF alone, last line without line end", "\n", ""},
      {"mixed", "\n", "\r\n"},
  };
  for (const auto& e : ends) {
    SCOPED_TRACE(e.label);
    const auto listing = [&](const std::string& a, const std::string& b) {
      return a + e.separator + b + e.last;
    };
    std::vector<nsSP::RCIPtr<CFTPFileStatus>> entries;
    server.Reply(server.PasvReply());
    server.Answer().Send("150 here").Data(listing(unixA, unixB)).Send("226 done");
    ASSERT_TRUE(client.List("", entries, true));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]->Name(), "a.txt");
    EXPECT_EQ(entries[0]->Size(), 7);
    EXPECT_EQ(entries[1]->Name(), "sub");

    server.Reply(server.PasvReply());
    server.Answer().Send("150 here").Data(listing("a.txt", "sub")).Send("226 done");
    ASSERT_TRUE(client.NameList("", entries, true));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]->Name(), "a.txt");
    EXPECT_EQ(entries[1]->Name(), "sub");

    Strings lines;
    server.Reply(server.PasvReply());
    server.Answer().Send("150 here").Data(listing("a.txt", "sub")).Send("226 done");
    ASSERT_TRUE(client.NameList("/p/", lines, true));
    EXPECT_EQ(lines, (Strings{"/p/a.txt", "/p/sub"}));

    server.Reply(server.PasvReply());
    server.Answer().Send("150 here").Data(listing(mlsdA, mlsdB)).Send("226 done");
    ASSERT_TRUE(client.MachineList("", entries, true));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]->Name(), "a.txt");
    EXPECT_EQ(entries[0]->Size(), 7);
    EXPECT_EQ(entries[1]->Name(), "sub");
    EXPECT_TRUE(entries[1]->IsCwdPossible());
  }
}

// The containers start with one element each and the numbers with known values, so a method that
// cleared or set its output before noticing the missing connection would be caught.
TEST(DataChannelWithoutConnection, Fails) {
  CFTPClient client;
  std::vector<nsSP::RCIPtr<CFTPFileStatus>> entries(1);
  Strings lines = {"kept"};
  EXPECT_FALSE(client.List("/", entries, true));
  EXPECT_EQ(entries.size(), 1u);
  EXPECT_FALSE(client.NameList("/", lines, false));
  EXPECT_EQ(lines, Strings{"kept"});
  unsigned long ip = 1;
  unsigned short port = 2;
  EXPECT_EQ(client.Passive(ip, port), -1);
  EXPECT_EQ(client.Restart(1), -1);
  EXPECT_EQ(client.DataPort("1.2.3.4", 5), -1);
}

}  // namespace
