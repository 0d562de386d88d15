// Grouped dispatch of the I/O callback registry: 8 callbacks in 4 sample-time groups, the shape
// of a model with a few synchronised I/O blocks on several rates. One iteration dispatches every
// group once, as a step where all four rates are due.
#include <benchmark/benchmark.h>

#include "runtime/callbacks.h"

namespace {

void count(void* counter) { ++*static_cast<int*>(counter); }

void BM_GroupedDispatch8In4Groups(benchmark::State& state) {
  VornCallbacks_Reset();
  static int counter = 0;
  const double rates[] = {0.0, 0.001, 0.002, 0.004};
  for (double rate : rates) {
    Register_CB_PreExecute(&counter, count, 20, rate);
    Register_CB_PreExecute(&counter, count, 10, rate);
  }
  for (auto _ : state) {
    for (double rate : rates) CB_VornPreExecute(rate);
    benchmark::DoNotOptimize(counter);
  }
  state.counters["callbacks/iteration"] = 8;
  VornCallbacks_Reset();
}
BENCHMARK(BM_GroupedDispatch8In4Groups);

void BM_DispatchOfAnUnmatchedRate(benchmark::State& state) {
  VornCallbacks_Reset();
  static int counter = 0;
  for (double rate : {0.0, 0.001, 0.002, 0.004}) Register_CB_PreExecute(&counter, count, 10, rate);
  for (auto _ : state) {
    CB_VornPreExecute(0.003);
    benchmark::DoNotOptimize(counter);
  }
  VornCallbacks_Reset();
}
BENCHMARK(BM_DispatchOfAnUnmatchedRate);

}  // namespace
