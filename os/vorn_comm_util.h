// Operating-system helpers: IPv4 address texts, threads with a scheduling policy, the
// process test, a bounded print with a source-file prefix, and POSIX shared memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <pthread.h>
#include <sys/types.h>

// Addresses are 32-bit values in network byte order.
uint32_t VnInetAddr(const char* text);
const char* VnInetNtoa(uint32_t address);  // one static buffer, overwritten by the next call

using VornThreadRoutine = void* (*)(void*);
inline const pthread_t VORN_INVALID_THREAD = static_cast<pthread_t>(-1);

pthread_t VnBeginThread(VornThreadRoutine routine, void* argument);
// priority and policy -1 keep the current ones; the third argument is not used. A real-time
// policy that the kernel refuses leaves the thread on the default policy with one warning.
pthread_t VnBeginThread2(VornThreadRoutine routine, void* argument, unsigned int unused, int priority,
                         int policy);
// The same, joinable: its creator ends it with pthread_join.
pthread_t VnBeginJoinableThread(VornThreadRoutine routine, void* argument, int priority, int policy);
// thread 0 is the calling thread. The previous priority, or -1 with errno set.
int VnSetThreadPrio(pthread_t thread, int priority, int policy);
pthread_t VnGetCurrentThreadId();

int testOneProc(pid_t pid);

int safesprintf(char* buffer, int size, const char* file, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Maps the shared memory "/" + name; the all-ones address (MAP_FAILED) on failure, errno kept.
// Opening an object smaller than size fails with EAGAIN (not set up yet, or of another size).
// With the create flag an older object of that name is replaced by a zero-filled one. The
// descriptor stays open and is stored through descriptorOut; with a null descriptorOut it is
// closed at once (the mapping stays valid).
void* VornShMemInit(const char* name, size_t size, int* descriptorOut, int create);
int VornCloseMemory(const char* name, void* address, size_t size);
int VornCloseMemoryEx(const char* name, void* address, size_t size, int remove);

inline constexpr int VORN_SHM_NAME_MAX = 4094;
