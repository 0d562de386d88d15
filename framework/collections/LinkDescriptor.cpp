#include "framework/collections/LinkDescriptor.h"

#include <cstring>

Status LinkBasedCode::get(const Instance& link, const Instance& destination) const {
  const LinkBase* source = static_cast<const LinkBase*>(link.instance);
  if (Collections::isOfType(destination, this)) {
    if (destination.instance != link.instance) static_cast<LinkBase*>(destination.instance)->assign(*source);
    return STATUS_SUCCESS;
  }
  if (Collections::isOfType(destination, child)) {
    // The slot may be of a class derived from T: a target that is not of the slot's class
    // would be a pointer of the wrong type there.
    Object* target = source->data != nullptr ? source->data->getAsObject(destination.descriptor) : nullptr;
    void* pointer = target != nullptr ? mDowncast(target) : nullptr;
    std::memcpy(destination.instance, &pointer, sizeof pointer);
    return STATUS_SUCCESS;
  }
  return STATUS_FAILURE;
}

Status LinkBasedCode::set(const Instance& link, const Instance& source) const {
  if (!Collections::isOfType(source, child)) return STATUS_FAILURE;
  static_cast<LinkBase*>(link.instance)->assign(mUpcast(source.instance));
  return STATUS_SUCCESS;
}

void* LinkBasedCode::setInstance(void* link, void* object) const {
  static_cast<LinkBase*>(link)->assign(static_cast<const Object*>(object));
  return object;
}

Instance LinkBasedCode::getReferencedItem(void* link) const {
  Object* target = static_cast<const LinkBase*>(link)->data;
  return target != nullptr ? Instance(target, target->getDescriptor()) : Instance();
}

template class LinkDescriptor<Object>;
template class LinkDescriptor<Descriptor>;
