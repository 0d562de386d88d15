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

}  // namespace Hashing
