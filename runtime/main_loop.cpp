// The main-loop start-up, in its fixed order, the tasking choice, and what follows the loop.
#include "runtime/main_loop.h"

#include <sys/resource.h>
#include <strings.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "hostlink/acq/acq_groups.h"
#include "hostlink/blobs.h"
#include "hostlink/host_request.h"
#include "hostlink/snapshots.h"
#include "hostlink/node_registry.h"
#include "hostlink/probe_ctrl.h"
#include "hostlink/return_signals.h"
#include "links/commrt.h"
#include "runtime/callbacks.h"
#include "rtcore/command_line.h"
#include "rtcore/control_process.h"
#include "rtcore/error_state.h"
#include "rtcore/irq_boards.h"
#include "rtcore/model_glue.h"
#include "rtcore/monitoring.h"
#include "rtcore/node_map.h"
#include "rtcore/rt_shmem.h"
#include "rtcore/rtmain_print.h"
#include "rtcore/run_options.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "runtime/cpu_topology.h"
#include "runtime/host_request_handlers.h"
#include "runtime/multirate.h"
#include "os/vorn_cpus.h"
#include "runtime/rate_threads.h"
#include "runtime/shutdown.h"
#include "runtime/startup.h"
#include "runtime/status_links.h"
#include "runtime/node_handshake.h"
#include "runtime/sync_os.h"

// Is 1 only where this node or this subsystem itself runs the UHP mode. VornUhpMode can also be 1
// because another subsystem of the node asks for it.
int VornLocalUhpMode = 0;
char VornMRateMemName[VORN_PATH_SIZE + 64] = {};
int VornMRateMem_hd = 0;
// Keeps the mapping even when the multirate start fails and VornMRateMem is null, so that the
// shutdown can still release it.
MRateShMem* VornMRateMemMapping = nullptr;

namespace {

constexpr char kSource[] = "VornMainLoop";
// Tolerance in seconds for treating a sample time as zero or as equal to the base step, since
// periods are doubles and may differ by rounding.
constexpr double kSameTime = 1e-12;

// The entries are matched to the members of VornMainLoopOps by position, so both must keep the
// same order. Swapping two entries of the same signature would still compile.
const VornMainLoopOps kDefaultOps = {
    VornMonitoring_FinishCtrlInit,
    VornMonitoring_FinishLoggerInit,
    VornAcq_MonitoringInit,
    VornAcq_MemInit,
    VornAcq_Synchronize,
    VornProbeCtrl_Init,
    VornBlobs_MemInit,
    VornSubSysRateInit,
    VornSnapshot_Init,
    VornParameter_Init,
    VornSignals_Alloc,
    VornHostRequest_SetBuffers,
    LienMasterSlave,
    CommRtInit,
    VornInitMultiRecvLists,
    WaitAllNodeOk,
    VornExecutionMainLoop,
    VornMultiTasking,
};
const VornMainLoopOps* gOps = &kDefaultOps;

// Has static storage because sync_OS_ld keeps pointing at it after chooseClock has returned.
VornSyncOsRecord gSyncOsRecord = {};

bool realTime() { return VornSimulationMode == 0; }
bool alone() { return nbSubSys <= 1; }
bool freeSimulation() { return VornSimulationMode != 0 && VornSyncOS == 0; }

// Case does not matter, so "on" counts; an unset variable or a text such as "1" counts as off.
bool isOn(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr && strcasecmp(text, "ON") == 0;
}

void* monitoringController() { return pMonLogger != nullptr ? pMonLogger->monitoringControl : nullptr; }

// Steps 2 and 3: monitoring, acquisition, probes and blobs. Every call runs whatever the one
// before it gave: the acquisition's exchange with the other subsystems must happen on each.
void startServices() {
  if (gOps->monitoringFinishCtrlInit(monitoringController()) != 0) ERROR_STATUS(36, kSource);
  if (gOps->monitoringFinishLoggerInit() != 0) ERROR_STATUS(36, kSource);
  if (gOps->acqMonitoringInit(monitoringController()) != 0) ERROR_STATUS(36, kSource);
  // The acquisition gets the logger's stamp area only when the logger exists and is enabled, and
  // null otherwise.
  void* values = pMonLogger != nullptr && pMonLogger->enabled != 0 ? pMonLogger->stampsCopy : nullptr;
  if (gOps->acqMemInit(values) != 0) ERROR_STATUS(30, kSource);
  if (gOps->acqSynchronize() != 0) ERROR_STATUS(30, kSource);
  if (gOps->probeCtrlInit() != 0) ERROR_STATUS(30, kSource);
  gOps->blobsMemInit();
}

// Step 5: the rate factor of the control word, at least 1 (the master divides by it).
void setRateFactor(double fixedStep) {
  uint32_t rate = initialCalcStep > 0.0 ? static_cast<uint32_t>(fixedStep / initialCalcStep) : 1u;
  if (rate == 0) {
    RTMAIN_WARNING(VORN_LEVEL_ALWAYS, "Calculation step (%f s) is larger than the model step (%f s): rate factor set to 1",
                   initialCalcStep, fixedStep);
    rate = 1;
  }
  // The factor is ORed in, so its bits in the word must still be zero; an earlier value would mix
  // with the new one.
  StatusLocal.word[0] |= rate << VORN_STATUS_RATE.shift;
}

void printLogicalNodes() {
  if (VornMRateMem == nullptr || IsBossOfMachine(VornLogicalNode) == 0 || global_print_level > VORN_LEVEL_DEBUG_INIT) {
    return;
  }
  for (int node = 1; node <= nbSubSys + 1 && node < MRATE_NODE_SLOTS; ++node) {
    const SubSysRateInfo& record = VornMRateMem->records[node];
    // Written as a negated comparison so that a NaN is skipped as well as a zero or tiny sample
    // time.
    if (!(record.subSysSampleTime >= 1e-6)) continue;
    RTMAIN_INFO(VORN_LEVEL_ALWAYS, "------- Log node %d -------", node);
    RTMAIN_INFO(VORN_LEVEL_ALWAYS, "IO               = %d", record.IO);
    RTMAIN_INFO(VORN_LEVEL_ALWAYS, "subSysSampleTime = %f", record.subSysSampleTime);
    RTMAIN_INFO(VORN_LEVEL_ALWAYS, "typeOfClock      = %d", record.typeOfClock);
    RTMAIN_INFO(VORN_LEVEL_ALWAYS, "clockFactor      = %d", record.clockFactor);
    RTMAIN_INFO(VORN_LEVEL_ALWAYS, "VnSyncHard       = %d", record.VnSyncHard);
    RTMAIN_INFO(VORN_LEVEL_ALWAYS, "NeedSync         = %d", VornMRateMem->NeedSync);
    RTMAIN_INFO(VORN_LEVEL_ALWAYS, "StatusST         = %f", VornMRateMem->StatusST);
    RTMAIN_INFO(VORN_LEVEL_ALWAYS, "skip             = %d", record.skip);
  }
}

// Step 6: the multirate memory of this host; without it the subsystem is paced by its data.
void startMultirate(double fixedStep) {
  std::snprintf(VornMRateMemName, sizeof VornMRateMemName, "%s_%s_%lu_%lu", "MRATE", originalModelName,
                VornInstanceId, VornLoadId);
  MRateShMem* memory = nullptr;
  const int result = gOps->subSysRateInit(VornMRateMemName, &memory, &VornMRateMem_hd, VornLogicalNode,
                                          subSysSampleTime, initialCalcStep, VornDisableInt);
  // A failed start is not an error of the run: the clock type becomes MRATE_CLOCK_OWN, so
  // chooseClock starts no software timer and the arrival of data sets the pace.
  if (result != 0) {
    // The mapping (if any) stays with the shutdown, which releases it; the loop sees none.
    VornMRateMem = nullptr;
    VornMRateMemMapping = memory;
    subSysInfo.typeOfClock = MRATE_CLOCK_OWN;
    return;
  }
  VornMRateMem = memory;
  VornMRateMemMapping = memory;
  RTMAIN_INFO(VORN_LEVEL_ALWAYS, "SubSystem step size = %.6f sec. Status updated at every %d local step.", fixedStep,
              VornStatusDecimation);
  // Slots start at 1. A node number outside the table leaves subSysInfo as it was.
  if (VornLogicalNode >= 1 && VornLogicalNode < MRATE_NODE_SLOTS) {
    std::memcpy(&subSysInfo, &memory->records[VornLogicalNode], sizeof subSysInfo);
  }
  printLogicalNodes();
}

// Step 8: the high-performance mode of the node, of this subsystem, and the link polling.
void chooseHighPerformanceMode() {
  // Saved before the next line clears it, because the medium check below still needs the requested
  // value.
  const int disableInterrupts = VornDisableInt;
  VornUhpMode = VornLocalUhpMode = VornDisableInt = 0;
  const bool nodeAsks = VornMRateMem != nullptr && VornMRateMem->modelUhpAny != 0;
  const bool nodeRuns = VornMRateMem != nullptr && VornMRateMem->hostUhpAll != 0;
  const int medium = memRT != nullptr ? static_cast<int>(memRT->defaultMedium) : static_cast<int>(VORN_LINK_OHCI);
  const bool uhpMedium = medium == 6 || medium == 8 || medium == 9 || medium == 11;
  if (nodeAsks && VornAllSubsysLocal() == 0 && !uhpMedium) {
    if (disableInterrupts != 0) {
      RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "OHCI, Tessel or InfiniBand communications are needed with UHP mode.");
      ERROR_STATUS(35, "VornInit");
    }
  } else if (nodeRuns && VornErrorStatus == 0) {
    RTMAIN_INFO(VORN_LEVEL_ALWAYS, "UHP mode enabled on this node.");
    RTMAIN_WARNING(VORN_LEVEL_ALWAYS,
                   "Parameter modification feature is not available on this subsystem during execution of the model.");
    callAcq = 0;
    VornDisableInt = 1;
    VornLocalUhpMode = 1;
    RTMAIN_WARNING(VORN_LEVEL_ALWAYS, "No call to the function VornAcq_Data() will be made on this UHP node.");
    VornUhpMode = 1;
  } else if (subSysInfo.uhp != 0 && VornErrorStatus == 0) {
    RTMAIN_INFO(VORN_LEVEL_ALWAYS, "UHP mode enabled on this CPU.");
    VornDisableInt = 1;
    VornLocalUhpMode = 1;
    // Only the value VORN_ACQ_UHP is turned off here; another callAcq setting is kept, whereas the
    // node-wide branch above clears callAcq whatever it was.
    if (callAcq == VORN_ACQ_UHP) {
      callAcq = 0;
      RTMAIN_WARNING(VORN_LEVEL_ALWAYS, "No call to the function VornAcq_Data() will be made on this UHP node.");
    }
    VornUhpMode = 1;
  } else if (nodeAsks && VornErrorStatus == 0) {
    VornUhpMode = 1;
  }

  VornCommrtPollingMode = 0;
  if (nodeRuns) {
    VornCommrtPollingMode = 1;
  } else if (isOn("POLLING_COMMRT")) {
    const int cpus = VnGetNumCpus();
    const int local = NumSubsysAssignedToSamePhysNode(VornLogicalNode);
    // Real time must leave one CPU free, a simulation may use them all. With 4 CPUs, 3 local
    // real-time subsystems may poll and 4 may not, while 4 simulation subsystems still may.
    if (realTime() ? local < cpus : local <= cpus) {
      VornCommrtPollingMode = 1;
    } else if (realTime()) {
      RTMAIN_WARNING(VORN_LEVEL_ALWAYS,
                     "Ignoring RT comm UHP mode because there are not enough CPUs (%d) on this machine for the %d "
                     "real-time subsystems",
                     cpus, local);
    } else {
      RTMAIN_WARNING(VORN_LEVEL_ALWAYS,
                     "Ignoring RT comm UHP mode because there are not enough CPUs (%d) on this machine for the %d "
                     "simulation subsystems",
                     cpus, local);
    }
  }
}

// Step 9: the clock of the loop.
void chooseClock() {
  const int type = subSysInfo.typeOfClock;
  if (type == MRATE_CLOCK_BOSS && (VornSyncOS == 1 || argVornSimMode == 2) && VornErrorStatus == 0) {
    gSyncOsRecord = {};
    // The polling choice must be in the record before VornInit_sync_OS receives it. Disabled
    // interrupts force polling even without FREE_RUNNING.
    gSyncOsRecord.polling = isOn("FREE_RUNNING") || VornDisableInt != 0 ? 1 : 0;
    sync_OS_ld = &gSyncOsRecord;
    VornInit_sync_OS(sync_OS_ld);
    if (VornErrorStatus == 0) {
      RTMAIN_INFO(VORN_LEVEL_ALWAYS, "Synchronized with %s software timer.", gSyncOsRecord.polling != 0 ? "polling " : "");
    }
    if (VornErrorStatus == 0 && VornCommrtPollingMode != 0 && gSyncOsRecord.polling == 0 && VornSyncOS != 0) {
      RTMAIN_WARNING(VORN_LEVEL_ALWAYS,
                     "Using RT comm UHP mode,  but software timer synchronisation is selected: RT comm UHP mode is "
                     "probably useless in this context.");
    }
  }
  if (memRT != nullptr) {
    memRT->ioSync = IOSync;
    memRT->ioRealTime = IORealTime;
  }
  // A real-time boss with neither the software timer nor a synchronizing board has nothing to pace
  // its steps, so this is error 2.
  if (realTime() && VornSyncOS == 0 && IOSync == 0 && type == MRATE_CLOCK_BOSS) {
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "You should add an VnSync block if you want to synchronize with hardware timer\n");
    ERROR_STATUS(2, kSource);
  }
  // From here on the clock is only reported, except that an unknown type raises error 2. A
  // simulation without a software timer has no clock to report.
  if ((VornSimulationMode == 1 && VornSyncOS == 0) || VornErrorStatus != 0) return;
  const bool othersWait = VornMRateMem != nullptr && VornMRateMem->NeedSync != 0;
  switch (type) {
    case MRATE_CLOCK_OWN:
      RTMAIN_INFO(VORN_LEVEL_ALWAYS, "Not synchronized: Time step is determined by reception of data from another subsystem.");
      break;
    case MRATE_CLOCK_BOSS_HOST:
    case MRATE_CLOCK_OTHER_HOST:
      RTMAIN_INFO(VORN_LEVEL_ALWAYS, "Synchronized with a fastest subsystem. (%s)", subSysInfo.clockName);
      break;
    case MRATE_CLOCK_BOSS:
      if (realTime() && VornSyncOS == 0) RTMAIN_INFO(VORN_LEVEL_ALWAYS, "Synchronized with hardware timer.");
      if (othersWait) RTMAIN_INFO(VORN_LEVEL_ALWAYS, "Other subsystem need synchronization");
      break;
    case MRATE_CLOCK_HOST:
      RTMAIN_INFO(VORN_LEVEL_ALWAYS,
                  "Not synchronized: Time step is determined by reception of data from a subsystem on an external node. "
                  "(%s)",
                  subSysInfo.clockName);
      break;
    case MRATE_CLOCK_UNSYNCABLE:
      RTMAIN_INFO(VORN_LEVEL_ALWAYS, "Synchronized with external timer from subsystem %s.", subSysInfo.clockName);
      break;
    default:
      RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "Invalid type of synchronization (%d)", type);
      ERROR_STATUS(2, kSource);
      break;
  }
}

// Steps 10 to 13: snapshots, parameter pages, return signals, the host-request buffers.
void startHostServices(SimStruct* model) {
  // Success is 1 for this call, unlike the calls around it, where 0 is success.
  if (gOps->snapshotInit(model) != 1) ERROR_STATUS(49, kSource);

  const long size = vornSizeRTP;
  const long parameters = Vorn_rtmGetNumBlockParams(model);
  // Parameter pages hold doubles, so the vector should take 8 bytes per parameter: 10 parameters
  // need 80 bytes, and any other nonzero size brings the warning.
  if (size != 0 && size != 8L * parameters) {
    RTMAIN_WARNING(VORN_LEVEL_ALWAYS, "Some of the model parameters are not double. Parameter modification may not work properly.");
  }
  // Must come before parameterInit, because the size of the receive area follows from the values
  // per page. A size of 80 bytes gives 10 values; zero or less gives none.
  VornParameter_SetPages(size > 0 ? static_cast<unsigned long>(size) / sizeof(double) : 0ul);
  if (gOps->parameterInit() != 0) {
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "Please report parameters allocation error");
    ERROR_STATUS(23, kSource);
  }
  g_signalsMaxValuesCnt = static_cast<int>(VORN_MAX_PARAMS_VALUES);
  if (gOps->signalsAlloc() != 0) {
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "Please report signals allocation error");
    ERROR_STATUS(23, kSource);
  }
  // The default function copies the receive-area pointers as they stand at the call, so it comes
  // after the initializations above; an area replaced later would not be seen by its client.
  gOps->hostRequestSetBuffers();
}

// Steps 14 to 17: the links to the other subsystems and the handshake with every node.
void startLinks() {
  NeedSendStatus = gOps->lienMasterSlave(memRT);
  if (VornNodeEntry == nullptr || VornNodeEntry->inUse != 1) {
    RTMAIN_WARNING(VORN_LEVEL_ALWAYS, "VornMainLoop : subsystem %s is no longer active.", MODEL_NAME);
  } else {
    RTMAIN_INFO(VORN_LEVEL_DEBUG_ALL, "Subsys found in shared memory.");
  }
  // Stands in for the node entry's port when there is no entry. commRtInit gets the address and
  // waitAllNodeOk reads the value afterwards, so a port stored by the first reaches the second.
  uint16_t ownUdpPort = 0;
  uint16_t* udpPort = VornNodeEntry != nullptr ? &VornNodeEntry->udpRecvPort : &ownUdpPort;
  gOps->commRtInit(memRT != nullptr ? memRT->defaultMedium : static_cast<uint16_t>(VORN_LINK_OHCI), udpPort);
  gOps->initMultiRecvLists(memRT);

  // An error so far becomes a stop request before the status is copied and the handshake runs. A
  // reset already in the status is kept, not weakened to a stop.
  if (VornErrorStatus != 0 && VornStatus_Get(StatusLocal, VORN_STATUS_STATE) != VORN_STATE_RESET) {
    VornStatus_Set(StatusLocal, VORN_STATUS_STATE, VORN_STATE_STOP);
  }
  StatusRequest = StatusLocal;
  const uint8_t reserved[6] = {};
  gOps->waitAllNodeOk(tmpCtrlSock, memRT, *udpPort, reserved, MODEL_NAME);
  // Both words are looked at after the handshake, so a stop found in either one, whether set above
  // or during the handshake, sets the execution state.
  if (VornStatus_Get(StatusLocal, VORN_STATUS_STATE) == VORN_STATE_STOP ||
      VornStatus_Get(StatusRequest, VORN_STATUS_STATE) == VORN_STATE_STOP) {
    VornExecState = VORN_EXEC_STOP;
  }
}

// Step 18: the communication rate.
void setCommunicationRate(double fixedStep) {
  if (memRT == nullptr) return;
  // A lone subsystem with threads takes its rate from the shared memory. A stored rate of 0
  // becomes 1, and only then is the calculation step written; with another rate it stays as it is.
  if (alone() && VornMultiThreadMode != 0) {
    speedFactor = 1;
    FWrate = static_cast<unsigned int>(memRT->commRate);
    if (memRT->commRate == 0) {
      FWrate = 1;
      memRT->calculationStep = calcStep;
    }
    return;
  }
  memRT->calculationStep = speedFactor * calcStep;
  // A fixed step of 0.001 s with FWrate 4 is reported as 0.004 s.
  if (FWrate != 1) RTMAIN_INFO(VORN_LEVEL_ALWAYS, "Communication sample time = %f", fixedStep * FWrate);
}

// Step 19: the watchdog runs below the model and starts watching now.
void releaseWatchdog() {
  const int watchdog = RT_WatchdogChildPid();
  // A higher nice value means a lower priority. Linux limits the value to 19, so both numbers end
  // at the lowest priority.
  if (watchdog > 0) setpriority(PRIO_PROCESS, static_cast<id_t>(watchdog), realTime() ? 40 : 30);
  DisplayIrqConflict();
  if (memRT != nullptr && memRT->watchdogEnabled != 0) VornSemPost(&memRT->watchdogStart);
}

// Step 21: the supplementary sample times.
void recordSampleTimes(SimStruct* model, double fixedStep) {
  RTMAIN_INFO(VORN_LEVEL_ALWAYS, "The model contains %d sample times.", NUMST);
  BaseSampleTime = fixedStep;
  RTMAIN_INFO(VORN_LEVEL_ALWAYS, "Base sample time = %f", BaseSampleTime);
  nbSampleTime = 0;
  const int numSampleTimes = NUMST;
  if (sampleTimeInterval == nullptr) {
    sampleTimeInterval = static_cast<double*>(std::calloc(static_cast<size_t>(numSampleTimes) + 1, sizeof(double)));
    // nbSampleTime is already 0 here, so after a failed allocation the count matches the missing
    // array.
    if (sampleTimeInterval == nullptr) return;
  }
  const bool singleTasking = FIRST_TID == -1;
  for (int task = FIRST_TID + 1; task < numSampleTimes; ++task) {
    const double period = Vorn_rtmGetSampleTime(model, task);
    if (std::fabs(period) < kSameTime) continue;
    if (singleTasking && std::fabs(period - BaseSampleTime) < kSameTime) continue;
    sampleTimeInterval[nbSampleTime] = period;
    RTMAIN_INFO(VORN_LEVEL_DEBUG_INIT, "Supplementary sample time[%d] = %f", nbSampleTime, period);
    nbSampleTime++;
  }
}

// Threads are used only when multitasking is on as well; VornMultiThreadMode alone changes nothing
// here. The other two cases share the execution loop, with a context whose semaphores, counters
// and thread list stay null.
void run(SimStruct* model, VornContStateUpdate updateContinuousStates, VornTaskTimeUpdate taskTimeUpdate,
         VornNextHit nextHit) {
  VornLoopContext context = {};
  context.model = model;
  context.updateContinuousStates = updateContinuousStates;
  context.taskTimeUpdate = taskTimeUpdate;
  context.nextHit = nextHit;
  if (VornMultiTaskingMode != 0) {
    if (VornMultiThreadMode != 0) {
      RTMAIN_INFO(VORN_LEVEL_ALWAYS, "Real-time MultiTasking mode (Multi Thread).");
      gOps->multiTasking(model, updateContinuousStates, taskTimeUpdate, nextHit);
      return;
    }
    RTMAIN_INFO(VORN_LEVEL_ALWAYS, "Non real-time MultiTasking mode (Single Thread).");
  } else {
    RTMAIN_INFO(VORN_LEVEL_ALWAYS, "%s", realTime() ? "Real-time SingleTasking mode." : "Non real-time SingleTasking mode.");
  }
  gOps->executionMainLoop(&context);
}

void reportEnd() {
  const double steps = memRT != nullptr ? *RtShMem_StepCounter(memRT) : 0.0;
  RTMAIN_INFO(VORN_LEVEL_ALWAYS, " [%.f]: Reset", steps);
  // The total is printed only if counting ever started, the subsystem is not paced by its data and
  // the run is not a free simulation. The suffix carries its own space: "1 Overrun detected", "3
  // Overruns detected".
  if (VornNbOverrun != -1 && subSysInfo.typeOfClock != MRATE_CLOCK_OWN && !freeSimulation()) {
    RTMAIN_INFO(VORN_LEVEL_ALWAYS, "\t\tTotal of %d Overrun%sdetected.", VornNbOverrun, VornNbOverrun > 1 ? "s " : " ");
  }
  char text[64];
  const time_t now = std::time(nullptr);
  tm local = {};
  localtime_r(&now, &local);
  // When strftime returns 0 the buffer's content is undefined, so it is emptied before printing.
  if (std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &local) == 0) text[0] = '\0';
  RTMAIN_INFO(VORN_LEVEL_ALWAYS, "\t\t%s", text);
}

}  // namespace

const VornMainLoopOps* VornMainLoop_DefaultOps() { return &kDefaultOps; }

// Null restores the defaults, so gOps is never null. The table is not copied and must stay alive
// as long as it is in use.
void VornMainLoop_SetOps(const VornMainLoopOps* ops) { gOps = ops != nullptr ? ops : &kDefaultOps; }

// Without a model or real-time memory it returns at once, running neither the loop nor the closing
// calls. Otherwise an error during start-up does not end the function early: it is recorded in the
// error status, the remaining steps still run, and startLinks turns it into a stop.
void VornMainLoop(SimStruct** modelRef, VornContStateUpdate updateContinuousStates, VornTaskTimeUpdate taskTimeUpdate,
                  VornNextHit nextHit) {
  RTMAIN_INFO(VORN_LEVEL_DEBUG_ALL, "VornMainLoop()");
  if (modelRef == nullptr || *modelRef == nullptr || memRT == nullptr) {
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "VornMainLoop: no model or no real-time memory");
    return;
  }
  SimStruct* model = *modelRef;
  const double fixedStep = Vorn_rtsiGetFixedStepSize(model);

  startServices();
  CB_VornAfterInit(0.0);
  CB_VornAfterInit(fixedStep);
  // Must precede startLinks, which copies StatusLocal to StatusRequest; set later, the rate factor
  // would be missing from the request.
  setRateFactor(fixedStep);
  startMultirate(fixedStep);
  VornUpdateSkipCount = VornStatusDecimation;
  chooseHighPerformanceMode();
  chooseClock();
  startHostServices(model);
  startLinks();
  setCommunicationRate(fixedStep);
  releaseWatchdog();
  // The loop is still entered after a stop during start-up; this prints the reason first, and the
  // loop's stop pass then stays silent.
  if (VornExecState == VORN_EXEC_STOP) VornPrintStopReport();
  recordSampleTimes(model, fixedStep);

  run(model, updateContinuousStates, taskTimeUpdate, nextHit);

  reportEnd();
  // An atomic store, because the flag lies in the real-time memory that other threads or processes
  // may read. It is set before the closing calls, so it marks the end of the loop and not of the
  // shutdown.
  std::atomic_ref<int32_t>(memRT->loopEnded).store(1);
  VornCloseBeforeUserFunction();
  CB_VornClose(0.0);
  CB_VornClose(fixedStep);
}
