// The registry's log lines: texts with one argument at level 1, plain texts through Log::debug,
// failed checks through Log::report with this area's source path.
#pragma once

#include "platform/base/Log.h"
#include "platform/base/String.h"

namespace ServicesInternal {

inline constexpr const char* kSourcePath = "Common/Infrastructure/Services";

inline void logPlain(const char* format, const String& argument) {
  const StringStringizer text(argument);
  const Stringizer* const arguments[] = {&text};
  Log::logFormat(Log::PLAIN, format, 1, arguments);
}

}  // namespace ServicesInternal
