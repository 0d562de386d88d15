#pragma once

#include <cstdint>
#include <vector>

#include "runtime/os/vorn_clock.h"

// A clock whose sleeps return at once and only advance its time; installed while it lives.
class FakeClock {
 public:
  FakeClock();
  ~FakeClock();
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  uint64_t nowNs() const { return mNow; }
  const std::vector<uint64_t>& sleeps() const { return mSleeps; }
  std::vector<uint64_t> sleepsMs() const;
  void advance(uint64_t ns) { mNow += ns; }

 private:
  static uint64_t now(void* context);
  static void sleep(void* context, uint64_t ns);
  VornClockOps mOps;
  uint64_t mNow = 1'000'000'000'000;
  std::vector<uint64_t> mSleeps;
};
