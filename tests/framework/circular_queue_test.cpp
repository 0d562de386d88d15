// Rings: capacity size - 1, wrap-around, counts, resizing, and the time-outs of the thread-safe
// form's push and pop.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include "framework/system/CircularQueue.h"
#include "platform/base/Lock.h"
#include "tests/support/death_support.h"

namespace {

using Clock = std::chrono::steady_clock;
typedef ThreadSafeCircularQueue<int, Lock, Lock> SafeRing;

TEST(CircularQueue, HoldsOneItemLessThanItsSlots) {
  CircularQueue<int> ring(4);
  EXPECT_TRUE(ring.isEmpty());
  EXPECT_EQ(ring.getCapacity(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ring.pushItem(i));
  EXPECT_TRUE(ring.isFull());
  EXPECT_FALSE(ring.pushItem(99));
  EXPECT_EQ(ring.getCount(), 3);
  int value = -1;
  ASSERT_TRUE(ring.popItem(value));
  EXPECT_EQ(value, 0);
  EXPECT_FALSE(ring.isFull());
}

TEST(CircularQueue, CountsAcrossTheWrap) {
  CircularQueue<int> ring(5);
  int next = 0;
  int expected = 0;
  int value = 0;
  // Walk head and tail around the ring several times with 0 to 4 items queued.
  for (int round = 0; round < 12; ++round) {
    const int fill = round % 5;
    for (int i = 0; i < fill; ++i) ASSERT_TRUE(ring.pushItem(next++));
    EXPECT_EQ(ring.getCount(), fill) << "round " << round;
    for (int i = 0; i < fill; ++i) {
      ASSERT_TRUE(ring.popItem(value));
      EXPECT_EQ(value, expected++);
    }
    EXPECT_TRUE(ring.isEmpty());
  }
  value = 77;
  EXPECT_FALSE(ring.popItem(value));
  EXPECT_EQ(value, 77);
}

TEST(CircularQueue, SetCapacityKeepsTheQueuedItems) {
  CircularQueue<int> ring(3);
  int value = 0;
  ring.pushItem(1);
  ring.pushItem(2);
  ring.popItem(value);
  ring.pushItem(3);  // wrapped: head 1, tail 0
  ASSERT_EQ(ring.setCapacity(8), STATUS_SUCCESS);
  EXPECT_EQ(ring.getCapacity(), 7);
  ring.pushItem(4);
  std::vector<int> values;
  while (ring.popItem(value)) values.push_back(value);
  EXPECT_EQ(values, (std::vector<int>{2, 3, 4}));

  for (int i = 0; i < 5; ++i) ring.pushItem(i);
  EXPECT_EQ(ring.setCapacity(5), STATUS_FAILURE);  // 5 items do not fit in 4
  EXPECT_EQ(ring.getCount(), 5);
  EXPECT_EQ(ring.setCapacity(-1), STATUS_FAILURE);
  ring.clear();
  EXPECT_TRUE(ring.isEmpty());
  EXPECT_EQ(ring.setCapacity(0), STATUS_SUCCESS);
  EXPECT_EQ(ring.getCapacity(), 0);
}

TEST(CircularQueueDeath, ARingWithoutSlotsIsABrokenPrecondition) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(VornTest::runReportingToStderr([] {
                 CircularQueue<int> ring;
                 ring.pushItem(1);
               }),
               VornTest::assertionPattern("size > 0") + ".*file Common/System/CircularQueue");
}

TEST(ThreadSafeCircularQueue, TimeOutsOfAFullRing) {
  SafeRing ring(2);
  ASSERT_TRUE(ring.pushItem(1, 0));
  EXPECT_EQ(ring.getCount(), 1);

  auto start = Clock::now();
  EXPECT_FALSE(ring.pushItem(2, 0));  // one attempt
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));

  start = Clock::now();
  EXPECT_FALSE(ring.pushItem(2, 20 * 1000 * 1000LL));  // 20 ms
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(20));
  EXPECT_LT(waited, std::chrono::seconds(5));

  EXPECT_FALSE(ring.pushItem(2, -5));  // a negative time-out other than -1 tries once
  EXPECT_EQ(ring.getCount(), 1);
}

TEST(ThreadSafeCircularQueue, TimeOutsOfAnEmptyRing) {
  SafeRing ring(4);
  int value = 3;
  EXPECT_FALSE(ring.popItem(value, 0));
  const auto start = Clock::now();
  EXPECT_FALSE(ring.popItem(value, 10 * 1000 * 1000LL));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(10));
  EXPECT_EQ(value, 3);
}

TEST(ThreadSafeCircularQueue, WaitsWithoutLimitUntilThereIsRoom) {
  SafeRing ring(2);
  ASSERT_TRUE(ring.pushItem(1, 0));
  std::thread consumer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    int value = 0;
    ring.popItem(value, -1);
  });
  const auto start = Clock::now();
  EXPECT_TRUE(ring.pushItem(2, -1));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(25));
  consumer.join();
  int value = 0;
  ASSERT_TRUE(ring.popItem(value, 0));
  EXPECT_EQ(value, 2);
}

TEST(ThreadSafeCircularQueue, TheLongestTimeOutsStillWait) {
  // A deadline past the clock's range waits like no limit instead of giving up at once.
  for (const long long timeoutNs : {std::numeric_limits<long long>::max(),
                                    std::numeric_limits<long long>::max() - 1}) {
    SafeRing ring(2);
    ASSERT_TRUE(ring.pushItem(1, 0));
    std::thread consumer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      int value = 0;
      EXPECT_TRUE(ring.popItem(value, 5LL * 1000 * 1000 * 1000));
    });
    EXPECT_TRUE(ring.pushItem(2, timeoutNs)) << timeoutNs;
    consumer.join();
    int value = 0;
    std::thread producer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_TRUE(ring.pushItem(3, 0));
    });
    EXPECT_TRUE(ring.popItem(value, timeoutNs)) << timeoutNs;
    producer.join();
    EXPECT_EQ(value, 2);
  }
}

TEST(ThreadSafeCircularQueue, AWaitingPopGetsTheNextPush) {
  SafeRing ring(8);
  int received = 0;
  std::thread consumer([&] { ring.popItem(received, 5LL * 1000 * 1000 * 1000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(ring.pushItem(41, 0));
  consumer.join();
  EXPECT_EQ(received, 41);
}

}  // namespace
