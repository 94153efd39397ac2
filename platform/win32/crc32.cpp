// The CRC-32 of digest.h from the system: ntdll's RtlComputeCrc32, the same
// CRC as zlib's crc32 (and chained the same way). The static zlib archive
// of MinGW cannot be linked beside the FreeType archive of the plots, which
// carries zlib's CRC functions under the same names.
#include <windows.h>

#include <algorithm>
#include <climits>

#include "platform/digest.h"

extern "C" DWORD WINAPI RtlComputeCrc32(DWORD initial, const BYTE* data, INT length);

namespace peltools::platform {

std::uint32_t crc32Update(std::uint32_t crc, const void* bytes, std::size_t count) {
  const auto* at = static_cast<const BYTE*>(bytes);
  DWORD value = crc;
  while (count > 0) {
    const std::size_t piece = std::min<std::size_t>(count, INT_MAX);
    value = ::RtlComputeCrc32(value, at, static_cast<INT>(piece));
    at += piece;
    count -= piece;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace peltools::platform
