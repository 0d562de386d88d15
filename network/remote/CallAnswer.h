// The answer of a remote method call, as HTTP and shared-memory transports carry it: a first line
// with the method's status, then one line "<index>><value>" per output argument. Line ends and
// backslashes inside a value come escaped ("\n", "\r", "\\") so that each value is one line.
#pragma once

#include "framework/reflection/Argument.h"
#include "platform/base/List.h"
#include "platform/base/String.h"

namespace CallAnswer {

// The status of the answer's first line (-1 when it is no number), each output read into the
// argument at its index. -1 for an empty answer, a line without '>' or an index out of range;
// outputs read before the failing line stay read.
Status apply(const String& answer, const List<const Argument*>& arguments);

// The value text of an output line with its escapes restored.
String unescape(const char* text, Integer count);

}  // namespace CallAnswer
