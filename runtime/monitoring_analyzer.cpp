// The monitoring cycle close, the analyzer (one step's stamps into start, stop and duration per
// probe with the running minimum, maximum and mean) and the display of the kept history.
#include "runtime/monitoring_analyzer.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hostlink/target_request.h"
#include "rtcore/print.h"
#include "rtcore/rt_shmem.h"
#include "rtcore/run_settings.h"
#include "runtime/exec_loop.h"
#include "runtime/sync_os.h"

namespace {

// Lets VornMonitoring_Analyze(nullptr) reuse that logger.
MonLogger* gAnalyzed = nullptr;  // the logger the analyzer was last given

// Start value of the minimum and, negated, of the maximum, so that the first duration replaces
// both.
constexpr double kNoMinimum = 4294967295.0;
// Above zero so that showProbe, which skips a start of 0, still prints these probes; at nine
// decimals of a second it shows as 0.
constexpr double kIdleMark = 1e-6;  // start and stop of the derived idle probes

// Slots the loop writes by number (2 x probe id, + 1 for the stop).
constexpr int kSlotJitterStart = 0;
constexpr int kSlotJitterStop = 1;
// Slots 32 and 33 are the start and stop of probe 16: the end of the last cycle and the end of
// this one.
constexpr int kSlotPreviousCycle = 32;
constexpr int kSlotCycle = 33;
constexpr int kSlotTimerFired = 35;
// Holds a count, not a time. The analyzer reads the start slot of the same probe as the
// calculation step in seconds.
constexpr int kSlotOverruns = 43;

// The relaxed atomic read gives an untorn value but orders no other memory access. Without the
// real-time memory the step counts as 0.
double stepCount() {
  return memRT != nullptr ? std::atomic_ref<double>(*RtShMem_StepCounter(memRT)).load(std::memory_order_relaxed) : 0.0;
}

int overrunCount() { return std::atomic_ref<int>(VornNbOverrun).load(std::memory_order_relaxed); }

// The statistics are one flat array with a row of VORN_MON_STATS doubles per probe; the caller
// checks that the array exists and that the probe is in range.
double* statsOf(MonLogger* logger, uint32_t probe) { return logger->stats + static_cast<size_t>(probe) * VORN_MON_STATS; }

// Probes whose values are worked out from other probes or from a count; the duration loop must not
// treat their slots as a start and stop pair.
bool derived(uint32_t probe) {
  return probe == VORN_MON_IDLE_IO || probe == VORN_MON_TOTAL_IDLE || probe == VORN_MON_OVERRUNS;
}

// The count is capped at the array's size, so a larger number of I/O events cannot read past the
// list. A negative count matches nothing.
bool ioEvent(const MonLogger* logger, uint32_t probe) {
  const int count = logger->nbIoEventProbes < VORN_MON_IO_EVENT_PROBES ? logger->nbIoEventProbes : VORN_MON_IO_EVENT_PROBES;
  for (int i = 0; i < count; ++i) {
    if (logger->ioEventProbes[i] == probe) return true;
  }
  return false;
}

// Microseconds on the machine's time base, 0 for a stamp never written.
double onTimeBase(const MonLogger* logger, double stamp) {
  // The negated test also turns away a NaN clock rate. Example: a stamp 5000 ticks after cpuRef at
  // 1000 MHz gives 5 microseconds plus startOffset.
  if (stamp == 0.0 || !(logger->cpuMHz > 0.0)) return 0.0;
  return (stamp - static_cast<double>(logger->cpuRef)) / logger->cpuMHz + logger->startOffset;
}

const char* nameOf(const MonLogger* logger, uint32_t probe) {
  return logger->names != nullptr ? logger->names + static_cast<size_t>(probe) * VORN_MON_NAME_SIZE : "";
}

void disableLine() { VORN_ERROR(VORN_LEVEL_ALWAYS, "VnMonitor: the block will be disabled."); }

void showProbe(MonLogger* logger, uint32_t probe, bool last) {
  const double* s = statsOf(logger, probe);
  // A probe without a stamp in this step has start 0 and is left out. Start and stop are kept in
  // microseconds and printed in seconds, while the duration is printed in microseconds.
  if (!(s[VORN_MON_STAT_START] > 0.0)) return;
  VORN_INFO(VORN_LEVEL_ALWAYS, "%s:\n\t\tstart = %.9f, stop = %.9f, duration = %.3f", nameOf(logger, probe),
            s[VORN_MON_STAT_START] / 1e6, s[VORN_MON_STAT_STOP] / 1e6, s[VORN_MON_STAT_DURATION]);
  if (last) {
    VORN_INFO(VORN_LEVEL_ALWAYS, "\tmin = %.3f, max = %.3f, mean = %.3f", s[VORN_MON_STAT_MIN], s[VORN_MON_STAT_MAX],
              s[VORN_MON_STAT_MEAN]);
  }
}

}  // namespace

// Leaves analysis off until something sets the flags. Null is accepted and forgets the logger.
int VornMonitoring_InitAnalyzer(MonLogger* logger) {
  gAnalyzed = logger;
  if (logger != nullptr) {
    logger->analyze = 0;
    logger->analyzeAll = 0;
  }
  return 0;
}

int VornMonitoring_Analyze(MonLogger* given) {
  if (given != nullptr) gAnalyzed = given;
  MonLogger* logger = gAnalyzed;
  if (logger == nullptr || logger->stamps == nullptr || logger->stats == nullptr) return -1;
  const uint32_t probes = logger->nbProbes;
  // The code below indexes the internal probes by fixed id, so a smaller table would be read out
  // of bounds.
  if (probes < VORN_MON_INTERNAL_PROBES) return -1;
  const double* stamps = logger->stamps;
  const bool all = logger->analyzeAll != 0;

  // A reset request waits until a pass analyses all probes, because the sums and extremes are kept
  // just in that mode.
  if (all && logger->resetStats != 0) {
    logger->resetStats = 0;
    logger->nbAnalyzed = 0;
    for (uint32_t i = 0; i < probes; ++i) {
      double* s = statsOf(logger, i);
      s[VORN_MON_STAT_SUM] = 0.0;
      s[VORN_MON_STAT_MAX] = -kNoMinimum;
      s[VORN_MON_STAT_MIN] = kNoMinimum;
    }
  }
  ++logger->nbAnalyzed;

  // Durations: the unsigned difference of the counter values, right across a wrap.
  const uint32_t firstComm = VORN_MON_INTERNAL_PROBES;
  const uint32_t endComm = firstComm + static_cast<uint32_t>(logger->nbCommProbes > 0 ? logger->nbCommProbes : 0);
  double commTime = 0.0;
  double ioTime = 0.0;
  bool majorAnalysed = false;
  for (uint32_t i = 0; i < probes; ++i) {
    // Outside the all-probes mode, a probe that is not selected keeps the duration of an earlier
    // pass.
    if (derived(i) || (!all && (logger->selected == nullptr || logger->selected[i] == 0))) continue;
    const double start = stamps[2 * i];
    const double stop = stamps[2 * i + 1];
    double* s = statsOf(logger, i);
    const uint64_t ticks = static_cast<uint64_t>(stop) - static_cast<uint64_t>(start);
    // Ticks divided by MHz are microseconds: stamps 1000 and 7000 at 2000 MHz give 6000 ticks, or
    // 3 microseconds.
    s[VORN_MON_STAT_DURATION] = logger->cpuMHz > 0.0 ? static_cast<double>(ticks) / logger->cpuMHz : 0.0;
    if (all) {
      s[VORN_MON_STAT_START] = onTimeBase(logger, start);
      s[VORN_MON_STAT_STOP] = onTimeBase(logger, stop);
    }
    if (i >= firstComm && i < endComm) commTime += s[VORN_MON_STAT_DURATION];
    if (ioEvent(logger, i)) ioTime += s[VORN_MON_STAT_DURATION];
    // The waits may be subtracted only from a duration computed in this pass; one kept from an
    // earlier pass has already been reduced. Example: an interval of 100 with 20 of link time and
    // 5 of I/O waits becomes 75.
    if (i == VORN_MON_MAJOR_COMPUTATION) majorAnalysed = true;
  }

  double* idleIo = statsOf(logger, VORN_MON_IDLE_IO);
  idleIo[VORN_MON_STAT_DURATION] = ioTime;
  idleIo[VORN_MON_STAT_START] = idleIo[VORN_MON_STAT_STOP] = kIdleMark;
  // The major computation's interval holds the waits for the links and the I/O events.
  if (majorAnalysed) statsOf(logger, VORN_MON_MAJOR_COMPUTATION)[VORN_MON_STAT_DURATION] -= commTime + ioTime;

  const double overrunValue = stamps[2 * VORN_MON_OVERRUNS + 1];
  const int overruns = static_cast<int>(overrunValue);
  double* overrunStats = statsOf(logger, VORN_MON_OVERRUNS);
  double* idle = statsOf(logger, VORN_MON_TOTAL_IDLE);
  overrunStats[VORN_MON_STAT_DURATION] = overrunValue;
  // Compares with the count of the previous pass, so one overrun marks one step and not all the
  // later ones.
  if (overruns > logger->lastOverruns) {
    // The step overran: the idle time is what the calculation step left, negative past it.
    const double calculationStep = stamps[2 * VORN_MON_OVERRUNS];
    // Example in microseconds: a step of 0.00005 s is 50; with a jitter of 2 and a total step size
    // of 60 the idle time is -8.
    idle[VORN_MON_STAT_DURATION] = 1e6 * calculationStep + statsOf(logger, VORN_MON_SYNC_JITTER)[VORN_MON_STAT_DURATION] -
                                   statsOf(logger, VORN_MON_TOTAL_STEP_SIZE)[VORN_MON_STAT_DURATION];
  } else {
    // Without a new overrun, idle time is the sum of the clock, link and I/O waits, so the I/O sum
    // must be stored before this.
    idle[VORN_MON_STAT_DURATION] = statsOf(logger, VORN_MON_IDLE_CLOCK)[VORN_MON_STAT_DURATION] +
                                   statsOf(logger, VORN_MON_IDLE_COMM)[VORN_MON_STAT_DURATION] +
                                   idleIo[VORN_MON_STAT_DURATION];
  }
  idle[VORN_MON_STAT_START] = idle[VORN_MON_STAT_STOP] = kIdleMark;
  overrunStats[VORN_MON_STAT_START] = overrunStats[VORN_MON_STAT_STOP] = 0.0;
  logger->lastOverruns = overruns;
  if (overruns == -1) statsOf(logger, VORN_MON_EXECUTION_CYCLE)[VORN_MON_STAT_DURATION] -= idle[VORN_MON_STAT_DURATION];

  if (all) {
    // Runs last so that the statistics take the corrected durations and the derived probes.
    // Durations 4 and then 6 give sum 10, mean 5, minimum 4 and maximum 6.
    for (uint32_t i = 0; i < probes; ++i) {
      double* s = statsOf(logger, i);
      const double duration = s[VORN_MON_STAT_DURATION];
      s[VORN_MON_STAT_SUM] += duration;
      s[VORN_MON_STAT_MEAN] = s[VORN_MON_STAT_SUM] / logger->nbAnalyzed;
      if (duration > s[VORN_MON_STAT_MAX]) s[VORN_MON_STAT_MAX] = duration;
      if (duration < s[VORN_MON_STAT_MIN]) s[VORN_MON_STAT_MIN] = duration;
    }
  }
  return 0;
}

// Replays the history through the analyzer, restarting the statistics first. It overwrites the
// logger's current stamps, so it must not run while a step is being stamped.
int VornMonitoring_DisplayBuffer(MonLogger* logger) {
  if (logger == nullptr) return -1;
  if (logger->stamps == nullptr || logger->history == nullptr || logger->historySteps == nullptr) return -1;
  logger->analyze = 1;
  logger->analyzeAll = 1;
  logger->resetStats = 1;
  const size_t slots = 2 * static_cast<size_t>(logger->nbProbes);
  const uint32_t endComm = VORN_MON_INTERNAL_PROBES + static_cast<uint32_t>(logger->nbCommProbes > 0 ? logger->nbCommProbes : 0);
  // Mode 1 shows the internal and link probes, 2 the probes after them, and 3 both.
  const bool internal = logger->displayMode == 1 || logger->displayMode == 3;
  const bool user = logger->displayMode == 2 || logger->displayMode == 3;

  for (int n = 0; n < logger->logStep; ++n) {
    // The index names the slot after the newest entry, which in a full ring is the oldest. With
    // logStep 4 and index 2 the order is 2, 3, 0, 1, and the index ends at 2 again.
    if (logger->historyIndex >= logger->logStep || logger->historyIndex < 0) logger->historyIndex = 0;
    const int buffer = logger->historyIndex;
    // Minimum, maximum and mean cover the whole history just at the last entry, so they are
    // printed there.
    const bool last = n + 1 == logger->logStep;
    std::memcpy(logger->stamps, logger->history + static_cast<size_t>(buffer) * slots, slots * sizeof(double));
    // The analyzer returns -1 without this array, so it is allocated before the first call. If
    // that fails, analysis is switched off and the step headings are still printed.
    if (logger->stats == nullptr) {
      logger->stats = static_cast<double*>(std::calloc(logger->nbProbes * VORN_MON_STATS, sizeof(double)));
      if (logger->stats == nullptr) {
        VORN_ERROR(VORN_LEVEL_ALWAYS, "VnMonitor: memory allocation error.");
        disableLine();
        logger->analyze = 0;
      }
    }
    if (logger->analyze != 0) {
      const int result = VornMonitoring_Analyze(logger);
      if (result != 0) {
        VORN_ERROR(VORN_LEVEL_ALWAYS, "VnMonitor: error %d analyzing monitoring values.", result);
        disableLine();
      }
    }
    VORN_INFO(VORN_LEVEL_ALWAYS, "========== Step [%.0f] ==========", logger->historySteps[buffer]);
    if (logger->stats != nullptr && logger->nbProbes >= VORN_MON_INTERNAL_PROBES) {
      if (internal) {
        for (uint32_t i = 0; i < VORN_MON_OVERRUNS; ++i) showProbe(logger, i, last);
        for (uint32_t i = VORN_MON_INTERNAL_PROBES; i < endComm && i < logger->nbProbes; ++i) showProbe(logger, i, last);
      }
      if (user) {
        for (uint32_t i = endComm; i < logger->nbProbes; ++i) showProbe(logger, i, last);
      }
      VORN_INFO(VORN_LEVEL_ALWAYS, " %s: %d\n", nameOf(logger, VORN_MON_OVERRUNS), logger->lastOverruns);
    }
    VornTargetRequest_Handle(-1, nullptr);
    ++logger->historyIndex;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The cycle close

void VornMonitoring_CloseRunningCycle(VornMonitoringCycle kind) {
  MonLogger* logger = pMonLogger;
  if (logger == nullptr || logger->enabled == 0 || logger->stamps == nullptr) return;
  if (logger->nbProbes < VORN_MON_INTERNAL_PROBES || logger->stampsCopy == nullptr || logger->history == nullptr) return;
  double* stamps = logger->stamps;
  const size_t slots = 2 * static_cast<size_t>(logger->nbProbes);

  // Read before the copying and analysis below, so their cost falls into the next cycle.
  const uint64_t now = VornMonitoring_ReadCpuClock();
  const uint64_t fired = mon_sync_hdl_start;
  // The old end must move to the start slot before the new end overwrites it.
  stamps[kSlotPreviousCycle] = stamps[kSlotCycle];
  stamps[kSlotCycle] = static_cast<double>(now);
  if (kind == VORN_MON_CYCLE_AFTER_WAIT) stamps[kSlotTimerFired] = static_cast<double>(fired);
  if (kind != VORN_MON_CYCLE_NON_REAL_TIME) stamps[kSlotOverruns] = overrunCount();

  std::memcpy(logger->stampsCopy, stamps, slots * sizeof(double));
  // The index may rest at logStep between calls, so it is wrapped before the write, not after.
  if (logger->historyIndex >= logger->logStep || logger->historyIndex < 0) logger->historyIndex = 0;
  std::memcpy(logger->history + static_cast<size_t>(logger->historyIndex) * slots, stamps, slots * sizeof(double));
  logger->historySteps[logger->historyIndex] = stepCount();
  ++logger->historyIndex;

  // Must come before the clearing below, since the analyzer reads the same stamps.
  if (logger->analyze != 0) {
    if (logger->stats == nullptr) {
      logger->stats = static_cast<double*>(std::calloc(logger->nbProbes * VORN_MON_STATS, sizeof(double)));
    }
    if (logger->stats == nullptr) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "VnMonitor: memory allocation error.");
      VORN_ERROR(VORN_LEVEL_ALWAYS, "VnMonitor: the block will be disabled.");
      // Turns off the analysis alone; stamps still go into the copy and the history.
      logger->analyze = 0;
    } else {
      VornMonitoring_Analyze(logger);
    }
  }

  // Stamps that only some steps write.
  for (int slot : {2 * VORN_MON_STATUS_UPDATE, 2 * VORN_MON_STATUS_UPDATE + 1, 2 * VORN_MON_SEND_STATUS,
                   2 * VORN_MON_SEND_STATUS + 1, 2 * VORN_MON_MULTI_RECEIVE, 2 * VORN_MON_MULTI_RECEIVE + 1}) {
    // A leftover pair would show up again as if the next step had written it; zeros give start 0
    // and duration 0.
    stamps[slot] = 0.0;
  }
  for (int node = 0; node < logger->nodeSlots; ++node) {
    for (const uint16_t* probes : {logger->sendRtProbe, logger->recvRtProbe}) {
      const uint32_t id = probes != nullptr ? probes[node] : 0u;
      // Id 0 stands for no probe here, as does a missing list; the upper bound keeps a bad id
      // inside the stamps.
      if (id > 0 && id < logger->nbProbes) stamps[2 * id] = stamps[2 * id + 1] = 0.0;
    }
  }

  if (kind == VORN_MON_CYCLE_AFTER_WAIT) {
    // Written after the copy, so the time from the timer firing to this wake-up belongs to the
    // step now starting. Without a clock wait both stamps are 0.
    stamps[kSlotJitterStart] = static_cast<double>(fired);
    stamps[kSlotJitterStop] = static_cast<double>(now);
  } else {
    stamps[kSlotJitterStart] = stamps[kSlotJitterStop] = 0.0;
  }
}
