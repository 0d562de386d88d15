// Paces the "still waiting" lines of a long wait: the first after 2 s (a partner started at the
// same time is usually there by then), then gaps of 4 and 8 s, then one every 10 s. A wait that
// never ends thus says what it waits for without filling the log.
#pragma once

#include <cstdint>

#include "platform/base/vorn_clock.h"

struct VornWaitNotice {
  uint64_t startNs = 0;  // 0 until the first call
  uint64_t nextNs = 0;
  uint64_t gapNs = 0;
};

// True when a line is due; waitedS receives the whole seconds waited since the first call.
inline bool VornWaitNotice_Due(VornWaitNotice* notice, int* waitedS) {
  constexpr uint64_t kSecondNs = 1000000000u;
  const uint64_t now = VornClock_NowNs();
  if (notice->startNs == 0) {
    notice->startNs = now;
    notice->gapNs = 2 * kSecondNs;
    notice->nextNs = now + notice->gapNs;
    return false;
  }
  if (now < notice->nextNs) return false;
  notice->gapNs = notice->gapNs * 2 > 10 * kSecondNs ? 10 * kSecondNs : notice->gapNs * 2;
  notice->nextNs = now + notice->gapNs;
  *waitedS = static_cast<int>((now - notice->startNs) / kSecondNs);
  return true;
}
