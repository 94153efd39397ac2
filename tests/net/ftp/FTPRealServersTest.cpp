// Transfers, listings and file facts against the three real servers the
// tests provision: pyftpdlib, vsftpd and ProFTPD, each on loopback.
#include <gtest/gtest.h>
#include <peltools/FTPClient.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "net/ftp/ControlTestSupport.h"
#include "support/FtpServers.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using nsFTP::CFTPClient;
using nsFTP::CLogonInfo;
using nsFTP::CReply;
using nsFTP::CRepresentation;
using nsFTP::CType;
using peltools::test::AnyFtpServer;
using peltools::test::FtpServerKind;
using peltools::test::Pattern;
using peltools::test::ReadFile;
using peltools::test::RecordingObserver;
using peltools::test::TempDir;
using peltools::test::WriteFile;

// Sets the last change of path to seconds since 1970.
void SetTime(const fs::path& path, long long seconds) {
  // An ASSERT needs a function returning void and leaves only that function: after a failure the
  // calling test is marked failed but runs on.
  ASSERT_TRUE(peltools::test::SetFileTime(path, seconds)) << path;
}

// Base for file ages, so that the tests place files in the past relative to the moment they run.
long long Now() {
  return static_cast<long long>(::time(nullptr));
}

// Text of n numbered lines with LF ends, long enough to span many blocks.
std::string TextLines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "line " + std::to_string(i) + " of the text file\n";
  return text;
}

// Asks the client to stop once it has moved at least limit bytes.
class AbortAfter : public CFTPClient::CNotification {
 public:
  // Keeps a reference to the client, and the client is told about this object by address. It
  // therefore has to be detached before it goes out of scope, as the tests do at the end of a
  // block.
  AbortAfter(CFTPClient& client, long limit) : client_(client), limit_(limit) {}
  void OnDataReceived(const std::vector<char>& /*buffer*/, long count) override { Count(count); }
  void OnDataSent(const std::vector<char>& /*buffer*/, long count) override { Count(count); }
  // Bytes of both directions together. It is never set back, so each interrupted transfer needs a
  // new object.
  long moved = 0;

 private:
  // Runs inside the client's own data callback, while the transfer is under way. Once the limit is
  // reached, every further block calls Abort() again. With a limit of 1 the first block that holds
  // data is enough.
  void Count(long count) {
    moved += count;
    if (moved >= limit_) (void)client_.Abort();
  }
  CFTPClient& client_;
  long limit_;
};

// Prefix test over the commands recorded since the last clear(), or since the fixture was built if
// the test never clears them.
bool SentStartingWith(const RecordingObserver& log, const std::string& start) {
  for (const std::string& s : log.commands) {
    if (s.rfind(start, 0) == 0) return true;
  }
  return false;
}

// One instance per kind of server. Members are destroyed from the last to the first: the client
// goes before the log it reports to, and the server goes last.
class RealServersTest : public ::testing::TestWithParam<FtpServerKind> {
 protected:
  RealServersTest()
      : server(peltools::test::MakeFtpServer(GetParam())),
        client(new nsSocket::CBlockingSocket, 10, 65536, 0) {
    client.AttachObserver(&log);
  }

  // The log is not cleared after the login, so a test that looks for the commands of one
  // particular transfer clears it first.
  void SetUp() override {
    PELTOOLS_START_FTP_SERVER(*server);
    ASSERT_TRUE(client.Login(
        CLogonInfo(server->Host(), server->Port(), server->User(), server->Password())))
        << server->Log();
  }

  // The path to put into a command. Tests that reach the same file directly, to set its time for
  // example, go through server->Home() instead.
  std::string Remote(const std::string& name) const { return server->Remote(name); }
  fs::path Local(const std::string& name) const { return local.Path() / name; }

  std::unique_ptr<AnyFtpServer> server;
  TempDir local{"peltools-local"};
  RecordingObserver log;
  CFTPClient client;
};

TEST_P(RealServersTest, ImageDownloadAndUploadBothModes) {
  std::string bytes;
  // Each value from 0 to 250 occurs, CR and LF included, so a transfer in text mode would change
  // the bytes.
  for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>(i * 7 % 251));
  server->WriteFile("data.bin", bytes);
  const CRepresentation image{CType::Image()};
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    client.SetResumeMode(false);
    CReply reply;
    const fs::path got = Local(passive ? "p.bin" : "a.bin");
    ASSERT_TRUE(client.DownloadFile(Remote("data.bin"), got.string(), reply, false, image, passive))
        << server->Log();
    EXPECT_EQ(ReadFile(got), bytes);
    const std::string name = passive ? "up-p.bin" : "up-a.bin";
    // Uploads the file that was just downloaded, so both directions are compared with the same
    // original.
    ASSERT_TRUE(client.UploadFile(got.string(), Remote(name), reply, false, image, passive))
        << server->Log();
    EXPECT_EQ(server->ReadFile(name), bytes);
  }
}

TEST_P(RealServersTest, TextDownloadWritesLocalLineEndsBothModes) {
  const std::string text = TextLines(20000);
  server->WriteFile("text.txt", text);
  const CRepresentation ascii{CType::ASCII()};
  for (const bool resume : {false, true}) {
    // All four combinations write to the same local file, which is put back to its short start
    // before each of them.
    for (const bool passive : {true, false}) {
      SCOPED_TRACE(std::string(passive ? "passive" : "active") + (resume ? ", resume on" : ""));
      client.SetResumeMode(resume);
      // A shorter local start: text never continues it, it is replaced.
      const fs::path got = Local("text.txt");
      // The 100 bytes are four whole lines (96 bytes) and the word "line". With CRLF the same text
      // takes 104 bytes on the network, so a local size is no valid offset into the text the
      // server sends.
      WriteFile(got, text.substr(0, 100));
      // Only the errors are cleared. The commands pile up over the four runs, so the check for
      // REST covers the earlier runs as well.
      log.errors.clear();
      CReply reply;
      ASSERT_TRUE(
          client.DownloadFile(Remote("text.txt"), got.string(), reply, false, ascii, passive))
          << ::testing::PrintToString(log.errors) << server->Log();
      // Compares inside EXPECT_TRUE, so a failure prints two sizes rather than two texts of half a
      // megabyte.
      EXPECT_TRUE(ReadFile(got) == text)
          << "local text differs, " << ReadFile(got).size() << " bytes instead of " << text.size();
      EXPECT_TRUE(log.errors.empty()) << ::testing::PrintToString(log.errors);
      EXPECT_FALSE(SentStartingWith(log, "REST"));
    }
  }
}

TEST_P(RealServersTest, TextUploadSendsNetworkLineEndsBothModes) {
  const std::string text = TextLines(20000);
  // The local source is written once, as both passes only read it; the remote copy is put back to
  // its short start in each pass.
  WriteFile(Local("up.txt"), text);
  const CRepresentation ascii{CType::ASCII()};
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    // A shorter remote start: text never appends to it, it is replaced.
    server->WriteFile("up.txt", text.substr(0, 100));
    CReply reply;
    ASSERT_TRUE(
        client.UploadFile(Local("up.txt").string(), Remote("up.txt"), reply, false, ascii, passive))
        << server->Log();
    EXPECT_FALSE(SentStartingWith(log, "APPE"));
    // The server stores text with its own line ends, LF here; fetched back
    // as Image it shows what arrived.
    EXPECT_TRUE(server->ReadFile("up.txt") == text)
        << server->ReadFile("up.txt").substr(0, 80) << "...";
  }
}

TEST_P(RealServersTest, SizeAndModificationTime) {
  server->WriteFile("facts.bin", Pattern(12345));
  SetTime(server->Home() / "facts.bin", 1700000000);  // 2023-11-14 22:13:20 UTC
  // Starts at 0, so the check for 12345 passes only if the call really stored a size.
  std::int64_t size = 0;
  EXPECT_EQ(client.FileSize(Remote("facts.bin"), size), 0);
  EXPECT_EQ(size, 12345);
  std::string stamp;
  EXPECT_EQ(client.FileModificationTime(Remote("facts.bin"), stamp), 0);
  // The stamp is the server's 14 digits, year to second in UTC, passed on as text.
  EXPECT_EQ(stamp, "20231114221320");
  // A missing file gives 1, and the listing that follows shows the connection goes on working
  // after it.
  EXPECT_EQ(client.FileSize(Remote("missing.bin"), size), 1);
  // A listing after SIZE (which left the server in Image) still works.
  std::vector<nsSP::RCIPtr<nsFTP::CFTPFileStatus>> entries;
  EXPECT_TRUE(client.List(server->RemoteHome(), entries, true)) << server->Log();
  // The home folder holds just facts.bin, as this test wrote nothing else there.
  EXPECT_EQ(entries.size(), 1u);
}

TEST_P(RealServersTest, ListingShowsSymbolicLinksSpacesAndNonAsciiNames) {
#if defined(_WIN32)
  // GTEST_SKIP returns from the test body, so nothing below runs on that platform.
  GTEST_SKIP() << "wine makes no symbolic links (create_symlink is not implemented there)";
#endif
  const std::string folder = "my folder";
  // A hex escape takes in every hex digit that follows. Here "r" and "l" end the escapes; a letter
  // from a to f in their place would need the literal to be split.
  const std::string name = "\xc3\xa4rger \xc3\xb6l.txt";  // "ärger öl.txt" in UTF-8
  server->WriteFile(folder + "/" + name, "umlaut");
  server->WriteFile(folder + "/target.txt", "0123456789");
  // The target is relative, so the link resolves within its own folder wherever the home folder
  // lies.
  fs::create_symlink("target.txt", server->Home() / folder / "link.txt");
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    std::vector<nsSP::RCIPtr<nsFTP::CFTPFileStatus>> entries;
    ASSERT_TRUE(client.List(Remote(folder), entries, passive)) << server->Log();
    std::vector<std::string> names;
    for (auto& e : entries) names.push_back(e->Name());
    // std::string compares bytes as unsigned, so the name starting with 0xC3 sorts after the plain
    // letters even where char is signed.
    std::sort(names.begin(), names.end());
    // A LIST line for a link usually reads "link.txt -> target.txt"; the entry must have only the
    // part before the arrow as its name.
    EXPECT_EQ(names, (std::vector<std::string>{"link.txt", "target.txt", name}));
    for (auto& e : entries) {
      if (e->Name() == "target.txt") {
        EXPECT_EQ(e->Size(), 10);
      }
    }
    CReply reply;
    client.SetResumeMode(false);
    const fs::path got = Local(passive ? "u-p.txt" : "u-a.txt");
    ASSERT_TRUE(client.DownloadFile(Remote(folder + "/" + name), got.string(), reply, false,
                                    CRepresentation(CType::Image()), passive));
    EXPECT_EQ(ReadFile(got), "umlaut");
    // The copy goes into the home folder and not into "my folder", so the listing of the second
    // pass still has three entries.
    const std::string copy = std::string(passive ? "p " : "a ") + name;
    ASSERT_TRUE(client.UploadFile(got.string(), Remote(copy), reply, false,
                                  CRepresentation(CType::Image()), passive));
    EXPECT_EQ(server->ReadFile(copy), "umlaut");
  }
}

// Cuts each transfer off after about 1 MiB of 8 and repeats it with resume on. The second attempt
// has to send REST or APPE and end with the full content, which proves that it continued the part
// and did not start again.
TEST_P(RealServersTest, InterruptedTransfersAreContinued) {
  const std::string bytes = Pattern(8 * 1024 * 1024);
  server->WriteFile("big.bin", bytes);
  // An hour back, so that the part stored during the test is newer than its source. A part older
  // than the source is replaced, not continued.
  SetTime(server->Home() / "big.bin", Now() - 3600);
  WriteFile(Local("big-up.bin"), bytes);
  SetTime(Local("big-up.bin"), Now() - 3600);
  const CRepresentation image{CType::Image()};
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    client.SetResumeMode(true);
    const fs::path got = Local(passive ? "big-p.bin" : "big-a.bin");
    CReply reply;
    {
      // A second observer beside the log. The block ends its life before the transfer is repeated,
      // which would otherwise be aborted too.
      AbortAfter stop(client, 1024 * 1024);
      client.AttachObserver(&stop);
      EXPECT_FALSE(
          client.DownloadFile(Remote("big.bin"), got.string(), reply, false, image, passive));
      client.DetachObserver(&stop);
    }
    const std::size_t downloaded = static_cast<std::size_t>(fs::file_size(got));
    // Both bounds matter: an empty part leaves nothing to continue, and a complete one would mean
    // that the abort came too late to test anything.
    ASSERT_GT(downloaded, 0u);
    ASSERT_LT(downloaded, bytes.size());
    // A reply left over from the aborted transfer would be taken for the answer to NOOP, and so
    // would each later reply for the command after its own.
    EXPECT_EQ(client.Noop(), 0) << "the abort left the connection in step";
    // From here on the log shows only the repeated download, so the REST found below belongs to
    // it.
    log.commands.clear();
    ASSERT_TRUE(client.DownloadFile(Remote("big.bin"), got.string(), reply, false, image, passive))
        << ::testing::PrintToString(log.errors);
    EXPECT_TRUE(ReadFile(got) == bytes);
    // The offset must be the size of the part on disk: a part of 1100000 bytes calls for "REST
    // 1100000".
    EXPECT_TRUE(SentStartingWith(log, "REST " + std::to_string(downloaded)))
        << ::testing::PrintToString(log.commands);

    const std::string remote = passive ? "up-p.bin" : "up-a.bin";
    {
      AbortAfter stop(client, 1024 * 1024);
      client.AttachObserver(&stop);
      EXPECT_FALSE(client.UploadFile(Local("big-up.bin").string(), Remote(remote), reply, false,
                                     image, passive));
      client.DetachObserver(&stop);
    }
    EXPECT_EQ(client.Noop(), 0) << "the abort left the connection in step";
    // What the server kept of an aborted upload varies (pyftpdlib and
    // ProFTPD may keep nothing when ABOR overtakes the data); when it kept no
    // part, the part an interrupted upload leaves is put there: the first
    // MiB, written after the local file's last change.
    const std::size_t stored = server->ReadFile(remote).size();
    // A complete copy is cut back too, since it would leave nothing to append. 1 << 20 is 1048576
    // bytes, an eighth of the file.
    if (stored == 0 || stored >= bytes.size()) server->WriteFile(remote, bytes.substr(0, 1 << 20));
    log.commands.clear();
    ASSERT_TRUE(client.UploadFile(Local("big-up.bin").string(), Remote(remote), reply, false, image,
                                  passive));
    EXPECT_TRUE(server->ReadFile(remote) == bytes) << server->ReadFile(remote).size();
    EXPECT_TRUE(SentStartingWith(log, "APPE ")) << ::testing::PrintToString(log.commands);
  }
}

// Resume is on throughout, but none of these targets can be the start of the source. Each must be
// replaced as a whole, without REST or APPE, and end up equal to the source.
TEST_P(RealServersTest, OlderDifferentOrLargerCopiesAreReplaced) {
  const std::string remoteBytes = Pattern(300000);
  const std::string other(1000, 'o');
  const CRepresentation image{CType::Image()};
  client.SetResumeMode(true);
  const struct {
    const char* label;
    std::string local;
    // A positive age is older than the source, a negative one newer: 3600 puts the copy at
    // remoteTime - 3600, and -3600 at remoteTime + 3600.
    long long localAge;  // seconds before the remote file's last change
  } downloads[] = {
      {"older shorter local copy", other, 3600},
      {"larger local copy", Pattern(400000), -3600},
      {"same size, different", std::string(remoteBytes.size(), 'x'), -3600},
  };
  server->WriteFile("r.bin", remoteBytes);
  // Two hours back, so that even the copy dated an hour after it lies in the past.
  const long long remoteTime = Now() - 7200;
  SetTime(server->Home() / "r.bin", remoteTime);
  for (const auto& c : downloads) {
    SCOPED_TRACE(std::string("download: ") + c.label);
    WriteFile(Local("r.bin"), c.local);
    // Has to follow the write, which gives the file the current time.
    SetTime(Local("r.bin"), remoteTime - c.localAge);
    log.commands.clear();
    CReply reply;
    ASSERT_TRUE(
        client.DownloadFile(Remote("r.bin"), Local("r.bin").string(), reply, false, image, true))
        << ::testing::PrintToString(log.errors);
    EXPECT_TRUE(ReadFile(Local("r.bin")) == remoteBytes);
    // The bytes alone would not show a needless REST, so the commands are checked as well.
    EXPECT_FALSE(SentStartingWith(log, "REST")) << ::testing::PrintToString(log.commands);
  }

  // The same three cases the other way round: now the local file is the source and the server
  // holds the copy that must go.
  const std::string localBytes = Pattern(300000);
  WriteFile(Local("l.bin"), localBytes);
  const long long localTime = Now() - 7200;
  SetTime(Local("l.bin"), localTime);
  const struct {
    const char* label;
    std::string remote;
    long long remoteAge;  // seconds before the local file's last change
  } uploads[] = {
      {"older shorter remote copy", other, 3600},
      {"larger remote copy", Pattern(400000), -3600},
      {"same size, different", std::string(localBytes.size(), 'x'), -3600},
  };
  for (const auto& c : uploads) {
    SCOPED_TRACE(std::string("upload: ") + c.label);
    server->WriteFile("l.bin", c.remote);
    // Sets the time directly in the server's folder on disk, not through an FTP command.
    SetTime(server->Home() / "l.bin", localTime - c.remoteAge);
    log.commands.clear();
    CReply reply;
    ASSERT_TRUE(
        client.UploadFile(Local("l.bin").string(), Remote("l.bin"), reply, false, image, true));
    EXPECT_TRUE(server->ReadFile("l.bin") == localBytes) << server->ReadFile("l.bin").size();
    EXPECT_FALSE(SentStartingWith(log, "APPE")) << ::testing::PrintToString(log.commands);
  }
}

// A download the server refuses must neither empty an existing local file nor leave a new one
// behind, with resume on or off.
TEST_P(RealServersTest, RefusedDownloadLeavesTheLocalFile) {
  for (const bool resume : {true, false}) {
    for (const bool passive : {true, false}) {
      SCOPED_TRACE(std::string(passive ? "passive" : "active") + (resume ? ", resume on" : ""));
      client.SetResumeMode(resume);
      WriteFile(Local("keep.txt"), "precious");
      CReply reply;
      EXPECT_FALSE(client.DownloadFile(Remote("no such file.txt"), Local("keep.txt").string(),
                                       reply, false, CRepresentation(CType::Image()), passive));
      EXPECT_EQ(ReadFile(Local("keep.txt")), "precious");
      // The same refusal with no local file beforehand: not even an empty one may appear.
      EXPECT_FALSE(client.DownloadFile(Remote("no such file.txt"), Local("new.txt").string(), reply,
                                       false, CRepresentation(CType::Image()), passive));
      EXPECT_FALSE(fs::exists(Local("new.txt")));
      // Shows that the refusal was read to its end and the next command gets its own reply.
      EXPECT_EQ(client.Noop(), 0);
    }
  }
}

TEST_P(RealServersTest, AbortedListingLeavesTheNextCommandItsOwnReply) {
  // 3000 entries make the listing long enough to be interrupted on the way.
  for (int i = 0; i < 3000; ++i) server->WriteFile("many/file-" + std::to_string(i), "");
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    std::vector<std::string> lines;
    {
      // A limit of 1 aborts at the first block that arrives.
      AbortAfter stop(client, 1);
      client.AttachObserver(&stop);
      EXPECT_FALSE(client.List(Remote("many"), lines, passive));
      client.DetachObserver(&stop);
    }
    // Makes sure that the last reply looked at below came after the abort.
    log.replies.clear();
    EXPECT_EQ(client.PrintWorkingDirectory(), 0);
    ASSERT_FALSE(log.replies.empty());
    // 257 is the reply to PWD. A late 226 or 426 of the aborted listing would show here instead,
    // and the space tells a final line from the "257-" of a longer reply.
    EXPECT_EQ(log.replies.back().substr(0, 4), "257 ") << ::testing::PrintToString(log.replies);
    // Every name is there. (ProFTPD 1.3.8 repeats one entry in the first
    // listing after an aborted one, so names are counted, not lines.)
    std::vector<nsSP::RCIPtr<nsFTP::CFTPFileStatus>> entries;
    EXPECT_TRUE(client.List(Remote("many"), entries, passive));
    std::set<std::string> names;
    for (auto& e : entries) names.insert(e->Name());
    EXPECT_EQ(names.size(), 3000u);
    // A set counts each name as 0 or 1, so the sum is 2 only if both names are there.
    EXPECT_EQ(names.count("file-0") + names.count("file-2999"), 2u);
  }
}

// A host's own socket class: every operation goes to a CBlockingSocket
// inside, but the handle it shows is decoy, an unrelated open descriptor of
// this process (a connected socket to another loopback address, never
// readable). A client that polled or asked the OS about that handle would
// wait for nothing or connect its data connection to the decoy's peer.
class HostSocket : public nsSocket::IBlockingSocket {
 public:
  // Takes the handle by value and never closes it; the test that opened it does so.
  explicit HostSocket(peltools::test::Socket decoy) : decoy_(decoy) {}
  // Sockets made from this one show the same decoy, so data connections are covered as well as the
  // control connection. The caller gets a new object to own.
  IBlockingSocket* CreateInstance() const override { return new HostSocket(decoy_); }
  void Create(int type) override { inner_.Create(type); }
  void Connect(const sockaddr* address) const override { inner_.Connect(address); }
  void Bind(const sockaddr* address) const override { inner_.Bind(address); }
  void Listen() const override { inner_.Listen(); }
  void Cleanup() override { inner_.Cleanup(); }
  // The cast is unchecked and holds because the socket passed in was made by CreateInstance() and
  // is a HostSocket too. The new connection goes into its inner socket.
  bool Accept(IBlockingSocket& connected, sockaddr* peer) const override {
    return inner_.Accept(static_cast<HostSocket&>(connected).inner_, peer);
  }
  void Close() override { inner_.Close(); }
  int Write(const char* data, int size, int seconds) const override {
    return inner_.Write(data, size, seconds);
  }
  int Receive(char* buffer, int size, int seconds) const override {
    return inner_.Receive(buffer, size, seconds);
  }
  void GetSockAddr(sockaddr* address) const override { inner_.GetSockAddr(address); }
  // Returns 0 as long as the inner socket is not open, so a caller can still tell open from
  // closed; only an open socket shows the decoy.
  operator nsSocket::SocketHandle() const override {  // NOLINT
    return static_cast<nsSocket::SocketHandle>(inner_) != 0
               ? static_cast<nsSocket::SocketHandle>(decoy_)
               : 0;
  }
  bool CheckReadability() const override { return inner_.CheckReadability(); }
  nsSocket::CSockAddr GetHostByName(const char* name, unsigned short port) override {
    return inner_.GetHostByName(name, port);
  }
  const char* GetHostByAddr(const sockaddr* address) override {
    return inner_.GetHostByAddr(address);
  }

 private:
  peltools::test::Socket decoy_;
  nsSocket::CBlockingSocket inner_;
};

TEST_P(RealServersTest, HostSocketHandleIsNeverPolledOrAskedForItsPeer) {
  // The decoy: a connection to a listener on another loopback address.
  unsigned short decoyPort = 0;
  // Port 0 lets the system choose a free port, which comes back in decoyPort.
  const peltools::test::Socket decoyListener =
      peltools::test::ListenOnLoopback("127.0.0.3", 0, &decoyPort);
  ASSERT_TRUE(peltools::test::IsSocket(decoyListener));
  // Nobody accepts this connection or writes to it. The system completes it from the listener's
  // queue, so it has a peer but never any data.
  const peltools::test::Socket decoy = peltools::test::ConnectTo("127.0.0.3", decoyPort);
  ASSERT_TRUE(peltools::test::IsSocket(decoy));

  server->WriteFile("host.txt", "through the host's socket\n");
  {
    // A second session beside the fixture's client, with its own log. The block destroys it before
    // the decoy is closed.
    CFTPClient host(new HostSocket(decoy), 3, 4096, 0);
    RecordingObserver hostLog;
    host.AttachObserver(&hostLog);
    ASSERT_TRUE(
        host.Login(CLogonInfo(server->Host(), server->Port(), server->User(), server->Password())));
    const CRepresentation image{CType::Image()};
    for (const bool passive : {true, false}) {
      SCOPED_TRACE(passive ? "passive" : "active");
      CReply reply;
      const fs::path got = Local(passive ? "p.txt" : "a.txt");
      host.SetResumeMode(false);
      EXPECT_TRUE(host.DownloadFile(Remote("host.txt"), got.string(), reply, false, image, passive))
          << ::testing::PrintToString(hostLog.errors);
      EXPECT_EQ(ReadFile(got), "through the host's socket\n");
      std::vector<std::string> lines;
      // A listing needs a data connection of its own, so this tries the host's socket on a second
      // kind of transfer in each mode.
      EXPECT_TRUE(host.List(server->RemoteHome(), lines, passive));
    }
    EXPECT_EQ(host.Logout(), 0);
  }
  // Closed only now, since the sockets of the client above showed this handle for as long as they
  // were open.
  peltools::test::CloseSocket(decoy);
  peltools::test::CloseSocket(decoyListener);
}

// Runs every test above once for each kind that AllFtpServerKinds() returns, so a kind added there
// is covered without a change here.
INSTANTIATE_TEST_SUITE_P(Servers, RealServersTest,
                         ::testing::ValuesIn(peltools::test::AllFtpServerKinds()),
                         peltools::test::FtpServerKindName());

}  // namespace
