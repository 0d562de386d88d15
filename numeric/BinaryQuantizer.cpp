/*
 * Holds the parts of the quantizers that need no template: the reflection of the policy tags, the
 * check of a configuration and the making of record descriptors. Each tag is registered by a
 * static initialiser that calls its getClassDescriptor. A record's descriptor waits for the first
 * request: recordDescriptor packs its arguments for makeRecord, which composes the name from the
 * word's descriptor and hands the build to buildOnce.
 */
#include "numeric/BinaryQuantizer.h"

#include <cmath>

#include "framework/reflection/ClassDescriptor.h"
#include "numeric/TypeNames.h"

namespace BinaryQuantizer {

const Descriptor* Unsigned::Fast::getClassDescriptor() {
  return ClassDescriptor<Fast>::get("BinaryQuantizer::Unsigned::Fast", nullptr, nullptr);
}
const Descriptor* Unsigned::FastSaturated::getClassDescriptor() {
  return ClassDescriptor<FastSaturated>::get("BinaryQuantizer::Unsigned::FastSaturated", nullptr, nullptr);
}
const Descriptor* Unsigned::FastWithMask::getClassDescriptor() {
  return ClassDescriptor<FastWithMask>::get("BinaryQuantizer::Unsigned::FastWithMask", nullptr, nullptr);
}
const Descriptor* Unsigned::Accurate::getClassDescriptor() {
  return ClassDescriptor<Accurate>::get("BinaryQuantizer::Unsigned::Accurate", nullptr, nullptr);
}
const Descriptor* Signed::Fast::getClassDescriptor() {
  return ClassDescriptor<Fast>::get("BinaryQuantizer::Signed::Fast", nullptr, nullptr);
}
const Descriptor* Signed::FastSaturated::getClassDescriptor() {
  return ClassDescriptor<FastSaturated>::get("BinaryQuantizer::Signed::FastSaturated", nullptr, nullptr);
}
const Descriptor* Signed::FastWithMask::getClassDescriptor() {
  return ClassDescriptor<FastWithMask>::get("BinaryQuantizer::Signed::FastWithMask", nullptr, nullptr);
}
const Descriptor* Signed::Accurate::getClassDescriptor() {
  return ClassDescriptor<Accurate>::get("BinaryQuantizer::Signed::Accurate", nullptr, nullptr);
}

// The policies are registered before main, in this order, so that the names peers send resolve.
const bool Unsigned::Fast::registrator = Unsigned::Fast::getClassDescriptor() != nullptr;
// Initialisers within one source file run in the order of their definitions, so moving a line
// changes the registration order.
const bool Unsigned::FastSaturated::registrator = Unsigned::FastSaturated::getClassDescriptor() != nullptr;
const bool Unsigned::FastWithMask::registrator = Unsigned::FastWithMask::getClassDescriptor() != nullptr;
const bool Unsigned::Accurate::registrator = Unsigned::Accurate::getClassDescriptor() != nullptr;
const bool Signed::Fast::registrator = Signed::Fast::getClassDescriptor() != nullptr;
const bool Signed::FastSaturated::registrator = Signed::FastSaturated::getClassDescriptor() != nullptr;
const bool Signed::FastWithMask::registrator = Signed::FastWithMask::getClassDescriptor() != nullptr;
const bool Signed::Accurate::registrator = Signed::Accurate::getClassDescriptor() != nullptr;

namespace Internal {

bool isValidConfiguration(bool isSigned, bool isAccurate, Natural nbBits, F64 maximum, F64 minimum, Natural bitsOffset) {
  // Tested first, so that 16 - nbBits below cannot go under zero.
  if (nbBits < 1 || nbBits > 16) return false;
  // With 12 bits an offset of 4 passes and 5 fails; comparing with the difference avoids a sum
  // that a huge offset could overflow.
  if (isAccurate && bitsOffset > 16 - nbBits) return false;
  if (!std::isfinite(maximum) || !std::isfinite(minimum)) return false;
  // Two finite ends can still lie infinitely far apart: 1e308 - (-1e308) overflows, and rangeK
  // would become 0.
  if (!isSigned) return maximum > minimum && std::isfinite(maximum - minimum);
  if (!(minimum < 0.0)) return false;
  // Only Signed Accurate divides by maximum; the other Signed records ignore it, so any finite
  // value passes.
  return !isAccurate || maximum > 0.0;
}

namespace {

// Carries the arguments through makeOnce's untyped pointer; it lives on recordDescriptor's stack,
// so makeRecord must not keep its address.
struct RecordRequest {
  const char* baseName;
  WordDescriptor word;
  Create create;
  Describe describe;
};

const Descriptor* makeRecord(const Descriptor*& cache, const void* argument) {
  const RecordRequest& record = *static_cast<const RecordRequest*>(argument);
  const Descriptor* const word = record.word();
  // Returns before the cache is touched, so a later call can try again.
  if (word == nullptr) return nullptr;
  // A word named U16 gives "BinaryQuantizer::Signed::Fast::Quantizer<U16>" for that base name.
  const String name = VornNumeric::composeTypeName({record.baseName, "<", VornNumeric::viewOf(word->getClassName()), ">"});
  const ClassDescriptorsInternal::Request request{name, record.create, nullptr, record.describe, true};
  return ClassDescriptorsInternal::buildOnce(cache, &request);
}

}  // namespace

const Descriptor* recordDescriptor(DescriptorsInternal::DescriptorSlot& slot, const char* baseName, WordDescriptor word,
                                   Create create, Describe describe) {
  const RecordRequest request{baseName, word, create, describe};
  return DescriptorsInternal::makeOnce(slot, &makeRecord, &request);
}

}  // namespace Internal

}  // namespace BinaryQuantizer
