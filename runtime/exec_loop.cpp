// The execution loop and the model step of a single-tasking subsystem. One pass serves at most
// one host request, waits for the clock when running, does the work of the execution state
// and serves the pending target requests. The per-step path makes a fixed sequence of calls:
// nothing is allocated and nothing blocks but the clock wait.
#include "runtime/exec_loop.h"


#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "exchange/sync_exchanger_manager.h"
#include "hostlink/acq/acq_groups.h"
#include "hostlink/blobs.h"
#include "hostlink/host_request.h"
#include "hostlink/node_registry.h"
#include "hostlink/sys_ctrl.h"
#include "hostlink/target_request.h"
#include "platform/base/PlatformWorkers.h"
#include "runtime/callbacks.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/model_glue.h"
#include "rtcore/rt_shmem.h"
#include "rtcore/rtmain_print.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "runtime/cpu_topology.h"
#include "runtime/host_request_handlers.h"
#include "runtime/model_step.h"
#include "runtime/multirate.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_comm_util.h"
#include "os/vorn_cpus.h"
#include "hostlink/snapshots.h"
#include "runtime/rate_threads.h"
#include "runtime/monitoring_analyzer.h"
#include "runtime/signals.h"
#include "runtime/startup.h"
#include "runtime/status_merge.h"
#include "runtime/sync_os.h"
#include "runtime/status_links.h"

int VornStopOnOverrun = 0;
int VornDelayStopPauseOnOverrun = 0;
uint8_t VornOnOverrunAction = 1;
int VornNbOverrun = -1;
double VornLastOverrunStep = 0.0;
uint8_t bVornAskResetOverruns = 0;
VornOverrunRecord* Overrun = nullptr;
int gNbStepWithoutOverruns = 10;

double VornCalculationStep = 0.0;
int VornCalculationStep_us = 0;

double BaseSampleTime = 0.0;
int nbSampleTime = 0;
double* sampleTimeInterval = nullptr;

int gPauseSleepMs = 10;
uint8_t callAcq = 1;
int VornSwitchState = 1;
int desiredPrio = 0;
int desiredAlgo = 0;
int VornStopReported = 0;


int VornDebug() { return 0; }

void VornOverrun_Count(double step) {
  std::atomic_ref<int> count(VornNbOverrun);
  std::atomic_ref<double> last(VornLastOverrunStep);
  if (VornStopOnOverrun <= 0) {
    last.store(step, std::memory_order_relaxed);
    count.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  int counted = count.load(std::memory_order_relaxed);
  do {
    if (counted >= VornStopOnOverrun) return;
  } while (!count.compare_exchange_weak(counted, counted + 1, std::memory_order_acq_rel, std::memory_order_relaxed));
  // The index is this call's alone; -1 (counting not started) has no record.
  if (Overrun != nullptr && counted >= 0) Overrun[counted] = {step, 0.0};
  last.store(step, std::memory_order_relaxed);
}

namespace {

inline constexpr unsigned short kTimingPort = 0x378;

// What lives for one call of the loop.
struct LoopRun {
  VornLoopContext* context = nullptr;
  VornLoopRole role = VORN_LOOP_SINGLE;
  int baseState = VORN_EXEC_PAUSED;  // base-rate thread: the state the communication thread handed over
  bool tookGo = false;               // communication thread: this pass was released by the base rate
  SimStruct* model = nullptr;
  double fixedStep = 0.0;
  bool pauseEntered = false;
  int singleStepCount = 0;
  uint64_t reportCount = 0;
  uint64_t reportStart = 0;
  int hostResult = 11;
  int targetResult = 3;
  bool monitoring = false;  // the logger runs; read once a pass, since only the set-up changes it
};

void stamp(const LoopRun& run, int slot) {
  if (run.monitoring) VornMonitoring_StoreStamp(slot);
}
void closeCycle(const LoopRun& run, VornMonitoringCycle kind) {
  if (run.monitoring) VornMonitoring_CloseRunningCycle(kind);
}

// The step counter moves on the base-rate thread and is read by the communication and host threads.
double stepCounter() {
  return std::atomic_ref<double>(*RtShMem_StepCounter(memRT)).load(std::memory_order_relaxed);
}
void advanceStepCounter() {
  std::atomic_ref<double>(*RtShMem_StepCounter(memRT)).store(stepCounter() + 1.0, std::memory_order_relaxed);
}

// The status period count: counted by the base rate, consumed by the communication's merges.
int skipCount() { return std::atomic_ref<int>(VornUpdateSkipCount).load(std::memory_order_relaxed); }
void setSkipCount(int value) { std::atomic_ref<int>(VornUpdateSkipCount).store(value, std::memory_order_relaxed); }

// The overrun count: counted by the thread that waits for the clock (in multitasking also by the
// release of the sub-rates), acted on and reported by the communication thread.
int overrunCount() { return std::atomic_ref<int>(VornNbOverrun).load(std::memory_order_relaxed); }
void resetOverrunCount() { std::atomic_ref<int>(VornNbOverrun).store(0, std::memory_order_relaxed); }
void resetOverruns() {
  std::atomic_ref<int>(VornNbOverrun).store(0, std::memory_order_relaxed);
  std::atomic_ref<double>(VornLastOverrunStep).store(0.0, std::memory_order_relaxed);
}

bool baseRole(const LoopRun& run) { return run.role != VORN_LOOP_COMM; }
bool commRole(const LoopRun& run) { return run.role != VORN_LOOP_BASE; }

int clockType() { return subSysInfo.typeOfClock; }

bool realTime() { return VornSimulationMode == 0; }

bool alone() { return nbSubSys <= 1; }

// Non-real-time simulation that no operating-system timer paces.
bool freeSimulation() { return VornSimulationMode != 0 && VornSyncOS == 0; }

void timingPulse(unsigned char value) {
  if (timing_outp != 0) VnWritePort(kTimingPort, value);
}

void localTimeText(char* text, size_t size) {
  const time_t now = std::time(nullptr);
  tm local = {};
  localtime_r(&now, &local);
  if (std::strftime(text, size, "%a %b %d %H:%M:%S %Y", &local) == 0) text[0] = '\0';
}

void printLocalTime() {
  char text[64];
  localTimeText(text, sizeof text);
  RTMAIN_INFO(VORN_LEVEL_ALWAYS, "\t\t%s", text);
}

void setEndOfLoop() { GBLbuf[0].store(1); }

// Period of a supplementary sample time in base steps.
long periodInSteps(double sampleTime) {
  if (BaseSampleTime <= 0.0) return 0;
  return static_cast<long>(sampleTime / BaseSampleTime + 0.5);
}

// The last conversion of a step to whole microseconds: the step rarely changes, and each base
// step would otherwise convert it again.
struct StepInMicroseconds {
  double step = std::numeric_limits<double>::quiet_NaN();
  int us = 0;
};
StepInMicroseconds gConverted;

// C: the calculation step applied at the start of a run, at each base step and at loop entry.
void applyCalculationStep() {
  const double step = std::atomic_ref<double>(calcStep).load(std::memory_order_relaxed);
  if (step != memRT->calculationStep) {
    memRT->calculationStep = step;
    VornCalculationStep = step;
  }
  if (step == gConverted.step && VornCalculationStep_us == gConverted.us) return;
  const double us = step * 1000000.0;
  const double whole = std::floor(us);
  VornCalculationStep_us = static_cast<int>(whole) + (us - whole >= 0.5 ? 1 : 0);
  gConverted = {step, VornCalculationStep_us};
}

// D: the overrun policy, on every running pass after the clock wait.
void applyOverrunPolicy() {
  if (VornStopOnOverrun <= 0 || overrunCount() < VornStopOnOverrun) return;
  if (VornDelayStopPauseOnOverrun > 0) {
    VornDelayStopPauseOnOverrun--;
    return;
  }
  if (VornOnOverrunAction == 2) {
    ButtonCommand = VORN_STATE_PAUSE;
    bVornAskResetOverruns = 1;
    resetOverruns();
    return;
  }
  RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "Aborting real-time simulation.");
  if (VornErrorStatus == 0) ERROR_STATUS(20, "Timer");
}

void reportOverrunsOnPause() {
  if (bVornAskResetOverruns != 0) {
    RTMAIN_WARNING(VORN_LEVEL_ALWAYS, "The maximum number of overruns has been reached.");
    RTMAIN_WARNING(VORN_LEVEL_ALWAYS, "Model will be paused and number of overruns will be resetted.");
    bVornAskResetOverruns = 0;
    resetOverruns();
  }
  const int overruns = overrunCount();
  if (overruns != -1 && VornStopOnOverrun != -1 && clockType() != MRATE_CLOCK_OWN && !freeSimulation()) {
    RTMAIN_INFO(VORN_LEVEL_ALWAYS, "\t\tTotal of %d Overrun%sdetected.", overruns, overruns > 1 ? "s " : " ");
  }
  printLocalTime();
}

// Dispatches a timed callback list at 0, at the fixed step and at every supplementary sample
// time that `due` selects.
template <typename Due>
void dispatchTimed(void (*dispatch)(double), double fixedStep, Due due) {
  dispatch(0.0);
  dispatch(fixedStep);
  for (int i = 0; i < nbSampleTime; ++i) {
    const double sampleTime = sampleTimeInterval[i];
    const long period = periodInSteps(sampleTime);
    if (period > 0 && due(period)) dispatch(sampleTime);
  }
}

void runExecuteIO(LoopRun& run) {
  if (ExecuteIO == 0) return;
  stamp(run, 2);
  timingPulse(1);
  const long step = static_cast<long>(stepCounter());
  dispatchTimed(CB_VornExecuteIO, run.fixedStep, [step](long period) { return step % period == 0; });
  timingPulse(0);
  stamp(run, 3);
}

// Pre- and post-execute callbacks are due when (step + fixed step) mod period is 1.
bool prePostDue(const LoopRun& run, long period) {
  return static_cast<long>(stepCounter() + run.fixedStep) % period == 1;
}

// B.2, the base rate: the wait for the clock while running (policy only where the communication
// is: in multitasking it acts on the count the base rate keeps), then the execute-I/O callbacks.
void waitForClock(LoopRun& run, int32_t state) {
  const bool running = state == VORN_EXEC_RUNNING;
  if (!realTime()) {
    if (running) closeCycle(run, VORN_MON_CYCLE_NON_REAL_TIME);
    return;
  }
  if (clockType() == MRATE_CLOCK_OWN) {
    if (running) closeCycle(run, VORN_MON_CYCLE_OWN_CLOCK);
    return;
  }
  if (running) {
    timingPulse(4);
    stamp(run, 34);
    const bool othersWait = VornMRateMem != nullptr && VornMRateMem->NeedSync != 0;
    switch (clockType()) {
      case MRATE_CLOCK_BOSS_HOST:
      case MRATE_CLOCK_OTHER_HOST:
        VornWaitForShMem();
        break;
      case MRATE_CLOCK_BOSS:
        CB_VornWaitForTimer();
        if (othersWait) TrigSubSys();
        break;
      case MRATE_CLOCK_UNSYNCABLE:
        RTMAIN_INFO(VORN_LEVEL_ALWAYS, " [%.f] CB_WaitForExternalTimer() Boss\n", stepCounter());
        [[fallthrough]];
      case MRATE_CLOCK_HOST:
        if (othersWait) TrigSubSys();
        break;
      default:
        RTMAIN_ERROR(VORN_LEVEL_ALWAYS, " [%.f] Invalid type of synchronization (%d)", stepCounter(), clockType());
        break;
    }
    if (commRole(run)) applyOverrunPolicy();
    closeCycle(run, VORN_MON_CYCLE_AFTER_WAIT);
    timingPulse(0);
  }
  if (state == VORN_EXEC_RESERVED || running || state == VORN_EXEC_SINGLE_STEP) runExecuteIO(run);
}

// B.2: the wait for the step. The communication thread of multitasking waits for its release by
// the base rate instead (false when the run stops meanwhile).
bool waitForStep(LoopRun& run) {
  const int32_t state = VornExecState;
  if (state == VORN_EXEC_STOP || state == VORN_EXEC_RESET || state == VORN_EXEC_MODEL_STOP) return true;
  if (run.role == VORN_LOOP_COMM) {
    if (!realTime()) return true;
    if (VornRateTask_WaitGo(run.context, run.context->taskId) != 0) return false;
    run.tookGo = true;
    if (state == VORN_EXEC_RUNNING) applyOverrunPolicy();
    return true;
  }
  waitForClock(run, state);
  return true;
}

// H: the mean step time, once per 1 000 000 / factor steps.
void stepTimeReport(LoopRun& run) {
  if (std::atomic_ref<int>(VornUhpState).load(std::memory_order_relaxed) != 0) return;
  if (run.reportCount == 0) run.reportStart = ClockCycles();
  run.reportCount++;
  if (VornMessagePrecisionFactor <= 0 || cpuSpeedMhz <= 0) return;
  if (run.reportCount != static_cast<uint64_t>(1000000 / VornMessagePrecisionFactor)) return;
  const double elapsed = static_cast<double>(ClockCycles() - run.reportStart);
  VornPrint("          [%.f]: Step of %6.3f us\n", stepCounter(),
            elapsed / cpuSpeedMhz / 1000000.0 * VornMessagePrecisionFactor);
  run.reportCount = 0;
}

bool exchangeStep() {
  const double counter = stepCounter();
  return counter != 0.0 && (static_cast<long>(counter) - 1) % static_cast<long>(FWrate == 0 ? 1 : FWrate) == 0;
}

// E.4: the status exchange before the step.
void exchangeStatusBeforeStep() {
  if (alone()) {
    if (VornStatus_Get(StatusLocal, VORN_STATUS_STATE) == VORN_STATE_PAUSE || skipCount() > VornStatusDecimation) {
      if (skipCount() > VornStatusDecimation) setSkipCount(1);
      UpdateStatusGlobal(&StatusLocal, nullptr);
    }
    return;
  }
  if (VornCommRt_DataLinksReady(memRT) != 0) return;  // the status travels with the data
  if (VornMaster == 0 || sendStateFirst != 0) {
    VornSendStatus(memRT, &memRT->statusOnlyNodes);
    VornMultiReceive(memRT, 0);
  } else if (exchangeStep()) {
    VornMultiReceive(memRT, 0);
    VornSendStatus(memRT, &memRT->statusOnlyNodes);
  }
}

void snapshotDisabledTake() {
  statusSnapshot = VORN_SNAP_TAKEN;
  VornSnapshot_Feedback(51, 0, "Snapshot not taken because snapshot is disabled.");
  RTMAIN_WARNING(VORN_LEVEL_DEBUG_RUN, " [%.0f]: Snapshot not taken. Snapshot disabled", stepCounter());
}

void handleBlobs() {
  if (statusBlobs != 2) return;
  VornMonitoring_Stamp(12);
  VornBlobs_Hanlde();
  VornMonitoring_Stamp(13);
}

void preExecuteCallbacks(LoopRun& run) {
  if (PreExecute != 0) {
    dispatchTimed(CB_VornPreExecute, run.fixedStep, [&run](long period) { return prePostDue(run, period); });
  }
}

// E.2 and E.3: what the base rate does at each of its steps before the step itself.
void beginBaseStep(LoopRun& run) {
  memRT->newStep = 1;
  // Host threads read the count while it moves (VornActualStep_Count).
  advanceStepCounter();
  setSkipCount(skipCount() + 1);
  applyCalculationStep();
  stepTimeReport(run);
  if (VornSyncOS != 0 && clockType() == MRATE_CLOCK_BOSS) VornSetSyncOS(sync_OS_ld);
}

// The base-rate step of multitasking: the next hit, the release of the sub-rates with a hit, the
// base rate's task, its time. With the communication also the exchange core, the links and the
// acquisition, which otherwise the communication thread does.
void multiTaskBaseStep(LoopRun& run, bool withComm) {
  VornLoopContext* context = run.context;
  SimStruct* model = run.model;
  const VornStepHooks* hooks = VornStep_CurrentHooks();
  const VornModelHooks* modelHooks = VornModel_GetHooks();
  void* timingData = Vorn_rtmGetTimingData(model);
  int_T* sampleHits = Vorn_rtmGetSampleHitPtr(model);

  timingPulse(2);
  Vorn_rtsiSetSolverStopTime(model, context->nextHit(Vorn_rtmGetNumSampleTimes(model), timingData, sampleHits,
                                                     Vorn_rtmGetPerTaskSampleHitsPtr(model)));
  VornRateThreads_Release(context, sampleHits);
  stamp(run, 22);
  preExecuteCallbacks(run);
  stamp(run, 23);
  stamp(run, 24);
  if (withComm) hooks->exchangeBeforeStep();
  hooks->parametersUpdate(parameterServiceCallback, model);
  modelHooks->outputs(FIRST_TID);
  modelHooks->update(FIRST_TID);
  stamp(run, 25);
  if (withComm) {
    if (hooks->exchangeAfterStep() != 0) hooks->updateSR();
    if (callAcq != 0) hooks->acqData(model, 1);
    hooks->acqUpdateAcquisition(acquisitionService, model);
  }
  if (Vorn_rtmGetSampleTime(model, 0) == 0.0 && context->updateContinuousStates != nullptr) {
    context->updateContinuousStates(model);
  }
  context->taskTimeUpdate(Vorn_rtmGetTPtr(model), timingData, 0);
  if (FIRST_TID == 1) context->taskTimeUpdate(Vorn_rtmGetTPtr(model), timingData, 1);
  timingPulse(0);
}

// The step of the communication thread: its task, with the exchange core, the links and the
// acquisition. The parameter service is applied by the base rate alone: two threads would apply
// the same changes into one service at once.
void commStep(LoopRun& run) {
  VornLoopContext* context = run.context;
  SimStruct* model = run.model;
  const VornStepHooks* hooks = VornStep_CurrentHooks();
  const VornModelHooks* modelHooks = VornModel_GetHooks();
  stamp(run, 22);
  preExecuteCallbacks(run);
  stamp(run, 23);
  stamp(run, 24);
  hooks->exchangeBeforeStep();
  modelHooks->outputs(context->taskId);
  modelHooks->update(context->taskId);
  stamp(run, 25);
  if (hooks->exchangeAfterStep() != 0) hooks->updateSR();
  if (callAcq != 0) hooks->acqData(model, 1);
  hooks->acqUpdateAcquisition(acquisitionService, model);
  if (context->taskTimeUpdate != nullptr) {
    context->taskTimeUpdate(Vorn_rtmGetTPtr(model), Vorn_rtmGetTimingData(model), context->taskId);
  }
}

// The base-rate thread takes the communication thread's "done" and learns the state that thread
// is in: running on, it puts the "done" back for the release; otherwise it lets that thread make
// its next pass. False when the run stops meanwhile.
bool meetCommunication(LoopRun& run) {
  VornLoopContext* context = run.context;
  if (VornRateTask_WaitDone(context, FWtid) != 0) return false;
  run.baseState = VornRateThreads_PublishedState();
  if (run.baseState == VORN_EXEC_RUNNING || run.baseState == VORN_EXEC_SINGLE_STEP) {
    VornRateTask_PostDone(context, FWtid);
  } else {
    VornRateTask_PostGo(context, FWtid);
  }
  return true;
}

// One pass of the base-rate thread when the communication has a thread of its own: it steps the
// base rate while running and meets the communication thread once per communication period; in
// every other state it lets that thread make its passes, which serve the host and the status.
void basePass(LoopRun& run) {
  const int32_t state = run.baseState;
  if (state == VORN_EXEC_STOP || state == VORN_EXEC_RESET || state == VORN_EXEC_MODEL_STOP) {
    VornClock_SleepMs(1);  // the communication thread ends the loop
    return;
  }
  if (state != VORN_EXEC_RUNNING && state != VORN_EXEC_SINGLE_STEP) {
    meetCommunication(run);
    return;
  }
  if (realTime()) waitForClock(run, state);
  const long counter = static_cast<long>(stepCounter());
  const long rate = FWrate == 0 ? 1 : static_cast<long>(FWrate);
  if (counter == 0 || (counter - 1) % rate == 0 || state == VORN_EXEC_SINGLE_STEP) {
    if (!meetCommunication(run)) return;
    if (run.baseState != VORN_EXEC_RUNNING && run.baseState != VORN_EXEC_SINGLE_STEP) return;
  }
  beginBaseStep(run);
  multiTaskBaseStep(run, false);
}

// E: running and single step.
void runStep(LoopRun& run) {
  const bool running = VornExecState == VORN_EXEC_RUNNING;
  if (running) {
    stamp(run, 30);
    VornSwitchState = VORN_EXEC_RUNNING;
    // The rate threads of multitasking got their priorities when they were made.
    if (desiredPrio != 0 && run.role != VORN_LOOP_COMM) {
      // The previous priority on success, -1 on failure.
      if (VnSetThreadPrio(pthread_self(), desiredPrio, desiredAlgo) >= 0) {
        RTMAIN_INFO(VORN_LEVEL_ALWAYS, "Main priority set to %d", desiredPrio);
      } else {
        RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "Error setting main priority to %d", desiredPrio);
      }
      desiredPrio = 0;
    }
    if (UhpInitDone == 0) _disable_interrupts();
    VornEnableWorkers();
    run.singleStepCount = 0;
  } else {
    VornSwitchState = VORN_EXEC_SINGLE_STEP;
    VornAcq_OpenCloseFile(-1, 1);
  }
  if (baseRole(run)) beginBaseStep(run);

  exchangeStatusBeforeStep();

  switch (run.role) {
    case VORN_LOOP_SINGLE:
      timingPulse(2);
      stamp(run, 22);
      preExecuteCallbacks(run);
      stamp(run, 23);
      Vorn_OneStep(run.model);
      timingPulse(0);
      break;
    case VORN_LOOP_BASE_COMM:
      multiTaskBaseStep(run, true);
      break;
    default:
      commStep(run);
      break;
  }

  if (statusParam == 2) VornParameter_Update(run.model);
  handleBlobs();
  if (snapshotEnabled != 0 && VornUhpMode == 0) {
    if (statusSnapshot == VORN_SNAP_TAKE_NOW) VornSnapshot_Take(run.model, 1, 0);
    if (statusSnapshot == VORN_SNAP_TAKING) VornSnapshot_IsDone();
  } else if (statusSnapshot == VORN_SNAP_TAKE_NOW) {
    snapshotDisabledTake();
  }

  memRT->aliveFlag = 1;
  run.pauseEntered = false;

  if (VornMaster != 0 && !alone() && VornErrorStatus != 0 && !exchangeStep()) {
    UpdateStatusGlobal(&StatusLocal, nullptr);
    VornSendStatus(memRT, &memRT->statusOnlyNodes);
  }

  if (VornExecState == VORN_EXEC_SINGLE_STEP) {
    run.singleStepCount++;
    const bool periodDone = run.singleStepCount % (VornStatusDecimation < 1 ? 1 : VornStatusDecimation) == 0;
    if (periodDone) {
      VornStatus_Set(StatusLocal, VORN_STATUS_STATE, VORN_STATE_PAUSE);
      VornStatus_Set(StatusRequest, VORN_STATUS_STATE, VORN_STATE_PAUSE);
    }
    RTMAIN_INFO(VORN_LEVEL_ALWAYS, " [%.0f]: SINGLE STEP mode, IO set to run value.", stepCounter());
    printLocalTime();
    CB_VornSingleStep();
    if (periodDone) VornExecState = VORN_EXEC_PAUSED;
    run.pauseEntered = true;
  }

  stamp(run, 28);
  if (PostExecute != 0) {
    dispatchTimed(CB_VornPostExecute, run.fixedStep, [&run](long period) { return prePostDue(run, period); });
  }
  stamp(run, 29);
  dravikstruct = 0;
  if (running) stamp(run, 31);
}

// Auto-run: the first paused pass starts the model, with the step scaled by "TimeFactor".
void autoStart() {
  const char* factorText = std::getenv("TimeFactor");
  char* end = nullptr;
  const double factor = factorText != nullptr ? std::strtod(factorText, &end) : 0.0;
  if (factorText == nullptr) {
    RTMAIN_WARNING(VORN_LEVEL_ALWAYS, "AutoRun Mode: timeFactor env var not found. Setting to default (1).");
  } else if (end == factorText || !(factor > 0.0) || !(calcStep * factor * 1000000.0 + 0.5 < INT_MAX)) {
    // A factor that is not a positive number would stop or break the clock, and the step
    // must stay within the whole microseconds of VornCalculationStep_us.
    RTMAIN_WARNING(VORN_LEVEL_ALWAYS, "AutoRun Mode: invalid TimeFactor (%s). Setting to default (1).", factorText);
  } else {
    calcStep *= factor;
    RTMAIN_INFO(VORN_LEVEL_ALWAYS, "SYS_CALC_STEP = %f", calcStep);
  }
  CB_VornDuringPause();
  ButtonCommand = VORN_STATE_EXECUTE;
  VornAutoStart = 0;
}

void exchangeStatusInPause() {
  if (alone()) {
    if (VornStatus_Get(StatusLocal, VORN_STATUS_STATE) == VORN_STATE_PAUSE || skipCount() > VornStatusDecimation) {
      if (skipCount() > VornStatusDecimation) setSkipCount(1);
      UpdateStatusGlobal(&StatusLocal, nullptr);
    }
  } else if (VornMaster != 0 && sendStateFirst != 0) {
    VornSendStatus(memRT, &memRT->statusNodes);
    VornMultiReceive(memRT, 1);
  } else if (VornMaster != 0) {
    VornMultiReceive(memRT, 1);
    VornSendStatus(memRT, &memRT->statusNodes);
  } else {
    VornSendStatus(memRT, &memRT->statusNodes);
    VornMultiReceive(memRT, 2);
  }
}

void pausedSnapshots(LoopRun& run) {
  if (snapshotEnabled != 0) {
    if (statusSnapshot == VORN_SNAP_TAKE_NOW) {
      VornSnapshot_Take(run.model, 1, 0);
    } else if (statusSnapshot == VORN_SNAP_RESTORE_REQUESTED) {
      VornSnapshot_RestorePrep(run.model);
    } else if (statusSnapshot == VORN_SNAP_RESTORE_NOW) {
      VornSnapshot_Restore(run.model);
      run.pauseEntered = false;  // the pause entry runs again with the restored state
    }
    if (statusSnapshot == VORN_SNAP_TAKING) VornSnapshot_IsDone();
    return;
  }
  if (statusSnapshot == VORN_SNAP_TAKE_NOW) {
    snapshotDisabledTake();
  } else if (statusSnapshot == VORN_SNAP_RESTORE_REQUESTED || statusSnapshot == VORN_SNAP_RESTORE_NOW) {
    statusSnapshot = VORN_SNAP_RESTORED;
    VornSnapshot_Feedback(52, 0, "Snapshot not restored because snapshot is disabled.");
    RTMAIN_WARNING(VORN_LEVEL_DEBUG_RUN, " [%.0f]: Snapshot not restored. Snapshot disabled", stepCounter());
  }
}

// F, paused: the communication thread keeps the model paused and serves the host services.
void runPaused(LoopRun& run) {
  VornSwitchState = VORN_EXEC_PAUSED;
  if (!run.pauseEntered) {
    CB_VornPause();
    RTMAIN_INFO(VORN_LEVEL_ALWAYS, " [%.f]: PAUSE mode, IO set to pause value.", stepCounter());
    reportOverrunsOnPause();
    if (stepCounter() > 1.0 && VornMonitoring_DisplayOnPause() != 0) VornMonitoring_DisplayBuffer(pMonLogger);
    run.reportCount = 0;
    run.pauseEntered = true;
  }

  const bool snapshotBusy = VornStatus_Get(StatusLocal, VORN_STATUS_SNAPSHOT) != 0 || statusSnapshot != 0;
  if (VornAutoStart != 0 && !snapshotBusy && snapshotCommand == 0) {
    autoStart();
  } else {
    CB_VornDuringPause();
  }

  exchangeStatusInPause();
  VornAcq_Data(run.model, 0);
  if (statusParam == 2) VornParameter_Update(run.model);
  VornParameters_Update(parameterServiceCallback, run.model);
  handleBlobs();
  pausedSnapshots(run);

  memRT->aliveFlag = 1;
  if (VornStatus_Get(StatusLocal, VORN_STATUS_STATE) == VORN_STATE_EXECUTE) {
    RTMAIN_INFO(VORN_LEVEL_ALWAYS, " [%.0f]: RUN mode, IO set to run value.", stepCounter() + 1.0);
    applyCalculationStep();
    CB_VornFromPause();
    if (!freeSimulation()) {
      const int type = clockType();
      RTMAIN_INFO(VORN_LEVEL_ALWAYS, "\t\t%s step size = %d us.",
                  type == MRATE_CLOCK_OWN || type == MRATE_CLOCK_HOST ? "Approximative" : "Synchronized",
                  VornCalculationStep_us);
      printLocalTime();
    }
    VornAcq_OpenCloseFile(-1, 1);
  }

  if (run.hostResult == 11 && run.targetResult == 3) VornClock_SleepMs(static_cast<uint64_t>(gPauseSleepMs));
}

// F: the work of the execution state.
void stateWork(LoopRun& run) {
  switch (VornExecState) {
    case VORN_EXEC_STOP:
      VornPrintStopReport();
      setEndOfLoop();
      memRT->aliveFlag = 1;
      break;
    case VORN_EXEC_PAUSED:
      runPaused(run);
      break;
    case VORN_EXEC_RUNNING:
    case VORN_EXEC_SINGLE_STEP:
      runStep(run);
      break;
    case VORN_EXEC_RESET:
      setEndOfLoop();
      break;
    case VORN_EXEC_MODEL_STOP:
      RTMAIN_WARNING(VORN_LEVEL_ALWAYS, " [%.f]: STOP asked by the model.", stepCounter());
      setEndOfLoop();
      break;
    default:
      VornClock_SleepMs(static_cast<uint64_t>(gPauseSleepMs));
      break;
  }
}

bool stopLikeRequest() {
  const uint32_t state = VornStatus_Get(StatusRequest, VORN_STATUS_STATE);
  return state == VORN_STATE_STOP || state == VORN_STATE_RESET || state == VORN_STATE_MODEL_STOP;
}

// B.4.1-3: stop and pause times, the model's stop request and its error status.
void endOfPassChecks(LoopRun& run) {
  const bool timesApply = realTime() ? clockType() == MRATE_CLOCK_BOSS : VornMaster != 0;
  if (timesApply) {
    const double h = run.fixedStep;
    const double t = stepCounter() * h;
    const double early = alone() ? h : 2.0 * h;
    if (modelPauseTime > 0.0 && modelPauseTime - early <= t && t < modelPauseTime) ButtonCommand = VORN_STATE_PAUSE;
    if (modelStopTime > 0.0 && t >= (alone() ? modelStopTime : modelStopTime - h)) {
      Vorn_rtmSetStopRequested(run.model, 1);
    }
  }
  if (Vorn_rtmGetStopRequested(run.model) != 0 && !stopLikeRequest()) {
    VornStatus_Set(StatusRequest, VORN_STATUS_STATE, VORN_STATE_MODEL_STOP);
    if (alone()) UpdateStatusGlobal(&StatusLocal, nullptr);
    RTMAIN_INFO(VORN_LEVEL_ALWAYS, "%s", "");
    RTMAIN_WARNING(VORN_LEVEL_ALWAYS, " [%.f]: Stop Simulation detected.", stepCounter());
  }
  const char* modelError = Vorn_rtmGetErrorStatus(run.model);
  if (modelError != nullptr && !stopLikeRequest()) {
    VornStatus_Set(StatusRequest, VORN_STATUS_STATE, VORN_STATE_STOP);
    if (alone()) UpdateStatusGlobal(&StatusLocal, nullptr);
    RTMAIN_WARNING(VORN_LEVEL_ALWAYS, " [%.f]: Simulink error detected : '%s'", stepCounter(), modelError);
  }
}

void initialSnapshot(LoopRun& run) {
  if (snapshotEnabled == 0) return;
  std::snprintf(snapshot.fileName, sizeof snapshot.fileName, "%s_0%s", snapshot.baseName, ".snap");
  std::snprintf(snapshot.comment, sizeof snapshot.comment, "%s", "Snapshot taken by Dravik at step 0");
  snapshot.number = 1;
  VornSnapshot_Take(run.model, 1, 1);
  VornSnapshot_WaitIsDone();
  statusSnapshot = 0;

  const char* restoreFile = std::getenv("SNAPSHOT_INIT_RESTORE_FILE");
  if (restoreFile == nullptr) return;
  RTMAIN_INFO(VORN_LEVEL_DEBUG_INIT, "Snapshot initial file (%s) will be restored.", restoreFile);
  if (restoreFile[0] == '\0' || restoreFile[1] == '\0') return;
  const char* subsystem = VornNodeEntry != nullptr ? VornNodeEntry->subsystemName : "";
  const int length = std::snprintf(snapshot.fileName, sizeof snapshot.fileName, "%s_%.*s_0.snap", restoreFile,
                                   static_cast<int>(sizeof VornNodeEntry->subsystemName), subsystem);
  if (length < 0 || static_cast<size_t>(length) >= sizeof snapshot.fileName) {
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "Snapshot initial file name is too long; no initial restore");
    snapshot.fileName[0] = '\0';
    return;
  }
  snapshot.initialRestore = 1;
  snapshotCommand = VORN_SNAP_RESTORE_REQUESTED;
}

// A: once per call. In multitasking each loop waits until every rate thread may start; the
// base rate owns the initial snapshot, the timer and the overrun count, the communication the
// logger and the host's notice.
bool loopEntry(LoopRun& run) {
  RTMAIN_INFO(VORN_LEVEL_DEBUG_ALL, "VornExecutionMainLoop()");
  if (run.role != VORN_LOOP_SINGLE && VornRateThreads_WaitStart() != 0) return false;
  if (commRole(run) && VornMonitoring_StartLogger() != 0) {
    RTMAIN_WARNING(VORN_LEVEL_ALWAYS, "Monitoring values from different nodes will not be synchronised.");
  }
  if (baseRole(run)) {
    initialSnapshot(run);
    if (VornSyncOS != 0 && clockType() == MRATE_CLOCK_BOSS) {
      applyCalculationStep();
      VornSetSyncOS(sync_OS_ld);
    }
  }
  if (commRole(run)) {
    VornSystemCtrl_Notify(20, 0, nullptr, 1);
    std::atomic_ref<uint8_t>(initProc[0]).store(1);
    if (VornNodeEntry != nullptr) VornNodeEntry->loopStarted = 1;
    VornMonitoring_Value(32, 0.0);
    VornMonitoring_Value(33, 0.0);
  }
  if (baseRole(run) && clockType() == MRATE_CLOCK_BOSS) resetOverrunCount();
  run.baseState = VornExecState;
  return true;
}

// The communication thread hands its state to the base rate with its "done", once per pass it
// was released for.
void handBackToBaseRate(LoopRun& run) {
  if (!run.tookGo) return;
  run.tookGo = false;
  VornRateThreads_PublishState(VornExecState);
  VornRateTask_PostDone(run.context, run.context->taskId);
}

}  // namespace

void VornExecutionMainLoop(VornLoopContext* context) {
  if (context == nullptr || context->model == nullptr || memRT == nullptr) {
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "VornExecutionMainLoop: no model or no real-time memory");
    return;
  }
  LoopRun run;
  run.context = context;
  run.role = VornRateThreads_Role(context);
  run.model = context->model;
  run.fixedStep = Vorn_rtsiGetFixedStepSize(run.model);

  if (!loopEntry(run)) return;
  while (TestStop() == 0) {
    run.monitoring = VornMonitoring_LoggerOn();
    if (run.role == VORN_LOOP_BASE) {
      basePass(run);
      continue;
    }
    VornMonitoring_CheckLogger();
    stamp(run, 20);
    run.hostResult = VornHostRequest_Handle(-1, nullptr);
    stamp(run, 21);
    if (run.monitoring) VornMonitoring_StoreValue(42, VornCalculationStep);

    if (!waitForStep(run)) continue;
    stateWork(run);
    handBackToBaseRate(run);
    endOfPassChecks(run);

    stamp(run, 18);
    run.targetResult = VornTargetRequest_Handle(-1, nullptr);
    stamp(run, 19);
  }
  if (run.role == VORN_LOOP_BASE) return;
  _enable_interrupts();
  CB_VornPreReset();
}

void VornPrintStopReport() {
  if (VornStopReported != 0) return;
  VornStopReported = 1;
  if (alone()) {
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "Stopping simulation.");
  } else if (VornMaster != 0) {
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "Master requests slave(s) to stop simulation.");
  } else if (VornErrorStatus == 31) {
    // The slave's own time-out: the master stopped answering, it asked for nothing.
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "Lost contact with the Master: stopping simulation.");
  } else if (VornErrorStatus != 0) {
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "Stopping simulation.");
  } else {
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "Received stop simulation request from the Master.");
  }
  if (VornErrorStatus == 0) return;
  const bool hasText = VornErrorStatus >= 1 && VornErrorStatus <= 49 && VornErrorStatus != 37;
  if (hasText) {
    VornReportError();
  } else {
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "Error code %d from %s", VornErrorStatus, VornSourceError);
  }
}

void VornUpdateSR() {
  if (VornCommRt_DataLinksReady(memRT) == 0) return;
  if (VornMaster == 0 || sendStateFirst != 0) {
    VornMultiSend(memRT);
    if (NeedSendStatus != 0) VornSendStatus(memRT, &memRT->statusOnlyNodes);
    timingPulse(2);
    VornMultiReceive(memRT, 0);
    timingPulse(2);
  } else {
    timingPulse(2);
    VornMultiReceive(memRT, 0);
    timingPulse(2);
    VornMultiSend(memRT);
    if (NeedSendStatus != 0) VornSendStatus(memRT, &memRT->statusOnlyNodes);
  }
}

void PrintOverrunMsg() {
  if (VornStopOnOverrun < 0) return;
  if (VornNbOverrun > 0) {
    VornPrint("\n\n");
    const char* plural = VornNbOverrun > 1 ? "S" : "";
    if (VornStopOnOverrun != 0 && VornNbOverrun >= VornStopOnOverrun) {
      RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "%d OVERRUN%s detected.", VornNbOverrun, plural);
      RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "Stopping simulation.");
    } else {
      RTMAIN_WARNING(VORN_LEVEL_ALWAYS, "%d OVERRUN%s detected.", VornNbOverrun, plural);
    }
  }
  if (VornStopOnOverrun > 0 && Overrun != nullptr) {
    const int recorded = VornNbOverrun < VornStopOnOverrun ? VornNbOverrun : VornStopOnOverrun;
    for (int i = 0; i < recorded; ++i) {
      RTMAIN_WARNING(VORN_LEVEL_ALWAYS, " [%.f] Overrun detected.", Overrun[i].step);
    }
  }
}
