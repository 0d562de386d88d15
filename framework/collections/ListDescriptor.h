// ListDescriptor<T>: the descriptor of List<T>, registered as "List<" + T's class name + ">",
// with `child` and the child type "item" set to T's descriptor. One template serves lists of
// values and lists of links: an item of a list of links is the link itself.
//
//   text          "[" + the items' texts separated by one blank + "]"; read back from "[...]" by
//                 String::parseParameters, one default item per item text set from it through
//                 the item descriptor (a refusal leaves the default item); a text without the
//                 brackets answers -1 and changes nothing. An item text that would not come back
//                 as that one token (empty, or with a blank, a double quote or an unmatched
//                 bracket outside brackets) is written in double quotes, " and \ escaped, so
//                 that every list reads back as it was written, in this process or another
//   get / set     a list of this type: copied item by item (nothing for the list itself); a
//                 String: the text form; anything else -1, nothing written
//   newInstance   a default item appended in place (null, nothing changed, when no room can be
//                 made); no callback. addInstance then reports it to the field's insert callback
//                 with (the owning object as an instance of this list type, the item)
//   items         by position: read (false outside the list), set through the item
//                 descriptor (-1 outside the list; 0 inside it whatever the item descriptor
//                 answered), removed (-1 outside, the later items keeping their order);
//                 addListItemInstance appends a copy of an item of the item type
//                 (false for another type, a null item or no room) and tells nobody
//   enumerable    built in the caller's 64-byte storage; an instance that is not a list of this
//                 type leaves the storage empty
#pragma once

#include <new>

#include "framework/collections/CollectionHelpers.h"
#include "framework/collections/ContainerDescriptor.h"
#include "framework/reflection/Field.h"
#include "framework/reflection/InstanceList.h"
#include "framework/system/ListSet.h"

// The type-independent half of ListDescriptor<T>.
class ListDescriptorCode : public ListBasedDescriptor {
 public:
  void* addInstance(const Field* field, void* object, void* item) const override;
  bool getListItemInstance(const Instance& list, Integer index, Instance& item) const override;
  Status setListItemInstance(const Instance& list, Integer index, const Instance& value) const override;

 protected:
  ListDescriptorCode(const String& name, const Descriptor* item, MemSize itemSize)
      : ListBasedDescriptor(name), mItemSize(itemSize) {
    child = item;
    addChildType("item", item);
  }
  // The address of item index of the list, or null when the instance is not a list of this
  // type or the index is outside it.
  void* itemAt(const Instance& list, Integer index) const;

 private:
  MemSize mItemSize;
};

template <class T>
class ListDescriptor : public ContainerDescriptor<List<T>, T, ListDescriptorCode> {
  typedef ContainerDescriptor<List<T>, T, ListDescriptorCode> Code;

 public:
  using ListDescriptorCode::child;
  typedef List<T> ListType;
  typedef ListType DescribedType;
  typedef typename Code::ItemsEnumerable ListEnumerable;

  explicit ListDescriptor(const String& name) : Code(name, DescriptorHelper<T>::getDescriptor(), sizeof(T)) {}
  ~ListDescriptor() override = default;

  Status get(const Instance& list, const Instance& destination) const override {
    if (Collections::isOfType(destination, this)) return this->assign(destination, list);
    if (!Collections::isText(destination)) return STATUS_FAILURE;
    const ListType& items = *static_cast<const ListType*>(list.instance);
    Collections::writeItems(items.getBegin(), items.getCount(), sizeof(T), child,
                            *static_cast<String*>(destination.instance), Collections::ItemTexts::READABLE);
    return STATUS_SUCCESS;
  }

  Status set(const Instance& list, const Instance& source) const override {
    if (Collections::isOfType(source, this)) return this->assign(list, source);
    if (!Collections::isText(source)) return STATUS_FAILURE;
    List<String> tokens;
    if (!Collections::splitItems(*static_cast<const String*>(source.instance), tokens)) return STATUS_FAILURE;
    ListType read;
    read.setCapacity(tokens.getCount());
    for (Integer k = 0; k < tokens.getCount(); ++k) {
      T item{};
      Collections::readText(child, &item, tokens[k]);
      read.pushBackItem(static_cast<T&&>(item));
    }
    ListSetInternal::swapLists(*static_cast<ListType*>(list.instance), read);
    return STATUS_SUCCESS;
  }

  void* newInstance(const Field* field, void* object) const override {
    ListType& list = listOf(field, object);
    const Integer n = list.getCount();
    list.setCount(n + 1);
    return list.getCount() == n + 1 ? list.get(n) : nullptr;
  }

  bool addListItemInstance(const Instance& list, Instance& item) const override {
    if (item.instance == nullptr || !Collections::isOfType(item, child) || !Collections::isOfType(list, this)) {
      return false;
    }
    ListType& items = *static_cast<ListType*>(list.instance);
    return items.insertItem(items.getEnd(), *static_cast<const T*>(item.instance)) != nullptr;
  }

  bool getInstanceIndex(const Field* field, void* object, Integer index, Instance& item) const override {
    ListType& list = listOf(field, object);
    if (index < 0 || index >= list.getCount()) return false;
    item.set(list.get(index), child);
    return true;
  }

  Status removeIndex(const Field* field, void* object, Integer index) const override {
    ListType& list = listOf(field, object);
    if (index < 0 || index >= list.getCount()) return STATUS_FAILURE;
    list.lessItems(list.get(index), 1);
    return STATUS_SUCCESS;
  }

 private:
  static ListType& listOf(const Field* field, void* object) { return *static_cast<ListType*>(field->getInstance(object)); }
};

template <class T>
struct DescriptorHelper<List<T>> {
  static constexpr bool hasGetDescriptor = true;
  static const Descriptor* getDescriptor() { return CollectionsInternal::uniqueDescriptor<ListDescriptor<T>, T>("List"); }
};

// A list of strings in messages: its text form appended to text ("[" + the items + "]", as
// "List<String>" writes it); the characters appended. The real-time form writes the class name
// between brackets into the caller's buffer, cut to size bytes with the terminator, without
// allocating; the characters written (0 for a buffer under 3 bytes).
int valueToString(const List<String>& list, String& text);
int RTvalueToString(const List<String>& list, unsigned size, char* buffer);
