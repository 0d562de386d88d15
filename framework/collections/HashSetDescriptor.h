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
#include "framework/collections/KeyBasedListBasedDescriptor.h"
#include "framework/reflection/InstanceList.h"
#include "framework/reflection/Field.h"
#include "framework/system/HashSet.h"

template <class T>
class HashSetDescriptor : public KeyBasedListBasedDescriptor {
 public:
  typedef HashSet<T, HashSetTraits<T>> SetType;
  typedef InstanceList::InstancesEnumerable HashSetEnumerable;

  explicit HashSetDescriptor(const String& name) : KeyBasedListBasedDescriptor(name) {
    child = DescriptorHelper<T>::getDescriptor();
    if (childTypes.findItem("item") == childTypes.getEnd()) addChildType("item", child);
  }
  ~HashSetDescriptor() override = default;

  void* createInstance() const override { return new (std::nothrow) SetType(); }
  void deleteInstance(void* set) const override { delete static_cast<SetType*>(set); }

  void getEnumerable(StoredEnumerator<Instance>& stored, const Instance& set) const override {
    stored.clear();
    if (!Collections::isOfType(set, this)) return;
    const SetType& items = *static_cast<const SetType*>(set.instance);
    stored.create<HashSetEnumerable>(items.getBegin(), items.getCount(), Integer(sizeof(T)), child);
  }

  Status get(const Instance& set, const Instance& destination) const override {
    const SetType& source = *static_cast<const SetType*>(set.instance);
    if (Collections::isOfType(destination, this)) {
      if (destination.instance != set.instance) *static_cast<SetType*>(destination.instance) = source;
      return STATUS_SUCCESS;
    }
    if (!Collections::isText(destination)) return STATUS_FAILURE;
    Collections::writeItems(source.getBegin(), source.getCount(), sizeof(T), child,
                            *static_cast<String*>(destination.instance));
    return STATUS_SUCCESS;
  }

  Status set(const Instance& set, const Instance& source) const override {
    if (!Collections::isOfType(source, this)) return STATUS_FAILURE;
    if (source.instance != set.instance) {
      *static_cast<SetType*>(set.instance) = *static_cast<const SetType*>(source.instance);
    }
    return STATUS_SUCCESS;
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
