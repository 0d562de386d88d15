// Cost of the print facility: a message above the print level (one comparison), a formatted
// message into a sink that discards it, and, side by side, a formatted print of the loop into
// the print queue (target: under 300 ns, no allocation, no system call) against the synchronous
// print to standard output on /dev/null that it replaces; and the loop's print while the output
// is blocked (a terminal that stopped reading): the ring is full and every line is dropped and
// counted, so the step goes on at the cost of the print alone.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>

#include "platform/base/PlatformLog.h"
#include "rtcore/print.h"
#include "os/vorn_print_queue.h"
#include "tests/support/alloc_counter.h"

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

// Every batch of prints fits the ring; the writer empties it while the clock is stopped.
constexpr int kBatch = VORN_PRINT_QUEUE_SLOTS / 2;

// The loop's print: with a floating-point field (whose formatting alone costs most of the time)
// or with integers only.
void loopPrint(int step, bool withFloat) {
  if (withFloat) {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "overrun at step %d: %f us late (%s)", step, 12.75, "Timer");
  } else {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "overrun at step %d: %d us late (%s)", step, 12, "Timer");
  }
}

std::atomic<uint64_t> gWritten{0};
void countingSink(void*, VornPlatform::LogKind, const char* text) {
  benchmark::DoNotOptimize(text);
  gWritten.fetch_add(1, std::memory_order_relaxed);
}

void BM_LoopPrintIntoTheQueue(benchmark::State& state, bool withFloat) {
  VornPlatform::setLogSink(countingSink, nullptr);
  VornPrintQueue_Start();
  const uint64_t droppedBefore = VornPrintQueue_DroppedTotal();
  const uint64_t allocationsBefore = VornTest::allocationCount();
  gWritten.store(0);
  int step = 0;
  for (auto _ : state) {
    loopPrint(++step, withFloat);
    if (step % kBatch == 0) {
      // The clock stops until the writer has emptied the ring (at most a second).
      state.PauseTiming();
      const uint64_t queued = static_cast<uint64_t>(step) - (VornPrintQueue_DroppedTotal() - droppedBefore);
      const timespec slice = {0, 1000000};
      for (int waited = 0; gWritten.load(std::memory_order_relaxed) < queued && waited < 1000; ++waited) {
        nanosleep(&slice, nullptr);
      }
      state.ResumeTiming();
    }
  }
  const uint64_t allocations = VornTest::allocationCount() - allocationsBefore;
  VornPrintQueue_Stop(5000);
  state.counters["dropped"] = static_cast<double>(VornPrintQueue_DroppedTotal() - droppedBefore);
  state.counters["allocs_per_print"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
  VornPlatform::setLogSink(nullptr, nullptr);
}
BENCHMARK_CAPTURE(BM_LoopPrintIntoTheQueue, float_field, true);
BENCHMARK_CAPTURE(BM_LoopPrintIntoTheQueue, integer_fields, false);

std::atomic<bool> gHeld{false};
void blockedSink(void*, VornPlatform::LogKind, const char* text) {
  benchmark::DoNotOptimize(text);
  const timespec slice = {0, 1000000};
  while (gHeld.load(std::memory_order_acquire)) nanosleep(&slice, nullptr);
}

void BM_LoopPrintWhileTheOutputIsBlocked(benchmark::State& state) {
  VornPlatform::setLogSink(blockedSink, nullptr);
  gHeld.store(true, std::memory_order_release);
  VornPrintQueue_Start();
  // The writer takes the first line and stays in the sink; the ring fills behind it.
  for (int i = 0; i < 2 * VORN_PRINT_QUEUE_SLOTS; ++i) loopPrint(i, true);
  const uint64_t droppedBefore = VornPrintQueue_DroppedTotal();
  const uint64_t allocationsBefore = VornTest::allocationCount();
  int step = 0;
  for (auto _ : state) loopPrint(++step, true);
  const uint64_t allocations = VornTest::allocationCount() - allocationsBefore;
  const uint64_t dropped = VornPrintQueue_DroppedTotal() - droppedBefore;
  gHeld.store(false, std::memory_order_release);
  VornPrintQueue_Stop(5000);
  state.counters["dropped_per_print"] = static_cast<double>(dropped) / static_cast<double>(state.iterations());
  state.counters["allocs_per_print"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
  VornPlatform::setLogSink(nullptr, nullptr);
}
BENCHMARK(BM_LoopPrintWhileTheOutputIsBlocked);

void BM_SynchronousPrintToDevNull(benchmark::State& state, bool withFloat) {
  std::fflush(stdout);
  const int saved = dup(1);
  const int devNull = open("/dev/null", O_WRONLY);
  dup2(devNull, 1);
  std::setvbuf(stdout, nullptr, _IOLBF, 512);  // as the executable has it
  int step = 0;
  for (auto _ : state) loopPrint(++step, withFloat);
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(devNull);
}
BENCHMARK_CAPTURE(BM_SynchronousPrintToDevNull, float_field, true);
BENCHMARK_CAPTURE(BM_SynchronousPrintToDevNull, integer_fields, false);

}  // namespace
