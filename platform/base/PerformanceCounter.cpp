/*
 * Supplies time and sleep from one switchable source: the installed Source if there is one, else
 * CLOCK_MONOTONIC.
 */
#include "platform/base/PerformanceCounter.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace {

std::atomic<PerformanceCounter::Source*> gInstalled{nullptr};

CounterCycles systemNow() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Widened before multiplying; 2 s and 5 ns give 2000000005.
  return static_cast<CounterCycles>(now.tv_sec) * 1000000000u + static_cast<CounterCycles>(now.tv_nsec);
}

void systemSleepMicro(int microseconds) {
  if (microseconds <= 0) return;
  timespec left{static_cast<time_t>(microseconds / 1000000), static_cast<long>(microseconds % 1000000) * 1000L};
  // clock_nanosleep returns its error instead of setting errno, and writes the unslept time back
  // into left, so a signal does not lengthen the sleep.
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
  }
}

}  // namespace

void PerformanceCounter::initialize() {}

CounterCycles PerformanceCounter::getCurrent() {
  Source* const source = gInstalled.load(std::memory_order_acquire);
  return source != nullptr ? source->getCurrent() : systemNow();
}

void PerformanceCounter::sleepMicro(int microseconds) {
  Source* const source = gInstalled.load(std::memory_order_acquire);
  if (source != nullptr) {
    source->sleepMicro(microseconds);
  } else {
    systemSleepMicro(microseconds);
  }
}

// The release store pairs with the acquire loads, so readers see a fully built Source.
void PerformanceCounter::install(Source* source) { gInstalled.store(source, std::memory_order_release); }
