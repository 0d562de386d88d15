// UniquePtrDescriptor<T>: the descriptor of UniquePtr<T>, registered as "UniquePtr<" + T's class
// name + ">", with `child` and the child type "item" set to T's class descriptor. The pointer
// owns its object: setInstance deletes the object held before when the new one differs.
// getReferencedItem gives the object with the descriptor of its actual class. A unique pointer
// is not converted (get and set answer -1), nor made or freed through its descriptor.
#pragma once

#include "framework/collections/CollectionHelpers.h"
#include "framework/collections/ReferencedItemBaseDescriptor.h"
#include "framework/system/UniquePtr.h"

template <class T>
class UniquePtrDescriptor : public UniquePtrBaseDescriptor {
 public:
  explicit UniquePtrDescriptor(const String& name) : UniquePtrBaseDescriptor(name, DescriptorHelper<T>::getDescriptor()) {
    addChildType("item", child);
  }
  ~UniquePtrDescriptor() override = default;

  Status get(const Instance&, const Instance&) const override { return STATUS_FAILURE; }
  Status set(const Instance&, const Instance&) const override { return STATUS_FAILURE; }

  // object is a T*.
  void* setInstance(void* holder, void* object) const override {
    static_cast<UniquePtr<T>*>(holder)->reset(static_cast<T*>(object));
    return object;
  }
  Instance getReferencedItem(void* holder) const override {
    T* object = static_cast<UniquePtr<T>*>(holder)->data;
    return object != nullptr ? Instance(object, object->getDescriptor()) : Instance();
  }
};

template <class T>
struct DescriptorHelper<UniquePtr<T>> {
  static constexpr bool hasGetDescriptor = true;
  static const Descriptor* getDescriptor() {
    return CollectionsInternal::uniqueDescriptor<UniquePtrDescriptor<T>, T>("UniquePtr");
  }
};
