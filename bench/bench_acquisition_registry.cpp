// The acquisition path from a model signal to a sink's transmitter, and the source registry.
//
// BM_SourceToTransmitter: per sample, MemorySource<double>::update on the step side (kBatch
// steps, its heap allocations counted as "step_allocations"), then on the reader side one
// fillUserBuffer and one Connection::update that decimates by a factor of 100 into a
// transmitter that only counts. BM_PlainRingCopy is the floor in the same run: the same doubles
// written into an array ring and copied out. "ns_per_sample" is the time over the batch.
//
// BM_RegistryGetSource / BM_StdMapFind: a lookup among 10 000 registered paths, beside
// std::map<std::string, void*>::find over the same paths.
//
// BM_Create10000Sources: 10 000 memory sources made through createAcquisitionMemorySource
// under a published root (start-up cost), with distinct paths in key order (the order of the
// model's data-point table) and in shuffled order. The time is per 10 000.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "infrastructure/GlobalRoot.h"
#include "infrastructure/acquisition/AcquisitionEntry.h"
#include "infrastructure/acquisition/AcquisitionSourceCreators.h"
#include "infrastructure/acquisition/Connection.h"
#include "tests/infrastructure/services_root.h"
#include "bench/plain_ring_copy.h"
#include "tests/support/alloc_counter.h"

namespace {

constexpr int kBatch = 1024;
constexpr int kPaths = 10000;

class CountingTransmitter : public Vorn::DataAcquisition::Transmitter {
 public:
  Status transmit(const Vorn::AcquisitionSink&, const List<Vorn::UserSample>& samples) override {
    delivered += samples.getCount();
    return STATUS_SUCCESS;
  }
  long long delivered = 0;
};

void BM_SourceToTransmitter(benchmark::State& state) {
  double signal = 0.0;
  Vorn::MemorySource<double> source(&signal);
  (void)source.setCapacity(kBatch);
  // 50 µs steps; 10 points over 50 ms: 100 samples per point.
  Vorn::AcquisitionSink sink(String("bench"), 0, 10);
  sink.timeLength = 50000.0;
  CountingTransmitter transmitter;
  Vorn::DataAcquisition::Connection connection;
  connection.source = &source;
  connection.sink = &sink;
  connection.transmitter = &transmitter;
  unsigned long long time = 0;
  uint64_t stepAllocations = 0;
  for (auto _ : state) {
    const uint64_t before = VornTest::allocationCount();
    for (int i = 0; i < kBatch; ++i) {
      signal += 1.0;
      time += 50;
      (void)source.update(time);
    }
    stepAllocations += VornTest::allocationCount() - before;
    (void)source.fillUserBuffer();
    (void)connection.update();
  }
  benchmark::DoNotOptimize(transmitter.delivered);
  state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBatch,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["step_allocations"] = static_cast<double>(stepAllocations);
  state.counters["delivered_per_batch"] = static_cast<double>(transmitter.delivered) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SourceToTransmitter);

void BM_PlainRingCopy(benchmark::State& state) { VornBench::plainRingCopy(state, kBatch); }
BENCHMARK(BM_PlainRingCopy);

std::vector<std::string> paths() {
  std::vector<std::string> all;
  char text[64];
  for (int i = 0; i < kPaths; ++i) {
    std::snprintf(text, sizeof text, "model/subsystem %02d/signal %05d", i / 600, i);  // in key order
    all.push_back(text);
  }
  return all;
}

void BM_RegistryGetSource(benchmark::State& state) {
  const std::vector<std::string> all = paths();
  std::vector<String> keys;
  Vorn::StreamSource<double> source;
  AcquisitionSources registry;
  for (const std::string& p : all) {
    keys.emplace_back(p.c_str());
    registry.addItem(keys.back(), String("owner"), &source);
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(registry.getSource(keys[i]).get());
    i = (i + 7919) % keys.size();
  }
}
BENCHMARK(BM_RegistryGetSource);

void BM_StdMapFind(benchmark::State& state) {
  const std::vector<std::string> all = paths();
  std::map<std::string, void*> map;
  Vorn::StreamSource<double> source;
  for (const std::string& p : all) map.emplace(p, &source);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(all[i])->second);
    i = (i + 7919) % all.size();
  }
}
BENCHMARK(BM_StdMapFind);

// A published root whose acquisition service is a plain Vorn::Acquisition of its own.
class BenchRoot : public VornTest::ServicesRoot {
 public:
  BenchRoot() { service = createChildObject<Vorn::Acquisition>(Name("acquisitionService")); }
  Status initialize(int) override { return STATUS_SUCCESS; }
  Service* getServiceInstance(const String& name) override {
    return name == "DataAcquisition/DataAcquisition" ? service : ServicesRoot::getServiceInstance(name);
  }
  Vorn::Acquisition* service;
};

void createAll(benchmark::State& state, bool shuffled) {
  // One root for the program: the creators stay bound to the first service found.
  static const Vorn::SharedPtr<BaseGlobalRoot> published = BaseGlobalRoot::initializeAs<TypedGlobalRoot<BenchRoot>>();
  Root* root = published->getAsRoot();
  if (Vorn::findAcquisitionService() == nullptr) {
    state.SkipWithError("no acquisition service");
    return;
  }
  std::vector<std::string> all = paths();
  if (shuffled) std::shuffle(all.begin(), all.end(), std::mt19937(42));
  std::vector<String> keys;
  for (const std::string& p : all) keys.emplace_back(p.c_str());
  std::vector<double> signals(kPaths, 1.0);
  const Descriptor* type = DescriptorHelper<double>::getDescriptor();
  std::vector<Vorn::AcquisitionSource*> made(kPaths);
  for (auto _ : state) {
    for (int i = 0; i < kPaths; ++i) made[i] = createAcquisitionMemorySource(keys[i], Instance(&signals[i], type));
    state.PauseTiming();
    root->getAcquisitionSources().clear();
    for (Vorn::AcquisitionSource* source : made) delete source;
    state.ResumeTiming();
  }
}

void BM_Create10000SourcesSorted(benchmark::State& state) { createAll(state, false); }
void BM_Create10000SourcesShuffled(benchmark::State& state) { createAll(state, true); }
BENCHMARK(BM_Create10000SourcesSorted)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Create10000SourcesShuffled)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
