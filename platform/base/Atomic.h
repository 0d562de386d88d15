// Atomic: a 32-bit integer padded to 128 bytes, so that flags placed side by side (also in
// shared memory between processes) never share a cache line. Every operation is indivisible
// and a full barrier, except get(), which is an acquire read.
#pragma once

#include <cstddef>

#include "platform/base/BasicTypes.h"

class Atomic {
 public:
  Atomic(int value = 0) : mValue(value), mPadding{} {
    static_assert(offsetof(Atomic, mValue) == 0 && offsetof(Atomic, mPadding) == sizeof(int),
                  "the value first, then its padding");
  }
  // Copies take the value; each object stays its own word.
  Atomic(const Atomic& other) : mValue(other.get()), mPadding{} {}
  Atomic& operator=(const Atomic& other) {
    exchange(other.get());
    return *this;
  }
  Atomic& operator=(int value) {
    exchange(value);
    return *this;
  }

  int get() const { return __atomic_load_n(&mValue, __ATOMIC_ACQUIRE); }
  int exchange(int value) { return __atomic_exchange_n(&mValue, value, __ATOMIC_SEQ_CST); }
  int increment() { return __atomic_add_fetch(&mValue, 1, __ATOMIC_SEQ_CST); }  // the new value
  int decrement() { return __atomic_sub_fetch(&mValue, 1, __ATOMIC_SEQ_CST); }  // the new value
  // Stores newValue when the word holds expected; returns the value found.
  int compare_and_swap(int newValue, int expected) { return compare_and_swap(&mValue, newValue, expected); }

  volatile int* getAddress() { return &mValue; }

  // On any word: store newValue when *address holds expected; the value found is returned, so
  // the swap happened exactly when the result equals expected.
  static int compare_and_swap(int volatile* address, int newValue, int expected) {
    __atomic_compare_exchange_n(address, &expected, newValue, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
  }
  static void* compare_and_swap_ptr(void* volatile* address, void* newValue, void* expected) {
    __atomic_compare_exchange_n(address, &expected, newValue, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
  }
  template <class T>
  static T* compare_and_swap_ptr(T* volatile* address, T* newValue, T* expected) {
    __atomic_compare_exchange_n(address, &expected, newValue, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
  }
  static int increment(int volatile* address) { return __atomic_add_fetch(address, 1, __ATOMIC_SEQ_CST); }
  static int decrement(int volatile* address) { return __atomic_sub_fetch(address, 1, __ATOMIC_SEQ_CST); }
  static int get(const int volatile* address) { return __atomic_load_n(address, __ATOMIC_ACQUIRE); }
  template <class T>
  static T* get(T* const volatile* address) {
    return __atomic_load_n(address, __ATOMIC_ACQUIRE);
  }
  static int exchange(int volatile* address, int value) {
    return __atomic_exchange_n(address, value, __ATOMIC_SEQ_CST);
  }

 private:
  volatile int mValue;
  // Only takes up room: no other word may share the value's cache line.
  [[maybe_unused]] char mPadding[124];
};

static_assert(sizeof(Atomic) == 128 && alignof(Atomic) == 4, "the value first, then padding to 128 bytes");
static_assert(__atomic_always_lock_free(sizeof(int), 0) && __atomic_always_lock_free(sizeof(void*), 0),
              "Atomic must work between processes, so it must be lock-free");
