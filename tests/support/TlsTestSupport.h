// Test support for FTP over TLS: certificates made with the openssl command,
// vsftpd with TLS on a loopback port, and a relay that records what a client
// sends over the wire.
//
//   peltools::test::TestCertificates certs;          // CA, good, expired, ...
//   ASSERT_TRUE(certs.Made());
//   auto vsftpd = peltools::test::MakeTlsVsftpd(certs.Path("good.pem"), certs.Key());
//   PELTOOLS_START_FTP_SERVER(*vsftpd);
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/FtpServer.h"
#include "support/FtpServers.h"
#include "support/Loopback.h"

namespace peltools::test {

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// The certificates of tests/support/make-test-certificates.sh in a
/// temporary folder: ca.pem, good.pem, expired.pem, wrongname.pem,
/// selfsigned.pem, all for server.key; server.pin holds the key's pin.
class TestCertificates {
 public:
  TestCertificates() {
    const std::string script =
        (SourceDir() / "tests" / "support" / "make-test-certificates.sh").string();
    const std::string command = "bash '" + script + "' '" + dir_.Path().string() + "'";
    made_ = !dir_.Path().empty() && std::system(command.c_str()) == 0;
  }
  bool Made() const { return made_; }
  std::string Path(const std::string& name) const { return (dir_.Path() / name).string(); }
  std::string Key() const { return Path("server.key"); }
  std::string CaFile() const { return Path("ca.pem"); }
  /// "sha256//<base64>" of the server key.
  std::string Pin() const { return "sha256//" + ReadWholeFile(dir_.Path() / "server.pin"); }

 private:
  TempDir dir_{"peltools-certs"};
  bool made_ = false;
};

/// vsftpd (FtpServers.h) serving its anonymous user over TLS only: logons
/// and data connections must use TLS and every data connection must resume
/// the control connection's TLS session. Implicit TLS when asked.
inline std::unique_ptr<VsftpdServer> MakeTlsVsftpd(const std::string& certFile,
                                                   const std::string& keyFile,
                                                   bool implicit = false) {
  FtpServerConfig config = VsftpdServer::Defaults();
  config.extra = {"ssl_enable=YES",
                  "allow_anon_ssl=YES",
                  "force_anon_logins_ssl=YES",
                  "force_anon_data_ssl=YES",
                  "require_ssl_reuse=YES",
                  "ssl_ciphers=HIGH",
                  "rsa_cert_file=" + certFile,
                  "rsa_private_key_file=" + keyFile};
  if (implicit) config.extra.push_back("implicit_ssl=YES");
  return std::make_unique<VsftpdServer>(config);
}

/// ProFTPD (FtpServers.h) with mod_tls: its named user must log on over
/// TLS and data connections must be protected. protocols: its TLSProtocol
/// line ("TLSv1.2 TLSv1.3"); options: its TLSOptions line, "" for none
/// (ProFTPD's default: data connections must resume the control
/// connection's session).
inline std::unique_ptr<ProftpdServer> MakeTlsProftpd(const std::string& certFile,
                                                     const std::string& keyFile,
                                                     const std::string& tlsLog,
                                                     const std::string& protocols,
                                                     const std::string& options) {
  FtpServerConfig config;
  config.extra = {"LoadModule mod_tls.c",
                  "TLSEngine on",
                  "TLSRequired on",
                  "TLSProtocol " + protocols,
                  "TLSECCertificateFile " + certFile,
                  "TLSECCertificateKeyFile " + keyFile,
                  "TLSVerifyClient off",
                  "TLSLog " + tlsLog};
  if (!options.empty()) config.extra.push_back("TLSOptions " + options);
  return std::make_unique<ProftpdServer>(config);
}

/// A Python script that prints "READY <port>" once it listens (such as
/// tests/support/hostile_tls_ftp.py), run with Debian's python3 and ended
/// by its PID.
class ScriptServer {
 public:
  explicit ScriptServer(std::vector<std::string> args) : args_(std::move(args)) {}
  ~ScriptServer() { Stop(); }
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  ::testing::AssertionResult Start() {
    std::vector<std::string> args = {"/usr/bin/python3", "-u"};
    args.insert(args.end(), args_.begin(), args_.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return ::testing::AssertionFailure() << "pipe failed";
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return ::testing::AssertionFailure() << "fork failed";
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      ::dup2(out[1], 1);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    pid_ = pid;
    std::string text;
    char c = 0;
    pollfd p{out[0], POLLIN, 0};
    while (text.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0 &&
           ::read(out[0], &c, 1) == 1)
      text += c;
    ::close(out[0]);
    unsigned port = 0;
    if (std::sscanf(text.c_str(), "READY %u", &port) != 1 || port == 0 || port > 65535) {
      Stop();
      return ::testing::AssertionFailure() << "script did not start: " << text;
    }
    port_ = static_cast<unsigned short>(port);
    return ::testing::AssertionSuccess();
  }

  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  unsigned short Port() const { return port_; }

 private:
  std::vector<std::string> args_;
  pid_t pid_ = -1;
  unsigned short port_ = 0;
};

/// A TCP relay on 127.0.0.1 to target: serves one client connection at a
/// time and records every byte the client sends. Only the control
/// connection passes it: use active data connections behind it.
class RecordingRelay {
 public:
  RecordingRelay(std::string targetHost, unsigned short targetPort)
      : targetHost_(std::move(targetHost)), targetPort_(targetPort) {
    listener_ = ListenOnLoopback("127.0.0.1", 0, &port_);
    if (listener_ >= 0) thread_ = std::thread([this] { Run(); });
  }
  ~RecordingRelay() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  RecordingRelay(const RecordingRelay&) = delete;
  RecordingRelay& operator=(const RecordingRelay&) = delete;

  unsigned short Port() const { return port_; }
  std::string FromClient() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fromClient_;
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(targetPort_);
      ::inet_pton(AF_INET, targetHost_.c_str(), &a.sin_addr);
      if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) Pump(client, server);
      ::close(server);
      ::close(client);
    }
  }

  void Pump(int client, int server) {
    char buffer[16384];
    while (!stop_) {
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(p, 2, 50) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t n = ::recv(p[i].fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        if (i == 0) {
          std::lock_guard<std::mutex> lock(mutex_);
          fromClient_.append(buffer, static_cast<std::size_t>(n));
        }
        const int to = i == 0 ? server : client;
        for (ssize_t sent = 0; sent < n;) {
          const ssize_t s =
              ::send(to, buffer + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
          if (s <= 0) return;
          sent += s;
        }
      }
    }
  }

  std::string targetHost_;
  unsigned short targetPort_;
  int listener_ = -1;
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::string fromClient_;
};

}  // namespace peltools::test
