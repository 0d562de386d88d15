// The recursive mutex of a layout's mutex slot: a three-state futex word (free, held, held with
// waiters) with the owner's thread id and depth beside it. The semaphore slots are served by
// vorn_semaphores.cpp with VornSem's own code.
#include "os/vorn_slot_locks.h"

#include <cerrno>
#include <ctime>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/base/vorn_clock.h"

namespace {

// A wait wakes up this often to see whether the process is stopping.
constexpr uint64_t kStopCheckNs = 100'000'000;

// The thread id is a system call away; each thread keeps its own, and a forked child (whose one
// thread is a new one) forgets the copy it inherited.
thread_local int32_t tCachedThread = 0;

void forgetThreadAfterFork() { tCachedThread = 0; }

int32_t currentThread() {
  if (tCachedThread == 0) {
    static const int registered = pthread_atfork(nullptr, nullptr, forgetThreadAfterFork);
    (void)registered;
    tCachedThread = static_cast<int32_t>(gettid());
  }
  return tCachedThread;
}

void futexWait(VornMutexWords* words, uint32_t expected, uint64_t timeoutNs) {
  timespec timeout = {static_cast<time_t>(timeoutNs / 1000000000u), static_cast<long>(timeoutNs % 1000000000u)};
  int op = words->shared != 0 ? FUTEX_WAIT : FUTEX_WAIT_PRIVATE;
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&words->state), op, expected, &timeout, nullptr, 0);
}

void futexWakeOne(VornMutexWords* words) {
  int op = words->shared != 0 ? FUTEX_WAKE : FUTEX_WAKE_PRIVATE;
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&words->state), op, 1, nullptr, nullptr, 0);
}

void takeOwnership(VornMutexWords* words) {
  words->owner.store(currentThread(), std::memory_order_relaxed);
  words->depth = 1;
}

}  // namespace

VornMutexWords* VornMutexSlot_Words(VornMutexSlot* slot) {
  auto address = reinterpret_cast<uintptr_t>(slot->bytes);
  return reinterpret_cast<VornMutexWords*>((address + 3u) & ~uintptr_t{3});
}

int VornMutexSlot_Init(VornMutexSlot* slot, int shared) {
  if (slot == nullptr) return EINVAL;
  VornMutexWords* words = VornMutexSlot_Words(slot);
  words->owner.store(0, std::memory_order_relaxed);
  words->depth = 0;
  words->shared = shared != 0 ? 1u : 0u;
  words->state.store(0, std::memory_order_release);
  return 0;
}

int VornMutexSlot_TryLock(VornMutexSlot* slot) {
  if (slot == nullptr) return EINVAL;
  VornMutexWords* words = VornMutexSlot_Words(slot);
  if (words->owner.load(std::memory_order_relaxed) == currentThread()) {
    ++words->depth;
    return 0;
  }
  uint32_t expected = 0;
  if (!words->state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return EBUSY;
  takeOwnership(words);
  return 0;
}

int VornMutexSlot_Lock(VornMutexSlot* slot, uint64_t timeoutNs) {
  if (slot == nullptr) return EINVAL;
  int tried = VornMutexSlot_TryLock(slot);
  if (tried != EBUSY) return tried;
  VornMutexWords* words = VornMutexSlot_Words(slot);
  uint64_t deadline = VornClock_SystemNowNs() + timeoutNs;
  uint32_t state = words->state.exchange(2, std::memory_order_acquire);
  while (state != 0) {
    if (VornOs_StopRequested()) return EINTR;
    uint64_t now = VornClock_SystemNowNs();
    if (now >= deadline) return ETIMEDOUT;
    uint64_t slice = deadline - now < kStopCheckNs ? deadline - now : kStopCheckNs;
    futexWait(words, 2, slice);
    state = words->state.exchange(2, std::memory_order_acquire);
  }
  takeOwnership(words);
  return 0;
}

int VornMutexSlot_Unlock(VornMutexSlot* slot) {
  if (slot == nullptr) return EINVAL;
  VornMutexWords* words = VornMutexSlot_Words(slot);
  if (words->owner.load(std::memory_order_relaxed) != currentThread() || words->depth == 0) return EPERM;
  if (--words->depth > 0) return 0;
  words->owner.store(0, std::memory_order_relaxed);
  if (words->state.fetch_sub(1, std::memory_order_release) != 1) {
    words->state.store(0, std::memory_order_release);
    futexWakeOne(words);
  }
  return 0;
}
