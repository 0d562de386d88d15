// Software clocks: sync exchangers that move no data and pace the thread that drives their
// manager, when no hardware or operating-system timer does. waitUntilNextStep returns at the next
// tick of a grid of step periods Ts laid from the last start, measured on the PerformanceCounter,
// and late steps go to the subscribers of the manager's event "_overrun" (OverrunNotifier.h).
//
// A clock is made by the factory under "softwareclock" from the id
// {"softwareclock", "uhp" | "non-uhp", "hardsync" | "softsync"} (exact, case-sensitive words):
//
//   uhp        busy-spins on the counter until the deadline, for a thread of its own (UHP)
//   non-uhp    one sleep for the remaining time (microsecond resolution)
//   hardsync   a late step drops the missed ticks and waits for the next tick of the grid; one
//              overrun reported
//   softsync   every tick is kept: a late step returns at once and the steps after it run back to
//              back until the clock has caught up, reporting overrun while the lateness grows and
//              correcting while it shrinks
//
// Whatever id it was made from, a clock's own id is {"__Clock__"}: the manager knows it under
// that key, so it is never found by the id it was requested with. The manager makes it its clock
// exchanger when the exchanger's configuration asks for DRIVE_PROCESS_THREAD.
//
// The grid: start() lays its origin at the current count; the first wait after it returns at once
// and silently, the deadlines then fall at origin + k x Ts. A "TimeStepChanged" of the manager
// sets Ts; it applies from the next advance of the deadline. A pause changes nothing: the first
// wait after it measures lateness against the same grid. Ts 0 does not pace: every wait returns
// at once, silently, and the deadline stays where it was.
//
// A clock is used by the one thread that drives its manager; its event handlers run where the
// manager delivers events, which for a running manager is that thread between steps. A wait
// allocates nothing.
#pragma once

#include "exchange/SyncExchangerManager.h"
#include "exchange/clocks/OverrunNotifier.h"
#include "exchange/exchangers/SyncExchanger.h"
#include "exchange/exchangers/SyncExchangerConfig.h"
#include "exchange/exchangers/SyncExchangerFactory.h"
#include "exchange_types/StepTimings.h"
#include "platform/base/PerformanceCounter.h"

namespace Vorn {
namespace Clocks {

class BaseSoftwareClock : public SyncExchanger {
 public:
  // The timing record, on deltas from the grid's origin.
  struct Data {
    // The count at start: every comparison is made on deltas from it.
    CounterCycles mBeginCycles = 0;
    // The count of the next deadline.
    CounterCycles mTargetCycles = 0;
    // The step period Ts.
    NanoSeconds mTimeStep = 0;
    // Soft sync: the distance to the deadline found by the previous wait, in cycles, negative
    // when late. 64 bits: a lateness of seconds keeps its sign.
    S64 prevDt = 0;

    void setTimeStep(NanoSeconds ns) { mTimeStep = ns; }
    // The deadline one Ts later.
    void setNextClock() { mTargetCycles += PerformanceCounter::getCyclesFromNanoseconds(mTimeStep); }
    // Now, from the origin.
    CounterCycles getCurrent() const {
      return PerformanceCounter::getDelta(mBeginCycles, PerformanceCounter::getCurrent());
    }
    // The deadline, from the origin.
    CounterCycles getTarget() const { return PerformanceCounter::getDelta(mBeginCycles, mTargetCycles); }
  };

  // Every member zero, the notifier unbound, the id {"__Clock__"}.
  BaseSoftwareClock();
  // Takes the clock's handlers off the manager's event lists.
  ~BaseSoftwareClock() override;

  void readyToSend(ConnectionGroup* group) override;
  void waitUntilSendDone(ConnectionGroup* group) override;
  void readyToReceive(ConnectionGroup* group) override;
  void waitUntilReceiveDone(ConnectionGroup* group) override;
  // Lays the grid's origin at the current count and clears prevDt; again: a new grid.
  void start() override;
  // Subscribes onTimeStepChanged to "TimeStepChanged" (payload "StepTimings") and onModelPaused
  // to "ModelPaused" (a refused registration is skipped), takes Ts from the manager's simulation
  // time, binds the notifier (a refusal only leaves it unbound): 0. config is not read.
  Status initialize(SyncExchangerManager* manager, const SyncExchangerConfig* config) override;

  // The overrun notifier's raise.
  void notify(bool overrun, bool correcting);
  // {DRIVE_PROCESS_THREAD, SYNCHRONOUS_WITH_MAIN_PROCESS, {UNKNOWN, 0}}. The manager reads the
  // execution mode of the configuration instead.
  ExecutionMode getDesiredExecutionMode() const;

  // Logs "BaseSoftwareClock::onTimeStepChanged (Ts = <simulation time> ns)" (level 1) and takes
  // the payload's simulation time as Ts. Null: nothing.
  void onTimeStepChanged(StepTimings* timings);
  // Nothing: a pause leaves the grid as it is.
  void onModelPaused(void* payload);

  // "__Clock__".
  static const char* const CLOCK_ID;

  Data mData;
  OverrunNotifier mOverrunNotifier;

 protected:
  // Whether this wait paces: not the first one after start, and Ts not 0.
  bool isPacing() const { return mData.mTargetCycles != mData.mBeginCycles && mData.mTimeStep != 0; }

 private:
  void deliverTimeStepChanged(void* payload);
  // Our handler taken off list (it stays with the manager).
  void unsubscribe(const SharedPtr<SyncExchangerManager::CallbackList>& list, const EventCallback& handler);

  // The lists the handlers were appended to, held until they are taken off again.
  SharedPtr<SyncExchangerManager::CallbackList> mTimeStepChangedList;
  SharedPtr<SyncExchangerManager::CallbackList> mModelPausedList;
};

namespace SoftwareClocks {

// The waits: until current, a delta from the origin, reaches target (target >= current).
struct Uhp {
  // Re-reads the counter in a tight loop: no sleep, no yield.
  static void waitUntil(const BaseSoftwareClock::Data& data, CounterCycles current, CounterCycles target);
};
struct NonUhp {
  // One Thread::sleepMicro for the rest, in whole microseconds rounded up (never early); the
  // counter is not read again.
  static void waitUntil(const BaseSoftwareClock::Data& data, CounterCycles current, CounterCycles target);
};

// The resynchronisations: the body of a pacing wait, with current read at its start.
struct HardSync {
  template <class Wait>
  static void step(BaseSoftwareClock::Data& data, OverrunNotifier& notifier, CounterCycles current);
};
struct SoftSync {
  template <class Wait>
  static void step(BaseSoftwareClock::Data& data, OverrunNotifier& notifier, CounterCycles current);
};

}  // namespace SoftwareClocks

// Made for the four pairs in SoftwareClock.cpp.
template <class WAIT, class RESYNC>
class SoftwareClock : public BaseSoftwareClock {
 public:
  void waitUntilNextStep() override;
};

extern template class SoftwareClock<SoftwareClocks::Uhp, SoftwareClocks::HardSync>;
extern template class SoftwareClock<SoftwareClocks::Uhp, SoftwareClocks::SoftSync>;
extern template class SoftwareClock<SoftwareClocks::NonUhp, SoftwareClocks::HardSync>;
extern template class SoftwareClock<SoftwareClocks::NonUhp, SoftwareClocks::SoftSync>;

}  // namespace Clocks
}  // namespace Vorn

// Makes a clock from {any key, "uhp" | "non-uhp", "hardsync" | "softsync"}; null, silently, for
// any other id. The manager is not used. (The class name is spelled so: it is the registry's.)
class SotfwareClockFactory : public SyncExchangerAbstractFactory {
 public:
  Vorn::SyncExchanger* create(SyncExchangerManager* manager, const Vorn::ExchangerId& id) override;
};

// 0, set by the registration of "softwareclock" during static initialisation.
extern int SotfwareClockFactory_Registration;
