// List<int> appends: within reserved capacity (no manager call, no allocation) and growth from
// empty to a million items, next to std::vector doing the same; List<String> growth to 10^5
// copied texts next to std::vector<std::string>.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/base/List.h"
#include "platform/base/String.h"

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

constexpr int kTexts = 100000;

// Object paths, longer than the 15 characters a std::string keeps without a heap buffer, so
// both sides allocate once per copied text; the short variant shows the inline storage at work.
std::vector<std::string> makeTexts(bool longTexts) {
  std::vector<std::string> texts;
  for (int i = 0; i < kTexts; ++i) {
    texts.push_back(longTexts ? "Root/Services/Acquisition/Item" + std::to_string(i) : "I" + std::to_string(i));
  }
  return texts;
}

void BM_ListStringGrowTo100k(benchmark::State& state) {
  std::vector<String> texts;
  for (const std::string& text : makeTexts(state.range(0) != 0)) texts.push_back(String(text.c_str()));
  for (auto _ : state) {
    List<String> list;
    for (const String& text : texts) list.pushBackItem(text);
    benchmark::DoNotOptimize(list.data);
  }
  state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_ListStringGrowTo100k)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_VectorStringGrowTo100k(benchmark::State& state) {
  const std::vector<std::string> texts = makeTexts(state.range(0) != 0);
  for (auto _ : state) {
    std::vector<std::string> vector;
    for (const std::string& text : texts) vector.push_back(text);
    benchmark::DoNotOptimize(vector.data());
  }
  state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_VectorStringGrowTo100k)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
