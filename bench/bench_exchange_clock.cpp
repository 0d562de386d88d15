// Lateness of the hard-sync software clocks at Ts = 1 ms over 5,000 steps, spinning ("uhp") and
// sleeping ("non-uhp"), beside the floor of a plain clock_nanosleep loop on absolute deadlines of
// the same period, in the same run. Each runs on the benchmark's thread in the high-performance
// mode (pinned to the last processor it may use; real-time scheduling where the system allows
// it). Lateness of a step: the count when its wait returned minus its deadline. Counters, in
// microseconds: p50, p99 and the largest; and the steps the clock reported late.
//
// Reported, never a failure: the machine has no real-time kernel, so a sleeping wait is as late
// as the scheduler makes it.
#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

#include "exchange/SyncExchangerManager.h"
#include "exchange/clocks/SoftwareClock.h"
#include "platform/base/PerformanceCounter.h"
#include "platform/base/Thread.h"

namespace {

constexpr NanoSeconds kTs = 1000000;
constexpr int kSteps = 5000;

int lastAllowedProcessor() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return 0;
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
    if (CPU_ISSET(cpu, &allowed)) return cpu;
  }
  return 0;
}

class HighPerformance {
 public:
  HighPerformance() { (void)Thread::enterHighPerformanceMode(lastAllowedProcessor()); }
  ~HighPerformance() { Thread::leaveHighPerformanceMode(); }
  HighPerformance(const HighPerformance&) = delete;
  HighPerformance& operator=(const HighPerformance&) = delete;
};

struct OverrunCount {
  void onOverrun(void*) { ++late; }
  long late = 0;
};

void report(benchmark::State& state, std::vector<CounterCycles>& lateness, long late) {
  std::sort(lateness.begin(), lateness.end());
  auto micro = [](CounterCycles cycles) {
    return static_cast<double>(PerformanceCounter::getNanosecondsFromCycles(cycles)) / 1000.0;
  };
  const size_t n = lateness.size();
  state.counters["p50_us"] = micro(lateness[n / 2]);
  state.counters["p99_us"] = micro(lateness[(n * 99) / 100]);
  state.counters["max_us"] = micro(lateness[n - 1]);
  state.counters["late_steps"] = static_cast<double>(late);
}

void runClock(benchmark::State& state, const char* wait) {
  SyncExchangerManager manager;
  manager.initialize(SyncExchangerManager::GetDataPointFcn(), SyncExchangerManager::ConnectionRegistrationFcn(),
                     ThreadMode(ThreadModes::NON_UHP), String());
  OverrunCount overruns;
  manager.registerEvent(OverrunNotifier::getEventName(), OverrunNotifier::Stats::getClassDescriptor())
      ->callbacks.pushBackItem(Vorn::EventCallback(&overruns, &OverrunCount::onOverrun));
  manager.setStepTime(kTs);
  Vorn::ExchangerId id;
  id.pushBackItem(String("softwareclock"));
  id.pushBackItem(String(wait));
  id.pushBackItem(String("hardsync"));
  SotfwareClockFactory factory;
  std::unique_ptr<Vorn::Clocks::BaseSoftwareClock> clock(
      static_cast<Vorn::Clocks::BaseSoftwareClock*>(factory.create(&manager, id)));
  if (clock == nullptr || clock->initialize(&manager, nullptr) != STATUS_SUCCESS) {
    state.SkipWithError("no clock");
    return;
  }
  std::vector<CounterCycles> lateness;
  lateness.reserve(kSteps);
  for (auto _ : state) {
    const HighPerformance pinned;
    lateness.clear();
    clock->start();
    clock->waitUntilNextStep();  // the first wait after start returns at once
    for (int step = 0; step < kSteps; ++step) {
      clock->waitUntilNextStep();
      const CounterCycles now = PerformanceCounter::getCurrent();
      // The deadline of the wait just ended: one Ts before the one it set.
      const CounterCycles deadline = clock->mData.mTargetCycles - PerformanceCounter::getCyclesFromNanoseconds(kTs);
      lateness.push_back(now > deadline ? now - deadline : 0);
    }
  }
  report(state, lateness, overruns.late);
}

void BM_SpinningHardSyncClock(benchmark::State& state) { runClock(state, "uhp"); }
void BM_SleepingHardSyncClock(benchmark::State& state) { runClock(state, "non-uhp"); }

// The floor: absolute deadlines on CLOCK_MONOTONIC, one clock_nanosleep each.
void BM_NanosleepFloor(benchmark::State& state) {
  std::vector<CounterCycles> lateness;
  lateness.reserve(kSteps);
  long late = 0;
  for (auto _ : state) {
    const HighPerformance pinned;
    lateness.clear();
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    for (int step = 0; step < kSteps; ++step) {
      deadline.tv_nsec += kTs;
      if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_nsec -= 1000000000L;
        ++deadline.tv_sec;
      }
      const CounterCycles due = static_cast<CounterCycles>(deadline.tv_sec) * 1000000000u +
                                static_cast<CounterCycles>(deadline.tv_nsec);
      // Past its deadline before it sleeps: what a clock reports as an overrun.
      if (PerformanceCounter::getCurrent() > due) ++late;
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
      }
      const CounterCycles now = PerformanceCounter::getCurrent();
      lateness.push_back(now > due ? now - due : 0);
    }
  }
  report(state, lateness, late);
}

BENCHMARK(BM_SpinningHardSyncClock)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SleepingHardSyncClock)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NanosleepFloor)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
