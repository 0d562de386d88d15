// Registry names of the template value types, composed from their parts ("Vector<", "F64",
// ",3>"). The helpers compose a name on every call, so the text is built in one allocation.
#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/base/String.h"

namespace VornNumeric {

String composeTypeName(std::initializer_list<std::string_view> parts);

inline std::string_view viewOf(const String& text) {
  return std::string_view(text.get(), static_cast<size_t>(text.getCount()));
}

}  // namespace VornNumeric
