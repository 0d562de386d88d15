// The manager on one thread: its lifecycle and step order, the command queue with its bound and
// its producers (connections, exchangers, the host's answers), events and their payloads, what
// peers call by name, and what destruction leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <type_traits>
#include <vector>

#include "exchange/SimModel.h"
#include "exchange/SyncExchangerManager.h"
#include "exchange/connections/ConnectionFactory.h"
#include "framework/objects/Objects.h"
#include "framework/pointers/ObjectPtr.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/InstanceText.h"
#include "platform/base/vorn_clock.h"
#include "tests/exchange/exchange_fixture.h"
#include "tests/exchange/manager_doubles.h"
#include "tests/support/test_support.h"

using namespace Vorn;
using ExchangeTest::CallLog;
using ExchangeTest::CountedConnection;
using ExchangeTest::StepRecordingExchanger;
using ExchangeTest::newConnection;

namespace {

// Subscribers that write what they get into a log: "<label>" for an event without payload,
// "<label> <stepTime> <simulationTime>" for a StepTimings payload.
struct Subscriber {
  // The timings flag decides how onEvent reads its payload, so it must be true only for an event
  // registered with the StepTimings descriptor. The log is kept by reference and has to outlive
  // the subscriber.
  Subscriber(CallLog& log, const std::string& label, bool timings = false)
      : mLog(log), mLabel(label), mTimings(timings) {}
  // The payload arrives untyped and the cast is not checked. With mTimings false the pointer is
  // never touched, so an event that carries nothing can be delivered here.
  void onEvent(void* payload) {
    if (!mTimings) {
      mLog.push_back(mLabel);
      return;
    }
    const StepTimings* t = static_cast<const StepTimings*>(payload);
    mLog.push_back(mLabel + " " + std::to_string(t->stepTime) + " " + std::to_string(t->simulationTime));
  }
  // The callback holds this object's address: a subscriber may be neither moved nor deleted while
  // a manager can still call it.
  EventCallback callback() { return EventCallback(this, &Subscriber::onEvent); }

  CallLog& mLog;
  std::string mLabel;
  bool mTimings;
};

// A fresh manager for each test, paused and without a clock or a host. Paused, additions and
// removals of connections take effect inside the call; tests that need them to stay queued set
// mRunning to 1 themselves.
class Manager : public ::testing::Test {
 protected:
  void SetUp() override { ExchangeTest::initializeAlone(manager); }

  // An exchanger that logs under its key, put into the map (the manager is paused: at once).
  StepRecordingExchanger* addExchanger(const char* key, int* deleted = nullptr) {
    // The manager owns the exchanger once addSyncExchanger accepts it and deletes it when cleared
    // or destroyed. The optional counter lets a test see that this happens exactly once.
    StepRecordingExchanger* const exchanger = new StepRecordingExchanger(log, key, deleted);
    EXPECT_EQ(manager.addSyncExchanger(String(key), exchanger), STATUS_SUCCESS);
    return exchanger;
  }
  // The new connection belongs to the test until addConnection accepts it; one that is never added
  // has to be deleted by hand. The counter, when given, goes up at its deletion.
  CountedConnection* connectionOf(ConnectionGroup& group, std::atomic<int>* deleted = nullptr) {
    return newConnection<CountedConnection>(group, deleted);
  }
  // One whole step without the model.
  void step() {
    (void)manager.waitForNextStep();
    // waitForNextStep has already run the queue at this point, so the transfers below work on the
    // lists as those commands left them. Its status is dropped because without a clock it reports
    // a failure.
    manager.beginNextStep();
    manager.executeInputs();
    manager.executeOutputs();
  }
  // Any non-null type makes the subscriber read its payload as StepTimings, so no other descriptor
  // may be passed here.
  Subscriber& subscribe(const char* event, const std::string& label, const Descriptor* type = nullptr) {
    // Allocated one by one, so that the addresses held by the callbacks stay valid when the vector
    // grows.
    subscribers.emplace_back(new Subscriber(log, label, type != nullptr));
    SharedPtr<SyncExchangerManager::CallbackList> list = manager.registerEvent(String(event), type);
    EXPECT_TRUE(list);
    // Subscribers to one event share a list, and their place in it is the order in which they are
    // called.
    if (list) list->callbacks.pushBackItem(subscribers.back()->callback());
    return *subscribers.back();
  }
  // The manager still holds callbacks into these objects after this. That works because its
  // destruction drops queued events without delivering them; nothing may run the queue from here
  // on.
  void TearDown() override {
    for (Subscriber* s : subscribers) delete s;
  }

  // The log and the peer stand before the manager, so they are destroyed after it: the manager's
  // exchangers write into the log, and its connections refer to the peer's groups.
  CallLog log;
  ExchangeTest::CountingExchanger peer;
  SyncExchangerManager manager;
  std::vector<Subscriber*> subscribers;
};

// ---- lifecycle ----

TEST(ManagerLifecycle, ConstructionLeavesItEmptyAndInitializeFillsIt) {
  // Checked before initialize: no thread mode, no clock, no translator, and all three function
  // objects empty, which is how they test as false.
  SyncExchangerManager manager;
  EXPECT_EQ(manager.mThreadMode.mMode, ThreadModes::UNKNOWN);
  EXPECT_EQ(manager.mThreadMode.mCpu, 0u);
  EXPECT_EQ(manager.mRunning.get(), 0);
  EXPECT_FALSE(manager.mStarted);
  EXPECT_EQ(manager.mQueuedCommands, 0);
  EXPECT_EQ(manager.mSyncExchangerMaster, nullptr);
  EXPECT_EQ(manager.mSimulationState.stepTime, 0u);
  EXPECT_FALSE(manager.mTranslator);
  EXPECT_FALSE(manager.mGetDataPointFcn);
  EXPECT_FALSE(manager.mConnectionRegistrationFcn);

  struct Host {
    DataPoint::QueryResult point(const String&, InOrOut::Type) { return DataPoint::QueryResult(); }
    Status offer(const ConnectionPoint&, Connection*, InOrOut::Type) { return STATUS_FAILURE; }
  } host;
  // Every argument differs from what construction left, so the checks below show that each one was
  // really taken over.
  manager.initialize(SyncExchangerManager::GetDataPointFcn(&host, &Host::point),
                     SyncExchangerManager::ConnectionRegistrationFcn(&host, &Host::offer),
                     ThreadMode(ThreadModes::UHP, 3), String("core"));
  EXPECT_TRUE(manager.mGetDataPointFcn);
  EXPECT_TRUE(manager.mConnectionRegistrationFcn);
  EXPECT_EQ(ExchangeTest::text(manager.getSimCoreName()), "core");
  EXPECT_EQ(manager.mThreadMode.mMode, ThreadModes::UHP);
  EXPECT_EQ(manager.mThreadMode.mCpu, 3u);
  // Every data type is in the global factory.
  EXPECT_NE(ConnectionFactory::getFactory()->getCreator(DescriptorHelper<F64>::getDescriptor(),
                                                        DescriptorHelper<F64>::getDescriptor(),
                                                        Modifiers::None::getClassDescriptor()),
            nullptr);
  ASSERT_TRUE(manager.mTranslator);
  EXPECT_EQ(ExchangeTest::text(manager.mTranslator->getName().getShortName()), "translator");
  // As a child of its manager the translator shares the manager's lifetime, which the next test
  // relies on.
  EXPECT_EQ(manager.mTranslator->getParent(), &manager);
  EXPECT_EQ(manager.mTranslator->manager, &manager);
  EXPECT_STREQ(SyncExchangerManager::BASE_NAME, "sync_exchanger_manager");
}

// Covers both ways a manager can end, a plain delete and deleteObject on the root that holds it.
// In each case the translator must go too, and in the tree its name must be gone from the root.
TEST(ManagerLifecycle, TheTranslatorGoesWithItsManagerInATreeOrAlone) {
  {
    SyncExchangerManager* const alone = new SyncExchangerManager();
    ExchangeTest::initializeAlone(*alone);
    // The link does not keep the translator alive; it turns false once the object is deleted, so
    // it can be asked after the delete.
    Link<SyncExchangerManagerTranslator> translator(alone->mTranslator.get());
    ASSERT_TRUE(translator);
    delete alone;
    EXPECT_FALSE(translator);
  }
  Objects root(String("root"));
  SyncExchangerManager* const manager = root.createChildObject<SyncExchangerManager>(Name("sync_exchanger_manager"));
  ExchangeTest::initializeAlone(*manager);
  // A copy of the name is needed, since the translator it came from no longer exists at the last
  // lookup.
  const Name translatorName(manager->mTranslator->getName());
  // The root finds the translator by its name while the manager lives, so the null result at the
  // end is the work of the deletion and not of a wrong name.
  ASSERT_EQ(root.getObject(translatorName), manager->mTranslator.get());
  Link<SyncExchangerManagerTranslator> translator(manager->mTranslator.get());
  root.deleteObject(manager);
  EXPECT_FALSE(translator);
  EXPECT_EQ(root.getObject(translatorName), nullptr);
}

// The keys go in as "a;c", "b", "a;b", yet each call must reach them as "a;b", "a;c", "b". An
// order that followed the insertions would show up directly in the log.
TEST_F(Manager, StartsAndBeginsExchangersInKeyOrderWhateverTheOrderOfCreation) {
  addExchanger("a;c");
  addExchanger("b");
  addExchanger("a;b");
  manager.beginSimulation();
  EXPECT_TRUE(manager.mStarted);
  EXPECT_EQ(log, (CallLog{"a;b.start", "a;c.start", "b.start"}));
  log.clear();
  manager.beginNextStep();
  EXPECT_EQ(log, (CallLog{"a;b.beginNextStep", "a;c.beginNextStep", "b.beginNextStep"}));
  manager.endSimulation();
  EXPECT_FALSE(manager.mStarted);
}

TEST_F(Manager, WaitForNextStepRunsTheQueueThenWaitsOnTheClockOnly) {
  subscribe("Tick", "event");
  // Without a clock: the queue runs, nothing waits, -1.
  ASSERT_EQ(manager.raiseEvent(String("Tick"), String()), STATUS_SUCCESS);
  // Even on a paused manager raiseEvent only queues the event, unlike addConnection, which has its
  // command run before it returns.
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(manager.waitForNextStep(), STATUS_FAILURE);
  EXPECT_EQ(log, CallLog{"event"});

  // This exchanger is in the map but is not the clock. Were the wait passed to every exchanger,
  // "other.waitUntilNextStep" would appear in the log as well.
  addExchanger("other");
  // mSyncExchangerMaster names the exchanger whose wait paces the steps. The map still owns it;
  // this is a second pointer to the same object.
  manager.mSyncExchangerMaster = addExchanger("clock");
  log.clear();
  ASSERT_EQ(manager.raiseEvent(String("Tick"), String()), STATUS_SUCCESS);
  EXPECT_EQ(manager.waitForNextStep(), STATUS_SUCCESS);
  // The order matters: the queue runs before the wait, and the status returned is now that of the
  // clock's wait.
  EXPECT_EQ(log, (CallLog{"event", "clock.waitUntilNextStep"}));
}

// No call may count on a list, an exchanger or a clock being there, and clearing twice in a row
// must be harmless.
TEST(ManagerLifecycle, AnEmptyManagerStepsThroughNothing) {
  SyncExchangerManager manager;
  EXPECT_EQ(manager.waitForNextStep(), STATUS_FAILURE);
  manager.beginNextStep();
  manager.executeInputs();
  manager.executeOutputs();
  manager.beginSimulation();
  manager.endSimulation();
  manager.clearAllConnections();
  manager.clearAllConnections();
  EXPECT_EQ(manager.mQueuedCommands, 0);
}

TEST_F(Manager, ClearingDeletesConnectionsAndExchangersOnceAndForgetsTheRegistrations) {
  int exchangersDeleted = 0;
  std::atomic<int> connectionsDeleted{0};
  StepRecordingExchanger* const exchanger = addExchanger("x", &exchangersDeleted);
  Connection* const in = connectionOf(exchanger->mDefaultInputGroup, &connectionsDeleted);
  Connection* const out = connectionOf(exchanger->mDefaultOutputGroup, &connectionsDeleted);
  ASSERT_EQ(manager.addConnection(ConnectionPoint(), in, InOrOut::INPUT), STATUS_SUCCESS);
  ASSERT_EQ(manager.addConnection(ConnectionPoint(), out, InOrOut::OUTPUT), STATUS_SUCCESS);
  // Registered by hand, so that the map holds a pointer to a connection that is about to be
  // deleted. Clearing must drop the entry with it, or the map would keep a dangling pointer.
  manager.mConnectionMap[String("p;x;e")].pushBackItem(in);

  manager.clearAllConnections();
  EXPECT_EQ(connectionsDeleted.load(), 2);
  EXPECT_EQ(exchangersDeleted, 1);
  EXPECT_EQ(manager.mInputConnections.getCount(), 0);
  EXPECT_EQ(manager.mOutputConnections.getCount(), 0);
  EXPECT_EQ(manager.syncExchangers.getCount(), 0);
  // No registration names a deleted connection.
  EXPECT_EQ(manager.mConnectionMap.getCount(), 0);
  // The second call finds empty lists; a pointer left in one of them would be deleted again and
  // raise the counts past 2 and 1.
  manager.clearAllConnections();
  EXPECT_EQ(connectionsDeleted.load(), 2);
  EXPECT_EQ(exchangersDeleted, 1);
}

// ---- connections through the queue ----

TEST_F(Manager, PausedAConnectionIsListedAndCountedWhenAddConnectionReturns) {
  // With the manager paused no stepping thread works on the lists, so the command runs on the
  // calling thread and the result can be checked at once.
  Connection* const c = connectionOf(peer.mDefaultOutputGroup);
  ASSERT_EQ(manager.addConnection(ConnectionPoint(), c, InOrOut::OUTPUT), STATUS_SUCCESS);
  ASSERT_EQ(manager.mOutputConnections.getCount(), 1);
  EXPECT_EQ(manager.mOutputConnections[0], c);
  EXPECT_EQ(manager.mInputConnections.getCount(), 0);
  EXPECT_EQ(peer.mDefaultOutputGroup.mConnectionsCount, 1);
  // The command has run and waits for the next reclaim.
  EXPECT_EQ(manager.mQueuedCommands, 1);
  // Reclaiming an addition frees the command alone; the connection it brought stays listed.
  manager.cleanupRTCommands();
  EXPECT_EQ(manager.mQueuedCommands, 0);
  EXPECT_EQ(manager.mOutputConnections.getCount(), 1);
}

TEST_F(Manager, RunningAChangeReachesTheStepFromTheNextStepOn) {
  // Set directly rather than through setRunning, which would also raise the resume event.
  manager.mRunning = 1;
  std::atomic<int> deleted{0};
  CountedConnection* const c = connectionOf(peer.mDefaultInputGroup, &deleted);
  ASSERT_EQ(manager.addConnection(ConnectionPoint(), c, InOrOut::INPUT), STATUS_SUCCESS);
  // Neither the list nor the group count has it before the step runs the command.
  EXPECT_EQ(manager.mInputConnections.getCount(), 0);
  EXPECT_EQ(peer.mDefaultInputGroup.mConnectionsCount, 0);
  // The addition runs at the head of this step, before the inputs, so the connection already
  // transfers once in it, inside one wait and one release.
  step();
  ASSERT_EQ(manager.mInputConnections.getCount(), 1);
  EXPECT_EQ(peer.mDefaultInputGroup.mConnectionsCount, 1);
  EXPECT_EQ(c->transfers, 1);
  EXPECT_EQ(peer.waitUntilReceiveDoneCalls, 1);
  EXPECT_EQ(peer.readyToReceiveCalls, 1);

  ASSERT_EQ(manager.removeConnection(c, InOrOut::INPUT), STATUS_SUCCESS);
  // The removal runs at the head of the next step: the connection takes no part in it.
  step();
  // With the group back at zero connections the step leaves out its handshake, which is why the
  // number of waits is still 1.
  EXPECT_EQ(manager.mInputConnections.getCount(), 0);
  EXPECT_EQ(peer.mDefaultInputGroup.mConnectionsCount, 0);
  EXPECT_EQ(c->transfers, 1);
  EXPECT_EQ(peer.waitUntilReceiveDoneCalls, 1);
  step();
  // Reading the connection is still allowed here, because the removal has only unlisted it. After
  // the reclaim below the pointer is dead.
  EXPECT_EQ(c->transfers, 1);
  // Deleted by a later reclaim, not by the step.
  EXPECT_EQ(deleted.load(), 0);
  manager.cleanupRTCommands();
  EXPECT_EQ(deleted.load(), 1);
}

TEST_F(Manager, TwoChangesQueuedBeforeAStepBothLand) {
  manager.mRunning = 1;
  Connection* const a = connectionOf(peer.mDefaultOutputGroup);
  Connection* const b = connectionOf(peer.mDefaultOutputGroup);
  Connection* const c = connectionOf(peer.mDefaultOutputGroup);
  ASSERT_EQ(manager.addConnection(ConnectionPoint(), a, InOrOut::OUTPUT), STATUS_SUCCESS);
  ASSERT_EQ(manager.addConnection(ConnectionPoint(), b, InOrOut::OUTPUT), STATUS_SUCCESS);
  step();
  ASSERT_EQ(manager.mOutputConnections.getCount(), 2);
  EXPECT_EQ(peer.mDefaultOutputGroup.mConnectionsCount, 2);
  // The addition and the removal are both run by one step, each on the result of the one before:
  // a, b becomes a, b, c and then b, c. The group's count goes from 2 to 3 and back to 2.
  ASSERT_EQ(manager.addConnection(ConnectionPoint(), c, InOrOut::OUTPUT), STATUS_SUCCESS);
  ASSERT_EQ(manager.removeConnection(a, InOrOut::OUTPUT), STATUS_SUCCESS);
  step();
  ASSERT_EQ(manager.mOutputConnections.getCount(), 2);
  EXPECT_EQ(manager.mOutputConnections[0], b);
  EXPECT_EQ(manager.mOutputConnections[1], c);
  EXPECT_EQ(peer.mDefaultOutputGroup.mConnectionsCount, 2);
  // One wait and one release per step in which the group had connections.
  EXPECT_EQ(peer.waitUntilSendDoneCalls, 2);
  EXPECT_EQ(peer.readyToSendCalls, 2);
}

TEST_F(Manager, ARemovalOfAConnectionThatIsNotListedIsRefused) {
  std::atomic<int> deleted{0};
  CountedConnection* const listed = connectionOf(peer.mDefaultInputGroup, &deleted);
  CountedConnection* const stranger = connectionOf(peer.mDefaultInputGroup, &deleted);
  ASSERT_EQ(manager.addConnection(ConnectionPoint(), listed, InOrOut::INPUT), STATUS_SUCCESS);
  // Reclaims the finished addition, so that the outstanding count starts at 0 and a refused
  // removal that queued something would be seen.
  manager.cleanupRTCommands();

  struct Case {
    const char* what;
    Connection* connection;
    InOrOut::Type direction;
  };
  // The second row is a connection the manager does hold, but as an input: the search covers only
  // the list of the direction given.
  const Case cases[] = {
      {"never added", stranger, InOrOut::INPUT},
      {"the other direction", listed, InOrOut::OUTPUT},
  };
  for (const Case& row : cases) {
    // A new capture for each row, so that the message of an earlier refusal cannot satisfy a later
    // check.
    VornTest::LogCapture capture;
    EXPECT_EQ(manager.removeConnection(row.connection, row.direction), STATUS_FAILURE) << row.what;
    EXPECT_TRUE(capture.contains("is not in the")) << row.what;
    EXPECT_EQ(manager.mQueuedCommands, 0) << row.what;
  }
  // Removed once, then refused.
  ASSERT_EQ(manager.removeConnection(listed, InOrOut::INPUT), STATUS_SUCCESS);
  // The manager is paused, so the first removal has already taken the connection off the list and
  // the second finds nothing.
  EXPECT_EQ(manager.removeConnection(listed, InOrOut::INPUT), STATUS_FAILURE);
  manager.cleanupRTCommands();
  EXPECT_EQ(deleted.load(), 1);
  EXPECT_EQ(peer.mDefaultInputGroup.mConnectionsCount, 0);
  // It was never accepted, so the manager does not own it; the deletion count of 1 above is that
  // of the listed one.
  delete stranger;
}

TEST_F(Manager, TheHostsAnswerDecidesWhoRunsAConnection) {
  struct Host {
    Status offer(const ConnectionPoint&, Connection* connection, InOrOut::Type) {
      ++offers;
      if (answer == 1) {
        // A host that accounts for the connection itself: it counts what replaces it and
        // destroys the offered one.
        connection->increment();
        delete connection;
      }
      // The manager acts on this answer: success means the host keeps the connection, 1 means the
      // host has dealt with it and its count, and failure leaves it to the manager.
      return answer;
    }
    Status answer = STATUS_FAILURE;
    int offers = 0;
  };
  struct Case {
    Status answer;
    int listed;
    int counted;
  };
  // The group must count one connection in every row, whoever does the counting. With answer 1 the
  // host has counted already, so a second increment by the manager would give 2; with success the
  // host does not count and the manager has to.
  const Case cases[] = {{STATUS_SUCCESS, 0, 1}, {1, 0, 1}, {STATUS_FAILURE, 1, 1}};
  for (const Case& row : cases) {
    // The host's hook is handed over in initialize, so each answer gets a manager of its own.
    SyncExchangerManager hosted;
    Host host;
    host.answer = row.answer;
    hosted.initialize(SyncExchangerManager::GetDataPointFcn(),
                      SyncExchangerManager::ConnectionRegistrationFcn(&host, &Host::offer),
                      ThreadMode(ThreadModes::NON_UHP), String());
    ExchangeTest::CountingExchanger exchanger;
    Connection* const c = connectionOf(exchanger.mDefaultInputGroup);
    EXPECT_EQ(hosted.addConnection(ConnectionPoint(), c, InOrOut::INPUT), STATUS_SUCCESS) << row.answer;
    EXPECT_EQ(host.offers, 1);
    EXPECT_EQ(hosted.mInputConnections.getCount(), row.listed) << row.answer;
    EXPECT_EQ(exchanger.mDefaultInputGroup.mConnectionsCount, row.counted) << row.answer;
    // The owner differs by row: with success it is the host, played here by the test; with 1 the
    // host deleted it while answering; with failure the manager deletes it.
    if (row.answer == STATUS_SUCCESS) delete c;  // the host's now
  }
  // A null connection is not offered and changes nothing.
  EXPECT_EQ(manager.addConnection(ConnectionPoint(), nullptr, InOrOut::INPUT), STATUS_SUCCESS);
  EXPECT_EQ(manager.removeConnection(nullptr, InOrOut::INPUT), STATUS_SUCCESS);
  EXPECT_EQ(manager.mQueuedCommands, 0);
}

TEST_F(Manager, AnExchangerKeyIsTakenOnce) {
  StepRecordingExchanger* const first = addExchanger("a;b");
  // On the stack, because a refused exchanger stays with the caller. Had the manager accepted it,
  // it would later delete an object that was never allocated.
  StepRecordingExchanger second(log, "second");
  VornTest::LogCapture capture;
  EXPECT_EQ(manager.addSyncExchanger(String("a;b"), &second), STATUS_FAILURE);
  EXPECT_TRUE(capture.contains("registered under a;b already"));
  EXPECT_EQ(manager.getSyncExchanger(SyncExchangerManager::getExchangerID(String("a;b"))), first);
  // Only a whole key matches: "a" is the first item of "a;b" but names no exchanger.
  EXPECT_EQ(manager.getSyncExchanger(SyncExchangerManager::getExchangerID(String("a"))), nullptr);
  EXPECT_EQ(manager.syncExchangers.getCount(), 1);
}

TEST(ManagerIds, AnIdIsSplitAtEverySeparator) {
  struct Case {
    const char* id;
    std::vector<std::string> items;
  };
  // Separators that stand side by side are not merged: "a;b;;c" gives four items, not three.
  const Case cases[] = {{"", {}}, {"self", {"self"}}, {"a;b;;c", {"a", "b", "", "c"}}};
  for (const Case& row : cases) {
    const SyncExchangerManager::ExchangerId items = SyncExchangerManager::getExchangerID(String(row.id));
    std::vector<std::string> got;
    for (Integer i = 0; i < items.getCount(); ++i) got.push_back(ExchangeTest::text(items[i]));
    EXPECT_EQ(got, row.items) << row.id;
  }
}

// ---- the bound on outstanding commands ----

// A clock whose sleeps only count and move its time on; the third sleep lets the queue run, as
// the stepping thread would.
struct ThrottleClock {
  static uint64_t now(void* context) { return static_cast<ThrottleClock*>(context)->time; }
  // No real time passes. Each sleep moves now() on by the time asked for and records what the
  // sleeping producer would have seen.
  static void sleep(void* context, uint64_t ns) {
    ThrottleClock* const self = static_cast<ThrottleClock*>(context);
    self->time += ns;
    self->sleeps.push_back(ns);
    // Noted before the queue may run below, so the entry of the third sleep still shows the full
    // count.
    self->outstanding.push_back(self->manager->mQueuedCommands);
    // Nothing else runs the queue while the producer waits, as the test has a single thread.
    // Without this the twelfth raise would find no room.
    if (self->sleeps.size() == 3) self->manager->processRTCommands();
  }
  SyncExchangerManager* manager = nullptr;
  uint64_t time = 0;
  std::vector<uint64_t> sleeps;
  std::vector<Integer> outstanding;
};

TEST_F(Manager, WithElevenOutstandingAProducerSleepsAndReclaimsUntilTheStepRunsThem) {
  subscribe("Tick", "tick");
  ThrottleClock clock;
  clock.manager = &manager;
  const VornClockOps ops{&ThrottleClock::now, &ThrottleClock::sleep, &clock};
  VornClock_Set(&ops);
  // The manager has to count as running: a paused one would run the queue itself and never sleep.
  manager.mRunning = 1;
  for (int i = 0; i < 11; ++i) ASSERT_EQ(manager.raiseEvent(String("Tick"), String()), STATUS_SUCCESS);
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_EQ(manager.mQueuedCommands, 11);

  // The twelfth raise finds eleven outstanding and sleeps 200000 ns, or 200 microseconds, at a
  // time. Two sleeps change nothing; in the third the eleven run, the reclaim after it makes room,
  // and this event is queued as the only one.
  EXPECT_EQ(manager.raiseEvent(String("Tick"), String()), STATUS_SUCCESS);
  // The clock in use points at a local of this test, so it is taken out again before the test
  // ends.
  VornClock_Set(nullptr);
  EXPECT_EQ(clock.sleeps, (std::vector<uint64_t>{200000, 200000, 200000}));
  EXPECT_EQ(clock.outstanding, (std::vector<Integer>{11, 11, 11}));
  // The eleven ran at the third sleep and were reclaimed after it; the twelfth is queued.
  EXPECT_EQ(log.size(), 11u);
  EXPECT_EQ(manager.mQueuedCommands, 1);
}

TEST_F(Manager, PausedTheBoundRunsTheQueueInsteadOfWaiting) {
  subscribe("Tick", "tick");
  ThrottleClock clock;
  clock.manager = &manager;
  const VornClockOps ops{&ThrottleClock::now, &ThrottleClock::sleep, &clock};
  VornClock_Set(&ops);
  // Raises 1 to 11 fill the queue. Raise 12 runs those eleven and is queued itself; raises 23 and
  // 34 do the same. That delivers 3 x 11 = 33 events and leaves raises 34 to 40, seven of them,
  // for the step.
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(manager.raiseEvent(String("Tick"), String()), STATUS_SUCCESS);
    ASSERT_LE(manager.mQueuedCommands, 11);
  }
  VornClock_Set(nullptr);
  EXPECT_TRUE(clock.sleeps.empty());
  // Each twelfth raise ran the queue on the raising thread.
  EXPECT_EQ(log.size(), 33u);
  // The last seven events are delivered here. The failure says only that there is no clock to wait
  // on, not that the queue did not run.
  EXPECT_EQ(manager.waitForNextStep(), STATUS_FAILURE);
  EXPECT_EQ(log.size(), 40u);
}

// ---- optimisation ----

TEST_F(Manager, OptimisedListsStayTheBaseOfLaterChanges) {
  // Connection i copies values[i] to targets[i]. Items 0 and 1 are neighbours in both arrays, and
  // the optimisation turns their two connections into one.
  double values[3] = {1.5, 2.5, 3.5};
  double targets[3] = {0, 0, 0};
  auto connect = [&](int i) {
    Connection* const c = ConnectionFactory::createConnection(
        ConnectionPoint(ExchangeTest::pointOver(&values[i], 1), false, 0, 0),
        ConnectionPoint(ExchangeTest::pointOver(&targets[i], 1), false, 0, 0), Modifiers::None(),
        peer.mDefaultOutputGroup);
    // EXPECT and not ASSERT, since the lambda returns a value and a failing ASSERT can only leave
    // a function that returns void.
    EXPECT_NE(c, nullptr);
    return c;
  };
  // Queued while running: the optimisation runs them first.
  manager.mRunning = 1;
  ASSERT_EQ(manager.addConnection(ConnectionPoint(), connect(0), InOrOut::OUTPUT), STATUS_SUCCESS);
  ASSERT_EQ(manager.addConnection(ConnectionPoint(), connect(1), InOrOut::OUTPUT), STATUS_SUCCESS);
  // Both additions are still queued at this call. Were they not run first, there would be nothing
  // to merge and the list would stay empty.
  manager.optimizeAllConnections();
  ASSERT_EQ(manager.mOutputConnections.getCount(), 1);
  // The group's count has to follow the merge, from 2 to 1, because it must match the number of
  // connections listed for the group.
  EXPECT_EQ(peer.mDefaultOutputGroup.mConnectionsCount, 1);
  // A later change starts from the merged list, not from the merged-away members.
  ASSERT_EQ(manager.addConnection(ConnectionPoint(), connect(2), InOrOut::OUTPUT), STATUS_SUCCESS);
  step();
  // The merged connection and the new one. Starting from the list before the merge would give
  // three here.
  ASSERT_EQ(manager.mOutputConnections.getCount(), 2);
  EXPECT_EQ(peer.mDefaultOutputGroup.mConnectionsCount, 2);
  // The first two targets are both written by the merged connection, so merging has lost neither
  // value.
  EXPECT_EQ(targets[0], 1.5);
  EXPECT_EQ(targets[1], 2.5);
  EXPECT_EQ(targets[2], 3.5);
  EXPECT_EQ(peer.waitUntilSendDoneCalls, 1);
  EXPECT_EQ(peer.readyToSendCalls, 1);
}

// ---- destruction ----

TEST(ManagerLifecycle, DestructionDropsQueuedCommandsUnrunAndDeletesEverythingOnce) {
  CallLog log;
  int exchangersDeleted = 0;
  std::atomic<int> connectionsDeleted{0};
  std::atomic<int> strayDeleted{0};
  // Declared outside the block with the log and the counters: the manager holds the subscriber's
  // address until it is destroyed, and the checks read the rest afterwards.
  Subscriber subscriber(log, "event");
  {
    SyncExchangerManager manager;
    ExchangeTest::initializeAlone(manager);
    SharedPtr<SyncExchangerManager::CallbackList> list = manager.registerEvent(String("Tick"), nullptr);
    list->callbacks.pushBackItem(subscriber.callback());
    StepRecordingExchanger* const x = new StepRecordingExchanger(log, "x", &exchangersDeleted);
    ASSERT_EQ(manager.addSyncExchanger(String("x"), x), STATUS_SUCCESS);
    Connection* const listed = newConnection<CountedConnection>(x->mDefaultInputGroup, &connectionsDeleted);
    ASSERT_EQ(manager.addConnection(ConnectionPoint(), listed, InOrOut::INPUT), STATUS_SUCCESS);
    // From here on commands are only queued, and since no step follows, none of them runs.
    manager.mRunning = 1;
    // Queued and never run: an exchanger, an addition to it, a removal and an event.
    StepRecordingExchanger* const y = new StepRecordingExchanger(log, "y", &exchangersDeleted);
    ASSERT_EQ(manager.addSyncExchanger(String("y"), y), STATUS_SUCCESS);
    Connection* const added = newConnection<CountedConnection>(y->mDefaultOutputGroup, &strayDeleted);
    ASSERT_EQ(manager.addConnection(ConnectionPoint(), added, InOrOut::OUTPUT), STATUS_SUCCESS);
    ASSERT_EQ(manager.removeConnection(listed, InOrOut::INPUT), STATUS_SUCCESS);
    ASSERT_EQ(manager.raiseEvent(String("Tick"), String()), STATUS_SUCCESS);
    // Exactly the four above. The additions made while paused had already run, and the later
    // producers reclaimed their commands.
    EXPECT_EQ(manager.mQueuedCommands, 4);
  }
  // Neither the event was delivered nor any exchanger called, so destruction does not run the
  // queue on its way out.
  EXPECT_TRUE(log.empty());
  // The listed connection is known twice, to the input list and to the removal that never ran, and
  // still may be deleted only once.
  EXPECT_EQ(connectionsDeleted.load(), 1);
  // Never listed, so only its unrun command knew of it; the command owns the connection until it
  // runs.
  EXPECT_EQ(strayDeleted.load(), 1);
  // One exchanger comes from the map and the other from its unrun command.
  EXPECT_EQ(exchangersDeleted, 2);

  // A removal that has run and waits for its reclaim: the connection goes once, with it.
  connectionsDeleted = 0;
  {
    // Declared before the manager so that it outlives it: the connection the manager deletes last
    // refers to one of its groups.
    ExchangeTest::CountingExchanger peer;
    SyncExchangerManager manager;
    ExchangeTest::initializeAlone(manager);
    Connection* const removed = newConnection<CountedConnection>(peer.mDefaultInputGroup, &connectionsDeleted);
    ASSERT_EQ(manager.addConnection(ConnectionPoint(), removed, InOrOut::INPUT), STATUS_SUCCESS);
    manager.mRunning = 1;
    ASSERT_EQ(manager.removeConnection(removed, InOrOut::INPUT), STATUS_SUCCESS);
    // Takes the stepping thread's part and runs the removal without reclaiming it. The connection
    // is then in no list, and only the finished command can still delete it.
    manager.processRTCommands();
    EXPECT_EQ(manager.mInputConnections.getCount(), 0);
    EXPECT_EQ(connectionsDeleted.load(), 0);
  }
  EXPECT_EQ(connectionsDeleted.load(), 1);
}

// ---- events ----

TEST_F(Manager, OneNameAndTypeShareOneListAndAnotherTypeGetsNone) {
  const Descriptor* const timings = StepTimings::getClassDescriptor();
  SharedPtr<SyncExchangerManager::CallbackList> first = manager.registerEvent(String("Timed"), timings);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->payload_type, timings);
  // The pointers are compared because subscribers must all land in one list, the one that a raised
  // event goes through.
  EXPECT_EQ(manager.registerEvent(String("Timed"), timings).get(), first.get());
  SharedPtr<SyncExchangerManager::CallbackList> bare = manager.registerEvent(String("Bare"), nullptr);
  ASSERT_TRUE(bare);
  EXPECT_EQ(manager.registerEvent(String("Bare"), nullptr).get(), bare.get());

  struct Case {
    const char* name;
    const Descriptor* type;
    const char* text;
  };
  // The first registration fixes the type, and it is refused in both directions: an event with a
  // type cannot be registered without one, nor the other way round. A null type appears as "void"
  // in the message.
  const Case cases[] = {
      {"Timed", nullptr,
       "Sync Exchanger callback registration failed for Timed, \n\t StepTimings is forced payload type, void is "
       "incompatible"},
      {"Timed", ThreadMode::getClassDescriptor(),
       "Sync Exchanger callback registration failed for Timed, \n\t StepTimings is forced payload type, ThreadMode "
       "is incompatible"},
      {"Bare", timings,
       "Sync Exchanger callback registration failed for Bare, \n\t void is forced payload type, StepTimings is "
       "incompatible"},
  };
  for (const Case& row : cases) {
    VornTest::LogCapture capture;
    // A refusal is an empty pointer, so a caller has to test the result before it adds a callback.
    EXPECT_FALSE(manager.registerEvent(String(row.name), row.type)) << row.text;
    const std::vector<VornTest::LogCapture::Entry> entries = capture.entries();
    ASSERT_EQ(entries.size(), 1u) << row.text;
    EXPECT_EQ(entries[0].kind, VornPlatform::LogKind::Error);
    EXPECT_NE(entries[0].text.find(row.text), std::string::npos) << entries[0].text;
  }
  // The registered type stays.
  EXPECT_EQ(manager.registerEvent(String("Timed"), timings).get(), first.get());
}

TEST_F(Manager, CallbacksRunInSubscriptionOrderWithThePayloadRebuiltFromItsText) {
  const Descriptor* const timings = StepTimings::getClassDescriptor();
  subscribe(SimEvents::TimeStepChanged_t::key, "first", timings);
  subscribe(SimEvents::TimeStepChanged_t::key, "second", timings);
  // Paused: delivered before setStepTime returns.
  manager.setStepTime(1000);
  // With one argument the simulation time equals the step time, so 1000 shows up twice; the call
  // with 50000 and 70000 below tells the two fields apart.
  EXPECT_EQ(log, (CallLog{"first 1000 1000", "second 1000 1000"}));
  EXPECT_EQ(manager.mSimulationState.stepTime, 1000u);
  EXPECT_EQ(manager.mSimulationState.simulationTime, 1000u);
  log.clear();
  manager.setStepTime(50000, 70000);
  EXPECT_EQ(log, (CallLog{"first 50000 70000", "second 50000 70000"}));

  // Running: at the head of the next step.
  log.clear();
  manager.mRunning = 1;
  // While running, the text of the event waits in the queue, and both subscribers get theirs only
  // when the step runs it.
  manager.setStepTime(7);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(manager.waitForNextStep(), STATUS_FAILURE);
  EXPECT_EQ(log, (CallLog{"first 7 7", "second 7 7"}));

  // A text that is no StepTimings is refused and delivers nothing.
  log.clear();
  VornTest::LogCapture capture;
  // The text is checked against the registered type when the event is raised, so the fault comes
  // back to the producer and nothing is queued for the step.
  EXPECT_EQ(manager.raiseEvent(String(SimEvents::TimeStepChanged_t::key), String("{not json")), STATUS_FAILURE);
  EXPECT_TRUE(capture.contains("is not a StepTimings"));
  EXPECT_EQ(manager.waitForNextStep(), STATUS_FAILURE);
  EXPECT_TRUE(log.empty());
}

TEST_F(Manager, AnEventNobodyRegisteredIsNoError) {
  // With no registration there is no type to check the text against, so any text will do, and no
  // command is queued.
  EXPECT_EQ(manager.raiseEvent(String("Nobody"), String("anything")), STATUS_SUCCESS);
  EXPECT_EQ(manager.mQueuedCommands, 0);
}

TEST_F(Manager, APauseReachesItsSubscriberBeforeSetRunningReturnsAndAResumeAtTheNextStep) {
  subscribe(SimEvents::ModelPaused_t::key, "paused");
  subscribe(SimEvents::ModelResumed_t::key, "resumed");
  manager.setRunning(true);
  EXPECT_EQ(manager.mRunning.get(), 1);
  EXPECT_TRUE(log.empty());
  // The resume is delivered by the step that runs the queue, so its subscribers hear of it on the
  // thread that steps.
  EXPECT_EQ(manager.waitForNextStep(), STATUS_FAILURE);
  EXPECT_EQ(log, CallLog{"resumed"});
  // The manager counts as paused when the event goes out, so the queue runs inside this call. Left
  // to the next step, the pause could go unheard for as long as nobody steps.
  manager.setRunning(false);
  EXPECT_EQ(manager.mRunning.get(), 0);
  EXPECT_EQ(log, (CallLog{"resumed", "paused"}));
  // Twice the same state, twice the event.
  manager.setRunning(false);
  EXPECT_EQ(log, (CallLog{"resumed", "paused", "paused"}));
}

TEST_F(Manager, RealTimeHandlersAreKeptInRegistrationOrder) {
  int a = 0;
  int b = 0;
  auto handler = [](void* ud) { ++*static_cast<int*>(ud); };
  manager.registerRTHandler(SyncExchangerManager::RT_EVENT_OVERRUN, handler, &a);
  manager.registerRTHandler(SyncExchangerManager::RT_EVENT_OVERRUN, handler, &b);
  // This third registration must not turn up in the overrun list, which stays at two entries.
  manager.registerRTHandler(SyncExchangerManager::RT_EVENT_MAX, handler, &b);
  const List<Pair<SyncExchangerManager::RT_Callback, void*>>& list =
      manager.mRTCallbacks[SyncExchangerManager::RT_EVENT_OVERRUN];
  ASSERT_EQ(list.getCount(), 2);
  // Both entries use the same function, so the user pointer is what tells their order.
  EXPECT_EQ(list[0].value, &a);
  EXPECT_EQ(list[1].value, &b);
}

// ---- by name ----

TEST(ManagerByName, TheThreadModeAndEventsCanBeCalledByName) {
  SyncExchangerManager manager;
  ExchangeTest::initializeAlone(manager, ThreadMode(ThreadModes::UHP, 3));
  CallLog log;
  Subscriber subscriber(log, "tick");
  manager.registerEvent(String("Tick"), nullptr)->callbacks.pushBackItem(subscriber.callback());

  const ObjectRef reference(manager);
  ThreadModes mode;
  // The result of a method called by name is written through the pointer given after the name; the
  // arguments are passed as plain values, as in the raiseEvent call below.
  EXPECT_EQ(reference.call(String("getCurrentThreadMode"), &mode), STATUS_SUCCESS);
  EXPECT_EQ(mode, ThreadModes::UHP);
  EXPECT_EQ(reference.call(String("raiseEvent"), String("Tick"), String()), STATUS_SUCCESS);
  EXPECT_EQ(manager.waitForNextStep(), STATUS_FAILURE);
  EXPECT_EQ(log, CallLog{"tick"});
  // The reflected form of a wrong payload is -1 too.
  manager.registerEvent(String("Timed"), StepTimings::getClassDescriptor());
  // The text cannot be read as StepTimings, and the failure of raiseEvent itself comes back
  // through the call.
  EXPECT_EQ(reference.call(String("raiseEvent"), String("Timed"), String("{")), STATUS_FAILURE);
}

TEST(ManagerByName, TheReflectedTypesAreRegisteredAsDescribed) {
  struct Case {
    const char* name;
    const char* superclass;
    bool structure;
    std::vector<std::string> fields;
  };
  // A null superclass means that the descriptor must have none, and the field names must match
  // completely: one too many fails as surely as one missing.
  const Case cases[] = {
      {"ThreadModes", "BaseEnumDescriptor", false, {}},
      {"ThreadMode", nullptr, true, {"mMode", "mCpu"}},
      {"Sim::Model", nullptr, true, {}},
      {"SyncExchangerManager", "Object", true, {}},
      {"SyncExchangerManagerTranslator", "Object", true, {"memento"}},
      {"Vorn::SyncExchangerTranslator", "Object", true, {"memento"}},
      {"Vorn::DataPointTranslator", "Object", true, {"memento", "handlerMemento"}},
      {"OverrunNotifier::Stats", nullptr, true, {"overrun", "correcting"}},
  };
  for (const Case& row : cases) {
    const Descriptor* const d = Descriptors::get(String(row.name));
    ASSERT_NE(d, nullptr) << row.name;
    EXPECT_EQ(d->structureType != 0, row.structure) << row.name;
    EXPECT_EQ(d->getSuperclass() != nullptr ? ExchangeTest::text(d->getSuperclass()->getClassName()) : std::string(),
              row.superclass != nullptr ? row.superclass : "")
        << row.name;
    std::vector<std::string> fields;
    for (auto f = d->getFields().getBegin(); f != d->getFields().getEnd(); ++f) {
      fields.push_back(ExchangeTest::text(f->index));
    }
    // Both sides are sorted, so a field may change its place in the type without breaking the
    // test, but not its name.
    std::sort(fields.begin(), fields.end());
    std::vector<std::string> expected = row.fields;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(fields, expected) << row.name;
  }
  const Descriptor* const mode = Descriptors::get(String("ThreadMode"));
  EXPECT_EQ(mode->getField(String("mMode"))->getType(), ThreadModes::getClassDescriptor());
  EXPECT_EQ(mode->getField(String("mCpu"))->getType(), DescriptorHelper<U32>::getDescriptor());
  const Descriptor* const manager = SyncExchangerManager::getClassDescriptor();
  // These names are what a call through an ObjectRef looks up, so renaming one of the methods
  // breaks its callers without a compile error.
  EXPECT_NE(manager->getMethod(String("getCurrentThreadMode")), nullptr);
  EXPECT_NE(manager->getMethod(String("raiseEvent")), nullptr);
  EXPECT_NE(manager->getMethod(String("requestSyncExchanger")), nullptr);
}

TEST(ManagerByName, AManagerIsNeverCopied) {
  // Checked at compile time. The descriptor's set below is a separate way to assign, which the
  // compiler cannot rule out, so it has to refuse at run time.
  static_assert(!std::is_copy_constructible_v<SyncExchangerManager>);
  static_assert(!std::is_copy_assignable_v<SyncExchangerManager>);
  SyncExchangerManager one;
  SyncExchangerManager other;
  const Descriptor* const d = SyncExchangerManager::getClassDescriptor();
  EXPECT_NE(d->set(Instance(&one, d), Instance(&other, d)), STATUS_SUCCESS);
}

TEST(ManagerByName, AThreadModeReadsBackFromItsText) {
  ThreadMode mode(ThreadModes::UHP, 5);
  String text;
  instanceToString(Instance(&mode, ThreadMode::getClassDescriptor()), text);
  ThreadMode back;
  // The source instance is a String and the target a ThreadMode, so set has to parse the text. On
  // a failure the text is printed with the message.
  ASSERT_EQ(ThreadMode::getClassDescriptor()->set(Instance(&back, ThreadMode::getClassDescriptor()),
                                                  Instance(&text, DescriptorHelper<String>::getDescriptor())),
            STATUS_SUCCESS)
      << ExchangeTest::text(text);
  EXPECT_EQ(back.mMode, ThreadModes::UHP);
  EXPECT_EQ(back.mCpu, 5u);
  // The number behind UHP is fixed at 2, so code or text that carries the number keeps its
  // meaning.
  EXPECT_EQ(ThreadModes(2), ThreadModes::UHP);
  EXPECT_TRUE(ThreadModes(ThreadModes::NON_UHP) != ThreadModes::UHP);
}

}  // namespace
