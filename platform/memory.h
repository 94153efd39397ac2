// Memory facts of the system and the process, and committing memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace peltools::platform {

/// Bytes the system can hand out now without swapping: MemAvailable of
/// /proc/meminfo (MemFree on kernels that do not report it); nullopt when
/// /proc/meminfo cannot be read.   "MemAvailable: 1024 kB" => 1048576.
[[nodiscard]] std::optional<std::uint64_t> availableMemory();

/// The soft limit of the process's address space (RLIMIT_AS) in bytes;
/// nullopt when there is none.
[[nodiscard]] std::optional<std::uint64_t> addressSpaceLimit();

/// Sets the soft limit of the process's address space (RLIMIT_AS) in bytes,
/// leaving the hard limit alone. False (OS error left for lastErrorCode())
/// when the OS refuses, e.g. above the hard limit. Meant for test child
/// processes that must run out of memory quickly and harmlessly.
[[nodiscard]] bool setAddressSpaceLimit(std::uint64_t bytes);

/// Size of the process's address space now (VmSize of /proc/self/status);
/// nullopt when it cannot be read.
[[nodiscard]] std::optional<std::uint64_t> addressSpaceInUse();

/// Resident memory of the process now (VmRSS of /proc/self/status);
/// nullopt when it cannot be read.
[[nodiscard]] std::optional<std::uint64_t> residentMemory();

/// The size of a memory page: 4096 on x86-64.
[[nodiscard]] std::size_t pageSize();

/// Writes to every page of [block, block + size) so that the OS backs it with
/// real memory now. Linux overcommits: memory that is only allocated is not
/// taken until it is first written.
void commitPages(char* block, std::size_t size);

}  // namespace peltools::platform
