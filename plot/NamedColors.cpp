// The colours Plot::Create allocates for the sixteen named colours, and the
// library-wide table of their palette indices.
#include "plot/NamedColors.h"

namespace peltools::plot {
namespace {

// Constant-initialised, so plots built by other global constructors see the
// zeros before any Plot exists.
int g_namedIndex[kNamedColorCount] = {};

constexpr int kAllocation[kNamedColorCount] = {
    0xFF0000, 0x800000, 0x0000FF, 0x000080, 0x00FF00, 0x008000, 0x000000, 0x00FFFF,
    0x008080, 0xFF00FF, 0x800080, 0xFFFF00, 0x808000, 0xC0C0C0, 0x808080, 0xFFFFFF,
};

bool valid(NamedColor c) {
  return c >= 0 && c < kNamedColorCount;
}

}  // namespace

int allocationRgb(NamedColor c) {
  return valid(c) ? kAllocation[c] : 0;
}

int namedIndex(NamedColor c) {
  return valid(c) ? g_namedIndex[c] : 0;
}

void setNamedIndex(NamedColor c, int index) {
  if (valid(c)) g_namedIndex[c] = index;
}

}  // namespace peltools::plot
