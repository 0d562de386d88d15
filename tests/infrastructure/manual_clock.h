// A wall clock that stands still until the test moves it on, installed while it lives. Timed
// waits on it end once the clock has been moved past their end (or an event fires); the test
// can count the waits begun and read the time-out of the last one.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/base/Event.h"
#include "platform/base/WallClock.h"

namespace VornTest {

class ManualClock : public WallClock {
 public:
  explicit ManualClock(U32 seconds = 1800000000u) : mNowMs(static_cast<long long>(seconds) * 1000) {
    WallClock::install(this);
  }
  ~ManualClock() override { WallClock::install(nullptr); }
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  U32 getCurrentSeconds() override { return static_cast<U32>(mNowMs.load() / 1000); }

  Integer waitForFirst(Event* const* events, int count, long long milliseconds) override {
    mLastTimeout.store(milliseconds);
    mInWait.fetch_add(1);
    mWaits.fetch_add(1);
    const long long end = milliseconds < 0 ? -1 : mNowMs.load() + milliseconds;
    Integer fired = -1;
    for (;;) {
      fired = Event::waitForFirst(events, count, 5);
      if (fired >= 0 || (end >= 0 && mNowMs.load() >= end)) break;
    }
    mInWait.fetch_sub(1);
    return fired;
  }

  // Returns at once, the clock moved on by the sleep.
  void sleep(long long milliseconds) override {
    mSleeps.fetch_add(1);
    mNowMs.fetch_add(milliseconds);
  }
  int sleeps() const { return mSleeps.load(); }
  long long getMonotonicMilliseconds() override { return mNowMs.load(); }

  void advance(long long seconds) { mNowMs.fetch_add(seconds * 1000); }
  int waits() const { return mWaits.load(); }
  // Waits in progress now.
  int inWait() const { return mInWait.load(); }
  long long lastTimeout() const { return mLastTimeout.load(); }

  // Whether more than before waits have begun within 20 s: a waiter that passes once between
  // its waits has then finished that pass.
  bool waitForWaits(int before) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (mWaits.load() <= before) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

 private:
  std::atomic<long long> mNowMs;
  std::atomic<int> mWaits{0};
  std::atomic<int> mSleeps{0};
  std::atomic<int> mInWait{0};
  std::atomic<long long> mLastTimeout{0};
};

}  // namespace VornTest
