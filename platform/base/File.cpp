/*
 * Wraps one file descriptor, with -1 standing for closed. open(), write() and close() turn system
 * results into a Status, and writeLines() runs all three for a whole text.
 */
#include "platform/base/File.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// Whatever was open is closed first, so a refused mode or empty path also leaves the object
// closed.
Status File::open(const Path& path, int mode) {
  (void)close();
  int flags = 0;
  if (mode == Mode::READ) {
    flags = O_RDONLY;
  } else if (mode == Mode::OVERWRITE) {
    flags = O_WRONLY | O_CREAT | O_TRUNC;
  } else if (mode == Mode::APPEND) {
    flags = O_WRONLY | O_CREAT | O_APPEND;
  } else {
    return STATUS_FAILURE;
  }
  if (path.isEmpty()) return STATUS_FAILURE;
  do {
    mFd = ::open(path.get(), flags | O_CLOEXEC, 0644);
  } while (mFd < 0 && errno == EINTR);
  return mFd >= 0 ? STATUS_SUCCESS : STATUS_FAILURE;
}

Status File::write(const void* data, int size) {
  if (mFd < 0 || size < 0) return STATUS_FAILURE;
  const char* next = static_cast<const char*>(data);
  int left = size;
  while (left > 0) {
    const ssize_t n = ::write(mFd, next, static_cast<size_t>(left));
    // Interrupted before any byte was written: the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return STATUS_FAILURE;
    next += n;
    // The system may take fewer bytes than asked: if 4 of 10 go out, the next pass offers the
    // other 6.
    left -= static_cast<int>(n);
  }
  return STATUS_SUCCESS;
}

Status File::close() {
  if (mFd < 0) return STATUS_SUCCESS;
  // The descriptor is gone whatever close answers: never retried.
  const int result = ::close(mFd);
  mFd = -1;
  return result == 0 || errno == EINTR ? STATUS_SUCCESS : STATUS_FAILURE;
}

Status File::writeLines(const Path& path, const List<String>& lines) {
  File file(path, WRITE);
  if (!file.isOpen()) return STATUS_FAILURE;
  String text;
  for (const String* line = lines.getBegin(); line != lines.getEnd(); ++line) {
    text.append(*line);
    text.append('\n');
  }
  const Status written = file.write(text.get(), text.getCount());
  // Closed even after a failed write; its status counts because some write errors surface only
  // here.
  const Status closed = file.close();
  return written == STATUS_SUCCESS && closed == STATUS_SUCCESS ? STATUS_SUCCESS : STATUS_FAILURE;
}
