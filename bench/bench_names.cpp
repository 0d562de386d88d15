// String comparison and Name equality: what the descriptor registry's lookups and the object
// containers' entry matching cost per operation.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/base/Name.h"

namespace {

// The entries stand in ascending character order, which the binary search below depends on, so a
// new name must go in its sorted place. That order is by character and not by number: "I8" follows
// "I32" because '8' sorts after '3'.
const char* const kTypeNames[] = {"Boolean", "Descriptor", "F32", "F64", "I16", "I32", "I8",
                                  "ListMap<String,Link<Descriptor>>", "Name", "Object", "Path", "S64",
                                  "String", "U16", "U32", "U64", "U8", "Vorn::Memento"};

void BM_StringLess(benchmark::State& state) {
  const String a("ListMap<String,Link<Descriptor>>");
  // The same 32 characters as a with one more at the end, so the texts first differ where a stops.
  const String b("ListMap<String,Link<Descriptor>>;");
  for (auto _ : state) benchmark::DoNotOptimize(a < b);
}
BENCHMARK(BM_StringLess);

void BM_StringEqualSameLength(benchmark::State& state) {
  const String a("root/signals/block_17/output");
  // Both texts have 28 characters and differ only in the last, so neither a length check nor an
  // early character settles the comparison.
  const String b("root/signals/block_17/outpuT");
  for (auto _ : state) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_StringEqualSameLength);

void BM_StringEqualOtherLength(benchmark::State& state) {
  const String a("root/signals/block_17/output");
  // A prefix of a, 21 characters against 28: just the length tells the two apart.
  const String b("root/signals/block_17");
  for (auto _ : state) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_StringEqualOtherLength);

// A binary search over the sorted type names, the registry's lookup shape.
void BM_StringBinarySearch(benchmark::State& state) {
  std::vector<String> names(std::begin(kTypeNames), std::end(kTypeNames));
  const String key("String");
  for (auto _ : state) {
    int low = 0, high = static_cast<int>(names.size());
    // The range is half open and ends at the first name not less than the key. With 18 names the
    // middles are 9, 14, 12 and 11, and low ends at 12, the index of "String".
    while (low < high) {
      const int middle = (low + high) / 2;
      if (names[middle] < key) low = middle + 1; else high = middle;
    }
    benchmark::DoNotOptimize(low);
  }
}
BENCHMARK(BM_StringBinarySearch);

void BM_NameEqual(benchmark::State& state) {
  const Name a("10.1.2.3:8080/root/signals/block_17;4");
  const Name b("10.1.2.3:8080/root/signals/block_17;4");
  for (auto _ : state) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_NameEqual);

void BM_NameLess(benchmark::State& state) {
  const Name a("root/signals/block_17;4");
  // Differs from a just after the semicolon, where the order of 4 and 10 depends on whether they
  // are compared as numbers or as text.
  const Name b("root/signals/block_17;10");
  for (auto _ : state) benchmark::DoNotOptimize(a < b);
}
BENCHMARK(BM_NameLess);

void BM_NameHash(benchmark::State& state) {
  const Name a("10.1.2.3:8080/root/signals/block_17;4");
  for (auto _ : state) benchmark::DoNotOptimize(a.getHash());
}
BENCHMARK(BM_NameHash);

void BM_NameParse(benchmark::State& state) {
  const String text("10.1.2.3:8080/root/signals/block_17;4");
  for (auto _ : state) {
    Name name(text);
    benchmark::DoNotOptimize(name);
  }
}
BENCHMARK(BM_NameParse);

}  // namespace
