// HashSetDescriptor<T>: the descriptor of HashSet<T, HashSetTraits<T>>, registered as
// "HashSet<" + T's class name + ">", with `child` and the child type "item" set to T's
// descriptor. Its instance in the framework is the item set of object containers, whose items
// are object entries (ObjectsInternal::ObjectLink).
//
//   text          "[" + each item's text through the item descriptor (for entries: the full name
//                 of the object, empty without object), separated by one blank + "]"
//   get / set     a set of this type: copied, the bucket layout kept; a String: get writes the
//                 text, set refuses it with -1 and changes nothing (no text converts into an
//                 entry, and replacing a live container's registry by one empty entry would lose
//                 it); anything else -1
//   entries       newInstance gives what the item descriptor makes (nothing, for entries);
//                 addInstance inserts a copy of a given item (an equal item is re-pointed) and
//                 calls no callback; by position read only (false outside); removal by position
//                 or key is not supported here (-1): entries leave through their container
//   keys          an entry is found by its object's full path
//   enumerable    built in the caller's 64-byte storage, items in the order of the item list
#pragma once

#include <new>

#include "framework/collections/CollectionHelpers.h"
#include "framework/collections/ContainerDescriptor.h"
#include "framework/collections/KeyBasedListBasedDescriptor.h"
#include "framework/reflection/InstanceList.h"
#include "framework/reflection/Field.h"
#include "framework/system/HashSet.h"

template <class T>
class HashSetDescriptor : public ContainerDescriptor<HashSet<T, HashSetTraits<T>>, T, KeyBasedListBasedDescriptor> {
  typedef ContainerDescriptor<HashSet<T, HashSetTraits<T>>, T, KeyBasedListBasedDescriptor> Code;

 public:
  using KeyBasedListBasedDescriptor::child;
  typedef HashSet<T, HashSetTraits<T>> SetType;
  typedef typename Code::ItemsEnumerable HashSetEnumerable;

  explicit HashSetDescriptor(const String& name) : Code(name) {
    child = DescriptorHelper<T>::getDescriptor();
    if (this->childTypes.findItem("item") == this->childTypes.getEnd()) this->addChildType("item", child);
  }
  ~HashSetDescriptor() override = default;

  Status set(const Instance& set, const Instance& source) const override {
    return Collections::isOfType(source, this) ? this->assign(set, source) : STATUS_FAILURE;
  }

  void* newInstance(const Field*, void*) const override { return child != nullptr ? child->createInstance() : nullptr; }

  void* addInstance(const Field* field, void* object, void* item) const override {
    if (item == nullptr) return nullptr;
    return setOf(field, object).insertItem(*static_cast<const T*>(item));
  }

  bool getInstanceIndex(const Field* field, void* object, Integer index, Instance& item) const override {
    SetType& set = setOf(field, object);
    if (index < 0 || index >= set.getCount()) return false;
    item.set(set.list.get(index), child);
    return true;
  }

  Status removeIndex(const Field*, void*, Integer) const override { return STATUS_FAILURE; }

  bool getInstanceItem(const Field* field, void* object, const String& key, Instance& item) const override {
    SetType& set = setOf(field, object);
    const Integer index = set.indexOf(key);
    if (index < 0) return false;
    item.set(set.list.get(index), child);
    return true;
  }

  Status removeItem(const Field*, void*, const String&) override { return STATUS_FAILURE; }

 private:
  static SetType& setOf(const Field* field, void* object) { return *static_cast<SetType*>(field->getInstance(object)); }
};

template <class T>
struct DescriptorHelper<HashSet<T, HashSetTraits<T>>> {
  static constexpr bool hasGetDescriptor = true;
  static const Descriptor* getDescriptor() {
    return CollectionsInternal::uniqueDescriptor<HashSetDescriptor<T>, T>("HashSet");
  }
};
