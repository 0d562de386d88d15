// Prints of the main-loop module (status merge, system commands, execution loop): they name
// the module's source, VornRtMain, in the file prefix that appears below print level 4.
#pragma once

#include "rtcore/print.h"

#define VORN_RTMAIN_FILE (global_print_level < VORN_LEVEL_ALWAYS ? "VornRtMain.cpp" : "")

#define RTMAIN_LOG(level, kind, ...)                             \
  do {                                                           \
    if (global_print_level <= (level)) {                         \
      VornPrintDebug((kind), VORN_RTMAIN_FILE, __VA_ARGS__);     \
    }                                                            \
  } while (0)

#define RTMAIN_ERROR(level, ...) RTMAIN_LOG((level), VORN_KIND_ERROR, __VA_ARGS__)
#define RTMAIN_WARNING(level, ...) RTMAIN_LOG((level), VORN_KIND_WARNING, __VA_ARGS__)
#define RTMAIN_INFO(level, ...) RTMAIN_LOG((level), VORN_KIND_INFO, __VA_ARGS__)
