// Rounding of a double to the nearest whole number, halves away from zero: the result of
// std::llround, without its library call on the per-step path. x - trunc(x) is exact for every
// double, so the comparison with one half decides as the library does; values outside the range
// of long long (and NaN) are left to the library.
#pragma once

#include <cmath>

inline long long VornRound_Nearest(double value) {
  if (!(value > -9.0e18 && value < 9.0e18)) return std::llround(value);
  const long long whole = static_cast<long long>(value);  // toward zero
  const double fraction = value - static_cast<double>(whole);
  if (fraction >= 0.5) return whole + 1;
  if (fraction <= -0.5) return whole - 1;
  return whole;
}
