// peltool plot: series of a CSV file as an axis plot saved as GIF or PNG.
#include <peltools/Plot.h>

#include <algorithm>
#include <cctype>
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
    "usage: peltool plot IN.csv OUT [--width W] [--height H] [--x-title T] [--y-title T]\n"
    "\n"
    "Plots the columns of IN.csv against its first column: each further column is one\n"
    "series (at most ten). Cells are separated by ',', or by ';' when the first line\n"
    "holds one, and then ',' is the decimal comma (\"1,5\" is 1.5). A first row that is\n"
    "not numbers names the series, and its first cell is the x axis title; an empty\n"
    "cell skips that point. The plot gets a grid with labels, the axis titles and a\n"
    "legend where it covers no data, and is saved to OUT: as PNG when OUT ends in\n"
    "\".png\" (any case), else as GIF. IN.csv may be '-' for standard input, OUT '-'\n"
    "for standard output (GIF); OUT may be given as -o/--output OUT instead.\n"
    "\n"
    "options:\n"
    "  --width W, --height H   size in pixels (default 800 x 480)\n"
    "  --x-title T             x axis title (default: the header's first cell)\n"
    "  --y-title T             y axis title (default: the series' name when there is one)\n";

// True only when the whole cell is one finite number. v may be changed even on false, as "12abc"
// stores 12 first, so use it only after true.
bool number(const std::string& cell, double& v) {
  std::string s = cell;
  // A blank cell finds no such character, and erasing from 0 to npos empties it. The next line
  // then gets npos + 1, which wraps to 0 and is harmless on an empty string.
  s.erase(0, s.find_first_not_of(" \t"));
  s.erase(s.find_last_not_of(" \t\r") + 1);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character that does not fit, so the end must be checked too. It
  // also accepts "inf" and "nan", which have no place on an axis.
  return ec == std::errc() && p == s.data() + s.size() && std::isfinite(v);
}

// Splits a line at separator; with decimalComma a ',' becomes '.'.
std::vector<std::string> cells(const std::string& line, char separator, bool decimalComma) {
  // Starts with one cell, so a line of n separators gives n + 1 cells: "1,,3" is three with an
  // empty middle one, and a trailing separator adds an empty last cell.
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == separator) {
      out.emplace_back();
    } else if (c == ',' && decimalComma) {
      out.back().push_back('.');
    } else if (c != '\r') {
      out.back().push_back(c);
    }
  }
  return out;
}

// The first line that is not blank fixes the separator and the column count for the whole text;
// later rows must match both.
Chart readCsv(const std::string& text, const std::string& source) {
  Chart chart;
  std::istringstream in(text);
  std::string line;
  size_t columns = 0;
  char separator = 0;
  std::vector<std::string> header;
  for (int number_ = 1; std::getline(in, line); ++number_) {
    // Blank lines are skipped but still counted, so the numbers in messages match those of the
    // file.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (separator == 0) separator = line.find(';') != std::string::npos ? ';' : ',';
    // A header keeps its commas: they are no decimal commas there.
    auto row = cells(line, separator, separator == ';');
    const std::string where = source + ":" + std::to_string(number_) + ": ";
    double x = 0;
    if (columns == 0) {
      if (row.size() < 2) throw Failure{where + "expected at least two columns"};
      // Eleven cells are x and ten series, as many as drawChart has colours for.
      if (row.size() > 11) throw Failure{where + "at most ten series can be plotted"};
      columns = row.size();
      chart.series.resize(columns - 1);
      // Only the first cell decides: "t,1" is a header, while "0,a" counts as data and fails below
      // at its second cell.
      if (!number(row[0], x)) {  // a header row names the series
        row = cells(line, separator, false);
        for (size_t i = 1; i < columns; ++i) {
          std::string name = row[i];
          name.erase(0, name.find_first_not_of(" \t\""));
          name.erase(name.find_last_not_of(" \t\"") + 1);
          chart.series[i - 1].name = name;
        }
        chart.xName = row[0];
        chart.xName.erase(0, chart.xName.find_first_not_of(" \t\""));
        chart.xName.erase(chart.xName.find_last_not_of(" \t\"") + 1);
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
      // Must come before number(), which returns false for an empty cell too and would turn a gap
      // into a failure. The row still needs its separators, as in "3,,7".
      if (empty) continue;
      if (!number(row[i], y))
        throw Failure{where + "cell " + std::to_string(i + 1) + " is not a number"};
      chart.series[i - 1].points.push_back({x, y});
    }
  }
  // Reached by empty or blank input. A header without rows passes here, and drawChart refuses it
  // for having no points.
  if (columns == 0) throw Failure{source + ": no data"};
  for (size_t i = 0; i < chart.series.size(); ++i) {
    if (chart.series[i].name.empty()) chart.series[i].name = "series " + std::to_string(i + 1);
  }
  return chart;
}

// PNG for a name ending in ".png" in any case, GIF for every other name.
ImageFormat formatFor(const std::string& out) {
  static const char kPng[] = ".png";
  const std::size_t n = sizeof kPng - 1;
  if (out.size() < n) return ImageFormat::Gif;
  for (std::size_t i = 0; i < n; ++i) {
    const char c =
        static_cast<char>(std::tolower(static_cast<unsigned char>(out[out.size() - n + i])));
    if (c != kPng[i]) return ImageFormat::Gif;
  }
  return ImageFormat::Png;
}

int dimension(const Args& args, const char* name, int fallback) {
  auto v = args.value(name);
  if (!v) return fallback;
  const auto n = wholeNumber(*v, 100, 8000);
  if (!n) throw Failure{std::string(name) + " wants a number of pixels from 100 to 8000", kUsage};
  return static_cast<int>(*n);
}

}  // namespace

int plotCommand(const std::vector<std::string>& argv) {
  const Args args(argv, {"--width", "--height", "--output", "--x-title", "--y-title"}, {});
  if (args.has("--help")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  const auto& pos = args.positional();
  const auto output = args.value("--output");
  if (pos.size() != (output ? 1u : 2u)) {
    throw Failure{"expected IN.csv and OUT.png or OUT.gif (see --help)", kUsage};
  }
  const std::string& in = pos[0];
  const std::string out = output ? *output : pos[1];
  const int width = dimension(args, "--width", 800);
  const int height = dimension(args, "--height", 480);
  refuseSameFile(in, out);
  Chart chart = readCsv(readWholeFile(in), in == "-" ? "standard input" : in);
  chart.xTitle = args.value("--x-title").value_or(chart.xName);
  const bool named = chart.series.size() == 1 && chart.series[0].name != "series 1";
  chart.yTitle = args.value("--y-title").value_or(named ? chart.series[0].name : "");
  PendingFile file(out);
  drawChart(chart, width, height, file.temp(), formatFor(out));
  file.commit();
  size_t points = 0;
  for (const auto& s : chart.series) points += s.points.size();
  if (!file.toStandardOutput()) {
    std::printf("wrote %s (series %zu, points %zu)\n", out.c_str(), chart.series.size(), points);
  }
  return 0;
}

}  // namespace peltool
