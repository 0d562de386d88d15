// Semaphores of the run time. VornSem is our own 16-byte semaphore (an atomic count with a
// futex wait) so that every shared-memory layout with a 16-byte semaphore slot keeps its
// offsets on x86_64, and all processes of the system take and post it with the same code.
#pragma once

#include <atomic>
#include <cstdint>

struct VornSem {
  std::atomic<uint32_t> value;
  std::atomic<uint32_t> waiters;
  uint32_t shared;    // non-zero: waiters may live in other processes
  uint32_t reserved;
};
static_assert(sizeof(VornSem) == 16);
static_assert(std::atomic<uint32_t>::is_always_lock_free);

inline constexpr uint32_t VORN_SEM_VALUE_MAX = 0x7fffffffu;

// Initialises the semaphore: shared between processes when a name is given (the name itself
// is only descriptive). 0, or -1 with errno set (EINVAL for a value above VORN_SEM_VALUE_MAX).
int VnSemInit(VornSem* semaphore, const char* name, unsigned int value);

int VornSemPost(VornSem* semaphore);        // 0, or -1 with errno (EINVAL, EOVERFLOW)
int VornSemTryWait(VornSem* semaphore);     // 0, or -1 with errno EAGAIN
int VornSemGetValue(const VornSem* semaphore);

// Blocks until taken. Interruptions are retried; a stop request of the process ends the wait
// with -1 and errno EINTR, so that no wait outlives the run.
int VornSemWaitBlocking(VornSem* semaphore);

// Waits at most timeoutNs in the kernel: 0 taken, -1 with errno ETIMEDOUT or EINTR (stop).
int VornSemTimedWait(VornSem* semaphore, uint64_t timeoutNs);

// The run time's three waits: 0 taken, 1 time-out, 2 failure (message printed),
// 3 no semaphore given (VornWait and VornWaitRT only).
int VornWait(VornSem* semaphore, int timeoutMs);
int VornWaitRT(VornSem* semaphore, int timeoutUs);
int VnLocalTimeWait(VornSem* semaphore, int timeoutMs);
