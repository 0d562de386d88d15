#include "infrastructure/controls/DescriptorLink.h"

#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/CollectionTypes.h"

const bool DescriptorLink::registrator = DescriptorLink::getClassDescriptor() != nullptr;

const Descriptor* DescriptorLink::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* DescriptorLink::getClassDescriptor() {
  return ClassDescriptor<DescriptorLink>::get("DescriptorLink", &Object::getClassDescriptor, [](Descriptor& d) {
    // Kept in copies and stored forms: the type is the whole content of the object.
    d.addField("descriptor", VORN_FIELD_PLACE(DescriptorLink, descriptor))->expendable = 0;
  });
}
