/*
 * Wraps system services behind small functions that report failure by a special value, in most
 * cases with errno set. Threads are made by startThread and given their policy afterwards by
 * applyScheduling, from the creating thread. Shared memory lives under one name: one side creates
 * it with VornShMemInit, others open it, and the close functions unmap it and may remove the name.
 * The pthread calls return their error instead of setting errno, so the code here copies it over.
 */
#include "os/vorn_comm_util.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/vorn_sys.h"
#include "platform/base/PlatformLog.h"

namespace {

constexpr char kTooLong[] = " ... (string too long)";
static_assert(sizeof kTooLong - 1 == 22);

// POSIX wants a leading slash. The longest accepted name, 4094 characters, needs 4096 bytes with
// slash and terminator, which is why callers use a buffer of VORN_SHM_NAME_MAX + 2.
bool systemName(const char* name, char* out, size_t outSize) {
  if (name == nullptr || std::strlen(name) > VORN_SHM_NAME_MAX) {
    errno = EINVAL;
    return false;
  }
  std::snprintf(out, outSize, "/%s", name);
  return true;
}

}  // namespace

uint32_t VnInetAddr(const char* text) {
  if (text == nullptr) return 0;
  unsigned long parts[4] = {};
  int count = 0;
  const char* cursor = text;
  while (count < 4 && *cursor != '\0') {
    char* end = nullptr;
    long value = std::strtol(cursor, &end, 10);
    if (end == cursor) break;
    parts[count++] = static_cast<unsigned long>(value);
    cursor = end;
    if (*cursor == '\0') break;
    ++cursor;  // any single separator
  }
  uint32_t host = 0;
  switch (count) {
    case 0: return 0;
    case 1: host = static_cast<uint32_t>(parts[0]); break;
    case 2: host = ((parts[0] & 0xffu) << 24) | (parts[1] & 0xffffffu); break;
    case 3: host = ((parts[0] & 0xffu) << 24) | ((parts[1] & 0xffu) << 16) | (parts[2] & 0xffffu); break;
    default:
      host = ((parts[0] & 0xffu) << 24) | ((parts[1] & 0xffu) << 16) | ((parts[2] & 0xffu) << 8) | (parts[3] & 0xffu);
      break;
  }
  return __builtin_bswap32(host);
}

const char* VnInetNtoa(uint32_t address) {
  static char buffer[32];
  // Read in memory order, which for a network-order value is the order of the text.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
  std::snprintf(buffer, sizeof buffer, "%hu.%hu.%hu.%hu", static_cast<unsigned short>(bytes[0]),
                static_cast<unsigned short>(bytes[1]), static_cast<unsigned short>(bytes[2]),
                static_cast<unsigned short>(bytes[3]));
  return buffer;
}

namespace {

pthread_t startThread(VornThreadRoutine routine, void* argument, bool detached) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // A detached thread frees its resources when it ends and must not be joined; a joinable one
  // keeps them until pthread_join.
  pthread_attr_setdetachstate(&attributes, detached ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE);
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, routine, argument);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    errno = error;
    return VORN_INVALID_THREAD;
  }
  return thread;
}

// The policy and priority of a new thread; a refused real-time policy leaves the default one.
void applyScheduling(pthread_t thread, int priority, int policy) {
  int currentPolicy;
  sched_param parameters;
  int error = pthread_getschedparam(thread, &currentPolicy, &parameters);
  if (error == 0) {
    if (priority != -1) {
      int maximum = sched_get_priority_max(policy);
      // Only the upper end is clamped: SCHED_FIFO ends at 99 on Linux, so 150 becomes 99.
      parameters.sched_priority = priority > maximum ? maximum : priority;
    }
    error = pthread_setschedparam(thread, policy, &parameters);
  }
  if (error != 0) {
    errno = error;
    if (policy == SCHED_FIFO || policy == SCHED_RR) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "VnBeginThread2: real-time policy %d with priority %d refused (%s); the thread runs with the "
                    "default policy.",
                    policy, parameters.sched_priority, std::strerror(error));
      logWarning(text);
    }
  }
}

}  // namespace

pthread_t VnBeginThread(VornThreadRoutine routine, void* argument) { return startThread(routine, argument, true); }

pthread_t VnBeginThread2(VornThreadRoutine routine, void* argument, unsigned int, int priority, int policy) {
  pthread_t thread = VnBeginThread(routine, argument);
  // The thread is already running here, so its first steps may still run under the policy it
  // started with. With policy -1 the priority is not applied either.
  if (thread != VORN_INVALID_THREAD && policy != -1) applyScheduling(thread, priority, policy);
  return thread;
}

pthread_t VnBeginJoinableThread(VornThreadRoutine routine, void* argument, int priority, int policy) {
  pthread_t thread = startThread(routine, argument, false);
  if (thread != VORN_INVALID_THREAD && policy != -1) applyScheduling(thread, priority, policy);
  return thread;
}

int VnSetThreadPrio(pthread_t thread, int priority, int policy) {
  if (thread == 0) thread = pthread_self();
  int currentPolicy;
  sched_param parameters;
  int error = pthread_getschedparam(thread, &currentPolicy, &parameters);
  if (error != 0) {
    errno = error;
    return -1;
  }
  // Kept before the change, so that the caller can put the old priority back later.
  int previous = parameters.sched_priority;
  int newPolicy = policy == -1 ? currentPolicy : policy;
  if (priority != -1) {
    int maximum = sched_get_priority_max(newPolicy);
    parameters.sched_priority = priority > maximum ? maximum : priority;
  }
  error = pthread_setschedparam(thread, newPolicy, &parameters);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return previous;
}

pthread_t VnGetCurrentThreadId() { return pthread_self(); }

// Looks for the number among the entries of /proc. A process that has ended but has not been
// waited for is still listed, while the id of a thread other than the main one is not. If /proc
// cannot be read, the answer is 0, as for a missing process.
int testOneProc(pid_t pid) {
  char name[32];
  std::snprintf(name, sizeof name, "%d", static_cast<int>(pid));
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  int found = 0;
  while (dirent* entry = readdir(proc)) {
    if (std::strcmp(entry->d_name, name) == 0) {
      found = 1;
      break;
    }
  }
  closedir(proc);
  return found;
}

// Writes "file: " and the formatted text, and returns the length stored, not the length wanted. A
// longer text is cut and its end replaced by kTooLong. With size 40 and file "a.cpp" the prefix
// takes 7 bytes and room is 33, so at most 31 characters fit; a longer text keeps 9 of its own
// before the 22 of the mark.
int safesprintf(char* buffer, int size, const char* file, const char* format, ...) {
  if (buffer == nullptr || format == nullptr || size <= 0) return 0;
  std::memset(buffer, 0, static_cast<size_t>(size));
  int used = 0;
  if (file != nullptr) {
    int nameLength = static_cast<int>(std::strlen(file));
    // No room for text after the prefix: the buffer stays an empty string although the result is
    // the length of the name.
    if (nameLength + 2 >= size) return nameLength;
    std::memcpy(buffer, file, static_cast<size_t>(nameLength));
    buffer[nameLength] = ':';
    buffer[nameLength + 1] = ' ';
    used = nameLength + 2;
  }
  int room = size - used;
  if (room > 1) {
    va_list args;
    va_start(args, format);
    int wanted = std::vsnprintf(buffer + used, static_cast<size_t>(room - 1), format, args);
    va_end(args);
    // A cut text has room - 2 characters, so from a room of 24 on the mark fits without touching
    // the prefix. Below that the text is cut without a mark.
    if (wanted >= room - 1 && room >= 24) {
      int length = static_cast<int>(std::strlen(buffer));
      std::memcpy(buffer + length - 22, kTooLong, 22);
    }
  }
  return static_cast<int>(std::strlen(buffer));
}

void* VornShMemInit(const char* name, size_t size, int* descriptorOut, int create) {
  char path[VORN_SHM_NAME_MAX + 2];
  if (!systemName(name, path, sizeof path)) return MAP_FAILED;
  int descriptor;
  if (create) {
    // A create replaces the object of that name. Another creator of the name (two hosts of one
    // test machine, say) may make it again between the unlink and the exclusive open: replace
    // that one too, a bounded number of times.
    descriptor = -1;
    for (int attempt = 0; attempt < 8 && descriptor < 0; ++attempt) {
      VornSys_ShmUnlink(path);
      descriptor = VornSys_ShmOpen(path, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0660);
      // Only an existing name is worth another try; other errors would come back the same.
      if (descriptor < 0 && errno != EEXIST) break;
    }
    if (descriptor < 0) return MAP_FAILED;
    // The memory reserved now: a full /dev/shm fails the create, not the first touch later.
    if (VornSys_Ftruncate(descriptor, static_cast<off_t>(size)) != 0 ||
        VornSys_Fallocate(descriptor, 0, static_cast<off_t>(size)) != 0) {
      // The clean-up calls can change errno, and the caller needs the reason of the first failure.
      const int error = errno;
      VornSys_Close(descriptor);
      VornSys_ShmUnlink(path);
      errno = error;
      return MAP_FAILED;
    }
  } else {
    descriptor = VornSys_ShmOpen(path, O_RDWR | O_CLOEXEC, 0660);
    if (descriptor < 0) return MAP_FAILED;
    // An object smaller than asked (its creator has not sized it yet, or a leftover of
    // another size) would fault on the first touch past its end.
    struct stat info;
    if (VornSys_Fstat(descriptor, &info) != 0 || static_cast<size_t>(info.st_size) < size) {
      VornSys_Close(descriptor);
      errno = EAGAIN;
      return MAP_FAILED;
    }
  }
  void* address = VornSys_MapShared(descriptor, size);
  if (address == MAP_FAILED) {
    int error = errno;
    VornSys_Close(descriptor);
    // Only a creator takes the name away again; a failed opener leaves the object to its owner.
    if (create) VornSys_ShmUnlink(path);
    errno = error;
    return MAP_FAILED;
  }
  // A new object reads as zeros already; writing it also brings its pages into this mapping before
  // the caller uses them.
  if (create) std::memset(address, 0, size);
  if (descriptorOut != nullptr) {
    *descriptorOut = descriptor;
  } else {
    VornSys_Close(descriptor);
  }
  return address;
}

// Removes the name even while others have the memory mapped. Their mappings stay valid, but a
// later open by that name fails. The result is that of the removal; with a bad name the memory is
// unmapped and -1 returned.
int VornCloseMemory(const char* name, void* address, size_t size) {
  if (address != nullptr && address != MAP_FAILED && size != 0) VornSys_Munmap(address, size);
  char path[VORN_SHM_NAME_MAX + 2];
  if (!systemName(name, path, sizeof path)) return -1;
  return VornSys_ShmUnlink(path);
}

int VornCloseMemoryEx(const char* name, void* address, size_t size, int remove) {
  if (address != nullptr && address != MAP_FAILED && size != 0) VornSys_Munmap(address, size);
  // Without remove this only unmaps, which suits a participant that does not own the object.
  if (name == nullptr || remove == 0) return 0;
  char path[VORN_SHM_NAME_MAX + 2];
  if (!systemName(name, path, sizeof path)) return -1;
  return VornSys_ShmUnlink(path);
}
