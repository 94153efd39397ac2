// libFuzzer entry of the ftp_list_parse harness (fuzz/harness/ListParse.h).
#include "fuzz/harness/ListParse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  peltools::fuzz::Findings findings;
  peltools::fuzz::RunListParse(data, size, findings);
  peltools::fuzz::AbortOnFindings(findings, "ftp_list_parse");
  return 0;
}
