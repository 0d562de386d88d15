// The software clocks and the overrun notifier: the factory's ids, what initialize subscribes
// and binds, the grid of each variant on a counter the test moves (never really waiting), the
// step time and pauses, a step time of 0, the notifier's calls, and a clock pacing a simulation
// core on the real counter.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "exchange/SimCore.h"
#include "exchange/SyncExchangerManager.h"
#include "exchange/clocks/OverrunNotifier.h"
#include "exchange/clocks/SoftwareClock.h"
#include "framework/objects/Objects.h"
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/Field.h"
#include "framework/reflection/InstanceText.h"
#include "tests/exchange/exchange_fixture.h"
#include "tests/exchange/exchange_root.h"
#include "tests/exchange/manager_doubles.h"
#include "tests/support/test_support.h"

namespace {

using Vorn::EventCallback;
using Vorn::ExchangerId;
using Vorn::ExecutionMode;
using Vorn::SharedPtr;
using Vorn::SyncExchanger;
using Vorn::Clocks::BaseSoftwareClock;
using Vorn::Clocks::SoftwareClock;
namespace Policies = Vorn::Clocks::SoftwareClocks;
using VornTest::LogCapture;

constexpr NanoSeconds kTs = 1000000;  // 1 ms
constexpr CounterCycles kMicro = 1000;

ExchangerId idOf(const std::vector<const char*>& items) {
  ExchangerId id;
  for (const char* item : items) id.pushBackItem(String(item));
  return id;
}

// A counter that the test moves: each read may move it on by perRead, each sleep of the test's
// thread by the time slept (recorded). Other threads' sleeps really sleep.
class FakeCounter : public PerformanceCounter::Source {
 public:
  FakeCounter() : mOwner(std::this_thread::get_id()) { PerformanceCounter::install(this); }
  ~FakeCounter() override { PerformanceCounter::install(nullptr); }
  FakeCounter(const FakeCounter&) = delete;
  FakeCounter& operator=(const FakeCounter&) = delete;

  CounterCycles getCurrent() override {
    lastRead = now;
    now += perRead;
    return lastRead;
  }
  void sleepMicro(int microseconds) override {
    if (std::this_thread::get_id() != mOwner) {
      std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
      return;
    }
    if (recordSleeps) sleeps.push_back(microseconds);
    if (microseconds > 0) now += static_cast<CounterCycles>(microseconds) * kMicro;
  }

  CounterCycles now = 7000000000u;  // anywhere but 0
  CounterCycles perRead = 0;
  CounterCycles lastRead = 0;
  bool recordSleeps = true;
  std::vector<int> sleeps;

 private:
  std::thread::id mOwner;
};

// What "_overrun" delivered: 'O' overrun, 'C' correcting, 'B' both.
struct OverrunLog {
  void onOverrun(void* payload) {
    const OverrunNotifier::Stats* const stats = static_cast<const OverrunNotifier::Stats*>(payload);
    events.push_back(stats->overrun ? (stats->correcting ? 'B' : 'O') : (stats->correcting ? 'C' : '?'));
  }
  std::string events;
};

struct Variant {
  const char* wait;
  const char* resync;
  bool spins() const { return std::string(wait) == "uhp"; }
  bool hard() const { return std::string(resync) == "hardsync"; }
  std::string name() const { return std::string(wait) + "/" + resync; }
};
const Variant kVariants[] = {{"uhp", "hardsync"}, {"uhp", "softsync"}, {"non-uhp", "hardsync"}, {"non-uhp", "softsync"}};

// A manager alone in a tree, with a subscriber to "_overrun" and the fake counter installed.
class Clocks : public ::testing::Test {
 protected:
  void SetUp() override {
    manager.parent = &tree;
    ASSERT_EQ(manager.setName(Name("sync_exchanger_manager")), STATUS_SUCCESS);
    ExchangeTest::initializeAlone(manager);
    const SharedPtr<SyncExchangerManager::CallbackList> list =
        manager.registerEvent(OverrunNotifier::getEventName(), OverrunNotifier::Stats::getClassDescriptor());
    ASSERT_TRUE(list);
    list->callbacks.pushBackItem(EventCallback(&overruns, &OverrunLog::onOverrun));
  }

  // A clock of that variant from the factory, initialised on the manager, Ts set, its grid
  // started at the counter's current count.
  std::unique_ptr<BaseSoftwareClock> makeClock(const Variant& variant, NanoSeconds ts = kTs) {
    SotfwareClockFactory factory;
    SyncExchanger* const made = factory.create(&manager, idOf({"softwareclock", variant.wait, variant.resync}));
    EXPECT_NE(made, nullptr) << variant.name();
    std::unique_ptr<BaseSoftwareClock> clock(static_cast<BaseSoftwareClock*>(made));
    EXPECT_EQ(clock->initialize(&manager, nullptr), STATUS_SUCCESS);
    if (ts != 0) manager.setStepTime(ts);
    counter.perRead = variant.spins() ? kMicro : 0;
    startAt(*clock, 0);
    return clock;
  }
  void startAt(BaseSoftwareClock& clock, CounterCycles atMicro) {
    counter.now = origin + atMicro * kMicro;
    origin = counter.now - atMicro * kMicro;
    clock.start();
  }
  // The wait made at arrival (microseconds from the origin): when the step may begin. A spinning
  // clock's is the read that ended its loop, a sleeping clock's the count after its sleep.
  CounterCycles waitAt(BaseSoftwareClock& clock, CounterCycles arrivalMicro, bool spins) {
    counter.now = origin + arrivalMicro * kMicro;
    clock.waitUntilNextStep();
    return ((spins ? counter.lastRead : counter.now) - origin) / kMicro;
  }

  FakeCounter counter;
  CounterCycles origin = counter.now;
  Objects tree;
  SyncExchangerManager manager;
  OverrunLog overruns;
};

// ---- the factory ----

TEST(SoftwareClockFactory, OnlyTheThreeExactWordsMakeAClockAndRefusalsLogNothing) {
  struct Case {
    std::vector<const char*> id;
    const char* made;  // the variant, or null
  };
  const Case cases[] = {
      {{"softwareclock", "uhp", "hardsync"}, "uhp/hardsync"},
      {{"softwareclock", "uhp", "softsync"}, "uhp/softsync"},
      {{"softwareclock", "non-uhp", "hardsync"}, "non-uhp/hardsync"},
      {{"softwareclock", "non-uhp", "softsync"}, "non-uhp/softsync"},
      // Item 0 is the registry's: not looked at.
      {{"anything", "uhp", "softsync"}, "uhp/softsync"},
      {{}, nullptr},
      {{"softwareclock"}, nullptr},
      {{"softwareclock", "uhp"}, nullptr},
      {{"softwareclock", "uhp", "hardsync", "x"}, nullptr},
      {{"softwareclock", "UHP", "hardsync"}, nullptr},
      {{"softwareclock", "Non-uhp", "softsync"}, nullptr},
      {{"softwareclock", "non_uhp", "softsync"}, nullptr},
      {{"softwareclock", "uhp", "hard"}, nullptr},
      {{"softwareclock", "uhp", "HardSync"}, nullptr},
      {{"softwareclock", "uhp", "softsync "}, nullptr},
      {{"softwareclock", "", ""}, nullptr},
      {{"softwareclock", "hardsync", "uhp"}, nullptr},
  };
  Log::setDeveloperLogEnabled(true);
  for (const Case& row : cases) {
    LogCapture log;
    SotfwareClockFactory factory;
    std::unique_ptr<SyncExchanger> made(factory.create(nullptr, idOf(row.id)));
    const std::string shown = ExchangeTest::text(SyncExchangerManager::getUniqueID(idOf(row.id)));
    EXPECT_TRUE(log.texts().empty()) << shown;
    if (row.made == nullptr) {
      EXPECT_EQ(made, nullptr) << shown;
      continue;
    }
    ASSERT_NE(made, nullptr) << shown;
    const std::string variant(row.made);
    SyncExchanger* const raw = made.get();
    const bool matches =
        variant == "uhp/hardsync"       ? dynamic_cast<SoftwareClock<Policies::Uhp, Policies::HardSync>*>(raw) != nullptr
        : variant == "uhp/softsync"     ? dynamic_cast<SoftwareClock<Policies::Uhp, Policies::SoftSync>*>(raw) != nullptr
        : variant == "non-uhp/hardsync" ? dynamic_cast<SoftwareClock<Policies::NonUhp, Policies::HardSync>*>(raw) != nullptr
                                        : dynamic_cast<SoftwareClock<Policies::NonUhp, Policies::SoftSync>*>(raw) != nullptr;
    EXPECT_TRUE(matches) << shown;
    EXPECT_EQ(ExchangeTest::text(SyncExchangerManager::getUniqueID(made->id)), "__Clock__") << shown;
    // Every member zero, the notifier unbound.
    const BaseSoftwareClock* const clock = static_cast<const BaseSoftwareClock*>(raw);
    EXPECT_EQ(clock->mData.mBeginCycles, 0u);
    EXPECT_EQ(clock->mData.mTargetCycles, 0u);
    EXPECT_EQ(clock->mData.mTimeStep, 0u);
    EXPECT_EQ(clock->mData.prevDt, 0);
    EXPECT_FALSE(clock->mOverrunNotifier.isBound());
    // A clock offers no data point.
    EXPECT_FALSE(made->getDataPoint(String("x"), Vorn::InOrOut::INPUT).hasData());
    const ExecutionMode mode = clock->getDesiredExecutionMode();
    EXPECT_EQ(mode.host, ExecutionMode::DRIVE_PROCESS_THREAD);
    EXPECT_EQ(mode.timing, ExecutionMode::SYNCHRONOUS_WITH_MAIN_PROCESS);
    EXPECT_EQ(mode.threadMode.mMode, ThreadModes::UNKNOWN);
    EXPECT_EQ(mode.threadMode.mCpu, 0u);
  }
  Log::setDeveloperLogEnabled(false);
}

// A configuration that makes an exchanger its manager's clock.
class ClockConfig : public Vorn::SyncExchangerConfig {
 public:
  ExecutionMode getDesiredExecutionMode() const override {
    return ExecutionMode(ExecutionMode::DRIVE_PROCESS_THREAD, ExecutionMode::SYNCHRONOUS_WITH_MAIN_PROCESS,
                         ThreadMode(ThreadModes::NON_UHP, 0));
  }
};

// Requested through the manager: known under its own id, so each request makes a new clock, and
// its translator is named after the id it was requested with. A second clock is refused, and
// the step time still reaches the first one only.
TEST_F(Clocks, TheManagerKnowsAClockByItsOwnIdAndEachRequestMakesANewOne) {
  const ExchangerId requested = idOf({"softwareclock", "non-uhp", "hardsync"});
  SyncExchanger* first = manager.createSyncExchanger(requested);
  ASSERT_NE(first, nullptr);
  const Object* const translator = manager.getChildObject(Name("softwareclock;non-uhp;hardsync/translator"));
  ASSERT_NE(translator, nullptr);
  EXPECT_EQ(first->translator.get(), translator);
  const ClockConfig config;
  ASSERT_EQ(manager.initializeSyncExchanger(first, &config), STATUS_SUCCESS);
  EXPECT_EQ(manager.mSyncExchangerMaster, first);
  ASSERT_EQ(manager.startSyncExchanger(*first), STATUS_SUCCESS);
  EXPECT_EQ(manager.getSyncExchanger(idOf({"__Clock__"})), first);
  EXPECT_EQ(manager.getSyncExchanger(requested), nullptr);

  SyncExchanger* second = manager.createSyncExchanger(requested);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  // The manager's one clock exchanger is taken: the second goes, having subscribed.
  EXPECT_EQ(manager.initializeSyncExchanger(second, &config), STATUS_FAILURE);
  EXPECT_EQ(second, nullptr);
  manager.setStepTime(250000);
  EXPECT_EQ(static_cast<BaseSoftwareClock*>(first)->mData.mTimeStep, 250000u);
  const SharedPtr<SyncExchangerManager::CallbackList> timeStep =
      manager.registerEvent(String("TimeStepChanged"), StepTimings::getClassDescriptor());
  ASSERT_TRUE(timeStep);
  EXPECT_EQ(timeStep->callbacks.getCount(), 1);
}

// ---- initialize ----

TEST_F(Clocks, InitializeSubscribesTakesTheSimulationTimeAndBindsTheNotifier) {
  manager.mSimulationState.stepTime = 5000;
  manager.mSimulationState.simulationTime = 250000;
  SotfwareClockFactory factory;
  std::unique_ptr<BaseSoftwareClock> clock(
      static_cast<BaseSoftwareClock*>(factory.create(&manager, idOf({"softwareclock", "uhp", "softsync"}))));
  ASSERT_NE(clock, nullptr);
  ASSERT_EQ(clock->initialize(&manager, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(clock->mData.mTimeStep, 250000u);

  const SharedPtr<SyncExchangerManager::CallbackList> timeStep =
      manager.registerEvent(String("TimeStepChanged"), StepTimings::getClassDescriptor());
  const SharedPtr<SyncExchangerManager::CallbackList> paused = manager.registerEvent(String("ModelPaused"), nullptr);
  const SharedPtr<SyncExchangerManager::CallbackList> overrun =
      manager.registerEvent(String("_overrun"), OverrunNotifier::Stats::getClassDescriptor());
  ASSERT_TRUE(timeStep);
  ASSERT_TRUE(paused);
  ASSERT_TRUE(overrun);
  EXPECT_EQ(timeStep->callbacks.getCount(), 1);
  EXPECT_EQ(paused->callbacks.getCount(), 1);
  EXPECT_EQ(clock->mOverrunNotifier.mEventRaiser.callbacks, &overrun->callbacks);

  // Initialised again: still subscribed once.
  ASSERT_EQ(clock->initialize(&manager, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(timeStep->callbacks.getCount(), 1);
  EXPECT_EQ(paused->callbacks.getCount(), 1);
  // Gone, it leaves the manager's lists as it found them.
  clock.reset();
  EXPECT_EQ(timeStep->callbacks.getCount(), 0);
  EXPECT_EQ(paused->callbacks.getCount(), 0);
  manager.setStepTime(1000);
  EXPECT_EQ(overrun->callbacks.getCount(), 1);  // the fixture's subscriber
}

TEST(SoftwareClockInitialize, RefusedRegistrationsAreSkippedAndTheClockStillRuns) {
  FakeCounter counter;
  SyncExchangerManager manager;
  ExchangeTest::initializeAlone(manager);
  // Each name taken before with another payload type.
  ASSERT_TRUE(manager.registerEvent(String("TimeStepChanged"), nullptr));
  ASSERT_TRUE(manager.registerEvent(String("ModelPaused"), StepTimings::getClassDescriptor()));
  ASSERT_TRUE(manager.registerEvent(String("_overrun"), nullptr));
  LogCapture log;
  SotfwareClockFactory factory;
  std::unique_ptr<BaseSoftwareClock> clock(
      static_cast<BaseSoftwareClock*>(factory.create(&manager, idOf({"softwareclock", "non-uhp", "hardsync"}))));
  ASSERT_NE(clock, nullptr);
  EXPECT_EQ(clock->initialize(&manager, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(log.count("Sync Exchanger callback registration failed for"), 3u);
  EXPECT_EQ(manager.registerEvent(String("TimeStepChanged"), nullptr)->callbacks.getCount(), 0);
  EXPECT_EQ(manager.registerEvent(String("ModelPaused"), StepTimings::getClassDescriptor())->callbacks.getCount(), 0);
  EXPECT_FALSE(clock->mOverrunNotifier.isBound());

  // Unbound, a late step is dropped in silence; the grid still holds.
  clock->mData.setTimeStep(kTs);
  clock->start();
  clock->waitUntilNextStep();
  counter.now += 3 * kTs + 500 * kMicro;
  clock->waitUntilNextStep();
  EXPECT_EQ(PerformanceCounter::getDelta(clock->mData.mBeginCycles, counter.now), 4 * kTs);
  EXPECT_EQ(counter.sleeps, (std::vector<int>{500}));
}

// ---- the grid, on the fake counter ----

struct GridRow {
  CounterCycles arrival;  // microseconds from the origin
  CounterCycles begins;   // when the step may begin
  char event;             // what "_overrun" got: '-' nothing
  bool restart = false;   // start() at the arrival, before the wait
};

class ClockGrid : public Clocks {
 protected:
  void check(const Variant& variant, const std::vector<GridRow>& rows) {
    SCOPED_TRACE(variant.name());
    overruns.events.clear();
    counter.sleeps.clear();
    std::unique_ptr<BaseSoftwareClock> clock = makeClock(variant);
    std::vector<int> expectedSleeps;
    for (const GridRow& row : rows) {
      const std::string shown = "arrival " + std::to_string(row.arrival) + " us";
      if (row.restart) startAt(*clock, row.arrival);
      const size_t eventsBefore = overruns.events.size();
      EXPECT_EQ(waitAt(*clock, row.arrival, variant.spins()), row.begins) << shown;
      const std::string raised = overruns.events.substr(eventsBefore);
      EXPECT_EQ(raised, row.event == '-' ? std::string() : std::string(1, row.event)) << shown;
      if (!variant.spins() && row.begins > row.arrival) expectedSleeps.push_back(static_cast<int>(row.begins - row.arrival));
    }
    // One sleep per step that waited, of the time to its deadline; none for a spinning clock.
    EXPECT_EQ(counter.sleeps, expectedSleeps);
  }
};

TEST_F(ClockGrid, HardSyncKeepsTheGridDropsMissedTicksAndReportsOneOverrun) {
  const std::vector<GridRow> rows = {
      {0, 0, '-'},            // the first wait after start: at once, silent
      {300, 1000, '-'},       // on time: waits for its deadline
      {2000, 2000, '-'},      // exactly on the deadline: not late
      {3500, 4000, 'O'},      // 0.5 Ts late: the next tick of the grid
      {7500, 8000, 'O'},      // 2.5 Ts after its deadline (5000): two ticks dropped, one overrun
      {8200, 9000, '-'},      // the deadline after it is one Ts later
      {20500, 20500, '-', true},  // a new start: a new grid, its first wait at once
      {20600, 21500, '-'},
  };
  for (const Variant& variant : kVariants) {
    if (variant.hard()) check(variant, rows);
  }
}

TEST_F(ClockGrid, SoftSyncKeepsEveryTickReportingGrowingAndShrinkingLateness) {
  const std::vector<GridRow> rows = {
      {0, 0, '-'},
      {1010, 1010, 'O'},      // 10 us late, against 0 before: overrun, no wait
      {2020, 2020, 'O'},      // 20: grew
      {3015, 3015, 'C'},      // 15: shrank
      {4000, 4000, '-'},      // exactly on time: a wait of nothing
      {4500, 5000, '-'},
      {8500, 8500, 'O'},      // 2.5 ms behind the deadline 6000: back to back from here
      {8600, 8600, 'C'},      // 7000
      {8700, 8700, 'C'},      // 8000
      {8800, 9000, '-'},      // 9000: caught up, waits again
      {12000, 12000, 'O'},    // 10000: 2 ms late
      {20500, 20500, '-', true},  // a new start clears the lateness remembered
      {21600, 21600, 'O'},    // 100 us late: more than 0, an overrun (not less than 2 ms: no correcting)
  };
  for (const Variant& variant : kVariants) {
    if (!variant.hard()) check(variant, rows);
  }
}

// A spinning clock begins its step at the first read at or after its deadline: between reads of
// 7 us, within 7 us after it, never before.
TEST_F(Clocks, ASpinningClockEndsAtTheFirstReadAtOrAfterItsDeadline) {
  for (const Variant& variant : kVariants) {
    if (!variant.spins()) continue;
    std::unique_ptr<BaseSoftwareClock> clock = makeClock(variant);
    counter.perRead = 7 * kMicro;
    EXPECT_EQ(waitAt(*clock, 0, true), 0u);
    const CounterCycles begins = waitAt(*clock, 100, true);
    EXPECT_GE(begins, 1000u) << variant.name();
    EXPECT_LT(begins, 1007u) << variant.name();
  }
}

// A sleeping clock sleeps the rest rounded up to whole microseconds, so that it never begins a
// step early.
TEST_F(Clocks, ASleepingClockSleepsTheRestRoundedUp) {
  for (const Variant& variant : kVariants) {
    if (variant.spins()) continue;
    counter.sleeps.clear();
    std::unique_ptr<BaseSoftwareClock> clock = makeClock(variant);
    counter.now = origin;
    clock->waitUntilNextStep();
    counter.now = origin + 400 * kMicro + 1;
    clock->waitUntilNextStep();
    EXPECT_EQ(counter.sleeps, (std::vector<int>{600})) << variant.name();
    EXPECT_GE(counter.now, origin + kTs) << variant.name();
  }
}

// ---- step time and pause ----

TEST_F(Clocks, ANewStepTimeIsLoggedAndAppliesFromTheNextAdvanceOfTheDeadline) {
  Log::setDeveloperLogEnabled(true);
  for (const Variant& variant : kVariants) {
    SCOPED_TRACE(variant.name());
    std::unique_ptr<BaseSoftwareClock> clock = makeClock(variant);
    EXPECT_EQ(waitAt(*clock, 0, variant.spins()), 0u);
    LogCapture log;
    // The simulation time is the clock's Ts.
    manager.setStepTime(5000, 100000);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"BaseSoftwareClock::onTimeStepChanged (Ts = 100000 ns)"}));
    EXPECT_EQ(clock->mData.mTimeStep, 100000u);
    // The deadline set before stays; the one after it is 100 us later.
    EXPECT_EQ(waitAt(*clock, 500, variant.spins()), 1000u);
    EXPECT_EQ(waitAt(*clock, 1050, variant.spins()), 1100u);
    EXPECT_EQ(waitAt(*clock, 1150, variant.spins()), 1200u);
    EXPECT_EQ(overruns.events, "");
  }
  Log::setDeveloperLogEnabled(false);
}

TEST_F(Clocks, APauseChangesNothingAndTheFirstWaitAfterItMeetsTheSameGrid) {
  for (const Variant& variant : kVariants) {
    SCOPED_TRACE(variant.name());
    overruns.events.clear();
    std::unique_ptr<BaseSoftwareClock> clock = makeClock(variant);
    EXPECT_EQ(waitAt(*clock, 0, variant.spins()), 0u);
    EXPECT_EQ(waitAt(*clock, 200, variant.spins()), 1000u);
    const BaseSoftwareClock::Data before = clock->mData;
    manager.setRunning(true);
    manager.setRunning(false);  // delivered now: nobody steps while paused
    EXPECT_EQ(clock->mData.mBeginCycles, before.mBeginCycles);
    EXPECT_EQ(clock->mData.mTargetCycles, before.mTargetCycles);
    EXPECT_EQ(clock->mData.mTimeStep, before.mTimeStep);
    EXPECT_EQ(clock->mData.prevDt, before.prevDt);
    // Back 3.5 ms after the deadline 2000.
    if (variant.hard()) {
      EXPECT_EQ(waitAt(*clock, 5500, variant.spins()), 6000u);
      EXPECT_EQ(overruns.events, "O");
    } else {
      // Every tick missed during the pause runs at once until the clock has caught up.
      for (CounterCycles arrival : {5500u, 5600u, 5700u, 5800u}) {
        EXPECT_EQ(waitAt(*clock, arrival, variant.spins()), arrival);
      }
      EXPECT_EQ(waitAt(*clock, 5900, variant.spins()), 6000u);
      EXPECT_EQ(overruns.events, "OCCC");
    }
  }
}

// ---- a step time of 0 ----

TEST_F(Clocks, AStepTimeOfZeroDoesNotPaceFromTheStartOrAfterTheGridMoved) {
  for (const Variant& variant : kVariants) {
    SCOPED_TRACE(variant.name());
    overruns.events.clear();
    counter.sleeps.clear();
    // Nobody set the step time: Ts is the manager's 0.
    manager.mSimulationState.simulationTime = 0;
    std::unique_ptr<BaseSoftwareClock> clock = makeClock(variant, 0);
    EXPECT_EQ(clock->mData.mTimeStep, 0u);
    for (CounterCycles arrival : {0u, 0u, 5000u, 100000u}) EXPECT_EQ(waitAt(*clock, arrival, variant.spins()), arrival);

    // Paced, then set to 0 once the grid has moved: late or not, every wait returns at once.
    manager.setStepTime(kTs);
    startAt(*clock, 0);
    EXPECT_EQ(waitAt(*clock, 0, variant.spins()), 0u);
    EXPECT_EQ(waitAt(*clock, 500, variant.spins()), 1000u);
    const std::vector<int> pacedSleeps = counter.sleeps;
    manager.setStepTime(0);
    for (CounterCycles arrival : {1200u, 5000u, 5000u, 900000u}) {
      EXPECT_EQ(waitAt(*clock, arrival, variant.spins()), arrival);
    }
    EXPECT_EQ(overruns.events, "");
    EXPECT_EQ(counter.sleeps, pacedSleeps);
  }
}

// More than 2^31 ns late: still late, and the clock catches up as before.
TEST_F(Clocks, SoftSyncLatenessBeyondTwoToTheThirtyOneIsStillLate) {
  for (const Variant& variant : kVariants) {
    if (variant.hard()) continue;
    SCOPED_TRACE(variant.name());
    overruns.events.clear();
    counter.sleeps.clear();
    std::unique_ptr<BaseSoftwareClock> clock = makeClock(variant);
    EXPECT_EQ(waitAt(*clock, 0, variant.spins()), 0u);
    const CounterCycles late = 1000 + 3000000;  // 3 s after the deadline 1000
    EXPECT_EQ(waitAt(*clock, late, variant.spins()), late);
    EXPECT_EQ(waitAt(*clock, late + 1, variant.spins()), late + 1);
    EXPECT_EQ(overruns.events, "OC");
    EXPECT_EQ(clock->mData.prevDt, -static_cast<S64>((late + 1 - 2000) * kMicro));
    EXPECT_TRUE(counter.sleeps.empty());
  }
}

// ---- the waits allocate nothing ----

struct CountingSubscriber {
  void onOverrun(void*) { ++calls; }
  long calls = 0;
};

TEST_F(Clocks, WaitsAndTheirNotificationsAllocateNothing) {
  CountingSubscriber subscriber;
  manager.registerEvent(OverrunNotifier::getEventName(), OverrunNotifier::Stats::getClassDescriptor())
      ->callbacks.pushBackItem(EventCallback(&subscriber, &CountingSubscriber::onOverrun));
  counter.recordSleeps = false;
  for (const Variant& variant : kVariants) {
    SCOPED_TRACE(variant.name());
    std::unique_ptr<BaseSoftwareClock> clock = makeClock(variant);
    overruns.events.reserve(4096);
    const long callsBefore = subscriber.calls;
    const uint64_t before = VornTest::threadAllocationCount();
    for (CounterCycles step = 0; step < 1000; ++step) {
      // Every fourth step 2.5 Ts late: on-time, late and catching-up waits.
      counter.now = origin + step * kTs + (step % 4 == 3 ? 2500 * kMicro : 100 * kMicro);
      clock->waitUntilNextStep();
    }
    EXPECT_EQ(VornTest::threadAllocationCount(), before);
    EXPECT_GT(subscriber.calls, callsBefore);
  }
}

// ---- the notifier ----

struct Ordered {
  Ordered(std::vector<std::string>& log, const char* name) : mLog(log), mName(name) {}
  void onOverrun(void* payload) {
    const OverrunNotifier::Stats* const stats = static_cast<const OverrunNotifier::Stats*>(payload);
    mLog.push_back(mName + (stats->overrun ? " overrun" : "") + (stats->correcting ? " correcting" : ""));
  }
  std::vector<std::string>& mLog;
  std::string mName;
};

TEST(OverrunNotifier, TheEventNameIsOneObject) {
  const String& first = OverrunNotifier::getEventName();
  EXPECT_EQ(ExchangeTest::text(first), "_overrun");
  EXPECT_EQ(&OverrunNotifier::getEventName(), &first);
}

TEST(OverrunNotifier, CallsTheSubscribersInOrderWithTheFlagsAndNothingWithoutAFlag) {
  SyncExchangerManager manager;
  ExchangeTest::initializeAlone(manager);
  std::vector<std::string> log;
  Ordered a(log, "A");
  Ordered b(log, "B");
  OverrunNotifier notifier;
  // Unbound: no flag, nothing to do either way.
  notifier.raise(false, false);
  notifier.raise(false);
  ASSERT_EQ(notifier.initialize(manager), STATUS_SUCCESS);
  const SharedPtr<SyncExchangerManager::CallbackList> list =
      manager.registerEvent(String("_overrun"), OverrunNotifier::Stats::getClassDescriptor());
  ASSERT_TRUE(list);
  EXPECT_EQ(notifier.mEventRaiser.callbacks, &list->callbacks);
  // Bound with no subscriber: nothing.
  notifier.raise(true, false);
  list->callbacks.pushBackItem(EventCallback(&a, &Ordered::onOverrun));
  list->callbacks.pushBackItem(EventCallback(&b, &Ordered::onOverrun));
  notifier.raise(false, false);
  notifier.raise(false);
  EXPECT_TRUE(log.empty());
  notifier.raise(true, false);
  notifier.raise(false, true);
  notifier.raise(true);
  notifier.raise(true, true);
  EXPECT_EQ(log, (std::vector<std::string>{"A overrun", "B overrun", "A correcting", "B correcting", "A overrun",
                                           "B overrun", "A overrun correcting", "B overrun correcting"}));

  // Again, and a second notifier: the same list.
  ASSERT_EQ(notifier.initialize(manager), STATUS_SUCCESS);
  OverrunNotifier other;
  ASSERT_EQ(other.initialize(manager), STATUS_SUCCESS);
  EXPECT_EQ(notifier.mEventRaiser.callbacks, &list->callbacks);
  EXPECT_EQ(other.mEventRaiser.callbacks, &list->callbacks);
  EXPECT_EQ(list->callbacks.getCount(), 2);
}

TEST(OverrunNotifier, AnUnboundNotifierDoesNothingWithAFlagSet) {
  SyncExchangerManager manager;
  ExchangeTest::initializeAlone(manager);
  std::vector<std::string> log;
  Ordered a(log, "A");
  const SharedPtr<SyncExchangerManager::CallbackList> taken = manager.registerEvent(String("_overrun"), nullptr);
  ASSERT_TRUE(taken);
  taken->callbacks.pushBackItem(EventCallback(&a, &Ordered::onOverrun));
  LogCapture capture;
  OverrunNotifier notifier;
  EXPECT_EQ(notifier.initialize(manager), STATUS_FAILURE);
  EXPECT_TRUE(capture.contains("Sync Exchanger callback registration failed for _overrun"));
  EXPECT_FALSE(notifier.isBound());
  notifier.raise(true, false);
  notifier.raise(false, true);
  EXPECT_TRUE(log.empty());
}

// Its name, structure and fields are in the manager's table of reflected types; here the types
// of the fields, and the payload raised by name.
TEST(OverrunNotifier, TheStatsAreTwoBooleansAndMakeThePayloadOfARaiseByName) {
  const Descriptor* const descriptor = OverrunNotifier::Stats::getClassDescriptor();
  ASSERT_NE(descriptor, nullptr);
  EXPECT_EQ(descriptor->getMethods().getCount(), 0);
  for (const char* name : {"overrun", "correcting"}) {
    const Field* const field = descriptor->getField(String(name));
    ASSERT_NE(field, nullptr) << name;
    EXPECT_EQ(ExchangeTest::nameOf(field->getType()), "Boolean") << name;
  }
  // "_overrun" raised by name carries the same payload.
  SyncExchangerManager manager;
  ExchangeTest::initializeAlone(manager);
  std::vector<std::string> log;
  Ordered a(log, "A");
  manager.registerEvent(String("_overrun"), descriptor)->callbacks.pushBackItem(EventCallback(&a, &Ordered::onOverrun));
  OverrunNotifier::Stats sent;
  sent.correcting = true;
  String text;
  instanceToString(Instance(&sent, descriptor), text);
  ASSERT_EQ(manager.raiseEvent(String("_overrun"), text), STATUS_SUCCESS);
  manager.processRTCommands();
  EXPECT_EQ(log, (std::vector<std::string>{"A correcting"}));
}

// ---- a clock pacing a simulation core, on the real counter ----

class CountingModel : public Sim::Model {
 public:
  void step() override { ++steps; }
  int steps = 0;
};

TEST(SoftwareClockInACore, NStepsOfTsTakeAtLeastNTimesTs) {
  ExchangeTest::ExchangeRootScope scope;
  constexpr NanoSeconds ts = 2000000;  // 2 ms
  constexpr int steps = 10;
  for (const Variant& variant : kVariants) {
    SCOPED_TRACE(variant.name());
    CountingModel model;
    SimCore core;
    ASSERT_EQ(core.initialize(&model, ThreadMode(ThreadModes::NON_UHP), String("clockcore")), STATUS_SUCCESS);
    SyncExchangerManager& manager = *core.getSyncExchangerManager();
    SyncExchanger* clock = manager.createSyncExchanger(idOf({"softwareclock", variant.wait, variant.resync}));
    ASSERT_NE(clock, nullptr);
    const ClockConfig config;
    ASSERT_EQ(manager.initializeSyncExchanger(clock, &config), STATUS_SUCCESS);
    ASSERT_EQ(manager.startSyncExchanger(*clock), STATUS_SUCCESS);
    manager.setStepTime(ts);
    const CounterCycles begin = PerformanceCounter::getCurrent();
    core.initializeRun();  // starts the clock again: the grid's origin
    // The first pass runs at once, each further one waits for its tick.
    for (int pass = 0; pass <= steps; ++pass) core.executeLoop();
    const CounterCycles elapsed = PerformanceCounter::getDelta(begin, PerformanceCounter::getCurrent());
    EXPECT_GE(elapsed, static_cast<CounterCycles>(steps) * ts);
    EXPECT_EQ(model.steps, steps + 1);
    manager.endSimulation();
  }
}

}  // namespace
