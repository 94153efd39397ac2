// reservableMemory: the available memory (replaceable for tests), capped by
// what the address-space limit still leaves the process.
#include "runtime/MemoryBudget.h"

#include <algorithm>
#include <limits>

#include "platform/memory.h"

namespace peltools::runtime {
namespace {

AvailableMemorySource& availableSource() {
  static AvailableMemorySource source = &platform::availableMemory;
  return source;
}

}  // namespace

std::uint64_t reservableMemory() {
  std::uint64_t budget = std::numeric_limits<std::uint64_t>::max();
  if (const auto available = availableSource()()) budget = *available;
  const auto limit = platform::addressSpaceLimit();
  if (!limit) return budget;
  if (const auto inUse = platform::addressSpaceInUse()) {
    budget = std::min(budget, *limit > *inUse ? *limit - *inUse : 0);
  }
  return budget;
}

AvailableMemorySource setAvailableMemorySource(AvailableMemorySource source) {
  AvailableMemorySource previous = availableSource();
  availableSource() = source != nullptr ? source : &platform::availableMemory;
  return previous;
}

}  // namespace peltools::runtime
