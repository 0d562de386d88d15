// A memory source of doubles on one thread: kBatch step updates, then one fillUserBuffer that
// takes them all as doubles; beside it the floor, a plain array ring of the same capacity
// written and then copied out into a vector of the same records. "ns_per_sample" is the
// iteration time over the batch; "step_allocations" counts the heap allocations of the updates
// alone (the reader's fill may allocate, the step may not). BM_MemorySourceUpdate times update
// by itself on a buffer that gives up its oldest sample at every step.
#include <benchmark/benchmark.h>

#include <vector>

#include "infrastructure/acquisition/MemorySource.h"
#include "bench/plain_ring_copy.h"
#include "tests/support/alloc_counter.h"

namespace {

constexpr int kBatch = 1024;

void BM_MemorySourceUpdateAndFill(benchmark::State& state) {
  double signal = 0.0;
  Vorn::MemorySource<double> source(&signal);
  (void)source.setCapacity(kBatch);
  unsigned long long time = 0;
  uint64_t stepAllocations = 0;
  for (auto _ : state) {
    const uint64_t before = VornTest::allocationCount();
    for (int i = 0; i < kBatch; ++i) {
      signal += 1.0;
      (void)source.update(++time);
    }
    stepAllocations += VornTest::allocationCount() - before;
    (void)source.fillUserBuffer();
    benchmark::DoNotOptimize(source.userBuffer.getBackItem().value);
  }
  state.counters["ns_per_sample"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBatch,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["step_allocations"] = static_cast<double>(stepAllocations);
}
BENCHMARK(BM_MemorySourceUpdateAndFill);

void BM_PlainRingCopy(benchmark::State& state) { VornBench::plainRingCopy(state, kBatch); }
BENCHMARK(BM_PlainRingCopy);

void BM_MemorySourceUpdate(benchmark::State& state) {
  double signal = 1.0;
  Vorn::MemorySource<double> source(&signal);
  (void)source.setCapacity(64);
  unsigned long long time = 0;
  const uint64_t before = VornTest::allocationCount();
  for (auto _ : state) benchmark::DoNotOptimize(source.update(++time));
  state.counters["step_allocations"] = static_cast<double>(VornTest::allocationCount() - before);
}
BENCHMARK(BM_MemorySourceUpdate);

}  // namespace
