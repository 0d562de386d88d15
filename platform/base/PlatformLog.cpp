/*
 * Routes each log call through dispatch to the installed sink or, without one, to defaultLogSink,
 * which writes to the log file and then to standard output. The file descriptor is opened on the
 * first default write and kept in an atomic, where -1 means no file. Lines that fit the stack
 * buffer go out in one piece; longer ones are written in parts under locks.
 */
#include "platform/base/PlatformLog.h"

#include <atomic>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace VornPlatform {
namespace {

std::atomic<LogSink> gSink{nullptr};
std::atomic<void*> gSinkContext{nullptr};

std::mutex gFileMutex;
std::atomic<int> gFileFd{-1};
std::once_flag gFileOnce;

// Each tag is padded to eight characters so that the texts line up.
const char* kindTag(LogKind kind) {
  switch (kind) {
    case LogKind::Info: return "INFO    ";
    case LogKind::Warning: return "WARNING ";
    case LogKind::Error: return "ERROR   ";
    case LogKind::InfoNoEnter: break;
  }
  return "";
}

// Continues after short writes and interrupted calls; on another error the rest of the data is
// dropped, since a logger has nowhere to report it.
void writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

void reopenLogFile() {
  std::lock_guard<std::mutex> lock(gFileMutex);
  // The descriptor is withdrawn before it is closed, so a later load does not pick up a closed
  // number. If the variable is unset or the open fails, file logging stays off.
  int old = gFileFd.exchange(-1);
  if (old >= 0) ::close(old);
  const char* path = std::getenv("VORN_LOG_FILE");
  if (path == nullptr || path[0] == '\0') return;
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    // Goes straight to stderr: this can run inside the call_once of defaultLogSink, and logging
    // from here would enter it again.
    std::fprintf(stderr, "log: cannot open VORN_LOG_FILE '%s': %s\n", path, std::strerror(errno));
    return;
  }
  gFileFd.store(fd);
}

void defaultLogSink(void*, LogKind kind, const char* text) {
  std::call_once(gFileOnce, [] {
    // Skips the open when an explicit reopenLogFile call has already provided a file.
    if (gFileFd.load() < 0) reopenLogFile();
  });
  const char* tag = kindTag(kind);
  const size_t tagLength = std::strlen(tag);
  const size_t textLength = std::strlen(text);
  const bool addEnd = kind != LogKind::InfoNoEnter;

  // One buffer per line, so that one write puts the whole line into the file even when
  // several threads log at once. The file comes first: it stays current while a terminal that
  // does not read holds up standard output.
  char line[1024];
  const size_t total = tagLength + textLength + (addEnd ? 1 : 0);
  // An Info text of 1015 characters makes 8 + 1015 + 1 = 1024 and still fits; one more takes the
  // path below.
  if (total <= sizeof line) {
    std::memcpy(line, tag, tagLength);
    std::memcpy(line + tagLength, text, textLength);
    if (addEnd) line[tagLength + textLength] = '\n';
    int fd = gFileFd.load();
    if (fd >= 0) writeAll(fd, line, total);
    flockfile(stdout);
    std::fwrite(line, 1, total, stdout);
    funlockfile(stdout);
    return;
  }
  int fd = gFileFd.load();
  if (fd >= 0) {
    // Keeps the parts of one long line together against other long lines, and keeps reopenLogFile
    // from changing the file between them.
    std::lock_guard<std::mutex> lock(gFileMutex);
    writeAll(fd, tag, tagLength);
    writeAll(fd, text, textLength);
    if (addEnd) writeAll(fd, "\n", 1);
  }
  // Holding the stream lock across the three calls stops other threads' output from landing inside
  // the line.
  flockfile(stdout);
  std::fwrite(tag, 1, tagLength, stdout);
  std::fwrite(text, 1, textLength, stdout);
  if (addEnd) std::fputc('\n', stdout);
  funlockfile(stdout);
}

void setLogSink(LogSink sink, void* context) {
  // The context goes in before the sink, so a thread that sees the new sink also sees its context.
  gSinkContext.store(context);
  gSink.store(sink);
}

static void dispatch(LogKind kind, const char* text) {
  // A null text is dropped here, before a sink sees it.
  if (text == nullptr) return;
  LogSink sink = gSink.load(std::memory_order_acquire);
  if (sink != nullptr) {
    sink(gSinkContext.load(std::memory_order_relaxed), kind, text);
  } else {
    defaultLogSink(nullptr, kind, text);
  }
}

}  // namespace VornPlatform

void logInfo(const char* text) { VornPlatform::dispatch(VornPlatform::LogKind::Info, text); }
void logInfoNoEnter(const char* text) { VornPlatform::dispatch(VornPlatform::LogKind::InfoNoEnter, text); }
void logWarning(const char* text) { VornPlatform::dispatch(VornPlatform::LogKind::Warning, text); }
void logError(const char* text) { VornPlatform::dispatch(VornPlatform::LogKind::Error, text); }

void VornPlatform::logFormatted(void (*log)(const char*), const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The text lives on this stack frame, so a sink that keeps it must copy it.
  log(text);
}
