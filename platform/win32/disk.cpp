// The Windows side of disk.h: free and total space from GetDiskFreeSpaceExW,
// asked about a file through its folder.
#include "platform/disk.h"

#include <windows.h>

#include "platform/win32/Wide.h"

namespace peltools::platform {

std::optional<DiskSpace> diskSpace(const std::string& osPath) {
  std::wstring path = win32::wide(osPath);
  // GetDiskFreeSpaceExW takes a folder: a file is asked about through its own.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    const auto cut = path.find_last_of(L"/\\");
    path = cut == std::wstring::npos ? std::wstring(L".") : path.substr(0, cut + 1);
  }
  ULARGE_INTEGER freeToCaller{};
  ULARGE_INTEGER total{};
  if (!::GetDiskFreeSpaceExW(path.c_str(), &freeToCaller, &total, nullptr)) return std::nullopt;
  DiskSpace space;
  space.freeToCaller = freeToCaller.QuadPart;
  space.total = total.QuadPart;
  return space;
}

}  // namespace peltools::platform
