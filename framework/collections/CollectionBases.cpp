// The "not supported" answers of the collection descriptor bases.
#include "framework/collections/KeyBasedListBasedDescriptor.h"
#include "framework/collections/ListMapDescriptor.h"
#include "framework/collections/PairDescriptor.h"
#include "framework/collections/ReferencedItemBaseDescriptor.h"

void* ListBasedDescriptor::newInstance(const Field*, void*) const { return nullptr; }
void* ListBasedDescriptor::addInstance(const Field*, void*, void*) const { return nullptr; }
bool ListBasedDescriptor::addListItemInstance(const Instance&, Instance&) const { return false; }
bool ListBasedDescriptor::getListItemInstance(const Instance&, Integer, Instance&) const { return false; }
Status ListBasedDescriptor::setListItemInstance(const Instance&, Integer, const Instance&) const {
  return STATUS_FAILURE;
}
bool ListBasedDescriptor::getInstanceIndex(const Field*, void*, Integer, Instance&) const { return false; }
Status ListBasedDescriptor::removeIndex(const Field*, void*, Integer) const { return STATUS_FAILURE; }
bool ListBasedDescriptor::isKeyBased() const { return false; }

void ListBasedDescriptor::dropNewInstance(const Field* field, void* object, void* item) const {
  if (!isKeyBased()) {
    Instance at;
    for (Integer index = 0; getInstanceIndex(field, object, index, at); ++index) {
      if (at.instance == item) {
        (void)removeIndex(field, object, index);
        return;
      }
    }
  }
  if (child != nullptr) child->deleteInstance(item);
}

bool KeyBasedListBasedDescriptor::getInstanceItem(const Field*, void*, const String&, Instance&) const {
  return false;
}
Status KeyBasedListBasedDescriptor::removeItem(const Field*, void*, const String&) { return STATUS_FAILURE; }

bool ListMapBaseDescriptor::getInstanceItem(const Field*, void*, const String&, Instance&) const { return false; }
bool ListMapBaseDescriptor::getInstanceItem(const Instance&, const void*, Instance&) const { return false; }

bool PairBaseDescriptor::getKeyInstance(const Instance&, Instance&) const { return false; }
bool PairBaseDescriptor::getValueInstance(const Instance&, Instance&) const { return false; }

void* ReferencedItemBaseDescriptor::setInstance(void*, void*) const { return nullptr; }
Instance ReferencedItemBaseDescriptor::getReferencedItem(void*) const { return Instance(); }
