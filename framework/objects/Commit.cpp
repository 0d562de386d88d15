#include "framework/objects/Commit.h"

#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/ClassDescriptor.h"

const Descriptor* Commit::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* Commit::getClassDescriptor() {
  return ClassDescriptor<Commit>::get("Commit", &Object::getClassDescriptor, [](Descriptor& d) {
    d.addField("comment", VORN_FIELD_PLACE(Commit, comment));
    d.addField("objects", VORN_FIELD_PLACE(Commit, objects));
  });
}
