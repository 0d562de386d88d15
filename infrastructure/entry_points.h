// The plain entry points through which the run time reaches the infrastructure's services:
// C functions over opaque pointers, so the run time needs no class of the framework. (The
// parameter service has its own: infrastructure/parameters/ParametersBridge.h.)
#pragma once

#include <cstdint>

extern "C" {

// The acquisition service "DataAcquisition/DataAcquisition" of the process root (the plug-in is
// loaded and the service made on the first call), or null without a root or without the service.
void* getAcquisitionService();
// Runs the service's update for the time in microseconds (the model time plus one step); nothing
// for a null service. Always 0.
int updateAcquisitionSources(void* service, const uint64_t* timeUs);
}
