// ListSetDescriptor<T>: the descriptor of ListSet<T> (items in LessThan<T> order, each once),
// registered as "ListSet<" + T's class name + ">", with `child` and the child type "item" set to
// T's descriptor.
//
//   text          as a list's: "[" + item texts + "]"; read back into a new set, each item text
//                 giving a default item set through the item descriptor, inserted at its sorted
//                 place (an equal item keeps its place)
//   get / set     a set of this type: copied; a String: the text form; anything else -1
//   entries       newInstance gives a detached item (the item descriptor's), addInstance stores
//                 a copy at its sorted place and reports the stored item to the field's insert
//                 callback (also when an equal item was there); by position: read, removed
//                 (false or -1 outside the set); setListItemInstance is not supported (-1)
//   keys          a set of links is keyed by the name of each link's target: an item without
//                 target is below every key, and a key matches only an item whose target's name
//                 equals it. A set of values reads the key text as an item value.
//   enumerable    built in the caller's 64-byte storage, items in ascending order
#pragma once

#include <new>
#include <type_traits>

#include "framework/collections/CollectionHelpers.h"
#include "framework/collections/ContainerDescriptor.h"
#include "framework/collections/KeyBasedListBasedDescriptor.h"
#include "framework/objects/Link.h"
#include "framework/reflection/Field.h"
#include "framework/reflection/InstanceList.h"
#include "framework/system/ListSet.h"

template <class T>
class ListSetDescriptor : public ContainerDescriptor<ListSet<T, LessThan<T>>, T, KeyBasedListBasedDescriptor> {
  typedef ContainerDescriptor<ListSet<T, LessThan<T>>, T, KeyBasedListBasedDescriptor> Code;

 public:
  using KeyBasedListBasedDescriptor::child;
  typedef ListSet<T, LessThan<T>> SetType;
  typedef typename Code::ItemsEnumerable ListSetEnumerable;

  explicit ListSetDescriptor(const String& name) : Code(name) {
    child = DescriptorHelper<T>::getDescriptor();
    this->addChildType("item", child);
  }
  ~ListSetDescriptor() override = default;

  Status set(const Instance& set, const Instance& source) const override {
    if (Collections::isOfType(source, this)) return this->assign(set, source);
    if (!Collections::isText(source)) return STATUS_FAILURE;
    List<String> tokens;
    if (!Collections::splitItems(*static_cast<const String*>(source.instance), tokens)) return STATUS_FAILURE;
    SetType read;
    read.setCapacity(tokens.getCount());
    for (Integer k = 0; k < tokens.getCount(); ++k) {
      T item{};
      Collections::readText(child, &item, tokens[k]);
      read.insertItem(item);
    }
    ListSetInternal::swapLists(static_cast<SetType*>(set.instance)->data, read.data);
    return STATUS_SUCCESS;
  }

  void* newInstance(const Field*, void*) const override { return child != nullptr ? child->createInstance() : nullptr; }

  void* addInstance(const Field* field, void* object, void* item) const override {
    if (item == nullptr) return nullptr;
    SetType& set = setOf(field, object);
    T* stored = set.insertItem(*static_cast<const T*>(item));
    if (stored != nullptr) field->onInsert(Instance(&set, this), Instance(stored, child));
    return stored;
  }

  bool addListItemInstance(const Instance& set, Instance& item) const override {
    if (item.instance == nullptr || !Collections::isOfType(item, child) || !Collections::isOfType(set, this)) {
      return false;
    }
    return static_cast<SetType*>(set.instance)->insertItem(*static_cast<const T*>(item.instance)) != nullptr;
  }

  bool getListItemInstance(const Instance& set, Integer index, Instance& item) const override {
    if (set.instance == nullptr || !Collections::isOfType(set, this)) return false;
    return itemAt(*static_cast<SetType*>(set.instance), index, item);
  }

  bool getInstanceIndex(const Field* field, void* object, Integer index, Instance& item) const override {
    return itemAt(setOf(field, object), index, item);
  }

  Status removeIndex(const Field* field, void* object, Integer index) const override {
    SetType& set = setOf(field, object);
    if (index < 0 || index >= set.getCount()) return STATUS_FAILURE;
    set.data.lessItems(set.data.get(index), 1);
    return STATUS_SUCCESS;
  }

  bool getInstanceItem(const Field* field, void* object, const String& key, Instance& item) const override {
    SetType& set = setOf(field, object);
    const Integer index = findKey(set, key);
    if (index < 0) return false;
    item.set(set.data.get(index), child);
    return true;
  }

  Status removeItem(const Field* field, void* object, const String& key) override {
    SetType& set = setOf(field, object);
    const Integer index = findKey(set, key);
    if (index < 0) return STATUS_FAILURE;
    set.data.lessItems(set.data.get(index), 1);
    return STATUS_SUCCESS;
  }

 private:
  static SetType& setOf(const Field* field, void* object) { return *static_cast<SetType*>(field->getInstance(object)); }

  bool itemAt(SetType& set, Integer index, Instance& item) const {
    if (index < 0 || index >= set.getCount()) return false;
    item.set(set.data.get(index), child);
    return true;
  }

  Integer findKey(const SetType& set, const String& key) const {
    if constexpr (std::is_base_of_v<LinkBase, T>) {
      static_assert(sizeof(T) == sizeof(LinkBase), "links are laid out as LinkBase");
      return CollectionsInternal::findLinkByName(set.getBegin(), set.getCount(), sizeof(T), key);
    } else {
      T value{};
      Collections::readText(child, &value, key);
      return set.findIndexOf(value);
    }
  }
};

template <class T>
struct DescriptorHelper<ListSet<T, LessThan<T>>> {
  static constexpr bool hasGetDescriptor = true;
  static const Descriptor* getDescriptor() {
    return CollectionsInternal::uniqueDescriptor<ListSetDescriptor<T>, T>("ListSet");
  }
};
