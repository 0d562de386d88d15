// Placeholder until the monitoring logger and the acquisition are built. Each owner declares its
// function in its own module header, deletes it here, and points model_step.cpp at that header;
// the names and signatures are the ones those modules use.
#pragma once

#include <cstdint>

#include "platform/simulink/simstruc.h"

uint64_t VornMonitoring_LogStart(int probe);
uint64_t VornMonitoring_LogStop(int probe);
int VornAcq_Data(SimStruct* model, uint8_t callFlag);
int VornAcq_UpdateAcquisition(void* service, SimStruct* model);
