#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/base/vorn_clock.h"

// A clock that threads may share: time moves only when a test advances it or a sleep asks
// for it; a sleep also yields for a moment of real time so that waiting loops make progress.
class SharedFakeClock {
 public:
  SharedFakeClock() : mOps{&SharedFakeClock::now, &SharedFakeClock::sleep, this} { VornClock_Set(&mOps); }
  ~SharedFakeClock() { VornClock_Set(nullptr); }
  SharedFakeClock(const SharedFakeClock&) = delete;
  SharedFakeClock& operator=(const SharedFakeClock&) = delete;

  void advance(uint64_t ns) { mNow.fetch_add(ns); }
  uint64_t nowNs() const { return mNow.load(); }

 private:
  static uint64_t now(void* context) { return static_cast<SharedFakeClock*>(context)->mNow.load(); }
  static void sleep(void* context, uint64_t ns) {
    static_cast<SharedFakeClock*>(context)->mNow.fetch_add(ns);
    std::this_thread::sleep_for(std::chrono::microseconds(ns > 1000000 ? 1000 : ns / 1000));
  }
  VornClockOps mOps;
  std::atomic<uint64_t> mNow{1'000'000'000'000};
};
