// Real FTP servers for tests, all with the same folder layout and interface:
// Debian's pyftpdlib (FtpServer.h), vsftpd and ProFTPD. vsftpd and ProFTPD
// are not installed as packages; scripts/test-servers.sh unpacks them into a
// private folder (PELTOOLS_TEST_SERVERS, default /opt/peltools-test-servers).
// Each server gets a configuration of its own in a temporary folder, listens
// on 127.0.0.1 (or ::1, FtpServerConfig::host) on a port picked here, and is
// stopped by its PID (Process.h).
//
//   auto server = peltools::test::MakeFtpServer(peltools::test::FtpServerKind::Proftpd);
//   PELTOOLS_START_FTP_SERVER(*server);        // fails in CI, skips elsewhere if missing
//   nsFTP::CLogonInfo info(server->Host(), server->Port(), server->User(), server->Password());
//   server->WriteFile("dir/a.txt", "bytes");   // under server->Home()
//   client.DownloadFile(server->Remote("dir/a.txt"), local);
//
// Layout of the temporary folder: home/ (the user's files), conf/ (generated
// configuration, password files), log/ (the server's log), run/ (pid and
// scoreboard files). Extra configuration lines (TLS, IPv6, MLSD...) go in
// FtpServerConfig::extra and are appended to the generated configuration.
//
// Remote paths: pyftpdlib and ProFTPD (as root) show Home() as "/". vsftpd
// runs as the launching user without chroot (a chroot root must not be
// writable, which would forbid uploads into it), so its names are the real
// paths: always build remote names with Remote(), never as "/name".
//
// On Windows the tests run pyftpdlib only; vsftpd and ProFTPD skip there
// (UnavailableFtpServer says why).
#pragma once

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <arpa/inet.h>
#include <crypt.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/FtpServer.h"
#include "support/Loopback.h"

namespace peltools::test {

enum class FtpServerKind { Pyftpdlib, Vsftpd, Proftpd };

inline const char* FtpServerName(FtpServerKind kind) {
  switch (kind) {
    case FtpServerKind::Pyftpdlib:
      return "pyftpdlib";
    case FtpServerKind::Vsftpd:
      return "vsftpd";
    case FtpServerKind::Proftpd:
      return "proftpd";
  }
  return "?";
}

/// All three kinds, for INSTANTIATE_TEST_SUITE_P.
inline std::vector<FtpServerKind> AllFtpServerKinds() {
  return {FtpServerKind::Pyftpdlib, FtpServerKind::Vsftpd, FtpServerKind::Proftpd};
}

/// Name generator for parameterised suites: ..._pyftpdlib, ..._vsftpd, ...
struct FtpServerKindName {
  std::string operator()(const ::testing::TestParamInfo<FtpServerKind>& info) const {
    return FtpServerName(info.param);
  }
};

struct FtpServerConfig {
  /// A loopback address: 127.0.0.1, or ::1 for IPv6.
  std::string host = "127.0.0.1";
  /// 0 picks a free port.
  unsigned short port = 0;
  /// The user that logs on. vsftpd serves only its anonymous user (its named
  /// logons go through the system's PAM), so there the user is "anonymous"
  /// and any password is accepted.
  std::string user = "tester";
  std::string password = "secret";
  /// Lines appended to the generated configuration (vsftpd "key=value",
  /// ProFTPD directives; ignored by pyftpdlib).
  std::vector<std::string> extra;
  /// File digests: ProFTPD loads mod_digest (HASH, RANG, XSHA256, XSHA512,
  /// XSHA1, XMD5, XCRC), pyftpdlib gets the test script's own HASH, OPTS
  /// HASH and RANG; vsftpd has none.
  bool hash = false;
};

/// The folder scripts/test-servers.sh filled.
inline std::filesystem::path TestServersDir() {
  if (const char* dir = std::getenv("PELTOOLS_TEST_SERVERS"); dir != nullptr && *dir != '\0')
    return dir;
#ifdef PELTOOLS_TEST_SERVERS_DIR
  return PELTOOLS_TEST_SERVERS_DIR;
#else
  return "/opt/peltools-test-servers";
#endif
}

/// True when the tests run in CI, where a missing server is a failure.
inline bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0' && std::string(ci) != "0" && std::string(ci) != "false";
}

class AnyFtpServer {
 public:
  virtual ~AnyFtpServer() = default;
  AnyFtpServer() = default;
  AnyFtpServer(const AnyFtpServer&) = delete;
  AnyFtpServer& operator=(const AnyFtpServer&) = delete;

  virtual FtpServerKind Kind() const = 0;
  const char* Name() const { return FtpServerName(Kind()); }
  /// Empty when the server can be started, else why not.
  virtual std::string Missing() const = 0;
  /// Empty when this system runs the server at all, else why not (a skip,
  /// in CI too).
  virtual std::string NotOnThisSystem() const { return {}; }
  /// Starts the server and waits (up to 20 s) until it accepts connections.
  virtual ::testing::AssertionResult Start() = 0;
  virtual void Stop() = 0;
  virtual const std::string& Host() const = 0;
  virtual unsigned short Port() const = 0;
  virtual const std::string& User() const = 0;
  virtual const std::string& Password() const = 0;
  /// The user's files.
  virtual std::filesystem::path Home() const = 0;
  /// What the server logged so far.
  virtual std::string Log() const = 0;
  /// The remote name of relative, a path under Home().
  ///   Remote("dir/a.txt") => "/dir/a.txt" (or "/tmp/.../home/dir/a.txt" on vsftpd)
  virtual std::string Remote(const std::string& relative) const { return "/" + relative; }
  /// The remote name of Home() itself.
  std::string RemoteHome() const {
    std::string r = Remote("");
    if (r.size() > 1 && r.back() == '/') r.pop_back();
    return r;
  }

  /// Writes bytes to Home()/relative (folders made), readable and writable by
  /// the server's session.
  void WriteFile(const std::string& relative, const std::string& bytes) const {
    const std::filesystem::path path = Home() / relative;
    std::filesystem::create_directories(path.parent_path());
    peltools::test::WriteFile(path, bytes);
  }
  /// The bytes of Home()/relative; empty when it does not exist.
  std::string ReadFile(const std::string& relative) const {
    return peltools::test::ReadFile(Home() / relative);
  }
};

/// Starts server, or ends the test: a failure in CI (or when the server is
/// there but does not start), a skip with the reason elsewhere.
#define PELTOOLS_START_FTP_SERVER(server)                                    \
  do {                                                                       \
    const std::string peltools_elsewhere_ = (server).NotOnThisSystem();      \
    if (!peltools_elsewhere_.empty()) GTEST_SKIP() << peltools_elsewhere_;   \
    const std::string peltools_missing_ = (server).Missing();                \
    if (!peltools_missing_.empty()) {                                        \
      if (::peltools::test::InCi()) FAIL() << peltools_missing_;             \
      GTEST_SKIP() << peltools_missing_ << " (run scripts/test-servers.sh)"; \
    }                                                                        \
    ASSERT_TRUE((server).Start());                                           \
  } while (0)

#if defined(_WIN32)
/// vsftpd and ProFTPD in the Windows build: not run.
class UnavailableFtpServer : public AnyFtpServer {
 public:
  explicit UnavailableFtpServer(FtpServerKind kind, FtpServerConfig config)
      : kind_(kind), config_(std::move(config)) {}
  FtpServerKind Kind() const override { return kind_; }
  std::string NotOnThisSystem() const override {
    return std::string(Name()) +
           " is not run by the Windows build: its fixture writes a crypt(3) password file "
           "for the Linux user database, runs the daemon as a Linux user and stops it with "
           "signals, none of which a Windows program under wine has";
  }
  std::string Missing() const override { return NotOnThisSystem(); }
  ::testing::AssertionResult Start() override {
    return ::testing::AssertionFailure() << NotOnThisSystem();
  }
  void Stop() override {}
  const std::string& Host() const override { return config_.host; }
  unsigned short Port() const override { return 0; }
  const std::string& User() const override { return config_.user; }
  const std::string& Password() const override { return config_.password; }
  std::filesystem::path Home() const override { return {}; }
  std::string Log() const override { return {}; }

 private:
  FtpServerKind kind_;
  FtpServerConfig config_;
};
#else
namespace detail {

/// The name of the user running the tests (its number where it has none).
inline std::string LaunchingUserName() {
  const passwd* pw = ::getpwuid(::geteuid());
  return pw != nullptr ? pw->pw_name : std::to_string(::geteuid());
}

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// A free TCP port on host: bound, read and released (a server started right
/// after gets it unless another process takes it in between).
inline unsigned short FreePort(const std::string& host) {
  unsigned short port = 0;
  const int fd = ListenOnLoopback(host, 0, &port);
  if (fd < 0) return 0;
  ::close(fd);
  return port;
}

inline bool Accepts(const std::string& host, unsigned short port) {
  const int fd = ConnectTo(host, port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

/// Whether host is an IPv6 address ("::1").
inline bool IsIpv6Host(const std::string& host) {
  return host.find(':') != std::string::npos;
}

/// Shared part of vsftpd and ProFTPD: the folders, the port, the start-up.
class DaemonFtpServer : public AnyFtpServer {
 public:
  explicit DaemonFtpServer(FtpServerConfig config) : config_(std::move(config)) {
    for (const char* sub : {"home", "conf", "log", "run"})
      std::filesystem::create_directories(dir_.Path() / sub);
    ::chmod(dir_.Path().c_str(), 0755);
  }

  const std::string& Host() const override { return config_.host; }
  unsigned short Port() const override { return port_; }
  const std::string& User() const override { return config_.user; }
  const std::string& Password() const override { return config_.password; }
  std::filesystem::path Home() const override { return dir_.Path() / "home"; }
  std::string Log() const override {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path() / "log"))
      text += ReadAll(entry.path());
    return text;
  }
  void Stop() override { process_.Stop(std::chrono::seconds(5)); }
  long Pid() const { return process_.Id(); }
  const FtpServerConfig& Config() const { return config_; }

  ::testing::AssertionResult Start() override {
    if (process_.Id() > 0) return ::testing::AssertionSuccess();
    if (dir_.Path().empty()) return ::testing::AssertionFailure() << "no temporary folder";
    const std::string missing = Missing();
    if (!missing.empty()) return ::testing::AssertionFailure() << missing;
    for (int attempt = 0; attempt < 3; ++attempt) {
      port_ = config_.port != 0 ? config_.port : FreePort(config_.host);
      if (port_ == 0) return ::testing::AssertionFailure() << "no free port on " << config_.host;
      std::string error;
      std::vector<std::string> args = Prepare(error);
      if (args.empty()) return ::testing::AssertionFailure() << error;
      // Standard output and error into the log folder, no standard input.
      ProcessOptions start;
      start.out = Stream::File((dir_.Path() / "log" / "output.txt").string());
      start.errToOut = true;
      const std::string program = args.front();
      args.erase(args.begin());
      if (!process_.Start(program, args, start))
        return ::testing::AssertionFailure() << process_.Error();
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (std::chrono::steady_clock::now() < deadline && process_.Running()) {
        if (Accepts(config_.host, port_)) return ::testing::AssertionSuccess();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      process_.Stop(std::chrono::seconds(5));
      // A server that died at once may have lost its port to another process.
      if (config_.port != 0) break;
    }
    return ::testing::AssertionFailure()
           << Name() << " did not start on " << config_.host << ":" << port_ << "\n"
           << Log();
  }

 protected:
  /// Writes the configuration and returns the command line (empty on error).
  virtual std::vector<std::string> Prepare(std::string& error) = 0;

  std::filesystem::path Dir() const { return dir_.Path(); }
  static std::filesystem::path Binary(const char* name) {
    return TestServersDir() / "usr" / "sbin" / name;
  }
  static std::string MissingBinary(const char* name) {
    const std::filesystem::path binary = Binary(name);
    if (::access(binary.c_str(), X_OK) == 0) return {};
    return std::string(name) + " is not provisioned: " + binary.string() + " not found";
  }

  FtpServerConfig config_;

 private:
  TempDir dir_{"peltools-ftpd"};
  Process process_;
  unsigned short port_ = 0;
};

}  // namespace detail

/// Debian's vsftpd, unpacked by scripts/test-servers.sh. It runs as the
/// launching user (run_as_launching_user), serves its anonymous user from
/// Home() with uploads, folders, renames and deletes allowed, and converts
/// line ends in ASCII transfers both ways.
class VsftpdServer : public detail::DaemonFtpServer {
 public:
  explicit VsftpdServer(FtpServerConfig config = Defaults()) : DaemonFtpServer(std::move(config)) {
    config_.user = "anonymous";
  }
  static FtpServerConfig Defaults() {
    FtpServerConfig config;
    config.user = "anonymous";
    config.password = "tester@";
    return config;
  }

  FtpServerKind Kind() const override { return FtpServerKind::Vsftpd; }
  std::string Missing() const override { return MissingBinary("vsftpd"); }
  std::string Remote(const std::string& relative) const override {
    return Home().string() + "/" + relative;
  }

 protected:
  std::vector<std::string> Prepare(std::string& error) override {
    std::filesystem::create_directories(Dir() / "run" / "empty");
    ::chmod((Dir() / "run" / "empty").c_str(), 0555);
    const std::filesystem::path conf = Dir() / "conf" / "vsftpd.conf";
    std::ofstream out(conf);
    // vsftpd listens on IPv4 or on IPv6, never on both from one listener.
    if (detail::IsIpv6Host(config_.host)) {
      out << "listen=NO\nlisten_ipv6=YES\nlisten_address6=" << config_.host << "\n";
    } else {
      out << "listen=YES\nlisten_ipv6=NO\nlisten_address=" << config_.host << "\n"
          << "pasv_address=" << config_.host << "\n";
    }
    out << "listen_port=" << Port()
        << "\n"
           "background=NO\n"
           "run_as_launching_user=YES\n"
           "anonymous_enable=YES\n"
           // The anonymous user is the launching user: a fresh system has no
           // "ftp" account, vsftpd's default for it.
           "ftp_username="
        << detail::LaunchingUserName()
        << "\n"
           "no_anon_password=NO\n"
           "anon_root="
        << Home().string()
        << "\n"
           "local_enable=NO\n"
           "write_enable=YES\n"
           "anon_upload_enable=YES\n"
           "anon_mkdir_write_enable=YES\n"
           "anon_other_write_enable=YES\n"
           "anon_world_readable_only=NO\n"
           "anon_umask=022\n"
           "ascii_upload_enable=YES\n"
           "ascii_download_enable=YES\n"
           "pasv_enable=YES\n"
           "port_enable=YES\n"
           "connect_from_port_20=NO\n"
           "seccomp_sandbox=NO\n"
           "secure_chroot_dir="
        << (Dir() / "run" / "empty").string()
        << "\n"
           "ftpd_banner=peltools test server ready\n"
           "xferlog_enable=YES\n"
           "xferlog_std_format=NO\n"
           "log_ftp_protocol=YES\n"
           "vsftpd_log_file="
        << (Dir() / "log" / "vsftpd.log").string()
        << "\n"
           "use_localtime=NO\n"
           "data_connection_timeout=30\n"
           "idle_session_timeout=60\n";
    for (const std::string& line : config_.extra) out << line << "\n";
    out.close();
    if (!out) {
      error = "cannot write " + conf.string();
      return {};
    }
    return {Binary("vsftpd").string(), conf.string()};
  }
};

/// Debian's ProFTPD, unpacked by scripts/test-servers.sh, with one user in
/// an AuthUserFile (the user, password and uid of the running process) whose
/// home is Home(). As root the user is chrooted to Home(), so it is "/".
class ProftpdServer : public detail::DaemonFtpServer {
 public:
  explicit ProftpdServer(FtpServerConfig config = {}) : DaemonFtpServer(std::move(config)) {}

  FtpServerKind Kind() const override { return FtpServerKind::Proftpd; }
  std::string Missing() const override { return MissingBinary("proftpd"); }
  std::string Remote(const std::string& relative) const override {
    if (::geteuid() == 0) return "/" + relative;
    return Home().string() + "/" + relative;
  }
  /// The folder of ProFTPD's loadable modules (for LoadModule lines).
  static std::filesystem::path ModuleDir() { return TestServersDir() / "usr" / "lib" / "proftpd"; }

 protected:
  std::vector<std::string> Prepare(std::string& error) override {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const passwd* pw = ::getpwuid(uid);
    const group* gr = ::getgrgid(gid);
    const std::string userName = pw != nullptr ? pw->pw_name : std::to_string(uid);
    const std::string groupName = gr != nullptr ? gr->gr_name : std::to_string(gid);

    crypt_data data{};
    const char* salt = ::crypt_gensalt_rn("$6$", 0, nullptr, 0, data.setting, sizeof data.setting);
    const char* hash = salt != nullptr ? ::crypt_r(config_.password.c_str(), salt, &data) : nullptr;
    if (hash == nullptr || hash[0] == '*') {
      error = "crypt failed";
      return {};
    }
    const std::filesystem::path passwdFile = Dir() / "conf" / "passwd";
    const std::filesystem::path groupFile = Dir() / "conf" / "group";
    {
      std::ofstream p(passwdFile);
      p << config_.user << ":" << hash << ":" << uid << ":" << gid << "::" << Home().string()
        << ":/bin/sh\n";
      std::ofstream g(groupFile);
      g << groupName << ":x:" << gid << ":" << config_.user << "\n";
    }
    ::chmod(passwdFile.c_str(), 0600);
    ::chmod(groupFile.c_str(), 0600);

    const std::filesystem::path conf = Dir() / "conf" / "proftpd.conf";
    const std::filesystem::path run = Dir() / "run";
    const std::filesystem::path log = Dir() / "log";
    std::ofstream out(conf);
    out << "ServerType standalone\n"
           "ServerName \"peltools test\"\n"
           "ServerIdent on \"peltools test server ready\"\n"
           "DefaultAddress "
        << config_.host << "\nPort " << Port()
        << "\n"
           "SocketBindTight on\n"
        << (detail::IsIpv6Host(config_.host) ? "UseIPv6 on\n" : "UseIPv6 off\n") << "ModulePath "
        << ModuleDir().string() << "\nUser " << userName << "\nGroup " << groupName
        << "\n"
           "PidFile "
        << (run / "proftpd.pid").string() << "\nScoreboardFile " << (run / "scoreboard").string()
        << "\n"
           "DelayEngine off\n"
           "WtmpLog off\n"
           "UseReverseDNS off\n"
           "AuthPAM off\n"
           "AuthOrder mod_auth_file.c\n"
           "AuthUserFile "
        << passwdFile.string() << "\nAuthGroupFile " << groupFile.string()
        << "\n"
           "RequireValidShell off\n"
        << (uid == 0 ? "RootLogin on\nDefaultRoot ~\n" : "")
        << "AllowOverwrite on\n"
           "AllowRetrieveRestart on\n"
           "AllowStoreRestart on\n"
           "AllowForeignAddress on\n"
           "Umask 022\n"
           "TimeoutIdle 60\n"
           "TimeoutNoTransfer 60\n"
           "MaxLoginAttempts 100\n"
           "SystemLog "
        << (log / "system.log").string() << "\nTransferLog " << (log / "xfer.log").string()
        << "\n"
           "ExtendedLog "
        << (log / "commands.log").string() << " ALL\n";
    // The digests are computed afresh for every command: the tests change
    // files behind the server's back within a second.
    if (config_.hash) out << "LoadModule mod_digest.c\nDigestEngine on\nDigestCache off\n";
    for (const std::string& line : config_.extra) out << line << "\n";
    out.close();
    if (!out) {
      error = "cannot write " + conf.string();
      return {};
    }
    return {Binary("proftpd").string(), "--nodaemon", "--config", conf.string()};
  }
};

/// pyftpdlib behind the shared interface (FtpServer.h). Extra lines are not
/// used; a named user with every permission.
#endif

class PyftpdlibServer : public AnyFtpServer {
 public:
  explicit PyftpdlibServer(const FtpServerConfig& config = {}) : server_(Options(config)) {}

  FtpServerKind Kind() const override { return FtpServerKind::Pyftpdlib; }
  std::string Missing() const override {
#if !defined(_WIN32)
    // Under wine the Linux program is not visible as a Windows file.
    if (::access("/usr/bin/python3", X_OK) != 0) return "/usr/bin/python3 not found";
#endif
    return {};
  }
  ::testing::AssertionResult Start() override {
    return server_.Start();
  }
  void Stop() override {
    server_.Stop();
  }
  const std::string& Host() const override {
    return server_.Host();
  }
  unsigned short Port() const override {
    return server_.Port();
  }
  const std::string& User() const override {
    return server_.User();
  }
  const std::string& Password() const override {
    return server_.Password();
  }
  std::filesystem::path Home() const override {
    return server_.Home();
  }
  std::string Log() const override {
    return server_.Log();
  }
  FtpServer& Server() {
    return server_;
  }

 private:
  static FtpServerOptions Options(const FtpServerConfig& config) {
    FtpServerOptions options;
    options.host = config.host;
    options.port = config.port;
    options.user = config.user;
    options.password = config.password;
    options.hash = config.hash;
    return options;
  }
  FtpServer server_;
};

inline std::unique_ptr<AnyFtpServer> MakeFtpServer(FtpServerKind kind,
                                                   FtpServerConfig config = {}) {
  switch (kind) {
    case FtpServerKind::Pyftpdlib:
      return std::make_unique<PyftpdlibServer>(config);
#if defined(_WIN32)
    case FtpServerKind::Vsftpd:
    case FtpServerKind::Proftpd:
      return std::make_unique<UnavailableFtpServer>(kind, std::move(config));
#else
    case FtpServerKind::Vsftpd: {
      if (config.user == FtpServerConfig{}.user) config.user = "anonymous";
      return std::make_unique<VsftpdServer>(std::move(config));
    }
    case FtpServerKind::Proftpd:
      return std::make_unique<ProftpdServer>(std::move(config));
#endif
  }
  return nullptr;
}

}  // namespace peltools::test
