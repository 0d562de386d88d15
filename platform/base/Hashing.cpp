#include "platform/base/Hashing.h"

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

}  // namespace Hashing
