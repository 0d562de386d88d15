// ValueText: whether a value text that came from outside the process (a text command, an HTTP
// request, a shared-memory session, a control written remotely) is a whole value of a type.
//
// The descriptors' own conversions from text keep their contract: a number or an enumeration
// that does not read keeps its old value and the conversion still answers success, so that
// texts the system wrote for values it could not convert read back. The outside boundaries
// refuse such a text before anything is written, with an answer that says so:
//
//   integers   one decimal number ('-' or '+' before it) that the type holds; blanks around it
//   F32, F64   one number in the text forms (fixed, scientific, "nan", "inf", "-inf") that the
//              type holds; blanks around it
//   Boolean    "true" or "false" (any case), "1" or "0"; blanks around it
//   enums      the text of one of its items, exactly
//
// Every other type reports a refused text through its own conversion's status, so any text is
// whole here. "12x", "abc" and 70000 for an I16 are not whole values.
#pragma once

#include "platform/base/String.h"

class Descriptor;

namespace ValueText {

bool isWhole(const Descriptor* type, const String& text);

}  // namespace ValueText
