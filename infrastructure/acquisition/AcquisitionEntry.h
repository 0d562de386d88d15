// How the run time finds the acquisition service and hands it each step (the plain entry
// points of entry_points.h go through these).
#pragma once

#include "infrastructure/acquisition/Acquisition.h"

namespace Vorn {

// The path of the service in the root's services.
inline constexpr const char* kAcquisitionServiceName = "DataAcquisition/DataAcquisition";

// The service "DataAcquisition/DataAcquisition" of the process root, when it is a
// Vorn::Acquisition (its class or a base of it); null, logged, without a root, and null for
// no service or one of another class. Runs the framework's start-up first. The first call that
// finds a service binds the sources' creators to it (AcquisitionSourceCreators.h). Every call
// that found a root then tells the found-service hook (if one is set) what it found.
Acquisition* findAcquisitionService();

// Told, by every findAcquisitionService that reached a root, of the service found (null for
// none).
typedef void (*AcquisitionServiceFound)(Acquisition* service);
void setAcquisitionServiceFoundHook(AcquisitionServiceFound hook);

// The step: the service's update with the step time (model time plus one step, in
// microseconds); nothing for a null service. Always 0.
Status updateAcquisitionSources(Acquisition* service, const U64& time);

}  // namespace Vorn
