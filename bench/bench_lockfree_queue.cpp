// Lock-free queues: a push and pop pair on one thread (plain and real-time queue, and a
// mutex-protected std::deque beside them), and the throughput of four producers and one
// consumer, measured in the same run for the lock-free queue, the mutex deque and
// boost::lockfree::queue (the counters "lockfree_over_mutex" and "lockfree_over_boost" are the
// ratios of their items per second; targets at least 1 and at least 1/1.5). The "*_drain_share"
// counters tell which side limits a queue: the share of the burst the consumer still spends
// popping after the last producer has finished (near 0: the producers limit; large: the consumer).
// "ticket_floor_items_per_s" is what producers alone reach that draw a ticket from one shared
// counter and write its slot: the bound of any queue ordered that way.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <boost/lockfree/queue.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/system/LockFreeQueue.h"

namespace {

constexpr int kProducers = 4;
constexpr U64 kPerProducer = 250000;

void BM_LockFreeQueuePushPop(benchmark::State& state) {
  LockFreeQueue<U64> queue;
  U64 value = 0;
  for (auto _ : state) {
    queue.pushItem(value);
    queue.popItem(value);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_LockFreeQueuePushPop);

void BM_LockFreeQueueRTPushPop(benchmark::State& state) {
  LockFreeQueueRT<U64> queue;
  (void)queue.setCapacity(1024);
  U64 value = 0;
  for (auto _ : state) {
    queue.pushItem(value);
    queue.popItem(value);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_LockFreeQueueRTPushPop);

struct MutexDeque {
  bool pushItem(U64 value) {
    std::lock_guard<std::mutex> lock(mutex);
    items.push_back(value);
    return true;
  }
  bool popItem(U64& value) {
    std::lock_guard<std::mutex> lock(mutex);
    if (items.empty()) return false;
    value = items.front();
    items.pop_front();
    return true;
  }
  std::mutex mutex;
  std::deque<U64> items;
};

void BM_MutexDequePushPop(benchmark::State& state) {
  MutexDeque queue;
  U64 value = 0;
  for (auto _ : state) {
    queue.pushItem(value);
    queue.popItem(value);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_MutexDequePushPop);

// The peer lock-free queue: many producers, many consumers, nodes from a free list that grows.
struct BoostQueue {
  bool pushItem(U64 value) { return items.push(value); }
  bool popItem(U64& value) { return items.pop(value); }
  boost::lockfree::queue<U64> items{1024};
};

// The time a burst took, and the part of it after the last producer had pushed its last value.
struct Burst {
  double seconds = 0;
  double drainSeconds = 0;
};

// Four producers push kPerProducer values each while this thread pops them all.
template <class Queue>
Burst runBurst() {
  Queue queue;
  std::atomic<bool> go{false};
  std::vector<std::chrono::steady_clock::time_point> finished(kProducers);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      for (U64 i = 0; i < kPerProducer; ++i) queue.pushItem(i);
      finished[p] = std::chrono::steady_clock::now();
    });
  }
  const auto start = std::chrono::steady_clock::now();
  go.store(true, std::memory_order_release);
  U64 value = 0;
  U64 received = 0;
  while (received < kProducers * kPerProducer) {
    if (queue.popItem(value)) ++received;
  }
  const auto end = std::chrono::steady_clock::now();
  for (std::thread& producer : producers) producer.join();
  auto lastPush = start;
  for (const auto& when : finished) lastPush = std::max(lastPush, when);
  return {std::chrono::duration<double>(end - start).count(),
          std::chrono::duration<double>(end - std::min(end, lastPush)).count()};
}

// The least a queue that orders its values by one shared word does per value: four producers
// draw tickets from one counter and each writes a word into its ticket's slot, nobody pops.
struct TicketFloor {
  bool pushItem(U64 value) {
    const U64 ticket = tickets.fetch_add(1, std::memory_order_acq_rel);
    slots[ticket % kSlots].store(value, std::memory_order_release);
    return true;
  }
  static constexpr U64 kSlots = 1 << 16;
  alignas(128) std::atomic<U64> tickets{0};
  alignas(128) std::atomic<U64> slots[kSlots] = {};
};

double runTicketFloor() {
  auto floor = std::make_unique<TicketFloor>();
  std::atomic<bool> go{false};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&] {
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      for (U64 i = 0; i < kPerProducer; ++i) floor->pushItem(i);
    });
  }
  const auto start = std::chrono::steady_clock::now();
  go.store(true, std::memory_order_release);
  for (std::thread& producer : producers) producer.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_MpscFourProducers(benchmark::State& state) {
  Burst lockFreeTotal;
  Burst mutexTotal;
  Burst boostTotal;
  double floorSeconds = 0;
  auto add = [](Burst& total, const Burst& burst) {
    total.seconds += burst.seconds;
    total.drainSeconds += burst.drainSeconds;
  };
  for (auto _ : state) {
    const Burst lockFree = runBurst<LockFreeQueue<U64>>();
    add(mutexTotal, runBurst<MutexDeque>());
    add(boostTotal, runBurst<BoostQueue>());
    floorSeconds += runTicketFloor();
    add(lockFreeTotal, lockFree);
    state.SetIterationTime(lockFree.seconds);
  }
  const double items = static_cast<double>(state.iterations()) * kProducers * kPerProducer;
  state.SetItemsProcessed(static_cast<int64_t>(items));
  state.counters["lockfree_items_per_s"] = items / lockFreeTotal.seconds;
  state.counters["mutex_deque_items_per_s"] = items / mutexTotal.seconds;
  state.counters["boost_items_per_s"] = items / boostTotal.seconds;
  state.counters["lockfree_over_mutex"] = mutexTotal.seconds / lockFreeTotal.seconds;
  state.counters["lockfree_over_boost"] = boostTotal.seconds / lockFreeTotal.seconds;
  state.counters["ticket_floor_items_per_s"] = items / floorSeconds;
  state.counters["lockfree_drain_share"] = lockFreeTotal.drainSeconds / lockFreeTotal.seconds;
  state.counters["mutex_deque_drain_share"] = mutexTotal.drainSeconds / mutexTotal.seconds;
  state.counters["boost_drain_share"] = boostTotal.drainSeconds / boostTotal.seconds;
}
BENCHMARK(BM_MpscFourProducers)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
