/*
 * Paces retries by the monotonic clock, so setting the system time neither stretches nor cuts a
 * wait. Callers try first and call waitMore() after each failure, so a time-out of 0 still gets
 * one try.
 */
#include "framework/system/CircularQueue.h"

#include <climits>
#include <sched.h>
#include <time.h>

#include "platform/base/Memory.h"

namespace CircularQueueSupport {

namespace {

long long monotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

constexpr long long kForever = -1;
constexpr int kSpinRounds = 64;
constexpr int kYieldRounds = 128;
constexpr long kSleepNs = 50000;  // between retries once yielding has not helped

}  // namespace

void* allocateSlots(MemSize bytes) { return Memory::allocate(bytes); }

void releaseSlots(void* slots) { Memory::release(slots); }

Retry::Retry(long long timeoutNs) : mTimeoutNs(timeoutNs), mDeadlineNs(0), mRound(0) {
  if (timeoutNs > 0) {
    // A deadline past the clock's range is the clock's end.
    const long long now = monotonicNs();
    // Compared by subtraction because now + timeoutNs could overflow.
    mDeadlineNs = timeoutNs > LLONG_MAX - now ? LLONG_MAX : now + timeoutNs;
  }
}

bool Retry::waitMore() {
  // -1 passes this test and the next, so its deadline of 0 is never read.
  if (mTimeoutNs != kForever && mTimeoutNs <= 0) return false;
  if (mTimeoutNs > 0 && monotonicNs() >= mDeadlineNs) return false;
  ++mRound;
  // Rounds 1 to 64 spin, 65 to 192 yield, later ones sleep.
  if (mRound <= kSpinRounds) {
    __builtin_ia32_pause();
  } else if (mRound <= kSpinRounds + kYieldRounds) {
    sched_yield();
  } else {
    long sleepNs = kSleepNs;
    if (mTimeoutNs > 0) {
      const long long left = mDeadlineNs - monotonicNs();
      if (left <= 0) return false;
      // With 20000 ns left it sleeps 20000, not 50000.
      if (left < sleepNs) sleepNs = static_cast<long>(left);
    }
    const timespec pause{0, sleepNs};
    // A signal may end the sleep early; the caller then just retries sooner.
    nanosleep(&pause, nullptr);
  }
  return true;
}

}  // namespace CircularQueueSupport
