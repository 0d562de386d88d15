// Process start-up (VornInit), in the fixed order of the run time: system-control memory and
// print level, the exchange core, the command line, signals, target checks, run options, CPU
// topology, acquisition and the object framework's sources and parameters, blobs, the host
// interfaces, the ports to the launcher, the host connections, the node registry, the real-time
// memory, and the settings of the execution loop. Each failing step raises its error code and
// returns 1 at once; later steps do not run.
#include "runtime/startup.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exchange/sync_exchanger_manager.h"
#include "hostlink/acq/acq_groups.h"
#include "hostlink/blobs.h"
#include "hostlink/host_clients.h"
#include "hostlink/host_request.h"
#include "hostlink/snapshots.h"
#include "hostlink/node_registry.h"
#include "hostlink/sys_ctrl.h"
#include "hostlink/target_request.h"
#include "infrastructure/entry_points.h"
#include "infrastructure/parameters/ParametersBridge.h"
#include "rtcore/command_line.h"
#include "rtcore/control_process.h"
#include "rtcore/error_state.h"
#include "rtcore/model_glue.h"
#include "rtcore/monitoring.h"
#include "rtcore/node_map.h"
#include "rtcore/print.h"
#include "rtcore/rt_shmem.h"
#include "rtcore/run_options.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "runtime/cpu_topology.h"
#include "runtime/exec_loop.h"
#include "runtime/host_request_handlers.h"
#include "runtime/info_register.h"
#include "runtime/model_step.h"
#include "runtime/monitoring_setup.h"
#include "os/vorn_cpus.h"
#include "os/vorn_file_utils.h"
#include "runtime/signals.h"
#include "runtime/status_merge.h"
#include "os/vorn_sys.h"

void* ModelBaseIOPtr = nullptr;
uint32_t cpuSpeedHz = 1000000000u;
int NUMST = 1;
int FIRST_TID = -1;
int VornHighestCpu = 0;
void* parameterService = nullptr;
pthread_t fireWirePid = {};
pthread_t baseRatePid = {};
int VornSetupDone = 0;
uint16_t hostRequestPort = 0;
uint16_t targetRequestPort = 0;
SysCtrlShm* sysMem = nullptr;
int sysMem_hd = 0;
int memRT_hd = 0;
NodeShMem* VornNodeMem = nullptr;
int VornNodeMem_hd = 0;
VornSem* VornNodeSem = nullptr;
VornSimIcon simIcon = {};

namespace {

constexpr char kSource[] = "VornInit";
constexpr uint32_t kAssumedCpuHz = 1000000000u;

const VornStartupOps kDefaultOps = {
    VornSystemCtrl_Init,
    VornSyncExchangerManager_Initialize,
    getAcquisitionService,
    _set_target_topology,
    VornAcq_Init,
    VornRtModel_InitializeAcquisitionSources,
    VornRtModel_InitializeParameters,
    getParameterService,
    getParameterUpdateCallback,
    VornBlobs_Initialize,
    VornHostRequest_Init,
    VornGetHostRequestPort,
    VornTargetRequest_Init,
    SendPidPorts,
    VornHostRequest_FinishInit,
    VornTargetRequest_FinishInit,
    VornSharedMem_DoExist,
    CreateVornSharedMem,
    CheckVornSharedMem,
    InitVornSharedMem,
    RT_Init,
    VnInitIOAccess,
    VornMonitoring_SyncLogger,
};
const VornStartupOps* gOps = &kDefaultOps;

// What start-up created, for the release after a failure.
struct StartupTrace {
  bool hostRequest;
  bool targetRequest;
  bool nodeEntry;
  bool createdRegistry;  // the registry did not exist and this process created it
};
StartupTrace gTrace = {};

// Raises the error and, when it is the first of the run, keeps the text that replaces the
// table's. Always 1, the result of a failed start-up.
int fail(int code, const char* text = nullptr) {
  const bool first = VornErrorStatus == 0;
  ERROR_STATUS(code, kSource);
  if (first && text != nullptr) VornSetErrorMsg(text);
  return 1;
}

void traceLine(int line) { VORN_INFO(VORN_LEVEL_DEBUG_ALL, "Line %d", line); }

void reportStopBeforeRun() {
  if (nbSubSys <= 1) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Stopping simulation.");
  } else if (VornMaster == 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Received stop simulation request from the Master.");
  } else {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Master requests slave(s) to stop simulation.");
  }
  VornReportError();
}

// Step 3: the model's names and the working directory.
void takeModelNames(SimStruct* model) {
  char* name = Vorn_rtmGetModelName(model);
  std::snprintf(MODEL_NAME, sizeof MODEL_NAME, "%s", name != nullptr ? name : "");
  std::free(name);
  ModelBaseIOPtr = Vorn_rtmGetBlockIO(model);
  originalModelName[0] = '\0';
  FindOriginalModelName(MODEL_NAME, originalModelName);
  // A model name without a subsystem part is its own original name.
  if (originalModelName[0] == '\0') std::snprintf(originalModelName, sizeof originalModelName, "%s", MODEL_NAME);
  if (getcwd(originalModelPath, sizeof originalModelPath) == nullptr) originalModelPath[0] = '\0';
}

// Step 10: VORN_FILE_DESC_MAX. Unset: 4096; "-1", "0" or empty: the system's limit; a positive
// number: that limit. Anything else is not a limit: it leaves the system's limit, with a warning.
void applyFileDescriptorLimit() {
  const char* text = std::getenv("VORN_FILE_DESC_MAX");
  long limit = VORN_FILE_DESC_DEFAULT;
  if (text != nullptr) {
    if (text[0] == '\0' || std::strcmp(text, "-1") == 0 || std::strcmp(text, "0") == 0) return;
    char* end = nullptr;
    errno = 0;
    limit = std::strtol(text, &end, 10);
    while (end != nullptr && (*end == ' ' || *end == '\t')) ++end;
    if (end == text || *end != '\0' || errno != 0 || limit < 1 || limit > INT_MAX) {
      VORN_WARNING(VORN_LEVEL_ALWAYS,
                   "VornInit : VORN_FILE_DESC_MAX (%s) is not a number; the maximum number of file descriptors is "
                   "left as it is",
                   text);
      return;
    }
    VORN_INFO(VORN_LEVEL_ALWAYS, "VornInit : setting maximum number of file descriptors to %d", static_cast<int>(limit));
  }
  rlimit files = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
  VornSys_SetRLimit(RLIMIT_NOFILE, &files);  // a refused limit leaves the system's, as before
}

// Step 24: the host-request interface.
int startHostRequests(const VornRunOptions& options) {
  hostRequestPort = 0;
  std::atomic_ref<uint16_t>(targetRequestPort).store(0);
  std::atomic_ref<uint8_t>(initProc[0]).store(0);
  std::atomic_ref<uint8_t>(initProc[1]).store(0);
  HostRequestSettings settings = {};
  settings.protocolType = VornHostRecvType;
  settings.threadLocation = options.recvInMainThread != 0 ? 0 : 1;
  settings.threadPriority = VornSimulationMode == 0 ? 11 : 12;
  settings.autoRun = VornAutoRunMode;
  settings.extendedTimeout = VornTimeoutExt;
  settings.loopStarted = &initProc[0];
  settings.cpuMHz = cpuSpeedMhz;
  const int result = gOps->hostRequestInit(&settings);
  if (result != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Host request: initialisation error %d", result);
    return fail(29);
  }
  gTrace.hostRequest = true;
  const int port = gOps->getHostRequestPort();
  hostRequestPort = port > 0 && port <= 0xFFFF ? static_cast<uint16_t>(port) : 0;
  return 0;
}

// Step 26: the target-request interface.
int startTargetRequests(const VornRunOptions& options) {
  TargetRequestSettings settings = {};
  settings.sysCtrl = sysMem;
  settings.rtShm = memRT;
  settings.sendPort = &targetRequestPort;
  settings.initProc = &initProc[1];
  settings.protocolType = VornHostSendType;
  settings.hostThreadLocation = options.sendInMainThread != 0 ? 0 : 1;
  settings.fileThreadLocation = options.fileInMainThread != 0 ? 0 : 1;
  settings.threadPriority = VornSimulationMode == 0 ? 10 : 11;
  settings.autoRun = VornAutoRunMode;
  settings.extendedTimeout = VornTimeoutExt;
  settings.cpuMHz = cpuSpeedMhz;
  settings.rtShmAgain = memRT;
  const int result = gOps->targetRequestInit(&settings);
  if (result != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Target request: initialisation error %d", result);
    return fail(28);
  }
  gTrace.targetRequest = true;
  return 0;
}

// Step 31: enter this subsystem in the node registry (created here in auto-run mode).
int enterNodeRegistry() {
  if (VornAutoRunMode != 0 && gOps->sharedMemDoExist() == 0) {
    NodeShMem* created = nullptr;
    int handle = 0;
    const int result = gOps->createSharedMem(&created, &handle, nullptr, VORN_NODE_SHMEM_VERSION);
    if (result != 0) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "VornInit: unable to create CORVANE shared memory (err %d)", result);
      return fail(1);
    }
    // Registration maps the registry again; the creator's mapping is not needed.
    if (created != nullptr) VornSharedMem_Unmap(created, handle);
    gTrace.createdRegistry = true;
  }
  gOps->checkSharedMem();
  const int result = gOps->initSharedMem(&VornNodeMem, &VornNodeEntry, &VornNodeMem_hd, &VornNodeSem);
  if (result != 0 && result != 1) {
    VORN_ERROR(VORN_LEVEL_ALWAYS,
               "VornInit: CORVANE shared memory not found (err %d). An older version of VornD might be running, update "
               "to an earlier version.",
               result);
    // Most often no daemon made the registry: say how to get one.
    if (gOps->sharedMemDoExist() == 0) {
      VORN_ERROR(VORN_LEVEL_ALWAYS,
                 "VornInit: this machine has no node registry: create it with \"vorn_noded create\", or start the "
                 "subsystem with vorn_launcher, or in auto-run mode (VoRnAuToRuN=RECONNECT)");
    }
    VornNodeEntry = nullptr;
    return fail(1);
  }
  gTrace.nodeEntry = VornNodeEntry != nullptr;
  VORN_INFO(VORN_LEVEL_DEBUG_ALL, "VornInit: CORVANE shared memory found and opened");
  return 0;
}

// A second process of the same subsystem (logical node, instance, load) would share and, when it
// ends, remove the memories of the running one: it is refused before it creates any.
int claimSubsystem(NodeShMemEntry* entry, const char* name) {
  const int32_t instance = static_cast<int32_t>(VornInstanceId);
  const int32_t load = static_cast<int32_t>(VornLoadId);
  if (VornNodeMem == nullptr) {
    entry->logicalNode = VornLogicalNode;
    entry->runInstanceId = instance;
    entry->loadId = load;
    std::snprintf(entry->subsystemName, sizeof entry->subsystemName, "%s", name);
    return 0;
  }
  int32_t holder = 0;
  const int claimed =
      VornSharedMem_ClaimSubsystem(VornNodeMem, VornNodeMem_hd, entry, VornLogicalNode, instance, load, name, &holder);
  if (claimed == 0) return 0;
  char text[256];
  if (claimed == 1) {
    std::snprintf(text, sizeof text,
                  "Subsystem %s of logical node %d (instance %d, load %d) already runs on this node in process %d",
                  name, VornLogicalNode, instance, load, static_cast<int>(holder));
  } else {
    std::snprintf(text, sizeof text, "The CORVANE shared memory stayed locked while logical node %d was entered",
                  VornLogicalNode);
  }
  VORN_ERROR(VORN_LEVEL_ALWAYS, "VornInit: %s; this one is not started.", text);
  return fail(2, text);
}

// Step 32: the fields of the entry that start-up owns. The two initialisation bytes are the
// loop-started flag and the companion check.
int fillNodeEntry() {
  char subsystem[VORN_NAME_BUFFER_SIZE];
  const char* name = FindSubSysName(MODEL_NAME, VornMaster, subsystem);
  if (VornNodeEntry == nullptr) return 0;
  NodeShMemEntry* entry = VornNodeEntry;
  entry->targetRequestPort = std::atomic_ref<uint16_t>(targetRequestPort).load();
  entry->hostRequestPort = hostRequestPort;
  entry->loopStarted = std::atomic_ref<uint8_t>(initProc[0]).load();
  entry->checkCompanion = std::atomic_ref<uint8_t>(initProc[1]).load();
  entry->companionPid = 0;
  entry->zero12 = 0;
  entry->simulationMode = argVornSimMode;
  entry->instanceId = VornAutoRunMode != 0 ? 0 : static_cast<int32_t>(VornInstanceId);
  if (name == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Error building subsystemName");
    return 1;
  }
  return claimSubsystem(entry, name);
}

// Step 33: the real-time memory and its watchdog; the step counter starts at 0.
int createRealTimeMemory() {
  char name[VORN_PATH_SIZE + 64];
  std::snprintf(name, sizeof name, "%s_%s_%d", "RT", MODEL_NAME, static_cast<int>(getpid()));
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "RT_mem_name = %s", name);
  gOps->rtInit(name, &memRT, &memRT_hd);
  if (memRT == nullptr) {
    // Without the memory there is no step counter to run on; RT_Init has raised the error.
    if (VornErrorStatus == 0) ERROR_STATUS(1, kSource);
    VornReportError();
    return 1;
  }
  double* counter = RtShMem_StepCounter(memRT);
  *counter = 0.0;
  VornActualStep_Point(counter);
  return 0;
}

// Step 36: the settings of the execution loop.
void applyExecutionSettings(const VornRunOptions& options) {
  modelStopTime = options.stopTime;
  modelPauseTime = options.pauseTime;
  if (VornNodeEntry != nullptr && VornNodeEntry->inUse != 1) {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "2- VornInit: subsystem %s is no longer active.", MODEL_NAME);
  }
  statusSnapshot = statusParam = statusBlobs = statusProbe = 0;
  probeNbSubsysToWait = INT_MAX;
  snapshotEnabled = options.snapshotEnabled;

  VornStopOnOverrun = options.stopOnOverrun;
  VornDelayStopPauseOnOverrun = options.delayStopPauseOnOverrun;
  VornOnOverrunAction = static_cast<uint8_t>(options.onOverrunAction);
  gNbStepWithoutOverruns = options.nbStepWithoutOverruns;
  std::free(Overrun);
  Overrun = nullptr;
  if (VornStopOnOverrun > 0) {
    Overrun = static_cast<VornOverrunRecord*>(std::calloc(static_cast<size_t>(VornStopOnOverrun), sizeof *Overrun));
    if (Overrun == nullptr) {
      VORN_WARNING(VORN_LEVEL_ALWAYS, "VornInit: no memory for the list of %d overruns; their steps are not kept",
                   VornStopOnOverrun);
    }
  }
  timing_outp = options.timingOutput != 0 ? 1 : 0;
  // Without the I/O privilege the first write to the port would kill the process.
  if (timing_outp != 0 && gOps->initIOAccess() != 0) {
    timing_outp = 0;
    VORN_WARNING(VORN_LEVEL_ALWAYS,
                 "VornInit: no access to I/O port 0x378 (the I/O privilege cannot be raised); TIMING_OUTP is ignored "
                 "and no timing pulses are written");
  }
  VnKeepIOPrivilege(timing_outp);
  callAcq = static_cast<uint8_t>(options.callAcq);
  gPauseSleepMs = options.pauseSleepMs;
}

// Step 37: single-tasking runs everything on this thread; multitasking threads only in real time.
void chooseThreadingMode() {
  fireWirePid = pthread_self();
  baseRatePid = pthread_self();
  if (FIRST_TID == -1) {
    VornMultiThreadMode = 0;
    VornMultiTaskingMode = 0;
    return;
  }
  VornMultiTaskingMode = 1;
  VornMultiThreadMode = VornSimulationMode == 0 ? 1 : 0;
}

// Step 39: with several CPUs the main thread runs on the CPU assigned to this subsystem.
void bindMainThread() {
  if (VornNumCpus <= 1 && VornHighestCpu <= 0) return;
  const int index = _indexAssignedToPhysNode;
  if (index < 0 || index >= 65) return;
  const int cpu = _assignedCpuMap[index];
  if (cpu < 0 || cpu >= 64) return;  // no CPU assigned to this subsystem
  const unsigned long mask = 1ul << cpu;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  const int error = pthread_setaffinity_np(pthread_self(), sizeof set, &set);
  if (error == 0) {
    VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Assigned main thread to CPU %u (mask 0x%lx)", static_cast<unsigned>(cpu), mask);
  } else {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "Could not assign main thread to CPU %u (mask 0x%lx, error %d %s)",
                 static_cast<unsigned>(cpu), mask, error, std::strerror(error));
  }
}

// A registry this process created and never entered is removed again while nobody uses it.
void removeEmptyRegistry() {
  NodeShMem* memory = nullptr;
  int handle = 0;
  if (VornSharedMem_Open(&memory, &handle, nullptr) != 0) return;
  const bool empty = memory->count <= 0;
  VornSharedMem_Unmap(memory, handle);
  if (empty) VornSharedMem_Remove();
}

}  // namespace

void dravikstructInit() { dravikstruct = 1; }

const VornStartupOps* VornStartup_DefaultOps() { return &kDefaultOps; }

void VornStartup_SetOps(const VornStartupOps* ops) { gOps = ops != nullptr ? ops : &kDefaultOps; }

// ---- The start-up steps, in their order ----
// Each returns 0 to go on, or what VornInit returns (1 once the error is raised); VornInit
// releases what they hold on every path.

namespace {

struct StartupRun {
  SimStruct* model;
  int argc;
  char** argv;
  int numSampleTimes;
  int firstTaskId;
  uint8_t release;
  bool speedKnown;
  char* blockError;  // the model's error at entry, reported once the host is connected
  VornRunOptions options;
};

// 1-4: the model record, its names, the CPU's speed.
int startModel(StartupRun& run) {
  pRtModel = run.model;
  dravikstruct = 1;
  if (const char* text = Vorn_rtmGetErrorStatus(run.model)) run.blockError = strdup(text);
  VornStatus_Init();
  takeModelNames(run.model);
  uint32_t hz = 0;
  GetCpuSpeedHz(&hz);
  run.speedKnown = hz != 0;
  if (!run.speedKnown) hz = kAssumedCpuHz;
  cpuSpeedHz = hz;
  cpuSpeedMhz = static_cast<int>(hz / 1000000u);
  return 0;
}

// 5-7: the system-control memory, the sync exchanger manager, the acquisition service.
int startSystemControl(StartupRun&) {
  char sysName[VORN_PATH_SIZE + 64];
  std::snprintf(sysName, sizeof sysName, "%s_%s_%d", "VN_TR_SYS", MODEL_NAME, static_cast<int>(getpid()));
  const int sysResult = gOps->systemCtrlInit(sysName, &sysMem, &sysMem_hd, cpuSpeedMhz);
  if (sysResult != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornInit: the system-control shared memory %s cannot be set up (error %d)", sysName,
               sysResult);
    return fail(1, "Cannot set up the system-control shared memory");
  }
  traceLine(__LINE__);
  if (gOps->exchangeInitialize() != 0) return fail(24, "Unable to access the sync exchanger manager");
  acquisitionService = gOps->getAcquisitionService();
  if (acquisitionService == nullptr) return fail(24, "Unable to access the acquisition service");
  return 0;
}

// 8: the command line.
int startArguments(StartupRun& run) { return _parse_args(run.argc, run.argv) == 1 ? 1 : 0; }

// 9-14: the sample times, the signals, the CPUs, the target's description, the simulation mode.
int startMachine(StartupRun& run) {
  NUMST = run.numSampleTimes;
  FIRST_TID = run.firstTaskId;
  VornSetSignalHandlers();
  VornNumCpus = VnGetNumCpus();
  VornHighestCpu = VnHighestCpuNum();
  VnWarnFoldedCpus(VnHighestSystemCpuNum());
  char version[sizeof(DravikVersionInfo)];
  GetDravikVersionInfo(version);
  _print_target_info(run.speedKnown ? 1 : 0, run.release, version);
  _check_disk_space();
  applyFileDescriptorLimit();
  subSysSampleTime = Vorn_rtsiGetFixedStepSize(run.model);
  nbSubSys = VnGetNumSubSys();
  logNodeMax = VnGetRealTimeLogNodeMax();
  _set_simulation_mode();
  if (gOps->setTargetTopology(VornHighestCpu) == 1) VornDisableInt = 0;
  _set_debug_flag();
  traceLine(__LINE__);
  return 0;
}

// 15: paused, with the list of sample times.
int startPaused(StartupRun&) {
  VornStatus_Set(StatusLocal, VORN_STATUS_STATE, VORN_STATE_PAUSE);
  VornStatus_Set(StatusRequest, VORN_STATUS_STATE, VORN_STATE_NONE);
  VornExecState = VORN_EXEC_PAUSED;
  VornSwitchState = VORN_EXEC_PAUSED;
  std::free(sampleTimeInterval);
  sampleTimeInterval = static_cast<double*>(std::calloc(static_cast<size_t>(NUMST > 0 ? NUMST : 0) + 1, sizeof(double)));
  if (sampleTimeInterval == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornInit: error allocating the list of %d sample times", NUMST);
    return fail(23);
  }
  return 0;
}

// 16-21: acquisition, its sources, the parameters and their services.
int startServices(StartupRun& run) {
  _set_auto_run_mode();
  _set_monitoring_mode();
  VORN_INFO(VORN_LEVEL_DEBUG_ALL, "VornAcq_Init()");
  if (gOps->acqInit(&probeCtrlParam) != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Error starting acquisition process");
    return fail(2);
  }
  if (gOps->initializeAcquisitionSources(ModelBaseIOPtr) != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Error creating acquisition sources");
    return fail(24, "Error creating acquisition sources");
  }
  if (gOps->initializeParameters(Vorn_rtmGetDefaultParam(run.model)) != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Error creating parameters");
    return fail(24, "Error creating parameters");
  }
  acquisitionService = gOps->getAcquisitionService();
  if (acquisitionService == nullptr) return fail(24, "Unable to access the acquisition service");
  parameterService = gOps->getParameterService();
  parameterServiceCallback = gOps->getParameterUpdateCallback();
  if (parameterService == nullptr) return fail(24, "Unable to access the parameter service");
  traceLine(__LINE__);
  return 0;
}

// 22-23: the monitoring controller and the blobs.
int startMonitoringAndBlobs(StartupRun&) {
  if (pMonLogger != nullptr && probeCtrlParam != nullptr) {
    // The monitoring controller is the monitoring group's request record.
    pMonLogger->monitoringControl = static_cast<AcqGroupRequest*>(probeCtrlParam) + VORN_ACQ_MONITORING_GROUP;
  }
  if (gOps->blobsInitialize() != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Error initializing blobs control");
    return fail(23);
  }
  return 0;
}

// 24-30: the host interfaces, the ports to the launcher, the host connections; an error raised
// earlier without returning reaches the host once it is connected.
int startHostLink(StartupRun& run) {
  VornRunOptions_Read(&run.options, 0);
  if (startHostRequests(run.options) != 0 || startTargetRequests(run.options) != 0) return 1;
  traceLine(__LINE__);
  tmpCtrlSock = gOps->sendPidPorts(static_cast<int>(getpid()), 0, 0, &hostRequestPort, &targetRequestPort, run.argv[7]);
  if (gOps->hostRequestFinishInit() == 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "RECV: error connecting to host");
    return fail(29);
  }
  if (gOps->targetRequestFinishInit() == 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "SEND: error connecting to host");
    return fail(28);
  }
  traceLine(__LINE__);
  if (VornErrorStatus != 0) {
    reportStopBeforeRun();
    return 1;
  }
  return 0;
}

// 31-36: the node registry, the real-time memory, the run options with their messages.
int startRealTimeMemory(StartupRun& run) {
  if (enterNodeRegistry() != 0 || fillNodeEntry() != 0 || createRealTimeMemory() != 0) return 1;
  traceLine(__LINE__);
  VornRunOptions_Read(&run.options, 1);
  memRT->defaultMedium = static_cast<uint16_t>(run.options.linkType);
  sendStateFirst = 1;
  if (nbSubSys > 1) {
    VORN_INFO(VORN_LEVEL_DEBUG_INIT, "State and status will be send first.");
    VORN_INFO(VORN_LEVEL_ALWAYS, "A Unit delay is applied on status exchange.");
  }
  VornCalculationStep = subSysSampleTime;
  memRT->calculationStep = subSysSampleTime;
  applyExecutionSettings(run.options);
  traceLine(__LINE__);
  return 0;
}

// 37-42: the threading mode, the main thread's CPU, the prints; a block that failed while the
// model was built stops the run at its first pass.
int startThreads(StartupRun& run) {
  chooseThreadingMode();
  VornSetMessagePrecisionFactor();
  bindMainThread();
  simIcon = {0, nbSubSys};
  VornEnableDisablePrintf(run.release);
  gOps->monitoringSyncLogger();
  if (run.blockError != nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Block error detected : '%s'", run.blockError);
    ERROR_STATUS(46, kSource);
  }
  return 0;
}

using StartupStep = int (*)(StartupRun&);
constexpr StartupStep kStartupSteps[] = {
    startModel,    startSystemControl, startArguments,          startMachine,  startPaused,
    startServices, startMonitoringAndBlobs, startHostLink, startRealTimeMemory, startThreads,
};

}  // namespace

int VornInit(int argc, char** argv, SimStruct** modelRef, int numSampleTimes, int firstTaskId, uint8_t release,
             int unused) {
  (void)unused;
  gTrace = {};
  VornSetupDone = 0;
  if (modelRef == nullptr || *modelRef == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornInit: no model record");
    return fail(2);
  }
  StartupRun run{};
  run.model = *modelRef;
  run.argc = argc;
  run.argv = argv;
  run.numSampleTimes = numSampleTimes;
  run.firstTaskId = firstTaskId;
  run.release = release;
  int result = 0;
  for (const StartupStep step : kStartupSteps) {
    result = step(run);
    if (result != 0) break;
  }
  std::free(run.blockError);  // the one release, whichever step ended the start-up
  if (result != 0) return result;

  // 43-44
  VornInitInfoRegister(VornLogicalNode);
  VornSetupDone = 1;
  VORN_INFO(VORN_LEVEL_DEBUG_ALL, "Exiting from VornInit function. User block(s) will be called.");
  return 0;
}

void VornInit_ReleaseOnFailure() {
  if (gTrace.hostRequest) VornHostRequest_Close();
  if (gTrace.targetRequest) VornTargetRequest_Close();
  gTrace.hostRequest = gTrace.targetRequest = false;
  if (tmpCtrlSock > 0) {
    VornSys_Close(tmpCtrlSock);
    tmpCtrlSock = 0;
  }
  if (gTrace.nodeEntry) CloseVornSharedMem(static_cast<int>(getpid()), 0, 0);
  if (gTrace.createdRegistry && !gTrace.nodeEntry) removeEmptyRegistry();
  gTrace.nodeEntry = gTrace.createdRegistry = false;
  if (VornNodeMem != nullptr) VornSharedMem_Unmap(VornNodeMem, VornNodeMem_hd);
  VornNodeMem = nullptr;
  VornNodeMem_hd = 0;
  VornNodeEntry = nullptr;
  if (memRT != nullptr) RT_Stop(&memRT, &memRT_hd);
  if (sysMem != nullptr) VornSystemCtrl_Stop(&sysMem, &sysMem_hd);
}
