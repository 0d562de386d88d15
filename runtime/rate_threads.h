// Rate threads of real-time multitasking: one thread per sub-rate, a base-rate thread, and the
// calling thread as the communication thread, which serves the host and the status words while
// it computes the rate of the communication period (when a rate has that period; otherwise it
// is also the base-rate thread). Each task meets the base rate once per hit through a "done"
// and a "go" hand-shake: POSIX-style semaphores, or in high-performance mode pairs of counters
// that are spun on without any system call.
#pragma once

#include <pthread.h>

#include "runtime/main_loop.h"
#include "os/vorn_comm_util.h"

extern int FWtid;        // the task whose period is the communication period; -1 none
extern int BaseRatetid;  // the base-rate task (the first task id)
extern int ExecutionMainLoopFinished;  // 1 once the base-rate thread's loop has returned

// Runs the model's rates until it stops, then ends every rate thread. A thread that cannot be
// created records error 26; a null task time update or next-hit function error 2.
void VornMultiTasking(SimStruct* model, VornContStateUpdate updateContinuousStates, VornTaskTimeUpdate taskTimeUpdate,
                      VornNextHit nextHit);
// The start routines of a sub-rate and of the base-rate thread (the argument is the start context).
void* rt_SubRateInitClose(void* startContext);
void* rt_BaseRateInitClose(void* startContext);

// --- the hand-shakes, for the loop and the model's sub-rate bodies -----------------------------
// Waits end when the run stops or the rate threads are being ended: -1 then.

int VornRateTask_WaitGo(VornLoopContext* context, int task);
void VornRateTask_PostGo(VornLoopContext* context, int task);
int VornRateTask_WaitDone(VornLoopContext* context, int task);
int VornRateTask_TryDone(VornLoopContext* context, int task);  // 0 taken, -1 the task is still busy
void VornRateTask_PostDone(VornLoopContext* context, int task);

// The base rate releases the sub-rates that have a hit in this base step (sampleHits by task):
// a sub-rate that has not finished its previous step counts one overrun and is released again.
void VornRateThreads_Release(VornLoopContext* context, const int* sampleHits);

// What a loop context runs: everything (single-tasking, or multitasking on one thread), the base
// rate with the communication, the base rate alone, or the communication task alone.
enum VornLoopRole { VORN_LOOP_SINGLE, VORN_LOOP_BASE_COMM, VORN_LOOP_BASE, VORN_LOOP_COMM };
VornLoopRole VornRateThreads_Role(const VornLoopContext* context);
// Loop entry of a rate thread: waits until every thread of the run may start. 0, or -1 stopping.
int VornRateThreads_WaitStart();
// The execution state as the communication thread last handed it to the base-rate thread with
// its "done": the base-rate thread reads it only after taking that "done".
void VornRateThreads_PublishState(int state);
int VornRateThreads_PublishedState();

// The hand-shake records of numTasks tasks: semaphores ("done" 1, "go" 0) or counter pairs.
struct VornRateSet {
  int numTasks;
  VornSem* done;
  VornSem* go;
  VornCounterPair* doneCounters;
  VornCounterPair* goCounters;
};
// 0, or 12 when there is no memory.
int VornRateSet_Init(VornRateSet* set, int numTasks, int counterPairs);
void VornRateSet_Close(VornRateSet* set);
// A context on the set (model and functions left empty).
VornLoopContext VornRateSet_Context(const VornRateSet* set, int task);

// Test support: how rate threads are created (null: joinable threads with the policy and priority).
using VornRateThreadStarter = pthread_t (*)(VornThreadRoutine routine, void* argument, int priority, int policy);
void VornRateThreads_SetStarter(VornRateThreadStarter starter);
