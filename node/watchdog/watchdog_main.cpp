// The platform's watchdog: started by a subsystem with the name of its real-time memory and a
// time-out in milliseconds. It writes its process id into the memory, waits for the start
// semaphore that the main loop posts before the run, then expects the execution loop to set the
// alive flag within every time-out. A subsystem that stays silent for a whole time-out makes the
// watchdog end with status 1, which stops the subsystem (its child-signal handler watches for
// it). It ends with status 0 on SIGINT or SIGTERM, when the main loop has ended, or when the
// subsystem is gone.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "os/vorn_fpu.h"
#include "platform/base/PlatformLog.h"
#include "rtcore/rt_shmem.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_comm_util.h"
#include "os/vorn_semaphores.h"

namespace {

// How often the watchdog looks at its stop conditions while it waits.
constexpr uint64_t kSliceMs = 50;

volatile sig_atomic_t gStop = 0;

void onStopSignal(int) { gStop = 1; }
int stopRequested() { return gStop; }

using VornPlatform::logFormatted;

struct Watch {
  RtShMem* memory;
  pid_t parent;
  const char* name;
};

std::atomic_ref<int32_t> word(int32_t& value) { return std::atomic_ref<int32_t>(value); }

// 1 when the watch is over without a fault (signal, end of loop, subsystem gone).
bool ended(const Watch& watch) {
  if (gStop != 0) return true;
  if (word(watch.memory->loopEnded).load() != 0) return true;
  return getppid() != watch.parent;
}

bool waitForStart(const Watch& watch) {
  for (;;) {
    if (ended(watch)) return false;
    if (VornSemTimedWait(&watch.memory->watchdogStart, kSliceMs * 1000000u) == 0) return true;
  }
}

// 0 at a normal end, 1 when the subsystem missed its time-out.
int watchAlive(const Watch& watch, int timeoutMs) {
  word(watch.memory->aliveFlag).store(0);
  for (;;) {
    uint64_t waited = 0;
    while (timeoutMs == 0 || waited < static_cast<uint64_t>(timeoutMs)) {
      if (ended(watch)) return 0;
      uint64_t slice = kSliceMs;
      if (timeoutMs != 0 && static_cast<uint64_t>(timeoutMs) - waited < slice) slice = static_cast<uint64_t>(timeoutMs) - waited;
      VornClock_SleepMs(slice);
      waited += slice;
    }
    if (word(watch.memory->aliveFlag).exchange(0) == 0 && !ended(watch)) {
      logFormatted(logError, "watchdog: no sign of life from %s for %d ms", watch.name, timeoutMs);
      return 1;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  VornFpu_Init();
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <real-time memory name> <time-out in ms>\n", argv[0]);
    return 2;
  }
  char* end = nullptr;
  long timeoutMs = std::strtol(argv[2], &end, 10);
  if (end == argv[2] || *end != '\0' || timeoutMs < 0 || timeoutMs > 86400000) {
    std::fprintf(stderr, "watchdog: invalid time-out '%s'\n", argv[2]);
    return 2;
  }
  struct sigaction action = {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A mask inherited from the subsystem's thread must not hide the signal that stops us.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigprocmask(SIG_UNBLOCK, &stopSignals, nullptr);
  VornOs_SetStopTest(stopRequested);

  pid_t parent = getppid();
  void* address = VornShMemInit(argv[1], sizeof(RtShMem), nullptr, 0);
  if (address == MAP_FAILED) {
    logFormatted(logError, "watchdog: cannot open shared memory %s (%s)", argv[1], std::strerror(errno));
    return 1;
  }
  Watch watch = {static_cast<RtShMem*>(address), parent, argv[1]};
  word(watch.memory->watchdogPid).store(static_cast<int32_t>(getpid()));

  int status = 0;
  if (waitForStart(watch)) status = watchAlive(watch, static_cast<int>(timeoutMs));
  munmap(address, sizeof(RtShMem));
  return status;
}
