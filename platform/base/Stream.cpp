/*
 * Moves bytes to and from a String, a growable list in memory, or a file. The two memory streams
 * keep a read position apart from the end, where writes go, so what was written can be read back
 * from the same object. FileStream works in one direction for each open: read needs the READ mode,
 * write one of the others. Bad arguments give -1, which stays distinct from the 0 of a read at the
 * end.
 */
#include "platform/base/Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A write that would take a list past its largest count fails as a write, instead of stopping
// the process in the buffer manager: what is written may come from outside.
bool fitsIntoList(Integer count, int size) {
  // Both values are widened first, so the sum cannot wrap before it is compared.
  return static_cast<U64>(count) + static_cast<U64>(size) <= ListBase<Byte>::MAX_COUNT;
}

}  // namespace

StringStream::StringStream(String* text, int bufferSize) : mSource(text), mTarget(text), mPosition(0) {
  if (mTarget != nullptr && bufferSize > 0) mTarget->reserve(mTarget->getCount() + bufferSize);
}

StringStream::StringStream(const String* text, int) : mSource(text), mTarget(nullptr), mPosition(0) {}

int StringStream::read(void* buffer, int size) {
  if (mSource == nullptr || buffer == nullptr || size < 0) return -1;
  const int n = std::min(size, mSource->getCount() - mPosition);
  // Also covers a text that was shortened below the read position in the meantime, where the
  // difference is negative.
  if (n <= 0) return 0;
  std::memcpy(buffer, mSource->get() + mPosition, static_cast<MemSize>(n));
  mPosition += n;
  return n;
}

int StringStream::write(const void* data, int size) {
  if (mTarget == nullptr || size < 0 || (data == nullptr && size > 0)) return -1;
  if (!fitsIntoList(mTarget->getCount() + 1, size)) return -1;  // the text keeps its terminator
  mTarget->append(static_cast<const char*>(data), size);
  return size;
}

S64 StringStream::getRemaining() const { return mSource == nullptr ? 0 : mSource->getCount() - mPosition; }

bool StringStream::rewind(S64 count) {
  // Going back stops at the start: from position 10, a count of 4 leads to 6, while 11 fails and
  // leaves the position alone.
  if (count < 0 || count > mPosition) return false;
  mPosition -= static_cast<int>(count);
  return true;
}

MemoryStream::MemoryStream(const void* data, int size) : mPosition(0) { write(data, size); }

MemoryStream::MemoryStream(int capacity) : mPosition(0) {
  if (capacity > 0) mBytes.setCapacity(capacity);
}

int MemoryStream::read(void* buffer, int size) {
  if (buffer == nullptr || size < 0) return -1;
  const int n = std::min(size, mBytes.getCount() - mPosition);
  if (n <= 0) return 0;
  std::memcpy(buffer, mBytes.getBegin() + mPosition, static_cast<MemSize>(n));
  mPosition += n;
  return n;
}

int MemoryStream::write(const void* data, int size) {
  if (size < 0 || (data == nullptr && size > 0)) return -1;
  // Ends here so that insertRange gets neither an empty range nor a null pointer.
  if (size == 0) return 0;
  if (!fitsIntoList(mBytes.getCount(), size)) return -1;
  if (mBytes.insertRange(mBytes.getEnd(), static_cast<const Byte*>(data), size) == nullptr) return -1;
  return size;
}

bool MemoryStream::rewind(S64 count) {
  if (count < 0 || count > mPosition) return false;
  mPosition -= static_cast<int>(count);
  return true;
}

void MemoryStream::seek(int position) { mPosition = std::clamp(position, 0, mBytes.getCount()); }

void MemoryStream::clear() {
  mBytes.setEmpty();
  // Without this, bytes written after clear() would count as read already.
  mPosition = 0;
}

FileStream::~FileStream() { close(); }

Status FileStream::open(const Path& path, Mode mode) {
  // A stream can be opened again; the earlier file is closed even if the new one cannot be opened.
  close();
  int flags = O_CLOEXEC;
  const char* fileMode = "rb";
  switch (mode) {
    case READ: flags |= O_RDONLY; break;
    case WRITE: flags |= O_WRONLY | O_CREAT | O_TRUNC; fileMode = "wb"; break;
    case APPEND: flags |= O_WRONLY | O_CREAT | O_APPEND; fileMode = "ab"; break;
  }
  const int fd = ::open(path.get(), flags, 0644);
  if (fd < 0) return STATUS_FAILURE;
  mFile = ::fdopen(fd, fileMode);
  // fdopen takes over the descriptor only when it succeeds, so here it still has to be closed by
  // hand.
  if (mFile == nullptr) {
    ::close(fd);
    return STATUS_FAILURE;
  }
  mMode = mode;
  return STATUS_SUCCESS;
}

void FileStream::close() {
  if (mFile != nullptr) std::fclose(mFile);
  mFile = nullptr;
}

int FileStream::read(void* buffer, int size) {
  if (mFile == nullptr || mMode != READ || buffer == nullptr || size < 0) return -1;
  const MemSize n = std::fread(buffer, 1, static_cast<MemSize>(size), mFile);
  // Bytes that arrived before an error are still handed over; -1 is returned only when there were
  // none.
  if (n == 0 && std::ferror(mFile)) return -1;
  return static_cast<int>(n);
}

int FileStream::write(const void* data, int size) {
  if (mFile == nullptr || mMode == READ || size < 0 || (data == nullptr && size > 0)) return -1;
  const MemSize n = std::fwrite(data, 1, static_cast<MemSize>(size), mFile);
  // A short write is a failure although part of the data may have been taken. Since stdio buffers,
  // a full disk may show only in flush().
  return n == static_cast<MemSize>(size) ? size : -1;
}

Status FileStream::flush() {
  if (mFile == nullptr) return STATUS_FAILURE;
  return std::fflush(mFile) == 0 ? STATUS_SUCCESS : STATUS_FAILURE;
}

bool FileStream::rewind(S64 count) {
  if (count == 0) return true;
  if (mFile == nullptr || mMode != READ || count < 0) return false;
  // ftello gives the reader's position, whereas the descriptor itself may be further on by what
  // stdio has buffered. On a pipe it fails, and so does the rewind.
  const off_t position = ::ftello(mFile);
  if (position < 0 || count > position) return false;
  return ::fseeko(mFile, position - static_cast<off_t>(count), SEEK_SET) == 0;
}

S64 FileStream::getRemaining() const {
  if (mFile == nullptr || mMode != READ) return 0;
  struct stat status;
  const long position = std::ftell(mFile);
  // Only a regular file has a size from which the rest can be worked out.
  if (::fstat(::fileno(mFile), &status) != 0 || position < 0 || !S_ISREG(status.st_mode)) return -1;
  return static_cast<S64>(status.st_size) - position;
}
