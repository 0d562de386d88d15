#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/base/Hashing.h"
#include "tests/support/test_support.h"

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

// Pinned values: keys made from them are compared between processes and builds.
TEST(Hashing, Crc32IsTheStandardIeeeCrc) {
  EXPECT_EQ(Hashing::computeCRC32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Hashing::computeCRC32(nullptr, 0), 0u);
  const double one = 1.0;
  const double minusOne = -1.0;
  EXPECT_EQ(Hashing::computeCRC32(&one, sizeof one), 0xC7F813E9u);
  EXPECT_EQ(Hashing::computeCRC32(&minusOne, sizeof minusOne), 0x2A4090C9u);
}

// gzip (its own CRC code, not ours) writes the CRC-32 of the data in its trailer.
TEST(Hashing, Crc32MatchesTheTrailerOfGzip) {
  VornTest::TempDir dir;
  std::vector<unsigned char> data(70000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
  {
    std::ofstream in(dir.file("data"), std::ios::binary);
    in.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  VornTest::ChildProcess gzip({"/bin/sh", "-c", "gzip -c -n data > data.gz"}, {}, dir.path());
  ASSERT_EQ(gzip.wait(std::chrono::seconds(30)), 0) << gzip.output();
  std::ifstream packed(dir.file("data.gz"), std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(packed)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 8u);
  const size_t at = bytes.size() - 8;
  const Natural trailer = static_cast<Natural>(bytes[at]) | static_cast<Natural>(bytes[at + 1]) << 8 |
                          static_cast<Natural>(bytes[at + 2]) << 16 | static_cast<Natural>(bytes[at + 3]) << 24;
  EXPECT_EQ(Hashing::computeCRC32(data.data(), data.size()), trailer);
}

}  // namespace
