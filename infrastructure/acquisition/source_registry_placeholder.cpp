// Placeholder until the root's registry of acquisition sources is built: no source is found
// there, so a lookup finds only the service's active sources.
#include "infrastructure/acquisition/Acquisition.h"

namespace Vorn {

Link<AcquisitionSource> Acquisition::getRegisteredSource(const String&) { return Link<AcquisitionSource>(); }

}  // namespace Vorn
