// sfun_recv_async: brings the asynchronous process's values into the model at every step and
// hands its input to the process; it never waits for new data.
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

// Four model callbacks work on one AsyncRecvBlock kept in the first PWork slot.
// mdlInitializeConditions allocates and fills it and queues two after-init callbacks, one of which
// enters the block with its controller. mdlOutputs then copies the input into the record and
// leaves the exchange to AsyncShm_RecvStep, and mdlTerminate frees the record. A null slot makes
// both of these return at once.
constexpr int_T kParams = 12;
constexpr int kErrorConfiguration = 42;

// The rows cover the kParams parameters without a gap: 0, 1, 2 to 6 (five reals) and 7 to 11 (five
// strings). A new row means raising kParams too, since the extra parameters are taken from that
// index on.
const AsyncParamField kRecvParams[] = {
    {0, 1, AsyncParam::IdByte, offsetof(AsyncRecvBlock, ctrlId), 0},
    {1, 1, AsyncParam::UInt32, offsetof(AsyncRecvBlock, recvId), 0},
    {2, 5, AsyncParam::Real, offsetof(AsyncRecvBlock, floatParams), sizeof(double)},
    {7, 5, AsyncParam::String, offsetof(AsyncRecvBlock, stringParams), ASYNC_STRING_SIZE},
};

void mdlInitializeSizes(SimStruct* S) {
  if (!AsyncSfun_CheckParams(S, kParams, "Too few parameters provided, expects at least 12 parameters.")) return;
  ssSetNumInputPorts(S, 1);
  ssSetInputPortWidth(S, 0, 1);
  // mdlOutputs reads this input in the same step, so the port has to be declared as direct
  // feedthrough.
  ssSetInputPortDirectFeedThrough(S, 0, 1);
  ssSetNumOutputPorts(S, 3);
  ssSetOutputPortWidth(S, 0, 1);
  ssSetOutputPortWidth(S, 1, 1);
  ssSetOutputPortWidth(S, 2, DYNAMICALLY_SIZED);
  AsyncSfun_DeclareCommonSizes(S);
}

void mdlInitializeConditions(SimStruct* S) {
  if (dravikstruct == 0) return;
  auto* block = static_cast<AsyncRecvBlock*>(std::calloc(1, sizeof(AsyncRecvBlock)));
  if (block == nullptr) return;
  ssGetPWork(S)[0] = block;
  AsyncParams_Decode(S, block, kRecvParams, std::size(kRecvParams));
  // Port 2 was declared with a dynamic width, so the size settled for the model is read here.
  block->width = ssGetOutputPortWidth(S, 2);
  block->extraParams = AsyncParams_Extras(S, kParams, &block->extraCount);
  // The step function is given the record and not S, so the signal pointers must be stored in it.
  for (int_T port = 0; port < 3; ++port) block->outputs[port] = ssGetOutputPortRealSignal(S, port);
  block->input = ssGetInputPortRealSignalPtrs(S, 0);
  block->initFailed = 0;
  VornInit_recvAsync(block);
}

void mdlOutputs(SimStruct* S, int_T tid) {
  (void)tid;
  auto* block = static_cast<AsyncRecvBlock*>(ssGetPWork(S)[0]);
  if (block == nullptr) return;
  block->inputCopy = *block->input[0];
  AsyncShm_RecvStep(block, "sfun_recv_async");
}

void mdlTerminate(SimStruct* S) {
  auto* block = static_cast<AsyncRecvBlock*>(ssGetPWork(S)[0]);
  if (block == nullptr) return;
  if (block->initFailed == 0) VornClose_recvAsync(block);
  std::free(block->extraParams);
  std::free(block);
  // Clearing the slot makes a repeated terminate, or a late output call, stop at the null test.
  ssGetPWork(S)[0] = nullptr;
}

}  // namespace

void sfun_recv_async(SimStruct* S) {
  AsyncSfun_Install(S, mdlInitializeSizes, AsyncSfun_InheritedSampleTime, mdlInitializeConditions, mdlOutputs,
                    mdlTerminate);
}

int VornInit_recvAsync(AsyncRecvBlock* block) {
  AsyncSfun_RegisterBlock(block, CB_AfterInit_RecvRegisterIcon, CB_AfterInit_RecvAddData);
  return 0;
}

int VornClose_recvAsync(AsyncRecvBlock* block) {
  (void)block;
  return 0;
}

// Here a bad controller or a duplicate ID comes to light, as VornInit_recvAsync itself returns 0
// regardless. Results -1 and -2 get their own message; any other nonzero result sets only the
// error status.
void CB_AfterInit_RecvRegisterIcon(void* record) {
  auto* block = static_cast<AsyncRecvBlock*>(record);
  int result = AddAsyncRecv2(block->ctrlId, block->width, &block->index, static_cast<int>(block->recvId),
                             block->extraCount);
  if (result == -1) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "RecvAsync icon %d: No Asynchronous Controller found with ID %d",
               static_cast<int>(block->recvId), block->ctrlId);
  } else if (result == -2) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "RecvAsync icon %d: A Recv icon with ID 0x%x already exist",
               static_cast<int>(block->recvId), block->recvId);
  }
  if (result != 0) ERROR_STATUS(kErrorConfiguration, "RecvRegisterIcon");
}
