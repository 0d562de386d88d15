/*
 * Runs an object's virtual body() on a POSIX thread and gives the calling thread control over its
 * cores, scheduling and sleep. start() hands the object to trampoline(), which publishes it in a
 * thread-local pointer, runs body() and, for a joinable thread, leaves the exit code behind for
 * join() callers. The scheduling functions act on the calling thread, not on a Thread object, and
 * keep their saved state per thread. The core mask and the flag for the refusal warning are shared
 * by the whole process, hence atomic.
 */
#include "platform/base/Thread.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>
#include <sched.h>
#include <unistd.h>

#include "platform/base/Log.h"
#include "platform/base/PerformanceCounter.h"

namespace {

thread_local Thread* tCurrentThread = nullptr;

// What the calling thread had before it entered the high-performance mode.
struct SavedScheduling {
  bool entered = false;
  cpu_set_t processors;
  int policy = SCHED_OTHER;
  sched_param parameters{};
};
// Thread-local, so leaving the high-performance mode has an effect only on the thread that entered
// it.
thread_local SavedScheduling tSaved;

// The refusal of real-time scheduling is the machine's, the same for every thread: said once.
std::atomic<bool> gRefusalReported{false};
// The cores of core 0; 0: CPU 0 alone.
std::atomic<U64> gFrameworkCores{0};

void sleepNs(long long ns) {
  if (ns <= 0) return;
  timespec remaining{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
  // A signal ends nanosleep early with EINTR and the unslept time in remaining, so the loop sleeps
  // just the rest. 1500 ms arrives as 1500000000 ns and starts as 1 s plus 500000000 ns.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace

Thread::Thread(bool detached)
    : mHandle(), mDetached(detached), mStarted(false), mJoined(false), mRunning(0), mExitCode(0) {}

Thread::~Thread() {
  if (mStarted && !mDetached && !mJoined) (void)join();
}

void* Thread::trampoline(void* self) {
  Thread* thread = static_cast<Thread*>(self);
  // A detached thread's object may be gone once its body returns: decide before.
  const bool detached = thread->mDetached;
  tCurrentThread = thread;
  const int code = thread->body();
  tCurrentThread = nullptr;
  if (!detached) {
    // The exit code is stored before the running flag drops, so the flag is not cleared while the
    // code is still unset.
    thread->mExitCode = code;
    thread->mRunning = 0;
  }
  return nullptr;
}

Status Thread::start(int stackSize) {
  if (mStarted) return STATUS_FAILURE;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return STATUS_FAILURE;
  MemSize stack = stackSize > 0 ? static_cast<MemSize>(stackSize) : static_cast<MemSize>(DEFAULT_STACK);
  // pthread_attr_setstacksize rejects a size below the system minimum, so smaller requests are
  // raised to it.
  if (stack < static_cast<MemSize>(PTHREAD_STACK_MIN)) stack = PTHREAD_STACK_MIN;
  pthread_attr_setstacksize(&attributes, stack);
  if (mDetached) pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // Set before the thread exists: a short body() may finish before pthread_create returns, and
  // setting the flag afterwards would overwrite the 0 stored by trampoline().
  mRunning = 1;
  const int result = pthread_create(&mHandle, &attributes, &Thread::trampoline, this);
  pthread_attr_destroy(&attributes);
  if (result != 0) {
    mRunning = 0;
    return STATUS_FAILURE;
  }
  mStarted = true;
  mJoined = false;
  return STATUS_SUCCESS;
}

Status Thread::join() {
  // Joining a pthread twice, or joining a detached one, is undefined, so both are refused here.
  if (!mStarted || mDetached || mJoined) return STATUS_FAILURE;
  if (pthread_equal(mHandle, pthread_self())) return STATUS_FAILURE;  // a thread cannot wait for itself
  if (pthread_join(mHandle, nullptr) != 0) return STATUS_FAILURE;
  mJoined = true;
  return STATUS_SUCCESS;
}

Status Thread::setCore(int core) {
  if (core < 0 || core >= CPU_SETSIZE) return STATUS_FAILURE;
  cpu_set_t set;
  CPU_ZERO(&set);
  // Only core 0 consults the mask: with mask 12 (binary 1100), setCore(0) allows CPUs 2 and 3,
  // while setCore(1) still pins to CPU 1.
  const U64 framework = core == 0 ? gFrameworkCores.load(std::memory_order_acquire) : 0;
  if (framework == 0) {
    CPU_SET(core, &set);
  } else {
    for (int cpu = 0; cpu < 64; ++cpu) {
      if ((framework >> cpu & 1u) != 0) CPU_SET(cpu, &set);
    }
  }
  return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0 ? STATUS_SUCCESS : STATUS_FAILURE;
}

void Thread::setFrameworkCores(U64 cores) { gFrameworkCores.store(cores, std::memory_order_release); }

U64 Thread::getFrameworkCores() { return gFrameworkCores.load(std::memory_order_acquire); }

void Thread::sleep(int milliseconds) { sleepNs(static_cast<long long>(milliseconds) * 1000000LL); }

// Through the performance counter: a test that installs its own counter moves on the sleeps that
// code paced by it makes.
void Thread::sleepMicro(int microseconds) { PerformanceCounter::sleepMicro(microseconds); }

void Thread::yield() { sched_yield(); }

Thread* Thread::getCurrentThread() { return tCurrentThread; }

Status Thread::enterHighPerformanceMode(int cpu) {
  // Already in the mode: only the pinning changes. Saving again would record the real-time state
  // as the one to restore.
  if (tSaved.entered) return setCore(cpu);
  SavedScheduling saved;
  if (pthread_getaffinity_np(pthread_self(), sizeof saved.processors, &saved.processors) != 0 ||
      pthread_getschedparam(pthread_self(), &saved.policy, &saved.parameters) != 0) {
    return STATUS_FAILURE;
  }
  if (setCore(cpu) != STATUS_SUCCESS) return STATUS_FAILURE;
  saved.entered = true;
  // Saved only once pinning has succeeded, so a failed enter leaves the thread outside the mode.
  tSaved = saved;
  sched_param fifo{};
  fifo.sched_priority = sched_get_priority_max(SCHED_FIFO);
  const int refused = pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo);
  // exchange returns the previous value, so of several threads refused at once only one logs.
  if (refused != 0 && !gRefusalReported.exchange(true)) {
    Log::warning(("Thread : real-time scheduling is refused (" + std::string(std::strerror(refused)) +
                  "); high-performance threads run pinned at their own policy")
                     .c_str());
  }
  return STATUS_SUCCESS;
}

void Thread::leaveHighPerformanceMode() {
  if (!tSaved.entered) return;
  (void)pthread_setschedparam(pthread_self(), tSaved.policy, &tSaved.parameters);
  (void)pthread_setaffinity_np(pthread_self(), sizeof tSaved.processors, &tSaved.processors);
  tSaved.entered = false;
}

bool Thread::isInHighPerformanceMode() { return tSaved.entered; }
