// The manager with real threads: a stepping thread steps while producers add and remove
// connections and raise events through its queue; every change lands exactly once, the groups'
// counts match the lists at each step boundary, and the stepping thread neither allocates nor
// locks. Events raised on a manager reach the managers of its slave threads, on those threads.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "exchange/SyncExchangerManager.h"
#include "exchange/Slave.h"
#include "framework/reflection/InstanceText.h"
#include "tests/exchange/manager_doubles.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/lock_counter.h"
#include "tests/support/test_support.h"

using namespace Vorn;

namespace {

// Every wait of these tests ends by this time-out.
constexpr auto kTimeout = std::chrono::seconds(120);

// Notes every handshake fault: a wait while the group is open, a release while it is closed.
// Its groups' state belongs to the stepping thread.
class HandshakeChecker : public SyncExchanger {
 public:
  HandshakeChecker() : SyncExchanger(ExchangerId()), inOpen(false), outOpen(false), faults(0) {}
  void waitUntilReceiveDone(ConnectionGroup*) override { open(inOpen); }
  void readyToReceive(ConnectionGroup*) override { close(inOpen); }
  void waitUntilSendDone(ConnectionGroup*) override { open(outOpen); }
  void readyToSend(ConnectionGroup*) override { close(outOpen); }

  bool isOpen(const ConnectionGroup* group) const { return group == &mDefaultInputGroup ? inOpen : outOpen; }

  bool inOpen;
  bool outOpen;
  long faults;

 private:
  void open(bool& state) {
    if (state) ++faults;
    state = true;
  }
  void close(bool& state) {
    if (!state) ++faults;
    state = false;
  }
};

// What became of each connection, written by its destructor.
struct Fate {
  std::atomic<int> deletions{0};
  long transfers = 0;
  long firstStep = -1;
  long lastStep = -1;
};

// The stepping thread's step number, read by the probes as they transfer.
long gStep = 0;

// A connection that checks it runs inside its group's handshake and records the steps it ran in.
class ProbeConnection : public Connection {
 public:
  ProbeConnection(ConnectionGroup& group, HandshakeChecker& exchanger, Fate& fate)
      : Connection(group), seenAtStep(-1), mExchanger(exchanger), mFate(fate), mTransfers(0), mFirst(-1), mLast(-1),
        mOutsideHandshake(0) {}
  ~ProbeConnection() override {
    mFate.transfers = mOutsideHandshake == 0 ? mTransfers : -1;
    mFate.firstStep = mFirst;
    mFate.lastStep = mLast;
    mFate.deletions.fetch_add(1);
  }

  ConnectionPoint rebuildDataPointFrom() const override { return ConnectionPoint(); }
  ConnectionPoint rebuildDataPointTo() const override { return ConnectionPoint(); }
  SharedPtr<Modifiers::Modifier> rebuildModifier() const override { return SharedPtr<Modifiers::Modifier>(); }
  void doTransfer() override {
    if (!mExchanger.isOpen(&mGroup)) ++mOutsideHandshake;
    if (mFirst < 0) mFirst = gStep;
    mLast = gStep;
    ++mTransfers;
  }

  // The step boundary at which the stepping thread last found it in a list.
  long seenAtStep;

 private:
  HandshakeChecker& mExchanger;
  Fate& mFate;
  long mTransfers;
  long mFirst;
  long mLast;
  long mOutsideHandshake;
};

// The subscriber of "Tick": payloads {producer, sequence} must come in order, each once. Its
// state belongs to the thread that runs the queue.
struct TickCheck {
  explicit TickCheck(int producers) : next(producers, 0) {}
  void onTick(void* payload) {
    const StepTimings* const t = static_cast<const StepTimings*>(payload);
    if (t->stepTime >= next.size() || t->simulationTime != next[t->stepTime]) {
      ++faults;
    } else {
      ++next[t->stepTime];
    }
    ++delivered;
  }
  std::vector<NanoSeconds> next;
  long delivered = 0;
  long faults = 0;
};

String tickText(int producer, long sequence) {
  StepTimings timings;
  timings.stepTime = static_cast<NanoSeconds>(producer);
  timings.simulationTime = static_cast<NanoSeconds>(sequence);
  String text;
  instanceToString(Instance(&timings, StepTimings::getClassDescriptor()), text);
  return text;
}

// The manager's four groups over two exchangers, as the stepping thread checks them.
struct Bench {
  Bench() {
    ExchangeTest::initializeAlone(manager);
    manager.registerEvent(String("Tick"), StepTimings::getClassDescriptor())
        ->callbacks.pushBackItem(EventCallback(&ticks, &TickCheck::onTick));
    // Paused: in the map at once; the manager deletes them.
    first = new HandshakeChecker();
    second = new HandshakeChecker();
    EXPECT_EQ(manager.addSyncExchanger(String("first"), first), STATUS_SUCCESS);
    EXPECT_EQ(manager.addSyncExchanger(String("second"), second), STATUS_SUCCESS);
    groups[0] = {&first->mDefaultInputGroup, first, InOrOut::INPUT};
    groups[1] = {&first->mDefaultOutputGroup, first, InOrOut::OUTPUT};
    groups[2] = {&second->mDefaultInputGroup, second, InOrOut::INPUT};
    groups[3] = {&second->mDefaultOutputGroup, second, InOrOut::OUTPUT};
    manager.beginSimulation();
    manager.mRunning = 1;
  }

  // One step; at its boundary (after the commands ran) the counts are checked against the lists.
  void step() {
    (void)manager.waitForNextStep();
    ++gStep;
    checkBoundary();
    manager.beginNextStep();
    manager.executeInputs();
    manager.executeOutputs();
  }

  void checkBoundary() {
    Integer counted[4] = {0, 0, 0, 0};
    countList(manager.mInputConnections, counted);
    countList(manager.mOutputConnections, counted);
    for (int g = 0; g < 4; ++g) {
      if (counted[g] != groups[g].group->mConnectionsCount || groups[g].group->mProcessedCount != 0) ++boundaryFaults;
    }
  }
  void countList(const List<Connection*>& list, Integer* counted) {
    for (Connection* const* c = list.getBegin(); c != list.getEnd(); ++c) {
      ProbeConnection* const probe = static_cast<ProbeConnection*>(*c);
      if (probe->seenAtStep == gStep) ++duplicates;
      probe->seenAtStep = gStep;
      for (int g = 0; g < 4; ++g) {
        if (&probe->mGroup == groups[g].group) ++counted[g];
      }
    }
  }

  struct Group {
    ConnectionGroup* group;
    HandshakeChecker* exchanger;
    InOrOut::Type io;
  };

  TickCheck ticks{4};
  SyncExchangerManager manager;
  HandshakeChecker* first = nullptr;
  HandshakeChecker* second = nullptr;
  Group groups[4];
  long boundaryFaults = 0;
  long duplicates = 0;
};

// A producer: adds connections to random groups, removes its own (keeping a few listed), and
// raises numbered ticks, until its share of the fates is used up or it is told to stop.
struct Producer {
  Producer(Bench& bench, int id, std::vector<Fate>& fates, std::atomic<long>& nextFate)
      : bench(bench), id(id), fates(fates), nextFate(nextFate), random(static_cast<unsigned>(id) * 7919u + 1u) {}

  void run(const std::atomic<bool>& stop) {
    while (!stop.load(std::memory_order_acquire)) {
      const long slot = nextFate.fetch_add(1);
      if (slot >= static_cast<long>(fates.size())) break;
      Bench::Group& target = bench.groups[random() % 4];
      ProbeConnection* const c =
          ExchangeTest::newConnection<ProbeConnection>(*target.group, *target.exchanger, fates[slot]);
      if (bench.manager.addConnection(ConnectionPoint(), c, target.io) != STATUS_SUCCESS) ++faults;
      mine.push_back({c, target.io, slot});
      ++added;
      if (mine.size() > 6 || random() % 3 == 0) {
        const std::size_t which = random() % mine.size();
        if (bench.manager.removeConnection(mine[which].connection, mine[which].io) != STATUS_SUCCESS) ++faults;
        removedSlots.push_back(mine[which].slot);
        mine.erase(mine.begin() + static_cast<long>(which));
      }
      if (bench.manager.raiseEvent(String("Tick"), tickText(id, ticks)) != STATUS_SUCCESS) ++faults;
      ++ticks;
    }
    locks = VornTest::threadLockAcquisitionCount();
    allocations = VornTest::threadAllocationCount();
  }

  struct Mine {
    ProbeConnection* connection;
    InOrOut::Type io;
    long slot;
  };

  Bench& bench;
  int id;
  std::vector<Fate>& fates;
  std::atomic<long>& nextFate;
  std::minstd_rand random;
  std::vector<Mine> mine;
  std::vector<long> removedSlots;
  long added = 0;
  long ticks = 0;
  long faults = 0;
  uint64_t locks = 0;
  uint64_t allocations = 0;
};

// Steps until the producers are done and at least steps have been measured, within the
// time-out. Measuring begins once the first tick has come and lasts until the producers are done
// (and at least steps), so that the commands flow through it however the threads are scheduled:
// the stepping thread's own allocations and lock acquisitions over those steps are reported,
// and how many ticks it delivered in them.
struct SteppingThread {
  void run(Bench& bench, long steps, const std::atomic<int>& producersLeft, std::atomic<bool>& stop) {
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (bench.ticks.delivered == 0 && !expired(deadline)) bench.step();
    const long ticksBefore = bench.ticks.delivered;
    const uint64_t allocationsBefore = VornTest::threadAllocationCount();
    const uint64_t locksBefore = VornTest::threadLockAcquisitionCount();
    long done = 0;
    // Producers waiting for room need the steps to go on until they are out.
    for (; done < steps || (producersLeft.load(std::memory_order_acquire) > 0 && !expired(deadline)); ++done) {
      bench.step();
    }
    allocations = VornTest::threadAllocationCount() - allocationsBefore;
    locks = VornTest::threadLockAcquisitionCount() - locksBefore;
    measuredSteps = done;
    measuredTicks = bench.ticks.delivered - ticksBefore;
    if (timedOut) stop.store(true, std::memory_order_release);
    while (producersLeft.load(std::memory_order_acquire) > 0) bench.step();
  }
  bool expired(std::chrono::steady_clock::time_point deadline) {
    if (std::chrono::steady_clock::now() > deadline) timedOut = true;
    return timedOut;
  }
  uint64_t allocations = 0;
  uint64_t locks = 0;
  long measuredSteps = 0;
  long measuredTicks = 0;
  bool timedOut = false;
};

struct Traffic {
  explicit Traffic(long fateCount) : fates(static_cast<std::size_t>(fateCount)) {}

  void go(long steps) {
    std::vector<Producer*> producers;
    for (int p = 0; p < 4; ++p) producers.push_back(new Producer(bench, p, fates, nextFate));
    std::atomic<int> producersLeft{4};
    std::vector<std::thread> threads;
    for (Producer* p : producers) {
      threads.emplace_back([this, p, &producersLeft] {
        p->run(stop);
        producersLeft.fetch_sub(1, std::memory_order_acq_rel);
      });
    }
    std::thread stepper([&] { stepping.run(bench, steps, producersLeft, stop); });
    stepper.join();
    for (std::thread& t : threads) t.join();
    // Nobody steps now: whatever is still queued runs here, the run commands are reclaimed.
    bench.manager.mRunning = 0;
    bench.step();
    bench.manager.cleanupRTCommands();
    for (Producer* p : producers) {
      added += p->added;
      ticks += p->ticks;
      faults += p->faults;
      producerLocks += p->locks;
      producerAllocations += p->allocations;
      for (long slot : p->removedSlots) removed.push_back(slot);
      delete p;
    }
  }

  std::vector<Fate> fates;
  std::atomic<long> nextFate{0};
  std::atomic<bool> stop{false};
  Bench bench;
  SteppingThread stepping;
  long added = 0;
  long ticks = 0;
  long faults = 0;
  uint64_t producerLocks = 0;
  uint64_t producerAllocations = 0;
  std::vector<long> removed;
};

TEST(ManagerConcurrency, EveryChangeOfFourProducersLandsExactlyOnceOverAHundredThousandSteps) {
  gStep = 0;
  Traffic run(20000);
  run.go(100000);
  ASSERT_FALSE(run.stepping.timedOut);
  EXPECT_EQ(run.faults, 0);
  EXPECT_EQ(run.bench.boundaryFaults, 0);
  EXPECT_EQ(run.bench.duplicates, 0);
  EXPECT_EQ(run.bench.first->faults + run.bench.second->faults, 0);
  EXPECT_GT(run.added, 1000);
  RecordProperty("connections_added", static_cast<int>(run.added));
  RecordProperty("connections_removed", static_cast<int>(run.removed.size()));
  RecordProperty("ticks", static_cast<int>(run.ticks));
  RecordProperty("steps", static_cast<int>(gStep));
  RecordProperty("ticks_in_measured_steps", static_cast<int>(run.stepping.measuredTicks));

  // Removed connections: deleted once each, transferred in one unbroken run of steps and inside
  // their handshakes; the others are listed once each and not deleted.
  std::vector<bool> isRemoved(run.fates.size(), false);
  for (long slot : run.removed) isRemoved[static_cast<std::size_t>(slot)] = true;
  long listedExpected = 0;
  long brokenRuns = 0;
  long wrongDeletions = 0;
  for (long slot = 0; slot < run.added; ++slot) {
    const Fate& fate = run.fates[static_cast<std::size_t>(slot)];
    if (isRemoved[static_cast<std::size_t>(slot)]) {
      if (fate.deletions.load() != 1) ++wrongDeletions;
      const long span = fate.firstStep < 0 ? 0 : fate.lastStep - fate.firstStep + 1;
      if (fate.transfers != span) ++brokenRuns;
    } else {
      if (fate.deletions.load() != 0) ++wrongDeletions;
      ++listedExpected;
    }
  }
  EXPECT_EQ(wrongDeletions, 0);
  EXPECT_EQ(brokenRuns, 0);
  EXPECT_EQ(run.bench.manager.mInputConnections.getCount() + run.bench.manager.mOutputConnections.getCount(),
            listedExpected);
  // Every tick once, in each producer's order.
  EXPECT_EQ(run.bench.ticks.faults, 0);
  EXPECT_EQ(run.bench.ticks.delivered, run.ticks);
  EXPECT_EQ(run.bench.manager.mQueuedCommands, 0);
}

TEST(ManagerConcurrency, TheSteppingThreadAllocatesNothingAndTakesNoLockWhileCommandsFlow) {
  gStep = 0;
  Traffic run(8000);
  run.go(10000);
  ASSERT_FALSE(run.stepping.timedOut);
  EXPECT_GE(run.stepping.measuredSteps, 10000);
  // All but the few ticks delivered before measuring or after the producers were done.
  EXPECT_GT(run.stepping.measuredTicks, run.ticks / 2);
  EXPECT_EQ(run.stepping.allocations, 0u);
  EXPECT_EQ(run.stepping.locks, 0u);
  // The counters count: the producers allocated and locked for the same commands.
  EXPECT_GT(run.producerLocks, 0u);
  EXPECT_GT(run.producerAllocations, 0u);
  EXPECT_EQ(run.faults, 0);
  EXPECT_EQ(run.bench.boundaryFaults, 0);
  EXPECT_EQ(run.bench.ticks.delivered, run.ticks);
}

// ---- slaves ----

// Counts the ticks a slave's manager delivers, and on which thread.
struct SlaveTicks {
  void onTick(void*) {
    thread.store(pthread_self());
    count.fetch_add(1);
  }
  std::atomic<pthread_t> thread{};
  std::atomic<int> count{0};
};

bool waitFor(const std::atomic<int>& value, int wanted) {
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (value.load() < wanted) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

TEST(ManagerSlaves, AnEventPassesOnToEverySlaveManagerOnItsOwnThread) {
  SlaveTicks ticks[2];
  {
    SyncExchangerManager manager;
    ExchangeTest::initializeAlone(manager);
    for (int i = 0; i < 2; ++i) {
      Sim::Slave* const slave = new Sim::Slave(nullptr, Vorn::ExecutionMode(), ThreadMode(ThreadModes::NON_UHP));
      slave->getSyncExchangerManager()
          ->registerEvent(String("Tick"), nullptr)
          ->callbacks.pushBackItem(EventCallback(&ticks[i], &SlaveTicks::onTick));
      manager.mSlaveTasks.pushBackItem(slave);
    }
    // Raised before the slaves run: delivered at their first pass.
    ASSERT_EQ(manager.raiseEvent(String("Tick"), String()), STATUS_SUCCESS);
    manager.beginSimulation();
    ASSERT_TRUE(waitFor(ticks[0].count, 1));
    ASSERT_TRUE(waitFor(ticks[1].count, 1));
    // The manager itself has no subscriber: still 0, still passed on.
    ASSERT_EQ(manager.raiseEvent(String("Tick"), String()), STATUS_SUCCESS);
    ASSERT_TRUE(waitFor(ticks[0].count, 2));
    ASSERT_TRUE(waitFor(ticks[1].count, 2));
    manager.endSimulation();
    EXPECT_FALSE(manager.mStarted);
  }
  // Joined and deleted with the manager; each delivery came once, on the slave's thread.
  for (SlaveTicks& t : ticks) {
    EXPECT_EQ(t.count.load(), 2);
    EXPECT_FALSE(pthread_equal(t.thread.load(), pthread_self()));
  }
  EXPECT_FALSE(pthread_equal(ticks[0].thread.load(), ticks[1].thread.load()));
}

}  // namespace
