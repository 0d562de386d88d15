#include "infrastructure/AcquisitionSources.h"

#include "framework/collections/LinkDescriptor.h"
#include "framework/collections/ListMapDescriptor.h"
#include "framework/reflection/ClassDescriptor.h"

const bool AcquisitionSources::registrator = AcquisitionSources::getClassDescriptor() != nullptr;

const Descriptor* AcquisitionSources::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* AcquisitionSources::getClassDescriptor() {
  return ClassDescriptor<AcquisitionSources>::get("AcquisitionSources", &Object::getClassDescriptor,
                                                  [](Descriptor& d) {
                                                    d.addField("items", VORN_FIELD_PLACE(AcquisitionSources, items));
                                                  });
}
