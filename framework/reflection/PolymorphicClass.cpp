/*
 * Answers the class test by descriptor; a missing descriptor on either side means no.
 */
#include "framework/reflection/PolymorphicClass.h"

#include "framework/reflection/Descriptor.h"

bool PolymorphicClass::isADescriptor(const Descriptor* type) const {
  const Descriptor* own = getDescriptor();
  return own != nullptr && type != nullptr && own->isADescriptor(type);
}
