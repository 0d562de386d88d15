// The round trip of a trivial text command through DeferredCommands::run (post, wake the
// processing thread, run, wake the poster), beside a plain std::mutex and
// std::condition_variable hand-off to a worker thread in the same run; and the CPU time that an
// idle processing thread uses.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

#include "framework/processing/DeferredDelegates.h"
#include "platform/base/Command.h"

namespace {

class Nop {
 public:
  Status run(const List<String>&, String& answer) {
    answer.append('k');
    return STATUS_SUCCESS;
  }
};

void BM_DeferredCommandRoundTrip(benchmark::State& state) {
  Nop nop;
  Command command;
  (void)command.set("nop", &nop, &Nop::run);
  DeferredDelegates delegates;
  (void)delegates.startAutoProcessing();
  List<String> words;
  words.pushBackItem("nop");
  String answer;
  for (auto _ : state) {
    answer.clear();
    if (DeferredCommands::run(&delegates, words, answer) != STATUS_SUCCESS) state.SkipWithError("command failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeferredCommandRoundTrip)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// The same round trip with the standard library's primitives: one request slot, one worker.
void BM_MutexConditionHandOff(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable requested;
  std::condition_variable answered;
  bool pending = false;
  bool done = false;
  bool quit = false;
  std::thread worker([&] {
    std::unique_lock<std::mutex> hold(mutex);
    for (;;) {
      requested.wait(hold, [&] { return pending || quit; });
      if (quit) return;
      pending = false;
      done = true;
      answered.notify_one();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> hold(mutex);
    pending = true;
    done = false;
    requested.notify_one();
    answered.wait(hold, [&] { return done; });
  }
  {
    std::lock_guard<std::mutex> hold(mutex);
    quit = true;
  }
  requested.notify_one();
  worker.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MutexConditionHandOff)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

double processCpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU seconds that the process spends while an idle processor waits for work for 200 ms.
void BM_IdleProcessorCpu(benchmark::State& state) {
  DeferredDelegates delegates;
  (void)delegates.startAutoProcessing();
  double cpu = 0;
  for (auto _ : state) {
    const double before = processCpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cpu += processCpuSeconds() - before;
  }
  state.counters["cpu_ms_per_idle_s"] = cpu * 1000.0 / (0.2 * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_IdleProcessorCpu)->Iterations(5)->UseRealTime();

}  // namespace
