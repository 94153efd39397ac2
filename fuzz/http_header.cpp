// libFuzzer entry of the http_header harness (fuzz/harness/HttpRead.h).
#include "fuzz/harness/HttpRead.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  peltools::fuzz::Findings findings;
  peltools::fuzz::RunHttpRead(data, size, findings);
  peltools::fuzz::AbortOnFindings(findings, "http_header");
  return 0;
}
