// The model thread's parameter update through the bridge: updateRealTimeParameters applying 0,
// 1, 16 and 256 pending F64 changes queued on the stand-in parameter service, beside a plain
// memcpy of the same bytes to the same addresses in the same run. Targets: <= 10 ns with nothing
// pending, "perValue/memcpy" <= 4 (the per-value figure leaves out the call's fixed cost, timed
// on the same iterations with nothing pending), "allocs/update" 0.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/reflection/System.h"
#include "infrastructure/GlobalRoot.h"
#include "infrastructure/parameters/RealTimeParameters.h"
#include "tests/infrastructure/services_root.h"
#include "tests/support/alloc_counter.h"

namespace {

constexpr int kMaxPending = 256;

U64 nowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<U64>(now.tv_sec) * 1000000000u + static_cast<U64>(now.tv_nsec);
}

// A module folder holding the parameter plug-in, a root published over it and kMaxPending model
// values created through the bridge.
struct Scene {
  Scene() {
    (void)System::initialize();
    char pattern[] = "/tmp/vorn_bench_parameters_XXXXXX";
    path = ::mkdtemp(pattern);
    std::filesystem::create_directory(path + "/Services");
    std::filesystem::copy_file(VORN_PARAMETERS_PLUGIN, path + "/Services/libParameters.so");
    Path::setModulePath(Path(path.c_str()));
    root = BaseGlobalRoot::initializeAs<TypedGlobalRoot<VornTest::ServicesRoot>>();
    service = static_cast<Service*>(getParameterService());
    callback = getParameterUpdateCallback();
    for (int i = 0; i < kMaxPending; ++i) {
      names.push_back(String(("bench/" + std::to_string(i)).c_str()));
      texts.push_back(String(std::to_string(i * 0.5).c_str()));
      (void)createRealTimeParameter(DataPointInstance{names.back(), Instance(&model[i], DescriptorHelper<F64>::getDescriptor())});
    }
  }
  ~Scene() {
    root = nullptr;
    std::filesystem::remove_all(path);
  }
  bool ready() const { return service != nullptr && callback != nullptr; }
  void queue(int count) {
    for (int i = 0; i < count; ++i) (void)service->call(String("setValue"), names[i], texts[i]);
  }

  std::string path;
  Vorn::SharedPtr<BaseGlobalRoot> root;
  Service* service = nullptr;
  void* callback = nullptr;
  std::vector<String> names;
  std::vector<String> texts;
  F64 model[kMaxPending] = {};
};

Scene& scene() {
  static Scene s;
  return s;
}

// The cost of reading the clock twice, taken off every timed update.
U64 clockOverheadNs() {
  std::vector<U64> samples;
  for (int i = 0; i < 10000; ++i) {
    const U64 t0 = nowNs();
    samples.push_back(nowNs() - t0);
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

void BM_UpdateNothingPending(benchmark::State& state) {
  Scene& s = scene();
  if (!s.ready()) return state.SkipWithError("no parameter service");
  unsigned long long time = 0;
  const uint64_t allocations = VornTest::allocationCount();
  for (auto _ : state) {
    time += 50;
    benchmark::DoNotOptimize(updateRealTimeParameters(s.callback, &time));
  }
  state.counters["allocs/update"] =
      static_cast<double>(VornTest::allocationCount() - allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_UpdateNothingPending);

// One update with `pending` values queued, timed by hand around the update alone.
void BM_UpdatePending(benchmark::State& state) {
  Scene& s = scene();
  if (!s.ready()) return state.SkipWithError("no parameter service");
  const int pending = static_cast<int>(state.range(0));
  const U64 overhead = clockOverheadNs();
  unsigned long long time = 0;
  U64 allocations = 0;
  double updateNs = 0;
  double emptyNs = 0;
  for (auto _ : state) {
    s.queue(pending);
    time += 50;
    const uint64_t before = VornTest::allocationCount();
    const U64 t0 = nowNs();
    benchmark::DoNotOptimize(updateRealTimeParameters(s.callback, &time));
    const U64 t1 = nowNs();
    allocations += VornTest::allocationCount() - before;
    // The same call with nothing left to apply: its fixed cost, taken off the per-value figure.
    const U64 e0 = nowNs();
    benchmark::DoNotOptimize(updateRealTimeParameters(s.callback, &time));
    const U64 e1 = nowNs();
    const double elapsed = static_cast<double>(t1 - t0 > overhead ? t1 - t0 - overhead : 0);
    updateNs += elapsed;
    emptyNs += static_cast<double>(e1 - e0 > overhead ? e1 - e0 - overhead : 0);
    state.SetIterationTime(elapsed * 1e-9);
  }
  benchmark::ClobberMemory();

  // The floor: the same bytes copied to the same addresses.
  F64 source[kMaxPending];
  for (int i = 0; i < kMaxPending; ++i) source[i] = i * 0.5;
  constexpr int kCopyRounds = 100000;
  const U64 c0 = nowNs();
  for (int r = 0; r < kCopyRounds; ++r) {
    for (int i = 0; i < pending; ++i) std::memcpy(&s.model[i], &source[i], sizeof(F64));
    benchmark::ClobberMemory();
  }
  const double copyNs = static_cast<double>(nowNs() - c0) / kCopyRounds;

  const double iterations = static_cast<double>(state.iterations());
  const double perValue = std::max(0.0, updateNs - emptyNs) / iterations / pending;
  const double copyPerValue = copyNs / pending;
  state.counters["perValue_ns"] = perValue;
  state.counters["memcpyPerValue_ns"] = copyPerValue;
  state.counters["perValue/memcpy"] = copyPerValue > 0 ? perValue / copyPerValue : 0;
  state.counters["allocs/update"] = static_cast<double>(allocations) / iterations;
}
// A fixed count: queueing the values costs far more than the timed update.
BENCHMARK(BM_UpdatePending)->Arg(1)->Arg(16)->Arg(256)->UseManualTime()->Iterations(20000);

}  // namespace
