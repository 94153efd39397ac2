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
// On Windows (under wine) the test starts the same Linux program through
// CreateProcessW, with the Unix names of its folders (WineHost.h). Such a
// child can be neither waited for nor signalled from here, so it reports its
// port in a ready file and ends when a stop file appears, removing the ready
// file; Stop() waits for that.
#pragma once

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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
    if (options_.anonymous) {
      args.insert(args.end(), {"--anonymous-home", HostPath(AnonymousHome()), "--anonymous-perm",
                               options_.anonymousPerm});
    }
    if (!options_.certFile.empty()) {
      args.insert(args.end(), {"--certfile", options_.certFile, "--keyfile", options_.keyFile});
      if (options_.tlsOptional) args.push_back("--tls-optional");
    }
#if defined(_WIN32)
    return StartHosted(args);
  }

  /// Ends the server: creates the stop file and waits (up to 5 s) until the
  /// server has removed its ready file.
  void Stop() {
    if (!running_) return;
    WriteFile(dir_.Path() / "stop", "stop\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::filesystem::exists(ReadyPath()) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    running_ = false;
  }

  bool Running() const {
    return running_;
  }
#else
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string errPath = (dir_.Path() / "stderr.txt").string();

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return ::testing::AssertionFailure() << "pipe failed";
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
      ::close(out[0]);
      ::close(out[1]);
      return ::testing::AssertionFailure() << "fork failed";
    }
    if (pid == 0) {
      // Only async-signal-safe calls until exec.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      ::dup2(out[1], 1);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err >= 0) ::dup2(err, 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    pid_ = pid;

    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (text.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{out[0], POLLIN, 0};
      const int n = ::poll(&p, 1, static_cast<int>(left.count()));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      char buffer[256];
      const ssize_t got = ::read(out[0], buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    unsigned port = 0;
    if (std::sscanf(text.c_str(), "READY %u", &port) != 1 || port == 0 || port > 65535) {
      Stop();
      return ::testing::AssertionFailure() << "FTP server did not start: " << text << "\n"
                                           << peltools::test::ReadFile(errPath) << Log();
    }
    port_ = static_cast<unsigned short>(port);
    return ::testing::AssertionSuccess();
  }

  /// Ends the server: SIGTERM, then SIGKILL if it lingers; always reaped.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_ || (r < 0 && errno == ECHILD)) break;
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
  }

  bool Running() const {
    return pid_ > 0;
  }
  pid_t Pid() const {
    return pid_;
  }
#endif
  const std::string& Host() const {
    return options_.host;
  }
  unsigned short Port() const {
    return port_;
  }
  const std::string& User() const {
    return options_.user;
  }
  const std::string& Password() const {
    return options_.password;
  }
  /// The user's home folder ("/" on the server).
  std::filesystem::path Home() const {
    return dir_.Path() / "home";
  }
  /// The anonymous user's home folder.
  std::filesystem::path AnonymousHome() const {
    return dir_.Path() / "anonymous";
  }
  /// What the server logged so far.
  std::string Log() const {
    return peltools::test::ReadFile(LogPath());
  }

 private:
  std::filesystem::path LogPath() const {
    return dir_.Path() / "server.log";
  }

#if defined(_WIN32)
  std::filesystem::path ReadyPath() const {
    return dir_.Path() / "ready";
  }

  // Starts the Linux server through wine's host and waits (up to 20 s) for
  // its ready file.
  ::testing::AssertionResult StartHosted(std::vector<std::string> args) {
    std::error_code ignored;
    std::filesystem::remove(dir_.Path() / "stop", ignored);
    args.insert(args.end(), {"--ready-file", HostPath(ReadyPath()), "--stop-file",
                             HostPath(dir_.Path() / "stop")});
    std::string error;
    if (!StartHostProgram(args, dir_.Path() / "stderr.txt", error))
      return ::testing::AssertionFailure() << "FTP server did not start: " << error;
    running_ = true;
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      text = ReadFile(ReadyPath());
      if (text.find('\n') != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    unsigned port = 0;
    if (std::sscanf(text.c_str(), "READY %u", &port) != 1 || port == 0 || port > 65535) {
      Stop();
      return ::testing::AssertionFailure() << "FTP server did not start: " << text << "\n"
                                           << ReadFile(dir_.Path() / "stderr.txt") << Log();
    }
    port_ = static_cast<unsigned short>(port);
    return ::testing::AssertionSuccess();
  }
#endif

  FtpServerOptions options_;
  TempDir dir_{"peltools-ftp"};
#if defined(_WIN32)
  bool running_ = false;
#else
  pid_t pid_ = -1;
#endif
  unsigned short port_ = 0;
};

}  // namespace peltools::test
