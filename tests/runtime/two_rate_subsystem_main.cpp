// The two-rate model of the multitasking tests as a subsystem executable: the run sequence of a
// multitasking model (two rates, first task id 0, the timing engine's task time update and
// next-hit function), and at the end a summary of the run and of each task's thread.
//   VORN_TEST_COMM_RATE=N   the communication rate that the run time takes from the real-time
//                           memory (the slow rate's period, 4, gives it to the communication thread)
//   VORN_TEST_FAIL_THREAD=subrate|baserate   that rate thread cannot be created
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exchange/sync_exchanger_manager.h"
#include "os/vorn_fpu.h"
#include "platform/simulink/rt_sim.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "rtcore/rt_shmem.h"
#include "rtcore/run_settings.h"
#include "runtime/main_loop.h"
#include "os/vorn_print_queue.h"
#include "runtime/rate_threads.h"
#include "runtime/shutdown.h"
#include "runtime/signals.h"
#include "runtime/startup.h"
#include "tests/runtime/two_rate_model.h"

namespace {

constexpr int kPrintDrainMs = 5000;
const char* gFailing = nullptr;
char gStdoutBuffer[512];
char gStderrBuffer[512];

void noContinuousStates(SimStruct*) {}

pthread_t failingStarter(VornThreadRoutine routine, void* argument, int priority, int policy) {
  const bool subRate = routine == rt_SubRateInitClose;
  if ((subRate && std::strcmp(gFailing, "subrate") == 0) || (!subRate && std::strcmp(gFailing, "baserate") == 0)) {
    errno = EAGAIN;
    return VORN_INVALID_THREAD;
  }
  return VnBeginJoinableThread(routine, argument, priority, policy);
}

void printSummary(const TwoRateModel& model) {
  std::printf("two-rate run: base steps %ld, sub-rate runs %ld, out of step %ld, overruns %d\n", model.baseSteps(),
              model.subRateRuns(), model.outOfStep(), VornNbOverrun);
  for (int task = 0; task < 2; ++task) {
    const TwoRateModel::ThreadNote note = model.note(task);
    if (!note.noted) continue;
    std::printf("two-rate task %d: thread %d policy %d priority %d cpus 0x%x counters %d\n", task,
                static_cast<int>(note.thread), note.policy, note.priority, note.cpus, note.counterPairs ? 1 : 0);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  VornFpu_Init();
  VornSyncExchangerManager_SystemInitialize();
  std::setvbuf(stdout, gStdoutBuffer, _IOLBF, sizeof gStdoutBuffer);
  std::setvbuf(stderr, gStderrBuffer, _IOLBF, sizeof gStderrBuffer);
  localrt_InitInfAndNaN();
  TwoRateModel model;
  SimStruct* record = model.record();
  if (VornInit(argc, argv, &record, 2, 0, 1, 0) == 1) {
    VornReportError();
    VornSysLogDump();
    VornInit_ReleaseOnFailure();
    VornSyncExchangerManager_Uninitialize();
    std::fputs("VornInit error \n", stderr);
    return 1;
  }
  if (const char* error = model.startTiming()) {
    std::fprintf(stderr, "Failed to initialize sample time engine: %s\n", error);
    VornInit_ReleaseOnFailure();
    VornSyncExchangerManager_Uninitialize();
    return 1;
  }
  // The run time only reads the communication rate; whoever sets up the model writes it.
  if (const char* rate = std::getenv("VORN_TEST_COMM_RATE")) memRT->commRate = std::atoi(rate);
  gFailing = std::getenv("VORN_TEST_FAIL_THREAD");
  if (gFailing != nullptr) VornRateThreads_SetStarter(failingStarter);

  VornSyncExchangerManager_Start();
  VornPrintQueue_Start();
  VornMainLoop(&record, noContinuousStates, rt_SimUpdateDiscreteTaskTime, rt_SimUpdateDiscreteEvents);
  VornPrintQueue_Stop(kPrintDrainMs);
  printSummary(model);
  VornSyncExchangerManager_Uninitialize();
  const bool failed = VornErrorStatus != 0 || VornSignals_WatchdogStopped() != 0;
  VornClose(&record);
  return failed ? 1 : 0;
}
