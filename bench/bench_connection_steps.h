// What the typed connection benchmarks share: an exchanger that only holds the output group the
// connections join, connection points over plain memory, and the timed loop with its counters
// (ns_per_element, allocations per step).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "exchange/datapoints/ConnectionPoint.h"
#include "numeric/LargeArray.h"
#include "exchange/exchangers/SyncExchanger.h"
#include "tests/support/alloc_counter.h"

namespace VornBench {

class NoOpExchanger : public Vorn::SyncExchanger {
 public:
  NoOpExchanger() : Vorn::SyncExchanger(Vorn::ExchangerId()) {}
};

// A point of type Shape at address (count elements for a run).
template <class Shape>
Vorn::ConnectionPoint pointOf(void* address, int count) {
  return Vorn::ConnectionPoint(Vorn::DataPoint::QueryResult(Instance(address, DescriptorHelper<Shape>::getDescriptor()), nullptr,
                                                            Vorn::SharedPtr<Vorn::DataPoint::ExtraData>(), count),
                               false, 0, 0);
}

// A run of count elements of T at values.
template <class T>
Vorn::ConnectionPoint runOf(T* values, int count) {
  return pointOf<Vorn::LargeArray<T>>(static_cast<void*>(values), count);
}

// The counters of perStep elements a step.
inline void reportElements(benchmark::State& state, uint64_t allocations, int perStep) {
  const double elements = static_cast<double>(state.iterations()) * perStep;
  state.counters["ns_per_element"] = benchmark::Counter(elements * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocations_per_step"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(elements));
}

// Times step, which writes perStep elements at target; one step before the loop warms it up and
// makes what it allocates once.
template <class Step>
void measureSteps(benchmark::State& state, void* target, int perStep, Step&& step) {
  step();
  const uint64_t before = VornTest::allocationCount();
  for (auto _ : state) {
    step();
    benchmark::DoNotOptimize(target);
    benchmark::ClobberMemory();
  }
  reportElements(state, VornTest::allocationCount() - before, perStep);
}

}  // namespace VornBench
