// The monitoring logger's two running costs: a probe's start and stop stamps (beside a bare read
// of the counter they read, timed in the same run) and the analysis of one step's stamps of 40
// probes (beside a plain pass that takes the same stamps' differences).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "rtcore/print.h"
#include "runtime/monitoring_analyzer.h"
#include "platform/base/vorn_clock.h"

namespace {

struct Logger {
  explicit Logger(int userProbes) {
    global_print_level = VORN_LEVEL_ALWAYS;
    record.enabled = 1;
    record.logStep = 10;
    MonLoggerSettings settings = {};
    settings.logger = &record;
    settings.firstOfMachine = 1;
    settings.subsysOnMachine = 1;
    settings.subsysOfModel = 1;
    settings.cpuMhz = 2400;
    settings.master = 1;
    VornMonitoring_InitLogger(settings);
    VornMonitoring_InitAnalyzer(&record);
    VornMonitoring_RegisterInternalProbes();
    for (int i = 0; i < userProbes; ++i) VornMonitoring_Register(("user " + std::to_string(i)).c_str(), 1);
    VornMonitoring_FinishLoggerInit();
    VornMonitoring_StartLogger();
  }
  ~Logger() {
    VornMonitoring_CloseLogger();
    pMonLogger = nullptr;
  }
  MonLogger record = {};
};

double nsPerCall(const std::chrono::steady_clock::time_point& start, int calls) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return std::chrono::duration<double, std::nano>(elapsed).count() / calls;
}

void BM_LogStartStop(benchmark::State& state) {
  Logger logger(0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(VornMonitoring_LogStart(VORN_MON_MAJOR_COMPUTATION));
    benchmark::DoNotOptimize(VornMonitoring_LogStop(VORN_MON_MAJOR_COMPUTATION));
  }
  // The same pairs and the bare reads, timed one after the other in this run.
  constexpr int kCalls = 2000000;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCalls; ++i) {
    benchmark::DoNotOptimize(VornMonitoring_LogStart(VORN_MON_MAJOR_COMPUTATION));
    benchmark::DoNotOptimize(VornMonitoring_LogStop(VORN_MON_MAJOR_COMPUTATION));
  }
  const double pair = nsPerCall(start, kCalls);
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(ClockCycles());
  const double bare = nsPerCall(start, kCalls);
  state.counters["pair_ns"] = pair;
  state.counters["bare_read_ns"] = bare;
  state.counters["pair_over_two_reads"] = bare > 0.0 ? pair / (2.0 * bare) : 0.0;
}
BENCHMARK(BM_LogStartStop);

// Stamps of a plausible step: every probe 100 to 500 ticks long.
void fillStamps(MonLogger& record) {
  for (uint32_t i = 0; i < record.nbProbes; ++i) {
    record.stamps[2 * i] = 1e9 + 1000.0 * i;
    record.stamps[2 * i + 1] = 1e9 + 1000.0 * i + 100.0 + (i * 37) % 400;
  }
  record.stamps[42] = 5e-5;
  record.stamps[43] = 0;
}

void BM_Analyze40Probes(benchmark::State& state) {
  Logger logger(18);
  MonLogger& record = logger.record;
  fillStamps(record);
  record.analyzeAll = 1;
  record.resetStats = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(VornMonitoring_Analyze(&record));
    benchmark::ClobberMemory();
  }
  // The plain pass: each probe's difference over the speed, summed.
  constexpr int kPasses = 200000;
  std::vector<double> durations(record.nbProbes);
  auto start = std::chrono::steady_clock::now();
  for (int n = 0; n < kPasses; ++n) {
    for (uint32_t i = 0; i < record.nbProbes; ++i) {
      durations[i] += (record.stamps[2 * i + 1] - record.stamps[2 * i]) / record.cpuMHz;
    }
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(durations.data());
  const double plain = nsPerCall(start, kPasses);
  start = std::chrono::steady_clock::now();
  for (int n = 0; n < kPasses; ++n) VornMonitoring_Analyze(&record);
  const double analyze = nsPerCall(start, kPasses);
  state.counters["probes"] = record.nbProbes;
  state.counters["analyze_ns"] = analyze;
  state.counters["plain_pass_ns"] = plain;
  state.counters["ratio"] = plain > 0.0 ? analyze / plain : 0.0;
}
BENCHMARK(BM_Analyze40Probes);

}  // namespace
