// Plot: the palette plot of Plot.h. Its colour maps (Col, Set, GLine), the
// drawing in pixel and graph coordinates, texts in the built-in fonts or
// TrueType (TrueTypeText.cpp), Save as GIF through GifEncoder.cpp and SavePng
// through PngEncoder.cpp.
#include <gd.h>
#include <gdfontg.h>
#include <gdfontl.h>
#include <gdfonts.h>
#include <gdfontt.h>
#include <peltools/Plot.h>

#include <cstdio>
#include <cstring>

#include "platform/fs.h"
#include "plot/GifEncoder.h"
#include "plot/GridWalk.h"
#include "plot/NamedColors.h"
#include "plot/PixelMath.h"
#include "plot/PngEncoder.h"
#include "plot/SaveName.h"
#include "plot/TrueTypeText.h"

using namespace peltools::plot;

namespace {

// Exact-value map of Col in 16-colour mode. Yellow answers to 0xFFC023 here;
// hosts pass that value for the yellow frames of their diagrams.
constexpr ColorKey kColMap[] = {
    {0xFF0000, kRed},       {0x800000, kDarkRed},     {0x0000FF, kBlue},   {0x000080, kDarkBlue},
    {0x00FF00, kGreen},     {0x008000, kDarkGreen},   {0x00FFFF, kCyan},   {0x008080, kDarkCyan},
    {0xFF00FF, kMagenta},   {0x800080, kDarkMagenta}, {0xFFC023, kYellow}, {0x808000, kDarkYellow},
    {0xC0C0C0, kLightGrey}, {0x808080, kGrey},        {0xFFFFFF, kWhite},
};

// Idx2Col tests the colours in this order; the first whose index matches wins.
constexpr ColorKey kIdxMap[] = {
    {0xFFFFFF, kWhite},       {0xFF0000, kRed},    {0x800000, kDarkRed},    {0x00FF00, kGreen},
    {0x008000, kDarkGreen},   {0x0000FF, kBlue},   {0x000080, kDarkBlue},   {0xC0C0C0, kLightGrey},
    {0x808080, kGrey},        {0x00FFFF, kCyan},   {0x008080, kDarkCyan},   {0xFF00FF, kMagenta},
    {0x800080, kDarkMagenta}, {0xFFC023, kYellow}, {0x808000, kDarkYellow},
};

// Set has its own map: pure yellow, and no cyan or magenta.
constexpr ColorKey kSetMap[] = {
    {0xFF0000, kRed},       {0x800000, kDarkRed},   {0x0000FF, kBlue},   {0x000080, kDarkBlue},
    {0x00FF00, kGreen},     {0x008000, kDarkGreen}, {0xFFFF00, kYellow}, {0x808000, kDarkYellow},
    {0xC0C0C0, kLightGrey}, {0x808080, kGrey},      {0xFFFFFF, kWhite},
};

constexpr ColorKey kGLineMap[] = {
    {0x000000, kBlack},     {0x0000FF, kBlue}, {0x00FF00, kGreen}, {0x808080, kGrey},
    {0xC0C0C0, kLightGrey}, {0xFF0000, kRed},  {0xFFFFFF, kWhite},
};

constexpr int kTrueTypeDefaultPoints = 18;  // String size 5
constexpr std::size_t kTrueTypeMaxChars = 22;

int red(int rgb) {
  return (rgb >> 16) & 0xFF;
}
int green(int rgb) {
  return (rgb >> 8) & 0xFF;
}
int blue(int rgb) {
  return rgb & 0xFF;
}

int textLength(const char* text) {
  const std::size_t n = std::strlen(text);
  return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

// Character width times length, as a pixel offset that cannot overflow.
long long textWidth(gdFontPtr font, const char* text) {
  return static_cast<long long>(font->w) * textLength(text);
}

unsigned char* gdText(const char* text) {
  // libgd's string functions take unsigned char* but only read the text.
  return reinterpret_cast<unsigned char*>(const_cast<char*>(text));
}

gdFontPtr builtinFont(int size) {
  switch (size) {
    case 1:
      return gdFontGetTiny();
    case 2:
      return gdFontGetSmall();
    case 3:
      return gdFontGetLarge();
    default:
      return gdFontGetGiant();
  }
}

// Allocates the palette of Create into a fresh image; false when libgd
// refuses a colour. named receives the indices of the sixteen named colours.
bool allocatePalette(gdImagePtr im, int background, int colours, int (&named)[kNamedColorCount]) {
  if (gdImageColorAllocate(im, red(background), green(background), blue(background)) < 0) {
    return false;
  }
  for (int c = 0; c < kNamedColorCount; ++c) {
    const int rgb = allocationRgb(static_cast<NamedColor>(c));
    named[c] = gdImageColorAllocate(im, red(rgb), green(rgb), blue(rgb));
    if (named[c] < 0) return false;
  }
  if (colours != 64) return true;
  constexpr int kLevels[] = {0, 85, 170, 255};
  for (int r : kLevels) {
    for (int g : kLevels) {
      for (int b : kLevels) {
        if (gdImageColorAllocate(im, r, g, b) < 0) return false;
      }
    }
  }
  return true;
}

}  // namespace

Plot::Plot() {
  for (int c = 0; c < kNamedColorCount; ++c) setNamedIndex(static_cast<NamedColor>(c), c + 1);
}

Plot::Plot(const Plot& other) = default;
Plot& Plot::operator=(const Plot& other) = default;
Plot::Plot(Plot&& other) noexcept = default;
Plot& Plot::operator=(Plot&& other) noexcept = default;
Plot::~Plot() = default;

bool Plot::Create(int w, int h, int background, bool transparent, int colours) {
  // libgd itself refuses these sizes, but only after a warning on stderr.
  if (w <= 0 || h <= 0) return false;
  gdImagePtr im = gdImageCreate(w, h);
  if (im == nullptr) return false;
  int named[kNamedColorCount] = {};
  if (!allocatePalette(im, background, colours, named)) {
    gdImageDestroy(im);
    return false;
  }
  if (transparent) gdImageColorTransparent(im, 0);

  image_.reset(im);
  width_ = w;
  height_ = h;
  colorMode_ = colours;
  for (int c = 0; c < kNamedColorCount; ++c) setNamedIndex(static_cast<NamedColor>(c), named[c]);
  return true;
}

bool Plot::CreateGrayImage(int w, int h) {
  if (w <= 0 || h <= 0) return false;
  gdImagePtr im = gdImageCreate(w, h);
  if (im == nullptr) return false;
  for (int i = 0; i < gdMaxColors; ++i) {
    if (gdImageColorAllocate(im, i, i, i) < 0) {
      gdImageDestroy(im);
      return false;
    }
  }
  image_.reset(im);
  width_ = w;
  height_ = h;
  return true;
}

void Plot::Destroy() {
  image_.reset();
}

int Plot::Col(int rgb) {
  if (colorMode_ == 64 && image_ != nullptr) {
    return gdImageColorClosestHWB(image_, red(rgb), green(rgb), blue(rgb));
  }
  return namedIndex(lookUp(kColMap, rgb, kBlack));
}

int Plot::Idx2Col(int index) {
  return keyOfIndex(kIdxMap, index);
}

int Plot::Color(int i) {
  return i >= 0 && i <= 15 ? Idx2Col(i) : 0;
}

void Plot::Clear(int rgb) {
  if (image_ == nullptr) return;
  gdImageFilledRectangle(image_, 0, 0, width_, height_, Col(rgb));
}

void Plot::Frame(int rgb) {
  if (image_ == nullptr) return;
  const int c = Col(rgb);
  const int right = width_ - 1;
  const int bottom = height_ - 1;
  gdImageLine(image_, 0, 0, right, 0, c);
  gdImageLine(image_, right, 0, right, bottom, c);
  gdImageLine(image_, right, bottom, 0, bottom, c);
  gdImageLine(image_, 0, bottom, 0, 0, c);
}

void Plot::Rec(int x1, int y1, int x2, int y2, int rgb) {
  if (image_ == nullptr) return;
  gdImageFilledRectangle(image_, x1, y1, x2, y2, Col(rgb));
}

void Plot::Line(int x1, int y1, int x2, int y2, int rgb, bool smooth) {
  if (image_ == nullptr) return;
  const int c = Col(rgb);
  if (!smooth) {
    gdImageLine(image_, x1, y1, x2, y2, c);
    return;
  }
  gdImageSetAntiAliased(image_, c);
  gdImageLine(image_, x1, y1, x2, y2, gdAntiAliased);
}

void Plot::DLine(int x1, int y1, int x2, int y2, int rgb, bool smooth) {
  if (image_ == nullptr) return;
  const int c = Col(rgb);
  if (!smooth) {
    gdImageDashedLine(image_, x1, y1, x2, y2, c);
    return;
  }
  gdImageSetAntiAliased(image_, c);
  gdImageDashedLine(image_, x1, y1, x2, y2, gdAntiAliased);
}

void Plot::Pt(int x, int y, int rgb) {
  if (image_ == nullptr) return;
  gdImageSetPixel(image_, x, y, Col(rgb));
}

void Plot::Set(int x, int y, int rgb) {
  if (image_ == nullptr) return;
  if (x < 0 || x >= width_ || y < 0 || y >= height_) return;
  gdImageSetPixel(image_, x, y, namedIndex(lookUp(kSetMap, rgb, kBlack)));
}

void Plot::SetGray(int x, int y, int grey) {
  if (image_ == nullptr) return;
  if (x < 0 || x >= width_ || y < 0 || y >= height_) return;
  // An index past the palette would reach the GIF encoder as garbage, and
  // negative values are libgd's brush and style pseudo-colours.
  if (grey < 0 || grey >= gdImageColorsTotal(image_)) return;
  gdImageSetPixel(image_, x, y, grey);
}

int Plot::Get(int x, int y) {
  if (image_ == nullptr) return 0;
  return Idx2Col(gdImageGetPixel(image_, x, y));
}

void Plot::Graph(int x, int y) {
  originX_ = x;
  originY_ = y;
}

void Plot::GSet(int x, int y, int rgb) {
  Set(clampToInt(static_cast<long long>(x) + originX_),
      clampToInt(static_cast<long long>(height_) - originY_ - y), rgb);
}

void Plot::GLine(int x1, int y1, int x2, int y2, int rgb) {
  if (image_ == nullptr) return;
  const long long px1 = static_cast<long long>(x1) + originX_;
  const long long py1 = static_cast<long long>(height_) - originY_ - y1;
  const long long px2 = static_cast<long long>(x2) + originX_;
  const long long py2 = static_cast<long long>(height_) - originY_ - y2;
  const auto inside = [this](long long px, long long py) {
    return px >= 0 && px < width_ && py >= 0 && py < height_;
  };
  if (!inside(px1, py1) || !inside(px2, py2)) return;
  gdImageLine(image_, static_cast<int>(px1), static_cast<int>(py1), static_cast<int>(px2),
              static_cast<int>(py2), namedIndex(lookUp(kGLineMap, rgb, kBlack)));
}

void Plot::Grid(int, int) {
  if (image_ == nullptr) return;
  const int c = namedIndex(kLightGrey);
  gdImageLine(image_, 0, height_ / 2, width_ - 1, height_ / 2, c);
  gdImageLine(image_, width_ / 2, 0, width_ / 2, height_ - 1, c);
}

void Plot::GGrid(int, int n) {
  if (image_ == nullptr) return;
  const long long g = static_cast<long long>(height_) - originY_;
  if (g <= 0) return;
  const int c = namedIndex(kLightGrey);
  const int right = width_ - 1;
  // Offsets are computed as k * step rather than summed, so rounding does
  // not pile up. Every row that a line falls on is drawn, once, so far more
  // lines than rows cost no more than the rows; a step that no longer moves
  // the offset (n not above 0) ends the lines after the first.
  const double step = n > 0 ? static_cast<double>(g) / n : 0.0;
  const auto offset = [&](double k) { return k * step; };
  const auto inside = [&](double d) { return d < static_cast<double>(g); };
  const auto row = [&](double d) { return truncToInt(static_cast<double>(g) - d); };
  walkGridLines(offset, inside, row, [&](double first, double) {
    const int r = row(offset(first));
    gdImageLine(image_, originX_, r, right, r, c);
  });
}

void Plot::GGrid(int ox, int oy, const char* yLabel, const char* xLabel, double, double, double,
                 double) {
  Graph(ox, oy);
  if (image_ == nullptr) return;
  const int c = namedIndex(kLightGrey);
  const int axisRow = clampToInt(static_cast<long long>(height_) - oy);
  gdImageLine(image_, 0, axisRow, width_ - 1, axisRow, c);
  gdImageLine(image_, ox, 0, ox, height_ - 1, c);
  const int black = Col(0x000000);
  gdFontPtr large = gdFontGetLarge();
  if (yLabel != nullptr) gdImageString(image_, large, 0, 0, gdText(yLabel), black);
  if (xLabel != nullptr) {
    const int x = clampToInt(static_cast<long long>(width_) - 1 - textWidth(large, xLabel));
    gdImageString(image_, large, x, clampToInt(static_cast<long long>(axisRow) + 1), gdText(xLabel),
                  black);
  }
}

void Plot::drawBuiltin(int x, int y, const char* text, int colour, int size, bool up) {
  gdFontPtr font = builtinFont(size);
  if (up) {
    gdImageStringUp(image_, font, x, y, gdText(text), colour);
  } else {
    gdImageString(image_, font, x, y, gdText(text), colour);
  }
}

void Plot::String(int x, int y, const char* text, int rgb, int align, bool up, int size) {
  if (image_ == nullptr || text == nullptr) return;
  if (align != 0 && align != 1) {
    // Right-aligned text is always horizontal and in the large font.
    gdFontPtr large = gdFontGetLarge();
    drawBuiltin(clampToInt(x - textWidth(large, text)), y, text, Col(rgb), 3, false);
    return;
  }
  if (size < 1) return;
  if (size <= 4) {
    const long long shift = align == 1 ? textWidth(builtinFont(size), text) / 2 : 0;
    drawBuiltin(clampToInt(x - shift), y, text, Col(rgb), size, up);
    return;
  }
  // TrueType text is never rotated; centring uses the giant font's width
  // as the estimate of a character's width.
  const int points = size == 5 ? kTrueTypeDefaultPoints : size;
  const long long shift = align == 1 ? textWidth(gdFontGetGiant(), text) / 2 : 0;
  gdImageStringTTFGiant(clampToInt(x - shift), y, gdText(text), points);
}

int Plot::gdImageStringTTFGiant(int x, int y, unsigned char* text, int points) {
  fontPath_ = getStartPath() + "times.ttf";
  if (image_ == nullptr) return 1;
  if (text == nullptr) return 0;
  const std::string utf8 =
      freeTypeText(reinterpret_cast<const char*>(text), kTrueTypeMaxChars, utf8Texts_);
  int box[8] = {};
  const char* error = drawFreeType(nullptr, box, 0, fontPath_, points, 0, 0, utf8);
  if (error != nullptr) {
    std::fprintf(stderr, "%s\n", error);
    return 1;
  }
  // The glyphs are black on a palette image; their anti-aliased edges blend
  // towards white, so both ends of the blend are put into the palette.
  gdImageColorResolve(image_, 255, 255, 255);
  const int black = gdImageColorResolve(image_, 0, 0, 0);
  error = drawFreeType(image_, box, black, fontPath_, points, x,
                       clampToInt(static_cast<long long>(y) + points), utf8.c_str());
  if (error != nullptr) {
    std::fprintf(stderr, "%s\n", error);
    return 1;
  }
  return 0;
}

namespace {

using Encoder = void* (*)(gdImagePtr image, int& size);

// The save of Plot in one format: ext (narrow and wide, the same text) is
// the format's extension that a name gets unless keepName is set or it has
// it already.
bool saveAs(gdImagePtr image, const pelsdll::FileName& name, int keepName, const char* ext,
            const wchar_t* wideExt, Encoder encode) {
  if (image == nullptr) return false;
  pelsdll::FileName file(name);
  if (keepName == 0 && !file.endsWith(ext)) replaceNameExt(file, wideExt);
  std::FILE* out = peltools::platform::openFile(file.WString(), "wb");
  if (out == nullptr) return false;
  int size = 0;
  void* data = encode(image, size);
  bool written = false;
  if (data != nullptr) {
    written =
        std::fwrite(data, 1, static_cast<std::size_t>(size), out) == static_cast<std::size_t>(size);
    gdFree(data);
  }
  // A full disk may only show when the buffer is flushed at close.
  const bool closed = std::fclose(out) == 0;
  return written && closed;
}

}  // namespace

bool Plot::Save(std::string& name, int keepName) {
  return Save(pelsdll::FileName(name), keepName);
}

bool Plot::Save(const pelsdll::FileName& name, int keepName) {
  return saveAs(image_, name, keepName, ".gif", L".gif", encodeGif);
}

bool Plot::SavePng(std::string& name, int keepName) {
  return SavePng(pelsdll::FileName(name), keepName);
}

bool Plot::SavePng(const pelsdll::FileName& name, int keepName) {
  return saveAs(image_, name, keepName, ".png", L".png", encodePng);
}
