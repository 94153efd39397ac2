// How much memory a reservation may take: what the system can really give.
#pragma once

#include <cstdint>
#include <optional>

namespace peltools::runtime {

/// Bytes the process can take now and have backed by memory: the lower of the
/// system's available memory and the room left under the address-space limit
/// (limit minus the address space in use). A figure that cannot be read does
/// not limit; with neither known the result is UINT64_MAX.
///   available 8 GB, no limit => 8 GB;   available 8 GB, 100 MB room => 100 MB.
[[nodiscard]] std::uint64_t reservableMemory();

/// Where reservableMemory takes the available-memory figure from; the
/// default is platform::availableMemory. Lets tests stand in a small figure.
using AvailableMemorySource = std::optional<std::uint64_t> (*)();

/// Replaces the available-memory source and returns the previous one; null
/// restores the platform's.
AvailableMemorySource setAvailableMemorySource(AvailableMemorySource source);

}  // namespace peltools::runtime
