// Commits: commitAll over a root of n working versions, each linking the next (so half the
// objects are reached through links first), with a history made for each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/objects/Objects.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/ValueDescriptors.h"

namespace {

class Version : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Version>::get("BenchVersion", &Object::getClassDescriptor, [](Descriptor& d) {
      d.addField("value", VORN_FIELD_PLACE(Version, value));
      d.addField("next", VORN_FIELD_PLACE(Version, next));
    });
  }
  I32 value = 0;
  Link<Version> next;
};

class Root : public Objects {
 public:
  explicit Root(const String& rootName) : Objects(rootName) {}
  ~Root() override { deleteAllObjects(); }
};

void BM_CommitAll(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto root = std::make_unique<Root>(String("root"));
    Version* previous = nullptr;
    for (int i = 0; i < count; ++i) {
      Version* item = new Version();
      item->parent = root.get();
      char name[24];
      std::snprintf(name, sizeof name, "v%d;1", i);
      item->setName(Name(name));
      item->versioned = true;
      item->copyOnWrite = true;
      if (previous != nullptr) previous->next = item;
      previous = item;
    }
    state.ResumeTiming();
    root->commitAll(String("bench"));
    benchmark::DoNotOptimize(root.get());
    state.PauseTiming();
    root.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(count) * state.iterations());
}
BENCHMARK(BM_CommitAll)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
