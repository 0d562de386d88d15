// Placeholder until the rate threads of real-time multitasking are built: the single-rate example
// model never runs multitasking. A multitasking model is refused with error 35 and stops at its
// first pass instead of running its rates on one thread.
#pragma once

#include "runtime/main_loop.h"

void VornMultiTasking(SimStruct* model, VornContStateUpdate updateContinuousStates, VornTaskTimeUpdate taskTimeUpdate,
                      VornNextHit nextHit);
