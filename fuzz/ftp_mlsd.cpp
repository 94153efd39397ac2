// libFuzzer entry of the ftp_mlsd harness (fuzz/harness/MachineList.h).
#include "fuzz/harness/MachineList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  peltools::fuzz::Findings findings;
  peltools::fuzz::RunMachineList(data, size, findings);
  peltools::fuzz::AbortOnFindings(findings, "ftp_mlsd");
  return 0;
}
