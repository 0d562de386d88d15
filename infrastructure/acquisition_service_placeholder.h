// Placeholder until the executable publishes its process root at start-up. While no root is
// published, the run time's entry points hand out this stand-in, which holds no source (an
// update only counts the call and notes its time); once a root is published they are the
// acquisition service's own (infrastructure/acquisition/AcquisitionEntry.h): the service
// "DataAcquisition/DataAcquisition" of the root, or null, which fails the start-up.
#pragma once

#include <cstdint>

#include "infrastructure/entry_points.h"

namespace Vorn {

class AcquisitionServicePlaceholder {
 public:
  static AcquisitionServicePlaceholder& get();
  void update(const uint64_t* timeUs);
  uint64_t lastUpdateTimeUs() const { return mLastUpdateTimeUs; }
  uint64_t updateCount() const { return mUpdateCount; }

 private:
  AcquisitionServicePlaceholder() = default;  // one per process: the entry points know it by address

  uint64_t mLastUpdateTimeUs = 0;
  uint64_t mUpdateCount = 0;
};

}  // namespace Vorn
