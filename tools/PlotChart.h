// Drawing a line chart with the library's axis plot; shared by plot and demo.
#pragma once

#include <string>
#include <vector>

namespace peltool {

struct Series {
  std::string name;
  std::vector<std::pair<double, double>> points;
};

struct Chart {
  std::string xName;
  std::string xTitle;          // drawn below the x labels when not empty
  std::string yTitle;          // drawn above the y labels when not empty
  std::vector<Series> series;  // at most ten
};

/// The picture format drawChart saves in.
enum class ImageFormat { Gif, Png };

/// Draws chart into a w x h image at path (GIF or PNG as format asks; a
/// palette picture either way): the plot area with a grid, labels in
/// the margins, the axis titles, and a legend in the corner of the plot area
/// that covers the fewest data (a series of one point is drawn as a mark).
/// Text beyond ASCII is drawn in the TrueType font. A failure is a
/// peltool::Failure.
void drawChart(const Chart& chart, int w, int h, const std::string& path, ImageFormat format);

/// A grid step of 1, 2 or 5 times a power of ten giving about `lines` lines.
double niceStep(double range, int lines);

}  // namespace peltool
