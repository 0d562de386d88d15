// The process's one monotonic clock drives both towers: WallClock's steady time and sleeps and the
// time-outs of the Event waits follow the clock a test installs, as the run time's waits do.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/base/Event.h"
#include "platform/base/WallClock.h"
#include "platform/base/vorn_clock.h"

namespace {

using namespace std::chrono_literals;

// Stands still until the test moves it on; a sleep returns at once and moves it by its length.
class SteppedClock {
 public:
  SteppedClock() : mOps{&now, &sleep, this} { VornClock_Set(&mOps); }
  ~SteppedClock() { VornClock_Set(nullptr); }
  SteppedClock(const SteppedClock&) = delete;
  SteppedClock& operator=(const SteppedClock&) = delete;

  void advanceMs(uint64_t ms) { mNow.fetch_add(ms * 1000000u); }
  uint64_t sleptNs() const { return mSlept.load(); }

 private:
  static uint64_t now(void* context) { return static_cast<SteppedClock*>(context)->mNow.load(); }
  static void sleep(void* context, uint64_t ns) {
    auto* clock = static_cast<SteppedClock*>(context);
    clock->mSlept.fetch_add(ns);
    clock->mNow.fetch_add(ns);
  }

  std::atomic<uint64_t> mNow{5000000000000ull};
  std::atomic<uint64_t> mSlept{0};
  VornClockOps mOps;
};

TEST(MonotonicClock, WallClockReadsAndSleepsOnTheInstalledClock) {
  EXPECT_TRUE(VornClock_IsSystem());
  SteppedClock clock;
  EXPECT_FALSE(VornClock_IsSystem());
  WallClock& wall = WallClock::get();
  EXPECT_EQ(wall.getMonotonicMilliseconds(), 5000000);
  wall.sleep(60000);
  EXPECT_EQ(clock.sleptNs(), 60000ull * 1000000u);
  EXPECT_EQ(wall.getMonotonicMilliseconds(), 5060000);
  clock.advanceMs(5);
  EXPECT_EQ(wall.getMonotonicMilliseconds(), 5060005);
  wall.sleep(-1);  // nothing to sleep
  EXPECT_EQ(clock.sleptNs(), 60000ull * 1000000u);
}

// One kind of timed wait: wait(ms) is true when signalled, false on time-out.
struct TimedWait {
  const char* name;
  std::function<std::shared_ptr<void>()> make;
  std::function<bool(void*, long long)> wait;
  std::function<void(void*)> signal;
};
void PrintTo(const TimedWait& w, std::ostream* out) { *out << w.name; }

struct TwoEvents {
  Event first{true};
  Event second{true};
};

const TimedWait kWaits[] = {
    {"WaitForSignal", [] { return std::static_pointer_cast<void>(std::make_shared<Event>()); },
     [](void* e, long long ms) { return static_cast<Event*>(e)->waitForSignal(ms) == STATUS_SUCCESS; },
     [](void* e) { static_cast<Event*>(e)->setSignal(); }},
    {"WaitForFirst", [] { return std::static_pointer_cast<void>(std::make_shared<TwoEvents>()); },
     [](void* p, long long ms) {
       auto* events = static_cast<TwoEvents*>(p);
       Event* list[] = {&events->first, &events->second};
       return Event::waitForFirst(list, 2, ms) == 1;
     },
     [](void* p) { static_cast<TwoEvents*>(p)->second.setSignal(); }},
    {"NamedEvent",
     [] {
       const String name(("vorn_clock_test_" + std::to_string(getpid())).c_str());
       return std::static_pointer_cast<void>(std::make_shared<NamedEventPosix>(name, true));
     },
     [](void* e, long long ms) { return static_cast<NamedEventPosix*>(e)->waitForSignal(ms) == STATUS_SUCCESS; },
     [](void* e) { static_cast<NamedEventPosix*>(e)->setSignal(); }},
};

class ClockedWaits : public ::testing::TestWithParam<TimedWait> {
 protected:
  // Runs wait(ms) on a thread of its own.
  void start(long long ms) {
    mObject = GetParam().make();
    mWaiter = std::thread([this, ms] {
      mSignalled = GetParam().wait(mObject.get(), ms);
      mDone = true;
    });
  }
  // Whether the wait ended within 10 s; if not, it is signalled free so the thread can be joined.
  bool ends() {
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!mDone && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
    const bool ended = mDone;
    if (!ended) GetParam().signal(mObject.get());
    mWaiter.join();
    return ended;
  }

  std::shared_ptr<void> mObject;
  std::thread mWaiter;
  std::atomic<bool> mDone{false};
  std::atomic<bool> mSignalled{false};
};

TEST_P(ClockedWaits, ATimeOutEndsWhenTheInstalledClockPassesIt) {
  SteppedClock clock;
  start(3600000);
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(mDone) << "the wait ended while the installed clock stood still";
  clock.advanceMs(3600000);
  ASSERT_TRUE(ends());
  EXPECT_FALSE(mSignalled);
}

TEST_P(ClockedWaits, ASignalEndsTheWaitWhileTheClockStandsStill) {
  SteppedClock clock;
  start(10);
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(mDone) << "10 ms of a clock that stood still passed in real time";
  GetParam().signal(mObject.get());
  ASSERT_TRUE(ends());
  EXPECT_TRUE(mSignalled);
}

TEST_P(ClockedWaits, OnTheSystemClockATimeOutTakesItsTime) {
  const auto begin = std::chrono::steady_clock::now();
  start(30);
  ASSERT_TRUE(ends());
  EXPECT_FALSE(mSignalled);
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 30ms);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ClockedWaits, ::testing::ValuesIn(kWaits),
                         [](const ::testing::TestParamInfo<TimedWait>& info) { return std::string(info.param.name); });

}  // namespace
