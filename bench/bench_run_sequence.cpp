// The whole run sequence of the example model in simulation mode, with the acquisition
// placeholders: steps per second (target at least 200 000) and heap allocations per step after
// the first pass (target none), measured twice: inside this process through the executable's own
// run sequence, and with the real executable as a child (the stepping of a long run less that of a
// short one, each from its first step's line to its stop line: start-up and shutdown stay out).
// And the start-up time of the executable to its first step in auto-run.
//
// The run time's own cost per step is read against the model step: the in-process time per step
// beside Vorn_OneStep alone (the model's step with its hooks, nothing set up around it, as
// bench_model_step runs it) and their ratio (target at most 1.5), all in this one run, in wall
// time and in the loop thread's processor time (the machine is shared). A second
// in-process run stamps the first and the last hook of each Vorn_OneStep, so the step as it runs
// inside the run (its blocks' I/O, the acquisition and the exchange core set up) is shown beside
// it as well. And a third run steps Vorn_OneStep alone inside the run, its blocks started and
// its services set up, many times in a row: the model step doing the work it does in the run,
// beside the loop that steps it (a fourth ratio).
//
// On a loaded machine both times also hold what other processes took from this one's processor
// and caches, and the two are measured at different moments. So both are also timed in windows
// of 1000 steps, and the fastest window of each (the one least disturbed) gives a third ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include <x86intrin.h>

#include "model/tarn_1_sm/tarn_1_sm_model.h"
#include "model/tarn_1_sm/tarn_1_sm_run.h"
#include "platform/base/PlatformLog.h"
#include "runtime/callbacks.h"
#include "rtcore/model_glue.h"
#include "runtime/model_step.h"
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

// A run whose asynchronous process was not started keeps its region ("AsyncP_<model>_<pid>_<id>")
// for a process started by hand; nobody starts one here, so the regions of the runs go at the end.
struct RunRegions {
  ~RunRegions() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("AsyncP_", 0) != 0) continue;
      const std::size_t idAt = name.rfind('_');
      const std::size_t pidAt = idAt == std::string::npos || idAt == 0 ? std::string::npos : name.rfind('_', idAt - 1);
      if (pidAt == std::string::npos) continue;
      const std::string pid = name.substr(pidAt + 1, idAt - pidAt - 1);
      for (pid_t run : pids) {
        if (pid == std::to_string(run)) shm_unlink(("/" + name).c_str());
      }
    }
  }
  std::vector<pid_t> pids{getpid()};
};
RunRegions gRunRegions;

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
uint64_t gFirstTicks = 0;  // time-stamp counter at the same two points
uint64_t gLastTicks = 0;
double gFirstCpu = 0.0;    // the loop thread's processor time at the same two points, seconds
double gLastCpu = 0.0;

// The fastest window of kWindowSteps consecutive steps, in time-stamp-counter ticks.
constexpr uint64_t kWindowSteps = 1000;
struct FastestWindow {
  uint64_t start = 0;
  uint64_t steps = 0;
  uint64_t ticks = UINT64_MAX;
  void begin() {
    *this = {};
    start = __rdtsc();
  }
  void step() {
    if (++steps < kWindowSteps) return;
    const uint64_t now = __rdtsc();
    if (now - start < ticks) ticks = now - start;
    start = now;
    steps = 0;
  }
  // Nanoseconds per step of the fastest window, with the counter's ticks per nanosecond.
  double nsPerStep(double ticksPerNs) const {
    return ticks == UINT64_MAX || ticksPerNs <= 0.0 ? 0.0 : static_cast<double>(ticks) / ticksPerNs / kWindowSteps;
  }
};
FastestWindow gRunWindow;

// The calling thread's processor time: on a shared machine the wall clock also counts the time
// the thread waited for a processor.
double threadCpuSeconds() {
  timespec now = {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
void startStepStamps();

void onPostExecute(void*) {
  if (gMeter.steps++ == 0) {
    gMeter.first = Clock::now();
    gFirstTicks = __rdtsc();
    gFirstCpu = threadCpuSeconds();
    startStepStamps();
    gMeter.allocationsAtFirst = VornTest::allocationCount();
    gRunWindow.begin();
    return;
  }
  gRunWindow.step();
}
void onClose(void*) {
  gLastTicks = __rdtsc();
  gLastCpu = threadCpuSeconds();
  gMeter.last = Clock::now();
  gMeter.allocationsAtLast = VornTest::allocationCount();
}
void noLog(void*, VornPlatform::LogKind, const char*) {}

// What the in-process runs found, for the comparison with the step alone that runs after them.
struct Figures {
  double runStepNs = 0.0;           // per step of the plain in-process run
  double runStepCpuNs = 0.0;        // the same in processor time of the loop thread
  double stampedRunStepNs = 0.0;    // per step of the stamped run
  double modelShareOfStep = 0.0;    // part of the stamped run's steps spent in Vorn_OneStep
  double runFastestWindowNs = 0.0;  // per step of the plain run's fastest window
  double ticksPerNs = 0.0;          // of the time-stamp counter, from the plain run
  double startedStepNs = 0.0;       // per Vorn_OneStep stepped alone inside a run
  double startedStepCpuNs = 0.0;    // the same in processor time
};
Figures gFigures;

// Time stamps at the first and the last hook that Vorn_OneStep calls (the start of its major and
// the end of its minor computation), in time-stamp-counter ticks.
struct StepStamps {
  bool inStep = false;
  int stops = 0;
  uint64_t start = 0;
  uint64_t ticks = 0;
};
StepStamps gStamps;
VornStepHooks gStampedHooks;
// The timed steps are those after the first post-execute pass: the stamps count from there.
void startStepStamps() { gStamps.ticks = 0; }

uint64_t stampedLogStart(int probe) {
  if (!gStamps.inStep) {
    gStamps.inStep = true;
    gStamps.start = __rdtsc();
  }
  return VornStep_DefaultHooks()->monitoringLogStart(probe);
}
uint64_t stampedLogStop(int probe) {
  const uint64_t result = VornStep_DefaultHooks()->monitoringLogStop(probe);
  if (gStamps.inStep && ++gStamps.stops == 2) {
    gStamps.ticks += __rdtsc() - gStamps.start;
    gStamps.stops = 0;
    gStamps.inStep = false;
  }
  return result;
}

struct RunResult {
  double seconds = 0.0;
  double cpuSeconds = 0.0;
  double steps = 0.0;  // steps timed: those after the first
  double allocationsPerStep = 0.0;
  uint64_t ticks = 0;  // time-stamp-counter ticks over the same steps
};

// The executable's run sequence in this process: 200 000 steps (10 s of model time).
RunResult runInProcess() {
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
  RunResult result;
  result.seconds = std::chrono::duration<double>(gMeter.last - gMeter.first).count();
  result.steps = static_cast<double>(gMeter.steps > 1 ? gMeter.steps - 1 : 1);
  result.allocationsPerStep = static_cast<double>(gMeter.allocationsAtLast - gMeter.allocationsAtFirst) / result.steps;
  result.ticks = gLastTicks - gFirstTicks;
  result.cpuSeconds = gLastCpu - gFirstCpu;
  return result;
}

// Runs body in a child of this process and reads back the result it gives: a run leaves its
// blocks registered, so a second run in one process is refused, and each run but the plain one
// has a process of its own. False when the child gave no result within two minutes.
template <class Result>
bool resultOfChild(Result (*body)(), Result& result) {
  int pipes[2];
  if (pipe(pipes) != 0) return false;
  const pid_t pid = fork();
  if (pid > 0) gRunRegions.pids.push_back(pid);
  if (pid == 0) {
    close(pipes[0]);
    const Result value = body();
    const ssize_t written = write(pipes[1], &value, sizeof value);
    _exit(written == static_cast<ssize_t>(sizeof value) ? 0 : 1);
  }
  close(pipes[1]);
  pollfd wait = {pipes[0], POLLIN, 0};
  const bool ready = pid > 0 && poll(&wait, 1, 120000) == 1 &&
                     read(pipes[0], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
  close(pipes[0]);
  if (pid > 0) {
    if (!ready) kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return ready;
}

// The same run with the two time stamps in every Vorn_OneStep: the model step's part of a step.
// It runs in a child of this process, first.
struct StampedRun {
  double seconds;
  double steps;
  uint64_t ticks;
  uint64_t stepTicks;
};

StampedRun stampedRun() {
  VornStep_SetHooks(&gStampedHooks);
  const RunResult run = runInProcess();
  return {run.seconds, run.steps, run.ticks, gStamps.ticks};
}

void BM_RunSequenceModelShare(benchmark::State& state) {
  gStampedHooks = *VornStep_DefaultHooks();
  gStampedHooks.monitoringLogStart = stampedLogStart;
  gStampedHooks.monitoringLogStop = stampedLogStop;
  for (auto _ : state) {
    StampedRun result = {};
    const bool ready = resultOfChild(stampedRun, result);
    if (!ready || result.ticks == 0 || result.steps <= 0.0) {
      state.SkipWithError("the stamped run gave no figures");
      return;
    }
    state.SetIterationTime(result.seconds);
    const double share = static_cast<double>(result.stepTicks) / static_cast<double>(result.ticks);
    gFigures.stampedRunStepNs = result.seconds * 1e9 / result.steps;
    gFigures.modelShareOfStep = share;
    state.counters["ns_per_step"] = gFigures.stampedRunStepNs;
    state.counters["model_step_ns_in_run"] = share * gFigures.stampedRunStepNs;
    state.counters["ratio_step_to_model_step_in_run"] = share > 0.0 ? 1.0 / share : 0.0;
  }
}
BENCHMARK(BM_RunSequenceModelShare)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Vorn_OneStep alone as it runs inside the run: at the thousandth step of a run (in a child, as
// the stamped run is), a post-execute callback steps the model kStartedSteps times in a row with
// the default hooks, its blocks started and its acquisition and parameter service set up. The
// run then goes on to its stop time; only these steps are timed.
constexpr uint64_t kStartedSteps = 200000;
constexpr uint64_t kStartedAtStep = 1000;
struct StartedSteps {
  double seconds;
  double cpuSeconds;
  uint64_t steps;
};
StartedSteps gStarted = {};
uint64_t gStartedPass = 0;

void stepStartedModel(void*) {
  if (++gStartedPass != kStartedAtStep) return;
  SimStruct* model = tarn_1_sm_model_M;
  const auto start = Clock::now();
  const double startCpu = threadCpuSeconds();
  for (uint64_t i = 0; i < kStartedSteps; ++i) Vorn_OneStep(model);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  gStarted = {seconds, threadCpuSeconds() - startCpu, kStartedSteps};
}

StartedSteps startedStepsRun() {
  Register_CB_PostExecute(nullptr, stepStartedModel, 2, 0.0);
  (void)runInProcess();
  return gStarted;
}

void BM_StartedModelStepInRun(benchmark::State& state) {
  for (auto _ : state) {
    StartedSteps result = {};
    const bool ready = resultOfChild(startedStepsRun, result);
    if (!ready || result.steps == 0) {
      state.SkipWithError("the run gave no started steps");
      return;
    }
    state.SetIterationTime(result.seconds);
    gFigures.startedStepNs = result.seconds * 1e9 / static_cast<double>(result.steps);
    gFigures.startedStepCpuNs = result.cpuSeconds * 1e9 / static_cast<double>(result.steps);
    state.counters["started_model_step_ns"] = gFigures.startedStepNs;
    state.counters["started_model_step_cpu_ns"] = gFigures.startedStepCpuNs;
  }
}
BENCHMARK(BM_StartedModelStepInRun)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The plain run, in this process.
void BM_RunSequenceInProcess(benchmark::State& state) {
  for (auto _ : state) {
    const RunResult run = runInProcess();
    state.SetIterationTime(run.seconds);
    gFigures.runStepNs = run.seconds * 1e9 / run.steps;
    gFigures.runStepCpuNs = run.cpuSeconds * 1e9 / run.steps;
    gFigures.ticksPerNs = run.seconds > 0.0 ? static_cast<double>(run.ticks) / (run.seconds * 1e9) : 0.0;
    gFigures.runFastestWindowNs = gRunWindow.nsPerStep(gFigures.ticksPerNs);
    state.counters["fastest_window_ns_per_step"] = gFigures.runFastestWindowNs;
    state.counters["steps"] = static_cast<double>(gMeter.steps);
    state.counters["steps_per_second"] = run.steps / run.seconds;
    state.counters["ns_per_step"] = gFigures.runStepNs;
    state.counters["cpu_ns_per_step"] = gFigures.runStepCpuNs;
    state.counters["heap_allocations_per_step"] = run.allocationsPerStep;
  }
}
BENCHMARK(BM_RunSequenceInProcess)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Vorn_OneStep alone, as bench_model_step runs it, after the runs (its own model start would
// register the blocks' callbacks before a run does); beside it the in-process step and the ratio.
void BM_VornOneStepAlone(benchmark::State& state) {
  VornPlatform::setLogSink(noLog, nullptr);  // the blocks refuse a second start after the run
  SimStruct* model = tarn_1_sm_model();
  VornModel_SetHooks(&tarn_1_sm_model_hooks);
  MdlStart();
  uint64_t steps = 0;
  const auto start = Clock::now();
  const double startCpu = threadCpuSeconds();
  for (auto _ : state) {
    Vorn_OneStep(model);
    ++steps;
  }
  const double count = static_cast<double>(steps > 0 ? steps : 1);
  const double stepCpuNs = (threadCpuSeconds() - startCpu) * 1e9 / count;
  const double stepNs = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / count;
  // The windows after the timed loop, so that their counting stays out of the figures above.
  FastestWindow window;
  window.begin();
  for (uint64_t i = 0; i < 200 * kWindowSteps; ++i) {
    Vorn_OneStep(model);
    window.step();
  }
  benchmark::DoNotOptimize(tarn_1_sm_model_B.PulseGenerator1);
  MdlTerminate();
  VornModel_SetHooks(nullptr);
  VornPlatform::setLogSink(nullptr, nullptr);
  state.counters["model_step_ns"] = stepNs;
  state.counters["model_step_cpu_ns"] = stepCpuNs;
  state.counters["in_process_ns_per_step"] = gFigures.runStepNs;
  state.counters["in_process_cpu_ns_per_step"] = gFigures.runStepCpuNs;
  state.counters["ratio_step_to_model_step"] = stepNs > 0.0 ? gFigures.runStepNs / stepNs : 0.0;
  state.counters["cpu_ratio_step_to_model_step"] = stepCpuNs > 0.0 ? gFigures.runStepCpuNs / stepCpuNs : 0.0;
  state.counters["ratio_step_to_started_model_step"] =
      gFigures.startedStepNs > 0.0 ? gFigures.runStepNs / gFigures.startedStepNs : 0.0;
  state.counters["cpu_ratio_step_to_started_model_step"] =
      gFigures.startedStepCpuNs > 0.0 ? gFigures.runStepCpuNs / gFigures.startedStepCpuNs : 0.0;
  const double fastestNs = window.nsPerStep(gFigures.ticksPerNs);
  state.counters["model_step_fastest_window_ns"] = fastestNs;
  state.counters["fastest_window_ratio_step_to_model_step"] =
      fastestNs > 0.0 ? gFigures.runFastestWindowNs / fastestNs : 0.0;
}
BENCHMARK(BM_VornOneStepAlone);

// A child running the executable; its output is read until a line appears or it ends.
struct Child {
  pid_t pid = -1;
  int output = -1;
  std::string seen;  // output read and not yet looked at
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
  if (pid > 0) gRunRegions.pids.push_back(pid);
  return {pid, pipes[0], {}};
}

// Reads the child's output until fragment appears (true) or the output ends; bounded to 60 s.
// What came after the fragment stays for the next call.
bool readUntil(Child& child, const char* fragment) {
  char buffer[4096];
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  for (;;) {
    if (fragment != nullptr) {
      const std::size_t at = child.seen.find(fragment);
      if (at != std::string::npos) {
        child.seen.erase(0, at + std::strlen(fragment));
        return true;
      }
    }
    if (child.seen.size() > 65536) child.seen.erase(0, child.seen.size() - 1024);
    if (Clock::now() >= deadline) return false;
    pollfd wait = {child.output, POLLIN, 0};
    if (poll(&wait, 1, 100) <= 0) continue;
    const ssize_t count = read(child.output, buffer, sizeof buffer);
    if (count <= 0) return false;
    child.seen.append(buffer, static_cast<size_t>(count));
  }
}

// Reaps the child; one still running after limit is killed first. Its exit status, else -1.
int reap(Child& child, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child.pid, &status, WNOHANG);
    if (done == child.pid) break;
    if (done < 0 && errno != EINTR) return -1;
    if (Clock::now() >= deadline) {
      kill(child.pid, SIGKILL);
      while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
      }
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int finish(Child& child) {
  readUntil(child, nullptr);  // drain to the end
  close(child.output);
  return reap(child, std::chrono::seconds(10));
}

// Ends a child that is of no more use, at once.
void stop(Child& child) {
  close(child.output);
  reap(child, std::chrono::seconds(0));
}

// The stepping of one run of the executable: from its first step's line to the line that tells
// the stop time was reached, both as they arrive here (the start-up and the shutdown, whose
// times vary most under load, stay out). Negative when the run gave no such lines or failed.
double steppingSeconds(const char* stopTime) {
  Child child = spawn(stopTime);
  if (child.pid <= 0) return -1.0;
  const bool started = readUntil(child, "RUN mode, IO set to run value.");
  const auto first = Clock::now();
  const bool stopped = started && readUntil(child, "Stop Simulation detected.");
  const auto last = Clock::now();
  const int status = finish(child);
  if (!stopped || status != 0) return -1.0;
  return std::chrono::duration<double>(last - first).count();
}

// The real executable: the stepping of a run of 200 000 steps less that of a run of 10 000 steps,
// which takes off what both lines' way through the print queue adds. On a loaded machine one pair
// can still come out the wrong way round; such a pair is run again (at most kPairs times).
void BM_ExecutableStepsPerSecond(benchmark::State& state) {
  constexpr int kPairs = 5;
  for (auto _ : state) {
    double difference = 0.0;
    double longRun = 0.0;
    for (int pair = 0; pair < kPairs && difference <= 0.0; ++pair) {
      const double shortRun = steppingSeconds("0.5");
      longRun = steppingSeconds("10");
      if (shortRun < 0.0 || longRun < 0.0) {
        state.SkipWithError("the executable did not step to its stop time and end with status 0");
        return;
      }
      difference = longRun - shortRun;
    }
    if (difference <= 0.0) {
      state.SkipWithError("the machine's load left no difference between a long and a short run");
      return;
    }
    state.SetIterationTime(difference);
    state.counters["steps_per_second"] = (200000.0 - 10000.0) / difference;
    state.counters["long_run_steps_per_second"] = 200000.0 / longRun;
  }
}
BENCHMARK(BM_ExecutableStepsPerSecond)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// From the start of the process to its first step in auto-run mode.
void BM_StartUpToFirstStep(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = Clock::now();
    Child child = spawn("0.01");
    if (child.pid <= 0) {
      state.SkipWithError("no child");
      return;
    }
    if (!readUntil(child, "RUN mode, IO set to run value.")) {
      stop(child);
      state.SkipWithError("no first step");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    finish(child);
  }
}
BENCHMARK(BM_StartUpToFirstStep)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
