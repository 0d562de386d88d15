// The routing of log lines to the registered targets (Log.h), as Log's own functions and the log
// files (LogFile.h) use it.
#pragma once

#include "platform/base/Log.h"

namespace LogRouting {

// The kind of the target registered under name (0 a delegate; LogFile has its own); -1 when
// there is none.
int kindOf(const String& name);
// Log::delegateRegister with the target's kind: what was there, or Refused for an empty name or
// an unbound delegate; checked and added under the routing's lock.
enum class Registration { Added, SameKindThere, OtherKindThere, Refused };
Registration add(const String& name, int kind, const Log::WriteDelegate& write, const Log::DateDelegate& date,
                 const Log::FlushDelegate& flush);

// As add, but a target of the same kind already under name is given these delegates in place of
// its own (what it enables is kept), so its lines go to the new ones only; SameKindThere then.
// A target of another kind is left alone (OtherKindThere).
Registration replace(const String& name, int kind, const Log::WriteDelegate& write, const Log::DateDelegate& date,
                     const Log::FlushDelegate& flush);

// Whether some target enables a level of the mask for some source: one relaxed load, so the
// calls that no target wants cost nothing more.
bool wanted(int level);
// Hands the line to every target that enables its source (null or empty: none) at its level.
// A line logged by a target while it is handed one is not routed again.
void route(const char* source, int level, const char* text);

}  // namespace LogRouting
