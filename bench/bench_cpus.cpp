// The CPU barrier at which the subsystems of a computer meet when a run starts, and the cached
// physical CPU mask.
//   BM_BarrierMeeting: meetings of three processes (this one as the boss and two helpers), each
//     released at once; the time from the release to the boss leaving the barrier, for the CPU
//     barrier (barrier_*) and, in the same run, for a process-shared pthread_barrier_t
//     (pthread_*): p50, p99 and max in microseconds, and the ratio of the two p50.
//   BM_CachedPhysCpuMask: VnGetPhysCpuMask once the mask is known.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_stats.h"
#include "os/vorn_cpus.h"

namespace {

constexpr int kParticipants = 3;

struct Meeting {
  std::atomic<int> round;
  std::atomic<int> done;
  std::atomic<int> usePthread;
  std::atomic<int> stop;
  pthread_barrier_t barrier;
};

[[noreturn]] void helper(Meeting* meeting, unsigned long instance) {
  int seen = 0;
  for (;;) {
    int round;
    while ((round = meeting->round.load(std::memory_order_acquire)) == seen) sched_yield();
    seen = round;
    if (meeting->stop.load() != 0) _exit(0);
    if (meeting->usePthread.load() != 0) {
      pthread_barrier_wait(&meeting->barrier);
    } else {
      VnLockMaskedCpus(kParticipants, 0, instance, nullptr, 0, 0, 0, 0, 0);
    }
    meeting->done.fetch_add(1, std::memory_order_acq_rel);
  }
}

void BM_BarrierMeeting(benchmark::State& state) {
  const int meetings = static_cast<int>(state.range(0));
  auto* meeting = static_cast<Meeting*>(
      mmap(nullptr, sizeof(Meeting), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (meeting == MAP_FAILED) {
    state.SkipWithError("no shared memory");
    return;
  }
  new (meeting) Meeting{};
  pthread_barrierattr_t attributes;
  pthread_barrierattr_init(&attributes);
  pthread_barrierattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_barrier_init(&meeting->barrier, &attributes, kParticipants);
  const unsigned long instance = 90000 + static_cast<unsigned long>(getpid() % 10000);
  pid_t helpers[kParticipants - 1];
  for (pid_t& pid : helpers) {
    pid = fork();
    if (pid == 0) helper(meeting, instance);
  }

  std::vector<double> vorn;
  std::vector<double> shared;
  int round = 0;
  auto meet = [&](bool usePthread) {
    meeting->usePthread.store(usePthread ? 1 : 0);
    const uint64_t start = VornBench::monotonicNs();
    meeting->round.store(++round, std::memory_order_release);
    if (usePthread) {
      pthread_barrier_wait(&meeting->barrier);
    } else {
      VnLockMaskedCpus(kParticipants, 0, instance, nullptr, 1, 0, 0, 0, 0);
    }
    const double us = static_cast<double>(VornBench::monotonicNs() - start) / 1000.0;
    // The next meeting starts once every helper has left this one.
    while (meeting->done.load(std::memory_order_acquire) < (kParticipants - 1) * round) sched_yield();
    return us;
  };
  for (auto _ : state) {
    for (int i = 0; i < meetings; ++i) {
      vorn.push_back(meet(false));
      shared.push_back(meet(true));
    }
  }
  meeting->stop.store(1);
  meeting->round.store(++round, std::memory_order_release);
  for (pid_t pid : helpers) waitpid(pid, nullptr, 0);
  pthread_barrier_destroy(&meeting->barrier);
  munmap(meeting, sizeof(Meeting));

  const VornBench::Percentiles a = VornBench::percentiles(vorn);
  const VornBench::Percentiles b = VornBench::percentiles(shared);
  state.counters["barrier_p50_us"] = a.p50;
  state.counters["barrier_p99_us"] = a.p99;
  state.counters["barrier_max_us"] = a.max;
  state.counters["pthread_p50_us"] = b.p50;
  state.counters["pthread_p99_us"] = b.p99;
  state.counters["pthread_max_us"] = b.max;
  state.counters["ratio_p50"] = b.p50 > 0.0 ? a.p50 / b.p50 : 0.0;
}
BENCHMARK(BM_BarrierMeeting)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond);

// The mask is kept once a shield's cpuset gave it: a cpuset tree in a temporary folder.
void BM_CachedPhysCpuMask(benchmark::State& state) {
  char root[] = "/tmp/vorn_bench_cpuset_XXXXXX";
  if (mkdtemp(root) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string file = std::string(root) + "/cpuset.cpus";
  std::ofstream(file) << "0-3\n";
  VornCpuMachine machine = *VnCpuMachine_Default();
  machine.cpusetRoot = root;
  VnCpuMachine_Set(&machine);
  if (VnGetPhysCpuMask(nullptr) != 0xFu) state.SkipWithError("the cpuset was not read");
  for (auto _ : state) benchmark::DoNotOptimize(VnGetPhysCpuMask(nullptr));
  VnCpuMachine_Set(nullptr);
  std::remove(file.c_str());
  rmdir(root);
}
BENCHMARK(BM_CachedPhysCpuMask);

}  // namespace
