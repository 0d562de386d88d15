// ListMap<K, V, LessType>: a map kept as a ListSet of Pair<K, V> in ascending key order, each
// key once. Lookups bisect one contiguous array without allocating; inserting a present key
// keeps the present entry and its value. The map owns its keys and values; raw pointer values
// are not owned.
//
// Not safe for concurrent use: owners lock.
#pragma once

#include "framework/system/ListSet.h"
#include "framework/system/Pair.h"

// Orders pairs by key, and a pair against a bare key in either order.
template <class K, class V, class LessType = LessThan<K>>
struct PairComparer : LessType {
  typedef Pair<K, V> PairType;

  bool operator()(const PairType& one, const PairType& other) const { return less()(one.index, other.index); }
  template <class Key>
  bool operator()(const PairType& one, const Key& key) const {
    return less()(one.index, key);
  }
  template <class Key>
  bool operator()(const Key& key, const PairType& other) const {
    return less()(key, other.index);
  }

 private:
  const LessType& less() const { return *this; }
};

template <class K, class V, class LessType = LessThan<K>>
class ListMap {
 public:
  typedef Pair<K, V> PairType;
  typedef PairComparer<K, V, LessType> ComparerType;
  typedef ListSet<PairType, ComparerType> SetType;
  typedef K IndexType;
  typedef V ValueType;
  typedef PairType* Iterator;
  typedef const PairType* Accessor;

  ListMap() = default;
  ListMap(const ListMap& other) { data.set(other.data); }
  ListMap& operator=(const ListMap& other) {
    data.set(other.data);
    return *this;
  }
  ~ListMap() { data.data.clear(); }

  // Sorted copy of another map, set or list of pairs; later duplicates of a key are skipped.
  template <class Other>
  void set(const Other& other) {
    data.set(other);
  }
  void swap(ListMap& other) { ListSetInternal::swapLists(data.data, other.data.data); }

  template <class Key>
  Integer findIndexOf(const Key& key) const {
    return data.findIndexOf(key);
  }

  Iterator insertItem(const K& key, const V& value) {
    const Integer found = data.findIndexOf(key);
    if (found >= 0) return data.data.getIterator(found);
    return data.data.insertItem(data.data.getIterator(~found), PairType(key, value));
  }
  Iterator insertItem(const PairType& pair) { return data.insertItem(pair); }

  // The entry, or getEnd() when the key is absent.
  Iterator findItem(const K& key) {
    const Integer found = data.findIndexOf(key);
    return found < 0 ? data.data.getEnd() : data.data.getIterator(found);
  }
  Accessor findItem(const K& key) const {
    const Integer found = data.findIndexOf(key);
    return found < 0 ? data.data.getEnd() : data.data.getIterator(found);
  }

  // The value of key, inserted with a default value when absent.
  V& operator[](const K& key) {
    Integer found = data.findIndexOf(key);
    if (found < 0) {
      found = ~found;
      data.data.insertItem(data.data.getIterator(found), PairType(key, V()));
    }
    return data.data[found].value;
  }

  // False when the key is absent (nothing changes).
  bool removeValue(const K& key) {
    const Integer found = data.findIndexOf(key);
    if (found < 0) return false;
    data.data.lessItems(data.data.getIterator(found), 1);
    return true;
  }
  // The index the entry had, or the negative search result when the key is absent.
  template <class Key>
  Integer removeValueKey(const Key& key) {
    const Integer found = data.findIndexOf(key);
    if (found >= 0) data.data.lessItems(data.data.getIterator(found), 1);
    return found;
  }
  void removeItemAt(int index) { data.data.lessItems(data.data.get(index), 1); }
  // Destroys every entry and frees the buffer.
  void clear() { data.data.clear(); }

  Integer getCount() const { return data.data.getCount(); }
  Iterator getBegin() { return data.data.getBegin(); }
  Accessor getBegin() const { return data.data.getBegin(); }
  Iterator getEnd() { return data.data.getEnd(); }
  Accessor getEnd() const { return data.data.getEnd(); }
  Iterator getIterator(int i) { return data.data.getIterator(i); }
  Accessor getIterator(int i) const { return data.data.getIterator(i); }
  Iterator get(int index) { return data.data.get(index); }
  Accessor get(int index) const { return data.data.get(index); }
  V& getValueAt(int index) { return data.data[index].value; }
  const V& getValueAt(int index) const { return data.data.get(index)->value; }
  bool setCapacity(int n) { return data.data.setCapacity(n); }

  SetType data;
};
