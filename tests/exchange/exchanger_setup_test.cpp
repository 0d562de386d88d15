// Finding or making an exchanger, configuring and placing it, starting it, and a peer's request
// by name: what each step logs, where the exchanger ends up, and that a refused exchanger leaves
// nothing behind (its translator included).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "exchange/Slave.h"
#include "exchange/SyncExchangerManager.h"
#include "exchange/SyncExchangerTranslator.h"
#include "exchange/exchangers/subsystem/LocalMemoryAsyncExchanger.h"
#include "framework/collections/CollectionDescriptors.h"
#include "framework/objects/Objects.h"
#include "framework/pointers/ObjectPtr.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/Descriptors.h"
#include "tests/exchange/exchange_fixture.h"
#include "tests/exchange/manager_doubles.h"
#include "tests/exchange/subsystem_pair.h"
#include "tests/support/test_support.h"

namespace {

using Vorn::ExchangerId;
using Vorn::ExecutionMode;
using Vorn::SyncExchanger;
using Vorn::SyncExchangerConfig;
using VornTest::LogCapture;

// Takes exchangers through SyncExchangerManager's create, initialize and start steps, using a
// factory registered under "setuptest" whose exchangers record the calls they receive. The host
// and timing of a SetupConfig decide where initializeSyncExchanger places the exchanger: in the
// process, as the clock, or in a slave task. That method takes the caller's pointer by reference:
// a refusal deletes the exchanger and nulls the pointer, and a separate task replaces it with the
// connecting end. gSetupDeleted counts destructor runs to prove such deletions. An exchanger that
// was never started is deleted by the test itself.
int gSetupDeleted = 0;

// What initialize and start received. The id's second item chooses its behaviour: "refuse"
// fails initialize, "own" gives the exchanger an id of its own.
class SetupExchanger : public SyncExchanger {
 public:
  // With "own" the id grows by one item: a request for {setuptest, own} gives an exchanger whose
  // id is {setuptest, own, self-made}, so the id it was asked with and the id it is mapped under
  // differ.
  explicit SetupExchanger(const ExchangerId& requested) : SyncExchanger(requested) {
    if (requested.getCount() > 1 && requested[1] == "own") {
      id.pushBackItem(String("self-made"));
    }
  }
  ~SetupExchanger() override { ++gSetupDeleted; }

  // Records the call before deciding on the result, so a refused exchanger has counted it too.
  // Without a configuration, mode keeps its default-constructed value.
  Status initialize(SyncExchangerManager* manager, const SyncExchangerConfig* config) override {
    ++initializeCalls;
    initializedBy = manager;
    hadConfig = config != nullptr;
    if (config != nullptr) mode = config->getDesiredExecutionMode();
    return id.getCount() > 1 && id[1] == "refuse" ? STATUS_FAILURE : STATUS_SUCCESS;
  }
  void start() override { ++starts; }

  int initializeCalls = 0;
  int starts = 0;
  SyncExchangerManager* initializedBy = nullptr;
  bool hadConfig = false;
  ExecutionMode mode;
};

// Makes nothing for the id's second item "none".
class SetupFactory : public SyncExchangerAbstractFactory {
 public:
  // The new exchanger is handed over as a plain pointer; the factory keeps no record of it.
  SyncExchanger* create(SyncExchangerManager*, const ExchangerId& id) override {
    if (id.getCount() > 1 && id[1] == "none") return nullptr;
    return new SetupExchanger(id);
  }
};
// The variable exists so that the registration runs during static initialisation, before any test
// asks for the key "setuptest".
int SetupFactory_Registration = registerSyncExchangerFactory<SetupFactory>("setuptest");

// A configuration that asks for the host, timing and thread mode of its fields.
class SetupConfig : public SyncExchangerConfig {
 public:
  SetupConfig() = default;
  SetupConfig(int hostValue, int timingValue) : host(hostValue), timing(timingValue) {}
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  ExecutionMode getDesiredExecutionMode() const override {
    // The fields are plain integers so that a configuration file can set them by number; they
    // become enum values only here. host=0 gives DRIVE_PROCESS_THREAD and timing=1 gives
    // AS_FAST_AS_POSSIBLE. No range is checked.
    return ExecutionMode(static_cast<ExecutionMode::ExecutionHost>(host), static_cast<ExecutionMode::TimingMode>(timing),
                         ThreadMode(static_cast<ThreadModes::Type>(threadMode), cpu));
  }
  static const Descriptor* getClassDescriptor() {
    // The name given here is the one a configuration file has to use, although the class itself
    // sits in an unnamed namespace. Field names must match in the same way.
    return ClassDescriptor<SetupConfig>::get("ExchangeTest::SetupConfig", &SyncExchangerConfig::getClassDescriptor,
                                             [](Descriptor& d) {
                                               d.addField("host", VORN_FIELD_PLACE(SetupConfig, host));
                                               d.addField("timing", VORN_FIELD_PLACE(SetupConfig, timing));
                                               d.addField("threadMode", VORN_FIELD_PLACE(SetupConfig, threadMode));
                                               d.addField("cpu", VORN_FIELD_PLACE(SetupConfig, cpu));
                                             });
  }
  int host = ExecutionMode::RUN_IN_PROCESS_THREAD;
  int timing = ExecutionMode::SYNCHRONOUS_WITH_MAIN_PROCESS;
  int threadMode = ThreadModes::NON_UHP;
  int cpu = 0;
};
// Asks for the descriptor at static initialisation, so the type's name is known by the time a file
// that uses it is decoded.
const bool gSetupConfigRegistered = SetupConfig::getClassDescriptor() != nullptr;

// The first item picks the factory. Joined with ';' the items form the key seen in names and logs:
// {setuptest, a} becomes "setuptest;a".
ExchangerId idOf(std::initializer_list<const char*> items) {
  ExchangerId id;
  for (const char* item : items) id.pushBackItem(String(item));
  return id;
}

// An unchecked cast, valid only for what SetupFactory makes. The connecting end that a separate
// task hands back is of another class and must not be passed here.
SetupExchanger* asSetup(SyncExchanger* exchanger) { return static_cast<SetupExchanger*>(exchanger); }

// A manager in an object tree, so that its translators are found by name.
class Setup : public ::testing::Test {
 protected:
  void SetUp() override {
    gSetupDeleted = 0;
    Log::setDeveloperLogEnabled(true);
    // Parent and name are set before the manager is initialised, so it already has its place in
    // the tree when translators are made under it.
    manager.parent = &tree;
    ASSERT_EQ(manager.setName(Name("sync_exchanger_manager")), STATUS_SUCCESS);
    ExchangeTest::initializeAlone(manager);
  }
  void TearDown() override { Log::setDeveloperLogEnabled(false); }

  const Object* translatorOf(const char* uniqueId) const {
    // A translator is a child of the manager, named after the exchanger's key with "/translator"
    // added, for instance "setuptest;a/translator".
    return manager.getChildObject(Name((std::string(uniqueId) + "/translator").c_str()));
  }

  // Declared before the manager and so destroyed after it: the manager's parent pointer stays good
  // to the end.
  Objects tree;
  SyncExchangerManager manager;
};

TEST_F(Setup, CreationLogsEachStepAndLinksTheTranslatorBothWays) {
  LogCapture log;
  SyncExchanger* const exchanger = manager.createSyncExchanger(idOf({"setuptest", "a"}));
  ASSERT_NE(exchanger, nullptr);
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"factory has been found", "SyncExchangerManager : Exchanger setuptest created"}));
  for (const LogCapture::Entry& entry : log.entries()) EXPECT_EQ(entry.kind, VornPlatform::LogKind::Info) << entry.text;
  const Object* const found = translatorOf("setuptest;a");
  ASSERT_NE(found, nullptr);
  // getAsObject with the class descriptor does the type check and gives null for another class;
  // the static_cast relies on it.
  const Vorn::SyncExchangerTranslator* const translator =
      static_cast<const Vorn::SyncExchangerTranslator*>(found->getAsObject(Vorn::SyncExchangerTranslator::getClassDescriptor()));
  ASSERT_NE(translator, nullptr);
  EXPECT_EQ(translator->getParent(), &manager);
  EXPECT_EQ(translator->exchanger, exchanger);
  EXPECT_EQ(exchanger->translator.get(), translator);
  // Made, not initialised, started nor mapped.
  EXPECT_EQ(asSetup(exchanger)->initializeCalls, 0);
  EXPECT_EQ(asSetup(exchanger)->starts, 0);
  // Creating does not map: the manager finds an exchanger by id only after startSyncExchanger.
  EXPECT_EQ(manager.getSyncExchanger(idOf({"setuptest", "a"})), nullptr);
  // The exchanger goes first: the translator no longer points at it.
  delete exchanger;
  // Deleting the exchanger directly leaves its translator alive with a cleared link. When the
  // manager refuses an exchanger, the translator goes as well, as the later tests check.
  EXPECT_EQ(translator->exchanger, nullptr);
}

TEST_F(Setup, NoFactoryOrAFactoryThatMakesNothingGivesNull) {
  LogCapture log;
  EXPECT_EQ(manager.createSyncExchanger(idOf({"no_such_exchanger_key"})), nullptr);
  EXPECT_EQ(log.count("factory has NOT been found"), 1u);
  // The missing factory has to be logged as an error, whereas the steps of a successful creation
  // are plain information.
  for (const LogCapture::Entry& entry : log.entries()) {
    if (entry.text == "factory has NOT been found") {
      EXPECT_EQ(entry.kind, VornPlatform::LogKind::Error);
    }
  }
  log.clear();
  EXPECT_EQ(manager.createSyncExchanger(idOf({"setuptest", "none"})), nullptr);
  // The factory exists but returned null, so the log stops before the "created" line and no
  // translator is made.
  EXPECT_EQ(log.texts(), std::vector<std::string>{"factory has been found"});
  EXPECT_EQ(translatorOf("setuptest;none"), nullptr);
}

TEST_F(Setup, ASecondCallFindsTheFirstOnlyOnceItWasStarted) {
  const ExchangerId id = idOf({"setuptest", "b"});
  SyncExchanger* const first = manager.createSyncExchanger(id);
  // The first exchanger is not mapped yet, so the search misses it and a second object with the
  // same id is made. The caller then has two to account for.
  SyncExchanger* const unstarted = manager.createSyncExchanger(id);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(unstarted, first);
  delete unstarted;
  ASSERT_EQ(manager.startSyncExchanger(*first), STATUS_SUCCESS);
  LogCapture log;
  EXPECT_EQ(manager.createSyncExchanger(id), first);
  EXPECT_EQ(log.texts(), std::vector<std::string>{"sync exchanger found"});
  // An exchanger that names itself otherwise is never found by the id it was asked with.
  SyncExchanger* const own = manager.createSyncExchanger(idOf({"setuptest", "own"}));
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(manager.startSyncExchanger(*own), STATUS_SUCCESS);
  // The map uses the exchanger's own three-item id. Asking again with the two requested items
  // misses it, so each such request makes one more exchanger.
  EXPECT_NE(manager.getSyncExchanger(idOf({"setuptest", "own", "self-made"})), nullptr);
  SyncExchanger* const another = manager.createSyncExchanger(idOf({"setuptest", "own"}));
  EXPECT_NE(another, own);
  delete another;
}

TEST_F(Setup, AnEmptyPathGivesNoConfigurationAndTheDefaultMode) {
  SyncExchanger* exchanger = manager.createSyncExchanger(idOf({"setuptest", "c"}));
  ASSERT_EQ(manager.initializeSyncExchanger(exchanger, Path("")), STATUS_SUCCESS);
  ASSERT_NE(exchanger, nullptr);
  EXPECT_EQ(asSetup(exchanger)->initializeCalls, 1);
  EXPECT_EQ(asSetup(exchanger)->initializedBy, &manager);
  EXPECT_FALSE(asSetup(exchanger)->hadConfig);
  // The default mode neither takes the clock's place nor creates a slave task.
  EXPECT_EQ(manager.mSyncExchangerMaster, nullptr);
  EXPECT_TRUE(manager.mSlaveTasks.isEmpty());
  SyncExchanger* none = nullptr;
  EXPECT_EQ(manager.initializeSyncExchanger(none, Path("")), STATUS_FAILURE);
  // The cast selects the overload that takes a configuration. Both overloads turn down a null
  // exchanger.
  EXPECT_EQ(manager.initializeSyncExchanger(none, static_cast<const SyncExchangerConfig*>(nullptr)), STATUS_FAILURE);
  delete exchanger;
}

TEST_F(Setup, TheClockExchangerIsSetOnceAndASecondIsRefused) {
  const SetupConfig clock(ExecutionMode::DRIVE_PROCESS_THREAD, ExecutionMode::SYNCHRONOUS_WITH_MAIN_PROCESS);
  SyncExchanger* first = manager.createSyncExchanger(idOf({"setuptest", "clock1"}));
  ASSERT_EQ(manager.initializeSyncExchanger(first, &clock), STATUS_SUCCESS);
  EXPECT_EQ(manager.mSyncExchangerMaster, first);
  EXPECT_EQ(asSetup(first)->mode.host, ExecutionMode::DRIVE_PROCESS_THREAD);
  ASSERT_EQ(manager.startSyncExchanger(*first), STATUS_SUCCESS);
  LogCapture log;
  SyncExchanger* second = manager.createSyncExchanger(idOf({"setuptest", "clock2"}));
  ASSERT_NE(second, nullptr);
  // The clock's place is held by the first exchanger, so the second one is refused because of its
  // mode alone; the same configuration was accepted a moment ago.
  EXPECT_EQ(manager.initializeSyncExchanger(second, &clock), STATUS_FAILURE);
  EXPECT_EQ(second, nullptr);
  EXPECT_TRUE(log.contains(
      "SyncExchangerManager : a syncExchanger running in DRIVE_PROCESS_THREAD has been already registered. aborting."));
  EXPECT_EQ(manager.mSyncExchangerMaster, first);
  // Refused: deleted with its translator, never started or mapped.
  EXPECT_EQ(gSetupDeleted, 1);
  EXPECT_EQ(translatorOf("setuptest;clock2"), nullptr);
  EXPECT_EQ(manager.getSyncExchanger(idOf({"setuptest", "clock2"})), nullptr);
  EXPECT_NE(translatorOf("setuptest;clock1"), nullptr);
}

TEST_F(Setup, AFailedInitializeRefusesTheExchangerWithItsText) {
  LogCapture log;
  SyncExchanger* exchanger = manager.createSyncExchanger(idOf({"setuptest", "refuse"}));
  ASSERT_NE(exchanger, nullptr);
  EXPECT_EQ(manager.initializeSyncExchanger(exchanger, static_cast<const SyncExchangerConfig*>(nullptr)), STATUS_FAILURE);
  EXPECT_EQ(exchanger, nullptr);
  // The text carries the id's first item, "setuptest", not the whole key "setuptest;refuse".
  EXPECT_EQ(log.count("SyncExchangerManager : setuptest initialization error. Disabled"), 1u);
  EXPECT_EQ(gSetupDeleted, 1);
  EXPECT_EQ(translatorOf("setuptest;refuse"), nullptr);
}

TEST_F(Setup, AConfigurationFileIsDecodedAndABadOneRefusesTheExchanger) {
  VornTest::TempDir folder;
  const std::string good = folder.file("clock.cfg");
  std::ofstream(good) << "configuration\nExchangeTest::SetupConfig {\nhost=0\ntiming=1\n}\n";
  SyncExchanger* exchanger = manager.createSyncExchanger(idOf({"setuptest", "file"}));
  ASSERT_EQ(manager.initializeSyncExchanger(exchanger, Path(good.c_str())), STATUS_SUCCESS);
  ASSERT_NE(exchanger, nullptr);
  EXPECT_TRUE(asSetup(exchanger)->hadConfig);
  EXPECT_EQ(asSetup(exchanger)->mode.host, ExecutionMode::DRIVE_PROCESS_THREAD);
  EXPECT_EQ(asSetup(exchanger)->mode.timing, ExecutionMode::AS_FAST_AS_POSSIBLE);
  EXPECT_EQ(manager.mSyncExchangerMaster, exchanger);
  delete exchanger;
  // The exchanger was never started, so the test deletes it, and then clears the clock's place by
  // hand so that the manager keeps no pointer to a deleted object.
  manager.mSyncExchangerMaster = nullptr;

  const std::string broken = folder.file("broken.cfg");
  std::ofstream(broken) << "configuration\nExchangeTest::SetupConfig {\nnoSuchField=3\n}\n";
  const std::string other = folder.file("other.cfg");
  std::ofstream(other) << "configuration\nThreadMode {\nmCpu=1\n}\n";
  const std::string missing = folder.file("missing.cfg");
  // Three different faults end in the same refusal: a field the type does not have, a readable
  // object that is no exchanger configuration, and a file that was never written.
  for (const std::string& path : {broken, other, missing}) {
    // Reset for each file, so that the 1 expected below belongs to this exchanger.
    gSetupDeleted = 0;
    LogCapture log;
    SyncExchanger* refused = manager.createSyncExchanger(idOf({"setuptest", "bad"}));
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(manager.initializeSyncExchanger(refused, Path(path.c_str())), STATUS_FAILURE) << path;
    EXPECT_EQ(refused, nullptr) << path;
    EXPECT_EQ(log.count("SyncExchangerManager : Configuration file (" + path + ") invalid for exchanger setuptest."), 1u)
        << path;
    EXPECT_EQ(gSetupDeleted, 1) << path;
    EXPECT_EQ(translatorOf("setuptest;bad"), nullptr) << path;
    EXPECT_EQ(manager.getSyncExchanger(idOf({"setuptest", "bad"})), nullptr) << path;
  }
}

TEST_F(Setup, AfterTheStartAnExchangerIsStartedAtOnce) {
  // From here on initializeSyncExchanger also starts and maps the exchanger, so the test makes no
  // startSyncExchanger call and must not delete the result.
  manager.beginSimulation();
  SyncExchanger* exchanger = manager.createSyncExchanger(idOf({"setuptest", "late"}));
  ASSERT_EQ(manager.initializeSyncExchanger(exchanger, static_cast<const SyncExchangerConfig*>(nullptr)), STATUS_SUCCESS);
  EXPECT_EQ(asSetup(exchanger)->starts, 1);
  // Paused: in the live map at once.
  EXPECT_EQ(manager.syncExchangers.getCount(), 1);
  // Running: from the head of the next step.
  manager.mRunning = 1;
  SyncExchanger* running = manager.createSyncExchanger(idOf({"setuptest", "running"}));
  ASSERT_EQ(manager.initializeSyncExchanger(running, static_cast<const SyncExchangerConfig*>(nullptr)), STATUS_SUCCESS);
  EXPECT_EQ(asSetup(running)->starts, 1);
  EXPECT_EQ(manager.syncExchangers.getCount(), 1);
  // The search by id already finds the waiting exchanger, although the live map still counts 1.
  // Code that needs the object need not wait for the step.
  EXPECT_EQ(manager.getSyncExchanger(idOf({"setuptest", "running"})), running);
  // The step reports failure in this bare setup, yet its head has moved the waiting exchanger into
  // the live map, which is what the next check looks at.
  EXPECT_EQ(manager.waitForNextStep(), STATUS_FAILURE);
  EXPECT_EQ(manager.syncExchangers.getCount(), 2);
  manager.mRunning = 0;
}

TEST_F(Setup, StartingAKeyAlreadyMappedOnlyStartsAgain) {
  SyncExchanger* exchanger = manager.createSyncExchanger(idOf({"setuptest", "twice"}));
  ASSERT_EQ(manager.startSyncExchanger(*exchanger), STATUS_SUCCESS);
  ASSERT_EQ(manager.startSyncExchanger(*exchanger), STATUS_SUCCESS);
  EXPECT_EQ(asSetup(exchanger)->starts, 2);
  EXPECT_EQ(manager.syncExchangers.getCount(), 1);
  // Another exchanger under the same key is not taken: it stays the caller's.
  SetupExchanger* const other = new SetupExchanger(idOf({"setuptest", "twice"}));
  LogCapture log;
  EXPECT_EQ(manager.startSyncExchanger(*other), STATUS_FAILURE);
  EXPECT_TRUE(log.contains("another exchanger is registered under setuptest;twice"));
  EXPECT_EQ(manager.getSyncExchanger(idOf({"setuptest", "twice"})), exchanger);
  delete other;
}

// ---- a separate task ----

TEST_F(Setup, ASeparateTaskRunsTheExchangerInASlaveAndHandsBackTheLink) {
  // The slave's manager is found by the name peers use: under a node's root.
  ExchangeTest::NodeRootScope scope;
  struct Case {
    int timing;
    const char* key;
    bool asynchronous;
  };
  // The timing decides the kind of link: synchronous gives key "slave", as fast as possible gives
  // "slave_async" with an asynchronous exchanger.
  for (const Case& row : {Case{ExecutionMode::SYNCHRONOUS_WITH_MAIN_PROCESS, "slave", false},
                          Case{ExecutionMode::AS_FAST_AS_POSSIBLE, "slave_async", true}}) {
    // A new owner for each row, so the slave task of the first row does not count in the second.
    SyncExchangerManager owner;
    ExchangeTest::initializeAlone(owner);
    SyncExchanger* exchanger = owner.createSyncExchanger(idOf({"setuptest", "task"}));
    // Kept apart because initializeSyncExchanger overwrites exchanger with the connecting end.
    // Only target still points at the SetupExchanger afterwards.
    SyncExchanger* const target = exchanger;
    const SetupConfig config(ExecutionMode::RUN_IN_SEPARATE_TASK, row.timing);
    ASSERT_EQ(owner.initializeSyncExchanger(exchanger, &config), STATUS_SUCCESS) << row.key;
    ASSERT_EQ(owner.mSlaveTasks.getCount(), 1);
    Sim::Slave* const slave = owner.mSlaveTasks[0];
    SyncExchangerManager* const slaveManager = slave->getSyncExchangerManager();
    EXPECT_EQ(slave->getTarget(), target);
    EXPECT_FALSE(slave->isStarted());
    EXPECT_EQ(asSetup(target)->initializedBy, slaveManager);
    // The target is the slave manager's, started and mapped there.
    EXPECT_EQ(asSetup(target)->starts, 1);
    EXPECT_EQ(slaveManager->getSyncExchanger(target->id), target);
    // A target that runs as fast as possible becomes the clock of the slave's manager; a
    // synchronous one leaves that place empty.
    EXPECT_EQ(slaveManager->mSyncExchangerMaster, row.timing == ExecutionMode::AS_FAST_AS_POSSIBLE ? target : nullptr);
    // The caller holds the connecting end: key, owner of the slave manager's name, its core's name.
    ASSERT_NE(exchanger, target);
    ASSERT_EQ(exchanger->id.getCount(), 3);
    EXPECT_EQ(ExchangeTest::text(exchanger->id[0]), row.key);
    EXPECT_EQ(exchanger->id[1], slaveManager->name.getOwnerName());
    EXPECT_EQ(exchanger->id[2], slaveManager->getSimCoreName());
    EXPECT_EQ(ExchangeTest::text(slaveManager->getSimCoreName()).rfind("SimCoreSlave", 0), 0u);
    EXPECT_EQ(dynamic_cast<LocalMemoryAsyncExchanger*>(exchanger) != nullptr, row.asynchronous);
    // Its peer was made on its request by the slave's manager: the target and the activated end.
    EXPECT_EQ(slaveManager->syncExchangers.getCount(), 2);
    // The target was started by the slave's side, but starting the connecting end is still up to
    // the caller, and that maps it in the owner.
    ASSERT_EQ(owner.startSyncExchanger(*exchanger), STATUS_SUCCESS);
    EXPECT_EQ(owner.getSyncExchanger(exchanger->id), exchanger);
  }
}

TEST_F(Setup, AFailedSeparateTaskLeavesNoSlaveAndNoExchanger) {
  // A target whose initialize fails: the slave goes with it.
  const SetupConfig config(ExecutionMode::RUN_IN_SEPARATE_TASK, ExecutionMode::SYNCHRONOUS_WITH_MAIN_PROCESS);
  SyncExchanger* exchanger = manager.createSyncExchanger(idOf({"setuptest", "refuse"}));
  // The refusal comes from the target's own initialize, after a separate task was asked for. It
  // has to undo both: no slave stays in the list, and exchanger and translator are gone.
  EXPECT_EQ(manager.initializeSyncExchanger(exchanger, &config), STATUS_FAILURE);
  EXPECT_EQ(exchanger, nullptr);
  EXPECT_TRUE(manager.mSlaveTasks.isEmpty());
  EXPECT_EQ(gSetupDeleted, 1);
  EXPECT_EQ(translatorOf("setuptest;refuse"), nullptr);
}

// ---- a peer's request ----

TEST_F(Setup, APeerRequestsAnExchangerByNameAndItIsStartedAndMapped) {
  const ObjectRef reference(manager);
  const List<String> id = idOf({"setuptest", "peer"});
  // The method is called by its name as text, the way a peer does it. One call creates, starts and
  // maps the exchanger, so the manager finds it right after.
  EXPECT_EQ(reference.call(String("requestSyncExchanger"), id), STATUS_SUCCESS);
  SyncExchanger* const made = manager.getSyncExchanger(id);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(asSetup(made)->starts, 1);
  // Asked again: the same one, not started again.
  EXPECT_EQ(reference.call(String("requestSyncExchanger"), id), STATUS_SUCCESS);
  // Repeating the request is harmless: the mapped exchanger is found, the count stays 1 and start
  // is not called a second time.
  EXPECT_EQ(manager.syncExchangers.getCount(), 1);
  EXPECT_EQ(asSetup(made)->starts, 1);
  EXPECT_EQ(reference.call(String("requestSyncExchanger"), idOf({"no_such_exchanger_key"})), STATUS_FAILURE);
  EXPECT_EQ(reference.call(String("requestSyncExchanger"), idOf({"setuptest", "none"})), STATUS_FAILURE);
  // The compiler cannot check a method name given as text, so this ties the name to the class
  // descriptor. After a rename, the two failures expected above would still pass.
  EXPECT_NE(SyncExchangerManager::getClassDescriptor()->getMethod(String("requestSyncExchanger")), nullptr);
}

}  // namespace
