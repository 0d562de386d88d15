// Placeholder until the acquisition service is built (see the header).
#include "infrastructure/acquisition_service_placeholder.h"

namespace Vorn {

void AcquisitionServicePlaceholder::update(const uint64_t* timeUs) {
  if (timeUs != nullptr) mLastUpdateTimeUs = *timeUs;
  mUpdateCount++;
}

}  // namespace Vorn

void* getAcquisitionService() {
  static Vorn::AcquisitionServicePlaceholder service;
  return &service;
}

int updateAcquisitionSources(void* service, const uint64_t* timeUs) {
  if (service != nullptr) static_cast<Vorn::AcquisitionServicePlaceholder*>(service)->update(timeUs);
  return 0;
}
