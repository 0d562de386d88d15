// The plain entry points through which the run time reaches the infrastructure's services:
// C functions over opaque pointers, so the run time needs no class of the framework. (The
// parameter service has its own: infrastructure/parameters/ParametersBridge.h.)
#pragma once

#include <cstdint>

extern "C" {

// The process's acquisition service (created on first use), or null when it is not available.
void* getAcquisitionService();
// Runs the service's update for the time in microseconds (the model time plus one step); 0.
int updateAcquisitionSources(void* service, const uint64_t* timeUs);
}
