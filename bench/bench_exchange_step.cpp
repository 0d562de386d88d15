// One step of a manager, waitForNextStep to executeOutputs, with N F64 output connections of one
// no-op exchanger, before and after optimizeAllConnections, beside memcpy of the same N x 8 bytes
// in the same run; and with N F64 loops through the loopback exchanger "self" (2N transfers per
// step: into the loop's buffer and out of it), beside memcpy of 2N x 8 bytes. Counters: the
// floor (memcpy) per step, the ratio of the step to it, allocations and lock acquisitions per
// step, and the connections the manager lists (inputs and outputs).
//
// And the run time's own step, VornSyncExchangerManager_BeforeStep plus _AfterStep, over the
// process's adapter with N "self" loops from a generated connections file (the model's outputs
// and parameters from generated data files), beside the same manager stepped directly and memcpy
// of 2N x 8 bytes in the same run: added_ns is what the entry points add to the manager's step.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "exchange/SyncExchangerManager.h"
#include "exchange/adapter/VornSyncExchangerManager.h"
#include "exchange/connections/ConnectionFactory.h"
#include "exchange/sync_exchanger_manager.h"
#include "framework/reflection/DescriptorHelper.h"
#include "tests/exchange/exchange_root.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/lock_counter.h"

namespace {

class NoOpExchanger : public Vorn::SyncExchanger {
 public:
  NoOpExchanger() : Vorn::SyncExchanger(Vorn::ExchangerId()) {}
};

Vorn::ConnectionPoint pointAt(double* value) {
  return Vorn::ConnectionPoint(Vorn::DataPoint::QueryResult(Instance(static_cast<void*>(value),
                                                                     DescriptorHelper<F64>::getDescriptor()),
                                                            nullptr, Vorn::SharedPtr<Vorn::DataPoint::ExtraData>(), 1),
                               false, 0, 0);
}

// What both managers below share: the start after their connections were made (optimised or
// not) and one step, waitForNextStep to executeOutputs.
struct ManagerUnderSteps {
  void start(bool optimized) {
    manager.cleanupRTCommands();
    if (optimized) manager.optimizeAllConnections();
    manager.beginSimulation();
    manager.mRunning = 1;
  }

  void step() {
    benchmark::DoNotOptimize(manager.waitForNextStep());
    manager.beginNextStep();
    manager.executeInputs();
    manager.executeOutputs();
  }

  SyncExchangerManager manager;
  bool ok = true;
};

// A manager with n output connections from the process's values to the exchanger's buffer.
struct SteppedManager : ManagerUnderSteps {
  SteppedManager(int n, bool optimized) : source(static_cast<std::size_t>(n)), target(static_cast<std::size_t>(n)) {
    manager.initialize(SyncExchangerManager::GetDataPointFcn(), SyncExchangerManager::ConnectionRegistrationFcn(),
                       ThreadMode(ThreadModes::NON_UHP), String());
    NoOpExchanger* const exchanger = new NoOpExchanger();
    if (manager.addSyncExchanger(String("noop"), exchanger) != STATUS_SUCCESS) delete exchanger;
    for (int i = 0; i < n; ++i) {
      source[static_cast<std::size_t>(i)] = i * 0.5;
      Vorn::Connection* const connection = Vorn::ConnectionFactory::createConnection(
          pointAt(&source[static_cast<std::size_t>(i)]), pointAt(&target[static_cast<std::size_t>(i)]),
          Vorn::Modifiers::None(), exchanger->mDefaultOutputGroup);
      if (manager.addConnection(Vorn::ConnectionPoint(), connection, Vorn::InOrOut::OUTPUT) != STATUS_SUCCESS) {
        ok = false;
      }
    }
    start(optimized);
  }

  std::vector<double> source;
  std::vector<double> target;
};

double memcpyFloorNs(int n, int64_t iterations) {
  // Both ends in one block, the target a cache line past the source's end: two separate blocks
  // of whole pages may lie a multiple of 4096 bytes apart, and then every load waits on the
  // stores before it (measured: 20 times slower for 4096 bytes), which is no floor.
  const std::size_t count = static_cast<std::size_t>(n);
  std::vector<double> block(2 * count + 8, 1.5);
  double* const source = block.data();
  double* const target = block.data() + count + 8;
  const auto begin = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < iterations; ++i) {
    benchmark::DoNotOptimize(source);
    std::memcpy(target, source, count * sizeof(double));
    benchmark::ClobberMemory();
  }
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - begin).count() / static_cast<double>(iterations);
}

// Steps the started manager as long as the state runs (after one step outside the timing),
// beside memcpy of floorValues doubles timed for as many iterations; written is what the steps
// write last. Counters: the floor per step, the ratio of the step to it, allocations and locks
// per step, and the connections the manager lists.
void timeSteps(benchmark::State& state, ManagerUnderSteps& stepped, int floorValues, const double* written) {
  stepped.step();
  const uint64_t allocationsBefore = VornTest::allocationCount();
  const uint64_t locksBefore = VornTest::lockAcquisitionCount();
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    stepped.step();
    benchmark::DoNotOptimize(written);
    benchmark::ClobberMemory();
  }
  const auto end = std::chrono::steady_clock::now();
  const double steps = static_cast<double>(state.iterations());
  const double stepNs = std::chrono::duration<double, std::nano>(end - begin).count() / steps;
  state.counters["allocations_per_step"] = static_cast<double>(VornTest::allocationCount() - allocationsBefore) / steps;
  state.counters["locks_per_step"] = static_cast<double>(VornTest::lockAcquisitionCount() - locksBefore) / steps;
  const double floorNs = memcpyFloorNs(floorValues, state.iterations());
  state.counters["floor_ns"] = floorNs;
  state.counters["ratio_to_floor"] = floorNs > 0 ? stepNs / floorNs : 0;
  state.counters["transfers_listed"] =
      stepped.manager.mOutputConnections.getCount() + stepped.manager.mInputConnections.getCount();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * floorValues * static_cast<int64_t>(sizeof(double)));
}

void BM_Step(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  SteppedManager stepped(n, state.range(1) != 0);
  if (!stepped.ok) {
    state.SkipWithError("a connection could not be added");
    return;
  }
  timeSteps(state, stepped, n, stepped.target.data());
}

// A manager whose model has n outputs and n inputs, each output looped to its input by "self".
struct LoopedManager : ManagerUnderSteps {
  explicit LoopedManager(int n, bool optimized) : outputs(static_cast<std::size_t>(n)), inputs(outputs.size()) {
    manager.initialize(SyncExchangerManager::GetDataPointFcn(this, &LoopedManager::point),
                       SyncExchangerManager::ConnectionRegistrationFcn(), ThreadMode(ThreadModes::NON_UHP), String());
    Vorn::ExchangerId id;
    id.pushBackItem(String("self"));
    SyncExchangerAbstractFactory* const factory = SyncExchangerManager::getSyncExchangerFactory(id);
    Vorn::SyncExchanger* const loop = factory != nullptr ? factory->create(&manager, id) : nullptr;
    if (loop == nullptr || loop->initialize(&manager, nullptr) != STATUS_SUCCESS ||
        manager.addSyncExchanger(String("self"), loop) != STATUS_SUCCESS) {
      delete loop;
      ok = false;
      return;
    }
    for (int i = 0; i < n; ++i) {
      outputs[static_cast<std::size_t>(i)] = i * 0.5;
      const std::string index = std::to_string(i);
      if (manager.registerConnection(String(("o" + index).c_str()), id, String(("i" + index).c_str()),
                                     Vorn::InOrOut::OUTPUT) != STATUS_SUCCESS) {
        ok = false;
      }
    }
    start(optimized);
  }

  // "o<k>" and "i<k>": the k-th output and input.
  Vorn::DataPoint::QueryResult point(const String& name, Vorn::InOrOut::Type) {
    const std::string text(name.get());
    if (text.size() < 2 || (text[0] != 'o' && text[0] != 'i')) return Vorn::DataPoint::QueryResult();
    const std::size_t k = std::stoul(text.substr(1));
    if (k >= outputs.size()) return Vorn::DataPoint::QueryResult();
    double* const value = text[0] == 'o' ? &outputs[k] : &inputs[k];
    return Vorn::DataPoint::QueryResult(Instance(static_cast<void*>(value), DescriptorHelper<F64>::getDescriptor()),
                                        nullptr, Vorn::SharedPtr<Vorn::DataPoint::ExtraData>(), 1);
  }

  std::vector<double> outputs;
  std::vector<double> inputs;
};

void BM_LoopbackStep(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  LoopedManager looped(n, state.range(1) != 0);
  if (!looped.ok) {
    state.SkipWithError("a loop could not be registered");
    return;
  }
  timeSteps(state, looped, 2 * n, looped.inputs.data());
}

// The process's adapter over a published root that binds nothing, started in a scratch folder
// holding n signals "adapter/o<k>", n parameters "adapter/i<k>" and a connections file looping
// each output into its input through "self". The tables outlive it (first record wins) and the
// benchmark makes it again for each of its runs, so each n has names, and memory, of its own for
// the life of the process.
struct ModelMemory {
  std::vector<double> outputs;
  std::vector<double> inputs;
};
ModelMemory& memoryOf(int n) {
  static std::map<int, ModelMemory>* const memories = new std::map<int, ModelMemory>();  // never freed
  ModelMemory& memory = (*memories)[n];
  memory.outputs.resize(static_cast<std::size_t>(n));
  memory.inputs.resize(static_cast<std::size_t>(n));
  return memory;
}

struct AdaptedModel {
  explicit AdaptedModel(int n) : outputs(memoryOf(n).outputs), inputs(memoryOf(n).inputs) {
    char pattern[] = "/tmp/vorn_bench_adapter_XXXXXX";
    char cwd[4096];
    if (mkdtemp(pattern) == nullptr || getcwd(cwd, sizeof cwd) == nullptr || chdir(pattern) != 0) return;
    folder = pattern;
    const std::string prefix = "adapter" + std::to_string(n) + "/";
    std::ofstream signals("VornAcquisitionSourcesCreator.data");
    std::ofstream parameters("VornRealTimeParametersCreator.data");
    // No loops: no connections file, as a model without one runs.
    std::ofstream connections(n > 0 ? "connections.vorn" : "/dev/null");
    connections << "VORN-1.0 Object\nList<SyncExchangerConnections> {\n  item {\n    id {\n      self\n    }\n"
                << "    outputs {\n";
    for (int k = 0; k < n; ++k) {
      const std::string offset = std::to_string(8 * k);
      signals << prefix << "o" << k << "\n" << offset << "\nF64\n1\n";
      parameters << prefix << "i" << k << "\n" << offset << "\nF64\n1\n";
      connections << "      item {\n        dataInProcess=" << prefix << "o" << k << "\n        dataInExchanger=" << prefix
                  << "i" << k << "\n      }\n";
      outputs[static_cast<std::size_t>(k)] = k * 0.5;
    }
    connections << "    }\n  }\n}\n";
    signals.close();
    parameters.close();
    connections.close();
    VornSyncExchangerManager_SystemInitialize();
    ok = VornSyncExchangerManager_Initialize() == 0 && VornRtModel_InitializeAcquisitionSources(outputs.data()) == 0 &&
         VornRtModel_InitializeParameters(inputs.data()) == 0;
    VornSyncExchangerManager_Start();
    manager = gSyncExchangerManager != nullptr ? gSyncExchangerManager->getManager() : nullptr;
    ok = ok && manager != nullptr && (n == 0 || manager->mOutputConnections.getCount() > 0);
    if (manager != nullptr) manager->mRunning = 1;
    if (chdir(cwd) != 0) ok = false;
  }
  ~AdaptedModel() {
    VornSyncExchangerManager_Uninitialize();
    std::error_code error;
    if (!folder.empty()) std::filesystem::remove_all(folder, error);
  }

  ExchangeTest::ExchangeRootScope root;
  std::vector<double>& outputs;
  std::vector<double>& inputs;
  std::string folder;
  SyncExchangerManager* manager = nullptr;
  bool ok = false;
};

void BM_AdapterStep(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  AdaptedModel model(n);
  if (!model.ok) {
    state.SkipWithError("the adapter could not be started with its files");
    return;
  }
  SyncExchangerManager& manager = *model.manager;
  const auto entryPoints = [] {
    VornSyncExchangerManager_BeforeStep();
    benchmark::DoNotOptimize(VornSyncExchangerManager_AfterStep());
  };
  const auto bare = [&manager] {
    benchmark::DoNotOptimize(manager.waitForNextStep());
    manager.beginNextStep();
    manager.executeInputs();
    manager.executeOutputs();
  };
  // Two steps: every output has reached its input (the loops are the file's).
  entryPoints();
  entryPoints();
  if (model.inputs != model.outputs) {
    state.SkipWithError("the loops did not carry the outputs into the inputs");
    return;
  }
  const uint64_t allocationsBefore = VornTest::allocationCount();
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    entryPoints();
    benchmark::DoNotOptimize(model.inputs.data());
    benchmark::ClobberMemory();
  }
  const auto end = std::chrono::steady_clock::now();
  const double steps = static_cast<double>(state.iterations());
  const double stepNs = std::chrono::duration<double, std::nano>(end - begin).count() / steps;
  state.counters["allocations_per_step"] = static_cast<double>(VornTest::allocationCount() - allocationsBefore) / steps;
  // The same manager stepped directly, as many times, in the same run.
  const auto bareBegin = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < state.iterations(); ++i) {
    bare();
    benchmark::DoNotOptimize(model.inputs.data());
    benchmark::ClobberMemory();
  }
  const auto bareEnd = std::chrono::steady_clock::now();
  const double bareNs = std::chrono::duration<double, std::nano>(bareEnd - bareBegin).count() / steps;
  const double floorNs = memcpyFloorNs(2 * n, state.iterations());
  state.counters["manager_step_ns"] = bareNs;
  state.counters["added_ns"] = stepNs - bareNs;
  state.counters["floor_ns"] = floorNs;
  state.counters["ratio_to_floor"] = floorNs > 0 ? stepNs / floorNs : 0;
  state.counters["transfers_listed"] = manager.mOutputConnections.getCount() + manager.mInputConnections.getCount();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * n * static_cast<int64_t>(sizeof(double)));
}

void BM_MemcpyFloor(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  std::vector<double> source(n, 1.5);
  std::vector<double> target(n);
  for (auto _ : state) {
    benchmark::DoNotOptimize(source.data());
    std::memcpy(target.data(), source.data(), n * sizeof(double));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n * sizeof(double)));
}

BENCHMARK(BM_MemcpyFloor)->Arg(1)->Arg(16)->Arg(256);
// Args: connections, optimised (0 single connections, 1 after optimizeAllConnections).
BENCHMARK(BM_Step)->ArgNames({"n", "optimized"})->ArgsProduct({{1, 16, 256}, {0, 1}});
// Args: loops, optimised.
BENCHMARK(BM_LoopbackStep)->ArgNames({"n", "optimized"})->ArgsProduct({{1, 16, 256}, {0, 1}});
// Args: loops in the connections file (the start optimises them); 0: no connections file.
BENCHMARK(BM_AdapterStep)->ArgName("n")->Arg(0)->Arg(1)->Arg(16)->Arg(256);

}  // namespace
