/*
 * Installs a FakeClock as the VornClock while it lives; the static hooks find the object through
 * context, and each sleep is recorded, then added to its time.
 */
#include "tests/os/fake_clock.h"

FakeClock::FakeClock() : mOps{&FakeClock::now, &FakeClock::sleep, this} { VornClock_Set(&mOps); }
FakeClock::~FakeClock() { VornClock_Set(nullptr); }

uint64_t FakeClock::now(void* context) { return static_cast<FakeClock*>(context)->nowNs(); }

void FakeClock::sleep(void* context, uint64_t ns) {
  auto* self = static_cast<FakeClock*>(context);
  self->mSleeps.push_back(ns);
  self->advance(ns);
}

std::vector<uint64_t> FakeClock::sleepsMs() const {
  std::vector<uint64_t> result;
  for (uint64_t ns : mSleeps) result.push_back(ns / 1000000u);
  return result;
}
