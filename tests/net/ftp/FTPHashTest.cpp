// File digests and verified transfers: the digest of a local file, the
// reading of FEAT's hash offers and of HASH and X-command replies against a
// scripted server, a server that answers a wrong digest, and verified
// downloads and uploads, resumes checked by the digest of the start and
// kept times against ProFTPD's mod_digest, pyftpdlib with the test script's
// own HASH, and vsftpd (which offers none).
#include <gtest/gtest.h>
#include <peltools/FTPClient.h>
#include <peltools/FTPHash.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "net/ftp/ControlTestSupport.h"
#include "support/FtpServers.h"
#include "support/TestFiles.h"
#include "support/TlsTestSupport.h"

namespace {

namespace fs = std::filesystem;
using nsFTP::CFTPClient;
using nsFTP::CHashAlgorithm;
using nsFTP::CLogonInfo;
using nsFTP::CReply;
using nsFTP::CRepresentation;
using nsFTP::CTransferVerification;
using nsFTP::CType;
using peltools::test::FtpServerKind;
using peltools::test::ReadFile;
using peltools::test::WriteFile;
using Outcome = CTransferVerification::T_enOutcome;
using Strings = std::vector<std::string>;

const CRepresentation kImage{CType::Image()};

std::string Payload(std::size_t size, unsigned seed = 7) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed) % 251);
  return bytes;
}

// Seconds since 1970 of the file's last change.
long long FileTime(const fs::path& path) {
  const auto sys = std::chrono::file_clock::to_sys(fs::last_write_time(path));
  return std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
}

// ---- Local digests ----------------------------------------------------------------

TEST(FileDigest, KnownDigestsOfEachAlgorithm) {
  peltools::test::TempDir dir("peltools-digest");
  const std::string abc = (dir.Path() / "abc").string();
  const std::string empty = (dir.Path() / "empty").string();
  const std::string million = (dir.Path() / "million").string();
  WriteFile(abc, "abc");
  WriteFile(empty, "");
  // Larger than a read of the digest loop: the blocks must join up.
  WriteFile(million, std::string(1000000, 'a'));
  const struct {
    std::string file;
    CHashAlgorithm algorithm;
    std::string expected;
  } cases[] = {
      {abc, CHashAlgorithm::SHA256(),
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {abc, CHashAlgorithm::SHA512(),
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {abc, CHashAlgorithm::SHA1(), "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {abc, CHashAlgorithm::MD5(), "900150983cd24fb0d6963f7d28e17f72"},
      {abc, CHashAlgorithm::CRC32(), "352441c2"},
      {empty, CHashAlgorithm::SHA256(),
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {empty, CHashAlgorithm::CRC32(), "00000000"},
      {million, CHashAlgorithm::SHA256(),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {million, CHashAlgorithm::MD5(), "7707d6ae4e027c70eea2a935c2296f21"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " " + c.algorithm.AsDisplayString());
    std::string digest = "old";
    EXPECT_TRUE(nsFTP::FileDigest(c.file, c.algorithm, digest));
    EXPECT_EQ(digest, c.expected);
  }
  std::string digest = "old";
  EXPECT_FALSE(
      nsFTP::FileDigest((dir.Path() / "missing").string(), CHashAlgorithm::SHA256(), digest));
  EXPECT_EQ(digest, "");
  EXPECT_FALSE(nsFTP::FileDigest(abc, CHashAlgorithm::None(), digest));
}

TEST(HashAlgorithm, NamesAndLengths) {
  const struct {
    std::string name;
    CHashAlgorithm expected;
    std::size_t hexLength;
  } cases[] = {
      {"SHA-256", CHashAlgorithm::SHA256(), 64}, {"sha-512", CHashAlgorithm::SHA512(), 128},
      {"Sha-1", CHashAlgorithm::SHA1(), 40},     {"md5", CHashAlgorithm::MD5(), 32},
      {"CRC32", CHashAlgorithm::CRC32(), 8},     {"SHA256", CHashAlgorithm::None(), 0},
      {"", CHashAlgorithm::None(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CHashAlgorithm got = CHashAlgorithm::FromName(c.name);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(got.HexLength(), c.hexLength);
    if (got != CHashAlgorithm::None()) {
      EXPECT_EQ(CHashAlgorithm::FromName(got.AsDisplayString()), got);
    }
  }
}

// ---- Dialogues with a scripted server ----------------------------------------------

class HashScriptTest : public peltools::test::ScriptedSessionTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Listening());
    ASSERT_TRUE(LogOn());
  }
  void Feat(const Strings& lines) {
    auto answer = server.Answer();
    answer.Send("211-Features:");
    for (const std::string& line : lines) answer.Send(" " + line);
    answer.Send("211 End");
  }
  std::string Local(const std::string& name) const { return (dir.Path() / name).string(); }

  peltools::test::TempDir dir{"peltools-hashscript"};
};

TEST_F(HashScriptTest, StrongestOfferedAlgorithmWins) {
  const struct {
    Strings feat;
    CHashAlgorithm expected;
  } cases[] = {
      {{"HASH CRC32;MD5;SHA-1*;SHA-256;SHA-512;", "XCRC", "XMD5"}, CHashAlgorithm::SHA256()},
      {{"HASH SHA-512;SHA-1*"}, CHashAlgorithm::SHA512()},
      {{"XMD5", "XCRC"}, CHashAlgorithm::MD5()},
      {{"HASH CRC32*", "XSHA"}, CHashAlgorithm::SHA1()},
      {{"MDTM", "SIZE", "HASH"}, CHashAlgorithm::None()},
      {{"MDTM", "SIZE"}, CHashAlgorithm::None()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.feat.front());
    // A new logon: QUIT, then the next connection.
    server.Reply("221 bye");
    server.Reply("220 again");
    server.Reply("230 logged on");
    server.Reply("250 root");
    ASSERT_TRUE(client.Login(Logon()));
    Feat(c.feat);
    EXPECT_EQ(client.ServerHashAlgorithm(), c.expected);
  }
  server.Reply("221 bye");
  server.Reply("220 again");
  server.Reply("230 logged on");
  server.Reply("250 root");
  ASSERT_TRUE(client.Login(Logon()));
  server.Reply("502 no FEAT here");
  EXPECT_EQ(client.ServerHashAlgorithm(), CHashAlgorithm::None());
}

TEST_F(HashScriptTest, HashReplies) {
  const std::string sha = "c24859103d2635dbea8a717d21540b691b6f6ece9608ce8e2015807c95114a49";
  const struct {
    std::string reply;
    int result;
    CHashAlgorithm algorithm;
    std::string digest;
    std::uint64_t start, end;
  } cases[] = {
      {"213 SHA-256 0-100000 " + sha + " /a.bin", 0, CHashAlgorithm::SHA256(), sha, 0, 100000},
      {"213-Computing SHA-256 digest\r\n213 SHA-256 0-99 C24859103D2635DBEA8A717D21540B691B6F6"
       "ECE9608CE8E2015807C95114A49 a b.bin",
       0, CHashAlgorithm::SHA256(), sha, 0, 99},
      {"213 CRC32 5-9 af083b2d h.txt", 0, CHashAlgorithm::CRC32(), "af083b2d", 5, 9},
      {"213 CRC32 0-9 83b2d h.txt", 0, CHashAlgorithm::CRC32(), "00083b2d", 0, 9},
      {"213 SHA-256 0-100000 " + sha.substr(1) + " /a.bin", -1, CHashAlgorithm::None(), "", 0, 0},
      {"213 SHA-256 0-100000 " + sha.substr(1) + "g /a.bin", -1, CHashAlgorithm::None(), "", 0, 0},
      {"213 SHA-256 " + sha + " /a.bin", -1, CHashAlgorithm::None(), "", 0, 0},
      {"213 WHIRL 0-1 " + sha + " /a.bin", -1, CHashAlgorithm::None(), "", 0, 0},
      {"550 /a.bin: No such file", 1, CHashAlgorithm::None(), "", 0, 0},
      {"502 HASH?", 1, CHashAlgorithm::None(), "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    server.ReplyRaw(c.reply + "\r\n");
    CHashAlgorithm algorithm = CHashAlgorithm::None();
    std::string digest;
    std::uint64_t start = 7, end = 7;
    EXPECT_EQ(client.Hash("/a.bin", algorithm, digest, start, end), c.result);
    EXPECT_EQ(algorithm, c.algorithm);
    EXPECT_EQ(digest, c.digest);
    if (c.result == 0) {
      EXPECT_EQ(start, c.start);
      EXPECT_EQ(end, c.end);
    }
  }
  EXPECT_EQ(server.Commands().back(), "HASH /a.bin");
}

TEST_F(HashScriptTest, ExtendedCommandsAndTheirOffsets) {
  const struct {
    CHashAlgorithm algorithm;
    std::uint64_t start, end;
    std::string command;
    std::string reply;
    int result;
    std::string digest;
  } cases[] = {
      {CHashAlgorithm::SHA256(), 0, 0, "XSHA256 /a",
       "250-Computing SHA256 digest\r\n250 " + std::string(64, 'A'), 0, std::string(64, 'a')},
      {CHashAlgorithm::SHA1(), 0, 10, "XSHA1 /a 0 10", "250 " + std::string(40, 'b'), 0,
       std::string(40, 'b')},
      {CHashAlgorithm::MD5(), 5, 9, "XMD5 /a 5 9", "250 " + std::string(32, '1') + " /a", 0,
       std::string(32, '1')},
      {CHashAlgorithm::CRC32(), 0, 0, "XCRC /a", "250 3610A686", 0, "3610a686"},
      {CHashAlgorithm::CRC32(), 0, 0, "XCRC /a", "250 not a digest", -1, ""},
      {CHashAlgorithm::SHA512(), 0, 0, "XSHA512 /a", "550 /a: No such file", 1, ""},
  };
  // A name with spaces in quotes, as one argument.
  server.Reply("250 " + std::string(8, 'f'));
  std::string quoted;
  EXPECT_EQ(client.ExtendedHash(CHashAlgorithm::CRC32(), "/a b", quoted, 0, 5), 0);
  EXPECT_EQ(server.Commands().back(), "XCRC \"/a b\" 0 5");
  std::vector<std::string> features;
  Feat({"XSHA256", "XSHA512", "XSHA1", "XMD5", "XCRC"});
  ASSERT_TRUE(client.Features(features));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    server.ReplyRaw(c.reply + "\r\n");
    std::string digest;
    EXPECT_EQ(client.ExtendedHash(c.algorithm, "/a", digest, c.start, c.end), c.result);
    EXPECT_EQ(digest, c.digest);
    EXPECT_EQ(server.Commands().back(), c.command);
  }
}

// A server that announces RANG but hashes the whole file instead: the range
// it names is not the one asked, so its digest says nothing about the start,
// and RANG is reset so that the next RETR is not cut to the range.
TEST_F(HashScriptTest, HashThatIgnoresTheRangeIsNoDigestOfTheStart) {
  Feat({"HASH SHA-256*;MD5", "RANG STREAM"});
  server.Reply("350 Transferring byte range of 10 bytes starting from 0");
  server.Reply("213 SHA-256 0-100000 " + std::string(64, 'c') + " /a.bin");
  server.Reply("350 Reset byte transfer range");
  CHashAlgorithm algorithm = CHashAlgorithm::None();
  std::string digest;
  EXPECT_EQ(client.RemoteDigestOfStart("/a.bin", 10, algorithm, digest), -1);
  EXPECT_EQ(CommandsAfterLogon(), (Strings{"FEAT", "RANG 0 9", "HASH /a.bin", "RANG 1 0"}));

  // The range as asked, with its last byte or with the end after it.
  for (const std::string range : {"0-9", "0-10"}) {
    SCOPED_TRACE(range);
    server.Reply("350 ok");
    server.Reply("213 SHA-256 " + range + " " + std::string(64, 'd') + " /a.bin");
    server.Reply("350 reset");
    ASSERT_EQ(client.RemoteDigestOfStart("/a.bin", 10, algorithm, digest), 0);
    EXPECT_EQ(algorithm, CHashAlgorithm::SHA256());
    EXPECT_EQ(digest, std::string(64, 'd'));
  }
}

TEST_F(HashScriptTest, ModificationTimeTexts) {
  const struct {
    long long seconds;
    std::string command;
  } cases[] = {
      {1709649000, "MFMT 20240305143000 /a"},
      {0, "MFMT 19700101000000 /a"},
      {951782400, "MFMT 20000229000000 /a"},
      {4102444799, "MFMT 20991231235959 /a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    server.Reply("213 Modify=x; /a");
    EXPECT_EQ(client.SetRemoteModificationTime("/a", c.seconds), 0);
    EXPECT_EQ(server.Commands().back(), c.command);
  }
}

// A server whose digest is not that of the bytes it sent: the download
// fails, naming both digests and the algorithm, and the local file is
// removed, or kept when the host asked for it.
TEST_F(HashScriptTest, WrongDigestFailsTheDownload) {
  const std::string bytes = Payload(5000);
  const std::string wrong = std::string(63, '0') + "1";
  std::string right;
  const std::string sample = Local("sample");
  WriteFile(sample, bytes);
  ASSERT_TRUE(nsFTP::FileDigest(sample, CHashAlgorithm::SHA256(), right));
  client.SetVerifyTransfers(true);
  client.SetResumeMode(false);
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "removed");
    client.SetKeepMismatchedDownloads(keep);
    const std::string local = Local(keep ? "kept.bin" : "removed.bin");
    // The server keeps the Image type once set: TYPE goes out once.
    if (!keep) server.Reply("200 Type set to I");
    server.Reply("213 5000");
    if (!keep) Feat({"HASH SHA-256*;MD5", "SIZE"});
    server.Reply(server.PasvReply());
    server.Answer().Send("150 here").Data(bytes).Send("226 done");
    server.Reply("213 SHA-256 0-4999 " + wrong + " /a.bin");
    log.errors.clear();
    CReply reply;
    EXPECT_FALSE(client.DownloadFile("/a.bin", local, reply, false, kImage, true));
    EXPECT_TRUE(log.HasError("The SHA-256 digests differ: the server's is " + wrong +
                             ", the local file's " + right))
        << log.ErrorText();
    EXPECT_EQ(client.LastVerification().Outcome(), Outcome::Mismatch);
    EXPECT_EQ(client.LastVerification().RemoteDigest(), wrong);
    EXPECT_EQ(client.LastVerification().LocalDigest(), right);
    EXPECT_EQ(fs::exists(local), keep);
    if (keep) {
      EXPECT_EQ(ReadFile(local), bytes);
    }
  }
}

TEST_F(HashScriptTest, WrongDigestFailsTheUpload) {
  const std::string local = Local("up.bin");
  WriteFile(local, Payload(3000));
  client.SetVerifyTransfers(true);
  client.SetResumeMode(false);
  Feat({"XCRC", "XMD5"});
  server.Reply("200 Type set to I");
  server.Reply(server.PasvReply());
  server.Answer().Send("150 send").Upload().Send("226 stored");
  server.Reply("213 3000");
  server.Reply("250 " + std::string(32, 'e'));
  CReply reply;
  EXPECT_FALSE(client.UploadFile(local, "/up.bin", reply, false, kImage, true));
  EXPECT_TRUE(log.HasError("The MD5 digests differ: the server's is " + std::string(32, 'e')))
      << log.ErrorText();
  EXPECT_EQ(client.LastVerification().Outcome(), Outcome::Mismatch);
  const Strings commands = CommandsAfterLogon();
  EXPECT_EQ(commands.back(), "XMD5 /up.bin");
  EXPECT_EQ(fs::file_size(local), 3000u);
}

// Verification off (the default): no command is added to a download.
TEST_F(HashScriptTest, WithoutVerificationNothingChangesOnTheWire) {
  server.Reply("200 Type set to I");
  server.Reply("213 4");
  server.Reply(server.PasvReply());
  server.Answer().Send("150 here").Data("abcd").Send("226 done");
  CReply reply;
  ASSERT_TRUE(client.DownloadFile("/a.bin", Local("a.bin"), reply, false, kImage, true));
  EXPECT_EQ(CommandsAfterLogon(), (Strings{"TYPE I", "SIZE /a.bin", "PASV", "RETR /a.bin"}));
  EXPECT_EQ(client.LastVerification().Outcome(), Outcome::NotAsked);
}

// ---- Real servers -----------------------------------------------------------------

class HashServerTest : public ::testing::TestWithParam<FtpServerKind> {
 protected:
  HashServerTest() : client(new nsSocket::CBlockingSocket, 10, 65536, 0) {
    peltools::test::FtpServerConfig config;
    config.hash = true;
    server = peltools::test::MakeFtpServer(GetParam(), config);
    client.AttachObserver(&log);
  }

  void SetUp() override {
    PELTOOLS_START_FTP_SERVER(*server);
    ASSERT_TRUE(client.Login(
        CLogonInfo(server->Host(), server->Port(), server->User(), server->Password())))
        << server->Log();
  }

  bool Hashes() const { return GetParam() != FtpServerKind::Vsftpd; }
  std::string Local(const std::string& name) const { return (local.Path() / name).string(); }
  std::string Digest(const std::string& file, const CHashAlgorithm& algorithm) const {
    std::string digest;
    EXPECT_TRUE(nsFTP::FileDigest(file, algorithm, digest));
    return digest;
  }

  std::unique_ptr<peltools::test::AnyFtpServer> server;
  peltools::test::TempDir local{"peltools-hashsrv"};
  peltools::test::RecordingObserver log;
  CFTPClient client;
};

TEST_P(HashServerTest, EveryAlgorithmOfferedDigestsAsTheClientDoes) {
  if (!Hashes()) {
    EXPECT_EQ(client.ServerHashAlgorithm(), CHashAlgorithm::None());
    return;
  }
  const std::string bytes = Payload(300000);
  server->WriteFile("d/a b.bin", bytes);
  WriteFile(Local("copy"), bytes);
  WriteFile(Local("start"), bytes.substr(0, 1000));
  EXPECT_EQ(client.ServerHashAlgorithm(), CHashAlgorithm::SHA256());
  ASSERT_EQ(client.RepresentationType(kImage), 0);
  for (const CHashAlgorithm& algorithm :
       {CHashAlgorithm::SHA256(), CHashAlgorithm::SHA512(), CHashAlgorithm::SHA1(),
        CHashAlgorithm::MD5(), CHashAlgorithm::CRC32()}) {
    SCOPED_TRACE(algorithm.AsDisplayString());
    ASSERT_EQ(client.SelectHashAlgorithm(algorithm), 0) << log.replies.back();
    CHashAlgorithm named = CHashAlgorithm::None();
    std::string digest;
    std::uint64_t start = 1, end = 0;
    ASSERT_EQ(client.Hash(server->Remote("d/a b.bin"), named, digest, start, end), 0);
    EXPECT_EQ(named, algorithm);
    EXPECT_EQ(digest, Digest(Local("copy"), algorithm));
    EXPECT_EQ(start, 0u);
    if (GetParam() != FtpServerKind::Proftpd) continue;
    // ProFTPD's older commands, whole and from an offset to an end.
    ASSERT_EQ(client.ExtendedHash(algorithm, server->Remote("d/a b.bin"), digest), 0);
    EXPECT_EQ(digest, Digest(Local("copy"), algorithm));
    ASSERT_EQ(client.ExtendedHash(algorithm, server->Remote("d/a b.bin"), digest, 0, 1000), 0);
    EXPECT_EQ(digest, Digest(Local("start"), algorithm));
  }
  CHashAlgorithm algorithm = CHashAlgorithm::None();
  std::string digest;
  ASSERT_EQ(client.RemoteDigestOfStart(server->Remote("d/a b.bin"), 1000, algorithm, digest), 0)
      << log.ErrorText();
  EXPECT_EQ(digest, Digest(Local("start"), algorithm));
  EXPECT_EQ(client.RemoteDigest(server->Remote("missing"), algorithm, digest), 1);
}

TEST_P(HashServerTest, VerifiedDownloadsAndUploadsInBothModes) {
  const std::string bytes = Payload(2 * 1024 * 1024 + 17);
  server->WriteFile("src.bin", bytes);
  client.SetVerifyTransfers(true);
  client.SetResumeMode(false);
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    const std::string down = Local(passive ? "p.bin" : "a.bin");
    CReply reply;
    ASSERT_TRUE(client.DownloadFile(server->Remote("src.bin"), down, reply, false, kImage, passive))
        << log.ErrorText() << server->Log();
    EXPECT_EQ(ReadFile(down), bytes);
    const CTransferVerification& check = client.LastVerification();
    if (Hashes()) {
      EXPECT_EQ(check.Outcome(), Outcome::Verified);
      EXPECT_EQ(check.Algorithm(), CHashAlgorithm::SHA256());
      EXPECT_EQ(check.LocalDigest(), Digest(down, CHashAlgorithm::SHA256()));
    } else {
      EXPECT_EQ(check.Outcome(), Outcome::NotVerified);
      EXPECT_EQ(check.Reason(), "the server offers no hash");
    }
    const std::string up = passive ? "up-p.bin" : "up-a.bin";
    ASSERT_TRUE(client.UploadFile(down, server->Remote(up), reply, false, kImage, passive))
        << log.ErrorText() << server->Log();
    EXPECT_EQ(server->ReadFile(up), bytes);
    EXPECT_EQ(client.LastVerification().Outcome(),
              Hashes() ? Outcome::Verified : Outcome::NotVerified);
  }
  EXPECT_TRUE(log.errors.empty()) << log.ErrorText();
  // vsftpd: nothing but the one FEAT is added to the transfers.
  if (!Hashes()) {
    EXPECT_EQ(log.CommandsStartingWith("FEAT").size(), 1u);
    for (const std::string& c : log.commands) {
      EXPECT_TRUE(c.rfind("HASH", 0) != 0 && c.rfind("X", 0) != 0 && c.rfind("OPTS", 0) != 0) << c;
    }
  }
}

// Resume only on a matching start: a local start that is the server's is
// continued (REST, APPE); one that differs is replaced from the beginning,
// though size and time would have allowed the resume.
TEST_P(HashServerTest, ResumeOnlyOnAMatchingStart) {
  if (!Hashes()) GTEST_SKIP() << "vsftpd offers no hash: its resume is judged by size and time";
  const std::string bytes = Payload(500000);
  server->WriteFile("r.bin", bytes);
  peltools::test::SetFileTime(server->Home() / "r.bin", 1700000000);
  for (const bool matching : {true, false}) {
    SCOPED_TRACE(matching ? "matching start" : "other start");
    std::string start = bytes.substr(0, 200000);
    if (!matching) start[100] = static_cast<char>(start[100] ^ 1);
    const std::string down = Local(matching ? "m.bin" : "o.bin");
    WriteFile(down, start);
    log.commands.clear();
    CReply reply;
    ASSERT_TRUE(client.DownloadFile(server->Remote("r.bin"), down, reply, false, kImage, true))
        << log.ErrorText();
    EXPECT_EQ(ReadFile(down), bytes);
    EXPECT_EQ(log.CommandsStartingWith("REST").size(), matching ? 1u : 0u);

    const std::string up = matching ? "um.bin" : "uo.bin";
    server->WriteFile(up, start);
    peltools::test::SetFileTime(server->Home() / up, 2000000000);
    WriteFile(Local("whole"), bytes);
    peltools::test::SetFileTime(Local("whole"), 1700000000);
    log.commands.clear();
    ASSERT_TRUE(client.UploadFile(Local("whole"), server->Remote(up), reply, false, kImage, true))
        << log.ErrorText();
    EXPECT_EQ(server->ReadFile(up), bytes);
    EXPECT_EQ(log.CommandsStartingWith("APPE").size(), matching ? 1u : 0u);
    EXPECT_EQ(log.CommandsStartingWith("STOR").size(), matching ? 0u : 1u);
  }
}

TEST_P(HashServerTest, TimesKeptBothWays) {
  server->WriteFile("t.bin", Payload(1000));
  peltools::test::SetFileTime(server->Home() / "t.bin", 1709649000);
  client.SetKeepFileTimes(true);
  client.SetResumeMode(false);
  CReply reply;
  ASSERT_TRUE(
      client.DownloadFile(server->Remote("t.bin"), Local("t.bin"), reply, false, kImage, true));
  EXPECT_EQ(FileTime(Local("t.bin")), 1709649000);

  peltools::test::SetFileTime(Local("t.bin"), 1600000000);
  ASSERT_TRUE(
      client.UploadFile(Local("t.bin"), server->Remote("u.bin"), reply, false, kImage, true));
  // vsftpd offers no MFMT: the server's copy keeps the time of its upload.
  if (client.HasFeature("MFMT")) {
    EXPECT_EQ(FileTime(server->Home() / "u.bin"), 1600000000);
  } else {
    EXPECT_GT(FileTime(server->Home() / "u.bin"), 1600000000);
  }
  EXPECT_TRUE(log.errors.empty()) << log.ErrorText();
}

INSTANTIATE_TEST_SUITE_P(Servers, HashServerTest,
                         ::testing::Values(FtpServerKind::Proftpd, FtpServerKind::Pyftpdlib,
                                           FtpServerKind::Vsftpd),
                         peltools::test::FtpServerKindName());

// ProFTPD with mod_tls and mod_digest: the digests are asked over the
// protected control connection, the data over protected data connections.
TEST(HashTls, VerifiedTransfersOverTls) {
  peltools::test::TestCertificates certs;
  ASSERT_TRUE(certs.Made());
  peltools::test::TempDir logs("peltools-hashtls");
  peltools::test::FtpServerConfig config;
  config.hash = true;
  config.extra = {"LoadModule mod_tls.c",
                  "TLSEngine on",
                  "TLSRequired on",
                  "TLSProtocol TLSv1.2 TLSv1.3",
                  "TLSECCertificateFile " + certs.HostFile("good.pem"),
                  "TLSECCertificateKeyFile " + certs.HostKey(),
                  "TLSVerifyClient off",
                  "TLSLog " + peltools::test::HostPath(logs.Path() / "tls.log")};
  auto server = peltools::test::MakeFtpServer(FtpServerKind::Proftpd, config);
  PELTOOLS_START_FTP_SERVER(*server);
  CFTPClient client(new nsSocket::CBlockingSocket, 10, 65536, 0);
  peltools::test::RecordingObserver log;
  client.AttachObserver(&log);
  CLogonInfo info(server->Host(), server->Port(), server->User(), server->Password());
  nsFTP::CTlsSettings tls(nsFTP::CTlsSettings::Mode::Explicit);
  tls.SetCaFile(certs.CaFile());
  info.SetTls(tls);
  ASSERT_TRUE(client.Login(info)) << log.ErrorText() << server->Log();
  client.SetVerifyTransfers(true);
  const std::string bytes = Payload(700000);
  server->WriteFile("s.bin", bytes);
  peltools::test::TempDir local("peltools-hashtls-local");
  const std::string down = (local.Path() / "s.bin").string();
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    CReply reply;
    ASSERT_TRUE(client.DownloadFile(server->Remote("s.bin"), down, reply, false, kImage, passive))
        << log.ErrorText();
    EXPECT_TRUE(client.LastVerification().IsVerified());
    ASSERT_TRUE(
        client.UploadFile(down, server->Remote(passive ? "p" : "a"), reply, false, kImage, passive))
        << log.ErrorText();
    EXPECT_TRUE(client.LastVerification().IsVerified());
    ASSERT_TRUE(fs::remove(down));
  }
}

}  // namespace
