// Lookups of the framework's associative containers: ListMap<String, ...> over 512 entries
// (bisection) and HashSet<String>::indexOf over 10^4 items, next to std::map and
// std::unordered_set doing the same. The "allocs/lookup" counter counts heap allocations
// during the timed loop; it must read 0 for the framework's containers.
// Filling and searching 10^4 entries in random order: ListMap<String, int> beside std::map and
// a sorted std::vector of pairs searched by bisection. A key looked up through the descriptor
// of ListMap<String, String> (as field paths do) beside std::map::find.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "framework/collections/ListMapDescriptor.h"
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

constexpr int kMapCount = 10000;

// Distinct keys in a shuffled order.
std::vector<std::string> makeShuffledKeys() {
  std::vector<std::string> keys;
  for (int i = 0; i < kMapCount; ++i) keys.push_back("Root/Services/Item" + std::to_string(i));
  for (int i = kMapCount - 1; i > 0; --i) std::swap(keys[static_cast<size_t>(i)], keys[static_cast<size_t>((i * 7919 + 13) % (i + 1))]);
  return keys;
}

std::vector<String> toStrings(const std::vector<std::string>& keys) {
  std::vector<String> strings;
  for (const std::string& key : keys) strings.push_back(String(key.c_str()));
  return strings;
}

typedef std::vector<std::pair<std::string, int>> SortedVector;

bool keyLess(const std::pair<std::string, int>& entry, const std::string& key) { return entry.first < key; }

void BM_ListMapStringInsert10k(benchmark::State& state) {
  const std::vector<String> keys = toStrings(makeShuffledKeys());
  for (auto _ : state) {
    ListMap<String, int> map;
    for (int i = 0; i < kMapCount; ++i) map.insertItem(keys[static_cast<size_t>(i)], i);
    benchmark::DoNotOptimize(map.getBegin());
  }
  state.SetItemsProcessed(state.iterations() * kMapCount);
}
BENCHMARK(BM_ListMapStringInsert10k)->Unit(benchmark::kMillisecond);

void BM_StdMapStringInsert10k(benchmark::State& state) {
  const std::vector<std::string> keys = makeShuffledKeys();
  for (auto _ : state) {
    std::map<std::string, int> map;
    for (int i = 0; i < kMapCount; ++i) map.emplace(keys[static_cast<size_t>(i)], i);
    benchmark::DoNotOptimize(map.begin());
  }
  state.SetItemsProcessed(state.iterations() * kMapCount);
}
BENCHMARK(BM_StdMapStringInsert10k)->Unit(benchmark::kMillisecond);

void BM_SortedVectorStringInsert10k(benchmark::State& state) {
  const std::vector<std::string> keys = makeShuffledKeys();
  for (auto _ : state) {
    SortedVector vector;
    for (int i = 0; i < kMapCount; ++i) {
      const std::string& key = keys[static_cast<size_t>(i)];
      auto at = std::lower_bound(vector.begin(), vector.end(), key, keyLess);
      if (at == vector.end() || at->first != key) vector.emplace(at, key, i);
    }
    benchmark::DoNotOptimize(vector.data());
  }
  state.SetItemsProcessed(state.iterations() * kMapCount);
}
BENCHMARK(BM_SortedVectorStringInsert10k)->Unit(benchmark::kMillisecond);

void BM_ListMapStringFind10k(benchmark::State& state) {
  const std::vector<String> keys = toStrings(makeShuffledKeys());
  ListMap<String, int> map;
  for (int i = 0; i < kMapCount; ++i) map.insertItem(keys[static_cast<size_t>(i)], i);
  runLookups(state, kMapCount, [&](std::size_t i) { return map.findItem(keys[i]); });
}
BENCHMARK(BM_ListMapStringFind10k);

void BM_StdMapStringFind10k(benchmark::State& state) {
  const std::vector<std::string> keys = makeShuffledKeys();
  std::map<std::string, int> map;
  for (int i = 0; i < kMapCount; ++i) map.emplace(keys[static_cast<size_t>(i)], i);
  runLookups(state, kMapCount, [&](std::size_t i) { return map.find(keys[i]); });
}
BENCHMARK(BM_StdMapStringFind10k);

void BM_SortedVectorStringFind10k(benchmark::State& state) {
  const std::vector<std::string> keys = makeShuffledKeys();
  SortedVector vector;
  for (int i = 0; i < kMapCount; ++i) vector.emplace_back(keys[static_cast<size_t>(i)], i);
  std::sort(vector.begin(), vector.end());
  runLookups(state, kMapCount,
             [&](std::size_t i) { return std::lower_bound(vector.begin(), vector.end(), keys[i], keyLess); });
}
BENCHMARK(BM_SortedVectorStringFind10k);

typedef ListMap<String, String, LessThan<String>> TextMap;

void BM_ListMapDescriptorGetInstanceItem512(benchmark::State& state) {
  constexpr int kCount = 512;
  const std::vector<std::string> names = makeKeys(kCount);
  TextMap map;
  std::vector<String> keys;
  for (int i = 0; i < kCount; ++i) {
    keys.push_back(String(names[static_cast<size_t>(i)].c_str()));
    map.insertItem(keys.back(), String("value"));
  }
  const ListMapBaseDescriptor* type =
      static_cast<const ListMapBaseDescriptor*>(DescriptorHelper<TextMap>::getDescriptor());
  const Instance instance(&map, type);
  runLookups(state, kCount, [&](std::size_t i) {
    Instance item;
    type->getInstanceItem(instance, &keys[i], item);
    return item.instance;
  });
}
BENCHMARK(BM_ListMapDescriptorGetInstanceItem512);

void BM_StdMapStringStringFind512(benchmark::State& state) {
  constexpr int kCount = 512;
  const std::vector<std::string> keys = makeKeys(kCount);
  std::map<std::string, std::string> map;
  for (int i = 0; i < kCount; ++i) map.emplace(keys[static_cast<size_t>(i)], "value");
  runLookups(state, kCount, [&](std::size_t i) { return map.find(keys[i]); });
}
BENCHMARK(BM_StdMapStringStringFind512);

}  // namespace
