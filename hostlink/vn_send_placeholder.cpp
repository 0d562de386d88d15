// Placeholder until the acquisition send block is built: its size and sample-time methods
// declare what the block declares; initial conditions (the registration with the acquisition
// group and the return signals) do nothing yet. Outputs and terminate do nothing in the block
// itself either. The block's issue replaces this file.
#include "hostlink/vn_send.h"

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

void nothing(SimStruct* S) { (void)S; }
void nothingPerStep(SimStruct* S, int_T tid) {
  (void)S;
  (void)tid;
}

}  // namespace

void VN_SEND(SimStruct* S) {
  S->modelMethods.sFcn.mdlInitializeSizes = sizes;
  S->modelMethods.sFcn.mdlInitializeSampleTimes = sampleTimes;
  S->modelMethods.sFcn.mdlInitializeConditions = nothing;
  S->modelMethods.sFcn.mdlOutputs = nothingPerStep;
  S->modelMethods.sFcn.mdlTerminate = nothing;
}
