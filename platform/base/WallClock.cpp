#include "platform/base/WallClock.h"

#include <atomic>
#include <ctime>

#include "platform/base/Event.h"
#include "platform/base/Thread.h"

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

void WallClock::sleep(long long milliseconds) { Thread::sleep(static_cast<int>(milliseconds)); }

long long WallClock::getMonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

WallClock& WallClock::get() {
  WallClock* const installed = gInstalled.load(std::memory_order_acquire);
  return installed != nullptr ? *installed : gSystemClock;
}

void WallClock::install(WallClock* clock) { gInstalled.store(clock, std::memory_order_release); }
