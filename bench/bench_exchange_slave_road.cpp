// Main-side steps per second through an exchanger that runs in a separate task, with 1 and 64 F64
// points, on the synchronous road ("slave": every value taken once, so each step waits for the
// slave's pass) and the asynchronous one ("slave_async": each side at its own pace). Both
// managers are UHP: the main side steps on one pinned processor, the slave thread on another.
// Beside it, in the same run, a raw ping-pong over two plain atomic flags between the same two
// processors. Counters: main steps per second, raw round trips per second, their ratio, and the
// allocations per step of the main thread and per pass of the slave thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "bench/bench_pinned_pair.h"
#include "exchange/Slave.h"
#include "exchange/SyncExchangerManager.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/Descriptors.h"
#include "tests/exchange/subsystem_pair.h"
#include "tests/support/alloc_counter.h"

namespace {

using Vorn::ExecutionMode;
using VornBench::allowedCpu;
using VornBench::Pinned;

constexpr int kPoints = 64;
// Passes before the slave thread's allocation count is first read: its start-up allocates.
constexpr long kSettlePasses = 1000;

// kPoints doubles "p0", "p1", ...; its handshakes return at once, and as the clock of the
// asynchronous slave it does not wait. Counts its passes and the slave thread's allocations.
class RoadTarget : public Vorn::SyncExchanger {
 public:
  explicit RoadTarget(const Vorn::ExchangerId& id) : Vorn::SyncExchanger(id) {}

  Vorn::DataPoint::QueryResult getDataPoint(const Vorn::DataPointId& point, Vorn::InOrOut::Type) override {
    const std::string name = ExchangeTest::text(point);
    if (name.size() < 2 || name[0] != 'p') return Vorn::DataPoint::QueryResult();
    const int index = std::stoi(name.substr(1));
    if (index < 0 || index >= kPoints) return Vorn::DataPoint::QueryResult();
    return ExchangeTest::pointOver(&values[index], 1);
  }
  void beginNextStep() override {
    const long pass = passes.load(std::memory_order_relaxed) + 1;
    passes.store(pass, std::memory_order_relaxed);
    if (pass == kSettlePasses) settledAllocations.store(VornTest::threadAllocationCount());
    if (pass >= kSettlePasses) lastAllocations.store(VornTest::threadAllocationCount());
  }

  double values[kPoints] = {};
  std::atomic<long> passes{0};
  std::atomic<uint64_t> settledAllocations{0};
  std::atomic<uint64_t> lastAllocations{0};
};

RoadTarget* gTarget = nullptr;

class RoadFactory : public SyncExchangerAbstractFactory {
 public:
  Vorn::SyncExchanger* create(SyncExchangerManager*, const Vorn::ExchangerId& id) override {
    gTarget = new RoadTarget(id);
    return gTarget;
  }
};
int RoadFactory_Registration = registerSyncExchangerFactory<RoadFactory>("benchroad");

// A separate task with the timing of its field, its slave UHP on the given processor.
class RoadConfig : public Vorn::SyncExchangerConfig {
 public:
  RoadConfig(ExecutionMode::TimingMode timingMode, int slaveCpu) : timing(timingMode), cpu(slaveCpu) {}
  ExecutionMode getDesiredExecutionMode() const override {
    return ExecutionMode(ExecutionMode::RUN_IN_SEPARATE_TASK, timing, ThreadMode(ThreadModes::UHP, cpu));
  }
  ExecutionMode::TimingMode timing;
  int cpu;
};

// The main side: kPoints doubles "m0", "m1", ... that change every step.
class MainModel : public ExchangeTest::PointModel {
 public:
  MainModel() {
    for (int i = 0; i < kPoints; ++i) values["m" + std::to_string(i)] = 0.0;
    for (int i = 0; i < kPoints; ++i) cells[i] = &values["m" + std::to_string(i)];
  }
  void step() override {
    ++steps;
    for (double* cell : cells) *cell = steps;
  }
  double steps = 0.0;
  double* cells[kPoints] = {};
};

void BM_SlaveRoad(benchmark::State& state) {
  const ExecutionMode::TimingMode timing = static_cast<ExecutionMode::TimingMode>(state.range(0));
  const int points = static_cast<int>(state.range(1));
  const int mainCpu = allowedCpu(0);
  const int slaveCpu = allowedCpu(1);
  const double rawNs = VornBench::rawRoundTripNs();

  ExchangeTest::NodeRootScope scope;
  MainModel model;
  SimCore core;
  (void)core.initialize(&model, ThreadMode(ThreadModes::UHP, mainCpu), String());
  SyncExchangerManager& manager = *core.getSyncExchangerManager();
  gTarget = nullptr;
  Vorn::SyncExchanger* exchanger = manager.createSyncExchanger(ExchangeTest::idOf({"benchroad", "one"}));
  const RoadConfig config(timing, slaveCpu);
  if (exchanger == nullptr || manager.initializeSyncExchanger(exchanger, &config) != STATUS_SUCCESS ||
      manager.startSyncExchanger(*exchanger) != STATUS_SUCCESS || gTarget == nullptr) {
    state.SkipWithError("no separate task");
    return;
  }
  RoadTarget& target = *gTarget;
  for (int i = 0; i < points; ++i) {
    const std::string index = std::to_string(i);
    if (manager.registerConnection(String(("m" + index).c_str()), exchanger->id, String(("p" + index).c_str()),
                                   Vorn::InOrOut::OUTPUT) != STATUS_SUCCESS) {
      state.SkipWithError("no connection");
      return;
    }
  }

  uint64_t allocations = 0;
  double elapsedNs = 0.0;
  long passesBefore = 0;
  long passesAfter = 0;
  {
    Pinned pin(mainCpu);
    core.initializeRun();
    // The slave thread past its start-up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (target.passes.load() < kSettlePasses + 10 && std::chrono::steady_clock::now() < deadline) core.executeLoop();
    passesBefore = target.passes.load();
    const uint64_t before = VornTest::threadAllocationCount();
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) core.executeLoop();
    elapsedNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count();
    allocations = VornTest::threadAllocationCount() - before;
    passesAfter = target.passes.load();
    manager.endSimulation();
  }
  const double iterations = static_cast<double>(state.iterations());
  const double stepsPerSecond = iterations * 1e9 / elapsedNs;
  const double rawPerSecond = 1e9 / rawNs;
  state.counters["main_steps_per_s"] = stepsPerSecond;
  state.counters["raw_round_trips_per_s"] = rawPerSecond;
  state.counters["raw_over_ours"] = rawPerSecond / stepsPerSecond;
  state.counters["slave_passes_per_main_step"] = static_cast<double>(passesAfter - passesBefore) / iterations;
  state.counters["main_allocs_per_step"] = static_cast<double>(allocations) / iterations;
  const long slavePasses = target.passes.load() - kSettlePasses;
  state.counters["slave_allocs_per_pass"] =
      slavePasses > 0 ? static_cast<double>(target.lastAllocations.load() - target.settledAllocations.load()) /
                            static_cast<double>(slavePasses)
                      : 0.0;
}

BENCHMARK(BM_SlaveRoad)
    ->ArgNames({"async", "points"})
    ->Args({ExecutionMode::SYNCHRONOUS_WITH_MAIN_PROCESS, 1})
    ->Args({ExecutionMode::SYNCHRONOUS_WITH_MAIN_PROCESS, kPoints})
    ->Args({ExecutionMode::AS_FAST_AS_POSSIBLE, 1})
    ->Args({ExecutionMode::AS_FAST_AS_POSSIBLE, kPoints})
    ->UseRealTime();

}  // namespace
