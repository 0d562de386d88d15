// The deferred queue processor: the cost of one enqueue from 1 and from 4 producer threads
// while its executor drains, beside a fixed-capacity boost::lockfree::queue<void*> drained by
// a thread of its own, in the same run (rounds alternate, so both meet the same machine); and
// the executor's drain rate.
//
// Each round, every producer enqueues kPerRound items (at most 800 pending in all, below the
// 1024 nodes: no round displaces anything), timed in batches of kBatch; the round ends when the
// consumer has taken everything. Counters: p50 and p99 ns per enqueue of each queue, their
// ratio, and the heap allocations made during the processor's enqueues.
#include <benchmark/benchmark.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <thread>
#include <vector>

#include <boost/lockfree/queue.hpp>

#include "bench/bench_stats.h"
#include "infrastructure/processing/DeferredQueueProcessor.h"
#include "tests/support/alloc_counter.h"

namespace {

constexpr int kPerRound = 200;
constexpr int kBatch = 20;
constexpr int kRounds = 300;
constexpr auto kDrainWait = std::chrono::seconds(10);

class CountingProcessor : public Vorn::DeferredQueueProcessor {
 public:
  ~CountingProcessor() override {
    held.store(false);
    stopExecutor();
  }
  Status isValidItem(const Vorn::ProcessingItem*) override { return STATUS_SUCCESS; }
  Status processItem(Vorn::ProcessingItem* item) override {
    if (item == &blocker) {
      const auto until = std::chrono::steady_clock::now() + kDrainWait;
      while (held.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    }
    const uint64_t count = processed.fetch_add(1, std::memory_order_relaxed) + 1;
    if (count == target.load(std::memory_order_relaxed)) lastNs.store(VornBench::monotonicNs(), std::memory_order_release);
    return STATUS_SUCCESS;
  }
  Vorn::ProcessingItem blocker;
  std::atomic<bool> held{false};
  std::atomic<uint64_t> processed{0};
  std::atomic<uint64_t> target{0};
  std::atomic<uint64_t> lastNs{0};
};

struct DeferredSink {
  bool push(Vorn::ProcessingItem* item) { return processor.enqueue(item) == STATUS_SUCCESS; }
  uint64_t consumed() const { return processor.processed.load(std::memory_order_relaxed); }
  CountingProcessor processor;
};

struct BoostSink {
  BoostSink() : consumer([this] {
      void* item = nullptr;
      while (!closing.load(std::memory_order_relaxed)) {
        if (queue.pop(item)) {
          taken.fetch_add(1, std::memory_order_relaxed);
        } else {
          std::this_thread::yield();
        }
      }
    }) {}
  ~BoostSink() {
    closing.store(true);
    consumer.join();
  }
  bool push(Vorn::ProcessingItem* item) { return queue.push(item); }
  uint64_t consumed() const { return taken.load(std::memory_order_relaxed); }

  boost::lockfree::queue<void*, boost::lockfree::capacity<1024>> queue;
  std::atomic<uint64_t> taken{0};
  std::atomic<bool> closing{false};
  std::thread consumer;
};

// Producer threads kept for the whole run; each round they enqueue into the sink the main
// thread names, recording ns per enqueue of every batch.
class Producers {
 public:
  explicit Producers(int count)
      : mCount(count), mStart(count + 1), mEnd(count + 1), mSamples(static_cast<size_t>(count)), mItems(static_cast<size_t>(count)) {
    for (int p = 0; p < count; ++p) mThreads.emplace_back([this, p] { loop(p); });
  }
  ~Producers() {
    mQuit = true;
    mStart.arrive_and_wait();
    for (std::thread& thread : mThreads) thread.join();
  }

  // One round into sink; false when the consumer did not take everything in time.
  template <class Sink>
  bool round(Sink& sink, std::vector<double>& samples, uint64_t& allocations) {
    const uint64_t expected = sink.consumed() + static_cast<uint64_t>(mCount) * kPerRound;
    mPush = [](void* target, Vorn::ProcessingItem* item) { return static_cast<Sink*>(target)->push(item); };
    mTarget = &sink;
    const uint64_t before = VornTest::allocationCount();
    mStart.arrive_and_wait();
    mEnd.arrive_and_wait();
    allocations += VornTest::allocationCount() - before;
    for (std::vector<double>& each : mSamples) {
      samples.insert(samples.end(), each.begin(), each.end());
      each.clear();
    }
    const auto until = std::chrono::steady_clock::now() + kDrainWait;
    while (sink.consumed() < expected) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::yield();
    }
    return true;
  }

 private:
  void loop(int p) {
    mSamples[p].reserve(kPerRound / kBatch);  // emptied by the main thread every round
    for (;;) {
      mStart.arrive_and_wait();
      if (mQuit) return;
      for (int b = 0; b < kPerRound / kBatch; ++b) {
        const uint64_t start = VornBench::monotonicNs();
        for (int i = 0; i < kBatch; ++i) mPush(mTarget, &mItems[p]);
        mSamples[p].push_back(static_cast<double>(VornBench::monotonicNs() - start) / kBatch);
      }
      mEnd.arrive_and_wait();
    }
  }

  int mCount;
  std::barrier<> mStart;
  std::barrier<> mEnd;
  std::vector<std::vector<double>> mSamples;
  std::vector<Vorn::ProcessingItem> mItems;
  std::vector<std::thread> mThreads;
  bool (*mPush)(void*, Vorn::ProcessingItem*) = nullptr;
  void* mTarget = nullptr;
  bool mQuit = false;
};

void BM_EnqueueBesideBoost(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  std::vector<double> deferred;
  std::vector<double> boost;
  uint64_t deferredAllocations = 0;
  uint64_t boostAllocations = 0;
  for (auto _ : state) {
    DeferredSink deferredSink;
    BoostSink boostSink;
    Producers threads(producers);
    // A first round each, uncounted: the threads' own start-up (their wait lists, sample
    // buffers) allocates once.
    std::vector<double> warmUp;
    uint64_t warmUpAllocations = 0;
    if (!threads.round(deferredSink, warmUp, warmUpAllocations) || !threads.round(boostSink, warmUp, warmUpAllocations)) {
      state.SkipWithError("a consumer did not keep up within 10 s");
      return;
    }
    for (int r = 0; r < kRounds; ++r) {
      if (!threads.round(deferredSink, deferred, deferredAllocations) ||
          !threads.round(boostSink, boost, boostAllocations)) {
        state.SkipWithError("a consumer did not keep up within 10 s");
        return;
      }
    }
  }
  const VornBench::Percentiles ours = VornBench::percentiles(deferred);
  const VornBench::Percentiles theirs = VornBench::percentiles(boost);
  state.counters["deferred_p50_ns"] = ours.p50;
  state.counters["deferred_p99_ns"] = ours.p99;
  state.counters["boost_p50_ns"] = theirs.p50;
  state.counters["boost_p99_ns"] = theirs.p99;
  state.counters["p50_over_boost"] = ours.p50 / theirs.p50;
  state.counters["deferred_allocations"] = static_cast<double>(deferredAllocations);
}
BENCHMARK(BM_EnqueueBesideBoost)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

// The executor held while 1000 items queue up, then let go: items per second from the release
// to the last item processed.
void BM_ExecutorDrainRate(benchmark::State& state) {
  constexpr int kItems = 1000;
  CountingProcessor processor;
  std::vector<Vorn::ProcessingItem> items(kItems);
  double seconds = 0;
  for (auto _ : state) {
    processor.held.store(true);
    const uint64_t start = processor.processed.load();
    processor.target.store(start + kItems + 1);
    (void)processor.enqueue(&processor.blocker);
    const auto taken = std::chrono::steady_clock::now() + kDrainWait;
    while (processor.items.getCount() != 0) {  // until the executor holds the blocker
      if (std::chrono::steady_clock::now() > taken) {
        state.SkipWithError("the executor did not start within 10 s");
        return;
      }
      std::this_thread::yield();
    }
    for (Vorn::ProcessingItem& item : items) (void)processor.enqueue(&item);
    const uint64_t released = VornBench::monotonicNs();
    processor.held.store(false, std::memory_order_release);
    const auto until = std::chrono::steady_clock::now() + kDrainWait;
    while (processor.lastNs.load(std::memory_order_acquire) < released) {
      if (std::chrono::steady_clock::now() > until) {
        state.SkipWithError("the executor did not drain within 10 s");
        return;
      }
      std::this_thread::yield();
    }
    const double elapsed = static_cast<double>(processor.lastNs.load() - released) * 1e-9;
    seconds += elapsed;
    state.SetIterationTime(elapsed);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kItems);
  state.counters["drain_items_per_s"] = static_cast<double>(state.iterations()) * kItems / seconds;
}
BENCHMARK(BM_ExecutorDrainRate)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
