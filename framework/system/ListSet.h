// ListSet<T, LessType>: a set kept as a strictly ascending List<T> and searched by bisection.
// Lookups allocate nothing and read one contiguous array; an insertion shifts the tail. Inserting
// an item equivalent to a present one keeps the present one. The comparison is an empty base.
//
// Not safe for concurrent use: owners lock.
#pragma once

#include <type_traits>

#include "framework/system/LessThan.h"
#include "platform/base/List.h"

namespace ListSetInternal {

// Exchanges two lists' contents. Heap buffers change hands with their words; a list on lent
// storage (share or stack) keeps its storage, so those are exchanged by copying.
template <class T>
void swapLists(List<T>& one, List<T>& other) {
  constexpr U64 lent = ListBase<T>::SHARE_BIT | ListBase<T>::STACK_BIT;
  if (((one.bits | other.bits) & lent) == 0) {
    T* const data = one.data;
    const U64 bits = one.bits;
    one.data = other.data;
    one.bits = other.bits;
    other.data = data;
    other.bits = bits;
    return;
  }
  const List<T> copy(one);
  one = other;
  other = copy;
}

}  // namespace ListSetInternal

template <class T, class LessType = LessThan<T>>
class ListSet : public LessType {
 public:
  typedef T* Iterator;
  typedef const T* Accessor;
  typedef T ItemType;

  ListSet() = default;
  ListSet(const ListSet& other) : LessType(other) { set(other); }
  ListSet& operator=(const ListSet& other) {
    set(other);
    return *this;
  }
  ~ListSet() = default;

  // The index of the item equivalent to key, or the complement of the index where it would go.
  template <class K>
  Integer findIndexOf(const K& key) const {
    const LessType& less = *this;
    const Integer count = data.getCount();
    Integer low = 0;
    Integer high = count;
    while (low < high) {
      const Integer middle = (low + high) / 2;
      if (less(data[middle], key)) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    // Every item before low is less than key and the item at low is not (the bisection showed
    // it), so only "key < item" is left to tell a match from an insertion point.
    if (low == count || less(key, data[low])) return ~low;
    return low;
  }

  // The present equivalent item, or the inserted copy; null only when the buffer cannot grow.
  Iterator insertItem(const T& item) {
    const Integer found = findIndexOf(item);
    if (found >= 0) return data.getIterator(found);
    return data.insertItem(data.getIterator(~found), item);
  }

  // Makes this set a sorted copy of another container's items (a set, a map, a plain list;
  // anything with getCount, getBegin and getEnd): equivalent items after the first are skipped.
  template <class Other>
  void set(const Other& other) {
    if (sameItems(other)) return;
    data.setEmpty();
    const Integer n = other.getCount();
    if (data.getCapacity() < n) data.setCapacity(n);
    for (auto p = other.getBegin(), end = other.getEnd(); p != end; ++p) insertItem(*p);
  }

  Integer getCount() const { return data.getCount(); }
  Iterator getBegin() { return data.getBegin(); }
  Accessor getBegin() const { return data.getBegin(); }
  Iterator getEnd() { return data.getEnd(); }
  Accessor getEnd() const { return data.getEnd(); }
  Iterator getIterator(int i) { return data.getIterator(i); }
  Accessor getIterator(int i) const { return data.getIterator(i); }
  bool setCapacity(int n) { return data.setCapacity(n); }

  List<T> data;

 private:
  // A set made from its own items (m = m, or set(m.data)) would otherwise empty itself first.
  template <class Other>
  bool sameItems(const Other& other) const {
    if constexpr (std::is_same_v<std::remove_cv_t<std::remove_reference_t<decltype(*other.getBegin())>>, T>) {
      return data.getCount() != 0 && other.getCount() != 0 &&
             static_cast<const T*>(&*other.getBegin()) == data.getBegin();
    } else {
      return false;
    }
  }
};
