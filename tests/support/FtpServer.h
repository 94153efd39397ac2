// A real FTP server for tests: Debian's pyftpdlib, started on a loopback
// address with a user, a password and a temporary home folder.
//
//   peltools::test::FtpServer server;              // user "tester", password "secret"
//   ASSERT_TRUE(server.Start());                    // waits until it accepts connections
//   nsFTP::CLogonInfo info(server.Host(), server.Port(), server.User(), server.Password());
//   ... files appear under server.Home() ...
//   // the destructor stops the server (by its PID) and removes the folders
//
// The server process dies with the test process (PR_SET_PDEATHSIG), so a
// crashing test leaves no server behind. Its log is in Log(), for failure
// messages.
//
// On Windows (under wine) the test starts the same Linux program, handing it
// the Unix names of its folders (WineHost.h); Process.h follows its output
// and ends it there.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Process.h"
#include "support/SourceDir.h"
#include "support/TestFiles.h"
#include "support/WineHost.h"

namespace peltools::test {

struct FtpServerOptions {
  /// Loopback address to listen on (127.0.0.N, or "::1").
  std::string host = "127.0.0.1";
  /// 0 picks a free port; ports below 1024 need root.
  unsigned short port = 0;
  std::string user = "tester";
  std::string password = "secret";
  /// pyftpdlib permissions of the user: e l r a d f m w M T.
  std::string perm = "elradfmwMT";
  /// Serve the anonymous user too, from AnonymousHome().
  bool anonymous = false;
  std::string anonymousPerm = "elr";
  /// A PEM certificate and its key: the server speaks FTP over TLS (AUTH
  /// TLS) and, unless tlsOptional, refuses logons and data connections
  /// without it.
  std::string certFile;
  std::string keyFile;
  bool tlsOptional = false;
  /// Bytes per second the server sends data at; 0 for no limit.
  unsigned sendRate = 0;
  /// Offer HASH (SHA-256, SHA-512, SHA-1 selected at first, MD5, CRC32), OPTS
  /// HASH and RANG: a digest command of the test script's own, beside
  /// ProFTPD's mod_digest.
  bool hash = false;
  /// A command the server is started through, such as
  /// {"/usr/sbin/ip", "netns", "exec", "NAME"} for a network namespace of
  /// the test's own (it must exec the server, so that its PID is the
  /// server's). Empty: started directly.
  std::vector<std::string> launcher;
};

class FtpServer {
 public:
  explicit FtpServer(FtpServerOptions options = {}) : options_(std::move(options)) {}
  ~FtpServer() { Stop(); }
  FtpServer(const FtpServer&) = delete;
  FtpServer& operator=(const FtpServer&) = delete;

  /// Starts the server and waits (up to 20 s) until it listens.
  ::testing::AssertionResult Start() {
    if (Running()) return ::testing::AssertionSuccess();
    if (dir_.Path().empty()) return ::testing::AssertionFailure() << "no temporary folder";
    std::filesystem::create_directories(Home());
    std::filesystem::create_directories(AnonymousHome());

    const std::string script =
        (SourceDir() / "tests" / "support" / "ftpserver.py").generic_string();
    std::vector<std::string> args = {"/usr/bin/python3",
                                     "-u",
                                     script,
                                     "--host",
                                     options_.host,
                                     "--port",
                                     std::to_string(options_.port),
                                     "--user",
                                     options_.user,
                                     "--password",
                                     options_.password,
                                     "--home",
                                     HostPath(Home()),
                                     "--perm",
                                     options_.perm,
                                     "--log",
                                     HostPath(LogPath())};
    if (options_.sendRate != 0) {
      args.insert(args.end(), {"--send-rate", std::to_string(options_.sendRate)});
    }
    if (options_.hash) args.push_back("--hash");
    if (options_.anonymous) {
      args.insert(args.end(), {"--anonymous-home", HostPath(AnonymousHome()), "--anonymous-perm",
                               options_.anonymousPerm});
    }
    if (!options_.certFile.empty()) {
      args.insert(args.end(), {"--certfile", options_.certFile, "--keyfile", options_.keyFile});
      if (options_.tlsOptional) args.push_back("--tls-optional");
    }
    const std::string errPath = (dir_.Path() / "stderr.txt").string();
    ProcessOptions start;
    start.out = Stream::Pipe();
    start.err = Stream::File(errPath);
    args.insert(args.begin(), options_.launcher.begin(), options_.launcher.end());
    const std::string program = args.front();
    args.erase(args.begin());
    if (!process_.Start(program, args, start))
      return ::testing::AssertionFailure() << "FTP server did not start: " << process_.Error();
    started_ = true;
    process_.WaitForOutput("\n", std::chrono::seconds(20));
    const std::string text = process_.Output();
    unsigned port = 0;
    if (std::sscanf(text.c_str(), "READY %u", &port) != 1 || port == 0 || port > 65535) {
      Stop();
      return ::testing::AssertionFailure() << "FTP server did not start: " << text << "\n"
                                           << peltools::test::ReadFile(errPath) << Log();
    }
    port_ = static_cast<unsigned short>(port);
    return ::testing::AssertionSuccess();
  }

  /// Ends the server: SIGTERM, then SIGKILL if it lingers; always reaped
  /// (Process.h says how on Windows).
  void Stop() {
    if (!started_) return;
    process_.Stop(std::chrono::seconds(5));
    started_ = false;
  }

  bool Running() const { return started_; }
  long Pid() const { return process_.Id(); }
  const std::string& Host() const { return options_.host; }
  unsigned short Port() const { return port_; }
  const std::string& User() const { return options_.user; }
  const std::string& Password() const { return options_.password; }
  /// The user's home folder ("/" on the server).
  std::filesystem::path Home() const { return dir_.Path() / "home"; }
  /// The anonymous user's home folder.
  std::filesystem::path AnonymousHome() const { return dir_.Path() / "anonymous"; }
  /// What the server logged so far.
  std::string Log() const { return peltools::test::ReadFile(LogPath()); }

 private:
  std::filesystem::path LogPath() const { return dir_.Path() / "server.log"; }

  FtpServerOptions options_;
  TempDir dir_{"peltools-ftp"};
  Process process_;
  bool started_ = false;
  unsigned short port_ = 0;
};

}  // namespace peltools::test
