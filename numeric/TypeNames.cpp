/*
 * Builds a name from its parts in two passes, summing the lengths first so the buffer is sized
 * once before copying.
 */
#include "numeric/TypeNames.h"

#include <cstring>

namespace VornNumeric {

String composeTypeName(std::initializer_list<std::string_view> parts) {
  size_t length = 0;
  for (std::string_view part : parts) length += part.size();
  String name;
  name.set(static_cast<int>(length));
  char* at = name.getBuffer();
  for (std::string_view part : parts) {
    std::memcpy(at, part.data(), part.size());
    at += part.size();
  }
  return name;
}

}  // namespace VornNumeric
