#include "runtime/sync_os.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "runtime/callbacks.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "runtime/exec_loop.h"
#include "runtime/multirate.h"
#include "platform/base/vorn_clock.h"
#include "runtime/signals.h"
#include "os/vorn_cpus.h"
#include "os/vorn_sys.h"

VornSyncOsRecord* sync_OS_ld = nullptr;
double OSLastPause = 0.0;
uint64_t mon_sync_hdl_start = 0;

namespace {

struct SyncOsState {
  bool restart;       // polling: start a new time base at the next wait
  bool ioAccessDone;  // polling: the I/O privilege has been asked for
  uint64_t counter;   // polling: the next deadline, in periods since start
  uint64_t start;     // polling: clock at the time base, ns
};

SyncOsState gState = {};

uint64_t readTimeStamp() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return VornClock_SystemNowNs();
#endif
}

void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

// A late step counts only once the guard after a start or a pause has passed.
void countOverrun() {
  const double step = *VornActualStep;
  if (!(step - OSLastPause > static_cast<double>(gNbStepWithoutOverruns) * VornStatusDecimation)) return;
  VornOverrun_Count(step);
}

void waitForTimerCallback(void* record) { CB_WaitForTimer_sync_OS(static_cast<VornSyncOsRecord*>(record)); }
void waitPollingCallback(void* record) { CB_WaitForTimer_sync_Polling(static_cast<VornSyncOsRecord*>(record)); }
void pauseCallback(void* record) { CB_Pause_sync_OS(static_cast<VornSyncOsRecord*>(record)); }

// A timer that cannot pace the step is the end of the run: waiting on without it would pace every
// step by the wait's one-second time-out, a silent wrong run.
void timerFailed(const char* call, int error) {
  char text[160];
  std::snprintf(text, sizeof text, "The operating-system timer cannot pace the step: %s failed (%s)", call,
                std::strerror(error));
  VORN_ERROR(VORN_LEVEL_ALWAYS, "%s", text);
  const bool first = VornErrorStatus == 0;
  ERROR_STATUS(5, "VornInit_sync_OS");
  if (first) VornSetErrorMsg(text);
}

bool setUpTimer(VornSyncOsRecord* record) {
  timespec resolution = {};
  if (clock_getres(CLOCK_MONOTONIC, &resolution) != 0) {
    timerFailed("clock_getres", errno);
    return false;
  }
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Clock resolution is %f us", static_cast<double>(resolution.tv_nsec) / 1000.0);

  sigset_t timerSignal;
  sigemptyset(&timerSignal);
  sigaddset(&timerSignal, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &timerSignal, &record->savedMask);
  // Start-up blocks SIGALRM before any thread exists, so the mask kept here may hold it already;
  // the wait must accept it.
  sigdelset(&record->savedMask, SIGALRM);
  sigemptyset(&record->signalSet);

  struct sigaction action = {};
  action.sa_handler = clock_handler;
  sigfillset(&action.sa_mask);
  action.sa_flags = 0;
  if (VornSys_SigAction(SIGALRM, &action, nullptr) != 0) {
    timerFailed("sigaction", errno);
    return false;
  }

  // The monotonic clock: a step never stretches or shrinks when the wall clock is set.
  if (VornSys_TimerCreate(CLOCK_MONOTONIC, nullptr, &record->timer) != 0) {
    timerFailed("timer_create", errno);
    return false;
  }
  record->timerCreated = 1;
  return true;
}

}  // namespace

void VornInit_sync_OS(VornSyncOsRecord* record) {
  if (record->polling == 0 && !setUpTimer(record)) return;
  gState.restart = true;
  int result;
  if (record->polling != 0) {
    result = Register_CB_WaitForTimer(record, waitPollingCallback);
    if (result == 0) VORN_INFO(VORN_LEVEL_DEBUG_ALL, "Registered CB_WaitForTimer_sync_Polling");
  } else {
    result = Register_CB_WaitForTimer(record, waitForTimerCallback);
    if (result == 0) VORN_INFO(VORN_LEVEL_DEBUG_ALL, "Registered CB_WaitForTimer_sync_os");
  }
  if (result != 0) ERROR_STATUS(5, "VornInit_sync_OS");
  Register_CB_Pause(record, pauseCallback);
  record->period = 0.0;
}

void VornSetSyncOS(VornSyncOsRecord* record) {
  if (record->period == static_cast<double>(VornCalculationStep_us)) return;
  if (record->polling != 0) {
    record->resolution = VornCalculationStep_us;
    VORN_INFO(VORN_LEVEL_DEBUG_RUN, "clk_res = %d us", record->resolution);
    VORN_INFO(VORN_LEVEL_DEBUG_RUN, "clk_res_factor = %d", 1);
  } else {
    // Seconds and nanoseconds apart: a period of a second or more fits the nanosecond field too.
    const uint64_t ns = static_cast<uint64_t>(VornCalculationStep_us > 0 ? VornCalculationStep_us : 0) * 1000u;
    itimerspec interval = {};
    interval.it_value.tv_sec = static_cast<time_t>(ns / 1000000000u);
    interval.it_value.tv_nsec = static_cast<long>(ns % 1000000000u);
    interval.it_interval = interval.it_value;
    if (ns == 0) {
      timerFailed("timer_settime with a period of 0 us", EINVAL);
      return;
    }
    if (record->timerCreated == 0) {
      timerFailed("timer_settime without a timer", EINVAL);
      return;
    }
    if (VornSys_TimerSetTime(record->timer, 0, &interval, nullptr) != 0) {
      timerFailed("timer_settime", errno);
      return;
    }
    VORN_INFO(VORN_LEVEL_DEBUG_INIT, "timer time is set to %d us", VornCalculationStep_us);
  }
  record->period = static_cast<double>(VornCalculationStep_us);
  record->programmed = 1;
}

int VornCheckStepSize(VornSyncOsRecord* record, int stepUs) {
  // No record: the operating-system timer is not the clock.
  if (VornSyncOS == 0 || record == nullptr || record->polling != 0 || stepUs >= VORN_SYNC_OS_MIN_STEP_US) return 1;
  VORN_ERROR(VORN_LEVEL_ALWAYS, "Could not set the Step size to %.6f s", static_cast<double>(stepUs) / 1e6);
  VORN_INFO(VORN_LEVEL_ALWAYS, "Step size must be superior or equal to 20 us in Software synchronized mode");
  VORN_INFO(VORN_LEVEL_ALWAYS, "Use Hardware synchronized mode , UHP mode or adjust the Step size of the model\n");
  return -1;
}

void VornClose_sync_OS(VornSyncOsRecord* record) {
  if (record->polling == 0 && record->timerCreated != 0) {
    VornSys_TimerDelete(record->timer);
    record->timerCreated = 0;
  }
}

int CB_WaitForTimer_sync_OS(VornSyncOsRecord* record) {
  // Already pending: the previous step ran past its period.
  sigpending(&record->signalSet);
  if (sigismember(&record->signalSet, SIGALRM) == 1) countOverrun();
  // No descriptors: the wait ends with the timer's signal (EINTR) or after a second.
  static const timespec kTimeout = {1, 0};
  return VornSys_Calls()->ppoll(nullptr, 0, &kTimeout, &record->savedMask);
}

int CB_WaitForTimer_sync_Polling(VornSyncOsRecord*) {
  if (gState.restart) {
    if (!gState.ioAccessDone) {
      gState.ioAccessDone = true;
      VnInitIOAccess();
    }
    gState.restart = false;
    gState.counter = 2;  // the first deadline is two periods after a start or a pause
    gState.start = VornClock_NowNs();
    return 0;
  }
  const double periodNs = VornCalculationStep * 1e9;
  const uint64_t period = periodNs >= 1.0 ? static_cast<uint64_t>(periodNs + 0.5) : 1;
  const uint64_t elapsed = VornClock_NowNs() - gState.start;
  if (elapsed > gState.counter * period) {
    countOverrun();
    // Missed periods are skipped, not run in a burst.
    while (gState.counter * period < elapsed) ++gState.counter;
  }
  const uint64_t deadline = gState.counter * period;
  while (VornClock_NowNs() - gState.start < deadline) spinPause();
  ++gState.counter;
  if (G_MONITORING_ON != 0) mon_sync_hdl_start = readTimeStamp();
  return 0;
}

int CB_Pause_sync_OS(VornSyncOsRecord*) {
  gState.restart = true;
  OSLastPause = *VornActualStep;
  return 1;
}

void clock_handler(int) {
  if (G_MONITORING_ON != 0) mon_sync_hdl_start = readTimeStamp();
}

void VornSyncOS_Reset() {
  gState = {};
  OSLastPause = 0.0;
  mon_sync_hdl_start = 0;
}
