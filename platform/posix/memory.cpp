// The Linux side of memory.h: the figures from /proc/meminfo and
// /proc/self/status, the address-space limit as RLIMIT_AS, and committing a
// block by touching each of its pages.
#include "platform/memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/fs.h"

namespace peltools::platform {
namespace {

// Reads "Key:   <n> kB" from a /proc file; the figures there are in KiB.
std::optional<std::uint64_t> procFigure(const char* file, std::string_view key) {
  std::FILE* f = openFile(std::string(file), "r");
  if (f == nullptr) return std::nullopt;
  std::optional<std::uint64_t> result;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    const std::string_view text(line);
    if (text.size() <= key.size() || text.substr(0, key.size()) != key || text[key.size()] != ':') {
      continue;
    }
    unsigned long long kib = 0;
    if (std::sscanf(line + key.size() + 1, "%llu", &kib) == 1) result = kib * 1024ULL;
    break;
  }
  std::fclose(f);
  return result;
}

}  // namespace

std::optional<std::uint64_t> availableMemory() {
  if (auto available = procFigure("/proc/meminfo", "MemAvailable")) return available;
  return procFigure("/proc/meminfo", "MemFree");
}

std::optional<std::uint64_t> addressSpaceLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

bool setAddressSpaceLimit(std::uint64_t bytes) {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0) return false;
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

std::optional<std::uint64_t> addressSpaceInUse() {
  return procFigure("/proc/self/status", "VmSize");
}

std::optional<std::uint64_t> residentMemory() {
  return procFigure("/proc/self/status", "VmRSS");
}

std::size_t pageSize() {
  static const std::size_t size = [] {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : std::size_t{4096};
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
