/*
 * Makes the data point for a run of bits inside an unsigned word. The requested run selects a
 * full-word or partial descriptor, found by name, and is stored in an extra data object beside the
 * word's address. Callers such as ConnectionPoint later read the run back through getRange to cut
 * it down further.
 */
#include "exchange/datapoints/BitArray_placeholder.h"

#include <new>

#include "framework/reflection/UniqueDescriptor.h"
#include "platform/base/Memory.h"

namespace {

// Adds no state: the parameters only make distinct types, all under the "BitArray" parent that
// ConnectionPoint tests for.
template <bool Full, class T>
class TypedBitArrayDescriptor : public BitArrayDescriptor {
 public:
  explicit TypedBitArrayDescriptor(const String& name)
      : BitArrayDescriptor(name, getUniqueDescriptor<BitArrayDescriptor>(String("BitArray"))) {}
};

template <class T>
class BitArrayExtraData : public BaseBitArrayExtraData {
 public:
  static constexpr unsigned kWidth = 8 * sizeof(T);

  BitArrayExtraData(bool full, unsigned nbBits, unsigned bitsOffset)
      : mFull(full), mask(maskOf(nbBits, bitsOffset)), nbBits(nbBits), bitsOffset(bitsOffset) {}

  void getRange(int& begin, int& end, int& maxSize) const override {
    maxSize = static_cast<int>(kWidth);
    if (mFull) {
      begin = 0;
      end = static_cast<int>(kWidth) - 1;
      return;
    }
    begin = static_cast<int>(bitsOffset);
    // Signed 64-bit arithmetic keeps an empty run from wrapping: offset 0 with 0 bits ends at -1,
    // before its begin.
    end = static_cast<int>(static_cast<long long>(bitsOffset) + nbBits - 1);
  }

  bool mFull;
  // Every bit of the word but those of the run.
  T mask;
  unsigned nbBits;
  unsigned bitsOffset;

 private:
  // Shifts by the word's width or more are never made: bits past the word are not masked.
  static T maskOf(unsigned nbBits, unsigned bitsOffset) {
    if (bitsOffset >= kWidth || nbBits == 0) return static_cast<T>(~T(0));
    // Clamps the run to the word: 5 bits from offset 6 of an 8-bit word leave 2, so run is 3 and
    // the mask 0x3F.
    const unsigned inside = nbBits < kWidth - bitsOffset ? nbBits : kWidth - bitsOffset;
    const T run = inside == kWidth ? static_cast<T>(~T(0)) : static_cast<T>((T(1) << inside) - 1);
    // Narrow words are promoted to int by the shift and the complement; the casts drop the extra
    // high bits.
    return static_cast<T>(~static_cast<T>(run << bitsOffset));
  }
};

template <bool Full, class T>
const Descriptor* typedDescriptor() {
  const String name = String::format("TypedBitArray<%0,%1>", String(Full ? "BitArray::Full" : "BitArray::Partial"),
                                     DescriptorHelper<T>::getDescriptor()->getClassName());
  return getUniqueDescriptor<TypedBitArrayDescriptor<Full, T>>(name);
}

}  // namespace

template <class T>
Vorn::DataPoint::QueryResult BitArray::getDataPoint(T& value, unsigned nbBits, unsigned bitsOffset) {
  const bool full = nbBits == BitArrayExtraData<T>::kWidth && bitsOffset == 0;
  void* memory = createNew(sizeof(BitArrayExtraData<T>), 1, full ? "Full BitArray Extra data" : "Partial BitArray Extra data",
                           "Common/SimCoreLib/BitArray", __LINE__);
  Vorn::SharedPtr<Vorn::DataPoint::ExtraData> extraData;
  // Without memory the point still gets its type but has no extra data, which arrayTranslation
  // tests for.
  if (memory != nullptr) extraData = new (memory) BitArrayExtraData<T>(full, nbBits, bitsOffset);
  const Descriptor* type = full ? typedDescriptor<true, T>() : typedDescriptor<false, T>();
  // The point refers to value itself, so the word must outlive it.
  return Vorn::DataPoint::QueryResult(Instance(&value, type), nullptr, extraData, 1);
}

template Vorn::DataPoint::QueryResult BitArray::getDataPoint<unsigned char>(unsigned char&, unsigned, unsigned);
template Vorn::DataPoint::QueryResult BitArray::getDataPoint<unsigned short>(unsigned short&, unsigned, unsigned);
template Vorn::DataPoint::QueryResult BitArray::getDataPoint<unsigned int>(unsigned int&, unsigned, unsigned);
template Vorn::DataPoint::QueryResult BitArray::getDataPoint<unsigned long long>(unsigned long long&, unsigned,
                                                                                 unsigned);
