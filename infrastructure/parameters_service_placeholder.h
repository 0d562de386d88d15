// Placeholder until the infrastructure's parameter service is built: the service object
// "Parameters/ParametersService" with its "UpdateCallback" record, and the three entry points
// through which the start-up finds it and the base-rate step lets it apply its pending
// real-time parameter changes.
#pragma once

#include <cstdint>

#include "infrastructure/entry_points.h"

namespace Vorn {

class ParametersServicePlaceholder {
 public:
  static constexpr const char* kName = "Parameters/ParametersService";

  // The record of the field "UpdateCallback": an object and the member function of it that
  // applies the pending real-time parameter changes for a step time in microseconds.
  struct UpdateCallback {
    ParametersServicePlaceholder* object;
    void (ParametersServicePlaceholder::*apply)(const uint64_t* timeUs);
  };

  ParametersServicePlaceholder();
  const char* name() const { return kName; }
  UpdateCallback* updateCallback() { return &mUpdateCallback; }

  // This stand-in holds no real-time parameters: it notes the step time it was asked to apply
  // changes for, and how often it was asked.
  void applyPendingChanges(const uint64_t* timeUs);
  uint64_t lastUpdateTimeUs() const { return mLastUpdateTimeUs; }
  uint64_t updateCount() const { return mUpdateCount; }
  void reset();

 private:
  UpdateCallback mUpdateCallback;
  uint64_t mLastUpdateTimeUs = 0;
  uint64_t mUpdateCount = 0;
};

}  // namespace Vorn
