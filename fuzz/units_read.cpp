// libFuzzer entry of the units_read harness (fuzz/harness/UnitsRead.h).
#include "fuzz/harness/UnitsRead.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  peltools::fuzz::Findings findings;
  peltools::fuzz::RunUnitsRead(data, size, findings);
  peltools::fuzz::AbortOnFindings(findings, "units_read");
  return 0;
}
