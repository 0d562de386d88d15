#include "rtcore/child_registry.h"

#include <atomic>
#include <cerrno>
#include <sys/wait.h>

#include "platform/base/vorn_clock.h"
#include "os/vorn_sys.h"

namespace {

// A slot goes Free -> Claimed (being written) -> Running -> Ended -> Free. Only the context whose
// waitpid returns the pid moves Running to Ended, so a status is recorded exactly once even when
// the SIGCHLD handler and a waiting thread reap at the same moment.
enum : int { kFree = 0, kClaimed = 1, kRunning = 2, kEnded = 3 };

struct ChildSlot {
  std::atomic<int> state{kFree};
  std::atomic<pid_t> pid{0};
  std::atomic<int> role{VORN_CHILD_PROCESS};
  std::atomic<int> status{0};
};

static_assert(std::atomic<int>::is_always_lock_free, "the SIGCHLD handler needs lock-free words");
static_assert(std::atomic<pid_t>::is_always_lock_free);

ChildSlot gSlots[VORN_CHILDREN_MAX];
std::atomic<VornChildEndedHandler> gEndedHandler{nullptr};
// Set while the SIGCHLD handler reaps: a poll then reads the state the handler leaves and makes
// no system call (blocks poll their process every step).
std::atomic<bool> gReapedOnSignal{false};

// Async-signal-safe: waitpid and atomics only; errno is kept for the interrupted code.
bool reapSlot(ChildSlot& slot) {
  if (slot.state.load(std::memory_order_acquire) != kRunning) return false;
  const pid_t pid = slot.pid.load(std::memory_order_relaxed);
  const int savedErrno = errno;
  int status = 0;
  const pid_t result = VornSys_WaitPid(pid, &status, WNOHANG);
  errno = savedErrno;
  if (result != pid) return false;  // running, or reaped by someone outside the table
  slot.status.store(status, std::memory_order_relaxed);
  slot.state.store(kEnded, std::memory_order_release);
  VornChildEndedHandler handler = gEndedHandler.load(std::memory_order_acquire);
  if (handler != nullptr) handler(pid, slot.role.load(std::memory_order_relaxed), status);
  return true;
}

ChildSlot* findSlot(pid_t pid) {
  if (pid < 1) return nullptr;
  ChildSlot* ended = nullptr;
  for (ChildSlot& slot : gSlots) {
    const int state = slot.state.load(std::memory_order_acquire);
    if ((state != kRunning && state != kEnded) || slot.pid.load(std::memory_order_relaxed) != pid) continue;
    if (state == kRunning) return &slot;
    ended = &slot;
  }
  return ended;
}

}  // namespace

void VornChildren_SetEndedHandler(VornChildEndedHandler handler) {
  gEndedHandler.store(handler, std::memory_order_release);
}

void VornChildren_SetReapedOnSignal(bool reaped) { gReapedOnSignal.store(reaped, std::memory_order_release); }

int VornChildren_Register(pid_t pid, int role) {
  if (pid < 1 || (role != VORN_CHILD_PROCESS && role != VORN_CHILD_WATCHDOG)) return 22;
  for (ChildSlot& slot : gSlots) {
    if (slot.pid.load(std::memory_order_relaxed) != pid) continue;
    int state = slot.state.load(std::memory_order_acquire);
    if (state == kRunning) return 17;
    // An ended child whose pid the kernel has given to a new child: its entry is obsolete.
    if (state == kEnded && slot.state.compare_exchange_strong(state, kClaimed)) {
      slot.pid.store(0, std::memory_order_relaxed);
      slot.state.store(kFree, std::memory_order_release);
    }
  }
  for (ChildSlot& slot : gSlots) {
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kClaimed, std::memory_order_acq_rel)) continue;
    slot.pid.store(pid, std::memory_order_relaxed);
    slot.role.store(role, std::memory_order_relaxed);
    slot.status.store(0, std::memory_order_relaxed);
    slot.state.store(kRunning, std::memory_order_release);
    // The child may have ended before it was listed: its SIGCHLD found nothing to reap.
    reapSlot(slot);
    return 0;
  }
  return 16;
}

int VornChildren_Poll(pid_t pid, int* statusOut) {
  ChildSlot* slot = findSlot(pid);
  if (slot == nullptr) return -1;
  // Without the SIGCHLD handler the poll reaps for itself.
  if (!gReapedOnSignal.load(std::memory_order_acquire)) reapSlot(*slot);
  if (slot->state.load(std::memory_order_acquire) != kEnded) return 0;
  if (statusOut != nullptr) *statusOut = slot->status.load(std::memory_order_relaxed);
  return 1;
}

int VornChildren_Wait(pid_t pid, int timeoutMs, int* statusOut) {
  const uint64_t start = VornClock_NowNs();
  const uint64_t limit = timeoutMs > 0 ? static_cast<uint64_t>(timeoutMs) * 1000000u : 0;
  for (;;) {
    const int result = VornChildren_Poll(pid, statusOut);
    if (result < 0) return 22;
    if (result == 1) return 0;
    if (VornClock_NowNs() - start >= limit) return 4;
    VornClock_SleepMs(1);
  }
}

int VornChildren_Forget(pid_t pid) {
  for (;;) {
    ChildSlot* slot = findSlot(pid);
    if (slot == nullptr) return 22;
    int state = slot->state.load(std::memory_order_acquire);
    if ((state != kRunning && state != kEnded) || !slot->state.compare_exchange_strong(state, kClaimed)) {
      continue;  // reaped or forgotten meanwhile: look again
    }
    slot->pid.store(0, std::memory_order_relaxed);
    slot->state.store(kFree, std::memory_order_release);
    return 0;
  }
}

int VornChildren_Reap() {
  int reaped = 0;
  for (ChildSlot& slot : gSlots) {
    if (reapSlot(slot)) ++reaped;
  }
  return reaped;
}

pid_t VornChildren_Watchdog() {
  for (ChildSlot& slot : gSlots) {
    const int state = slot.state.load(std::memory_order_acquire);
    if ((state == kRunning || state == kEnded) && slot.role.load(std::memory_order_relaxed) == VORN_CHILD_WATCHDOG) {
      return slot.pid.load(std::memory_order_relaxed);
    }
  }
  return 0;
}

void VornChildren_Reset() {
  gEndedHandler.store(nullptr);
  gReapedOnSignal.store(false);
  for (ChildSlot& slot : gSlots) {
    slot.pid.store(0);
    slot.status.store(0);
    slot.role.store(VORN_CHILD_PROCESS);
    slot.state.store(kFree);
  }
}
