#include "platform/base/Check.h"

#include <cstdio>
#include <cstdlib>

#include "platform/base/PlatformLog.h"

namespace VornPlatform {

void assertionFailed(const char* expression, const char* function, const char* sourcePath, int line) {
  // No allocation here: the heap may be what is broken.
  char text[1024];
  std::snprintf(text, sizeof text, "Assertion failed: %s, function %s, file %s, line %d", expression,
                function, sourcePath, line);
  logError(text);
  std::fflush(stdout);
  std::abort();
}

}  // namespace VornPlatform
