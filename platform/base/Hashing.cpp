#include "platform/base/Hashing.h"

#include <zlib.h>

#include <climits>
#include <cstring>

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

// Eight bytes a step (the mixing of MurmurHash64A), folded to 32 bits: object paths are long,
// and a byte-wise hash makes their hashing the dearest part of a lookup.
Natural computeSimpleKeyOver(const Byte* bytes, int length) {
  constexpr U64 m = 0xC6A4A7935BD1E995ull;
  constexpr int r = 47;
  const int n = length > 0 ? length : 0;
  U64 h = 0x9E3779B97F4A7C15ull ^ (static_cast<U64>(n) * m);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    U64 k;
    std::memcpy(&k, bytes + i, sizeof k);
    k *= m;
    k ^= k >> r;
    k *= m;
    h ^= k;
    h *= m;
  }
  if (i < n) {
    U64 tail = 0;
    std::memcpy(&tail, bytes + i, static_cast<size_t>(n - i));
    h ^= tail;
    h *= m;
  }
  h ^= h >> r;
  h *= m;
  h ^= h >> r;
  return static_cast<Natural>(h ^ (h >> 32));
}

Natural computeCRC32(const void* bytes, MemSize length) {
  const Bytef* at = static_cast<const Bytef*>(bytes);
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes its length as a uInt: longer runs go in pieces.
  while (length > 0) {
    const uInt piece = length > UINT_MAX ? UINT_MAX : static_cast<uInt>(length);
    crc = crc32(crc, at, piece);
    at += piece;
    length -= piece;
  }
  return static_cast<Natural>(crc);
}

}  // namespace Hashing
