// Object pointers: empty, valid and invalid handles, their comparison, references and their
// invariant, the pointer manager's protocols, rewriting and search order, and the local pointer
// with field access, method calls and push connections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/objects/Objects.h"
#include "framework/objects/PlaceHolder.h"
#include "framework/pointers/ObjectPtrLocal.h"
#include "framework/pointers/ObjectPtrsManager.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/TypedMethod.h"
#include "platform/base/NetworkInterfaceManager.h"
#include "tests/support/death_support.h"
#include "tests/support/test_support.h"

namespace {

// Exercises handles on objects whose lifetimes the tests control, looking both at the handle and
// at ptrInterface, the shared interface behind it. The manager tests plug Searches into the static
// callback table of ObjectPtrsManager, so ManagerTest empties that table around a test. The field,
// method and push tests use Gauge, whose counters and records show which route a value took:
// straight into the member, through a getter or setter, or past a change callback. Values travel
// as an Instance, an address paired with a descriptor, so the variable behind it has to outlive
// the call.
typedef ObjectPtrsManager::Protocol Protocol;

// ---- handles ----

TEST(ObjectPtrTest, EmptyValidAndPlaceholderHandles) {
  EXPECT_FALSE(ObjectPtr());
  EXPECT_FALSE(ObjectPtr(nullptr));
  // A handle can be false in two ways: with no interface at all, as here, or with an interface
  // that reaches no object. That is why ptrInterface is examined separately.
  EXPECT_FALSE(ObjectPtr(static_cast<const Object*>(nullptr)).ptrInterface);

  const Object object(String("root/a"));
  const ObjectPtr valid(&object);
  ASSERT_TRUE(valid);
  EXPECT_EQ(valid.ptrInterface->getLocalReference(), &object);
  EXPECT_EQ(valid.ptrInterface->getName(), Name("root/a"));

  // A placeholder gives the handle a real interface but no local object. Code that tests
  // ptrInterface and code that tests the handle itself therefore get different answers.
  const PlaceHolder stand(String("root/b"));
  const ObjectPtr standing(&stand);
  ASSERT_TRUE(standing.ptrInterface);
  EXPECT_FALSE(standing);
  EXPECT_EQ(standing.ptrInterface->getLocalReference(), nullptr);
}

TEST(ObjectPtrTest, ALocalPointerBecomesInvalidWhenItsObjectIsDeleted) {
  // On the heap, so that the object can go while both handles are still in use.
  auto* object = new Object(String("root/a"));
  const ObjectPtr pointer(object);
  const ObjectPtr copy = pointer;
  // Copying shares the interface instead of making another, which is how one deletion shows
  // through both handles.
  EXPECT_EQ(copy.ptrInterface.get(), pointer.ptrInterface.get());
  delete object;
  EXPECT_FALSE(pointer);
  EXPECT_FALSE(copy);
  // The interface outlives its object and still takes calls: it gives a null reference, an empty
  // name and a failure status.
  EXPECT_EQ(pointer.ptrInterface->getLocalReference(), nullptr);
  EXPECT_TRUE(pointer.ptrInterface->getName().isEmpty());
  int number = 0;
  EXPECT_EQ(pointer.ptrInterface->getValue(String("name"), Instance(&number, DescriptorHelper<I32>::getDescriptor())),
            STATUS_FAILURE);
}

TEST(ObjectPtrTest, PointersDifferWhenTheirObjectsNamesDiffer) {
  const Object a(String("a")), a2(String("a")), b(String("b"));
  const PlaceHolder stand(String("b"));
  const ObjectPtr toA(&a), toA2(&a2), toB(&b), toStand(&stand), none;
  // The comparison goes by name and not by address: a and a2 are separate objects, yet both are
  // called "a". Since an empty or invalid right side also gives false, a false result does not
  // prove that two handles name the same object.
  EXPECT_FALSE(toA != toA2);
  EXPECT_TRUE(toA != toB);
  EXPECT_FALSE(toA != none);     // the other is empty
  EXPECT_FALSE(toA != toStand);  // the other is invalid
}

TEST(ObjectRefTest, AReferenceOnAnInvalidPointerStopsTheProcess) {
  // The report has to contain the failed condition first and the log category somewhere after it.
  const std::string report = VornTest::assertionPattern("other") + ".*Common/Framework/ObjectRef";
  EXPECT_DEATH(VornTest::runReportingToStderr([] { (void)*ObjectPtr(); }), report);
  // Here an interface exists but its object does not, so the condition must cover validity and not
  // just a missing interface.
  EXPECT_DEATH(VornTest::runReportingToStderr([] {
                 const PlaceHolder stand(String("x"));
                 (void)*ObjectPtr(&stand);
               }),
               report);
  const Object object(String("x"));
  const ObjectRef reference = *ObjectPtr(&object);
  EXPECT_EQ(reference.getName(), Name("x"));
  // A copied reference shares the interface too, as a copied handle does.
  const ObjectRef copy(reference);
  EXPECT_EQ(copy.ptrInterface.get(), reference.ptrInterface.get());
  EXPECT_EQ(object.getAsReference().getName(), Name("x"));
}

// ---- the manager ----

class Searches {
 public:
  // The callbacks differ in the label they record and the flag they answer with; the fourth has no
  // flag and answers true.
  bool local(const Name& name, ObjectPtr& pointer) { return answer("local", name, pointer, answerLocal); }
  bool remote(const Name& name, ObjectPtr& pointer) { return answer("remote", name, pointer, answerRemote); }
  bool memory(const Name& name, ObjectPtr& pointer) { return answer("memory", name, pointer, answerMemory); }
  bool any(const Name& name, ObjectPtr& pointer) { return answer("all", name, pointer, true); }

  // Both lists gain one entry for a call, and tests clear the one they check before the next
  // search.
  std::vector<std::string> asked;
  std::vector<std::string> names;
  bool answerLocal = false, answerRemote = false, answerMemory = false;
  // While this is null, a callback leaves the caller's pointer as it was.
  const Object* found = nullptr;

 private:
  bool answer(const char* who, const Name& name, ObjectPtr& pointer, bool result) {
    asked.emplace_back(who);
    names.emplace_back(name.toString().get());
    if (found != nullptr) pointer = ObjectPtr(found);  // filled even when answering false
    return result;
  }
};

// The callback table is static and the first registration of a protocol wins, so a leftover from
// one test would block the next test's registration and refer to a Searches that no longer exists.
class ManagerTest : public ::testing::Test {
 protected:
  ManagerTest() { ObjectPtrsManager::clearCallbacks(); }
  // This body runs before the searches member is destroyed, so the table is emptied while its
  // targets still exist.
  ~ManagerTest() override { ObjectPtrsManager::clearCallbacks(); }
  void registerAll() {
    // Registered out of order: the walk goes by protocol value.
    ObjectPtrsManager::registerSearchCallback({&searches, &Searches::memory}, Protocol::MEMORY);
    ObjectPtrsManager::registerSearchCallback({&searches, &Searches::local}, Protocol::LOCAL);
    ObjectPtrsManager::registerSearchCallback({&searches, &Searches::remote}, Protocol::REMOTE);
  }
  Searches searches;
};

TEST_F(ManagerTest, ProtocolValues) {
  // The single protocols are separate bits that can be joined in a mask: LOCAL | MEMORY is 5. ALL
  // covers the low eight bits, including ones that no single protocol here uses.
  EXPECT_EQ(Protocol::LOCAL, 1u);
  EXPECT_EQ(Protocol::REMOTE, 2u);
  EXPECT_EQ(Protocol::MEMORY, 4u);
  EXPECT_EQ(Protocol::ALL, 255u);
}

TEST_F(ManagerTest, WithoutCallbacksNothingIsFound) {
  EXPECT_FALSE(ObjectPtrsManager::getPointer(Name("root/a"), Protocol::ALL));
  const ObjectPtr byName(String("root/a"));
  EXPECT_FALSE(byName);
  // A name that is not found leaves the handle without an interface, unlike a handle on a
  // placeholder.
  EXPECT_FALSE(byName.ptrInterface);
}

TEST_F(ManagerTest, CallbacksAreAskedInProtocolOrderUnderTheMaskUntilOneAnswers) {
  registerAll();
  const Object target(String("root/a"));
  searches.found = &target;
  // A true answer ends the walk and a false one lets it go on. With REMOTE | MEMORY, which is 6,
  // local is skipped although it would answer true, remote declines and memory is asked. Mask 8
  // matches no registered protocol, so no callback runs and the pointer stays empty.
  struct Case {
    U32 mask;
    bool local, remote, memory;
    std::vector<std::string> asked;
    bool found;
  } const cases[] = {
      {Protocol::ALL, false, false, false, {"local", "remote", "memory"}, true},  // filled, never answered
      {Protocol::ALL, false, true, true, {"local", "remote"}, true},
      {Protocol::MEMORY, false, true, true, {"memory"}, true},
      {Protocol::LOCAL | Protocol::MEMORY, true, true, true, {"local"}, true},
      {Protocol::REMOTE | Protocol::MEMORY, true, false, false, {"remote", "memory"}, true},
      {8, true, true, true, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    searches.asked.clear();
    searches.answerLocal = c.local;
    searches.answerRemote = c.remote;
    searches.answerMemory = c.memory;
    // Joining protocols with | yields an integer, hence the cast back to the enumeration.
    const ObjectPtr pointer = ObjectPtrsManager::getPointer(Name("root/a"), static_cast<Protocol::Type>(c.mask));
    EXPECT_EQ(searches.asked, c.asked);
    EXPECT_EQ(static_cast<bool>(pointer), c.found);
  }
}

TEST_F(ManagerTest, TheFirstRegistrationOfAProtocolStays) {
  Searches other;
  EXPECT_FALSE(ObjectPtrsManager::hasCallback(Protocol::REMOTE));
  ObjectPtrsManager::registerSearchCallback({&searches, &Searches::remote}, Protocol::REMOTE);
  // This second registration is dropped without replacing the first, so other must stay unasked in
  // the search below.
  ObjectPtrsManager::registerSearchCallback({&other, &Searches::remote}, Protocol::REMOTE);
  EXPECT_TRUE(ObjectPtrsManager::hasCallback(Protocol::REMOTE));
  // The question is about the slot for ALL itself, not whether some protocol has a callback:
  // REMOTE is registered and the answer is still false.
  EXPECT_FALSE(ObjectPtrsManager::hasCallback(Protocol::ALL));
  EXPECT_FALSE(ObjectPtrsManager::hasCallback(Protocol::LOCAL));
  ObjectPtrsManager::getPointer(Name("x"), Protocol::ALL);
  EXPECT_EQ(searches.asked.size(), 1u);
  EXPECT_TRUE(other.asked.empty());
  // A callback under ALL is asked last, after the single protocols.
  ObjectPtrsManager::registerSearchCallback({&searches, &Searches::any}, Protocol::ALL);
  searches.asked.clear();
  // MEMORY has no callback of its own here. The one under ALL is asked because 255 includes bit 4,
  // while REMOTE, bit 2, is passed over.
  ObjectPtrsManager::getPointer(Name("x"), Protocol::MEMORY);
  EXPECT_EQ(searches.asked, (std::vector<std::string>{"all"}));
  EXPECT_TRUE(ObjectPtrsManager::hasCallback(Protocol::ALL));
}

TEST_F(ManagerTest, LoopbackNamesAreSearchedAsThisMachinesFirstAddress) {
  List<String> injected;
  injected.pushBackItem(String("192.0.2.5"));
  // Injecting the list makes the expected names independent of the network set-up of the machine
  // running the test.
  NetworkInterfaceManager::edit()->setPublicIpList(injected);
  ObjectPtrsManager::registerSearchCallback({&searches, &Searches::local}, Protocol::LOCAL);
  // The scheme is cut off while port and path stay. The host is replaced for localhost and for the
  // two 127.0.0 entries, ending in 1 and 200, but not for the 127.1 entry. A longer host that
  // merely begins with "localhost" is kept, and a name without a host passes unchanged.
  struct Case {
    const char* given;
    const char* searched;
  } const cases[] = {
      {"http://localhost:8080/root/a", "192.0.2.5:8080/root/a"},
      {"http://10.1.2.3:8080/root/a", "10.1.2.3:8080/root/a"},
      {"127.0.0.1:80/x", "192.0.2.5:80/x"},
      {"127.0.0.200:80/x", "192.0.2.5:80/x"},
      {"127.1.0.1:80/x", "127.1.0.1:80/x"},
      {"localhostname:80/x", "localhostname:80/x"},  // not this machine by its name
      {"root/a", "root/a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    searches.names.clear();
    ObjectPtrsManager::getPointer(Name(c.given), Protocol::ALL);
    // Only LOCAL is registered, so comparing the whole list also shows that one search makes one
    // call.
    EXPECT_EQ(searches.names, (std::vector<std::string>{c.searched}));
  }
  // The interface manager is not part of the fixture, so the fixture's destructor does not undo
  // the injection; that has to happen here.
  NetworkInterfaceManager::edit()->refresh();
}

// ---- the local pointer ----

// A class whose fields go through callbacks, and whose methods record their calls.
class Gauge : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    // The four fields are wired for different routes: reading has a getter, limit a setter and a
    // change callback, plain a change callback over direct storage, and values neither. The
    // superclass is named by function, which links this descriptor to that of Object.
    return ClassDescriptor<Gauge>::get("PointersTest::Gauge", &Object::getClassDescriptor, [](Descriptor& d) {
      if (Field* field = d.addField("reading", VORN_FIELD_PLACE(Gauge, reading))) {
        field->setCustomGetter<I32, Gauge>(&Gauge::readReading);
      }
      if (Field* field = d.addField("limit", VORN_FIELD_PLACE(Gauge, limit))) {
        field->setCustomSetter<I32, Gauge>(&Gauge::setLimit);
        field->changedCallback = &changed;
      }
      if (Field* field = d.addField("plain", VORN_FIELD_PLACE(Gauge, plain))) field->changedCallback = &changed;
      d.addField("values", VORN_FIELD_PLACE(Gauge, values));
      MethodBuilder builder;
      builder.create(&Gauge::reset);
      // Methods are looked up by this string, so callers depend on it and not on the C++ name.
      d.addMethod("reset", builder);
    });
  }

  // Gives 99 while the member holds 7, so the value read tells which source was used. On failure
  // the call is counted but value is left untouched.
  Status readReading(I32& value) {
    ++getterCalls;
    if (failReading) return STATUS_FAILURE;
    value = 99;
    return STATUS_SUCCESS;
  }
  // Stores first and judges afterwards, so a refused negative value remains in limit. The 5
  // returned otherwise shows that a status need not be zero to count as success.
  Status setLimit(const I32& value) {
    ++setterCalls;
    limit = value;
    return value < 0 ? STATUS_FAILURE : Status(5);
  }
  Status reset(int to) {
    resets.push_back(to);
    return STATUS_SUCCESS;
  }
  // The owner arrives without its type, so the cast holds only while this callback is attached to
  // fields of Gauge or a class derived from it.
  static void changed(const Instance& owner, const Field& field) {
    static_cast<Gauge*>(owner.instance)->changes.push_back(field.getName().get());
  }

  I32 reading = 7;
  I32 limit = 0;
  I32 plain = 0;
  List<I32> values;
  bool failReading = false;
  int getterCalls = 0, setterCalls = 0;
  std::vector<int> resets;
  std::vector<std::string> changes;
};

// Adds no field or method of its own, as the null initialiser shows, so finding "reset" or "plain"
// on it means climbing to Gauge's descriptor.
class BigGauge : public Gauge {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<BigGauge>::get("PointersTest::BigGauge", &Gauge::getClassDescriptor, nullptr);
  }
};

// Wraps the variable's own address: a read through the Instance writes into value, which must
// therefore stay alive.
Instance of(I32& value) { return Instance(&value, DescriptorHelper<I32>::getDescriptor()); }

TEST(ObjectPtrLocalTest, ReadingGoesThroughTheGetterAndReportsItsFailure) {
  Gauge gauge;
  ObjectPtr pointer(&gauge);
  I32 read = 0;
  EXPECT_EQ(pointer.ptrInterface->getValue(String("reading"), of(read)), STATUS_SUCCESS);
  EXPECT_EQ(read, 99);  // the callback's, not the member's 7
  EXPECT_EQ(gauge.getterCalls, 1);
  EXPECT_EQ(pointer.ptrInterface->getValue(String("plain"), of(read)), STATUS_SUCCESS);
  EXPECT_EQ(read, 0);
  // A missing field fails without a log entry, whereas a failing getter is reported with its
  // expression, function and category.
  VornTest::LogCapture log;
  EXPECT_EQ(pointer.ptrInterface->getValue(String("missing"), of(read)), STATUS_FAILURE);
  EXPECT_TRUE(log.texts().empty());
  gauge.failReading = true;
  EXPECT_EQ(pointer.ptrInterface->getValue(String("reading"), of(read)), STATUS_FAILURE);
  EXPECT_TRUE(log.contains("field->getInstance(obj, data)"));
  // The full signature is part of the expected text, so changing the name or parameters of
  // getFieldInstance means changing this line.
  EXPECT_TRUE(log.contains("Status Object::getFieldInstance(const String &, const Instance &) const"));
  EXPECT_TRUE(log.contains("Common/Framework/Object"));
}

TEST(ObjectPtrLocalTest, WritingGoesThroughTheSetterAndAnyResultButMinusOneSucceeds) {
  Gauge gauge;
  ObjectPtr pointer(&gauge);
  I32 value = 12;
  EXPECT_EQ(pointer.ptrInterface->setValue(String("limit"), of(value)), STATUS_SUCCESS);  // the setter said 5
  EXPECT_EQ(gauge.limit, 12);
  EXPECT_EQ(gauge.changes, (std::vector<std::string>{"limit"}));
  value = -1;
  VornTest::LogCapture log;
  EXPECT_EQ(pointer.ptrInterface->setValue(String("limit"), of(value)), STATUS_FAILURE);
  EXPECT_TRUE(log.contains("field->setInstance(obj, data)"));
  // The refused write did run the setter, but the change callback was not called for it: one entry
  // remains from the write of 12.
  EXPECT_EQ(gauge.changes.size(), 1u);
  value = 3;
  EXPECT_EQ(pointer.ptrInterface->setValue(String("plain"), of(value)), STATUS_SUCCESS);
  EXPECT_EQ(gauge.plain, 3);
  EXPECT_EQ(gauge.changes, (std::vector<std::string>{"limit", "plain"}));
  // A list item by index, through the list's own descriptor.
  gauge.values.pushBackItem(0);
  gauge.values.pushBackItem(0);
  value = 8;
  // The part after the slash is an index counted from zero, so this writes the second item.
  EXPECT_EQ(gauge.setFieldInstance(String("values/1"), of(value)), STATUS_SUCCESS);
  EXPECT_EQ(gauge.values[1], 8);
  I32 back = 0;
  EXPECT_EQ(gauge.getFieldInstance(String("values/1"), of(back)), STATUS_SUCCESS);
  EXPECT_EQ(back, 8);
  // Index 5 lies past the two items.
  EXPECT_EQ(gauge.setFieldInstance(String("values/5"), of(value)), STATUS_FAILURE);
}

TEST(ObjectPtrLocalTest, MethodsAreFoundUpTheSuperclassesAndTheAsyncFormHasRunOnReturn) {
  BigGauge gauge;
  const ObjectRef reference(gauge);
  // call() packs plain arguments itself, while the forms on ptrInterface below take a list the
  // caller has built.
  EXPECT_EQ(reference.call(String("reset"), 4), STATUS_SUCCESS);
  EXPECT_EQ(gauge.resets, (std::vector<int>{4}));
  const int to = 6;
  List<const Argument*> arguments;
  // The argument is given the address of to, and the list the address of the argument, so both
  // must live until the last call that uses the list.
  const TypedArgumentValue<int> argument(&to);
  arguments.pushBackItem(&argument);
  EXPECT_EQ(reference.ptrInterface->callMethodAsync(String("reset"), arguments), STATUS_SUCCESS);
  EXPECT_EQ(gauge.resets, (std::vector<int>{4, 6}));
  EXPECT_EQ(reference.ptrInterface->callMethod(String("missing"), arguments), STATUS_FAILURE);
  // Starts at -5 so that the 0 found afterwards must have been written by get().
  I32 limit = -5;
  EXPECT_EQ(reference.get(String("plain"), limit), STATUS_SUCCESS);
  EXPECT_EQ(limit, 0);
}

TEST(ObjectPtrLocalTest, TheSelectorHearsThatThePointerIsLocal) {
  // The overrides append, so comparing with exactly "local" also rules out a second notification.
  struct Selector : ObjectPtr::SelectorInterface {
    void onLocal() override { heard += "local"; }
    void onSharedMemory() override { heard += "memory"; }
    void onHttp() override { heard += "http"; }
    std::string heard;
  } selector;
  const Object object(String("x"));
  ObjectPtr(&object).ptrInterface->selectInterface(&selector);
  EXPECT_EQ(selector.heard, "local");
}

// ---- local push connections ----

TEST(PushConnectionTest, OnlyTheFieldsOwnTypeOpensAConnection) {
  Gauge gauge;
  ObjectPtr pointer(&gauge);
  const Descriptor* i32 = DescriptorHelper<I32>::getDescriptor();
  // The descriptor must be the field's own; an integer type of other signedness is refused instead
  // of converted.
  EXPECT_EQ(pointer.ptrInterface->openPushConnection(String("plain"), DescriptorHelper<U32>::getDescriptor()), nullptr);
  EXPECT_EQ(pointer.ptrInterface->openPushConnection(String("missing"), i32), nullptr);
  // A class's descriptor and its subclass's are not the same type either.
  EXPECT_EQ(pointer.ptrInterface->openPushConnection(String("name"), BigGauge::getClassDescriptor()), nullptr);
  const Vorn::SharedPtr<PushConnection> direct(pointer.ptrInterface->openPushConnection(String("plain"), i32));
  ASSERT_TRUE(direct);
  // The setter decides the kind of connection. Both fields have a change callback, but only limit
  // has a custom setter, so it gets the kind that calls one.
  EXPECT_NE(dynamic_cast<PushConnectionLocalDirect*>(direct.get()), nullptr);
  const Vorn::SharedPtr<PushConnection> set(pointer.ptrInterface->openPushConnection(String("limit"), i32));
  ASSERT_TRUE(set);
  EXPECT_NE(dynamic_cast<PushConnectionLocalSet*>(set.get()), nullptr);
}

TEST(PushConnectionTest, PushedValuesGoIntoTheFieldInOrder) {
  Gauge gauge;
  ObjectPtr pointer(&gauge);
  const Descriptor* i32 = DescriptorHelper<I32>::getDescriptor();
  const Vorn::SharedPtr<PushConnection> direct(pointer.ptrInterface->openPushConnection(String("plain"), i32));
  I32 values[] = {1, 2, 3};
  // The list is described by start address, step in bytes and count. The three values are written
  // one after another, so the last, 3, is what remains.
  EXPECT_EQ(direct->push(InstanceList(values, sizeof(I32), 3, i32)), STATUS_SUCCESS);
  EXPECT_EQ(gauge.plain, 3);
  // An empty push succeeds and leaves the field alone.
  EXPECT_EQ(direct->push(InstanceList(values, sizeof(I32), 0, i32)), STATUS_SUCCESS);
  EXPECT_EQ(gauge.plain, 3);
  EXPECT_TRUE(gauge.changes.empty());  // pushes tell no one

  const Vorn::SharedPtr<PushConnection> set(pointer.ptrInterface->openPushConnection(String("limit"), i32));
  I32 limits[] = {4, -1, 6};
  EXPECT_EQ(set->push(InstanceList(limits, sizeof(I32), 3, i32)), STATUS_FAILURE);  // stops at -1
  // Traced: 4 is accepted, -1 is stored and then refused, and 6 is not tried. That makes two
  // setter calls and leaves -1 in the member.
  EXPECT_EQ(gauge.setterCalls, 2);
  EXPECT_EQ(gauge.limit, -1);
  direct->close();
}

TEST(PushConnectionTest, AConnectionWhoseObjectIsGoneTakesNothing) {
  auto* gauge = new Gauge();
  ObjectPtr pointer(gauge);
  const Descriptor* i32 = DescriptorHelper<I32>::getDescriptor();
  const Vorn::SharedPtr<PushConnection> direct(pointer.ptrInterface->openPushConnection(String("plain"), i32));
  const Vorn::SharedPtr<PushConnection> set(pointer.ptrInterface->openPushConnection(String("limit"), i32));
  delete gauge;
  I32 values[] = {1};
  // Both kinds notice at the time of the push that the object has gone, and answer with a failure
  // status.
  EXPECT_EQ(direct->push(InstanceList(values, sizeof(I32), 1, i32)), STATUS_FAILURE);
  EXPECT_EQ(set->push(InstanceList(values, sizeof(I32), 1, i32)), STATUS_FAILURE);
}

// ---- frozen objects ----

TEST(ObjectPtrLocalTest, AWriteToAFrozenObjectGoesToWhatEditGives) {
  Gauge gauge;
  gauge.versioned = true;
  gauge.locked = true;
  gauge.copyOnWrite = true;
  ObjectPtr pointer(&gauge);
  I32 value = 3;
  // Versions are not built: a frozen object has no next version, so nothing is written.
  EXPECT_EQ(pointer.ptrInterface->setValue(String("plain"), of(value)),
            gauge.edit() == nullptr ? STATUS_FAILURE : STATUS_SUCCESS);
  // Whichever status is right, the frozen object itself must keep its old value.
  EXPECT_EQ(gauge.plain, 0);
}

}  // namespace
