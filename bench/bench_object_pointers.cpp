// Object pointers and reflected calls: an ObjectPtr copied and released beside std::shared_ptr;
// getPointer of a name found by the LOCAL search among 10^3 objects of a container (the search a
// root registers: the container's lookup, then a local pointer); a two-argument Object::call
// by name, with its allocations per call (one per argument: the callee deletes them).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "framework/objects/Objects.h"
#include "framework/pointers/ObjectPtrsManager.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/TypedMethod.h"
#include "tests/support/alloc_counter.h"

namespace {

void perIteration(benchmark::State& state, const char* counter, unsigned long long before) {
  // The caller takes its earlier count after its setup, so the difference covers the loop alone.
  // kAvgIterations divides by the iterations: 2000 allocations over 1000 iterations read as 2.
  state.counters[counter] =
      benchmark::Counter(static_cast<double>(VornTest::allocationCount() - before), benchmark::Counter::kAvgIterations);
}

void BM_ObjectPtrCopyAndRelease(benchmark::State& state) {
  const Object object(String("root/a"));
  const ObjectPtr owner(&object);
  for (auto _ : state) {
    // The copy dies at the end of the iteration, so copy and release are timed together, while
    // owner keeps its own reference throughout.
    ObjectPtr copy = owner;
    benchmark::DoNotOptimize(copy.ptrInterface.get());
  }
}
BENCHMARK(BM_ObjectPtrCopyAndRelease);

void BM_StdSharedPtrCopyAndRelease(benchmark::State& state) {
  const std::shared_ptr<Object> owner = std::make_shared<Object>(String("root/a"));
  for (auto _ : state) {
    // The use count goes from 1 to 2 and back, so the object is never deleted inside the loop.
    std::shared_ptr<Object> copy = owner;
    benchmark::DoNotOptimize(copy.get());
  }
}
BENCHMARK(BM_StdSharedPtrCopyAndRelease);

// What a root's local search does.
struct LocalSearch {
  // On a miss it returns false and leaves the caller's pointer as it was.
  bool search(const Name& name, ObjectPtr& pointer) {
    const Object* found = root->getObject(name);
    if (found == nullptr) return false;
    pointer = ObjectPtr(found);
    return true;
  }
  // Not owned: the container must outlive every search made through it.
  Objects* root;
};

void BM_GetPointerLocal(benchmark::State& state) {
  // Declared before the objects so that it is destroyed after them, as each of them refers to it
  // as its parent.
  Objects root(String("root"));
  std::vector<std::unique_ptr<Object>> objects;
  std::vector<Name> names;
  for (int i = 0; i < 1000; ++i) {
    objects.push_back(std::make_unique<Object>());
    // The parent comes before the name, since naming the object is what registers it in the parent
    // container.
    objects.back()->parent = &root;
    (void)objects.back()->setName(Name(String::format("station/device%0", i)));
    names.push_back(objects.back()->getName());
  }
  LocalSearch search{&root};
  // Removes callbacks registered earlier, so that the lookups are answered by this search alone.
  ObjectPtrsManager::clearCallbacks();
  ObjectPtrsManager::registerSearchCallback({&search, &LocalSearch::search}, ObjectPtrsManager::Protocol::LOCAL);
  size_t i = 0;
  bool missed = false;
  const unsigned long long before = VornTest::allocationCount();
  for (auto _ : state) {
    const ObjectPtr pointer =
        ObjectPtrsManager::getPointer(names[i++ % names.size()], ObjectPtrsManager::Protocol::LOCAL);
    // Misses are gathered here and reported once after the loop, which keeps the error path out of
    // the timing.
    missed |= !pointer;
    benchmark::DoNotOptimize(pointer.ptrInterface.get());
  }
  perIteration(state, "allocs/lookup", before);
  // The callback holds the address of the local search object, so it must be gone before this
  // function returns.
  ObjectPtrsManager::clearCallbacks();
  if (missed) state.SkipWithError("a name was not found");
}
BENCHMARK(BM_GetPointerLocal);

class Mixer : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Mixer>::get("Bench::Mixer", &Object::getClassDescriptor, [](Descriptor& d) {
      MethodBuilder builder;
      builder.create(&Mixer::mix);
      // Object::call finds the method by this string, so it must match the name the benchmark
      // passes.
      d.addMethod("mix", builder);
    });
  }
  // Adds the recipe's length to a running call count: "mortar" has 6 characters, so the first call
  // stores 7. The stored value differs from the initial 0 of amount, which is how the benchmark
  // detects that the method ran.
  Status mix(const String& recipe, int* amount) {
    *amount = recipe.getCount() + ++mixes;
    return STATUS_SUCCESS;
  }
  int mixes = 0;
};

void BM_ObjectCallTwoArguments(benchmark::State& state) {
  Mixer mixer;
  const String method("mix");
  const String recipe("mortar");
  int amount = 0;
  const unsigned long long before = VornTest::allocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(mixer.call(method, recipe, &amount));
  }
  perIteration(state, "allocs/call", before);
  if (amount == 0) state.SkipWithError("the method did not run");
}
BENCHMARK(BM_ObjectCallTwoArguments);

}  // namespace
