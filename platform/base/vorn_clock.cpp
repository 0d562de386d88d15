/*
 * Sends time and sleep requests through an atomically replaceable table of functions, which starts
 * as the system's CLOCK_MONOTONIC and nanosleep. The System functions bypass that table. A second
 * atomic pointer holds the stop test, which the system sleep consults when a signal interrupts it.
 */
#include "platform/base/vorn_clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <x86intrin.h>

namespace {

uint64_t systemNow(void*) { return VornClock_SystemNowNs(); }
void systemSleep(void*, uint64_t ns) { VornClock_SystemSleepNs(ns); }

const VornClockOps kSystemClock = {systemNow, systemSleep, nullptr};
std::atomic<const VornClockOps*> gClock{&kSystemClock};
std::atomic<int (*)()> gStopTest{nullptr};

}  // namespace

void VornClock_Set(const VornClockOps* ops) { gClock.store(ops != nullptr ? ops : &kSystemClock); }

bool VornClock_IsSystem() { return gClock.load(std::memory_order_acquire) == &kSystemClock; }

uint64_t VornClock_NowNs() {
  // The pointer is loaded once, so the function and the context it receives belong to the same
  // clock even if another is installed meanwhile.
  const VornClockOps* clock = gClock.load(std::memory_order_acquire);
  return clock->nowNs(clock->context);
}

void VornClock_SleepNs(uint64_t ns) {
  const VornClockOps* clock = gClock.load(std::memory_order_acquire);
  clock->sleepNs(clock->context, ns);
}

uint64_t VornClock_SystemNowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

void VornClock_SystemSleepNs(uint64_t ns) {
  timespec left = {static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
  // nanosleep writes the unslept time back into left, so after a signal only the rest is slept.
  // The stop test runs only after such an interruption and may end the sleep early.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    if (VornOs_StopRequested()) return;
  }
}

void VornOs_SetStopTest(int (*testStop)()) { gStopTest.store(testStop); }

int VornOs_StopRequested() {
  int (*testStop)() = gStopTest.load(std::memory_order_acquire);
  return testStop != nullptr ? testStop() : 0;
}

uint64_t ClockCycles() { return __rdtsc(); }
