/*
 * Gives the class its reflection descriptor, through an instance or without one.
 */
#include "framework/objects/Procurator.h"

#include "framework/reflection/ClassDescriptor.h"

const Descriptor* Procurator::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* Procurator::getClassDescriptor() {
  return ClassDescriptor<Procurator>::get("Procurator", &Object::getClassDescriptor, nullptr);
}
