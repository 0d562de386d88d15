// Placeholder until the rate threads are built (see rate_threads_placeholder.h).
#include "runtime/rate_threads_placeholder.h"

#include "runtime/error_state.h"
#include "runtime/rtmain_print.h"

void VornMultiTasking(SimStruct* model, VornContStateUpdate updateContinuousStates, VornTaskTimeUpdate taskTimeUpdate,
                      VornNextHit nextHit) {
  RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "Real-time multitasking is not available in this build");
  ERROR_STATUS(35, "VornMultiTasking");
  VornLoopContext context = {};
  context.model = model;
  context.updateContinuousStates = updateContinuousStates;
  context.taskTimeUpdate = taskTimeUpdate;
  context.nextHit = nextHit;
  VornExecutionMainLoop(&context);  // stops at its first pass on the error
}
