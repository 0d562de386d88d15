// The simulation core: its manager's name under the process root, the order of the start of a
// run and of one pass, the model's two callbacks, and the thread guard of its thread mode.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <string>
#include <thread>

#include "exchange/SimCore.h"
#include "exchange/SyncExchangerManager.h"
#include "tests/exchange/exchange_doubles.h"
#include "tests/exchange/exchange_fixture.h"
#include "tests/exchange/exchange_root.h"
#include "tests/support/test_support.h"

namespace {

using ExchangeTest::CallLog;

// Handshakes through RecordingExchanger; start, the clock wait and the begin of a step too.
class CoreExchanger : public ExchangeTest::RecordingExchanger {
 public:
  // The log is the one given to the base, so the handshakes logged there and the calls logged here
  // fall into a single sequence that a test can compare whole.
  CoreExchanger(CallLog& log, const std::string& name) : RecordingExchanger(log, name), mLog(log), mName(name) {}
  void start() override { mLog.push_back(mName + ".start"); }
  void waitUntilNextStep() override { mLog.push_back(mName + ".waitUntilNextStep"); }
  void beginNextStep() override { mLog.push_back(mName + ".beginNextStep"); }

 private:
  CallLog& mLog;
  std::string mName;
};

// Logs both callbacks into the caller's log. A query is answered with the same double whatever id
// is asked for, so a test checks the forwarded id and direction through the log text.
class RecordingModel : public Sim::Model {
 public:
  explicit RecordingModel(CallLog& log) : mLog(log) {}
  void step() override { mLog.push_back("model.step"); }
  Vorn::DataPoint::QueryResult getDataPoint(const String& id, Vorn::InOrOut::Type direction) override {
    mLog.push_back("model.getDataPoint " + ExchangeTest::text(id) + (direction == Vorn::InOrOut::INPUT ? " in" : " out"));
    return ExchangeTest::pointOver(&value, 1);
  }
  double value = 0.0;

 private:
  CallLog& mLog;
};

struct Subscriber {
  CallLog* log;
  void onEvent(void*) { log->push_back("resumed"); }
};

TEST(SimCore, ANewCoreHasNothing) {
  SimCore core;
  EXPECT_EQ(core.mModel, nullptr);
  EXPECT_EQ(core.mThreadMode.mMode, ThreadModes::UNKNOWN);
  EXPECT_EQ(core.mThreadMode.mCpu, 0u);
  EXPECT_EQ(core.getSyncExchangerManager(), nullptr);
}

// An empty core name drops its path segment altogether: "core" gives
// root/core/sync_exchanger_manager, while "" gives root/sync_exchanger_manager and not a path with
// an empty part in the middle.
TEST(SimCore, TheManagerIsNamedUnderTheRootWithAndWithoutACoreName) {
  ExchangeTest::ExchangeRootScope scope;
  ASSERT_NE(scope.root(), nullptr);
  struct Case {
    const char* core;
    const char* name;
  };
  for (const Case& row : {Case{"core", "root/core/sync_exchanger_manager"}, Case{"", "root/sync_exchanger_manager"}}) {
    // Declared inside the loop on purpose: its destruction at the end of each round takes the
    // manager out of the tree, which the lookup after the loop depends on.
    SimCore core;
    ASSERT_EQ(core.initialize(nullptr, ThreadMode(ThreadModes::NON_UHP), String(row.core)), STATUS_SUCCESS);
    SyncExchangerManager* const manager = core.getSyncExchangerManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(ExchangeTest::text(manager->name.getFullName()), row.name);
    EXPECT_EQ(manager->getParent(), scope.root());
    EXPECT_EQ(scope.root()->getObject(Name(row.name)), manager);
    EXPECT_EQ(ExchangeTest::text(manager->getSimCoreName()), row.core);
    EXPECT_EQ(manager->mThreadMode.mMode, ThreadModes::NON_UHP);
  }
  // Each manager left the tree with its core.
  EXPECT_EQ(scope.root()->getObject(Name("root/core/sync_exchanger_manager")), nullptr);
}

TEST(SimCore, TheModelAnswersForItsPointsAndNoConnectionIsTakenFromTheManager) {
  CallLog log;
  RecordingModel model(log);
  SimCore core;
  ASSERT_EQ(core.initialize(&model, ThreadMode(ThreadModes::NON_UHP), String()), STATUS_SUCCESS);
  SyncExchangerManager& manager = *core.getSyncExchangerManager();
  const Vorn::DataPoint::QueryResult point = manager.mGetDataPointFcn(String("gain"), Vorn::InOrOut::OUTPUT);
  // Compares addresses, not values: the point has to refer to the model's own storage, since a
  // copy would not follow later steps.
  EXPECT_EQ(point.instance.instance, &model.value);
  EXPECT_EQ(log, CallLog{"model.getDataPoint gain out"});
  EXPECT_EQ(manager.mConnectionRegistrationFcn(Vorn::ConnectionPoint(), nullptr, Vorn::InOrOut::INPUT), STATUS_FAILURE);
  // Without a model: no point.
  SimCore bare;
  ASSERT_EQ(bare.initialize(nullptr, ThreadMode(ThreadModes::NON_UHP), String()), STATUS_SUCCESS);
  EXPECT_FALSE(bare.getDataPointFromModel(String("gain"), Vorn::InOrOut::INPUT).hasData());
}

// A core with one exchanger (its clock), one input and one output connection in its lists, and
// a subscriber to "ModelResumed".
class CoreRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(core.initialize(&model, ThreadMode(ThreadModes::NON_UHP), String()), STATUS_SUCCESS);
    SyncExchangerManager& manager = *core.getSyncExchangerManager();
    exchanger = new CoreExchanger(log, "x");
    ASSERT_EQ(manager.addSyncExchanger(String("x"), exchanger), STATUS_SUCCESS);
    // Set directly, without a configuration. Being the clock is what brings x.waitUntilNextStep
    // into the log of a pass.
    manager.mSyncExchangerMaster = exchanger;
    // Both connections are built on the default groups of x, so the waits and releases around
    // their transfers are logged by x, and the transfers themselves under the labels "in" and
    // "out".
    ASSERT_EQ(manager.addConnection(Vorn::ConnectionPoint(),
                                    ExchangeTest::newConnection<ExchangeTest::LoggingConnection>(
                                        exchanger->mDefaultInputGroup, &log, "in"),
                                    Vorn::InOrOut::INPUT),
              STATUS_SUCCESS);
    ASSERT_EQ(manager.addConnection(Vorn::ConnectionPoint(),
                                    ExchangeTest::newConnection<ExchangeTest::LoggingConnection>(
                                        exchanger->mDefaultOutputGroup, &log, "out"),
                                    Vorn::InOrOut::OUTPUT),
              STATUS_SUCCESS);
    manager.registerEvent(String("ModelResumed"), nullptr)
        ->callbacks.pushBackItem(Vorn::EventCallback(&subscriber, &Subscriber::onEvent));
    // Drops anything the set-up logged, so the sequences expected below begin with the test's own
    // calls.
    log.clear();
  }

  // The order of these members matters. They are destroyed in reverse, so the core and what its
  // manager holds go before the model, the subscriber and the log they point to.
  CallLog log;
  Subscriber subscriber{&log};
  RecordingModel model{log};
  SimCore core;
  CoreExchanger* exchanger = nullptr;
};

// The start of a run pushes the outputs without a model step or any input handshake, so a peer has
// a first value to read before the first pass.
TEST_F(CoreRun, TheStartOfARunBeginsMarksRunningRaisesTheResumeAndPushesTheOutputs) {
  core.initializeRun();
  SyncExchangerManager& manager = *core.getSyncExchangerManager();
  EXPECT_TRUE(manager.mStarted);
  EXPECT_EQ(manager.mRunning.get(), 1);
  // The resume is queued, delivered by the first pass; the outputs went once.
  EXPECT_EQ(log, (CallLog{"x.start", "x.waitUntilSendDone out", "transfer out", "x.readyToSend out"}));
}

TEST_F(CoreRun, OnePassKeepsTheOrderOfTheStep) {
  core.initializeRun();
  // Forgets the start and the first push; the queued resume has not been logged yet and still
  // shows up in the next pass.
  log.clear();
  core.executeLoop();
  // One pass: clock wait, begin, inputs, model, outputs. Each transfer stands between the wait and
  // the release of its group, and the model steps on inputs already copied.
  const CallLog pass{"x.waitUntilNextStep",     "x.beginNextStep", "x.waitUntilReceiveDone in", "transfer in",
                     "x.readyToReceive in",     "model.step",      "x.waitUntilSendDone out",   "transfer out",
                     "x.readyToSend out"};
  // The event is delivered ahead of the clock wait and only once: the first pass logs ten entries,
  // the second the nine of pass.
  CallLog first{"resumed"};
  first.insert(first.end(), pass.begin(), pass.end());
  EXPECT_EQ(log, first);
  log.clear();
  core.executeLoop();
  EXPECT_EQ(log, pass);
}

// ---- the thread guard ----

cpu_set_t affinity() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void. On
  // failure the caller gets the set as it stands.
  EXPECT_EQ(pthread_getaffinity_np(pthread_self(), sizeof set, &set), 0);
  return set;
}

// Picks from the thread's own mask, as a fixed number might be outside it: a mask of 0, 2 and 5
// gives 5, an empty one gives -1.
int lastAllowedCpu() {
  const cpu_set_t set = affinity();
  int last = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) last = cpu;
  }
  return last;
}

TEST(ScopedSimCoreThread, UhpEntersTheHighPerformanceModeForItsLifeAndLeavesItAfter) {
  // On a thread of its own: the test's thread keeps its scheduling whatever happens.
  std::thread([] {
    const int cpu = lastAllowedCpu();
    // A failed ASSERT returns from the lambda only; the thread still ends and is joined. Here it
    // keeps -1 from being used as a processor number.
    ASSERT_GE(cpu, 0);
    const cpu_set_t before = affinity();
    int policyBefore = 0;
    sched_param parametersBefore{};
    ASSERT_EQ(pthread_getschedparam(pthread_self(), &policyBefore, &parametersBefore), 0);
    {
      ThreadMode mode(ThreadModes::UHP, cpu);
      // Lives in the inner block so that its destructor has run before the state is compared with
      // the snapshots taken above.
      SimCore::ScopedSimCoreThread guard(mode);
      EXPECT_FALSE(guard.isRefused());
      EXPECT_TRUE(Thread::isInHighPerformanceMode());
      const cpu_set_t pinned = affinity();
      // The count and the membership test belong together: one processor in the mask, and it is
      // the requested one.
      EXPECT_EQ(CPU_COUNT(&pinned), 1);
      EXPECT_TRUE(CPU_ISSET(cpu, &pinned));
      int policy = 0;
      sched_param parameters{};
      ASSERT_EQ(pthread_getschedparam(pthread_self(), &policy, &parameters), 0);
      // Where the system refuses real-time scheduling the thread keeps its policy (warned).
      EXPECT_TRUE(policy == SCHED_FIFO || policy == policyBefore);
    }
    EXPECT_FALSE(Thread::isInHighPerformanceMode());
    const cpu_set_t after = affinity();
    EXPECT_TRUE(CPU_EQUAL(&after, &before));
    int policyAfter = 0;
    sched_param parametersAfter{};
    ASSERT_EQ(pthread_getschedparam(pthread_self(), &policyAfter, &parametersAfter), 0);
    EXPECT_EQ(policyAfter, policyBefore);
    // The priority is checked besides the policy, since the right policy with a leftover priority
    // would otherwise pass unnoticed.
    EXPECT_EQ(parametersAfter.sched_priority, parametersBefore.sched_priority);
  }).join();
}

TEST(ScopedSimCoreThread, AProcessorThatCannotBeHadIsWarnedAndTheThreadRunsAsItWas) {
  std::thread([] {
    const cpu_set_t before = affinity();
    VornTest::LogCapture log;
    {
      // A cpu_set_t holds processors 0 to CPU_SETSIZE - 1, so this is the first number that no
      // mask can contain, whatever the machine.
      ThreadMode mode(ThreadModes::UHP, CPU_SETSIZE);
      SimCore::ScopedSimCoreThread guard(mode);
      // A failed pinning is not a refusal: the run may go on, but outside the high performance
      // mode. Only UNKNOWN refuses.
      EXPECT_FALSE(guard.isRefused());
      EXPECT_FALSE(Thread::isInHighPerformanceMode());
    }
    EXPECT_EQ(log.count("SimCore : processor " + std::to_string(CPU_SETSIZE) + " cannot be had; the thread runs unpinned"),
              1u);
    const cpu_set_t after = affinity();
    EXPECT_TRUE(CPU_EQUAL(&after, &before));
  }).join();
}

TEST(ScopedSimCoreThread, NonUhpChangesNothingAndUnknownRefusesTheRun) {
  const cpu_set_t before = affinity();
  {
    // Processor 0 is named but must have no effect in this mode; the mask compared afterwards
    // would show a pinning that outlived the guard.
    ThreadMode mode(ThreadModes::NON_UHP, 0);
    SimCore::ScopedSimCoreThread guard(mode);
    EXPECT_FALSE(guard.isRefused());
    EXPECT_FALSE(Thread::isInHighPerformanceMode());
  }
  const cpu_set_t after = affinity();
  EXPECT_TRUE(CPU_EQUAL(&after, &before));
  // Capturing starts before initialize, so the single entry expected at the end also shows that
  // initialize accepts UNKNOWN silently and the error comes from run.
  VornTest::LogCapture log;
  SimCore core;
  ASSERT_EQ(core.initialize(nullptr, ThreadMode(ThreadModes::UNKNOWN), String()), STATUS_SUCCESS);
  // It returns: no run starts.
  EXPECT_EQ(core.run(), STATUS_FAILURE);
  EXPECT_FALSE(core.getSyncExchangerManager()->mStarted);
  // ASSERT, because the lines below index the first entry and would read past the end of an empty
  // list.
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(log.entries()[0].kind, VornPlatform::LogKind::Error);
  EXPECT_EQ(log.entries()[0].text, "SimCore : the thread mode is UNKNOWN: the core does not run");
}

}  // namespace
