// Download throughput of the FTP client on loopback.
//
// Needs a running FTP server that serves a file to the anonymous user; the
// script bench/ftp_download.sh starts one (vsftpd on 127.0.22.1:21) and sets:
//   PELTOOLS_BENCH_FTP_HOST    server address (the one-call function always uses port 21)
//   PELTOOLS_BENCH_FTP_PORT    server port for the client benchmarks (default 21)
//   PELTOOLS_BENCH_FTP_REMOTE  remote path of the file ("/big.bin")
//   PELTOOLS_BENCH_FTP_LOCAL   local file to download into
// Each iteration downloads the whole file; bytes_per_second is the figure.
#include <benchmark/benchmark.h>
#include <peltools/FTPClient.h>
#include <peltools/FTPTransfers.h>
#include <peltools/Manuf.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct Setup {
  std::string host;
  unsigned short port = 21;
  std::string remote;
  std::string local;
  bool ok = false;
};

const Setup& GetSetup() {
  static const Setup setup = [] {
    Setup s;
    const char* host = std::getenv("PELTOOLS_BENCH_FTP_HOST");
    const char* port = std::getenv("PELTOOLS_BENCH_FTP_PORT");
    const char* remote = std::getenv("PELTOOLS_BENCH_FTP_REMOTE");
    const char* local = std::getenv("PELTOOLS_BENCH_FTP_LOCAL");
    if (host == nullptr || remote == nullptr || local == nullptr) return s;
    s.host = host;
    if (port != nullptr) s.port = static_cast<unsigned short>(std::atoi(port));
    s.remote = remote;
    s.local = local;
    s.ok = true;
    return s;
  }();
  return setup;
}

long LocalSize(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? -1 : static_cast<long>(size);
}

void BM_FtpGetFile(benchmark::State& state) {
  const Setup& s = GetSetup();
  if (!s.ok) {
    state.SkipWithError("PELTOOLS_BENCH_FTP_* not set (run bench/ftp_download.sh)");
    return;
  }
  long bytes = 0;
  for (auto _ : state) {
    if (nsFTP::FtpGetFile(s.host.c_str(), "", nullptr, s.remote.c_str(), s.local.c_str()) != 0) {
      state.SkipWithError("FtpGetFile failed");
      return;
    }
    bytes += LocalSize(s.local);
  }
  state.SetBytesProcessed(bytes);
}

// A client built by the host with a transfer buffer of state.range(0) bytes;
// range(1) selects passive (1) or active (0) data connections.
void BM_ClientDownload(benchmark::State& state) {
  const Setup& s = GetSetup();
  if (!s.ok) {
    state.SkipWithError("PELTOOLS_BENCH_FTP_* not set (run bench/ftp_download.sh)");
    return;
  }
  const auto bufferSize = static_cast<unsigned int>(state.range(0));
  const bool passive = state.range(1) != 0;
  nsFTP::CFTPClient client(nsSocket::CreateDefaultBlockingSocketInstance(), 10, bufferSize, 0);
  client.SetResumeMode(false);
  const nsFTP::CLogonInfo logon(s.host, s.port, "anonymous", peltools::AnonymousFtpPassword());
  if (!client.Login(logon)) {
    state.SkipWithError("Login failed");
    return;
  }
  const nsFTP::CRepresentation image(nsFTP::CType::Image());
  long bytes = 0;
  for (auto _ : state) {
    // The last round's file goes untimed: emptying a 1 GiB file is no part of
    // a download (curl's runs start without the file too; FtpGetFile deletes
    // it itself).
    state.PauseTiming();
    std::error_code ignored;
    std::filesystem::remove(s.local, ignored);
    state.ResumeTiming();
    nsFTP::CReply reply;
    if (!client.DownloadFile(s.remote, s.local, reply, false, image, passive)) {
      state.SkipWithError("DownloadFile failed");
      return;
    }
    bytes += LocalSize(s.local);
  }
  state.SetBytesProcessed(bytes);
  client.Logout();
}

}  // namespace

BENCHMARK(BM_FtpGetFile)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClientDownload)
    ->ArgNames({"buffer", "passive"})
    ->Args({64 * 1024, 1})
    ->Args({64 * 1024, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
