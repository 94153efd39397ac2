// The point text that peltool dxf reads.
#pragma once

#include <peltools/Dxf.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

namespace peltool {

struct DxfLayer {
  std::string name;
  int colour = 7;
  std::vector<std::vector<peltools::PelVec3d>> groups;  // each one polyline, or a point
};

struct DxfDrawing {
  std::vector<DxfLayer> layers;
  size_t points = 0;     // POINT entities: lone points and labelled vertices
  size_t polylines = 0;  // groups of two or more points
  size_t labels = 0;     // TEXT entities
  bool hasLabels = false;
  // The box around every point (low above high while there is none).
  std::array<double, 3> low{std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::infinity()};
  std::array<double, 3> high{-std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
};

/// Parses the text of `source` (named in messages):
///   "layer Scan 3"      => a layer Scan of colour 3
///   "1 2 3 P1"          => a point with the label P1
///   ""                  => the end of a polyline
/// A malformed line is a peltool::Failure naming source and line number.
DxfDrawing parseDxfInput(const std::string& text, const std::string& source);

}  // namespace peltool
