// The property tree of a manager: the manager's translator, the exchangers' translators and the
// data-point nodes they make, driven as a tool drives them, by reflected calls through ObjectRef.
// The model's points come from a host that serves inputs and outputs from two tables; exchangers
// of the factory "xlatetest" serve a table of their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "exchange/DataPointTranslator.h"
#include "exchange/SyncExchangerManager.h"
#include "exchange/SyncExchangerManagerTranslator.h"
#include "exchange/SyncExchangerTranslator.h"
#include "exchange/exchangers/SyncExchangerConfig.h"
#include "exchange/exchangers/SyncExchangerFactory.h"
#include "framework/collections/CollectionDescriptors.h"
#include "framework/objects/Objects.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/Descriptors.h"
#include "infrastructure/CollectionTypes.h"
#include "platform/base/Posix.h"
#include "tests/exchange/exchange_fixture.h"
#include "tests/exchange/manager_doubles.h"
#include "tests/support/test_support.h"

using namespace Vorn;
using VornTest::LogCapture;

namespace {

// The tables hold addresses, not values: a test enters its own F64 variables, and a value moved
// over a connection lands in, or is read from, that same variable. Nothing here frees them.
typedef std::map<std::string, F64*> Table;

// The id must match a key exactly. A table holding "signal" does not answer for "signal[0]", so a
// test that restores "signal[0]" passes only if the selection was cut off before the point was
// asked for. An unknown id gives a default result, which the translators take as not offered in
// that direction.
DataPoint::QueryResult lookup(const Table& table, const String& id) {
  const auto found = table.find(ExchangeTest::text(id));
  if (found == table.end()) return DataPoint::QueryResult();
  return ExchangeTest::pointOver(found->second, 1);
}

// Stands for the model. An io other than INPUT is answered from the outputs, and an id entered in
// both tables is what makes a restored node "in_out".
struct Host {
  DataPoint::QueryResult point(const String& id, InOrOut::Type io) {
    return lookup(io == InOrOut::INPUT ? inputs : outputs, id);
  }
  Table inputs;
  Table outputs;
};

// Counts destructor runs over the whole process. Other tests destroy exchangers too, so a test
// that reads the counter has to set it to zero first.
int gXlateDeleted = 0;

class XlateExchanger : public SyncExchanger {
 public:
  explicit XlateExchanger(const ExchangerId& id) : SyncExchanger(id) {}
  ~XlateExchanger() override { ++gXlateDeleted; }
  // The tables are searched at each call, so a test may fill them after the exchanger has been
  // started, as long as it does so before restoring a node without a direction.
  DataPoint::QueryResult getDataPoint(const DataPointId& id, InOrOut::Type io) override {
    return lookup(io == InOrOut::INPUT ? inputs : outputs, id);
  }
  Table inputs;
  Table outputs;
};

class XlateFactory : public SyncExchangerAbstractFactory {
 public:
  // Hands out a plain new object and keeps no record of it. Who deletes it, translator or manager,
  // depends on whether it was started; TranslatorsLifetime checks both cases.
  SyncExchanger* create(SyncExchangerManager*, const ExchangerId& id) override { return new XlateExchanger(id); }
};
// The integer only gives the registration a place to run, during static initialization and so
// before the first test. The name must equal the first item of the ids the tests create, such as
// {"xlatetest", "A", "B"}.
int XlateFactory_Registration = registerSyncExchangerFactory<XlateFactory>("xlatetest");

// A configuration asking for where the exchanger runs.
class XlateConfig : public SyncExchangerConfig {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  // Only the host part varies. It comes from the plain int field, which has to hold an
  // ExecutionHost value because the cast checks nothing.
  ExecutionMode getDesiredExecutionMode() const override {
    return ExecutionMode(static_cast<ExecutionMode::ExecutionHost>(host), ExecutionMode::SYNCHRONOUS_WITH_MAIN_PROCESS,
                         ThreadMode(ThreadModes::NON_UHP, 0));
  }
  static const Descriptor* getClassDescriptor() {
    // The base class's descriptor function is passed along, so the class is known as a kind of
    // SyncExchangerConfig. The field's place is taken from the member itself, so renaming the
    // member means changing this line too.
    return ClassDescriptor<XlateConfig>::get("ExchangeTest::XlateConfig", &SyncExchangerConfig::getClassDescriptor,
                                             [](Descriptor& d) { d.addField("host", VORN_FIELD_PLACE(XlateConfig, host)); });
  }
  // The default runs in the process's own thread and can be used for many exchangers at once; the
  // second-clock test overwrites it with DRIVE_PROCESS_THREAD.
  int host = ExecutionMode::RUN_IN_PROCESS_THREAD;
};
// Asking for the descriptor here builds it during static initialization, so the class is described
// before a test passes a configuration by reflection.
const bool gXlateConfigRegistered = XlateConfig::getClassDescriptor() != nullptr;

// An object pointer of another process: it is valid and names an exchanger translator, but it
// has no local object.
class ForeignPointer : public ObjectPtr::Interface {
 public:
  // The text is all that distinguishes one foreign pointer from another. The default names an
  // exchanger's translator, and the connect test passes the path of a proxy instead.
  explicit ForeignPointer(const char* text = "127.0.0.1:2125/resources/root/sync_exchanger_manager/xlatetest/translator")
      : name(text) {}
  const Name& getName() const override { return name; }
  // Reading fails for any field, so a caller that asks such a node for its memento gets no ids
  // from it.
  Status getValue(const String&, const Instance&) override { return STATUS_FAILURE; }
  Status setValue(const String&, const Instance&) override { return STATUS_FAILURE; }
  PushConnection* openPushConnection(const String&, const Descriptor*) override { return nullptr; }
  // Reports itself as reached over HTTP, so code that selects by kind of pointer does not take it
  // for a local one.
  void selectInterface(ObjectPtr::SelectorInterface* selector) override { selector->onHttp(); }
  Status callMethod(const String&, const List<const Argument*>&) override { return STATUS_FAILURE; }
  Status callMethodAsync(const String&, const List<const Argument*>&) override { return STATUS_FAILURE; }
  Name name;
};

// Items keep their order. In texts and object names they appear joined by semicolons:
// {"xlatetest", "A", "B"} becomes "xlatetest;A;B".
ExchangerId idOf(std::initializer_list<const char*> items) {
  ExchangerId id;
  for (const char* item : items) id.pushBackItem(String(item));
  return id;
}

MementoData mementoOf(std::initializer_list<std::pair<const char*, const char*>> entries) {
  MementoData data;
  for (const auto& entry : entries) data.insertItem(String(entry.first), String(entry.second));
  return data;
}

// Copies into a standard map, so that two mementos compare by content whatever the order of
// insertion, and a missing or surplus key fails the comparison just as a wrong value does.
std::map<std::string, std::string> plain(const MementoData& data) {
  std::map<std::string, std::string> out;
  for (MementoData::Accessor e = data.getBegin(); e != data.getEnd(); ++e) {
    out[ExchangeTest::text(e->index)] = ExchangeTest::text(e->value);
  }
  return out;
}

// Gives null for a null pointer and otherwise whatever local object the pointer reports. The tests
// compare these addresses to tell whether two pointers mean the same node.
const Object* target(const ObjectPtr& pointer) { return pointer ? pointer.ptrInterface->getLocalReference() : nullptr; }

// Goes through the class descriptor before the static cast, so the cast is applied to the object
// seen as a DataPointTranslator. Callers that dereference the result at once rely on the restore
// having succeeded.
const DataPointTranslator* nodeOf(const ObjectPtr& pointer) {
  const Object* const object = target(pointer);
  return object != nullptr ? static_cast<const DataPointTranslator*>(
                                 object->getAsObject(DataPointTranslator::getClassDescriptor()))
                           : nullptr;
}

// One environment variable set (or unset) for a test's length, then put back.
class ScopedEnv {
 public:
  // The old value is copied before the change, because the text getenv returns may not survive a
  // later change of the environment. No value unsets the variable, while an empty string sets it
  // to empty; the tests need both. The name is kept as a pointer and must outlive the object,
  // which string literals do.
  ScopedEnv(const char* name, std::optional<std::string> value) : mName(name) {
    if (const char* before = std::getenv(name)) mBefore = before;
    if (value) {
      EXPECT_EQ(Posix::setEnv(name, String(value->c_str())), STATUS_SUCCESS);
    } else {
      ::unsetenv(name);
    }
  }
  // A variable that did not exist before is removed rather than set to empty, since the two states
  // may mean different things to later code.
  ~ScopedEnv() {
    if (mBefore) {
      (void)Posix::setEnv(mName, String(mBefore->c_str()));
    } else {
      ::unsetenv(mName);
    }
  }

 private:
  const char* mName;
  std::optional<std::string> mBefore;
};

// A manager in an object tree, so that its translators have object paths and are found by name.
class Translators : public ::testing::Test {
 protected:
  // Parent and name are set before initialize so that the manager already has its place in the
  // tree when its translator is made; the tests expect paths such as
  // "sync_exchanger_manager/translator". The developer log is switched on because many tests count
  // log lines, and TearDown switches it off again.
  void SetUp() override {
    Log::setDeveloperLogEnabled(true);
    manager.parent = &tree;
    ASSERT_EQ(manager.setName(Name("sync_exchanger_manager")), STATUS_SUCCESS);
    // The model's points are bound to the fixture's host by address, so the host must live as long
    // as the manager. The connection registration function is left empty.
    manager.initialize(SyncExchangerManager::GetDataPointFcn(&host, &Host::point),
                       SyncExchangerManager::ConnectionRegistrationFcn(), ThreadMode(ThreadModes::NON_UHP), String());
    root = manager.mTranslator.get();
    ASSERT_NE(root, nullptr);
  }
  void TearDown() override { Log::setDeveloperLogEnabled(false); }

  ObjectRef rootRef() const { return ObjectRef(*root); }

  // An exchanger translator through the tool's two calls; the exchanger started.
  ObjectPtr makeExchanger(std::initializer_list<const char*> items) {
    ObjectPtr made;
    EXPECT_EQ(rootRef().call("createSyncExchanger", idOf(items), &made), STATUS_SUCCESS);
    XlateConfig config;
    ObjectPtr started;
    EXPECT_EQ(rootRef().call("initSyncExchanger", made, SerializableInstance(&config), &started), STATUS_SUCCESS);
    return started;
  }
  // Both casts are unchecked. This is right only for a translator whose exchanger came from the
  // "xlatetest" factory; a pointer with no local object gives null.
  XlateExchanger* exchangerOf(const ObjectPtr& translator) {
    const Object* const object = target(translator);
    return object != nullptr ? static_cast<XlateExchanger*>(static_cast<const SyncExchangerTranslator*>(object)->exchanger)
                             : nullptr;
  }
  // The call gets a copy of the memento, so nothing it may write reaches the caller's. A wrong
  // status is recorded but does not stop the test, and the node returned may then be null.
  ObjectPtr restore(const ObjectPtr& owner, const MementoData& given, Status expected = STATUS_SUCCESS) {
    MementoData memento = given;
    ObjectPtr node;
    EXPECT_EQ((*owner).call("restoreObject", memento, &node), expected);
    return node;
  }
  MementoData read(const ObjectPtr& object, const char* field) {
    MementoData data;
    EXPECT_EQ((*object).get(String(field), data), STATUS_SUCCESS);
    return data;
  }
  // One cycle of the manager. Pending commands run first, so that a connection removed since the
  // last cycle is gone before values are moved; inputs are then copied before outputs.
  void step() {
    manager.processRTCommands();
    manager.executeInputs();
    manager.executeOutputs();
  }

  // The order of these members matters. They are destroyed from the last to the first, so the
  // manager goes while the tree it hangs in and the host it asks for points still exist. The root
  // pointer owns nothing: the translator belongs to the manager.
  Objects tree;
  Host host;
  SyncExchangerManager manager;
  SyncExchangerManagerTranslator* root = nullptr;
};

// ---- the manager's memento ----

TEST_F(Translators, TheManagerMementoFollowsTheEnvironmentAndKeepsPresentKeys) {
  typedef std::optional<std::string> Value;
  struct Case {
    const char* name;
    Value file;
    Value subsystem;
    std::optional<std::string> wantFile;
    std::optional<std::string> wantSubsystem;
  };
  // An empty variable gives no key at all, as if it were unset. Trailing blanks are cut from the
  // subsystem but kept in the file name: "SM_master  " becomes "SM_master", while "m.mdl " stays.
  // The emptiness test comes before the cutting, so three blanks still give a "subsystem" key,
  // with an empty value.
  const Case cases[] = {
      {"unset", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"empty", Value(""), Value(""), std::nullopt, std::nullopt},
      {"set", Value("/models/tarn.mdl"), Value("SM_master"), Value("/models/tarn.mdl"), Value("SM_master")},
      {"trailing blanks", Value("m.mdl "), Value("SM_master  "), Value("m.mdl "), Value("SM_master")},
      {"only blanks", Value("x"), Value("   "), Value("x"), Value("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both variables are set anew in each pass and put back at its end, so no case sees the values
    // of the one before.
    const ScopedEnv file("OriginalModelFile", c.file);
    const ScopedEnv subsystem("OriginalSubsysName", c.subsystem);
    // These two keys are expected whatever the environment holds; the other two are added only
    // where the case wants them.
    std::map<std::string, std::string> want = {{"type", "model"},
                                               {"path", "sync_exchanger_manager/translator"}};
    if (c.wantFile) want["file"] = *c.wantFile;
    if (c.wantSubsystem) want["subsystem"] = *c.wantSubsystem;
    EXPECT_EQ(plain(read(ObjectPtr(root), "memento")), want);
    // A key the caller holds keeps its value.
    MementoData preset = mementoOf({{"type", "mine"}, {"subsystem", "kept"}});
    EXPECT_EQ(root->getMemento(preset), STATUS_SUCCESS);
    EXPECT_EQ(ExchangeTest::text(preset.findItem(String("type"))->value), "mine");
    EXPECT_EQ(ExchangeTest::text(preset.findItem(String("subsystem"))->value), "kept");
  }
}

// ---- the manager's restoreObject ----

TEST_F(Translators, ManagerRestoreRefusesWithoutPathOrDirectionAndLogsTheMemento) {
  LogCapture log;
  // The manager needs "path"; an "id" alone is not enough here, although an exchanger's translator
  // accepts it.
  restore(ObjectPtr(root), mementoOf({{"id", "m"}}), STATUS_FAILURE);
  EXPECT_EQ(log.count("Impossible to restore object form the given memento, PATH member missing"), 1u);
  restore(ObjectPtr(root), mementoOf({{"path", "nowhere"}}), STATUS_FAILURE);
  // An empty base id names nothing, whatever direction is given.
  restore(ObjectPtr(root), mementoOf({{"path", "[2]"}, {"direction", "in"}}), STATUS_FAILURE);
  // The count is two because "nowhere", which neither table offers, and "[2]", whose base id is
  // empty, end in the same message. The second fails in spite of its given direction.
  EXPECT_EQ(log.count("Impossible to restore object form the given memento, impossible to determine the direction"), 2u);
  // A refused restore must leave no half-made node behind, neither in the translator's list nor
  // under a name in the tree.
  EXPECT_EQ(root->children.getCount(), 0);
  EXPECT_EQ(manager.getChildObject(Name("translator/nowhere")), nullptr);
}

TEST_F(Translators, ManagerRestoreTakesOrFindsTheDirectionAndSetsTheType) {
  F64 a = 0, b = 0, c = 0;
  host.inputs["param"] = &a;
  host.outputs["signal"] = &b;
  host.inputs["both"] = &c;
  host.outputs["both"] = &c;
  struct Case {
    const char* path;
    const char* direction;  // null: none in the memento
    const char* wantDirection;
    const char* wantType;
  };
  // The first three cases have no direction and are looked up in the host: only an input gives
  // "in", only an output "out", both "in_out". The last two are in neither table, so their
  // direction can only come from the memento. The type follows from the direction, and is empty
  // for "in_out".
  const Case cases[] = {
      {"param", nullptr, "in", "parameter"},
      {"signal[0]", nullptr, "out", "acquisition source"},
      {"both", nullptr, "in_out", ""},
      {"given", "out", "out", "acquisition source"},
      {"given_both", "in_out", "in_out", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    MementoData memento = mementoOf({{"path", c.path}});
    if (c.direction != nullptr) memento.insertItem(String("direction"), String(c.direction));
    const DataPointTranslator* node = nodeOf(restore(ObjectPtr(root), memento));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(ExchangeTest::text(node->direction), c.wantDirection);
    EXPECT_EQ(ExchangeTest::text(node->type), c.wantType);
    EXPECT_EQ(node->parent.get(), root);
  }
  // The node of a path stays as made: another direction later changes nothing.
  const ObjectPtr again = restore(ObjectPtr(root), mementoOf({{"path", "given"}, {"direction", "in"}}));
  EXPECT_EQ(ExchangeTest::text(nodeOf(again)->direction), "out");
  EXPECT_EQ(ExchangeTest::text(nodeOf(again)->type), "acquisition source");
  // Five cases with five different base ids make five nodes; the repeated "given" adds none.
  EXPECT_EQ(root->children.getCount(), 5);
  // A null objectOut still makes the node.
  MementoData memento = mementoOf({{"path", "quiet"}, {"direction", "in"}});
  EXPECT_EQ(root->restoreObject(memento, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(root->children.getCount(), 6);
  EXPECT_NE(manager.getChildObject(Name("translator/quiet")), nullptr);
}

TEST_F(Translators, ManagerNodesCarryTheirMementoAndTheManagersAsHandlerMemento) {
  // The selection "[1:2]" is dropped, and the node answers with the base id "sig" as both its path
  // and its id.
  const ObjectPtr node = restore(ObjectPtr(root), mementoOf({{"path", "sig[1:2]"}, {"direction", "out"}}));
  EXPECT_EQ(plain(read(node, "memento")), (std::map<std::string, std::string>{
                                               {"type", "acquisition source"}, {"path", "sig"}, {"id", "sig"}, {"direction", "out"}}));
  EXPECT_EQ(plain(read(node, "handlerMemento")), plain(read(ObjectPtr(root), "memento")));
  // A node without a parent has no handler to ask. The call must fail and leave the caller's
  // memento as it was.
  DataPointTranslator orphan;
  MementoData untouched = mementoOf({{"a", "b"}});
  EXPECT_EQ(orphan.getHandlerMemento(untouched), STATUS_FAILURE);
  EXPECT_EQ(untouched.getCount(), 1);
}

// ---- exchangers ----

TEST_F(Translators, ExchangerMementoHasItsKeysAndLeavesOutMissingItems) {
  // The first item of the id becomes "driverType" and the second "driverName"; the third, "B",
  // shows only in the joined id and in the path.
  const ObjectPtr translator = makeExchanger({"xlatetest", "A", "B"});
  ASSERT_TRUE(translator);
  EXPECT_EQ(plain(read(translator, "memento")),
            (std::map<std::string, std::string>{{"path", "sync_exchanger_manager/xlatetest;A;B/translator"},
                                                {"id", "xlatetest;A;B"},
                                                {"driverType", "xlatetest"},
                                                {"driverName", "A"},
                                                {"type", "driver"}}));
  // A clock's id has one item, an empty id none.
  XlateExchanger clock(idOf({"__Clock__"}));
  XlateExchanger nameless((ExchangerId()));
  // These translators stand outside any tree, which is why their path is expected to be empty.
  SyncExchangerTranslator one, none;
  one.exchanger = &clock;
  none.exchanger = &nameless;
  MementoData first, second;
  EXPECT_EQ(one.getMemento(first), STATUS_SUCCESS);
  EXPECT_EQ(none.getMemento(second), STATUS_SUCCESS);
  EXPECT_EQ(plain(first), (std::map<std::string, std::string>{{"path", ""}, {"id", "__Clock__"}, {"driverType", "__Clock__"}, {"type", "driver"}}));
  EXPECT_EQ(plain(second), (std::map<std::string, std::string>{{"path", ""}, {"id", ""}, {"type", "driver"}}));
  // With no exchanger set there is nothing to describe. The call fails before writing, so the
  // memento keeps the three keys of the previous read.
  SyncExchangerTranslator gone;
  EXPECT_EQ(gone.getMemento(second), STATUS_FAILURE);
  EXPECT_EQ(second.getCount(), 3);
}

TEST_F(Translators, ExchangerRestoreGivesOneNodePerBaseIdInTheDirectionOffered) {
  const ObjectPtr translator = makeExchanger({"xlatetest", "dir"});
  XlateExchanger* exchanger = exchangerOf(translator);
  ASSERT_NE(exchanger, nullptr);
  F64 x = 0;
  exchanger->inputs["rx"] = &x;
  exchanger->outputs["tx"] = &x;
  exchanger->inputs["duplex"] = &x;
  exchanger->outputs["duplex"] = &x;
  EXPECT_EQ(ExchangeTest::text(nodeOf(restore(translator, mementoOf({{"id", "rx"}})))->direction), "in");
  // With no "id" in the memento, "path" names the point.
  EXPECT_EQ(ExchangeTest::text(nodeOf(restore(translator, mementoOf({{"path", "tx"}})))->direction), "out");
  EXPECT_EQ(ExchangeTest::text(nodeOf(restore(translator, mementoOf({{"id", "duplex"}})))->direction), "in_out");
  // Not offered, no id, an empty base id: refused, nothing made, the result emptied.
  ObjectPtr result = translator;
  MementoData missing = mementoOf({{"id", "absent"}});
  EXPECT_EQ((*translator).call("restoreObject", missing, &result), STATUS_FAILURE);
  EXPECT_FALSE(result);
  // A direction does not replace an id, and "[1]" on the next line has a selection but no base id
  // to select from.
  restore(translator, mementoOf({{"direction", "in"}}), STATUS_FAILURE);
  restore(translator, mementoOf({{"id", "[1]"}, {"direction", "in"}}), STATUS_FAILURE);
  const SyncExchangerTranslator* face = static_cast<const SyncExchangerTranslator*>(target(translator));
  // Only "rx", "tx" and "duplex" have nodes; the three refusals added nothing.
  EXPECT_EQ(face->children.getCount(), 3);
  // An element selection names the whole point: the same node, its direction kept; "id" wins.
  const ObjectPtr gain = restore(translator, mementoOf({{"id", "gain[2]"}, {"direction", "in"}}));
  const ObjectPtr same = restore(translator, mementoOf({{"path", "gain"}, {"direction", "out"}}));
  EXPECT_EQ(target(gain), target(same));
  EXPECT_EQ(target(restore(translator, mementoOf({{"id", "gain[0:1]"}, {"path", "other"}}))), target(gain));
  EXPECT_EQ(plain(read(gain, "memento")),
            (std::map<std::string, std::string>{{"type", ""}, {"path", "gain"}, {"id", "gain"}, {"direction", "in"}}));
  EXPECT_EQ(plain(read(gain, "handlerMemento")), plain(read(translator, "memento")));
  // The failing way out must also cope with a null objectOut, where there is no result to empty.
  EXPECT_EQ(const_cast<SyncExchangerTranslator*>(face)->restoreObject(missing, nullptr), STATUS_FAILURE);
}

TEST_F(Translators, CreateHandsBackTheTranslatorAndInitRefusesWhatIsNotALocalTranslator) {
  ObjectPtr made;
  EXPECT_EQ(rootRef().call("createSyncExchanger", idOf({"no-such-factory"}), &made), STATUS_FAILURE);
  ASSERT_EQ(rootRef().call("createSyncExchanger", idOf({"xlatetest", "init"}), &made), STATUS_SUCCESS);
  EXPECT_EQ(target(made), manager.getChildObject(Name("xlatetest;init/translator")));
  XlateConfig config;
  SyncExchangerConfig* noConfig = nullptr;
  LogCapture log;
  // Four bad arguments follow, each meant to be refused with the same message: a local object that
  // is no exchanger translator, a pointer with no local object, a null configuration, and an
  // object that is not a configuration.
  const ObjectPtr notATranslator(root);
  const ObjectPtr foreign(new ForeignPointer());
  ASSERT_TRUE(foreign);
  ObjectPtr out;
  EXPECT_EQ(rootRef().call("initSyncExchanger", notATranslator, SerializableInstance(&config), &out), STATUS_FAILURE);
  EXPECT_EQ(rootRef().call("initSyncExchanger", foreign, SerializableInstance(&config), &out), STATUS_FAILURE);
  EXPECT_EQ(rootRef().call("initSyncExchanger", made, SerializableInstance(noConfig), &out), STATUS_FAILURE);
  EXPECT_EQ(rootRef().call("initSyncExchanger", made, SerializableInstance(root), &out), STATUS_FAILURE);
  EXPECT_EQ(log.count("Unable to initialize SyncExchanger (invalid argument)"), 4u);
  // None of the refused calls may have started the exchanger or used up its translator, which is
  // started with a proper configuration next.
  EXPECT_EQ(manager.getSyncExchanger(idOf({"xlatetest", "init"})), nullptr);

  EXPECT_EQ(rootRef().call("initSyncExchanger", made, SerializableInstance(&config), &out), STATUS_SUCCESS);
  EXPECT_EQ(target(out), target(made));
  // The capture has been running since before the refusals, so a count of one also shows that they
  // never reached the start.
  EXPECT_EQ(log.count("Starting SyncExchanger..."), 1u);
  // The manager is asked for the exchanger by id only after its pending commands have run.
  manager.processRTCommands();
  EXPECT_NE(manager.getSyncExchanger(idOf({"xlatetest", "init"})), nullptr);
  // Asked for again, the same exchanger's translator.
  ObjectPtr again;
  EXPECT_EQ(rootRef().call("createSyncExchanger", idOf({"xlatetest", "init"}), &again), STATUS_SUCCESS);
  EXPECT_EQ(target(again), target(made));
}

TEST_F(Translators, ASecondClockExchangerFailsToInitializeAndTheFirstStays) {
  XlateConfig clock;
  // This host makes the exchanger the manager's clock, of which there can be one: the first to
  // start takes mSyncExchangerMaster and the next is refused.
  clock.host = ExecutionMode::DRIVE_PROCESS_THREAD;
  ObjectPtr first, second, out;
  ASSERT_EQ(rootRef().call("createSyncExchanger", idOf({"xlatetest", "clock1"}), &first), STATUS_SUCCESS);
  ASSERT_EQ(rootRef().call("createSyncExchanger", idOf({"xlatetest", "clock2"}), &second), STATUS_SUCCESS);
  // Taken before the start, so the later comparison shows that the very object created first has
  // become the master and has stayed it.
  const SyncExchanger* firstExchanger = exchangerOf(first);
  EXPECT_EQ(rootRef().call("initSyncExchanger", first, SerializableInstance(&clock), &out), STATUS_SUCCESS);
  LogCapture log;
  EXPECT_EQ(rootRef().call("initSyncExchanger", second, SerializableInstance(&clock), &out), STATUS_FAILURE);
  EXPECT_EQ(log.count("Failed to initialize SyncExchanger"), 1u);
  EXPECT_EQ(manager.mSyncExchangerMaster, firstExchanger);
  // The refused exchanger went with its translator.
  EXPECT_EQ(manager.getChildObject(Name("xlatetest;clock2/translator")), nullptr);
}

// ---- connect and disconnect ----

TEST_F(Translators, ConnectRegistersByTheTwoNodesAndDisconnectRemovesIt) {
  F64 model = 0, remote = 0, vector[3] = {0, 0, 0};
  host.outputs["m"] = &model;
  // The same variable is entered as input and output, so the node restored without a direction
  // becomes "in_out".
  host.inputs["m"] = &model;
  const ObjectPtr translator = makeExchanger({"xlatetest", "wire"});
  XlateExchanger* exchanger = exchangerOf(translator);
  ASSERT_NE(exchanger, nullptr);
  exchanger->inputs["r"] = &remote;
  exchanger->outputs["r"] = &remote;
  const ObjectPtr master = restore(ObjectPtr(root), mementoOf({{"path", "m"}}));
  const ObjectPtr slave = restore(translator, mementoOf({{"id", "r"}}));
  EXPECT_EQ(ExchangeTest::text(nodeOf(master)->direction), "in_out");
  const MementoData none;

  LogCapture log;
  EXPECT_EQ(rootRef().call("connect", master, slave, none), STATUS_SUCCESS);
  EXPECT_EQ(log.count("connect() called"), 1u);
  EXPECT_EQ(log.count("Connecting m to r"), 1u);
  // "in_out" is OUTPUT: the model's value goes out.
  EXPECT_TRUE(manager.mConnectionMap.findItem(String("m;xlatetest;wire;r")) != manager.mConnectionMap.getEnd());
  EXPECT_EQ(manager.mOutputConnections.getCount(), 1);
  model = 4.5;
  step();
  EXPECT_EQ(remote, 4.5);
  // Again: 0, nothing new.
  EXPECT_EQ(rootRef().call("connect", master, slave, none), STATUS_SUCCESS);
  EXPECT_EQ(manager.mOutputConnections.getCount(), 1);

  // Disconnect: the manager's status, then its refusal of what is no longer registered.
  EXPECT_EQ(rootRef().call("disconnect", master, slave, none), STATUS_SUCCESS);
  // The connection is checked after a cycle, since the removal is carried out with the manager's
  // pending commands.
  step();
  EXPECT_EQ(manager.mOutputConnections.getCount(), 0);
  // The model's value changes while the remote one keeps the 4.5 of the last transfer, which shows
  // that nothing is copied any more.
  model = 9.0;
  step();
  EXPECT_EQ(remote, 4.5);
  log.clear();
  EXPECT_EQ(rootRef().call("disconnect", master, slave, none), STATUS_FAILURE);
  // The text is also the tail of "disconnect() called", so a count of zero rules out both lines.
  EXPECT_EQ(log.count("connect() called"), 0u);
  (void)vector;
}

TEST_F(Translators, ConnectAppendsTheSelectionsAndReportsARefusal) {
  F64 model[4] = {1, 2, 3, 4}, remote = 0;
  host.inputs["vec"] = model;  // served as one element: a range beyond it cannot resolve
  const ObjectPtr translator = makeExchanger({"xlatetest", "idx"});
  // The exchanger offers "r" as output and the model takes "vec" as input, so values run from the
  // exchanger into the model.
  exchangerOf(translator)->outputs["r"] = &remote;
  const ObjectPtr master = restore(ObjectPtr(root), mementoOf({{"path", "vec"}}));
  const ObjectPtr slave = restore(translator, mementoOf({{"id", "r"}}));
  EXPECT_EQ(ExchangeTest::text(nodeOf(master)->direction), "in");
  LogCapture log;
  // Only the master has a selection, so "vec" becomes "vec[0]" in the log and in the connection's
  // key, and "r" stays bare.
  EXPECT_EQ(rootRef().call("connect", master, slave, mementoOf({{"masterIdx", "[0]"}})), STATUS_SUCCESS);
  EXPECT_EQ(log.count("Connecting vec[0] to r"), 1u);
  EXPECT_TRUE(manager.mConnectionMap.findItem(String("vec[0];xlatetest;idx;r")) != manager.mConnectionMap.getEnd());
  EXPECT_EQ(manager.mInputConnections.getCount(), 1);
  // The remote 7.0 replaces the 1 in the first element after a single cycle.
  remote = 7.0;
  step();
  EXPECT_EQ(model[0], 7.0);

  // The array has four elements, but the host serves its point as one, so "[2:3]" lies outside it.
  // The message must carry both ids with their selections appended, as they were tried.
  EXPECT_EQ(rootRef().call("connect", master, slave, mementoOf({{"masterIdx", "[2:3]"}, {"slaveIdx", "[5]"}})),
            STATUS_FAILURE);
  EXPECT_EQ(log.count("Connecting vec[2:3] to r[5]"), 1u);
  EXPECT_EQ(log.count("Unable to register the connection (master:vec[2:3], slave:r[5],SyncExchanger Id:xlatetest;idx)"), 1u);
}

TEST_F(Translators, ConnectRefusesInvalidEndsAndIgnoresAProxy) {
  const ObjectPtr translator = makeExchanger({"xlatetest", "ends"});
  const ObjectPtr slave = restore(translator, mementoOf({{"id", "r"}, {"direction", "in"}}));
  const ObjectPtr master = restore(ObjectPtr(root), mementoOf({{"path", "m"}, {"direction", "out"}}));
  const MementoData none;
  // A null pointer at either end is refused, unlike the proxy below, which counts as success.
  EXPECT_EQ(rootRef().call("connect", ObjectPtr(), slave, none), STATUS_FAILURE);
  EXPECT_EQ(rootRef().call("connect", master, ObjectPtr(), none), STATUS_FAILURE);
  EXPECT_EQ(rootRef().call("disconnect", ObjectPtr(), slave, none), STATUS_FAILURE);
  // A node of a proxy (an object of the master's tree, reached through its address): nothing to
  // do, nothing registered, nothing read from it.
  const ObjectPtr proxy(new ForeignPointer("127.0.0.1:2125/resources/root/proxy/p"));
  LogCapture log;
  EXPECT_EQ(rootRef().call("connect", master, proxy, none), STATUS_SUCCESS);
  EXPECT_EQ(rootRef().call("disconnect", master, proxy, none), STATUS_SUCCESS);
  EXPECT_EQ(log.count("Connecting"), 0u);
  // Success for the proxy must not hide a registration: the map is still empty.
  EXPECT_EQ(manager.mConnectionMap.getCount(), 0);
  // A node that reads as nothing: empty ids, refused by the manager.
  EXPECT_EQ(rootRef().call("connect", master, ObjectPtr(new ForeignPointer()), none), STATUS_FAILURE);
  // The master is read as usual, while the slave and the exchanger id are empty because each read
  // of the foreign node fails.
  EXPECT_EQ(log.count("Unable to register the connection (master:m, slave:,SyncExchanger Id:)"), 1u);
}

TEST_F(Translators, FindConnectionDirectionReadsOnlyTheMasterDirection) {
  // The variable starts as the opposite of the first expected result, and the second call has to
  // turn it back, so a call that wrote nothing would show. The slave's direction has no effect,
  // and "in_out" counts as OUTPUT.
  InOrOut::Type direction = InOrOut::OUTPUT;
  EXPECT_EQ(root->findConnectionDirection(String("in"), String("out"), direction), STATUS_SUCCESS);
  EXPECT_EQ(direction, InOrOut::INPUT);
  EXPECT_EQ(root->findConnectionDirection(String("in_out"), String("in"), direction), STATUS_SUCCESS);
  EXPECT_EQ(direction, InOrOut::OUTPUT);
}

}  // namespace

namespace {

TEST_F(Translators, AClocksTranslatorReadsWithoutTheItemsItsIdLacks) {
  ObjectPtr clock;
  // The id asked for has three items and names the object in the tree, but the exchanger made
  // carries the single item "__Clock__". Path and id therefore differ in the memento, and
  // "driverName" is left out.
  ASSERT_EQ(rootRef().call("createSyncExchanger", idOf({"softwareclock", "uhp", "hardsync"}), &clock), STATUS_SUCCESS);
  EXPECT_EQ(plain(read(clock, "memento")),
            (std::map<std::string, std::string>{{"path", "sync_exchanger_manager/softwareclock;uhp;hardsync/translator"},
                                                {"id", "__Clock__"},
                                                {"driverType", "__Clock__"},
                                                {"type", "driver"}}));
  // A clock offers no data point: nothing to restore without a direction.
  restore(clock, mementoOf({{"id", "tick"}}), STATUS_FAILURE);
}

}  // namespace

namespace {

TEST(TranslatorsLifetime, ExchangersAToolMadeAndNeverStartedGoWithTheManager) {
  // Exchangers of earlier tests, some of them local variables, have raised the counter already.
  gXlateDeleted = 0;
  {
    // Declared before the manager so that it outlives it; the pointers declared later in the block
    // go before both.
    Objects tree;
    SyncExchangerManager manager;
    manager.parent = &tree;
    ASSERT_EQ(manager.setName(Name("sync_exchanger_manager")), STATUS_SUCCESS);
    ExchangeTest::initializeAlone(manager);
    const ObjectRef root(*manager.mTranslator.get());
    ObjectPtr idle, started, out;
    ASSERT_EQ(root.call("createSyncExchanger", idOf({"xlatetest", "idle"}), &idle), STATUS_SUCCESS);
    ASSERT_EQ(root.call("createSyncExchanger", idOf({"xlatetest", "run"}), &started), STATUS_SUCCESS);
    XlateConfig config;
    ASSERT_EQ(root.call("initSyncExchanger", started, SerializableInstance(&config), &out), STATUS_SUCCESS);
    // Runs the pending commands, so that the started exchanger is in the manager's hands before
    // the block ends. The idle one stays with its translator.
    manager.processRTCommands();
    EXPECT_EQ(gXlateDeleted, 0);
  }
  // Each exactly once: the idle one by the translator, the started one by the manager.
  EXPECT_EQ(gXlateDeleted, 2);
}

}  // namespace

namespace {

TEST_F(Translators, ADriverInterfacePointsDirectionComesFromItsInterface) {
  const ObjectPtr translator = makeExchanger({"xlatetest", "drv"});
  // The path below names the exchanger by its id, and the manager finds it by that id once its
  // pending commands have run.
  manager.processRTCommands();
  F64 value = 0;
  exchangerOf(translator)->outputs["p"] = &value;
  // The braces hold the exchanger's id and the part after the dot is the point asked of it, here
  // "p".
  const DataPointTranslator* node = nodeOf(restore(ObjectPtr(root), mementoOf({{"path", "DriverInterface{xlatetest;drv}.p"}})));
  ASSERT_NE(node, nullptr);
  // Asked of the interface's exchanger, never of the model (whose table is empty).
  EXPECT_EQ(ExchangeTest::text(node->direction), "out");
  EXPECT_EQ(ExchangeTest::text(node->type), "acquisition source");
}

}  // namespace

namespace {

TEST(TranslatorClasses, MementoFieldsAreShadowMapsAndTheMethodsAreThere) {
  struct Case {
    const char* name;
    std::vector<const char*> fields;
    std::vector<const char*> methods;
  };
  // The manager's translator is registered without the namespace, the other two with it. Tools
  // find classes and members by these texts, so a renamed one has to change here as well.
  const Case cases[] = {
      {"SyncExchangerManagerTranslator",
       {"memento"},
       {"restoreObject", "connect", "disconnect", "createSyncExchanger", "initSyncExchanger"}},
      {"Vorn::SyncExchangerTranslator", {"memento"}, {"restoreObject"}},
      {"Vorn::DataPointTranslator", {"memento", "handlerMemento"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Descriptor* const d = Descriptors::get(String(c.name));
    // Stops the test at once, since the checks that follow use the descriptor.
    ASSERT_NE(d, nullptr);
    for (const char* name : c.fields) {
      const Field* const field = d->getField(String(name));
      ASSERT_NE(field, nullptr) << name;
      // Both properties are needed: the field is marked as a shadow, and its type is the very
      // descriptor of MementoData, compared by address.
      EXPECT_EQ(field->shadow, 1) << name;
      EXPECT_EQ(field->getType(), DescriptorHelper<MementoData>::getDescriptor()) << name;
    }
    for (const char* name : c.methods) EXPECT_NE(d->getMethod(String(name)), nullptr) << name;
    // The count must match exactly, so a method added to one of these classes has to be added to
    // the table too. For the data-point translator this checks that it has none.
    EXPECT_EQ(d->getMethods().getCount(), static_cast<Integer>(c.methods.size()));
  }
}

}  // namespace
