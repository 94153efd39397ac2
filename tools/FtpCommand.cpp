// peltool ftp: downloads, uploads and listings over the library's FTP client.
#include <peltools/BlockingSocket.h>
#include <peltools/FTPClient.h>
#include <peltools/FTPDataTypes.h>
#include <peltools/FTPFileStatus.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "Args.h"
#include "Commands.h"
#include "FtpUrl.h"
#include "Output.h"

namespace peltool {
namespace {

const char* const kHelp =
    "usage: peltool ftp get URL [LOCAL] [options]\n"
    "       peltool ftp put LOCAL URL [options]\n"
    "       peltool ftp ls URL [options]\n"
    "\n"
    "URL is ftp://[user@]host[:port]/path; without a user the logon is anonymous.\n"
    "ftps://host[:port]/path is FTP over implicit TLS (port 990 by default).\n"
    "An IPv6 host is written in brackets: ftp://[::1]:2121/path.\n"
    "The password comes from $PELTOOL_FTP_PASSWORD, else from ~/.netrc, else from a\n"
    "prompt when a terminal is there; it never has to be on the command line.\n"
    "\n"
    "options:\n"
    "  --passive | --active   data connection mode (default: passive)\n"
    "  --epsv | --no-epsv     passive mode asks EPSV first and falls back to PASV when the\n"
    "                         server refuses it (default), or asks PASV only (IPv6 always\n"
    "                         asks EPSV first)\n"
    "  -4 | -6                connect over IPv4 only or IPv6 only (default: the host's\n"
    "                         IPv4 addresses first, then IPv6)\n"
    "  --resume               continue a partial download or upload\n"
    "  --ascii                transfer as text (TYPE A) instead of binary (TYPE I)\n"
    "  --timeout SECONDS      time-out of each receive and send (default 10)\n"
    "  --firewall TYPE        logon through a firewall; TYPE is a number 0 to 8 or a\n"
    "                         name such as SITE_HOSTNAME (see 'peltool ftp --list-firewalls')\n"
    "  --fw-host HOST --fw-port PORT --fw-user USER   the firewall; its password comes\n"
    "                         from $PELTOOL_FW_PASSWORD or a prompt\n"
    "  --tls                  require TLS on an ftp:// URL (AUTH TLS before the logon);\n"
    "                         fails when the server does not offer it\n"
    "  --cacert FILE          trust the CA certificates in FILE (PEM) instead of the\n"
    "                         system's store\n"
    "  --pinnedpubkey sha256//BASE64[;sha256//...]   accept only these server keys\n"
    "  --insecure             do not verify the server's certificate and name\n"
    "  --quiet                no progress bar\n"
    "  --verbose              show the conversation (passwords as asterisks) and the\n"
    "                         TLS version and cipher\n";

// Collects the client's reports; draws the progress bar on a terminal.
class Observer : public nsFTP::CFTPClient::CNotification {
 public:
  Observer(bool bar, bool verbose) : bar_(bar), verbose_(verbose) {}

  void OnError(const std::string& message, const std::string&, unsigned long) override {
    lastError = message;
  }
  void OnCommandSent(const std::string& command) override {
    if (verbose_) std::fprintf(stderr, "> %s\n", command.c_str());
  }
  void OnReplyReceived(const nsFTP::CReply& reply) override {
    if (verbose_) std::fprintf(stderr, "< %s\n", reply.Value().c_str());
    if (reply.IsTransientNegative() || reply.IsPermanentNegative()) {
      // The first line says it; a multi-line reply would break the one-line message.
      lastRefusal = reply.Value().substr(0, reply.Value().find_first_of("\r\n"));
    }
  }
  void OnDownloadStart(const std::string&, const std::string&, long size) override { start(size); }
  void OnUploadStart(const std::string&, const std::string&, long size) override { start(size); }
  void OnDataReceived(const std::vector<char>&, long count) override { advance(count); }
  void OnDataSent(const std::vector<char>&, long count) override { advance(count); }
  void OnDownloadEnd(const std::string&, const std::string&, long, bool) override { finish(); }
  void OnUploadEnd(const std::string&, const std::string&, long) override { finish(); }

  long bytes = 0;
  std::string lastError;
  std::string lastRefusal;  // the server's last 4xx or 5xx reply

 private:
  using Clock = std::chrono::steady_clock;

  void start(long size) {
    total_ = size;
    bytes = 0;
    begin_ = Clock::now();
    drawn_ = begin_ - std::chrono::seconds(1);
  }
  void advance(long count) {
    bytes += count;
    if (!bar_) return;
    const auto now = Clock::now();
    if (now - drawn_ < std::chrono::milliseconds(100)) return;
    drawn_ = now;
    draw(now);
  }
  void finish() {
    if (!bar_ || !drawing_) return;
    draw(Clock::now());
    std::fputc('\n', stderr);
    drawing_ = false;
  }
  void draw(Clock::time_point now) {
    drawing_ = true;
    const double seconds = std::chrono::duration<double>(now - begin_).count();
    const double rate = seconds > 0 ? bytes / seconds : 0;
    char line[160];
    if (total_ > 0) {
      const double part = std::min(1.0, static_cast<double>(bytes) / static_cast<double>(total_));
      const int width = 30;
      const int filled = static_cast<int>(part * width);
      const double left = rate > 0 ? (total_ - bytes) / rate : 0;
      std::snprintf(line, sizeof line, "\r[%-*s] %3.0f%% %s %s/s %s left ", width,
                    std::string(static_cast<size_t>(filled), '#').c_str(), part * 100,
                    size(static_cast<double>(bytes)).c_str(), size(rate).c_str(),
                    duration(left).c_str());
    } else {
      std::snprintf(line, sizeof line, "\r%s %s/s ", size(static_cast<double>(bytes)).c_str(),
                    size(rate).c_str());
    }
    std::fputs(line, stderr);
    std::fflush(stderr);
  }
  static std::string size(double b) {
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int u = 0;
    while (b >= 1024 && u < 4) {
      b /= 1024;
      ++u;
    }
    char s[32];
    std::snprintf(s, sizeof s, u == 0 ? "%.0f %s" : "%.1f %s", b, units[u]);
    return s;
  }
  static std::string duration(double s) {
    char t[32];
    const long v = static_cast<long>(s + 0.5);
    std::snprintf(t, sizeof t, "%ld:%02ld", v / 60, v % 60);
    return t;
  }

  bool bar_;
  bool verbose_;
  bool drawing_ = false;
  long total_ = 0;
  Clock::time_point begin_;
  Clock::time_point drawn_;
};

std::string promptSecret(const std::string& prompt) {
  std::FILE* tty = std::fopen("/dev/tty", "r+e");
  if (tty == nullptr) return {};
  std::fputs(prompt.c_str(), tty);
  std::fflush(tty);
  termios old{};
  const bool echoOff = tcgetattr(fileno(tty), &old) == 0;
  if (echoOff) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fileno(tty), TCSAFLUSH, &quiet);
  }
  char buf[512] = {0};
  const bool got = std::fgets(buf, sizeof buf, tty) != nullptr;
  if (echoOff) tcsetattr(fileno(tty), TCSAFLUSH, &old);
  std::fputc('\n', tty);
  std::fclose(tty);
  std::string s = got ? buf : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

std::string passwordFor(const FtpUrl& url) {
  if (url.password) {
    std::fputs(
        "peltool ftp: warning: a password in the URL is visible to other users; use "
        "$PELTOOL_FTP_PASSWORD or ~/.netrc\n",
        stderr);
    return *url.password;
  }
  if (url.user.empty()) return {};  // anonymous: the library's anonymous password
  if (const char* env = std::getenv("PELTOOL_FTP_PASSWORD")) return env;
  if (const char* home = std::getenv("HOME")) {
    try {
      if (auto p =
              netrcPassword(readWholeFile(std::string(home) + "/.netrc"), url.host, url.user)) {
        return *p;
      }
    } catch (const Failure&) {
      // no readable ~/.netrc: fall through to the prompt
    }
  }
  if (isatty(STDIN_FILENO) != 0) {
    return promptSecret("Password for " + url.user + "@" + url.host + ": ");
  }
  return {};
}

nsFTP::CFirewallType firewallType(const std::string& text) {
  std::vector<nsFTP::CFirewallType> all;
  nsFTP::CFirewallType::GetAllTypes(all);
  std::string key;
  for (char c : text) key.push_back(c == '-' ? '_' : static_cast<char>(std::toupper(c)));
  for (size_t i = 0; i < all.size(); ++i) {
    if (key == std::to_string(i) || key == all[i].AsStorageString()) return all[i];
  }
  throw Failure{"unknown firewall type '" + text + "' (see --list-firewalls)", 2};
}

unsigned short portNumber(const std::string& text, const char* what) {
  char* end = nullptr;
  const long p = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || p < 1 || p > 65535) {
    throw Failure{std::string("bad ") + what + " '" + text + "'", 2};
  }
  return static_cast<unsigned short>(p);
}

nsFTP::CTlsSettings tlsFor(const FtpUrl& url, const Args& args) {
  using Mode = nsFTP::CTlsSettings::Mode;
  nsFTP::CTlsSettings tls(url.implicitTls ? Mode::Implicit
                                          : (args.has("--tls") ? Mode::Explicit : Mode::None));
  const bool checks =
      args.value("--cacert") || args.value("--pinnedpubkey") || args.has("--insecure");
  if (!tls.IsEnabled()) {
    if (checks) throw Failure{"--cacert, --pinnedpubkey and --insecure need --tls or ftps://", 2};
    return tls;
  }
  if (auto ca = args.value("--cacert")) tls.SetCaFile(*ca);
  if (auto pins = args.value("--pinnedpubkey"); pins && !tls.SetPinnedPublicKey(*pins)) {
    throw Failure{"bad --pinnedpubkey '" + *pins + "' (expected sha256//BASE64[;...])", 2};
  }
  if (args.has("--insecure")) {
    tls.SetVerifyPeer(false);
    std::fprintf(stderr,
                 "peltool ftp: warning: --insecure: the server's certificate and name are not "
                 "verified\n");
  }
  return tls;
}

nsFTP::CLogonInfo logonFor(const FtpUrl& url, const Args& args) {
  const std::string user = url.user.empty() ? "anonymous" : url.user;
  const std::string password = passwordFor(url);
  nsFTP::CLogonInfo info(url.host, url.port, user, password, "");
  if (auto fw = args.value("--firewall")) {
    const nsFTP::CFirewallType type = firewallType(*fw);
    const std::string fwHost = args.value("--fw-host").value_or("");
    if (type != nsFTP::CFirewallType::None() && fwHost.empty()) {
      throw Failure{"--firewall needs --fw-host", 2};
    }
    const unsigned short fwPort = portNumber(args.value("--fw-port").value_or("21"), "--fw-port");
    const std::string fwUser = args.value("--fw-user").value_or("");
    std::string fwPassword;
    if (const char* env = std::getenv("PELTOOL_FW_PASSWORD")) {
      fwPassword = env;
    } else if (!fwUser.empty() && isatty(STDIN_FILENO) != 0) {
      fwPassword = promptSecret("Password for " + fwUser + " at the firewall " + fwHost + ": ");
    }
    info = nsFTP::CLogonInfo(url.host, url.port, user, password, "", fwHost, fwUser, fwPassword,
                             fwPort, type);
  }
  info.SetTls(tlsFor(url, args));
  return info;
}

std::string failure(const Observer& o, const std::string& what) {
  if (!o.lastError.empty()) return what + ": " + o.lastError;
  if (!o.lastRefusal.empty()) return what + ": the server said \"" + o.lastRefusal + "\"";
  return what;
}

std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string kindOf(const nsFTP::CFTPFileStatus& e) {
  // A symbolic link may be both changed into and retrieved.
  if (e.IsCwdPossible() && e.IsRetrPossible()) return "link";
  if (e.IsCwdPossible()) return "dir";
  if (e.IsRetrPossible()) return "file";
  return "?";
}

std::string timeOf(const nsFTP::CFTPFileStatus& e) {
  if (e.MTimeType() == nsFTP::CFTPFileStatus::mttUnknown) return "-";
  const std::time_t t = static_cast<std::time_t>(e.MTime());
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return "-";
  char s[32];
  std::strftime(
      s, sizeof s,
      e.MTimeType() == nsFTP::CFTPFileStatus::mttRemoteDay ? "%Y-%m-%d" : "%Y-%m-%d %H:%M", &tm);
  return s;
}

int listFirewalls() {
  std::vector<nsFTP::CFirewallType> all;
  nsFTP::CFirewallType::GetAllTypes(all);
  for (size_t i = 0; i < all.size(); ++i) {
    std::printf("%zu  %-40s %s\n", i, all[i].AsStorageString().c_str(),
                all[i].AsDisplayString().c_str());
  }
  return 0;
}

}  // namespace

int ftpCommand(const std::vector<std::string>& argv) {
  const Args args(argv,
                  {"--firewall", "--fw-host", "--fw-port", "--fw-user", "--timeout", "--cacert",
                   "--pinnedpubkey"},
                  {"--passive", "--active", "--resume", "--ascii", "--quiet", "--verbose",
                   "--list-firewalls", "--epsv", "--no-epsv", "-4", "-6", "--tls", "--insecure"});
  if (args.has("--help")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (args.has("--list-firewalls")) return listFirewalls();
  const auto& pos = args.positional();
  if (pos.empty()) throw Failure{"expected get, put or ls (see --help)", 2};
  const std::string verb = pos[0];
  if (args.has("--passive") && args.has("--active")) {
    throw Failure{"--passive and --active exclude each other", 2};
  }
  const bool passive = !args.has("--active");
  if (args.has("--epsv") && args.has("--no-epsv")) {
    throw Failure{"--epsv and --no-epsv exclude each other", 2};
  }
  if (args.has("-4") && args.has("-6")) throw Failure{"-4 and -6 exclude each other", 2};
  const nsFTP::CRepresentation representation(args.has("--ascii") ? nsFTP::CType::ASCII()
                                                                  : nsFTP::CType::Image());

  std::string urlText;
  std::string local;
  if (verb == "get" && (pos.size() == 2 || pos.size() == 3)) {
    urlText = pos[1];
  } else if (verb == "put" && pos.size() == 3) {
    local = pos[1];
    urlText = pos[2];
  } else if (verb == "ls" && pos.size() == 2) {
    urlText = pos[1];
  } else {
    throw Failure{"expected 'get URL [LOCAL]', 'put LOCAL URL' or 'ls URL' (see --help)", 2};
  }
  const FtpUrl url = parseFtpUrl(urlText);
  if (verb == "get") local = pos.size() == 3 ? pos[2] : baseName(url.path);
  if (verb != "ls" && (url.path.empty() || url.path.back() == '/')) {
    throw Failure{"the URL names no file: " + urlText, 2};
  }
  if (verb == "get" && local.empty()) throw Failure{"no local file name", 2};
  if (verb == "put") readWholeFile(local).clear();  // an unreadable file fails before logon

  const unsigned int timeout = portNumber(args.value("--timeout").value_or("10"), "--timeout");
  Observer observer(!args.has("--quiet") && isatty(STDERR_FILENO) != 0, args.has("--verbose"));
  nsFTP::CFTPClient client(nsSocket::CreateDefaultBlockingSocketInstance(), timeout, 65536, 0);
  client.AttachObserver(&observer);
  client.SetResumeMode(args.has("--resume"));
  client.SetExtendedPassive(!args.has("--no-epsv"));
  client.SetAddressFamily(args.has("-4")   ? nsSocket::T_enFamily::IPv4
                          : args.has("-6") ? nsSocket::T_enFamily::IPv6
                                           : nsSocket::T_enFamily::Any);
  if (!client.Login(logonFor(url, args))) {
    throw Failure{failure(observer, "cannot log on to " + url.host)};
  }
  if (args.has("--verbose") && client.IsTlsActive()) {
    std::fprintf(stderr, "* TLS: %s, cipher %s\n", client.TlsProtocol().c_str(),
                 client.TlsCipher().c_str());
  }
  const std::string remote = "/" + url.path;

  if (verb == "get") {
    nsFTP::CReply reply;
    if (!client.DownloadFile(remote, local, reply, false, representation, passive)) {
      throw Failure{failure(observer, "download of " + remote + " failed") +
                    (args.has("--resume") ? "; run again to continue" : "")};
    }
    std::printf("downloaded %s to %s (%ld bytes)\n", remote.c_str(), local.c_str(), observer.bytes);
  } else if (verb == "put") {
    nsFTP::CReply reply;
    if (!client.UploadFile(local, remote, reply, false, representation, passive)) {
      throw Failure{failure(observer, "upload of " + local + " failed")};
    }
    std::printf("uploaded %s to %s (%ld bytes)\n", local.c_str(), remote.c_str(), observer.bytes);
  } else {
    std::vector<nsSP::RCIPtr<nsFTP::CFTPFileStatus>> entries;
    // A machine listing (MLSD) tells exact sizes, UTC times and files from
    // folders without guessing; LIST serves servers that do not offer it.
    const bool machine = client.HasFeature("MLST");
    if (!(machine ? client.MachineList(remote, entries, passive)
                  : client.List(remote, entries, passive))) {
      throw Failure{failure(observer, "listing of " + remote + " failed")};
    }
    std::printf("%-5s %14s  %-16s  %s\n", "kind", "size", "time", "name");
    for (const auto& e : entries) {
      const std::string size =
          e->SizeType() == nsFTP::CFTPFileStatus::stUnknown ? "-" : std::to_string(e->Size());
      std::printf("%-5s %14s  %-16s  %s\n", kindOf(*e).c_str(), size.c_str(), timeOf(*e).c_str(),
                  e->Name().c_str());
    }
  }
  client.Logout();
  return 0;
}

}  // namespace peltool
