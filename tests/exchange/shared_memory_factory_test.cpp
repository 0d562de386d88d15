// The "subsystem" factory's shared-memory route in one process: the peer managers are reached
// through an object pointer that reports shared memory (a stand-in for the pointer of another
// process, forwarding to the object here), so the selector builds shared-memory variants on both
// ends, the whole link-up and the registrations run as across processes, and the data cross
// real shared-memory pages under the handshake while two threads step the two managers.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>

#include "exchange/exchangers/subsystem/SharedMemoryExchanger.h"
#include "framework/pointers/ObjectPtrsManager.h"
#include "platform/base/Memory.h"
#include "tests/exchange/subsystem_pair.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

// Runs the exchange factory over shared memory inside one process by swapping the callback that
// resolves LOCAL object names. The fixture saves the real callback, then registers one that looks
// the object up through it and wraps the result, so calls still reach the real object while the
// pointer's selector reports shared memory. The tests then link two cores and check the variants
// chosen, the values moved, a refused link and the names left in /dev/shm. The saved callback and
// the call hook are process-wide, so the fixture must put both back after each test.
constexpr auto kBound = 20s;

// Forwards to the object of this process, but reports shared memory and no local object.
class SharedMemoryStandIn : public ObjectPtr::Interface {
 public:
  explicit SharedMemoryStandIn(const ObjectPtr& local) : mLocal(local) {}
  explicit operator bool() const override { return static_cast<bool>(mLocal); }
  const Name& getName() const override { return mLocal.ptrInterface->getName(); }
  Status getValue(const String& field, const Instance& value) override { return mLocal.ptrInterface->getValue(field, value); }
  Status setValue(const String& field, const Instance& value) override { return mLocal.ptrInterface->setValue(field, value); }
  PushConnection* openPushConnection(const String&, const Descriptor*) override { return nullptr; }
  // Reports shared memory whatever the wrapped object is; this one answer steers the selector away
  // from the local route.
  void selectInterface(ObjectPtr::SelectorInterface* selector) override { selector->onSharedMemory(); }
  Status callMethod(const String& name, const List<const Argument*>& arguments) override {
    // The hook runs on the caller's thread and returns before the call is forwarded, so a test can
    // change the surroundings at a known point of the link-up. Asynchronous calls below are
    // forwarded without it.
    if (beforeCall) beforeCall(ExchangeTest::text(name));
    return mLocal.ptrInterface->callMethod(name, arguments);
  }
  Status callMethodAsync(const String& name, const List<const Argument*>& arguments) override {
    return mLocal.ptrInterface->callMethodAsync(name, arguments);
  }

  // Runs before each call, with the method's name.
  static std::function<void(const std::string&)> beforeCall;

 private:
  ObjectPtr mLocal;
};

std::function<void(const std::string&)> SharedMemoryStandIn::beforeCall;

// The real LOCAL callback. It has to be filled before standInSearch is registered, since that
// function calls it for each lookup, and TearDown registers it again.
ObjectPtrsManager::SearchCallback gLocalSearch;

bool standInSearch(const Name& name, ObjectPtr& pointer) {
  ObjectPtr local;
  if (!gLocalSearch(name, local) || !local) return false;
  pointer = ObjectPtr(new SharedMemoryStandIn(local));
  return true;
}

using ExchangeTest::CountingModel;

std::vector<std::string> shmObjects() { return VornTest::shmNamesContaining("vorn_"); }

// Members are destroyed in reverse order: the two cores go before the models they were initialised
// with, and the root scope goes last. TearDown runs before that, so the fixture's cores are
// destroyed with the real callback back in place.
class SharedMemoryFactory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(scope.root(), nullptr);
    const ObjectPtrsManager::CallbackMap callbacks = ObjectPtrsManager::getCallbacks();
    ObjectPtrsManager::CallbackMap copy = callbacks;
    // Checked before the lookup by key, so a missing LOCAL entry ends SetUp before the callbacks
    // are cleared.
    ASSERT_GE(copy.findIndexOf(ObjectPtrsManager::Protocol::LOCAL), 0);
    gLocalSearch = copy[ObjectPtrsManager::Protocol::LOCAL];
    ObjectPtrsManager::clearCallbacks();
    ObjectPtrsManager::registerSearchCallback(ObjectPtrsManager::SearchCallback(&standInSearch),
                                              ObjectPtrsManager::Protocol::LOCAL);
    // Taken after the root scope exists, so names that were there already count as the baseline
    // and not as leftovers of a test.
    namesBefore = shmObjects();
  }
  void TearDown() override {
    // The hook is static and may capture the fixture, so it must not outlive it. Clearing it here
    // also covers a test that an ASSERT ended early.
    SharedMemoryStandIn::beforeCall = nullptr;
    ObjectPtrsManager::clearCallbacks();
    ObjectPtrsManager::registerSearchCallback(gLocalSearch, ObjectPtrsManager::Protocol::LOCAL);
  }
  void start(ThreadModes::Type mainMode, ThreadModes::Type coreMode) {
    ASSERT_EQ(mainCore.initialize(&mainModel, ThreadMode(mainMode), String()), STATUS_SUCCESS);
    ASSERT_EQ(core.initialize(&coreModel, ThreadMode(coreMode), String("core")), STATUS_SUCCESS);
  }
  SyncExchangerManager& mainManager() { return *mainCore.getSyncExchangerManager(); }
  SyncExchangerManager& coreManager() { return *core.getSyncExchangerManager(); }

  ExchangeTest::NodeRootScope scope;
  CountingModel mainModel{"m_in", "m_out"};
  CountingModel coreModel{"s_in", "s_out"};
  SimCore mainCore;
  SimCore core;
  std::vector<std::string> namesBefore;
};

struct ModePair {
  const char* name;
  ThreadModes::Type main;
  ThreadModes::Type core;
  bool (*isMaster)(Vorn::SyncExchanger*);
  bool (*isSlave)(Vorn::SyncExchanger*);
};

// True only for the exact handshake variant V; a null exchanger or another variant gives false.
template <class V>
bool is(Vorn::SyncExchanger* exchanger) {
  return dynamic_cast<SharedMemoryExchanger<V>*>(exchanger) != nullptr;
}

class SharedMemoryFactoryRun : public SharedMemoryFactory, public ::testing::WithParamInterface<ModePair> {};

TEST_P(SharedMemoryFactoryRun, TheLinkedPairMovesEachValueOnceInLockStepBothWays) {
  const ModePair& modes = GetParam();
  start(modes.main, modes.core);
  Vorn::SyncExchanger* const exchanger = ExchangeTest::linkToCore(mainManager());
  ASSERT_NE(exchanger, nullptr);
  Vorn::SyncExchanger* const slave = ExchangeTest::onlyExchanger(coreManager());
  ASSERT_NE(slave, nullptr);
  EXPECT_TRUE(modes.isMaster(exchanger));
  EXPECT_TRUE(modes.isSlave(slave));
  // Both connections are registered from the main side only: m_out feeds s_in as an output, and
  // s_out feeds m_in as an input.
  ASSERT_EQ(mainManager().registerConnection(String("m_out"), exchanger->id, String("s_in"), Vorn::InOrOut::OUTPUT),
            STATUS_SUCCESS);
  ASSERT_EQ(mainManager().registerConnection(String("m_in"), exchanger->id, String("s_out"), Vorn::InOrOut::INPUT),
            STATUS_SUCCESS);
  // Both items in the master's one page; the slave opened it once.
  auto* const master = dynamic_cast<BaseSharedMemoryExchanger*>(exchanger);
  auto* const client = dynamic_cast<BaseSharedMemoryExchanger::ExchangerClient*>(
      dynamic_cast<BaseSharedMemoryExchanger*>(slave)->mClient);
  ASSERT_NE(master, nullptr);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(master->mExchangedData.mPages.size(), 1u);
  // The index stands at 16 after two registrations, so both items together used 16 of the page.
  EXPECT_EQ(master->mExchangedData.mCurrentIndex, 16);
  EXPECT_EQ(client->mPages.size(), 1u);

  constexpr int kSteps = 2000;
  // The core needs a thread of its own: each side waits in the handshake for the other, so one
  // thread stepping both in turn could block for good.
  std::future<void> coreRun = std::async(std::launch::async, [this] {
    core.initializeRun();
    for (int i = 0; i < kSteps; ++i) core.executeLoop();
    coreManager().endSimulation();
  });
  mainCore.initializeRun();
  for (int i = 0; i < kSteps; ++i) mainCore.executeLoop();
  // A ready future also orders the core thread's writes before the reads of coreModel below, which
  // therefore need no lock.
  ASSERT_EQ(coreRun.wait_for(kBound), std::future_status::ready);
  mainManager().endSimulation();
  EXPECT_EQ(mainModel.steps, kSteps);
  EXPECT_EQ(coreModel.steps, kSteps);
  EXPECT_EQ(mainModel.mismatches, 0);
  EXPECT_EQ(coreModel.mismatches, 0);
  EXPECT_FALSE(master->hasFailed());
}

// The slave's variant mirrors the master's, as each is named from its own side: with main UHP and
// core NON_UHP the master is UhpToNonUhp and the slave NonUhpToUhp.
INSTANTIATE_TEST_SUITE_P(
    ModePairs, SharedMemoryFactoryRun,
    ::testing::Values(
        ModePair{"UhpUhp", ThreadModes::UHP, ThreadModes::UHP, &is<SharedMemoryExchangerUhpToUhp>,
                 &is<SharedMemoryExchangerUhpToUhp>},
        ModePair{"UhpNonUhp", ThreadModes::UHP, ThreadModes::NON_UHP, &is<SharedMemoryExchangerUhpToNonUhp>,
                 &is<SharedMemoryExchangerNonUhpToUhp>},
        ModePair{"NonUhpUhp", ThreadModes::NON_UHP, ThreadModes::UHP, &is<SharedMemoryExchangerNonUhpToUhp>,
                 &is<SharedMemoryExchangerUhpToNonUhp>},
        ModePair{"NonUhpNonUhp", ThreadModes::NON_UHP, ThreadModes::NON_UHP, &is<SharedMemoryExchangerNonUhpToNonUhp>,
                 &is<SharedMemoryExchangerNonUhpToNonUhp>}),
    [](const ::testing::TestParamInfo<ModePair>& info) { return std::string(info.param.name); });

// The objects the master made are removed (in a private /dev/shm only: elsewhere other tests'
// objects would go too).
void removeNewObjects(const std::vector<std::string>& before) {
  // Unlinking removes only the name; mappings already open stay valid, but a later open by that
  // name fails. The listed names lack the leading slash that shm_unlink takes.
  for (const std::string& name : shmObjects()) {
    if (std::find(before.begin(), before.end(), name) == before.end()) (void)shm_unlink(("/" + name).c_str());
  }
}

TEST_F(SharedMemoryFactory, ASlaveThatCannotOpenTheSegmentFailsTheConnectAndTheFactoryDeletesTheMaster) {
  if (!VornTest::hasPrivateShm()) GTEST_SKIP() << "needs a private /dev/shm";
  for (ThreadModes::Type mode : {ThreadModes::UHP, ThreadModes::NON_UHP}) {
    SCOPED_TRACE(static_cast<int>(mode));
    SimCore mainSide;
    SimCore coreSide;
    ExchangeTest::PointModel a;
    ExchangeTest::PointModel b;
    ASSERT_EQ(mainSide.initialize(&a, ThreadMode(mode), String()), STATUS_SUCCESS);
    ASSERT_EQ(coreSide.initialize(&b, ThreadMode(mode), String("core")), STATUS_SUCCESS);
    // The synchronisation objects are gone by the time the slave opens them.
    SharedMemoryStandIn::beforeCall = [this](const std::string& method) {
      if (method == "link") removeNewObjects(namesBefore);
    };
    // A running total that earlier tests may have raised, hence the difference. It does not fall
    // when an exchanger is deleted, so 2 stands for one master and one slave even with the master
    // gone.
    const U64 made = Memory::getTagStatistics("Shared Memory Exchanger").allocations;
    VornTest::LogCapture log;
    SyncExchangerManager& manager = *mainSide.getSyncExchangerManager();
    EXPECT_EQ(manager.createSyncExchanger(ExchangeTest::coreIdFrom(manager)), nullptr);
    EXPECT_EQ(manager.syncExchangers.getCount(), 0);
    // Master and slave were made; the master is gone again.
    EXPECT_EQ(Memory::getTagStatistics("Shared Memory Exchanger").allocations - made, 2u);
    SharedMemoryStandIn::beforeCall = nullptr;
    // Compared while coreSide still lives, so the failed link must leave no new name even before
    // the slave's side is destroyed.
    EXPECT_EQ(shmObjects(), namesBefore);
  }
  // Once the slave's side is gone too, nothing of the pairs is left.
  EXPECT_EQ(shmObjects(), namesBefore);
}

TEST_F(SharedMemoryFactory, BothSidesGoneLeaveNothingInDevShm) {
  {
    // Held by pointer so that the test picks the order in which the sides go, before the final
    // comparison.
    auto mainSide = std::make_unique<SimCore>();
    auto coreSide = std::make_unique<SimCore>();
    ASSERT_EQ(mainSide->initialize(&mainModel, ThreadMode(ThreadModes::NON_UHP), String()), STATUS_SUCCESS);
    ASSERT_EQ(coreSide->initialize(&coreModel, ThreadMode(ThreadModes::UHP), String("core")), STATUS_SUCCESS);
    SyncExchangerManager& manager = *mainSide->getSyncExchangerManager();
    Vorn::SyncExchanger* const exchanger = ExchangeTest::linkToCore(manager);
    ASSERT_NE(exchanger, nullptr);
    ASSERT_EQ(manager.registerConnection(String("m_out"), exchanger->id, String("s_in"), Vorn::InOrOut::OUTPUT),
              STATUS_SUCCESS);
    // Shows that the pair did create objects; without it the last check would also pass if none
    // had ever been made.
    EXPECT_GT(shmObjects().size(), namesBefore.size());
    // The master's side goes first; the slave keeps its mappings until it goes.
    mainSide.reset();
    coreSide.reset();
  }
  EXPECT_EQ(shmObjects(), namesBefore);
}

}  // namespace
