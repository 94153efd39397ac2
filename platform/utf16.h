// UTF-16 surrogate pairs: the tests, the split of a code point above the
// basic plane into its pair and the combination of a pair back into one code
// point, for the conversions of the library and of its system layer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace peltools::utf16 {

/// 0xD800..0xDBFF, the first unit of a pair.
constexpr bool isHighSurrogate(std::uint32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

/// 0xDC00..0xDFFF, the second unit of a pair.
constexpr bool isLowSurrogate(std::uint32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

/// Either half of a pair: 0xD800..0xDFFF, never a character of its own.
constexpr bool isSurrogate(std::uint32_t unit) {
  return unit >= 0xD800 && unit <= 0xDFFF;
}

/// The code point of a high and a low surrogate.  0xD83D, 0xDE00 => 0x1F600.
constexpr std::uint32_t combine(std::uint32_t high, std::uint32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

/// The units of a code point from 0x10000 to 0x10FFFF: 0x1F600 => 0xD83D, 0xDE00.
constexpr std::uint32_t highSurrogateOf(std::uint32_t codePoint) {
  return 0xD800 + ((codePoint - 0x10000) >> 10);
}
constexpr std::uint32_t lowSurrogateOf(std::uint32_t codePoint) {
  return 0xDC00 + ((codePoint - 0x10000) & 0x3FF);
}

/// A high surrogate followed by a low one starts at text[i] (text is a
/// string or view of wide units).
template <class Text>
constexpr bool pairAt(const Text& text, std::size_t i) {
  return i + 1 < text.size() && isHighSurrogate(static_cast<std::uint32_t>(text[i])) &&
         isLowSurrogate(static_cast<std::uint32_t>(text[i + 1]));
}

/// Appends a code point (at most 0x10FFFF) to wide text as its one or two
/// units.
template <class WideText>
void appendUnits(WideText& out, std::uint32_t codePoint) {
  if (codePoint < 0x10000) {
    out.push_back(static_cast<wchar_t>(codePoint));
    return;
  }
  out.push_back(static_cast<wchar_t>(highSurrogateOf(codePoint)));
  out.push_back(static_cast<wchar_t>(lowSurrogateOf(codePoint)));
}

}  // namespace peltools::utf16
