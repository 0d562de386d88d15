// Period error and jitter of the operating-system timer in both forms: the interval timer with
// SIGALRM and pselect, and the polling form spinning on the clock. Each run paces a few thousand
// steps of an empty model and reports, from the monotonic clock at the end of each wait:
//   mean_error_pct  |mean period - nominal| / nominal, in per cent
//   p50_us, p99_us, max_us  the absolute deviation of single periods from the nominal one
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <csignal>
#include <vector>

#include "os/vorn_fpu.h"
#include "runtime/callbacks.h"
#include "rtcore/error_state.h"
#include "runtime/exec_loop.h"
#include "platform/base/vorn_clock.h"
#include "runtime/signals.h"
#include "runtime/sync_os.h"

namespace {

void pace(benchmark::State& state, bool polling) {
  const int periodUs = static_cast<int>(state.range(0));
  const int steps = static_cast<int>(state.range(1));
  static double stepCounter = 0.0;
  VornActualStep = &stepCounter;
  VornStopOnOverrun = -1;
  VornNbOverrun = 0;

  std::vector<uint64_t> stamps;
  stamps.reserve(static_cast<size_t>(steps) + 1);
  int overruns = 0;
  for (auto _ : state) {
    VornCallbacks_Reset();
    VornSyncOS_Reset();
    VornSyncOsRecord record = {};
    record.polling = polling ? 1 : 0;
    VornInit_sync_OS(&record);
    VornCalculationStep = periodUs * 1e-6;
    VornCalculationStep_us = periodUs;
    VornSetSyncOS(&record);
    stamps.clear();
    VornNbOverrun = 0;
    CB_VornWaitForTimer();  // the first wait aligns on the timer (or starts the polling time base)
    for (int i = 0; i <= steps; ++i) {
      CB_VornWaitForTimer();
      stamps.push_back(VornClock_SystemNowNs());
      stepCounter += 1.0;
    }
    overruns = VornNbOverrun;
    VornClose_sync_OS(&record);
  }
  std::vector<double> deviation;
  double sum = 0.0;
  for (size_t i = 1; i < stamps.size(); ++i) {
    const double period = static_cast<double>(stamps[i] - stamps[i - 1]) / 1000.0;
    sum += period;
    deviation.push_back(std::fabs(period - periodUs));
  }
  std::sort(deviation.begin(), deviation.end());
  const double mean = sum / static_cast<double>(deviation.size());
  auto at = [&](double q) { return deviation[std::min(deviation.size() - 1, static_cast<size_t>(q * deviation.size()))]; };
  state.counters["mean_period_us"] = mean;
  state.counters["mean_error_pct"] = std::fabs(mean - periodUs) / periodUs * 100.0;
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = deviation.back();
  state.counters["overruns"] = overruns;
  VornCallbacks_Reset();
}

void BM_TimerForm(benchmark::State& state) { pace(state, false); }
void BM_PollingForm(benchmark::State& state) { pace(state, true); }

BENCHMARK(BM_TimerForm)->Args({1000, 3000})->Args({100, 10000})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PollingForm)->Args({1000, 3000})->Args({100, 10000})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  VornFpu_Init();
  // As in the executable: SIGALRM blocked before any other thread exists.
  VornSignals_BlockTimerSignal();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
