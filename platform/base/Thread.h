// Thread: a thread of the process that runs the virtual body(). Derived classes end and join
// their thread before their own destruction finishes (the destructor joins a thread still
// running, but by then the derived part is gone).
#pragma once

#include <pthread.h>

#include "platform/base/Atomic.h"
#include "platform/base/Status.h"

class BaseCircularProcessor;

class Thread {
 public:
  static constexpr int DEFAULT_STACK = 1048576;

  // A detached thread is never joined: its resources go when its body returns.
  explicit Thread(bool detached = false);
  virtual ~Thread();
  // Threads are not copied with the object that holds them: a copy is a thread not started.
  Thread(const Thread& other) : Thread(other.mDetached) {}
  Thread& operator=(const Thread&) { return *this; }

  // The calling thread's processor when it is one; a plain thread answers null.
  virtual BaseCircularProcessor* getAsCircularProcessor() { return nullptr; }

  // Runs body() on a new thread with a stack of stackSize bytes (at least the system minimum);
  // STATUS_FAILURE when the thread cannot start or was started already.
  Status start(int stackSize = DEFAULT_STACK);
  // Waits for body() to return; STATUS_FAILURE when not started, detached or already joined.
  Status join();
  bool isStarted() const { return mStarted; }
  bool isRunning() const { return mRunning.get() != 0; }
  int getExitCode() const { return mExitCode; }

  // Pins the calling thread to one processor core; STATUS_FAILURE when the core is not allowed.
  // Core 0 is where the framework's threads go: CPU 0 alone, or the cores set by
  // setFrameworkCores.
  static Status setCore(int core);
  // The high-performance mode of the calling thread, for a thread that spins on a processor of
  // its own: pinned to cpu, then real-time scheduling (SCHED_FIFO at the highest priority). A
  // system that refuses the policy leaves the thread pinned at its own policy, with one warning
  // for the process. STATUS_FAILURE, the thread unchanged, when cpu cannot be had. Entering
  // again keeps the state saved by the first enter.
  static Status enterHighPerformanceMode(int cpu);
  // Gives the calling thread back the processors and the scheduling it had before it entered;
  // nothing when it is not in the mode.
  static void leaveHighPerformanceMode();
  static bool isInHighPerformanceMode();
  // The cores core 0 stands for from now on, one bit per CPU (bit n: CPU n): those the node
  // leaves to the framework, beside its subsystems' loops. 0 gives CPU 0 alone back. Threads
  // pinned before keep their cores.
  static void setFrameworkCores(U64 cores);
  static U64 getFrameworkCores();
  static void sleep(int milliseconds);
  // Measured on the performance counter (a test's, when one is installed: PerformanceCounter.h).
  static void sleepMicro(int microseconds);
  static void yield();
  // The Thread whose body is running on the calling thread; null for other threads.
  static Thread* getCurrentThread();

 protected:
  virtual int body() { return 0; }

 private:
  static void* trampoline(void* self);

  pthread_t mHandle;
  bool mDetached;
  bool mStarted;
  bool mJoined;
  Atomic mRunning;
  int mExitCode;
};
