#include "platform/base/Hashing.h"

#include <array>

namespace {

constexpr std::array<Natural, 256> makeCrcTable() {
  std::array<Natural, 256> table{};
  for (Natural i = 0; i < 256; ++i) {
    Natural c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<Natural, 256> kCrcTable = makeCrcTable();

}  // namespace

namespace Hashing {

// The finaliser of MurmurHash3: every input bit reaches every output bit, so that consecutive
// integers and aligned pointers spread over the buckets.
Natural computeSimpleKeyFrom(int value) {
  Natural h = static_cast<Natural>(value);
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

// FNV-1a.
Natural computeSimpleKeyOver(const Byte* bytes, int length) {
  Natural h = 2166136261u;
  for (int i = 0; i < length; ++i) {
    h ^= bytes[i];
    h *= 16777619u;
  }
  return h;
}

Natural computeCRC32(const Byte* bytes, int length) {
  Natural c = 0xFFFFFFFFu;
  for (int i = 0; i < length; ++i) c = kCrcTable[(c ^ bytes[i]) & 0xFFu] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

}  // namespace Hashing
