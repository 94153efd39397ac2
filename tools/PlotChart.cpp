#include "PlotChart.h"

#include <peltools/Plot.h>

#include <algorithm>
#include <cmath>
#include <limits>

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

void drawChart(const Chart& chart, int w, int h, const std::string& path) {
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
  if (x1 == x0) x1 = x0 + pad(x0);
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
  // The window reaches a little past the last vertical grid line, so that
  // its label is not cut at the image's edge.
  const double xEnd = x1 + (x1 - x0) * 0.04;
  // Points near the ends of the double range make a window (or its span)
  // that no double holds.
  for (double v : {x0, xEnd, y0, y1, xEnd - x0, y1 - y0}) {
    if (!std::isfinite(v)) throw Failure{"the points span more than a plot can show"};
  }

  // The axis plot's image is the plot area plus a left and a bottom margin
  // for the grid labels; the legend sits inside the area, top right.
  const int mx = 70, my = 30;
  const int areaW = w - mx, areaH = h - my;
  APlot plot;
  plot.Def(x0, xEnd, y1, y0);
  if (!plot.Create(areaW, areaH, mx, my, false)) {
    throw Failure{"cannot create a plot of " + std::to_string(w) + " x " + std::to_string(h)};
  }
  plot.Grid(dx, dy, false, 0xC0C0C0);
  // Labels: the large built-in font is 16 pixels high; a label is centred on
  // its line (the top one clamps to the window and hangs just below it).
  const double pxY = (y1 - y0) / areaH;
  char text[64];
  for (int k = 0; y1 - k * dy >= y0 - dy * 1e-6; ++k) {
    const double yv = y1 - k * dy;
    std::snprintf(text, sizeof text, "%.*f ", decimalsFor(dy), yv);
    plot.String(x0, yv + 8 * pxY, text, 0x000000, 2, 3);
  }
  for (int k = 0; x0 + k * dx <= x1 + dx * 1e-6; ++k) {
    const double xv = x0 + k * dx;
    std::snprintf(text, sizeof text, "%.*f", decimalsFor(dx), xv);
    plot.String(xv, y0, text, 0x000000, 1, 3);
  }
  for (size_t i = 0; i < chart.series.size() && i < 10; ++i) {
    const int line = static_cast<int>(i);
    plot.LineDef(line, kColours[i]);
    for (auto [x, y] : chart.series[i].points) plot.Line(line, x, y);
    const double ly = y1 - (6.0 + 16.0 * static_cast<double>(i)) * pxY;
    const double lx = xEnd - (xEnd - x0) * 8.0 / areaW;
    plot.String(lx, ly, chart.series[i].name.c_str(), kColours[i], 2, 3);
  }
  std::string name = path;
  if (!plot.Save(name, 1)) throw Failure{"cannot write " + path};
}

}  // namespace peltool
