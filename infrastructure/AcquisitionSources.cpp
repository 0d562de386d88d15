#include "infrastructure/AcquisitionSources.h"

#include "framework/collections/LinkDescriptor.h"
#include "framework/collections/ListMapDescriptor.h"
#include "framework/reflection/ClassDescriptor.h"

const bool AcquisitionSources::registrator = AcquisitionSources::getClassDescriptor() != nullptr;

AcquisitionSources::AcquisitionSources(const AcquisitionSources& other) : Object(other), items(other.items), names(other.names) {}

AcquisitionSources& AcquisitionSources::operator=(const AcquisitionSources& other) {
  if (this == &other) return *this;
  Object::operator=(other);
  items.set(other.items);
  names = other.names;
  return *this;
}

AcquisitionSources::~AcquisitionSources() { clear(); }

const Descriptor* AcquisitionSources::getDescriptor() const { return getClassDescriptor(); }

bool AcquisitionSources::hasItem(const String& name) const { return names.data.indexOf(name) >= 0; }

void AcquisitionSources::getOwner(const String& name, String& owner) const {
  const Integer index = names.data.indexOf(name);
  if (index >= 0) owner.set(names.data.list[index].value);
}

void AcquisitionSources::addItem(const String& name, const String& owner, Vorn::AcquisitionSource* source) {
  if (hasItem(name)) {
    const Integer index = items.findIndexOf(name);
    if (index >= 0 && !items.getValueAt(index).isEmpty()) return;
    // The registered source is gone: the path is free again.
    names.insertItem(name, owner);
    if (index >= 0) {
      items.getValueAt(index) = source;
      return;
    }
  } else {
    names.insertItem(name, owner);
  }
  items.insertItem(name, Link<Vorn::AcquisitionSource>(source));
}

Link<Vorn::AcquisitionSource> AcquisitionSources::getSource(const String& name) const {
  const Integer index = items.findIndexOf(name);
  return index >= 0 ? items.getValueAt(index) : Link<Vorn::AcquisitionSource>();
}

void AcquisitionSources::clear() {
  names.data.list.clear();
  names.data.hash.clear();
  items.data.data.clear();
}

const Descriptor* AcquisitionSources::getClassDescriptor() {
  return ClassDescriptor<AcquisitionSources>::get("AcquisitionSources", &Object::getClassDescriptor, [](Descriptor& d) {
    d.addField("items", VORN_FIELD_PLACE(AcquisitionSources, items))->transient = 1;
  });
}
