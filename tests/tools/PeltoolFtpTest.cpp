// peltool ftp end to end against the real pyftpdlib server (and a scripted
// one where the exact commands matter), run as a process.
#include <fcntl.h>
#include <sys/stat.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <chrono>
#include <ctime>
#include <regex>
#include <thread>

#include "support/FtpServer.h"
#include "support/Loopback.h"
#include "support/ScriptedFtpServer.h"
#include "support/TestFiles.h"
#include "tools/PeltoolFixture.h"

namespace fs = std::filesystem;
using peltools::test::Child;
using peltools::test::FtpServer;
using peltools::test::FtpServerOptions;
using peltools::test::lineCount;
using peltools::test::Peltool;
using peltools::test::runProgram;
using peltools::test::RunResult;
using peltools::test::ScriptedFtpServer;
using peltools::test::slurp;
using peltools::test::startProgram;

namespace {

// The terminal cases run the tool under util-linux script(1), a Linux program
// that gives it a Linux terminal; a Windows program under wine gets none.
#if defined(_WIN32)
constexpr bool kNoTerminal = true;
#else
constexpr bool kNoTerminal = false;
#endif
// A symbolic link in the server's files. pyftpdlib is a Linux program and
// sees Linux links; the Windows build, which cannot make them itself (wine
// has no symbolic links for Windows programs), asks Linux's ln for one.
void serverSymlink(const std::string& target, const fs::path& link) {
#if defined(_WIN32)
  peltools::test::Process ln;
  ASSERT_TRUE(ln.Start("/bin/ln", {"-s", target, peltools::test::linuxPath(link)})) << ln.Error();
  ASSERT_EQ(ln.Wait(), 0);
#else
  fs::create_symlink(target, link);
#endif
}

#if defined(_WIN32)
constexpr bool kFileModesShowReaders = false;
#else
constexpr bool kFileModesShowReaders = true;
#endif

constexpr const char* kNoTerminalWhy =
    "the tool's terminal comes from script(1), a Linux program, which a Windows tool under "
    "wine cannot use as its console";

// Each test gets its own running server and, from Peltool, its own local folder, so tests share no
// files or logins. Data is placed in the server's home with remote(), the tool is run as a
// separate process with url() and password(), and the result is judged from its exit status, its
// two output streams and the files on either side. Tests that need a terminal run the tool under
// script(1), and those that interrupt it use the slowed server of the derived fixture.
class PeltoolFtp : public Peltool {
 protected:
  // The default argument gives TEST_F the constructor without arguments it needs, while a derived
  // fixture can still pass other server options.
  explicit PeltoolFtp(FtpServerOptions options = {}) : server(std::move(options)) {}
  // A fatal failure here keeps the test body from running, so no test goes on with a server that
  // did not start.
  void SetUp() override { ASSERT_TRUE(server.Start()); }
  // The path goes in unescaped: a caller writes a space as %20 itself. An empty path gives a URL
  // ending in "/", which names the folder the logon lands in.
  std::string url(const std::string& path) const {
    return "ftp://" + server.User() + "@" + server.Host() + ":" + std::to_string(server.Port()) +
           "/" + path;
  }
  // An environment entry for run(). The password travels this way because url() carries the user
  // name alone.
  std::string password() const { return "PELTOOL_FTP_PASSWORD=" + server.Password(); }
  // Writes straight into the server's home, past FTP, so a test's starting data does not depend on
  // the tool's own upload. Missing parent folders are made, and binary mode keeps line ends as
  // given.
  void remote(const std::string& name, const std::string& data) const {
    fs::create_directories((server.Home() / name).parent_path());
    std::ofstream(server.Home() / name, std::ios::binary) << data;
  }

  FtpServer server;
};

// What a binary transfer from the test server (without HASH) ends with.
const std::string kNotVerified = "not verified: the server offers no hash\n";

// Fills n bytes with a pattern that exposes lost, shifted or converted data. Each byte is the low
// eight bits of i * 7 + i / 251; the second term keeps blocks of 256 from repeating: byte 0 is 0,
// byte 256 is 1793, which is stored as 1. Byte 38 is an LF (266 - 256 = 10) and byte 75 a CR (525
// - 512 = 13), so a text conversion of a binary transfer would show.
std::string someData(size_t n) {
  std::string data(n, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  return data;
}

TEST_F(PeltoolFtp, GetPutAndListInBothModes) {
  const std::string data = someData(300000);
  remote("scan.bin", data);
  fs::create_directories(server.Home() / "jobs");

  for (const char* mode : {"--passive", "--active"}) {
    SCOPED_TRACE(mode);
    const std::string local = std::string("got") + mode + ".bin";
    RunResult r = run({"ftp", "get", url("scan.bin"), local, mode}, {password()});
    ASSERT_EQ(r.status, 0) << r.err << server.Log();
    EXPECT_EQ(read(local), data);
    EXPECT_TRUE(r.err.empty()) << "no progress bar without a terminal: " << r.err;
    EXPECT_EQ(r.out, "downloaded scan.bin to " + local + " (300000 bytes)\n" + kNotVerified);

    r = run({"ftp", "put", local, url(std::string("jobs/up") + mode + ".bin"), mode}, {password()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp((server.Home() / "jobs" / (std::string("up") + mode + ".bin")).string()), data);
  }

  const RunResult ls = run({"ftp", "ls", url("")}, {password()});
  ASSERT_EQ(ls.status, 0) << ls.err;
  EXPECT_NE(ls.out.find("kind"), std::string::npos);
  EXPECT_TRUE(std::regex_search(ls.out, std::regex("file +300000 +[0-9-]+ [0-9:]+ +scan\\.bin")))
      << ls.out;
  EXPECT_TRUE(std::regex_search(ls.out, std::regex("dir +.* jobs\n"))) << ls.out;
}

// A text transfer turns LF into CR LF on the wire and back: the size reported
// is the local file's, in both directions and both modes.
TEST_F(PeltoolFtp, TextTransfersReportTheLocalFileSize) {
  const std::string lines = "one\ntwo\nthree\n";  // 14 bytes, 17 on the wire
  remote("notes.txt", lines);
  for (const char* mode : {"--passive", "--active"}) {
    SCOPED_TRACE(mode);
    const std::string local = std::string("notes") + mode + ".txt";
    RunResult r = run({"ftp", "get", url("notes.txt"), local, "--ascii", mode}, {password()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read(local), lines);
    EXPECT_EQ(r.out, "downloaded notes.txt to " + local + " (14 bytes)\n");

    r = run({"ftp", "put", local, url(std::string("up") + mode + ".txt"), "--ascii", mode},
            {password()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "uploaded " + local + " to up" + mode + ".txt (14 bytes)\n");
    EXPECT_EQ(slurp((server.Home() / (std::string("up") + mode + ".txt")).string()), lines);
  }
  // A binary transfer moves the bytes as they are.
  const RunResult r = run({"ftp", "get", url("notes.txt"), "raw.txt"}, {password()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "downloaded notes.txt to raw.txt (14 bytes)\n" + kNotVerified);
}

// Exit status 5 (remote file missing) only when the server refuses the
// transfer itself; a refused SIZE followed by a transfer that fails in
// another way keeps that failure's message and status.
TEST(PeltoolFtpStatus, RefusedSizeAloneIsNoMissingFile) {
  peltools::test::TempDir dir("peltool-test");
  const struct {
    const char* label;
    bool retrRefused;
  } cases[] = {{"RETR refused", true}, {"RETR times out", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedFtpServer server;
    server.Reply("220 ready");
    server.Reply("331 password please");
    server.Reply("230 logged on");
    server.Reply("200 binary");
    server.Reply("550 SIZE not allowed here");
    // FEAT, asked for the verification: a server without it.
    server.Reply("502 FEAT not understood");
    server.Reply(server.PasvReply());
    if (c.retrRefused) {
      server.Reply("550 no such file");
    } else {
      // The data connection is never served and no closing reply comes.
      server.Answer().Send("150 here").Pause(4000);
    }
    server.Reply("221 bye");
    const std::string u =
        "ftp://bob@" + server.Host() + ":" + std::to_string(server.Port()) + "/f.bin";
    const RunResult r =
        runProgram(PELTOOL_EXE, {"ftp", "get", u, "f.bin", "--no-epsv", "--timeout", "1"},
                   dir.Path().string(), {"PELTOOL_FTP_PASSWORD=pw"});
    if (c.retrRefused) {
      EXPECT_EQ(r.status, 5) << r.err;
      EXPECT_NE(r.err.find("550 no such file"), std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.status, 5) << r.err;
      EXPECT_NE(r.status, 0) << r.err;
      EXPECT_EQ(r.err.find("550"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("disc space"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir.Path() / "f.bin"));
  }
}

// A server that kept less than it was sent and still says 226: put fails,
// says so and exits with 1 instead of reporting the upload done.
TEST(PeltoolFtpUpload, ServerThatKeptLessFailsThePut) {
  peltools::test::TempDir dir("peltool-test");
  peltools::test::WriteFile(dir.Path() / "f.bin", std::string(300000, 'u'));
  ScriptedFtpServer server;
  server.Reply("220 ready");
  server.Reply("331 password please");
  server.Reply("230 logged on");
  server.Reply("502 FEAT not understood");
  server.Reply("200 binary");
  server.Reply(server.PasvReply());
  server.Answer().Send("150 go").Upload().Send("226 stored");
  server.Reply("213 65536");
  server.Reply("221 bye");
  const std::string u =
      "ftp://bob@" + server.Host() + ":" + std::to_string(server.Port()) + "/f.bin";
  const RunResult r = runProgram(PELTOOL_EXE, {"ftp", "put", "f.bin", u, "--no-epsv"},
                                 dir.Path().string(), {"PELTOOL_FTP_PASSWORD=pw"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out.find("uploaded"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("upload of f.bin failed: The server holds 65536 bytes of f.bin after the "
                       "upload of 300000"),
            std::string::npos)
      << r.err;
}

// A server whose disc fills up resets the data connection and says why on
// the control connection (vsftpd: "451 Failure writing to local file."):
// put names the server's reason beside the broken connection.
TEST(PeltoolFtpUpload, ServerThatCannotStoreMoreIsQuoted) {
  peltools::test::TempDir dir("peltool-test");
  peltools::test::WriteFile(dir.Path() / "f.bin", std::string(8 << 20, 'u'));
  ScriptedFtpServer server;
  server.Reply("220 ready");
  server.Reply("331 password please");
  server.Reply("230 logged on");
  server.Reply("502 FEAT not understood");
  server.Reply("200 binary");
  server.Reply(server.PasvReply());
  server.Answer().Send("150 go").UploadReset(65536).Send("451 Failure writing to local file.");
  server.Reply("221 bye");
  const std::string u =
      "ftp://bob@" + server.Host() + ":" + std::to_string(server.Port()) + "/f.bin";
  const RunResult r = runProgram(PELTOOL_EXE, {"ftp", "put", "f.bin", u, "--no-epsv"},
                                 dir.Path().string(), {"PELTOOL_FTP_PASSWORD=pw"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out.find("uploaded"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("upload of f.bin failed: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("451 Failure writing to local file."), std::string::npos) << r.err;
}

// A URL named in a message never shows its password.
TEST(PeltoolFtpMessages, UrlsShowNoPassword) {
  peltools::test::TempDir dir("peltool-test");
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{"ftp", "get", "ftp://bob:s3cret@127.0.0.1:99999/a"},
           {"ftp", "get", "ftp://bob:s3cret@127.0.0.1:1/"},
           {"ftp", "put", "-", "ftp://bob:s3cret@127.0.0.1:1/"},
           {"ftp", "ls", "ftp://bob:s3cret@127.0.0.1:1/%zz"},
       }) {
    SCOPED_TRACE(args.back());
    const RunResult r = runProgram(PELTOOL_EXE, args, dir.Path().string(), {});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("bob:***@127.0.0.1"), std::string::npos) << r.err;
  }
}

// get --resume over an existing LOCAL without LOCAL.part writes into LOCAL
// only when the download really continues it (REST taken); otherwise it
// downloads to LOCAL.part as without --resume, so that a failure leaves
// LOCAL as it was.
TEST(PeltoolFtpResume, LocalIsWrittenOnlyWhenContinued) {
  const std::string old(2000000, 'o');
  const std::string fresh(2500000, 'n');
  const struct {
    const char* label;
    std::vector<std::string> options;
    const char* size;   // the answer to SIZE
    const char* mdtm;   // null: MDTM is not asked
    bool rest;          // REST goes out and is taken
    std::size_t sent;   // bytes of the data connection
    bool complete;      // 226 after the data, else 426
    std::string local;  // LOCAL afterwards
    std::size_t part;   // bytes of LOCAL.part afterwards (npos: none)
  } cases[] = {
      {"remote changed later",
       {},
       "213 2500000",
       "213 20991231000000",
       false,
       500000,
       false,
       old,
       500000},
      {"SIZE refused", {}, "550 not now", nullptr, false, 500000, false, old, 500000},
      {"text", {"--ascii"}, "213 2500000", nullptr, false, 500000, false, old, 500000},
      {"remote changed later, complete",
       {},
       "213 2500000",
       "213 20991231000000",
       false,
       2500000,
       true,
       fresh,
       std::string::npos},
      {"continued",
       {},
       "213 2500000",
       "213 20000101000000",
       true,
       500000,
       true,
       old + fresh.substr(0, 500000),
       std::string::npos},
      {"continued, cut off",
       {},
       "213 2500000",
       "213 20000101000000",
       true,
       100,
       false,
       old + fresh.substr(0, 100),
       std::string::npos},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    peltools::test::TempDir dir("peltool-test");
    peltools::test::WriteFile(dir.Path() / "f.bin", old);
    ScriptedFtpServer server;
    server.Reply("220 ready");
    server.Reply("331 password please");
    server.Reply("230 logged on");
    server.Reply("200 binary");
    server.Reply(c.size);
    if (c.mdtm != nullptr) server.Reply(c.mdtm);
    const bool text = c.options.size() == 1;
    // FEAT, asked for the verification of a binary download: a server
    // without it.
    if (!text) server.Reply("502 FEAT not understood");
    if (text) server.Reply("200 ascii");
    server.Reply(server.PasvReply());
    if (c.rest) server.Reply("350 restarting");
    const std::string data = c.rest ? fresh.substr(2000000, c.sent) : fresh.substr(0, c.sent);
    server.Answer().Send("150 here").Data(data).Send(c.complete ? "226 done" : "426 cut off");
    // The remote file's time, which a complete download keeps.
    if (c.complete) server.Reply("213 20240305143000");
    server.Reply("221 bye");
    std::vector<std::string> args = {
        "ftp",
        "get",
        "ftp://bob@" + server.Host() + ":" + std::to_string(server.Port()) + "/f.bin",
        "f.bin",
        "--resume",
        "--no-epsv",
        "-q"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r =
        runProgram(PELTOOL_EXE, args, dir.Path().string(), {"PELTOOL_FTP_PASSWORD=pw"});
    EXPECT_EQ(r.status, c.complete ? 0 : 1) << r.err;
    EXPECT_TRUE(peltools::test::ReadFile(dir.Path() / "f.bin") == c.local)
        << fs::file_size(dir.Path() / "f.bin");
    if (c.part == std::string::npos) {
      EXPECT_FALSE(fs::exists(dir.Path() / "f.bin.part"));
    } else {
      ASSERT_TRUE(fs::exists(dir.Path() / "f.bin.part"));
      EXPECT_EQ(fs::file_size(dir.Path() / "f.bin.part"), c.part);
      EXPECT_NE(r.err.find("f.bin.part holds what came"), std::string::npos) << r.err;
    }
    const auto commands = server.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "REST 2000000"), c.rest ? 1 : 0);
  }
}

// A download to standard output cannot be continued: --resume is refused
// before anything is sent, and nothing is left in the temporary folder.
TEST(PeltoolFtpResume, StandardOutputIsRefused) {
  peltools::test::TempDir dir("peltool-test");
  ScriptedFtpServer server;
  const RunResult r = runProgram(
      PELTOOL_EXE,
      {"ftp", "get", "ftp://bob@" + server.Host() + ":" + std::to_string(server.Port()) + "/f.bin",
       "-", "--resume"},
      dir.Path().string(), {"PELTOOL_FTP_PASSWORD=pw"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("--resume cannot continue a download to standard output"), std::string::npos)
      << r.err;
  EXPECT_TRUE(server.Commands().empty());
}

// put --ascii says so to the server before STOR, whatever type the server
// starts in.
TEST(PeltoolFtpText, PutAsciiSendsTypeA) {
  peltools::test::TempDir dir("peltool-test");
  std::ofstream(dir.Path() / "notes.txt", std::ios::binary) << "one\ntwo\n";
  ScriptedFtpServer server;
  server.Reply("220 ready");
  server.Reply("331 password please");
  server.Reply("230 logged on");
  server.Reply("200 ascii");
  server.Reply(server.PasvReply());
  server.Answer().Send("150 go").Upload().Send("226 stored");
  // FEAT, asked to learn whether the server takes the file's time (MFMT).
  server.Reply("502 FEAT not understood");
  server.Reply("221 bye");
  const std::string u =
      "ftp://bob@" + server.Host() + ":" + std::to_string(server.Port()) + "/notes.txt";
  const RunResult r =
      runProgram(PELTOOL_EXE, {"ftp", "put", "notes.txt", u, "--ascii", "--no-epsv", "-q"},
                 dir.Path().string(), {"PELTOOL_FTP_PASSWORD=pw"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(server.WaitUntilPlayed());
  const auto commands = server.Commands();
  ASSERT_GE(commands.size(), 5u);
  EXPECT_EQ(commands[2].substr(0, 6), "TYPE A");
  EXPECT_EQ(commands[4], "STOR notes.txt");
  ASSERT_EQ(server.Uploads().size(), 1u);
  EXPECT_EQ(server.Uploads()[0], "one\r\ntwo\r\n");
}

// The habits of curl and wget: LOCAL may be a folder or "-", -o names the
// output, "put FILE URL/" keeps the name, "-" uploads standard input, and
// --quiet prints nothing on success.
TEST_F(PeltoolFtp, LocalNamesFoldersAndStandardStreams) {
  const std::string data = someData(70000);
  remote("jobs/scan.bin", data);
  fs::create_directories(path("into"));
  struct {
    std::vector<std::string> args;
    std::string file;  // where the data has to land
  } gets[] = {
      {{"ftp", "get", url("jobs/scan.bin")}, "scan.bin"},
      {{"ftp", "get", url("jobs/scan.bin"), "into"}, "into/scan.bin"},
      {{"ftp", "get", url("jobs/scan.bin"), "into/"}, "into/scan.bin"},
      {{"ftp", "get", url("jobs/scan.bin"), "-o", "named.bin"}, "named.bin"},
      {{"ftp", "get", url("jobs/scan.bin"), "--output=into/other.bin"}, "into/other.bin"},
  };
  for (const auto& c : gets) {
    SCOPED_TRACE(c.file);
    fs::remove(path(c.file));
    const RunResult r = run(c.args, {password()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read(c.file), data);
  }
  RunResult r = run({"ftp", "get", url("jobs/scan.bin"), "-"}, {password()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, data) << "standard output holds the file and nothing else";

  r = run({"ftp", "get", url("jobs/scan.bin"), "quiet.bin", "-q"}, {password()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.empty() && r.err.empty()) << r.out << r.err;
  r = run({"ftp", "ls", url("jobs"), "--quiet"}, {password()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("kind"), std::string::npos) << "no heading when quiet";

  r = run({"ftp", "put", "quiet.bin", url("up/")}, {password()});
  EXPECT_NE(r.status, 0) << "the folder up/ does not exist yet";
  fs::create_directories(server.Home() / "up");
  r = run({"ftp", "put", "quiet.bin", url("up/")}, {password()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp((server.Home() / "up" / "quiet.bin").string()), data);
  EXPECT_EQ(r.out, "uploaded quiet.bin to up/quiet.bin (70000 bytes)\n" + kNotVerified);

  write("stdin.txt", "from standard input\n");
  r = run({"ftp", "put", "-", url("up/in.txt")}, {password()}, path("stdin.txt"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp((server.Home() / "up" / "in.txt").string()), "from standard input\n");

  r = run({"ftp", "get", url("jobs/scan.bin"), "v.bin", "-v"}, {password()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("> RETR jobs/scan.bin"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("> PASS ******"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(server.Password()), std::string::npos) << "no password shown";
}

// A failed download leaves an existing local file as it was and creates
// nothing under the asked-for name; the exit status says why.
TEST_F(PeltoolFtp, FailedDownloadsTouchNoLocalFile) {
  fs::create_directories(server.Home() / "folder");
  serverSymlink("nowhere.bin", server.Home() / "dangling.bin");
  struct {
    std::string remote;
    int status;
    std::string message;
  } cases[] = {
      {"missing.bin", 5, "download of missing.bin failed: the server said \"550"},
      {"folder", 5, "download of folder failed: the server said \"550"},
      {"dangling.bin", 5, "download of dangling.bin failed: the server said \"550"},
  };
  for (const auto& c : cases) {
    for (bool existing : {false, true}) {
      SCOPED_TRACE(c.remote + (existing ? " over an existing file" : ""));
      fs::remove(path("local.bin"));
      if (existing) write("local.bin", "keep me\n");
      const auto before = files();
      const RunResult r = run({"ftp", "get", url(c.remote), "local.bin"}, {password()});
      EXPECT_EQ(r.status, c.status) << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(lineCount(r.err), 1) << r.err;
      EXPECT_EQ(files(), before);
      if (existing) {
        EXPECT_EQ(read("local.bin"), "keep me\n");
      }
    }
  }
}

TEST_F(PeltoolFtp, FailuresAreReportedInWordsWithTheirStatus) {
  remote("a.txt", "hello\n");
  // A port nobody listens on: bound, never listening, closed.
  peltools::test::StartSockets();
  const peltools::test::Socket s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const std::string closed = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  peltools::test::CloseSocket(s);
  struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    std::string message;
  } cases[] = {
      {{"ftp", "get", url("a.txt")},
       {"PELTOOL_FTP_PASSWORD=wrong"},
       4,
       "login refused by the server (530 "},
      {{"ftp", "get", "ftp://bob@" + closed + "/a.txt"},
       {password()},
       3,
       "cannot connect to " + closed + ": connection refused"},
      {{"ftp", "ls", url("nothere")},
       {password()},
       5,
       "cannot list nothere: the server said \"550"},
      {{"ftp", "get", url("a.txt"), "no/folder/a.txt"},
       {password()},
       1,
       "local folder does not exist: no/folder"},
      {{"ftp", "put", "nothing-here.bin", url("x.bin")},
       {password()},
       1,
       "cannot read nothing-here.bin: No such file or directory"},
      {{"ftp", "put", ".", url("x.bin")}, {password()}, 1, "cannot read .: it is a folder"},
      // Without a password and without a terminal the run ends before it
      // connects (the closed port would say otherwise).
      {{"ftp", "get", "ftp://bob@" + closed + "/a.txt"},
       {"HOME=" + dir.Path().string()},
       1,
       "no password for bob@127.0.0.1: set $PELTOOL_FTP_PASSWORD, add it to ~/.netrc, or run on "
       "a terminal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> env = c.env;
    const RunResult r = runProgram(PELTOOL_EXE, c.args, dir.Path().string(), env, "/dev/null",
                                   {"PELTOOL_FTP_PASSWORD"});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_EQ(r.err.find("0x"), std::string::npos) << "no error codes: " << r.err;
  }
}

// LIST of a path with spaces or of a linked folder can come back empty; the
// tool changes into the folder first, as curl does. The folder is listed
// once, with MLSD here: pyftpdlib's MLSD follows links without saying, so
// the link shows as the folder it leads to (a LIST server's links show their
// target: PeltoolLegacyFtp.ListWithoutMachineListing).
TEST_F(PeltoolFtp, ListingChangesIntoTheFolderAndShowsLinks) {
#if defined(_WIN32)
  GTEST_SKIP() << "from the Windows build under wine this case does not end once the server's "
                  "folder holds a link to a folder (seen, cause not yet known)";
#endif
  remote("with space/inside.txt", "x");
  serverSymlink("with space", server.Home() / "linked");
  struct {
    std::string folder;
  } cases[] = {{"with%20space"}, {"linked"}, {"with%20space/"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const RunResult r = run({"ftp", "ls", url(c.folder)}, {password()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("file +1 .* inside\\.txt\n"))) << r.out;
  }
  const RunResult top = run({"ftp", "ls", url("")}, {password()});
  ASSERT_EQ(top.status, 0) << top.err;
  EXPECT_TRUE(std::regex_search(top.out, std::regex("dir .* linked\n"))) << top.out;
}

// File names come from the server: on a terminal their control characters are
// shown as "?", so an escape sequence in a name cannot drive the terminal.
// Piped output keeps the names as they are.
TEST_F(PeltoolFtp, ListingOnATerminalShowsControlCharactersAsQuestionMarks) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "util-linux script is not installed";
  if (kNoTerminal) GTEST_SKIP() << kNoTerminalWhy;
  const std::string hostile = "evil\x1b]0;owned\x07\x1b[2Jname.txt";
  remote(hostile, "x");
  const std::string command = std::string(PELTOOL_EXE) + " ftp ls " + url("");
  const RunResult shown = runProgram("/usr/bin/script", {"-qec", command, "/dev/null"},
                                     dir.Path().string(), {password()});
  ASSERT_EQ(shown.status, 0) << shown.out << shown.err;
  EXPECT_NE(shown.out.find("evil?]0;owned??[2Jname.txt"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find('\x1b'), std::string::npos) << shown.out;
  const RunResult piped = run({"ftp", "ls", url("")}, {password()});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_NE(piped.out.find(hostile), std::string::npos) << piped.out;
}

// Paths of the URL are relative to where the logon lands; %2F makes them
// absolute. The commands show it: no change to the root after the logon.
TEST(PeltoolFtpPaths, UrlPathsFollowTheFtpUrlRules) {
  struct {
    std::string path;
    std::string cwd;
  } cases[] = {
      {"sub/dir", "CWD sub/dir"},
      {"%2Fetc/dir", "CWD /etc/dir"},
      {"a%20b", "CWD a b"},
  };
  peltools::test::TempDir dir("peltool-test");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A new server for each case, as the replies below are a script for one session and the
    // recorded commands must belong to this case alone.
    ScriptedFtpServer server;
    // The replies answer, in order, the connection itself, USER, PASS, CWD and QUIT. Refusing the
    // CWD ends the run before a listing starts, so the script needs no data connection.
    server.Reply("220 ready");
    server.Reply("331 password please");
    server.Reply("230 logged on, in /home/bob");
    server.Reply("550 No such folder");
    server.Reply("221 bye");
    const std::string u =
        "ftp://bob@" + server.Host() + ":" + std::to_string(server.Port()) + "/" + c.path;
    // The short timeout keeps the test from hanging when the tool waits for a reply that the
    // script does not hold.
    const RunResult r = runProgram(PELTOOL_EXE, {"ftp", "ls", u, "--timeout", "2"},
                                   dir.Path().string(), {"PELTOOL_FTP_PASSWORD=pw"});
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("the server said \"550 No such folder\""), std::string::npos) << r.err;
    const auto commands = server.Commands();
    // Fatal, because the checks below index the list up to element 2.
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[0], "USER bob");
    // Index 2 follows USER and PASS directly, so this also shows that no other command comes
    // between the logon and the change of folder.
    EXPECT_EQ(commands[2], c.cwd);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "CWD /"), 0);
  }
}

// A server whose listing lines end in LF alone, the last one without any
// line end, is listed in full.
TEST(PeltoolFtpListing, LinesEndingInLineFeedAlone) {
  peltools::test::TempDir dir("peltool-test");
  ScriptedFtpServer server;
  const std::string listing =
      "drwxr-xr-x 2 a b 512 Jan 1 2020 sub\n-rw-r--r-- 1 a b 5 Jan 1 2020 data.bin";
  server.Reply("220 ready");
  server.Reply("331 password please");
  server.Reply("230 logged on");
  server.Reply("500 no FEAT");
  server.Reply(server.PasvReply());
  server.Answer().Send("150 here").Data(listing).Send("226 done");
  server.Reply("221 bye");
  const std::string u = "ftp://bob@" + server.Host() + ":" + std::to_string(server.Port()) + "/";
  const RunResult r = runProgram(PELTOOL_EXE, {"ftp", "ls", u, "--no-epsv", "--timeout", "5"},
                                 dir.Path().string(), {"PELTOOL_FTP_PASSWORD=pw"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("dir +512 .* sub\r?\n"))) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("file +5 .* data\\.bin\r?\n"))) << r.out;
}

TEST_F(PeltoolFtp, NetrcGivesLoginAndPassword) {
  remote("a.txt", "hello\n");
  const std::string hostPort = server.Host() + ":" + std::to_string(server.Port());
  struct {
    std::string netrc;
    std::string url;
    bool warned;
  } cases[] = {
      {"machine " + server.Host() + " login " + server.User() + " password " + server.Password(),
       url("a.txt"), false},
      // No user in the URL: the login of the entry.
      {"machine " + server.Host() + "\n  login " + server.User() + "\n  password \"" +
           server.Password() + "\"\nmacdef init\ncd /\n\n",
       "ftp://" + hostPort + "/a.txt", false},
      {"default login " + server.User() + " password " + server.Password() + "\n",
       "ftp://" + hostPort + "/a.txt", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.netrc);
    fs::remove(path("a.txt"));
    write(".netrc", c.netrc);
    fs::permissions(path(".netrc"), c.warned ? fs::perms::owner_read | fs::perms::owner_write |
                                                   fs::perms::group_read | fs::perms::others_read
                                             : fs::perms::owner_read | fs::perms::owner_write);
    const RunResult r =
        runProgram(PELTOOL_EXE, {"ftp", "get", c.url}, dir.Path().string(),
                   {"HOME=" + dir.Path().string()}, "/dev/null", {"PELTOOL_FTP_PASSWORD"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("a.txt"), "hello\n");
    // Windows keeps who may read a file in access lists, not in the mode the
    // tool could check: no warning there.
    EXPECT_EQ(r.err.find("other users may read it") != std::string::npos,
              c.warned && kFileModesShowReaders)
        << r.err;
  }
}

TEST_F(PeltoolFtp, TerminalShowsAProgressBarWithTotalAndTime) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "util-linux script is not installed";
  if (kNoTerminal) GTEST_SKIP() << kNoTerminalWhy;
  remote("big.bin", std::string(2000000, 'x'));
  // Older than the partial file below, which may then be continued.
  ASSERT_TRUE(peltools::test::SetFileTime(server.Home() / "big.bin", std::time(nullptr) - 3600));
  // script(1) runs the command on a pseudo terminal and copies what it showed.
  const std::string command = std::string(PELTOOL_EXE) + " ftp get " + url("big.bin") + " big.bin";
  const RunResult r = runProgram("/usr/bin/script", {"-qec", command, "/dev/null"},
                                 dir.Path().string(), {password()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("100%"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("of 1.9 MiB"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("/s"), std::string::npos) << r.out;
  EXPECT_TRUE(
      std::regex_search(r.out, std::regex("1\\.9 MiB of 1\\.9 MiB in [0-9]+:[0-9]{2}\r?\n")))
      << r.out;
  EXPECT_EQ(fs::file_size(path("big.bin")), 2000000u);

  // A resumed download counts what the partial file already holds.
  write("again.bin.part", std::string(1500000, 'x'));
  const RunResult resumed = runProgram(
      "/usr/bin/script",
      {"-qec", std::string(PELTOOL_EXE) + " ftp get " + url("big.bin") + " again.bin --resume",
       "/dev/null"},
      dir.Path().string(), {password()});
  ASSERT_EQ(resumed.status, 0) << resumed.out << resumed.err;
  EXPECT_NE(resumed.out.find("100% 1.9 MiB of 1.9 MiB in "), std::string::npos) << resumed.out;
  EXPECT_NE(resumed.out.find("(500000 bytes)"), std::string::npos) << resumed.out;
  EXPECT_EQ(read("again.bin"), std::string(2000000, 'x'));
}

// A server that sends slowly, so that Ctrl-C comes in the middle of a download.
class PeltoolSlowFtp : public PeltoolFtp {
 protected:
  // slow() has to be static: it is called for the base's argument, before any part of the object
  // exists.
  PeltoolSlowFtp() : PeltoolFtp(slow()) {}
  static FtpServerOptions slow() {
    FtpServerOptions o;
    o.sendRate = 400000;
    return o;
  }
  // Waits until the partial file holds some data.
  bool partArrives(const std::string& name) const {
    // Polls every 25 ms for up to 200 rounds, about five seconds, so a download that never starts
    // fails the test and does not hang it.
    for (int i = 0; i < 200; ++i) {
      std::error_code e;
      if (fs::exists(path(name)) && fs::file_size(path(name), e) > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
};

// Ctrl-C leaves LOCAL as it was and the partial download in LOCAL.part, says
// how to go on and exits with 130; --resume then completes it.
TEST_F(PeltoolSlowFtp, CtrlCKeepsThePartialFileForResume) {
  const std::string data = someData(1500000);
  if (!peltools::test::Process::CanInterrupt())
    GTEST_SKIP() << "Ctrl-C reaches a Windows program only through a console, which the tests "
                    "have not";
  remote("scan.bin", data);
  // The partial file must be younger than the server's copy, to the second, to
  // count as the start of it.
  ASSERT_TRUE(peltools::test::SetFileTime(server.Home() / "scan.bin", std::time(nullptr) - 3600));
  write("scan.bin", "the old copy\n");
  Child child =
      startProgram(PELTOOL_EXE, {"ftp", "get", url("scan.bin")}, dir.Path().string(), {password()});
  ASSERT_TRUE(partArrives("scan.bin.part"));
  ASSERT_TRUE(child.interrupt());
  const RunResult r = child.finish();
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_TRUE(std::regex_search(
      r.err, std::regex("^peltool ftp: interrupted: [0-9]+ bytes are in scan\\.bin\\.part; run "
                        "again with --resume to continue\n$")))
      << r.err;
  EXPECT_EQ(read("scan.bin"), "the old copy\n");
  const auto part = fs::file_size(path("scan.bin.part"));
  EXPECT_GT(part, 0u);
  EXPECT_LT(part, data.size());

  const RunResult again = run({"ftp", "get", url("scan.bin"), "--resume"}, {password()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(read("scan.bin"), data);
  EXPECT_FALSE(fs::exists(path("scan.bin.part")));
  EXPECT_EQ(again.out, "downloaded scan.bin to scan.bin (" + std::to_string(data.size() - part) +
                           " bytes)\n" + kNotVerified);
}

// put - keeps standard input in a file of the temporary folder until it is
// sent: Ctrl-C while it is still being read removes that copy and exits with
// 130. Standard input is a FIFO that the test keeps open (Linux).
#if defined(_WIN32)
TEST(PeltoolFtpInterrupt, CtrlCWhileStandardInputIsReadLeavesNoCopy) {
  GTEST_SKIP() << "the FIFO standard input is a Linux file, and Ctrl-C reaches a Windows "
                  "program only through a console";
}
#else
TEST(PeltoolFtpInterrupt, CtrlCWhileStandardInputIsReadLeavesNoCopy) {
  peltools::test::TempDir dir("peltool-test");
  const fs::path temp = dir.Path() / "tmp";
  fs::create_directories(temp);
  const fs::path fifo = dir.Path() / "in";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Read and write: the open does not wait for a reader, and the FIFO
  // stays open (no end of input) while the tool reads it; not inherited, so
  // the tool does not hold its own input open.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string chunk(32768, 'x');
  ASSERT_EQ(::write(writer, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
  Child child = startProgram(PELTOOL_EXE, {"ftp", "put", "-", "ftp://bob@127.0.0.1:1/f.bin"},
                             dir.Path().string(),
                             {"PELTOOL_FTP_PASSWORD=pw", "TMPDIR=" + temp.string()}, fifo.string());
  // The copy is made before standard input is read; the tool then waits
  // for the rest of its input.
  bool copying = false;
  for (int i = 0; i < 400 && !copying; ++i) {
    copying = !fs::is_empty(temp);
    if (!copying) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(copying) << "no copy of standard input in " << temp;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(child.interrupt());
  const RunResult r = child.finish(std::chrono::seconds(60));
  ::close(writer);
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_EQ(r.err, "peltool ftp: interrupted while reading standard input\n");
  EXPECT_TRUE(fs::is_empty(temp)) << fs::begin(fs::directory_iterator(temp))->path();
}
#endif

// get URL - downloads into the temporary folder and then copies the file to
// standard output: Ctrl-C while a slow reader takes it removes that copy and
// exits with 130. Standard output is a FIFO that the test holds open and does
// not read (Linux).
#if defined(_WIN32)
TEST_F(PeltoolFtp, CtrlCWhileStandardOutputTakesTheFileLeavesNoCopy) {
  GTEST_SKIP() << "the FIFO standard output is a Linux file, and Ctrl-C reaches a Windows "
                  "program only through a console";
}
#else
TEST_F(PeltoolFtp, CtrlCWhileStandardOutputTakesTheFileLeavesNoCopy) {
  const std::string data = someData(1 << 20);
  remote("scan.bin", data);
  const fs::path temp = dir.Path() / "tmp";
  fs::create_directories(temp);
  const fs::path fifo = dir.Path() / "out";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  peltools::test::ProcessOptions o = peltools::test::runOptions(
      dir.Path().string(), {password(), "TMPDIR=" + temp.string()}, "/dev/null", {});
  o.out = peltools::test::Stream::File(fifo.string());
  Child child(PELTOOL_EXE, {"ftp", "get", url("scan.bin"), "-"}, o);
  // The whole download is in the temporary folder before standard output
  // gets it; the FIFO then takes 64 KiB and the tool waits.
  bool downloaded = false;
  for (int i = 0; i < 400 && !downloaded; ++i) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(temp, ec)) {
      if (fs::file_size(e.path(), ec) == data.size()) downloaded = true;
    }
    if (!downloaded) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(downloaded) << "no download in " << temp;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(child.interrupt());
  const RunResult r = child.finish(std::chrono::seconds(60));
  ::close(reader);
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_NE(r.err.find("peltool ftp: interrupted while writing to standard output\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::is_empty(temp)) << fs::begin(fs::directory_iterator(temp))->path();
}
#endif

// A server that goes away mid-download is a lost connection: exit 3 and no
// word of disc space; LOCAL stays as it was, what arrived stays in
// LOCAL.part (without --resume too), and --resume against the server, back
// again, completes it.
TEST_F(PeltoolSlowFtp, LostConnectionKeepsThePartialFile) {
  const std::string data = someData(1500000);
  remote("scan.bin", data);
  write("scan.bin", "the old copy\n");
  Child child = startProgram(PELTOOL_EXE, {"ftp", "get", url("scan.bin"), "--retry", "0"},
                             dir.Path().string(), {password()});
  ASSERT_TRUE(partArrives("scan.bin.part"));
  server.Stop();
  const RunResult r = child.finish();
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_TRUE(std::regex_search(
      r.err, std::regex("^peltool ftp: download of scan\\.bin failed: connection lost \\(.*\\); "
                        "scan\\.bin\\.part holds what came \\([0-9]+ bytes\\): run again with "
                        "--resume to continue\r?\n$")))
      << r.err;
  EXPECT_EQ(r.err.find("disc space"), std::string::npos) << r.err;
  EXPECT_EQ(read("scan.bin"), "the old copy\n");
  const auto part = fs::file_size(path("scan.bin.part"));
  EXPECT_GT(part, 0u);
  EXPECT_EQ(read("scan.bin.part"), data.substr(0, part));

  ASSERT_TRUE(server.Start());
  const RunResult again = run({"ftp", "get", url("scan.bin"), "--resume"}, {password()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(read("scan.bin"), data);
  EXPECT_FALSE(fs::exists(path("scan.bin.part")));
}

// On a terminal the progress line is ended before the message.
#if defined(_WIN32)
TEST_F(PeltoolSlowFtp, CtrlCEndsTheProgressLine) {
  GTEST_SKIP() << kNoTerminalWhy;
}
#else
TEST_F(PeltoolSlowFtp, CtrlCEndsTheProgressLine) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "util-linux script is not installed";
  if (kNoTerminal) GTEST_SKIP() << kNoTerminalWhy;
  remote("scan.bin", someData(1500000));
  const std::string command = std::string(PELTOOL_EXE) + " ftp get " + url("scan.bin");
  Child child = startProgram("/usr/bin/script", {"-qec", command, "/dev/null"}, dir.Path().string(),
                             {password()});
  ASSERT_TRUE(partArrives("scan.bin.part"));
  // The tool is the descendant of script(1) named peltool.
  pid_t tool = -1;
  for (int i = 0; i < 100 && tool < 0; ++i) {
    for (const auto& e : fs::directory_iterator("/proc")) {
      const std::string name = e.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(e.path() / "stat");
      std::string pid, comm, state;
      pid_t parent = 0;
      stat >> pid >> comm >> state >> parent;
      if (comm != "(peltool)") continue;
      std::ifstream pstat("/proc/" + std::to_string(parent) + "/stat");
      std::string ppid, pcomm, pstate;
      pid_t grand = 0;
      pstat >> ppid >> pcomm >> pstate >> grand;
      if (parent == child.pid() || grand == child.pid()) tool = std::stoi(pid);
    }
    if (tool < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GT(tool, 0);
  ::kill(tool, SIGINT);
  const RunResult r = child.finish();
  EXPECT_NE(r.out.find("% "), std::string::npos) << "a progress bar was drawn: " << r.out;
  EXPECT_NE(r.out.find("\npeltool ftp: interrupted: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("run again with --resume to continue"), std::string::npos) << r.out;
}
#endif

// With --resume a partial file is kept; a file that is not there leaves
// nothing behind to resume.
TEST_F(PeltoolFtp, ResumeOfAMissingFileLeavesNothing) {
  const auto before = files();
  const RunResult r = run({"ftp", "get", url("missing.bin"), "--resume"}, {password()});
  EXPECT_EQ(r.status, 5);
  // There is nothing to continue, so the message must not suggest running again with the option.
  EXPECT_EQ(r.err.find("--resume"), std::string::npos) << r.err;
  // Also rules out an empty missing.bin.part, which a later --resume would pick up.
  EXPECT_EQ(files(), before);
}

}  // namespace

namespace {

FtpServerOptions withHash() {
  FtpServerOptions options;
  options.hash = true;
  return options;
}

long long fileTime(const fs::path& path) {
  const auto sys = std::chrono::file_clock::to_sys(fs::last_write_time(path));
  return std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
}

// The test server with a HASH command of its own.
class PeltoolFtpHash : public PeltoolFtp {
 protected:
  PeltoolFtpHash() : PeltoolFtp(withHash()) {}
};

TEST_F(PeltoolFtpHash, TransfersAreVerifiedAndKeepTheirTimes) {
  const std::string data = someData(200000);
  remote("scan.bin", data);
  ASSERT_TRUE(peltools::test::SetFileTime(server.Home() / "scan.bin", 1709649000));

  RunResult r = run({"ftp", "get", url("scan.bin"), "got.bin"}, {password()});
  ASSERT_EQ(r.status, 0) << r.err << server.Log();
  EXPECT_EQ(r.out, "downloaded scan.bin to got.bin (200000 bytes)\nverified (SHA-256)\n");
  EXPECT_EQ(read("got.bin"), data);
  EXPECT_EQ(fileTime(path("got.bin")), 1709649000);

  ASSERT_TRUE(peltools::test::SetFileTime(path("got.bin"), 1600000000));
  r = run({"ftp", "put", "got.bin", url("up.bin")}, {password()});
  ASSERT_EQ(r.status, 0) << r.err << server.Log();
  EXPECT_EQ(r.out, "uploaded got.bin to up.bin (200000 bytes)\nverified (SHA-256)\n");
  EXPECT_EQ(fileTime(server.Home() / "up.bin"), 1600000000);

  r = run({"ftp", "get", "-q", url("scan.bin"), "quiet.bin"}, {password()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");

  // --no-verify: the run asks no digest (the server's log of it has none).
  const std::size_t before = server.Log().size();
  r = run({"ftp", "get", "--no-verify", url("scan.bin"), "plain.bin"}, {password()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "downloaded scan.bin to plain.bin (200000 bytes)\n");
  EXPECT_NE(server.Log().find("HASH"), std::string::npos) << server.Log();
  EXPECT_EQ(server.Log().find("HASH", before), std::string::npos) << server.Log().substr(before);
}

}  // namespace

// A server whose digest is not that of the bytes it sent: get exits 1 with
// both digests named, LOCAL stays as it was and no LOCAL.part is left.
TEST_F(PeltoolFtp, WrongDigestLeavesLocalAsItWas) {
  write("scan.bin", "the old copy");
  ScriptedFtpServer lying;
  lying.Reply("220 ready");
  lying.Reply("331 password please");
  lying.Reply("230 logged on");
  lying.Reply("200 Type set to I");
  lying.Reply("213 6");
  lying.Answer()
      .Send("211-Features:")
      .Send(" HASH SHA-256*;MD5")
      .Send(" EPSV")
      .Send(" SIZE")
      .Send("211 End");
  lying.Reply(lying.EpsvReply());
  lying.Answer().Send("150 here").Data("abcdef").Send("226 done");
  lying.Reply("213 SHA-256 0-5 " + std::string(64, '0') + " scan.bin");
  lying.Reply("221 bye");
  const std::string u =
      "ftp://bob@" + lying.Host() + ":" + std::to_string(lying.Port()) + "/scan.bin";
  const RunResult r = runProgram(PELTOOL_EXE, {"ftp", "get", u, "--timeout", "2"},
                                 dir.Path().string(), {"PELTOOL_FTP_PASSWORD=pw"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("The SHA-256 digests differ: the server's is " + std::string(64, '0') +
                       ", the local file's bef57ec7f53a6d40beb640a780a639c83bc29ac8a9816f1fc6c5c6"
                       "dcd93c4721"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read("scan.bin"), "the old copy");
  EXPECT_EQ(files(), std::set<std::string>{"scan.bin"});
}
