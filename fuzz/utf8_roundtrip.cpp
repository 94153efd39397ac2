// libFuzzer entry of the utf8_roundtrip harness (fuzz/harness/Utf8RoundTrip.h).
// The code-page conversions run in a UTF-8 locale, as on most hosts.
#include <clocale>

#include "fuzz/harness/Utf8RoundTrip.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  std::setlocale(LC_ALL, "C.UTF-8");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  peltools::fuzz::Findings findings;
  peltools::fuzz::RunUtf8RoundTrip(data, size, findings);
  peltools::fuzz::AbortOnFindings(findings, "utf8_roundtrip");
  return 0;
}
