// Registration function of the acquisition send block: installs its five methods (sizes,
// sample times, initial conditions, outputs, terminate) in the block's record.
#pragma once

#include "platform/simulink/simstruc.h"

void VN_SEND(SimStruct* S);
