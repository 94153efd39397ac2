// libFuzzer entry of the filename_ops harness (fuzz/harness/FileNameOps.h).
#include "fuzz/harness/FileNameOps.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  peltools::fuzz::Findings findings;
  peltools::fuzz::RunFileNameOps(data, size, findings);
  peltools::fuzz::AbortOnFindings(findings, "filename_ops");
  return 0;
}
