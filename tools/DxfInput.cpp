// parseDxfInput: the point text of peltool dxf (DxfCommand.cpp) read into
// layers of polylines and points.
#include "DxfInput.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

#include "Args.h"

namespace peltool {
namespace {

// Reads the point text line by line and gathers points into a group, which a blank line, a layer
// line or the end of the text closes. endGroup then moves the group into the last layer and keeps
// the counts that dxfCommand prints. A number must use up its whole word, so "1.5m" is refused,
// and so is a leading plus sign.
bool readNumber(const std::string& word, double& value) {
  const char* end = word.data() + word.size();
  auto [ptr, ec] = std::from_chars(word.data(), end, value);
  return ec == std::errc() && ptr == end;
}

void endGroup(DxfDrawing& d, std::vector<peltools::PelVec3d>& group) {
  // Makes repeated blank lines harmless: they add no empty groups.
  if (group.empty()) return;
  // Layer "0" is made only when points come before any layer line.
  if (d.layers.empty()) d.layers.push_back(DxfLayer{"0", 7, {}});
  if (group.size() == 1) {
    ++d.points;
  } else {
    ++d.polylines;
    // Each labelled vertex is also written as a point with its text.
    for (const auto& p : group) d.points += p.label.empty() ? 0 : 1;
  }
  d.layers.back().groups.push_back(std::move(group));
  // A moved-from vector has no promised content, so it is cleared before reuse.
  group.clear();
}

}  // namespace

DxfDrawing parseDxfInput(const std::string& text, const std::string& source) {
  DxfDrawing d;
  std::vector<peltools::PelVec3d> group;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto hash = line.find('#');
    // A line with nothing but a comment becomes empty here and so ends a polyline, as a blank line
    // does.
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    const std::string where = source + ":" + std::to_string(number) + ": ";
    if (w.empty()) {
      endGroup(d, group);
      continue;
    }
    if (w[0] == "layer") {
      endGroup(d, group);
      int colour = 0;
      if (w.size() != 3 ||
          std::from_chars(w[2].data(), w[2].data() + w[2].size(), colour).ec != std::errc() ||
          colour < 1 || colour > 255) {
        throw Failure{where + "expected 'layer NAME COLOUR' with a colour from 1 to 255"};
      }
      d.layers.push_back(DxfLayer{w[1], colour, {}});
      continue;
    }
    peltools::PelVec3d p;
    if (w.size() < 3 || !readNumber(w[0], p.x) || !readNumber(w[1], p.y) ||
        !readNumber(w[2], p.z)) {
      throw Failure{where + "expected 'x y z [label]'"};
    }
    // from_chars reads "inf" and "nan" as numbers; either would spoil the box below and the label
    // height taken from it.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
      throw Failure{where + "coordinates must be finite numbers, not '" + w[0] + " " + w[1] + " " +
                    w[2] + "'"};
    }
    d.low = {std::min(d.low[0], p.x), std::min(d.low[1], p.y), std::min(d.low[2], p.z)};
    d.high = {std::max(d.high[0], p.x), std::max(d.high[1], p.y), std::max(d.high[2], p.z)};
    if (w.size() > 3) {
      // The label is the rest of the line, single-spaced.
      for (size_t i = 3; i < w.size(); ++i) p.label += (i > 3 ? " " : "") + w[i];
      d.hasLabels = true;
      ++d.labels;
    }
    group.push_back(p);
  }
  // The last group may have no blank line after it.
  endGroup(d, group);
  return d;
}

}  // namespace peltool
