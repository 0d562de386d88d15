/*
 * Creates and removes the shared memory of this process and runs the watchdog that works on it.
 * RT_Init maps the memory, reads the node map, settles the watchdog settings and only then forks
 * the watchdog, which gets the memory's name and the timeout as arguments. RT_Stop signals that
 * child, marks the loop as ended and then unmaps. Both work on gRt, a single record per process,
 * so another RT_Init replaces the name and child id that RT_Stop relies on.
 */
#include "rtcore/rt_shmem.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include "rtcore/child_registry.h"
#include "rtcore/error_state.h"
#include "rtcore/node_map.h"
#include "rtcore/print.h"
#include "os/vorn_comm_util.h"
#include "os/vorn_sys.h"

int VornNoDataLoss = 0;

namespace {

constexpr int kDefaultWatchdogMs = 5000;
constexpr char kAutomaticRoot[] = "/usr/corvane/";
// How long RT_Stop gives the watchdog to end after SIGINT before leaving it to the child reaper.
constexpr int kWatchdogStopWaitMs = 2000;

struct RtModule {
  char name[VORN_SHM_NAME_MAX + 2];
  pid_t watchdogChild;
  VornLogicalNodeList nodes;
};
RtModule gRt = {};

// Decimal value of an environment text, clamped to int; 0 when it does not start with a number.
int integerValue(const char* text) {
  // Clamped before the cast: with a 64-bit long, 3000000000 gives INT_MAX instead of wrapping to a
  // negative number.
  long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// Only async-signal-safe calls: this runs in the child between fork and _exit.
void writeExeclFailure(int error) {
  char text[64] = "Internal error : execl(), errno = ";
  size_t length = std::strlen(text);
  char digits[12];
  int count = 0;
  unsigned value = error < 0 ? 0u : static_cast<unsigned>(error);
  // Digits come out lowest first and are copied back in reverse: errno 13 is collected as '3', '1'
  // and written as "13". The do loop gives 0 its one digit.
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && count < 11);
  while (count > 0) text[length++] = digits[--count];
  text[length++] = '\n';
  ssize_t ignored = VornSys_Write(STDOUT_FILENO, text, length);
  (void)ignored;
}

// The path, timeout text and name are prepared before the fork, because the child may use only
// async-signal-safe calls until execv replaces it.
void startWatchdog(const char* memoryName, int timeoutMs) {
  char path[VORN_SHM_NAME_MAX + 64];
  RT_WatchdogPath(std::getenv("REDHAWK_CORVANE_ROOT"), path, sizeof path);
  char timeout[16];
  std::snprintf(timeout, sizeof timeout, "%d", timeoutMs);
  // The watchdog gets the name without its leading slash: "/RT_a_1" is passed as "RT_a_1".
  const char* name = memoryName[0] == '/' ? memoryName + 1 : memoryName;
  pid_t child = VornSys_Fork();
  if (child == 0) {
    const char* const argv[] = {path, name, timeout, nullptr};
    VornSys_Execv(path, const_cast<char* const*>(argv));
    // Reached only when execv fails, since a successful call does not return.
    writeExeclFailure(errno);
    // Not exit(): the child holds copies of the parent's stdio buffers and exit handlers, which
    // must not be flushed or run a second time.
    _exit(127);
  }
  if (child < 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Internal error : fork(), errno = %d", errno);
    return;
  }
  // Stored before the registration, so RT_Stop can still signal the child when registering fails.
  gRt.watchdogChild = child;
  int listed = VornChildren_Register(child, VORN_CHILD_WATCHDOG);
  if (listed != 0) VORN_WARNING(VORN_LEVEL_ALWAYS, "RT_Init: watchdog %d not supervised (error %d)", child, listed);
}

// For words that the watchdog process shares. atomic_ref needs 4-byte alignment, which the offsets
// asserted in the header keep.
std::atomic_ref<int32_t> word(int32_t& value) { return std::atomic_ref<int32_t>(value); }

}  // namespace

// Later variables override earlier ones: WATCHDOG=200 with WATCHDOG_TIMEOUT=300 gives {1, 300},
// and ENABLE_WATCHDOG=OFF turns that into {0, 0}. WATCHDOG_TIMEOUT changes only the delay, so
// after WATCHDOG=OFF it leaves the watchdog disabled.
RtWatchdogSettings RT_WatchdogSettingsFromEnvironment(int noDataLoss) {
  if (noDataLoss != 0) return {0, 0};
  RtWatchdogSettings settings = {1, kDefaultWatchdogMs};
  const char* watchdog = std::getenv("WATCHDOG");
  if (watchdog != nullptr) {
    if (std::strcmp(watchdog, "OFF") == 0) {
      settings = {0, 0};
    } else if (std::strcmp(watchdog, "ON") != 0) {
      settings.timeoutMs = integerValue(watchdog);
      // A negative delay is as unusable as none.
      if (settings.timeoutMs < 1) {
        VORN_WARNING(VORN_LEVEL_ALWAYS, "Invalid WATCH_DOG delay. Setting to default value: 5000 ms.");
        settings.timeoutMs = kDefaultWatchdogMs;
      }
    }
  }
  const char* timeout = std::getenv("WATCHDOG_TIMEOUT");
  if (timeout != nullptr) {
    settings.timeoutMs = integerValue(timeout);
    if (settings.timeoutMs < 1) {
      VORN_WARNING(VORN_LEVEL_ALWAYS, "Invalid WATCHDOG delay. Setting to default value: 5000 ms.");
      settings.timeoutMs = kDefaultWatchdogMs;
    }
  }
  const char* enable = std::getenv("ENABLE_WATCHDOG");
  if (enable != nullptr) {
    if (std::strcmp(enable, "OFF") == 0) {
      settings = {0, 0};
    } else {
      settings.enabled = 1;
    }
  }
  return settings;
}

// Both "/opt/x" and "/opt/x/" give "/opt/x/common/bin/watchdog". The test for an empty root has to
// come before the look at its last character.
void RT_WatchdogPath(const char* root, char* path, size_t size) {
  if (root != nullptr && strcasecmp(root, "Automatic") == 0) root = kAutomaticRoot;
  if (root == nullptr || root[0] == '\0') {
    std::snprintf(path, size, "watchdog");
    return;
  }
  size_t length = std::strlen(root);
  const char* separator = root[length - 1] == '/' ? "" : "/";
  std::snprintf(path, size, "%s%scommon/bin/watchdog", root, separator);
}

void RT_Init(const char* name, RtShMem** memOut, int* handleOut) {
  std::snprintf(gRt.name, sizeof gRt.name, "%s", name != nullptr ? name : "");
  gRt.watchdogChild = 0;
  void* address = VornShMemInit(gRt.name, sizeof(RtShMem), handleOut, 1);
  if (address == MAP_FAILED) {
    if (memOut != nullptr) *memOut = nullptr;
    VORN_ERROR(VORN_LEVEL_ALWAYS, "RT_Init: Cannot create shared memory RT");
    ERROR_STATUS(1, "RT_Init");
    return;
  }
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Shared memory RT created");
  auto* memory = static_cast<RtShMem*>(address);
  memory->newStep = 1;
  memory->word9764 = 24;
  gRt.nodes = GetAllLogicalNodesOfModel();

  RtWatchdogSettings settings = RT_WatchdogSettingsFromEnvironment(VornNoDataLoss);
  if (settings.enabled != 0 && std::getenv("REDHAWK_CORVANE_ROOT") == nullptr) {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "Cannot find Watchdog executable file. Watchdog will be disabled");
    settings.enabled = 0;
  }
  memory->watchdogEnabled = settings.enabled;
  if (settings.enabled != 0) {
    // Cleared, like the semaphore is set up, before the fork, so the watchdog cannot run ahead of
    // either step.
    memory->loopEnded = 0;
    // Named, so that the watchdog (another process) can be woken by the post.
    if (VnSemInit(&memory->watchdogStart, "watchdogStart", 0) != 0) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "Rt_Init : error creating semaphore for watchdog");
      ERROR_STATUS(25, "RT_Init");
    }
    startWatchdog(gRt.name, settings.timeoutMs);
  } else {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "WATCHDOG disabled.");
  }
  if (getcwd(memory->workingDir, sizeof memory->workingDir) == nullptr) memory->workingDir[0] = '\0';
  // Handed out last, once the fixed words and the working directory are filled in.
  if (memOut != nullptr) *memOut = memory;
}

void RT_Stop(RtShMem** memRef, int* handleRef) {
  RtShMem* memory = memRef != nullptr ? *memRef : nullptr;
  if (memory != nullptr) {
    pid_t child = gRt.watchdogChild;
    // watchdogPid is 0 in the new memory until the watchdog writes it, so a child that has not got
    // that far is not signalled.
    if (memory->watchdogEnabled != 0 && word(memory->watchdogPid).load() > 0 && child > 0) {
      // Only the process we started is signalled, whatever the memory says.
      VornSys_Kill(child, SIGINT);
      if (VornChildren_Wait(child, kWatchdogStopWaitMs, nullptr) == 0) VornChildren_Forget(child);
    }
    // A watchdog that has not started watching sees the end and leaves by itself.
    word(memory->loopEnded).store(1);
    // Has to follow the store to loopEnded, because the mapping is gone afterwards.
    VornCloseMemoryEx(gRt.name, memory, sizeof(RtShMem), 1);
    *memRef = nullptr;
  }
  gRt.watchdogChild = 0;
  // A handle of 0 counts as none. With both references cleared, a repeated call finds nothing left
  // to unmap or close.
  if (handleRef != nullptr && *handleRef != 0) {
    VornSys_Close(*handleRef);
    *handleRef = 0;
  }
}

// RT_Stop resets only the child id, so the node list and the memory name stay readable after it.
const VornLogicalNodeList& RT_ModelNodeList() { return gRt.nodes; }
const char* RT_MemoryName() { return gRt.name; }
int RT_WatchdogChildPid() { return gRt.watchdogChild; }
