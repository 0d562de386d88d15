// The infrastructure's containers through their descriptors, each beside the plain way in the
// same run:
// - the 10^4 links of a List<Link<Parameter>> walked through the list descriptor's enumerable
//   (as the serializers walk a list) beside a plain loop over the list, both reading each
//   link's target; the target is descriptor/plain <= 3, with no allocation ("allocs/walk");
// - 10^3 node sessions with distinct names inserted in a shuffled order into a
//   ListSet<Link<NodeSession>> (sorted by name, as the node-session registry keeps them) beside
//   std::set<std::string> of the same names; the ratio of the two times is reported.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "infrastructure/CollectionTypes.h"
#include "infrastructure/NodeSessions.h"
#include "infrastructure/parameter_model/Parameter.h"
#include "tests/support/alloc_counter.h"

namespace {

constexpr int kLinks = 10000;
constexpr int kSessions = 1000;

// ---- walking a list of links ----

struct ParameterList {
  ParameterList() {
    for (int i = 0; i < 100; ++i) {
      targets.emplace_back(new Parameter());
      (void)targets.back()->setName(Name(String::format("gain%0", i)));
    }
    for (int i = 0; i < kLinks; ++i) list.pushBackItem(Link<Parameter>(targets[static_cast<size_t>(i % 100)].get()));
  }
  std::vector<std::unique_ptr<Parameter>> targets;
  List<Link<Parameter>> list;
};

ParameterList& parameters() {
  static ParameterList made;
  return made;
}

void BM_WalkLinkListThroughItsDescriptor(benchmark::State& state) {
  const List<Link<Parameter>>& list = parameters().list;
  const Descriptor* const type = DescriptorHelper<List<Link<Parameter>>>::getDescriptor();
  const Instance whole(&list, type);
  StoredEnumerator<Instance> stored;
  const uint64_t before = VornTest::allocationCount();
  for (auto _ : state) {
    type->getEnumerable(stored, whole);
    int found = 0;
    for (Instance item; stored.getNext(item);) {
      found += static_cast<const Link<Parameter>*>(item.instance)->get() != nullptr;
    }
    if (found != kLinks) {
      state.SkipWithError("the walk missed links");
      return;
    }
    benchmark::DoNotOptimize(found);
  }
  state.counters["allocs/walk"] = benchmark::Counter(static_cast<double>(VornTest::allocationCount() - before),
                                                     benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() * kLinks);
}
BENCHMARK(BM_WalkLinkListThroughItsDescriptor);

void BM_WalkLinkListPlainLoop(benchmark::State& state) {
  const List<Link<Parameter>>& list = parameters().list;
  for (auto _ : state) {
    int found = 0;
    for (const Link<Parameter>* link = list.getBegin(); link != list.getEnd(); ++link) found += link->get() != nullptr;
    if (found != kLinks) {
      state.SkipWithError("the loop missed links");
      return;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kLinks);
}
BENCHMARK(BM_WalkLinkListPlainLoop);

// ---- inserting named sessions ----

std::vector<std::string> sessionNames() {
  std::vector<std::string> names;
  for (int i = 0; i < kSessions; ++i) names.push_back("subsystem_" + std::to_string(i * 7919 % 100003) + "_session");
  std::mt19937 random(20240611);
  std::shuffle(names.begin(), names.end(), random);
  return names;
}

struct Sessions {
  Sessions() : names(sessionNames()) {
    for (const std::string& name : names) {
      objects.emplace_back(new NodeSession());
      (void)objects.back()->setName(Name(name.c_str()));
    }
  }
  std::vector<std::string> names;
  std::vector<std::unique_ptr<NodeSession>> objects;
};

Sessions& sessions() {
  static Sessions made;
  return made;
}

void BM_InsertNamedSessionsIntoLinkSet(benchmark::State& state) {
  const Sessions& all = sessions();
  for (auto _ : state) {
    ListSet<Link<NodeSession>, LessThan<Link<NodeSession>>> set;
    for (const auto& session : all.objects) set.insertItem(Link<NodeSession>(session.get()));
    if (set.getCount() != kSessions) {
      state.SkipWithError("sessions were lost");
      return;
    }
    benchmark::DoNotOptimize(set.getBegin());
  }
  state.SetItemsProcessed(state.iterations() * kSessions);
}
BENCHMARK(BM_InsertNamedSessionsIntoLinkSet);

void BM_InsertNamesIntoStdSet(benchmark::State& state) {
  const Sessions& all = sessions();
  for (auto _ : state) {
    std::set<std::string> set;
    for (const std::string& name : all.names) set.insert(name);
    if (set.size() != static_cast<size_t>(kSessions)) {
      state.SkipWithError("names were lost");
      return;
    }
    benchmark::DoNotOptimize(set.begin());
  }
  state.SetItemsProcessed(state.iterations() * kSessions);
}
BENCHMARK(BM_InsertNamesIntoStdSet);

}  // namespace

