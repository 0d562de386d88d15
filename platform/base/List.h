// List<T>: the growable contiguous array of the object framework. The header code handles what
// depends on T (construction, copy and destruction of items, bounds assertions, appends that fit);
// the buffer manager ListCode grows, shrinks and frees the buffer. Appending within the reserved
// capacity never calls the manager and never allocates.
//
// Ownership: a list owns its items and, unless the share flag is set, its buffer. clear() (and
// destruction) on a shared list changes nothing; setEmpty() destroys the items and keeps the
// buffer whoever owns it. A copy has a buffer of its own and all flags clear; a move takes the
// source's buffer when the source owns it and moves the items one by one when it does not.
//
// Not safe for concurrent use: owners lock.
#pragma once

#include <cstdint>
#include <new>

#include "platform/base/Buffer.h"
#include "platform/base/Check.h"

#define VORN_LIST_SOURCE "Common/System/List"

template <class T>
class List : public Buffer<T> {
  typedef typename Buffer<T>::CodeType CodeType;

 public:
  typedef T* Iterator;
  typedef const T* Accessor;
  typedef typename TypeTraits<T>::ReturnType ReturnType;
  typedef T ItemType;

  using ListBase<T>::data;

  List() = default;

  List(const List& other) : Buffer<T>() { copyFrom(other); }

  // Takes over the source's heap buffer (the source is left empty); from a lent buffer the
  // items are moved into a buffer of this list's own (the source keeps them, moved from).
  List(List&& other) noexcept : Buffer<T>() {
    if (!this->takeBuffer(other)) moveItemsFrom(other);
  }

  List(int n, const T& value) : Buffer<T>() { pushBackItems(value, n); }

  ~List() {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "list buffers have the heap's alignment");
    clear();
  }

  List& operator=(const List& other) {
    if (this == &other) return *this;
    setEmpty();
    copyFrom(other);
    return *this;
  }

  // Lent buffers on either side keep their owners: the items are moved one by one instead.
  List& operator=(List&& other) noexcept {
    if (this == &other) return *this;
    if (!this->isLent() && !other.isLent()) {
      clear();
      this->takeBuffer(other);
      return *this;
    }
    setEmpty();
    moveItemsFrom(other);
    return *this;
  }

  // ---- access ----

  Integer getCount() const { return static_cast<Integer>(this->countBits()); }
  bool isEmpty() const { return this->countBits() == 0; }
  Integer getCapacity() const { return static_cast<Integer>(this->totalBits()); }

  Iterator getBegin() { return data; }
  Accessor getBegin() const { return data; }
  Iterator getEnd() { return data + this->countBits(); }
  Accessor getEnd() const { return data + this->countBits(); }

  // -1 gives the end. (The local `count` keeps the assertion texts those of the count word.)
  Iterator getIterator(int i) {
    if (i == -1) return getEnd();
    const Natural count = this->countBits();
    VORN_ASSERT((Natural) i <= count, VORN_LIST_SOURCE);
    return data + i;
  }
  Accessor getIterator(int i) const {
    if (i == -1) return getEnd();
    const Natural count = this->countBits();
    VORN_ASSERT((Natural) i <= count, VORN_LIST_SOURCE);
    return data + i;
  }

  T& operator[](int i) {
    const Natural count = this->countBits();
    VORN_ASSERT((Natural) i < count, VORN_LIST_SOURCE);
    return data[i];
  }
  ReturnType operator[](int i) const {
    const Natural count = this->countBits();
    VORN_ASSERT((Natural) i < count, VORN_LIST_SOURCE);
    return data[i];
  }
  T& getItem(int i) {
    const Natural count = this->countBits();
    VORN_ASSERT((Natural) i < count, VORN_LIST_SOURCE);
    return data[i];
  }
  ReturnType getItem(int i) const {
    const Natural count = this->countBits();
    VORN_ASSERT((Natural) i < count, VORN_LIST_SOURCE);
    return data[i];
  }
  T* get(int i) {
    const Natural count = this->countBits();
    VORN_ASSERT((Natural) i < count, VORN_LIST_SOURCE);
    return data + i;
  }
  const T* get(int i) const {
    const Natural count = this->countBits();
    VORN_ASSERT((Natural) i < count, VORN_LIST_SOURCE);
    return data + i;
  }

  T& getBackItem() {
    const int i = static_cast<int>(this->countBits()) - 1;
    VORN_ASSERT(i >= 0, VORN_LIST_SOURCE);
    return data[i];
  }
  ReturnType getBackItem() const {
    const int i = static_cast<int>(this->countBits()) - 1;
    VORN_ASSERT(i >= 0, VORN_LIST_SOURCE);
    return data[i];
  }

  Integer getIndex(const T* p) const {
    const std::intptr_t distance = p - static_cast<const T*>(data);
    const Natural k = (distance < 0 || distance > static_cast<std::intptr_t>(ListBase<T>::MAX_COUNT))
                          ? ~Natural(0)
                          : static_cast<Natural>(distance);
    const Natural count = this->countBits();
    VORN_ASSERT(k < count, VORN_LIST_SOURCE);
    return static_cast<Integer>(k);
  }

  // ---- changes ----

  // Destroys the items and frees the buffer; a shared list is left exactly as it is.
  void clear() {
    if (this->isShared()) return;
    setEmpty();
    CodeType code(*this);
    code.deleteBuffer();
  }

  // Destroys the items and keeps the buffer (also a foreign one).
  void setEmpty() {
    const Natural count = this->countBits();
    if (count != 0) {
      destructRange<T>(data, data + count);
      this->replaceCount(0);
    }
  }

  // Grows with default-constructed items (native items stay uninitialised) or shrinks.
  void setCount(int n) {
    VORN_ASSERT(n >= 0, VORN_LIST_SOURCE);
    const Natural wanted = static_cast<Natural>(n);
    const Natural current = this->countBits();
    if (wanted == current) return;
    if (wanted < current) {
      lessItems(data + wanted, static_cast<int>(current - wanted));
      return;
    }
    T* room;
    if (this->totalBits() < wanted) {
      CodeType code(*this);
      room = reinterpret_cast<T*>(code.moreItems(reinterpret_cast<Byte*>(getEnd()), wanted - current));
      if (room == nullptr) return;
    } else {
      room = data + current;
      this->replaceCount(wanted);
    }
    constructRange(room, wanted - current);
  }

  // Reserves room for n items; false when the buffer cannot grow.
  bool setCapacity(int n) {
    VORN_ASSERT(n >= 0, VORN_LIST_SOURCE);
    if (static_cast<Natural>(n) <= this->totalBits()) return true;
    CodeType code(*this);
    return code.resizeBuffer(static_cast<Natural>(n));
  }

  // Appends a copy (or the moved value). Stops the process when the buffer cannot grow (there
  // is no item to return).
  T& pushBackItem(const T& v) {
    T* slot = appendSlot();
    if (slot != nullptr) [[likely]] return *new (static_cast<void*>(slot)) T(v);
    return pushBackGrowing(v);
  }
  T& pushBackItem(T&& v) {
    T* slot = appendSlot();
    if (slot != nullptr) [[likely]] return *new (static_cast<void*>(slot)) T(static_cast<T&&>(v));
    return pushBackGrowing(static_cast<T&&>(v));
  }

  // -1 appends. Null (and nothing constructed) when the buffer cannot grow.
  // Constructs an item at the end from args, none of which may lie in this list's buffer (a
  // growth would move it). Stops the process when the buffer cannot grow.
  template <class... A>
  T& emplaceBackItem(A&&... args) {
    T* slot = appendSlot();
    if (slot == nullptr) slot = moreItems(getEnd(), 1);
    VORN_ASSERT(slot != nullptr, VORN_LIST_SOURCE);
    return *new (static_cast<void*>(slot)) T(static_cast<A&&>(args)...);
  }

  T* insertItemAt(int i, const T& v) { return insertItem(getIterator(i), v); }
  T* insertItemAt(int i, T&& v) { return insertItem(getIterator(i), static_cast<T&&>(v)); }

  T* insertItem(T* position, const T& value) {
    if (holds(&value)) {
      T copy(value);
      return insertItem(position, static_cast<T&&>(copy));
    }
    T* item = moreItems(position, 1);
    if (item != nullptr) new (static_cast<void*>(item)) T(value);
    return item;
  }
  T* insertItem(T* position, T&& value) {
    if (holds(&value)) {
      T taken(static_cast<T&&>(value));
      return insertItem(position, static_cast<T&&>(taken));
    }
    T* item = moreItems(position, 1);
    if (item != nullptr) new (static_cast<void*>(item)) T(static_cast<T&&>(value));
    return item;
  }

  T* insertItems(T* position, const T& value, int n) {
    VORN_ASSERT(n >= 0, VORN_LIST_SOURCE);
    if (holds(&value)) {
      const T copy(value);
      return insertItems(position, copy, n);
    }
    T* room = moreItems(position, n);
    if (room != nullptr) {
      for (int k = 0; k < n; ++k) new (static_cast<void*>(room + k)) T(value);
    }
    return room;
  }

  T* insertItems(T* position, const List& other) {
    if (&other == this) {
      const List copy(other);
      return insertItems(position, copy);
    }
    const Natural n = other.countBits();
    T* room = moreItems(position, static_cast<int>(n));
    if (room != nullptr) copyConstructRange(room, other.data, n);
    return room;
  }

  T* insertRange(T* position, const T* first, int n) {
    VORN_ASSERT(n >= 0, VORN_LIST_SOURCE);
    if (n != 0 && holds(first)) {
      List copy;
      copy.insertRange(copy.getEnd(), first, n);
      return insertItems(position, copy);
    }
    T* room = moreItems(position, n);
    if (room != nullptr) copyConstructRange(room, first, static_cast<Natural>(n));
    return room;
  }

  T* pushBackItems(const T& value, int n) { return insertItems(getEnd(), value, n); }
  T* pushBackItems(const List& other) { return insertItems(getEnd(), other); }

  // Removes n items from i on; the items behind move down.
  T* lessItems(T* i, int n) {
    const Natural count = this->countBits();
    VORN_ASSERT(n > 0, VORN_LIST_SOURCE);
    VORN_ASSERT((Natural) n <= count, VORN_LIST_SOURCE);
    T* const end = data + count;
    VORN_ASSERT(data <= i && i < end, VORN_LIST_SOURCE);
    // Without this the range could reach past the last item and destroy what is not there.
    VORN_ASSERT(n <= end - i, VORN_LIST_SOURCE);
    this->replaceCount(count - static_cast<Natural>(n));
    destructRange<T>(i, i + n);
    moveConstructRangeHelper(i + n, end, i, Meta::RelocationTag<T>());
    return i;
  }

  // Removes the first n items equal to value. Returns where the removal of the n-th item left
  // the next item, or where the last scan began when fewer were found (data when n is 0).
  template <class V>
  T* removeValues(const V& value, int n) {
    if (n == 0) return data;
    if constexpr (std::is_same_v<V, T>) {
      if (holds(&value)) {
        const T copy(value);
        return removeValues(copy, n);
      }
    }
    T* scanStart = data;
    T* p = data;
    for (;;) {
      T* const end = getEnd();
      while (p != end && *p != value) ++p;
      if (p == end) return scanStart;
      lessItems(p, 1);
      if (--n == 0) return p;
      scanStart = p;
    }
  }

 private:
  void copyFrom(const List& other) {
    const Natural n = other.countBits();
    if (n == 0) return;
    T* room = moreItems(getEnd(), static_cast<int>(n));
    if (room != nullptr) copyConstructRange(room, other.data, n);
  }

  void moveItemsFrom(List& other) {
    const Natural n = other.countBits();
    if (n == 0) return;
    T* room = moreItems(getEnd(), static_cast<int>(n));
    if (room == nullptr) return;
    for (Natural k = 0; k < n; ++k) new (static_cast<void*>(room + k)) T(static_cast<T&&>(other.data[k]));
  }

  // The next slot when it is free (the count already taken), or null when the buffer must grow.
  T* appendSlot() {
    const U64 bits = this->bits;
    const Natural current = static_cast<Natural>(bits & ListBase<T>::COUNT_MASK);
    const Natural room = static_cast<Natural>((bits & ListBase<T>::TOTAL_MASK) >> 32);
    if (current >= room) return nullptr;
    // count < total <= 2^30 - 1, so adding one cannot reach the flags.
    this->bits = bits + 1;
    return data + current;
  }

  // Room for n unconstructed items at position; the manager only when the fast path cannot serve.
  T* moreItems(T* position, int n) {
    const Natural current = this->countBits();
    if (static_cast<U64>(this->totalBits()) >= static_cast<U64>(current) + static_cast<Natural>(n) &&
        position == data + current) {
      this->replaceCount(current + static_cast<Natural>(n));
      return position;
    }
    CodeType code(*this);
    return reinterpret_cast<T*>(code.moreItems(reinterpret_cast<Byte*>(position), static_cast<Natural>(n)));
  }

  // The value may be an item of this list, which the growth would move: it is taken first.
  template <class V>
  [[gnu::noinline]] T& pushBackGrowing(V&& v) {
    if (holds(&v)) {
      T taken(static_cast<V&&>(v));
      return pushBackGrowing(static_cast<T&&>(taken));
    }
    CodeType code(*this);
    T* item = reinterpret_cast<T*>(code.moreItems(reinterpret_cast<Byte*>(getEnd()), 1));
    VORN_ASSERT(item != nullptr, VORN_LIST_SOURCE);
    return *new (static_cast<void*>(item)) T(static_cast<V&&>(v));
  }

  // Whether p points into this list's buffer (a value that a move of the buffer would invalidate).
  bool holds(const T* p) const {
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data);
    return data != nullptr && address >= begin &&
           address < begin + static_cast<std::uintptr_t>(this->totalBits()) * sizeof(T);
  }
};

// A list is three words whose buffer never points back at the list: its bytes may move.
template <class T>
struct TypeTraits<List<T>> : GenericTypeTraits<List<T>> {
  static constexpr bool hasMoveConstructor = true;
  static constexpr bool isRelocatable = true;
};
