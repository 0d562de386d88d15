// Reflected methods and their arguments: building a method from a member function, copies that
// share signatures and caller, calls by name on objects of the class, of a subclass and of
// another class, refused argument lists, the log lines of the four-parameter caller, and the
// arguments with their text forms, types and ownership.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/pointers/ObjectPtr.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/TypedMethod.h"
#include "framework/reflection/ValueDescriptors.h"
#include "tests/support/test_support.h"

// Reaches the private call paths of objects and references.
class ObjectCallsAccess {
 public:
  // The list goes by non-const reference because the call empties it: the items are deleted
  // inside, so they must come from new.
  static Status callMethodInner(const Object& object, const String& name, List<const Argument*>& arguments) {
    return object.callMethodInner(name, arguments);
  }
  // Same hand-over of the list, entered through a reference to the object instead of the object
  // itself.
  static Status callMethod(const ObjectRef& reference, const String& name, List<const Argument*>& arguments) {
    return reference.callMethod(name, arguments);
  }
};

namespace {

// A class with methods of several shapes; each records that it ran.
class Pump : public Object {
 public:
  // Virtual, so a call through an Object reference starts its method lookup at the object's real
  // class.
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Pump>::get("MethodsTest::Pump", &Object::getClassDescriptor, [](Descriptor& d) {
      // One builder serves all four methods. Each create() replaces what the builder held, so
      // addMethod() has to follow before the next create(). The string is the name that lookups
      // use, independent of the C++ name.
      MethodBuilder builder;
      builder.create(&Pump::open);
      d.addMethod("open", builder);
      builder.create(&Pump::setSpeed);
      d.addMethod("setSpeed", builder);
      builder.create(&Pump::describe);
      d.addMethod("describe", builder);
      builder.create(&Pump::four);
      d.addMethod("four", builder);
    });
  }

  // Covers both kinds of parameters: the two const references and the link taken by value are
  // value arguments, while the last two are pointers through which results go back to the caller.
  Status open(const Name& target, const String& field, Link<Descriptor> type, ObjectPtr* connection, unsigned int* id) {
    // A null link is recorded as "-" instead of being dereferenced. With name root/x, field speed
    // and the I32 descriptor the entry reads "open root/x speed I32".
    calls.push_back("open " + std::string(target.toString().get()) + " " + field.get() + " " +
                    (type.get() != nullptr ? type->getClassName().get() : "-"));
    *connection = ObjectPtr(this);
    *id = 17;
    return STATUS_SUCCESS;
  }
  // Records and stores the speed before choosing the status, so a negative speed fails yet leaves
  // a trace. That trace tells the method's own failure from a call that was refused.
  Status setSpeed(int speed) {
    calls.push_back("setSpeed " + std::to_string(speed));
    this->speed = speed;
    return speed < 0 ? STATUS_FAILURE : STATUS_SUCCESS;
  }
  // The non-const reference binds to the String that the argument wraps, so the assignment changes
  // the caller's object.
  Status describe(String& text) {
    calls.push_back("describe");
    text = "pump";
    return STATUS_SUCCESS;
  }
  // Its parameter count selects the caller that writes log lines. The first parameter has the same
  // type as the second one of open, which the signature sharing check relies on.
  Status four(const String&, int, Link<Descriptor>*, int* out) {
    calls.push_back("four");
    *out = 4;
    return STATUS_SUCCESS;
  }

  // One entry per executed call, in order. Refused calls must leave it unchanged, so tests compare
  // the whole vector.
  std::vector<std::string> calls;
  int speed = 0;
};

// Registers no methods of its own, so a method found on it must come from the descriptor of Pump.
class BigPump : public Pump {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<BigPump>::get("MethodsTest::BigPump", &Pump::getClassDescriptor, nullptr);
  }
};

// Shares only Object with Pump, so a method of Pump must not run on it.
class Valve : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Valve>::get("MethodsTest::Valve", &Object::getClassDescriptor, nullptr);
  }
};

// Fetches the Method itself, so a test can hand it an object of another class or null without the
// lookup by name stepping in first. The descriptor keeps the Method; callers must not delete it.
const Method* methodOf(const char* name) { return Pump::getClassDescriptor()->getMethod(name); }

// ---- building ----

TEST(MethodTest, AMethodHasOneSignaturePerParameterInOrder) {
  const Method* open = methodOf("open");
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->getName(), "open");
  EXPECT_EQ(open->getParent(), Pump::getClassDescriptor());
  ASSERT_EQ(open->getArguments().getCount(), 5);
  // The reported type drops const, reference and pointer: const Name& gives Name and unsigned int*
  // gives U32. Whether the parameter was a pointer shows only in isValue().
  const char* const types[] = {"Name", "String", "Link<Descriptor>", "ObjectPtr", "U32"};
  const bool values[] = {true, true, true, false, false};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // A new argument for this parameter, owned by the caller and therefore deleted at the end of
    // each round.
    Argument* argument = open->getArguments()[i]->createInstance();
    ASSERT_NE(argument, nullptr);
    EXPECT_EQ(argument->isValue(), values[i]);
    EXPECT_EQ(argument->getType()->getClassName(), types[i]);
    delete argument;
  }
  EXPECT_EQ(methodOf("describe")->getArguments().getCount(), 1);
  // Parameters of one type share one signature.
  EXPECT_EQ(methodOf("four")->getArguments()[0], open->getArguments()[1]);
}

TEST(MethodTest, ACopySharesTheSignaturesAndTheCaller) {
  const Method* open = methodOf("open");
  // A plain pointer is enough here because open keeps its caller, and with it the count, alive.
  // The checks are relative to the starting count, since others may hold references too.
  Vorn::RefCountedData* count = open->methodCall->getRefCountedData().get();
  const int before = count->mReferenceCount;
  {
    const Method copy(*open);
    EXPECT_EQ(count->mReferenceCount, before + 1);
    EXPECT_EQ(copy.methodCall.get(), open->methodCall.get());
    ASSERT_EQ(copy.getArguments().getCount(), 5);
    // The copied list holds the same signature pointers; the signatures themselves are not
    // duplicated.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(copy.getArguments()[i], open->getArguments()[i]);
    // Starts without a caller, so the assignment adds one reference and has none to give back:
    // before + 2 with the copy still alive.
    Method assigned;
    assigned = copy;
    EXPECT_EQ(count->mReferenceCount, before + 2);
  }
  // Both copies are gone with the block and have returned their references.
  EXPECT_EQ(count->mReferenceCount, before);
}

TEST(MethodTest, AMethodWithoutCallerAnswersMinusOneAndSaysSo) {
  // Switched on before the call so that the expected developer line is written at all.
  Log::setDeveloperLogEnabled(true);
  VornTest::LogCapture log;
  const Method empty;
  Pump pump;
  EXPECT_EQ(empty.call(&pump, List<const Argument*>()), STATUS_FAILURE);
  EXPECT_TRUE(log.contains("Method - call: methodCall is null, avoid to execute it"));
  // The base caller, called directly and so past the null check of Method, refuses as well.
  EXPECT_EQ(MethodCaller().call(&empty, &pump, List<const Argument*>()), STATUS_FAILURE);
}

// ---- calls ----

TEST(MethodTest, CallsReachTheClassAndItsSubclassesOnly) {
  Pump pump;
  BigPump big;
  Valve valve;
  const int speed = 12;
  // The C++ values are wrapped into arguments by call(). A const variable works here, and a
  // temporary does below.
  EXPECT_EQ(pump.call(String("setSpeed"), speed), STATUS_SUCCESS);
  EXPECT_EQ(pump.speed, 12);
  EXPECT_EQ(big.call(String("setSpeed"), 30), STATUS_SUCCESS);  // found in the superclass
  EXPECT_EQ(big.speed, 30);
  EXPECT_EQ(big.call(String("setSpeed"), -1), STATUS_FAILURE);  // the method's own status
  // The method called directly on an object of another class: refused, nothing called.
  const int value = 5;
  // Method::call leaves the arguments to its caller, so they can live on the stack. They hold
  // addresses, which means that value must outlive the calls.
  List<const Argument*> arguments;
  const TypedArgumentValue<int> wrapped(&value);
  arguments.pushBackItem(&wrapped);
  EXPECT_EQ(methodOf("setSpeed")->call(&valve, arguments), STATUS_FAILURE);
  // A null object gives a status too, not a crash.
  EXPECT_EQ(methodOf("setSpeed")->call(nullptr, arguments), STATUS_FAILURE);
  // By name on the other class: it has no such method.
  EXPECT_EQ(valve.call(String("setSpeed"), 5), STATUS_FAILURE);
  // Still a single entry, so neither the refused direct calls nor the failed lookup reached this
  // object.
  EXPECT_EQ(pump.calls, (std::vector<std::string>{"setSpeed 12"}));
  EXPECT_EQ(big.calls, (std::vector<std::string>{"setSpeed 30", "setSpeed -1"}));
}

TEST(MethodTest, ResultsComeBackThroughPointersAndReferences) {
  Pump pump;
  ObjectPtr connection;
  unsigned int id = 0;
  const Link<Descriptor> type(DescriptorHelper<I32>::getDescriptor());
  // The addresses become pointer arguments, matching ObjectPtr* and unsigned int*. The temporaries
  // for the name and the field live until the whole expression ends, which covers the call.
  EXPECT_EQ(pump.call(String("open"), Name("root/x"), String("speed"), type, &connection, &id), STATUS_SUCCESS);
  EXPECT_EQ(id, 17u);
  EXPECT_EQ(connection.ptrInterface->getLocalReference(), &pump);
  EXPECT_EQ(pump.calls.back(), "open root/x speed I32");
  // A reference parameter takes a value argument and may change it.
  String text;
  List<const Argument*> arguments;
  // Wraps the address of text without copying it, which is why the change made by the method is
  // visible afterwards.
  const TypedArgumentValue<String> wrapped(&text);
  arguments.pushBackItem(&wrapped);
  EXPECT_EQ(pump.callMethod(String("describe"), arguments), STATUS_SUCCESS);
  EXPECT_EQ(text, "pump");
}

TEST(MethodTest, AShortListOrAnArgumentOfTheWrongKindIsRefusedBeforeTheCall) {
  int number = 1;
  // Both arguments refer to the same int and differ only in kind, so a refusal below can come only
  // from the check of value against pointer.
  const TypedArgumentValue<int> value(&number);
  const TypedArgumentPointer<int> pointer(&number);
  struct Case {
    const char* name;
    std::vector<const Argument*> arguments;
    Integer status;
  } const cases[] = {
      {"no arguments", {}, STATUS_FAILURE},
      {"a pointer for a value", {&pointer}, STATUS_FAILURE},
      {"a null argument", {nullptr}, STATUS_FAILURE},
      {"the value", {&value}, STATUS_SUCCESS},
      {"more than declared", {&value, &pointer}, STATUS_SUCCESS},  // the rest is not looked at
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object per case, so the number of recorded calls is exactly 0 or 1.
    Pump pump;
    List<const Argument*> arguments;
    for (const Argument* argument : c.arguments) arguments.pushBackItem(argument);
    EXPECT_EQ(methodOf("setSpeed")->call(&pump, arguments), Status(c.status));
    EXPECT_EQ(pump.calls.size(), c.status == STATUS_SUCCESS ? 1u : 0u);
  }
  // A value where a pointer is declared.
  Pump pump;
  List<const Argument*> arguments;
  const String text("x");
  const TypedArgumentValue<String> first(&text);
  const TypedArgumentValue<int> second(&number);
  // The first two arguments fit const String& and int. This one stands where Link<Descriptor>* is
  // declared, so the refusal has to come after some arguments were already accepted, and still
  // before the method runs.
  const TypedArgumentValue<int> third(&number);
  arguments.pushBackItem(&first);
  arguments.pushBackItem(&second);
  arguments.pushBackItem(&third);
  arguments.pushBackItem(&value);
  EXPECT_EQ(methodOf("four")->call(&pump, arguments), STATUS_FAILURE);
  EXPECT_TRUE(pump.calls.empty());
}

TEST(MethodTest, TheFourParameterCallerLogsItsSteps) {
  Log::setDeveloperLogEnabled(true);
  const String text("x");
  // The link stays null, which is fine for this method because it never looks at the parameter.
  Link<Descriptor> type;
  int out = 0;
  {
    // Every block has its own capture, because the complete list of lines is compared.
    VornTest::LogCapture log;
    Pump pump;
    EXPECT_EQ(pump.call(String("four"), text, 2, &type, &out), STATUS_SUCCESS);
    EXPECT_EQ(out, 4);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"TypedMethodCaller - call: Object owner casting",
                                                     "TypedMethodCaller - call: Execute method"}));
  }
  {
    VornTest::LogCapture log;
    Valve valve;
    List<const Argument*> arguments;
    const int two = 2;
    const TypedArgumentValue<String> a(&text);
    const TypedArgumentValue<int> b(&two);
    // The template parameter is the type pointed to, not the pointer type: this one matches
    // Link<Descriptor>*.
    const TypedArgumentPointer<Link<Descriptor>> c(&type);
    const TypedArgumentPointer<int> d(&out);
    // The four objects have different classes, and a braced list needs one element type, hence the
    // casts to the common base.
    for (const Argument* argument : {static_cast<const Argument*>(&a), static_cast<const Argument*>(&b),
                                     static_cast<const Argument*>(&c), static_cast<const Argument*>(&d)}) {
      arguments.pushBackItem(argument);
    }
    EXPECT_EQ(methodOf("four")->call(&valve, arguments), STATUS_FAILURE);
    // The cast of the object is announced before it is tried, so the first line appears here too.
    // The line about executing must be missing.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"TypedMethodCaller - call: Object owner casting",
                                                     "TypedMethodCaller - call: Casting Failed!"}));
  }
  {
    // Other arities say nothing.
    VornTest::LogCapture log;
    // One parameter instead of four, with the developer log still enabled: the silence comes from
    // the caller and not from the log setting.
    Pump pump;
    EXPECT_EQ(pump.call(String("setSpeed"), 3), STATUS_SUCCESS);
    EXPECT_TRUE(log.texts().empty());
  }
}

TEST(MethodTest, TheInnerCallDeletesItsArgumentsWhateverTheResult) {
  // Arguments that tell when they are deleted.
  struct Traced : TypedArgumentValue<int> {
    // The counter lives outside the object, so it can still be read after the argument is gone.
    Traced(const int* value, int* deleted) : TypedArgumentValue<int>(value), deleted(deleted) {}
    ~Traced() override { ++*deleted; }
    int* deleted;
  };
  const int value = 3;
  // The second name is not found, so no method runs. The arguments have to be deleted on that path
  // as well.
  for (const char* name : {"setSpeed", "missing"}) {
    SCOPED_TRACE(name);
    int deleted = 0;
    Pump pump;
    List<const Argument*> arguments;
    arguments.pushBackItem(new Traced(&value, &deleted));
    // One more than setSpeed declares. The call does not read it but must delete it all the same.
    arguments.pushBackItem(new Traced(&value, &deleted));
    // A null item must be passed over in the clean-up, so the expected count is 2 and not 3.
    arguments.pushBackItem(nullptr);
    (void)ObjectCallsAccess::callMethodInner(pump, String(name), arguments);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(arguments.getCount(), 0);
    // The storage of the list is released too, not just its items.
    EXPECT_EQ(arguments.getCapacity(), 0);

    deleted = 0;
    const ObjectRef reference(pump);
    // The emptied list can be filled again and goes through the reference this time.
    arguments.pushBackItem(new Traced(&value, &deleted));
    (void)ObjectCallsAccess::callMethod(reference, String(name), arguments);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(arguments.getCount(), 0);
  }
}

// ---- arguments ----

TEST(ArgumentTest, ArgumentsMadeFromText) {
  // Every row is a parameter type, the text an argument is made from, and the text it gives back
  // as a result and in a request. For the pointer row the input "17" is not taken: its result is
  // "0", and a request carries a placeholder because the value exists only after the call.
  struct Case {
    const ArgumentSignature* signature;
    const char* text;
    bool isValue;
    const char* forResult;   // serialize(false)
    const char* forRequest;  // serialize(true)
  } const cases[] = {
      {TypedArgumentSignature<const String&>::get(), "abc", true, "abc", "abc"},
      {TypedArgumentSignature<int>::get(), "42", true, "42", "42"},
      {TypedArgumentSignature<int>::get(), "not a number", true, "0", "0"},  // a new number is 0
      {TypedArgumentSignature<unsigned int*>::get(), "17", false, "0", "__output__"},
      {TypedArgumentSignature<ObjectPtr>::get(), "", true, "", ""},
      {TypedArgumentSignature<Link<Descriptor>>::get(), "I32", true, "I32", "I32"},
      {TypedArgumentSignature<Link<Descriptor>>::get(), "NoSuchType", true, "", ""},
      {TypedArgumentSignature<const Name&>::get(), "root/a;2", true, "root/a;2", "root/a;2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The new argument owns a value of its own and must be deleted here.
    Argument* argument = c.signature->createArgument(String(c.text));
    ASSERT_NE(argument, nullptr);
    EXPECT_EQ(argument->isValue(), c.isValue);
    EXPECT_EQ(argument->isPointer(), !c.isValue);
    // Old content shows that serialize() replaces the text instead of appending to it.
    String text("previous");
    argument->serialize(false, text);
    EXPECT_EQ(text, c.forResult);
    argument->serialize(true, text);
    EXPECT_EQ(text, c.forRequest);
    delete argument;
  }
}

TEST(ArgumentTest, APointerArgumentShowsWhatTheMethodWrote) {
  Argument* argument = TypedArgumentSignature<unsigned int*>::get()->createArgument(String("17"));
  *static_cast<unsigned int*>(argument->getData()) = 5;
  String text;
  // Reads the value at this moment, so what was written through getData() appears.
  argument->serialize(false, text);
  EXPECT_EQ(text, "5");
  delete argument;
}

TEST(ArgumentTest, ALinkArgumentTravelsAsTheNameOfItsDescriptor) {
  Argument* argument = TypedArgumentSignature<Link<Descriptor>>::get()->createArgument(String("I32"));
  // Refers to the value inside the argument, so the later changes by unserialize() show through
  // it. It must not be used after the delete.
  const Link<Descriptor>& link = *static_cast<const Link<Descriptor>*>(argument->getData());
  EXPECT_EQ(link.get(), Descriptors::get("I32"));
  EXPECT_EQ(argument->unserialize(String("String")), STATUS_SUCCESS);
  EXPECT_EQ(link.get(), Descriptors::get("String"));
  // Empty text counts as success and clears the link.
  EXPECT_EQ(argument->unserialize(String("")), STATUS_SUCCESS);
  EXPECT_EQ(link.get(), nullptr);
  delete argument;
  // A link to an object that is no descriptor has no name to travel as.
  const Object plain(String("plain"));
  const Link<Object> toPlain(&plain);
  const TypedArgumentValue<Link<Object>> wrapped(&toPlain);
  // Starts non-empty, so the empty result proves that the text was written.
  String text("x");
  wrapped.serialize(false, text);
  EXPECT_EQ(text, "");
}

TEST(ArgumentTest, AnObjectPointerTravelsAsTheObjectsName) {
  const Object target(String("root/target"));
  const ObjectPtr pointer(&target);
  const TypedArgumentValue<ObjectPtr> wrapped(&pointer);
  String text;
  wrapped.serialize(false, text);
  EXPECT_EQ(text, "root/target");
  // With no search registered, a name finds nothing and the pointer stays empty.
  Argument* argument = TypedArgumentSignature<ObjectPtr>::get()->createArgument(String("root/target"));
  // The argument itself was created; only the pointer in it is empty.
  EXPECT_FALSE(*static_cast<const ObjectPtr*>(argument->getData()));
  delete argument;
}

TEST(ArgumentTest, TypesAreTheDescriptorsOfTheValues) {
  struct Case {
    const Argument* argument;
    const char* type;
    const char* childType;  // null for none
    const char* childName;
  };
  Name name;
  Guid guid;
  unsigned int number = 0;
  // Default values are enough here because the type comes from the template parameter: the null
  // link still reports Link<Descriptor>.
  List<String> texts;
  Link<Descriptor> link;
  const TypedArgumentValue<Name> a(&name);
  const TypedArgumentValue<Guid> b(&guid);
  const TypedArgumentPointer<unsigned int> c(&number);
  const TypedArgumentValue<List<String>> d(&texts);
  const TypedArgumentValue<Link<Descriptor>> e(&link);
  const Case cases[] = {{&a, "Name", nullptr, nullptr},
                        {&b, "Guid", nullptr, nullptr},
                        {&c, "U32", nullptr, nullptr},
                        {&d, "List<String>", "item", "String"},
                        {&e, "Link<Descriptor>", "link", "Descriptor"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.type);
    const Descriptor* type = k.argument->getType();
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->getClassName(), k.type);
    if (k.childType == nullptr) continue;
    // Child types are found by role, "item" for a list and "link" for a link. A missing role gives
    // the end iterator, which must not be dereferenced.
    const auto child = type->getChildTypes().findItem(k.childType);
    ASSERT_NE(child, type->getChildTypes().getEnd());
    EXPECT_EQ(child->value->getClassName(), k.childName);
  }
}

// A value that counts its live copies.
struct Counted {
  static int live;
  // There is nothing to describe; the test looks only at construction and destruction.
  static const Descriptor* getClassDescriptor() { return nullptr; }
  Counted() { ++live; }
  // Copies count as well, so a hidden extra copy inside an argument would raise the number above
  // 1.
  Counted(const Counted&) { ++live; }
  ~Counted() { --live; }
};
int Counted::live = 0;

TEST(ArgumentTest, AnInstancedArgumentOwnsItsValueAndAWrappingOneDoesNot) {
  // Constructing the argument already creates the value, before any text is read into it.
  Argument* owning = new TypedArgumentValueInstanced<Counted>();
  EXPECT_EQ(Counted::live, 1);
  delete owning;
  EXPECT_EQ(Counted::live, 0);
  Argument* output = new TypedArgumentPointerInstanced<Counted>();
  EXPECT_EQ(Counted::live, 1);
  delete output;
  EXPECT_EQ(Counted::live, 0);

  String mine("kept");
  // Holds just the address. Deleting the argument must leave the String on the stack alone, and it
  // is read again afterwards to show that.
  Argument* wrapping = new TypedArgumentValue<String>(&mine);
  delete wrapping;
  EXPECT_EQ(mine, "kept");
}

}  // namespace
