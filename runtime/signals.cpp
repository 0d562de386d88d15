#include "runtime/signals.h"

#include <csignal>
#include <cstdint>
#include <initializer_list>

#include "rtcore/child_registry.h"
#include "rtcore/print.h"
#include "rtcore/status_words.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_sys.h"

std::atomic<int> pidChildDied{0};
std::atomic<int> baseSig{0};

namespace {

constexpr int kSignalCount = 65;

// Messages noted by the handlers, printed later by VornSignals_PrintPending: how many times each
// termination signal arrived, the user signal, and the watchdog's end. gAnyPending is raised
// after the counts, so a print that clears it first still sees every count it must print.
std::atomic<uint32_t> gPendingTerm[kSignalCount];
std::atomic<uint32_t> gPendingUsr1[kSignalCount];
std::atomic<int> gPendingWatchdog{0};
std::atomic<int> gWatchdogStopped{0};  // the watchdog's end stopped a running loop
std::atomic<int> gAnyPending{0};

void notePending() { gAnyPending.store(1, std::memory_order_release); }

void countSignal(std::atomic<uint32_t>* table, int signal) {
  if (signal > 0 && signal < kSignalCount) table[signal].fetch_add(1, std::memory_order_relaxed);
  notePending();
}

// The watchdog rule, for every listed child that ended (from SIGCHLD or a reaping call).
void childEnded(pid_t pid, int role, int /*status*/) {
  const int previous = pidChildDied.load(std::memory_order_relaxed);
  const pid_t watchdog = VornChildren_Watchdog();
  if (previous == 0 || (watchdog != 0 && previous != watchdog)) {
    pidChildDied.store(pid, std::memory_order_relaxed);
  }
  if (VornExecState == VORN_EXEC_RESET || GBLbuf[0].load() == 1) return;
  if (role != VORN_CHILD_WATCHDOG) return;  // other children do not stop the run
  gPendingWatchdog.store(pidChildDied.load(std::memory_order_relaxed), std::memory_order_relaxed);
  gWatchdogStopped.store(1, std::memory_order_relaxed);
  notePending();
  GBLbuf[0].store(1);
}

void install(int signal, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // the handler stays installed and system calls resume
  VornSys_SigAction(signal, &action, nullptr);
}

// Every program that has the stop request lets the os layer's waits see it, and keeps the timer
// signal off every thread from the start.
const bool kStopTestInstalled = (VornOs_SetStopTest(TestStop), VornSignals_BlockTimerSignal(), true);

}  // namespace

int TestStop() {
  if (gAnyPending.load(std::memory_order_acquire) != 0) VornSignals_PrintPending();
  return GBLbuf[0].load();
}

void childGone(int) { VornChildren_Reap(); }

void intSignal(int signal) {
  countSignal(gPendingTerm, signal);
  GBLbuf[0].store(1);
}

void usr1Signal(int signal) {
  countSignal(gPendingUsr1, signal);
  GBLbuf[0].store(1);
}

void killThread(int) { baseSig.store(1); }

void VornSignals_BlockTimerSignal() {
  sigset_t timer;
  sigemptyset(&timer);
  sigaddset(&timer, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &timer, nullptr);
}

void VornSignals_UnblockTimerSignal() {
  sigset_t timer;
  sigemptyset(&timer);
  sigaddset(&timer, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &timer, nullptr);
}

void VornSetSignalHandlers() {
  (void)kStopTestInstalled;
  VornOs_SetStopTest(TestStop);
  VornSignals_BlockTimerSignal();
  VornChildren_SetEndedHandler(childEnded);
  install(SIGCHLD, childGone);
  VornChildren_SetReapedOnSignal(true);
  install(SIGTERM, intSignal);
  install(SIGHUP, intSignal);
  install(SIGINT, intSignal);
  install(SIGUSR1, usr1Signal);
  install(SIGUSR2, killThread);
  VornChildren_Reap();  // children that ended before the handler existed
}

void VornSignals_PrintPending() {
  if (gAnyPending.exchange(0, std::memory_order_acq_rel) == 0) return;
  for (int signal = 1; signal < kSignalCount; ++signal) {
    for (uint32_t n = gPendingTerm[signal].exchange(0); n > 0; --n) {
      VORN_WARNING(VORN_LEVEL_DEBUG_INIT, "Receiving signal %d. Stopping!\n", signal);
    }
    for (uint32_t n = gPendingUsr1[signal].exchange(0); n > 0; --n) {
      VORN_WARNING(VORN_LEVEL_DEBUG_INIT, "Receiving user signal %d. Stopping!\n", signal);
    }
  }
  const int watchdog = gPendingWatchdog.exchange(0);
  if (watchdog != 0) VORN_WARNING(VORN_LEVEL_DEBUG_INIT, "WATCHDOG (%d) is gone. Stopping!", watchdog);
}

int VornSignals_WatchdogStopped() { return gWatchdogStopped.load(); }

void VornSignals_Reset() {
  VornChildren_SetReapedOnSignal(false);
  for (int signal : {SIGCHLD, SIGTERM, SIGHUP, SIGINT, SIGUSR1, SIGUSR2}) std::signal(signal, SIG_DFL);
  VornChildren_SetEndedHandler(nullptr);
  for (auto& word : GBLbuf) word.store(0);
  pidChildDied.store(0);
  baseSig.store(0);
  for (int signal = 0; signal < kSignalCount; ++signal) {
    gPendingTerm[signal].store(0);
    gPendingUsr1[signal].store(0);
  }
  gPendingWatchdog.store(0);
  gWatchdogStopped.store(0);
  gAnyPending.store(0);
}
