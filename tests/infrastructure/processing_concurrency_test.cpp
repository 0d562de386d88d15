// The deferred queue processor with its real executor thread, and synchronous items waited for
// across threads. Every wait is bounded; nothing assumes the executor keeps pace.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "infrastructure/processing/DeferredQueueProcessor.h"
#include "tests/support/test_support.h"

namespace ProcessingConcurrencyTest {

using namespace std::chrono_literals;
// Upper bound for the waits on the processor's condition variable. A passing test returns as soon
// as its condition holds, so a generous value costs time only on failure.
constexpr auto kLongWait = 30s;

class Item : public Vorn::SynchronousProcessingItem {
 public:
  // The defaults let std::vector<Item>(n) build its items in place. The vectors must not grow
  // afterwards, because the atomic member makes an item impossible to copy or move.
  Item(int producer = 0, int sequence = 0, bool valid = true) : producer(producer), sequence(sequence), valid(valid) {}
  Status body(U64) override {
    ++calls;
    // run() passes this value on to its caller, which the tests use to tell a result of the body
    // from a plain status.
    return 5;
  }
  int producer;
  int sequence;
  bool valid;
  std::atomic<int> calls{0};
};

// Records what the executor processes. The blocker item holds the executor inside processItem
// until release().
class Processor : public Vorn::DeferredQueueProcessor {
 public:
  ~Processor() override {
    // The executor may still be held in processItem by the blocker. Unless it is let go first,
    // stopping would have to sit out the rest of kLongWait.
    release();
    stopExecutor();  // processItem uses this object's members
  }

  Status isValidItem(const Vorn::ProcessingItem* item) override {
    // The cast gives null for a null pointer and for other item types, so both are refused.
    // Refused items never get to processItem, which is what makes its static_cast to Item valid.
    const Item* typed = dynamic_cast<const Item*>(item);
    return typed != nullptr && typed->valid ? STATUS_SUCCESS : STATUS_FAILURE;
  }
  // Runs the item, then records it: once a test sees an item recorded, the executor is done
  // with it.
  Status processItem(Vorn::ProcessingItem* item) override {
    std::unique_lock<std::mutex> lock(mMutex);
    if (item == &blocker) {
      // Tells hold() that the blocker has left the queue. The wait that follows gives up the
      // mutex, so the test thread can go on to call hold(), release() or snapshot().
      mHeld = true;
      mChanged.notify_all();
      mChanged.wait_for(lock, kLongWait, [this] { return mReleased; });
    }
    // The item runs without the mutex, so a test can look at the record meanwhile. It is taken
    // again before anything is recorded.
    lock.unlock();
    (void)static_cast<Item*>(item)->run(0);
    lock.lock();
    cpuClock = 0;
    // The clock and the affinity mask are those of the calling thread, so they can only be fetched
    // here, on the executor. Tests read them without the mutex once waitForProcessed has returned,
    // when their single item has been recorded.
    pthread_getcpuclockid(pthread_self(), &cpuClock);
    sched_getaffinity(0, sizeof affinity, &affinity);
    processed.push_back(static_cast<Item*>(item));
    mChanged.notify_all();
    return STATUS_FAILURE;  // ignored by the executor
  }

  // Queues the blocker and waits until the executor holds it.
  bool hold() {
    if (enqueue(&blocker) != STATUS_SUCCESS) return false;
    std::unique_lock<std::mutex> lock(mMutex);
    // Waiting for mHeld matters for the counts: once it is set, the blocker no longer occupies a
    // node and the whole queue is free for the test's items.
    return mChanged.wait_for(lock, kLongWait, [this] { return mHeld; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mMutex);
    // Never set back to false, so a processor can be held only once, and the destructor may call
    // release() again after a test has done so.
    mReleased = true;
    mChanged.notify_all();
  }
  bool waitForProcessed(size_t count) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, kLongWait, [&] { return processed.size() >= count; });
  }
  std::vector<Item*> snapshot() {
    // A copy made under the mutex, because the executor may append to the vector while the test
    // walks through its result.
    std::lock_guard<std::mutex> lock(mMutex);
    return processed;
  }

  Item blocker;
  clockid_t cpuClock = 0;
  cpu_set_t affinity{};

 private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  bool mHeld = false;
  bool mReleased = false;
  std::vector<Item*> processed;
};

// ---- synchronous items across threads ----

TEST(SynchronousItemThreads, ARunOnOneThreadReleasesWaitersOnTwoOthers) {
  Item item;
  std::atomic<int> released{0};
  std::atomic<int> results[2] = {STATUS_FAILURE, STATUS_FAILURE};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&, i] {
      // A waiter may get here before, during or after the run, as nothing orders the threads. It
      // has to succeed in each case, including when the item is already done.
      results[i] = item.waitForCompletion(30000);
      ++released;
    });
  }
  Status ran = STATUS_FAILURE;
  std::thread runner([&] { ran = item.run(0); });
  runner.join();
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(ran, 5);
  EXPECT_EQ(released.load(), 2);
  EXPECT_EQ(results[0].load(), STATUS_SUCCESS);
  EXPECT_EQ(results[1].load(), STATUS_SUCCESS);
  EXPECT_EQ(item.calls.load(), 1);
}

TEST(SynchronousItemThreads, RunAndAbortRacingReleaseTheLockOnce) {
  // Repeated because each round settles the race one way or the other; many rounds give both
  // outcomes a chance to occur.
  for (int round = 0; round < 200; ++round) {
    Item item;
    // The result of run() is ignored since it depends on who wins, whereas abort() must report
    // success either way.
    std::thread runner([&] { (void)item.run(0); });
    std::thread aborter([&] { EXPECT_EQ(item.abort(), STATUS_SUCCESS); });
    runner.join();
    aborter.join();
    EXPECT_TRUE(item.isDone());
    // Either the body ran, 1 + 0, or the abort came first, 0 + 1. A sum of 2 would mean that both
    // took the item, and 0 that neither did.
    EXPECT_EQ(item.calls.load() + item.isAborted(), 1);  // exactly one of the two took the item
    // Released exactly once: a waiter passes, and the lock is free again afterwards.
    ASSERT_EQ(item.waitForCompletion(30000), STATUS_SUCCESS);
    ASSERT_EQ(item.executionLock.acquire(0), STATUS_SUCCESS);
    item.executionLock.release();
  }
}

// ---- the deferred queue ----

TEST(DeferredQueueProcessor, ANullItemIsRefusedAndWakesNothing) {
  Processor processor;
  EXPECT_EQ(processor.enqueue(nullptr), STATUS_FAILURE);
  EXPECT_FALSE(processor.executor->executing.isSignalled());
  EXPECT_EQ(processor.items.getCount(), 0);
}

TEST(DeferredQueueProcessor, AQueuedSynchronousItemIsRunByTheExecutorWhileTheCallerWaits) {
  Item item;  // outlives the processor
  Processor processor;
  ASSERT_EQ(processor.enqueue(&item), STATUS_SUCCESS);
  EXPECT_EQ(item.waitForCompletion(30000), STATUS_SUCCESS);
  EXPECT_TRUE(item.isDone());
  EXPECT_EQ(item.calls.load(), 1);
}

TEST(DeferredQueueProcessor, ItemsOfFourProducersReachTheExecutorOnceEachInEachProducersOrder) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 250;  // never more pending than the 1024 nodes
  std::vector<std::deque<Item>> items(kProducers);  // items are not movable: a deque keeps them in place
  size_t validCount = 0;
  for (int p = 0; p < kProducers; ++p) {
    for (int s = 0; s < kPerProducer; ++s) {
      // Sequences 3, 8, 13 and so on are refused, 50 of each producer's 250, which leaves 200
      // valid ones each and 800 in all.
      const bool valid = s % 5 != 3;
      items[p].emplace_back(p, s, valid);
      validCount += valid;
    }
  }
  Processor processor;
  std::atomic<int> refusals{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (Item& item : items[p]) {
        if (processor.enqueue(&item) != STATUS_SUCCESS) ++refusals;
      }
    });
  }
  for (std::thread& producer : producers) producer.join();
  EXPECT_EQ(refusals.load(), 0);
  // Only valid items are recorded, so waiting for all 1000 would never end well.
  ASSERT_TRUE(processor.waitForProcessed(validCount));

  const std::vector<Item*> processed = processor.snapshot();
  EXPECT_EQ(processed.size(), validCount);
  // Starting at -1 lets sequence 0 pass. The strict comparison below finds both a swapped and a
  // repeated item, yet allows the gaps left by refused ones; how the producers interleave is left
  // open.
  std::vector<int> next(kProducers, -1);
  for (const Item* item : processed) {
    ASSERT_TRUE(item->valid);
    EXPECT_GT(item->sequence, next[item->producer]) << "producer " << item->producer;
    next[item->producer] = item->sequence;
  }
  for (int p = 0; p < kProducers; ++p) {
    for (const Item& item : items[p]) EXPECT_EQ(item.calls.load(), item.valid ? 1 : 0);
  }
}

TEST(DeferredQueueProcessor, AFullQueueGivesUpItsOldestItemAndAbortsASynchronousOne) {
  std::vector<Item> items(1025);
  Processor processor;
  ASSERT_TRUE(processor.hold());
  ASSERT_EQ(processor.items.getCapacity(), 1024);
  // Every enqueue succeeds, even the 1025th: the new item takes the place of the oldest one
  // pending, items[0], so the count stays at 1024.
  for (Item& item : items) ASSERT_EQ(processor.enqueue(&item), STATUS_SUCCESS);
  EXPECT_EQ(processor.items.getCount(), 1024);
  // The oldest gave way: its waiter is released at once, and it never runs.
  EXPECT_EQ(items[0].waitForCompletion(30000), STATUS_SUCCESS);
  EXPECT_TRUE(items[0].isAborted());

  processor.release();
  ASSERT_TRUE(processor.waitForProcessed(1 + 1024));
  const std::vector<Item*> processed = processor.snapshot();
  ASSERT_EQ(processed.size(), 1025u);
  EXPECT_EQ(processed[0], &processor.blocker);
  // The blocker fills position 0 of the record just as the displaced items[0] left its own
  // position, so both indexes line up: processed[1] is items[1].
  for (size_t i = 1; i < processed.size(); ++i) EXPECT_EQ(processed[i], &items[i]);
  EXPECT_EQ(items[0].calls.load(), 0);
}

TEST(DeferredQueueProcessor, ABurstQueuedWhileTheExecutorIsBusyIsDrainedWithoutAnotherEnqueue) {
  std::vector<Item> items(100);
  Processor processor;
  ASSERT_TRUE(processor.hold());
  for (Item& item : items) ASSERT_EQ(processor.enqueue(&item), STATUS_SUCCESS);
  // No enqueue follows, so the executor has to find all 100 items by itself after finishing the
  // blocker. With the blocker that makes the 101 awaited below.
  processor.release();
  EXPECT_TRUE(processor.waitForProcessed(101));
  EXPECT_EQ(processor.items.getCount(), 0);
}

TEST(DeferredQueueProcessor, AnIdleExecutorUsesNoProcessorTime) {
  Item item;
  Processor processor;
  ASSERT_EQ(processor.enqueue(&item), STATUS_SUCCESS);
  ASSERT_TRUE(processor.waitForProcessed(1));
  ASSERT_EQ(item.waitForCompletion(30000), STATUS_SUCCESS);
  timespec before{};
  timespec after{};
  // This is the processor time of the executor's thread, read from the test thread. The clock is
  // valid only while that thread exists, so the processor must still be alive at both readings.
  ASSERT_EQ(clock_gettime(processor.cpuClock, &before), 0);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(clock_gettime(processor.cpuClock, &after), 0);
  const long long usedNs =
      (after.tv_sec - before.tv_sec) * 1000000000LL + (after.tv_nsec - before.tv_nsec);
  EXPECT_LT(usedNs, 20000000LL);  // a spinning executor would use most of the 300 ms
}

TEST(DeferredQueueProcessor, SetCapacityOnlyGrowsTheNodes) {
  Processor processor;
  EXPECT_EQ(processor.items.getCapacity(), 1024);
  processor.setCapacity(10);
  EXPECT_EQ(processor.items.getCapacity(), 1024);
  // 10 is below the present 1024 and changes nothing, while 2000 is above it and becomes the exact
  // capacity. With nothing queued, all 2000 nodes are free.
  processor.setCapacity(2000);
  EXPECT_EQ(processor.items.getCapacity(), 2000);
  EXPECT_EQ(processor.items.getFreeCount(), 2000);
}

TEST(DeferredQueueProcessor, EnqueueAllocatesNothing) {
  std::vector<Item> items(1500);  // past the 1024 nodes: displacing allocates nothing either
  Processor processor;
  ASSERT_TRUE(processor.hold());  // nothing else runs while the count is taken
  const uint64_t before = VornTest::allocationCount();
  for (Item& item : items) EXPECT_EQ(processor.enqueue(&item), STATUS_SUCCESS);
  // Read before release(), because the executor then starts to record items and the growing vector
  // would add allocations of its own. With 1500 items for 1024 nodes, 476 of the enqueues measured
  // had to displace an older one.
  const uint64_t after = VornTest::allocationCount();
  EXPECT_EQ(after - before, 0u);
  processor.release();
}

TEST(DeferredQueueProcessor, DestroyingItWithItemsPendingLeavesThemUntouched) {
  std::vector<Item> items(200);
  {
    Processor processor;
    ASSERT_TRUE(processor.hold());
    std::thread producer([&] {
      for (Item& item : items) EXPECT_EQ(processor.enqueue(&item), STATUS_SUCCESS);
    });
    producer.join();
    processor.executor->stop();  // told first, so it leaves right after the blocker
    processor.release();
    // Only after the executor has ended is the count below final. All 200 items are still there,
    // as it left without taking another one.
    processor.stopExecutor();
    EXPECT_EQ(processor.items.getCount(), 200);
  }
  {
    // The base class stops its own executor, which may be draining (and refusing) the items.
    Vorn::DeferredQueueProcessor plain;
    std::thread producer([&] {
      for (Item& item : items) EXPECT_EQ(plain.enqueue(&item), STATUS_SUCCESS);
    });
    producer.join();
  }
  for (const Item& item : items) {
    EXPECT_EQ(item.calls.load(), 0);
    // An aborted item counts as done too, as the race test above shows, so false here means the
    // pending items were neither run nor aborted by either destruction.
    EXPECT_FALSE(item.isDone());
  }
}

// ---- the executor's core ----

TEST(DeferredQueueExecutor, PinsItselfToCoreZero) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  // A thread cannot be pinned to a core that its process may not use, so the expectation below
  // could not be met there.
  if (!CPU_ISSET(0, &allowed)) GTEST_SKIP() << "this process may not use core 0";
  Item item;
  Processor processor;
  ASSERT_EQ(processor.enqueue(&item), STATUS_SUCCESS);
  ASSERT_TRUE(processor.waitForProcessed(1));
  // One core in the mask, and core 0 among them, together mean core 0 and no other. The mask was
  // taken on the executor's own thread.
  EXPECT_EQ(CPU_COUNT(&processor.affinity), 1);
  EXPECT_TRUE(CPU_ISSET(0, &processor.affinity));
}

// Starts at -1 so that a request for core 0 can be told from no request at all. Both are atomic
// because the executor's thread writes them.
std::atomic<int> gCoreAsked{-1};
std::atomic<int> gPinCalls{0};
Status refusePinning(int core) {
  gCoreAsked = core;
  ++gPinCalls;
  return STATUS_FAILURE;
}

TEST(DeferredQueueExecutor, ARefusedCoreIsLoggedOnceAndProcessingGoesOn) {
  VornTest::LogCapture log;
  Status (*const original)(int) = Vorn::DeferredQueueExecutor::pinToCore;
  // The pointer is shared by all executors, so it is replaced before the processor exists and put
  // back only after the inner block has destroyed it and ended its thread.
  Vorn::DeferredQueueExecutor::pinToCore = &refusePinning;
  {
    std::vector<Item> items(3);
    Processor processor;
    for (Item& item : items) {
      ASSERT_EQ(processor.enqueue(&item), STATUS_SUCCESS);
      // Waiting for each item before queueing the next lets the executor run out of work in
      // between. The core is still asked for once, not again for every item or wake-up.
      EXPECT_EQ(item.waitForCompletion(30000), STATUS_SUCCESS);
    }
    EXPECT_TRUE(processor.waitForProcessed(3));
  }
  Vorn::DeferredQueueExecutor::pinToCore = original;
  EXPECT_EQ(gCoreAsked.load(), 0);
  EXPECT_EQ(gPinCalls.load(), 1);
  EXPECT_EQ(log.count("may not run on core 0"), 1u);
}

}  // namespace ProcessingConcurrencyTest
