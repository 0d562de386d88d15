// Descriptor lookups and conversions: a registry lookup among about 600 type names, the cached
// accessors, and set between natives (same type, through a cast, from F64). The framework's
// start-up after its first call, and enumeration values to and from their item texts beside
// std::unordered_map<std::string, int> lookups of the same texts.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "framework/reflection/System.h"
#include "framework/reflection/ThreadModes.h"

#include "framework/reflection/Descriptors.h"
#include "framework/reflection/NativeDescriptor.h"
#include "framework/reflection/UniqueDescriptor.h"
#include "framework/reflection/ValueDescriptors.h"

namespace {

// The first call registers the base types and fills the static list; later calls find it non-empty
// and return the same names, so the setup is done once however often the benchmark function is
// re-entered.
const std::vector<String>& populatedNames() {
  static std::vector<String> names;
  if (names.empty()) {
    Descriptors::registerBaseTypes();
    const char* const families[] = {"List<%0>", "ListMap<String,%0>", "Vorn::Modifiers::%0", "Link<%0>", "Vector<F64,%0>",
                                    "Bitset<%0>"};
    // One counter both picks the family and fills in its argument, so no two names share a number:
    // i = 1 and i = 7 both use the ListMap family, with 1 and 7. The 600 names split into 100 per
    // family.
    for (int i = 0; names.size() < 600; ++i) {
      const String name = String::format(families[i % 6], i);
      // The pointer is not kept; the benchmark reaches these objects by name, through
      // Descriptors::get.
      new Descriptor(name);
      names.push_back(name);
    }
  }
  return names;
}

void BM_DescriptorsGet(benchmark::State& state) {
  const std::vector<String>& names = populatedNames();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Descriptors::get(names[i]));
    // 97 shares no factor with 600, so all the names are visited before one repeats (0, 97, ...,
    // 582, 79), and since 97 % 6 is 1, each lookup moves on to the next family.
    i = (i + 97) % names.size();
  }
  // Read after the timed loop, and taken from the registry itself, so it also counts entries other
  // than the 600 names.
  state.counters["entries"] = static_cast<double>(Descriptors::getItems().getCount());
}
BENCHMARK(BM_DescriptorsGet);

class BenchDescriptor : public Descriptor {
 public:
  explicit BenchDescriptor(const String& name) : Descriptor(name) {}
};

void BM_GetUniqueDescriptorCached(benchmark::State& state) {
  const String name("BenchType");
  // Called once ahead of the loop, so that creating the descriptor is not timed.
  getUniqueDescriptor<BenchDescriptor>(name);
  for (auto _ : state) benchmark::DoNotOptimize(getUniqueDescriptor<BenchDescriptor>(name));
}
BENCHMARK(BM_GetUniqueDescriptorCached);

void BM_DescriptorHelperCached(benchmark::State& state) {
  DescriptorHelper<I32>::getDescriptor();
  for (auto _ : state) benchmark::DoNotOptimize(DescriptorHelper<I32>::getDescriptor());
}
BENCHMARK(BM_DescriptorHelperCached);

// Both instances hold addresses of this function's locals, target and the by-value parameter,
// which therefore have to outlive the loop. One untimed set comes first, keeping any first-use
// work out of the figures.
template <class From>
void setI32From(benchmark::State& state, From value) {
  Descriptors::registerBaseTypes();
  I32 target = 0;
  const Descriptor* i32 = DescriptorHelper<I32>::getDescriptor();
  const Instance destination(&target, i32);
  const Instance source(&value, DescriptorHelper<From>::getDescriptor());
  (void)i32->set(destination, source);
  for (auto _ : state) {
    benchmark::DoNotOptimize(i32->set(destination, source));
    // Makes the compiler treat target as read after each set, so the store cannot be dropped.
    benchmark::ClobberMemory();
  }
}

void BM_SetSameType(benchmark::State& state) { setI32From<I32>(state, 7); }
BENCHMARK(BM_SetSameType);

void BM_SetThroughCast(benchmark::State& state) { setI32From<I16>(state, -7); }
BENCHMARK(BM_SetThroughCast);

// The fractional source value makes this a real F64 to I32 conversion, not a copy of a whole
// number.
void BM_SetFromF64(benchmark::State& state) { setI32From<F64>(state, 2.9); }
BENCHMARK(BM_SetFromF64);

void BM_SystemInitializeAgain(benchmark::State& state) {
  (void)System::initialize();
  for (auto _ : state) benchmark::DoNotOptimize(System::initialize());
}
BENCHMARK(BM_SystemInitializeAgain)->Unit(benchmark::kMicrosecond);

// Built before any benchmark runs, so no String is constructed from a literal inside the timed
// loop.
const String kModeTexts[] = {"UNKNOWN", "NON_UHP", "UHP"};

void BM_EnumSetByText(benchmark::State& state) {
  const Descriptor* type = ThreadModes::getClassDescriptor();
  const Descriptor* text = DescriptorHelper<String>::getDescriptor();
  ThreadModes mode;
  size_t i = 0;
  for (auto _ : state) {
    (void)type->set(Instance(&mode, type), Instance(&kModeTexts[i], text));
    benchmark::DoNotOptimize(mode.data);
    // Cycles 0, 1, 2, 0, so successive sets never repeat the same text.
    i = (i + 1) % 3;
  }
}
BENCHMARK(BM_EnumSetByText);

void BM_EnumGetText(benchmark::State& state) {
  const Descriptor* type = ThreadModes::getClassDescriptor();
  const Descriptor* text = DescriptorHelper<String>::getDescriptor();
  ThreadModes modes[] = {ThreadModes::UNKNOWN, ThreadModes::NON_UHP, ThreadModes::UHP};
  String out;
  // The longest text, NON_UHP, has 7 characters, so the buffer is made large enough before timing
  // starts.
  out.reserve(16);
  size_t i = 0;
  for (auto _ : state) {
    (void)type->get(Instance(&modes[i], type), Instance(&out, text));
    benchmark::DoNotOptimize(out.get());
    i = (i + 1) % 3;
  }
}
BENCHMARK(BM_EnumGetText);

// The keys are ready-made std::string objects and every lookup hits; only the find is timed, with
// no value written to a target as in BM_EnumSetByText.
void BM_UnorderedMapTextLookup(benchmark::State& state) {
  const std::unordered_map<std::string, int> items = {{"UNKNOWN", 0}, {"NON_UHP", 1}, {"UHP", 2}};
  const std::string texts[] = {"UNKNOWN", "NON_UHP", "UHP"};
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(items.find(texts[i]));
    i = (i + 1) % 3;
  }
}
BENCHMARK(BM_UnorderedMapTextLookup);

}  // namespace
