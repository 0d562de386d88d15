/*
 * Counting semaphores built on an atomic count, with a Linux futex to sleep on while the count is
 * zero. The same templates serve VornSem and the words inside a VornSemSlot. Takes go through
 * tryWait: waitUntil loops around it with sleeps in the kernel, while VornWait, VornWaitRT and
 * VnLocalTimeWait poll it between short sleeps when their time-out is positive. A post raises the
 * count and then reads waiters, a sleeper does the reverse, so one of them sees the other.
 */
#include "os/vorn_semaphores.h"

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/base/vorn_clock.h"
#include "os/vorn_comm_util.h"
#include "os/vorn_print_queue.h"
#include "os/vorn_slot_locks.h"

namespace {

// A blocking wait wakes up this often to see whether the process is stopping.
constexpr uint64_t kStopCheckNs = 100'000'000;

// Every semaphore form (VornSem, a layout's slot) has the words value, waiters and shared; the
// code below serves them all.
template <class Sem>
int futexWait(Sem* semaphore, uint32_t expected, uint64_t timeoutNs) {
  // The futex takes a relative time: 2,500,000,000 ns becomes 2 s and 500,000,000 ns. The kernel
  // sleeps only while the word still equals expected, so a post made just before the call ends it
  // at once.
  timespec timeout = {static_cast<time_t>(timeoutNs / 1000000000u), static_cast<long>(timeoutNs % 1000000000u)};
  int op = semaphore->shared != 0 ? FUTEX_WAIT : FUTEX_WAIT_PRIVATE;
  return static_cast<int>(
      syscall(SYS_futex, reinterpret_cast<uint32_t*>(&semaphore->value), op, expected, &timeout, nullptr, 0));
}

template <class Sem>
void futexWakeOne(Sem* semaphore) {
  // Must match the form futexWait picks from the same word; a private wake does not reach a
  // sleeper in another process.
  int op = semaphore->shared != 0 ? FUTEX_WAKE : FUTEX_WAKE_PRIVATE;
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&semaphore->value), op, 1, nullptr, nullptr, 0);
}

// Failure messages go to the print queue (standard output), prefixed with this file's name.
void printFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printFailure(const char* format, ...) {
  char message[512];
  va_list args;
  va_start(args, format);
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  safesprintf(message, sizeof message, __FILE_NAME__, "%s", text);
  std::strncat(message, "\n", sizeof message - std::strlen(message) - 1);
  VornPrintQueue_Text(VornPlatform::LogKind::InfoNoEnter, message);
}

// Waits in the kernel for up to timeoutNs; 0 taken, -1 errno ETIMEDOUT or EINTR (stop).
template <class Sem>
int tryWait(Sem* semaphore);

// The semaphore must not be null, as its words are touched after a failed take; the callers check
// that. deadlineNs counts only when bounded is true.
template <class Sem>
int waitUntil(Sem* semaphore, uint64_t deadlineNs, bool bounded) {
  for (;;) {
    if (tryWait(semaphore) == 0) return 0;
    if (VornOs_StopRequested()) {
      errno = EINTR;
      return -1;
    }
    uint64_t slice = kStopCheckNs;
    if (bounded) {
      uint64_t now = VornClock_SystemNowNs();
      if (now >= deadlineNs) {
        errno = ETIMEDOUT;
        return -1;
      }
      // With 250 ms left, the sleeps are about 100, 100 and 50 ms.
      if (deadlineNs - now < slice) slice = deadlineNs - now;
    }
    // Announce first, then read the count again: an earlier post shows in value, a later one sees
    // waiters and wakes. The result of futexWait is not needed, because a wake, a time-out and a
    // signal all lead back to tryWait.
    semaphore->waiters.fetch_add(1, std::memory_order_seq_cst);
    if (semaphore->value.load(std::memory_order_seq_cst) == 0) futexWait(semaphore, 0, slice);
    semaphore->waiters.fetch_sub(1, std::memory_order_seq_cst);
  }
}

// A count that is there is taken before the clock is read: an uncontended wait costs no clock.
template <class Sem>
int timedWait(Sem* semaphore, uint64_t timeoutNs) {
  if (tryWait(semaphore) == 0) return 0;
  return waitUntil(semaphore, VornClock_SystemNowNs() + timeoutNs, true);
}

template <class Sem>
int semInit(Sem* semaphore, const char* name, unsigned int value) {
  if (semaphore == nullptr || value > VORN_SEM_VALUE_MAX) {
    errno = EINVAL;
    return -1;
  }
  // Only for a semaphore nobody waits on: a sleeper would later subtract itself from this zero and
  // wrap the number.
  semaphore->waiters.store(0, std::memory_order_relaxed);
  semaphore->shared = name != nullptr ? 1u : 0u;
  // The count is written last, with release, so a taker that sees it also sees the rest.
  semaphore->value.store(value, std::memory_order_release);
  return 0;
}

template <class Sem>
int semPost(Sem* semaphore) {
  if (semaphore == nullptr) {
    errno = EINVAL;
    return -1;
  }
  uint32_t current = semaphore->value.load(std::memory_order_relaxed);
  // A failed exchange reloads current, so the limit is tested against the fresh count each round.
  do {
    if (current >= VORN_SEM_VALUE_MAX) {
      errno = EOVERFLOW;
      return -1;
    }
  } while (!semaphore->value.compare_exchange_weak(current, current + 1, std::memory_order_seq_cst));
  if (semaphore->waiters.load(std::memory_order_seq_cst) != 0) futexWakeOne(semaphore);
  return 0;
}

template <class Sem>
int tryWait(Sem* semaphore) {
  if (semaphore == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // Never sleeps. If two threads go for a count of 1, one makes it 0 and the other reloads 0 and
  // leaves with EAGAIN.
  uint32_t current = semaphore->value.load(std::memory_order_relaxed);
  while (current > 0) {
    if (semaphore->value.compare_exchange_weak(current, current - 1, std::memory_order_acquire)) return 0;
  }
  errno = EAGAIN;
  return -1;
}

template <class Sem>
int semGetValue(const Sem* semaphore) {
  // The cast keeps the value, since counts stop at 0x7fffffff, the largest int.
  return semaphore != nullptr ? static_cast<int>(semaphore->value.load(std::memory_order_relaxed)) : 0;
}

}  // namespace

int VnSemInit(VornSem* semaphore, const char* name, unsigned int value) {
  if (semInit(semaphore, name, value) != 0) return -1;
  semaphore->reserved = 0;
  return 0;
}

int VornSemPost(VornSem* semaphore) { return semPost(semaphore); }
int VornSemTryWait(VornSem* semaphore) { return tryWait(semaphore); }
int VornSemGetValue(const VornSem* semaphore) { return semGetValue(semaphore); }

int VornSemWaitBlocking(VornSem* semaphore) {
  if (semaphore == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return waitUntil(semaphore, 0, false);
}

int VornSemTimedWait(VornSem* semaphore, uint64_t timeoutNs) {
  if (semaphore == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return timedWait(semaphore, timeoutNs);
}

int VornWait(VornSem* semaphore, int timeoutMs) {
  if (semaphore == nullptr) return 3;
  if (timeoutMs < 0) {
    if (VornSemWaitBlocking(semaphore) == 0) return 0;
    printFailure("VornWait: Wait Failed.");
    return 2;
  }
  // A tenth of the time-out, held between 5 and 500 ms: 1000 gives ten sleeps of 100 ms, 20 gives
  // four of 5 ms. A time-out of 0 tries once and returns 1.
  int interval = timeoutMs / 10;
  if (interval < 5) interval = 5;
  if (interval > 500) interval = 500;
  int slept = 0;
  for (;;) {
    if (VornSemTryWait(semaphore) == 0) return 0;
    if (errno != EAGAIN) {
      printFailure("VornWait: Time Wait Failed.");
      return 2;
    }
    int sleep = timeoutMs - slept < interval ? timeoutMs - slept : interval;
    if (sleep < 1) return 1;
    VornClock_SleepMs(static_cast<uint64_t>(sleep));
    slept += sleep;
    if (slept > timeoutMs) return 1;
  }
}

int VornWaitRT(VornSem* semaphore, int timeoutUs) {
  if (semaphore == nullptr) return 3;
  if (timeoutUs < 0) {
    if (VornSemWaitBlocking(semaphore) == 0) return 0;
    printFailure("VornWaitRT: Wait Failed.");
    return 2;
  }
  // Adds up requested sleeps, not measured time. A time-out of 20 allows three sleeps, with tries
  // at 0, 10, 20 and 30.
  long counted = 0;
  for (;;) {
    if (VornSemTryWait(semaphore) == 0) return 0;
    if (errno != EAGAIN) {
      printFailure("VornWaitRT: Time Wait Failed.");
      return 2;
    }
    if (counted > timeoutUs) return 1;
    VornClock_SleepUs(10);
    counted += 10;
  }
}

// A null semaphore fails with EINVAL inside the take and so comes out as 2, not 3.
int VnLocalTimeWait(VornSem* semaphore, int timeoutMs) {
  if (timeoutMs < 0) {
    if (VornSemWaitBlocking(semaphore) == 0) return 0;
    printFailure("VnLocalTimeWait: infinite wait failed, errno = %d.", errno);
    return 2;
  }
  if (timeoutMs == 0) {
    if (VornSemTryWait(semaphore) == 0) return 0;
    if (errno == EAGAIN) return 1;
    printFailure("VnLocalTimeWait: no wait failed.");
    return 2;
  }
  int waited = 0;
  for (;;) {
    if (VornSemTryWait(semaphore) == 0) return 0;
    if (errno != EAGAIN) {
      int error = errno;
      printFailure("VnLocalTimeWait: Time wait failed (errno %d %s).", error, std::strerror(error));
      return 2;
    }
    // A 12 ms wait sleeps 5, 5 and 2 ms, then tries once more and returns 1.
    int step = timeoutMs - waited < 5 ? timeoutMs - waited : 5;
    if (step <= 0) return 1;
    VornClock_SleepMs(static_cast<uint64_t>(step));
    waited += step;
    if (waited > timeoutMs) return 1;
  }
}

namespace {
// For a slot at 0x1001 the words start at 0x1004 and end at 0x1010, inside the slot.
const VornSemWords* slotWords(const VornSemSlot* slot) { return VornSemSlot_Words(const_cast<VornSemSlot*>(slot)); }
}  // namespace

int VnSemInit(VornSemSlot* slot, const char* name, unsigned int value) {
  if (slot == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return semInit(VornSemSlot_Words(slot), name, value);
}

int VornSemSlot_Post(VornSemSlot* slot) {
  // The type is named for null because nullptr gives the template nothing to deduce; the result is
  // EINVAL.
  return slot != nullptr ? semPost(VornSemSlot_Words(slot)) : semPost<VornSem>(nullptr);
}
void VornSemSlot_WakeOne(VornSemSlot* slot) { futexWakeOne(VornSemSlot_Words(slot)); }
int VornSemTryWait(VornSemSlot* slot) {
  return slot != nullptr ? tryWait(VornSemSlot_Words(slot)) : tryWait<VornSem>(nullptr);
}
int VornSemGetValue(const VornSemSlot* slot) { return slot != nullptr ? semGetValue(slotWords(slot)) : 0; }

// The inline wait comes here when its single try fails; timedWait tries again before reading the
// clock.
int VornSemSlot_TimedWait(VornSemSlot* slot, uint64_t timeoutNs) {
  if (slot == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return timedWait(VornSemSlot_Words(slot), timeoutNs);
}
