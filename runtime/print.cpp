/*
 * Formats messages into a buffer on the stack, cuts them to its size and hands them to the
 * platform log. The print level comes from the environment, but the two print functions do not
 * test it themselves. While VornIntDisabled is set, VornPrint drops everything and VornPrintDebug
 * only information, so warnings and errors still get out.
 */
#include "runtime/print.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/PlatformLog.h"

int global_print_level = VORN_LEVEL_ALWAYS;
int VornIntDisabled = 0;

// The match is exact, including upper case; name must not be null.
int VornPrintLevel_FromName(const char* name, int otherwise) {
  static const struct {
    const char* name;
    int level;
  } kLevels[] = {
      {"ALWAYS", VORN_LEVEL_ALWAYS},
      {"DEBUG_INIT", VORN_LEVEL_DEBUG_INIT},
      {"DEBUG_RUN", VORN_LEVEL_DEBUG_RUN},
      {"DEBUG_ALL", VORN_LEVEL_DEBUG_ALL},
  };
  for (const auto& entry : kLevels) {
    if (std::strcmp(name, entry.name) == 0) return entry.level;
  }
  return otherwise;
}

int VornRegisterPrints() {
  const char* value = std::getenv("PRINT_LOG_LEVEL");
  // An unknown name keeps the level as it is.
  global_print_level = value == nullptr ? VORN_LEVEL_ALWAYS : VornPrintLevel_FromName(value, global_print_level);
  return 0;
}

int VornPrint(const char* format, ...) {
  if (VornIntDisabled != 0 || format == nullptr) return 0;
  char buffer[VORN_PRINT_BUFFER_SIZE];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  logInfoNoEnter(buffer);
  return 0;
}

int VornPrintDebug(const char* kind, const char* file, const char* format, ...) {
  // A missing kind counts as information. An unknown one is logged as information as well, but is
  // not held back.
  const bool isInfo = kind == nullptr || std::strcmp(kind, VORN_KIND_INFO) == 0;
  if (VornIntDisabled != 0 && isInfo) return 0;
  if (format == nullptr) return 0;

  char buffer[VORN_PRINT_BUFFER_SIZE];
  size_t used = 0;
  if (file != nullptr && file[0] != '\0') {
    // The name is padded or cut to 20 characters, so the prefix is always 22 wide and the messages
    // line up.
    int n = std::snprintf(buffer, sizeof buffer, "%-20.20s: ", file);
    used = n > 0 ? static_cast<size_t>(n) : 0;
  }
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer + used, sizeof buffer - used, format, args);
  va_end(args);

  if (kind != nullptr && std::strcmp(kind, VORN_KIND_WARNING) == 0) {
    logWarning(buffer);
  } else if (kind != nullptr && std::strcmp(kind, VORN_KIND_ERROR) == 0) {
    logError(buffer);
  } else {
    logInfo(buffer);
  }
  return 0;
}
