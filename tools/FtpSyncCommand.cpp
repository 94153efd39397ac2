// peltool ftp sync: the direction from the order of the arguments, the
// settings from the options, one progress line for the whole job, the
// failures as they happen and the summary at the end.
#include <peltools/FTPFolderSync.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FtpSync.h"
#include "System.h"

namespace peltool {
namespace {

volatile std::sig_atomic_t syncInterrupted = 0;

void onSyncInterrupt(int) {
  syncInterrupted = 1;
}

bool isUrl(const std::string& text) {
  return text.rfind("ftp://", 0) == 0 || text.rfind("ftps://", 0) == 0;
}

std::string megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

// Draws the job's line on standard error (a terminal) at most ten times a
// second, and prints what failed or was refused as it happens.
class SyncObserver : public nsFTP::CFTPFolderSync::CObserver {
 public:
  SyncObserver(bool bar, bool verbose, bool dryRun, bool passive, const Timeouts& timeouts,
               int retries)
      : bar_(bar),
        verbose_(verbose),
        dryRun_(dryRun),
        passive_(passive),
        timeouts_(timeouts),
        retries_(retries) {}

  int RetryPause(const std::string& path, const nsFTP::CFolderSyncFailure& failure,
                 unsigned int attempt) override {
    const std::optional<Failure> lost = lostConnection(failure, passive_, timeouts_, path);
    if (!lost) return -1;
    if (static_cast<int>(attempt) >= retries_ || syncInterrupted != 0) {
      lost_ = true;
      return -1;
    }
    const int pause = retryPause(static_cast<int>(attempt));
    endLine();
    std::fprintf(stderr, "peltool ftp: %s; retry %u of %d in %d s\n",
                 printable(lost->message).c_str(), attempt + 1, retries_, pause);
    std::fflush(stderr);
    return pause;
  }
  // A file failed on a lost connection with no attempt left.
  bool lost() const { return lost_; }

  void OnItem(const std::string& path, nsFTP::CFTPFolderSync::T_enOutcome outcome,
              const std::string& message) override {
    using Outcome = nsFTP::CFTPFolderSync::T_enOutcome;
    const bool problem = outcome == Outcome::Failed || outcome == Outcome::Refused;
    if (!problem && !verbose_ && !dryRun_) return;
    const char* what = outcome == Outcome::Sent      ? (dryRun_ ? "would send" : "sent")
                       : outcome == Outcome::Skipped ? "same"
                       : outcome == Outcome::Failed  ? "failed"
                       : outcome == Outcome::Refused ? "refused"
                       : outcome == Outcome::Deleted ? (dryRun_ ? "would delete" : "deleted")
                                                     : (dryRun_ ? "would make" : "made");
    if (outcome == Outcome::Skipped && !verbose_) return;
    endLine();
    std::FILE* out = problem ? stderr : stdout;
    std::fprintf(out, "%s %s%s%s\n", what, printable(path).c_str(), message.empty() ? "" : ": ",
                 printable(message).c_str());
    std::fflush(out);
  }
  void OnProgress(const nsFTP::CFTPFolderSync::CProgress& p) override {
    if (!bar_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(100) && p.filesDone != p.filesTotal) {
      return;
    }
    last_ = now;
    drawn_ = true;
    std::fprintf(stderr, "\rfiles %llu of %llu, %s of %s   ",
                 static_cast<unsigned long long>(p.filesDone),
                 static_cast<unsigned long long>(p.filesTotal), megabytes(p.bytesDone).c_str(),
                 megabytes(p.bytesTotal).c_str());
    std::fflush(stderr);
  }
  bool IsCancelled() override { return syncInterrupted != 0; }
  void endLine() {
    if (!drawn_) return;
    std::fputc('\n', stderr);
    drawn_ = false;
  }

 private:
  static std::string printable(std::string text) {
    for (char& c : text) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7f) c = '?';
    }
    return text;
  }
  bool bar_;
  bool verbose_;
  bool dryRun_;
  bool passive_;
  Timeouts timeouts_;
  int retries_;
  bool lost_ = false;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace

bool nameMatches(const std::string& pattern, const std::string& name) {
  // Greedy with one step back to the last "*": linear in practice.
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string::npos;
  std::size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> matchingFiles(nsFTP::CFTPClient& client, const std::string& folder,
                                       const std::string& pattern, bool passive) {
  std::vector<nsSP::RCIPtr<nsFTP::CFTPFileStatus>> entries;
  const bool listed = client.HasFeature("MLST") ? client.MachineList(folder, entries, passive)
                                                : client.List(folder, entries, passive);
  if (!listed)
    throw Failure{"listing of " + (folder.empty() ? "the logon folder" : folder) + " failed"};
  std::vector<std::string> names;
  for (const auto& e : entries) {
    // Plain files only: a link or a folder is neither fetched nor followed.
    const bool file = e->IsRetrPossible() && !e->IsCwdPossible() && e->LinkTarget().empty() &&
                      e->Attributes().rfind('l', 0) != 0;
    if (file && nsFTP::UnsafeRemoteName(e->Name()).empty() && nameMatches(pattern, e->Name())) {
      names.push_back(e->Name());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

int ftpSync(const Args& args, const std::function<nsFTP::CLogonInfo(const FtpUrl&)>& logon) {
  const auto& pos = args.positional();
  if (pos.size() != 3 || isUrl(pos[1]) == isUrl(pos[2])) {
    throw Failure{"expected 'sync URL LOCAL' or 'sync LOCAL URL' (see --help)", kUsage};
  }
  if (args.has("--passive") && args.has("--active")) {
    throw Failure{"--passive and --active exclude each other", kUsage};
  }
  if (args.has("-4") && args.has("-6")) throw Failure{"-4 and -6 exclude each other", kUsage};
  if (args.has("--ascii")) throw Failure{"sync moves files as they are: no --ascii", kUsage};
  const bool download = isUrl(pos[1]);
  const FtpUrl url = parseFtpUrl(download ? pos[1] : pos[2]);
  std::string local = download ? pos[2] : pos[1];
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(std::filesystem::path(local), ec);
  if (!ec) {
    const std::u8string text = absolute.lexically_normal().generic_u8string();
    local.assign(text.begin(), text.end());
  }
  nsFTP::CFolderSyncOptions options;
  const auto parallel = wholeNumber(args.value("--parallel").value_or("4"), 1, 64);
  if (!parallel) throw Failure{"bad --parallel (1 to 64)", kUsage};
  options.connections = static_cast<unsigned int>(*parallel);
  const auto timeout = wholeNumber(args.value("--timeout").value_or("10"), 1, 65535);
  if (!timeout) throw Failure{"bad --timeout", kUsage};
  options.timeout = static_cast<unsigned int>(*timeout);
  const auto idle = wholeNumber(args.value("--idle-timeout").value_or("120"), 1, 65535);
  if (!idle) throw Failure{"bad --idle-timeout", kUsage};
  options.dataIdleTimeout = static_cast<unsigned int>(*idle);
  const auto retries = wholeNumber(args.value("--retry").value_or("3"), 0, 100);
  if (!retries) throw Failure{"bad --retry (0 to 100)", kUsage};
  options.verify = !args.has("--no-verify");
  options.dryRun = args.has("--dry-run");
  options.deleteExtra = args.has("--delete");
  options.passive = !args.has("--active");
  options.extendedPassive = !args.has("--no-epsv");
  options.family = args.has("-4")   ? nsSocket::T_enFamily::IPv4
                   : args.has("-6") ? nsSocket::T_enFamily::IPv6
                                    : nsSocket::T_enFamily::Any;

  const bool quiet = args.has("--quiet");
  SyncObserver observer(!quiet && isTerminal(2), args.has("--verbose"), options.dryRun,
                        options.passive, Timeouts{options.timeout, options.dataIdleTimeout},
                        static_cast<int>(*retries));
  nsFTP::CFTPFolderSync sync(logon(url), options, &observer);
  const auto started = std::chrono::steady_clock::now();
  syncInterrupted = 0;
  const auto previous = std::signal(SIGINT, onSyncInterrupt);
  const nsFTP::CFolderSyncResult result =
      download ? sync.Download(url.path, local) : sync.Upload(local, url.path);
  std::signal(SIGINT, previous);
  observer.endLine();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!quiet || !result.Succeeded()) {
    const std::string refused =
        result.refused == 0 ? "" : ", refused " + std::to_string(result.refused);
    std::printf("%s %llu, skipped %llu, failed %llu%s, %s in %.1f s\n",
                options.dryRun ? "would send" : "sent",
                static_cast<unsigned long long>(result.sent),
                static_cast<unsigned long long>(result.skipped),
                static_cast<unsigned long long>(result.failed), refused.c_str(),
                megabytes(result.bytes).c_str(), seconds);
  }
  if (result.cancelled) return kInterrupted;
  if (result.logonFailed) {
    const Failure f = logonFailure(result.logon, url, options.family);
    std::fprintf(stderr, "peltool ftp: %s\n", f.message.c_str());
    return f.status;
  }
  if (result.Succeeded()) return kOk;
  return observer.lost() ? kNoConnection : kFailed;
}

}  // namespace peltool
