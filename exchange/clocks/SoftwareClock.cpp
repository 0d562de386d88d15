// The software clocks, their two waits and two resynchronisations, and the factory under
// "softwareclock".
#include "exchange/clocks/SoftwareClock.h"

#include <climits>
#include <new>

#include "platform/base/Log.h"
#include "platform/base/Memory.h"
#include "platform/base/Thread.h"

namespace Vorn {
namespace Clocks {

namespace {

ExchangerId clockId() {
  ExchangerId id;
  id.pushBackItem(String(BaseSoftwareClock::CLOCK_ID));
  return id;
}

}  // namespace

const char* const BaseSoftwareClock::CLOCK_ID = "__Clock__";

BaseSoftwareClock::BaseSoftwareClock() : SyncExchanger(clockId()) {}

BaseSoftwareClock::~BaseSoftwareClock() {
  // The manager keeps its lists after the clock: a handler left there would call a clock that
  // is gone at the next "TimeStepChanged" (a refused second clock, the clock of a cleared manager).
  unsubscribe(mTimeStepChangedList, EventCallback(this, &BaseSoftwareClock::deliverTimeStepChanged));
  unsubscribe(mModelPausedList, EventCallback(this, &BaseSoftwareClock::onModelPaused));
}

void BaseSoftwareClock::readyToSend(ConnectionGroup*) {}
void BaseSoftwareClock::waitUntilSendDone(ConnectionGroup*) {}
void BaseSoftwareClock::readyToReceive(ConnectionGroup*) {}
void BaseSoftwareClock::waitUntilReceiveDone(ConnectionGroup*) {}

// Equal begin and target counts are the mark that isPacing reads as the first wait after start, so
// that wait returns at once. With prevDt at 0, a soft-sync step found late at the next pacing wait
// counts as an overrun, not as catching up.
void BaseSoftwareClock::start() {
  mData.mBeginCycles = PerformanceCounter::getCurrent();
  mData.mTargetCycles = mData.mBeginCycles;
  mData.prevDt = 0;
}

Status BaseSoftwareClock::initialize(SyncExchangerManager* manager, const SyncExchangerConfig*) {
  PerformanceCounter::initialize();
  // Without a manager there is nothing to subscribe to and no simulation time to read. Ts keeps
  // its value, 0 in a new clock, and such a clock does not pace.
  if (manager == nullptr) return STATUS_SUCCESS;
  // Initialised again: subscribed once, to this manager's lists.
  unsubscribe(mTimeStepChangedList, EventCallback(this, &BaseSoftwareClock::deliverTimeStepChanged));
  unsubscribe(mModelPausedList, EventCallback(this, &BaseSoftwareClock::onModelPaused));
  // The handle is replaced only after the handler came off the list it named. The other way round,
  // a handler left on an earlier manager's list could no longer be reached from here.
  mTimeStepChangedList =
      manager->registerEvent(String(SimEvents::TimeStepChanged_t::key), StepTimings::getClassDescriptor());
  if (mTimeStepChangedList) {
    mTimeStepChangedList->callbacks.pushBackItem(EventCallback(this, &BaseSoftwareClock::deliverTimeStepChanged));
  }
  mModelPausedList = manager->registerEvent(String(SimEvents::ModelPaused_t::key), nullptr);
  if (mModelPausedList) mModelPausedList->callbacks.pushBackItem(EventCallback(this, &BaseSoftwareClock::onModelPaused));
  // The handler hears only of changes raised from now on, so the period already in force is read
  // directly.
  mData.setTimeStep(manager->mSimulationState.simulationTime);
  // Refused, the notifier stays unbound and the clock reports nothing.
  (void)mOverrunNotifier.initialize(*manager);
  return STATUS_SUCCESS;
}

void BaseSoftwareClock::notify(bool overrun, bool correcting) { mOverrunNotifier.raise(overrun, correcting); }

ExecutionMode BaseSoftwareClock::getDesiredExecutionMode() const {
  return ExecutionMode(ExecutionMode::DRIVE_PROCESS_THREAD, ExecutionMode::SYNCHRONOUS_WITH_MAIN_PROCESS,
                       ThreadMode(ThreadModes::UNKNOWN, 0));
}

void BaseSoftwareClock::onTimeStepChanged(StepTimings* timings) {
  if (timings == nullptr) return;
  Log::dev("BaseSoftwareClock::onTimeStepChanged (Ts = %0 ns)", timings->simulationTime);
  mData.setTimeStep(timings->simulationTime);
}

void BaseSoftwareClock::onModelPaused(void*) {}

// The cast relies on initialize registering the event with the StepTimings descriptor as its
// payload type.
void BaseSoftwareClock::deliverTimeStepChanged(void* payload) { onTimeStepChanged(static_cast<StepTimings*>(payload)); }

void BaseSoftwareClock::unsubscribe(const SharedPtr<SyncExchangerManager::CallbackList>& list,
                                    const EventCallback& handler) {
  if (!list) return;
  List<EventCallback>& callbacks = list->callbacks;
  for (EventCallback* callback = callbacks.getBegin(); callback != callbacks.getEnd();) {
    // The comparison is on data alone, not on the method, so one pass takes off every entry with
    // this data. lessItems hands back the position to go on from; stepping past it as well would
    // skip the entry that moved up.
    if (callback->data == handler.data) {
      callback = callbacks.lessItems(callback, 1);
    } else {
      ++callback;
    }
  }
}

namespace SoftwareClocks {

void Uhp::waitUntil(const BaseSoftwareClock::Data& data, CounterCycles current, CounterCycles target) {
  if (current >= target) return;
  while (data.getCurrent() < target) {
  }
}

// The target must not lie before current, as the difference is taken as the time to sleep. With a
// counter of 10 cycles per microsecond, a rest of 25 cycles gives 2 microseconds, worth only 20
// cycles, so the sleep becomes 3.
void NonUhp::waitUntil(const BaseSoftwareClock::Data&, CounterCycles current, CounterCycles target) {
  const CounterCycles rest = target - current;
  if (rest == 0) return;
  U64 microseconds = PerformanceCounter::getMicrosecondsFromCycles(rest);
  // Rounded down the step would begin before its deadline.
  if (PerformanceCounter::getCyclesFromMicroseconds(microseconds) < rest) ++microseconds;
  // The clamp keeps a count beyond the range of int from being narrowed to a wrong value.
  Thread::sleepMicro(microseconds > static_cast<U64>(INT_MAX) ? INT_MAX : static_cast<int>(microseconds));
}

template <class Wait>
void HardSync::step(BaseSoftwareClock::Data& data, OverrunNotifier& notifier, CounterCycles current) {
  CounterCycles target = data.getTarget();
  // Exactly on the deadline is on time.
  const bool overrun = current > target;
  if (overrun) {
    // The missed ticks dropped at once: the deadline becomes the first tick at or after now.
    const CounterCycles period = PerformanceCounter::getCyclesFromNanoseconds(data.mTimeStep);
    // Rounded up to whole periods, so the grid keeps its phase. With a period of 100 and a
    // deadline of 1000, a count of 1050 gives (50 + 99) / 100 = 1 and the deadline 1100. A count
    // of 1101 gives 200 / 100 = 2 and the deadline 1200.
    const CounterCycles missed = (current - target + period - 1) / period;
    data.mTargetCycles += missed * period;
    target = data.getTarget();
  }
  Wait::waitUntil(data, current, target);
  // Raised after the wait because NonUhp sleeps for target - current, with current read earlier:
  // time spent in subscribers first would be added to the sleep.
  if (overrun) notifier.raise(true, false);
}

template <class Wait>
void SoftSync::step(BaseSoftwareClock::Data& data, OverrunNotifier& notifier, CounterCycles current) {
  const CounterCycles target = data.getTarget();
  // Signed 64 bits: a difference cut to 32 would read a lateness of more than 2.1 s as early.
  const S64 dt = static_cast<S64>(target - current);
  bool overrun = false;
  bool correcting = false;
  if (dt < 0) {
    // With deadlines 100 apart and prevDt 0, a count of 250 against 100 gives dt -150, an overrun.
    // The next step at 260 against 200 gives -60, which is correcting. At 265 against 300, dt is
    // 35 and the clock waits with neither flag set. An unchanged lateness counts as correcting.
    overrun = dt < data.prevDt;
    correcting = !overrun;
  } else {
    Wait::waitUntil(data, current, target);
  }
  data.prevDt = dt;
  notifier.raise(overrun, correcting);
}

}  // namespace SoftwareClocks

template <class WAIT, class RESYNC>
void SoftwareClock<WAIT, RESYNC>::waitUntilNextStep() {
  const CounterCycles current = mData.getCurrent();
  if (isPacing()) RESYNC::template step<WAIT>(mData, mOverrunNotifier, current);
  // Runs after an unpaced wait too: the first one after start moves the deadline from the origin
  // to one Ts later, and that difference turns pacing on.
  mData.setNextClock();
}

// The header declares these four extern and the member is defined only here, so a new pair of wait
// and resynchronisation needs a line in both places.
template class SoftwareClock<SoftwareClocks::Uhp, SoftwareClocks::HardSync>;
template class SoftwareClock<SoftwareClocks::Uhp, SoftwareClocks::SoftSync>;
template class SoftwareClock<SoftwareClocks::NonUhp, SoftwareClocks::HardSync>;
template class SoftwareClock<SoftwareClocks::NonUhp, SoftwareClocks::SoftSync>;

}  // namespace Clocks
}  // namespace Vorn

namespace {

template <class Clock>
Vorn::SyncExchanger* makeClock() {
  void* const memory = createNew(sizeof(Clock), 1, "Software Clock", "Common/SimCoreLib/clocks/SoftwareClock", __LINE__);
  return memory != nullptr ? new (memory) Clock() : nullptr;
}

template <class Wait>
Vorn::SyncExchanger* makeClock(const String& resyncMode) {
  using namespace Vorn::Clocks;
  if (resyncMode == "hardsync") return makeClock<SoftwareClock<Wait, SoftwareClocks::HardSync>>();
  if (resyncMode == "softsync") return makeClock<SoftwareClock<Wait, SoftwareClocks::SoftSync>>();
  return nullptr;
}

}  // namespace

Vorn::SyncExchanger* SotfwareClockFactory::create(SyncExchangerManager*, const Vorn::ExchangerId& id) {
  // The count is checked before id[1] and id[2] are read.
  if (id.getCount() != 3) return nullptr;
  const String& threadMode = id[1];
  const String& resyncMode = id[2];
  if (threadMode == "uhp") return makeClock<Vorn::Clocks::SoftwareClocks::Uhp>(resyncMode);
  if (threadMode == "non-uhp") return makeClock<Vorn::Clocks::SoftwareClocks::NonUhp>(resyncMode);
  return nullptr;
}

int SotfwareClockFactory_Registration = registerSyncExchangerFactory<SotfwareClockFactory>("softwareclock");
