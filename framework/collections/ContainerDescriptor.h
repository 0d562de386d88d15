// ContainerDescriptor<C, Item, Base>: what every container descriptor does with a container C
// of Item values as a whole, over one of the collection bases: make and free it, copy it into
// or from another container of its type (nothing for the container itself), write its items'
// text, and enumerate its items in the caller's storage (an instance of another type leaves the
// storage empty).
#pragma once

#include <new>

#include "framework/collections/Collections.h"
#include "framework/collections/ListBasedDescriptor.h"
#include "framework/reflection/InstanceList.h"

template <class C, class Item, class Base>
class ContainerDescriptor : public Base {
 public:
  typedef InstanceList::InstancesEnumerable ItemsEnumerable;

  using Base::Base;

  void* createInstance() const override { return new (std::nothrow) C(); }
  void deleteInstance(void* container) const override { delete static_cast<C*>(container); }

  void getEnumerable(StoredEnumerator<Instance>& stored, const Instance& container) const override {
    stored.clear();
    if (!Collections::isOfType(container, this)) return;
    const C& items = *static_cast<const C*>(container.instance);
    stored.template create<ItemsEnumerable>(items.getBegin(), items.getCount(), Integer(sizeof(Item)), this->child);
  }

  // Into a container of this type, a copy; into a String, "[" + the items' texts + "]".
  Status get(const Instance& container, const Instance& destination) const override {
    if (Collections::isOfType(destination, this)) return assign(destination, container);
    if (!Collections::isText(destination)) return STATUS_FAILURE;
    const C& items = *static_cast<const C*>(container.instance);
    Collections::writeItems(items.getBegin(), items.getCount(), sizeof(Item), this->child,
                            *static_cast<String*>(destination.instance));
    return STATUS_SUCCESS;
  }

 protected:
  // to becomes a copy of from (both containers of this type); nothing for one container.
  static Status assign(const Instance& to, const Instance& from) {
    if (to.instance != from.instance) *static_cast<C*>(to.instance) = *static_cast<const C*>(from.instance);
    return STATUS_SUCCESS;
  }
};
