#include "framework/objects/ObjectHistory.h"

#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/ClassDescriptor.h"

const Descriptor* ObjectHistory::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* ObjectHistory::getClassDescriptor() {
  return ClassDescriptor<ObjectHistory>::get("ObjectHistory", &Object::getClassDescriptor, [](Descriptor& d) {
    d.addField("entries", VORN_FIELD_PLACE(ObjectHistory, entries));
    d.addField("latest", VORN_FIELD_PLACE(ObjectHistory, latest));
  });
}

// Registered under its qualified name as given (see GenericDescriptor::buildName).
const Descriptor* ObjectHistory::Entry::getClassDescriptor() {
  return ClassDescriptor<Entry, ObjectHistory>::get("ObjectHistory::Entry", nullptr, [](Descriptor& d) {
    d.addField("commit", VORN_FIELD_PLACE(Entry, commit));
    d.addField("instance", VORN_FIELD_PLACE(Entry, instance));
  });
}
