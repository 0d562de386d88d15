#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "platform/base/Hashing.h"

namespace {

TEST(Hashing, Crc32IsTheStandardOne) {
  struct Case {
    const char* text;
    Natural crc;
  };
  const Case cases[] = {{"", 0x00000000u}, {"123456789", 0xCBF43926u}, {"a", 0xE8B7BE43u},
                        {"The quick brown fox jumps over the lazy dog", 0x414FA339u}};
  for (const Case& c : cases) {
    EXPECT_EQ(Hashing::computeCRC32(c.text, static_cast<int>(std::strlen(c.text))), c.crc) << c.text;
  }
}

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
