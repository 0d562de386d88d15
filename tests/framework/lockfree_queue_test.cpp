// Lock-free queues on one thread: order, emptiness, the real-time queue's pool and its drop of
// the oldest value, node-level moves between queues, node memory and allocation freedom.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <thread>
#include <vector>

#include "framework/system/LockFreeQueue.h"
#include "platform/base/Memory.h"
#include "tests/support/death_support.h"
#include "tests/support/test_support.h"

namespace {

struct Sample {
  double time;
  float value;
};

std::vector<int> drain(LockFreeQueue<int>& queue) {
  std::vector<int> values;
  int value = 0;
  while (queue.popItem(value)) values.push_back(value);
  return values;
}

TEST(LockFreeQueue, NewQueueIsEmpty) {
  LockFreeQueue<int> queue;
  int value = 42;
  EXPECT_FALSE(queue.popItem(value));
  EXPECT_EQ(value, 42);  // untouched
  EXPECT_EQ(queue.getCount(), 0);
  EXPECT_TRUE(queue.isEmpty());
  EXPECT_FALSE(queue.isFull());
}

TEST(LockFreeQueue, FirstInFirstOut) {
  LockFreeQueue<int> queue;
  for (int i = 1; i <= 5; ++i) EXPECT_TRUE(queue.pushItem(i));
  EXPECT_EQ(queue.getCount(), 5);
  EXPECT_FALSE(queue.isEmpty());
  int value = 0;
  ASSERT_TRUE(queue.popItem(value));
  EXPECT_EQ(value, 1);
  queue.pushItem(6);
  EXPECT_EQ(drain(queue), (std::vector<int>{2, 3, 4, 5, 6}));
  EXPECT_EQ(queue.getCount(), 0);
  EXPECT_TRUE(queue.isEmpty());
}

TEST(LockFreeQueue, OneValueInAndOut) {
  LockFreeQueue<Sample> queue;
  ASSERT_TRUE(queue.pushItem(Sample{0.5, 2.25f}));
  Sample sample{};
  ASSERT_TRUE(queue.popItem(sample));
  EXPECT_EQ(sample.time, 0.5);
  EXPECT_EQ(sample.value, 2.25f);
  Sample untouched{9.0, 9.0f};
  EXPECT_FALSE(queue.popItem(untouched));
  EXPECT_EQ(untouched.time, 9.0);
  EXPECT_TRUE(queue.pushItem(Sample{1.0, 1.0f}));  // usable again after running empty
  EXPECT_EQ(queue.getCount(), 1);
}

TEST(LockFreeQueue, NodesFillTwoCacheLines) {
  EXPECT_EQ(sizeof(LockFreeQueue<void*>::Node), 128u);
  EXPECT_EQ(sizeof(LockFreeQueue<Sample>::Node), 128u);
  EXPECT_EQ(sizeof(LockFreeQueue<char>::Node), 128u);
}

TEST(LockFreeQueue, DestroyingAFilledQueueFreesItsNodesNotItsValues) {
  struct Command {
    bool deleted = false;
  };
  LockFreeQueueData::NodeArena& arena = LockFreeQueue<Command*>::getArena();  // no other queue of it
  Command commands[3];
  {
    LockFreeQueue<Command*> queue;
    for (Command& command : commands) queue.pushItem(&command);
    EXPECT_EQ(queue.getCount(), 3);
  }
  LockFreeQueue<Command*>::flushThreadCache();
  EXPECT_GT(arena.getNodeCount(), 0u);
  EXPECT_EQ(arena.getFreeCount(), static_cast<Integer>(arena.getNodeCount()));  // every node is back
  for (const Command& command : commands) EXPECT_FALSE(command.deleted);
}

TEST(LockFreeQueue, NodesMoveBetweenQueuesWithoutAllocation) {
  // The hand-over of executed commands: take a node off one queue, append it to another.
  LockFreeQueue<int> pending;
  LockFreeQueue<int> done;
  for (int i = 0; i < 4; ++i) pending.pushItem(i * 10);
  LockFreeQueueData::NodeArena& arena = LockFreeQueue<int>::getArena();
  const Integer freeBefore = arena.getFreeCount();
  const U32 nodesBefore = arena.getNodeCount();
  LockFreeQueue<int>::Node* node = nullptr;
  std::vector<int> executed;
  while (pending.dequeue(node)) {
    executed.push_back(node->data.value);
    EXPECT_TRUE(done.enqueue(node));
  }
  EXPECT_EQ(executed, (std::vector<int>{0, 10, 20, 30}));
  EXPECT_EQ(arena.getFreeCount(), freeBefore);
  EXPECT_EQ(arena.getNodeCount(), nodesBefore);
  EXPECT_EQ(pending.getCount(), 0);
  EXPECT_EQ(done.getCount(), 4);
  EXPECT_EQ(drain(done), executed);
}

TEST(LockFreeQueue, ArenaGrowsBySegmentsAndReusesNodes) {
  struct Wide {
    char bytes[200];  // larger than the padded size: nodes are unpadded
  };
  LockFreeQueueData::NodeArena& arena = LockFreeQueue<Wide>::getArena();
  LockFreeQueue<Wide> queue;
  Wide wide{};
  for (int i = 0; i < 1000; ++i) {
    wide.bytes[0] = static_cast<char>(i);
    wide.bytes[199] = static_cast<char>(i + 1);
    ASSERT_TRUE(queue.pushItem(wide));
  }
  const U32 grown = arena.getNodeCount();
  EXPECT_GE(grown, 1001u);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(queue.popItem(wide));
    ASSERT_EQ(wide.bytes[0], static_cast<char>(i));
    ASSERT_EQ(wide.bytes[199], static_cast<char>(i + 1));
  }
  for (int i = 0; i < 1000; ++i) queue.pushItem(wide);
  EXPECT_EQ(arena.getNodeCount(), grown);  // freed nodes serve again
}

TEST(LockFreeQueue, AnEndingThreadGivesItsNodesBack) {
  struct Reading {
    int value;
  };  // a node type of its own
  LockFreeQueueData::NodeArena& arena = LockFreeQueue<Reading>::getArena();
  {
    LockFreeQueue<Reading> queue;
    std::thread producer([&] {
      for (int i = 0; i < 10; ++i) queue.pushItem(Reading{i});  // keeps the rest of a batch
    });
    producer.join();
    Reading reading{};
    while (queue.popItem(reading)) {
    }
  }
  LockFreeQueue<Reading>::flushThreadCache();
  EXPECT_EQ(arena.getFreeCount(), static_cast<Integer>(arena.getNodeCount()));
}

struct AtExit {
  int value;
};

// Runs after the static queue below is destroyed (registered before it was made).
void checkEveryNodeIsBack() {
  LockFreeQueueData::NodeArena& arena = LockFreeQueue<AtExit>::getArena();
  std::_Exit(arena.getFreeCount() == static_cast<Integer>(arena.getNodeCount()) ? 0 : 3);
}

TEST(LockFreeQueueDeath, AQueueDestroyedAtExitStillReturnsItsNodes) {
  // Static objects are destroyed after the main thread's own storage: their nodes must still go.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit(checkEveryNodeIsBack);
        static LockFreeQueue<AtExit> queue;
        for (int i = 0; i < 100; ++i) queue.pushItem(AtExit{i});
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(LockFreeQueue, PushFailsWhenNoNodeCanBeAllocated) {
  struct Fresh {
    int value;
  };  // a node type of its own, so its arena is empty
  LockFreeQueue<Fresh> queue;  // takes 1 of the first 64 nodes
  for (int i = 0; i < 63; ++i) ASSERT_TRUE(queue.pushItem(Fresh{i}));
  Memory::setFailureHook([](MemSize) { return true; });
  const bool pushed = queue.pushItem(Fresh{63});
  Memory::setFailureHook(nullptr);
  EXPECT_FALSE(pushed);
  EXPECT_EQ(queue.getCount(), 63);
  EXPECT_TRUE(queue.pushItem(Fresh{64}));
}

TEST(LockFreeQueue, AllocationDoesNotWaitForAFreeCountAheadOfTheFreeBatches) {
  // A thread that stops between counting a free batch and linking it in (or between taking one
  // and uncounting it) leaves the count above what the stack of batches holds. An allocating
  // thread, perhaps one that keeps the stopped one off its processor, must not wait for it.
  struct Stalled {
    int value;
  };  // a node type of its own, so its arena is fresh
  LockFreeQueueData::NodeArena& arena = LockFreeQueue<Stalled>::getArena();
  Integer count = 0;
  const U32 first = arena.takeBatch(count);  // grows the first segment: two batches
  ASSERT_NE(first, LockFreeQueueData::kNoNode);
  ASSERT_NE(arena.takeBatch(count), LockFreeQueueData::kNoNode);  // the stack is empty now
  // Counted as five nodes, uncounted as one: the count stays four ahead of an empty stack.
  arena.giveBatch(first, 5);
  arena.getNode(first)->batchCount = 1;
  ASSERT_EQ(arena.takeBatch(count), first);
  ASSERT_EQ(arena.getFreeCount(), 4);

  // Kept alive past the test: a thread that never returns is left behind when it fails.
  static std::atomic<U32> allocated{LockFreeQueueData::kNoNode};
  static std::atomic<bool> finished{false};
  LockFreeQueueData::NodeArena* target = &arena;
  std::thread allocator([target] {
    allocated.store(target->allocate());  // a thread without cached nodes goes to the arena
    finished.store(true);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!finished.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!finished.load()) {
    allocator.detach();
    FAIL() << "allocation waits for free nodes that are not there";
  }
  allocator.join();
  EXPECT_NE(allocated.load(), LockFreeQueueData::kNoNode);
  EXPECT_GT(arena.getNodeCount(), 64u);  // it grew the arena instead
}

TEST(LockFreeQueue, ManyNodesMoveBetweenQueuesWithoutAllocating) {
  // The stepping thread hands every executed command's node from one queue to another: a push of
  // a node the caller owns must never allocate, however many nodes pass at once.
  constexpr int kNodes = 5000;
  LockFreeQueue<int> pending;
  LockFreeQueue<int> done;
  for (int i = 0; i < kNodes; ++i) {
    LockFreeQueue<int>::Node* node = LockFreeQueue<int>::createNode();
    ASSERT_NE(node, nullptr);
    node->data.value = i;
    pending.enqueue(node);
  }
  const uint64_t before = VornTest::allocationCount();
  LockFreeQueue<int>::Node* node = nullptr;
  for (int round = 0; round < 3; ++round) {
    LockFreeQueue<int>& from = round % 2 == 0 ? pending : done;
    LockFreeQueue<int>& to = round % 2 == 0 ? done : pending;
    for (int i = 0; i < kNodes; ++i) {
      ASSERT_TRUE(from.dequeue(node));
      ASSERT_EQ(node->data.value, i);
      to.enqueue(node);
    }
  }
  EXPECT_EQ(VornTest::allocationCount(), before);
  EXPECT_EQ(done.getCount(), kNodes);
  EXPECT_EQ(pending.getCount(), 0);
}

TEST(LockFreeQueue, QueuesMadeAndEndedOneAfterAnotherReuseTheSameSlotSegments) {
  // The slot segments belong to the node type's arena: an ended queue's serve the next queue.
  struct Probe {
    int value;
  };
  struct Inspect : LockFreeQueue<Probe> {
    U32 segments() const { return mCore.getSegmentCount(); }
  };
  U32 made = 0;
  for (int round = 0; round < 1000; ++round) {
    Inspect queue;
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(queue.pushItem(Probe{i}));
    Probe probe{};
    for (int i = 0; i < 300; ++i) {
      ASSERT_TRUE(queue.popItem(probe));
      ASSERT_EQ(probe.value, i);
    }
    if (round == 0) made = queue.segments();
    ASSERT_EQ(queue.segments(), made) << "round " << round;
  }
}

TEST(LockFreeQueueRT, AFullQueueOfAThousandWrapsAndDropsWithoutAllocating) {
  // Filled past its capacity and drained again many times over, with a thousand values queued
  // at once: every node it needs was made by setCapacity.
  LockFreeQueueRT<int> queue;
  ASSERT_EQ(queue.setCapacity(1000), STATUS_SUCCESS);
  int value = 0;
  const uint64_t before = VornTest::allocationCount();
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 1100 + round; ++i) queue.pushItem(i);  // the last 1000 stay
    ASSERT_EQ(queue.getCount(), 1000);
    for (int i = 0; i < 1000; ++i) {
      ASSERT_TRUE(queue.popItem(value));
      ASSERT_EQ(value, 100 + round + i);
    }
    ASSERT_FALSE(queue.popItem(value));
  }
  EXPECT_EQ(VornTest::allocationCount(), before);
  EXPECT_EQ(queue.getFreeCount(), 1000);
}

TEST(LockFreeQueueRT, KeepsTheNewestValuesWhenThePoolRunsOut) {
  LockFreeQueueRT<int> queue;
  ASSERT_EQ(queue.setCapacity(2), STATUS_SUCCESS);
  EXPECT_EQ(queue.getCapacity(), 2);
  EXPECT_FALSE(queue.isFull());
  EXPECT_TRUE(queue.pushItem(1));
  EXPECT_TRUE(queue.pushItem(2));
  EXPECT_TRUE(queue.isFull());  // the next push drops the oldest
  EXPECT_TRUE(queue.pushItem(3));
  EXPECT_EQ(queue.getCount(), 2);
  EXPECT_EQ(drain(queue), (std::vector<int>{2, 3}));
  EXPECT_EQ(queue.getFreeCount(), 2);  // every node went back to the pool
  EXPECT_FALSE(queue.isFull());
}

TEST(LockFreeQueueRT, APushThatDropsTheOldestValueCanHandItBack) {
  LockFreeQueueRT<int> queue;
  ASSERT_EQ(queue.setCapacity(2), STATUS_SUCCESS);
  int displaced = 0;
  bool wasDisplaced = true;
  EXPECT_TRUE(queue.pushItem(1, displaced, wasDisplaced));
  EXPECT_FALSE(wasDisplaced);
  EXPECT_TRUE(queue.pushItem(2, displaced, wasDisplaced));
  EXPECT_FALSE(wasDisplaced);
  EXPECT_TRUE(queue.pushItem(3, displaced, wasDisplaced));
  EXPECT_TRUE(wasDisplaced);
  EXPECT_EQ(displaced, 1);
  EXPECT_TRUE(queue.pushItem(4, displaced, wasDisplaced));
  EXPECT_EQ(displaced, 2);
  EXPECT_EQ(drain(queue), (std::vector<int>{3, 4}));

  LockFreeQueueRT<int> empty;  // no node at all: nothing queued, nothing handed back
  EXPECT_FALSE(empty.pushItem(5, displaced, wasDisplaced));
  EXPECT_FALSE(wasDisplaced);
}

TEST(LockFreeQueueRT, RefusesPushesWithoutCapacity) {
  LockFreeQueueRT<int> queue;
  EXPECT_TRUE(queue.isFull());
  EXPECT_FALSE(queue.pushItem(1));
  EXPECT_EQ(queue.getCount(), 0);
  int value = 5;
  EXPECT_FALSE(queue.popItem(value));
  EXPECT_EQ(value, 5);
}

TEST(LockFreeQueueRT, SetCapacityTopsUpToTheCapacity) {
  LockFreeQueueRT<int> queue;
  ASSERT_EQ(queue.setCapacity(10), STATUS_SUCCESS);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(queue.pushItem(i));
  EXPECT_EQ(queue.getFreeCount(), 0);
  ASSERT_EQ(queue.setCapacity(1024), STATUS_SUCCESS);
  EXPECT_EQ(queue.getFreeCount(), 1014);
  ASSERT_EQ(queue.setCapacity(1024), STATUS_SUCCESS);
  EXPECT_EQ(queue.getFreeCount(), 1014);
  ASSERT_EQ(queue.setCapacity(5), STATUS_SUCCESS);  // never removes nodes
  EXPECT_EQ(queue.getCapacity(), 1024);
  EXPECT_EQ(queue.getCount(), 10);
}

TEST(LockFreeQueueRT, DropsInArrivalOrderOverManyWraps) {
  LockFreeQueueRT<int> queue;
  EXPECT_EQ(queue.setCapacity(3), STATUS_SUCCESS);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(queue.pushItem(i));
  EXPECT_EQ(queue.getCount(), 3);
  int value = 0;
  ASSERT_TRUE(queue.popItem(value));
  EXPECT_EQ(value, 97);
  queue.pushItem(100);
  queue.pushItem(101);
  std::vector<int> rest;
  while (queue.popItem(value)) rest.push_back(value);
  EXPECT_EQ(rest, (std::vector<int>{99, 100, 101}));
}

TEST(LockFreeQueueRT, ClearReturnsTheQueuedNodesToThePool) {
  LockFreeQueueRT<int> queue;
  ASSERT_EQ(queue.setCapacity(4), STATUS_SUCCESS);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(queue.pushItem(i));
  queue.clear();
  EXPECT_EQ(queue.getCount(), 0);
  EXPECT_EQ(queue.getFreeCount(), 4);  // the capacity survives a clear
  EXPECT_EQ(queue.getCapacity(), 4);
  for (int i = 10; i < 14; ++i) ASSERT_TRUE(queue.pushItem(i));
  EXPECT_EQ(drain(queue), (std::vector<int>{10, 11, 12, 13}));  // nothing dropped
}

TEST(LockFreeQueueRT, PushAndPopAllocateNothingAfterSetCapacity) {
  LockFreeQueueRT<Sample> queue;
  ASSERT_EQ(queue.setCapacity(16), STATUS_SUCCESS);
  Sample sample{1.0, 2.0f};
  const uint64_t before = VornTest::allocationCount();
  for (int round = 0; round < 1000; ++round) {
    for (int i = 0; i < 20; ++i) queue.pushItem(sample);  // past the capacity: drops
    for (int i = 0; i < 10; ++i) queue.popItem(sample);
  }
  EXPECT_EQ(VornTest::allocationCount(), before);
}

// Random pushes and pops on a queue of four nodes, against the newest four values they leave.
void followTheNewestFour(LockFreeQueueRT<int>& queue) {
  constexpr int kCapacity = 4;
  ASSERT_EQ(queue.setCapacity(kCapacity), STATUS_SUCCESS);
  std::deque<int> expected;
  unsigned pattern = 12345;
  int next = 0;
  for (int step = 0; step < 5000; ++step) {
    pattern = pattern * 1103515245u + 12345u;
    if ((pattern >> 16) % 3 != 0) {
      int displaced = -1;
      bool wasDisplaced = false;
      ASSERT_TRUE(queue.pushItem(next, displaced, wasDisplaced));
      ASSERT_EQ(wasDisplaced, expected.size() == kCapacity) << "step " << step;
      if (wasDisplaced) {
        ASSERT_EQ(displaced, expected.front());
        expected.pop_front();
      }
      expected.push_back(next++);
    } else {
      int value = -1;
      ASSERT_EQ(queue.popItem(value), !expected.empty());
      if (!expected.empty()) {
        ASSERT_EQ(value, expected.front());
        expected.pop_front();
      }
    }
    ASSERT_EQ(queue.getCount(), static_cast<Integer>(expected.size()));
    ASSERT_EQ(queue.getFreeCount(), kCapacity - static_cast<Integer>(expected.size()));
    ASSERT_EQ(queue.isFull(), expected.size() == kCapacity);
  }
}

TEST(LockFreeQueueRT, FreeNodesSplitBetweenReturnedAndTakenAreNeverMissed) {
  // Popped nodes gather apart from those the pushes take from, and move over only when the
  // latter run out: a push must still find every free node, wherever it waits, and drop the
  // oldest value only when the queue really holds all of them.
  for (const bool singleProducer : {false, true}) {
    SCOPED_TRACE(singleProducer ? "one producer" : "many producers");
    LockFreeQueueRT<int> queue;
    if (singleProducer) queue.setSingleProducer();
    followTheNewestFour(queue);
  }
}

TEST(LockFreeQueueRT, DestructionReturnsPoolAndQueuedNodes) {
  LockFreeQueueData::NodeArena& arena = LockFreeQueue<long>::getArena();  // no other queue of long
  {
    LockFreeQueueRT<long> queue;
    EXPECT_EQ(queue.setCapacity(100), STATUS_SUCCESS);  // grows the arena past its first segment
    for (long i = 0; i < 25; ++i) queue.pushItem(i);
  }
  LockFreeQueue<long>::flushThreadCache();
  EXPECT_GE(arena.getNodeCount(), 101u);
  EXPECT_EQ(arena.getFreeCount(), static_cast<Integer>(arena.getNodeCount()));
}

TEST(LockFreeQueueConsumerGate, AllowsOneConsumerOrOneDropper) {
  LockFreeQueueData::ConsumerGate gate;
  EXPECT_TRUE(gate.enterDropper());
  EXPECT_FALSE(gate.enterDropper());
  EXPECT_FALSE(gate.enterConsumer());  // gives up after its bounded wait
  gate.leave();
  EXPECT_TRUE(gate.enterConsumer());
  EXPECT_FALSE(gate.enterDropper());
  gate.leave();
  EXPECT_TRUE(gate.enterDropper());
  gate.leave();
}

#ifndef NDEBUG
TEST(LockFreeQueueDeath, TwoConsumersAtOnceStopTheProcessInDebugBuilds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(VornTest::runReportingToStderr([] {
                 LockFreeQueueData::ConsumerGate gate;
                 gate.checkEnter();
                 gate.checkEnter();  // a second thread inside the consuming end
               }),
               VornTest::assertionPattern("oneConsumerAtATime") + ".*Common/System/LockFreeQueue");
  EXPECT_DEATH(VornTest::runReportingToStderr([] {
                 LockFreeQueueData::ConsumerGate gate;
                 ASSERT_TRUE(gate.enterConsumer());
                 gate.enterConsumer();
               }),
               VornTest::assertionPattern("oneConsumerAtATime"));
}
#endif

}  // namespace
