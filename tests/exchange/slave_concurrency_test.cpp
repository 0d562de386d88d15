// Slave threads against the thread that owns them: stopping before the first connection and
// while running, the end of the slave's simulation in stop and in the thread, connections
// registered while the slave runs, and the owner's destruction joining every slave. Real
// threads, every wait bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>
#include <memory>
#include <string>
#include <thread>

#include "exchange/Slave.h"
#include "exchange/SyncExchangerManager.h"
#include "tests/exchange/exchange_fixture.h"
#include "tests/exchange/manager_doubles.h"
#include "tests/support/test_support.h"

namespace {

using Vorn::ExchangerId;
namespace InOrOut = Vorn::InOrOut;

constexpr auto kTimeout = std::chrono::seconds(10);

bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

ExchangerId idOf(const char* key, const char* name) {
  ExchangerId id;
  id.pushBackItem(String(key));
  id.pushBackItem(String(name));
  return id;
}

// Eight doubles "p0" ... "p7", offered in either direction; counts its handshakes per group
// role and its steps. beginNextStep waits while its gate is closed (bounded).
class BufferExchanger : public Vorn::SyncExchanger {
 public:
  explicit BufferExchanger(const ExchangerId& id) : Vorn::SyncExchanger(id) {}

  Vorn::DataPoint::QueryResult getDataPoint(const Vorn::DataPointId& point, InOrOut::Type) override {
    const std::string name = ExchangeTest::text(point);
    if (name == "f0") return ExchangeTest::pointOver(&single, 1);
    if (name.size() != 2 || name[0] != 'p' || name[1] < '0' || name[1] > '7') return Vorn::DataPoint::QueryResult();
    return ExchangeTest::pointOver(&values[name[1] - '0'], 1);
  }
  void beginNextStep() override {
    steps.fetch_add(1);
    if (!gate.load()) return;
    parked.store(true);
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (gate.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  }
  void waitUntilSendDone(Vorn::ConnectionGroup*) override { sendWaits.fetch_add(1); }
  void readyToSend(Vorn::ConnectionGroup*) override { sendReleases.fetch_add(1); }
  void waitUntilReceiveDone(Vorn::ConnectionGroup*) override { receiveWaits.fetch_add(1); }
  void readyToReceive(Vorn::ConnectionGroup*) override { receiveReleases.fetch_add(1); }

  double values[8] = {};
  float single = 0.0f;
  std::atomic<long> steps{0};
  std::atomic<long> sendWaits{0};
  std::atomic<long> sendReleases{0};
  std::atomic<long> receiveWaits{0};
  std::atomic<long> receiveReleases{0};
  std::atomic<bool> gate{false};
  std::atomic<bool> parked{false};
};

// An owning manager with one slave for a target, the target and a link exchanger both in the
// slave's manager, as the set-up of a separate task leaves them.
class Slaves : public ::testing::Test {
 protected:
  void SetUp() override {
    ExchangeTest::initializeAlone(owner);
    target = new BufferExchanger(idOf("buffer", "target"));
    slave = new Sim::Slave(target, Vorn::ExecutionMode(), ThreadMode(ThreadModes::NON_UHP));
    owner.mSlaveTasks.pushBackItem(slave);
    slaveManager = slave->getSyncExchangerManager();
    link = new BufferExchanger(idOf("buffer", "link"));
    ASSERT_EQ(slaveManager->addSyncExchanger(String("buffer;target"), target), STATUS_SUCCESS);
    ASSERT_EQ(slaveManager->addSyncExchanger(String("buffer;link"), link), STATUS_SUCCESS);
  }

  // Connects the target's point to the link's point of the same name, through the slave's
  // manager, in that manager's direction.
  Status connect(const char* point, InOrOut::Type direction) {
    return slaveManager->registerConnection(Vorn::DataPointId(point), link->id, Vorn::DataPointId(point), direction);
  }
  void start() {
    owner.beginSimulation();
    ASSERT_TRUE(eventually([&] { return slaveManager->mRunning.get() == 1; }));
  }
  bool ended() { return eventually([&] { return !slave->isRunning(); }); }

  SyncExchangerManager owner;
  Sim::Slave* slave = nullptr;
  SyncExchangerManager* slaveManager = nullptr;
  BufferExchanger* target = nullptr;
  BufferExchanger* link = nullptr;
};

TEST_F(Slaves, ASlaveWithoutConnectionStepsNothingAndStopsAtOnce) {
  start();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(target->steps.load(), 0);
  const auto before = std::chrono::steady_clock::now();
  owner.endSimulation();
  ASSERT_TRUE(ended());
  // Well inside one wait of the first connection's 100 ms.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));
  EXPECT_EQ(target->steps.load(), 0);
  EXPECT_FALSE(slaveManager->mStarted);
}

TEST_F(Slaves, ARunningSlaveEndsAfterItsCurrentPass) {
  link->values[0] = 2.5;
  ASSERT_EQ(connect("p0", InOrOut::INPUT), STATUS_SUCCESS);
  // Consumed by the slave: nothing in its manager's own lists.
  EXPECT_TRUE(slaveManager->mInputConnections.isEmpty());
  ASSERT_EQ(slave->mModel.mConnections.getCount(), 1);
  start();
  ASSERT_TRUE(eventually([&] { return target->steps.load() > 100; }));
  owner.endSimulation();
  ASSERT_TRUE(ended());
  // Link into target: an input of the slave's manager is an output of the target.
  EXPECT_EQ(target->values[0], 2.5);
  const long steps = target->steps.load();
  EXPECT_EQ(target->sendWaits.load(), steps);
  EXPECT_EQ(target->sendReleases.load(), steps);
  EXPECT_EQ(link->receiveWaits.load(), steps);
  EXPECT_EQ(link->receiveReleases.load(), steps);
}

TEST_F(Slaves, TheSlavesSimulationEndsInStopAndAgainWhenTheThreadEnds) {
  ASSERT_EQ(connect("p1", InOrOut::OUTPUT), STATUS_SUCCESS);
  target->gate.store(true);
  start();
  ASSERT_TRUE(eventually([&] { return target->parked.load(); }));
  EXPECT_TRUE(slaveManager->mStarted);
  slave->stop();
  EXPECT_FALSE(slaveManager->mStarted);
  // Marked again while the pass is held: only the thread's own end clears it now.
  slaveManager->mStarted = true;
  target->gate.store(false);
  ASSERT_TRUE(ended());
  EXPECT_FALSE(slaveManager->mStarted);
  EXPECT_EQ(slave->getExitCode(), 0);
}

TEST_F(Slaves, AConnectionRegisteredWhileRunningJoinsALaterPassWithOneWaitAndOneReleasePerGroup) {
  ASSERT_EQ(connect("p0", InOrOut::OUTPUT), STATUS_SUCCESS);
  start();
  ASSERT_TRUE(eventually([&] { return target->steps.load() > 50; }));
  // Three more of the same group, while the slave runs: each joins between two passes.
  for (const char* point : {"p2", "p3", "p4"}) {
    ASSERT_EQ(connect(point, InOrOut::OUTPUT), STATUS_SUCCESS) << point;
  }
  EXPECT_EQ(slave->mModel.mNewestConnections.getCount(), 4);
  const long afterRegistration = target->steps.load();
  ASSERT_TRUE(eventually([&] { return target->steps.load() > afterRegistration + 50; }));
  owner.endSimulation();
  ASSERT_TRUE(ended());
  EXPECT_EQ(slave->mModel.mConnections.getCount(), 4);
  // Every pass waited once and released once on each side, whatever the group held.
  const long steps = target->steps.load();
  EXPECT_EQ(link->sendWaits.load(), steps);
  EXPECT_EQ(link->sendReleases.load(), steps);
  EXPECT_EQ(target->receiveWaits.load(), steps);
  EXPECT_EQ(target->receiveReleases.load(), steps);
  EXPECT_EQ(link->mDefaultOutputGroup.mConnectionsCount, 4);
  EXPECT_EQ(target->mDefaultInputGroup.mConnectionsCount, 4);
  EXPECT_EQ(link->mDefaultOutputGroup.mProcessedCount, 0);
}

TEST_F(Slaves, WhatTheTargetCannotConnectJoinsNothing) {
  VornTest::LogCapture log;
  // A link point the link does not offer: refused before the slave is asked.
  EXPECT_EQ(slaveManager->registerConnection(Vorn::DataPointId("p0"), link->id, Vorn::DataPointId("nowhere"),
                                             InOrOut::INPUT),
            STATUS_FAILURE);
  // A float of the target against a double of the link: the target has no copy for it.
  EXPECT_EQ(slaveManager->registerConnection(Vorn::DataPointId("f0"), link->id, Vorn::DataPointId("p0"),
                                             InOrOut::INPUT),
            STATUS_SUCCESS);
  EXPECT_TRUE(log.contains("Sim::Slave : no connection of F32 is made between buffer;target and its link"))
      << ::testing::PrintToString(log.texts());
  EXPECT_TRUE(slave->mModel.mConnections.isEmpty());
  EXPECT_TRUE(slave->mModel.mNewestConnections.isEmpty());
  EXPECT_TRUE(slaveManager->mInputConnections.isEmpty());
  EXPECT_EQ(target->mDefaultOutputGroup.mConnectionsCount, 0);
  EXPECT_EQ(link->mDefaultInputGroup.mConnectionsCount, 0);
}

TEST(SlaveThreads, DestroyingTheOwnerJoinsEverySlave) {
  std::vector<BufferExchanger*> targets;
  {
    SyncExchangerManager owner;
    ExchangeTest::initializeAlone(owner);
    for (int i = 0; i < 3; ++i) {
      BufferExchanger* const target = new BufferExchanger(idOf("buffer", "t"));
      Sim::Slave* const slave = new Sim::Slave(target, Vorn::ExecutionMode(), ThreadMode(ThreadModes::NON_UHP));
      owner.mSlaveTasks.pushBackItem(slave);
      ASSERT_EQ(slave->getSyncExchangerManager()->addSyncExchanger(String("buffer;t"), target), STATUS_SUCCESS);
      BufferExchanger* const link = new BufferExchanger(idOf("buffer", "l"));
      ASSERT_EQ(slave->getSyncExchangerManager()->addSyncExchanger(String("buffer;l"), link), STATUS_SUCCESS);
      // Two running, one waiting for its first connection.
      if (i < 2) {
        ASSERT_EQ(slave->getSyncExchangerManager()->registerConnection(Vorn::DataPointId("p0"), link->id,
                                                                       Vorn::DataPointId("p0"), InOrOut::INPUT),
                  STATUS_SUCCESS);
      }
    }
    owner.beginSimulation();
    for (Sim::Slave** slave = owner.mSlaveTasks.getBegin(); slave != owner.mSlaveTasks.getEnd(); ++slave) {
      ASSERT_TRUE(eventually([&] { return (*slave)->getSyncExchangerManager()->mRunning.get() == 1; }));
    }
    // No endSimulation: the destructor stops, joins and deletes them, with their exchangers.
  }
  SUCCEED();
}

TEST(SlaveThreads, AnUnknownThreadModeRefusesTheRun) {
  VornTest::LogCapture log;
  SyncExchangerManager owner;
  ExchangeTest::initializeAlone(owner);
  BufferExchanger* const target = new BufferExchanger(idOf("buffer", "unknown"));
  Sim::Slave* const slave = new Sim::Slave(target, Vorn::ExecutionMode(), ThreadMode(ThreadModes::UNKNOWN));
  owner.mSlaveTasks.pushBackItem(slave);
  ASSERT_EQ(slave->getSyncExchangerManager()->addSyncExchanger(String("buffer;unknown"), target), STATUS_SUCCESS);
  owner.beginSimulation();
  ASSERT_TRUE(eventually([&] { return !slave->isRunning(); }));
  EXPECT_EQ(slave->getExitCode(), -1);
  EXPECT_FALSE(slave->getSyncExchangerManager()->mStarted);
  EXPECT_EQ(target->steps.load(), 0);
  EXPECT_TRUE(log.contains("Sim::Slave : the slave of buffer;unknown does not run: its thread mode is UNKNOWN"));
}

TEST(SlaveThreads, UhpSlavesRunInTheHighPerformanceModeOnTheirProcessor) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed), 0);
  int cpu = -1;
  for (int c = 0; c < CPU_SETSIZE && cpu < 0; ++c) {
    if (CPU_ISSET(c, &allowed)) cpu = c;
  }
  ASSERT_GE(cpu, 0);
  struct Watch : BufferExchanger {
    using BufferExchanger::BufferExchanger;
    void start() override {
      inMode.store(Thread::isInHighPerformanceMode());
      onCpu.store(sched_getcpu());
    }
    std::atomic<bool> inMode{false};
    std::atomic<int> onCpu{-1};
  };
  SyncExchangerManager owner;
  ExchangeTest::initializeAlone(owner);
  Watch* const target = new Watch(idOf("buffer", "uhp"));
  Sim::Slave* const slave = new Sim::Slave(target, Vorn::ExecutionMode(), ThreadMode(ThreadModes::UHP, cpu));
  owner.mSlaveTasks.pushBackItem(slave);
  ASSERT_EQ(slave->getSyncExchangerManager()->addSyncExchanger(String("buffer;uhp"), target), STATUS_SUCCESS);
  owner.beginSimulation();
  ASSERT_TRUE(eventually([&] { return target->onCpu.load() >= 0; }));
  EXPECT_TRUE(target->inMode.load());
  EXPECT_EQ(target->onCpu.load(), cpu);
  owner.endSimulation();
  ASSERT_TRUE(eventually([&] { return !slave->isRunning(); }));
}

}  // namespace
