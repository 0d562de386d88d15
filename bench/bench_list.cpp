// List<int> appends: within reserved capacity (no manager call, no allocation) and growth from
// empty to a million items, next to std::vector doing the same.
#include <benchmark/benchmark.h>

#include <vector>

#include "framework/system/List.h"

namespace {

constexpr int kReserved = 4096;
constexpr int kMillion = 1000000;

void BM_ListPushBackWithinCapacity(benchmark::State& state) {
  List<int> list;
  list.setCapacity(kReserved);
  for (auto _ : state) {
    list.setEmpty();
    for (int i = 0; i < kReserved; ++i) list.pushBackItem(i);
    benchmark::DoNotOptimize(list.data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kReserved);
}
BENCHMARK(BM_ListPushBackWithinCapacity);

void BM_VectorPushBackWithinCapacity(benchmark::State& state) {
  std::vector<int> vector;
  vector.reserve(kReserved);
  for (auto _ : state) {
    vector.clear();
    for (int i = 0; i < kReserved; ++i) vector.push_back(i);
    benchmark::DoNotOptimize(vector.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kReserved);
}
BENCHMARK(BM_VectorPushBackWithinCapacity);

void BM_ListGrowToAMillion(benchmark::State& state) {
  for (auto _ : state) {
    List<int> list;
    for (int i = 0; i < kMillion; ++i) list.pushBackItem(i);
    benchmark::DoNotOptimize(list.data);
  }
  state.SetItemsProcessed(state.iterations() * kMillion);
}
BENCHMARK(BM_ListGrowToAMillion)->Unit(benchmark::kMillisecond);

void BM_VectorGrowToAMillion(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<int> vector;
    for (int i = 0; i < kMillion; ++i) vector.push_back(i);
    benchmark::DoNotOptimize(vector.data());
  }
  state.SetItemsProcessed(state.iterations() * kMillion);
}
BENCHMARK(BM_VectorGrowToAMillion)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
