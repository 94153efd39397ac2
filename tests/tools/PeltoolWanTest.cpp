// peltool over an emulated wide-area link: pyftpdlib in one network
// namespace, peltool in another, joined by vde2's wirefilter (delay, loss,
// bandwidth) with nftables cutting the link for outages. Each test runs
// inside tests/support/wan-link.sh, which makes the link (with the figures
// that CMake gives the test) and removes it afterwards; run any other way,
// or where the link cannot be made, the tests skip and say why.
//
// Outages and time-outs are shorter than on a real mobile link (seconds
// instead of half a minute) where the behaviour is the same: what counts is
// an outage longer than the time-out, or shorter than the idle time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/FtpServer.h"
#include "support/TestFiles.h"
#include "tools/RunTool.h"

namespace {

namespace fs = std::filesystem;
using peltools::test::ReadFile;
using peltools::test::RunResult;
using peltools::test::WriteFile;
using Clock = std::chrono::steady_clock;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string IpCommand() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip"}) {
    if (fs::exists(path)) return path;
  }
  return "ip";
}

// Bytes that no run of a pattern could hide a shifted or repeated block in.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xff);
  return bytes;
}

std::uintmax_t SizeOr0(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

class PeltoolWan : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = Env("PELTOOLS_WAN_UNAVAILABLE"); !why.empty()) {
      GTEST_SKIP() << why;
    }
    serverNs_ = Env("PELTOOLS_WAN_SERVER_NS");
    clientNs_ = Env("PELTOOLS_WAN_CLIENT_NS");
    if (serverNs_.empty() || clientNs_.empty()) {
      GTEST_SKIP() << "runs on the emulated link only: tests/support/wan-link.sh -- "
                      "PeltoolWanTest (ctest -L wan)";
    }
    peltools::test::FtpServerOptions options;
    options.host = Env("PELTOOLS_WAN_SERVER_ADDR");
    options.port = 2121;
    options.launcher = {IpCommand(), "netns", "exec", serverNs_};
    server_ = std::make_unique<peltools::test::FtpServer>(options);
    ASSERT_TRUE(server_->Start());
  }

  std::string Url(const std::string& path) const {
    return "ftp://" + server_->User() + "@" + server_->Host() + ":" +
           std::to_string(server_->Port()) + "/" + path;
  }

  // peltool in the client's namespace, in the test's folder.
  peltools::test::Child Start(std::vector<std::string> args) {
    args.insert(args.begin(), {"netns", "exec", clientNs_, PELTOOL_EXE});
    return peltools::test::startProgram(IpCommand(), args, dir_.Path().string(),
                                        {"PELTOOL_FTP_PASSWORD=" + server_->Password()});
  }
  RunResult Run(std::vector<std::string> args) { return Start(std::move(args)).finish(); }

  // Cuts the link (on), heals it (off), or drops connections made to the
  // client (drop-incoming).
  void Partition(const std::string& how) {
    const RunResult r = peltools::test::runProgram(
        "/bin/bash", {Env("PELTOOLS_WAN_LINK"), "partition", how}, dir_.Path().string());
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // Waits (at most limit) until path holds at least bytes.
  static bool WaitForBytes(const fs::path& path, std::uintmax_t bytes, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (SizeOr0(path) >= bytes) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  fs::path Local(const std::string& name) const { return dir_.Path() / name; }

  std::string serverNs_;
  std::string clientNs_;
  peltools::test::TempDir dir_{"peltool-wan"};
  std::unique_ptr<peltools::test::FtpServer> server_;
};

// On a slow link an upload's last blocks sit in the kernel's queue for far
// longer than a time-out after the last write: the upload waits for them to
// reach the server, as long as they keep moving, and the server's file is
// the whole file.
TEST_F(PeltoolWan, SlowUploadArrivesWhole) {
  const std::string data = RandomBytes(256 * 1024, 1);
  WriteFile(Local("survey.bin"), data);
  const auto start = Clock::now();
  const RunResult r =
      Run({"ftp", "put", "survey.bin", Url("survey.bin"), "--quiet", "--timeout", "2"});
  const auto took = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start);
  ASSERT_EQ(r.status, 0) << r.err << server_->Log();
  EXPECT_EQ(ReadFile(server_->Home() / "survey.bin"), data);
  // The link's rate makes the upload take many time-outs: it was the case.
  EXPECT_GT(took.count(), 4) << "the link was not slow";
}

// An outage shorter than the idle time-out is ridden out: the download ends
// complete, in one run, without a retry.
TEST_F(PeltoolWan, OutageShorterThanTheIdleTimeoutIsRiddenOut) {
  const std::string data = RandomBytes(600 * 1024, 2);
  WriteFile(server_->Home() / "scan.bin", data);
  peltools::test::Child get = Start({"ftp", "get", Url("scan.bin"), "got.bin", "--quiet",
                                     "--timeout", "2", "--idle-timeout", "40", "--retry", "0"});
  ASSERT_TRUE(WaitForBytes(Local("got.bin.part"), 64 * 1024, std::chrono::seconds(60)))
      << get.finish().err;
  Partition("on");
  std::this_thread::sleep_for(std::chrono::seconds(8));
  Partition("off");
  const RunResult r = get.finish(std::chrono::minutes(3));
  ASSERT_EQ(r.status, 0) << r.err << server_->Log();
  EXPECT_EQ(ReadFile(Local("got.bin")), data);
  EXPECT_FALSE(fs::exists(Local("got.bin.part")));
  // One transfer: the server saw a single RETR.
  const std::string log = server_->Log();
  EXPECT_EQ(log.find("<- RETR"), log.rfind("<- RETR")) << log;
}

// An outage longer than the idle time-out (here the same as the time-out,
// as a host's default is) fails the download as a lost connection: exit 3,
// LOCAL as it was, what arrived kept in LOCAL.part, and a second run with
// --resume completes the file from there.
TEST_F(PeltoolWan, OutageLongerThanTheIdleTimeoutKeepsWhatArrived) {
  const std::string data = RandomBytes(600 * 1024, 3);
  WriteFile(server_->Home() / "scan.bin", data);
  WriteFile(Local("got.bin"), "yesterday's survey");
  peltools::test::Child get = Start({"ftp", "get", Url("scan.bin"), "got.bin", "--quiet",
                                     "--timeout", "2", "--idle-timeout", "2", "--retry", "0"});
  ASSERT_TRUE(WaitForBytes(Local("got.bin.part"), 64 * 1024, std::chrono::seconds(60)))
      << get.finish().err;
  Partition("on");
  const RunResult r = get.finish(std::chrono::minutes(2));
  Partition("off");
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("run again with --resume to continue"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("disc space"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(Local("got.bin")), "yesterday's survey");
  const std::string part = ReadFile(Local("got.bin.part"));
  ASSERT_GE(part.size(), 64u * 1024u);
  EXPECT_EQ(part, data.substr(0, part.size()));

  const RunResult again = Run({"ftp", "get", Url("scan.bin"), "got.bin", "--quiet", "--resume"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(ReadFile(Local("got.bin")), data);
  EXPECT_FALSE(fs::exists(Local("got.bin.part")));
  const std::string log = server_->Log();
  EXPECT_NE(log.find("<- REST " + std::to_string(part.size())), std::string::npos) << log;
}

// --retry does the second run by itself: after the outage it logs on again
// and continues from what arrived; each retry is said on standard error.
TEST_F(PeltoolWan, RetryContinuesAfterAnOutage) {
  const std::string data = RandomBytes(600 * 1024, 4);
  WriteFile(server_->Home() / "scan.bin", data);
  peltools::test::Child get = Start({"ftp", "get", Url("scan.bin"), "got.bin", "--quiet",
                                     "--timeout", "2", "--idle-timeout", "2", "--retry", "5"});
  ASSERT_TRUE(WaitForBytes(Local("got.bin.part"), 64 * 1024, std::chrono::seconds(60)))
      << get.finish().err;
  Partition("on");
  std::this_thread::sleep_for(std::chrono::seconds(5));
  Partition("off");
  const RunResult r = get.finish(std::chrono::minutes(3));
  ASSERT_EQ(r.status, 0) << r.err << server_->Log();
  EXPECT_NE(r.err.find("retry 1 of 5"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(Local("got.bin")), data);
  EXPECT_FALSE(fs::exists(Local("got.bin.part")));
  EXPECT_NE(server_->Log().find("<- REST "), std::string::npos) << "continued, not restarted";
}

// In active mode the server connects to the client; a firewall in front of
// the client that drops those connections is named as such, with the way
// out, instead of a bare time-out.
TEST_F(PeltoolWan, ActiveModeBlockedByAFirewallIsNamed) {
  WriteFile(server_->Home() / "scan.bin", "bytes");
  Partition("drop-incoming");
  const RunResult r = Run({"ftp", "get", Url("scan.bin"), "got.bin", "--active", "--quiet",
                           "--timeout", "3", "--retry", "0"});
  Partition("accept-incoming");
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("the server did not open the data connection (active mode): a firewall "
                       "may block it; try --passive"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(Local("got.bin")));
  // Passive mode, the way out, works on the same link.
  const RunResult passive = Run({"ftp", "get", Url("scan.bin"), "got.bin", "--quiet"});
  EXPECT_EQ(passive.status, 0) << passive.err;
  EXPECT_EQ(ReadFile(Local("got.bin")), "bytes");
}

}  // namespace
