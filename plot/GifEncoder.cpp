// encodeGif: a plot image as GIF bytes for Plot::Save and PlotTrueColor::Save.
// A true-colour image goes through a palette copy: exact when its colours fit
// in a palette, otherwise reduced with the flat areas kept exact.
#include "plot/GifEncoder.h"

#include <unordered_map>
#include <vector>

namespace peltools::plot {
namespace {

constexpr int kRgbMask = 0xFFFFFF;

// A palette copy of a true-colour image holding its exact colours, or null
// when the image has more colours than a palette can hold.
gdImagePtr exactPaletteCopy(gdImagePtr image) {
  const int sx = gdImageSX(image);
  const int sy = gdImageSY(image);
  gdImagePtr copy = gdImageCreate(sx, sy);
  if (copy == nullptr) return nullptr;

  std::unordered_map<int, int> indexOf;
  int lastRgb = -1;
  int lastIndex = 0;
  for (int y = 0; y < sy; ++y) {
    for (int x = 0; x < sx; ++x) {
      const int rgb = gdImageTrueColorPixel(image, x, y) & kRgbMask;
      if (rgb != lastRgb) {
        auto it = indexOf.find(rgb);
        if (it == indexOf.end()) {
          const int index =
              gdImageColorAllocate(copy, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
          if (index < 0) {  // more than 256 colours
            gdImageDestroy(copy);
            return nullptr;
          }
          it = indexOf.emplace(rgb, index).first;
        }
        lastRgb = rgb;
        lastIndex = it->second;
      }
      gdImagePalettePixel(copy, x, y) = static_cast<unsigned char>(lastIndex);
    }
  }
  const int transparent = gdImageGetTransparent(image);
  if (transparent >= 0) {
    const auto it = indexOf.find(transparent & kRgbMask);
    if (it != indexOf.end()) gdImageColorTransparent(copy, it->second);
  }
  return copy;
}

// A palette copy of a true-colour image with more colours than a palette
// holds. libgd picks the palette; each entry is then set to the colour most
// of its pixels have exactly, so that flat areas (background, frame, lines)
// keep their colour and only blended edges are approximated. Null when
// libgd cannot make the copy.
gdImagePtr reducedPaletteCopy(gdImagePtr image) {
  gdImagePtr copy = gdImageCreatePaletteFromTrueColor(image, 0, gdMaxColors);
  if (copy == nullptr) return nullptr;
  // Pixels come in runs of one colour; counting runs saves most look-ups.
  std::vector<std::unordered_map<int, int>> counts(gdMaxColors);
  int runIndex = -1;
  int runRgb = 0;
  int run = 0;
  for (int y = 0; y < gdImageSY(image); ++y) {
    for (int x = 0; x < gdImageSX(image); ++x) {
      const int index = gdImagePalettePixel(copy, x, y);
      const int rgb = gdImageTrueColorPixel(image, x, y) & kRgbMask;
      if (index == runIndex && rgb == runRgb) {
        ++run;
        continue;
      }
      if (run > 0) counts[static_cast<std::size_t>(runIndex)][runRgb] += run;
      runIndex = index;
      runRgb = rgb;
      run = 1;
    }
  }
  if (run > 0) counts[static_cast<std::size_t>(runIndex)][runRgb] += run;
  for (int i = 0; i < gdImageColorsTotal(copy); ++i) {
    if (i == gdImageGetTransparent(copy) || counts[static_cast<std::size_t>(i)].empty()) continue;
    int bestRgb = 0;
    int bestCount = 0;
    for (const auto& [rgb, count] : counts[static_cast<std::size_t>(i)]) {
      if (count > bestCount) {
        bestRgb = rgb;
        bestCount = count;
      }
    }
    copy->red[i] = (bestRgb >> 16) & 0xFF;
    copy->green[i] = (bestRgb >> 8) & 0xFF;
    copy->blue[i] = bestRgb & 0xFF;
  }
  return copy;
}

}  // namespace

void* encodeGif(gdImagePtr image, int& size) {
  size = 0;
  if (image == nullptr) return nullptr;
  gdImagePtr source = image;
  gdImagePtr copy = nullptr;
  if (gdImageTrueColor(image)) {
    copy = exactPaletteCopy(image);
    if (copy == nullptr) copy = reducedPaletteCopy(image);
    if (copy != nullptr) source = copy;
  }
  void* data = gdImageGifPtr(source, &size);
  if (copy != nullptr) gdImageDestroy(copy);
  if (data == nullptr || size <= 0) {
    if (data != nullptr) gdFree(data);
    size = 0;
    return nullptr;
  }
  return data;
}

}  // namespace peltools::plot
