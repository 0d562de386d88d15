// Lock-free queues: a push and pop pair on one thread (plain and real-time queue, and a
// mutex-protected std::deque beside them), and the throughput of four producers and one
// consumer, measured in the same run for the lock-free queue, the mutex deque and
// boost::lockfree::queue (the counters "lockfree_over_mutex" and "lockfree_over_boost" are the
// ratios of their items per second; targets at least 1 and at least 1/1.5).
#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/lockfree/queue.hpp>
#include <chrono>
#include <deque>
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

// Four producers push kPerProducer values each while this thread pops them all; seconds taken.
template <class Queue>
double runBurst() {
  Queue queue;
  std::atomic<bool> go{false};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&] {
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      for (U64 i = 0; i < kPerProducer; ++i) queue.pushItem(i);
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
  return std::chrono::duration<double>(end - start).count();
}

void BM_MpscFourProducers(benchmark::State& state) {
  double lockFreeSeconds = 0;
  double mutexSeconds = 0;
  double boostSeconds = 0;
  for (auto _ : state) {
    const double lockFree = runBurst<LockFreeQueue<U64>>();
    mutexSeconds += runBurst<MutexDeque>();
    boostSeconds += runBurst<BoostQueue>();
    lockFreeSeconds += lockFree;
    state.SetIterationTime(lockFree);
  }
  const double items = static_cast<double>(state.iterations()) * kProducers * kPerProducer;
  state.SetItemsProcessed(static_cast<int64_t>(items));
  state.counters["lockfree_items_per_s"] = items / lockFreeSeconds;
  state.counters["mutex_deque_items_per_s"] = items / mutexSeconds;
  state.counters["boost_items_per_s"] = items / boostSeconds;
  state.counters["lockfree_over_mutex"] = mutexSeconds / lockFreeSeconds;
  state.counters["lockfree_over_boost"] = boostSeconds / lockFreeSeconds;
}
BENCHMARK(BM_MpscFourProducers)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
