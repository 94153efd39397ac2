// The walk over the lines of a grid that draws each pixel row or column once,
// however many lines fall on it.
#pragma once

namespace peltools::plot {

/// Line numbers are whole numbers held in doubles; below this bound k + 1 is
/// always exact, so a walk never stalls on a number it cannot step past.
inline constexpr double kGridLineLimit = 4503599627370496.0;  // 2^52

/// The smallest whole k in [lo, hi] for which holds(k) is true, where holds
/// is false up to some k and true from there on; hi + 1 when it never holds.
///   holds(k) = k >= 7 over [0, 100] => 7;   over [0, 5] => 6.
template <class Holds>
double firstLineWhere(double lo, double hi, Holds holds) {
  double end = hi + 1;  // the answer so far: nothing found
  while (lo <= hi) {
    // lo + half the distance stays exact for whole numbers below 2^53.
    const double mid = lo + static_cast<double>(static_cast<long long>((hi - lo) / 2));
    if (holds(mid)) {
      end = mid;
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return end;
}

/// Walks the lines k = 0, 1, 2, ... of a grid whose k-th line lies at the
/// world value value(k) and on the pixel pixelOf(value(k)), which moves one
/// way only as k grows. The lines end where inside(value) turns false (the
/// value left the window), where the step no longer moves the value
/// (value(k + 1) equals value(k) for the first line on a pixel), or at
/// kGridLineLimit. For each pixel reached, draw(first, last) is called once,
/// with the numbers of the first and the last line that fall on it, so the
/// cost follows the number of pixels (about 55 look-ups each), never the
/// number of lines.
///   values 0, 0.25, 0.5, ... to 1, pixel = trunc(value * 2):
///     draw(0, 1), draw(2, 3), draw(4, 4).
template <class Value, class Inside, class PixelOf, class Draw>
void walkGridLines(Value value, Inside inside, PixelOf pixelOf, Draw draw) {
  if (!inside(value(0.0))) return;

  // The last line inside the window: double the reach while it stays
  // inside, then search the last doubling.
  double reach = 1;
  while (reach < kGridLineLimit && inside(value(reach))) reach *= 2;
  const double known = reach > 1 ? reach / 2 : 1;  // inside up to here, or line 1 unknown
  const double lastLine =
      inside(value(reach))
          ? reach
          : firstLineWhere(known, reach, [&](double k) { return !inside(value(k)); }) - 1;

  double k = 0;
  for (;;) {
    const auto pixel = pixelOf(value(k));
    const double next =
        firstLineWhere(k + 1, lastLine, [&](double j) { return pixelOf(value(j)) != pixel; });
    draw(k, next - 1);
    if (next > lastLine) return;
    if (!(value(k + 1) != value(k))) return;  // the step no longer moves the value
    k = next;
  }
}

}  // namespace peltools::plot
