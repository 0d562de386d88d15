// Placeholder until the start-up (VornInit), the main loop (VornMainLoop), the shutdown
// (VornClose) and the system-log dump are built: a thin run sequence that steps the model
// without host, links or real time, so the executable can run end to end. The start-up and
// main-loop issues replace this file and the calls in main.
//
// Temporary switch: VORN_PLACEHOLDER_STEPS, the number of base steps to run (a decimal count,
// 0 or more; 2000 when unset).
#pragma once

#include "platform/simulink/simstruc.h"

inline constexpr int VORN_PLACEHOLDER_DEFAULT_STEPS = 2000;

// Returns 0, or 1 when VORN_PLACEHOLDER_STEPS is not a count.
int VornInitPlaceholder(int argc, char** argv, SimStruct** model, int numSampleTimes, int firstTaskId, int release,
                        int unused);
// Runs the steps through Vorn_OneStep until the count, a stop request of the model, or an error.
void VornMainLoopPlaceholder(SimStruct** model);
void VornClosePlaceholder(SimStruct** model);
void VornSysLogDumpPlaceholder();
