// Placeholder until the asynchronous send, receive and controller blocks are built. The size
// and sample-time methods declare what the blocks declare, so the model's records are laid out
// as they will be; initial conditions, outputs and terminate do nothing yet (the blocks' own
// start does nothing either while the run time is not initialised). Their issue replaces this
// file.
#include "async/async_sfunctions.h"

namespace {

constexpr uint32_T kAsyncOptions = 0x12;

// True when the block has at least `expected` parameters; otherwise records the error.
bool checkParameterCount(SimStruct* S, int_T expected, const char_T* message) {
  if (ssGetSFcnParamsCount(S) < expected) {
    ssSetNumSFcnParams(S, expected);
    ssSetErrorStatus(S, message);
    return false;
  }
  ssSetNumSFcnParams(S, ssGetSFcnParamsCount(S));
  return true;
}

void declareCommonSizes(SimStruct* S) {
  ssSetNumContStates(S, 0);
  ssSetNumDiscStates(S, 0);
  ssSetNumSampleTimes(S, 1);
  ssSetNumRWork(S, 0);
  ssSetNumIWork(S, 0);
  ssSetNumPWork(S, 1);  // the block's record
  ssSetNumModes(S, 0);
  ssSetNumNonsampledZCs(S, 0);
  ssSetOptions(S, kAsyncOptions);
}

void nothing(SimStruct* S) { (void)S; }
void nothingPerStep(SimStruct* S, int_T tid) {
  (void)S;
  (void)tid;
}

void sendSizes(SimStruct* S) {
  if (!checkParameterCount(S, 13, "Too few parameters provided, expects at least 13 parameters.")) return;
  ssSetNumInputPorts(S, 2);
  ssSetInputPortWidth(S, 0, 1);  // trigger
  ssSetInputPortDirectFeedThrough(S, 0, 1);
  ssSetInputPortWidth(S, 1, DYNAMICALLY_SIZED);  // data
  ssSetInputPortDirectFeedThrough(S, 1, 1);
  ssSetNumOutputPorts(S, 1);
  ssSetOutputPortWidth(S, 0, 1);
  declareCommonSizes(S);
}

void recvSizes(SimStruct* S) {
  if (!checkParameterCount(S, 12, "Too few parameters provided, expects at least 12 parameters.")) return;
  ssSetNumInputPorts(S, 1);
  ssSetInputPortWidth(S, 0, 1);
  ssSetInputPortDirectFeedThrough(S, 0, 1);
  ssSetNumOutputPorts(S, 3);
  ssSetOutputPortWidth(S, 0, 1);
  ssSetOutputPortWidth(S, 1, 1);
  ssSetOutputPortWidth(S, 2, DYNAMICALLY_SIZED);
  declareCommonSizes(S);
}

void ctrlSizes(SimStruct* S) {
  if (!checkParameterCount(S, 27, "Too few parameters provided, expects at least 27 parameters.")) return;
  ssSetNumInputPorts(S, 0);
  ssSetNumOutputPorts(S, 0);
  declareCommonSizes(S);
}

void inheritedSampleTime(SimStruct* S) {
  ssSetSampleTime(S, 0, INHERITED_SAMPLE_TIME);
  ssSetOffsetTime(S, 0, FIXED_IN_MINOR_STEP_OFFSET);
}

void continuousSampleTime(SimStruct* S) {
  ssSetSampleTime(S, 0, CONTINUOUS_SAMPLE_TIME);
  ssSetOffsetTime(S, 0, FIXED_IN_MINOR_STEP_OFFSET);
}

void install(SimStruct* S, void (*sizes)(SimStruct*), void (*sampleTimes)(SimStruct*)) {
  S->modelMethods.sFcn.mdlInitializeSizes = sizes;
  S->modelMethods.sFcn.mdlInitializeSampleTimes = sampleTimes;
  S->modelMethods.sFcn.mdlInitializeConditions = nothing;
  S->modelMethods.sFcn.mdlOutputs = nothingPerStep;
  S->modelMethods.sFcn.mdlTerminate = nothing;
}

}  // namespace

void sfun_send_async(SimStruct* S) { install(S, sendSizes, inheritedSampleTime); }
void sfun_recv_async(SimStruct* S) { install(S, recvSizes, inheritedSampleTime); }
void sfun_gen_async_ctrl(SimStruct* S) { install(S, ctrlSizes, continuousSampleTime); }
