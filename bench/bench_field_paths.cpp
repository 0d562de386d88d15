// Field paths and container enumeration through descriptors: the walk of a path of three
// segments (a field, a list index, a map key) with a reused cursor, and 10^4 list items
// enumerated through their descriptor beside a plain loop over the same List. The
// "allocs/walk" counter must read 0.
#include <benchmark/benchmark.h>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/FieldInstance.h"
#include "framework/reflection/ValueDescriptors.h"
#include "tests/support/alloc_counter.h"

namespace {

typedef ListMap<String, I32, LessThan<String>> Table;

class Holder : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  // Paths name these fields by the strings given here, so "groups" must agree with the first
  // segment of the benchmark's path.
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Holder>::get("Holder", &Object::getClassDescriptor, [](Descriptor& d) {
      d.addField("groups", VORN_FIELD_PLACE(Holder, groups));
      d.addField("values", VORN_FIELD_PLACE(Holder, values));
    });
  }
  List<Table> groups;
  List<I32> values;
};

void BM_FieldPathWalk(benchmark::State& state) {
  Holder holder;
  for (int g = 0; g < 8; ++g) {
    Table table;
    // The value tells where an item sits: group 3, key42 holds 3 * 100 + 42 = 342.
    for (int k = 0; k < 64; ++k) table.insertItem(String::format("key%0", k), g * 100 + k);
    holder.groups.pushBackItem(table);
  }
  const String path("groups/3/key42");
  FieldInstance cursor(&holder);
  // This first walk proves that the path resolves, and it lets the cursor make whatever
  // allocations it needs once before the count is taken.
  if (!cursor.moveToField(path)) state.SkipWithError("the path does not walk");
  const unsigned long long before = VornTest::allocationCount();
  for (auto _ : state) {
    // The cursor stands on the map's value after a walk, so it must return to the holder before
    // the same path can be walked again.
    cursor.set(&holder);
    benchmark::DoNotOptimize(cursor.moveToField(path));
    benchmark::DoNotOptimize(cursor.instance.instance);
  }
  // The allocations of the whole loop are divided by the iterations.
  state.counters["allocs/walk"] = benchmark::Counter(static_cast<double>(VornTest::allocationCount() - before),
                                                     benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FieldPathWalk);

constexpr int kItems = 10000;

void BM_ListEnumerationThroughDescriptor(benchmark::State& state) {
  List<I32> values;
  for (int i = 0; i < kItems; ++i) values.pushBackItem(i);
  const Descriptor* type = DescriptorHelper<List<I32>>::getDescriptor();
  const Instance list(&values, type);
  // One enumerator serves all iterations; getEnumerable sets it to the start of the list each
  // time.
  StoredEnumerator<Instance> stored;
  for (auto _ : state) {
    type->getEnumerable(stored, list);
    long long sum = 0;
    // An Instance carries an untyped address, so the cast is right only because the list holds
    // I32. The sum is 49995000 in both list benchmarks.
    for (Instance item; stored.getNext(item);) sum += *static_cast<const I32*>(item.instance);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ListEnumerationThroughDescriptor);

void BM_ListPlainLoop(benchmark::State& state) {
  List<I32> values;
  for (int i = 0; i < kItems; ++i) values.pushBackItem(i);
  for (auto _ : state) {
    long long sum = 0;
    for (const I32* p = values.getBegin(); p != values.getEnd(); ++p) {
      // Making each pointer observable keeps the compiler from folding or vectorising the loop, so
      // it visits the items one by one as the enumerator does.
      benchmark::DoNotOptimize(p);
      sum += *p;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ListPlainLoop);

}  // namespace
