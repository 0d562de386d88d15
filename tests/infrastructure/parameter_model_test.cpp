// The parameter model: a parameter writes its value into the field its definition's path
// names, or fails leaving the target as it was; groups hand their items to a visitor depth
// first and stop at the first refusal; orders complete and notify their parent; the
// descriptors and the names stored trees use; trees through the JSON (read back by Python's
// json) and text formats.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "framework/commands/RootObjects.h"
#include "framework/objects/ObjectHistory.h"
#include "framework/reflection/Descriptors.h"
#include "framework/serialization/Serializer.h"
#include "infrastructure/obsolete/Parameter_V1.h"
#include "infrastructure/parameter_model/Order.h"
#include "infrastructure/parameter_model/Parameters.h"
#include "infrastructure/parameter_model/Variable.h"
#include "platform/base/Stream.h"
#include "tests/infrastructure/parameter_fixture.h"
#include "tests/support/fresh_process.h"
#include "tests/support/test_support.h"

using namespace VornTest;

namespace {

// Builds small object trees and checks that values, visits, notifications and stored documents
// pass through them as the parameter classes promise. The fixtures own a TreeRoot whose destructor
// deletes its children, so the raw pointers they keep are borrowed. A value travels from a
// parameter through its definition's path into a reflected Target, or from a group through
// accept() into a visitor's aggregateValues(). Descriptors sit in a registry shared by the whole
// process, so the tests that depend on which typed ones exist already run in a fresh process.
class Apply : public ::testing::Test {
 protected:
  // The paths used below are resolved against this shape: values holds 1 and 2, table holds 3
  // under "k", next leads to other, while gain and limit stay 0. Changing it changes which paths
  // lead somewhere; a third item, for instance, would make "values/2" valid.
  Apply() : root("root") {
    target = root.createChildObject<Target>(Name("target"));
    other = root.createChildObject<Target>(Name("other"));
    target->values.pushBackItem(1.0);
    target->values.pushBackItem(2.0);
    target->table.insertItem(String("k"), 3.0);
    target->next = other;
  }

  TreeRoot root;
  Target* target = nullptr;
  Target* other = nullptr;
};

// ---- apply ----

TEST_F(Apply, TheValueGoesToAFieldAListItemAMapValueOrAcrossALink) {
  const struct {
    const char* path;
    // Takes both objects because a path across the link changes other and not target. The lambdas
    // capture nothing, which is what lets them convert to a plain function pointer.
    F64 (*read)(const Target&, const Target&);
  } cases[] = {
      {"gain", [](const Target& t, const Target&) { return t.gain; }},
      {"limit", [](const Target& t, const Target&) { return t.limit; }},
      {"values/1", [](const Target& t, const Target&) { return t.values[1]; }},
      {"table/k", [](const Target& t, const Target&) { return t.table.findItem(String("k"))->value; }},
      {"next/gain", [](const Target&, const Target& o) { return o.gain; }},
  };
  for (const auto& c : cases) {
    // The temporary string lives until the end of the full expression, so the pointer from c_str()
    // stays valid throughout the call.
    ParameterDefinition* definition = makeDefinition(root, (std::string("d_") + c.path).c_str(), c.path);
    TypedParameter<double> parameter;
    parameter.definition = definition;
    // 7.25 has an exact binary form, so comparing with EXPECT_EQ is sound, and it differs from the
    // starting values 0, 1, 2 and 3, so a place that was not written shows up.
    parameter.value = 7.25;
    EXPECT_EQ(parameter.apply(target), STATUS_SUCCESS) << c.path;
    EXPECT_EQ(c.read(*target, *other), 7.25) << c.path;
  }
  // Of the five paths just "limit" enters setLimit(). A write straight into the field would pass
  // the value check above but leave this count at 0.
  EXPECT_EQ(target->limitCalls, 1);        // through the field's setter
  EXPECT_EQ(target->values.getCount(), 2);  // an item set, none added
}

TEST_F(Apply, APathThatLeadsNowhereFailsSilentlyAndChangesNothing) {
  // The paths break off at different steps: an unknown field, index 9 in a list of two, an index
  // that is no number, an absent key, a step below a plain number, and an unknown field beyond the
  // link. The last one gets as far as other before it fails, which is why other->gain is checked
  // too.
  const char* paths[] = {"", "missing", "values/9", "values/x", "table/absent", "gain/more", "next/missing"};
  // Opened before the first apply() so that the check for an empty log covers each failure in this
  // test. A refused walk through a group, by contrast, does leave lines in the log.
  LogCapture log;
  int n = 0;
  for (const char* path : paths) {
    TypedParameter<double> parameter;
    parameter.definition = makeDefinition(root, ("d" + std::to_string(n++)).c_str(), path);
    parameter.value = 9;
    EXPECT_EQ(parameter.apply(target), STATUS_FAILURE) << path;
  }
  TypedParameter<double> withoutDefinition;
  withoutDefinition.value = 9;
  EXPECT_EQ(withoutDefinition.getPath(), String());
  EXPECT_EQ(withoutDefinition.apply(target), STATUS_FAILURE);
  EXPECT_EQ(withoutDefinition.apply(nullptr), STATUS_FAILURE);
  EXPECT_TRUE(log.texts().empty());
  EXPECT_EQ(target->gain, 0);
  EXPECT_EQ(target->values[0], 1.0);
  EXPECT_EQ(target->values[1], 2.0);
  EXPECT_EQ(other->gain, 0);
}

TEST_F(Apply, ARefusedSetterOrAValueTheFieldCannotTakeFails) {
  TypedParameter<double> parameter;
  parameter.definition = makeDefinition(root, "d", "limit");
  parameter.value = -1;
  EXPECT_EQ(parameter.apply(target), STATUS_FAILURE);
  // setLimit() counts the call before it looks at the sign, so 1 here together with a limit still
  // at 0 shows that the setter was reached and its refusal became the result of apply().
  EXPECT_EQ(target->limitCalls, 1);
  EXPECT_EQ(target->limit, 0);

  // A link field cannot take a number.
  parameter.definition = makeDefinition(root, "e", "next");
  EXPECT_EQ(parameter.apply(target), STATUS_FAILURE);
  EXPECT_EQ(target->next.get(), other);
}

TEST_F(Apply, AParameterOrAGroupHasNoValueToApplyOrVisit) {
  // The path is a good one, the same that succeeds for a TypedParameter, so the failures below
  // come from the missing value and not from the path. getPath() still works on the plain
  // parameter, because the definition link belongs to the base class.
  ParameterDefinition* definition = makeDefinition(root, "d", "gain");
  Parameter plain;
  plain.definition = definition;
  ParameterGroup group;
  group.definition = definition;
  ParameterVisitor refuseAll;
  EXPECT_EQ(plain.apply(target), STATUS_FAILURE);
  EXPECT_EQ(group.apply(target), STATUS_FAILURE);
  EXPECT_EQ(plain.accept(refuseAll), STATUS_FAILURE);
  EXPECT_EQ(plain.getPath(), String("gain"));
  EXPECT_EQ(target->gain, 0);
}

// ---- visiting ----

// Takes doubles, and ints when asked to; records what it was handed.
class Recorder : public ParameterVisitor {
 public:
  using ParameterVisitor::aggregateValues;
  Status aggregateValues(const TypedParameter<double>& parameter) override {
    // The short name leaves out the parent's part, so the lists to compare with read "a" and "b",
    // not "root/a" and "root/b".
    seen.push_back(text(parameter.getName().getShortName()));
    return STATUS_SUCCESS;
  }
  Status aggregateValues(const TypedParameter<int>& parameter) override {
    // The base overload refuses, and passing its status on is how a walk is made to stop at the
    // int item "n". With takesInts set, the same item is recorded like the doubles.
    if (!takesInts) return ParameterVisitor::aggregateValues(parameter);
    seen.push_back(text(parameter.getName().getShortName()));
    return STATUS_SUCCESS;
  }
  bool takesInts = false;
  std::vector<std::string> seen;
};

// Groups, parameters and the int item are all children of root. The nesting lies just in the links
// of the items lists, so the walk follows those links and not the parent and child tree.
class Visiting : public ::testing::Test {
 protected:
  // top: a, (empty), inner: [b, n (an int), c], d
  Visiting() : root("root") {
    top = root.createChildObject<ParameterGroup>(Name("top"));
    inner = root.createChildObject<ParameterGroup>(Name("inner"));
    top->items.pushBackItem(makeParameter(root, "a", 1, nullptr));
    // Sits between two real items, so a walk that failed or ended on an empty link would never
    // reach inner or d.
    top->items.pushBackItem(Link<Parameter>());
    // Linked before it is filled. The link refers to the one object, so the items added to inner
    // afterwards are seen through top as well.
    top->items.pushBackItem(inner);
    inner->items.pushBackItem(makeParameter(root, "b", 2, nullptr));
    inner->items.pushBackItem(root.createChildObject<TypedParameter<int>>(Name("n")));
    inner->items.pushBackItem(makeParameter(root, "c", 3, nullptr));
    top->items.pushBackItem(makeParameter(root, "d", 4, nullptr));
  }
  TreeRoot root;
  ParameterGroup* top = nullptr;
  ParameterGroup* inner = nullptr;
};

TEST_F(Visiting, NestedGroupsAreWalkedDepthFirstAndEmptyLinksSkipped) {
  Recorder visitor;
  visitor.takesInts = true;
  EXPECT_EQ(top->accept(visitor), STATUS_SUCCESS);
  // d stands at the level of top yet comes last, since inner is walked to its end before top moves
  // on.
  EXPECT_EQ(visitor.seen, (std::vector<std::string>{"a", "b", "n", "c", "d"}));
}

TEST_F(Visiting, TheFirstRefusedItemEndsTheWalkAndEachGroupOnTheWayReportsIt) {
  Recorder visitor;
  LogCapture log;
  EXPECT_EQ(top->accept(visitor), STATUS_FAILURE);
  // a is recorded, the empty link skipped and inner entered; there b is recorded and n refused. c
  // in the same group and d in the outer one are then never handed over.
  EXPECT_EQ(visitor.seen, (std::vector<std::string>{"a", "b"}));
  // The count is 2 because inner reports the refusal of n and top reports the refusal of inner.
  // The text is matched whole, with signature, file and line in it, so a change in how the check
  // describes itself fails this test even when the walk is unchanged.
  EXPECT_EQ(log.count("Check failed (status -1): item->accept(visitor), function Status ParameterGroup::accept("
                      "ParameterVisitor &) const, file Common/Infrastructure/Parameter, line 34"),
            2u);
}

// ---- orders ----

class Listener : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    // No fields are added: the class needs a descriptor of its own, but it has nothing to store.
    return ClassDescriptor<Listener>::get("OrderListener", &Object::getClassDescriptor, [](Descriptor&) {});
  }
  Status onNotify(Object* source) override {
    notified.push_back(source);
    return STATUS_SUCCESS;
  }
  // Sources in the order they came. The pointers are compared and not followed, and the listener
  // does not own what they point to.
  std::vector<Object*> notified;
};

TEST(Orders, ANewOrderWaitsAndTerminatingCompletesItWithOrWithoutParent) {
  Order alone;
  EXPECT_TRUE(alone.isWaiting());
  EXPECT_EQ(alone.execute(), STATUS_SUCCESS);
  EXPECT_EQ(alone.stop(), STATUS_SUCCESS);
  // execute() and stop() on a plain Order report success without touching the state; it is
  // terminate() that moves it to completed.
  EXPECT_TRUE(alone.isWaiting());
  EXPECT_EQ(alone.terminate(), STATUS_SUCCESS);
  EXPECT_TRUE(alone.isCompleted());

  TreeRoot root;
  Listener* listener = root.createChildObject<Listener>(Name("listener"));
  // Created as a child of the listener, which makes the listener the parent that terminate()
  // notifies.
  Order* order = listener->createChildObject<Order>(Name("order"));
  // Set by hand, since execute() on a plain Order leaves it waiting, as shown above.
  order->state = Order::RUNNING;
  EXPECT_TRUE(order->isRunning());
  EXPECT_EQ(order->terminate(), STATUS_SUCCESS);
  EXPECT_EQ(listener->notified, (std::vector<Object*>{order}));
  EXPECT_EQ(order->state, Order::COMPLETED);
}

TEST(Orders, AParentThatCanNeitherBeWrittenNorEditedIsNotNotifiedAndTheOrderStillCompletes) {
  TreeRoot root;
  Listener* listener = root.createChildObject<Listener>(Name("listener;1"));
  // These steps bring the listener into the state under test: marked as versioned, given a history
  // by commitAll(), then deprived of copyOnWrite. The asserts confirm that state before the order
  // ends, because a listener that could be written would be notified and the last checks would no
  // longer mean what they say.
  listener->versioned = true;
  root.commitAll(String("frozen"));
  ASSERT_NE(listener->history.get(), nullptr);
  listener->copyOnWrite = false;  // committed and not copy-on-write: no next version
  ASSERT_FALSE(listener->canWrite());
  ASSERT_FALSE(listener->canEdit());
  Order* order = listener->createChildObject<Order>(Name("order"));
  EXPECT_EQ(order->terminate(), STATUS_SUCCESS);
  EXPECT_TRUE(listener->notified.empty());
  EXPECT_TRUE(order->isCompleted());
}

// ---- descriptors ----

TEST(ParameterDescriptors, EachClassIsRegisteredWithItsBaseItsFieldAndItsOlderVersion) {
  const struct {
    const Descriptor* (*get)();
    const char* name;
    const char* base;
    const char* field;
    const char* fieldType;
    // The one obsolete version the class carries, or null for none. Rows that name one must also
    // report class version 2.
    const char* older;
  } rows[] = {
      {&ParameterDefinition::getClassDescriptor, "ParameterDefinition", "Object", "path", "String", nullptr},
      {&Parameter::getClassDescriptor, "Parameter", "Object", "definition", "Link<ParameterDefinition>",
       "V1::Parameter"},
      {&ParameterGroup::getClassDescriptor, "ParameterGroup", "Parameter", "items", "List<Link<Parameter>>", nullptr},
      {&TypedParameter<double>::getClassDescriptor, "TypedParameter<F64>", "Parameter", "value", "F64",
       "V1::TypedParameter<F64>"},
      {&Parameters::getClassDescriptor, "Parameters", "Object", "parameters", "List<Link<Parameter>>", nullptr},
      {&Variable::getClassDescriptor, "Variable", "Object", "definition", "Link<ParameterDefinition>", nullptr},
      {&Variables::getClassDescriptor, "Variables", "Object", "variables", "List<Link<Variable>>", nullptr},
      {&Order::getClassDescriptor, "Order", "Object", "state", "I32", nullptr},
      {&V1::Parameter::getClassDescriptor, "V1::Parameter", "Object", "path", "String", nullptr},
      {&V1::TypedParameter<double>::getClassDescriptor, "V1::TypedParameter<F64>", "V1::Parameter", "value", "F64",
       nullptr},
  };
  for (const auto& row : rows) {
    // Must come before the look-up by name: the call makes the descriptor if it does not exist
    // yet, and typed parameters are not registered at load.
    const Descriptor* d = row.get();
    ASSERT_NE(d, nullptr) << row.name;
    EXPECT_EQ(d->getClassName(), String(row.name));
    EXPECT_EQ(Descriptors::get(String(row.name)), d) << row.name;
    ASSERT_NE(d->getSuperclass(), nullptr) << row.name;
    EXPECT_EQ(d->getSuperclass()->getClassName(), String(row.base)) << row.name;
    EXPECT_TRUE(d->structureType) << row.name;
    // Counts a class's own fields. TypedParameter<F64> lists value alone, and the definition it
    // inherits is found on its superclass Parameter. Being an assert, it also protects the access
    // to item 0 that follows.
    ASSERT_EQ(d->getFields().getCount(), 1) << row.name;
    const Field& field = d->getFields().getValueAt(0);
    EXPECT_EQ(field.getName(), String(row.field)) << row.name;
    ASSERT_NE(field.getType(), nullptr) << row.name;
    EXPECT_EQ(field.getType()->getClassName(), String(row.fieldType)) << row.name;
    EXPECT_FALSE(field.transient) << row.name;
    EXPECT_EQ(field.getSetCallback(), nullptr) << row.name;
    if (row.older == nullptr) {
      EXPECT_EQ(d->getObsoleteVersions().getCount(), 0) << row.name;
    } else {
      ASSERT_EQ(d->getObsoleteVersions().getCount(), 1) << row.name;
      EXPECT_EQ(d->getObsoleteVersions().getBegin()->get(), Descriptors::get(String(row.older))) << row.name;
      EXPECT_EQ(d->getClassVersion(), 2) << row.name;
    }
  }
}

// In a fresh process, which sees the descriptors as the program loaded them.
TEST(ParameterDescriptors, AllButTheTypedOnesAreMadeAtLoadAndTheAliasesFollowTheLastTypedOneMade) {
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    for (const char* name : {"ParameterDefinition", "Parameter", "ParameterGroup", "Parameters", "Variable", "Variables",
                             "Order", "V1::Parameter"}) {
      EXPECT_NE(Descriptors::get(String(name)), nullptr) << name;
    }
    // Absence can be checked just here, before the first typed descriptor is made: the next call
    // registers both names for the rest of the process. The order of the steps in this block is
    // therefore part of the test.
    EXPECT_EQ(Descriptors::get(String("TypedParameter<F64>")), nullptr);
    EXPECT_EQ(Descriptors::get(String("TypedParameter")), nullptr);

    const Descriptor* f64 = TypedParameter<double>::getClassDescriptor();
    EXPECT_EQ(Descriptors::get(String("TypedParameter")), f64);
    // Their targets were not registered when the aliases were entered.
    for (const char* name : {"TypedParameter<Integer>", "TypedParameter<List<Integer>>", "TypedParameter<Boolean>",
                             "TypedParameter<List<Boolean>>"}) {
      EXPECT_EQ(Descriptors::get(String(name)), nullptr) << name;
    }

    // Making the int descriptor has two effects: the bare name moves from F64 to I32, and the
    // Integer alias, which led nowhere a moment ago, now finds its target.
    const Descriptor* i32 = TypedParameter<int>::getClassDescriptor();
    EXPECT_EQ(i32->getClassName(), String("TypedParameter<I32>"));
    EXPECT_EQ(Descriptors::get(String("TypedParameter")), i32);
    EXPECT_EQ(Descriptors::get(String("TypedParameter<Integer>")), i32);
    EXPECT_EQ(Descriptors::get(String("TypedParameter<List<Boolean>>")), nullptr);  // List<I32>, not made

    // The bool member's own name is one of the aliases: its entry stays its own.
    const Descriptor* boolean = TypedParameter<bool>::getClassDescriptor();
    EXPECT_EQ(boolean->getClassName(), String("TypedParameter<Boolean>"));
    EXPECT_EQ(Descriptors::get(String("TypedParameter<Boolean>")), boolean);
    EXPECT_EQ(Descriptors::get(String("TypedParameter")), boolean);
    // One more type moves the bare name on again but leaves "TypedParameter<Boolean>" with the
    // bool descriptor, so a class registered under its own name is not displaced by a later one.
    const Descriptor* u8 = TypedParameter<unsigned char>::getClassDescriptor();
    EXPECT_EQ(Descriptors::get(String("TypedParameter<Boolean>")), boolean);
    EXPECT_EQ(Descriptors::get(String("TypedParameter")), u8);

    // The first version has a bare name of its own, separate from the current family's. Documents
    // of that version may use it.
    const Descriptor* old = V1::TypedParameter<double>::getClassDescriptor();
    EXPECT_EQ(Descriptors::get(String("V1::TypedParameter")), old);
    EXPECT_EQ(Descriptors::get(String("V1::TypedParameter<Integer>")), nullptr);
  });
}

// ---- conversions and stored trees ----

TEST(TypedParameterValues, ANewValueIsZeroAndTheDescriptorSetsFromJsonTextOrAnotherParameter) {
  TypedParameter<double> made;
  EXPECT_EQ(made.value, 0.0);
  V1::TypedParameter<double> old;
  EXPECT_EQ(old.value, 0.0);
  const Descriptor* type = TypedParameter<double>::getClassDescriptor();
  // The instance comes back as void* and belongs to the caller, who must return it through
  // deleteInstance() of the same descriptor. The casts hold because type describes exactly
  // TypedParameter<double>.
  void* created = type->createInstance();
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(static_cast<TypedParameter<double>*>(created)->value, 0.0);
  EXPECT_TRUE(static_cast<TypedParameter<double>*>(created)->definition.isEmpty());
  type->deleteInstance(created);

  TypedParameter<double> parameter;
  // Pairs the address of parameter with its descriptor, so the set() calls below write into the
  // same object and build on one another: 2.5 from JSON, then -4 from the other parameter.
  const Instance into(&parameter, type);
  const String json("{\"TypedParameter<F64>\":{\"value\":2.5}}");
  ASSERT_EQ(type->set(into, Instance(&json, DescriptorHelper<String>::getDescriptor())), STATUS_SUCCESS);
  EXPECT_EQ(parameter.value, 2.5);

  const String empty;
  EXPECT_EQ(type->set(into, Instance(&empty, DescriptorHelper<String>::getDescriptor())), STATUS_SUCCESS);
  EXPECT_EQ(parameter.value, 2.5);

  TypedParameter<double> source;
  source.value = -4;
  TreeRoot root;
  source.definition = makeDefinition(root, "d", "gain");
  source.name = Name("copied");
  // Setting from an object of the same class takes over more than the value: the name and the link
  // to the definition come along, which is why getPath() now answers "gain".
  EXPECT_EQ(type->set(into, Instance(&source, type)), STATUS_SUCCESS);
  EXPECT_EQ(parameter.value, -4);
  EXPECT_EQ(parameter.name, Name("copied"));
  EXPECT_EQ(parameter.getPath(), String("gain"));

  Order order;
  // An Order shares just the Object base with the parameter, and that is not enough to set from.
  EXPECT_EQ(type->set(into, Instance(&order, Order::getClassDescriptor())), STATUS_FAILURE);

  String written;
  ASSERT_EQ(type->get(into, Instance(&written, DescriptorHelper<String>::getDescriptor())), STATUS_SUCCESS);
  // Searches for the number alone, which leaves the layout of the written text free to change.
  EXPECT_NE(text(written).find("-4"), std::string::npos) << text(written);
}

TEST(TypedParameterValues, AStoredObjectWrittenAsTheBareFamilyNameLoadsAsTheDoubleParameter) {
  // The bare family name follows the last typed parameter made: the double one first, in a fresh process.
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    TypedParameter<double>::getClassDescriptor();
    TreeRoot root;
    const Object* loaded = loadInto(root, "json", "{\"TypedParameter\":{\"name\":\"p\",\"value\":1.5}}");
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->getAs<TypedParameter<double>>(), nullptr);
    EXPECT_EQ(static_cast<const TypedParameter<double>*>(loaded)->value, 1.5);
    // The document says "p", and the object is found as "root/p": loading put it under the root
    // given in the context.
    EXPECT_EQ(root.getObject(Name("root/p")), loaded);
  });
}

// A tree of definitions, typed parameters, a nested group and the list that holds them.
class StoredTree : public ::testing::Test {
 protected:
  // Everything is a direct child of root, tied together by links. p1 and p3 share one definition,
  // and the definition named "limit" has the path "values/1", so mixing up names and paths would
  // be noticed. 0.1 has no exact binary form and -2e10 adds a sign and a large size, which tests
  // the digits written.
  StoredTree() : root("root") {
    ParameterDefinition* gain = makeDefinition(root, "gain", "gain");
    ParameterDefinition* limit = makeDefinition(root, "limit", "values/1");
    ParameterGroup* group = root.createChildObject<ParameterGroup>(Name("group"));
    group->items.pushBackItem(makeParameter(root, "p1", 0.1, gain));
    group->items.pushBackItem(makeParameter(root, "p2", -2e10, limit));
    list = root.createChildObject<Parameters>(Name("list"));
    list->addItem(group);
    list->addItem(makeParameter(root, "p3", 3, gain));
  }

  std::string save(Serializer::Format::Type format) {
    Serializer serializer;
    serializer.setFormat(format);
    String written;
    StringStream stream(&written);
    // Saves list alone; the objects it reaches through links are written after it. The check is an
    // EXPECT because gtest's fatal asserts cannot be used in a function that returns a value.
    EXPECT_EQ(serializer.saveIntoStream(list, &stream, nullptr), STATUS_SUCCESS);
    return text(written);
  }

  // The tree as loaded from document into a fresh root, checked against the one saved.
  void expectLoadsBack(const char* format, const std::string& document) {
    // Has the same name as the saved root, since the names in the document begin with "root/" and
    // are looked up that way below.
    TreeRoot again("root");
    ASSERT_NE(loadInto(again, format, document), nullptr) << document;
    const Parameters* loaded = again.getObject(Name("root/list")) != nullptr
                                   ? again.getObject(Name("root/list"))->getAs<Parameters>()
                                   : nullptr;
    ASSERT_NE(loaded, nullptr) << document;
    ASSERT_EQ(loaded->getListParameters().getCount(), 2);
    const ParameterGroup* group = loaded->getListParameters()[0]->getAs<ParameterGroup>();
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->items.getCount(), 2);
    const auto* p1 = group->items[0]->getAs<TypedParameter<double>>();
    const auto* p2 = group->items[1]->getAs<TypedParameter<double>>();
    const auto* p3 = loaded->getListParameters()[1]->getAs<TypedParameter<double>>();
    ASSERT_TRUE(p1 != nullptr && p2 != nullptr && p3 != nullptr);
    // An exact comparison: the text must carry enough digits for the very same double to come
    // back, not one close to 0.1.
    EXPECT_EQ(p1->value, 0.1);
    EXPECT_EQ(p2->value, -2e10);
    EXPECT_EQ(p3->value, 3);
    EXPECT_EQ(p1->getPath(), String("gain"));
    EXPECT_EQ(p2->getPath(), String("values/1"));
    // Compares identity, not content. Two equal copies of the definition would satisfy the path
    // checks above but fail here.
    EXPECT_EQ(p1->definition.get(), p3->definition.get());
    EXPECT_EQ(p1->definition.get(), again.getObject(Name("root/gain")));
  }

  TreeRoot root;
  Parameters* list = nullptr;
};

TEST_F(StoredTree, JsonIsReadByPythonAsWrittenAndLoadsBack) {
  const std::string json = save(Serializer::Format::JSON);
  TempDir dir;
  const std::string file = dir.file("tree.json");
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before Python opens it.
  std::ofstream(file) << json;
  // Linked objects follow the top one under their class names: every pair is kept.
  const std::string script = dir.file("read.py");
  // Three objects share the key "TypedParameter<F64>", and a plain dict would keep just the last
  // of them. The hook turns objects into lists of pairs instead, so d[0] is the version header and
  // d[1] the objects in written order.
  std::ofstream(script) << "import json,sys\n"
                           "d = json.load(open(sys.argv[1]), object_pairs_hook=lambda pairs: pairs)\n"
                           "assert d[0] == [('version', 1)], d[0]\n"
                           "for key, value in d[1]:\n"
                           "  o = dict(value)\n"
                           "  print(key, o['name'], o.get('value'), o.get('path'), o.get('definition'),\n"
                           "        o.get('items'), o.get('parameters'))\n";
  ChildProcess python({"/usr/bin/python3", script, file});
  // A failed assertion in the script ends Python with a non-zero code, so this line covers the
  // version header too. The run needs an interpreter at the fixed path above.
  ASSERT_EQ(python.wait(std::chrono::seconds(60)), 0) << python.output();
  const std::string out = python.output();
  EXPECT_NE(out.find("Parameters root/list None None None None ['root/group', 'root/p3']"), std::string::npos) << out;
  // The columns are key, name, value, path, definition, items and parameters, with None for an
  // absent member. The two blanks before the list surround an empty definition: a link to nothing
  // is written as an empty string, not left out.
  EXPECT_NE(out.find("ParameterGroup root/group None None  ['root/p1', 'root/p2'] None"), std::string::npos) << out;
  EXPECT_NE(out.find("TypedParameter<F64> root/p1 0.1 None root/gain None None"), std::string::npos) << out;
  // Python prints the .0 just for a float, so the number was written with a fraction or an
  // exponent and not as a plain integer.
  EXPECT_NE(out.find("TypedParameter<F64> root/p2 -20000000000.0 None root/limit None None"), std::string::npos)
      << out;
  EXPECT_NE(out.find("ParameterDefinition root/limit None values/1 None None None"), std::string::npos) << out;
  expectLoadsBack("json", json);
}

TEST_F(StoredTree, TheTextFormatLoadsBack) { expectLoadsBack("text", save(Serializer::Format::TEXT)); }

}  // namespace
