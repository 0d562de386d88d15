// The state of every List<T>: the buffer pointer, then a count word and a capacity word, each
// 32 bits with two flags in its top bits. The header code of List<T> changes only the count bits;
// the flags belong to the buffer manager (ListCode), which also owns the capacity word.
//
// Both words live in one U64, `bits`, the only member through which they are read and written;
// `words()` gives the named bit fields as a value (a bit_cast), for diagnostics and tests.
#pragma once

#include <bit>

#include "platform/base/BasicTypes.h"

static_assert(std::endian::native == std::endian::little, "the count and capacity words assume little endian");

template <class T>
class ListBase {
 public:
  static constexpr Natural MAX_COUNT = 0x3FFFFFFF;  // 2^30 - 1
  static constexpr U64 COUNT_MASK = 0x3FFFFFFFull;
  static constexpr U64 SHARE_BIT = 1ull << 30;
  static constexpr U64 STACK_BIT = 1ull << 31;
  static constexpr U64 TOTAL_MASK = 0x3FFFFFFFull << 32;
  static constexpr U64 DIRTY_BIT = 1ull << 62;
  static constexpr U64 GROWS_BIT = 1ull << 63;
  // The buffer is not the list's to hand over: lent (share) or the owner's storage (stack).
  static constexpr U64 LENT_BITS = SHARE_BIT | STACK_BIT;

  struct Words {
    Natural count : 30;  // items constructed
    Integer share : 1;   // buffer not owned: clear() and destruction leave buffer and items alone
    Integer stack : 1;   // buffer is storage lent by the owner; never freed by the manager
    Natural total : 30;  // item slots in the buffer
    Integer dirty : 1;   // reserved for the buffer manager
    Integer grows : 1;   // reserved for the buffer manager
  };
  static_assert(sizeof(Words) == sizeof(U64));

  T* data;
  U64 bits;

  ListBase() : data(nullptr), bits(0) {}
  ListBase(const ListBase&) = delete;
  ListBase& operator=(const ListBase&) = delete;

  Words words() const { return std::bit_cast<Words>(bits); }
  Natural countBits() const { return static_cast<Natural>(bits & COUNT_MASK); }
  Natural totalBits() const { return static_cast<Natural>((bits & TOTAL_MASK) >> 32); }
  bool isShared() const { return (bits & SHARE_BIT) != 0; }
  bool isLent() const { return (bits & LENT_BITS) != 0; }

  // Replaces bits 0-29 of the count word and keeps every flag; the caller has checked the range.
  void replaceCount(Natural n) { bits = (bits & ~COUNT_MASK) | (static_cast<U64>(n) & COUNT_MASK); }

 protected:
  // Takes over other's heap buffer, items and words, leaving other empty without a buffer.
  // False, and nothing changed, when either list's buffer is lent: such a buffer is not the
  // list's to give, and a lent target must keep its storage.
  bool takeBuffer(ListBase& other) {
    if (((bits | other.bits) & LENT_BITS) != 0) return false;
    data = other.data;
    bits = other.bits;
    other.data = nullptr;
    other.bits = 0;
    return true;
  }
};

static_assert(sizeof(ListBase<int>) == sizeof(void*) + 8, "a list is a pointer and two 32-bit words");
