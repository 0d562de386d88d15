// Lookups of the framework's associative containers: ListMap<String, ...> over 512 entries
// (bisection) and HashSet<String>::indexOf over 10^4 items, next to std::map and
// std::unordered_set doing the same. The "allocs/lookup" counter counts heap allocations
// during the timed loop; it must read 0 for the framework's containers.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "framework/system/HashSet.h"
#include "framework/system/ListMap.h"
#include "platform/base/String.h"
#include "tests/support/alloc_counter.h"

namespace {

// Keys shaped like descriptor and object names.
std::vector<std::string> makeKeys(int n) {
  std::vector<std::string> keys;
  keys.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) keys.push_back("Root/Services/Item" + std::to_string((i * 7919) % (n * 3)));
  return keys;
}

template <class Lookup>
void runLookups(benchmark::State& state, int count, Lookup lookup) {
  std::size_t i = 0;
  const unsigned long long before = VornTest::allocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(lookup(i));
    i = (i + 1) % static_cast<std::size_t>(count);
  }
  state.counters["allocs/lookup"] = benchmark::Counter(static_cast<double>(VornTest::allocationCount() - before),
                                                       benchmark::Counter::kAvgIterations);
}

void BM_ListMapStringFind512(benchmark::State& state) {
  constexpr int kCount = 512;
  const std::vector<std::string> names = makeKeys(kCount);
  ListMap<String, int> map;
  std::vector<String> keys;
  for (int i = 0; i < kCount; ++i) {
    keys.push_back(String(names[static_cast<size_t>(i)].c_str()));
    map.insertItem(keys.back(), i);
  }
  runLookups(state, kCount, [&](std::size_t i) { return map.findItem(keys[i]); });
}
BENCHMARK(BM_ListMapStringFind512);

void BM_StdMapStringFind512(benchmark::State& state) {
  constexpr int kCount = 512;
  const std::vector<std::string> keys = makeKeys(kCount);
  std::map<std::string, int> map;
  for (int i = 0; i < kCount; ++i) map.emplace(keys[static_cast<size_t>(i)], i);
  runLookups(state, kCount, [&](std::size_t i) { return map.find(keys[i]); });
}
BENCHMARK(BM_StdMapStringFind512);

void BM_HashSetStringIndexOf10k(benchmark::State& state) {
  constexpr int kCount = 10000;
  const std::vector<std::string> names = makeKeys(kCount);
  HashSet<String> set;
  std::vector<String> keys;
  for (int i = 0; i < kCount; ++i) {
    keys.push_back(String(names[static_cast<size_t>(i)].c_str()));
    set.insertItem(keys.back());
  }
  runLookups(state, kCount, [&](std::size_t i) { return set.indexOf(keys[i]); });
}
BENCHMARK(BM_HashSetStringIndexOf10k);

void BM_StdUnorderedSetStringFind10k(benchmark::State& state) {
  constexpr int kCount = 10000;
  const std::vector<std::string> keys = makeKeys(kCount);
  std::unordered_set<std::string> set(keys.begin(), keys.end());
  runLookups(state, kCount, [&](std::size_t i) { return set.find(keys[i]) != set.end(); });
}
BENCHMARK(BM_StdUnorderedSetStringFind10k);

}  // namespace

BENCHMARK_MAIN();
