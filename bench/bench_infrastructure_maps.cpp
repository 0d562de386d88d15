// The infrastructure's maps and field setters through their descriptors, each beside the plain
// way in the same run:
// - an entry of a ListMap<String, Link<Vorn::AcquisitionSource>> of 10^3 sources found by the
//   text of its path through the map descriptor (as a field path or a text command reaches a
//   source) beside std::map<std::string, void*>::find over the same paths; the target is
//   descriptor/plain <= 2, with no allocation ("allocs/find");
// - a field with a setter (Vorn::MainExecution "running") set through its TypedSetter beside a
//   direct call of the member, in ns per set.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "infrastructure/AcquisitionSources.h"
#include "infrastructure/CollectionTypes.h"
#include "infrastructure/services/MainExecution.h"
#include "tests/support/alloc_counter.h"

namespace {

constexpr int kSources = 1000;

struct Registry {
  Registry() {
    for (int i = 0; i < kSources; ++i) {
      paths.push_back("model/subsystem" + std::to_string(i % 7) + "/signal" + std::to_string(i * 7919 % 100003));
      objects.emplace_back(new Vorn::AcquisitionSource());
      sources.editItems().insertItem(String(paths.back().c_str()), Link<Vorn::AcquisitionSource>(objects.back().get()));
      plain.emplace(paths.back(), objects.back().get());
    }
    // Looked up in an order of their own, as texts from outside arrive.
    std::vector<std::string> order = paths;
    std::mt19937 random(20261228);
    std::shuffle(order.begin(), order.end(), random);
    for (const std::string& path : order) keys.emplace_back(path.c_str());
    plainKeys = order;
  }
  std::vector<std::string> paths;
  std::vector<std::unique_ptr<Vorn::AcquisitionSource>> objects;
  AcquisitionSources sources;
  std::map<std::string, void*> plain;
  std::vector<String> keys;
  std::vector<std::string> plainKeys;
};

Registry& registry() {
  static Registry made;
  return made;
}

void BM_FindSourceByKeyTextThroughTheMapDescriptor(benchmark::State& state) {
  Registry& all = registry();
  const Field* const field = AcquisitionSources::getClassDescriptor()->getField("items");
  const auto* const type = static_cast<const KeyBasedListBasedDescriptor*>(field->type.get());
  size_t next = 0;
  const uint64_t before = VornTest::allocationCount();
  for (auto _ : state) {
    Instance entry;
    if (!type->getInstanceItem(field, &all.sources, all.keys[next], entry)) {
      state.SkipWithError("a source was not found");
      return;
    }
    benchmark::DoNotOptimize(entry.instance);
    if (++next == all.keys.size()) next = 0;
  }
  state.counters["allocs/find"] = benchmark::Counter(static_cast<double>(VornTest::allocationCount() - before),
                                                     benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FindSourceByKeyTextThroughTheMapDescriptor);

void BM_FindSourceInStdMap(benchmark::State& state) {
  Registry& all = registry();
  size_t next = 0;
  for (auto _ : state) {
    auto found = all.plain.find(all.plainKeys[next]);
    if (found == all.plain.end()) {
      state.SkipWithError("a source was not found");
      return;
    }
    benchmark::DoNotOptimize(found->second);
    if (++next == all.plainKeys.size()) next = 0;
  }
}
BENCHMARK(BM_FindSourceInStdMap);

void BM_SetFieldThroughItsSetter(benchmark::State& state) {
  Vorn::MainExecution main;
  const Field* const field = Vorn::MainExecution::getClassDescriptor()->getField("running");
  const Descriptor* const boolean = DescriptorHelper<bool>::getDescriptor();
  bool value = false;
  for (auto _ : state) {
    value = !value;
    if (field->setCallback->set(Instance(&main), Instance(&value, boolean)) != STATUS_SUCCESS) {
      state.SkipWithError("the setter failed");
      return;
    }
  }
  benchmark::DoNotOptimize(main.running);
}
BENCHMARK(BM_SetFieldThroughItsSetter);

void BM_SetFieldByDirectMemberCall(benchmark::State& state) {
  Vorn::MainExecution main;
  bool value = false;
  for (auto _ : state) {
    value = !value;
    benchmark::DoNotOptimize(value);
    if (main.setRunning(value) != STATUS_SUCCESS) {
      state.SkipWithError("the member failed");
      return;
    }
  }
  benchmark::DoNotOptimize(main.running);
}
BENCHMARK(BM_SetFieldByDirectMemberCall);

}  // namespace

