/*
 * Implements two locks whose time-outs run on the monotonic clock, so setting the wall clock
 * neither stretches nor cuts a wait. Posix::Mutex blocks in the pthread library, while SpinLock
 * polls an integer and yields the processor now and then.
 */
#include "platform/base/Mutex.h"

#include <ctime>
#include <sched.h>

namespace {

timespec monotonicAfter(long long milliseconds) {
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
  deadline.tv_nsec += static_cast<long>((milliseconds % 1000) * 1000000L);
  // tv_nsec must stay below one second: 700000000 ns plus 1500 ms gives 1200000000 ns, carried
  // over as one second and 200000000 ns.
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return deadline;
}

long long nowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000LL + now.tv_nsec / 1000000L;
}

}  // namespace

namespace Posix {

Mutex::Mutex() { pthread_mutex_init(&mMutex, nullptr); }

Mutex::~Mutex() { pthread_mutex_destroy(&mMutex); }

Status Mutex::acquire(long long timeoutMs) {
  if (timeoutMs < 0) return pthread_mutex_lock(&mMutex) == 0 ? STATUS_SUCCESS : STATUS_FAILURE;
  if (timeoutMs == 0) return pthread_mutex_trylock(&mMutex) == 0 ? STATUS_SUCCESS : STATUS_FAILURE;
  const timespec deadline = monotonicAfter(timeoutMs);
  return pthread_mutex_clocklock(&mMutex, CLOCK_MONOTONIC, &deadline) == 0 ? STATUS_SUCCESS : STATUS_FAILURE;
}

void Mutex::release() { pthread_mutex_unlock(&mMutex); }

}  // namespace Posix

Status SpinLock::acquire(long long timeoutMs) {
  const long long deadline = timeoutMs > 0 ? nowMs() + timeoutMs : 0;
  for (unsigned spins = 0;; ++spins) {
    int expected = 0;
    // The plain load lets waiters share the cache line; the exchange, which needs it exclusively,
    // runs only when the lock looks free.
    if (__atomic_load_n(&mState, __ATOMIC_RELAXED) == 0 &&
        __atomic_compare_exchange_n(&mState, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
      return STATUS_SUCCESS;
    }
    if (timeoutMs == 0) return STATUS_FAILURE;
    __builtin_ia32_pause();
    // The clock is read once in 1024 spins, so a time-out can be noticed slightly late.
    if ((spins & 1023u) == 1023u) {
      if (timeoutMs > 0 && nowMs() >= deadline) return STATUS_FAILURE;
      sched_yield();  // a holder preempted on this core needs the processor to finish
    }
  }
}
