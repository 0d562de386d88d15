// A VnConnect block's step in pass-through (flow BOTH, feedthrough ENABLED, one double): its
// mdlOutputs through the record (one load from the record, one test, the virtual output, one
// acquire load of the slot, the indirect call, the copy of 8 bytes), beside a direct memcpy of
// the same 8 bytes through the same two pointers; and the two timed in turns within one
// benchmark, whose counter extra_ns_per_step is the block's cost beyond the memcpy (target: at
// most 3 ns; the first benchmark counts the step's allocations: none).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_block_model.h"
#include "bench/bench_stats.h"
#include "blocks/vn_connect/VnConnect.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/block_record.h"

namespace {

// One two-way VnConnect of one double in a model of its own, started (a pass-through).
struct Model : VornBench::BlockModel<VornBench::BareRoot> {
  Model() {
    publishRoot();
    VornTest::BlockSpec spec;
    spec.entry = &VnConnect;
    spec.name = "VnConnect";
    spec.path = "bench_model/VnConnect";
    spec.parameters = {VornTest::BlockRecord::text("bench"), VornTest::BlockRecord::real(3),
                       VornTest::BlockRecord::real(1), VornTest::BlockRecord::real(1),
                       VornTest::BlockRecord::real(0.001)};
    spec.inputs = {{1, SS_DOUBLE}};
    spec.outputs = {{1, SS_DOUBLE}};
    start(spec);
    block->input()[0] = 1.25;
    outputs = block->S()->modelMethods.sFcn.mdlOutputs;
  }
  bool ready() const { return block->modelError() == nullptr; }
  void output() { outputs(block->S(), 0); }

  void (*outputs)(SimStruct*, int_T) = nullptr;
};

void countAllocations(benchmark::State& state, uint64_t before) {
  state.counters["allocs/call"] = benchmark::Counter(static_cast<double>(VornTest::allocationCount() - before),
                                                     benchmark::Counter::kAvgIterations);
}

void BM_VnConnectPassThroughThroughItsRecord(benchmark::State& state) {
  Model m;
  if (!m.ready()) return state.SkipWithError(m.block->modelError());
  const uint64_t before = VornTest::allocationCount();
  for (auto _ : state) {
    m.output();
    benchmark::ClobberMemory();
  }
  countAllocations(state, before);
  if (m.block->output()[0] != 1.25) state.SkipWithError("nothing passed through");
}
BENCHMARK(BM_VnConnectPassThroughThroughItsRecord);

void BM_MemcpyOfTheSame8Bytes(benchmark::State& state) {
  Model m;
  const double* input = m.block->input();
  double* output = m.block->output();
  const uint64_t before = VornTest::allocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(input);
    benchmark::DoNotOptimize(output);
    std::memcpy(output, input, sizeof(double));
    benchmark::ClobberMemory();
  }
  countAllocations(state, before);
}
BENCHMARK(BM_MemcpyOfTheSame8Bytes);

// Batches of the block's step and of the bare memcpy in turns, so that both see the same
// machine; the counter is the median of the block's time beyond the memcpy, per step.
void BM_VnConnectCostBeyondTheCopy(benchmark::State& state) {
  constexpr int kBatch = 1000;
  Model m;
  if (!m.ready()) return state.SkipWithError(m.block->modelError());
  const double* input = m.block->input();
  double* output = m.block->output();
  std::vector<double> extra;  // grows between the timed batches
  for (auto _ : state) {
    const uint64_t start = VornBench::monotonicNs();
    for (int i = 0; i < kBatch; ++i) {
      m.output();
      benchmark::ClobberMemory();
    }
    const uint64_t middle = VornBench::monotonicNs();
    for (int i = 0; i < kBatch; ++i) {
      benchmark::DoNotOptimize(input);
      benchmark::DoNotOptimize(output);
      std::memcpy(output, input, sizeof(double));
      benchmark::ClobberMemory();
    }
    const uint64_t end = VornBench::monotonicNs();
    extra.push_back((static_cast<double>(middle - start) - static_cast<double>(end - middle)) / kBatch);
  }
  state.counters["extra_ns_per_step"] = VornBench::percentiles(extra).p50;
}
BENCHMARK(BM_VnConnectCostBeyondTheCopy);

}  // namespace
