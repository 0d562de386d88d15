// Lock: acquire with a time-out, release from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/base/Lock.h"

namespace {

using Clock = std::chrono::steady_clock;

long long elapsedMs(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

TEST(Lock, AcquireZeroOnlyTries) {
  Lock lock;
  EXPECT_EQ(lock.acquire(0), STATUS_SUCCESS);
  const auto start = Clock::now();
  // The thread that holds the lock fails as well: the lock is not recursive, and a time-out of 0
  // returns without waiting.
  EXPECT_EQ(lock.acquire(0), STATUS_FAILURE);
  EXPECT_LT(elapsedMs(start), 50);
  lock.release();
  EXPECT_EQ(lock.acquire(0), STATUS_SUCCESS);
  lock.release();
}

TEST(Lock, AcquireTimesOutWhileHeld) {
  Lock lock;
  ASSERT_EQ(lock.acquire(-1), STATUS_SUCCESS);
  const auto start = Clock::now();
  EXPECT_EQ(lock.acquire(80), STATUS_FAILURE);
  const long long waited = elapsedMs(start);
  // elapsedMs cuts off fractions, so a wait of 79.9 ms counts as 79. The upper bound is wide to
  // leave room for a busy machine.
  EXPECT_GE(waited, 79);
  EXPECT_LT(waited, 2000);
  lock.release();
  EXPECT_EQ(lock.acquire(80), STATUS_SUCCESS);
  lock.release();
}

TEST(Lock, AnotherThreadMayReleaseIt) {
  Lock lock;
  ASSERT_EQ(lock.acquire(), STATUS_SUCCESS);
  // The releasing thread is not the one that acquired. The acquire below may wait 5000 ms but must
  // end within 4000, so its success comes from the release and not from the end of its time.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    lock.release();
  });
  const auto start = Clock::now();
  EXPECT_EQ(lock.acquire(5000), STATUS_SUCCESS);  // woken by the other thread's release
  EXPECT_LT(elapsedMs(start), 4000);
  releaser.join();
  lock.release();
}

TEST(Lock, WaitWithoutLimitEndsWhenReleased) {
  Lock lock;
  ASSERT_EQ(lock.acquire(), STATUS_SUCCESS);
  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    EXPECT_EQ(lock.acquire(-1), STATUS_SUCCESS);
    acquired = true;
    lock.release();
  });
  // Gives the waiter time to reach its acquire. Should it start later, the check still holds,
  // because the lock stays held until the release below.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(acquired.load());
  lock.release();
  waiter.join();
  EXPECT_TRUE(acquired.load());
}

TEST(Lock, ACopyIsAFreshLock) {
  Lock lock;
  ASSERT_EQ(lock.acquire(), STATUS_SUCCESS);
  // The copy does not take over the held state: it can be acquired while the original is still
  // held, and each is released on its own.
  Lock copy(lock);
  EXPECT_EQ(copy.acquire(0), STATUS_SUCCESS);
  copy.release();
  lock.release();
}

}  // namespace
