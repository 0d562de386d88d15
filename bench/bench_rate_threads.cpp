// The hand-shakes of the rate threads.
//   BM_GoHandOff: the time from the base rate's "go" to the task thread running, with semaphores
//     and with the counter pairs of high-performance mode, in one run (sem_*, pairs_*: p50 and
//     p99 in microseconds, ratio_p50 of the two).
//   BM_SubRateReleaseJitter: a base rate of 1 ms on the monotonic clock releasing a sub-rate every
//     fourth step; the delay from its release to the sub-rate running (p50, p99, max in us).
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "bench/bench_stats.h"
#include "rtcore/error_state.h"
#include "runtime/rate_threads.h"
#include "runtime/startup.h"

namespace {

void pinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// hand-offs of one go each; the task thread notes when it runs.
std::vector<double> handOffs(int counterPairs, int count) {
  NUMST = 2;
  FIRST_TID = 0;
  VornRateSet set{};
  VornRateSet_Init(&set, 3, counterPairs);
  VornLoopContext base = VornRateSet_Context(&set, 0);
  VornLoopContext task = VornRateSet_Context(&set, 1);
  std::vector<uint64_t> posted(static_cast<size_t>(count));
  std::vector<uint64_t> woke(static_cast<size_t>(count));
  std::thread thread([&] {
    pinTo(2);
    for (int i = 0; i < count; ++i) {
      if (VornRateTask_WaitGo(&task, 1) != 0) return;
      woke[static_cast<size_t>(i)] = VornBench::monotonicNs();
      VornRateTask_PostDone(&task, 1);
    }
  });
  pinTo(1);
  VornRateTask_WaitDone(&base, 1);  // the initial "done"
  for (int i = 0; i < count; ++i) {
    posted[static_cast<size_t>(i)] = VornBench::monotonicNs();
    VornRateTask_PostGo(&base, 1);
    VornRateTask_WaitDone(&base, 1);
  }
  thread.join();
  VornRateSet_Close(&set);
  std::vector<double> us;
  for (int i = 0; i < count; ++i) us.push_back(static_cast<double>(woke[static_cast<size_t>(i)] - posted[static_cast<size_t>(i)]) / 1000.0);
  return us;
}

void BM_GoHandOff(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<double> semaphores;
  std::vector<double> pairs;
  for (auto _ : state) {
    semaphores = handOffs(0, count);
    pairs = handOffs(1, count);
  }
  const VornBench::Percentiles a = VornBench::percentiles(semaphores);
  const VornBench::Percentiles b = VornBench::percentiles(pairs);
  state.counters["sem_p50_us"] = a.p50;
  state.counters["sem_p99_us"] = a.p99;
  state.counters["pairs_p50_us"] = b.p50;
  state.counters["pairs_p99_us"] = b.p99;
  state.counters["ratio_p50"] = b.p50 > 0.0 ? a.p50 / b.p50 : 0.0;
}
BENCHMARK(BM_GoHandOff)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SubRateReleaseJitter(benchmark::State& state) {
  const int steps = static_cast<int>(state.range(0));
  NUMST = 2;
  FIRST_TID = 0;
  double stepCounter = 0.0;
  VornActualStep = &stepCounter;
  VornNbOverrun = 0;
  VornRateSet set{};
  VornRateSet_Init(&set, 3, 0);
  VornLoopContext base = VornRateSet_Context(&set, 0);
  VornLoopContext task = VornRateSet_Context(&set, 1);
  std::vector<uint64_t> released;
  std::vector<uint64_t> ran;
  released.reserve(static_cast<size_t>(steps / 4 + 1));
  ran.reserve(static_cast<size_t>(steps / 4 + 1));
  std::atomic<bool> done{false};
  for (auto _ : state) {
    std::thread thread([&] {
      pinTo(2);
      while (!done.load() && VornRateTask_WaitGo(&task, 1) == 0) {
        ran.push_back(VornBench::monotonicNs());
        VornRateTask_PostDone(&task, 1);
      }
    });
    pinTo(1);
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (int step = 0; step < steps; ++step) {
      next.tv_nsec += 1000000;
      if (next.tv_nsec >= 1000000000) {
        next.tv_nsec -= 1000000000;
        ++next.tv_sec;
      }
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
      const int hits[] = {1, step % 4 == 0 ? 1 : 0, 0};
      if (hits[1] != 0) released.push_back(VornBench::monotonicNs());
      VornRateThreads_Release(&base, hits);
      stepCounter += 1.0;
    }
    done.store(true);
    VornRateTask_PostGo(&base, 1);
    thread.join();
  }
  VornRateSet_Close(&set);
  std::vector<double> us;
  for (size_t i = 0; i < std::min(released.size(), ran.size()); ++i) {
    us.push_back(static_cast<double>(ran[i] - released[i]) / 1000.0);
  }
  const VornBench::Percentiles p = VornBench::percentiles(us);
  state.counters["p50_us"] = p.p50;
  state.counters["p99_us"] = p.p99;
  state.counters["max_us"] = p.max;
  state.counters["overruns"] = VornNbOverrun;
}
BENCHMARK(BM_SubRateReleaseJitter)->Arg(4000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
