// Placeholder for the asynchronous controller block until its own issue builds it (the launch
// and supervision of the process, the pause, resume and reset callbacks, the close sequence).
// What stands here is only what the send and receive blocks need to run in the model: the
// controller enters itself in the registry, creates the region at after-init priority 2, writes
// the execution state at every step, and at terminate tells the region's user to end and removes
// the region (no process is launched, so none can still be using it).
#include <cstddef>
#include <cstdlib>

#include "async/async_params.h"
#include "async/async_registry.h"
#include "async/async_sfunctions.h"
#include "async/async_shm.h"
#include "runtime/callbacks.h"
#include "runtime/error_state.h"
#include "runtime/os/vorn_comm_util.h"
#include "runtime/print.h"
#include "runtime/run_settings.h"

namespace {

constexpr int_T kParams = 27;

const AsyncParamField kCtrlParams[] = {
    {0, 1, AsyncParam::IdByte, offsetof(AsyncCtrlBlock, ctrlId), 0},
    {25, 1, AsyncParam::String, offsetof(AsyncCtrlBlock, exePath), ASYNC_EXE_PATH_SIZE},
    {26, 1, AsyncParam::Int32, offsetof(AsyncCtrlBlock, intParam), 0},
    {1, 12, AsyncParam::Real, offsetof(AsyncCtrlBlock, floatParams), sizeof(double)},
    {13, 12, AsyncParam::String, offsetof(AsyncCtrlBlock, stringParams), ASYNC_STRING_SIZE},
};

void ctrlSizes(SimStruct* S) {
  if (!AsyncSfun_CheckParams(S, kParams, "Too few parameters provided, expects at least 27 parameters.")) return;
  ssSetNumInputPorts(S, 0);
  ssSetNumOutputPorts(S, 0);
  AsyncSfun_DeclareCommonSizes(S);
}

void continuousSampleTime(SimStruct* S) {
  ssSetSampleTime(S, 0, CONTINUOUS_SAMPLE_TIME);
  ssSetOffsetTime(S, 0, FIXED_IN_MINOR_STEP_OFFSET);
}

void ctrlStart(SimStruct* S) {
  if (dravikstruct == 0) return;
  auto* controller = static_cast<AsyncCtrlBlock*>(std::calloc(1, sizeof(AsyncCtrlBlock)));
  if (controller == nullptr) return;
  ssGetPWork(S)[0] = controller;
  AsyncParams_Decode(S, controller, kCtrlParams, std::size(kCtrlParams));
  controller->extraParams = AsyncParams_Extras(S, kParams, &controller->extraCount);
  controller->pid = -1;
  int result = AddAsyncCtrl(controller->ctrlId);
  if (result == -1) VORN_ERROR(VORN_LEVEL_ALWAYS, "GenAsyncCtrl: A Controller with ID %d already exist", controller->ctrlId);
  if (result != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VnGenAsyncCtrl block: Initialization ERROR");
    ERROR_STATUS(42, "sfun_gen_async_ctrl");
    controller->initError = 1;
    return;
  }
  Register_CB_Init(controller, CB_AfterInit_GenAsync_Ctrl, 2, 0.0);
}

void ctrlOutputs(SimStruct* S, int_T tid) {
  (void)tid;
  auto* controller = static_cast<AsyncCtrlBlock*>(ssGetPWork(S)[0]);
  if (controller != nullptr) AsyncShm_WriteState(controller);
}

void ctrlTerminate(SimStruct* S) {
  auto* controller = static_cast<AsyncCtrlBlock*>(ssGetPWork(S)[0]);
  if (controller == nullptr) return;
  if (controller->initError == 0 && controller->shmBase != nullptr) {
    AsyncShm_WriteState(controller);
    AsyncShm_PostMainSend(controller);
    VornCloseMemory(controller->shmName, controller->shmBase, static_cast<size_t>(controller->shmSize));
  }
  std::free(controller->extraParams);
  std::free(controller);
  ssGetPWork(S)[0] = nullptr;
}

}  // namespace

void sfun_gen_async_ctrl(SimStruct* S) {
  AsyncSfun_Install(S, ctrlSizes, continuousSampleTime, ctrlStart, ctrlOutputs, ctrlTerminate);
}
