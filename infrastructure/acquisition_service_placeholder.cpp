// Placeholder until the executable publishes its process root at start-up (see the header).
#include "infrastructure/acquisition_service_placeholder.h"

#include <atomic>

#include "infrastructure/GlobalRoot.h"
#include "infrastructure/acquisition/AcquisitionEntry.h"

namespace Vorn {

void AcquisitionServicePlaceholder::update(const uint64_t* timeUs) {
  if (timeUs != nullptr) mLastUpdateTimeUs = *timeUs;
  mUpdateCount++;
}

AcquisitionServicePlaceholder& AcquisitionServicePlaceholder::get() {
  static AcquisitionServicePlaceholder service;
  return service;
}

}  // namespace Vorn

void* getAcquisitionService() {
  // Asked without logging: a process without a root is what this stand-in is for.
  if (BaseGlobalRoot::getGlobalData()->mHandle.load(std::memory_order_acquire) == nullptr) {
    return &Vorn::AcquisitionServicePlaceholder::get();
  }
  return Vorn::findAcquisitionService();
}

int updateAcquisitionSources(void* service, const uint64_t* timeUs) {
  if (service == &Vorn::AcquisitionServicePlaceholder::get()) {
    Vorn::AcquisitionServicePlaceholder::get().update(timeUs);
  } else if (service != nullptr && timeUs != nullptr) {
    Vorn::updateAcquisitionSources(static_cast<Vorn::Acquisition*>(service), *timeUs);
  }
  return 0;
}
