// Calls of a manager's "getCurrentThreadMode" as the subsystem exchangers make them.
//
// InProcess: in one run, interleaved in batches, the call by name through ObjectRef::call beside
// the direct member call and a dispatch through a std::unordered_map<std::string,
// std::function<Status(ThreadModes*)>>. Counters: nanoseconds per call of each, the ratios of
// the call by name to the other two, and heap allocations per call of each.
//
// AcrossProcesses: the same call by name to the manager of a core in another process
// (exchange_calls_peer, a subsystem with its process root), reached through the shared-memory
// object pointer the exchangers' search gives; it travels as the text command "run". Counters:
// median, 99th percentile and maximum of one call in microseconds.
//
// The process root binds its fixed ports: as root the program runs in a network of its own.
#include <benchmark/benchmark.h>


#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_child.h"
#include "bench/bench_stats.h"
#include "exchange/SyncExchangerManager.h"
#include "exchange/exchangers/subsystem/SubSystemExchanger.h"
#include "framework/reflection/System.h"
#include "infrastructure/GlobalRoot.h"
#include "numeric/NumericTypes.h"
#include "os/vorn_fpu.h"
#include "platform/base/PlatformLog.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/private_network.h"

namespace {

void quiet(void*, VornPlatform::LogKind, const char*) {}

SyncExchangerManager& localManager() {
  static SyncExchangerManager* manager = [] {
    auto* made = new SyncExchangerManager();
    made->initialize(SyncExchangerManager::GetDataPointFcn(), SyncExchangerManager::ConnectionRegistrationFcn(),
                     ThreadMode(ThreadModes::NON_UHP), String());
    return made;
  }();
  return *manager;
}

struct Way {
  uint64_t ns = 0;
  uint64_t allocations = 0;
  uint64_t calls = 0;
};

template <class F>
bool timeBatch(Way& way, int batch, F&& call) {
  const uint64_t allocations = VornTest::threadAllocationCount();
  const uint64_t start = VornBench::monotonicNs();
  bool ok = true;
  for (int i = 0; i < batch; ++i) ok = call() && ok;
  way.ns += VornBench::monotonicNs() - start;
  way.allocations += VornTest::threadAllocationCount() - allocations;
  way.calls += static_cast<uint64_t>(batch);
  return ok;
}

void BM_InProcess(benchmark::State& state) {
  SyncExchangerManager& manager = localManager();
  const ObjectRef reference(manager);
  const String name("getCurrentThreadMode");
  const std::string key("getCurrentThreadMode");
  std::unordered_map<std::string, std::function<Status(ThreadModes*)>> table;
  table.emplace(key, [&manager](ThreadModes* mode) { return manager.getCurrentThreadMode(mode); });
  table.emplace("requestSyncExchanger", [](ThreadModes*) { return STATUS_FAILURE; });
  table.emplace("raiseEvent", [](ThreadModes*) { return STATUS_FAILURE; });
  ThreadModes mode;
  Way byName, direct, mapped;
  constexpr int kBatch = 256;
  for (auto _ : state) {
    const bool ok = timeBatch(byName, kBatch, [&] {
      mode = ThreadModes::UNKNOWN;
      benchmark::DoNotOptimize(mode);
      return reference.call(name, &mode) == STATUS_SUCCESS && mode == ThreadModes::NON_UHP;
    }) && timeBatch(direct, kBatch, [&] {
      mode = ThreadModes::UNKNOWN;
      benchmark::DoNotOptimize(mode);
      return manager.getCurrentThreadMode(&mode) == STATUS_SUCCESS && mode == ThreadModes::NON_UHP;
    }) && timeBatch(mapped, kBatch, [&] {
      mode = ThreadModes::UNKNOWN;
      benchmark::DoNotOptimize(mode);
      const auto found = table.find(key);
      return found != table.end() && found->second(&mode) == STATUS_SUCCESS && mode == ThreadModes::NON_UHP;
    });
    if (!ok) {
      state.SkipWithError("a call failed");
      break;
    }
  }
  auto per = [](const Way& way, uint64_t Way::*field) {
    return way.calls > 0 ? static_cast<double>(way.*field) / static_cast<double>(way.calls) : 0.0;
  };
  const double nsName = per(byName, &Way::ns);
  const double nsDirect = per(direct, &Way::ns);
  const double nsMap = per(mapped, &Way::ns);
  state.counters["by_name_ns"] = nsName;
  state.counters["direct_ns"] = nsDirect;
  state.counters["map_ns"] = nsMap;
  state.counters["name/direct"] = nsDirect > 0 ? nsName / nsDirect : 0.0;
  state.counters["name/map"] = nsMap > 0 ? nsName / nsMap : 0.0;
  state.counters["by_name_allocs"] = per(byName, &Way::allocations);
  state.counters["direct_allocs"] = per(direct, &Way::allocations);
  state.counters["map_allocs"] = per(mapped, &Way::allocations);
  state.SetItemsProcessed(static_cast<int64_t>(byName.calls));
}
BENCHMARK(BM_InProcess)->MinTime(1.0);

// exchange_calls_peer; the full name of its manager, empty when it did not start.
class Peer {
 public:
  Peer() : mChild(VORN_CALLS_PEER, {"exchange_calls_peer", "NON_UHP"}) {
    const std::string prefix = "peer ready ";
    std::string line;
    while (mChild.readLine(line)) {
      if (line.rfind(prefix, 0) != 0) continue;
      mManager = line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size());
      break;
    }
  }
  const std::string& manager() const { return mManager; }

 private:
  VornBench::Child mChild;
  std::string mManager;
};

// This process's root, the peer and the pointer to its manager: made on first use, for every
// run of the benchmark, and ended before the program ends.
struct Across {
  Across() : handle(GlobalRoot::initialize()) {
    if (handle && !peer.manager().empty()) manager = SubSystemExchanger::findPeerObject(Name(String(peer.manager().c_str())));
  }
  Vorn::SharedPtr<BaseGlobalRoot> handle;
  Peer peer;
  ObjectPtr manager;
};
std::unique_ptr<Across> gAcross;

void BM_AcrossProcesses(benchmark::State& state) {
  if (!gAcross) gAcross = std::make_unique<Across>();
  if (!gAcross->handle || !gAcross->manager) {
    state.SkipWithError("the peer's manager was not reached");
    return;
  }
  const ObjectRef reference = *gAcross->manager;
  const String name("getCurrentThreadMode");
  std::vector<double> micros;
  micros.reserve(1 << 16);
  ThreadModes mode;
  for (auto _ : state) {
    mode = ThreadModes::UNKNOWN;
    const uint64_t start = VornBench::monotonicNs();
    const Status status = reference.call(name, &mode);
    micros.push_back(static_cast<double>(VornBench::monotonicNs() - start) / 1000.0);
    if (status != STATUS_SUCCESS || mode != ThreadModes::NON_UHP) {
      state.SkipWithError("the call failed");
      break;
    }
  }
  const VornBench::Percentiles p = VornBench::percentiles(micros);
  state.counters["median_us"] = p.p50;
  state.counters["p99_us"] = p.p99;
  state.counters["max_us"] = p.max;
  state.SetItemsProcessed(static_cast<int64_t>(micros.size()));
}
BENCHMARK(BM_AcrossProcesses)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  VornFpu_Init();
  (void)VornTest::enterPrivateLoopback();
  VornPlatform::setLogSink(quiet, nullptr);
  if (System::initialize() != STATUS_SUCCESS || VornNumeric::createDescriptors() != STATUS_SUCCESS) {
    std::fprintf(stderr, "bench_exchange_calls: the framework did not start\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  if (gAcross) {
    gAcross->manager = ObjectPtr();
    gAcross.reset();
  }
  benchmark::Shutdown();
  return 0;
}
