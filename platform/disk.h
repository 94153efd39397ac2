// Disk space of a volume.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace peltools::platform {

/// Space figures of one volume, in bytes.
struct DiskSpace {
  std::uint64_t freeToCaller = 0;  // what the calling user may still write (quota-aware)
  std::uint64_t total = 0;         // size of the volume
};

/// The figures of the volume that holds osPath (UTF-8 bytes; any existing
/// file or folder on it), from statvfs: free = f_bavail × f_frsize, total =
/// f_blocks × f_frsize. nullopt when the path cannot be queried (OS error
/// left for lastErrorCode()).   "/tmp" => {…};   "/no/such/dir" => nullopt.
[[nodiscard]] std::optional<DiskSpace> diskSpace(const std::string& osPath);

}  // namespace peltools::platform
