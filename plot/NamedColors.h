// The sixteen named colours of the palette plots and the library-wide table
// of their palette indices.
#pragma once

#include <cstddef>

namespace peltools::plot {

/// Named colours in palette allocation order: Plot::Create gives them the
/// palette indices 1 to 16 in this order, after the background at 0.
enum NamedColor : int {
  kRed,
  kDarkRed,
  kBlue,
  kDarkBlue,
  kGreen,
  kDarkGreen,
  kBlack,
  kCyan,
  kDarkCyan,
  kMagenta,
  kDarkMagenta,
  kYellow,
  kDarkYellow,
  kLightGrey,
  kGrey,
  kWhite,
  kNamedColorCount
};

/// The colour each named entry is allocated with: 0xRRGGBB.
/// kYellow => 0xFFFF00, kDarkYellow => 0x808000.
[[nodiscard]] int allocationRgb(NamedColor c);

/// The library-wide palette index of a named colour: 0 until the first Plot
/// is constructed, then what the last Plot constructor or Plot::Create set.
[[nodiscard]] int namedIndex(NamedColor c);
void setNamedIndex(NamedColor c, int index);

/// One row of a colour map: a 0xRRGGBB key and the named colour it selects.
struct ColorKey {
  int rgb;
  NamedColor color;
};

/// The named colour whose key is rgb, or fallback when no row has it.
template <std::size_t N>
[[nodiscard]] NamedColor lookUp(const ColorKey (&map)[N], int rgb, NamedColor fallback) {
  for (const ColorKey& k : map) {
    if (k.rgb == rgb) return k.color;
  }
  return fallback;
}

/// The key of the first row (in map order) whose named colour has the
/// library-wide index, or 0 when none has.
template <std::size_t N>
[[nodiscard]] int keyOfIndex(const ColorKey (&map)[N], int index) {
  for (const ColorKey& k : map) {
    if (namedIndex(k.color) == index) return k.rgb;
  }
  return 0;
}

}  // namespace peltools::plot
