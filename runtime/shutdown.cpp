// Shutdown in its fixed order, and the system-log dump of a failed start-up.
#include "runtime/shutdown.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostlink/acq/acq_groups.h"
#include "hostlink/blobs.h"
#include "hostlink/host_request.h"
#include "hostlink/snapshots.h"
#include "hostlink/node_registry.h"
#include "hostlink/sys_ctrl.h"
#include "hostlink/target_request.h"
#include "links/commrt.h"
#include "rtcore/child_registry.h"
#include "rtcore/command_line.h"
#include "rtcore/control_process.h"
#include "rtcore/error_state.h"
#include "rtcore/node_map.h"
#include "rtcore/rt_shmem.h"
#include "rtcore/rtmain_print.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "runtime/exec_loop.h"
#include "runtime/host_request_handlers.h"
#include "runtime/info_register.h"
#include "runtime/main_loop.h"
#include "runtime/model_step.h"
#include "runtime/multirate.h"
#include "os/vorn_comm_util.h"
#include "platform/base/vorn_clock.h"
#include "runtime/monitoring_analyzer.h"
#include "runtime/signals.h"
#include "runtime/startup.h"
#include "runtime/sync_os.h"
#include "os/vorn_sys.h"

namespace {

constexpr int kShutdownNotification = 15;
constexpr int kModelStopNotification = 14;
constexpr int kDumpSettleMs = 10;

const VornShutdownOps kDefaultOps = {
    VornMonitoring_DisplayBuffer,
    VornSystemCtrl_Feedback,
    VornSystemCtrl_Notify,
    VornFreeInfoRegister,
    VornSubSysRateClose,
    PrintOverrunMsg,
    VornParameter_Close,
    CommRtClose,
    VornMonitoring_CloseLogger,
    VornBlobs_Close,
    VornAcq_CloseAll,
    VornTargetRequest_Handle,
    VornHostRequest_Close,
    VornTargetRequest_Close,
    CloseVornSharedMem,
    RT_Stop,
    VornSystemCtrl_Stop,
};
const VornShutdownOps* gOps = &kDefaultOps;

// Step 4: the reset feedback, the model's stop, or any other end.
void tellHostHowTheRunEnded(int32_t state) {
  if (state == VORN_EXEC_RESET) {
    // The reset a host asked for keeps its request id, so the host can match the feedback.
    const uint16_t requestId = gLastSysCmd.command == VORN_SYS_RESET ? gLastSysCmd.requestId : 0;
    gLastSysCmd = {static_cast<uint16_t>(VORN_SYS_RESET), 0, requestId};
    gSysFeedbackSent = 0;
    gOps->systemFeedback(nullptr);
    return;
  }
  if (state == VORN_EXEC_MODEL_STOP) {
    gOps->systemNotify(kModelStopNotification, 0, nullptr, 1);
    return;
  }
  const pid_t watchdog = VornChildren_Watchdog();
  if (state != VORN_EXEC_STOP && watchdog != 0 && pidChildDied.load() == watchdog && VornSetupDone != 0) {
    RTMAIN_WARNING(VORN_LEVEL_ALWAYS, "Model state (%d) not expected", state);
  }
  gOps->systemNotify(kShutdownNotification, 0, nullptr, 1);
}

// Step 6: the boss of the machine removes the multirate memory; another subsystem unmaps it and
// removes it only when its creator died without doing so.
void closeMultirate() {
  MRateShMem* memory = VornMRateMemMapping;
  if (IsBossOfMachine(VornLogicalNode) != 0) {
    gOps->subSysRateClose(VornMRateMemName, &memory, &VornMRateMem_hd);
  } else if (memory != nullptr) {
    VornSubSysRateClose(VornMRateMemName, &memory, &VornMRateMem_hd);
  }
  VornMRateMemMapping = nullptr;
  VornMRateMem = nullptr;
}

// Step 12: send what is still queued for the host (the last frames and prints), bounded.
void drainTargetRequests() {
  const uint64_t deadline = VornClock_NowNs() + static_cast<uint64_t>(VORN_CLOSE_DRAIN_TIMEOUT_MS) * 1000000u;
  for (;;) {
    const int result = gOps->targetRequestHandle(-1, nullptr);
    if (result != 0 && result != 11 && result != 16) return;
    if (VornClock_NowNs() >= deadline) {
      RTMAIN_WARNING(VORN_LEVEL_ALWAYS, "VornClose: requests for the host still pending after %d ms; not sent",
                     VORN_CLOSE_DRAIN_TIMEOUT_MS);
      return;
    }
    if (result == 16) VornClock_SleepMs(VORN_CLOSE_BUSY_SLEEP_MS);
  }
}

// The step counter goes with the real-time memory: later prints read a copy of its last value.
double gFinalStep = 0.0;
void keepStepCount() {
  gFinalStep = VornActualStep_Count();
  VornActualStep_Point(&gFinalStep);
}

void leaveNodeRegistry() {
  gOps->closeSharedMem(static_cast<int>(getpid()), 0, 0);
  if (VornNodeMem != nullptr) VornSharedMem_Unmap(VornNodeMem, VornNodeMem_hd);
  VornNodeMem = nullptr;
  VornNodeMem_hd = 0;
  VornNodeEntry = nullptr;
  VornNodeSem = nullptr;
}

}  // namespace

const VornShutdownOps* VornShutdown_DefaultOps() { return &kDefaultOps; }

void VornShutdown_SetOps(const VornShutdownOps* ops) { gOps = ops != nullptr ? ops : &kDefaultOps; }

void VornCloseBeforeUserFunction() {
  RTMAIN_INFO(VORN_LEVEL_DEBUG_ALL, "VornCloseBeforeUserFunction()");
  if (VornSyncOS != 0 && subSysInfo.typeOfClock == MRATE_CLOCK_BOSS && sync_OS_ld != nullptr) {
    VornClose_sync_OS(sync_OS_ld);
  }
}

int VornClose(SimStruct** model) {
  (void)model;
  RTMAIN_INFO(VORN_LEVEL_DEBUG_ALL, "VornClose()");                  // 1
  if (pMonLogger != nullptr && pMonLogger->displayOnReset != 0) {   // 2
    gOps->monitoringDisplayBuffer(pMonLogger);
  }
  const int32_t state = VornExecState;                               // 3
  VornExecState = VORN_EXEC_RESET;
  tellHostHowTheRunEnded(state);                                     // 4
  gOps->freeInfoRegister();                                          // 5
  closeMultirate();                                                  // 6
  if (VornSimulationMode == 0 && subSysInfo.typeOfClock == MRATE_CLOCK_BOSS) {  // 7
    RTMAIN_INFO(VORN_LEVEL_DEBUG_ALL, "PrintOverrunMsg()");
    gOps->printOverrunMsg();
  }
  RTMAIN_INFO(VORN_LEVEL_DEBUG_ALL, "VornParameter_Close()");        // 8
  gOps->parameterClose();
  // The services go with the process root, which main releases before this close: a step after
  // it (a new run in this process) must reach none of them.
  parameterService = nullptr;
  parameterServiceCallback = nullptr;
  RTMAIN_INFO(VORN_LEVEL_DEBUG_ALL, "CommRtClose()");                // 9
  gOps->commRtClose();
  std::free(sampleTimeInterval);                                     // 10
  sampleTimeInterval = nullptr;
  nbSampleTime = 0;
  std::free(Overrun);
  Overrun = nullptr;
  gOps->monitoringCloseLogger();                                     // 11
  gOps->blobsClose();
  gOps->acqCloseAll();
  acquisitionService = nullptr;
  drainTargetRequests();                                             // 12
  gOps->hostRequestClose();                                          // 13
  gOps->targetRequestClose();
  // The snapshot's client and image lie in the system-control memory released below: a snapshot
  // asked after the close must find none rather than write into a mapping that is gone.
  VornSnapshot_Close();
  leaveNodeRegistry();                                               // 14
  keepStepCount();
  gOps->rtStop(&memRT, &memRT_hd);                                   // 15
  memRT = nullptr;
  gOps->systemCtrlStop(&sysMem, &sysMem_hd);                         // 16
  sysMem = nullptr;
  if (tmpCtrlSock > 0) {
    VornSys_Close(tmpCtrlSock);
    tmpCtrlSock = 0;
  }
  return 0;                                                          // 17
}

void VornSysLogDump() {
  SysCtrlShm* memory = sysMem;
  if (memory == nullptr) return;
  VornClock_SleepMs(kDumpSettleMs);  // the prints of the failing start-up reach the queue
  char name[VORN_MODEL_NAME_SIZE + 8];
  std::snprintf(name, sizeof name, "%s%s", MODEL_NAME, ".dump");
  const int fd = VornSys_Open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  FILE* file = fdopen(fd, "w");
  if (file == nullptr) {
    VornSys_Close(fd);
    return;
  }

  const int slots = VornSystemCtrl_SlotCount(memory);
  const int32_t released = std::atomic_ref<int32_t>(memory->frameControl.releasedCount).load();
  const int32_t taken = std::atomic_ref<int32_t>(memory->frameControl.takenCount).load();
  int queued = slots - VornSystemCtrl_CountsApart(released, taken);
  if (queued < 0) queued = 0;
  if (queued > slots) queued = slots;
  std::atomic_ref<int32_t> readSlot(memory->readSlot);
  int slot = readSlot.load();
  if (slot < 0 || slot >= slots) slot = 0;
  for (int n = 0; n < queued; ++n) {
    SysMsgHeader* head = VornSystemCtrl_SlotHeader(memory, slot);
    // A slot claimed but still being written (by a thread that goes on past the failure) holds
    // no whole line yet: its ready byte, stored last, tells.
    const bool ready = std::atomic_ref<uint8_t>(head->ready).load(std::memory_order_acquire) != 0;
    const int32_t length = ready ? head->head.dataLength : 0;
    if (ready && head->head.command == VORN_SYSMSG_PRINT && length > 0) {
      // The stored length counts the text's zero; never read past the slot.
      size_t bytes = static_cast<size_t>(length < VORN_SYS_TEXT_MAX ? length : VORN_SYS_TEXT_MAX);
      const char* text = reinterpret_cast<const char*>(VornSystemCtrl_Slot(memory, slot)) + VORN_MSG_STORED_HEADER_SIZE;
      bytes = ::strnlen(text, bytes);
      std::fwrite(text, 1, bytes, file);
    }
    slot = slot + 1 < slots ? slot + 1 : 0;
    readSlot.store(slot);
  }
  std::fclose(file);
}
