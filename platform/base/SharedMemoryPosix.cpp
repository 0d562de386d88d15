/*
 * Creates or opens a POSIX shared memory object under a name built from a Guid and maps it into
 * the process. createName has to run first, because doCreate and doOpen fail on an empty system
 * name. Both hand their descriptor to map, the one place that takes up the buffer, its size and
 * its guard after a successful mmap. close gives these back and, for the creator alone, removes
 * the name.
 */
#include "platform/base/SharedMemoryPosix.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/MappingGuard.h"

namespace {

String systemNameOf(const Guid& id) {
  String name("/vorn_shm_");
  name.append(id.uuid);
  return name;
}

}  // namespace

void SharedMemoryPosix::createName(const Guid& id) {
  mId = id;
  mSystemName = systemNameOf(id);
}

Status SharedMemoryPosix::remove(const Guid& id) {
  return shm_unlink(systemNameOf(id).get()) == 0 ? STATUS_SUCCESS : STATUS_FAILURE;
}

// Consumes fd on success and on failure alike; a mapping stays valid without its descriptor.
Status SharedMemoryPosix::map(int fd, unsigned size) {
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // errno is saved before ::close, which may overwrite it.
  mLastError = memory == MAP_FAILED ? errno : 0;
  ::close(fd);
  if (memory == MAP_FAILED) return STATUS_FAILURE;
  mBuffer = memory;
  mSize = size;
  mGuard = MappingGuard::add(memory, size);
  return STATUS_SUCCESS;
}

bool SharedMemoryPosix::wasCut() const { return MappingGuard::wasCut(mGuard); }

Status SharedMemoryPosix::doCreate(unsigned size) {
  if (mBuffer != nullptr || mSystemName.isEmpty() || size == 0) return STATUS_FAILURE;
  // O_EXCL makes a name that is already taken an error, so an existing object is never resized or
  // unlinked here.
  const int fd = shm_open(mSystemName.get(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
  if (fd < 0) {
    mLastError = errno;
    return STATUS_FAILURE;
  }
  // Sizing alone leaves the pages to the first access, which faults when /dev/shm is full.
  const int reserved = ftruncate(fd, static_cast<off_t>(size)) == 0 ? posix_fallocate(fd, 0, static_cast<off_t>(size)) : errno;
  if (reserved != 0) {
    // posix_fallocate returns its error code and does not set errno, hence the separate variable.
    mLastError = reserved;
    ::close(fd);
    shm_unlink(mSystemName.get());
    return STATUS_FAILURE;
  }
  // map has closed fd whatever came of it: closing it again could end another thread's file.
  if (map(fd, size) != STATUS_SUCCESS) {
    shm_unlink(mSystemName.get());
    return STATUS_FAILURE;
  }
  mCreator = true;
  return STATUS_SUCCESS;
}

Status SharedMemoryPosix::doOpen(unsigned size) {
  if (mBuffer != nullptr || mSystemName.isEmpty() || size == 0) return STATUS_FAILURE;
  const int fd = shm_open(mSystemName.get(), O_RDWR | O_CLOEXEC, 0660);
  if (fd < 0) {
    mLastError = errno;
    return STATUS_FAILURE;
  }
  struct stat status;
  // Mapping more than the object holds would fault on the first access past its end.
  if (fstat(fd, &status) != 0 || status.st_size < static_cast<off_t>(size)) {
    mLastError = EINVAL;
    ::close(fd);
    return STATUS_FAILURE;
  }
  return map(fd, size);
}

SharedMemoryPosix::SharedMemoryPosix(SharedMemoryPosix&& other) noexcept
    : mId(other.mId),
      mBuffer(other.mBuffer),
      mSize(other.mSize),
      mSystemName(other.mSystemName),
      mCreator(other.mCreator),
      mGuard(other.mGuard),
      mLastError(other.mLastError) {
  // With these reset, the destructor of the source neither unmaps the memory nor removes the name.
  other.mBuffer = nullptr;
  other.mSize = 0;
  other.mCreator = false;
  other.mGuard = -1;
}

void SharedMemoryPosix::close() {
  MappingGuard::remove(mGuard);
  mGuard = -1;
  if (mBuffer != nullptr) munmap(mBuffer, mSize);
  mBuffer = nullptr;
  mSize = 0;
  if (mCreator) shm_unlink(mSystemName.get());
  mCreator = false;
}
