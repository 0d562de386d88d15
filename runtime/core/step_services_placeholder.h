// Placeholder until the monitoring logger is built: it declares these in its own module header,
// deletes them here, and points model_step.cpp at that header.
#pragma once

#include <cstdint>

#include "platform/simulink/simstruc.h"

uint64_t VornMonitoring_LogStart(int probe);
uint64_t VornMonitoring_LogStop(int probe);
