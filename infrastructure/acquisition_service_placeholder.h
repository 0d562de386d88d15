// Placeholder until the acquisition service of the object framework is built: the service object
// "DataAcquisition/DataAcquisition" and the two entry points through which the start-up finds it
// and the per-step acquisition lets it update its typed acquisition sources. This stand-in holds
// no source: an update only counts the call and notes its time.
#pragma once

#include <cstdint>

#include "infrastructure/entry_points.h"

namespace Vorn {

class AcquisitionServicePlaceholder {
 public:
  static constexpr const char* kName = "DataAcquisition/DataAcquisition";
  const char* name() const { return kName; }
  void update(const uint64_t* timeUs);
  uint64_t lastUpdateTimeUs() const { return mLastUpdateTimeUs; }
  uint64_t updateCount() const { return mUpdateCount; }

 private:
  uint64_t mLastUpdateTimeUs = 0;
  uint64_t mUpdateCount = 0;
};

}  // namespace Vorn
