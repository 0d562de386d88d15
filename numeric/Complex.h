// Complex<T>: a complex number of two parts, real then imaginary, with nothing between them, so
// an array of Complex<double> is an array of interleaved doubles (as KLU takes it).
//
//   a == b          each part of b within epsilon (1e-15, absolute, bounds included) of a's;
//                   a NaN part is never equal
//   valueToString   appends "(re, im)", each part in the platform's text of a double; answers
//                   the characters appended
//   RTvalueToString the same text, terminated, into a buffer of size bytes; answers its length,
//                   or -1 with nothing written when the text and its zero do not fit
#pragma once

#include <type_traits>

#include "platform/base/BasicTypes.h"

class String;

template <class T>
class Complex {
 public:
  static constexpr T epsilon = T(1e-15);

  Complex() : re(0), im(0) {}
  Complex(T real, T imaginary = 0) : re(real), im(imaginary) {}

  T real() const { return re; }
  T imaginary() const { return im; }

  T re;
  T im;
};

static_assert(sizeof(Complex<double>) == 2 * sizeof(double) && std::is_standard_layout_v<Complex<double>>,
              "a complex number is two interleaved doubles");

bool operator==(const Complex<double>& lhs, const Complex<double>& rhs);
Integer valueToString(const Complex<double>& value, String& text);
Integer RTvalueToString(const Complex<double>& value, int size, char* buffer);
