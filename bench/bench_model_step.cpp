// One base step of the example model through Vorn_OneStep, with the run time's placeholder
// hooks around it: the cost of the step itself and the heap allocations it makes (target: under
// 0.5 us and none).
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <new>

#include "model/tarn_1_sm/tarn_1_sm_model.h"
#include "runtime/model_step.h"
#include "tests/support/alloc_counter.h"

namespace {

void BM_VornOneStep(benchmark::State& state) {
  SimStruct* model = tarn_1_sm_model();
  VornModel_SetHooks(&tarn_1_sm_model_hooks);
  MdlStart();
  uint64_t steps = 0;
  uint64_t before = VornTest::allocationCount();
  for (auto _ : state) {
    Vorn_OneStep(model);
    ++steps;
  }
  uint64_t allocations = VornTest::allocationCount() - before;
  benchmark::DoNotOptimize(tarn_1_sm_model_B.PulseGenerator1);
  state.counters["heap_allocations_per_step"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(steps > 0 ? steps : 1));
  MdlTerminate();
  VornModel_SetHooks(nullptr);
}
BENCHMARK(BM_VornOneStep);

}  // namespace
