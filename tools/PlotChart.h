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
  std::vector<Series> series;  // at most ten
};

/// Draws chart into a w x h GIF at path: the plot area with a grid, labels in
/// the margins and a legend in the top right corner. A failure is a peltool::Failure.
void drawChart(const Chart& chart, int w, int h, const std::string& path);

/// A grid step of 1, 2 or 5 times a power of ten giving about `lines` lines.
double niceStep(double range, int lines);

}  // namespace peltool
