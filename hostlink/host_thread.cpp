/*
 * Starts threads with a real-time attempt and a default-policy fallback, and ends them through an
 * exit flag that is polled before the join.
 */
#include "hostlink/host_thread.h"

#include <cerrno>
#include <climits>
#include <sched.h>

#include "rtcore/print.h"
#include "platform/base/vorn_clock.h"

namespace {

// Sanitizers put redzones around every frame; a 32 KiB stack would overflow.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kStackSize = 1024 * 1024;
#else
// A size below PTHREAD_STACK_MIN would be rejected by pthread_attr_setstacksize, so the larger
// value wins: a minimum of 16384 keeps 32768, one of 131072 gives 131072.
const size_t kStackSize = VORN_HOST_THREAD_STACK < static_cast<long>(PTHREAD_STACK_MIN)
                              ? static_cast<size_t>(PTHREAD_STACK_MIN)
                              : static_cast<size_t>(VORN_HOST_THREAD_STACK);
#endif

int create(pthread_t* thread, void* (*routine)(void*), void* argument, int priority, bool realTime) {
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error != 0) return error;
  pthread_attr_setstacksize(&attributes, kStackSize);
  if (realTime) {
    sched_param parameters = {};
    int maximum = sched_get_priority_max(SCHED_RR);
    parameters.sched_priority = priority > maximum ? maximum : priority;
    // Without this the new thread inherits its creator's scheduling, and the policy and priority
    // set below are ignored.
    pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attributes, SCHED_RR);
    pthread_attr_setschedparam(&attributes, &parameters);
  }
  error = pthread_create(thread, &attributes, routine, argument);
  pthread_attr_destroy(&attributes);
  return error;
}

}  // namespace

int VornHostLink_StartThread(pthread_t* thread, void* (*routine)(void*), void* argument, int priority) {
  int error = create(thread, routine, argument, priority, true);
  // Only a refusal of the scheduling request is retried; other errors, such as EAGAIN, go straight
  // to the caller.
  if (error == EPERM || error == EINVAL) {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "Round-robin priority %d refused for a host link thread; it runs with the default policy.",
                 priority);
    error = create(thread, routine, argument, priority, false);
  }
  return error;
}

int VornHostLink_AwaitThread(const std::atomic<uint8_t>& exited, uint64_t thread, int seconds) {
  constexpr int kSliceMs = 100;
  // Counts slices rather than reading a clock: 2 seconds is at most 20 sleeps.
  for (int waited = 0; exited.load(std::memory_order_acquire) == 0 && waited < seconds * 1000; waited += kSliceMs) {
    VornClock_SystemSleepNs(static_cast<uint64_t>(kSliceMs) * 1000000u);
  }
  // Read again because the flag may have been set during the last sleep. On 0 the thread is not
  // joined and may still be using its argument; after a nonzero result it must not be joined
  // again.
  const int ended = exited.load(std::memory_order_acquire);
  if (ended != 0) pthread_join(static_cast<pthread_t>(thread), nullptr);
  return ended;
}
