// ListMapDescriptor<K, V>: the descriptor of ListMap<K, V>, registered as "ListMap<" + K's class
// name + "," + V's class name + ">". Its items are the map's entries, each a Pair<K, V> with the
// pair descriptor as `child`; the child types "key" and "value" name K's and V's descriptors.
//
//   text        "[" + for each entry in ascending key order its key text, one blank, its value
//               text, entries separated by one blank + "]"; a value whose descriptor refuses is
//               written "[<class name>]". Read back from "[...]" split into tokens taken two by
//               two (key, value); a repeated key keeps its first value; a text without the
//               brackets or with an odd token count answers -1 and changes nothing. Texts are
//               not quoted: a key or value holding a blank does not read back as one token.
//   get / set   a map of this type: copied (nothing for the map itself); a String: the text
//               form; anything else -1, nothing written
//   entries     added with newInstance (a detached pair, the caller's to free) and addInstance
//               (a copy stored at its sorted place; a present key keeps its entry); reached by
//               position or key, removed by position or key; an index outside the map or an
//               absent key answers false or -1 and changes nothing. A key text names a link key
//               by its target's name (as link sets are searched); an unset key link matches
//               no text
//   enumerable  built in the caller's 64-byte storage, the entries in key order; an instance
//               that is not a map of this type leaves the storage empty
//
// The key and value texts and the tokens are handled by ListMapBaseDescriptor's code, compiled
// once; the template keeps what needs K and V.
#pragma once

#include <new>
#include <type_traits>

#include "framework/collections/ContainerDescriptor.h"
#include "framework/collections/KeyBasedListBasedDescriptor.h"
#include "framework/collections/PairDescriptor.h"
#include "framework/objects/Link.h"
#include "framework/reflection/InstanceList.h"
#include "framework/system/ListMap.h"

class ListMapBaseDescriptor : public KeyBasedListBasedDescriptor {
 public:
  explicit ListMapBaseDescriptor(const String& name) : KeyBasedListBasedDescriptor(name) {}
  ~ListMapBaseDescriptor() override = default;

  bool isMapArray() const override { return true; }
  bool getInstanceItem(const Field* field, void* object, const String& key, Instance& item) const override;
  // The entry stored under the key value that key points at.
  virtual bool getInstanceItem(const Instance& map, const void* key, Instance& item) const;

 protected:
  // The text of count entries, stride bytes apart from first: each its key (at the entry's
  // start), then its value (valueOffset bytes in).
  static void writeEntries(const void* first, Integer count, MemSize stride, MemSize valueOffset,
                           const Descriptor* key, const Descriptor* value, String& text);
  // The tokens inside "[...]", in pairs; false (tokens left empty) for a text that is not one.
  static bool splitEntries(const String& text, List<String>& tokens);
};

template <class K, class V>
class ListMapDescriptor : public ContainerDescriptor<ListMap<K, V, LessThan<K>>, Pair<K, V>, ListMapBaseDescriptor> {
  typedef ContainerDescriptor<ListMap<K, V, LessThan<K>>, Pair<K, V>, ListMapBaseDescriptor> Code;

 public:
  using ListMapBaseDescriptor::child;
  typedef ListMap<K, V, LessThan<K>> MapType;
  typedef Pair<K, V> PairType;
  typedef MapType DescribedType;
  // Steps through the entries; owns nothing.
  typedef typename Code::ItemsEnumerable ListMapEnumerable;

  explicit ListMapDescriptor(const String& name) : Code(name) {
    const Descriptor* key = DescriptorHelper<K>::getDescriptor();
    const Descriptor* value = DescriptorHelper<V>::getDescriptor();
    child = DescriptorHelper<PairType>::getDescriptor();
    this->addChildType("key", key);
    this->addChildType("value", value);
  }
  ~ListMapDescriptor() override = default;

  // Into a map of this type, a copy; into a String, the entries' keys and values.
  Status get(const Instance& map, const Instance& destination) const override {
    if (Collections::isOfType(destination, this)) return this->assign(destination, map);
    if (!Collections::isText(destination)) return STATUS_FAILURE;
    const MapType& source = *static_cast<const MapType*>(map.instance);
    this->writeEntries(source.getBegin(), source.getCount(), sizeof(PairType), valueOffset(), keyType(), valueType(),
                       *static_cast<String*>(destination.instance));
    return STATUS_SUCCESS;
  }

  Status set(const Instance& map, const Instance& source) const override {
    if (Collections::isOfType(source, this)) return this->assign(map, source);
    if (!Collections::isText(source)) return STATUS_FAILURE;
    List<String> tokens;
    if (!this->splitEntries(*static_cast<const String*>(source.instance), tokens)) return STATUS_FAILURE;
    MapType read;
    read.setCapacity(tokens.getCount() / 2);
    for (Integer k = 0; k + 1 < tokens.getCount(); k += 2) {
      PairType entry;
      Collections::readText(keyType(), &entry.index, tokens[k]);
      Collections::readText(valueType(), &entry.value, tokens[k + 1]);
      read.insertItem(entry);
    }
    static_cast<MapType*>(map.instance)->swap(read);
    return STATUS_SUCCESS;
  }

  void* newInstance(const Field*, void*) const override { return child != nullptr ? child->createInstance() : nullptr; }

  void* addInstance(const Field* field, void* object, void* item) const override {
    return mapOf(field, object).insertItem(*static_cast<const PairType*>(item));
  }

  bool getInstanceIndex(const Field* field, void* object, Integer index, Instance& item) const override {
    MapType& map = mapOf(field, object);
    if (index < 0 || index >= map.getCount()) return false;
    item.set(map.get(index), child);
    return true;
  }

  Status removeIndex(const Field* field, void* object, Integer index) const override {
    MapType& map = mapOf(field, object);
    if (index < 0 || index >= map.getCount()) return STATUS_FAILURE;
    map.removeItemAt(index);
    return STATUS_SUCCESS;
  }

  bool getInstanceItem(const Field* field, void* object, const String& keyText, Instance& item) const override {
    MapType& map = mapOf(field, object);
    const Integer index = findText(map, keyText);
    if (index < 0) return false;
    item.set(map.get(index), child);
    return true;
  }
  bool getInstanceItem(const Instance& map, const void* key, Instance& item) const override {
    if (!Collections::isOfType(map, this)) return false;
    return find(*static_cast<MapType*>(map.instance), *static_cast<const K*>(key), item);
  }

  Status removeItem(const Field* field, void* object, const String& keyText) override {
    MapType& map = mapOf(field, object);
    const Integer index = findText(map, keyText);
    if (index < 0) return STATUS_FAILURE;
    map.removeItemAt(index);
    return STATUS_SUCCESS;
  }

 private:
  static const Descriptor* keyType() { return DescriptorHelper<K>::getDescriptor(); }
  static const Descriptor* valueType() { return DescriptorHelper<V>::getDescriptor(); }
  static MemSize valueOffset() { return reinterpret_cast<MemSize>(VORN_FIELD_PLACE(PairType, value)); }
  static MapType& mapOf(const Field* field, void* object) {
    return *static_cast<MapType*>(field->getInstance(object));
  }
  // The entry a key text names: a link key by its target's name (a text never sets a link, and
  // an entry whose key link is unset matches no text); any other key read through its
  // descriptor, a text it refuses standing for the default key.
  static Integer findText(const MapType& map, const String& keyText) {
    if constexpr (std::is_base_of_v<LinkBase, K>) {
      static_assert(sizeof(K) == sizeof(LinkBase), "links are laid out as LinkBase");
      return CollectionsInternal::findLinkByName(map.getBegin(), map.getCount(), sizeof(PairType), keyText);
    } else if constexpr (std::is_same_v<K, String>) {
      return map.findIndexOf(keyText);  // a String reads a text as it is: no copy to search with
    } else {
      K key{};
      Collections::readText(keyType(), &key, keyText);
      return map.findIndexOf(key);
    }
  }
  bool find(MapType& map, const K& key, Instance& item) const {
    typename MapType::Iterator entry = map.findItem(key);
    if (entry == map.getEnd()) return false;
    item.set(entry, child);
    return true;
  }
};

template <class K, class V>
struct DescriptorHelper<ListMap<K, V, LessThan<K>>> {
  static constexpr bool hasGetDescriptor = true;
  static const Descriptor* getDescriptor() {
    return CollectionsInternal::uniqueDescriptor<ListMapDescriptor<K, V>, K, V>("ListMap");
  }
};
