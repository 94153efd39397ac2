// Safe conversions between world values and pixel coordinates.
#pragma once

#include <climits>
#include <cmath>

namespace peltools::plot {

/// v cut toward zero into an int; NaN gives 0 and values beyond the int range
/// the nearest limit, so no conversion is undefined.
///   2.9 => 2;  -2.9 => -2;  1e300 => INT_MAX;  NaN => 0.
[[nodiscard]] inline int truncToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

/// A 64-bit intermediate back into the int range (nearest limit).
[[nodiscard]] inline int clampToInt(long long v) {
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

/// v clamped into the range between a and b, whichever is larger; NaN gives
/// the lower end.   (7, 0, 5) => 5;  (7, 5, 0) => 5;  (NaN, 0, 5) => 0.
[[nodiscard]] inline double clampInto(double v, double a, double b) {
  const double lo = a < b ? a : b;
  const double hi = a < b ? b : a;
  if (!(v >= lo)) return lo;
  if (v > hi) return hi;
  return v;
}

}  // namespace peltools::plot
