// The asynchronous local-memory pairs and the slave exchangers under real threads: the
// handshake table of each asynchronous variant, no torn data over long runs (and a check that
// the test would catch a handshake that tests before it clears), the two factories' tables, an
// exchanger configured to run in a separate task reached end to end from a connections file on
// both roads, and the shutdown of its slave thread. Every wait is bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "exchange/Slave.h"
#include "exchange/adapter/SyncExchangerConnections.h"
#include "exchange/exchangers/slave/SlaveExchanger.h"
#include "exchange/exchangers/slave/SlaveExchangerFactory.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/Descriptors.h"
#include "platform/base/Memory.h"
#include "tests/exchange/elsewhere_manager.h"
#include "tests/exchange/manager_doubles.h"
#include "tests/exchange/subsystem_pair.h"
#include "tests/support/test_support.h"

namespace {

using ExchangeTest::idOf;
using ExchangeTest::kBound;
using ExchangeTest::Waiter;
using Vorn::ExecutionMode;
using namespace std::chrono_literals;

// ---- the handshake of each asynchronous variant ----

// A linked pair of one variant; the mirror variant on the slave side.
template <class Master, class Slave>
using LinkedPair = ExchangeTest::LinkedEnds<SlaveExchanger<Master>, SlaveExchanger<Slave>>;

typedef LinkedPair<LocalMemoryExchangerUhpToUhpAsync, LocalMemoryExchangerUhpToUhpAsync> UhpPair;
typedef LinkedPair<LocalMemoryExchangerUhpToNonUhpAsync, LocalMemoryExchangerNonUhpToUhpAsync> UhpNonUhpPair;
typedef LinkedPair<LocalMemoryExchangerNonUhpToUhpAsync, LocalMemoryExchangerUhpToNonUhpAsync> NonUhpUhpPair;
typedef LinkedPair<LocalMemoryExchangerNonUhpToNonUhpAsync, LocalMemoryExchangerNonUhpToNonUhpAsync> EventPair;

// That call waits: it has not returned 20 ms later, and returns once release has run.
template <class Call, class Release>
void expectWaitsUntil(const char* what, Call call, Release release) {
  SCOPED_TRACE(what);
  Waiter waiter(call);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(waiter.done());
  release();
  EXPECT_TRUE(waiter.finish());
}

template <class P>
void checkAsyncHandshakes(const char* name) {
  SCOPED_TRACE(name);
  P pair("slave_async");
  ASSERT_TRUE(pair.linked);
  auto& writer = pair.master;
  auto& reader = pair.slave;
  writer.start();
  // A writer waits for its peer's start, nothing else.
  expectWaitsUntil("send before the peer's start", [&] { writer.waitUntilSendDone(nullptr); },
                   [&] { reader.start(); });
  // The writer is inside its first write: the reader waits for it to end.
  expectWaitsUntil("receive before the first write", [&] { reader.waitUntilReceiveDone(nullptr); },
                   [&] { writer.readyToSend(nullptr); });
  // The reader is inside a read: a writer waits for it.
  expectWaitsUntil("send during a read", [&] { writer.waitUntilSendDone(nullptr); },
                   [&] { reader.readyToReceive(nullptr); });
  // The writer is inside a write: a reader waits for it.
  expectWaitsUntil("receive during a write", [&] { reader.waitUntilReceiveDone(nullptr); },
                   [&] { writer.readyToSend(nullptr); });
  reader.readyToReceive(nullptr);
  // Neither waits for fresh data nor for its data to be taken: each side alone, back to back.
  for (int i = 0; i < 100; ++i) {
    writer.waitUntilSendDone(nullptr);
    writer.readyToSend(nullptr);
  }
  for (int i = 0; i < 100; ++i) {
    reader.waitUntilReceiveDone(nullptr);
    reader.readyToReceive(nullptr);
  }
  // The other direction has its own first write, and the same flags serve every group.
  Vorn::OutputGroup group(&reader);
  expectWaitsUntil("receive before the other side's first write", [&] { writer.waitUntilReceiveDone(&group); },
                   [&] {
                     reader.waitUntilSendDone(nullptr);
                     reader.readyToSend(nullptr);
                   });
  writer.readyToReceive(nullptr);
}

TEST(SlaveAsyncHandshake, EachVariantWaitsOnlyForTheStartTheFirstWriteAndATransferInProgress) {
  checkAsyncHandshakes<UhpPair>("UhpToUhpAsync");
  checkAsyncHandshakes<UhpNonUhpPair>("UhpToNonUhpAsync");
  checkAsyncHandshakes<NonUhpUhpPair>("NonUhpToUhpAsync");
  checkAsyncHandshakes<EventPair>("NonUhpToNonUhpAsync");
}

TEST(SlaveAsyncHandshake, AnAsynchronousEndDoesNotJoinASynchronousPair) {
  SlaveExchanger<LocalMemoryExchangerUhpToUhp> master(idOf({"slave"}));
  SlaveExchanger<LocalMemoryExchangerUhpToUhpAsync> slave(idOf({"slave_async"}));
  ASSERT_EQ(master.initializeExchanger(), STATUS_SUCCESS);
  List<U32> linkData;
  master.getLinkData(linkData);
  EXPECT_EQ(slave.linkToMaster(linkData), STATUS_FAILURE);
  EXPECT_EQ(slave.mSyncLocal, nullptr);
}

// What the master does in 100 ms of waiting for the slave's first write.
template <class P>
ExchangeTest::WaitUse useOfAWait() {
  P pair("slave_async");
  pair.master.start();
  pair.slave.start();
  return ExchangeTest::useOfAWait([&] { pair.master.waitUntilReceiveDone(nullptr); },
                                  [&] {
                                    pair.slave.waitUntilSendDone(nullptr);
                                    pair.slave.readyToSend(nullptr);
                                  });
}

TEST(SlaveAsyncHandshake, TheAtomicVariantsSpinWithoutYieldingAndTheEventVariantBlocks) {
  EXPECT_EQ(LocalMemoryExchangerUhpToUhpAsync(idOf({"s"})).mWait, LocalMemoryAsyncExchanger::Wait::SPIN);
  EXPECT_EQ(LocalMemoryExchangerUhpToNonUhpAsync(idOf({"s"})).mWait, LocalMemoryAsyncExchanger::Wait::SPIN);
  EXPECT_EQ(LocalMemoryExchangerNonUhpToUhpAsync(idOf({"s"})).mWait, LocalMemoryAsyncExchanger::Wait::SPIN);
  EXPECT_EQ(LocalMemoryExchangerNonUhpToNonUhpAsync(idOf({"s"})).mWait, LocalMemoryAsyncExchanger::Wait::EVENT);
  // A spinning wait keeps its processor (also on the NON_UHP side): it never gives it up, however
  // loaded the machine is; a blocked one hardly uses it.
  EXPECT_EQ(useOfAWait<UhpPair>().blocks, 0);
  EXPECT_EQ(useOfAWait<NonUhpUhpPair>().blocks, 0);
  const ExchangeTest::WaitUse blocked = useOfAWait<EventPair>();
  EXPECT_LT(blocked.cpuMs, 15.0);
  EXPECT_GE(blocked.blocks, 1);
}

// ---- no torn data ----

constexpr int kPatternWords = 64;

// The words a writer stores: all equal to the step's number. Atomic words (relaxed, one by one)
// let a handshake that lets a read overlap a write race without undefined behaviour.
template <bool kAtomicWords>
struct Pattern {
  U64 words[kPatternWords] = {};
  void store(U64 value, int pauseAtHalf) {
    for (int w = 0; w < kPatternWords; ++w) {
      if (w == kPatternWords / 2) pause(pauseAtHalf);
      put(words[w], value);
    }
  }
  // Whether all words are equal; first is the first of them.
  bool consistent(U64& first) {
    first = get(words[0]);
    for (int w = 1; w < kPatternWords; ++w) {
      if (get(words[w]) != first) return false;
    }
    return true;
  }
  static void put(U64& word, U64 value) {
    if constexpr (kAtomicWords) {
      std::atomic_ref<U64>(word).store(value, std::memory_order_relaxed);
    } else {
      word = value;
    }
  }
  static U64 get(U64& word) {
    if constexpr (kAtomicWords) {
      return std::atomic_ref<U64>(word).load(std::memory_order_relaxed);
    } else {
      return word;
    }
  }
  // Busy, so that short pauses are as long as asked.
  static void pause(int nanoseconds) {
    if (nanoseconds <= 0) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::nanoseconds(nanoseconds);
    while (std::chrono::steady_clock::now() < end) {
    }
  }
};

struct TornRun {
  long reads = 0;
  long torn = 0;
  long backwards = 0;
  bool finished = false;
};

// How long each side pauses, in ns: the writer inside each write (halfway) and after it (its
// model's step), the reader after each read. A writer that is inside a write nearly all the time
// can keep the reader out: the writer goes first when both announce at once.
struct Pauses {
  int insideWrite = 0;
  int afterWrite = 0;
  int afterRead = 0;
};

// The writer stores steps patterns; the reader reads until the writer is done. Both threads end
// within the bound.
template <class Side, bool kAtomicWords>
TornRun runPatterns(Side& writer, Side& reader, long steps, Pauses pauses) {
  Pattern<kAtomicWords> data;
  std::atomic<bool> written{false};
  TornRun run;
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  std::thread readerThread([&] {
    U64 last = 0;
    while (!written.load() && std::chrono::steady_clock::now() < deadline) {
      reader.waitUntilReceiveDone();
      U64 first = 0;
      if (!data.consistent(first)) ++run.torn;
      if (first < last) ++run.backwards;
      last = first;
      ++run.reads;
      reader.readyToReceive();
      Pattern<kAtomicWords>::pause(pauses.afterRead);
    }
  });
  long step = 1;
  for (; step <= steps && std::chrono::steady_clock::now() < deadline; ++step) {
    writer.waitUntilSendDone();
    data.store(static_cast<U64>(step), pauses.insideWrite);
    writer.readyToSend();
    Pattern<kAtomicWords>::pause(pauses.afterWrite);
  }
  written.store(true);
  readerThread.join();
  run.finished = step > steps;
  return run;
}

// One end of a pair as the pattern runs use it.
template <class Exchanger>
struct PairSide {
  Exchanger& exchanger;
  void waitUntilSendDone() { exchanger.waitUntilSendDone(nullptr); }
  void readyToSend() { exchanger.readyToSend(nullptr); }
  void waitUntilReceiveDone() { exchanger.waitUntilReceiveDone(nullptr); }
  void readyToReceive() { exchanger.readyToReceive(nullptr); }
};

template <class P, bool kAtomicWords = false>
TornRun runPair(long steps, Pauses pauses) {
  P pair("slave_async");
  pair.master.start();
  pair.slave.start();
  PairSide<LocalMemoryAsyncExchanger> writer{pair.master};
  PairSide<LocalMemoryAsyncExchanger> reader{pair.slave};
  return runPatterns<PairSide<LocalMemoryAsyncExchanger>, kAtomicWords>(writer, reader, steps, pauses);
}

TEST(SlaveAsyncData, AReaderNeverSeesAHalfWrittenPattern) {
  struct Row {
    const char* name;
    TornRun (*run)(long, Pauses);
    long steps;
  };
  // The thread sanitizer slows each step about tenfold: a fifth of the steps keeps its run well
  // inside the run's bound on a loaded machine.
#if defined(__SANITIZE_THREAD__)
  constexpr long kShare = 5;
#else
  constexpr long kShare = 1;
#endif
  const Row rows[] = {{"UhpToUhpAsync", &runPair<UhpPair>, 1000000 / kShare},
                      {"NonUhpToUhpAsync", &runPair<NonUhpUhpPair>, 200000 / kShare},
                      {"NonUhpToNonUhpAsync", &runPair<EventPair>, 20000 / kShare}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TornRun run = row.run(row.steps, Pauses{0, 300, 0});
    EXPECT_TRUE(run.finished);
    EXPECT_GT(run.reads, 0);
    EXPECT_EQ(run.torn, 0);
    EXPECT_EQ(run.backwards, 0);
  }
}

TEST(SlaveAsyncData, ASlowerSideStillSeesOnlyWholePatterns) {
  // A slow writer (the reader reads the same data again), then a slow reader (the writer
  // overwrites data not read yet).
  const TornRun slowWriter = runPair<UhpPair>(20000, Pauses{0, 5000, 0});
  EXPECT_TRUE(slowWriter.finished);
  EXPECT_GT(slowWriter.reads, 20000);
  EXPECT_EQ(slowWriter.torn, 0);
  const TornRun slowReader = runPair<UhpPair>(200000, Pauses{0, 300, 5000});
  EXPECT_TRUE(slowReader.finished);
  EXPECT_LT(slowReader.reads, 200000);
  EXPECT_EQ(slowReader.torn, 0);
  EXPECT_EQ(slowReader.backwards, 0);
}

// The handshake as first laid down, over the same records: each side tests the peer's flag and
// only then clears its own.
struct TestThenClear {
  LocalMemoryPairs::AsyncSync writerRecord;
  LocalMemoryPairs::AsyncSync readerRecord;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + kBound;

  TestThenClear() {
    for (LocalMemoryPairs::AsyncSync* record : {&writerRecord, &readerRecord}) {
      (void)record->writeDone.exchange(1);
      (void)record->readDone.exchange(1);
    }
  }
  void until(Atomic& flag) {
    while (flag.get() == 0 && std::chrono::steady_clock::now() < deadline) {
    }
  }
  static void window() { std::this_thread::sleep_for(20us); }
  void waitUntilSendDone() {
    until(readerRecord.readDone);
    window();
    (void)writerRecord.writeDone.exchange(0);
  }
  void readyToSend() {
    (void)writerRecord.writeDone.exchange(1);
    (void)writerRecord.firstWriteDone.exchange(1);
  }
  void waitUntilReceiveDone() {
    until(writerRecord.firstWriteDone);
    until(writerRecord.writeDone);
    window();
    (void)readerRecord.readDone.exchange(0);
  }
  void readyToReceive() { (void)readerRecord.readDone.exchange(1); }
};

void widenedWindow() { std::this_thread::sleep_for(20us); }

TEST(SlaveAsyncData, AWidenedWindowTearsTheTestThenClearHandshakeButNotOurs) {
  // Words written one by one with a pause halfway: a read that overlaps a write sees two numbers.
  // The overlap needs the two sides to meet in the window: a few runs at most.
  long torn = 0;
  for (int attempt = 0; attempt < 10 && torn == 0; ++attempt) {
    TestThenClear asWritten;
    torn = runPatterns<TestThenClear, true>(asWritten, asWritten, 2000, Pauses{20000, 20000, 0}).torn;
  }
  EXPECT_GT(torn, 0) << "the check must be able to see an overlap";
  LocalMemoryAsyncExchanger::setWindowHook(&widenedWindow);
  const TornRun ours = runPair<UhpPair, true>(3000, Pauses{20000, 20000, 0});
  LocalMemoryAsyncExchanger::setWindowHook(nullptr);
  EXPECT_TRUE(ours.finished);
  EXPECT_GT(ours.reads, 0);
  EXPECT_EQ(ours.torn, 0);
}

// ---- the factories ----

using ExchangeTest::ElsewhereManager;

template <class Variant>
bool is(SubSystemExchanger* made) {
  return dynamic_cast<SlaveExchanger<Variant>*>(made) != nullptr;
}

TEST(SlaveFactories, EachPairOfModesMakesItsVariantAndUnknownOrAPeerElsewhereNone) {
  ExchangeTest::NodeRootScope scope;
  SyncExchangerManager peer;
  ExchangeTest::initializeAlone(peer);
  const ObjectPtr local(&peer);
  const ObjectPtr elsewhere(new ElsewhereManager());
  SlaveExchangerFactory synchronous;
  SlaveAsyncExchangerFactory asynchronous;
  const ThreadModes uhp(ThreadModes::UHP);
  const ThreadModes nonUhp(ThreadModes::NON_UHP);
  const ThreadModes unknown(ThreadModes::UNKNOWN);
  struct Row {
    ThreadModes local;
    ThreadModes remote;
    bool (*synchronousIs)(SubSystemExchanger*);
    bool (*asynchronousIs)(SubSystemExchanger*);
  };
  const Row rows[] = {
      {uhp, uhp, &is<LocalMemoryExchangerUhpToUhp>, &is<LocalMemoryExchangerUhpToUhpAsync>},
      {uhp, nonUhp, &is<LocalMemoryExchangerUhpToNonUhp>, &is<LocalMemoryExchangerUhpToNonUhpAsync>},
      {nonUhp, nonUhp, &is<LocalMemoryExchangerNonUhpToNonUhp>, &is<LocalMemoryExchangerNonUhpToNonUhpAsync>},
      {nonUhp, uhp, &is<LocalMemoryExchangerNonUhpToUhp>, &is<LocalMemoryExchangerNonUhpToUhpAsync>},
  };
  const Vorn::ExchangerId id = idOf({"slave", "host", "core"});
  const U64 tagged = Memory::getTagStatistics("Slave Exchanger").allocations;
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(row.local.data) << " " << static_cast<int>(row.remote.data));
    SubSystemExchanger* const made = synchronous.createExchangerBaseOnCommunicationInterface(id, local, row.local, row.remote);
    EXPECT_TRUE(row.synchronousIs(made));
    SubSystemExchanger* const madeAsync =
        asynchronous.createExchangerBaseOnCommunicationInterface(id, local, row.local, row.remote);
    EXPECT_TRUE(row.asynchronousIs(madeAsync));
    // Neither activated nor connected.
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<BaseLocalMemoryExchanger*>(made)->getPairIndex(), -1);
    EXPECT_EQ(made->mClient, nullptr);
    delete made;
    delete madeAsync;
  }
  EXPECT_EQ(Memory::getTagStatistics("Slave Exchanger").allocations - tagged, 8u);
  for (SubSystemExchangerFactory* factory : {static_cast<SubSystemExchangerFactory*>(&synchronous),
                                             static_cast<SubSystemExchangerFactory*>(&asynchronous)}) {
    for (const auto& modes : {std::pair{unknown, uhp}, std::pair{nonUhp, unknown}, std::pair{unknown, unknown}}) {
      EXPECT_EQ(factory->createExchangerBaseOnCommunicationInterface(id, local, modes.first, modes.second), nullptr);
    }
    VornTest::LogCapture log;
    EXPECT_EQ(factory->createExchangerBaseOnCommunicationInterface(id, elsewhere, uhp, uhp), nullptr);
    EXPECT_EQ(factory->createExchangerBaseOnCommunicationInterface(id, ObjectPtr(), uhp, uhp), nullptr);
    EXPECT_TRUE(log.contains("SlaveExchangerFactory : the peer 127.0.0.1:24681/resources/root/sync_exchanger_manager "
                             "is not an object of this process; no slave exchanger links to it"));
  }
}

// ---- a separate task, end to end ----

// The exchanger that runs in the slave thread: one F64 point "x" (and "y" the other way). What
// reaches x is noted after every write into it; the threads that start and step it are noted.
// As the clock of an asynchronous slave it paces each pass by a short sleep.
class RoadTarget : public Vorn::SyncExchanger {
 public:
  explicit RoadTarget(const Vorn::ExchangerId& id) : Vorn::SyncExchanger(id) { received.reserve(1 << 16); }

  Vorn::DataPoint::QueryResult getDataPoint(const Vorn::DataPointId& point, Vorn::InOrOut::Type) override {
    if (ExchangeTest::text(point) == "x") return ExchangeTest::pointOver(&x, 1);
    return Vorn::DataPoint::QueryResult();
  }
  void start() override {
    starts.fetch_add(1);
    startThread.store(Thread::getCurrentThread());
  }
  void beginNextStep() override {
    passes.fetch_add(1);
    stepThread.store(Thread::getCurrentThread());
  }
  void waitUntilNextStep() override {
    clockTicks.fetch_add(1);
    std::this_thread::sleep_for(50us);
  }
  // After the transfer into x, on the slave thread.
  void readyToSend(Vorn::ConnectionGroup*) override {
    if (received.size() < received.capacity()) received.push_back(x);
    writes.fetch_add(1);
  }

  double x = -1.0;
  std::vector<double> received;
  std::atomic<long> writes{0};
  std::atomic<long> passes{0};
  std::atomic<long> clockTicks{0};
  std::atomic<int> starts{0};
  std::atomic<Thread*> startThread{nullptr};
  std::atomic<Thread*> stepThread{nullptr};
};

RoadTarget* gLastTarget = nullptr;

class RoadFactory : public SyncExchangerAbstractFactory {
 public:
  Vorn::SyncExchanger* create(SyncExchangerManager*, const Vorn::ExchangerId& id) override {
    gLastTarget = new RoadTarget(id);
    return gLastTarget;
  }
};
int RoadFactory_Registration = registerSyncExchangerFactory<RoadFactory>("roadtest");

// The configuration of a separate task with the timing and thread mode of its fields.
class RoadConfig : public Vorn::SyncExchangerConfig {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  ExecutionMode getDesiredExecutionMode() const override {
    return ExecutionMode(ExecutionMode::RUN_IN_SEPARATE_TASK, static_cast<ExecutionMode::TimingMode>(timing),
                         ThreadMode(static_cast<ThreadModes::Type>(threadMode)));
  }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<RoadConfig>::get("ExchangeTest::RoadConfig", &Vorn::SyncExchangerConfig::getClassDescriptor,
                                            [](Descriptor& d) {
                                              d.addField("timing", VORN_FIELD_PLACE(RoadConfig, timing));
                                              d.addField("threadMode", VORN_FIELD_PLACE(RoadConfig, threadMode));
                                            });
  }
  int timing = ExecutionMode::SYNCHRONOUS_WITH_MAIN_PROCESS;
  int threadMode = ThreadModes::NON_UHP;
};
const bool gRoadConfigRegistered = RoadConfig::getClassDescriptor() != nullptr;

// The main side writes its step number into "m_out" at each step.
class StepModel : public ExchangeTest::PointModel {
 public:
  StepModel() { values["m_out"] = 0.0; }
  void step() override { values["m_out"] = static_cast<double>(++steps); }
  int steps = 0;
};

// The main manager in a core of its own on the test's thread (it stands in for the run time's
// entry points), set up from a connections file whose one record runs "roadtest" in a
// separate task and connects m_out to its x.
class Road {
 public:
  Road(int timing, ThreadModes::Type slaveMode) {
    const std::string config = folder.file("road.cfg");
    std::ofstream(config) << "configuration\nExchangeTest::RoadConfig {\ntiming=" << timing
                          << "\nthreadMode=" << static_cast<int>(slaveMode) << "\n}\n";
    const std::string file = folder.file("connections.vorn");
    std::ofstream(file) << "VORN-1.0 Object\nList<SyncExchangerConnections> {\n  item {\n    id {\n      roadtest\n"
                           "      one\n    }\n    configFile="
                        << config
                        << "\n    outputs {\n      item {\n        dataInProcess=m_out\n        dataInExchanger=x\n"
                           "      }\n    }\n  }\n}\n";
    gLastTarget = nullptr;
    EXPECT_EQ(core.initialize(&model, ThreadMode(ThreadModes::NON_UHP), String()), STATUS_SUCCESS);
    manager = core.getSyncExchangerManager();
    BaseSimCoreAdapter adapter(manager);
    loaded = adapter.loadSyncExchangerConnections(Path(file.c_str()), "text");
    target = gLastTarget;
  }
  Sim::Slave* slave() const { return manager->mSlaveTasks.getCount() == 1 ? manager->mSlaveTasks[0] : nullptr; }
  // The main manager's one exchanger, the connecting end of the link, when the file set up a
  // slave, its target and a link of that key; null otherwise.
  const Vorn::SyncExchanger* linkOf(const char* key) const {
    if (loaded != STATUS_SUCCESS || target == nullptr || slave() == nullptr) return nullptr;
    const Vorn::SyncExchanger* const link = ExchangeTest::onlyExchanger(*manager);
    return link != nullptr && ExchangeTest::text(link->id[0]) == key ? link : nullptr;
  }
  // Ends the main side's simulation: whether the slave thread ended, having started and stepped
  // its target itself.
  bool stopped() {
    manager->endSimulation();
    return eventually([&] { return !slave()->isRunning(); }) && target->startThread.load() == slave() &&
           target->stepThread.load() == slave();
  }
  bool eventually(const std::function<bool()>& condition) const {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(100us);
    }
    return true;
  }

  ExchangeTest::NodeRootScope scope;
  VornTest::TempDir folder;
  StepModel model;
  SimCore core;
  SyncExchangerManager* manager = nullptr;
  RoadTarget* target = nullptr;
  Status loaded = STATUS_FAILURE;
};

TEST(SeparateTask, SynchronousEveryMainStepReachesTheTargetOnceInLockStep) {
  for (const ThreadModes::Type mode : {ThreadModes::NON_UHP, ThreadModes::UHP}) {
    SCOPED_TRACE(static_cast<int>(mode));
    constexpr int kSteps = 2000;
    Road road(ExecutionMode::SYNCHRONOUS_WITH_MAIN_PROCESS, mode);
    const Vorn::SyncExchanger* const link = road.linkOf("slave");
    ASSERT_NE(link, nullptr);
    EXPECT_NE(dynamic_cast<const LocalMemorySyncExchanger*>(link), nullptr);
    EXPECT_FALSE(road.slave()->isStarted());
    road.core.initializeRun();
    // The slave thread starts with the main manager's simulation and starts its target.
    ASSERT_TRUE(road.eventually([&] { return road.target->starts.load() >= 2; }));
    EXPECT_TRUE(road.slave()->isStarted());
    for (int i = 0; i < kSteps; ++i) road.core.executeLoop();
    ASSERT_TRUE(road.eventually([&] { return road.target->writes.load() >= kSteps + 1; }));
    // The slave's end watches the manager that steps the other end, not the one that made it:
    // the main side's pause is what it sees.
    const BaseLocalMemoryExchanger* const end = dynamic_cast<const BaseLocalMemoryExchanger*>(link);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(LocalMemoryPairs::at(end->getPairIndex()).managers[end->getSide()].load(), road.manager);
    const int slaveSide = 1 - end->getSide();
    EXPECT_EQ(LocalMemoryPairs::peerState(end->getPairIndex(), slaveSide), LocalMemoryPairs::PeerState::RUNNING);
    road.manager->setRunning(false);
    EXPECT_EQ(LocalMemoryPairs::peerState(end->getPairIndex(), slaveSide), LocalMemoryPairs::PeerState::PAUSED);
    road.manager->setRunning(true);
    ASSERT_TRUE(road.stopped());
    // The first push before the first step, then each step's value exactly once, in order; a
    // pass cut short by the stop may read the last one again.
    const std::vector<double>& received = road.target->received;
    ASSERT_GE(received.size(), static_cast<size_t>(kSteps + 1));
    for (int i = 0; i <= kSteps; ++i) ASSERT_EQ(received[i], static_cast<double>(i)) << i;
    for (size_t i = kSteps + 1; i < received.size(); ++i) EXPECT_EQ(received[i], static_cast<double>(kSteps));
  }
}

TEST(SeparateTask, AsynchronousTheTargetPacesTheSlaveAndReadsOnlyWhatTheMainSideWrote) {
  for (const ThreadModes::Type mode : {ThreadModes::NON_UHP, ThreadModes::UHP}) {
    SCOPED_TRACE(static_cast<int>(mode));
    Road road(ExecutionMode::AS_FAST_AS_POSSIBLE, mode);
    const Vorn::SyncExchanger* const link = road.linkOf("slave_async");
    ASSERT_NE(link, nullptr);
    EXPECT_NE(dynamic_cast<const LocalMemoryAsyncExchanger*>(link), nullptr);
    EXPECT_EQ(road.slave()->getSyncExchangerManager()->mSyncExchangerMaster, road.target);
    road.core.initializeRun();
    // Each side at its own pace: the main side as fast as it can, the slave by its clock.
    ASSERT_TRUE(road.eventually([&] { return road.target->passes.load() >= 1; }));
    const auto until = std::chrono::steady_clock::now() + 200ms;
    while (std::chrono::steady_clock::now() < until) road.core.executeLoop();
    const int steps = road.model.steps;
    ASSERT_TRUE(road.stopped());
    EXPECT_GT(road.target->clockTicks.load(), 10);
    EXPECT_GE(road.target->clockTicks.load(), road.target->passes.load() - 1);
    // Every value read is one the main side wrote, never older than the one before.
    const std::vector<double>& received = road.target->received;
    ASSERT_FALSE(received.empty());
    double last = -1.0;
    for (const double value : received) {
      ASSERT_EQ(value, static_cast<double>(static_cast<int>(value)));
      ASSERT_GE(value, 0.0);
      ASSERT_LE(value, static_cast<double>(steps));
      ASSERT_GE(value, last);
      last = value;
    }
    // The slave ran slower than the main side: it skipped values.
    EXPECT_LT(received.size(), static_cast<size_t>(steps));
  }
}

// ---- shutdown ----

TEST(SeparateTask, DestroyingTheOwnerJoinsASlaveWithoutConnectionAndOneBlockedInAHandshake) {
  for (const int timing : {static_cast<int>(ExecutionMode::SYNCHRONOUS_WITH_MAIN_PROCESS),
                           static_cast<int>(ExecutionMode::AS_FAST_AS_POSSIBLE)}) {
    SCOPED_TRACE(timing);
    const auto before = std::chrono::steady_clock::now();
    {
      // The slave waits for the main side's next value, which never comes: the main side has
      // stopped stepping without ending its simulation.
      Road road(timing, ThreadModes::UHP);
      ASSERT_EQ(road.loaded, STATUS_SUCCESS);
      road.core.initializeRun();
      for (int i = 0; i < 10; ++i) road.core.executeLoop();
      ASSERT_TRUE(road.eventually([&] { return road.target->writes.load() >= 1; }));
      std::this_thread::sleep_for(20ms);
      ASSERT_TRUE(road.slave()->isRunning());
    }
    {
      // A separate task whose exchanger never got a connection.
      ExchangeTest::NodeRootScope scope;
      VornTest::TempDir folder;
      SimCore core;
      ExchangeTest::PointModel model;
      ASSERT_EQ(core.initialize(&model, ThreadMode(ThreadModes::NON_UHP), String()), STATUS_SUCCESS);
      SyncExchangerManager& manager = *core.getSyncExchangerManager();
      Vorn::SyncExchanger* exchanger = manager.createSyncExchanger(idOf({"roadtest", "alone"}));
      RoadConfig config;
      config.timing = timing;
      ASSERT_EQ(manager.initializeSyncExchanger(exchanger, &config), STATUS_SUCCESS);
      ASSERT_EQ(manager.startSyncExchanger(*exchanger), STATUS_SUCCESS);
      core.initializeRun();
      ASSERT_EQ(manager.mSlaveTasks.getCount(), 1);
      Sim::Slave* const slave = manager.mSlaveTasks[0];
      const auto deadline = std::chrono::steady_clock::now() + kBound;
      while (slave->getSyncExchangerManager()->mRunning.get() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
      }
      ASSERT_TRUE(slave->isRunning());
    }
    // Far inside the handshake time-out: the stop ended the waits.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  }
}

}  // namespace
