// A block's step through the S-function protocol: mdlOutputs of a VozizAdevi through its record
// (one load from the record, one test, one virtual call, the multiplication through the two
// pointers the block took at start), beside a direct call, kept out of line, that doubles a
// double through the same two pointers. Target: at most 2 ns more per call, no allocation.
//
// The model's ends of the exchange: mdlOutputs of a VnOutput that pushes 64 F64 connections of
// one group (the connection factory's, into an exchanged data page), beside the 64 doTransfer
// calls of the same connections alone, and the two timed in turns within one benchmark, whose
// counter extra_ns_per_connection is the block's cost beyond the transfers (target: at most
// 10 ns, no allocation). And a VnInput without connections beside memcpy of the same 512 bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_block_model.h"
#include "bench/bench_stats.h"
#include "blocks/vn_io/VnInput.h"
#include "blocks/vn_io/VnOutput.h"
#include "blocks/vozizadevi/VozizAdevi.h"
#include "exchange/ExchangedData.h"
#include "exchange/connections/ConnectionFactory.h"
#include "exchange/modelblocks/ModelBlockPort.h"
#include "framework/reflection/DescriptorHelper.h"
#include "tests/support/alloc_counter.h"

namespace {

__attribute__((noinline)) void doubleThrough(const double* input, double* output) { output[0] = 2.0 * input[0]; }

// One VozizAdevi in a model of its own, started.
struct Model : VornBench::BlockModel<VornBench::BareRoot> {
  Model() {
    publishRoot();
    VornTest::BlockSpec spec;
    spec.entry = &VozizAdevi;
    spec.inputs = {{1, SS_DOUBLE}};
    spec.outputs = {{1, SS_DOUBLE}};
    start(spec);
    block->input()[0] = 1.25;
  }
};

void countAllocations(benchmark::State& state, uint64_t before) {
  state.counters["allocs/call"] = benchmark::Counter(static_cast<double>(VornTest::allocationCount() - before),
                                                     benchmark::Counter::kAvgIterations);
}

void BM_VozizAdeviOutputsThroughItsRecord(benchmark::State& state) {
  Model m;
  countAllocations(state, VornBench::timeOutputs(state, *m.block));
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

constexpr int kConnections = 64;
constexpr int kPassThroughWidth = 64;  // doubles: 512 bytes

// A block of the exchange alone in a model of its own, started: one port of width doubles.
std::unique_ptr<VornTest::BlockRecord> startedBlock(VornTest::ModelRecord& model, void (*entry)(SimStruct*),
                                                    const char* name, int width, bool withOutput) {
  VornTest::BlockSpec spec;
  spec.entry = entry;
  spec.parameters = {VornTest::BlockRecord::text(name)};
  spec.inputs = {{width, SS_DOUBLE}};
  if (withOutput) spec.outputs = {{width, SS_DOUBLE}};
  return VornBench::startedBlock(model, spec);
}

Vorn::ConnectionPoint pointAt(void* data, int count) {
  return Vorn::ConnectionPoint(
      Vorn::DataPoint::QueryResult(Instance(data, DescriptorHelper<F64>::getDescriptor()), nullptr,
                                   Vorn::SharedPtr<Vorn::DataPoint::ExtraData>(), count),
      false, 0, 0);
}

// A VnOutput of 64 doubles whose elements each go into a slot of an exchanged data page through
// a connection of the factory, all in the output group of an exchanger whose handshakes do
// nothing.
struct PushingModel {
  PushingModel() : exchanger(Vorn::ExchangerId()) {
    Vorn::ConnectionFactory::registerAllDataTypes();
    block = startedBlock(model, &VnOutput, "bench", kConnections, false);
    Vorn::ModelBlockPort* port = Vorn::ModelBlocks::find(*getVnOutputList(), String("VnOutput:bench"));
    double* input = block->input();
    for (int i = 0; i < kConnections; ++i) {
      input[i] = 0.5 * i;
      void* slot = pages.addData(DescriptorHelper<F64>::getDescriptor(), 1);
      Vorn::Connection* connection = Vorn::ConnectionFactory::createConnection(
          pointAt(&input[i], 1), pointAt(slot, 1), Vorn::Modifiers::None(), exchanger.mDefaultOutputGroup);
      if (connection == nullptr || port == nullptr) continue;
      connection->increment();
      port->addConnection(connection);
      connections.push_back(connection);
    }
  }
  ~PushingModel() {
    block->terminate();
    block.reset();
    for (Vorn::Connection* connection : connections) delete connection;
  }
  bool ready() const { return connections.size() == static_cast<size_t>(kConnections); }

  void transfers() {
    for (Vorn::Connection* connection : connections) connection->doTransfer();
  }
  void output() { outputs(block->S(), 0); }

  Vorn::SyncExchanger exchanger;
  ExchangedData pages;
  VornTest::ModelRecord model;
  std::unique_ptr<VornTest::BlockRecord> block;
  std::vector<Vorn::Connection*> connections;
  void (*outputs)(SimStruct*, int_T) = nullptr;
};

void BM_VnOutputPushing64Connections(benchmark::State& state) {
  PushingModel m;
  if (!m.ready()) return state.SkipWithError("the connections were not made");
  m.outputs = m.block->S()->modelMethods.sFcn.mdlOutputs;
  const uint64_t before = VornTest::allocationCount();
  for (auto _ : state) {
    m.output();
    benchmark::ClobberMemory();
  }
  countAllocations(state, before);
}
BENCHMARK(BM_VnOutputPushing64Connections);

void BM_TheSame64TransfersAlone(benchmark::State& state) {
  PushingModel m;
  if (!m.ready()) return state.SkipWithError("the connections were not made");
  const uint64_t before = VornTest::allocationCount();
  for (auto _ : state) {
    m.transfers();
    benchmark::ClobberMemory();
  }
  countAllocations(state, before);
}
BENCHMARK(BM_TheSame64TransfersAlone);

// Batches of the block's step and of the bare transfers in turns, so that both see the same
// machine; the counter is the block's time beyond the transfers, per connection.
void BM_VnOutputCostBeyondItsTransfers(benchmark::State& state) {
  constexpr int kBatch = 1000;
  PushingModel m;
  if (!m.ready()) return state.SkipWithError("the connections were not made");
  m.outputs = m.block->S()->modelMethods.sFcn.mdlOutputs;
  std::vector<double> extra;  // grows between the timed batches
  for (auto _ : state) {
    const uint64_t start = VornBench::monotonicNs();
    for (int i = 0; i < kBatch; ++i) {
      m.output();
      benchmark::ClobberMemory();
    }
    const uint64_t middle = VornBench::monotonicNs();
    for (int i = 0; i < kBatch; ++i) {
      m.transfers();
      benchmark::ClobberMemory();
    }
    const uint64_t end = VornBench::monotonicNs();
    extra.push_back((static_cast<double>(middle - start) - static_cast<double>(end - middle)) / (kBatch * kConnections));
  }
  state.counters["extra_ns_per_connection"] = VornBench::percentiles(extra).p50;
}
BENCHMARK(BM_VnOutputCostBeyondItsTransfers);

struct PassThroughModel {
  PassThroughModel() { block = startedBlock(model, &VnInput, "bench", kPassThroughWidth, true); }
  ~PassThroughModel() {
    block->terminate();
    block.reset();
  }
  VornTest::ModelRecord model;
  std::unique_ptr<VornTest::BlockRecord> block;
};

void BM_VnInputPassingThrough512Bytes(benchmark::State& state) {
  PassThroughModel m;
  double* input = m.block->input();
  for (int i = 0; i < kPassThroughWidth; ++i) input[i] = i;
  countAllocations(state, VornBench::timeOutputs(state, *m.block));
  if (m.block->output()[kPassThroughWidth - 1] != kPassThroughWidth - 1) state.SkipWithError("nothing passed through");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPassThroughWidth * sizeof(double));
}
BENCHMARK(BM_VnInputPassingThrough512Bytes);

void BM_MemcpyOfTheSame512Bytes(benchmark::State& state) {
  PassThroughModel m;
  const double* input = m.block->input();
  double* output = m.block->output();
  for (auto _ : state) {
    benchmark::DoNotOptimize(input);
    std::memcpy(output, input, kPassThroughWidth * sizeof(double));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPassThroughWidth * sizeof(double));
}
BENCHMARK(BM_MemcpyOfTheSame512Bytes);

}  // namespace
