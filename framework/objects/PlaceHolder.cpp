/*
 * Ties the class to the reflection system; the virtual query forwards to the static one.
 */
#include "framework/objects/PlaceHolder.h"

#include "framework/reflection/ClassDescriptor.h"

const Descriptor* PlaceHolder::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* PlaceHolder::getClassDescriptor() {
  return ClassDescriptor<PlaceHolder>::get("PlaceHolder", &Object::getClassDescriptor, nullptr);
}
