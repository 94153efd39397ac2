// The code-set conversion of codeset.h that needs no system call, written
// once for every system: strict UTF-8 decoding.
#include "platform/codeset.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/utf16.h"

namespace peltools::platform {
namespace {

// A UTF-8 lead byte: its sequence length (0: not a lead byte) and the range
// allowed for the second byte, which rules out overlong forms, surrogates
// and values beyond U+10FFFF.
struct Lead {
  std::size_t length;
  unsigned low;
  unsigned high;
};

Lead leadOf(unsigned b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

bool utf8ToWide(std::string_view in, std::wstring& out) {
  // Decoded here rather than by the system: iconv lets values above U+10FFFF
  // through, and Windows' replacement rule differs between its versions.
  // Each byte that does not start a well-formed sequence becomes one U+FFFD
  // and decoding goes on at the next byte, so a malformed sequence gives one
  // U+FFFD per byte.
  out.clear();
  out.reserve(in.size());
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned b = s[i];
    if (b < 0x80) {
      out.push_back(static_cast<wchar_t>(b));
      ++i;
      continue;
    }
    const Lead lead = leadOf(b);
    const std::size_t len = lead.length;
    bool ok = len != 0 && i + len <= n && s[i + 1] >= lead.low && s[i + 1] <= lead.high;
    for (std::size_t k = 2; ok && k < len; ++k) ok = (s[i + k] & 0xC0) == 0x80;
    if (!ok) {
      out.push_back(L'\xFFFD');
      ++i;
      continue;
    }
    unsigned long cp = b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    i += len;
    utf16::appendUnits(out, static_cast<std::uint32_t>(cp));
  }
  return true;
}

}  // namespace peltools::platform
