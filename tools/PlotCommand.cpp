// peltool plot: series of a CSV file as an axis plot saved as GIF.
#include <peltools/Plot.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Args.h"
#include "Commands.h"
#include "Output.h"
#include "PlotChart.h"

namespace peltool {
namespace {

const char* const kHelp =
    "usage: peltool plot IN.csv OUT.gif [--width W] [--height H]\n"
    "\n"
    "Plots the columns of IN.csv against its first column: each further column is one\n"
    "series (at most ten). Cells are separated by ',' or ';'; a first row that is not\n"
    "numbers names the series; an empty cell skips that point. The plot gets a grid\n"
    "with labels and a legend, and is saved as GIF to OUT.gif.\n";

bool number(const std::string& cell, double& v) {
  std::string s = cell;
  s.erase(0, s.find_first_not_of(" \t"));
  s.erase(s.find_last_not_of(" \t\r") + 1);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size() && std::isfinite(v);
}

std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == ',' || c == ';') {
      out.emplace_back();
    } else if (c != '\r') {
      out.back().push_back(c);
    }
  }
  return out;
}

Chart readCsv(const std::string& text, const std::string& source) {
  Chart chart;
  std::istringstream in(text);
  std::string line;
  size_t columns = 0;
  for (int number_ = 1; std::getline(in, line); ++number_) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const auto row = cells(line);
    const std::string where = source + ":" + std::to_string(number_) + ": ";
    double x = 0;
    if (columns == 0) {
      if (row.size() < 2) throw Failure{where + "expected at least two columns"};
      if (row.size() > 11) throw Failure{where + "at most ten series can be plotted"};
      columns = row.size();
      chart.series.resize(columns - 1);
      if (!number(row[0], x)) {  // a header row names the series
        for (size_t i = 1; i < columns; ++i) {
          std::string name = row[i];
          name.erase(0, name.find_first_not_of(" \t\""));
          name.erase(name.find_last_not_of(" \t\"") + 1);
          chart.series[i - 1].name = name;
        }
        chart.xName = row[0];
        continue;
      }
    }
    if (row.size() != columns) {
      throw Failure{where + "expected " + std::to_string(columns) + " cells, got " +
                    std::to_string(row.size())};
    }
    if (!number(row[0], x)) throw Failure{where + "the first cell is not a number"};
    for (size_t i = 1; i < columns; ++i) {
      double y = 0;
      const bool empty = row[i].find_first_not_of(" \t") == std::string::npos;
      if (empty) continue;
      if (!number(row[i], y))
        throw Failure{where + "cell " + std::to_string(i + 1) + " is not a number"};
      chart.series[i - 1].points.push_back({x, y});
    }
  }
  if (columns == 0) throw Failure{source + ": no data"};
  for (size_t i = 0; i < chart.series.size(); ++i) {
    if (chart.series[i].name.empty()) chart.series[i].name = "series " + std::to_string(i + 1);
  }
  return chart;
}

int dimension(const Args& args, const char* name, int fallback) {
  auto v = args.value(name);
  if (!v) return fallback;
  int n = 0;
  auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  if (ec != std::errc() || p != v->data() + v->size() || n < 100 || n > 8000) {
    throw Failure{std::string(name) + " wants a number of pixels from 100 to 8000", 2};
  }
  return n;
}

}  // namespace

int plotCommand(const std::vector<std::string>& argv) {
  const Args args(argv, {"--width", "--height"}, {});
  if (args.has("--help")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (args.positional().size() != 2) throw Failure{"expected IN.csv and OUT.gif (see --help)", 2};
  const std::string& in = args.positional()[0];
  const std::string& out = args.positional()[1];
  Chart chart = readCsv(readWholeFile(in), in);
  PendingFile file(out);
  drawChart(chart, dimension(args, "--width", 800), dimension(args, "--height", 480), file.temp());
  file.commit();
  size_t points = 0;
  for (const auto& s : chart.series) points += s.points.size();
  std::printf("wrote %s (series %zu, points %zu)\n", out.c_str(), chart.series.size(), points);
  return 0;
}

}  // namespace peltool
