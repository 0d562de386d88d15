// Deterministic 32-bit hashes. The same function serves a whole process (object links store
// their hash), and the CRC-32 is the standard one (IEEE 802.3, reflected, as zlib computes it).
#pragma once

#include "framework/system/BasicTypes.h"

namespace Hashing {

Natural computeSimpleKeyFrom(int value);
Natural computeSimpleKeyOver(const Byte* bytes, int length);
inline Natural computeSimpleKeyOver(const char* bytes, int length) {
  return computeSimpleKeyOver(reinterpret_cast<const Byte*>(bytes), length);
}
Natural computeCRC32(const Byte* bytes, int length);
inline Natural computeCRC32(const void* bytes, int length) {
  return computeCRC32(static_cast<const Byte*>(bytes), length);
}

}  // namespace Hashing
