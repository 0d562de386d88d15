#include "framework/collections/ObjectLinkDescriptor.h"

#include "framework/collections/HashSetDescriptor.h"
#include "framework/objects/Object.h"

namespace ObjectsInternal {

Status ObjectLinkDescriptor::get(const Instance& entry, const Instance& destination) const {
  if (!Collections::isText(destination)) return STATUS_FAILURE;
  const ObjectLink* link = static_cast<const ObjectLink*>(entry.instance);
  String& text = *static_cast<String*>(destination.instance);
  if (link != nullptr && link->get() != nullptr) {
    text = link->get()->name.getFullName();
  } else {
    text.clear();
  }
  return STATUS_SUCCESS;
}

Status ObjectLinkDescriptor::set(const Instance&, const Instance&) const { return STATUS_FAILURE; }

}  // namespace ObjectsInternal

Integer stringToValue(const String& text, ObjectsInternal::ObjectLink& value) {
  const Descriptor* type = DescriptorHelper<ObjectsInternal::ObjectLink>::getDescriptor();
  const Status status = type->set(Instance(&value, type), Instance(&text, Collections::stringDescriptor()));
  return status == STATUS_FAILURE ? 0 : 1;
}

template class HashSetDescriptor<ObjectsInternal::ObjectLink>;
