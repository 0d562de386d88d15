// What the tests of the native type pairs share: a type's descriptor, connection points over
// plain memory, the comparison and the text of the values they check, and the row of a pair's
// table of cases.
#pragma once

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>

#include "exchange/datapoints/ConnectionPoint.h"
#include "framework/reflection/DescriptorHelper.h"

namespace ExchangeTest {

template <class T>
const Descriptor* typeOf() {
  return DescriptorHelper<T>::getDescriptor();
}

// A point of shape T at address: count elements for a run, one value otherwise.
template <class T>
Vorn::ConnectionPoint pointOf(void* address, Integer count = 1) {
  return Vorn::ConnectionPoint(Vorn::DataPoint::QueryResult(Instance(address, typeOf<T>()), nullptr,
                                                            Vorn::SharedPtr<Vorn::DataPoint::ExtraData>(), count),
                               false, 0, 0);
}

// Equal bits (so -0.0 is not 0.0); any NaN for a NaN, unless exactBits.
template <class T>
bool sameValue(T got, T expected, bool exactBits = false) {
  if constexpr (std::is_floating_point_v<T>) {
    if (!exactBits && std::isnan(expected)) return std::isnan(got);
  }
  return std::memcmp(&got, &expected, sizeof got) == 0;
}

// A value for a failure message: a floating-point value with all its digits and its bits, an
// integer as a number (also one of one byte).
template <class T>
std::string show(T value) {
  std::ostringstream text;
  if constexpr (std::is_floating_point_v<T>) {
    std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t> bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    text.precision(std::numeric_limits<T>::max_digits10);
    text << value << " (0x" << std::hex << bits << ")";
  } else {
    text << +value;
  }
  return text.str();
}

// A row of a pair's table: no factor, None (and Copy for a same-type pair); a factor, Scale.
template <class S, class D>
struct PairRow {
  S source;
  std::optional<double> factor;
  D expected;
};

}  // namespace ExchangeTest
