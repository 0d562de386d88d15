// sfun_send_async: sends a vector of model signals to the asynchronous process of its
// controller whenever its trigger exceeds 0.5, and outputs the value the process left for it.
#include <cstddef>
#include <cstdlib>
#include <iterator>

#include "async/async_params.h"
#include "async/async_registry.h"
#include "async/async_sfunctions.h"
#include "async/async_shm.h"
#include "async/send_async.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "rtcore/run_settings.h"

namespace {

// Each step samples the trigger into an AsyncSendBlock, copies the data signals when that trigger
// calls for a send, and passes the record to AsyncShm_SendStep. The record sits in the first PWork
// slot from mdlInitializeConditions until mdlTerminate, and owns its data buffer and extra
// parameters. Entry with the controller happens in a callback queued during initialisation, so its
// errors are reported there.
constexpr int_T kParams = 13;
constexpr int kErrorConfiguration = 42;

// Three single parameters, then reals at 3 to 7 and strings at 8 to 12, make up the 13 of kParams.
// Extra parameters are taken from index 13.
const AsyncParamField kSendParams[] = {
    {0, 1, AsyncParam::IdByte, offsetof(AsyncSendBlock, ctrlId), 0},
    {1, 1, AsyncParam::Int32, offsetof(AsyncSendBlock, sendId), 0},
    {2, 1, AsyncParam::ModeByte, offsetof(AsyncSendBlock, sendMode), 0},
    {3, 5, AsyncParam::Real, offsetof(AsyncSendBlock, floatParams), sizeof(double)},
    {8, 5, AsyncParam::String, offsetof(AsyncSendBlock, stringParams), ASYNC_STRING_SIZE},
};

void mdlInitializeSizes(SimStruct* S) {
  if (!AsyncSfun_CheckParams(S, kParams, "Too few parameters provided, expects at least 13 parameters.")) return;
  ssSetNumInputPorts(S, 2);
  ssSetInputPortWidth(S, 0, 1);  // trigger
  ssSetInputPortDirectFeedThrough(S, 0, 1);
  ssSetInputPortWidth(S, 1, DYNAMICALLY_SIZED);  // data
  ssSetInputPortDirectFeedThrough(S, 1, 1);
  ssSetNumOutputPorts(S, 1);
  ssSetOutputPortWidth(S, 0, 1);
  AsyncSfun_DeclareCommonSizes(S);
}

void mdlInitializeConditions(SimStruct* S) {
  if (dravikstruct == 0) return;
  // Zeroed memory gives a defined start to the fields that are not assigned below.
  auto* block = static_cast<AsyncSendBlock*>(std::calloc(1, sizeof(AsyncSendBlock)));
  if (block == nullptr) return;
  ssGetPWork(S)[0] = block;
  AsyncParams_Decode(S, block, kSendParams, std::size(kSendParams));
  // The width follows the data port, port 1, and sets both the buffer size and the copy loop's
  // bound in mdlOutputs, so the three must stay in step.
  block->width = ssGetInputPortWidth(S, 1);
  block->extraParams = AsyncParams_Extras(S, kParams, &block->extraCount);
  block->dataInputs = ssGetInputPortRealSignalPtrs(S, 1);
  block->triggerInput = ssGetInputPortRealSignalPtrs(S, 0);
  block->output = ssGetOutputPortRealSignal(S, 0);
  // A width of 4 gives room for four doubles, while a width of 0 still asks for one, because
  // calloc may return null for a zero size.
  block->dataBuffer = static_cast<double*>(std::calloc(block->width > 0 ? static_cast<size_t>(block->width) : 1, sizeof(double)));
  block->initFailed = 0;
  VornInit_sendAsync(block);
}

void mdlOutputs(SimStruct* S, int_T tid) {
  (void)tid;
  auto* block = static_cast<AsyncSendBlock*>(ssGetPWork(S)[0]);
  if (block == nullptr) return;
  // This must come before the trigger test, which sees only the record and would otherwise judge
  // the previous step's value.
  block->triggerValue = *block->triggerInput[0];
  // The buffer is read only by a send: an untriggered step leaves it as the last send had it.
  if (AsyncShm_SendTriggered(block)) {
    // The port supplies an array of pointers, one per element, so the signals need not be adjacent
    // in memory and are gathered one at a time.
    for (int i = 0; i < block->width; ++i) block->dataBuffer[i] = *block->dataInputs[i];
  }
  // Runs on untriggered steps as well.
  AsyncShm_SendStep(block, "sfun_send_async");
}

// Frees everything the record owns, whatever its initialisation gave.
void mdlTerminate(SimStruct* S) {
  auto* block = static_cast<AsyncSendBlock*>(ssGetPWork(S)[0]);
  if (block == nullptr) return;
  if (block->initFailed == 0) VornClose_sendAsync(block);
  // Both owned blocks go before the record that holds their pointers.
  std::free(block->extraParams);
  std::free(block->dataBuffer);
  std::free(block);
  ssGetPWork(S)[0] = nullptr;
}

}  // namespace

void sfun_send_async(SimStruct* S) {
  AsyncSfun_Install(S, mdlInitializeSizes, AsyncSfun_InheritedSampleTime, mdlInitializeConditions, mdlOutputs,
                    mdlTerminate);
}

// Only queues the callbacks; the 0 returned does not mean that the controller has accepted the
// block.
int VornInit_sendAsync(AsyncSendBlock* block) {
  AsyncSfun_RegisterBlock(block, CB_AfterInit_SendRegisterIcon, CB_AfterInit_SendAddData);
  return 0;
}

int VornClose_sendAsync(AsyncSendBlock* block) {
  (void)block;
  return 0;
}

// Needs ctrlId, sendId, width and extraCount already filled in, which holds because
// mdlInitializeConditions registers the record last. The controller's call receives the address of
// index to fill in.
void CB_AfterInit_SendRegisterIcon(void* record) {
  auto* block = static_cast<AsyncSendBlock*>(record);
  int result = AddAsyncSend2(block->ctrlId, block->width, &block->index, block->sendId, block->extraCount);
  if (result == -1) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "SendAsync icon %d: No Asynchronous Controller found with ID %d", block->sendId,
               block->ctrlId);
  } else if (result == -2) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "SendAsync icon %d: A Send icon with ID %d already exist", block->sendId,
               block->sendId);
  }
  // Covers -1 and -2 after their messages, and also any other nonzero result, which has no message
  // of its own.
  if (result != 0) ERROR_STATUS(kErrorConfiguration, "SendRegisterIcon");
}
