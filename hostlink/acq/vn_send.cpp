// The acquisition send block: its inputs become the fixed signals of one acquisition group and
// an entry of the return-signals table, once, at initialisation. At run time the block does
// nothing; the acquisition reads the inputs through the registered pointers.
#include "hostlink/acq/vn_send.h"

#include "hostlink/acq/acq_groups.h"
#include "hostlink/return_signals.h"
#include "hostlink/snapshots.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"

namespace {

void sizes(SimStruct* S) {
  ssSetNumSFcnParams(S, 1);
  if (ssGetNumSFcnParams(S) != ssGetSFcnParamsCount(S)) {
    ssSetErrorStatus(S, "S-Function send needs 1 parameters.");
    return;
  }
  if (ssGetErrorStatus(S) != nullptr) return;
  ssSetNumSampleTimes(S, 1);
  ssSetNumInputPorts(S, 1);
  ssSetInputPortWidth(S, 0, DYNAMICALLY_SIZED);
  ssSetInputPortDirectFeedThrough(S, 0, 1);
  ssSetNumOutputPorts(S, 0);
  ssSetNumContStates(S, 0);
  ssSetNumDiscStates(S, 0);
  ssSetNumIWork(S, 5);  // 0 and the group number
  ssSetNumRWork(S, 0);
  ssSetNumPWork(S, 0);
  ssSetNumModes(S, 0);
  ssSetNumNonsampledZCs(S, 0);
  ssSetOptions(S, SS_OPTION_EXCEPTION_FREE_CODE);
}

void sampleTimes(SimStruct* S) {
  ssSetSampleTime(S, 0, CONTINUOUS_SAMPLE_TIME);
  ssSetOffsetTime(S, 0, FIXED_IN_MINOR_STEP_OFFSET);
}

void initializeConditions(SimStruct* S) {
  if (ssGetSFcnParamsCount(S) < 1) return;  // the size method has reported it
  const long n = static_cast<long>(mxGetScalar(ssGetSFcnParam(S, 0)));
  if (n < 1 || n > VORN_ACQ_HOST_GROUPS) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Bad acquisition group number: %d", static_cast<int>(n));
    if (VornErrorStatus == 0) ERROR_STATUS(16, "VN_SEND");
    return;
  }
  const int width = ssGetInputPortWidth(S, 0);
  InputRealPtrsType inputs = ssGetInputPortRealSignalPtrs(S, 0);
  VornSignals_AddSendBlock(width, inputs, static_cast<int>(n) - 1);
  int_T* work = ssGetIWork(S);
  if (work != nullptr) {
    work[0] = 0;
    work[1] = static_cast<int_T>(n);
  }
  VornAcq_Register(inputs, width, static_cast<int>(n) - 1);  // a failure is reported there
  VornSnapshotSkipBlock(ssGetPath(S));
}

void nothing(SimStruct* S) { (void)S; }
void nothingPerStep(SimStruct* S, int_T tid) {
  (void)S;
  (void)tid;
}

}  // namespace

void VN_SEND(SimStruct* S) {
  S->modelMethods.sFcn.mdlInitializeSizes = sizes;
  S->modelMethods.sFcn.mdlInitializeSampleTimes = sampleTimes;
  S->modelMethods.sFcn.mdlInitializeConditions = initializeConditions;
  S->modelMethods.sFcn.mdlOutputs = nothingPerStep;
  S->modelMethods.sFcn.mdlTerminate = nothing;
}
