// The reflected methods and memento fields of the exchange core within one process: the method
// maps and signatures against the tables of reflected_methods.h, the dispatch of the typed
// callers (receiver, argument kinds and counts, statuses, by-copy handles), the memento fields
// read through the field machinery, and the exchange core's two three-argument error lines.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "exchange/exchangers/SyncExchangerConfig.h"
#include "exchange/exchangers/SyncExchangerFactory.h"
#include "framework/collections/CollectionDescriptors.h"
#include "framework/objects/Objects.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/InstanceText.h"
#include "infrastructure/CollectionTypes.h"
#include "tests/exchange/calls_model.h"
#include "tests/exchange/exchange_fixture.h"
#include "tests/exchange/reflected_methods.h"
#include "tests/runtime/scoped_env.h"
#include "tests/support/test_support.h"

namespace {

using ExchangeCalls::ArgumentRow;
using ExchangeCalls::ClassRow;
using ExchangeCalls::MethodRow;
using ExchangeTest::text;
using Vorn::MementoData;
using VornTest::LogCapture;

// An object of no class of the exchange core.
class Stranger : public Object {
 public:
  // Gives the same descriptor as the static function, so a Stranger passed as a plain Object still
  // reports this class.
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Stranger>::get("ExchangeCallsTest::Stranger", &Object::getClassDescriptor, nullptr);
  }
};

// Exchangers of the factory "callstest" serve nothing; they are made and started.
const int gCallsFactory = registerSyncExchangerFactory<ExchangeCalls::PlainExchangerFactory>("callstest");

// Copies into a std::map so that two mementos can be compared whatever order their entries are in,
// and so that the result does not change with data afterwards.
std::map<std::string, std::string> plain(const MementoData& data) {
  std::map<std::string, std::string> out;
  for (MementoData::Accessor e = data.getBegin(); e != data.getEnd(); ++e) out[text(e->index)] = text(e->value);
  return out;
}

MementoData mementoOf(const std::map<std::string, std::string>& entries) {
  MementoData data;
  for (const auto& entry : entries) data.insertItem(String(entry.first.c_str()), String(entry.second.c_str()));
  return data;
}

// Keeps the order of the parts, which matters: the first names the factory and the second becomes
// the driver name, as AnExchangerMementoHoldsWhatItsIdHas checks.
Vorn::ExchangerId idOf(std::initializer_list<const char*> items) {
  Vorn::ExchangerId id;
  for (const char* item : items) id.pushBackItem(String(item));
  return id;
}

// The arguments of a method as its signatures create them; the list owns them.
struct Created {
  // Entry i belongs to argument i of the signature. The destructor deletes whatever is in the list
  // at that time, so a test that swaps an entry or shortens the list must delete the removed
  // argument itself. Copying is forbidden because two lists would delete the same arguments.
  explicit Created(const Method& method) {
    for (Integer i = 0; i < method.getArguments().getCount(); ++i) list.pushBackItem(method.getArguments()[i]->createInstance());
  }
  ~Created() { ArgumentsInternal::deleteAll(list); }
  Created(const Created&) = delete;
  Created& operator=(const Created&) = delete;
  List<const Argument*> list;
};

int referencesOf(const ObjectPtr& pointer) { return pointer.ptrInterface->getRefCountedData()->mReferenceCount; }

// Doubles by name; every point has one element.
struct Host {
  // Ignores the direction, so "speed" exists both as input and as output. The result points at the
  // double inside the map; std::map does not move its entries, so the address holds while the
  // entry exists. An unknown name gives a default QueryResult, which the client's getDataPoint()
  // turns into a failure.
  Vorn::DataPoint::QueryResult point(const String& id, Vorn::InOrOut::Type) {
    const auto found = values.find(text(id));
    return found != values.end() ? ExchangeTest::pointOver(&found->second, 1) : Vorn::DataPoint::QueryResult();
  }
  std::map<std::string, F64> values{{"speed", 1.5}};
};

// A manager in an object tree (its translators have paths), a client of its points.
class Reflected : public ::testing::Test {
 protected:
  // The translator is fetched from the manager after initialize(), and the client is tied to the
  // manager last. translator is a plain pointer; the manager keeps the ownership. A failed ASSERT
  // here stops the test body from running.
  void SetUp() override {
    manager.parent = &tree;
    ASSERT_EQ(manager.setName(Name("sync_exchanger_manager")), STATUS_SUCCESS);
    manager.initialize(SyncExchangerManager::GetDataPointFcn(&host, &Host::point),
                       SyncExchangerManager::ConnectionRegistrationFcn(), ThreadMode(ThreadModes::NON_UHP), String());
    translator = manager.mTranslator.get();
    ASSERT_NE(translator, nullptr);
    client.initialize(&manager, nullptr);
  }
  // The developer log switch is static and some tests turn it on; resetting it here, which also
  // runs after a failed assertion, keeps it from staying on for the tests that follow.
  void TearDown() override { Log::setDeveloperLogEnabled(false); }

  // An exchanger's translator, made and started through the manager translator's methods.
  ObjectPtr startedExchanger(std::initializer_list<const char*> items) {
    // Takes two calls: createSyncExchanger yields made from the id, and initSyncExchanger takes
    // made with a configuration and yields started. EXPECT is used because ASSERT cannot return
    // from a function with a result, so after a failure the handle comes back as the calls left
    // it.
    const ObjectRef tool(*translator);
    ObjectPtr made;
    EXPECT_EQ(tool.call(String("createSyncExchanger"), idOf(items), &made), STATUS_SUCCESS);
    Vorn::SyncExchangerConfig config;
    ObjectPtr started;
    EXPECT_EQ(tool.call(String("initSyncExchanger"), made, SerializableInstance(&config), &started), STATUS_SUCCESS);
    return started;
  }

  // A node of the manager's model point "speed" and one of the exchanger's point "far".
  void restoreEnds(const ObjectPtr& exchanger, ObjectPtr& master, ObjectPtr& slave) {
    // The two ends come from different translators: the master from the manager's, by path, and
    // the slave from the exchanger's own, by id and direction. A failed ASSERT leaves this helper
    // but not the calling test, which then goes on with whatever handles it has.
    MementoData memento = mementoOf({{"path", "speed"}});
    ASSERT_EQ(ObjectRef(*translator).call(String("restoreObject"), memento, &master), STATUS_SUCCESS);
    MementoData other = mementoOf({{"id", "far"}, {"direction", "out"}});
    ASSERT_EQ((*exchanger).call(String("restoreObject"), other, &slave), STATUS_SUCCESS);
  }

  // Members are destroyed in reverse order, so client goes before manager, and manager before the
  // host whose member function it was given and the tree it has as parent.
  Objects tree;
  Host host;
  SyncExchangerManager manager;
  SyncExchangerManagerTranslator* translator = nullptr;
  SubSystemExchanger::Client client;
};

// ---- method maps ----

TEST(ReflectedMaps, EachClassHoldsItsOwnMethodsAndFieldsBoundToItsMembers) {
  // The rows of ExchangeCalls::classes() are the expected side. Looking up each listed name finds
  // missing methods, and comparing the counts finds extra ones that no row lists.
  for (const ClassRow& row : ExchangeCalls::classes()) {
    SCOPED_TRACE(row.name);
    const Descriptor* const d = Descriptors::get(String(row.name));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d, row.classDescriptor());
    ASSERT_NE(d->getSuperclass(), nullptr);
    EXPECT_EQ(text(d->getSuperclass()->getClassName()), row.superclass);
    EXPECT_EQ(d->getMethods().getCount(), static_cast<Integer>(row.methods.size()));
    for (const MethodRow& method : row.methods) {
      const Method* const found = d->getMethod(String(method.name));
      ASSERT_NE(found, nullptr) << method.name;
      // getMethod() also searches superclasses, so the parent must be checked to show that the
      // class holds this method itself.
      EXPECT_EQ(found->getParent(), d) << method.name;
      EXPECT_TRUE(method.bindsMember(*found)) << method.name << " runs another member";
    }
    EXPECT_EQ(d->getFields().getCount(), static_cast<Integer>(row.fields.size()));
    for (const ExchangeCalls::FieldRow& field : row.fields) {
      const Field* const found = d->getField(String(field.name));
      ASSERT_NE(found, nullptr) << field.name;
      EXPECT_EQ(found->shadow, 1) << field.name;
      EXPECT_EQ(text(found->getType()->getClassName()), ExchangeCalls::kMemento) << field.name;
      EXPECT_TRUE(field.bindsGetter(*found)) << field.name << " reads another member";
    }
  }
}

TEST(ReflectedMaps, AnExchangerClientFindsLinkInItsOwnDescriptorAndThePointMethodsInItsSuperclass) {
  const Descriptor* const base = SubSystemExchanger::Client::getClassDescriptor();
  for (const char* name : {"BaseLocalMemoryExchanger::ExchangerClient", "BaseSharedMemoryExchanger::ExchangerClient"}) {
    SCOPED_TRACE(name);
    const Descriptor* const d = Descriptors::get(String(name));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->getMethod(String("link"))->getParent(), d);
    for (const MethodRow& method : ExchangeCalls::classRow("SubSystemExchanger::Client").methods) {
      // getMethods() is the class's own map, so the point methods must be absent from it, while
      // getMethod() goes on to the superclass and finds them there with base as their parent.
      EXPECT_TRUE(d->getMethods().findItem(String(method.name)) == d->getMethods().getEnd()) << method.name;
      const Method* const found = d->getMethod(String(method.name));
      ASSERT_NE(found, nullptr) << method.name;
      EXPECT_EQ(found->getParent(), base) << method.name;
    }
    // The search goes up and not down: link, held by the derived clients, is not found from the
    // base.
    EXPECT_EQ(base->getMethod(String("link")), nullptr);
  }
}

// Uses a second client beside the fixture's. count starts at -1 and type empty, so the F64 and the
// 1 seen afterwards must have been written by the call, which reaches the manager that shared was
// given.
TEST_F(Reflected, APointMethodCalledOnAnExchangerClientRunsOnThatClient) {
  BaseSharedMemoryExchanger::ExchangerClient shared;
  shared.initialize(&manager, nullptr);
  Link<Descriptor> type;
  int count = -1;
  EXPECT_EQ(ObjectRef(shared).call(String("getDataPoint"), String("speed"), 0, &type, &count), STATUS_SUCCESS);
  EXPECT_EQ(type.get(), DescriptorHelper<F64>::getDescriptor());
  EXPECT_EQ(count, 1);
}

// The method is taken from the manager translator's descriptor and called directly. A call by name
// would look it up on the receiver and find the exchanger translator's own restoreObject, and the
// mismatch of receiver and method would not arise.
TEST_F(Reflected, TheManagerTranslatorsRestoreOnAnExchangerTranslatorGivesMinusOneAndRunsNothing) {
  const ObjectPtr exchanger = startedExchanger({"callstest", "restore"});
  const Object* const owner = exchanger.ptrInterface->getLocalReference();
  ASSERT_NE(owner, nullptr);
  const Method* const restore = SyncExchangerManagerTranslator::getClassDescriptor()->getMethod(String("restoreObject"));
  ASSERT_NE(restore, nullptr);
  MementoData memento = mementoOf({{"path", "speed"}, {"direction", "in"}});
  ObjectPtr out(translator);  // the exchanger translator's own restore would empty it
  // These arguments live on the stack and the list only borrows them, so this is a plain List and
  // not a Created, whose destructor would delete them.
  TypedArgumentValue<MementoData> given(&memento);
  TypedArgumentPointer<ObjectPtr> result(&out);
  List<const Argument*> arguments;
  arguments.pushBackItem(&given);
  arguments.pushBackItem(&result);
  EXPECT_EQ(restore->call(owner, arguments), STATUS_FAILURE);
  EXPECT_EQ(out.ptrInterface->getLocalReference(), translator);
  // The refused call left no child behind. The static_cast has no check of its own; it relies on
  // startedExchanger() returning an exchanger translator.
  EXPECT_EQ(static_cast<const Vorn::SyncExchangerTranslator*>(owner)->children.data.list.getCount(), 0);
  // Its own method of that name runs on it.
  EXPECT_EQ(owner->getDescriptor()->getMethod(String("restoreObject"))->call(owner, arguments), STATUS_SUCCESS);
  EXPECT_TRUE(out);
  EXPECT_NE(out.ptrInterface->getLocalReference(), translator);
}

// ---- signatures ----

TEST(ReflectedSignatures, EachCreatedArgumentHasItsKindTypeAndInitialValue) {
  for (const ClassRow& row : ExchangeCalls::classes()) {
    for (const MethodRow& method : row.methods) {
      SCOPED_TRACE(std::string(row.name) + " " + method.name);
      const Method* const found = row.classDescriptor()->getMethod(String(method.name));
      ASSERT_NE(found, nullptr);
      ASSERT_EQ(found->getArguments().getCount(), static_cast<Integer>(method.arguments.size()));
      Created created(*found);
      for (size_t i = 0; i < method.arguments.size(); ++i) {
        const ArgumentRow& expected = method.arguments[i];
        const Argument& argument = *created.list[static_cast<Integer>(i)];
        EXPECT_EQ(argument.isValue(), expected.value) << "argument " << i;
        ASSERT_NE(argument.getType(), nullptr) << "argument " << i;
        EXPECT_EQ(text(argument.getType()->getClassName()), expected.type) << "argument " << i;
        // The name is the registered one: another process finds the same type by it.
        EXPECT_EQ(Descriptors::get(String(expected.type)), argument.getType()) << "argument " << i;
        // A serialize() that writes nothing would leave this text and fail the comparison below.
        // Rows whose initial is null have no text to compare and skip it.
        String initial("not yet");
        argument.serialize(false, initial);
        if (expected.initial != nullptr) {
          EXPECT_EQ(text(initial), expected.initial) << "argument " << i;
        }
        String request;
        // With true the argument gives the text it sends in a request. An output has nothing to
        // send and gives the placeholder "__output__" in its place, while with false it gives its
        // present value.
        argument.serialize(true, request);
        if (!expected.value) {
          EXPECT_EQ(text(request), "__output__") << "argument " << i;
        }
      }
    }
  }
}

TEST(ReflectedSignatures, InstancedArgumentsStartEmptyAndOutputsIgnoreTheirText) {
  const Descriptor* const manager = SyncExchangerManager::getClassDescriptor();
  const Descriptor* const tool = SyncExchangerManagerTranslator::getClassDescriptor();
  const Descriptor* const client = SubSystemExchanger::Client::getClassDescriptor();
  {
    Created mode(*manager->getMethod(String("getCurrentThreadMode")));
    EXPECT_EQ(*static_cast<const ThreadModes*>(mode.list[0]->getData()), ThreadModes::UNKNOWN);
    // An output accepts a text and reports success but drops it: after "UHP" the value is still
    // UNKNOWN. The started handle, the type link and the count below are tested the same way.
    EXPECT_EQ(mode.list[0]->unserialize(String("UHP")), STATUS_SUCCESS);
    EXPECT_EQ(*static_cast<const ThreadModes*>(mode.list[0]->getData()), ThreadModes::UNKNOWN);
  }
  {
    Created init(*tool->getMethod(String("initSyncExchanger")));
    EXPECT_FALSE(*static_cast<const ObjectPtr*>(init.list[0]->getData()));
    EXPECT_EQ(static_cast<const SerializableInstance*>(init.list[1]->getData())->object, nullptr);
    // A configuration that holds no object travels as the serializer's text of an empty value,
    // which reads back as none.
    SerializableInstance none;
    String sent;
    TypedArgumentValue<SerializableInstance>(&none).serialize(true, sent);
    EXPECT_FALSE(sent.isEmpty());
    EXPECT_EQ(init.list[1]->unserialize(sent), STATUS_SUCCESS);
    EXPECT_EQ(static_cast<const SerializableInstance*>(init.list[1]->getData())->object, nullptr);
    EXPECT_EQ(init.list[2]->unserialize(String("sync_exchanger_manager")), STATUS_SUCCESS);
    EXPECT_FALSE(*static_cast<const ObjectPtr*>(init.list[2]->getData()));
  }
  {
    Created connect(*tool->getMethod(String("connect")));
    EXPECT_FALSE(*static_cast<const ObjectPtr*>(connect.list[0]->getData()));
    EXPECT_FALSE(*static_cast<const ObjectPtr*>(connect.list[1]->getData()));
    EXPECT_EQ(static_cast<const MementoData*>(connect.list[2]->getData())->getCount(), 0);
  }
  {
    Created point(*client->getMethod(String("getDataPoint")));
    EXPECT_EQ(static_cast<const String*>(point.list[0]->getData())->getCount(), 0);
    EXPECT_EQ(*static_cast<const int*>(point.list[1]->getData()), 0);
    EXPECT_EQ(static_cast<const Link<Descriptor>*>(point.list[2]->getData())->get(), nullptr);
    EXPECT_EQ(point.list[2]->unserialize(String("F64")), STATUS_SUCCESS);
    EXPECT_EQ(static_cast<const Link<Descriptor>*>(point.list[2]->getData())->get(), nullptr);
    EXPECT_EQ(point.list[3]->unserialize(String("12")), STATUS_SUCCESS);
    EXPECT_EQ(*static_cast<const int*>(point.list[3]->getData()), 0);
  }
}

TEST(ReflectedSignatures, TheLinkThatReceivesAPointsTypeIsALinkToDescriptors) {
  const auto* const link = static_cast<const LinkBasedDescriptor*>(DescriptorHelper<Link<Descriptor>>::getDescriptor());
  EXPECT_TRUE(link->isLink());
  const auto child = link->getChildTypes().findItem(String("link"));
  ASSERT_TRUE(child != link->getChildTypes().getEnd());
  EXPECT_EQ(child->value.get(), Descriptor::getClassDescriptor());
  const Descriptor* const f64 = DescriptorHelper<F64>::getDescriptor();
  Link<Descriptor> source(f64);
  EXPECT_EQ(link->getReferencedItem(&source).instance, f64);
  // Into another link, into a descriptor pointer, into anything else (refused, unchanged).
  Link<Descriptor> other;
  EXPECT_EQ(link->get(Instance(&source, link), Instance(&other, link)), STATUS_SUCCESS);
  EXPECT_EQ(other.get(), f64);
  const Descriptor* pointer = nullptr;
  // The destination is passed as the address of the pointer variable, described by Descriptor's
  // class descriptor, so get() writes the pointer itself and does not touch the descriptor it
  // names.
  EXPECT_EQ(link->get(Instance(&source, link), Instance(&pointer, Descriptor::getClassDescriptor())), STATUS_SUCCESS);
  EXPECT_EQ(pointer, f64);
  I32 unrelated = 5;
  EXPECT_EQ(link->get(Instance(&source, link), Instance(&unrelated, DescriptorHelper<I32>::getDescriptor())), STATUS_FAILURE);
  EXPECT_EQ(unrelated, 5);
  Link<Descriptor> empty;
  EXPECT_EQ(link->getReferencedItem(&empty).instance, nullptr);
}

// ---- dispatch ----

TEST_F(Reflected, EveryMethodOnAReceiverOfAnotherClassGivesMinusOne) {
  // The created arguments fit each signature, so a failure can come only from the receiver: one of
  // a foreign class, then none at all.
  Stranger stranger;
  Log::setDeveloperLogEnabled(true);
  for (const ClassRow& row : ExchangeCalls::classes()) {
    for (const MethodRow& method : row.methods) {
      SCOPED_TRACE(std::string(row.name) + " " + method.name);
      const Method& found = *row.classDescriptor()->getMethod(String(method.name));
      Created created(found);
      LogCapture log;
      EXPECT_EQ(found.call(&stranger, created.list), STATUS_FAILURE);
      EXPECT_EQ(found.call(nullptr, created.list), STATUS_FAILURE);
      if (std::string(method.name) == "getDataPoint") {
        // getDataPoint is the one method here whose caller writes lines. Each of the two refused
        // calls writes this pair, so four lines are expected, with no "Execute method" among them.
        const std::vector<std::string> lines = {"TypedMethodCaller - call: Object owner casting",
                                                "TypedMethodCaller - call: Casting Failed!"};
        std::vector<std::string> expected = lines;
        expected.insert(expected.end(), lines.begin(), lines.end());
        EXPECT_EQ(log.texts(), expected);
      } else {
        EXPECT_EQ(log.count("TypedMethodCaller"), 0u);
      }
    }
  }
}

// A successful call writes two lines. The third, "Casting Failed!", belongs to the refused call,
// which EveryMethodOnAReceiverOfAnotherClassGivesMinusOne covers. The whole list is compared, so
// an additional captured line or another order would fail.
TEST_F(Reflected, GetDataPointWritesItsThreeDeveloperLinesInOrder) {
  Log::setDeveloperLogEnabled(true);
  Link<Descriptor> type;
  int count = 0;
  LogCapture log;
  EXPECT_EQ(ObjectRef(client).call(String("getDataPoint"), String("speed"), 0, &type, &count), STATUS_SUCCESS);
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"TypedMethodCaller - call: Object owner casting",
                                                   "TypedMethodCaller - call: Execute method"}));
  // The other client methods write none.
  log.clear();
  EXPECT_EQ(ObjectRef(client).call(String("validateDataPoint"), String("speed"), 0), STATUS_SUCCESS);
  EXPECT_EQ(log.count("TypedMethodCaller"), 0u);
}

TEST_F(Reflected, AShortOrWrongKindListGivesMinusOneAndRunsNothing) {
  manager.mThreadMode = ThreadMode(ThreadModes::UHP);
  Log::setDeveloperLogEnabled(true);
  const std::vector<std::pair<const Object*, std::string>> owners = {
      {&manager, "SyncExchangerManager"}, {translator, "SyncExchangerManagerTranslator"}, {&client, "SubSystemExchanger::Client"}};
  for (const auto& owner : owners) {
    for (const MethodRow& method : ExchangeCalls::classRow(owner.second).methods) {
      SCOPED_TRACE(owner.second + " " + method.name);
      const Method& found = *owner.first->getDescriptor()->getMethod(String(method.name));
      LogCapture log;
      {
        Created shorter(found);
        // The last argument is taken off. It is deleted by hand first, because once the list is
        // shorter Created no longer reaches it. This needs at least one argument in each method
        // tested.
        delete shorter.list[shorter.list.getCount() - 1];
        shorter.list.setCount(shorter.list.getCount() - 1);
        EXPECT_EQ(found.call(owner.first, shorter.list), STATUS_FAILURE);
      }
      for (size_t i = 0; i < method.arguments.size(); ++i) {
        Created wrong(found);
        // The same value through an argument of the other kind.
        void* const data = wrong.list[static_cast<Integer>(i)]->getData();
        // Wraps the same data pointer as int whatever the real type is: a value becomes a pointer
        // argument and the other way round. This relies on the call being refused by the
        // argument's kind, before the data is read.
        const Argument* const flipped = method.arguments[i].value
                                            ? static_cast<const Argument*>(new TypedArgumentPointer<int>(static_cast<int*>(data)))
                                            : static_cast<const Argument*>(new TypedArgumentValue<int>(static_cast<int*>(data)));
        const Argument* const original = wrong.list[static_cast<Integer>(i)];
        // The list now owns flipped and deletes it with wrong. original is out of the list and is
        // deleted by hand, but after the call, since flipped points at the data it handed out.
        wrong.list[static_cast<Integer>(i)] = flipped;
        EXPECT_EQ(found.call(owner.first, wrong.list), STATUS_FAILURE) << "argument " << i;
        delete original;
        Created empty(found);
        const Argument* const kept = empty.list[static_cast<Integer>(i)];
        // A null entry stands for a missing argument at position i while the count stays right.
        // kept is deleted by hand for the same reason as original.
        empty.list[static_cast<Integer>(i)] = nullptr;
        EXPECT_EQ(found.call(owner.first, empty.list), STATUS_FAILURE) << "argument " << i << " missing";
        delete kept;
      }
      // Refused before the owner is cast: no member ran, not even the cast's lines.
      EXPECT_EQ(log.count("TypedMethodCaller"), 0u);
      EXPECT_EQ(log.count("connect() called"), 0u);
    }
  }
  EXPECT_EQ(translator->children.data.list.getCount(), 0);
  EXPECT_EQ(manager.syncExchangers.getCount(), 0);
}

TEST_F(Reflected, AnExtraArgumentInTheProcessIsIgnored) {
  manager.mThreadMode = ThreadMode(ThreadModes::UHP);
  ThreadModes mode;
  EXPECT_EQ(ObjectRef(manager).call(String("getCurrentThreadMode"), &mode, String("extra")), STATUS_SUCCESS);
  EXPECT_EQ(mode, ThreadModes::UHP);
  EXPECT_EQ(ObjectRef(manager).call(String("raiseEvent"), String("Nobody"), String(), String("third")), STATUS_SUCCESS);
  int more = 0;
  // The status still comes from the member: with the same spare argument, "speed" succeeds and
  // "absent" fails.
  EXPECT_EQ(ObjectRef(client).call(String("validateDataPoint"), String("speed"), 0, &more), STATUS_SUCCESS);
  EXPECT_EQ(ObjectRef(client).call(String("validateDataPoint"), String("absent"), 0, &more), STATUS_FAILURE);
}

TEST_F(Reflected, TheMembersStatusPassesUnchanged) {
  const ObjectRef tool(*translator);
  // Holds the status of the call by name beside that of the direct call. The initialisers of a row
  // run from left to right, so the call by name comes first. Both write to the same output
  // variables, whose contents are not compared.
  struct Case {
    const char* what;
    Status byName;
    Status direct;
  };
  Link<Descriptor> type;
  int count = 0;
  String extra;
  ObjectPtr made;
  MementoData noPath = mementoOf({{"direction", "in"}});
  MementoData noPathAgain = noPath;
  ObjectPtr out;
  const Case cases[] = {
      {"known point", ObjectRef(client).call(String("getDataPoint"), String("speed"), 1, &type, &count),
       client.getDataPoint(String("speed"), 1, &type, &count)},
      {"unknown point", ObjectRef(client).call(String("getDataPoint"), String("none"), 1, &type, &count),
       client.getDataPoint(String("none"), 1, &type, &count)},
      {"direction 2", ObjectRef(client).call(String("validateDataPoint"), String("speed"), 2),
       client.validateDataPoint(String("speed"), 2)},
      {"extra data", ObjectRef(client).call(String("getSerializedExtraData"), String("none"), 0, &extra),
       client.getSerializedExtraData(String("none"), 0, &extra)},
      {"unknown factory", ObjectRef(manager).call(String("requestSyncExchanger"), idOf({"nofactory"})),
       manager.requestSyncExchanger(idOf({"nofactory"}))},
      {"create unknown", tool.call(String("createSyncExchanger"), idOf({"nofactory"}), &made),
       translator->createSyncExchanger(idOf({"nofactory"}), &made)},
      {"restore without path", tool.call(String("restoreObject"), noPath, &out), translator->restoreObject(noPathAgain, &out)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.byName, c.direct) << c.what;
  // Equal statuses alone would also pass if both sides gave one and the same status for
  // everything, so the outcome is fixed for a known point (0), an unknown point (1) and an unknown
  // factory (4).
  EXPECT_EQ(cases[0].byName, STATUS_SUCCESS);
  EXPECT_EQ(cases[1].byName, STATUS_FAILURE);
  EXPECT_EQ(cases[4].byName, STATUS_FAILURE);
}

TEST_F(Reflected, ByCopyHandlesAreReleasedAfterTheCallAndAnEmptyTextGivesANullHandle) {
  const ObjectPtr exchanger = startedExchanger({"callstest", "ends"});
  ObjectPtr master;
  ObjectPtr slave;
  restoreEnds(exchanger, master, slave);
  // The counts are taken once both ends exist, as the reference. Handles passed by value may raise
  // them during the call; afterwards they must be back to the same numbers, whatever status the
  // call returned, and so the status is dropped.
  const int masterCount = referencesOf(master);
  const int slaveCount = referencesOf(slave);
  const MementoData none;
  for (const char* name : {"connect", "disconnect"}) {
    (void)ObjectRef(*translator).call(String(name), master, slave, none);
    EXPECT_EQ(referencesOf(master), masterCount) << name;
    EXPECT_EQ(referencesOf(slave), slaveCount) << name;
  }

  // Created from the texts: an empty text is a null handle, which the member sees as such.
  Log::setDeveloperLogEnabled(true);
  const Method& connect = *translator->getDescriptor()->getMethod(String("connect"));
  Created created(connect);
  ASSERT_EQ(created.list[0]->unserialize(String()), STATUS_SUCCESS);
  EXPECT_FALSE(*static_cast<const ObjectPtr*>(created.list[0]->getData()));
  ObjectPtr& owned = *static_cast<ObjectPtr*>(created.list[1]->getData());
  owned = slave;
  const int ownedCount = referencesOf(owned);
  LogCapture log;
  // The member is entered, which the one "connect() called" line shows, and gives up over the null
  // master before it logs "Connecting". A null handle is thus an ordinary value to the dispatch,
  // not a wrong argument.
  EXPECT_EQ(connect.call(translator, created.list), STATUS_FAILURE);
  EXPECT_EQ(log.count("connect() called"), 1u);
  EXPECT_EQ(log.count("Connecting"), 0u);
  EXPECT_EQ(referencesOf(owned), ownedCount);
  // The same ends the other way round get through to the registration.
  owned = ObjectPtr();
  *static_cast<ObjectPtr*>(created.list[0]->getData()) = master;
  *static_cast<ObjectPtr*>(created.list[1]->getData()) = slave;
  log.clear();
  (void)connect.call(translator, created.list);
  EXPECT_EQ(log.count("Connecting speed to far"), 1u);
}

// ---- memento fields ----

TEST_F(Reflected, MementoFieldsAreNotSavedButReadByPath) {
  const ObjectPtr exchanger = startedExchanger({"callstest", "saved"});
  ObjectPtr node;
  MementoData memento = mementoOf({{"path", "speed"}});
  ASSERT_EQ(ObjectRef(*translator).call(String("restoreObject"), memento, &node), STATUS_SUCCESS);
  const std::vector<std::pair<const Object*, std::vector<const char*>>> objects = {
      {translator, {"memento"}},
      {exchanger.ptrInterface->getLocalReference(), {"memento"}},
      {node.ptrInterface->getLocalReference(), {"memento", "handlerMemento"}}};
  for (const auto& object : objects) {
    SCOPED_TRACE(text(object.first->getDescriptor()->getClassName()));
    String json;
    instanceToString(Instance(const_cast<Object*>(object.first), object.first->getDescriptor()), json);
    const nlohmann::json written = nlohmann::json::parse(text(json), nullptr, false);
    ASSERT_FALSE(written.is_discarded()) << text(json);
    // Without its first letter the search matches both "memento" and "handlerMemento".
    EXPECT_EQ(text(json).find("emento"), std::string::npos) << text(json);
    for (const char* field : object.second) {
      MementoData read;
      EXPECT_EQ(ObjectRef(*object.first).get(String(field), read), STATUS_SUCCESS) << field;
      EXPECT_GT(read.getCount(), 0) << field;
      // By its path in the object, as the text commands read it.
      MementoData byPath;
      EXPECT_EQ(object.first->getFieldInstance(String(field), Instance(&byPath, DescriptorHelper<MementoData>::getDescriptor())),
                STATUS_SUCCESS);
      EXPECT_EQ(plain(byPath), plain(read)) << field;
    }
  }
  MementoData handler;
  // The handler of this node is the manager translator, so the map is that translator's own
  // memento. Being an exact comparison, it needs OriginalModelFile and OriginalSubsysName to be
  // unset or empty, since either would add a key.
  ASSERT_EQ((*node).get(String("handlerMemento"), handler), STATUS_SUCCESS);
  EXPECT_EQ(plain(handler),
            (std::map<std::string, std::string>{{"path", text(translator->getName().getObjectPath())}, {"type", "model"}}));
}

TEST_F(Reflected, EachReadBuildsAFreshMapThatReplacesTheDestination) {
  ObjectPtr node;
  MementoData memento = mementoOf({{"path", "speed"}});
  ASSERT_EQ(ObjectRef(*translator).call(String("restoreObject"), memento, &node), STATUS_SUCCESS);
  // The casts give the concrete, non-const type, which is needed to change type further down.
  // Nothing checks them, so node must hold a data-point translator.
  auto* const point = const_cast<Vorn::DataPointTranslator*>(
      static_cast<const Vorn::DataPointTranslator*>(node.ptrInterface->getLocalReference()));
  MementoData direct;
  ASSERT_EQ(point->getMemento(direct), STATUS_SUCCESS);
  const std::map<std::string, std::string> expected = plain(direct);
  ASSERT_EQ(expected.count("type"), 1u);
  // Keys the destination held, one of them also a memento key, are gone.
  MementoData first = mementoOf({{"stale", "key"}, {"type", "old"}});
  ASSERT_EQ((*node).get(String("memento"), first), STATUS_SUCCESS);
  EXPECT_EQ(plain(first), expected);
  // The field is changed between two reads: second sees "changed", so nothing is kept from the
  // first read, and first still equals expected, so it is a copy and not a view of the node.
  point->type = "changed";
  MementoData second;
  ASSERT_EQ((*node).get(String("memento"), second), STATUS_SUCCESS);
  EXPECT_EQ(plain(second).at("type"), "changed");
  EXPECT_EQ(plain(first), expected);
}

TEST_F(Reflected, AnExchangerTranslatorWithoutExchangerLeavesTheDestinationAsItWas) {
  // Constructed directly and not initialised, so it has no exchanger to describe. The read fails,
  // and unlike a successful one it must not clear the destination first.
  Vorn::SyncExchangerTranslator alone;
  MementoData destination = mementoOf({{"keep", "me"}});
  EXPECT_EQ(ObjectRef(alone).get(String("memento"), destination), STATUS_FAILURE);
  EXPECT_EQ(plain(destination), (std::map<std::string, std::string>{{"keep", "me"}}));
  // A data-point translator without a handler: the same for "handlerMemento".
  Vorn::DataPointTranslator orphan(String("p"), ObjectPtr(), String("in"));
  EXPECT_EQ(ObjectRef(orphan).get(String("handlerMemento"), destination), STATUS_FAILURE);
  EXPECT_EQ(plain(destination), (std::map<std::string, std::string>{{"keep", "me"}}));
}

TEST_F(Reflected, AnExchangerMementoHoldsWhatItsIdHas) {
  struct Case {
    std::initializer_list<const char*> id;
    std::map<std::string, std::string> keys;  // besides "path" and "type"
  };
  // The whole id is joined with ";", the first part is also driverType and the second driverName.
  // With one part driverName is missing rather than empty, and a third part such as "x" shows up
  // in id alone.
  const Case cases[] = {
      {{"callstest"}, {{"id", "callstest"}, {"driverType", "callstest"}}},
      {{"callstest", "two"}, {{"id", "callstest;two"}, {"driverType", "callstest"}, {"driverName", "two"}}},
      {{"callstest", "three", "x"},
       {{"id", "callstest;three;x"}, {"driverType", "callstest"}, {"driverName", "three"}}},
  };
  for (const Case& c : cases) {
    const ObjectPtr exchanger = startedExchanger(c.id);
    ASSERT_TRUE(exchanger);
    MementoData read;
    ASSERT_EQ((*exchanger).get(String("memento"), read), STATUS_SUCCESS);
    std::map<std::string, std::string> keys = plain(read);
    // type and path are checked by themselves, since path depends on the object tree, and then
    // removed so that the last comparison is exact and catches unexpected keys.
    EXPECT_EQ(keys.at("type"), "driver");
    EXPECT_EQ(keys.at("path"), text(exchanger.ptrInterface->getLocalReference()->getName().getObjectPath()));
    keys.erase("type");
    keys.erase("path");
    EXPECT_EQ(keys, c.keys);
  }
}

TEST_F(Reflected, TheManagerMementoHasFileAndSubsystemOnlyFromSetNonEmptyVariables) {
  struct Case {
    // nullopt unsets the variable and an empty string sets it to nothing; neither may produce a
    // key.
    std::optional<std::string> file;
    std::optional<std::string> subsystem;
    std::map<std::string, std::string> keys;  // besides "path" and "type"
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, {}},
      {std::string(), std::string(), {}},
      {std::string("model.mdl"), std::nullopt, {{"file", "model.mdl"}}},
      {std::nullopt, std::string("SM_a"), {{"subsystem", "SM_a"}}},
      {std::string(), std::string("SM_b"), {{"subsystem", "SM_b"}}},
      {std::string("m.mdl"), std::string(), {{"file", "m.mdl"}}},
  };
  for (const Case& c : cases) {
    ScopedEnv environment;
    for (const auto& [name, value] : {std::pair{"OriginalModelFile", c.file}, std::pair{"OriginalSubsysName", c.subsystem}}) {
      if (value) {
        environment.set(name, *value);
      } else {
        environment.unset(name);
      }
    }
    MementoData read;
    // The same translator gives a different memento from case to case, so the variables are read
    // when the memento is built and not when the manager is initialised.
    ASSERT_EQ(ObjectRef(*translator).get(String("memento"), read), STATUS_SUCCESS);
    std::map<std::string, std::string> keys = plain(read);
    EXPECT_EQ(keys.at("type"), "model");
    EXPECT_EQ(keys.at("path"), text(translator->getName().getObjectPath()));
    keys.erase("type");
    keys.erase("path");
    EXPECT_EQ(keys, c.keys) << c.file.value_or("(unset)") << " " << c.subsystem.value_or("(unset)");
  }
}

// ---- the two error lines ----

// The lines routed to a target that takes only one level.
class LevelTarget {
 public:
  // The delegates hold this, so the object must stay where it is, hence no copying. The name is
  // unique because two targets are active at once in the test below. level may be several levels
  // joined with |. EXPECT is used because ASSERT cannot return from a constructor.
  explicit LevelTarget(int level) : mName(VornTest::uniqueName("calls_level_").c_str()) {
    EXPECT_EQ(Log::delegateRegister(mName, Log::WriteDelegate(this, &LevelTarget::write),
                                    Log::DateDelegate(this, &LevelTarget::date), Log::FlushDelegate(this, &LevelTarget::flush)),
              STATUS_SUCCESS);
    Log::enable(mName, String("*"), level);
  }
  // Switches off all four levels used in this test, whichever were enabled, so that no more lines
  // are routed to an object that is about to vanish.
  ~LevelTarget() { Log::disable(mName, String("*"), Log::PLAIN | Log::INFORMATION | Log::WARNING | Log::ERROR); }
  LevelTarget(const LevelTarget&) = delete;
  LevelTarget& operator=(const LevelTarget&) = delete;

  std::vector<std::pair<int, std::string>> lines;

 private:
  Status write(int level, unsigned int, const String& line) {
    lines.emplace_back(level, text(line));
    return STATUS_SUCCESS;
  }
  Status date(int, unsigned int) { return STATUS_SUCCESS; }
  Status flush() { return STATUS_SUCCESS; }
  String mName;
};

// The level must be equal but the text only contained, so anything the log puts around the message
// does not matter. The search covers all lines collected so far.
bool hasLine(const std::vector<std::pair<int, std::string>>& lines, int level, const std::string& line) {
  for (const auto& entry : lines) {
    if (entry.first == level && entry.second.find(line) != std::string::npos) return true;
  }
  return false;
}

TEST_F(Reflected, TheTwoErrorLinesCarryTheirThreeArgumentsAtLevelEight) {
  const ObjectPtr exchanger = startedExchanger({"callstest", "logs"});
  // Made after the exchanger has started, so the lines of starting it are not collected. The two
  // targets split the levels between them, which lets the test check both where a line arrives and
  // where it does not.
  LevelTarget errors(Log::ERROR);
  LevelTarget others(Log::PLAIN | Log::INFORMATION | Log::WARNING);
  // A point of neither side: the manager names it, its direction and where it looked.
  EXPECT_EQ(manager.registerConnection(String("nowhere[0]"), idOf({"callstest", "logs"}), String("far"), Vorn::InOrOut::OUTPUT),
            STATUS_FAILURE);
  const std::string notFound = "SyncExchangerManager : Could not find datapoint nowhere[0] (OUTPUT) in nowhere";
  EXPECT_TRUE(hasLine(errors.lines, Log::ERROR, notFound));
  EXPECT_FALSE(hasLine(others.lines, Log::WARNING, notFound));
  // The same single call reports the other end too, with the direction turned round: a connection
  // registered as OUTPUT looks for far as INPUT.
  EXPECT_TRUE(hasLine(errors.lines, Log::ERROR,
                      "SyncExchangerManager : Could not find datapoint far (INPUT) in callstest"));

  // A registration refused through the translator: both ends and the exchanger's id.
  ObjectPtr master;
  ObjectPtr slave;
  restoreEnds(exchanger, master, slave);
  // The slaveIdx text is appended to the slave's name, far and [1] giving far[1], while the master
  // stays speed as no index is given for it. The id is written joined with ";", as callstest;logs.
  EXPECT_EQ(ObjectRef(*translator).call(String("connect"), master, slave, mementoOf({{"slaveIdx", "[1]"}})), STATUS_FAILURE);
  const std::string refused = "Unable to register the connection (master:speed, slave:far[1],SyncExchanger Id:callstest;logs)";
  EXPECT_TRUE(hasLine(errors.lines, Log::ERROR, refused));
  EXPECT_FALSE(hasLine(others.lines, Log::INFORMATION, refused));
}

}  // namespace
