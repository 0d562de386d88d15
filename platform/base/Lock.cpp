#include "platform/base/Lock.h"

#include <cerrno>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/base/MonotonicDeadline.h"

namespace {

constexpr int kSpins = 100;

long futex(int* word, int operation, int value, const timespec* timeout) {
  return syscall(SYS_futex, word, operation | FUTEX_PRIVATE_FLAG, value, timeout, nullptr, 0);
}

bool tryTake(int* state) {
  int expected = 0;
  return __atomic_compare_exchange_n(state, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

}  // namespace

Status Lock::acquire(long long timeoutMs) {
  if (VornLock_AcquireCalled != nullptr) VornLock_AcquireCalled(this);
  if (tryTake(&mState)) return STATUS_SUCCESS;
  for (int spin = 0; spin < kSpins; ++spin) {
    __builtin_ia32_pause();
    if (__atomic_load_n(&mState, __ATOMIC_RELAXED) == 0 && tryTake(&mState)) return STATUS_SUCCESS;
  }
  if (timeoutMs == 0) return STATUS_FAILURE;

  const long long deadline = MonotonicDeadline::after(timeoutMs);
  // Marking the word 2 makes the releaser wake a sleeper; whoever swaps in 2 over 0 holds it.
  while (__atomic_exchange_n(&mState, 2, __ATOMIC_ACQUIRE) != 0) {
    timespec remaining;
    const timespec* wait = nullptr;
    if (timeoutMs > 0) {
      if (!MonotonicDeadline::left(deadline, &remaining)) return STATUS_FAILURE;
      wait = &remaining;
    }
    if (futex(&mState, FUTEX_WAIT, 2, wait) != 0 && errno == ETIMEDOUT) {
      // One last try: the holder may have released just as the wait ended.
      int expected = 0;
      if (__atomic_compare_exchange_n(&mState, &expected, 2, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
        return STATUS_SUCCESS;
      }
      return STATUS_FAILURE;
    }
  }
  return STATUS_SUCCESS;
}

void Lock::release() {
  if (__atomic_exchange_n(&mState, 0, __ATOMIC_RELEASE) == 2) futex(&mState, FUTEX_WAKE, 1, nullptr);
}
