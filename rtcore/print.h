// Print facility of the real-time run time: every message goes through VornPrint or
// VornPrintDebug, which format at most 512 bytes and hand the text to the platform's log
// functions, at once or, while the print queue runs (os/vorn_print_queue.h), through
// its writer thread. Call sites use the VORN_ERROR/VORN_WARNING/VORN_INFO macros,
// which cost one comparison when the message's level is below the print level.
#pragma once

#include <atomic>

// Print levels, from the value of PRINT_LOG_LEVEL.
enum : int {
  VORN_LEVEL_DEBUG_ALL = 1,
  VORN_LEVEL_DEBUG_RUN = 2,
  VORN_LEVEL_DEBUG_INIT = 3,
  VORN_LEVEL_ALWAYS = 4,
};

// Message kinds: nine-character texts that select the log function.
inline constexpr const char VORN_KIND_ERROR[] = "ERROR:   ";
inline constexpr const char VORN_KIND_WARNING[] = "WARNING: ";
inline constexpr const char VORN_KIND_INFO[] = "         ";

inline constexpr int VORN_PRINT_BUFFER_SIZE = 512;

extern int global_print_level;
extern int VornIntDisabled;
// The shields set and clear VornIntDisabled on the loop's thread while every thread prints, so
// the run time reads and writes it through these.
inline int VornIntDisabled_Get() { return std::atomic_ref<int>(VornIntDisabled).load(std::memory_order_relaxed); }
inline void VornIntDisabled_Set(int value) {
  std::atomic_ref<int>(VornIntDisabled).store(value, std::memory_order_relaxed);
}

int VornRegisterPrints();
// The level that a PRINT_LOG_LEVEL value names ("ALWAYS", "DEBUG_INIT", "DEBUG_RUN",
// "DEBUG_ALL"), or `otherwise` when it names none.
int VornPrintLevel_FromName(const char* name, int otherwise);
int VornPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
int VornPrintDebug(const char* kind, const char* file, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// A ready text, written as it is (it carries its own line end), whatever VornIntDisabled says:
// the reports of the internal queues' overflows, which must never be lost silently.
void VornPrintText(const char* text);

// The file prefix is the emitting source file's base name below level 4 and empty at level 4.
#define VORN_PRINT_FILE (global_print_level < VORN_LEVEL_ALWAYS ? __FILE_NAME__ : "")

#define VORN_LOG(level, kind, ...)                                      \
  do {                                                                  \
    if (global_print_level <= (level)) {                                \
      VornPrintDebug((kind), VORN_PRINT_FILE, __VA_ARGS__);             \
    }                                                                   \
  } while (0)

#define VORN_ERROR(level, ...) VORN_LOG((level), VORN_KIND_ERROR, __VA_ARGS__)
#define VORN_WARNING(level, ...) VORN_LOG((level), VORN_KIND_WARNING, __VA_ARGS__)
#define VORN_INFO(level, ...) VORN_LOG((level), VORN_KIND_INFO, __VA_ARGS__)

// At level 1 the functions of the run sequence announce themselves: "name()".
#define VORN_TRACE_FUNCTION() VORN_INFO(VORN_LEVEL_DEBUG_ALL, "%s()", __func__)
