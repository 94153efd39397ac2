// PlotTrueColor: the true-colour plot of Plot.h, an integer world window
// mapped inside the margins, TrueType texts (TrueTypeText.cpp), Save as GIF
// through GifEncoder.cpp (its JPEG and PNG formats are refused) and SavePng
// through PngEncoder.cpp.
#include <gd.h>
#include <peltools/Plot.h>

#include <cstdio>
#include <cstdlib>

#include "platform/fs.h"
#include "plot/GifEncoder.h"
#include "plot/NamedColors.h"
#include "plot/PixelMath.h"
#include "plot/PngEncoder.h"
#include "plot/SaveName.h"
#include "plot/TrueTypeText.h"

using namespace peltools::plot;

namespace {

// Idx2Col order of the true-colour plot; its yellow is pure 0xFFFF00.
constexpr ColorKey kIdxMap[] = {
    {0xFFFFFF, kWhite},       {0xFF0000, kRed},    {0x800000, kDarkRed},    {0x00FF00, kGreen},
    {0x008000, kDarkGreen},   {0x0000FF, kBlue},   {0x000080, kDarkBlue},   {0xC0C0C0, kLightGrey},
    {0x808080, kGrey},        {0x00FFFF, kCyan},   {0x008080, kDarkCyan},   {0xFF00FF, kMagenta},
    {0x800080, kDarkMagenta}, {0xFFFF00, kYellow}, {0x808000, kDarkYellow},
};

constexpr int kFrameColour = 0xFFC023;
constexpr int kTransparentColour = 0xFF0000;

int opaque(unsigned rgb) {
  return gdTrueColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                     static_cast<int>(rgb & 0xFF));
}

// Whole pixels per world unit. An empty range has no scale of its own; it
// counts as one world unit, so the one value it holds maps to the area's
// first pixel and nothing divides by zero.
double wholeScale(int pixels, int a, int b) {
  long long range = std::llabs(static_cast<long long>(b) - a);
  if (range == 0) range = 1;
  return static_cast<double>(pixels / range);
}

// The image size w + margin, or 0 when it is not a positive int.
int imageExtent(int w, int margin) {
  const long long n = static_cast<long long>(w) + margin;
  return n > 0 && n <= INT_MAX ? static_cast<int>(n) : 0;
}

gdImagePtr filledImage(int w, int h, unsigned background) {
  if (w <= 0 || h <= 0) return nullptr;
  gdImagePtr im = gdImageCreateTrueColor(w, h);
  if (im == nullptr) return nullptr;
  gdImageFilledRectangle(im, 0, 0, w, h, opaque(background));
  return im;
}

}  // namespace

PlotTrueColor::PlotTrueColor() : fontPath_(getStartPath() + "times.ttf") {}

PlotTrueColor::PlotTrueColor(const PlotTrueColor& other) = default;
PlotTrueColor& PlotTrueColor::operator=(const PlotTrueColor& other) = default;
PlotTrueColor::PlotTrueColor(PlotTrueColor&& other) noexcept = default;
PlotTrueColor& PlotTrueColor::operator=(PlotTrueColor&& other) noexcept = default;
PlotTrueColor::~PlotTrueColor() = default;

void PlotTrueColor::Def(int xMin, int xMax, int yTop, int yBottom) {
  xMin_ = xMin;
  xMax_ = xMax;
  yTop_ = yTop;
  yBottom_ = yBottom;
}

bool PlotTrueColor::Create(int w, int h, int mx, int my, int background) {
  const unsigned bg = static_cast<unsigned>(background);
  gdImagePtr im = filledImage(imageExtent(w, mx), imageExtent(h, my), bg);
  if (im == nullptr) return false;
  image_.reset(im);
  w_ = w;
  h_ = h;
  mx_ = mx;
  my_ = my;
  xScale_ = wholeScale(w, xMin_, xMax_);
  yScale_ = wholeScale(h, yTop_, yBottom_);
  background_ = bg;
  Frame(kFrameColour);
  ok_ = true;
  return true;
}

bool PlotTrueColor::Create_(int w, int h, unsigned background, bool transparent) {
  gdImagePtr im = filledImage(w, h, background);
  if (im == nullptr) return false;
  if (transparent) gdImageColorTransparent(im, kTransparentColour);
  image_.reset(im);
  background_ = background;
  return true;
}

void PlotTrueColor::Clear(int rgb) {
  if (image_ == nullptr) return;
  gdImageFilledRectangle(image_, 0, 0, gdImageSX(image_), gdImageSY(image_),
                         opaque(static_cast<unsigned>(rgb)));
}

void PlotTrueColor::Clear() {
  Clear(static_cast<int>(background_));
}

void PlotTrueColor::Frame(unsigned rgb) {
  if (image_ == nullptr) return;
  // The outline of the whole image, margins included, as in the palette
  // plots: an outline of the plot area's size drawn from the image corner
  // would cut through the plot area, which starts mx pixels to the right.
  const int c = static_cast<int>(rgb);
  const int right = gdImageSX(image_) - 1;
  const int bottom = gdImageSY(image_) - 1;
  gdImageLine(image_, 0, 0, right, 0, c);
  gdImageLine(image_, right, 0, right, bottom, c);
  gdImageLine(image_, right, bottom, 0, bottom, c);
  gdImageLine(image_, 0, bottom, 0, 0, c);
}

void PlotTrueColor::checkPoint(int& x, int& y) {
  const double cx = clampInto(x, xMin_, xMax_);
  const double cy = clampInto(y, yBottom_, yTop_);
  x = truncToInt((cx - xMin_) * xScale_ + mx_);
  y = truncToInt((yTop_ - cy) * yScale_);
}

void PlotTrueColor::Line(int x1, int y1, int x2, int y2, int, bool smooth) {
  checkPoint(x1, y1);
  checkPoint(x2, y2);
  Line_(x1, y1, x2, y2, colour_, smooth);
}

void PlotTrueColor::Line_(int x1, int y1, int x2, int y2, unsigned rgb, bool smooth) {
  if (image_ == nullptr) return;
  if (!smooth) {
    gdImageLine(image_, x1, y1, x2, y2, static_cast<int>(rgb));
    return;
  }
  gdImageSetAntiAliased(image_, static_cast<int>(rgb));
  gdImageLine(image_, x1, y1, x2, y2, gdAntiAliased);
}

void PlotTrueColor::Pt(int x, int y, unsigned rgb) {
  if (image_ == nullptr) return;
  checkPoint(x, y);
  gdImageSetPixel(image_, x, y, static_cast<int>(rgb));
}

void PlotTrueColor::Set(int x, int y, unsigned rgb) {
  Pt(x, y, rgb);
}

int PlotTrueColor::Get(int x, int y) {
  if (image_ == nullptr) return 0;
  return gdImageGetPixel(image_, x, y);
}

int PlotTrueColor::GetPixel(int x, int y) {
  return Get(x, y);
}

void PlotTrueColor::String(int x, int y, const char* text, unsigned rgb, int align, int size) {
  if (image_ == nullptr || text == nullptr) return;
  checkPoint(x, y);
  const std::string utf8 = freeTypeText(text, 0, utf8Texts_);
  int box[8] = {};
  if (drawFreeType(nullptr, box, 0, fontPath_, size, x, y, utf8) != nullptr) {
    return;
  }
  const long long width = static_cast<long long>(box[2]) - box[0];
  long long start = box[0];
  if (align == 1) start = x - width / 2;
  if (align == 2) start = x - width;
  drawFreeType(image_, box, static_cast<int>(rgb), fontPath_, size, clampToInt(start), y, utf8);
}

int PlotTrueColor::Idx2Col(int index) {
  return keyOfIndex(kIdxMap, index);
}

int PlotTrueColor::Color(int index) {
  return index >= 0 ? Idx2Col(index) : 0;
}

int PlotTrueColor::Col(int rgb) {
  return namedIndex(lookUp(kIdxMap, rgb, kBlack));
}

namespace {

using Encoder = void* (*)(gdImagePtr image, int& size);

// Writes the image in one format under target, as the saves of
// PlotTrueColor report it; name takes target once the file is open.
std::string writeImage(gdImagePtr image, pelsdll::FileName& name, pelsdll::FileName& target,
                       Encoder encode) {
  std::FILE* out = peltools::platform::openFile(target.WString(), "wb");
  if (out == nullptr) return "Can't open file " + std::string(target.c_str());
  std::string text;
  int size = 0;
  void* data = encode(image, size);
  if (data == nullptr) {
    text = "Can't get ImagePtr internal error";
  } else {
    const std::size_t n = static_cast<std::size_t>(size);
    bool written = std::fwrite(data, 1, n, out) == n;
    gdFree(data);
    written = written && std::fflush(out) == 0 && std::fseek(out, 0, SEEK_END) == 0 &&
              std::ftell(out) == static_cast<long>(size);
    if (!written) text = "Can't write File " + std::string(target.c_str());
  }
  // A full disk may only show when the last buffer is written at close.
  if (std::fclose(out) != 0 && text.empty()) {
    text = "Can't write File " + std::string(target.c_str());
  }
  name = target;
  return text;
}

}  // namespace

std::string PlotTrueColor::Save(pelsdll::FileName& name, int format) {
  if (image_ == nullptr) return {};
  pelsdll::FileName target(name);
  if (format == 0) replaceNameExt(target, L".gif");
  if (format == 1) replaceNameExt(target, L".jpg");
  if (format == 2) replaceNameExt(target, L".png");

  if (format != 0) {
    // Nothing is encoded in these formats. The file is still made, as
    // callers expect, but opened for appending, so that an existing picture
    // of that name is not emptied by a save that writes nothing.
    std::FILE* out = peltools::platform::openFile(target.WString(), "ab");
    if (out == nullptr) return "Can't open file " + std::string(target.c_str());
    std::fclose(out);
    return "Format not supported";
  }
  return writeImage(image_, name, target, encodeGif);
}

std::string PlotTrueColor::Save(std::string& name, int format) {
  pelsdll::FileName file(name);
  std::string text = Save(file, format);
  name = file.c_str();
  return text;
}

std::string PlotTrueColor::Save(std::wstring& name, int) {
  pelsdll::FileName file(name);
  std::string text = Save(file, 0);
  name = file.WString();
  return text;
}

std::string PlotTrueColor::SavePng(pelsdll::FileName& name) {
  if (image_ == nullptr) return {};
  pelsdll::FileName target(name);
  replaceNameExt(target, L".png");
  return writeImage(image_, name, target, encodePng);
}

std::string PlotTrueColor::SavePng(std::string& name) {
  pelsdll::FileName file(name);
  std::string text = SavePng(file);
  name = file.c_str();
  return text;
}

std::string PlotTrueColor::SavePng(std::wstring& name) {
  pelsdll::FileName file(name);
  std::string text = SavePng(file);
  name = file.WString();
  return text;
}
