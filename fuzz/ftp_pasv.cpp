// libFuzzer entry of the ftp_pasv harness (fuzz/harness/Pasv.h).
#include "fuzz/harness/Pasv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  peltools::fuzz::Findings findings;
  peltools::fuzz::RunPasv(data, size, findings);
  peltools::fuzz::AbortOnFindings(findings, "ftp_pasv");
  return 0;
}
