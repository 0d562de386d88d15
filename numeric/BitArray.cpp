/*
 * Does the work of bit arrays that depends on a word's width or descriptor but not on its C++
 * type. BitArray::getDataPoint takes storage from allocateExtraData and, for a partial run, the
 * mask from complementOfRun; getRange later answers through rangeOf. The name functions supply the
 * text under which the typed descriptors are made.
 */
#include "numeric/BitArray.h"

#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/Descriptors.h"
#include "numeric/TypeNames.h"
#include "platform/base/Memory.h"

BitArrayDescriptor::~BitArrayDescriptor() = default;

const Descriptor* BitArray::Full::getClassDescriptor() {
  return ClassDescriptor<Full>::get("BitArray::Full", nullptr, nullptr);
}

const Descriptor* BitArray::Partial::getClassDescriptor() {
  return ClassDescriptor<Partial>::get("BitArray::Partial", nullptr, nullptr);
}

// The tags exist before any bit array, so that peers' texts naming them always resolve.
const bool BitArray::Full::registrator = BitArray::Full::getClassDescriptor() != nullptr;
const bool BitArray::Partial::registrator = BitArray::Partial::getClassDescriptor() != nullptr;

namespace BitArrayCode {

// For width 16, 4 bits at offset 8 give 0xF0FF; at offset 14 only 2 bits fit, giving 0x3FFF.
U64 complementOfRun(unsigned width, unsigned nbBits, unsigned bitsOffset) {
  // Shifting a U64 by 64 is undefined, hence the separate case.
  const U64 word = width >= 64 ? ~U64(0) : (U64(1) << width) - 1;
  // Past this line width - bitsOffset is at least 1 and the final shift stays below 64.
  if (bitsOffset >= width || nbBits == 0) return word;
  // Only the bits of the run that lie inside the word.
  const unsigned inside = nbBits < width - bitsOffset ? nbBits : width - bitsOffset;
  const U64 run = inside >= 64 ? ~U64(0) : (U64(1) << inside) - 1;
  return word & ~(run << bitsOffset);
}

void rangeOf(unsigned width, unsigned nbBits, unsigned bitsOffset, int& begin, int& end, int& maxSize) {
  begin = static_cast<int>(bitsOffset);
  // Not clipped to the word, unlike the mask: 4 bits at offset 14 end at 17, and an empty run at
  // offset 0 ends at -1.
  end = static_cast<int>(static_cast<S64>(bitsOffset) + static_cast<S64>(nbBits) - 1);
  maxSize = static_cast<int>(width);
}

namespace {

std::string_view nameOf(const Descriptor* descriptor) {
  return descriptor != nullptr ? VornNumeric::viewOf(descriptor->getClassName()) : std::string_view();
}

}  // namespace

String typedName(const Descriptor* tag, const Descriptor* word) {
  return VornNumeric::composeTypeName({"TypedBitArray<", nameOf(tag), ",", nameOf(word), ">"});
}

String fullExtraDataName(const Descriptor* word) {
  return VornNumeric::composeTypeName({"TypedBitArrayExtraData<", nameOf(BitArray::Full::getClassDescriptor()), ",",
                                       nameOf(word), ">"});
}

String partialExtraDataName(const Descriptor* word) {
  return VornNumeric::composeTypeName({"TypedBitArrayExtraData<", nameOf(word), ">"});
}

const Descriptor* baseDescriptor() { return getUniqueDescriptor<BitArrayDescriptor>(String("BitArray")); }

// Returns raw storage in which getDataPoint constructs the extra data; on null the point is still
// returned, without run or mask.
void* allocateExtraData(MemSize size, bool full) {
  return createNew(size, 1, full ? "Full BitArray Extra data" : "Partial BitArray Extra data", "Common/SimCoreLib/BitArray",
                   __LINE__);
}

}  // namespace BitArrayCode
