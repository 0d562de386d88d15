/*
 * Holds the part of the large-array descriptors that does not depend on the element type; the
 * templates call it to compose names and to find their superclass.
 */
#include "numeric/LargeArray.h"

#include "numeric/TypeNames.h"

namespace Vorn {

BaseLargeArrayDescriptor::BaseLargeArrayDescriptor(const String& name) : Descriptor(name) {}

BaseLargeArrayDescriptor::BaseLargeArrayDescriptor(const String& name, const Descriptor* superclass)
    : Descriptor(name, superclass) {}

BaseLargeArrayDescriptor::~BaseLargeArrayDescriptor() = default;

const Descriptor* BaseLargeArrayDescriptor::getArrayItemDescriptor() const { return nullptr; }

namespace LargeArrayCode {

// item is dereferenced untested, so it must not be null; DescriptorHelper returns before this call
// when it is.
String composeName(const Descriptor* item) {
  return VornNumeric::composeTypeName({"Vorn::LargeArray<", VornNumeric::viewOf(item->getClassName()), ">"});
}

const Descriptor* baseDescriptor() {
  return getUniqueDescriptor<BaseLargeArrayDescriptor>(String("Vorn::BaseLargeArray"));
}

}  // namespace LargeArrayCode

}  // namespace Vorn
