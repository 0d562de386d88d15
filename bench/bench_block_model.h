// One block in a model of its own, for the benchmarks of blocks: the model's set-up calls in
// their order (registration, sizes, storage, sample times, start) and, with BlockModel, a root of
// the benchmark's own published around it, so that the block shares that root and no fixed port
// is bound.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "blocks/simulink/BlockRoot.h"
#include "infrastructure/BaseMasterRoot.h"
#include "infrastructure/GlobalRoot.h"
#include "tests/infrastructure/plain_root.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/block_record.h"

namespace VornBench {

// A small root of the benchmark's own without services, so that the block shares it and no
// fixed port is bound.
class BareRoot : public VornTest::PlainRoot<BaseMasterRoot> {
 public:
  Status initialize(int) override { return STATUS_SUCCESS; }
  void shutdown() override {}
  Service* getServiceInstance(const String&) override { return nullptr; }
  const Services* getServices() const override { return nullptr; }
  Services* getServices() override { return nullptr; }
};

// The block of spec in model, registered, sized, bound to its storage, given its sample times
// and started.
inline std::unique_ptr<VornTest::BlockRecord> startedBlock(VornTest::ModelRecord& model, VornTest::BlockSpec spec) {
  auto block = std::make_unique<VornTest::BlockRecord>(model, std::move(spec));
  block->registerBlock();
  block->initializeSizes();
  block->bindStorage();
  block->initializeSampleTimes();
  block->start();
  return block;
}

// A started block over a root of type RootType. The caller publishes the root when what the
// root's services read is ready, then starts the block; end() (or the destructor) terminates
// the block, then lets the root go, and with it a root that a block made.
template <class RootType>
struct BlockModel {
  BlockModel() = default;
  BlockModel(const BlockModel&) = delete;
  BlockModel& operator=(const BlockModel&) = delete;
  ~BlockModel() { end(); }

  void publishRoot() { root = BaseGlobalRoot::initializeAs<TypedGlobalRoot<RootType>>(); }
  void start(VornTest::BlockSpec spec) { block = startedBlock(model, std::move(spec)); }
  void end() {
    if (block) block->terminate();
    block.reset();
    root = nullptr;
    (void)BlockRoot::release();
  }

  Vorn::SharedPtr<BaseGlobalRoot> root;
  VornTest::ModelRecord model;
  std::unique_ptr<VornTest::BlockRecord> block;
};

// Times the block's mdlOutputs through its record, one call an iteration (the record and the
// method read once, before the loop); returns the allocation count the loop began at, for the
// caller's counters.
inline uint64_t timeOutputs(benchmark::State& state, VornTest::BlockRecord& block) {
  SimStruct* const S = block.S();
  void (*const outputs)(SimStruct*, int_T) = S->modelMethods.sFcn.mdlOutputs;
  const uint64_t before = VornTest::allocationCount();
  for (auto _ : state) {
    outputs(S, 0);
    benchmark::ClobberMemory();
  }
  return before;
}

}  // namespace VornBench
