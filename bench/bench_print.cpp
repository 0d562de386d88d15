// Cost of the print facility: a message above the print level (one comparison) and a
// formatted message into a sink that discards it.
#include <benchmark/benchmark.h>

#include "platform/base/PlatformLog.h"
#include "runtime/print.h"

namespace {

void nullSink(void*, VornPlatform::LogKind, const char* text) { benchmark::DoNotOptimize(text); }

void BM_SuppressedDebugPrint(benchmark::State& state) {
  global_print_level = VORN_LEVEL_ALWAYS;
  int step = 0;
  for (auto _ : state) {
    VORN_INFO(VORN_LEVEL_DEBUG_RUN, "step %d value %f", step, 1.5);
    benchmark::DoNotOptimize(++step);
  }
}
BENCHMARK(BM_SuppressedDebugPrint);

void BM_FormattedPrintIntoNullSink(benchmark::State& state) {
  VornPlatform::setLogSink(nullSink, nullptr);
  global_print_level = VORN_LEVEL_DEBUG_INIT;
  int step = 0;
  for (auto _ : state) {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "overrun at step %d: %f us late (%s)", ++step, 12.75, "Timer");
  }
  global_print_level = VORN_LEVEL_ALWAYS;
  VornPlatform::setLogSink(nullptr, nullptr);
}
BENCHMARK(BM_FormattedPrintIntoNullSink);

}  // namespace

BENCHMARK_MAIN();
