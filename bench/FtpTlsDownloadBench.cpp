// Download throughput of the FTP client over TLS on loopback.
//
// Needs a running FTP server with explicit TLS that serves a file to the
// anonymous user; bench/ftp_tls_download.sh starts one (vsftpd with forced
// TLS and session reuse) and sets:
//   PELTOOLS_BENCH_FTPS_HOST    server address
//   PELTOOLS_BENCH_FTPS_PORT    server port
//   PELTOOLS_BENCH_FTPS_CAFILE  the CA that signed the server's certificate
//   PELTOOLS_BENCH_FTPS_REMOTE  remote path of the file ("/big.bin")
//   PELTOOLS_BENCH_FTPS_LOCAL   local file to download into
// Each iteration downloads the whole file; bytes_per_second is the figure.
#include <benchmark/benchmark.h>
#include <peltools/FTPClient.h>
#include <peltools/Manuf.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct Setup {
  std::string host;
  unsigned short port = 21;
  std::string caFile;
  std::string remote;
  std::string local;
  bool ok = false;
};

const Setup& GetSetup() {
  static const Setup setup = [] {
    Setup s;
    const char* host = std::getenv("PELTOOLS_BENCH_FTPS_HOST");
    const char* port = std::getenv("PELTOOLS_BENCH_FTPS_PORT");
    const char* ca = std::getenv("PELTOOLS_BENCH_FTPS_CAFILE");
    const char* remote = std::getenv("PELTOOLS_BENCH_FTPS_REMOTE");
    const char* local = std::getenv("PELTOOLS_BENCH_FTPS_LOCAL");
    if (host == nullptr || port == nullptr || ca == nullptr || remote == nullptr ||
        local == nullptr)
      return s;
    s.host = host;
    s.port = static_cast<unsigned short>(std::atoi(port));
    s.caFile = ca;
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

// A client with a transfer buffer of state.range(0) bytes; range(1) selects
// passive (1) or active (0) data connections. Control and data run TLS.
void BM_TlsClientDownload(benchmark::State& state) {
  const Setup& s = GetSetup();
  if (!s.ok) {
    state.SkipWithError("PELTOOLS_BENCH_FTPS_* not set (run bench/ftp_tls_download.sh)");
    return;
  }
  const auto bufferSize = static_cast<unsigned int>(state.range(0));
  const bool passive = state.range(1) != 0;
  nsFTP::CFTPClient client(nsSocket::CreateDefaultBlockingSocketInstance(), 10, bufferSize, 0);
  client.SetResumeMode(false);
  nsFTP::CLogonInfo logon(s.host, s.port, "anonymous", peltools::AnonymousFtpPassword());
  nsFTP::CTlsSettings tls(nsFTP::CTlsSettings::Mode::Explicit);
  tls.SetCaFile(s.caFile);
  logon.SetTls(tls);
  if (!client.Login(logon)) {
    state.SkipWithError("Login failed");
    return;
  }
  const nsFTP::CRepresentation image(nsFTP::CType::Image());
  long bytes = 0;
  for (auto _ : state) {
    // The last round's file goes untimed, as in the plain download benchmark.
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
  state.SetLabel(client.TlsProtocol() + " " + client.TlsCipher());
  client.Logout();
}

}  // namespace

BENCHMARK(BM_TlsClientDownload)
    ->ArgNames({"buffer", "passive"})
    ->Args({64 * 1024, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
