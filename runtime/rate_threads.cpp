// The rate threads of real-time multitasking, their start and end, and the hand-shakes through
// which the base rate releases the other tasks.
#include "runtime/rate_threads.h"

#include <sys/syscall.h>
#include <unistd.h>
#include <x86intrin.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <new>

#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/model_glue.h"
#include "rtcore/rtmain_print.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "runtime/cpu_topology.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_cpus.h"
#include "runtime/signals.h"
#include "runtime/startup.h"
#include "os/vorn_sys.h"

// The sub-rate task that the communication thread computes itself; -1 when no sub-rate has its
// period.
int FWtid = -1;
int BaseRatetid = 0;
// Set by the base-rate thread when its loop has ended and awaited by the communication thread.
// Both reach this plain int through atomic_ref.
int ExecutionMainLoopFinished = 0;

namespace {

constexpr char kSource[] = "VornMultiTasking";
constexpr uint64_t kWaitSliceNs = 100'000'000;  // a waiting thread looks at the stop this often
constexpr int kSpinsPerStopCheck = 1024;
constexpr int kJoinLimitS = 10;
// With sleeps of 100 ms this makes at most one second.
constexpr int kBaseFinishWaits = 10;
// Periods are products of doubles, so they are compared with a tolerance and not for equality.
constexpr double kSameTime = 1e-12;

// One multitasking run: the hand-shakes, the thread table and the start hand-shakes.
struct RateRun {
  VornRateSet set{};
  pthread_t* threads = nullptr;     // by task, 0 for the calling thread's tasks
  std::atomic<int>* ended = nullptr;  // by task: its thread has returned
  VornLoopContext start{};          // copied by each new thread before the next one is made
  // These two hold the addresses of the running loops' contexts, and the address alone gives a
  // loop its role. The same address in both means that one thread does both jobs.
  std::atomic<const VornLoopContext*> baseContext{nullptr};
  std::atomic<const VornLoopContext*> commContext{nullptr};
  std::atomic<int> published{0};
  // Posted by a new sub-rate thread once it has copied start, which may then be filled for the
  // next one.
  VornSem subRateReady{};
  VornSem waitThread{};
};

// The threads share this one record, so only one multitasking run can exist at a time.
RateRun gRun;
VornRateThreadStarter gStarter = nullptr;

pthread_t startThread(VornThreadRoutine routine, void* argument, int priority, int policy) {
  return gStarter != nullptr ? gStarter(routine, argument, priority, policy)
                             : VnBeginJoinableThread(routine, argument, priority, policy);
}

// Either the run is asked to stop, or endRateThreads has raised baseSig to end the threads.
bool stopping() { return TestStop() != 0 || baseSig.load() != 0; }

int osThreadId() { return static_cast<int>(syscall(SYS_gettid)); }

// A semaphore wait in slices, ending when the run stops. What is taken once the run stops does
// not count: the rates are being ended with a "go" each.
int waitSemaphore(VornSem* semaphore) {
  for (;;) {
    if (stopping()) return -1;
    // A slice that ran out goes round again and looks at the stop, so a missing post delays the
    // end by about 100 ms at most.
    if (VornSemTimedWait(semaphore, kWaitSliceNs) == 0) return stopping() ? -1 : 0;
  }
}

// Takes one post if there is one: with 3 posted and 2 taken it succeeds, and the next call fails.
// The test and the increment are two steps, so each pair may have only one taking thread.
// Comparing for inequality also holds when the counters wrap. The acquire makes visible what the
// other thread wrote before it posted.
bool takeCounter(VornCounterPair* pair) {
  std::atomic_ref<int32_t> posted(pair->posted);
  std::atomic_ref<int32_t> taken(pair->taken);
  if (posted.load(std::memory_order_acquire) == taken.load(std::memory_order_relaxed)) return false;
  taken.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

// The spin of high-performance mode: no system call, the stop looked at now and then.
int spinCounter(VornCounterPair* pair) {
  for (int spins = 0;; ++spins) {
    // Looks at the stop on the first pass too, so a wait that starts after the stop does not spin.
    if (spins % kSpinsPerStopCheck == 0 && stopping()) return -1;
    if (takeCounter(pair)) return stopping() ? -1 : 0;
    _mm_pause();
  }
}

void postCounter(VornCounterPair* pair) { std::atomic_ref<int32_t>(pair->posted).fetch_add(1, std::memory_order_acq_rel); }

// A set holds either counters or semaphores, and this pointer tells which; the hand-shake
// functions go by it.
bool usesCounters(const VornLoopContext* context) { return context->goCounters != nullptr; }

// An overrun of a sub-rate.
void countOverrun() { VornOverrun_Count(VornActualStep_Count()); }

// The CPU of a task: this subsystem's, then the next ones, one per task.
uint32_t cpuMaskOfTask(int task) {
  const int cpu = VornCpus_AssignedCpu();
  if (cpu < 0 || VornNumCpus <= 0) return 0;
  // With 4 CPUs and this subsystem on CPU 2, the base rate gets CPU 2, the next task 3 and the one
  // after it 0. A CPU number from 32 on does not fit the mask and gives 0.
  const int taskCpu = (cpu + task - FIRST_TID) % VornNumCpus;
  return taskCpu < 32 ? 1u << taskCpu : 0u;
}

// The rate threads meet at the CPU barrier once, when they start, each on its CPU.
void pinThread(int task, const char* who, int isBoss) {
  const uint32_t mask = cpuMaskOfTask(task);
  const int thread = osThreadId();
  RTMAIN_INFO(VORN_LEVEL_DEBUG_ALL, "%s: assigning model TID %d, OS thread %d, to cpu mask 0x%lx\n", who, task, thread,
              static_cast<unsigned long>(mask));
  // The barrier counts one arrival for each task from FIRST_TID on, whichever thread runs it, so
  // every thread of the run has to come here. The calling thread comes as the boss. A failure is
  // only reported, and the thread goes on.
  if (VnLockMaskedCpus(NUMST - FIRST_TID, mask, VornInstanceId, TestStop, isBoss, 0, 0, 0, 0) != 0) {
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "%s: could not assign subrate (OS thread %d) to CPU mask 0x%lx\n", who, thread,
                 static_cast<unsigned long>(mask));
  }
}

// Later tasks get lower priorities: with 80 wanted, the base rate has 80 and the next task 79.
// Without a wanted priority the result is -1, which printedPriority shows as 0.
int priorityOfTask(int task) { return desiredPrio != 0 ? desiredPrio - (task - FIRST_TID) : -1; }
int policyOfTasks() { return desiredPrio != 0 ? desiredAlgo : -1; }
int printedPriority(int priority) { return priority < 0 ? 0 : priority; }

VornLoopContext taskContext(int task, SimStruct* model) {
  VornLoopContext context = VornRateSet_Context(&gRun.set, task);
  context.threadIds = gRun.threads;
  context.model = model;
  context.taskHits = Vorn_rtmGetSampleHitPtr(model);
  return context;
}

// The communication thread alone: the loop stops at its first pass on the error just raised.
void runWithoutRates(SimStruct* model) {
  // This context is not entered in gRun, so VornRateThreads_Role gives the single role.
  VornLoopContext context = {};
  context.model = model;
  VornExecutionMainLoop(&context);
}

// Keeps an error that is already set, as it tells more about the cause.
void recordThreadFailure() {
  if (VornErrorStatus == 0) ERROR_STATUS(26, kSource);
}

bool allocateRun(int tasks) {
  gRun.threads = static_cast<pthread_t*>(std::calloc(static_cast<size_t>(tasks), sizeof(pthread_t)));
  // The closing brackets set the flags to zero; together with the zeroed thread table this means
  // that no thread has been started.
  gRun.ended = new (std::nothrow) std::atomic<int>[static_cast<size_t>(tasks)]();
  if (gRun.threads == nullptr || gRun.ended == nullptr) return false;
  return VornRateSet_Init(&gRun.set, tasks, VornLocalUhpMode) == 0;
}

void releaseRun(bool threadsLeft) {
  // A thread that did not end may still use the hand-shakes: they stay.
  if (!threadsLeft) VornRateSet_Close(&gRun.set);
  std::free(gRun.threads);
  delete[] gRun.ended;
  gRun.threads = nullptr;
  gRun.ended = nullptr;
  // The contexts are locals of the threads that ran the loops, so their addresses must not outlast
  // the run.
  gRun.baseContext.store(nullptr);
  gRun.commContext.store(nullptr);
}

// The default action of SIGUSR2 ends the whole process, so it may be sent only while killThread
// handles it.
bool signalHandlerInstalled() {
  struct sigaction current = {};
  return VornSys_SigAction(SIGUSR2, nullptr, &current) == 0 && current.sa_handler == killThread;
}

// Ends every rate thread: the stop flag, a "go" for each task, SIGUSR2 to the threads that still
// run (never to an ended one), and a bounded join. True when a thread was left running.
bool endRateThreads(int tasks) {
  // Raised before the posts: a thread woken by its "go" then finds the stop and gets -1, instead
  // of computing another step.
  baseSig.store(1);
  for (int task = 0; task < tasks; ++task) {
    // Only one of the two kinds of hand-shake exists in a set, hence the tests for null. A "go"
    // for a task without a thread is simply not taken.
    if (gRun.set.go != nullptr) VornSemPost(&gRun.set.go[task]);
    if (gRun.set.goCounters != nullptr) postCounter(&gRun.set.goCounters[task]);
  }
  const bool canSignal = signalHandlerInstalled();
  for (int task = 0; task < tasks; ++task) {
    if (gRun.threads[task] != 0 && canSignal && gRun.ended[task].load() == 0) pthread_kill(gRun.threads[task], SIGUSR2);
  }
  bool left = false;
  for (int task = 0; task < tasks; ++task) {
    if (gRun.threads[task] == 0) continue;
    // The timed join wants an absolute time on the real-time clock. It is taken anew for each
    // thread, so the limit applies to one thread and not to all together.
    timespec deadline = {};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += kJoinLimitS;
    if (pthread_timedjoin_np(gRun.threads[task], nullptr, &deadline) != 0) {
      RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "VornMultiTasking: the thread of task %d did not end within %d s; it is left behind",
                   task, kJoinLimitS);
      // No one will join it any more; detached, it gives back its resources when it ends.
      pthread_detach(gRun.threads[task]);
      left = true;
    }
    gRun.threads[task] = 0;
  }
  return left;
}

// Step 3: a thread for every sub-rate but the communication task. False when one failed.
bool startSubRates(SimStruct* model, double fixedStep) {
  bool started = true;
  for (int task = FIRST_TID + 1; task < NUMST; ++task) {
    const double period = Vorn_rtmGetSampleTime(model, task);
    // With a step of 0.001 s and FWrate 10, the task with a period of 0.01 s is the one for the
    // communication. It gets no thread here, because the calling thread computes it.
    if (std::fabs(period - fixedStep * FWrate) < kSameTime) {
      FWtid = task;
      continue;
    }
    gRun.start = taskContext(task, model);
    const int priority = priorityOfTask(task);
    const pthread_t thread = startThread(rt_SubRateInitClose, &gRun.start, priority, policyOfTasks());
    if (thread == VORN_INVALID_THREAD) {
      RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "_beginthread ERROR !");
      // The loop goes on with the other tasks; endRateThreads ends later whatever was started.
      started = false;
      continue;
    }
    gRun.threads[task] = thread;
    waitSemaphore(&gRun.subRateReady);  // the thread has its own copy of the start context
    RTMAIN_INFO(VORN_LEVEL_ALWAYS, "Running subRate every %fs at priority=%d, thread_id = %lu", period,
                printedPriority(priority), static_cast<unsigned long>(thread));
  }
  return started;
}

// The base rate and the communication on the calling thread.
void runBaseAndComm(SimStruct* model, double fixedStep, const VornLoopContext& functions) {
  fireWirePid = baseRatePid = pthread_self();
  BaseRatetid = FIRST_TID;
  VornLoopContext context = taskContext(FIRST_TID, model);
  context.updateContinuousStates = functions.updateContinuousStates;
  context.taskTimeUpdate = functions.taskTimeUpdate;
  context.nextHit = functions.nextHit;
  // The same context in both places gives VORN_LOOP_BASE_COMM. It has to be entered before the
  // main loop starts, and it lives on this stack until that loop returns.
  gRun.baseContext.store(&context);
  gRun.commContext.store(&context);
  pinThread(FIRST_TID, "VornMultiTasking", 1);
  RTMAIN_INFO(VORN_LEVEL_ALWAYS, "Running baseRate/Comm every %fs at priority %d, thread_id=%d", fixedStep,
              printedPriority(priorityOfTask(FIRST_TID)), static_cast<int>(static_cast<unsigned long>(pthread_self())));
  VornSemPost(&gRun.waitThread);
  VornExecutionMainLoop(&context);
}

// A base-rate thread, and the calling thread as the communication thread computing FWtid.
// False when the base-rate thread could not be created.
bool runBaseThreadAndComm(SimStruct* model, double fixedStep, const VornLoopContext& functions) {
  gRun.start = taskContext(FIRST_TID, model);
  gRun.start.updateContinuousStates = functions.updateContinuousStates;
  gRun.start.taskTimeUpdate = functions.taskTimeUpdate;
  gRun.start.nextHit = functions.nextHit;
  BaseRatetid = FIRST_TID;
  const int basePriority = priorityOfTask(FIRST_TID);
  // No wait for the copy is needed here: this is the last thread started, so gRun.start is not
  // filled again.
  const pthread_t base = startThread(rt_BaseRateInitClose, &gRun.start, basePriority, policyOfTasks());
  if (base == VORN_INVALID_THREAD) {
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "_beginthread ERROR:%d !", errno);
    // Nothing has been entered as the communication context yet, and the caller goes on to the run
    // without rates.
    return false;
  }
  gRun.threads[FIRST_TID] = base;
  baseRatePid = base;
  RTMAIN_INFO(VORN_LEVEL_ALWAYS, "Running baseRate every %fs at priority %d, thread_id=%lu", fixedStep,
              printedPriority(basePriority), static_cast<unsigned long>(base));

  // The communication task advances its own time; it has no next-hit function.
  VornLoopContext context = taskContext(FWtid, model);
  context.taskTimeUpdate = functions.taskTimeUpdate;
  const int priority = priorityOfTask(FWtid);
  // Below 0 no priority was asked for, and the calling thread keeps the one it has.
  if (priority >= 0) VnSetThreadPrio(0, priority, desiredAlgo);
  fireWirePid = pthread_self();
  gRun.commContext.store(&context);
  RTMAIN_INFO(VORN_LEVEL_ALWAYS, "Running subRate/Comm every %fs at priority %d, thread_id=%lu",
              Vorn_rtmGetSampleTime(model, FWtid), printedPriority(priority),
              static_cast<unsigned long>(pthread_self()));
  pinThread(FWtid, "VornMultiTasking", 1);
  // Each VornRateThreads_WaitStart takes one post, so two waits can pass here, against one in
  // runBaseAndComm.
  VornSemPost(&gRun.waitThread);
  VornSemPost(&gRun.waitThread);
  VornExecutionMainLoop(&context);
  // Gives the base rate up to a second to leave its loop by itself, before the caller ends the
  // threads.
  for (int i = 0; i < kBaseFinishWaits && std::atomic_ref<int>(ExecutionMainLoopFinished).load() == 0; ++i) {
    VornClock_SleepMs(100);
  }
  return true;
}

}  // namespace

// --- hand-shakes ------------------------------------------------------------------------------

int VornRateTask_WaitGo(VornLoopContext* context, int task) {
  // Gives 0 for a "go" and -1 when the run stops; after -1 the task must not compute.
  return usesCounters(context) ? spinCounter(&context->goCounters[task]) : waitSemaphore(&context->goSems[task]);
}

void VornRateTask_PostGo(VornLoopContext* context, int task) {
  if (usesCounters(context)) {
    postCounter(&context->goCounters[task]);
  } else {
    VornSemPost(&context->goSems[task]);
  }
}

int VornRateTask_WaitDone(VornLoopContext* context, int task) {
  return usesCounters(context) ? spinCounter(&context->doneCounters[task])
                               : waitSemaphore(&context->doneSems[task]);
}

// Does not wait: -1 means only that the task has not finished yet, not that the run stops.
int VornRateTask_TryDone(VornLoopContext* context, int task) {
  if (usesCounters(context)) return takeCounter(&context->doneCounters[task]) ? 0 : -1;
  return VornSemTryWait(&context->doneSems[task]) == 0 ? 0 : -1;
}

void VornRateTask_PostDone(VornLoopContext* context, int task) {
  if (usesCounters(context)) {
    postCounter(&context->doneCounters[task]);
  } else {
    VornSemPost(&context->doneSems[task]);
  }
}

// Releases each sub-rate that has a hit in this step, including the one the communication thread
// computes. Without sample hits nothing is released.
void VornRateThreads_Release(VornLoopContext* context, const int* sampleHits) {
  if (sampleHits == nullptr) return;
  for (int task = FIRST_TID + 1; task < NUMST; ++task) {
    if (sampleHits[task] == 0) continue;
    // The "done" of the previous release must be there already. If it is missing, the overrun is
    // counted and the "go" is still posted, so the late task finds it and runs once more.
    if (VornRateTask_TryDone(context, task) != 0) countOverrun();
    VornRateTask_PostGo(context, task);
  }
}

// Compares addresses and not contents: a copy of a registered context gets the single role, and so
// does null.
VornLoopRole VornRateThreads_Role(const VornLoopContext* context) {
  if (context == nullptr) return VORN_LOOP_SINGLE;
  const bool base = context == gRun.baseContext.load();
  const bool comm = context == gRun.commContext.load();
  if (base && comm) return VORN_LOOP_BASE_COMM;
  if (base) return VORN_LOOP_BASE;
  return comm ? VORN_LOOP_COMM : VORN_LOOP_SINGLE;
}

int VornRateThreads_WaitStart() { return waitSemaphore(&gRun.waitThread); }

// Release here and acquire in the reader: whoever sees the new state also sees what was written
// before it.
void VornRateThreads_PublishState(int state) { gRun.published.store(state, std::memory_order_release); }
int VornRateThreads_PublishedState() { return gRun.published.load(std::memory_order_acquire); }

// Overwrites the set without freeing it, so a set in use has to be closed first. Returns 12 with
// an empty set when memory runs out.
int VornRateSet_Init(VornRateSet* set, int numTasks, int counterPairs) {
  *set = {};
  set->numTasks = numTasks;
  const size_t count = static_cast<size_t>(numTasks);
  if (counterPairs != 0) {
    set->doneCounters = static_cast<VornCounterPair*>(std::calloc(count, sizeof(VornCounterPair)));
    set->goCounters = static_cast<VornCounterPair*>(std::calloc(count, sizeof(VornCounterPair)));
    if (set->doneCounters == nullptr || set->goCounters == nullptr) {
      VornRateSet_Close(set);
      return 12;
    }
    // Each task starts as done, so its first release finds a "done" and counts no overrun. The
    // semaphores below start at 1 for the same reason.
    for (size_t i = 0; i < count; ++i) set->doneCounters[i].posted = 1;
    return 0;
  }
  set->done = new (std::nothrow) VornSem[count];
  set->go = new (std::nothrow) VornSem[count];
  if (set->done == nullptr || set->go == nullptr) {
    VornRateSet_Close(set);
    return 12;
  }
  for (size_t i = 0; i < count; ++i) {
    VnSemInit(&set->done[i], nullptr, 1);
    VnSemInit(&set->go[i], nullptr, 0);
  }
  return 0;
}

// Also takes a partly filled set, since delete and free accept null. No thread may still be using
// the hand-shakes.
void VornRateSet_Close(VornRateSet* set) {
  delete[] set->done;
  delete[] set->go;
  std::free(set->doneCounters);
  std::free(set->goCounters);
  *set = {};
}

// The context only borrows the arrays: the set keeps owning them and has to outlive each context
// made from it.
VornLoopContext VornRateSet_Context(const VornRateSet* set, int task) {
  VornLoopContext context = {};
  context.taskId = task;
  context.doneSems = set->done;
  context.goSems = set->go;
  context.doneCounters = set->doneCounters;
  context.goCounters = set->goCounters;
  return context;
}

// Holds for threads started from now on; null brings back the usual joinable threads.
void VornRateThreads_SetStarter(VornRateThreadStarter starter) { gStarter = starter; }

// --- threads ----------------------------------------------------------------------------------

void* rt_SubRateInitClose(void* startContext) {
  // Copied before the post below, because the creator fills the same start context again as soon
  // as it is posted.
  VornLoopContext context = *static_cast<VornLoopContext*>(startContext);
  context.taskHits = Vorn_rtmGetSampleHitPtr(context.model);
  VornSemPost(&gRun.subRateReady);
  pinThread(context.taskId, "rt_SubRateInitClose", 0);
  VornModel_GetHooks()->subRate(&context);
  // The last act of the thread: endRateThreads sends no signal once it sees this. The thread can
  // still be joined, so its id stays valid.
  gRun.ended[context.taskId].store(1);
  return nullptr;
}

void* rt_BaseRateInitClose(void* startContext) {
  VornLoopContext context = *static_cast<VornLoopContext*>(startContext);
  context.taskHits = Vorn_rtmGetSampleHitPtr(context.model);
  gRun.baseContext.store(&context);
  pinThread(context.taskId, "rt_BaseRateInitClose", 0);
  VornExecutionMainLoop(&context);
  // Lets the communication thread go on to the ending. This thread stays until baseSig is raised,
  // which keeps its registered context valid until then.
  std::atomic_ref<int>(ExecutionMainLoopFinished).store(1);
  while (baseSig.load() == 0) VornClock_SleepMs(100);
  gRun.ended[context.taskId].store(1);
  return nullptr;
}

void VornMultiTasking(SimStruct* model, VornContStateUpdate updateContinuousStates, VornTaskTimeUpdate taskTimeUpdate,
                      VornNextHit nextHit) {
  RTMAIN_INFO(VORN_LEVEL_DEBUG_ALL, "VornMultiTasking()");
  // Tested before anything is allocated or started, so this way out has nothing to release.
  if (taskTimeUpdate == nullptr || nextHit == nullptr) {
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS,
                 "VornMultiTasking: the model gives no task time update or next-hit function; its rates cannot run");
    ERROR_STATUS(2, kSource);
    runWithoutRates(model);
    return;
  }
  std::atomic_ref<int>(ExecutionMainLoopFinished).store(0);
  VnSemInit(&gRun.subRateReady, nullptr, 0);
  VnSemInit(&gRun.waitThread, nullptr, 0);
  // One more than NUMST, so that task numbers can index the tables directly.
  const int tasks = NUMST + 1;
  if (!allocateRun(tasks)) {
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "VornMultiTasking: no memory for the hand-shakes of %d tasks", NUMST);
    ERROR_STATUS(23, kSource);
    releaseRun(false);
    runWithoutRates(model);
    return;
  }
  // Set before any thread exists, so that a loop never reads the state of an earlier run.
  gRun.published.store(VornExecState);
  FWtid = -1;
  VornLoopContext functions = {};
  functions.updateContinuousStates = updateContinuousStates;
  functions.taskTimeUpdate = taskTimeUpdate;
  functions.nextHit = nextHit;

  const double fixedStep = Vorn_rtsiGetFixedStepSize(model);
  bool started = startSubRates(model, fixedStep);
  // No sub-rate has the communication period, so the calling thread runs the base rate and the
  // communication together.
  if (started && FWtid == -1) {
    runBaseAndComm(model, fixedStep, functions);
  } else if (started) {
    started = runBaseThreadAndComm(model, fixedStep, functions);
  }
  // The error is recorded before the loop is run. Sub-rates that did start are still waiting and
  // are ended below.
  if (!started) {
    recordThreadFailure();
    runWithoutRates(model);
  }

  // A limit of 0 or less never applies.
  if (VornStopOnOverrun > 0 && std::atomic_ref<int>(VornNbOverrun).load() >= VornStopOnOverrun) VornClock_SleepMs(1000);
  // The argument is evaluated first, so the threads are joined before their hand-shakes are freed.
  releaseRun(endRateThreads(tasks));
}
