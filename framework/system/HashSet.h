// HashSet<T, Traits>: an unordered set whose items live contiguously in `list`, with `hash`
// holding per bucket the indexes of the items whose hash falls into it. Items are reached by
// index as well as by key; a removal moves the last item into the hole and patches one bucket
// entry. The bucket count is 0 until the first insertion; an insertion grows it to 2n + 16 when
// it is below 3n/2 + 8, a removal shrinks it to 3n/2 + 8 when it is above 2n + 16 (n the count
// before the change), so alternating insertions and removals around one size rebuild nothing.
// Inserting an item equal to a present one assigns it over the present one.
//
// Traits (static, deriving from HashTraits): getHash(item or probe) -> Natural,
// isEqual(item, item or probe) -> bool, and probe(key), which turns a lookup key into what the
// other two take (the key itself unless the traits say otherwise).
//
// Not safe for concurrent use: owners lock.
#pragma once

#include <cstdint>

#include "platform/base/List.h"
#include "framework/system/Pair.h"
#include "platform/base/Check.h"
#include "platform/base/Hashing.h"
#include "platform/base/String.h"

#define VORN_HASHSET_SOURCE "Common/System/HashSet"

struct HashTraits {
  template <class K>
  static const K& probe(const K& key) {
    return key;
  }
};

template <class T>
struct HashSetTraits;

// Pointers: by address.
template <class T>
struct HashSetTraits<T*> : HashTraits {
  typedef T* KeyType;
  static Natural getHash(const T* item) {
    return Hashing::computeSimpleKeyFrom(static_cast<int>(reinterpret_cast<std::uintptr_t>(item)));
  }
  static bool isEqual(const T* one, const T* other) { return one == other; }
};

template <>
struct HashSetTraits<String> : HashTraits {
  typedef String KeyType;
  static Natural getHash(const String& item) { return Hashing::computeSimpleKeyOver(item.get(), item.getCount()); }
  static bool isEqual(const String& one, const String& other) { return one == other; }
};

// Pairs hashed and compared on their keys; lookups by a bare key.
template <class Index, class Value>
struct HashMapTraits : HashSetTraits<Index> {
  typedef HashSetTraits<Index> IndexTraits;
  typedef Pair<Index, Value> PairType;
  typedef Index KeyType;

  using IndexTraits::getHash;
  using IndexTraits::isEqual;
  static Natural getHash(const PairType& item) { return IndexTraits::getHash(item.index); }
  static bool isEqual(const PairType& one, const PairType& other) { return IndexTraits::isEqual(one.index, other.index); }
  static bool isEqual(const PairType& item, const Index& key) { return IndexTraits::isEqual(item.index, key); }
};

// The type-independent half: the buckets and their bookkeeping, compiled once.
class HashSetBase {
 public:
  Integer getBucketCount() const { return hash.getCount(); }

  // The bucket count an insertion into a set of n items needs, and the one a removal from a
  // set of n items leaves (the given count when it stays).
  static Integer grownBucketCount(Integer buckets, Integer n);
  static Integer shrunkBucketCount(Integer buckets, Integer n);

  List<List<I32>> hash;

 protected:
  typedef Natural (*HashAt)(const void* items, Integer index);

  HashSetBase() = default;
  HashSetBase(const HashSetBase&) = default;
  HashSetBase& operator=(const HashSetBase&) = default;
  ~HashSetBase() = default;

  Integer bucketOf(Natural hashValue) const {
    return static_cast<Integer>(hashValue % static_cast<Natural>(hash.getCount()));
  }
  // Frees every bucket and distributes the n items over bucketCount new ones in index order.
  void rebuild(Integer bucketCount, const void* items, Integer n, HashAt hashAt);
  void appendIndex(Natural hashValue, Integer index);
  // Position of index in bucket, or -1.
  Integer positionOf(Integer bucket, Integer index) const;
  void removeFromBucket(Integer bucket, Integer position);
  // In the bucket of hashValue, the entry `from` becomes `to`.
  void renumber(Natural hashValue, Integer from, Integer to);
};

template <class T, class Traits = HashSetTraits<T>>
class HashSet : public HashSetBase {
 public:
  typedef T* Iterator;
  typedef const T* Accessor;
  typedef T ItemType;
  typedef Traits TraitsType;

  // Index in list of the item equal to key, or -1.
  template <class K>
  Integer indexOf(const K& key) const {
    if (hash.getCount() == 0) return -1;
    decltype(auto) probe = Traits::probe(key);
    const Integer bucket = bucketOf(Traits::getHash(probe));
    const Integer position = findInBucket(bucket, probe);
    return position < 0 ? -1 : hash[bucket][position];
  }

  // Position inside bucket of the item equal to key, or -1.
  template <class K>
  Integer findBucketItem(int bucket, const K& key) const {
    return findInBucket(bucket, Traits::probe(key));
  }

  // The present equal item after assigning item over it, or the appended copy.
  T* insertItem(const T& item) {
    const Natural hashValue = Traits::getHash(item);
    if (hash.getCount() != 0) {
      const Integer bucket = bucketOf(hashValue);
      const Integer position = findInBucket(bucket, item);
      if (position >= 0) {
        T& present = list[hash[bucket][position]];
        present = item;
        return &present;
      }
    }
    return appendNew(hashValue, item);
  }

  // Removes the item at this address of list. Stops the process when there are no buckets
  // ("i != -1") or the address is not an item of the set ("j != -1").
  void removeItem(T* item) {
    const Integer i = hash.getCount() == 0 ? -1 : bucketOf(Traits::getHash(*item));
    const Integer k = indexOfAddress(item);
    const Integer j = (i == -1 || k == -1) ? -1 : positionOf(i, k);
    VORN_ASSERT(i != -1, VORN_HASHSET_SOURCE);
    VORN_ASSERT(j != -1, VORN_HASHSET_SOURCE);
    const Integer buckets = shrunkBucketCount(hash.getCount(), list.getCount());
    if (buckets == hash.getCount()) {
      recycleItem(i, j);
      return;
    }
    list.lessItems(item, 1);
    rehashItems(buckets);
  }

  // Removes the item whose index stands at position of bucket by moving the last item into it.
  void recycleItem(int bucket, int position) {
    const Integer k = hash[bucket][position];
    const Integer last = list.getCount() - 1;
    list[k] = list[last];
    list.setCount(last);
    removeFromBucket(bucket, position);
    if (k != last) renumber(Traits::getHash(list[k]), last, k);
  }

  void rehashItems(int bucketCount) { rebuild(bucketCount, list.getBegin(), list.getCount(), &hashAt); }

  Integer getCount() const { return list.getCount(); }
  Iterator getBegin() { return list.getBegin(); }
  Accessor getBegin() const { return list.getBegin(); }
  Iterator getEnd() { return list.getEnd(); }
  Accessor getEnd() const { return list.getEnd(); }

  List<T> list;

 protected:
  template <class, class, class>
  friend class HashMap;

  // Appends an item known to be absent, growing the buckets first when they are too few.
  T* appendNew(Natural hashValue, const T& item) {
    const Integer n = list.getCount();
    const Integer buckets = grownBucketCount(hash.getCount(), n);
    if (buckets != hash.getCount()) rehashItems(buckets);
    appendIndex(hashValue, n);
    return &list.pushBackItem(item);
  }
  T* appendNew(Natural hashValue, T&& item) {
    const Integer n = list.getCount();
    const Integer buckets = grownBucketCount(hash.getCount(), n);
    if (buckets != hash.getCount()) rehashItems(buckets);
    appendIndex(hashValue, n);
    return &list.pushBackItem(static_cast<T&&>(item));
  }

  template <class P>
  Integer findInBucket(Integer bucket, const P& probe) const {
    const List<I32>& entries = hash[bucket];
    const Integer n = entries.getCount();
    for (Integer position = 0; position < n; ++position) {
      if (Traits::isEqual(list[entries[position]], probe)) return position;
    }
    return -1;
  }

 private:
  static Natural hashAt(const void* items, Integer index) { return Traits::getHash(static_cast<const T*>(items)[index]); }

  // Index of an address inside the item list, or -1; no assertion, so that a foreign address
  // reaches the removal's own check.
  Integer indexOfAddress(const T* item) const {
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(item);
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(list.getBegin());
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(list.getEnd());
    if (address < begin || address >= end || (address - begin) % sizeof(T) != 0) return -1;
    return static_cast<Integer>((address - begin) / sizeof(T));
  }
};
