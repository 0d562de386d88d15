// What the tests of the native type pairs share: a type's descriptor, connection points over
// plain memory, the comparison and the text of the values they check, and the row of a pair's
// table of cases.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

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

// count elements of T one byte off alignment (exchanged-data slots are packed), reached through
// memcpy, with spare bytes behind the last; every byte starts as fill.
template <class T>
class PackedElements {
 public:
  explicit PackedElements(size_t count, size_t spare = 0, unsigned char fill = 0xA5)
      : mCount(count), mFill(fill), mBytes(1 + count * sizeof(T) + spare, fill) {}
  void* at(size_t i = 0) { return mBytes.data() + 1 + i * sizeof(T); }
  T get(size_t i) const {
    T value;
    std::memcpy(&value, mBytes.data() + 1 + i * sizeof(T), sizeof value);
    return value;
  }
  void set(size_t i, T value) { std::memcpy(at(i), &value, sizeof value); }
  // Element i still holds the fill bytes.
  bool untouched(size_t i) const {
    for (size_t b = 0; b < sizeof(T); ++b) {
      if (mBytes[1 + i * sizeof(T) + b] != mFill) return false;
    }
    return true;
  }
  // The spare bytes behind the last element still hold the fill.
  bool spareKept() const {
    for (size_t i = 1 + mCount * sizeof(T); i < mBytes.size(); ++i) {
      if (mBytes[i] != mFill) return false;
    }
    return true;
  }
  size_t count() const { return mCount; }

 private:
  size_t mCount;
  unsigned char mFill;
  std::vector<unsigned char> mBytes;
};

// A row of a pair's table: no factor, None (and Copy for a same-type pair); a factor, Scale.
template <class S, class D>
struct PairRow {
  S source;
  std::optional<double> factor;
  D expected;
};

}  // namespace ExchangeTest
