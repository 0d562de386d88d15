// Deterministic 32-bit hashes. The same function serves a whole process (object links store
// their hash).
#pragma once

#include "platform/base/BasicTypes.h"

namespace Hashing {

Natural computeSimpleKeyFrom(int value);
Natural computeSimpleKeyOver(const Byte* bytes, int length);
inline Natural computeSimpleKeyOver(const char* bytes, int length) {
  return computeSimpleKeyOver(reinterpret_cast<const Byte*>(bytes), length);
}

// The standard IEEE 802.3 CRC-32 (zlib's crc32: reflected, initial and final value all ones) of
// length bytes, 0 for none. Keys that two processes compare are made with it, so it must give
// the same value in every build and process ("123456789" gives 0xCBF43926).
Natural computeCRC32(const void* bytes, MemSize length);

}  // namespace Hashing
