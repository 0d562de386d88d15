/*
 * Hands out the process's wall clock: the installed one, or a static system clock that uses
 * std::time and Event::waitForFirst. Sleeps and steady time go to the monotonic clock underneath.
 * install stores with release and get loads with acquire, so a thread that sees a new clock also
 * sees what was written to it before.
 */
#include "platform/base/WallClock.h"

#include <atomic>
#include <ctime>

#include "platform/base/Event.h"
#include "platform/base/vorn_clock.h"

namespace {

class SystemClock : public WallClock {
 public:
  U32 getCurrentSeconds() override { return static_cast<U32>(std::time(nullptr)); }
  Integer waitForFirst(Event* const* events, int count, long long milliseconds) override {
    return Event::waitForFirst(events, count, milliseconds);
  }
};

SystemClock gSystemClock;
std::atomic<WallClock*> gInstalled{nullptr};

}  // namespace

void WallClock::sleep(long long milliseconds) {
  // A negative count would convert to a huge unsigned one, so it becomes 0.
  VornClock_SleepMs(milliseconds > 0 ? static_cast<uint64_t>(milliseconds) : 0u);
}

long long WallClock::getMonotonicMilliseconds() { return static_cast<long long>(VornClock_NowNs() / 1000000u); }

WallClock& WallClock::get() {
  WallClock* const installed = gInstalled.load(std::memory_order_acquire);
  return installed != nullptr ? *installed : gSystemClock;
}

// Only the pointer is kept, so the clock must outlive its time as the installed one.
void WallClock::install(WallClock* clock) { gInstalled.store(clock, std::memory_order_release); }
