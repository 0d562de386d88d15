#include "platform/base/LogGate.h"

#include <time.h>

bool VornLogGate_DueAt(VornLogGate* gate, uint64_t nowNs, uint32_t* heldBack) {
  constexpr uint64_t kSecondNs = 1000000000ull;
  uint64_t last = gate->lastNs.load(std::memory_order_acquire);
  for (;;) {
    if (last != 0 && nowNs - last < kSecondNs) {
      gate->heldBack.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    // One thread of those that find the second over writes; the others count as held back.
    if (gate->lastNs.compare_exchange_weak(last, nowNs != 0 ? nowNs : 1, std::memory_order_acq_rel)) break;
  }
  *heldBack = gate->heldBack.exchange(0, std::memory_order_relaxed);
  return true;
}

bool VornLogGate_Due(VornLogGate* gate, uint32_t* heldBack) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return VornLogGate_DueAt(gate, static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec),
                           heldBack);
}
