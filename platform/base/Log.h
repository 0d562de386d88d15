// Log: the object framework's log, written through the platform log (logInfo, logWarning,
// logError). Levels of logFormat: 1 plain (debug), 2 information, 4 warning, 8 error.
// Developer lines (dev, debug and level 1) are written only while the developer log is enabled:
// by default when PRINT_LOG_LEVEL asks for debugging output (DEBUG_INIT, DEBUG_RUN, DEBUG_ALL or
// 1 to 3), so that per-call diagnostics stay out of a normal run's log.
#pragma once

#include "platform/base/Stringizer.h"

class Log {
 public:
  enum Level : int { PLAIN = 1, INFORMATION = 2, WARNING = 4, ERROR = 8 };

  // Logs a failed check: the status, the expression as written, the function's signature, the
  // source path and the line; returns the status.
  static Status report(Status status, const char* expression, const char* function, const char* sourcePath,
                       int line);

  static void dev(const char* text);
  static void debug(const char* text);
  static void info(const char* text);
  static void infoNoEnter(const char* text);
  static void warning(const char* text);
  static void error(const char* text);

  // format with "%0", "%1", ... filled from the stringizers (String::formatString), at level.
  static void logFormat(int level, const char* format, int count, const Stringizer* const* arguments);

  template <class... Arguments>
  static void info(const char* format, const Arguments&... arguments) {
    logWith(INFORMATION, format, arguments...);
  }
  template <class... Arguments>
  static void error(const char* format, const Arguments&... arguments) {
    logWith(ERROR, format, arguments...);
  }
  // A developer line with "%0", "%1", ... filled in; nothing is formatted while the developer
  // log is off.
  template <class... Arguments>
  static void dev(const char* format, const Arguments&... arguments) {
    if (isDeveloperLogEnabled()) logWith(PLAIN, format, arguments...);
  }

  static void setDeveloperLogEnabled(bool enabled);
  static bool isDeveloperLogEnabled();

 private:
  template <class... Arguments>
  static void logWith(int level, const char* format, const Arguments&... arguments) {
    const std::tuple<StringizerOf<Arguments>...> stringizers{StringizerOf<Arguments>{arguments}...};
    std::apply(
        [level, format](const auto&... each) {
          const Stringizer* const list[] = {&each...};
          logFormat(level, format, static_cast<int>(sizeof...(each)), list);
        },
        stringizers);
  }
};

// A failed condition is logged through Log::report and STATUS_FAILURE returned.
#define VORN_CHECK(condition, sourcePath)                                                                 \
  do {                                                                                                    \
    if (!(condition)) return ::Log::report(STATUS_FAILURE, #condition, __PRETTY_FUNCTION__, sourcePath, __LINE__); \
  } while (0)

// A call whose Status is not STATUS_SUCCESS is logged and its status returned.
#define VORN_CHECK_STATUS(call, sourcePath)                                                               \
  do {                                                                                                    \
    const ::Status vornCheckStatus = (call);                                                              \
    if (vornCheckStatus != STATUS_SUCCESS)                                                                \
      return ::Log::report(vornCheckStatus, #call, __PRETTY_FUNCTION__, sourcePath, __LINE__);            \
  } while (0)
