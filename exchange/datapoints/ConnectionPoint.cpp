#include "exchange/datapoints/ConnectionPoint.h"

#include <cstddef>

#include "framework/reflection/Descriptors.h"
#include "framework/reflection/UniqueDescriptor.h"
#include "framework/system/ListMap.h"
#include "numeric/BitArray.h"
#include "numeric/LargeArray.h"
#include "numeric/TypeLists.h"
#include "numeric/Vector.h"

namespace {

using Vorn::DataPoint::QueryResult;

class BaseBitArrayCreator {
 public:
  virtual ~BaseBitArrayCreator() = default;
  // The bit-array point of nbBits bits from bitsOffset of the word at instance.
  virtual QueryResult getNewQueryResult(void* instance, unsigned nbBits, unsigned bitsOffset) const = 0;
};

template <class T>
class BitArrayCreator : public BaseBitArrayCreator {
 public:
  QueryResult getNewQueryResult(void* instance, unsigned nbBits, unsigned bitsOffset) const override {
    return BitArray::getDataPoint<T>(*static_cast<T*>(instance), nbBits, bitsOffset);
  }
};

typedef ListMap<int, const BaseBitArrayCreator*> CreatorMap;

// Word width in bits to its creator; made once, the creators live as long as the process.
const CreatorMap& setupSupportedSize() {
  static const BitArrayCreator<unsigned char> c8;
  static const BitArrayCreator<unsigned short> c16;
  static const BitArrayCreator<unsigned int> c32;
  static const BitArrayCreator<unsigned long long> c64;
  static const CreatorMap gSupportedSize = [] {
    CreatorMap map;
    map.insertItem(8, &c8);
    map.insertItem(16, &c16);
    map.insertItem(32, &c32);
    map.insertItem(64, &c64);
    return map;
  }();
  return gSupportedSize;
}

// The narrowed word of bits begin to end of a word of initialSize bits: the bytes that hold no
// requested bit dropped, the rest rounded up to the smallest supported width, and the start
// byte moved down as far as needed for the narrowed word to stay inside the original one.
// False when no supported width holds the bits.
bool getRealignedInfo(int begin, int end, int initialSize, int& newNbBits, int& newBitsOffset, int& newBytesOffset,
                      int& maxBits) {
  const CreatorMap& sizes = setupSupportedSize();
  const int firstByte = begin / 8;
  const int spanBits = 8 * (end / 8 - firstByte + 1);
  maxBits = 0;
  for (Integer i = 0; i < sizes.getCount(); ++i) {
    if (sizes.getIterator(i)->index >= spanBits) {
      maxBits = sizes.getIterator(i)->index;
      break;
    }
  }
  if (maxBits == 0 || maxBits > initialSize) return false;
  newBytesOffset = firstByte;
  if (8 * newBytesOffset + maxBits > initialSize) newBytesOffset = (initialSize - maxBits) / 8;
  newNbBits = end - begin + 1;
  newBitsOffset = begin - 8 * newBytesOffset;
  return true;
}

const Descriptor* bitArrayBase() { return getUniqueDescriptor<BitArrayDescriptor>(String("BitArray")); }

}  // namespace

namespace Vorn {

ConnectionPoint::ConnectionPoint() : itemDescriptor(nullptr) { numDataPoint = 0; }

ConnectionPoint::ConnectionPoint(const DataPointInfo& dataPoint, const QueryResult& queryResult)
    : itemDescriptor(nullptr) {
  set(queryResult, dataPoint.isArrayItem, dataPoint.mFirstIndex, dataPoint.mLastIndex);
}

ConnectionPoint::ConnectionPoint(const QueryResult& queryResult, bool isArrayItem, int begin, int end)
    : itemDescriptor(nullptr) {
  set(queryResult, isArrayItem, begin, end);
}

ConnectionPoint::ConnectionPoint(const ConnectionPoint& other, void* newData) : ConnectionPoint(other) {
  instance.instance = newData;
}

void ConnectionPoint::set(const QueryResult& queryResult, bool isArrayItem, int begin, int end) {
  QueryResult::operator=(queryResult);
  itemDescriptor = nullptr;
  if (!hasData()) return;
  explodeArray();
  if (isArrayItem) {
    arrayTranslation(begin, end);
  } else if (numDataPoint < 2) {
    itemDescriptor = instance.descriptor;
  } else {
    arrayTranslation(0, numDataPoint - 1);
  }
}

void ConnectionPoint::explodeArray() {
  const Descriptor* type = instance.descriptor;
  if (type == nullptr) return;
  if (type->isADescriptor(VectorCode::baseDescriptor())) {
    if (const BaseVectorDescriptor* vector = dynamic_cast<const BaseVectorDescriptor*>(type)) {
      numDataPoint = vector->getVectorSize();
      instance.descriptor = vector->getVectorItemDescriptor();
    }
  } else if (type->isADescriptor(LargeArrayCode::baseDescriptor())) {
    if (const BaseLargeArrayDescriptor* array = dynamic_cast<const BaseLargeArrayDescriptor*>(type)) {
      instance.descriptor = array->getArrayItemDescriptor();
    }
  }
}

void ConnectionPoint::arrayTranslation(int begin, int end) {
  const Descriptor* type = instance.descriptor;
  itemDescriptor = type;
  if (type == nullptr) return;
  if (type->isADescriptor(bitArrayBase())) {
    const BaseBitArrayExtraData* bits = dynamic_cast<const BaseBitArrayExtraData*>(instanceExtraData.get());
    if (bits == nullptr) return;
    int firstBit = 0;
    int lastBit = 0;
    int width = 0;
    bits->getRange(firstBit, lastBit, width);
    if (end == DataPointInfo::END) end = width - 1;
    int nbBits = 0;
    int bitsOffset = 0;
    int bytesOffset = 0;
    int maxBits = 0;
    if (begin < 0 || end < begin || end >= width ||
        !getRealignedInfo(begin, end, width, nbBits, bitsOffset, bytesOffset, maxBits)) {
      return;
    }
    if (bytesOffset == 0 && bitsOffset == firstBit && end == lastBit && maxBits == width) return;
    const CreatorMap& sizes = setupSupportedSize();
    const BaseBitArrayCreator* creator = sizes.findItem(maxBits)->value;
    // Made over the whole word, whose address suits every narrower word type: the narrowed word
    // may start at any byte, so it is reached by copying its bytes, never as a T.
    const QueryResult narrowed =
        creator->getNewQueryResult(instance.instance, static_cast<unsigned>(nbBits), static_cast<unsigned>(bitsOffset));
    instance.instance = static_cast<unsigned char*>(instance.instance) + bytesOffset;
    instance.descriptor = narrowed.instance.descriptor;
    numDataPoint = narrowed.numDataPoint;
    instanceExtraData = narrowed.instanceExtraData;
    return;
  }
  instance.instance = static_cast<unsigned char*>(instance.instance) +
                      static_cast<std::ptrdiff_t>(begin) * static_cast<std::ptrdiff_t>(type->getTypeSize());
  if (end == DataPointInfo::END) end = numDataPoint - 1;
  numDataPoint = end - begin + 1;
  if (numDataPoint < 2) return;
  if (numDataPoint <= VornNumeric::kLargestVectorSize) {
    instance.descriptor = Descriptors::get(VectorCode::composeName(type, numDataPoint));
    numDataPoint = 1;
  } else {
    instance.descriptor = Descriptors::get(LargeArrayCode::composeName(type));
  }
}

void ConnectionPoint::extractDataPoint(DataPointInfo& dataPoint, QueryResult& queryResult) const {
  queryResult = *this;
  dataPoint = numDataPoint <= 1 ? DataPointInfo(String("__dummy"))
                                : DataPointInfo(String::format("__dummy[0:%0]", numDataPoint - 1));
}

}  // namespace Vorn
