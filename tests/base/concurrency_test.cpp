// The base library's primitives under real contention (run under the thread sanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/base/Atomic.h"
#include "platform/base/Event.h"
#include "platform/base/Socket.h"
#include "platform/base/Thread.h"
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
        // An ASSERT inside a thread's lambda leaves just that lambda, so a failed acquire also
        // shows up as a counter below 6 * 20000 = 120000.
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
  // Both locks start out held, so each thread's first acquire has to wait for a release by the
  // other one.
  ASSERT_EQ(ping.acquire(), STATUS_SUCCESS);
  ASSERT_EQ(pong.acquire(), STATUS_SUCCESS);
  int value = 0;
  std::thread other([&] {
    for (int i = 0; i < 1000; ++i) {
      // The time limit turns a lost hand-over into a test failure instead of a hang.
      ASSERT_EQ(ping.acquire(10000), STATUS_SUCCESS);  // released by the main thread
      ++value;
      pong.release();
    }
  });
  for (int i = 0; i < 1000; ++i) {
    ping.release();
    ASSERT_EQ(pong.acquire(10000), STATUS_SUCCESS);  // released by the other thread
    // value has no lock of its own. The release and acquire of the two locks order the accesses,
    // so in round i the main thread must read exactly i + 1.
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
        // The usual retry loop: if seen is 4 but another thread has already stored 5, the call
        // returns 5, nothing is written, and the next try goes from 5 to 6. Taking the found value
        // over saves a separate read.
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
  // The threads offer different addresses under one key, so equal results mean that every caller
  // was given the same object, whichever thread came first.
  int objects[kThreads];
  void* results[kThreads];
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // A starting gate: each thread reports in and spins until all six have done so, which makes
      // the set calls overlap.
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      // Each thread writes its own slot, so the array needs no lock; the slots are read after the
      // joins.
      results[t] = Globals::getInstance()->set("concurrency.key", &objects[t]);
    });
  }
  for (auto& thread : threads) thread.join();
  void* kept = Globals::getInstance()->get("concurrency.key");
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], kept);
}

// Two auto-reset events handing a counter back and forth: every signal wakes exactly one wait.
TEST(BaseConcurrency, EventsPingPongBetweenThreads) {
  // Both events are auto-reset and start unsignalled, so the other thread cannot touch value
  // before the first ping.
  Event ping(true, false), pong(true, false);
  int value = 0;  // handed over by the events only
  std::thread other([&] {
    for (int i = 0; i < 2000; ++i) {
      ASSERT_EQ(ping.waitForSignal(10000), STATUS_SUCCESS);
      ++value;
      pong.setSignal();
    }
  });
  for (int i = 0; i < 2000; ++i) {
    ping.setSignal();
    ASSERT_EQ(pong.waitForSignal(10000), STATUS_SUCCESS);
    ASSERT_EQ(value, i + 1);
  }
  other.join();
}

// Waiters on several events while setters signal them: each signal is taken by exactly one
// waitForFirst (auto-reset), none is lost.
TEST(BaseConcurrency, WaitForFirstUnderContention) {
  constexpr int kSignals = 3000;
  Event a(true, false), b(true, false), stop;
  // stop comes first in the list, so its index is 0 and a positive index means that a signal of a
  // or b was taken.
  Event* list[] = {&stop, &a, &b};
  std::atomic<int> taken{0};
  std::vector<std::thread> waiters;
  for (int w = 0; w < 3; ++w) {
    waiters.emplace_back([&] {
      for (;;) {
        const Integer index = Event::waitForFirst(list, 3, 10000);
        if (index <= 0) return;  // stop, or a time-out that would be a lost signal
        taken.fetch_add(1);
      }
    });
  }
  std::thread setter([&] {
    // Even rounds signal b and odd rounds signal a. The setter goes on once taken exceeds i,
    // because a second signal on an event that is still signalled would not wake a second wait.
    for (int i = 0; i < kSignals; ++i) {
      (i % 2 ? a : b).setSignal();
      while (taken.load() <= i) std::this_thread::yield();  // one at a time, so none merges
    }
  });
  setter.join();
  // The setter has ended by now, so all 3000 signals were taken before the waiters are told to
  // stop.
  stop.setSignal();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(taken.load(), kSignals);
}

class CountingThread : public Thread {
 public:
  explicit CountingThread(Atomic& counter) : mCounter(counter) {}
  // Joins in the derived destructor, while mCounter and the overridden body still exist; in a base
  // destructor the derived part would already be gone.
  ~CountingThread() override { (void)join(); }

 protected:
  // The exit code carries a check made on the new thread itself: 0 if getCurrentThread names this
  // object, 1 if not. The test reads it after join.
  int body() override {
    for (int i = 0; i < 1000; ++i) mCounter.increment();
    return getCurrentThread() == this ? 0 : 1;
  }

 private:
  Atomic& mCounter;
};

TEST(BaseConcurrency, ThreadsStartAndJoin) {
  Atomic counter(0);
  std::vector<std::unique_ptr<CountingThread>> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Held by pointer, so a growing vector moves the pointers and not the running thread objects.
    threads.push_back(std::make_unique<CountingThread>(counter));
    ASSERT_EQ(threads.back()->start(0x100000), STATUS_SUCCESS);
  }
  for (auto& thread : threads) {
    EXPECT_EQ(thread->join(), STATUS_SUCCESS);
    EXPECT_EQ(thread->getExitCode(), 0);
  }
  EXPECT_EQ(counter.get(), kThreads * 1000);
}

TEST(BaseConcurrency, ServerClosedWhileAnotherThreadServes) {
  for (int round = 0; round < 20; ++round) {
    Server server;
    ASSERT_EQ(server.initialize(0), STATUS_SUCCESS);
    ASSERT_EQ(server.start(1), STATUS_SUCCESS);
    // Starts as success, so the failure expected below must have come from serve. It is read after
    // the join, which orders it after the waiter's write.
    Status served = STATUS_SUCCESS;
    std::thread waiter([&] {
      Socket socket;
      served = server.serve(socket, 10000);
    });
    // Odd rounds give the waiter time to be inside serve before the close; even rounds close at
    // once, possibly before serve begins. Both orders must end in a failure and not in a hang.
    if (round % 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    server.close();
    waiter.join();
    EXPECT_EQ(served, STATUS_FAILURE);
  }
}

}  // namespace
