// The main loop: finishes the platform start-up, runs the execution loop (single-tasking) until
// the model stops, then runs the close hooks.
#pragma once

#include "runtime/exec_loop.h"

using VornContStateUpdate = void (*)(SimStruct* model);
using VornTaskTimeUpdate = void (*)(double* time, void* timingData, int taskId);
using VornNextHit = double (*)(int numSampleTimes, void* timingData, int* sampleHits, int* perTaskSampleHits);

void VornMainLoop(SimStruct** model, VornContStateUpdate updateContinuousStates, VornTaskTimeUpdate taskTimeUpdate,
                  VornNextHit nextHit);
