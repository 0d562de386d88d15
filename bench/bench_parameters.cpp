// Parameters: apply of a TypedParameter<F64> through a two-component path (across a link into
// the linked object's field), beside the same FieldInstance walk and Field::setInstance written
// by hand with a reused cursor, in one run; the target is apply/hand <= 1.3 and "allocs/apply"
// 0. Then the migration of 10 000 first-version parameters in 100 groups of one path each.
#include <benchmark/benchmark.h>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/objects/Objects.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/FieldInstance.h"
#include "infrastructure/obsolete/Parameter_V1.h"
#include "tests/support/alloc_counter.h"

namespace {

class Target : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Target>::get("BenchParameterTarget", &Object::getClassDescriptor, [](Descriptor& d) {
      // These strings are the components that a parameter's path is matched against, so
      // "next/gain" depends on them and not on the C++ member names.
      d.addField("gain", VORN_FIELD_PLACE(Target, gain));
      d.addField("next", VORN_FIELD_PLACE(Target, next));
    });
  }
  F64 gain = 0;
  Link<Target> next;
};

class Root : public Objects {
 public:
  explicit Root(const char* name) : Objects(String(name)) {}
  // The code below keeps only raw pointers to the children it creates, so the root disposes of
  // them here.
  ~Root() override { deleteAllObjects(); }
};

struct Scene {
  Scene() : root("root") {
    target = root.createChildObject<Target>(Name("target"));
    // The path starts at target, "next" crosses this link and "gain" names the field of inner, so
    // the value lands in inner and target's own gain stays 0.
    target->next = root.createChildObject<Target>(Name("inner"));
    definition = root.createChildObject<ParameterDefinition>(Name("definition"));
    definition->path = String("next/gain");
    parameter.definition = definition;
  }
  Root root;
  Target* target;
  ParameterDefinition* definition;
  // Declared after root, so it is destroyed while the definition it links to still exists.
  TypedParameter<double> parameter;
};

void BM_ApplyTypedParameter(benchmark::State& state) {
  Scene scene;
  // One apply before the count starts reports a broken path early and keeps any first-use work out
  // of "allocs/apply".
  if (scene.parameter.apply(scene.target) != STATUS_SUCCESS) state.SkipWithError("apply fails");
  const unsigned long long before = VornTest::allocationCount();
  double value = 0;
  for (auto _ : state) {
    // The value changes on each pass, so the check after the loop would notice if the last apply
    // had not arrived.
    scene.parameter.value = (value += 1);
    benchmark::DoNotOptimize(scene.parameter.apply(scene.target));
  }
  state.counters["allocs/apply"] = benchmark::Counter(static_cast<double>(VornTest::allocationCount() - before),
                                                      benchmark::Counter::kAvgIterations);
  if (scene.target->next->gain != value) state.SkipWithError("the value did not arrive");
}
BENCHMARK(BM_ApplyTypedParameter);

void BM_ApplyByHand(benchmark::State& state) {
  Scene scene;
  const String& path = scene.definition->path;
  // Fetched once before the loop, so the timing by hand covers just the walk and the write.
  const Descriptor* f64 = DescriptorHelper<double>::getDescriptor();
  FieldInstance cursor(scene.target);
  const unsigned long long before = VornTest::allocationCount();
  double value = 0;
  for (auto _ : state) {
    value += 1;
    // The walk leaves the cursor on the gain field, so it must return to the target before the
    // path can be walked again.
    cursor.set(scene.target);
    if (!cursor.moveToField(path)) state.SkipWithError("the path does not walk");
    // The Instance is given the address of the local value and its F64 descriptor, and the field
    // writes it into the parent object where the walk ended.
    benchmark::DoNotOptimize(cursor.getField()->setInstance(cursor.getParent(), Instance(&value, f64)));
  }
  state.counters["allocs/apply"] = benchmark::Counter(static_cast<double>(VornTest::allocationCount() - before),
                                                      benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ApplyByHand);

constexpr int kGroups = 100;
constexpr int kPerGroup = 100;

void BM_MigrateFirstVersionParameters(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Root* root = new Root("root");
    for (int g = 0; g < kGroups; ++g) {
      ParameterDefinition* definition =
          root->createChildObject<ParameterDefinition>(Name(String::format("definition%0", g)));
      definition->path = String::format("field%0", g);
    }
    // The groups' members interleave, as parameters of many blocks in one file would.
    for (int i = 0; i < kGroups * kPerGroup; ++i) {
      auto* old = root->createChildObject<V1::TypedParameter<double>>(Name(String::format("p%0", i)));
      // Repeats the path of one definition per group: p0, p100 and so on up to p9900 all carry
      // "field0", giving 100 parameters for each of the 100 paths.
      old->path = String::format("field%0", i % kGroups);
      old->value = i;
    }
    // Built while the timer is still paused, once all the old parameters exist, so that only
    // migrate() is timed.
    V1::ParameterMigrator migrator(root);
    state.ResumeTiming();
    if (migrator.migrate() != STATUS_SUCCESS) state.SkipWithError("the migration fails");
    state.PauseTiming();
    // The next pass needs first-version parameters again, so the whole tree is dropped and rebuilt
    // off the clock.
    delete root;
    state.ResumeTiming();
  }
  // Counts parameters and not passes: 5 iterations make 50000 items, and the reported rate is
  // parameters per second.
  state.SetItemsProcessed(state.iterations() * kGroups * kPerGroup);
}
BENCHMARK(BM_MigrateFirstVersionParameters)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
