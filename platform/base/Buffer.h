// Buffer<T>: the list state plus the two relocation classes through which the buffer manager
// (ListCode) moves items of type T, and the element templates the list operations use.
// Items relocate by their kind (TypeTraits.h): relocatable ones as bytes, move-constructible ones
// by move, the rest by copy and destruction, so that the copy rules of links (re-hooking their
// rings) hold across every relocation. The kind is fixed at compile time: one virtual call per
// relocated range, none per item.
#pragma once

#include <cstring>
#include <new>
#include <type_traits>

#include "platform/base/ListBase.h"
#include "platform/base/TypeTraits.h"
#include "platform/base/ListCode.h"

// ---- element templates ----------------------------------------------------------------------

// Relocation by kind (see TypeTraits.h): ID<0> copies, ID<2> moves, then the source is destroyed;
// ID<1> moves the bytes and destroys nothing.
template <class T>
inline void constructFrom(void* target, T& source, Meta::ID<0>) {
  new (target) T(source);
}
template <class T>
inline void constructFrom(void* target, T& source, Meta::ID<2>) {
  new (target) T(static_cast<T&&>(source));
}

template <class T, int K>
inline void moveConstructHelper(T& source, T& target, Meta::ID<K> kind) {
  constructFrom(&target, source, kind);
  source.~T();
}
template <class T>
inline void moveConstructHelper(T& source, T& target, Meta::ID<1>) {
  std::memcpy(static_cast<void*>(&target), static_cast<const void*>(&source), sizeof(T));
}

// Ascending: right for overlapping ranges whose destination starts at or before the source.
// A null destination builds nothing (the sources are still destroyed) and gives null: there is
// no place after it to answer.
template <class Source, class Destination, int K>
inline Destination moveConstructRangeHelper(Source first, Source last, Destination destination, Meta::ID<K> kind) {
  typedef std::remove_reference_t<decltype(*first)> T;
  if (destination == nullptr) {
    for (; first != last; ++first) first->~T();
    return destination;
  }
  for (; first != last; ++first, ++destination) {
    constructFrom(static_cast<void*>(destination), *first, kind);
    first->~T();
  }
  return destination;
}
template <class Source, class Destination>
inline Destination moveConstructRangeHelper(Source first, Source last, Destination destination, Meta::ID<1>) {
  const MemSize n = static_cast<MemSize>(last - first);
  if (destination == nullptr) return destination;
  if (n != 0) std::memmove(static_cast<void*>(destination), static_cast<const void*>(first), n * sizeof(*first));
  return destination + n;
}
template <class Source, class Destination>
inline Destination moveConstructRangeHelper(Source first, Source last, Destination destination) {
  typedef std::remove_cv_t<std::remove_reference_t<decltype(*first)>> T;
  return moveConstructRangeHelper(first, last, destination, Meta::RelocationTag<T>());
}

// Descending from the end: right for overlapping ranges whose destination starts at or after
// the source. destinationEnd is one past the last target; the start of the targets is returned.
// A null end builds nothing (the sources are still destroyed, from the last) and gives null.
template <class Source, class Destination, int K>
inline Destination moveConstructRangeBackwardHelper(Source first, Source last, Destination destinationEnd,
                                                    Meta::ID<K> kind) {
  typedef std::remove_reference_t<decltype(*first)> T;
  if (destinationEnd == nullptr) {
    while (last != first) (--last)->~T();
    return destinationEnd;
  }
  while (last != first) {
    --last;
    --destinationEnd;
    constructFrom(static_cast<void*>(destinationEnd), *last, kind);
    last->~T();
  }
  return destinationEnd;
}
template <class Source, class Destination>
inline Destination moveConstructRangeBackwardHelper(Source first, Source last, Destination destinationEnd,
                                                    Meta::ID<1>) {
  const MemSize n = static_cast<MemSize>(last - first);
  if (destinationEnd == nullptr) return destinationEnd;
  Destination destination = destinationEnd - n;
  if (n != 0) std::memmove(static_cast<void*>(destination), static_cast<const void*>(first), n * sizeof(*first));
  return destination;
}
template <class Source, class Destination>
inline Destination moveConstructRangeBackwardHelper(Source first, Source last, Destination destinationEnd) {
  typedef std::remove_cv_t<std::remove_reference_t<decltype(*first)>> T;
  return moveConstructRangeBackwardHelper(first, last, destinationEnd, Meta::RelocationTag<T>());
}

template <class Iterator>
inline void destructRangeHelper(Iterator first, Iterator last, Meta::ID<0>) {
  typedef std::remove_reference_t<decltype(*first)> T;
  for (; first != last; ++first) first->~T();
}
template <class Iterator>
inline void destructRangeHelper(Iterator first, Iterator last, Meta::ID<2>) {
  destructRangeHelper(first, last, Meta::ID<0>());
}
template <class Iterator>
inline void destructRangeHelper(Iterator, Iterator, Meta::ID<1>) {}

// Destroys the items in ascending order; nothing for native elements.
template <class T, class Iterator = T*>
inline void destructRange(Iterator first, Iterator last) {
  destructRangeHelper(first, last, Meta::ElementTag<T>());
}

// Default-constructs n items in ascending order; native elements are left as the buffer held them.
template <class T>
inline void constructRange(T* first, Natural n) {
  if constexpr (!Meta::hasNativeTraits<T>) {
    for (Natural k = 0; k < n; ++k) new (static_cast<void*>(first + k)) T();
  } else {
    (void)first;
    (void)n;
  }
}

// Copy-constructs n items in ascending order.
template <class T>
inline void copyConstructRange(T* destination, const T* source, Natural n) {
  if constexpr (Meta::hasNativeTraits<T>) {
    if (n != 0) std::memcpy(static_cast<void*>(destination), static_cast<const void*>(source), n * sizeof(T));
  } else {
    for (Natural k = 0; k < n; ++k) new (static_cast<void*>(destination + k)) T(source[k]);
  }
}

// ---- Buffer ---------------------------------------------------------------------------------

template <class T>
class Buffer : public ListBase<T> {
 public:
  // Keeps the manager's raw byte moves.
  class CodeNative final : public ListCode {
   public:
    explicit CodeNative(ListBase<T>& list) : ListCode(reinterpret_cast<ListBase<Byte>&>(list), sizeof(T), 4) {}
  };

  // Relocates by the item's kind: bytes, or item by item (move or copy, then destroy the source).
  class CodeGeneric final : public ListCode {
   public:
    explicit CodeGeneric(ListBase<T>& list) : ListCode(reinterpret_cast<ListBase<Byte>&>(list), sizeof(T), 4) {}

    void* move(void* first, void* last, void* destination) override {
      return moveConstructRangeHelper(static_cast<T*>(first), static_cast<T*>(last), static_cast<T*>(destination),
                                      Meta::RelocationTag<T>());
    }
    void* moveBackward(void* first, void* last, void* destinationEnd) override {
      return moveConstructRangeBackwardHelper(static_cast<T*>(first), static_cast<T*>(last),
                                              static_cast<T*>(destinationEnd), Meta::RelocationTag<T>());
    }
  };

  typedef std::conditional_t<Meta::hasNativeTraits<T>, CodeNative, CodeGeneric> CodeType;

 protected:
  Buffer() = default;
};
