// The run time's plain entry points to the acquisition service of the process root.
#include "infrastructure/entry_points.h"

#include "infrastructure/acquisition/AcquisitionEntry.h"

void* getAcquisitionService() { return Vorn::findAcquisitionService(); }

int updateAcquisitionSources(void* service, const uint64_t* timeUs) {
  if (service != nullptr && timeUs != nullptr) {
    (void)Vorn::updateAcquisitionSources(static_cast<Vorn::Acquisition*>(service), *timeUs);
  }
  return 0;
}
