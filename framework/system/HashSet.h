// HashSet<T, Traits>: an unordered set whose items live contiguously in `list`, with `hash`
// holding per bucket the indexes of the items whose hash falls into it. Items are reached by
// index as well as by key; a removal moves the last item into the hole and patches one bucket
// entry. The bucket count is 0 until the first insertion; an insertion grows it to 2n + 16 when
// it is below 3n/2 + 8, a removal shrinks it to 3n/2 + 8 when it is above 2n + 16 (n the count
// before the change), so alternating insertions and removals around one size rebuild nothing.
// Inserting an item equal to a present one assigns it over the present one. Each item is hashed
// once, when it is added: rebuilds and the patch after a removal use the stored hash.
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

// The bucket table, flat: per bucket the index of its first item, per item its hash (taken once,
// at insertion) and the index of the next item of its bucket (-1 ends a bucket). A bucket thus
// reads as the list of its item indexes in insertion order, while a rebuild hashes no item again
// and allocates nothing once the table has held as many buckets and items.
class HashBuckets {
 public:
  // One bucket, read as the indexes of its items.
  class Bucket {
   public:
    Bucket(const HashBuckets& table, Integer bucket) : table(table), first(table.heads[bucket]) {}
    Integer getCount() const;
    // The index at position; stops the process outside the bucket, as a list does.
    I32 operator[](Integer position) const;

   private:
    const HashBuckets& table;
    I32 first;
  };

  Integer getCount() const { return heads.getCount(); }
  Bucket operator[](Integer bucket) const { return Bucket(*this, bucket); }
  // No buckets and no items; the storage is freed.
  void clear() {
    heads.clear();
    items.clear();
  }

 private:
  friend class HashSetBase;

  struct Item {
    Natural hash;
    I32 next;
  };

  List<I32> heads;
  List<Item> items;
};

// The type-independent half: the buckets and their bookkeeping, compiled once.
class HashSetBase {
 public:
  Integer getBucketCount() const { return hash.getCount(); }

  // The bucket count an insertion into a set of n items needs, and the one a removal from a
  // set of n items leaves (the given count when it stays).
  static Integer grownBucketCount(Integer buckets, Integer n);
  static Integer shrunkBucketCount(Integer buckets, Integer n);

  HashBuckets hash;

 protected:
  HashSetBase() = default;
  HashSetBase(const HashSetBase&) = default;
  HashSetBase& operator=(const HashSetBase&) = default;
  ~HashSetBase() = default;

  Integer bucketOf(Natural hashValue) const {
    return static_cast<Integer>(hashValue % static_cast<Natural>(hash.heads.getCount()));
  }
  // The first index of a bucket and the one after an index (-1 at the end).
  I32 firstIn(Integer bucket) const { return hash.heads[bucket]; }
  I32 nextOf(I32 index) const { return hash.items.getBegin()[index].next; }
  // Distributes the items over bucketCount buckets in index order, by their stored hashes.
  void rebuild(Integer bucketCount);
  // Records the item appended at the end of the list with its hash, last in its bucket.
  void appendIndex(Natural hashValue);
  // Position of index in bucket, or -1.
  Integer positionOf(Integer bucket, Integer index) const;
  // Takes the index at position out of bucket and gives it.
  I32 removeFromBucket(Integer bucket, Integer position);
  // After the last item moved to index `to`, whose entry is already out of its bucket: the last
  // item's entry becomes `to` in its place in its bucket (nothing moves when `to` is the last).
  void moveLastIndexTo(I32 to);
  // Drops the record of index k, those behind it moving down one, and rebuilds.
  void removeIndexAndRebuild(I32 k, Integer bucketCount);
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
    return findIndex(Traits::getHash(probe), probe);
  }

  // Position inside bucket of the item equal to key, or -1.
  template <class K>
  Integer findBucketItem(int bucket, const K& key) const {
    decltype(auto) probe = Traits::probe(key);
    Integer position = 0;
    for (I32 i = firstIn(bucket); i >= 0; i = nextOf(i), ++position) {
      if (Traits::isEqual(list.getBegin()[i], probe)) return position;
    }
    return -1;
  }

  // The present equal item after assigning item over it, or the appended copy.
  T* insertItem(const T& item) {
    const Natural hashValue = Traits::getHash(item);
    const Integer found = findIndex(hashValue, item);
    if (found >= 0) {
      T& present = list.getBegin()[found];
      present = item;
      return &present;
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
    removeIndexAndRebuild(k, buckets);
  }

  // Removes the item whose index stands at position of bucket by moving the last item into it.
  void recycleItem(int bucket, int position) {
    const I32 k = removeFromBucket(bucket, position);
    const Integer last = list.getCount() - 1;
    list[k] = list[last];
    list.setCount(last);
    moveLastIndexTo(k);
  }

  void rehashItems(int bucketCount) { rebuild(bucketCount); }

  Integer getCount() const { return list.getCount(); }
  Iterator getBegin() { return list.getBegin(); }
  Accessor getBegin() const { return list.getBegin(); }
  Iterator getEnd() { return list.getEnd(); }
  Accessor getEnd() const { return list.getEnd(); }

  List<T> list;

 protected:
  template <class, class, class>
  friend class HashMap;

  // Index of the item equal to probe, whose hash is hashValue, or -1 (also without buckets).
  template <class P>
  Integer findIndex(Natural hashValue, const P& probe) const {
    if (hash.getCount() == 0) return -1;
    const T* const items = list.getBegin();
    for (I32 i = firstIn(bucketOf(hashValue)); i >= 0; i = nextOf(i)) {
      if (Traits::isEqual(items[i], probe)) return i;
    }
    return -1;
  }

  // Appends an item known to be absent, growing the buckets first when they are too few. The
  // item is built in its place from args; an argument that lies in the list's buffer is copied
  // first, since the growth may move the buffer.
  template <class... A>
  T* appendNew(Natural hashValue, A&&... args) {
    const Integer buckets = grownBucketCount(hash.getCount(), list.getCount());
    if (buckets != hash.getCount()) rebuild(buckets);
    appendIndex(hashValue);
    if ((inList(&args) || ...)) return &list.pushBackItem(T(static_cast<A&&>(args)...));
    return &list.emplaceBackItem(static_cast<A&&>(args)...);
  }

  bool inList(const void* p) const {
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(list.getBegin());
    return address >= begin && address - begin < static_cast<std::uintptr_t>(list.getCapacity()) * sizeof(T);
  }

 private:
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
