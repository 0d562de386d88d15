// Buffer<T>: the list state plus the two relocation classes through which the buffer manager
// (ListCode) moves items of type T, and the element templates the list operations use.
// Relocating a generic item copies it to its new place and then destroys the source; there is
// no cheaper move, so an item's own copy rules (links re-hooking, shared pointers counting)
// hold across every relocation.
#pragma once

#include <cstring>
#include <new>
#include <type_traits>

#include "framework/system/ListBase.h"
#include "framework/system/TypeTraits.h"
#include "platform/base/ListCode.h"

// ---- element templates ----------------------------------------------------------------------

template <class T>
inline void moveConstructHelper(T& source, T& target, Meta::ID<0>) {
  new (&target) T(source);
  source.~T();
}
template <class T>
inline void moveConstructHelper(T& source, T& target, Meta::ID<2>) {
  moveConstructHelper(source, target, Meta::ID<0>());
}
template <class T>
inline void moveConstructHelper(T& source, T& target, Meta::ID<1>) {
  std::memcpy(static_cast<void*>(&target), static_cast<const void*>(&source), sizeof(T));
}

// Ascending: right for overlapping ranges whose destination starts at or before the source.
// A null destination skips the construction only (the source is still destroyed).
template <class Source, class Destination>
inline Destination moveConstructRangeHelper(Source first, Source last, Destination destination, Meta::ID<0>) {
  typedef std::remove_reference_t<decltype(*first)> T;
  for (; first != last; ++first, ++destination) {
    if (destination != nullptr) new (static_cast<void*>(destination)) T(*first);
    first->~T();
  }
  return destination;
}
template <class Source, class Destination>
inline Destination moveConstructRangeHelper(Source first, Source last, Destination destination, Meta::ID<2>) {
  return moveConstructRangeHelper(first, last, destination, Meta::ID<0>());
}
template <class Source, class Destination>
inline Destination moveConstructRangeHelper(Source first, Source last, Destination destination, Meta::ID<1>) {
  const MemSize n = static_cast<MemSize>(last - first);
  if (n != 0) std::memmove(static_cast<void*>(destination), static_cast<const void*>(first), n * sizeof(*first));
  return destination + n;
}
template <class Source, class Destination>
inline Destination moveConstructRangeHelper(Source first, Source last, Destination destination) {
  typedef std::remove_cv_t<std::remove_reference_t<decltype(*first)>> T;
  return moveConstructRangeHelper(first, last, destination, Meta::ElementTag<T>());
}

// Descending from the end: right for overlapping ranges whose destination starts at or after
// the source. destinationEnd is one past the last target; the start of the targets is returned.
template <class Source, class Destination>
inline Destination moveConstructRangeBackwardHelper(Source first, Source last, Destination destinationEnd,
                                                    Meta::ID<0>) {
  typedef std::remove_reference_t<decltype(*first)> T;
  while (last != first) {
    --last;
    --destinationEnd;
    if (destinationEnd != nullptr) new (static_cast<void*>(destinationEnd)) T(*last);
    last->~T();
  }
  return destinationEnd;
}
template <class Source, class Destination>
inline Destination moveConstructRangeBackwardHelper(Source first, Source last, Destination destinationEnd,
                                                    Meta::ID<2>) {
  return moveConstructRangeBackwardHelper(first, last, destinationEnd, Meta::ID<0>());
}
template <class Source, class Destination>
inline Destination moveConstructRangeBackwardHelper(Source first, Source last, Destination destinationEnd,
                                                    Meta::ID<1>) {
  const MemSize n = static_cast<MemSize>(last - first);
  Destination destination = destinationEnd - n;
  if (n != 0) std::memmove(static_cast<void*>(destination), static_cast<const void*>(first), n * sizeof(*first));
  return destination;
}
template <class Source, class Destination>
inline Destination moveConstructRangeBackwardHelper(Source first, Source last, Destination destinationEnd) {
  typedef std::remove_cv_t<std::remove_reference_t<decltype(*first)>> T;
  return moveConstructRangeBackwardHelper(first, last, destinationEnd, Meta::ElementTag<T>());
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

  // Relocates item by item: copy-construct at the destination, then destroy the source.
  class CodeGeneric final : public ListCode {
   public:
    explicit CodeGeneric(ListBase<T>& list) : ListCode(reinterpret_cast<ListBase<Byte>&>(list), sizeof(T), 4) {}

    void* move(void* first, void* last, void* destination) override {
      return moveConstructRangeHelper(static_cast<T*>(first), static_cast<T*>(last), static_cast<T*>(destination),
                                      Meta::ID<0>());
    }
    void* moveBackward(void* first, void* last, void* destinationEnd) override {
      return moveConstructRangeBackwardHelper(static_cast<T*>(first), static_cast<T*>(last),
                                              static_cast<T*>(destinationEnd), Meta::ID<0>());
    }
  };

  typedef std::conditional_t<Meta::hasNativeTraits<T>, CodeNative, CodeGeneric> CodeType;

 protected:
  Buffer() = default;
};
