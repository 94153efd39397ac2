// The CRC-32 of digest.h from zlib.
#include <zlib.h>

#include <algorithm>
#include <climits>

#include "platform/digest.h"

namespace peltools::platform {

std::uint32_t crc32Update(std::uint32_t crc, const void* bytes, std::size_t count) {
  // zlib takes the length as an unsigned int.
  const auto* at = static_cast<const Bytef*>(bytes);
  uLong value = crc;
  while (count > 0) {
    const std::size_t piece = std::min<std::size_t>(count, UINT_MAX);
    value = ::crc32(value, at, static_cast<uInt>(piece));
    at += piece;
    count -= piece;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace peltools::platform
