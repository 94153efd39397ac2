// libFuzzer entry of the ftp_epsv harness (fuzz/harness/Epsv.h).
#include "fuzz/harness/Epsv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  peltools::fuzz::Findings findings;
  peltools::fuzz::RunEpsv(data, size, findings);
  peltools::fuzz::AbortOnFindings(findings, "ftp_epsv");
  return 0;
}
