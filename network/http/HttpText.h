// Text helpers that both ends of the HTTP API share.
#pragma once

#include "platform/base/String.h"

namespace HttpText {

// A decimal number of at most 10 digits, blanks and tabs around it allowed; false for anything
// else (a sign included), with value then unspecified.
bool parseDecimal(const String& text, long long& value);

}  // namespace HttpText
