// The Linux side of disk.h: free and total space of a volume from statvfs.
#include "platform/disk.h"

#include <sys/statvfs.h>

namespace peltools::platform {

std::optional<DiskSpace> diskSpace(const std::string& osPath) {
  struct statvfs info {};
  if (statvfs(osPath.c_str(), &info) != 0) return std::nullopt;
  // f_frsize is the unit of the block counts; some file systems leave it 0
  // and count in f_bsize.
  const std::uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  DiskSpace space;
  space.freeToCaller = static_cast<std::uint64_t>(info.f_bavail) * unit;
  space.total = static_cast<std::uint64_t>(info.f_blocks) * unit;
  return space;
}

}  // namespace peltools::platform
