// Downloads, uploads and listings against a real FTP server (pyftpdlib) on
// loopback, in passive and active mode.
#include <gtest/gtest.h>
#include <peltools/FTPClient.h>

#include <clocale>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/FtpServer.h"
#include "support/RecordingObserver.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using nsFTP::CDatachannelCmd;
using nsFTP::CFTPClient;
using nsFTP::CFTPFileStatus;
using nsFTP::CLogonInfo;
using nsFTP::CReply;
using nsFTP::CRepresentation;
using nsFTP::CType;
using peltools::test::FtpServer;
using peltools::test::Pattern;
using peltools::test::ReadFile;
using peltools::test::RecordingObserver;
using peltools::test::TempDir;
using peltools::test::WriteFile;

// Passed to every upload and download here. Binary mode carries the bytes unchanged, so the tests
// can compare whole files byte for byte.
const CRepresentation kImage{CType::Image()};

// Bytes that differ from block to block, so that a block lost, doubled or
// shifted shows.
// Reads count bytes at offset (for files too big to read whole).
std::string ReadAt(const fs::path& path, std::int64_t offset, std::size_t count) {
  // Binary mode keeps the offset equal to the byte position, with no line-end translation.
  std::ifstream in(path, std::ios::binary);
  in.seekg(offset);
  std::string data(count, '\0');
  in.read(data.data(), static_cast<std::streamsize>(count));
  // gcount is the number of bytes really read. A file that ends early, or one that did not open,
  // gives a shorter or empty string, so the comparison fails instead of matching zero padding.
  data.resize(static_cast<std::size_t>(in.gcount()));
  return data;
}

// A sparse file of size bytes whose last tail.size() bytes are tail.
void WriteSparse(const fs::path& path, std::int64_t size, const std::string& tail) {
  { std::ofstream create(path, std::ios::binary | std::ios::trunc); }
  // With an error_code, resize_file reports failure through it instead of throwing. It needs an
  // existing file, which is why the empty one is created and closed first.
  std::error_code error;
  // Growing the file by its length alone leaves a hole that reads as zeros. For a size of
  // 3221226472 and a tail of 1000 bytes the hole ends at 3221225472, and the tail is then written
  // behind it.
  fs::resize_file(path, static_cast<std::uintmax_t>(size - static_cast<std::int64_t>(tail.size())),
                  error);
  ASSERT_FALSE(error) << error.message();
  // Opening with in and out together keeps the existing content. With out alone the file would be
  // cut to nothing and the hole lost.
  std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(0, std::ios::end);
  out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
}

// Makes the last change of path an hour ago: resume takes a copy as the
// start of the other side only when it was written in a later second.
void MakeAnHourOld(const fs::path& path) {
  ASSERT_TRUE(peltools::test::SetFileTime(path, static_cast<long long>(std::time(nullptr)) - 3600));
}

// Compares whole strings, so a command with an extra space or argument does not count as a match.
bool Contains(const std::vector<std::string>& v, const std::string& s) {
  for (const auto& x : v) {
    if (x == s) return true;
  }
  return false;
}

// Returns the index of the first entry that starts with prefix, or v.size() if there is none.
// Tests use that end value to show absence, and in an order check a missing first command fails
// because no index is greater than v.size().
std::size_t IndexOf(const std::vector<std::string>& v, const std::string& prefix) {
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i].compare(0, prefix.size(), prefix) == 0) return i;
  }
  return v.size();
}

// GoogleTest builds a new fixture for each test, so every test has its own server, local folder,
// observer and logged-in client. Names passed to the client as "/x" are files under
// server_.Home(), which lets the tests prepare and check the remote side directly on disc.
class FtpTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server has to run before Connect, which logs in with its host and port. The ASSERT
    // macros leave SetUp at once, so no login is tried without a server or a local folder.
    ASSERT_TRUE(server_.Start());
    ASSERT_FALSE(local_.Path().empty());
    Connect(2048);
  }

  void Connect(unsigned int bufferSize) {
    // The old client goes first. Otherwise make_unique would build the new one while the old one
    // still existed, and two clients would overlap for a moment.
    client_.reset();
    client_ = std::make_unique<CFTPClient>(nsSocket::CreateDefaultBlockingSocketInstance(), 10,
                                           bufferSize, 0);
    client_->AttachObserver(&observer_);
    ASSERT_TRUE(client_->Login(
        CLogonInfo(server_.Host(), server_.Port(), server_.User(), server_.Password())))
        << server_.Log();
    // Drops what the login recorded, so that tests can count commands and errors from zero.
    observer_.TakeCommands();
    observer_.errors.clear();
  }

  fs::path Remote(const std::string& name) const { return server_.Home() / name; }
  fs::path Local(const std::string& name) const { return local_.Path() / name; }

  FtpServer server_;
  TempDir local_{"peltools-ftpdata"};
  RecordingObserver observer_;
  // Declared last and so destroyed first: the client holds the address of observer_ and is
  // connected to server_, and both must outlive it.
  std::unique_ptr<CFTPClient> client_;
};

TEST_F(FtpTransferTest, DownloadInBothModes) {
  // 102417 bytes are 50 blocks of 2048 and 17 more, so the transfer cannot end on a full block.
  const std::string data = Pattern(100 * 1024 + 17);
  WriteFile(Remote("data.bin"), data);
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    // Starts each mode with zeroed counters and empty lists. The assignment keeps the object's
    // address.
    observer_ = RecordingObserver();
    client_->AttachObserver(&observer_);
    CReply reply;
    // Each mode writes a new local file. With a shared name the second round would find the
    // finished copy of the first and could try to resume it.
    const std::string local = Local(passive ? "p.bin" : "a.bin").string();
    ASSERT_TRUE(client_->DownloadFile("/data.bin", local, reply, true, kImage, passive))
        << server_.Log();
    EXPECT_EQ(ReadFile(local), data);

    const auto& commands = observer_.commands;
    EXPECT_TRUE(Contains(commands, "RETR /data.bin"));
    EXPECT_EQ(IndexOf(commands, "REST"), commands.size()) << "nothing to resume";
    if (passive) {
      EXPECT_LT(IndexOf(commands, "PASV"), IndexOf(commands, "RETR"));
      EXPECT_EQ(reply.Value(), "") << "the caller's reply is left alone in passive mode";
    } else {
      // PORT gives the address with commas for dots, followed by the port as two numbers. It must
      // come before RETR, because the server needs to know where to connect.
      EXPECT_LT(IndexOf(commands, "PORT 127,0,0,1,"), IndexOf(commands, "RETR"));
      // In active mode the caller gets the preliminary reply, whose code starts with 1, that the
      // server sends before the data.
      EXPECT_EQ(reply.Code()[0], '1') << reply.Value();
    }
    const std::string size = std::to_string(data.size());
    EXPECT_EQ(observer_.downloadStarts,
              std::vector<std::string>{"/data.bin > " + local + " " + size});
    EXPECT_EQ(observer_.downloadEnds,
              std::vector<std::string>{"/data.bin > " + local + " " + size + " 1"});
    EXPECT_EQ(observer_.bytesReceived, static_cast<long>(data.size()));
    // One entry means that the total is reported once per transfer, not once per block.
    EXPECT_EQ(observer_.receiveTotals,
              std::vector<std::int64_t>{static_cast<std::int64_t>(data.size())});
    // 102417 / 2048 is 50 in whole numbers. It is a lower bound, because a read from the socket
    // may return less than a full buffer.
    EXPECT_GE(observer_.blocksReceived, static_cast<long>(data.size() / 2048));
    ASSERT_NE(observer_.lastBuffer, nullptr);
    // The size is that of the buffer, not of the data in it: at least one block must be shorter
    // than 2048, yet the buffer is not shrunk.
    EXPECT_EQ(observer_.lastBuffer->size(), 2048u) << "observers see the client's own buffer";
    EXPECT_TRUE(observer_.errors.empty());
  }
}

TEST_F(FtpTransferTest, UploadInBothModes) {
  const std::string data = Pattern(70 * 1024 + 3, 7);
  WriteFile(Local("up.bin"), data);
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    // Only the commands are dropped here. The byte counter runs on through both modes for the sum
    // checked after the loop.
    observer_.TakeCommands();
    // A new name per mode means there is no remote copy to append to, so STOR is expected both
    // times.
    const std::string remote = passive ? "/p.bin" : "/a.bin";
    CReply reply;
    ASSERT_TRUE(
        client_->UploadFile(Local("up.bin").string(), remote, reply, false, kImage, passive))
        << server_.Log();
    EXPECT_EQ(ReadFile(server_.Home() / remote.substr(1)), data);
    EXPECT_TRUE(Contains(observer_.commands, "STOR " + remote));
    EXPECT_EQ(observer_.CommandsStartingWith("APPE").size(), 0u);
    EXPECT_EQ(observer_.CommandsStartingWith("REST").size(), 0u) << "uploads never send REST";
  }
  // Two uploads of 71683 bytes each make 143366.
  EXPECT_EQ(observer_.bytesSent, static_cast<long>(2 * data.size()));
  EXPECT_EQ(observer_.uploadStarts.back(),
            Local("up.bin").string() + " > /a.bin " + std::to_string(data.size()));
}

// A host in the C locale moves files in and out of a folder whose name the
// code page cannot spell, through the wide local paths.
TEST_F(FtpTransferTest, WideLocalPathsReachAnyFolder) {
  const char* locale = std::setlocale(LC_ALL, nullptr);
  const std::string saved = locale != nullptr ? locale : "C";
  std::setlocale(LC_ALL, "C");
  const fs::path folder = local_.Path() / fs::path(u8"M\u00fchle \u6e2c");
  ASSERT_TRUE(fs::create_directory(folder));
  const std::string base = local_.Path().string();
  const std::wstring wideFolder = std::wstring(base.begin(), base.end()) + L"/M\u00fchle \u6e2c";
  const std::string data = Pattern(30 * 1024 + 5, 11);
  WriteFile(Remote("w.bin"), data);
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    CReply reply;
    const std::wstring local = wideFolder + (passive ? L"/p.bin" : L"/a.bin");
    ASSERT_TRUE(client_->DownloadFile("/w.bin", local, reply, false, kImage, passive))
        << server_.Log();
    EXPECT_EQ(ReadFile(folder / (passive ? "p.bin" : "a.bin")), data);
    ASSERT_TRUE(client_->UploadFile(local, passive ? "/up-p.bin" : "/up-a.bin", reply, false,
                                    kImage, passive))
        << server_.Log();
    EXPECT_EQ(ReadFile(Remote(passive ? "up-p.bin" : "up-a.bin")), data);
  }
#if !defined(_WIN32)
  // The observers get the path in the code page: "?" for what ASCII lacks
  // (Windows has its system code page whatever the C locale says).
  EXPECT_EQ(observer_.uploadStarts.back(),
            base + "/M?hle ?/a.bin > /up-a.bin " + std::to_string(data.size()));
#endif
  CReply reply;
  EXPECT_FALSE(
      client_->DownloadFile("/w.bin", wideFolder + L"/no/such/x.bin", reply, false, kImage, true));
  EXPECT_FALSE(
      client_->UploadFile(wideFolder + L"/missing.bin", "/m.bin", reply, false, kImage, true));
  std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(FtpTransferTest, DownloadResume) {
  const std::string data = Pattern(5000, 3);
  WriteFile(Remote("r.bin"), data);
  MakeAnHourOld(Remote("r.bin"));
  const struct {
    const char* label;
    bool resume;
    bool passive;
    std::string localBefore;
    const char* rest;
  } cases[] = {
      {"resume, passive", true, true, data.substr(0, 1000), "REST 1000"},
      {"resume, active", true, false, data.substr(0, 1000), "REST 1000"},
      {"resume, empty local file", true, true, "", nullptr},
      {"no resume: replaced", false, true, std::string(1000, 'x'), nullptr},
      {"no resume, active: replaced", false, false, std::string(9000, 'x'), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(Local("r.bin"), c.localBefore);
    client_->SetResumeMode(c.resume);
    observer_.TakeCommands();
    CReply reply;
    EXPECT_TRUE(
        client_->DownloadFile("r.bin", Local("r.bin").string(), reply, false, kImage, c.passive));
    EXPECT_EQ(ReadFile(Local("r.bin")), data);
    const auto rests = observer_.CommandsStartingWith("REST");
    if (c.rest == nullptr) {
      EXPECT_TRUE(rests.empty());
    } else {
      ASSERT_EQ(rests, std::vector<std::string>{c.rest});
      EXPECT_LT(IndexOf(observer_.commands, "REST"), IndexOf(observer_.commands, "RETR r.bin"));
    }
  }
}

// A file re-exported within the second of its last transfer: 1000 bytes of
// A went over, then the file became 2000 bytes of B. Both copies carry the
// same second, which tells nothing about which came first: the transfer
// starts from the beginning instead of appending B to A.
TEST_F(FtpTransferTest, SameSecondIsNoEvidenceForResume) {
  constexpr long long kSecond = 1700000000;
  const std::string a(1000, 'A');
  const std::string b(2000, 'B');
  client_->SetResumeMode(true);
  for (const bool upload : {true, false}) {
    SCOPED_TRACE(upload ? "upload" : "download");
    observer_.TakeCommands();
    WriteFile(upload ? Remote("x.bin") : Local("x.bin"), a);
    WriteFile(upload ? Local("x.bin") : Remote("x.bin"), b);
    ASSERT_TRUE(peltools::test::SetFileTime(Remote("x.bin"), kSecond));
    ASSERT_TRUE(peltools::test::SetFileTime(Local("x.bin"), kSecond));
    CReply reply;
    if (upload) {
      ASSERT_TRUE(
          client_->UploadFile(Local("x.bin").string(), "/x.bin", reply, false, kImage, true))
          << observer_.ErrorText();
      EXPECT_TRUE(ReadFile(Remote("x.bin")) == b);
      EXPECT_TRUE(observer_.CommandsStartingWith("APPE").empty());
    } else {
      ASSERT_TRUE(
          client_->DownloadFile("/x.bin", Local("x.bin").string(), reply, false, kImage, true))
          << observer_.ErrorText();
      EXPECT_TRUE(ReadFile(Local("x.bin")) == b);
      EXPECT_TRUE(observer_.CommandsStartingWith("REST").empty());
    }
  }
}

TEST_F(FtpTransferTest, UploadResumeAndUnique) {
  const std::string data = Pattern(3000, 5);
  WriteFile(Local("u.bin"), data);
  MakeAnHourOld(Local("u.bin"));
  const struct {
    const char* label;
    bool resume;
    bool unique;
    std::string remoteBefore;
    const char* command;
  } cases[] = {
      {"resume appends at the remote size", true, false, data.substr(0, 500), "APPE /u.bin"},
      {"resume, no remote copy", true, false, "", "STOR /u.bin"},
      {"no resume replaces", false, false, std::string(500, 'x'), "STOR /u.bin"},
      {"no resume, unique", false, true, std::string(500, 'x'), "STOU /u.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& entry : fs::directory_iterator(server_.Home())) fs::remove(entry.path());
    if (!c.remoteBefore.empty()) WriteFile(Remote("u.bin"), c.remoteBefore);
    client_->SetResumeMode(c.resume);
    observer_.TakeCommands();
    CReply reply;
    ASSERT_TRUE(
        client_->UploadFile(Local("u.bin").string(), "/u.bin", reply, c.unique, kImage, false))
        << server_.Log();
    EXPECT_TRUE(Contains(observer_.commands, c.command));
    for (const char* other : {"STOR", "STOU", "APPE"}) {
      if (std::string(c.command).compare(0, 4, other) != 0) {
        EXPECT_TRUE(observer_.CommandsStartingWith(other).empty()) << other;
      }
    }
    if (c.unique) {
      // The server picked a name of its own; the old copy is untouched.
      EXPECT_EQ(ReadFile(Remote("u.bin")), c.remoteBefore);
      int found = 0;
      for (const auto& entry : fs::directory_iterator(server_.Home())) {
        if (entry.path().filename() == "u.bin") continue;
        EXPECT_EQ(ReadFile(entry.path()), data);
        ++found;
      }
      EXPECT_EQ(found, 1);
    } else {
      EXPECT_EQ(ReadFile(Remote("u.bin")), data);
    }
  }
}

// Plays the part of a relay that lost data, or of a local file changed while
// it is sent: once the upload has ended, the stored copy is cut to keep
// bytes; after the first block sent, the local file is cut to half.
class UploadSpoiler : public CFTPClient::CNotification {
 public:
  UploadSpoiler(fs::path stored, std::uintmax_t keep, fs::path local)
      : m_stored(std::move(stored)), m_keep(keep), m_local(std::move(local)) {}
  void OnUploadEnd(const std::string&, const std::string&, std::int64_t) override {
    if (!m_stored.empty()) fs::resize_file(m_stored, m_keep);
  }
  void OnDataSent(const std::vector<char>&, long) override {
    if (m_local.empty() || m_cut) return;
    m_cut = true;
    fs::resize_file(m_local, fs::file_size(m_local) / 2);
  }

 private:
  fs::path m_stored;
  std::uintmax_t m_keep;
  fs::path m_local;
  bool m_cut = false;
};

// A 20 MiB upload of which the server kept 5 MiB, a file cut short while it
// is sent, and a folder given as the file all fail; a complete upload
// passes the check against SIZE.
TEST_F(FtpTransferTest, UploadsAreHeldAgainstTheFileAndTheServer) {
  const std::string data = Pattern(20 * 1024 * 1024, 4);
  fs::create_directories(Local("folder"));
  const struct {
    const char* label;
    const char* local;
    bool serverLoses;
    bool localShrinks;
    bool ok;
    const char* error;
  } cases[] = {
      {"complete", "big.bin", false, false, true, nullptr},
      {"server kept 5 MiB", "big.bin", true, false, false,
       "The server holds 5242880 bytes of /big.bin after the upload of 20971520"},
      {"file cut short while sent", "big.bin", false, true, false, "The local file "},
      {"a folder", "folder", false, false, false, ": it is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(Local("big.bin"), data);
    fs::remove(Remote("big.bin"));
    observer_.errors.clear();
    UploadSpoiler spoiler(c.serverLoses ? Remote("big.bin") : fs::path(), 5 * 1024 * 1024,
                          c.localShrinks ? Local("big.bin") : fs::path());
    client_->AttachObserver(&spoiler);
    CReply reply;
    EXPECT_EQ(client_->UploadFile(Local(c.local).string(), "/big.bin", reply, false, kImage, true),
              c.ok)
        << observer_.ErrorText();
    client_->DetachObserver(&spoiler);
    if (c.error == nullptr) {
      EXPECT_TRUE(observer_.errors.empty()) << observer_.ErrorText();
      EXPECT_TRUE(ReadFile(Remote("big.bin")) == data);
    } else {
      EXPECT_TRUE(observer_.HasError(c.error)) << observer_.ErrorText();
    }
    EXPECT_EQ(client_->Noop(), 0) << "the control connection is in step";
  }
  EXPECT_FALSE(fs::exists(Remote("folder")));
}

TEST_F(FtpTransferTest, AbortFromProgressCallback) {
  // 4 MiB is far more than the three blocks of at most 2048 bytes that pass before the abort, so
  // the transfer is still under way when it comes.
  const std::string data = Pattern(4 * 1024 * 1024, 9);
  WriteFile(Remote("big.bin"), data);
  WriteFile(Local("big.bin"), data);
  WriteFile(Remote("small.txt"), "small");
  for (const bool passive : {true, false}) {
    for (const bool download : {true, false}) {
      SCOPED_TRACE(std::string(passive ? "passive " : "active ") +
                   (download ? "download" : "upload"));
      observer_ = RecordingObserver();
      client_->AttachObserver(&observer_);
      // An aborted round leaves a partial got.bin or put.bin behind. With resume on, the next
      // round would start from that instead of from the beginning.
      client_->SetResumeMode(false);
      int results = 0;
      auto abortAfterThree = [&](long) {
        const long blocks = download ? observer_.blocksReceived : observer_.blocksSent;
        // Equality, not "at least", so that Abort is called once. The observer has already counted
        // the block when it calls this, which is why the final count is 3 as well.
        if (blocks == 3) {
          results = client_->Abort();
          EXPECT_TRUE(client_->IsTransferringData());
        }
      };
      observer_.onDataReceived = abortAfterThree;
      observer_.onDataSent = abortAfterThree;
      CReply reply;
      const bool ok = download ? client_->DownloadFile("/big.bin", Local("got.bin").string(), reply,
                                                       false, kImage, passive)
                               : client_->UploadFile(Local("big.bin").string(), "/put.bin", reply,
                                                     false, kImage, passive);
      EXPECT_FALSE(ok);
      EXPECT_EQ(results, 0) << "Abort during a transfer only asks";
      EXPECT_FALSE(client_->IsTransferringData());
      EXPECT_EQ(download ? observer_.blocksReceived : observer_.blocksSent, 3)
          << "the loop stops after the block in hand";
      EXPECT_EQ(observer_.CommandsStartingWith("ABOR").size(), 1u);
      for (const auto& e : observer_.errors) EXPECT_EQ(e.find("timeout"), std::string::npos) << e;

      // Both replies that ABOR draws were read: the next command gets its own.
      observer_.onDataReceived = nullptr;
      // After an upload round blocksSent stays at 3, so the callback would abort again as soon as
      // data for small.txt arrived.
      observer_.onDataSent = nullptr;
      // Leaves room for the NOOP reply alone. A leftover ABOR reply would be read in its place and
      // the 200 would come one command late.
      observer_.replies.clear();
      EXPECT_EQ(client_->Noop(), 0);
      ASSERT_EQ(observer_.replies.size(), 1u);
      EXPECT_EQ(observer_.replies[0].substr(0, 3), "200");
      // Shows that a new data connection in the same mode works after the abort.
      EXPECT_TRUE(client_->DownloadFile("/small.txt", Local("small.txt").string(), reply, false,
                                        kImage, passive));
      EXPECT_EQ(ReadFile(Local("small.txt")), "small");
    }
  }
}

TEST_F(FtpTransferTest, TypeIsSentOnlyWhenItChanges) {
  WriteFile(Local("t.txt"), "text\r\n");
  WriteFile(Remote("t.txt"), "text\r\n");
  client_->SetResumeMode(false);
  std::vector<nsSP::RCIPtr<CFTPFileStatus>> entries;
  CReply reply;

  // Listings travel in ASCII and transfers with kImage in binary, so the order of the calls below
  // decides when a TYPE is due.
  ASSERT_TRUE(client_->List("/", entries, true));
  EXPECT_TRUE(observer_.CommandsStartingWith("TYPE").empty()) << "the server starts in ASCII";
  EXPECT_TRUE(Contains(observer_.commands, "LIST /"));

  observer_.TakeCommands();
  ASSERT_TRUE(client_->UploadFile(Local("t.txt").string(), "/u.txt", reply, false, kImage, true));
  EXPECT_EQ(observer_.CommandsStartingWith("TYPE"), std::vector<std::string>{"TYPE I"});

  observer_.TakeCommands();
  ASSERT_TRUE(client_->UploadFile(Local("t.txt").string(), "/v.txt", reply, false, kImage, false));
  // The type set by the upload before still holds, even though this one uses active mode.
  EXPECT_TRUE(observer_.CommandsStartingWith("TYPE").empty());

  // A direct TYPE is remembered too. This server knows TYPE A only without
  // the format: the short form is sent after the refusal.
  observer_.TakeCommands();
  ASSERT_EQ(client_->RepresentationType(CRepresentation(CType::ASCII()), 0), 0);
  EXPECT_EQ(observer_.CommandsStartingWith("TYPE"),
            (std::vector<std::string>{"TYPE A N", "TYPE A"}));
  observer_.TakeCommands();
  ASSERT_TRUE(client_->UploadFile(Local("t.txt").string(), "/w.txt", reply, false, kImage, true));
  EXPECT_EQ(observer_.CommandsStartingWith("TYPE"), std::vector<std::string>{"TYPE I"});
  observer_.TakeCommands();
  ASSERT_TRUE(client_->List("/", entries, true));
  EXPECT_EQ(observer_.CommandsStartingWith("TYPE"),
            (std::vector<std::string>{"TYPE A N", "TYPE A"}));
}

TEST_F(FtpTransferTest, ListsARealFolder) {
  WriteFile(Remote("alpha.txt"), "0123456789");
  WriteFile(Remote("beta.bin"), Pattern(3000));
  fs::create_directory(Remote("sub"));
  WriteFile(Remote("sub") / "inner.txt", "x");
  const auto mtime = fs::last_write_time(Remote("alpha.txt"));
  // The epoch of the file clock depends on the library. to_sys converts it to system time, so the
  // count is in seconds since 1970 like MTime.
  const long long mtimeSeconds = std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::file_clock::to_sys(mtime).time_since_epoch())
                                     .count();

  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    std::vector<nsSP::RCIPtr<CFTPFileStatus>> entries(1);  // replaced
    ASSERT_TRUE(client_->List("/", entries, passive)) << server_.Log();
    ASSERT_EQ(entries.size(), 3u);
    // The order of a listing is up to the server. Sorting by name puts alpha.txt, beta.bin and sub
    // at indices 0, 1 and 2.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a->Name() < b->Name(); });
    const CFTPFileStatus& alpha = *entries[0];
    EXPECT_EQ(alpha.Name(), "alpha.txt");
    EXPECT_EQ(alpha.Path(), "/");
    EXPECT_TRUE(alpha.IsRetrPossible());
    EXPECT_FALSE(alpha.IsCwdPossible());
    EXPECT_EQ(alpha.Size(), 10);
    EXPECT_EQ(alpha.SizeType(), CFTPFileStatus::stBinary);
    EXPECT_EQ(alpha.MTimeType(), CFTPFileStatus::mttRemoteMinute);
    // The listing gives no seconds, so they are cut from the expected value too: 1000 would become
    // 1000 - 40 = 960.
    EXPECT_EQ(alpha.MTime(), mtimeSeconds - mtimeSeconds % 60) << "UTC, to the minute";
    EXPECT_EQ(alpha.Attributes().substr(0, 1), "-");
    EXPECT_EQ(entries[1]->Name(), "beta.bin");
    EXPECT_EQ(entries[1]->Size(), 3000);
    EXPECT_EQ(entries[2]->Name(), "sub");
    EXPECT_TRUE(entries[2]->IsCwdPossible());
    EXPECT_FALSE(entries[2]->IsRetrPossible());

    std::vector<std::string> lines;
    // This overload returns the raw lines instead of parsed entries.
    ASSERT_TRUE(client_->List("/sub", lines, passive));
    ASSERT_EQ(lines.size(), 1u);
    // The given path is joined to the line without a separator: "/sub" and then the '-' that marks
    // a plain file.
    EXPECT_EQ(lines[0].substr(0, 5), "/sub-") << "the path goes in front as given";
    EXPECT_EQ(lines[0].substr(lines[0].size() - 10), " inner.txt");

    ASSERT_TRUE(client_->NameList("/", lines, passive));
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"/alpha.txt", "/beta.bin", "/sub"}));

    ASSERT_TRUE(client_->NameList("", entries, passive));
    ASSERT_EQ(entries.size(), 3u);
    for (const auto& e : entries) {
      EXPECT_EQ(e->Path(), "");
      EXPECT_EQ(e->Size(), -1) << "a name list carries names only";
    }
    // Contains needs an exact match, so "NLST " with a trailing space would fail.
    EXPECT_TRUE(Contains(observer_.commands, "NLST")) << "no space after NLST without a path";
  }
}

TEST_F(FtpTransferTest, FailedListingLeavesTheOutputAlone) {
  // Two null pointers are enough here, since only the number of entries is checked.
  std::vector<nsSP::RCIPtr<CFTPFileStatus>> entries(2);
  std::vector<std::string> lines = {"kept"};
  EXPECT_FALSE(client_->List("/no-such-folder", entries, true));
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_FALSE(client_->NameList("/no-such-folder", lines, false));
  EXPECT_EQ(lines, std::vector<std::string>{"kept"});
  EXPECT_EQ(client_->Noop(), 0) << "the control connection stays in step";
}

TEST_F(FtpTransferTest, LocalFileErrors) {
  WriteFile(Remote("x.bin"), "x");
  CReply reply;
  // The folder does not exist, so the local file cannot be created. That must come to light before
  // RETR, or the server would start sending data with nowhere to go.
  EXPECT_FALSE(client_->DownloadFile("/x.bin", Local("missing-dir/x.bin").string(), reply, false,
                                     kImage, true));
  ASSERT_EQ(observer_.errors.size(), 1u);
  // "No such file or directory" on Linux.
  EXPECT_EQ(observer_.errors[0],
            peltools::test::systemErrorText(peltools::test::kErrorPathNotFound));
  EXPECT_TRUE(observer_.CommandsStartingWith("RETR").empty());

  // The next check expects one error again, this time for a missing file in a folder that exists.
  observer_.errors.clear();
  EXPECT_FALSE(
      client_->UploadFile(Local("missing.bin").string(), "/y.bin", reply, false, kImage, true));
  ASSERT_EQ(observer_.errors.size(), 1u);
  EXPECT_EQ(observer_.errors[0], peltools::test::systemErrorText(peltools::test::kErrorNotFound));
  EXPECT_TRUE(observer_.CommandsStartingWith("STOR").empty());
}

TEST_F(FtpTransferTest, MissingRemoteFileFailsWithoutDiscSpaceClaim) {
  CReply reply;
  // Active mode, because a passive transfer leaves the caller's reply empty and there would be no
  // code to look at.
  EXPECT_FALSE(
      client_->DownloadFile("/none.bin", Local("none.bin").string(), reply, false, kImage, false));
  // A code that starts with 5 is a permanent refusal by the server.
  EXPECT_EQ(reply.Code()[0], '5') << reply.Value();
  for (const auto& e : observer_.errors) EXPECT_NE(e, "Maybe not enough disc space");
  EXPECT_EQ(client_->Noop(), 0);
}

TEST_F(FtpTransferTest, BufferSizeSetsTheBlockSize) {
  const std::string data = Pattern(200000, 11);
  WriteFile(Remote("d.bin"), data);
  // Replaces the client of SetUp. The server stays up, so d.bin is still in place.
  Connect(64 * 1024);
  CReply reply;
  ASSERT_TRUE(client_->DownloadFile("/d.bin", Local("d.bin").string(), reply, false, kImage, true));
  EXPECT_EQ(ReadFile(Local("d.bin")), data);
  ASSERT_NE(observer_.lastBuffer, nullptr);
  // 200000 bytes are three blocks of 65536 and 3392 more, but the buffer keeps its full size.
  EXPECT_EQ(observer_.lastBuffer->size(), 64u * 1024u);
}

// Sizes and offsets above 2^31 travel through SIZE, REST, APPE, the length
// check and the listing without being cut. Sparse files keep the disc use
// to a few kilobytes: only the tail moves over the wire.
TEST_F(FtpTransferTest, SizesAboveTwoGigabytes) {
  const std::int64_t big = 3LL * 1024 * 1024 * 1024 + 1000;  // 3 GiB and a tail of 1000 bytes
  const std::string tail = Pattern(1000, 13);
  WriteSparse(Remote("big.img"), big, tail);
  WriteSparse(Local("big.img"), big - 1000, "");
  MakeAnHourOld(Remote("big.img"));
  if (fs::file_size(Remote("big.img")) != static_cast<std::uintmax_t>(big)) {
    GTEST_SKIP() << "no sparse files here";
  }

  // Listing (first, while the connection is still in ASCII).
  std::vector<nsSP::RCIPtr<CFTPFileStatus>> entries;
  ASSERT_TRUE(client_->List("/big.img", entries, false));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]->Size(), big);

  // Download: resume from 3 GiB.
  CReply reply;
  ASSERT_TRUE(
      client_->DownloadFile("/big.img", Local("big.img").string(), reply, false, kImage, true))
      << server_.Log();
  EXPECT_EQ(observer_.CommandsStartingWith("REST"), std::vector<std::string>{"REST 3221225472"});
  EXPECT_EQ(fs::file_size(Local("big.img")), static_cast<std::uintmax_t>(big));
  EXPECT_EQ(ReadAt(Local("big.img"), big - 1000, 1000), tail);
  ASSERT_EQ(observer_.downloadStarts.size(), 1u);
  EXPECT_NE(observer_.downloadStarts[0].find(" 3221226472"), std::string::npos);

  // Upload: the remote copy holds 3 GiB; APPE sends the tail from there.
  const std::string tail2 = Pattern(1000, 17);
  WriteSparse(Remote("up.img"), big - 1000, "");
  WriteSparse(Local("up.img"), big, tail2);
  MakeAnHourOld(Local("up.img"));
  observer_.TakeCommands();
  ASSERT_TRUE(client_->UploadFile(Local("up.img").string(), "/up.img", reply, false, kImage, false))
      << server_.Log();
  EXPECT_TRUE(Contains(observer_.commands, "APPE /up.img"));
  EXPECT_EQ(fs::file_size(Remote("up.img")), static_cast<std::uintmax_t>(big));
  EXPECT_EQ(ReadAt(Remote("up.img"), big - 1000, 1000), tail2);
  EXPECT_EQ(observer_.bytesSent, 1000);
  EXPECT_NE(observer_.uploadStarts.back().find(" 3221226472"), std::string::npos);
}

}  // namespace
