// Local-memory pairs under two threads: the handshake of each synchronous variant, two managers
// of one process moving data in lock-step through a "subsystem" link in every pair of thread
// modes, and a stop of either side while the other waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "tests/exchange/subsystem_pair.h"

namespace {

using ExchangeTest::idOf;
using ExchangeTest::kBound;
using ExchangeTest::Waiter;
using namespace std::chrono_literals;

// A linked pair of one variant; the mirror variant on the slave side.
template <class Master, class Slave>
using LinkedPair = ExchangeTest::LinkedEnds<LocalMemoryExchanger<Master>, LocalMemoryExchanger<Slave>>;

template <class P>
void checkHandshakes(const char* name) {
  SCOPED_TRACE(name);
  P pair("subsystem");
  ASSERT_TRUE(pair.linked);
  // The first send is free on both sides.
  pair.master.waitUntilSendDone(nullptr);
  pair.slave.waitUntilSendDone(nullptr);
  pair.slave.readyToSend(nullptr);
  {
    // A receive waits for the peer's send.
    Waiter receive([&] { pair.slave.waitUntilReceiveDone(nullptr); });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(receive.done());
    pair.master.readyToSend(nullptr);
    EXPECT_TRUE(receive.finish());
  }
  {
    // A second send waits until the peer has read the first.
    Waiter send([&] { pair.master.waitUntilSendDone(nullptr); });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(send.done());
    pair.slave.readyToReceive(nullptr);
    EXPECT_TRUE(send.finish());
  }
  // The slave's send, signalled before the master waits for it, is kept.
  pair.master.waitUntilReceiveDone(nullptr);
  pair.master.readyToReceive(nullptr);
}

TEST(LocalMemoryHandshake, EachVariantKeepsTheMailboxRules) {
  checkHandshakes<LinkedPair<LocalMemoryExchangerUhpToUhp, LocalMemoryExchangerUhpToUhp>>("UhpToUhp");
  checkHandshakes<LinkedPair<LocalMemoryExchangerUhpToNonUhp, LocalMemoryExchangerNonUhpToUhp>>("UhpToNonUhp");
  checkHandshakes<LinkedPair<LocalMemoryExchangerNonUhpToUhp, LocalMemoryExchangerUhpToNonUhp>>("NonUhpToUhp");
  checkHandshakes<LinkedPair<LocalMemoryExchangerNonUhpToNonUhp, LocalMemoryExchangerNonUhpToNonUhp>>("NonUhpToNonUhp");
}

// What a side does in 100 ms of waiting for its peer.
template <class Master, class Slave>
ExchangeTest::WaitUse useOfAWait() {
  LinkedPair<Master, Slave> pair("subsystem");
  return ExchangeTest::useOfAWait([&] { pair.master.waitUntilReceiveDone(nullptr); },
                                  [&] { pair.slave.readyToSend(nullptr); });
}

TEST(LocalMemoryHandshake, UhpSidesSpinAndTheNonUhpPairBlocks) {
  EXPECT_EQ(LocalMemoryExchangerUhpToUhp(idOf({"s"})).mWait, LocalMemorySyncExchanger::Wait::SPIN);
  EXPECT_EQ(LocalMemoryExchangerUhpToNonUhp(idOf({"s"})).mWait, LocalMemorySyncExchanger::Wait::SPIN);
  EXPECT_EQ(LocalMemoryExchangerNonUhpToUhp(idOf({"s"})).mWait, LocalMemorySyncExchanger::Wait::YIELD);
  EXPECT_EQ(LocalMemoryExchangerNonUhpToNonUhp(idOf({"s"})).mWait, LocalMemorySyncExchanger::Wait::EVENT);
  // A spinning wait keeps its processor: it never gives it up (its share of a loaded machine's
  // processors is the scheduler's, not the wait's). A blocked one hardly uses it.
  EXPECT_EQ((useOfAWait<LocalMemoryExchangerUhpToUhp, LocalMemoryExchangerUhpToUhp>().blocks), 0);
  const ExchangeTest::WaitUse blocked = useOfAWait<LocalMemoryExchangerNonUhpToNonUhp, LocalMemoryExchangerNonUhpToNonUhp>();
  EXPECT_LT(blocked.cpuMs, 30.0);
  EXPECT_GE(blocked.blocks, 1);
}

// ---- two managers in lock-step ----

using ExchangeTest::CountingModel;

struct ModePair {
  const char* name;
  ThreadModes::Type main;
  ThreadModes::Type core;
};

class PairRun {
 public:
  PairRun(ThreadModes::Type mainMode, ThreadModes::Type coreMode)
      : mainModel("m_in", "m_out"), coreModel("s_in", "s_out") {
    EXPECT_EQ(mainCore.initialize(&mainModel, ThreadMode(mainMode), String()), STATUS_SUCCESS);
    EXPECT_EQ(core.initialize(&coreModel, ThreadMode(coreMode), String("core")), STATUS_SUCCESS);
    SyncExchangerManager& manager = *mainCore.getSyncExchangerManager();
    exchanger = ExchangeTest::linkToCore(manager);
    EXPECT_NE(exchanger, nullptr);
    if (exchanger == nullptr) return;
    EXPECT_EQ(manager.registerConnection(String("m_out"), exchanger->id, String("s_in"), Vorn::InOrOut::OUTPUT),
              STATUS_SUCCESS);
    EXPECT_EQ(manager.registerConnection(String("m_in"), exchanger->id, String("s_out"), Vorn::InOrOut::INPUT),
              STATUS_SUCCESS);
  }
  // The core's run on a thread of its own: steps passes, or until stop; then its simulation ends.
  std::future<void> runCore(int steps, std::atomic<bool>* stop) {
    return std::async(std::launch::async, [this, steps, stop] {
      core.initializeRun();
      for (int i = 0; i < steps && !(stop != nullptr && stop->load()); ++i) core.executeLoop();
      core.getSyncExchangerManager()->endSimulation();
    });
  }

  ExchangeTest::NodeRootScope scope;
  CountingModel mainModel;
  CountingModel coreModel;
  SimCore mainCore;
  SimCore core;
  Vorn::SyncExchanger* exchanger = nullptr;
};

TEST(LocalMemoryPairRun, EveryModePairMovesEachValueOnceInLockStepBothWays) {
  constexpr int kSteps = 3000;
  const ModePair pairs[] = {{"UHP-UHP", ThreadModes::UHP, ThreadModes::UHP},
                            {"UHP-NON_UHP", ThreadModes::UHP, ThreadModes::NON_UHP},
                            {"NON_UHP-UHP", ThreadModes::NON_UHP, ThreadModes::UHP},
                            {"NON_UHP-NON_UHP", ThreadModes::NON_UHP, ThreadModes::NON_UHP}};
  for (const ModePair& modes : pairs) {
    SCOPED_TRACE(modes.name);
    PairRun run(modes.main, modes.core);
    ASSERT_NE(run.exchanger, nullptr);
    std::future<void> coreRun = run.runCore(kSteps, nullptr);
    run.mainCore.initializeRun();
    for (int i = 0; i < kSteps; ++i) run.mainCore.executeLoop();
    ASSERT_EQ(coreRun.wait_for(kBound), std::future_status::ready);
    run.mainCore.getSyncExchangerManager()->endSimulation();
    EXPECT_EQ(run.mainModel.steps, kSteps);
    EXPECT_EQ(run.coreModel.steps, kSteps);
    EXPECT_EQ(run.mainModel.mismatches, 0);
    EXPECT_EQ(run.coreModel.mismatches, 0);
  }
}

TEST(LocalMemoryPairRun, StoppingEitherSideWhileTheOtherWaitsEndsTheWait) {
  for (const ModePair& modes : {ModePair{"UHP-UHP", ThreadModes::UHP, ThreadModes::UHP},
                                ModePair{"NON_UHP-NON_UHP", ThreadModes::NON_UHP, ThreadModes::NON_UHP}}) {
    SCOPED_TRACE(modes.name);
    {
      // The core stops; the main side goes on stepping and would wait for it for ever.
      PairRun run(modes.main, modes.core);
      ASSERT_NE(run.exchanger, nullptr);
      std::future<void> coreRun = run.runCore(10, nullptr);
      run.mainCore.initializeRun();
      std::future<void> mainRun = std::async(std::launch::async, [&run] {
        for (int i = 0; i < 13; ++i) run.mainCore.executeLoop();
      });
      ASSERT_EQ(coreRun.wait_for(kBound), std::future_status::ready);
      ASSERT_EQ(mainRun.wait_for(kBound), std::future_status::ready);
      run.mainCore.getSyncExchangerManager()->endSimulation();
      EXPECT_EQ(run.coreModel.mismatches, 0);
    }
    {
      // The main side stops while the core waits for its next value.
      PairRun run(modes.main, modes.core);
      ASSERT_NE(run.exchanger, nullptr);
      std::atomic<bool> stop{false};
      std::future<void> coreRun = run.runCore(1 << 30, &stop);
      run.mainCore.initializeRun();
      for (int i = 0; i < 10; ++i) run.mainCore.executeLoop();
      run.mainCore.getSyncExchangerManager()->endSimulation();
      stop.store(true);
      ASSERT_EQ(coreRun.wait_for(kBound), std::future_status::ready);
      EXPECT_EQ(run.mainModel.mismatches, 0);
    }
  }
}

}  // namespace
