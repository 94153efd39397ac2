// Test support for FTP over TLS: certificates made with the openssl command,
// vsftpd and ProFTPD with TLS on a loopback port, a scripted Python server,
// and a relay that records what a client sends over the wire. The same on
// Linux and on Windows (under wine), where the openssl command, bash and
// Python are the Linux programs, started through Process.h and handed the
// Unix names of the files (HostFile, WineHost.h).
//
//   peltools::test::TestCertificates certs;          // CA, good, expired, ...
//   ASSERT_TRUE(certs.Made());
//   options.certFile = certs.HostFile("good.pem");   // for a Linux program
//   client.SetCaFile(certs.CaFile());                // for the library
//   auto vsftpd = peltools::test::MakeTlsVsftpd(certs.HostFile("good.pem"), certs.HostKey());
//   PELTOOLS_START_FTP_SERVER(*vsftpd);              // skips on Windows, with the reason
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/FtpServer.h"
#include "support/FtpServers.h"
#include "support/Loopback.h"
#include "support/Process.h"
#include "support/SourceDir.h"
#include "support/TestFiles.h"
#include "support/WineHost.h"

namespace peltools::test {

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  return ReadFile(path);
}

/// Runs command with Linux's /bin/sh (the Linux program under wine too),
/// its output on the test's; true when it ended with status 0 within the
/// time-out. Names in command must be Linux names (HostPath).
inline bool RunHostShell(const std::string& command,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  Process shell;
  ProcessOptions options;
  options.out = Stream::Null();
  if (!shell.Start("/bin/sh", {"-c", command}, options)) {
    ADD_FAILURE() << "/bin/sh did not start: " << shell.Error();
    return false;
  }
  const std::optional<int> status = shell.Wait(timeout);
  if (!status) shell.Stop();
  return status && *status == 0;
}

/// The certificates of tests/support/make-test-certificates.sh in a
/// temporary folder: ca.pem, good.pem, expired.pem, wrongname.pem,
/// selfsigned.pem, all for server.key; server.pin holds the key's pin.
class TestCertificates {
 public:
  TestCertificates() {
    if (dir_.Path().empty()) return;
    const std::string script =
        HostPath(SourceDir() / "tests" / "support" / "make-test-certificates.sh");
    made_ = RunHostShell("bash '" + script + "' '" + HostPath(dir_.Path()) + "'");
  }
  bool Made() const { return made_; }
  /// A file of the folder as the library (the test's own system) names it.
  std::string Path(const std::string& name) const { return (dir_.Path() / name).string(); }
  std::string Key() const { return Path("server.key"); }
  std::string CaFile() const { return Path("ca.pem"); }
  /// The same file as a Linux program (a server, the openssl command) names it.
  std::string HostFile(const std::string& name) const { return HostPath(dir_.Path() / name); }
  std::string HostKey() const { return HostFile("server.key"); }
  /// "sha256//<base64>" of the server key.
  std::string Pin() const { return "sha256//" + ReadWholeFile(dir_.Path() / "server.pin"); }

 private:
  TempDir dir_{"peltools-certs"};
  bool made_ = false;
};

/// vsftpd (FtpServers.h) serving its anonymous user over TLS only: logons
/// and data connections must use TLS and every data connection must resume
/// the control connection's TLS session. Implicit TLS when asked. On
/// Windows a server that is not run there (UnavailableFtpServer).
inline std::unique_ptr<AnyFtpServer> MakeTlsVsftpd(const std::string& certFile,
                                                   const std::string& keyFile,
                                                   bool implicit = false) {
#if defined(_WIN32)
  (void)certFile;
  (void)keyFile;
  (void)implicit;
  return MakeFtpServer(FtpServerKind::Vsftpd);
#else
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
#endif
}

/// ProFTPD (FtpServers.h) with mod_tls: its named user must log on over
/// TLS and data connections must be protected. protocols: its TLSProtocol
/// line ("TLSv1.2 TLSv1.3"); options: its TLSOptions line, "" for none
/// (ProFTPD's default: data connections must resume the control
/// connection's session). On Windows a server that is not run there.
inline std::unique_ptr<AnyFtpServer> MakeTlsProftpd(const std::string& certFile,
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
  return MakeFtpServer(FtpServerKind::Proftpd, std::move(config));
}

/// A Python script that prints "READY <port>" once it listens (such as
/// tests/support/hostile_tls_ftp.py), run with Debian's python3 and ended
/// by its PID (Process.h). Its arguments are Linux names (HostPath).
class ScriptServer {
 public:
  explicit ScriptServer(std::vector<std::string> args) : args_(std::move(args)) {}
  ~ScriptServer() { Stop(); }
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  ::testing::AssertionResult Start() {
    std::vector<std::string> args = {"-u"};
    args.insert(args.end(), args_.begin(), args_.end());
    ProcessOptions options;
    options.out = Stream::Pipe();
    if (!process_.Start("/usr/bin/python3", args, options))
      return ::testing::AssertionFailure() << "script did not start: " << process_.Error();
    process_.WaitForOutput("\n", std::chrono::seconds(20));
    const std::string text = process_.Output();
    unsigned port = 0;
    if (std::sscanf(text.c_str(), "READY %u", &port) != 1 || port == 0 || port > 65535) {
      Stop();
      return ::testing::AssertionFailure() << "script did not start: " << text;
    }
    port_ = static_cast<unsigned short>(port);
    return ::testing::AssertionSuccess();
  }

  void Stop() { process_.Stop(); }

  unsigned short Port() const { return port_; }

 private:
  std::vector<std::string> args_;
  Process process_;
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
    if (IsSocket(listener_)) thread_ = std::thread([this] { Run(); });
  }
  ~RecordingRelay() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    CloseSocket(listener_);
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
      PollEntry p{};
      p.fd = listener_;
      p.events = POLLIN;
      if (PollSockets(&p, 1, 50) <= 0) continue;
      const Socket client = AcceptFrom(listener_);
      if (!IsSocket(client)) continue;
      const Socket server = ConnectTo(targetHost_, targetPort_);
      if (IsSocket(server)) Pump(client, server);
      CloseSocket(server);
      CloseSocket(client);
    }
  }

  void Pump(Socket client, Socket server) {
    char buffer[16384];
    while (!stop_) {
      PollEntry p[2] = {};
      p[0].fd = client;
      p[1].fd = server;
      p[0].events = p[1].events = POLLIN;
      if (PollSockets(p, 2, 50) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const long n = ReceiveSome(p[i].fd, buffer, sizeof buffer);
        if (n <= 0) return;
        const std::string bytes(buffer, static_cast<std::size_t>(n));
        if (i == 0) {
          std::lock_guard<std::mutex> lock(mutex_);
          fromClient_ += bytes;
        }
        if (!SendAllBytes(i == 0 ? server : client, bytes)) return;
      }
    }
  }

  std::string targetHost_;
  unsigned short targetPort_;
  Socket listener_ = kNoSocket;
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::string fromClient_;
};

}  // namespace peltools::test
