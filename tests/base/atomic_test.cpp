// Atomic: compare-and-swap returns the value found; the counting operations return the new value.
#include <gtest/gtest.h>

#include <cstddef>

#include "platform/base/Atomic.h"

namespace {

TEST(Atomic, CompareAndSwapReturnsTheValueFound) {
  // Each row runs twice, through the static call on a plain int and through the member call on an
  // Atomic. The fields follow the argument order of the calls, the new value before the expected
  // one; both are ints, so exchanged arguments would still compile.
  struct Case {
    int initial;
    int newValue;
    int expected;
    int found;
    int after;
  };
  const Case cases[] = {
      {5, 7, 5, 5, 7},    // swap happened: found == expected
      {5, 7, 4, 5, 5},    // no swap: the word is unchanged, its value is returned
      {0, -1, 0, 0, -1},
      {-1, 0, 1, -1, -1},
  };
  for (const Case& c : cases) {
    int word = c.initial;
    EXPECT_EQ(Atomic::compare_and_swap(&word, c.newValue, c.expected), c.found);
    EXPECT_EQ(word, c.after);
    Atomic atomic(c.initial);
    EXPECT_EQ(atomic.compare_and_swap(c.newValue, c.expected), c.found);
    EXPECT_EQ(atomic.get(), c.after);
  }
}

TEST(Atomic, CompareAndSwapOfPointers) {
  int a = 0, b = 0;
  void* word = &a;
  EXPECT_EQ(Atomic::compare_and_swap_ptr(&word, &b, &b), &a);  // no swap
  EXPECT_EQ(word, &a);
  EXPECT_EQ(Atomic::compare_and_swap_ptr(&word, &b, &a), &a);  // swap
  EXPECT_EQ(word, &b);
  // The typed pointer goes through the same call without a cast to void**.
  int* typed = &a;
  EXPECT_EQ(Atomic::compare_and_swap_ptr(&typed, &b, &a), &a);
  EXPECT_EQ(typed, &b);
}

TEST(Atomic, CountingAndExchange) {
  Atomic atomic(1);
  EXPECT_EQ(atomic.increment(), 2);
  EXPECT_EQ(atomic.decrement(), 1);
  EXPECT_EQ(atomic.decrement(), 0);
  // Unlike increment and decrement, exchange gives back the value it replaced: 0 comes out while 9
  // goes in.
  EXPECT_EQ(atomic.exchange(9), 0);
  EXPECT_EQ(atomic.get(), 9);
  atomic = 3;
  Atomic copy(atomic);
  EXPECT_EQ(copy.get(), 3);
  // Assigning to the copy must leave the source at 3, since each Atomic holds its own value.
  copy = Atomic(4);
  EXPECT_EQ(copy.get(), 4);
  EXPECT_EQ(atomic.get(), 3);
}

TEST(Atomic, ValueFirstThenPaddingTo128Bytes) {
  static_assert(sizeof(Atomic) == 128);
  Atomic atomics[2];
  // Writing the second element shows both facts at once: the array steps by 128 bytes, and the int
  // sits at offset 0 of its element.
  atomics[1] = 42;
  EXPECT_EQ(reinterpret_cast<char*>(&atomics[1]) - reinterpret_cast<char*>(&atomics[0]), 128);
  EXPECT_EQ(*reinterpret_cast<int*>(&atomics[1]), 42);
}

}  // namespace
