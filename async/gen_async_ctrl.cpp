// sfun_gen_async_ctrl: the block that owns one asynchronous process and the region its send and
// receive blocks share with it. It follows the model's steps, pauses, resumes and resets; at the
// end it tells the process, waits for it and removes the region only once the process is gone.
#include "async/gen_async_ctrl.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "async/async_params.h"
#include "async/async_process.h"
#include "async/async_registry.h"
#include "async/async_sfunctions.h"
#include "async/async_shm.h"
#include "runtime/callbacks.h"
#include "rtcore/child_registry.h"
#include "rtcore/error_state.h"
#include "rtcore/node_map.h"
#include "rtcore/print.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_comm_util.h"
#include "os/vorn_sys.h"

// Shared by all controllers, so each of them stamps its steps with the time read through the one
// initialised last.
SimStruct* GenAsyncCtrlS = nullptr;
// Every initialisation starts by setting this to 0, so it speaks for the latest controller only.
// mdlTerminate goes by the initError of the record itself.
int init_error = 0;

namespace {

// The fixed parameters are 0 to 26; whatever follows from index 27 on is read as extra parameters.
constexpr int_T kParams = 27;
constexpr int kErrorConfiguration = 42;
constexpr int kDefaultCloseLoops = 40;
constexpr int kCloseWaitMs = 100;
constexpr const char* kSource = "sfun_gen_async_ctrl";
constexpr const char* kShellName = "RedHawk";

// Together the rows cover each fixed parameter once: 0, 1 to 12, 13 to 24, 25 and 26. A new row
// must keep that true, and kParams has to follow.
const AsyncParamField kCtrlParams[] = {
    {0, 1, AsyncParam::IdByte, offsetof(AsyncCtrlBlock, ctrlId), 0},
    {25, 1, AsyncParam::String, offsetof(AsyncCtrlBlock, exePath), ASYNC_EXE_PATH_SIZE},
    {26, 1, AsyncParam::Int32, offsetof(AsyncCtrlBlock, intParam), 0},
    {1, 12, AsyncParam::Real, offsetof(AsyncCtrlBlock, floatParams), sizeof(double)},
    {13, 12, AsyncParam::String, offsetof(AsyncCtrlBlock, stringParams), ASYNC_STRING_SIZE},
};

AsyncCtrlBlock* recordOf(SimStruct* S) { return static_cast<AsyncCtrlBlock*>(ssGetPWork(S)[0]); }

// Follows the shell's convention: an exit with 3 gives 3, and an end by signal 9 gives 128 + 9 =
// 137.
int exitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Alive means not yet reaped: an ended child never counts, whatever /proc still shows.
bool processAlive(const AsyncCtrlBlock* controller) {
  // The poll gives 1 for an ended child, 0 for a running one and a negative number for one that is
  // not listed. Only the last case falls back to looking the process up by its id.
  int listed = VornChildren_Poll(controller->pid, nullptr);
  if (listed < 0) return testOneProc(controller->pid) != 0;
  return listed == 0;
}

// Clearing both pointers turns later state, timing and stamp writes into no-ops and makes a second
// call return early.
void closeRegion(AsyncCtrlBlock* controller) {
  VORN_INFO(VORN_LEVEL_DEBUG_ALL, "Cleaning Asynchronous shared memory");
  if (controller->shmBase == nullptr) return;
  VornCloseMemory(controller->shmName, controller->shmBase, static_cast<size_t>(controller->shmSize));
  controller->shmBase = nullptr;
  controller->ctrlArea = nullptr;
}

void mdlInitializeSizes(SimStruct* S) {
  if (!AsyncSfun_CheckParams(S, kParams, "Too few parameters provided, expects at least 27 parameters.")) return;
  ssSetNumInputPorts(S, 0);
  ssSetNumOutputPorts(S, 0);
  AsyncSfun_DeclareCommonSizes(S);
}

void mdlInitializeSampleTimes(SimStruct* S) {
  // Continuous but fixed in minor steps: the block runs at each major step and not at the solver's
  // intermediate ones, so the state is written once per step.
  ssSetSampleTime(S, 0, CONTINUOUS_SAMPLE_TIME);
  ssSetOffsetTime(S, 0, FIXED_IN_MINOR_STEP_OFFSET);
}

void mdlInitializeConditions(SimStruct* S) {
  if (dravikstruct == 0) return;
  // The zeroed record gives the region pointers, the process handle and the flags their starting
  // values. The pid cannot rely on that, because the close recognises "no process" by -1.
  auto* controller = static_cast<AsyncCtrlBlock*>(std::calloc(1, sizeof(AsyncCtrlBlock)));
  if (controller == nullptr) return;
  ssGetPWork(S)[0] = controller;
  AsyncParams_Decode(S, controller, kCtrlParams, std::size(kCtrlParams));
  controller->extraParams = AsyncParams_Extras(S, kParams, &controller->extraCount);
  controller->pid = -1;
  controller->shmHandle = -1;
  GenAsyncCtrlS = S;
  init_error = 0;
  if (VornInit_GenAsync_Ctrl(controller) == -1) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VnGenAsyncCtrl block: Initialization ERROR");
    ERROR_STATUS(kErrorConfiguration, kSource);
    // The record is kept after a failure so that mdlTerminate can free it. The flag on it makes
    // mdlTerminate skip the close, as no region was created for it.
    init_error = 1;
    controller->initError = 1;
  }
}

void mdlOutputs(SimStruct* S, int_T tid) {
  (void)tid;
  AsyncCtrlBlock* controller = recordOf(S);
  if (controller != nullptr) AsyncShm_WriteState(controller);
}

// The close uses the record's path, names and pointers, so it has to finish before anything is
// freed.
void mdlTerminate(SimStruct* S) {
  AsyncCtrlBlock* controller = recordOf(S);
  if (controller == nullptr) return;
  if (controller->initError == 0) {
    AsyncShm_WriteState(controller);
    VornClose_GenAsync_Ctrl(controller);
  }
  std::free(controller->extraParams);
  std::free(controller);
  ssGetPWork(S)[0] = nullptr;
  // A controller initialised later may own the pointer by now. Only the block's own entry is
  // cleared, so that CB_PreExecute does not read the time through a block that has ended.
  if (GenAsyncCtrlS == S) GenAsyncCtrlS = nullptr;
}

}  // namespace

void sfun_gen_async_ctrl(SimStruct* S) {
  AsyncSfun_Install(S, mdlInitializeSizes, mdlInitializeSampleTimes, mdlInitializeConditions, mdlOutputs, mdlTerminate);
}

// The id is claimed before any callback is registered: a refused record must not be reachable from
// callbacks.
int VornInit_GenAsync_Ctrl(AsyncCtrlBlock* controller) {
  int result = AddAsyncCtrl(controller->ctrlId);
  if (result == -1) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "GenAsyncCtrl: A Controller with ID %d already exist", controller->ctrlId);
    return -1;
  }
  if (result != 0) return -1;
  // Priority 2 creates the region, the blocks attach at 3 and the launch follows at 4, so the
  // process finds every area filled in when it starts.
  Register_CB_Init(controller, CB_AfterInit_GenAsync_Ctrl, 2, 0.0);
  Register_CB_Init(controller, CB_AfterInit_GenAsyncSpawnExe, 4, 0.0);
  Register_CB_FromPause(controller, CB_FromPause);
  Register_CB_Pause(controller, CB_Pause);
  Register_CB_PreReset(controller, CB_PreReset);
  Register_CB_PreExecute(controller, CB_PreExecute, 1, 0.0);
  // A refused path does not fail the initialisation. The region is still created and the blocks
  // work on it, but the spawn callback starts nothing.
  controller->pathRefused = AsyncCtrl_ExpandPath(controller->exePath, sizeof controller->exePath) != 0 ? 1 : 0;
  return 0;
}

// Passes the region's name, its size in decimal and the system name as the process's three
// arguments. The pid stays -1 on every way out except a successful launch, and startByHand then
// tells the close whether somebody may have started the process by hand.
void CB_AfterInit_GenAsyncSpawnExe(void* record) {
  auto* controller = static_cast<AsyncCtrlBlock*>(record);
  char sizeText[16];
  std::snprintf(sizeText, sizeof sizeText, "%d", controller->shmSize);
  char systemName[VORN_MODEL_NAME_SIZE + 32];
  std::snprintf(systemName, sizeof systemName, "%s_%s_%d", "VN_TR_SYS", MODEL_NAME, static_cast<int>(getpid()));
  char debugName[32];
  std::snprintf(debugName, sizeof debugName, "ASYNC_CTRL%d_DEBUG", controller->ctrlId);
  controller->pid = -1;
  const char* debug = std::getenv(debugName);
  if (controller->pathRefused != 0) return;  // a path too long was refused at initialisation
  // startByHand stays 0 here, so the close removes the region at once.
  if (VornSys_Access(controller->exePath, F_OK) != 0) {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "Asynchronous process executable (%s) not found. It will not be started.",
                 controller->exePath);
    return;
  }
  if (debug != nullptr) {
    char value[64];
    // Works on a copy because strupr changes its argument, which would otherwise alter the
    // environment. "manual" and "Manual" match too.
    std::snprintf(value, sizeof value, "%s", debug);
    if (std::strcmp(strupr(value), "MANUAL") == 0) {
      controller->startByHand = 1;
      VORN_WARNING(VORN_LEVEL_ALWAYS,
                   "The asynchronous process '%s' was not started. You should start it manually\n"
                   "          by entering the following command in a %s shell: \n\n          %s %s %s %s\n",
                   controller->exePath, kShellName, controller->exePath, controller->shmName, sizeText, systemName);
    }
    return;
  }
  int pid = -1;
  int error = launchProcess(controller->exePath, controller->shmName, sizeText, systemName, &controller->process, &pid);
  if (error != 0) {
    // The message below invites the user to start the process, so the close must leave the region
    // in place.
    controller->startByHand = 1;
    VORN_ERROR(VORN_LEVEL_ALWAYS,
               "Cannot launch asynchronous application '%s'\n    error: %s\nYou can start it manually by entering the "
               "following command:\n    %s %s %s %s",
               controller->exePath, std::strerror(error), controller->exePath, controller->shmName, sizeText,
               systemName);
    return;
  }
  controller->pid = pid;
  VORN_INFO(VORN_LEVEL_ALWAYS, "Asynchronous application '%s' launched", controller->exePath);
}

void CB_PreExecute(void* record) {
  auto* controller = static_cast<AsyncCtrlBlock*>(record);
  int status = 0;
  // endReported limits the warning to one step. The end of the process does not stop the model
  // here; only a wait that times out does.
  if (controller->pid > 0 && controller->endReported == 0 && VornChildren_Poll(controller->pid, &status) == 1) {
    controller->endReported = 1;
    VORN_WARNING(VORN_LEVEL_ALWAYS, "Asynchronous application '%s' ended (status %d)", controller->exePath,
                 exitCode(status));
  }
  double modelTime = GenAsyncCtrlS != nullptr ? ssGetT(GenAsyncCtrlS) : 0.0;
  AsyncShm_StepTiming(controller, modelTime, kSource);
}

void CB_Pause(void* record) { AsyncShm_PauseStamp(static_cast<AsyncCtrlBlock*>(record)); }
void CB_FromPause(void* record) { AsyncShm_ResumeStamp(static_cast<AsyncCtrlBlock*>(record)); }

// Writes the state without a post, so a process notices the reset at its next look at the region;
// Qorlink looks at least every 100 ms.
int CB_PreReset(void* record) {
  AsyncShm_WriteState(static_cast<AsyncCtrlBlock*>(record));
  return 0;
}

int AsyncCtrl_CloseLoops() {
  const char* text = std::getenv("VORN_ASYNC_CLOSE_NBR_100MS_LOOPS");
  if (text == nullptr || *text == '\0' || std::strcmp(text, "-1") == 0 || std::strcmp(text, "0") == 0) {
    return kDefaultCloseLoops;
  }
  long loops = std::strtol(text, nullptr, 10);
  // 39 and text without a number, which strtol turns into 0, both give 40; 100 gives 100 waits, or
  // 10 seconds. The upper limit is applied before the cast, so a huge value cannot be cut to a
  // wrong int.
  if (loops < kDefaultCloseLoops) return kDefaultCloseLoops;
  return loops > 1000000 ? 1000000 : static_cast<int>(loops);
}

// The state goes in before the post, so a process woken by the post already finds the final state.
int VornClose_GenAsync_Ctrl(AsyncCtrlBlock* controller) {
  AsyncShm_WriteState(controller);
  AsyncShm_PostMainSend(controller);
  VornClock_SleepMs(kCloseWaitMs);
  int loops = AsyncCtrl_CloseLoops();
  if (controller->pid == -1) {
    // Without a pid there is nothing to wait for or to ask about. A process started by hand may
    // still use the region, so only the user can decide when to remove it.
    if (controller->startByHand != 0) {
      VORN_WARNING(VORN_LEVEL_ALWAYS,
                   "Shared memory not closed because asynchronous application '%s' may still be alive. Remove it manually.",
                   controller->exePath);
      return 0;
    }
    // No process was started and nobody was asked to start one: nothing can be using the region.
    closeRegion(controller);
    return 0;
  }
  if (processAlive(controller)) {
    VORN_INFO(VORN_LEVEL_DEBUG_ALL, "Waiting for asynchronous application '%s' to quit ...", controller->exePath);
    // The process is tested before each sleep, so the wait ends soon after the process does. With
    // the default of 40 it lasts about 4 seconds at most.
    for (int i = 0; i < loops && processAlive(controller); ++i) {
      VornClock_SleepMs(kCloseWaitMs);
      VORN_INFO(VORN_LEVEL_DEBUG_ALL, "...");
    }
  }
  // The loop ends for either of two reasons, so the process is tested once more to decide whether
  // the region may go.
  if (processAlive(controller)) {
    VORN_WARNING(VORN_LEVEL_ALWAYS,
                 "Shared memory not closed because asynchronous application '%s' is still alive. Remove it manually.",
                 controller->exePath);
  } else {
    closeRegion(controller);
    // Dropped from the child list only after its end was seen, because processAlive depends on
    // that entry.
    VornChildren_Forget(controller->pid);
  }
  waitProcess(controller->process);
  controller->process = nullptr;
  return 0;
}
