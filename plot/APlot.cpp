// APlot: a floating-point world window mapped onto a Plot it holds, with its
// polylines, marks, texts and labelled grid; drawing and saving go through
// that Plot (Plot.cpp).
#include <gd.h>
#include <gdfontl.h>
#include <peltools/Plot.h>

#include <algorithm>
#include <cmath>

#include "plot/GridWalk.h"
#include "plot/PixelMath.h"
#include "units/NumberText.h"

using namespace peltools::plot;

namespace {

constexpr int kFrameColour = 0xFFC023;
constexpr int kGrey = 0x808080;
constexpr int kBlack = 0x000000;
constexpr int kLines = 10;
constexpr double kZeroBand = 0.001;         // a horizontal line this close to 0 is the zero line
constexpr std::size_t kLabelBuffer = 8096;  // longest label text, terminator included

// A range of world values that spans no distance counts as one world unit.
double scaleFor(int pixels, double a, double b) {
  double range = std::fabs(b - a);
  if (!(range > 0)) range = 1;
  return pixels / range;
}

// "%.*f" of value with "." as the decimal point whatever LC_NUMERIC says, as
// every number the library writes; a text longer than the label buffer is
// cut there.
std::string formatLabel(int decimals, double value) {
  char buffer[kLabelBuffer];
  peltools::lengthtext::TextWriter writer(buffer, sizeof buffer);
  writer.fixed(value, decimals);
  return writer.finish();
}

unsigned char* gdText(const std::string& text) {
  return reinterpret_cast<unsigned char*>(const_cast<char*>(text.c_str()));
}

long long textWidth(gdFontPtr font, const std::string& text) {
  return static_cast<long long>(font->w) * static_cast<long long>(text.size());
}

// Writes a grid label, moved inside the image where it would stick out: the
// label of the top line would lose its upper half and the one of the last
// column its end.
void drawLabel(gdImagePtr im, gdFontPtr font, long long x, long long y, const std::string& text,
               int colour) {
  x = std::max(0LL, std::min(x, gdImageSX(im) - textWidth(font, text)));
  y = std::max(0LL, std::min(y, static_cast<long long>(gdImageSY(im)) - font->h));
  gdImageString(im, font, static_cast<int>(x), static_cast<int>(y), gdText(text), colour);
}

}  // namespace

// The image is the plot's whole state of readiness (Ok), so member-wise
// copies and moves are right: Plot copies clone the image, moves hand it over.
APlot::APlot() = default;
APlot::APlot(const APlot& other) = default;
APlot& APlot::operator=(const APlot& other) = default;
APlot::APlot(APlot&& other) noexcept = default;
APlot& APlot::operator=(APlot&& other) noexcept = default;
APlot::~APlot() = default;

void APlot::Def(double xMin, double xMax, double yMax, double yMin) {
  xMin_ = xMin;
  xMax_ = xMax;
  yMax_ = yMax;
  yMin_ = yMin;
}

bool APlot::Create(int w, int h, int mx, int my, bool transparent) {
  const long long width = static_cast<long long>(w) + mx;
  const long long height = static_cast<long long>(h) + my;
  if (width > INT_MAX || height > INT_MAX) return false;
  if (!plot_.Create(static_cast<int>(width), static_cast<int>(height), 0xFFFFFF, transparent, 16)) {
    return false;
  }
  w_ = w;
  h_ = h;
  mx_ = mx;
  my_ = my;
  xScale_ = scaleFor(w, xMin_, xMax_);
  yScale_ = scaleFor(h, yMax_, yMin_);
  plot_.Frame(kFrameColour);
  return true;
}

APlot::Pixel APlot::map(double x, double y) const {
  const double cx = clampInto(x, xMin_, xMax_);
  const double cy = clampInto(y, yMin_, yMax_);
  return {truncToInt((cx - xMin_) * xScale_ + mx_), truncToInt((yMax_ - cy) * yScale_)};
}

void APlot::LineDef(int i, int rgb) {
  if (i < 0 || i >= kLines) return;
  lineColour_[i] = rgb;
}

void APlot::GridDef(int xDecimals, int yDecimals) {
  xDecimals_ = xDecimals;
  yDecimals_ = yDecimals;
}

void APlot::Line(int i, double x, double y) {
  if (i < 0 || i >= kLines || plot_.image_ == nullptr) return;
  const Pixel p = map(x, y);
  if (points_[i] > 0) {
    gdImageLine(plot_.image_, last_[i].x, last_[i].y, p.x, p.y, plot_.Col(lineColour_[i]));
  }
  if (points_[i] < INT_MAX) ++points_[i];
  last_[i] = p;
}

void APlot::Line(int i, double x1, double y1, double x2, double y2) {
  if (i < 0 || i >= kLines || plot_.image_ == nullptr) return;
  const Pixel a = map(x1, y1);
  const Pixel b = map(x2, y2);
  gdImageLine(plot_.image_, a.x, a.y, b.x, b.y, plot_.Col(lineColour_[i]));
}

void APlot::Cross(double x, double y, int rgb, int size) {
  if (plot_.image_ == nullptr) return;
  const Pixel p = map(x, y);
  const int c = plot_.Col(rgb);
  const int left = clampToInt(static_cast<long long>(p.x) - size);
  const int right = clampToInt(static_cast<long long>(p.x) + size);
  const int top = clampToInt(static_cast<long long>(p.y) - size);
  const int bottom = clampToInt(static_cast<long long>(p.y) + size);
  gdImageLine(plot_.image_, left, top, right, bottom, c);
  gdImageLine(plot_.image_, right, top, left, bottom, c);
}

void APlot::Pt(double x, double y, int rgb, int size) {
  if (plot_.image_ == nullptr) return;
  const Pixel p = map(x, y);
  const int c = plot_.Col(rgb);
  int from = 0;
  int to = 0;
  if (size == 2) to = 1;
  if (size == 3) from = -1, to = 1;
  for (int dy = from; dy <= to; ++dy) {
    for (int dx = from; dx <= to; ++dx) {
      gdImageSetPixel(plot_.image_, clampToInt(static_cast<long long>(p.x) + dx),
                      clampToInt(static_cast<long long>(p.y) + dy), c);
    }
  }
}

void APlot::String(double x, double y, const char* text, int rgb, int align, int size) {
  const Pixel p = map(x, y);
  plot_.String(p.x, p.y, text, rgb, align, false, size);
}

void APlot::Grid(double dx, double dy, bool labels, int rgb) {
  gdImagePtr im = plot_.image_;
  if (im == nullptr) return;
  const int colour = plot_.Col(rgb);
  const int grey = plot_.Col(kGrey);
  const int black = plot_.Col(kBlack);
  gdFontPtr large = gdFontGetLarge();

  // The k-th line sits at start + k * step (no running sum, so rounding does
  // not pile up). A dense grid still gets every pixel column or row that one
  // of its lines falls on, each drawn once, so tiny steps cost no more than
  // the image has pixels; a step too small to move the value ends the lines.
  if (dx > 0) {
    const auto value = [&](double k) { return xMin_ + k * dx; };
    const auto inside = [&](double v) { return v <= xMax_; };
    const auto column = [&](double v) {
      return clampToInt(mx_ + static_cast<long long>(truncToInt((v - xMin_) * xScale_)));
    };
    walkGridLines(value, inside, column, [&](double first, double) {
      const double xv = value(first);
      const int c = column(xv);
      gdImageLine(im, c, 0, c, h_ - 1, colour);
      if (labels) {
        const std::string text = formatLabel(xDecimals_, xv);
        drawLabel(im, large, c - textWidth(large, text) / 2, static_cast<long long>(h_) + 2, text,
                  black);
      }
    });
  }
  if (dy > 0) {
    const auto value = [&](double k) { return yMax_ - k * dy; };
    const auto inside = [&](double v) { return v >= yMin_; };
    const auto row = [&](double v) { return truncToInt((yMax_ - v) * yScale_); };
    walkGridLines(value, inside, row, [&](double first, double last) {
      // The zero line stays grey, and keeps its label, on a row it shares.
      const double nearZero =
          firstLineWhere(first, last, [&](double k) { return value(k) < kZeroBand; });
      const bool zero = nearZero <= last && std::fabs(value(nearZero)) < kZeroBand;
      const double yv = value(zero ? nearZero : first);
      const int r = row(yv);
      gdImageLine(im, mx_, r, mx_ + w_ - 1, r, zero ? grey : colour);
      if (labels) {
        const std::string text = formatLabel(yDecimals_, yv);
        drawLabel(im, large, mx_ - textWidth(large, text), static_cast<long long>(r) - 6, text,
                  black);
      }
    });
  }
  if (mx_ != 0 && my_ != 0) {
    gdImageLine(im, mx_, 0, mx_, h_ - 1, grey);
    gdImageLine(im, mx_, h_ - 1, mx_ + w_ - 1, h_ - 1, grey);
  }
}

bool APlot::Save(std::string& name, int keepName) {
  return plot_.Save(name, keepName);
}

bool APlot::Save(const pelsdll::FileName& name, int keepName) {
  return plot_.Save(name, keepName);
}

bool APlot::SavePng(std::string& name, int keepName) {
  return plot_.SavePng(name, keepName);
}

bool APlot::SavePng(const pelsdll::FileName& name, int keepName) {
  return plot_.SavePng(name, keepName);
}
