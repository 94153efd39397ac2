// The Windows side of memory.h: the figures from GlobalMemoryStatusEx and
// the process's working set. Windows has no address-space limit to read or
// set.
#include "platform/memory.h"

#include <windows.h>
// windows.h first: psapi.h needs its types.
#include <psapi.h>

namespace peltools::platform {
namespace {

std::optional<MEMORYSTATUSEX> memoryStatus() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status)) return std::nullopt;
  return status;
}

}  // namespace

std::optional<std::uint64_t> availableMemory() {
  const auto status = memoryStatus();
  if (!status) return std::nullopt;
  return status->ullAvailPhys;
}

std::optional<std::uint64_t> addressSpaceLimit() {
  // Windows sets no soft limit on a process's address space.
  return std::nullopt;
}

bool setAddressSpaceLimit(std::uint64_t) {
  ::SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}

std::optional<std::uint64_t> addressSpaceInUse() {
  const auto status = memoryStatus();
  if (!status) return std::nullopt;
  return status->ullTotalVirtual - status->ullAvailVirtual;
}

std::optional<std::uint64_t> residentMemory() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters))
    return std::nullopt;
  return static_cast<std::uint64_t>(counters.WorkingSetSize);
}

std::size_t pageSize() {
  static const std::size_t size = [] {
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    return info.dwPageSize > 0 ? static_cast<std::size_t>(info.dwPageSize) : std::size_t{4096};
  }();
  return size;
}

void commitPages(char* block, std::size_t size) {
  if (block == nullptr || size == 0) return;
  // Volatile stores: the blocks are never read, so plain stores could be
  // dropped as dead, and the pages would stay untaken.
  volatile char* bytes = block;
  const std::size_t step = pageSize();
  for (std::size_t offset = 0; offset < size; offset += step) bytes[offset] = 0;
  bytes[size - 1] = 0;
}

}  // namespace peltools::platform
