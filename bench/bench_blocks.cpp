// A block's step through the S-function protocol: mdlOutputs of a VozizAdevi through its record
// (one load from the record, one test, one virtual call, the multiplication through the two
// pointers the block took at start), beside a direct call, kept out of line, that doubles a
// double through the same two pointers. Target: at most 2 ns more per call, no allocation.
#include <benchmark/benchmark.h>

#include <memory>

#include "blocks/simulink/BlockRoot.h"
#include "blocks/vozizadevi/VozizAdevi.h"
#include "infrastructure/BaseMasterRoot.h"
#include "infrastructure/GlobalRoot.h"
#include "tests/infrastructure/plain_root.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/block_record.h"

namespace {

// A small root of the benchmark's own, so that the block shares it and no fixed port is bound.
class BenchRoot : public VornTest::PlainRoot<BaseMasterRoot> {
 public:
  Status initialize(int) override { return STATUS_SUCCESS; }
  void shutdown() override {}
  Service* getServiceInstance(const String&) override { return nullptr; }
  const Services* getServices() const override { return nullptr; }
  Services* getServices() override { return nullptr; }
};

__attribute__((noinline)) void doubleThrough(const double* input, double* output) { output[0] = 2.0 * input[0]; }

// One VozizAdevi in a model of its own, started.
struct Model {
  Model() : root(BaseGlobalRoot::initializeAs<TypedGlobalRoot<BenchRoot>>()) {
    VornTest::BlockSpec spec;
    spec.entry = &VozizAdevi;
    spec.inputs = {{1, SS_DOUBLE}};
    spec.outputs = {{1, SS_DOUBLE}};
    block = std::make_unique<VornTest::BlockRecord>(model, spec);
    block->registerBlock();
    block->initializeSizes();
    block->bindStorage();
    block->initializeSampleTimes();
    block->start();
    block->input()[0] = 1.25;
  }
  ~Model() {
    block->terminate();
    block.reset();
    root = nullptr;
  }

  Vorn::SharedPtr<BaseGlobalRoot> root;
  VornTest::ModelRecord model;
  std::unique_ptr<VornTest::BlockRecord> block;
};

void countAllocations(benchmark::State& state, uint64_t before) {
  state.counters["allocs/call"] = benchmark::Counter(static_cast<double>(VornTest::allocationCount() - before),
                                                     benchmark::Counter::kAvgIterations);
}

void BM_VozizAdeviOutputsThroughItsRecord(benchmark::State& state) {
  Model m;
  SimStruct* S = m.block->S();
  void (*const outputs)(SimStruct*, int_T) = S->modelMethods.sFcn.mdlOutputs;
  const uint64_t before = VornTest::allocationCount();
  for (auto _ : state) {
    outputs(S, 0);
    benchmark::ClobberMemory();
  }
  countAllocations(state, before);
  if (m.block->output()[0] != 2.5) state.SkipWithError("the block did not double its input");
}
BENCHMARK(BM_VozizAdeviOutputsThroughItsRecord);

void BM_DirectCallThroughTheSamePointers(benchmark::State& state) {
  Model m;
  const double* input = m.block->input();
  double* output = m.block->output();
  const uint64_t before = VornTest::allocationCount();
  for (auto _ : state) {
    doubleThrough(input, output);
    benchmark::ClobberMemory();
  }
  countAllocations(state, before);
  if (output[0] != 2.5) state.SkipWithError("the direct call did not double its input");
}
BENCHMARK(BM_DirectCallThroughTheSamePointers);

}  // namespace
