// Placeholder until the infrastructure's parameter service is built (see the header).
#include "infrastructure/parameters_service_placeholder.h"

namespace Vorn {

ParametersServicePlaceholder::ParametersServicePlaceholder()
    : mUpdateCallback{this, &ParametersServicePlaceholder::applyPendingChanges} {}

// A null time still counts as a call but keeps the last time: calls with 500 and then null leave
// time 500 and count 2.
void ParametersServicePlaceholder::applyPendingChanges(const uint64_t* timeUs) {
  if (timeUs != nullptr) mLastUpdateTimeUs = *timeUs;
  mUpdateCount++;
}

void ParametersServicePlaceholder::reset() {
  mLastUpdateTimeUs = 0;
  mUpdateCount = 0;
}

}  // namespace Vorn

namespace {
// Made on the first call from an entry point and shared by them, so the callback record handed out
// belongs to the service handed out.
Vorn::ParametersServicePlaceholder& service() {
  static Vorn::ParametersServicePlaceholder instance;
  return instance;
}
}  // namespace

void* getParameterService() { return &service(); }

void* getParameterUpdateCallback() { return service().updateCallback(); }

// An incomplete record is skipped and still gives 0; a null time is passed on, as
// applyPendingChanges tests it.
int updateRealTimeParameters(void* callback, const uint64_t* timeUs) {
  auto* record = static_cast<Vorn::ParametersServicePlaceholder::UpdateCallback*>(callback);
  if (record == nullptr || record->object == nullptr || record->apply == nullptr) return 0;
  (record->object->*record->apply)(timeUs);
  return 0;
}
