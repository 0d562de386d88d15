// The platform's log functions: one line per call, tagged with its kind, to standard output
// and, when VORN_LOG_FILE names a file, appended to that file as well (so the log survives
// when standard output is silenced, and tests can read it).
#pragma once

void logInfo(const char* text);
void logInfoNoEnter(const char* text);  // written as it is, no kind tag and no line end added
void logWarning(const char* text);
void logError(const char* text);

namespace VornPlatform {

enum class LogKind : int { Info = 0, InfoNoEnter = 1, Warning = 2, Error = 3 };

// A sink receives every call; the default one writes the lines described above.
using LogSink = void (*)(void* context, LogKind kind, const char* text);

// Replaces the sink (null restores the default). Meant for start-up and tests, not for
// switching while other threads log.
void setLogSink(LogSink sink, void* context);

// Reads VORN_LOG_FILE again and (re)opens the file; the default sink calls it on first use.
void reopenLogFile();

// The default sink, for sinks that forward after looking.
void defaultLogSink(void* context, LogKind kind, const char* text);

// Formats one line (at most 511 characters) and hands it to log (logInfo, logWarning, ...).
void logFormatted(void (*log)(const char*), const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace VornPlatform
