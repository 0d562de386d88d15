// HashMap<Index, Value, Traits>: a HashSet of Pair<Index, Value> hashed and compared on the key.
// Inserting a present key replaces its value.
//
// Not safe for concurrent use: owners lock.
#pragma once

#include "framework/system/HashSet.h"

template <class Index, class Value, class Traits = HashMapTraits<Index, Value>>
class HashMap {
 public:
  typedef Pair<Index, Value> PairType;
  typedef HashSet<PairType, Traits> SetType;
  typedef Index IndexType;
  typedef Value ValueType;

  // A pointer into the item list.
  template <bool ReadOnly>
  class PairIterator {
   public:
    typedef std::conditional_t<ReadOnly, const PairType, PairType> ItemType;
    typedef std::conditional_t<ReadOnly, const Value, Value> ValueRef;

    explicit PairIterator(ItemType* item = nullptr) : item(item) {}
    ValueRef& getValue() const { return item->value; }
    ItemType& operator*() const { return *item; }
    ItemType* operator->() const { return item; }
    bool operator!=(const PairIterator& other) const { return item != other.item; }
    bool operator==(const PairIterator& other) const { return item == other.item; }
    PairIterator& operator++() {
      ++item;
      return *this;
    }

    ItemType* item;
  };

  typedef PairIterator<false> Iterator;
  typedef PairIterator<true> Accessor;

  Iterator insertItem(const Index& key, const Value& value) {
    decltype(auto) probe = Traits::probe(key);
    const Natural hashValue = Traits::getHash(probe);
    const Integer found = data.findIndex(hashValue, probe);
    if (found >= 0) {
      PairType& present = data.list[found];
      present.value = value;
      return Iterator(&present);
    }
    return Iterator(data.appendNew(hashValue, key, value));
  }
  // The same for a value that has one owner (a driver interface and its pages): a present key's
  // value is move-assigned (its old resources released once), a new one moved into the item.
  Iterator insertItem(const Index& key, Value&& value) {
    decltype(auto) probe = Traits::probe(key);
    const Natural hashValue = Traits::getHash(probe);
    const Integer found = data.findIndex(hashValue, probe);
    if (found >= 0) {
      PairType& present = data.list[found];
      present.value = static_cast<Value&&>(value);
      return Iterator(&present);
    }
    return Iterator(data.appendNew(hashValue, key, static_cast<Value&&>(value)));
  }

  Integer getCount() const { return data.getCount(); }
  Iterator getBegin() { return Iterator(data.getBegin()); }
  Accessor getBegin() const { return Accessor(data.getBegin()); }
  Iterator getEnd() { return Iterator(data.getEnd()); }
  Accessor getEnd() const { return Accessor(data.getEnd()); }

  SetType data;
};
