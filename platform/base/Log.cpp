#include "platform/base/Log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/LogRouting.h"
#include "platform/base/PlatformLog.h"

namespace {

// -1 not decided yet, then 0 or 1.
std::atomic<int> gDeveloperLog{-1};

bool developerLogFromEnvironment() {
  const char* level = std::getenv("PRINT_LOG_LEVEL");
  if (level == nullptr) return false;
  return std::strcmp(level, "DEBUG_INIT") == 0 || std::strcmp(level, "DEBUG_RUN") == 0 ||
         std::strcmp(level, "DEBUG_ALL") == 0 || std::strcmp(level, "1") == 0 || std::strcmp(level, "2") == 0 ||
         std::strcmp(level, "3") == 0;
}

void writeAtLevel(int level, const char* text) {
  if (level >= Log::ERROR) {
    logError(text);
  } else if (level >= Log::WARNING) {
    logWarning(text);
  } else if (level >= Log::INFORMATION || Log::isDeveloperLogEnabled()) {
    logInfo(text);
  }
}

}  // namespace

void Log::setDeveloperLogEnabled(bool enabled) { gDeveloperLog.store(enabled ? 1 : 0); }

void Log::initializeMemDumpLogger() {}

bool Log::isDeveloperLogEnabled() {
  int state = gDeveloperLog.load(std::memory_order_relaxed);
  if (state < 0) {
    state = developerLogFromEnvironment() ? 1 : 0;
    int expected = -1;
    gDeveloperLog.compare_exchange_strong(expected, state);
    state = gDeveloperLog.load();
  }
  return state == 1;
}

Status Log::report(Status status, const char* expression, const char* function, const char* sourcePath, int line) {
  char text[1024];
  std::snprintf(text, sizeof text, "Check failed (status %d): %s, function %s, file %s, line %d",
                static_cast<int>(status), expression != nullptr ? expression : "", function != nullptr ? function : "",
                sourcePath != nullptr ? sourcePath : "", line);
  logError(text);
  LogRouting::route(nullptr, ERROR, text);
  return status;
}

void Log::dev(const char* text) { write(Source(nullptr), PLAIN, text); }

void Log::debug(const char* text) { write(Source(nullptr), PLAIN, text); }

void Log::info(const char* text) { write(Source(nullptr), INFORMATION, text); }

void Log::infoNoEnter(const char* text) { logInfoNoEnter(text); }

void Log::warning(const char* text) { write(Source(nullptr), WARNING, text); }

void Log::error(const char* text) { write(Source(nullptr), ERROR, text); }

void Log::logFormat(int level, const char* format, int count, const Stringizer* const* arguments) {
  logFormat(Source(nullptr), level, format, count, arguments);
}

void Log::write(const Source& source, int level, const char* text) {
  writeAtLevel(level, text);
  LogRouting::route(source.name, level, text);
}

void Log::logFormat(const Source& source, int level, const char* format, int count,
                    const Stringizer* const* arguments) {
  // A developer line that nothing would show is not formatted at all.
  if (level < INFORMATION && !isDeveloperLogEnabled() && !LogRouting::wanted(level)) return;
  const String text = String::formatString(format, count, arguments);
  write(source, level, text.get());
}
