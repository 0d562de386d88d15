/*
 * Filters the messages of the run time and hands them to the print queue's functions.
 * VornRegisterPrints takes the print level from the environment, and the VORN_LOG macros compare
 * it before VornPrintDebug is reached; VornPrint and VornPrintText do not look at it.
 * VornIntDisabled is a second gate: while it is nonzero, plain prints and information messages are
 * dropped, but warnings, errors and ready texts still pass.
 */
#include "rtcore/print.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/PlatformLog.h"
#include "os/vorn_print_queue.h"

int global_print_level = VORN_LEVEL_ALWAYS;
int VornIntDisabled = 0;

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

// An unset variable puts the level back to VORN_LEVEL_ALWAYS, whatever an earlier call had chosen.
int VornRegisterPrints() {
  const char* value = std::getenv("PRINT_LOG_LEVEL");
  // An unknown name keeps the level as it is.
  global_print_level = value == nullptr ? VORN_LEVEL_ALWAYS : VornPrintLevel_FromName(value, global_print_level);
  return 0;
}

int VornPrint(const char* format, ...) {
  if (VornIntDisabled_Get() != 0 || format == nullptr) return 0;
  va_list args;
  va_start(args, format);
  VornPrintQueue_Format(VornPlatform::LogKind::InfoNoEnter, nullptr, format, args);
  va_end(args);
  return 0;
}

int VornPrintDebug(const char* kind, const char* file, const char* format, ...) {
  // A text that is none of the three kinds is logged as information below, yet is not dropped
  // while VornIntDisabled is set.
  const bool isInfo = kind == nullptr || std::strcmp(kind, VORN_KIND_INFO) == 0;
  if (VornIntDisabled_Get() != 0 && isInfo) return 0;
  if (format == nullptr) return 0;

  char prefix[32] = "";
  // Padded or cut to 20 characters, so with the colon and space the prefix takes 22 of the 32
  // bytes.
  if (file != nullptr && file[0] != '\0') std::snprintf(prefix, sizeof prefix, "%-20.20s: ", file);
  VornPlatform::LogKind logKind = VornPlatform::LogKind::Info;
  if (kind != nullptr && std::strcmp(kind, VORN_KIND_WARNING) == 0) {
    logKind = VornPlatform::LogKind::Warning;
  } else if (kind != nullptr && std::strcmp(kind, VORN_KIND_ERROR) == 0) {
    logKind = VornPlatform::LogKind::Error;
  }
  va_list args;
  va_start(args, format);
  VornPrintQueue_Format(logKind, prefix, format, args);
  va_end(args);
  return 0;
}

void VornPrintText(const char* text) {
  if (text == nullptr) return;
  VornPrintQueue_Text(VornPlatform::LogKind::InfoNoEnter, text);
  // Written at once: on the terminal at once too, whatever its buffering.
  if (!VornPrintQueue_Active()) std::fflush(stdout);
}
