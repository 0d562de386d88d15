// One base step of the example model through Vorn_OneStep, with the run time's placeholder
// hooks around it: the cost of the step itself and the heap allocations it makes (target: under
// 0.5 us and none).
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <new>

#include "model/tarn_1_sm/tarn_1_sm_model.h"
#include "runtime/model_step.h"

namespace {
std::atomic<uint64_t> gAllocations{0};
}

// Counts every heap allocation of the process (the benchmark is built without sanitizers).
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* malloc(size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(pointer, size);
}
}

namespace {

void BM_VornOneStep(benchmark::State& state) {
  SimStruct* model = tarn_1_sm_model();
  VornModel_SetHooks(&tarn_1_sm_model_hooks);
  MdlStart();
  uint64_t steps = 0;
  uint64_t before = gAllocations.load();
  for (auto _ : state) {
    Vorn_OneStep(model);
    ++steps;
  }
  uint64_t allocations = gAllocations.load() - before;
  benchmark::DoNotOptimize(tarn_1_sm_model_B.PulseGenerator1);
  state.counters["heap_allocations_per_step"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(steps > 0 ? steps : 1));
  MdlTerminate();
  VornModel_SetHooks(nullptr);
}
BENCHMARK(BM_VornOneStep);

}  // namespace

BENCHMARK_MAIN();
