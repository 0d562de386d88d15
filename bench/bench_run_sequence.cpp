// The whole run sequence of the example model in simulation mode, with the acquisition
// placeholders: steps per second (target at least 200 000) and heap allocations per step after
// the first pass (target none), measured twice: inside this process through the executable's own
// run sequence, and with the real executable as a child (the difference of a long and a short run
// removes the start-up). And the start-up time of the executable to its first step in auto-run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "model/tarn_1_sm/tarn_1_sm_run.h"
#include "platform/base/PlatformLog.h"
#include "runtime/callbacks.h"
#include "tests/support/alloc_counter.h"

namespace {

using Clock = std::chrono::steady_clock;

// The runs write their system log files into the working directory: a temporary one, removed
// at the end.
struct ScratchDirectory {
  ScratchDirectory() {
    char pattern[] = "/tmp/vorn_bench_XXXXXX";
    if (mkdtemp(pattern) != nullptr && chdir(pattern) == 0) path = pattern;
  }
  ~ScratchDirectory() {
    std::error_code error;
    if (!path.empty()) std::filesystem::remove_all(path, error);
  }
  std::string path;
};
ScratchDirectory gScratch;

constexpr const char* kArguments[] = {"tarn_1_sm", "0.00005", "1", "1", "0", "1", "1", "127.0.0.1:0"};

void setRunEnvironment(const char* stopTime) {
  setenv("VoRnAuToRuN", "RECONNECT", 1);
  setenv("DISPLAY_PRINTF", "ON", 1);  // a release start-up would silence the benchmark's output
  setenv("WATCHDOG", "OFF", 1);
  setenv("MODEL_STOP_TIME", stopTime, 1);
}

// Steps counted from the first post-execute pass to the close callbacks of the loop.
struct StepMeter {
  uint64_t steps = 0;
  Clock::time_point first;
  Clock::time_point last;
  uint64_t allocationsAtFirst = 0;
  uint64_t allocationsAtLast = 0;
};
StepMeter gMeter;

void onPostExecute(void*) {
  if (gMeter.steps++ == 0) {
    gMeter.first = Clock::now();
    gMeter.allocationsAtFirst = VornTest::allocationCount();
  }
}
void onClose(void*) {
  gMeter.last = Clock::now();
  gMeter.allocationsAtLast = VornTest::allocationCount();
}
void noLog(void*, VornPlatform::LogKind, const char*) {}

// The executable's run sequence in this process: 200 000 steps (10 s of model time).
void BM_RunSequenceInProcess(benchmark::State& state) {
  for (auto _ : state) {
    setRunEnvironment("10");
    gMeter = {};
    Register_CB_PostExecute(nullptr, onPostExecute, 1, 0.0);
    Register_CB_Close(nullptr, onClose, 1, 0.0);
    VornPlatform::setLogSink(noLog, nullptr);
    std::vector<std::string> arguments(std::begin(kArguments), std::end(kArguments));
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    tarn_1_sm_main(static_cast<int>(arguments.size()), argv.data());
    VornPlatform::setLogSink(nullptr, nullptr);
    const double seconds = std::chrono::duration<double>(gMeter.last - gMeter.first).count();
    state.SetIterationTime(seconds);
    const double steps = static_cast<double>(gMeter.steps > 1 ? gMeter.steps - 1 : 1);
    state.counters["steps"] = static_cast<double>(gMeter.steps);
    state.counters["steps_per_second"] = steps / seconds;
    state.counters["heap_allocations_per_step"] =
        static_cast<double>(gMeter.allocationsAtLast - gMeter.allocationsAtFirst) / steps;
  }
}
BENCHMARK(BM_RunSequenceInProcess)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A child running the executable; its output is read until a line appears or it ends.
struct Child {
  pid_t pid = -1;
  int output = -1;
};

Child spawn(const char* stopTime) {
  int pipes[2];
  if (pipe(pipes) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipes[1], STDOUT_FILENO);
    dup2(pipes[1], STDERR_FILENO);
    close(pipes[0]);
    close(pipes[1]);
    setRunEnvironment(stopTime);
    std::vector<char*> argv;
    for (const char* argument : kArguments) argv.push_back(const_cast<char*>(argument));
    argv[0] = const_cast<char*>(TARN_1_SM_EXECUTABLE);
    argv.push_back(nullptr);
    execv(TARN_1_SM_EXECUTABLE, argv.data());
    _exit(127);
  }
  close(pipes[1]);
  return {pid, pipes[0]};
}

// Reads the child's output until fragment appears (true) or the output ends; bounded to 60 s.
bool readUntil(const Child& child, const char* fragment) {
  std::string seen;
  char buffer[4096];
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    pollfd wait = {child.output, POLLIN, 0};
    if (poll(&wait, 1, 100) <= 0) continue;
    const ssize_t count = read(child.output, buffer, sizeof buffer);
    if (count <= 0) return false;
    seen.append(buffer, static_cast<size_t>(count));
    if (fragment != nullptr && seen.find(fragment) != std::string::npos) return true;
    if (seen.size() > 65536) seen.erase(0, seen.size() - 1024);
  }
  return false;
}

int finish(Child& child) {
  readUntil(child, nullptr);  // drain to the end
  close(child.output);
  int status = 0;
  waitpid(child.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double runSeconds(const char* stopTime) {
  const auto start = Clock::now();
  Child child = spawn(stopTime);
  if (child.pid <= 0) return -1.0;
  const int status = finish(child);
  return status == 0 ? std::chrono::duration<double>(Clock::now() - start).count() : -1.0;
}

// The real executable: a run of 200 000 steps less a run of 10 000 steps.
void BM_ExecutableStepsPerSecond(benchmark::State& state) {
  for (auto _ : state) {
    const double shortRun = runSeconds("0.5");
    const double longRun = runSeconds("10");
    if (shortRun < 0.0 || longRun < 0.0) {
      state.SkipWithError("the executable did not end with status 0");
      return;
    }
    state.SetIterationTime(longRun - shortRun);
    state.counters["steps_per_second"] = (200000.0 - 10000.0) / (longRun - shortRun);
  }
}
BENCHMARK(BM_ExecutableStepsPerSecond)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// From the start of the process to its first step in auto-run mode.
void BM_StartUpToFirstStep(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = Clock::now();
    Child child = spawn("0.01");
    if (child.pid <= 0 || !readUntil(child, "RUN mode, IO set to run value.")) {
      state.SkipWithError("no first step");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    finish(child);
  }
}
BENCHMARK(BM_StartUpToFirstStep)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
