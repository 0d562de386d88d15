// The descriptor of a vector type through its helper (the name composed afresh, then the cached
// descriptor) beside a registry lookup of the same name, over a registry that holds every
// numeric type and the base types; and the heap in use after a million helper calls.
// A bit-array data point (descriptor cache hit, one tracked allocation, one shared pointer) beside
// the floor of a bare tracked allocation of an object of the same size and its shared pointer.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdlib>

#include "framework/reflection/Descriptors.h"
#include "numeric/BitArray.h"
#include "numeric/NumericTypes.h"
#include "platform/base/Memory.h"
#include "numeric/Vector.h"

namespace {

void populate() {
  static const bool done = [] {
    Descriptors::registerBaseTypes();
    return VornNumeric::createDescriptors() == STATUS_SUCCESS;
  }();
  if (!done) std::abort();
}

void BM_VectorHelper(benchmark::State& state) {
  populate();
  for (auto _ : state) benchmark::DoNotOptimize(DescriptorHelper<Vector<double, 3>>::getDescriptor());
  state.counters["entries"] = static_cast<double>(Descriptors::getItems().getCount());
}
BENCHMARK(BM_VectorHelper);

void BM_DescriptorsGetVectorName(benchmark::State& state) {
  populate();
  const String name("Vector<F64,3>");
  for (auto _ : state) benchmark::DoNotOptimize(Descriptors::get(name));
}
BENCHMARK(BM_DescriptorsGetVectorName);

// Bytes of heap in use after 10^6 helper calls, less those before.
void BM_VectorHelperHeapGrowth(benchmark::State& state) {
  populate();
  double growth = 0;
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 1000000; ++i) benchmark::DoNotOptimize(DescriptorHelper<Vector<double, 3>>::getDescriptor());
    growth = static_cast<double>(mallinfo2().uordblks) - static_cast<double>(before);
  }
  state.counters["heap_growth_bytes"] = growth;
}
BENCHMARK(BM_VectorHelperHeapGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BitArrayDataPoint(benchmark::State& state) {
  unsigned int word = 0;
  BitArray::getDataPoint(word, 5, 3);
  for (auto _ : state) {
    Vorn::DataPoint::QueryResult point = BitArray::getDataPoint(word, 5, 3);
    benchmark::DoNotOptimize(point);
  }
}
BENCHMARK(BM_BitArrayDataPoint);

void BM_TrackedSharedFloor(benchmark::State& state) {
  typedef TypedBitArrayExtraData<BitArray::Partial, unsigned int> Same;
  for (auto _ : state) {
    void* memory = createNew(sizeof(Same), 1, "Partial BitArray Extra data", "bench", __LINE__);
    Vorn::SharedPtr<Vorn::DataPoint::ExtraData> shared(new (memory) Same());
    benchmark::DoNotOptimize(shared);
  }
}
BENCHMARK(BM_TrackedSharedFloor);

}  // namespace
