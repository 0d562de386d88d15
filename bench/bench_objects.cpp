// Object containers: getObject among 10^3, 10^4 and 10^5 registered objects with 64-character
// paths, beside std::unordered_map<std::string, Object*> under a std::mutex holding the same
// objects (both take a lock per lookup); and registering 10^5 named objects in one container.
// "allocs/lookup" must read 0.
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/objects/Objects.h"
#include "tests/support/alloc_counter.h"

namespace {

// A 64-character path for object i.
std::string pathOf(int i) {
  // The prefix has 45 characters and zeros fill the gap before the number: i = 7 gets 18 zeros and
  // one digit, i = 99999 gets 14 zeros and five digits. The paths therefore differ only near their
  // end, which makes a comparison from the front read most of the text.
  std::string text = "plant/section/instrument/measurement/channel/";
  const std::string number = std::to_string(i);
  text.append(64 - text.size() - number.size(), '0');
  return text + number;
}

// Objects named below an unnamed root, and the order in which they are looked up.
struct Population {
  explicit Population(int n) {
    for (int i = 0; i < n; ++i) {
      objects.push_back(std::make_unique<Object>());
      objects.back()->parent = &root;
      paths.push_back(pathOf(i));
      names.emplace_back(paths.back().c_str());
      (void)objects.back()->setName(names.back());
    }
    // A fixed seed gives the same lookup order in each run and for both containers, so their times
    // can be compared.
    unsigned state = 12345;
    // The count is a power of two because the benchmarks wrap their index with "& 4095"; change
    // both together.
    for (int i = 0; i < 4096; ++i) {
      state = state * 1103515245u + 12345u;
      // The low bits of such a generator repeat after short periods, so the lowest 8 are dropped.
      // The 24 bits left still exceed the largest population of 100000.
      order.push_back(static_cast<int>((state >> 8) % static_cast<unsigned>(n)));
    }
  }
  // Declared first and so destroyed last, after the objects that have it as parent.
  Objects root;
  std::vector<std::unique_ptr<Object>> objects;
  std::vector<std::string> paths;
  std::vector<Name> names;
  std::vector<int> order;
};

void BM_GetObject(benchmark::State& state) {
  Population population(static_cast<int>(state.range(0)));
  size_t k = 0;
  bool wrong = false;
  const unsigned long long before = VornTest::allocationCount();
  for (auto _ : state) {
    const int i = population.order[k++ & 4095];
    const Object* found = population.root.getObject(population.names[static_cast<size_t>(i)]);
    // Compares identity, so a null result counts as wrong just like another object does.
    wrong |= found != population.objects[static_cast<size_t>(i)].get();
    benchmark::DoNotOptimize(found);
  }
  state.counters["allocs/lookup"] =
      benchmark::Counter(static_cast<double>(VornTest::allocationCount() - before), benchmark::Counter::kAvgIterations);
  if (wrong) state.SkipWithError("a lookup found another object");
}
BENCHMARK(BM_GetObject)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_UnorderedMapUnderMutex(benchmark::State& state) {
  Population population(static_cast<int>(state.range(0)));
  std::unordered_map<std::string, Object*> map;
  std::mutex mutex;
  // The keys are copies of the paths, and the values point at objects that the population still
  // owns.
  for (size_t i = 0; i < population.objects.size(); ++i) map.emplace(population.paths[i], population.objects[i].get());
  size_t k = 0;
  for (auto _ : state) {
    const int i = population.order[k++ & 4095];
    Object* found;
    {
      std::lock_guard<std::mutex> held(mutex);
      // Each path in the order was inserted above, so the result of find is used without a check
      // against end().
      found = map.find(population.paths[static_cast<size_t>(i)])->second;
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_UnorderedMapUnderMutex)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_Register100000(benchmark::State& state) {
  constexpr int kCount = 100000;
  std::vector<Name> names;
  // The names are built once, outside the loop, so that parsing them is not part of the
  // registration time.
  for (int i = 0; i < kCount; ++i) names.emplace_back(pathOf(i).c_str());
  for (auto _ : state) {
    state.PauseTiming();
    auto root = std::make_unique<Objects>();
    std::vector<std::unique_ptr<Object>> objects;
    for (int i = 0; i < kCount; ++i) {
      objects.push_back(std::make_unique<Object>());
      objects.back()->parent = root.get();
    }
    state.ResumeTiming();
    // The timed part: each object already has its parent, and setName enters it in the container.
    for (int i = 0; i < kCount; ++i) (void)objects[static_cast<size_t>(i)]->setName(names[static_cast<size_t>(i)]);
    state.PauseTiming();
    if (root->getItems().getCount() != kCount) state.SkipWithError("not every object was registered");
    // The objects go before their container, and with the timer paused, so teardown is not
    // measured.
    objects.clear();
    root.reset();
    state.ResumeTiming();
  }
}
// The iterations are fixed because each one also builds and destroys 100000 objects off the clock.
BENCHMARK(BM_Register100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
