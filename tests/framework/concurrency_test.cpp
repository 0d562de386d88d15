// The framework's thread-shared containers under real contention (run under the thread
// sanitizer too): lock-free queues with many producers and one consumer, weak pointers locked
// while the last strong reference goes, the lazy count block, and the thread-safe ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/system/CircularQueue.h"
#include "framework/system/LockFreeQueue.h"
#include "framework/system/SharedPtr.h"
#include "platform/base/Lock.h"
#include "platform/base/Memory.h"

namespace {

constexpr int kProducers = 4;

// A value names its producer and its place in that producer's sequence.
U64 encode(U64 producer, U64 sequence) { return (producer << 40) | sequence; }
U64 producerOf(U64 value) { return value >> 40; }
U64 sequenceOf(U64 value) { return value & ((1ull << 40) - 1); }

void waitUntil(const std::atomic<bool>& flag) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!flag.load(std::memory_order_acquire)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "a thread did not get going";
    std::this_thread::yield();
  }
}

// Pops every value of producers x perProducer encoded values (producers numbered from first on),
// each exactly the next one expected of its producer: in order per producer and nothing twice.
void popInEachProducersOrder(LockFreeQueue<U64>& queue, int producers, U64 perProducer, U64 first = 0) {
  std::vector<U64> nextExpected(producers, 0);
  U64 received = 0;
  U64 value = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  while (received < static_cast<U64>(producers) * perProducer) {
    if (!queue.popItem(value)) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << received << " values received";
      std::this_thread::yield();
      continue;
    }
    ASSERT_GE(producerOf(value), first) << "a value of another queue";
    const U64 producer = producerOf(value) - first;
    ASSERT_LT(producer, static_cast<U64>(producers)) << "a value of another queue";
    ASSERT_EQ(sequenceOf(value), nextExpected[producer]) << "producer " << producer;
    ++nextExpected[producer];
    ++received;
  }
}

TEST(LockFreeQueueConcurrency, EveryValueOnceInEachProducersOrder) {
  constexpr U64 kPerProducer = 1000000;
  LockFreeQueue<U64> queue;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      ready.fetch_add(1);
      waitUntil(go);
      for (U64 i = 0; i < kPerProducer; ++i) {
        // Bounded memory: a producer far ahead of the consumer lets it catch up.
        while (queue.getCount() > 100000) std::this_thread::yield();
        ASSERT_TRUE(queue.pushItem(encode(p, i)));
      }
    });
  }
  while (ready.load() < kProducers) std::this_thread::yield();
  go.store(true, std::memory_order_release);

  popInEachProducersOrder(queue, kProducers, kPerProducer);
  for (std::thread& producer : producers) producer.join();
  U64 value = 0;
  EXPECT_FALSE(queue.popItem(value));
  EXPECT_EQ(queue.getCount(), 0);
}

TEST(LockFreeQueueConcurrency, PushesThatTakeTurnsUnderALockArriveInThatOrder) {
  // The sync exchanger manager's producers: each push returns before the next one starts, so
  // the values must come out in exactly that order.
  constexpr U64 kValues = 400000;
  LockFreeQueue<U64> queue;
  std::mutex turn;
  U64 next = 0;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&] {
      for (;;) {
        std::lock_guard<std::mutex> hold(turn);
        if (next == kValues) return;
        ASSERT_TRUE(queue.pushItem(next));
        ++next;
      }
    });
  }
  U64 expected = 0;
  U64 value = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  while (expected < kValues) {
    if (!queue.popItem(value)) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << expected << " values received";
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(value, expected);
    ++expected;
  }
  for (std::thread& producer : producers) producer.join();
  EXPECT_TRUE(queue.isEmpty());
}

TEST(LockFreeQueueConcurrency, ProducersStoppedHalfWayHoldUpOnlyTheValuesBehindThem) {
  // Far more producers than processors, each giving its processor away often: many stop half-way
  // through a push and resume after the consumer has taken and freed the nodes they last saw.
  // Nothing may be lost, doubled or reordered per producer.
  constexpr int kMany = 16;
  constexpr U64 kPerProducer = 20000;
  LockFreeQueue<U64> queue;
  std::vector<std::thread> producers;
  for (int p = 0; p < kMany; ++p) {
    producers.emplace_back([&, p] {
      for (U64 i = 0; i < kPerProducer; ++i) {
        while (queue.getCount() > 2000) std::this_thread::yield();
        ASSERT_TRUE(queue.pushItem(encode(p, i)));
        if (i % 7 == static_cast<U64>(p % 7)) std::this_thread::yield();
      }
    });
  }
  popInEachProducersOrder(queue, kMany, kPerProducer);
  for (std::thread& producer : producers) producer.join();
  U64 value = 0;
  EXPECT_FALSE(queue.popItem(value));
  EXPECT_EQ(queue.getCount(), 0);
}

TEST(LockFreeQueueConcurrency, QueuesOfOneNodeTypeShareSlotSegmentsWithoutMixingTheirValues) {
  // The queues of one node type take their slot segments from one store and give them back once
  // passed: producers stopped half-way still hold the index of a segment that may since serve
  // the other queue. Each queue's values must stay its own, in order, nothing lost or doubled.
  constexpr int kPerQueue = 8;
  constexpr U64 kPerProducer = 20000;
  LockFreeQueue<U64> queues[2];
  std::vector<std::thread> threads;
  for (int q = 0; q < 2; ++q) {
    for (int p = 0; p < kPerQueue; ++p) {
      threads.emplace_back([&, q, p] {
        LockFreeQueue<U64>& queue = queues[q];
        const U64 producer = static_cast<U64>(q * kPerQueue + p);
        for (U64 i = 0; i < kPerProducer; ++i) {
          // Each queue's backlog rises and falls on its own, so segments pass between them.
          while (queue.getCount() > (q == 0 ? 700 : 3000)) std::this_thread::yield();
          ASSERT_TRUE(queue.pushItem(encode(producer, i)));
          if (i % 5 == producer % 5) std::this_thread::yield();
        }
      });
    }
  }
  std::thread other([&] { popInEachProducersOrder(queues[1], kPerQueue, kPerProducer, kPerQueue); });
  popInEachProducersOrder(queues[0], kPerQueue, kPerProducer);
  other.join();
  for (std::thread& thread : threads) thread.join();
  for (LockFreeQueue<U64>& queue : queues) {
    U64 value = 0;
    EXPECT_FALSE(queue.popItem(value));
    EXPECT_EQ(queue.getCount(), 0);
  }
}

TEST(LockFreeQueueConcurrency, RealTimeQueueDropsOnlyOldValuesAndLosesNoNode) {
  constexpr U64 kPerProducer = 200000;
  constexpr int kCapacity = 64;
  LockFreeQueueRT<U64> queue;
  ASSERT_EQ(queue.setCapacity(kCapacity), STATUS_SUCCESS);
  std::atomic<int> running{kProducers};
  std::atomic<U64> refused{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (U64 i = 0; i < kPerProducer; ++i) {
        if (!queue.pushItem(encode(p, i))) refused.fetch_add(1);
      }
      running.fetch_sub(1);
    });
  }
  // Values may be dropped (pool empty) but never duplicated or reordered per producer.
  std::vector<U64> lastSeen(kProducers, 0);
  std::vector<bool> seenAny(kProducers, false);
  U64 received = 0;
  U64 value = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  for (;;) {
    const bool finished = running.load() == 0;
    if (queue.popItem(value)) {
      const U64 producer = producerOf(value);
      ASSERT_LT(producer, static_cast<U64>(kProducers));
      ASSERT_LT(sequenceOf(value), kPerProducer);
      if (seenAny[producer]) {
        ASSERT_GT(sequenceOf(value), lastSeen[producer]);
      }
      seenAny[producer] = true;
      lastSeen[producer] = sequenceOf(value);
      ++received;
      continue;
    }
    if (finished && queue.getCount() == 0) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::yield();
  }
  for (std::thread& producer : producers) producer.join();
  EXPECT_GT(received, 0u);
  EXPECT_EQ(queue.getCount(), 0);
  // Every node is back in the pool: none lost, none handed out twice.
  EXPECT_EQ(queue.getFreeCount(), kCapacity);
  EXPECT_LT(refused.load(), static_cast<U64>(kProducers) * kPerProducer);
}

TEST(LockFreeQueueConcurrency, FreeNodesTakenAndReturnedByManyThreadsAreNeitherLostNorShared) {
  // Few nodes and many takers: the returned chain is moved over all the time, often while other
  // takers find both stacks empty. Each node is held by one thread at a time, and all come back.
  constexpr int kNodes = 8;
  constexpr int kRounds = 50000;
  struct Token {
    int value;
  };  // a node type of its own
  LockFreeQueueData::NodeArena& arena = LockFreeQueue<Token>::getArena();
  LockFreeQueueData::FreeList pool(arena);
  std::vector<U32> nodes;
  for (int i = 0; i < kNodes; ++i) {
    nodes.push_back(arena.allocate());
    ASSERT_NE(nodes.back(), LockFreeQueueData::kNoNode);
    pool.push(nodes.back());
  }
  const U32 highest = *std::max_element(nodes.begin(), nodes.end());
  std::vector<std::atomic<int>> holders(highest + 1);
  std::atomic<bool> shared{false};
  std::atomic<U64> missed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kProducers; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const U32 node = pool.pop();
        if (node == LockFreeQueueData::kNoNode) {
          missed.fetch_add(1);  // every node was held or on its way over at that moment
          continue;
        }
        if (holders[node].exchange(t + 1) != 0) shared.store(true);
        holders[node].store(0);
        pool.push(node);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(shared.load()) << "a node was handed to two threads at once";
  EXPECT_LT(missed.load(), static_cast<U64>(kProducers) * kRounds);
  ASSERT_EQ(pool.getCount(), kNodes);
  std::vector<U32> back;
  for (U32 node = pool.pop(); node != LockFreeQueueData::kNoNode; node = pool.pop()) back.push_back(node);
  EXPECT_TRUE(pool.isEmpty());
  EXPECT_EQ(pool.getCount(), 0);
  std::sort(back.begin(), back.end());
  std::sort(nodes.begin(), nodes.end());
  EXPECT_EQ(back, nodes);
  for (U32 node : back) arena.release(node);
}

TEST(LockFreeQueueConcurrency, NodeHandOverBetweenTwoQueues) {
  // Producers queue commands; a stepping thread moves each node to the clean-up queue after
  // running it; producers reclaim from there (one at a time, as under their lock).
  constexpr int kCommands = 100000;
  LockFreeQueue<U64> pending;
  LockFreeQueue<U64> done;
  Lock producersLock;
  std::atomic<bool> stop{false};
  std::atomic<U64> executedSum{0};
  std::thread stepper([&] {
    LockFreeQueue<U64>::Node* node = nullptr;
    while (!stop.load(std::memory_order_acquire) || !pending.isEmpty()) {
      while (pending.dequeue(node)) {
        executedSum.fetch_add(node->data.value, std::memory_order_relaxed);
        done.enqueue(node);
      }
      std::this_thread::yield();
    }
  });
  std::atomic<U64> reclaimed{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      U64 value = 0;
      for (int i = 0; i < kCommands; ++i) {
        EXPECT_EQ(producersLock.acquire(-1), STATUS_SUCCESS);
        while (done.popItem(value)) reclaimed.fetch_add(1, std::memory_order_relaxed);
        pending.pushItem(static_cast<U64>(p + 1));
        producersLock.release();
      }
    });
  }
  for (std::thread& producer : producers) producer.join();
  stop.store(true, std::memory_order_release);
  stepper.join();
  U64 value = 0;
  while (done.popItem(value)) reclaimed.fetch_add(1);
  EXPECT_EQ(reclaimed.load(), static_cast<U64>(kProducers) * kCommands);
  EXPECT_EQ(executedSum.load(), static_cast<U64>(kCommands) * (1 + 2 + 3 + 4));
}

struct Watched : Vorn::RefCounted {
  explicit Watched(std::atomic<int>* deleted) : deleted(deleted) {}
  ~Watched() override {
    alive.store(0);
    deleted->fetch_add(1);
  }
  std::atomic<int> alive{1};
  std::atomic<int>* deleted;
};

TEST(SharedPtrConcurrency, LockRacingTheLastReleaseGivesValidOrNull) {
  constexpr int kRounds = 20000;
  std::atomic<int> deleted{0};
  std::atomic<int> round{-1};
  std::atomic<int> lockerDone{-1};
  Vorn::WeakPtr<Watched> weak;  // written by the main thread before each round starts
  int valid = 0;
  int empty = 0;
  std::thread locker([&] {
    for (int r = 0; r < kRounds; ++r) {
      while (round.load(std::memory_order_acquire) < r) std::this_thread::yield();
      {
        Vorn::WeakPtr<Watched> mine = weak;
        Vorn::SharedPtr<Watched> locked = mine.lock();
        if (locked) {
          EXPECT_EQ(locked->alive.load(), 1);  // it cannot go while we hold it
          ++valid;
        } else {
          EXPECT_TRUE(mine.isEmpty());
          ++empty;
        }
      }  // a reference it got is dropped here: the object goes now at the latest
      lockerDone.store(r, std::memory_order_release);
    }
  });
  for (int r = 0; r < kRounds; ++r) {
    Vorn::SharedPtr<Watched> shared(new Watched(&deleted));
    weak = shared;
    Vorn::WeakPtr<Watched> keep = weak;  // a weak holder on this side too
    round.store(r, std::memory_order_release);
    shared = nullptr;  // the last strong reference, racing the lock
    while (lockerDone.load(std::memory_order_acquire) < r) std::this_thread::yield();
    EXPECT_FALSE(keep.lock());
  }
  locker.join();
  EXPECT_EQ(deleted.load(), kRounds);  // each object deleted exactly once
  EXPECT_EQ(valid + empty, kRounds);
}

// Copies and releases of many threads move the count without its lock while others hold it;
// every thread's last release then races the others' down to zero: the object goes once, after
// the last of them, and a weak pointer locked meanwhile always finds it alive or gone.
TEST(SharedPtrConcurrency, CopiesAndReleasesOfManyThreadsDeleteTheObjectOnceAfterTheLast) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 300;
  constexpr int kCopies = 2000;
  std::atomic<int> deleted{0};
  for (int round = 0; round < kRounds; ++round) {
    Vorn::SharedPtr<Watched> original(new Watched(&deleted));
    Vorn::WeakPtr<Watched> weak(original);
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      Vorn::SharedPtr<Watched> mine = original;
      threads.emplace_back([&ready, &go, &weak, mine]() mutable {
        ready.fetch_add(1);
        waitUntil(go);
        for (int i = 0; i < kCopies; ++i) {
          Vorn::SharedPtr<Watched> copy = mine;
          EXPECT_EQ(copy->alive.load(), 1);
        }
        Vorn::WeakPtr<Watched> probe = weak;
        mine = nullptr;  // this thread's last reference
        Vorn::SharedPtr<Watched> locked = probe.lock();
        if (locked) {
          EXPECT_EQ(locked->alive.load(), 1);
        }
      });
    }
    while (ready.load() < kThreads) std::this_thread::yield();
    original = nullptr;
    go.store(true, std::memory_order_release);
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(deleted.load(), round + 1) << "deleted once, when the last reference went";
    EXPECT_FALSE(weak.lock());
  }
}

TEST(SharedPtrConcurrency, FirstSharesFromManyThreadsMakeOneBlock) {
  constexpr int kThreads = 8;
  constexpr int kObjects = 2000;
  std::atomic<int> deleted{0};
  std::vector<Watched*> objects;
  for (int i = 0; i < kObjects; ++i) objects.push_back(new Watched(&deleted));
  const U64 blocksBefore = Memory::getTagStatistics("RefCounted's Data").allocations;
  std::atomic<bool> go{false};
  std::atomic<bool> release{false};
  std::atomic<int> holding{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      waitUntil(go);
      // Every thread makes the first shared pointers at once; all are held until each thread
      // has its own, so no count falls to zero meanwhile.
      std::vector<Vorn::SharedPtr<Watched>> held;
      for (Watched* object : objects) held.emplace_back(object);
      for (const Vorn::SharedPtr<Watched>& shared : held) {
        Vorn::WeakPtr<Watched> weak(shared);
        EXPECT_TRUE(weak.lock());
      }
      holding.fetch_add(1);
      waitUntil(release);
    });
  }
  go.store(true, std::memory_order_release);
  while (holding.load() < kThreads) std::this_thread::yield();
  std::vector<Vorn::SharedPtr<Watched>> owners(objects.begin(), objects.end());
  release.store(true, std::memory_order_release);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(Memory::getTagStatistics("RefCounted's Data").allocations - blocksBefore, static_cast<U64>(kObjects));
  EXPECT_EQ(deleted.load(), 0);
  for (Watched* object : objects) EXPECT_EQ(object->getRefCountedData()->mReferenceCount, 1);
  owners.clear();
  EXPECT_EQ(deleted.load(), kObjects);
}

TEST(CircularQueueConcurrency, ProducersAndConsumersThroughTheLocks) {
  constexpr int kPerProducer = 50000;
  constexpr int kConsumers = 2;
  ThreadSafeCircularQueue<U64, Lock, Lock> ring(64);
  std::atomic<U64> sum{0};
  std::atomic<U64> count{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i) ASSERT_TRUE(ring.pushItem(encode(p, i), -1));
    });
  }
  const U64 total = static_cast<U64>(kProducers) * kPerProducer;
  for (int c = 0; c < kConsumers; ++c) {
    threads.emplace_back([&] {
      U64 value = 0;
      while (count.load() < total) {
        if (ring.popItem(value, 1000000)) {  // 1 ms, then look whether all have arrived
          sum.fetch_add(sequenceOf(value) + producerOf(value));
          count.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(count.load(), total);
  const U64 perProducer = static_cast<U64>(kPerProducer) * (kPerProducer - 1) / 2;
  EXPECT_EQ(sum.load(), kProducers * perProducer + static_cast<U64>(kPerProducer) * (0 + 1 + 2 + 3));
}

}  // namespace
