// drawChart: a line chart on the library's APlot (axes with rounded steps,
// grid labels, titles and a legend placed where the lines are fewest), saved
// as GIF or PNG; peltool plot and peltool demo draw through it.
#include "PlotChart.h"

#include <peltools/Plot.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Args.h"

namespace peltool {
namespace {

// Series colours: named palette colours of the plots, so that each is drawn
// in its own colour rather than mapped to black.
const int kColours[10] = {0x0000FF, 0xFF0000, 0x008000, 0xFF00FF, 0x008080,
                          0x800000, 0x000080, 0x808000, 0x800080, 0x00FF00};

int decimalsFor(double step) {
  if (step >= 1) return 0;
  return std::min(6, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
}

}  // namespace

double niceStep(double range, int lines) {
  if (!(range > 0) || !std::isfinite(range)) return 1;
  const double raw = range / lines;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10 * power;
}

namespace {

bool isAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The built-in large font is 8 x 16 pixels a glyph.
constexpr int kGlyphW = 8;
constexpr int kGlyphH = 16;
constexpr int kTrueTypePoints = 11;

int textWidth(const std::string& s) {
  if (isAscii(s)) return kGlyphW * static_cast<int>(s.size());
  // TrueType glyphs of 11 points are about as wide as the built-in ones.
  int chars = 0;
  for (unsigned char c : s) chars += (c & 0xC0) != 0x80 ? 1 : 0;
  return kGlyphW * chars;
}

// Maps the data box [x0, x1] x [y0, y1] onto the image pixels [left, right]
// x [top, bottom]. The plot's world window spans the whole image, so that
// labels and titles in the margins are drawn where they are put (the plot
// clamps whatever lies outside its window onto the window's edge).
struct Frame {
  double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
  double left = 0, right = 1, top = 0, bottom = 1;
  double wx(double px) const { return x0 + (px - left) * (x1 - x0) / (right - left); }
  double wy(double py) const { return y1 - (py - top) * (y1 - y0) / (bottom - top); }
  double px(double x) const { return left + (x - x0) * (right - left) / (x1 - x0); }
  double py(double y) const { return top + (y1 - y) * (bottom - top) / (y1 - y0); }
};

// Text with its top left corner at image pixel (px, py): built-in font in
// colour when ASCII, else TrueType (which libgd draws in black).
void text(APlot& plot, const Frame& f, double px, double py, const std::string& s, int colour) {
  if (isAscii(s)) {
    plot.String(f.wx(px), f.wy(py), s.c_str(), colour, 0, 3);
  } else {
    plot.String(f.wx(px), f.wy(py), s.c_str(), 0x000000, 0, kTrueTypePoints);
  }
}

// How many samples of the drawn series fall into a box of image pixels.
long coveredBy(const Chart& chart, const Frame& f, double left, double top, double right,
               double bottom) {
  long count = 0;
  const auto inside = [&](double x, double y) {
    return x >= left - 2 && x <= right + 2 && y >= top - 2 && y <= bottom + 2;
  };
  for (const Series& s : chart.series) {
    for (size_t k = 0; k < s.points.size(); ++k) {
      const double x1 = f.px(s.points[k].first), y1 = f.py(s.points[k].second);
      if (inside(x1, y1)) ++count;
      if (k + 1 == s.points.size()) continue;
      const double x2 = f.px(s.points[k + 1].first), y2 = f.py(s.points[k + 1].second);
      const double length = std::hypot(x2 - x1, y2 - y1);
      const int steps = static_cast<int>(std::min(length / 2, 4000.0));
      for (int t = 1; t < steps; ++t) {
        const double u = static_cast<double>(t) / steps;
        if (inside(x1 + (x2 - x1) * u, y1 + (y2 - y1) * u)) ++count;
      }
    }
  }
  return count;
}

}  // namespace

void drawChart(const Chart& chart, int w, int h, const std::string& path, ImageFormat format) {
  double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, y0 = x0, y1 = -x0;
  for (const Series& s : chart.series) {
    for (auto [x, y] : s.points) {
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
  }
  if (!(x0 <= x1)) throw Failure{"no points to plot"};
  // A flat range gets a width of its own. One unit would vanish against a
  // large value (1e300 + 1 is 1e300), and the label loops below, which step
  // by the grid step, would then never reach the end of the window.
  const auto pad = [](double v) { return std::max(1.0, std::fabs(v) * 1e-6); };
  if (x1 == x0) {
    x0 -= pad(x0);
    x1 += pad(x1);
  }
  if (y1 == y0) {
    y0 -= pad(y0);
    y1 += pad(y1);
  }
  // Widen the window to whole grid steps, so the grid starts and ends on it.
  const double dx = niceStep(x1 - x0, 8);
  const double dy = niceStep(y1 - y0, 6);
  x0 = std::floor(x0 / dx) * dx;
  x1 = std::ceil(x1 / dx) * dx;
  y0 = std::floor(y0 / dy) * dy;
  y1 = std::ceil(y1 / dy) * dy;
  // Points near the ends of the double range make a window (or its span)
  // that no double holds.
  for (double v : {x0, x1, y0, y1, x1 - x0, y1 - y0, x1 + (x1 - x0), y1 + (y1 - y0)}) {
    if (!std::isfinite(v)) throw Failure{"the points span more than a plot can show"};
  }

  // The labels, to size the margins around them.
  char buf[64];
  std::vector<std::pair<double, std::string>> xLabels, yLabels;
  for (int k = 0; x0 + k * dx <= x1 + dx * 1e-6 && k < 1000; ++k) {
    std::snprintf(buf, sizeof buf, "%.*f", decimalsFor(dx), x0 + k * dx);
    xLabels.emplace_back(x0 + k * dx, buf);
  }
  for (int k = 0; y0 + k * dy <= y1 + dy * 1e-6 && k < 1000; ++k) {
    std::snprintf(buf, sizeof buf, "%.*f", decimalsFor(dy), y0 + k * dy);
    yLabels.emplace_back(y0 + k * dy, buf);
  }
  int yLabelW = 0;
  for (const auto& l : yLabels) yLabelW = std::max(yLabelW, textWidth(l.second));
  const int firstXHalf = textWidth(xLabels.front().second) / 2;
  const int lastXHalf = textWidth(xLabels.back().second) / 2;

  Frame f{x0, x1, y0, y1};
  f.left = std::max({yLabelW + 10, firstXHalf + 4, 30});
  f.right = w - (lastXHalf + 6);
  // Half a label above the top line, and a line for the y title above that.
  f.top = kGlyphH / 2 + 4 + (chart.yTitle.empty() ? 0 : kGlyphH + 6);
  f.bottom = h - (4 + kGlyphH + 4 + (chart.xTitle.empty() ? 0 : kGlyphH + 4));
  if (f.right - f.left < 20 || f.bottom - f.top < 20) {
    throw Failure{"the plot of " + std::to_string(w) + " x " + std::to_string(h) +
                  " pixels has no room for its labels"};
  }
  for (double v : {f.wx(0), f.wx(w), f.wy(0), f.wy(h)}) {
    if (!std::isfinite(v)) throw Failure{"the points span more than a plot can show"};
  }

  APlot plot;
  plot.Def(f.wx(0), f.wx(w), f.wy(0), f.wy(h));
  if (!plot.Create(w, h, 0, 0, false)) {
    throw Failure{"cannot create a plot of " + std::to_string(w) + " x " + std::to_string(h)};
  }
  // The grid, in the colour of line 0 for now, then the axes.
  plot.LineDef(0, 0xC0C0C0);
  for (const auto& l : xLabels) plot.Line(0, l.first, y0, l.first, y1);
  for (const auto& l : yLabels) plot.Line(0, x0, l.first, x1, l.first);
  plot.LineDef(0, 0x808080);
  plot.Line(0, x0, y0, x1, y0);
  plot.Line(0, x0, y0, x0, y1);

  // y labels end left of the area, centred on their line; the lowest one
  // sits on its line, clear of the x labels below the area.
  for (size_t k = 0; k < yLabels.size(); ++k) {
    const double line = f.py(yLabels[k].first);
    const double top = k == 0 && yLabels.size() > 1 ? line - kGlyphH - 1 : line - kGlyphH / 2.0;
    text(plot, f, f.left - 6 - textWidth(yLabels[k].second), top, yLabels[k].second, 0x000000);
  }
  const double below = f.bottom + 4;
  for (const auto& l : xLabels) {
    text(plot, f, f.px(l.first) - textWidth(l.second) / 2.0, below, l.second, 0x000000);
  }
  if (!chart.xTitle.empty()) {
    const double middle = (f.left + f.right) / 2;
    text(plot, f, middle - textWidth(chart.xTitle) / 2.0, below + kGlyphH + 4, chart.xTitle,
         0x000000);
  }
  if (!chart.yTitle.empty()) text(plot, f, 4, 2, chart.yTitle, 0x000000);

  const size_t n = std::min<size_t>(chart.series.size(), 10);
  for (size_t i = 0; i < n; ++i) {
    const int line = static_cast<int>(i);
    plot.LineDef(line, kColours[i]);
    const auto& points = chart.series[i].points;
    if (points.size() == 1) {
      // One point is no line: a mark shows it.
      plot.Pt(points[0].first, points[0].second, kColours[i], 3);
      plot.Cross(points[0].first, points[0].second, kColours[i], 4);
      continue;
    }
    for (auto [x, y] : points) plot.Line(line, x, y);
  }

  // The legend goes into the corner of the area that covers the fewest data.
  int nameW = 0;
  for (size_t i = 0; i < n; ++i) nameW = std::max(nameW, textWidth(chart.series[i].name));
  const double boxW = 24 + nameW, boxH = 4 + kGlyphH * static_cast<double>(n);
  const double inL = f.left + 8, inR = f.right - 8 - boxW;
  const double inT = f.top + 4, inB = f.bottom - 6 - boxH;
  const std::pair<double, double> corners[] = {{inR, inT}, {inL, inT}, {inR, inB}, {inL, inB}};
  std::pair<double, double> at = corners[0];
  long best = std::numeric_limits<long>::max();
  for (const auto& c : corners) {
    const long covered = coveredBy(chart, f, c.first, c.second, c.first + boxW, c.second + boxH);
    if (covered < best) {
      best = covered;
      at = c;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    const double top = at.second + 2 + kGlyphH * static_cast<double>(i);
    plot.Line(static_cast<int>(i), f.wx(at.first), f.wy(top + kGlyphH / 2.0), f.wx(at.first + 16),
              f.wy(top + kGlyphH / 2.0));
    text(plot, f, at.first + 22, top, chart.series[i].name, kColours[i]);
  }
  std::string name = path;
  const bool saved = format == ImageFormat::Png ? plot.SavePng(name, 1) : plot.Save(name, 1);
  if (!saved) throw Failure{"cannot write " + path};
}

}  // namespace peltool
