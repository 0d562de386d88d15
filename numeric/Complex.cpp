/*
 * Both text functions format through textOf, so the appended text and the buffered one are the
 * same characters; equality compares part by part.
 */
#include "numeric/Complex.h"

#include <cstring>

#include "platform/base/String.h"
#include "platform/base/Stringizer.h"

namespace {

// The tolerance is absolute: 0 and 5e-16 count as equal, but near 1000, where neighbouring doubles
// lie about 1e-13 apart, only the identical value passes.
bool within(double value, double centre) {
  return value >= centre - Complex<double>::epsilon && value <= centre + Complex<double>::epsilon;
}

String textOf(const Complex<double>& value) { return String::format("(%0, %1)", value.re, value.im); }

}  // namespace

bool operator==(const Complex<double>& lhs, const Complex<double>& rhs) {
  return within(rhs.re, lhs.re) && within(rhs.im, lhs.im);
}

Integer valueToString(const Complex<double>& value, String& text) {
  const String own = textOf(value);
  text += own;
  return own.getCount();
}

// A text that does not fit is refused whole: a cut number would read as another value.
Integer RTvalueToString(const Complex<double>& value, int size, char* buffer) {
  const String own = textOf(value);
  const Integer length = own.getCount();
  // The terminating zero needs a byte too: 5 characters take a size of at least 6.
  if (buffer == nullptr || length >= size) return -1;
  std::memcpy(buffer, own.get(), static_cast<size_t>(length));
  buffer[length] = '\0';
  return length;
}
