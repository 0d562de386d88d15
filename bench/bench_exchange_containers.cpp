// The exchange core's containers beside the standard ones holding equivalent items, in one run:
// growing a list of (text, list of connection pointers) and of (text, translator link) to 10^4
// items from empty, every growth relocating what is there; inserting 10^4 driver interfaces into
// a hash map by key and finding each. Items per second; the ratios are read pair by pair.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "exchange/ExchangeElementTypes.h"
#include "exchange/exchangers/LoopbackExchanger.h"

namespace {

constexpr int kItems = 10000;

// Every iteration builds its containers and drops them. Whether glibc then hands the freed heap
// back to the kernel, so that the next iteration faults it in again page by page, depends on the
// heap layout that whatever ran before left: the same build's hash-map figure went from 2.8 to
// 7 ms with the benchmark filter alone. The allocator keeps what it got, for every benchmark of
// this program alike, so the figures are the containers'.
const bool kAllocatorPinned = [] {
  return mallopt(M_MMAP_THRESHOLD, 32 << 20) == 1 && mallopt(M_TRIM_THRESHOLD, 64 << 20) == 1;
}();

std::vector<std::string> makeKeys() {
  std::vector<std::string> keys;
  for (int i = 0; i < kItems; ++i) keys.push_back("Model/Subsystem/Signal" + std::to_string((i * 7919) % (3 * kItems)));
  return keys;
}
const std::vector<std::string>& stdKeys() {
  static const std::vector<std::string> keys = makeKeys();
  return keys;
}
const std::vector<String>& keys() {
  static const std::vector<String> texts = [] {
    std::vector<String> made;
    for (const std::string& key : stdKeys()) made.push_back(String(key.c_str()));
    return made;
  }();
  return texts;
}

Vorn::Connection* connectionAt(int i) { return reinterpret_cast<Vorn::Connection*>(static_cast<std::uintptr_t>(64 + 8 * i)); }

void BM_GrowConnectionListsOurs(benchmark::State& state) {
  const std::vector<String>& texts = keys();
  for (auto _ : state) {
    List<ExchangeElements::ConnectionsEntry> list;
    for (int i = 0; i < kItems; ++i) {
      List<Vorn::Connection*> connections;
      connections.pushBackItem(connectionAt(i));
      connections.pushBackItem(connectionAt(i + 1));
      list.pushBackItem(ExchangeElements::ConnectionsEntry(texts[static_cast<size_t>(i)], static_cast<List<Vorn::Connection*>&&>(connections)));
    }
    benchmark::DoNotOptimize(list.getBegin());
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_GrowConnectionListsOurs);

void BM_GrowConnectionListsStd(benchmark::State& state) {
  const std::vector<std::string>& texts = stdKeys();
  for (auto _ : state) {
    std::vector<std::pair<std::string, std::vector<Vorn::Connection*>>> list;
    for (int i = 0; i < kItems; ++i) {
      std::vector<Vorn::Connection*> connections;
      connections.push_back(connectionAt(i));
      connections.push_back(connectionAt(i + 1));
      list.emplace_back(texts[static_cast<size_t>(i)], std::move(connections));
    }
    benchmark::DoNotOptimize(list.data());
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_GrowConnectionListsStd);

// The standard peer of a link: a counted reference to the target.
struct Target {
  int value = 0;
};

void BM_GrowTranslatorLinksOurs(benchmark::State& state) {
  const std::vector<String>& texts = keys();
  Vorn::DataPointTranslator translator;
  for (auto _ : state) {
    List<ExchangeElements::TranslatorEntry> list;
    for (int i = 0; i < kItems; ++i) {
      list.pushBackItem(ExchangeElements::TranslatorEntry(texts[static_cast<size_t>(i)], Link<Vorn::DataPointTranslator>(&translator)));
    }
    benchmark::DoNotOptimize(list.getBegin());
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_GrowTranslatorLinksOurs);

void BM_GrowTranslatorLinksStd(benchmark::State& state) {
  const std::vector<std::string>& texts = stdKeys();
  const std::shared_ptr<Target> target = std::make_shared<Target>();
  for (auto _ : state) {
    std::vector<std::pair<std::string, std::shared_ptr<Target>>> list;
    for (int i = 0; i < kItems; ++i) list.emplace_back(texts[static_cast<size_t>(i)], target);
    benchmark::DoNotOptimize(list.data());
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_GrowTranslatorLinksStd);

// The standard peer of a driver interface: two page lists, a map of points, the exchanger.
struct StdDriver {
  std::vector<void*> input;
  std::vector<void*> output;
  std::map<std::string, Vorn::ConnectionPoint> points;
  Vorn::SyncExchanger* exchanger = nullptr;
};

void BM_DriverMapInsertAndFindOurs(benchmark::State& state) {
  const std::vector<String>& texts = keys();
  Vorn::LoopbackExchanger exchanger(Vorn::ExchangerId(1, String("self")));
  for (auto _ : state) {
    HashMap<String, DriverInterface> map;
    for (int i = 0; i < kItems; ++i) map.insertItem(texts[static_cast<size_t>(i)], DriverInterface(&exchanger));
    Integer found = 0;
    for (int i = 0; i < kItems; ++i) found += map.data.indexOf(texts[static_cast<size_t>(i)]);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_DriverMapInsertAndFindOurs);

void BM_DriverMapInsertAndFindStd(benchmark::State& state) {
  const std::vector<std::string>& texts = stdKeys();
  Vorn::LoopbackExchanger exchanger(Vorn::ExchangerId(1, String("self")));
  for (auto _ : state) {
    std::unordered_map<std::string, StdDriver> map;
    for (int i = 0; i < kItems; ++i) {
      StdDriver driver;
      driver.exchanger = &exchanger;
      map.insert_or_assign(texts[static_cast<size_t>(i)], std::move(driver));
    }
    std::size_t found = 0;
    for (int i = 0; i < kItems; ++i) found += map.find(texts[static_cast<size_t>(i)]) != map.end() ? 1 : 0;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_DriverMapInsertAndFindStd);

}  // namespace
