// Scalar mathematics on F32 (Numerics32) and F64 (Numerics64). Numerics32 widens its arguments
// to double, calls the double function and rounds the result once to float, except
// squareRoot (single precision), getFloor and round (in float). Domain errors are the C
// library's: NaN or an infinity is passed on.
#pragma once

#include <cmath>

#include "platform/base/BasicTypes.h"

class Numerics32 {
 public:
  static F32 arctangent(const F32& y, const F32& x) { return narrow(std::atan2(double(y), double(x))); }
  static F32 cosine(const F32& x) { return narrow(std::cos(double(x))); }
  static F32 sine(const F32& x) { return narrow(std::sin(double(x))); }
  static F32 exponent(const F32& x) { return narrow(std::exp(double(x))); }
  static F32 squareRoot(const F32& x) { return std::sqrt(x); }
  static F32 log10(const F32& x) { return narrow(std::log10(double(x))); }
  static F32 power(const F32& x, const F32& y) { return narrow(std::pow(double(x), double(y))); }
  static F32 getFloor(const F32& x) { return std::floor(x); }
  // Exact: the ceiling of a float is a float.
  static F32 getCeil(const F32& x) { return narrow(std::ceil(double(x))); }
  // Halves go up: floor(x * 10^decimal + 0.5) / 10^decimal, in float.
  static F32 round(const F32& x, const int& decimal) {
    const F32 scale = narrow(std::pow(10.0, double(decimal)));
    return std::floor(x * scale + 0.5f) / scale;
  }
  static F32 absolute(const F32& x) { return std::fabs(x); }

 private:
  static F32 narrow(double value) { return static_cast<F32>(value); }
};

class Numerics64 {
 public:
  static F64 arctangent(const F64& y, const F64& x) { return std::atan2(y, x); }
  static F64 cosine(const F64& x) { return std::cos(x); }
  static F64 sine(const F64& x) { return std::sin(x); }
  static F64 exponent(const F64& x) { return std::exp(x); }
  static F64 squareRoot(const F64& x) { return std::sqrt(x); }
  static F64 naturalLog(const F64& x) { return std::log(x); }
  static F64 power(const F64& x, const int& y) { return std::pow(x, double(y)); }
  static F64 getFloor(const F64& x) { return std::floor(x); }
  static F64 getCeil(const F64& x) { return std::ceil(x); }
  // Halves go up: floor(x * 10^d + 0.5) / 10^d.
  static F64 round(const F64& x, const int& d) {
    const F64 scale = std::pow(10.0, double(d));
    return std::floor(x * scale + 0.5) / scale;
  }
  static F64 absolute(const F64& x) { return std::fabs(x); }
};
