// Mementos: matchAll of 8 conditions (all met, so every one is checked) against 32 records,
// beside the same test over std::map<std::string, std::string>; and copying a tree of 100
// mementos (4 records each) into a fresh memento of a root, where every copy is named and
// registered, and into one without a root. "allocs/match" must read 0.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "framework/objects/Memento.h"
#include "framework/objects/Objects.h"
#include "tests/support/alloc_counter.h"

namespace {

using Vorn::Memento;
using Vorn::MementoData;

constexpr int kRecords = 32;
constexpr int kConditions = 8;

std::string keyOf(int i) { return "property." + std::to_string(i * 7919 % 1000); }
std::string valueOf(int i) { return "value-" + std::to_string(i); }

void BM_MementoMatchAll8Of32(benchmark::State& state) {
  MementoData subject;
  MementoData conditions;
  for (int i = 0; i < kRecords; ++i) subject.insertItem(String(keyOf(i).c_str()), String(valueOf(i).c_str()));
  for (int i = 0; i < kConditions; ++i) {
    conditions.insertItem(String(keyOf(i * 4).c_str()), String(valueOf(i * 4).c_str()));
  }
  bool all = true;
  const unsigned long long before = VornTest::allocationCount();
  for (auto _ : state) {
    const bool matched = Memento::matchAll(conditions, subject);
    all &= matched;
    benchmark::DoNotOptimize(matched);
  }
  state.counters["allocs/match"] =
      static_cast<double>(VornTest::allocationCount() - before) / static_cast<double>(state.iterations());
  if (!all) state.SkipWithError("a condition did not match");
}
BENCHMARK(BM_MementoMatchAll8Of32);

bool matchAll(const std::map<std::string, std::string>& conditions, const std::map<std::string, std::string>& subject) {
  for (const auto& condition : conditions) {
    const auto found = subject.find(condition.first);
    if (found == subject.end() || found->second != condition.second) return false;
  }
  return true;
}

void BM_StdMapMatchAll8Of32(benchmark::State& state) {
  std::map<std::string, std::string> subject;
  std::map<std::string, std::string> conditions;
  for (int i = 0; i < kRecords; ++i) subject.emplace(keyOf(i), valueOf(i));
  for (int i = 0; i < kConditions; ++i) conditions.emplace(keyOf(i * 4), valueOf(i * 4));
  bool all = true;
  for (auto _ : state) {
    const bool matched = matchAll(conditions, subject);
    all &= matched;
    benchmark::DoNotOptimize(matched);
  }
  if (!all) state.SkipWithError("a condition did not match");
}
BENCHMARK(BM_StdMapMatchAll8Of32);

// 1 + 9 + 90 mementos of 4 records each.
void fill(Memento& node, int depth, int& made) {
  ++made;
  for (int i = 0; i < 4; ++i) {
    node.put(String(("key" + std::to_string(i)).c_str()), String(("node" + std::to_string(made)).c_str()));
  }
  if (depth == 2) return;
  const int width = depth == 0 ? 9 : 10;
  for (int i = 0; i < width; ++i) fill(*node.createChild(Name(("c" + std::to_string(i)).c_str())), depth + 1, made);
}

int countNodes(const Memento& node) {
  int n = 1;
  for (Integer i = 0; i < node.getChildren().getCount(); ++i) n += countNodes(*node.children[i].get());
  return n;
}

class BenchRoot : public Objects {
 public:
  explicit BenchRoot(const String& rootName) : Objects(rootName) {}
  ~BenchRoot() override { deleteAllObjects(); }
};

void copyTree(benchmark::State& state, bool inRoot) {
  BenchRoot root(String("bench"));
  Memento* source = new Memento();
  source->parent = &root;
  (void)source->setName(Name("source"));
  int made = 0;
  fill(*source, 0, made);
  int copied = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Memento* target = new Memento();
    if (inRoot) {
      target->parent = &root;
      (void)target->setName(Name("target"));
    }
    state.ResumeTiming();
    source->copy(*target);
    state.PauseTiming();
    copied = countNodes(*target);
    delete target;
    state.ResumeTiming();
  }
  state.counters["nodes"] = copied;
  if (made != 100 || copied != 100) state.SkipWithError("the tree is not 100 nodes");
}

void BM_MementoCopy100InRoot(benchmark::State& state) { copyTree(state, true); }
BENCHMARK(BM_MementoCopy100InRoot)->Unit(benchmark::kMicrosecond);

void BM_MementoCopy100WithoutRoot(benchmark::State& state) { copyTree(state, false); }
BENCHMARK(BM_MementoCopy100WithoutRoot)->Unit(benchmark::kMicrosecond);

}  // namespace
