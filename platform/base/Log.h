// Log: the object framework's log, written through the platform log (logInfo, logWarning,
// logError). Levels of logFormat: 1 plain (debug), 2 information, 4 warning, 8 error.
// Developer lines (dev, debug and level 1) are written only while the developer log is enabled:
// by default when PRINT_LOG_LEVEL asks for debugging output (DEBUG_INIT, DEBUG_RUN, DEBUG_ALL or
// 1 to 3), so that per-call diagnostics stay out of a normal run's log.
//
// Routing: besides the platform log, a line may also go to registered targets (a delegate, or a
// log file through LogFile.h), each under a name. A target gets a line only when the line's
// source and level are enabled for it (enable, disable); every line reaches the platform log all
// the same, unchanged. A line may name its source (the calls taking a Log::Source); one that
// names none counts as any source, so only what "*" enables reaches a target with it. The
// developer lines go to a target that enables level 1 even while the developer log is off. Text
// written without a line end (infoNoEnter) is not routed: it is a piece of a console line.
#pragma once

#include "platform/base/Delegate.h"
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
  // log is off and no target enables level 1 (logFormat decides).
  template <class... Arguments>
  static void dev(const char* format, const Arguments&... arguments) {
    logWith(PLAIN, format, arguments...);
  }

  static void setDeveloperLogEnabled(bool enabled);
  // The exchange adapter's start-up step for a memory-dump log. Nothing asks this log for one,
  // so it leaves the log as it is: every line still goes where it went.
  static void initializeMemDumpLogger();
  static bool isDeveloperLogEnabled();

  // ---- lines with a source ----

  struct Source {
    explicit Source(const char* sourceName) : name(sourceName) {}
    const char* name;  // null or empty: no source
  };

  // The text at level, from source.
  static void write(const Source& source, int level, const char* text);
  static void logFormat(const Source& source, int level, const char* format, int count,
                        const Stringizer* const* arguments);

  template <class... Arguments>
  static void debug(const Source& source, const char* format, const Arguments&... arguments) {
    logWith(source, PLAIN, format, arguments...);
  }
  template <class... Arguments>
  static void info(const Source& source, const char* format, const Arguments&... arguments) {
    logWith(source, INFORMATION, format, arguments...);
  }
  template <class... Arguments>
  static void warning(const Source& source, const char* format, const Arguments&... arguments) {
    logWith(source, WARNING, format, arguments...);
  }
  template <class... Arguments>
  static void error(const Source& source, const char* format, const Arguments&... arguments) {
    logWith(source, ERROR, format, arguments...);
  }

  // ---- targets ----

  // What a target is handed for each line routed to it, in this order and under the routing's
  // one lock (so a target sees one line at a time): date, write, flush. The second argument is
  // the line's time, in seconds since 1970-01-01 00:00:00 UTC.
  typedef Delegate<Status(int level, unsigned int seconds)> DateDelegate;
  typedef Delegate<Status(int level, unsigned int seconds, const String& text)> WriteDelegate;
  typedef Delegate<Status()> FlushDelegate;

  // Registers a target under name, with no source enabled yet. A name is registered once: a
  // second registration changes nothing. STATUS_FAILURE for an empty name, an unbound delegate or
  // a name already registered. A target stays registered for the process's life, so what its
  // delegates are bound to must outlive every line enabled for it (disable it before it goes).
  static Status delegateRegister(const String& name, const WriteDelegate& write, const DateDelegate& date,
                                 const FlushDelegate& flush);
  // Switches the levels (a mask of 1, 2, 4, 8) of source on or off for the target; source "*"
  // stands for every source, those named before included. Nothing for a name not registered.
  static void enable(const String& target, const String& source, int levels);
  static void disable(const String& target, const String& source, int levels);
  // Whether a target of that name is registered.
  static bool isRegistered(const String& target);

 private:
  template <class... Arguments>
  static void logWith(const Source& source, int level, const char* format, const Arguments&... arguments) {
    if constexpr (sizeof...(Arguments) == 0) {
      logFormat(source, level, format, 0, nullptr);
    } else {
      const std::tuple<StringizerOf<Arguments>...> stringizers{StringizerOf<Arguments>{arguments}...};
      std::apply(
          [&source, level, format](const auto&... each) {
            const Stringizer* const list[] = {&each...};
            logFormat(source, level, format, static_cast<int>(sizeof...(each)), list);
          },
          stringizers);
    }
  }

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
