// Wake latency of the operating-system timer loop beside cyclictest (Debian's rt-tests), with the
// same period, priority, policy and processor: how late, after the timer's expiry, the thread that
// steps the model is back in user space. Ours is the timer form as the execution loop runs it (the
// interval timer raising SIGALRM, the wait-for-timer callback through the callback registry, the
// handler); its expiries are the armed time plus whole periods.
//
// cyclictest runs twice a round, as two peers. By default it measures its own absolute
// clock_nanosleep wake-ups ("cyclictest_*"): the peer the target is stated against. With -x it
// waits on a POSIX interval timer as ours does, its thread taking the timer's signal with sigwait
// ("cyclictest_posix_timers_*"): the same kind of work, without a handler. With -x cyclictest's
// expected time can run one period ahead of its timer after a wake-up later than a period, and it
// then prints every later wake-up as 0 (its summary shows a negative latency): a round is kept up
// to and with that late wake-up, the rest left out ("cyclictest_posix_timers_broken_rounds" counts
// such rounds, "cyclictest_posix_timers_wakeups" the wake-ups kept).
//
// A fourth side, the raw wake path that the timer form is built on (an interval timer with the
// default notification, SIGALRM accepted only inside ppoll, an empty handler, none of our code),
// shows what of ours is the kernel's path and what is our own ("raw_*" counters).
//
// The sides run in alternate rounds (ours, cyclictest, cyclictest -x, raw), so all see the same
// load; the figures pool each side's rounds (the first 100 wake-ups of a round are left out: the
// processor and the caches settle there). All run at SCHED_FIFO 99 (the executable's main
// priority) on one processor with the memory locked, and the program holds the power-management
// latency request at 0 us for its whole life, as cyclictest does by default, so no side wakes
// from a deeper idle state than another. Where the kernel refuses real-time scheduling all run at
// SCHED_OTHER ("realtime" counter 0); where the latency request cannot be held, cyclictest is told
// not to hold it either.
//
// The processor: VORN_BENCH_CPU when set, else the last one the process may run on. Counters per
// side (ours_*, cyclictest_*, cyclictest_posix_timers_*, raw_*): p50, p99 and max in
// microseconds. Ours against the default cyclictest: ratio_p50, ratio_p99 of the pooled figures
// and round_ratio_p99_min and _max, the spread of the rounds' own p99 ratios; against cyclictest
// -x the same with "_to_posix_timers" (ratio_p99_to_posix_timers, round_ratio_p99_to_posix_timers
// _min and _max); ratio_p99_to_raw, ours to the raw path. BM_TimerWakePathParts (below) takes the
// raw path apart.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_pinned_pair.h"
#include "bench/bench_stats.h"
#include "os/vorn_fpu.h"
#include "rtcore/error_state.h"
#include "runtime/callbacks.h"
#include "runtime/exec_loop.h"
#include "runtime/signals.h"
#include "runtime/sync_os.h"

extern char** environ;

namespace {

constexpr int kPriority = 99;
constexpr size_t kSettleWakeUps = 100;

int64_t monotonicNs() { return static_cast<int64_t>(VornBench::monotonicNs()); }

int benchCpu() {
  const char* text = std::getenv("VORN_BENCH_CPU");
  if (text != nullptr && *text != '\0') return std::atoi(text);
  return VornBench::allowedCpu(CPU_SETSIZE);
}

// The power-management latency request, held at 0 us while the file stays open.
struct LatencyRequest {
  LatencyRequest() {
    descriptor = open("/dev/cpu_dma_latency", O_WRONLY | O_CLOEXEC);
    const int32_t zero = 0;
    if (descriptor >= 0 && write(descriptor, &zero, sizeof zero) != static_cast<ssize_t>(sizeof zero)) {
      close(descriptor);
      descriptor = -1;
    }
  }
  ~LatencyRequest() {
    if (descriptor >= 0) close(descriptor);
  }
  int descriptor = -1;
};
LatencyRequest gLatencyRequest;

using VornBench::Percentiles;

// Latencies are kept in microseconds, as the percentiles report them.
double us(int64_t ns) { return static_cast<double>(ns) / 1000.0; }

// One round of our timer loop on its own pinned thread: the wake-up latencies, false when the
// thread could not be given the policy it asked for or the timer could not be set up.
bool ourRound(int periodUs, int loops, int cpu, bool realTime, std::vector<double>& latencies) {
  bool scheduled = true;
  std::thread loop([&] {
    VornBench::Pinned pin(cpu);
    if (realTime) {
      sched_param parameter = {};
      parameter.sched_priority = kPriority;
      scheduled = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) == 0;
    }
    static double stepCounter = 0.0;
    VornActualStep = &stepCounter;
    VornStopOnOverrun = -1;
    VornCallbacks_Reset();
    VornSyncOS_Reset();
    VornSyncOsRecord record = {};
    VornInit_sync_OS(&record);
    VornCalculationStep = periodUs * 1e-6;
    VornCalculationStep_us = periodUs;
    const int64_t periodNs = static_cast<int64_t>(periodUs) * 1000;
    VornSetSyncOS(&record);
    if (record.timerCreated == 0 || record.programmed == 0) {
      scheduled = false;
      VornCallbacks_Reset();
      return;
    }
    // The first expiry: the time remaining read between two clock readings, taken from the
    // earlier one (a latency of ours is then, if anything, overstated by the call's length).
    const int64_t before = monotonicNs();
    itimerspec armed = {};
    timer_gettime(record.timer, &armed);
    const int64_t firstExpiry = before + static_cast<int64_t>(armed.it_value.tv_sec) * 1000000000 + armed.it_value.tv_nsec;
    int64_t expiry = firstExpiry;
    latencies.clear();
    latencies.reserve(static_cast<size_t>(loops));
    for (int i = 0; i < loops; ++i) {
      CB_VornWaitForTimer();
      const int64_t now = monotonicNs();
      latencies.push_back(us(now - expiry));
      stepCounter += 1.0;
      // The next expiry not yet past, as cyclictest moves on after a wake-up later than a period.
      expiry = firstExpiry + ((now - firstExpiry) / periodNs + 1) * periodNs;
    }
    VornClose_sync_OS(&record);
    VornCallbacks_Reset();
  });
  loop.join();
  if (latencies.size() > kSettleWakeUps) latencies.erase(latencies.begin(), latencies.begin() + kSettleWakeUps);
  return scheduled;
}

void emptyHandler(int) {}

// The raw wake paths, none of our code in them. The first is the one the timer form is built on;
// the other two each leave out one of its two costs, for BM_TimerWakePathParts.
enum class RawPath {
  IntervalHandler,  // interval timer, SIGALRM accepted inside ppoll, a handler: the timer form's path
  IntervalSigwait,  // the same timer, the signal taken by sigtimedwait: no handler frame
  OneShotHandler,   // a one-shot timer armed for each expiry before the wait: no re-arm on delivery
};

// One round of a raw wake path, as ourRound measures it.
void rawRound(RawPath path, int periodUs, int loops, int cpu, bool realTime, std::vector<double>& latencies) {
  std::thread loop([&] {
    VornBench::Pinned pin(cpu);
    if (realTime) {
      sched_param parameter = {};
      parameter.sched_priority = kPriority;
      pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter);
    }
    sigset_t waitMask;
    pthread_sigmask(SIG_BLOCK, nullptr, &waitMask);
    sigdelset(&waitMask, SIGALRM);
    sigset_t timerSignal;
    sigemptyset(&timerSignal);
    sigaddset(&timerSignal, SIGALRM);
    struct sigaction action = {};
    struct sigaction saved = {};
    action.sa_handler = emptyHandler;
    sigfillset(&action.sa_mask);
    sigaction(SIGALRM, &action, &saved);
    timer_t timer;
    latencies.clear();
    if (timer_create(CLOCK_MONOTONIC, nullptr, &timer) != 0) return;
    const int64_t periodNs = static_cast<int64_t>(periodUs) * 1000;
    int64_t firstExpiry = monotonicNs() + periodNs;
    if (path != RawPath::OneShotHandler) {
      itimerspec interval = {};
      interval.it_value.tv_nsec = static_cast<long>(periodNs);
      interval.it_interval = interval.it_value;
      timer_settime(timer, 0, &interval, nullptr);
      const int64_t before = monotonicNs();
      itimerspec armed = {};
      timer_gettime(timer, &armed);
      firstExpiry = before + static_cast<int64_t>(armed.it_value.tv_sec) * 1000000000 + armed.it_value.tv_nsec;
    }
    int64_t expiry = firstExpiry;
    latencies.reserve(static_cast<size_t>(loops));
    const timespec timeout = {1, 0};
    for (int i = 0; i < loops; ++i) {
      if (path == RawPath::OneShotHandler) {
        itimerspec once = {};
        once.it_value.tv_sec = static_cast<time_t>(expiry / 1000000000);
        once.it_value.tv_nsec = static_cast<long>(expiry % 1000000000);
        timer_settime(timer, TIMER_ABSTIME, &once, nullptr);
      }
      if (path == RawPath::IntervalSigwait) {
        siginfo_t info;
        sigtimedwait(&timerSignal, &info, &timeout);
      } else {
        ppoll(nullptr, 0, &timeout, &waitMask);
      }
      const int64_t now = monotonicNs();
      latencies.push_back(us(now - expiry));
      expiry = firstExpiry + ((now - firstExpiry) / periodNs + 1) * periodNs;
    }
    timer_delete(timer);
    sigaction(SIGALRM, &saved, nullptr);
  });
  loop.join();
  if (latencies.size() > kSettleWakeUps) latencies.erase(latencies.begin(), latencies.begin() + kSettleWakeUps);
}

// How cyclictest waits: its default absolute clock_nanosleep, or (-x) a POSIX interval timer
// whose signal its thread takes with sigwait, the same kind of timer as ours.
enum class CyclictestWait { Nanosleep, PosixTimers };

// The wake-ups of cyclictest's verbose output ("thread: index: value", the value in nanoseconds),
// in microseconds, as long as they are sound: the indexes run 0, 1, 2, ... and every value is
// positive. With -x, cyclictest's own expected time can run a period ahead of its timer after a
// late wake-up (the index then stops and every later value is printed as 0 or below, its summary
// shows a negative latency); what comes after that is none of its wake-ups and is left out, the
// late wake-up itself kept. broken tells whether anything was left out.
std::vector<double> soundWakeUps(const std::string& output, bool& broken) {
  std::vector<double> latencies;
  broken = false;
  size_t at = 0;
  while (at < output.size()) {
    size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    long thread = -1;
    long index = -1;
    long long value = -1;
    const std::string line = output.substr(at, end - at);
    at = end + 1;
    if (std::sscanf(line.c_str(), " %ld: %ld: %lld", &thread, &index, &value) != 3 || thread != 0) continue;
    if (index != static_cast<long>(latencies.size()) || value <= 0) {
      broken = true;
      break;
    }
    latencies.push_back(us(value));
  }
  return latencies;
}

// One round of cyclictest with the same period, priority and processor. False when it could not
// be run or ended without its values; broken as soundWakeUps tells it.
bool cyclictestRound(CyclictestWait wait, int periodUs, int loops, int cpu, bool realTime,
                     std::vector<double>& latencies, bool& broken, std::string& error) {
  const std::string period = std::to_string(periodUs);
  const std::string count = std::to_string(loops);
  const std::string processor = std::to_string(cpu);
  std::vector<std::string> arguments = {"cyclictest", "-m", "-t", "1", "-a", processor, "-i", period,
                                        "-l", count, "-q", "-v", "-N"};
  if (wait == CyclictestWait::PosixTimers) arguments.emplace_back("-x");
  if (realTime) {
    arguments.insert(arguments.end(), {"-p", std::to_string(kPriority), "--policy=fifo"});
  } else {
    arguments.insert(arguments.end(), {"--policy=other"});
  }
  if (gLatencyRequest.descriptor < 0) arguments.emplace_back("--default-system");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int pipes[2];
  if (pipe2(pipes, O_CLOEXEC) != 0) {
    error = "no pipe";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipes[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "cyclictest", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipes[1]);
  if (spawned != 0) {
    close(pipes[0]);
    error = "cyclictest cannot be started (scripts/setup installs rt-tests)";
    return false;
  }
  std::string output;
  char buffer[65536];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(int64_t{periodUs} * loops) +
                        std::chrono::seconds(30);
  bool ended = false;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready = {pipes[0], POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    const ssize_t got = read(pipes[0], buffer, sizeof buffer);
    if (got <= 0) {
      ended = true;
      break;
    }
    output.append(buffer, static_cast<size_t>(got));
  }
  close(pipes[0]);
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  latencies = soundWakeUps(output, broken);
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || (!broken && latencies.size() <= kSettleWakeUps)) {
    error = wait == CyclictestWait::PosixTimers ? "cyclictest -x gave no latencies" : "cyclictest gave no latencies";
    return false;
  }
  // A round broken within its settling wake-ups gives nothing.
  latencies.erase(latencies.begin(), latencies.begin() + static_cast<long>(std::min(latencies.size(), kSettleWakeUps)));
  return true;
}

bool realTimeAllowed() {
  bool allowed = false;
  std::thread probe([&] {
    sched_param parameter = {};
    parameter.sched_priority = kPriority;
    allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) == 0;
  });
  probe.join();
  return allowed;
}

// A benchmark's arguments (period in microseconds, wake-ups per round, rounds) and where it runs.
struct RunSettings {
  int periodUs;
  int loops;
  int rounds;
  int cpu;
  bool realTime;
  static RunSettings of(const benchmark::State& state) {
    return {static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)),
            benchCpu(), realTimeAllowed()};
  }
};

// "<side>_p50_us", "<side>_p99_us" and "<side>_max_us".
void reportSide(benchmark::State& state, const std::string& side, const Percentiles& figures) {
  state.counters[side + "_p50_us"] = figures.p50;
  state.counters[side + "_p99_us"] = figures.p99;
  state.counters[side + "_max_us"] = figures.max;
}

// One side's wake-ups pooled over the rounds, and the rounds' own p99 ratios of ours to it.
struct PooledSide {
  std::vector<double> latencies;
  std::vector<double> roundRatios;
  int brokenRounds = 0;
  void add(const std::vector<double>& round, double ourRoundP99) {
    latencies.insert(latencies.end(), round.begin(), round.end());
    const double p99 = VornBench::percentiles(round).p99;
    if (!round.empty() && p99 > 0.0) roundRatios.push_back(ourRoundP99 / p99);
  }
};

// Ours against one peer: "<prefix>ratio_p50<suffix>", "...ratio_p99<suffix>" and the spread of
// the rounds' p99 ratios, "<prefix>round_ratio_p99<suffix>_min" and "_max".
void reportRatios(benchmark::State& state, const Percentiles& our, const PooledSide& peer, const std::string& suffix) {
  const Percentiles their = VornBench::percentiles(peer.latencies);
  state.counters["ratio_p50" + suffix] = their.p50 > 0.0 ? our.p50 / their.p50 : 0.0;
  state.counters["ratio_p99" + suffix] = their.p99 > 0.0 ? our.p99 / their.p99 : 0.0;
  if (!peer.roundRatios.empty()) {
    state.counters["round_ratio_p99" + suffix + "_min"] =
        *std::min_element(peer.roundRatios.begin(), peer.roundRatios.end());
    state.counters["round_ratio_p99" + suffix + "_max"] =
        *std::max_element(peer.roundRatios.begin(), peer.roundRatios.end());
  }
}

// Arguments: period in microseconds, wake-ups per round, rounds.
void BM_TimerWakeLatencyBesideCyclictest(benchmark::State& state) {
  const auto [periodUs, loops, rounds, cpu, realTime] = RunSettings::of(state);
  std::vector<double> ours;
  PooledSide nanosleep;
  PooledSide posixTimers;
  std::vector<double> raw;
  for (auto _ : state) {
    ours.clear();
    nanosleep = {};
    posixTimers = {};
    raw.clear();
    std::vector<double> ourWakeUps;
    std::vector<double> peerWakeUps;
    for (int round = 0; round < rounds; ++round) {
      std::string error;
      if (!ourRound(periodUs, loops, cpu, realTime, ourWakeUps)) {
        state.SkipWithError("the timer loop's thread was refused its scheduling, or its timer");
        return;
      }
      ours.insert(ours.end(), ourWakeUps.begin(), ourWakeUps.end());
      const double ourP99 = VornBench::percentiles(ourWakeUps).p99;
      for (const CyclictestWait wait : {CyclictestWait::Nanosleep, CyclictestWait::PosixTimers}) {
        bool broken = false;
        if (!cyclictestRound(wait, periodUs, loops, cpu, realTime, peerWakeUps, broken, error)) {
          state.SkipWithError(error.c_str());
          return;
        }
        PooledSide& peer = wait == CyclictestWait::Nanosleep ? nanosleep : posixTimers;
        peer.add(peerWakeUps, ourP99);
        if (broken) ++peer.brokenRounds;
      }
      rawRound(RawPath::IntervalHandler, periodUs, loops, cpu, realTime, peerWakeUps);
      raw.insert(raw.end(), peerWakeUps.begin(), peerWakeUps.end());
    }
  }
  const Percentiles our = VornBench::percentiles(ours);
  const Percentiles floor = VornBench::percentiles(raw);
  state.counters["cpu"] = cpu;
  state.counters["realtime"] = realTime ? 1 : 0;
  state.counters["latency_request_held"] = gLatencyRequest.descriptor >= 0 ? 1 : 0;
  reportSide(state, "ours", our);
  reportSide(state, "cyclictest", VornBench::percentiles(nanosleep.latencies));
  reportSide(state, "cyclictest_posix_timers", VornBench::percentiles(posixTimers.latencies));
  reportSide(state, "raw", floor);
  state.counters["ratio_p99_to_raw"] = floor.p99 > 0.0 ? our.p99 / floor.p99 : 0.0;
  reportRatios(state, our, nanosleep, "");
  reportRatios(state, our, posixTimers, "_to_posix_timers");
  state.counters["cyclictest_broken_rounds"] = nanosleep.brokenRounds;
  state.counters["cyclictest_posix_timers_broken_rounds"] = posixTimers.brokenRounds;
  state.counters["cyclictest_posix_timers_wakeups"] = static_cast<double>(posixTimers.latencies.size());
}
BENCHMARK(BM_TimerWakeLatencyBesideCyclictest)
    ->Args({100, 20000, 5})
    ->Args({50, 40000, 5})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Where the timer form's wake-up loses to cyclictest's: its raw path beside the same path without
// the handler frame (sigtimedwait) and without the kernel's re-arm of the interval timer at the
// signal's delivery (a one-shot timer armed before each wait), all in alternate rounds with
// cyclictest. Neither variant is the timer form: the form's interval timer and handler are fixed.
// Arguments as above.
void BM_TimerWakePathParts(benchmark::State& state) {
  const auto [periodUs, loops, rounds, cpu, realTime] = RunSettings::of(state);
  constexpr RawPath kPaths[] = {RawPath::IntervalHandler, RawPath::IntervalSigwait, RawPath::OneShotHandler};
  constexpr const char* kNames[] = {"interval_handler", "interval_sigwait", "one_shot_handler"};
  std::vector<double> pooled[4];
  for (auto _ : state) {
    for (auto& samples : pooled) samples.clear();
    std::vector<double> round;
    for (int r = 0; r < rounds; ++r) {
      for (size_t p = 0; p < 3; ++p) {
        rawRound(kPaths[p], periodUs, loops, cpu, realTime, round);
        pooled[p].insert(pooled[p].end(), round.begin(), round.end());
      }
      std::string error;
      bool broken = false;
      if (!cyclictestRound(CyclictestWait::Nanosleep, periodUs, loops, cpu, realTime, round, broken, error)) {
        state.SkipWithError(error.c_str());
        return;
      }
      pooled[3].insert(pooled[3].end(), round.begin(), round.end());
    }
  }
  const Percentiles theirs = VornBench::percentiles(pooled[3]);
  reportSide(state, "cyclictest", theirs);
  for (size_t p = 0; p < 3; ++p) {
    const Percentiles path = VornBench::percentiles(pooled[p]);
    const std::string name(kNames[p]);
    reportSide(state, name, path);
    state.counters[name + "_ratio_p99"] = theirs.p99 > 0.0 ? path.p99 / theirs.p99 : 0.0;
  }
  state.counters["realtime"] = realTime ? 1 : 0;
}
BENCHMARK(BM_TimerWakePathParts)->Args({100, 20000, 4})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  VornFpu_Init();
  // As in the executable: SIGALRM blocked before any other thread exists, the memory locked.
  VornSignals_BlockTimerSignal();
  mlockall(MCL_CURRENT | MCL_FUTURE);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
