// Test support for FTP over TLS: certificates made with the openssl command,
// vsftpd with TLS on a loopback port, and a relay that records what a client
// sends over the wire.
//
//   peltools::test::TestCertificates certs;          // CA, good, expired, ...
//   ASSERT_TRUE(certs.Made());
//   peltools::test::VsftpdTlsServer vsftpd(certs.Path("good.pem"), certs.Key());
//   ASSERT_TRUE(vsftpd.Start());
//   ... log on as "anonymous" to vsftpd.Host():vsftpd.Port(), uploads go to
//   /incoming ...
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/FtpServer.h"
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

/// vsftpd serving the anonymous user over TLS only: logons and data
/// connections must use TLS and every data connection must resume the
/// control connection's TLS session. Implicit TLS when asked.
class VsftpdTlsServer {
 public:
  VsftpdTlsServer(std::string certFile, std::string keyFile, bool implicit = false)
      : cert_(std::move(certFile)), key_(std::move(keyFile)), implicit_(implicit) {}
  ~VsftpdTlsServer() { Stop(); }
  VsftpdTlsServer(const VsftpdTlsServer&) = delete;
  VsftpdTlsServer& operator=(const VsftpdTlsServer&) = delete;

  static std::string Binary() {
    if (const char* b = std::getenv("PELTOOLS_VSFTPD"); b != nullptr && *b != '\0') return b;
    return "/usr/sbin/vsftpd";
  }

  ::testing::AssertionResult Start() {
    namespace fs = std::filesystem;
    if (::access(Binary().c_str(), X_OK) != 0)
      return ::testing::AssertionFailure() << "no vsftpd at " << Binary();
    const passwd* ftp = ::getpwnam("ftp");
    if (ftp == nullptr) return ::testing::AssertionFailure() << "no user 'ftp' for vsftpd";
    // vsftpd refuses a writable anonymous root: uploads go to /incoming.
    fs::create_directories(Root() / "incoming");
    fs::create_directories(dir_.Path() / "empty");
    fs::permissions(dir_.Path(), fs::perms(0755));
    fs::permissions(Root(), fs::perms(0755));
    if (::chown((Root() / "incoming").c_str(), ftp->pw_uid, ftp->pw_gid) != 0)
      return ::testing::AssertionFailure() << "cannot hand /incoming to 'ftp'";

    unsigned short port = 0;
    const int probe = ListenOnLoopback(host_, 0, &port);
    if (probe < 0) return ::testing::AssertionFailure() << "no free port";
    ::close(probe);
    port_ = port;

    std::ofstream conf(dir_.Path() / "vsftpd.conf");
    conf << "listen=YES\nlisten_address=" << host_ << "\nlisten_port=" << port_
         << "\nbackground=NO\nnopriv_user=nobody\nftp_username=ftp\nsecure_chroot_dir="
         << (dir_.Path() / "empty").string()
         << "\nanonymous_enable=YES\nanon_root=" << Root().string()
         << "\nno_anon_password=NO\nlocal_enable=NO\nwrite_enable=YES\nanon_upload_enable=YES\n"
            "anon_mkdir_write_enable=YES\nanon_other_write_enable=YES\nanon_umask=022\n"
            "pasv_enable=YES\nport_enable=YES\nconnect_from_port_20=NO\nseccomp_sandbox=NO\n"
            "log_ftp_protocol=YES\nvsftpd_log_file="
         << LogPath().string()
         << "\nxferlog_enable=YES\nssl_enable=YES\nallow_anon_ssl=YES\n"
            "force_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\nrequire_ssl_reuse=YES\n"
            "ssl_ciphers=HIGH\nrsa_cert_file="
         << cert_ << "\nrsa_private_key_file=" << key_ << "\n";
    if (implicit_) conf << "implicit_ssl=YES\n";
    conf.close();

    const std::string binary = Binary();
    const std::string confPath = (dir_.Path() / "vsftpd.conf").string();
    const std::string errPath = (dir_.Path() / "stderr.txt").string();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return ::testing::AssertionFailure() << "fork failed";
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err >= 0) {
        ::dup2(err, 1);
        ::dup2(err, 2);
      }
      ::execl(binary.c_str(), binary.c_str(), confPath.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    pid_ = pid;
    // Ready once it accepts connections.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port_);
      ::inet_pton(AF_INET, host_.c_str(), &a.sin_addr);
      const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      ::close(fd);
      if (up) return ::testing::AssertionSuccess();
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return ::testing::AssertionFailure()
               << "vsftpd ended: " << ReadWholeFile(errPath) << ReadWholeFile(LogPath());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    return ::testing::AssertionFailure() << "vsftpd did not listen: " << ReadWholeFile(errPath);
  }

  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  const std::string& Host() const { return host_; }
  unsigned short Port() const { return port_; }
  /// "/" of the anonymous user; "/incoming" in it takes uploads.
  std::filesystem::path Root() const { return dir_.Path() / "root"; }
  std::string Log() const { return ReadWholeFile(LogPath()); }

 private:
  std::filesystem::path LogPath() const { return dir_.Path() / "vsftpd.log"; }

  std::string cert_;
  std::string key_;
  bool implicit_;
  std::string host_ = "127.0.0.1";
  unsigned short port_ = 0;
  TempDir dir_{"peltools-vsftpd"};
  pid_t pid_ = -1;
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
