// One step of 256 F64 connections of one output group: each connection pushed inside the
// group's handshake, single and after the optimizer merged them into one, beside memcpy of the
// same 2 KiB and of the loop over the same address pairs in the same run. Counters: exchanger calls and allocations per step.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "exchange/connections/ConnectionFactory.h"
#include "exchange/connections/ConnectionsOptimizer.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/System.h"
#include "tests/support/alloc_counter.h"

namespace {

constexpr int kConnections = 256;

// Counts the handshake calls and does nothing else.
class NoOpExchanger : public Vorn::SyncExchanger {
 public:
  NoOpExchanger() : Vorn::SyncExchanger(Vorn::ExchangerId()) {}
  void readyToSend(Vorn::ConnectionGroup*) override { ++calls; }
  void waitUntilSendDone(Vorn::ConnectionGroup*) override { ++calls; }
  long calls = 0;
};

Vorn::ConnectionPoint pointAt(double* value) {
  return Vorn::ConnectionPoint(Vorn::DataPoint::QueryResult(Instance(static_cast<void*>(value),
                                                                     DescriptorHelper<F64>::getDescriptor()),
                                                            nullptr, Vorn::SharedPtr<Vorn::DataPoint::ExtraData>(), 1),
                               false, 0, 0);
}

// The process's outputs and the exchanger's buffer, and the connections between them.
struct Step {
  explicit Step(bool consolidated) : source(kConnections), target(kConnections) {
    (void)System::initialize();
    Vorn::ConnectionFactory::registerAllDataTypes();
    for (int i = 0; i < kConnections; ++i) {
      source[i] = i * 0.5;
      Vorn::Connection* const connection = Vorn::ConnectionFactory::createConnection(
          pointAt(&source[i]), pointAt(&target[i]), Vorn::Modifiers::None(), exchanger.mDefaultOutputGroup);
      connection->increment();
      list.pushBackItem(connection);
    }
    if (consolidated) Vorn::ConnectionsOptimizer::optimize(list);
  }
  ~Step() {
    for (Integer i = 0; i < list.getCount(); ++i) delete list[i];
  }

  void run() {
    Vorn::Connection* const* const end = list.getEnd();
    for (Vorn::Connection* const* c = list.getBegin(); c != end; ++c) (*c)->pushToSyncExchanger();
  }

  NoOpExchanger exchanger;
  std::vector<double> source;
  std::vector<double> target;
  List<Vorn::Connection*> list;
};

void report(benchmark::State& state, long calls, uint64_t allocations) {
  const double steps = static_cast<double>(state.iterations());
  state.counters["calls_per_step"] = static_cast<double>(calls) / steps;
  state.counters["allocations_per_step"] = static_cast<double>(allocations) / steps;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kConnections * sizeof(double));
}

void runStep(benchmark::State& state, bool consolidated) {
  Step step(consolidated);
  step.run();
  step.exchanger.calls = 0;
  const uint64_t before = VornTest::allocationCount();
  for (auto _ : state) {
    step.run();
    benchmark::DoNotOptimize(step.target.data());
    benchmark::ClobberMemory();
  }
  report(state, step.exchanger.calls, VornTest::allocationCount() - before);
}

void BM_MemcpyFloor(benchmark::State& state) {
  std::vector<double> source(kConnections, 1.5);
  std::vector<double> target(kConnections);
  for (auto _ : state) {
    benchmark::DoNotOptimize(source.data());
    std::memcpy(target.data(), source.data(), kConnections * sizeof(double));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kConnections * sizeof(double));
}

// The loop a consolidated connection runs, over the same address pairs, without the connection.
void BM_AddressPairLoop(benchmark::State& state) {
  std::vector<double> source(kConnections, 1.5);
  std::vector<double> target(kConnections);
  struct Pair {
    const double* from;
    double* to;
  };
  std::vector<Pair> pairs;
  for (int i = 0; i < kConnections; ++i) pairs.push_back({&source[i], &target[i]});
  for (auto _ : state) {
    benchmark::DoNotOptimize(pairs.data());
    for (const Pair& pair : pairs) std::memcpy(pair.to, pair.from, sizeof(double));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kConnections * sizeof(double));
}

void BM_SingleConnections(benchmark::State& state) { runStep(state, false); }
void BM_ConsolidatedConnection(benchmark::State& state) { runStep(state, true); }

BENCHMARK(BM_MemcpyFloor);
BENCHMARK(BM_AddressPairLoop);
BENCHMARK(BM_SingleConnections);
BENCHMARK(BM_ConsolidatedConnection);

}  // namespace
