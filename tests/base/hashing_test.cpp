#include <gtest/gtest.h>

#include <set>

#include "platform/base/Hashing.h"

namespace {

TEST(Hashing, SimpleKeysAreDeterministicAndSpread) {
  EXPECT_EQ(Hashing::computeSimpleKeyOver("Descriptor", 10), Hashing::computeSimpleKeyOver("Descriptor", 10));
  EXPECT_NE(Hashing::computeSimpleKeyOver("/root/a", 7), Hashing::computeSimpleKeyOver("/root/b", 7));
  EXPECT_EQ(Hashing::computeSimpleKeyFrom(12345), Hashing::computeSimpleKeyFrom(12345));
  // Aligned pointer values must not all land in the same buckets of a small table.
  std::set<Natural> buckets;
  for (int i = 0; i < 64; ++i) buckets.insert(Hashing::computeSimpleKeyFrom(0x1000 + i * 16) % 16);
  EXPECT_GE(buckets.size(), 12u);
}

}  // namespace
