// Controls: ListControl::setSelectedIndex in a list of 1 000 items under a form (the selection,
// the item's label and the form's update cycle), beside std::map<std::string, int>::find of the
// same id, in one run; the target is select/find <= 3 and "allocs/select" 0 once the first
// cycle has run.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "framework/objects/Objects.h"
#include "infrastructure/controls/ListControl.h"
#include "infrastructure/controls/ValueControls.h"
#include "platform/base/Values.h"
#include "tests/support/alloc_counter.h"

namespace {

constexpr int kItems = 1000;

class Root : public Objects {
 public:
  Root() : Objects(String("root")) {}
  ~Root() override { deleteAllObjects(); }
};

// A form whose refresh has nothing to do: the cycle itself is what is measured.
class QuietForm : public UserInterface {
 public:
  Status updateAllControls(Control*) override { return STATUS_SUCCESS; }
};

// Indexes visited in a scattered order, the same for both sides.
std::vector<int> visitOrder() {
  std::vector<int> order;
  for (int i = 0; i < kItems; ++i) order.push_back((i * 617) % kItems);
  return order;
}

void BM_ListSetSelectedIndex(benchmark::State& state) {
  Root root;
  QuietForm* form = root.createChildObject<QuietForm>(Name("form"));
  ListControl* list = form->createChildObject<ListControl>(Name("list"));
  for (int i = 0; i < kItems; ++i) {
    Object* thing = root.createChildObject<Object>(Name(String::format("thing%0", i)));
    list->addItem<TextControl>(thing)->setLabel(String::format("Item number %0", i));
  }
  const std::vector<int> order = visitOrder();
  // The first cycle grows the rooms that later selections reuse.
  if (list->setSelectedIndex(kItems - 1) != STATUS_SUCCESS) state.SkipWithError("the selection fails");
  const unsigned long long before = VornTest::allocationCount();
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(list->setSelectedIndex(order[next]));
    if (++next == order.size()) next = 0;
  }
  state.counters["allocs/select"] = benchmark::Counter(static_cast<double>(VornTest::allocationCount() - before),
                                                       benchmark::Counter::kAvgIterations);
  if (list->getSelectedIndex() != order[(next + order.size() - 1) % order.size()]) {
    state.SkipWithError("the last selection did not hold");
  }
}
BENCHMARK(BM_ListSetSelectedIndex);

void BM_StdMapFindOfTheSameId(benchmark::State& state) {
  std::map<std::string, int> map;
  std::vector<std::string> ids;
  for (int i = 0; i < kItems; ++i) {
    const String id = valueToId(i);
    ids.emplace_back(id.get(), static_cast<size_t>(id.getCount()));
    map.emplace(ids.back(), i);
  }
  const std::vector<int> order = visitOrder();
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(ids[static_cast<size_t>(order[next])]));
    if (++next == order.size()) next = 0;
  }
}
BENCHMARK(BM_StdMapFindOfTheSameId);

}  // namespace
