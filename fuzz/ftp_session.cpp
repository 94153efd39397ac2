// libFuzzer entry of the ftp_session harness (fuzz/harness/FtpSession.h). The
// local files of each run live in a folder of this process, removed at exit.
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "fuzz/harness/FtpSession.h"

namespace {

std::filesystem::path& WorkDir() {
  static std::filesystem::path dir;
  return dir;
}

void RemoveWorkDir() {
  std::error_code ignored;
  if (!WorkDir().empty()) std::filesystem::remove_all(WorkDir(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  std::random_device random;
  for (;;) {
    const auto candidate = std::filesystem::temp_directory_path() /
                           ("peltools-fuzz-session-" + std::to_string(random()));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) {
      WorkDir() = candidate;
      break;
    }
    if (error) std::abort();  // not a name clash: no temporary folder at all
  }
  std::atexit(RemoveWorkDir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  peltools::fuzz::Findings findings;
  peltools::fuzz::RunFtpSession(data, size, findings, WorkDir());
  peltools::fuzz::AbortOnFindings(findings, "ftp_session");
  return 0;
}
