#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/base/vorn_clock.h"

// A clock that threads may share: time moves only when a test advances it or a sleep asks
// for it; a sleep also yields for a moment of real time so that waiting loops make progress.
// Its time lives as long as the process: the threads a test starts are stopped in its tear-down,
// after the test's clock has gone, and one of them may still be reading the clock it took before
// the system clock was put back.
class SharedFakeClock {
 public:
  SharedFakeClock() {
    time().store(kStart);
    VornClock_Set(&kOps);
  }
  ~SharedFakeClock() { VornClock_Set(nullptr); }
  SharedFakeClock(const SharedFakeClock&) = delete;
  SharedFakeClock& operator=(const SharedFakeClock&) = delete;

  void advance(uint64_t ns) { time().fetch_add(ns); }
  uint64_t nowNs() const { return time().load(); }

 private:
  static constexpr uint64_t kStart = 1'000'000'000'000;
  static std::atomic<uint64_t>& time() {
    static std::atomic<uint64_t> now{kStart};
    return now;
  }
  static uint64_t now(void*) { return time().load(); }
  static void sleep(void*, uint64_t ns) {
    time().fetch_add(ns);
    std::this_thread::sleep_for(std::chrono::microseconds(ns > 1000000 ? 1000 : ns / 1000));
  }
  static constexpr VornClockOps kOps = {&SharedFakeClock::now, &SharedFakeClock::sleep, nullptr};
};
