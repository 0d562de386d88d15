#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/base/vorn_clock.h"

// A clock whose sleeps return at once and only advance its time; installed while it lives. Its
// time may be read on other threads (a simulator's pump); sleeps are the test thread's.
class FakeClock {
 public:
  FakeClock();
  ~FakeClock();
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  uint64_t nowNs() const { return mNow.load(std::memory_order_relaxed); }
  const std::vector<uint64_t>& sleeps() const { return mSleeps; }
  std::vector<uint64_t> sleepsMs() const;
  void advance(uint64_t ns) { mNow.fetch_add(ns, std::memory_order_relaxed); }

 private:
  static uint64_t now(void* context);
  static void sleep(void* context, uint64_t ns);
  VornClockOps mOps;
  std::atomic<uint64_t> mNow{1'000'000'000'000};
  std::vector<uint64_t> mSleeps;
};
