// The cost of verified downloads: one download of a file from a server that
// hashes (ProFTPD with mod_digest), without and with verification, and the
// client's digest of the same local file alone.
//
// Needs a running server; bench/ftp_verify.sh starts ProFTPD on loopback and
// sets:
//   PELTOOLS_BENCH_FTP_HOST, PELTOOLS_BENCH_FTP_PORT   the server
//   PELTOOLS_BENCH_FTP_USER, PELTOOLS_BENCH_FTP_PASSWORD
//   PELTOOLS_BENCH_FTP_REMOTE  remote path of the file ("/big.bin")
//   PELTOOLS_BENCH_FTP_LOCAL   local file to download into
// Real time is the whole download (with the server's own hashing of the
// file when verifying); CPU time is the client's thread, which is the
// client's whole work (the library starts no threads).
#include <benchmark/benchmark.h>
#include <peltools/FTPClient.h>
#include <peltools/FTPHash.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct Setup {
  std::string host;
  unsigned short port = 21;
  std::string user;
  std::string password;
  std::string remote;
  std::string local;
  bool ok = false;
};

const Setup& GetSetup() {
  static const Setup setup = [] {
    Setup s;
    const char* host = std::getenv("PELTOOLS_BENCH_FTP_HOST");
    const char* port = std::getenv("PELTOOLS_BENCH_FTP_PORT");
    const char* user = std::getenv("PELTOOLS_BENCH_FTP_USER");
    const char* password = std::getenv("PELTOOLS_BENCH_FTP_PASSWORD");
    const char* remote = std::getenv("PELTOOLS_BENCH_FTP_REMOTE");
    const char* local = std::getenv("PELTOOLS_BENCH_FTP_LOCAL");
    if (host == nullptr || port == nullptr || user == nullptr || password == nullptr ||
        remote == nullptr || local == nullptr) {
      return s;
    }
    s.host = host;
    s.port = static_cast<unsigned short>(std::atoi(port));
    s.user = user;
    s.password = password;
    s.remote = remote;
    s.local = local;
    s.ok = true;
    return s;
  }();
  return setup;
}

// range(0): verification off (0) or on (1).
void BM_Download(benchmark::State& state) {
  const Setup& s = GetSetup();
  if (!s.ok) {
    state.SkipWithError("PELTOOLS_BENCH_FTP_* not set (run bench/ftp_verify.sh)");
    return;
  }
  const bool verify = state.range(0) != 0;
  nsFTP::CFTPClient client(nsSocket::CreateDefaultBlockingSocketInstance(), 60, 64 * 1024, 0);
  client.SetResumeMode(false);
  client.SetVerifyTransfers(verify);
  if (!client.Login(nsFTP::CLogonInfo(s.host, s.port, s.user, s.password))) {
    state.SkipWithError("Login failed");
    return;
  }
  // FEAT outside the timing, as a host's earlier commands would have asked it.
  std::vector<std::string> features;
  (void)client.Features(features);
  const nsFTP::CRepresentation image(nsFTP::CType::Image());
  std::int64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ignored;
    std::filesystem::remove(s.local, ignored);
    state.ResumeTiming();
    nsFTP::CReply reply;
    if (!client.DownloadFile(s.remote, s.local, reply, false, image, true)) {
      state.SkipWithError("DownloadFile failed");
      return;
    }
    if (verify && !client.LastVerification().IsVerified()) {
      state.SkipWithError("not verified");
      return;
    }
    bytes += static_cast<std::int64_t>(std::filesystem::file_size(s.local));
  }
  state.SetBytesProcessed(bytes);
  client.Logout();
}

// The client's digest of the downloaded file without a transfer (FileDigest).
void BM_LocalDigest(benchmark::State& state) {
  const Setup& s = GetSetup();
  if (!s.ok || !std::filesystem::exists(s.local)) {
    state.SkipWithError("no local file (run bench/ftp_verify.sh)");
    return;
  }
  std::int64_t bytes = 0;
  for (auto _ : state) {
    std::string digest;
    if (!nsFTP::FileDigest(s.local, nsFTP::CHashAlgorithm::SHA256(), digest)) {
      state.SkipWithError("FileDigest failed");
      return;
    }
    bytes += static_cast<std::int64_t>(std::filesystem::file_size(s.local));
  }
  state.SetBytesProcessed(bytes);
}

}  // namespace

BENCHMARK(BM_Download)
    ->ArgNames({"verify"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LocalDigest)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
