// peltool ftp: downloads, uploads and listings over the library's FTP client:
// the command line, the firewall options, the logon, the messages of
// failures, Ctrl-C, the listing format and the dispatch of get, put and ls.
// A request is read and checked locally by parseRequest, then ftpCommand logs
// on and hands it to getFile, putFile or listFolder.
// The progress bar is in FtpProgress.*, the passwords and ~/.netrc in
// FtpSecrets.*, URLs and the netrc parser in FtpUrl.*.
#include <peltools/BlockingSocket.h>
#include <peltools/FTPClient.h>
#include <peltools/FTPDataTypes.h>
#include <peltools/FTPFileStatus.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Args.h"
#include "Commands.h"
#include "FtpProgress.h"
#include "FtpSecrets.h"
#include "FtpSync.h"
#include "FtpUrl.h"
#include "Output.h"
#include "System.h"

namespace peltool {
namespace {

const char* const kHelp =
    "usage: peltool ftp get URL [LOCAL] [options]\n"
    "       peltool ftp put LOCAL URL [options]\n"
    "       peltool ftp ls URL [options]\n"
    "       peltool ftp sync URL LOCAL | LOCAL URL [options]\n"
    "\n"
    "URL is ftp://[user@]host[:port]/path; an IPv6 host is written in brackets, as in\n"
    "ftp://[::1]:2121/path. The path is relative to the folder the logon lands in (the\n"
    "user's home on most servers); ftp://host/%2Fetc/x names the absolute /etc/x.\n"
    "Without a user in the URL the login of ~/.netrc is used, else the logon is\n"
    "anonymous. The password comes from $PELTOOL_FTP_PASSWORD, else from ~/.netrc,\n"
    "else from a prompt when a terminal is there; it never has to be on the command\n"
    "line. ftps://host[:port]/path is FTP over implicit TLS (port 990 by default).\n"
    "\n"
    "get keeps the remote name when LOCAL is missing or a folder; LOCAL '-' is\n"
    "standard output. The download goes to LOCAL.part and is renamed when complete,\n"
    "so a failed one never touches LOCAL. put sends LOCAL ('-': standard input) to the\n"
    "URL; a URL ending in '/' keeps the file's name.\n"
    "\n"
    "Binary transfers are checked end to end where the server can hash files (HASH,\n"
    "XSHA256, XMD5...): the server's digest of the remote file must equal the digest\n"
    "of the local one, else the transfer fails and LOCAL stays as it was. A resume\n"
    "continues only a start both sides hold alike. Both copies keep the file's own\n"
    "time (MDTM, MFMT).\n"
    "\n"
    "sync copies a folder tree: down when the URL comes first, up when LOCAL does.\n"
    "Files of the same size and time on both sides are skipped, partial ones\n"
    "continued; unsafe remote names and links are refused and reported. A file\n"
    "cut off by a lost connection or a time-out is tried again (--retry), over a\n"
    "new logon where needed. Exit status 4: logon refused; 3: connection lost.\n"
    "  --parallel N           connections at once (default 4)\n"
    "  --dry-run              only show what would be done\n"
    "  --delete               remove from the target what the source no longer has\n"
    "\n"
    "options:\n"
    "  -o, --output FILE      where get writes (as LOCAL)\n"
    "  --passive | --active   data connection mode (default: passive)\n"
    "  --epsv | --no-epsv     passive mode asks EPSV first and falls back to PASV when the\n"
    "                         server refuses it (default), or asks PASV only (IPv6 always\n"
    "                         asks EPSV first)\n"
    "  -4 | -6                connect over IPv4 only or IPv6 only (default: the host's\n"
    "                         IPv4 addresses first, then IPv6)\n"
    "  --resume               continue a partial download (LOCAL.part, else LOCAL) or upload\n"
    "  --ascii                transfer as text (TYPE A) instead of binary (TYPE I)\n"
    "  --no-verify            do not check the file against the server's digest\n"
    "  --timeout SECONDS      time-out of connecting and of each server reply (default 10)\n"
    "  --idle-timeout SECONDS how long an open data connection may stay quiet before the\n"
    "                         transfer fails (default 120): rides out a link's outages\n"
    "  --retry N              after a lost connection or a time-out, try again up to N\n"
    "                         times (default 3, 0: never), after 1, 2, 4 ... s (at most\n"
    "                         60 s), continuing from what arrived\n"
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
    "  -q, --quiet            no progress bar, nothing printed on success\n"
    "  -v, --verbose          show the conversation (passwords as asterisks) and the\n"
    "                         TLS version and cipher\n"
    "\n"
    "exit status: 0 done, 1 failed, 2 bad command line, 3 no connection (no such\n"
    "host, connection refused, no answer, connection lost or server silent during a\n"
    "transfer), 4 login refused, 5 remote file or folder missing, 130 interrupted\n"
    "(Ctrl-C).\n";

// Set by Ctrl-C while a transfer runs; the observer then stops the transfer.
volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t transferring = 0;

void onInterrupt(int) {
  if (transferring == 0) {
    // Nothing to save: end as the default action would.
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
    return;
  }
  interrupted = 1;
}

// Collects the client's reports; the progress bar counts and shows the bytes.
class Observer : public nsFTP::CFTPClient::CNotification {
 public:
  Observer(bool bar, bool verbose) : progress(bar), verbose_(verbose) {}

  void OnError(const std::string& message, const std::string&, unsigned long) override {
    if (firstError.empty()) {
      firstError = message;
      firstErrorVerb = lastVerb;
    }
    lastError = message;
  }
  void OnReceiveStart() override { dataMoving = true; }
  void OnCommandSent(const std::string& command) override {
    if (verbose_) std::fprintf(stderr, "> %s\n", command.c_str());
    lastVerb = command.substr(0, command.find(' '));
    if (lastVerb == "REST") {
      // The download continues the local file from here.
      restSent = true;
      progress.offset = std::strtoll(command.c_str() + 5, nullptr, 10);
    }
    if (lastVerb == "RETR" && !restSent && onFreshDownload) onFreshDownload();
  }
  void OnReplyReceived(const nsFTP::CReply& reply) override {
    if (verbose_) std::fprintf(stderr, "< %s\n", reply.Value().c_str());
    if (reply.IsTransientNegative() || reply.IsPermanentNegative()) {
      // The first line says it; a multi-line reply would break the one-line message.
      lastRefusal = reply.Value().substr(0, reply.Value().find_first_of("\r\n"));
      refusedVerb = lastVerb;
    }
  }
  nsFTP::CFTPClient* client = nullptr;  // stopped when Ctrl-C comes
  void OnDownloadStart(const std::string&, const std::string&, std::int64_t size) override {
    progress.start(size);
  }
  void OnUploadStart(const std::string&, const std::string&, std::int64_t size) override {
    progress.start(size);
  }
  void OnDataReceived(const std::vector<char>&, long count) override { advance(count); }
  void OnDataSent(const std::vector<char>&, long count) override {
    dataMoving = true;
    advance(count);
  }
  void OnDownloadEnd(const std::string&, const std::string&, std::int64_t, bool) override {
    progress.finish();
  }
  void OnUploadEnd(const std::string&, const std::string&, std::int64_t) override {
    progress.finish();
  }

  // What this attempt reported, in the form a folder job reports it.
  nsFTP::CFolderSyncFailure report(const nsFTP::CFTPClient& c) const {
    nsFTP::CFolderSyncFailure r;
    r.firstError = firstError;
    r.errorCommand = firstErrorVerb;
    r.lastError = lastError;
    r.refusal = lastRefusal;
    r.refusedCommand = refusedVerb;
    r.dataMoved = dataMoving;
    r.connected = c.IsConnected();
    return r;
  }
  void take(const nsFTP::CFolderSyncFailure& r) {
    firstError = r.firstError;
    firstErrorVerb = r.errorCommand;
    lastError = r.lastError;
    lastRefusal = r.refusal;
    refusedVerb = r.refusedCommand;
    dataMoving = r.dataMoved;
  }

  // Forgets what an earlier attempt reported.
  void startAttempt() {
    firstError.clear();
    firstErrorVerb.clear();
    lastError.clear();
    lastRefusal.clear();
    refusedVerb.clear();
    dataMoving = false;
  }

  ProgressBar progress;
  std::string firstError;      // the first report of this attempt: its cause
  std::string firstErrorVerb;  // the command last sent when it came
  bool dataMoving = false;     // a data connection carried bytes (or was read)
  // Whether the download under way sent REST, and what to do just before a
  // RETR without one, which writes the local file from its start.
  bool restSent = false;
  std::function<void()> onFreshDownload;
  std::string lastError;
  std::string lastRefusal;  // the server's last 4xx or 5xx reply
  std::string refusedVerb;  // the command it answered
  std::string lastVerb;

 private:
  void advance(long count) {
    progress.advance(count);
    if (interrupted != 0 && client != nullptr) client->Abort();
  }

  bool verbose_;
};

nsFTP::CFirewallType firewallType(const std::string& text) {
  std::vector<nsFTP::CFirewallType> all;
  nsFTP::CFirewallType::GetAllTypes(all);
  std::string key;
  for (char c : text) key.push_back(c == '-' ? '_' : static_cast<char>(std::toupper(c)));
  for (size_t i = 0; i < all.size(); ++i) {
    if (key == std::to_string(i) || key == all[i].AsStorageString()) return all[i];
  }
  throw Failure{"unknown firewall type '" + text + "' (see --list-firewalls)", kUsage};
}

// A port or a time-out in seconds: 1 to 65535.
unsigned short portNumber(const std::string& text, const char* what) {
  const auto p = wholeNumber(text, 1, 65535);
  if (!p) throw Failure{std::string("bad ") + what + " '" + text + "'", kUsage};
  return static_cast<unsigned short>(*p);
}

// --retry N: 0 (no retries) to 100.
int retryCount(const std::string& text) {
  const auto n = wholeNumber(text, 0, 100);
  if (!n) throw Failure{"bad --retry '" + text + "' (0 to 100)", kUsage};
  return static_cast<int>(*n);
}

nsFTP::CTlsSettings tlsFor(const FtpUrl& url, const Args& args) {
  using Mode = nsFTP::CTlsSettings::Mode;
  nsFTP::CTlsSettings tls(url.implicitTls ? Mode::Implicit
                                          : (args.has("--tls") ? Mode::Explicit : Mode::None));
  const bool checks =
      args.value("--cacert") || args.value("--pinnedpubkey") || args.has("--insecure");
  if (!tls.IsEnabled()) {
    if (checks) {
      throw Failure{"--cacert, --pinnedpubkey and --insecure need --tls or ftps://", kUsage};
    }
    return tls;
  }
  if (auto ca = args.value("--cacert")) tls.SetCaFile(*ca);
  if (auto pins = args.value("--pinnedpubkey"); pins && !tls.SetPinnedPublicKey(*pins)) {
    throw Failure{"bad --pinnedpubkey '" + *pins + "' (expected sha256//BASE64[;...])", kUsage};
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
  const Credentials credentials = credentialsFor(url);
  const std::string& user = credentials.user;
  const std::string& password = credentials.password;
  nsFTP::CLogonInfo info(url.host, url.port, user, password, "");
  if (auto fw = args.value("--firewall")) {
    const nsFTP::CFirewallType type = firewallType(*fw);
    const std::string fwHost = args.value("--fw-host").value_or("");
    if (type != nsFTP::CFirewallType::None() && fwHost.empty()) {
      throw Failure{"--firewall needs --fw-host", kUsage};
    }
    const unsigned short fwPort = portNumber(args.value("--fw-port").value_or("21"), "--fw-port");
    const std::string fwUser = args.value("--fw-user").value_or("");
    const std::string fwPassword = firewallPassword(fwUser, fwHost);
    info = nsFTP::CLogonInfo(url.host, url.port, user, password, "", fwHost, fwUser, fwPassword,
                             fwPort, type);
  }
  info.SetTls(tlsFor(url, args));
  return info;
}

// What the library reported, in words. Socket errors arrive as
// "<operation> error 0x<errno>"; the server's refusals as its reply.
std::string inWords(const std::string& error) {
  const size_t at = error.find(" error 0x");
  if (at == std::string::npos) return error;
  const std::string operation = error.substr(0, at);
  const long code = std::strtol(error.c_str() + at + 9, nullptr, 16);
  if (operation == "GetHostByName") return "no such host";
  if (operation.find("timeout") != std::string::npos) return "no answer in time (time-out)";
  std::string text = code != 0 ? systemErrorText(code) : "failed";
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// A transfer verb: its data connection breaking off is often the server's
// doing (its disc is full, it aborted), and then its reply says why.
bool transferVerb(const std::string& verb) {
  return verb == "RETR" || verb == "STOR" || verb == "STOU" || verb == "APPE" || verb == "LIST" ||
         verb == "NLST" || verb == "MLSD";
}

Failure failure(const Observer& o, const std::string& what, int status = kFailed) {
  if (!o.lastError.empty()) {
    std::string text = what + ": " + inWords(o.lastError);
    if (!o.lastRefusal.empty() && transferVerb(o.refusedVerb) &&
        o.lastError.find(o.lastRefusal) == std::string::npos) {
      text += "; the server said \"" + o.lastRefusal + "\"";
    }
    return Failure{text, status};
  }
  if (!o.lastRefusal.empty()) {
    return Failure{what + ": the server said \"" + o.lastRefusal + "\"", status};
  }
  return Failure{what, status};
}

// The size of the local file path, or otherwise when it cannot be read.
// 64 bits on both systems (Windows' stat has a 32-bit size).
std::int64_t sizeOf(const std::string& path, std::int64_t otherwise) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? otherwise : static_cast<std::int64_t>(size);
}

const char* familyName(nsSocket::T_enFamily family) {
  return family == nsSocket::T_enFamily::IPv6 ? "IPv6" : "IPv4";
}

// A numeric host of the other family than -4/-6 allow can never connect:
// said before anything is sent.
void checkLiteralFamily(const FtpUrl& url, nsSocket::T_enFamily family) {
  nsSocket::CSocketAddress literal;
  if (family == nsSocket::T_enFamily::Any ||
      !nsSocket::CSocketAddress::FromText(url.host, 0, literal) || literal.Family() == family) {
    return;
  }
  throw Failure{"'" + url.host + "' is an " + familyName(literal.Family()) + " address; " +
                    (family == nsSocket::T_enFamily::IPv6 ? "-6" : "-4") + " allows " +
                    familyName(family) + " only",
                kNoConnection};
}

// A refused logon, a host that cannot be reached, or any other failure.
Failure logonFailure(const Observer& o, const FtpUrl& url, nsSocket::T_enFamily family) {
  const std::string where = url.host + ":" + std::to_string(url.port);
  if (o.lastError.rfind("GetHostByName", 0) == 0) {
    if (family != nsSocket::T_enFamily::Any) {
      // The name may have addresses, only none of the family asked for.
      bool named = false;
      try {
        const std::unique_ptr<nsSocket::IBlockingSocket> resolver(
            nsSocket::CreateDefaultBlockingSocketInstance());
        named = !resolver->ResolveHost(url.host.c_str(), url.port).empty();
      } catch (nsSocket::CBlockingSocketException&) {
        named = false;
      }
      if (named) {
        return Failure{std::string("no ") + familyName(family) + " address for " + url.host,
                       kNoConnection};
      }
    }
    return Failure{"no such host '" + url.host + "'", kNoConnection};
  }
  // The server was reached, but TLS was refused or the server not trusted.
  if (o.lastError.find("TLS") != std::string::npos) {
    return Failure{"cannot log on to " + where + ": " + o.lastError, kFailed};
  }
  if (o.lastError.rfind("Connect", 0) == 0 || o.lastError.rfind("Receive", 0) == 0 ||
      (o.lastRefusal.empty() && !o.lastError.empty())) {
    return Failure{"cannot connect to " + where + ": " + inWords(o.lastError), kNoConnection};
  }
  const std::string& verb = o.refusedVerb;
  if (verb == "USER" || verb == "PASS" || verb == "ACCT" || o.lastRefusal.rfind("530", 0) == 0) {
    return Failure{"login refused by the server (" + o.lastRefusal + ")", kLoginRefused};
  }
  return failure(o, "cannot log on to " + where);
}

// A 550 to the command that names the file or folder: it is not there. A
// refused SIZE alone says nothing of the kind (many servers refuse it in one
// type or for large files), and a 450 is a file busy for now: only the
// transfer's (or the folder change's) own 550 counts.
bool remoteMissing(const Observer& o) {
  const std::string& verb = o.refusedVerb;
  return o.lastRefusal.rfind("550", 0) == 0 &&
         (verb == "RETR" || verb == "CWD" || verb == "LIST" || verb == "NLST" || verb == "MLSD");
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
  if (!utcTime(t, tm)) return "-";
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

namespace {

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  return pathExistsNoFollow(path);
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Where a download goes: LOCAL, LOCAL/<remote name> when LOCAL is a folder,
// the remote name when LOCAL is not given.
std::string downloadTarget(const std::string& local, const std::string& remote) {
  if (local == "-") return local;
  std::string target = local.empty() ? baseName(remote) : local;
  if (!local.empty() && (isFolder(local) || local.back() == '/')) {
    target = local + (local.back() == '/' ? "" : "/") + baseName(remote);
  }
  if (target.empty()) throw Failure{"no local file name", kUsage};
  if (isFolder(target)) throw Failure{"the local " + target + " is a folder", kFailed};
  if (!isFolder(folderOf(target))) {
    throw Failure{"local folder does not exist: " + folderOf(target)};
  }
  return target;
}

// Checks that a file to upload can be read without reading it.
void checkReadable(const std::string& local) {
  std::fclose(openForReading(local));
}

// Ctrl-C is caught only while a transfer runs (see onInterrupt).
struct Transferring {
  Transferring() { transferring = 1; }
  ~Transferring() { transferring = 0; }
  Transferring(const Transferring&) = delete;
  Transferring& operator=(const Transferring&) = delete;
};

// name with each control character (C0, DEL) replaced by "?".
std::string printable(std::string name) {
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = '?';
  }
  return name;
}

// One ftp request as the command line gives it, with the local checks done:
// nothing is sent to a server before they pass.
struct FtpRequest {
  std::string verb;  // get, put or ls
  std::string urlText;
  FtpUrl url;
  std::string local;                    // LOCAL as given ("" for get without one, "-" for a stream)
  std::string remote;                   // the remote path
  std::string target;                   // get: the file the download ends in
  std::string source;                   // put: the file the upload reads
  std::unique_ptr<PendingFile> upload;  // put -: standard input, kept in a temporary file
  nsSocket::T_enFamily family = nsSocket::T_enFamily::Any;
  bool passive = true;
  bool resume = false;
  bool text = false;
  bool quiet = false;
  bool verify = true;
};

FtpRequest parseRequest(const Args& args, const std::vector<std::string>& pos) {
  if (pos.empty()) throw Failure{"expected get, put or ls (see --help)", kUsage};
  FtpRequest r;
  r.verb = pos[0];
  if (args.has("--passive") && args.has("--active")) {
    throw Failure{"--passive and --active exclude each other", kUsage};
  }
  r.passive = !args.has("--active");
  if (args.has("--epsv") && args.has("--no-epsv")) {
    throw Failure{"--epsv and --no-epsv exclude each other", kUsage};
  }
  if (args.has("-4") && args.has("-6")) throw Failure{"-4 and -6 exclude each other", kUsage};
  r.quiet = args.has("--quiet");
  r.resume = args.has("--resume");
  r.text = args.has("--ascii");
  r.verify = !args.has("--no-verify");

  const auto output = args.value("--output");
  if (r.verb == "get" && (pos.size() == 2 || (pos.size() == 3 && !output))) {
    r.urlText = pos[1];
    r.local = output ? *output : pos.size() == 3 ? pos[2] : "";
  } else if (r.verb == "put" && pos.size() == 3 && !output) {
    r.local = pos[1];
    r.urlText = pos[2];
  } else if (r.verb == "ls" && pos.size() == 2 && !output) {
    r.urlText = pos[1];
  } else {
    throw Failure{"expected 'get URL [LOCAL]', 'put LOCAL URL' or 'ls URL' (see --help)", kUsage};
  }
  r.url = parseFtpUrl(r.urlText);
  r.family = args.has("-4")   ? nsSocket::T_enFamily::IPv4
             : args.has("-6") ? nsSocket::T_enFamily::IPv6
                              : nsSocket::T_enFamily::Any;
  r.remote = r.url.path;
  if (r.verb == "put" && (r.remote.empty() || r.remote.back() == '/')) {
    if (r.local == "-") {
      throw Failure{"the URL names no file for standard input: " + shownUrl(r.urlText), kUsage};
    }
    r.remote += baseName(r.local);
  }
  if (r.verb != "ls" && (r.remote.empty() || r.remote.back() == '/')) {
    throw Failure{"the URL names no file: " + shownUrl(r.urlText), kUsage};
  }
  checkLiteralFamily(r.url, r.family);
  if (r.verb == "get") r.target = downloadTarget(r.local, r.remote);
  // What came to standard output is gone: there is nothing to continue, and
  // a copy kept for a later run would have nowhere to be found.
  if (r.verb == "get" && r.resume && r.target == "-") {
    throw Failure{"--resume cannot continue a download to standard output", kUsage};
  }
  if (r.verb == "put" && r.local == "-") {
    r.upload = std::make_unique<PendingFile>("-");
    std::FILE* f = std::fopen(r.upload->temp().c_str(), "wb");
    binaryStream(stdin, true);  // the upload's bytes, not text
    bool ok = false;
    {
      // Ctrl-C while standard input is read ends the run without leaving
      // the copy in the temporary folder.
      const InterruptGuard guard(onInterrupt, false);
      const Transferring t;
      ok = f != nullptr && interrupted == 0 && copyStream(stdin, f);
    }
    if (f != nullptr && std::fclose(f) != 0 && interrupted == 0) {
      throw Failure{"cannot store standard input"};
    }
    if (interrupted != 0) throw Failure{"interrupted while reading standard input", kInterrupted};
    if (!ok) throw Failure{"cannot read standard input"};
  } else if (r.verb == "put") {
    checkReadable(r.local);
  }
  r.source = r.upload ? r.upload->temp() : r.local;
  return r;
}

// Several files in one logon: "get URL... [FOLDER]" and "put LOCAL... URL/";
// one request otherwise. A remote name with * or ? (get) stands for the
// files of its folder that match it, found once logged on.
std::vector<FtpRequest> parseRequests(const Args& args) {
  const auto& pos = args.positional();
  std::vector<FtpRequest> requests;
  const auto isUrl = [](const std::string& t) {
    return t.rfind("ftp://", 0) == 0 || t.rfind("ftps://", 0) == 0;
  };
  const bool many = pos.size() > 3 || (pos.size() == 3 && pos[0] == "get" && isUrl(pos[2]));
  if (!many) {
    requests.push_back(parseRequest(args, pos));
    return requests;
  }
  if (args.value("--output")) throw Failure{"--output names one file: not with several", kUsage};
  if (pos[0] == "get") {
    const std::string local = isUrl(pos.back()) ? "" : pos.back();
    if (!local.empty() && !isFolder(local)) {
      throw Failure{"several files go into a folder, and " + local + " is none", kUsage};
    }
    for (std::size_t i = 1; i < pos.size() - (local.empty() ? 0 : 1); ++i) {
      requests.push_back(parseRequest(args, local.empty()
                                                ? std::vector<std::string>{"get", pos[i]}
                                                : std::vector<std::string>{"get", pos[i], local}));
    }
  } else if (pos[0] == "put" && pos.back().back() == '/') {
    for (std::size_t i = 1; i + 1 < pos.size(); ++i) {
      requests.push_back(parseRequest(args, {"put", pos[i], pos.back()}));
    }
  } else {
    throw Failure{"expected 'get URL... [FOLDER]' or 'put LOCAL... URL/' (see --help)", kUsage};
  }
  for (const FtpRequest& r : requests) {
    const FtpUrl& a = r.url;
    const FtpUrl& b = requests.front().url;
    if (a.host != b.host || a.port != b.port || a.user != b.user ||
        a.implicitTls != b.implicitTls) {
      throw Failure{"the URLs must name one server and user (one logon)", kUsage};
    }
  }
  return requests;
}

bool isPattern(const FtpRequest& r) {
  return r.verb == "get" && baseName(r.remote).find_first_of("*?") != std::string::npos;
}

nsFTP::CRepresentation representationOf(const FtpRequest& r) {
  return nsFTP::CRepresentation(r.text ? nsFTP::CType::ASCII() : nsFTP::CType::Image());
}

std::optional<Failure> lostConnection(const Observer& o, const nsFTP::CFTPClient& client,
                                      const FtpRequest& r, const Timeouts& timeouts,
                                      const std::string& what) {
  return peltool::lostConnection(o.report(client), r.passive, timeouts, what);
}

// After a transfer: how it was checked, "verified (SHA-256)" or "not
// verified: the server offers no hash"; nothing when no check was asked
// (--no-verify, --ascii).
void showVerification(const nsFTP::CFTPClient& client, std::FILE* out) {
  const nsFTP::CTransferVerification& check = client.LastVerification();
  using Outcome = nsFTP::CTransferVerification::T_enOutcome;
  if (check.Outcome() == Outcome::Verified) {
    std::fprintf(out, "verified (%s)\n", check.Algorithm().AsDisplayString().c_str());
  } else if (check.Outcome() == Outcome::NotVerified) {
    std::fprintf(out, "not verified: %s\n", check.Reason().c_str());
  }
}

// get: the download goes to TARGET.part, renamed when complete; with --resume
// an existing TARGET.part is continued, else TARGET itself when the library
// really continues it.
//
// Whether it does is decided by the library (the size, the times, REST
// taken) and shows as REST before RETR. So TARGET is moved to TARGET.part for
// the decision, and moved back untouched just before a RETR without REST:
// the fresh download then goes to a new TARGET.part, and TARGET is left as it
// was whatever happens next. A continued TARGET is TARGET again at the end,
// complete or holding what came.
void getFile(nsFTP::CFTPClient& client, Observer& observer, const FtpRequest& r,
             const Timeouts& timeouts) {
  PendingFile file(r.target);
  const bool partExisted = exists(file.temp());
  bool moved = !file.toStandardOutput() && r.resume && !r.text && !partExisted && exists(r.target);
  if (moved && !replaceFile(r.target, file.temp())) {
    throw Failure{"cannot resume " + r.target + ": " + std::strerror(errno)};
  }
  const auto moveBack = [&] {
    if (!moved) return;
    moved = !replaceFile(file.temp(), r.target);
  };
  observer.restSent = false;
  observer.onFreshDownload = moveBack;
  if (r.resume) file.keep();
  nsFTP::CReply reply;
  bool ok = false;
  {
    const Transferring t;
    ok = client.DownloadFile(r.remote, file.temp(), reply, false, representationOf(r), r.passive);
  }
  observer.onFreshDownload = nullptr;
  observer.progress.endLine();
  // Moved and not moved back: the download continued TARGET (or never came
  // to RETR), so TARGET.part is TARGET with what came; it is TARGET again.
  const bool continued = moved;
  const std::string into = continued ? r.target : file.temp();
  moveBack();
  if (moved) {
    throw Failure{"cannot move " + file.temp() + " back to " + r.target + ": " +
                  std::strerror(errno)};
  }
  if (interrupted != 0) {
    if (file.toStandardOutput()) {
      throw Failure{"interrupted after " + std::to_string(observer.progress.have()) + " bytes",
                    kInterrupted};
    }
    file.keep();
    throw Failure{"interrupted: " + std::to_string(observer.progress.have()) + " bytes are in " +
                      into + "; run again with --resume to continue",
                  kInterrupted};
  }
  if (!ok) {
    const int status = remoteMissing(observer) ? kRemoteMissing : kFailed;
    const std::string what = "download of " + r.remote + " failed";
    const std::optional<Failure> lost = lostConnection(observer, client, r, timeouts, what);
    Failure f = lost ? *lost : failure(observer, what, status);
    // What arrived is kept, with or without --resume, whenever it went into
    // a file (a text download then starts again from its beginning).
    const std::int64_t partial = sizeOf(into, 0);
    const bool continuable = partial > 0 && status != kRemoteMissing && !file.toStandardOutput();
    if (continuable) {
      if (!continued) file.keep();
      f.message += "; " + into + " holds what came (" + std::to_string(partial) +
                   " bytes): run again with --resume to continue";
    } else if (!continued && (!r.resume || !partExisted)) {
      std::remove(file.temp().c_str());
    }
    // A stream already written cannot be taken back: no second attempt.
    if (file.toStandardOutput()) f.retry = false;
    throw f;
  }
  if (!continued) {
    // Ctrl-C while standard output takes the file ends the copy, and the
    // scratch file goes with it.
    const Transferring t;
    try {
      file.commit();
    } catch (const Failure&) {
      if (interrupted == 0) throw;
    }
  }
  if (interrupted != 0) throw Failure{"interrupted while writing to standard output", kInterrupted};
  if (!r.quiet && !file.toStandardOutput()) {
    // A text download writes fewer bytes than came (CR LF becomes LF) and
    // always replaces the file: its size is what was written.
    const std::int64_t written =
        r.text ? sizeOf(r.target, observer.progress.bytes) : observer.progress.bytes;
    std::printf("downloaded %s to %s (%lld bytes)\n", r.remote.c_str(), r.target.c_str(),
                static_cast<long long>(written));
  }
  // Standard output carries the file itself: the check goes to the
  // error stream there.
  if (!r.quiet) showVerification(client, file.toStandardOutput() ? stderr : stdout);
}

void putFile(nsFTP::CFTPClient& client, Observer& observer, const FtpRequest& r,
             const Timeouts& timeouts) {
  nsFTP::CReply reply;
  bool ok = false;
  {
    const Transferring t;
    ok = client.UploadFile(r.source, r.remote, reply, false, representationOf(r), r.passive);
  }
  observer.progress.endLine();
  if (interrupted != 0) {
    throw Failure{"interrupted after " + std::to_string(observer.progress.bytes) +
                      " bytes; run again with --resume to continue",
                  kInterrupted};
  }
  if (!ok) {
    const std::string what = "upload of " + r.local + " failed";
    if (auto lost = lostConnection(observer, client, r, timeouts, what)) throw *lost;
    throw failure(observer, what);
  }
  if (!r.quiet) {
    // A text upload sends more bytes than the file holds (LF becomes CR LF)
    // and always sends the whole file.
    const std::int64_t sent =
        r.text ? sizeOf(r.source, observer.progress.bytes) : observer.progress.bytes;
    std::printf("uploaded %s to %s (%lld bytes)\n",
                r.local == "-" ? "standard input" : r.local.c_str(), r.remote.c_str(),
                static_cast<long long>(sent));
    showVerification(client, stdout);
  }
}

// Runs one request; a failure on a lost connection or a time-out is tried
// again, up to retries times, after a pause that grows.
void withRetries(nsFTP::CFTPClient& client, Observer& observer, const nsFTP::CLogonInfo& logon,
                 FtpRequest& request, int retries, const std::function<void(FtpRequest&)>& run) {
  for (int attempt = 0;; ++attempt) {
    try {
      observer.startAttempt();
      // A later attempt logs on again when the connection was lost; a
      // server still out of reach is one more failed attempt.
      if (!client.IsConnected() && !client.Login(logon)) {
        Failure f = logonFailure(observer, request.url, request.family);
        f.retry = f.status == kNoConnection;
        throw f;
      }
      run(request);
      return;
    } catch (const Failure& f) {
      if (!f.retry || attempt >= retries || interrupted != 0) throw;
      const int pause = retryPause(attempt);
      std::fprintf(stderr, "peltool ftp: %s; retry %d of %d in %d s\n", f.message.c_str(),
                   attempt + 1, retries, pause);
      std::this_thread::sleep_for(std::chrono::seconds(pause));
      // Continue from what arrived, where the resume rules allow: a
      // download from its LOCAL.part, an upload from the server's part.
      if (request.verb == "get") {
        request.resume = request.resume || exists(request.target + ".part");
      } else {
        request.resume = true;
      }
      client.SetResumeMode(request.resume);
      observer.progress.offset = 0;
    }
  }
}

// Each request of several, in one logon: a failure is reported and the next
// file follows; the status is that of the last failure (0 when none).
int transferEach(nsFTP::CFTPClient& client, Observer& observer, const Args& args,
                 std::vector<FtpRequest>& requests, const Timeouts& timeouts,
                 const nsFTP::CLogonInfo& logon, int retries) {
  int status = kOk;
  const auto report = [&](const Failure& f) {
    if (f.status == kInterrupted) throw f;
    std::fprintf(stderr, "peltool ftp: %s\n", f.message.c_str());
    status = f.status;
  };
  for (FtpRequest& r : requests) {
    std::vector<FtpRequest> files;
    try {
      if (!isPattern(r)) {
        files.push_back(std::move(r));
      } else {
        const std::string folder = folderOf(r.remote) == "." ? "" : folderOf(r.remote);
        for (const std::string& name :
             matchingFiles(client, folder, baseName(r.remote), r.passive)) {
          FtpRequest one = parseRequest(
              args, r.local.empty() ? std::vector<std::string>{"get", r.urlText}
                                    : std::vector<std::string>{"get", r.urlText, r.local});
          one.remote = folder.empty() ? name : folder + "/" + name;
          one.target = downloadTarget(r.local, one.remote);
          files.push_back(std::move(one));
        }
        if (files.empty()) throw Failure{"no file matches " + r.remote, kRemoteMissing};
      }
    } catch (const Failure& f) {
      report(f);
    }
    for (FtpRequest& one : files) {
      try {
        const bool resume = one.resume;
        withRetries(client, observer, logon, one, retries, [&](FtpRequest& file) {
          if (file.verb == "get") {
            getFile(client, observer, file, timeouts);
          } else {
            putFile(client, observer, file, timeouts);
          }
        });
        // The next file starts with the resume setting asked for.
        if (one.resume != resume) client.SetResumeMode(resume);
      } catch (const Failure& f) {
        report(f);
        client.SetResumeMode(args.has("--resume"));
      }
      observer.lastError.clear();
      observer.lastRefusal.clear();
    }
  }
  return status;
}

void listFolder(nsFTP::CFTPClient& client, Observer& observer, const FtpRequest& r) {
  // Into the folder first, as curl does: LIST of a path the server cannot
  // take (spaces, a link) or that is missing may give an empty listing
  // rather than a refusal.
  if (!r.remote.empty() && client.ChangeWorkingDirectory(r.remote) != 0) {
    throw failure(observer, "cannot list " + r.remote,
                  remoteMissing(observer) ? kRemoteMissing : kFailed);
  }
  // One listing, read once: a machine listing (MLSD) where the server
  // offers it, for exact sizes, UTC times and files told from folders
  // without guessing (links show as links where its facts say so); LIST
  // otherwise, whose entries also carry the targets of symbolic links.
  const bool machine = client.HasFeature("MLST");
  std::vector<nsSP::RCIPtr<nsFTP::CFTPFileStatus>> entries;
  if (!(machine ? client.MachineList("", entries, r.passive)
                : client.List("", entries, r.passive))) {
    throw failure(observer,
                  "listing of " + (r.remote.empty() ? "the logon folder" : r.remote) + " failed");
  }
  if (!r.quiet) std::printf("%-5s %14s  %-16s  %s\n", "kind", "size", "time", "name");
  const bool terminal = isTerminal(1);
  for (const auto& entry : entries) {
    const nsFTP::CFTPFileStatus& e = *entry;
    const std::string size =
        e.SizeType() == nsFTP::CFTPFileStatus::stUnknown ? "-" : std::to_string(e.Size());
    std::string name = e.Name();
    std::string kind = kindOf(e);
    if (!e.LinkTarget().empty()) {
      kind = "link";
      name += " -> " + e.LinkTarget();
    }
    // The server chooses the names: on a terminal, control characters in
    // them are shown as "?" (as ls does) so that they cannot drive it.
    if (terminal) name = printable(name);
    std::printf("%-5s %14s  %-16s  %s\n", kind.c_str(), size.c_str(), timeOf(e).c_str(),
                name.c_str());
  }
}

}  // namespace

// A transfer that failed because the connection went away or the server
// fell silent: its first cause, in words, with exit status 3 and worth
// another attempt. Nothing for any other failure (a refusal, a local file).
std::optional<Failure> lostConnection(const nsFTP::CFolderSyncFailure& o, bool passive,
                                      const Timeouts& timeouts, const std::string& what) {
  // The server answered the transfer with a refusal (vsftpd's "451 Failure
  // writing to local file." when its disc is full): that is the cause, and
  // the broken connection only follows from it.
  if (!o.refusal.empty() && transferVerb(o.refusedCommand)) return std::nullopt;
  const std::string& cause = o.firstError;
  const bool silent = cause.find("timeout") != std::string::npos ||
                      cause.rfind("No progress of the upload", 0) == 0;
  // The server connects to the client in active mode: at the transfer
  // command, or already at PORT (pyftpdlib answers PORT once connected).
  const bool announced = o.errorCommand == "PORT" || o.errorCommand == "EPRT";
  if (!passive && (cause.rfind("Accept timeout", 0) == 0 || (silent && announced))) {
    return Failure{what +
                       ": the server did not open the data connection (active mode): a firewall "
                       "may block it; try --passive",
                   kNoConnection, true};
  }
  if (silent) {
    const unsigned int seconds = o.dataMoved ? timeouts.idle : timeouts.reply;
    return Failure{what + ": no answer from the server for " + std::to_string(seconds) + " s",
                   kNoConnection, true};
  }
  const bool socketFault = cause.rfind("Receive", 0) == 0 || cause.rfind("Send", 0) == 0 ||
                           cause.rfind("Connect", 0) == 0 || cause.rfind("Shutdown", 0) == 0;
  if (socketFault) {
    return Failure{what + ": connection lost (" + inWords(cause) + ")", kNoConnection, true};
  }
  // The server closed the control connection without a word: whatever was
  // reported after that (a short file) follows from it.
  if (!o.connected) {
    return Failure{what + ": connection lost (the server closed the connection)", kNoConnection,
                   true};
  }
  return std::nullopt;
}

Failure logonFailure(const nsFTP::CFolderSyncFailure& report, const FtpUrl& url,
                     nsSocket::T_enFamily family) {
  Observer o(false, false);
  o.take(report);
  return logonFailure(o, url, family);
}

int retryPause(int attempt) {
  return std::min(60, 1 << std::min(attempt, 6));
}

int ftpCommand(const std::vector<std::string>& argv) {
  const Args args(
      argv,
      {"--firewall", "--fw-host", "--fw-port", "--fw-user", "--timeout", "--idle-timeout",
       "--retry", "--output", "--cacert", "--pinnedpubkey", "--parallel"},
      {"--passive", "--active", "--resume", "--ascii", "--no-verify", "--quiet", "--verbose",
       "--list-firewalls", "--epsv", "--no-epsv", "-4", "-6", "--tls", "--insecure", "--dry-run",
       "--delete"});
  if (args.has("--help")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (args.has("--list-firewalls")) return listFirewalls();
  if (!args.positional().empty() && args.positional()[0] == "sync") {
    return ftpSync(args, [&](const FtpUrl& url) { return logonFor(url, args); });
  }
  std::vector<FtpRequest> requests = parseRequests(args);
  FtpRequest& request = requests.front();

  const unsigned int timeout = portNumber(args.value("--timeout").value_or("10"), "--timeout");
  // A mobile link in the field goes quiet now and then; a data connection
  // waits that long before the transfer counts as broken.
  const unsigned int idleTimeout =
      portNumber(args.value("--idle-timeout").value_or("120"), "--idle-timeout");
  const int retries = retryCount(args.value("--retry").value_or("3"));
  const Timeouts timeouts{timeout, idleTimeout};
  Observer observer(!request.quiet && isTerminal(2), args.has("--verbose"));
  const nsFTP::CLogonInfo logon = logonFor(request.url, args);
  nsFTP::CFTPClient client(nsSocket::CreateDefaultBlockingSocketInstance(), timeout, 65536, 0);
  client.AttachObserver(&observer);
  observer.client = &client;
  client.SetDataIdleTimeout(idleTimeout);
  client.SetResumeMode(request.resume);
  // ls moves no file: it asks no digest and sets no time.
  client.SetVerifyTransfers(request.verify && request.verb != "ls");
  client.SetKeepFileTimes(request.verb != "ls");
  client.SetExtendedPassive(!args.has("--no-epsv"));
  client.SetAddressFamily(request.family);
  // Paths of the URL are relative to where the logon lands.
  client.SetKeepLogonFolder(true);
  if (!client.Login(logon)) throw logonFailure(observer, request.url, request.family);
  if (args.has("--verbose") && client.IsTlsActive()) {
    std::fprintf(stderr, "* TLS: %s, cipher %s\n", client.TlsProtocol().c_str(),
                 client.TlsCipher().c_str());
  }
  const InterruptGuard guard(onInterrupt, false);
  if (requests.size() > 1 || isPattern(request)) {
    const int status = transferEach(client, observer, args, requests, timeouts, logon, retries);
    client.Logout();
    return status;
  }
  withRetries(client, observer, logon, request, retries, [&](FtpRequest& r) {
    if (r.verb == "get") {
      getFile(client, observer, r, timeouts);
    } else if (r.verb == "put") {
      putFile(client, observer, r, timeouts);
    } else {
      listFolder(client, observer, r);
    }
  });
  client.Logout();
  return 0;
}

}  // namespace peltool
