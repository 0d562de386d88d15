// The base library's primitives under real contention (run under the thread sanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/base/Atomic.h"
#include "platform/base/Globals.h"
#include "platform/base/Lock.h"

namespace {

constexpr int kThreads = 6;
constexpr int kRounds = 20000;

TEST(BaseConcurrency, LockGivesMutualExclusion) {
  Lock lock;
  long long counter = 0;  // guarded by lock only
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(lock.acquire(-1), STATUS_SUCCESS);
        ++counter;
        lock.release();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, static_cast<long long>(kThreads) * kRounds);
}

TEST(BaseConcurrency, LockHandedOverBetweenThreads) {
  // One thread acquires, the next releases: ping-pong through two locks.
  Lock ping, pong;
  ASSERT_EQ(ping.acquire(), STATUS_SUCCESS);
  ASSERT_EQ(pong.acquire(), STATUS_SUCCESS);
  int value = 0;
  std::thread other([&] {
    for (int i = 0; i < 1000; ++i) {
      ASSERT_EQ(ping.acquire(10000), STATUS_SUCCESS);  // released by the main thread
      ++value;
      pong.release();
    }
  });
  for (int i = 0; i < 1000; ++i) {
    ping.release();
    ASSERT_EQ(pong.acquire(10000), STATUS_SUCCESS);  // released by the other thread
    ASSERT_EQ(value, i + 1);
  }
  other.join();
}

TEST(BaseConcurrency, CompareAndSwapCountsWithoutLoss) {
  Atomic counter(0);
  int word = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        counter.increment();
        int seen = Atomic::get(&word);
        for (;;) {
          const int found = Atomic::compare_and_swap(&word, seen + 1, seen);
          if (found == seen) break;
          seen = found;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter.get(), kThreads * kRounds);
  EXPECT_EQ(word, kThreads * kRounds);
}

TEST(BaseConcurrency, RacingSetsOfOneKeyAgreeOnOneObject) {
  int objects[kThreads];
  void* results[kThreads];
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      results[t] = Globals::getInstance()->set("concurrency.key", &objects[t]);
    });
  }
  for (auto& thread : threads) thread.join();
  void* kept = Globals::getInstance()->get("concurrency.key");
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], kept);
}

}  // namespace
