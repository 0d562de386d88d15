// The descriptors of the simulation-model, parameter, processing, user-interface, category,
// measurement, preset and solver classes: one table over the class list, the defaults of a new
// instance, which instances copy onto which, how each kind of member is copied, the members the
// text form leaves out, and the execution lock of a synchronous processing item.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/reflection/Field.h"
#include "tests/infrastructure/model_class_samples.h"
#include "tests/support/test_support.h"

namespace {

using namespace VornTest;

// The length comes from getCount() and not from a terminator, so a comparison covers exactly the
// characters the String counts.
std::string text(const String& value) { return std::string(value.get(), static_cast<size_t>(value.getCount())); }

// The Instance is built on the address of value, so the String has to live through the call that
// reads it. Callers that pass a temporary meet this, because it lasts to the end of the full
// expression containing set().
Instance stringInstance(const String& value) { return Instance(&value, DescriptorHelper<String>::getDescriptor()); }

// How many links point at the object.
int backLinks(const Object& object) {
  // The links of an object form a ring with object.links as its head. The walk starts after the
  // head and stops on coming back to it, so an object without links gives 0. Links held by
  // sources, destinations and fixtures count alike, which is why the expected numbers below are
  // sums over both sides of a copy.
  int count = 0;
  for (const LinkNode* node = object.links.getNext(); node != &object.links; node = node->getNext()) ++count;
  return count;
}

// A name that is not in the list fails the expectation and then yields the first row, so the
// caller gets a usable reference and the test runs on without a null dereference.
const ModelClass& row(const char* name) {
  const ModelClass* found = modelClass(name);
  EXPECT_NE(found, nullptr) << name;
  return found != nullptr ? *found : kModelClasses[0];
}

// ---- the class list ----

TEST(ModelClassDescriptors, EachIsAGenericDescriptorRegisteredUnderItsNameWithItsSuperclass) {
  // The count is fixed on purpose: adding or removing a class means changing it here and giving
  // the class a row in the defaults table further down, which is compared with the same list.
  EXPECT_EQ(sizeof kModelClasses / sizeof kModelClasses[0], 38u);
  for (const ModelClass& each : kModelClasses) {
    SCOPED_TRACE(each.name);
    const Descriptor* const descriptor = each.descriptor();
    // ASSERT_NE returns from the test body, so a null descriptor also ends the check of the rows
    // after it. The lines below dereference the pointer and depend on that.
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(text(descriptor->getClassName()), each.name);
    // Compares pointers: the lookup by name has to give the very descriptor the class returns, not
    // an equal second one.
    EXPECT_EQ(Descriptors::get(String(each.name)), descriptor);
    ASSERT_NE(descriptor->getSuperclass(), nullptr);
    EXPECT_EQ(text(descriptor->getSuperclass()->getClassName()), each.superclass);
    EXPECT_TRUE(descriptor->isGenericDescriptor());
    EXPECT_FALSE(descriptor->isArray() || descriptor->isLink() || descriptor->isNative() || descriptor->canBinarize());

    MadeModel made(each);
    String value("kept");
    // A class without fields passes a null field on, so the two calls below have to fail with a
    // real field as well as with none. The string "kept" then shows that a failed getValue leaves
    // its output argument alone.
    const Field* const field = descriptor->getFields().getCount() > 0 ? &descriptor->getFields().getValueAt(0) : nullptr;
    EXPECT_EQ(descriptor->getValue(field, made.instance().instance, value), STATUS_FAILURE);
    EXPECT_EQ(descriptor->setValue(field, made.instance().instance, String("1")), STATUS_FAILURE);
    EXPECT_EQ(text(value), "kept");
    // Its own descriptor, also when asked through the object.
    EXPECT_EQ(made.object().getDescriptor(), descriptor);
    // A null instance has to be accepted here; the check is that the call returns.
    descriptor->deleteInstance(nullptr);
  }
}

// The virtual destructor runs through the base's descriptor: the links of a derived instance
// leave their targets' rings.
TEST(ModelClassDescriptors, DeletingThroughABaseDescriptorRunsTheDerivedDestructor) {
  ModelTargets targets;
  const struct {
    const char* derived;
    const char* base;
  } pairs[] = {{"Runs", "Order"}, {"ParameterGroup", "Parameter"}, {"Preset", "Parametrizable"},
               {"MeasurementControl", "Control"}, {"Vorn::SynchronousProcessingItem", "Vorn::ProcessingItem"}};
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair.derived);
    // createInstance() hands over an object that the test must give back through deleteInstance().
    // As a void* the address reaches the base descriptor unadjusted, so the base part has to start
    // at the address of the object.
    void* const made = row(pair.derived).descriptor()->createInstance();
    row(pair.derived).fill(made, targets);
    // Sums three targets because the pairs link to different ones. A pair that links to none of
    // them leaves the sum unchanged, hence the "less or equal" below; the strict proof is the
    // three zeros after the loop.
    const int before = backLinks(*targets.parameters) + backLinks(*targets.runs[0]) + backLinks(*targets.measurement[0]);
    row(pair.base).descriptor()->deleteInstance(made);
    EXPECT_LE(backLinks(*targets.parameters) + backLinks(*targets.runs[0]) + backLinks(*targets.measurement[0]), before);
  }
  // Zero for each target once all five objects are gone: a derived destructor that was skipped
  // would leave its link nodes in one of these rings.
  EXPECT_EQ(backLinks(*targets.parameters), 0);
  EXPECT_EQ(backLinks(*targets.runs[0]), 0);
  EXPECT_EQ(backLinks(*targets.measurement[0]), 0);
}

// ---- defaults ----

bool emptyLink(const LinkBase& link) { return link.isEmpty() && link.getOwner() == nullptr; }

TEST(ModelClassDescriptors, ANewInstanceHoldsItsClassDefaults) {
  struct Row {
    const char* name;
    // The predicate gets the bare address and casts it to the class named beside it. The compiler
    // cannot check that pairing, so name and cast have to be changed together.
    std::function<bool(void*)> holds;
  };
  const std::vector<Row> rows = {
      {"Order", [](void* p) { return static_cast<Order*>(p)->state == 0; }},
      {"Run",
       [](void* p) {
         auto& r = *static_cast<::Run*>(p);
         return r.state == 0 && !r.terminated && !r.stopped && emptyLink(r.results) && emptyLink(r.preset) &&
                emptyLink(r.mergedParameters) && emptyLink(r.simulation) && r.comment.isEmpty() &&
                r.getAnalyzer() == nullptr;
       }},
      {"Runs", [](void* p) { return static_cast<Runs*>(p)->list.isEmpty() && static_cast<Runs*>(p)->state == 0; }},
      {"Result",
       [](void* p) {
         auto& r = *static_cast<Result*>(p);
         return r.analysisTemplatePath.isEmpty() && emptyLink(r.run) && !r.performAnalysis && emptyLink(r.analysis) &&
                r.files.getCount() == 0 && emptyLink(r.simulation);
       }},
      {"Analysis",
       [](void* p) { return emptyLink(static_cast<Analysis*>(p)->results) && static_cast<Analysis*>(p)->comment.isEmpty(); }},
      {"Parameter", [](void* p) { return emptyLink(static_cast<Parameter*>(p)->definition); }},
      {"ParameterGroup",
       [](void* p) {
         return emptyLink(static_cast<ParameterGroup*>(p)->definition) && static_cast<ParameterGroup*>(p)->items.isEmpty();
       }},
      {"Parameters", [](void* p) { return static_cast<Parameters*>(p)->parameters.isEmpty(); }},
      {"Variable", [](void* p) { return emptyLink(static_cast<Variable*>(p)->definition); }},
      {"Variables", [](void* p) { return static_cast<Variables*>(p)->variables.isEmpty(); }},
      {"Vorn::ProcessingItem", [](void* p) { return static_cast<Vorn::ProcessingItem*>(p)->transient == 1; }},
      {"Vorn::SynchronousProcessingItem",
       [](void* p) {
         auto& item = *static_cast<Vorn::SynchronousProcessingItem*>(p);
         // A wait of 0 on a pending item has to come back with failure, which shows that a new
         // item starts out not completed.
         return item.transient == 1 && !item.isDone() && !item.isAborted() && item.waitForCompletion(0) == STATUS_FAILURE;
       }},
      {"Vorn::QueueProcessor", [](void* p) { return static_cast<Vorn::QueueProcessor*>(p)->items.isEmpty(); }},
      {"Vorn::Board", [](void*) { return true; }},
      {"Vorn::MainExecution", [](void* p) { return static_cast<Vorn::MainExecution*>(p)->getRunning(); }},
      {"UserInterface", [](void* p) { return static_cast<UserInterface*>(p)->updated.isEmpty(); }},
      {"Control",
       [](void* p) {
         auto& c = *static_cast<Control*>(p);
         // visible is the one flag that starts out true, so the rows of several derived controls
         // check it again to show that their constructors leave it on.
         return c.text.isEmpty() && !c.updated && !c.emphasis && c.visible;
       }},
      {"CompositeControl",
       [](void* p) { return static_cast<CompositeControl*>(p)->items.isEmpty() && static_cast<Control*>(p)->visible; }},
      {"ListControl",
       [](void* p) {
         auto& c = *static_cast<ListControl*>(p);
         return c.items.getCount() == 0 && c.defaultSelection.isEmpty() && c.selection.isEmpty() && c.visible;
       }},
      {"TextControl",
       [](void* p) {
         auto& c = *static_cast<TextControl*>(p);
         return c.value.isEmpty() && c.target.isEmpty() && emptyLink(c.object) && c.visible;
       }},
      {"HiddenTextControl",
       [](void* p) {
         auto& c = *static_cast<HiddenTextControl*>(p);
         return c.value.isEmpty() && c.hiddenValue.isEmpty() && c.visible;
       }},
      {"LabelControl", [](void* p) { return static_cast<LabelControl*>(p)->initialText.isEmpty(); }},
      {"CommandControl",
       [](void* p) {
         auto& c = *static_cast<CommandControl*>(p);
         return c.state == 0 && emptyLink(c.order) && c.visible;
       }},
      {"ObjectValueControl",
       [](void* p) {
         auto& c = *static_cast<ObjectValueControl*>(p);
         return c.target.isEmpty() && c.value.isEmpty() && !c.update && emptyLink(c.object);
       }},
      {"ArrayControl", [](void* p) { return static_cast<ArrayControl*>(p)->items.isEmpty(); }},
      {"CheckControl",
       [](void* p) {
         auto& c = *static_cast<CheckControl*>(p);
         return !c.value && c.target.isEmpty() && emptyLink(c.object);
       }},
      {"DescriptorLink", [](void* p) { return emptyLink(static_cast<DescriptorLink*>(p)->descriptor); }},
      {"IndexesControl",
       [](void* p) {
         auto& c = *static_cast<IndexesControl*>(p);
         return c.indexes.isEmpty() && c.initialIndexes.isEmpty() && c.visible;
       }},
      {"Category",
       [](void* p) { return static_cast<Category*>(p)->names.getCount() == 0 && static_cast<Category*>(p)->merged.getCount() == 0; }},
      {"Categories", [](void* p) { return static_cast<Categories*>(p)->items.isEmpty(); }},
      {"Parametrizable",
       [](void* p) {
         auto& c = *static_cast<Parametrizable*>(p);
         return emptyLink(c.inherited) && emptyLink(c.parameters) && emptyLink(c.categories);
       }},
      {"Measurement",
       [](void* p) { return static_cast<Measurement*>(p)->title.isEmpty() && static_cast<Measurement*>(p)->unit.isEmpty(); }},
      {"EmptyMeasurement",
       [](void* p) {
         return static_cast<EmptyMeasurement*>(p)->title.isEmpty() && static_cast<EmptyMeasurement*>(p)->unit.isEmpty();
       }},
      // The control's constructor turns visible off again: a new control shows nothing.
      {"MeasurementControl",
       [](void* p) {
         auto& c = *static_cast<MeasurementControl*>(p);
         return c.text.isEmpty() && !c.updated && !c.emphasis && !c.visible && emptyLink(c.measurement) && !c.update &&
                c.unit.isEmpty() && c.value == 0.0;
       }},
      {"MeasurementsUpdator",
       [](void* p) {
         auto& u = *static_cast<MeasurementsUpdator*>(p);
         return u.measurements.isEmpty() && u.measurementControls.isEmpty() && !u.update;
       }},
      {"Preset",
       [](void* p) {
         auto& c = *static_cast<Preset*>(p);
         // Preset declares a member named parameters and also inherits one. The unqualified name
         // finds its own link, so the inherited one needs the Parametrizable:: prefix; both must
         // start empty.
         return emptyLink(c.inherited) && emptyLink(c.Parametrizable::parameters) && emptyLink(c.categories) &&
                c.text.isEmpty() && emptyLink(c.parameters);
       }},
      {"Presets", [](void* p) { return static_cast<Presets*>(p)->presets.isEmpty(); }},
      {"ISolver", [](void*) { return true; }},
  };
  // A class added to the list without a row here stops the test at this point, before any default
  // is checked.
  ASSERT_EQ(rows.size(), sizeof kModelClasses / sizeof kModelClasses[0]);
  for (const Row& each : rows) {
    SCOPED_TRACE(each.name);
    MadeModel made(row(each.name));
    EXPECT_TRUE(each.holds(made.instance().instance));
    // No name, no parent, no flag but the processing items' transient.
    const Object& object = made.object();
    // rfind with position 0 can match only at the start, so it acts as a prefix test.
    // "Vorn::ProcessingItem" passes both parts, "Vorn::Board" fails on "Item", and "Order" fails
    // on the prefix.
    const bool item = std::string(each.name).rfind("Vorn::", 0) == 0 && std::string(each.name).find("Item") != std::string::npos;
    EXPECT_EQ(object.transient != 0, item);
    EXPECT_FALSE(object.placeholder || object.notPersistent || object.locked || object.copyOnWrite || object.versioned);
    EXPECT_TRUE(object.getName().getFullName().isEmpty());
    EXPECT_TRUE(object.parent.isEmpty());
  }
}

// ---- which instance copies onto which ----

TEST(ModelClassDescriptors, ABaseCopiesItsPartFromADerivedInstanceAndNothingElseCopies) {
  struct Pair {
    const char* destination;
    const char* source;
    bool copies;
  };
  const Pair pairs[] = {
      // base from derived: the base part, 0
      {"Order", "Run", true},
      {"Run", "Runs", true},
      {"Order", "Runs", true},
      {"Parameter", "ParameterGroup", true},
      {"Vorn::ProcessingItem", "Vorn::SynchronousProcessingItem", true},
      {"Control", "TextControl", true},
      {"Control", "MeasurementControl", true},
      {"Control", "IndexesControl", true},
      {"Measurement", "EmptyMeasurement", true},
      {"Parametrizable", "Preset", true},
      // derived from base, siblings, unrelated: -1, nothing changes
      {"Runs", "Run", false},
      {"Run", "Order", false},
      {"ParameterGroup", "Parameter", false},
      {"Vorn::SynchronousProcessingItem", "Vorn::ProcessingItem", false},
      {"TextControl", "Control", false},
      {"EmptyMeasurement", "Measurement", false},
      {"Preset", "Parametrizable", false},
      {"Vorn::QueueProcessor", "Vorn::MainExecution", false},
      {"Vorn::MainExecution", "Vorn::QueueProcessor", false},
      {"UserInterface", "Vorn::QueueProcessor", false},
      {"TextControl", "CheckControl", false},
      {"CompositeControl", "ArrayControl", false},
      {"Parameters", "Variables", false},
      {"Categories", "Presets", false},
      {"Result", "Analysis", false},
      {"ISolver", "Vorn::Board", false},
  };
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(std::string(pair.destination) + " from " + pair.source);
    // Declared before the two instances and therefore destroyed after them, so the objects that
    // the source links to outlive the links. A new set per pair also keeps one pair from affecting
    // the next.
    ModelTargets targets;
    MadeModel destination(row(pair.destination));
    MadeModel source(row(pair.source));
    source.fill(targets);
    (void)destination.object().setName(Name("destination"));
    // Taken after the destination got its name and before the copy, so a refused copy is measured
    // against the exact state it started from.
    const std::string before = destination.json();
    const Status status = destination.descriptor()->set(destination.instance(), source.instance());
    if (pair.copies) {
      EXPECT_EQ(status, STATUS_SUCCESS);
      EXPECT_EQ(destination.object().getDescriptor(), destination.descriptor()) << "keeps its own class";
      // What the destination's class declares is the source's now.
      MadeModel expected(row(pair.destination));
      // A second, untouched instance takes the same copy. Equal texts show that the result depends
      // on the source alone and that nothing from the earlier state of the destination remains.
      ASSERT_EQ(expected.descriptor()->set(expected.instance(), source.instance()), STATUS_SUCCESS);
      EXPECT_EQ(destination.json(), expected.json());
      EXPECT_EQ(text(destination.object().getName().getFullName()), text(source.object().getName().getFullName()));
    } else {
      EXPECT_EQ(status, STATUS_FAILURE);
      // A failure status is not enough: a copy that wrote some members before refusing would show
      // up as a changed text.
      EXPECT_EQ(destination.json(), before);
    }
  }
  // A number is no source either.
  MadeModel order(row("Order"));
  // The number differs from the default state of 0, so a descriptor that took the integer as an
  // order's data could not pass unnoticed.
  I32 number = 3;
  EXPECT_EQ(order.descriptor()->set(order.instance(), Instance(&number, DescriptorHelper<I32>::getDescriptor())),
            STATUS_FAILURE);
  EXPECT_EQ(order.as<Order>().state, 0);
}

// The base part only: the Run descriptor does not read a Runs' list, the Parametrizable one no
// preset's own members.
TEST(ModelClassDescriptors, ACopyFromADerivedInstanceStopsAtTheDestinationsClass) {
  ModelTargets targets;
  Runs source;
  fillModel(source, targets);
  ::Run destination;
  ASSERT_EQ(::Run::getClassDescriptor()->set(Instance(&destination, ::Run::getClassDescriptor()),
                                           Instance(&source, Runs::getClassDescriptor())),
            STATUS_SUCCESS);
  EXPECT_EQ(destination.results.get(), targets.result);
  EXPECT_EQ(text(destination.comment), "first run, 10 % step");
  // The one link is the entry in the source's own list. A copy that also took the list would have
  // added a second.
  EXPECT_EQ(backLinks(*targets.runs[0]), 1) << "the list is not read";

  Preset preset;
  fillModel(preset, targets);
  // The two links of the same name get different values, one set and one empty, so the result
  // tells which of them was read. The cast on the null picks the pointer assignment of the link.
  preset.Parametrizable::parameters = targets.parameters;
  preset.parameters = static_cast<const Parameters*>(nullptr);  // its own link empty, the inherited one set
  Parametrizable plain;
  ASSERT_EQ(Parametrizable::getClassDescriptor()->set(Instance(&plain, Parametrizable::getClassDescriptor()),
                                                      Instance(&preset, Preset::getClassDescriptor())),
            STATUS_SUCCESS);
  EXPECT_EQ(plain.inherited.get(), targets.inherited);
  // Reading the preset's own link would give null here, since it was emptied above.
  EXPECT_EQ(plain.parameters.get(), targets.parameters) << "the inherited link, not the preset's own";
  EXPECT_EQ(plain.categories.get(), targets.categories);
}

// The same object as source and destination: no release, no re-link, nothing changes.
TEST(ModelClassDescriptors, AnInstanceCopiedOntoItselfStaysAsItIs) {
  ModelTargets targets;
  for (const ModelClass& each : kModelClasses) {
    SCOPED_TRACE(each.name);
    MadeModel made(each);
    made.fill(targets);
    const std::string before = made.json();
    // These four targets stand for the links held by the various classes. The count is taken per
    // class after filling, so links of the current instance are included and have to be there
    // again after the copy.
    const int links = backLinks(*targets.parameter[0]) + backLinks(*targets.control[0]) + backLinks(*targets.result) +
                      backLinks(*targets.measurement[0]);
    // Source and destination are the same storage. A copy that released its links or emptied a
    // list before reading would have nothing left to read, and both the text and the link count
    // would change.
    EXPECT_EQ(made.descriptor()->set(made.instance(), made.instance()), STATUS_SUCCESS);
    EXPECT_EQ(made.json(), before);
    EXPECT_EQ(backLinks(*targets.parameter[0]) + backLinks(*targets.control[0]) + backLinks(*targets.result) +
                  backLinks(*targets.measurement[0]),
              links);
  }
}

// ---- members by kind ----

TEST(ModelClassCopies, ALinkIsReLinkedToTheSourcesTargetAndKeepsItsOwner) {
  ModelTargets targets;
  Analysis source;
  source.results = targets.result;
  Analysis destination;
  Result other;
  destination.results = &other;
  // The owner is set after the link got its first target, and the copy below replaces the target
  // alone. An owner taken over from the source would be null, because none was set there.
  destination.results.setOwner(&destination);
  ASSERT_EQ(Analysis::getClassDescriptor()->set(Instance(&destination), Instance(&source)), STATUS_SUCCESS);
  EXPECT_EQ(destination.results.get(), targets.result);
  EXPECT_EQ(destination.results.getOwner(), &destination);
  EXPECT_EQ(backLinks(other), 0) << "the old target lost the back-link";
  // One link from the source and one from the destination.
  EXPECT_EQ(backLinks(*targets.result), 2);
}

// hook is the raw pointer a link holds, while get() gives null for as long as that object is a
// placeholder. A copy that went through get() would turn the link into an empty one, so the test
// compares hook as well.
TEST(ModelClassCopies, ALinkToAPlaceholderStaysOnThePlaceholderWithNoTarget) {
  Object placeholder;
  placeholder.placeholder = 1;
  Variables source;
  source.variables.pushBackItem(Link<Variable>());
  // The placeholder is a plain Object and not a Variable, so it is assigned through the untyped
  // base operator instead of the typed one.
  source.variables[0].LinkBase::operator=(&placeholder);
  ASSERT_EQ(source.variables[0].get(), nullptr);
  Variables destination;
  ASSERT_EQ(Variables::getClassDescriptor()->set(Instance(&destination), Instance(&source)), STATUS_SUCCESS);
  ASSERT_EQ(destination.variables.getCount(), 1);
  EXPECT_EQ(destination.variables[0].hook, &placeholder);
  EXPECT_EQ(destination.variables[0].get(), nullptr);
  // One link in the source list and one in the copied list; the copy registers with the
  // placeholder as with an ordinary target.
  EXPECT_EQ(backLinks(placeholder), 2);

  // The same rule for a list with another item type.
  Categories categories;
  categories.items.pushBackItem(Link<Category>());
  categories.items[0].LinkBase::operator=(&placeholder);
  Categories copied;
  ASSERT_EQ(Categories::getClassDescriptor()->set(Instance(&copied), Instance(&categories)), STATUS_SUCCESS);
  EXPECT_EQ(copied.items[0].hook, &placeholder);
  EXPECT_EQ(copied.items[0].get(), nullptr);
}

// A list of links is rebuilt: the old links released, one new owner-less link per source item
// in order, duplicates kept, the larger storage kept.
TEST(ModelClassCopies, AListOfLinksIsRebuiltFromTheSourceInOrderWithDuplicates) {
  ModelTargets targets;
  Parameters source;
  // The order 1, 0, 1 differs from the order of the targets and repeats one of them, so sorting or
  // dropping duplicates would both show in the result.
  source.parameters.pushBackItem(Link<Parameter>(targets.parameter[1]));
  source.parameters.pushBackItem(Link<Parameter>(targets.parameter[0]));
  source.parameters.pushBackItem(Link<Parameter>(targets.parameter[1]));
  Parameters destination;
  Parameter old[4];
  for (Parameter& each : old) {
    destination.parameters.pushBackItem(Link<Parameter>(&each));
    // The owner is set on the element inside the list, after the push, and the four old links get
    // one so that the check below can tell whether the rebuilt links inherit it.
    destination.parameters[destination.parameters.getCount() - 1].setOwner(&destination);
  }
  // Storage for at least four items. The copy brings three, so an equal capacity afterwards means
  // that the list kept its storage and was not reallocated to fit.
  const Integer capacity = destination.parameters.getCapacity();
  ASSERT_EQ(Parameters::getClassDescriptor()->set(Instance(&destination), Instance(&source)), STATUS_SUCCESS);
  for (const Parameter& each : old) EXPECT_EQ(backLinks(each), 0);
  ASSERT_EQ(destination.parameters.getCount(), 3);
  EXPECT_EQ(destination.parameters[0].get(), targets.parameter[1]);
  EXPECT_EQ(destination.parameters[1].get(), targets.parameter[0]);
  EXPECT_EQ(destination.parameters[2].get(), targets.parameter[1]);
  for (Integer i = 0; i < 3; ++i) EXPECT_EQ(destination.parameters[i].getOwner(), nullptr);
  EXPECT_EQ(destination.parameters.getCapacity(), capacity) << "the storage never shrinks";
  // The target appears twice in the source and twice in the destination, which makes four links.
  EXPECT_EQ(backLinks(*targets.parameter[1]), 4);

  // The same for the user interface's unreflected list and the updator's two lists.
  UserInterface form;
  // i % 2 picks the controls 0, 1, 0, so the list contains a duplicate and its third item is
  // control 0 again.
  for (int i = 0; i < 3; ++i) form.updated.pushBackItem(Link<Control>(targets.control[i % 2]));
  UserInterface copy;
  copy.updated.pushBackItem(Link<Control>(targets.measurementControl[0]));
  ASSERT_EQ(UserInterface::getClassDescriptor()->set(Instance(&copy), Instance(&form)), STATUS_SUCCESS);
  ASSERT_EQ(copy.updated.getCount(), 3);
  EXPECT_EQ(copy.updated[2].get(), targets.control[0]);
  EXPECT_EQ(backLinks(*targets.measurementControl[0]), 0);

  MeasurementsUpdator updator;
  fillModel(updator, targets);
  updator.update = true;
  // A marker value on a control that both updators link to after the copy. The update flag is set
  // too, so a copy that acted on the flag, and did not just carry it over, could overwrite the
  // 7.0.
  targets.measurementControl[0]->value = 7.0;
  MeasurementsUpdator other;
  ASSERT_EQ(MeasurementsUpdator::getClassDescriptor()->set(Instance(&other), Instance(&updator)), STATUS_SUCCESS);
  EXPECT_TRUE(other.update);
  EXPECT_EQ(other.measurements.getCount(), 2);
  EXPECT_EQ(other.measurementControls[1].get(), targets.measurementControl[1]);
  EXPECT_EQ(targets.measurementControl[0]->value, 7.0) << "the copy refreshes no value";
}

TEST(ModelClassCopies, SetsAndMapsAreRefilledWithoutDuplicatesAndIntegerListsElementByElement) {
  ModelTargets targets;
  Result result;
  // Inserted in reverse order: the set keeps its items sorted, so "/a" is expected at index 0
  // after the copy. The "/c" already in the destination has to go, which leaves two items and not
  // three.
  result.files.insertItem(Path("/b"));
  result.files.insertItem(Path("/a"));
  Result other;
  other.files.insertItem(Path("/c"));
  ASSERT_EQ(Result::getClassDescriptor()->set(Instance(&other), Instance(&result)), STATUS_SUCCESS);
  ASSERT_EQ(other.files.getCount(), 2);
  EXPECT_EQ(other.files.data[0], "/a");
  EXPECT_EQ(other.files.data[1], "/b");

  Category category;
  category.addName(String("gain"));
  category.addName(String("delay"));
  category.merged.insertItem(Link<Object>(targets.object), Link<Control>(targets.control[0]));
  category.merged.insertItem(Link<Object>(targets.order), Link<Control>(targets.control[1]));
  Category copy;
  // The destination already holds one of the two names. A count of 2 after the copy shows that
  // "gain" did not end up in the set twice.
  copy.addName(String("gain"));
  copy.merged.insertItem(Link<Object>(targets.result), Link<Control>(targets.control[1]));
  ASSERT_EQ(Category::getClassDescriptor()->set(Instance(&copy), Instance(&category)), STATUS_SUCCESS);
  ASSERT_EQ(copy.names.getCount(), 2);
  EXPECT_EQ(text(copy.names.data[0]), "delay");
  ASSERT_EQ(copy.merged.getCount(), 2);
  EXPECT_EQ(backLinks(*targets.result), 0) << "the old key released";
  // One value link in the source map and one in the copy.
  EXPECT_EQ(backLinks(*targets.control[0]), 2);
  // From its text the unreflected map stays as it was.
  const std::string json = modelJsonOf(Instance(&category));
  EXPECT_EQ(json.find("merged"), std::string::npos) << json;
  Category fromText;
  // The entry uses a key that is not in the source category, so the check below can tell an
  // untouched map from one that was refilled.
  fromText.merged.insertItem(Link<Object>(targets.analysis), Link<Control>(targets.control[0]));
  ASSERT_EQ(Category::getClassDescriptor()->set(Instance(&fromText), stringInstance(String(json.c_str()))),
            STATUS_SUCCESS);
  EXPECT_EQ(fromText.names.getCount(), 2);
  ASSERT_EQ(fromText.merged.getCount(), 1);
  EXPECT_EQ(fromText.merged.get(0)->index.get(), targets.analysis);

  ListControl list;
  fillModel(list, targets);
  ListControl listCopy;
  // An entry that the copy has to remove. Its key link must be released as well, which the zero
  // count on that control confirms at the end of this block.
  listCopy.items.insertItem(Link<Control>(targets.measurementControl[1]), Link<Object>(targets.result));
  ASSERT_EQ(ListControl::getClassDescriptor()->set(Instance(&listCopy), Instance(&list)), STATUS_SUCCESS);
  ASSERT_EQ(listCopy.items.getCount(), 2);
  EXPECT_EQ(listCopy.items.get(0)->index.get(), targets.control[0]);
  EXPECT_EQ(listCopy.items.getValueAt(1).get(), targets.order);
  EXPECT_EQ(backLinks(*targets.measurementControl[1]), 0);

  IndexesControl indexes;
  // The same number twice: an integer list keeps duplicates, unlike the sets above. The other list
  // of the source stays empty on purpose, to show that an empty source clears the 1 in the
  // destination instead of being skipped.
  indexes.initialIndexes.pushBackItem(4);
  indexes.initialIndexes.pushBackItem(4);
  IndexesControl indexesCopy;
  indexesCopy.indexes.pushBackItem(1);
  ASSERT_EQ(IndexesControl::getClassDescriptor()->set(Instance(&indexesCopy), Instance(&indexes)), STATUS_SUCCESS);
  EXPECT_TRUE(indexesCopy.indexes.isEmpty()) << "an empty list empties the destination's";
  ASSERT_EQ(indexesCopy.initialIndexes.getCount(), 2);
  EXPECT_EQ(indexesCopy.initialIndexes[1], 4);
}

// Each run owns its analyser: a copy keeps the destination's, and each is freed once (the
// address sanitizer sees a double free or a leak).
class CountingAnalyzer : public ResultAnalyzer {
 public:
  // The counter is held by reference, goes up on construction and down on destruction, so it gives
  // the number of live analysers at any moment. It has to outlive each of them.
  explicit CountingAnalyzer(int& alive) : mAlive(alive) { ++mAlive; }
  ~CountingAnalyzer() override { --mAlive; }
  Status analyze(const Result*, const Analysis*&) override { return STATUS_SUCCESS; }

 private:
  int& mAlive;
};

// The inner block destroys the destination before the last check of the counter, which is declared
// outside. The expected count goes from 2 to 1 when the source is reset and to 0 at the end of the
// block.
TEST(ModelClassCopies, ARunCopyTakesTheMembersThroughNoSetterAndKeepsItsOwnAnalyser) {
  ModelTargets targets;
  int alive = 0;
  {
    // Held by a unique_ptr so that the source can be destroyed while the destination is still in
    // use.
    auto source = std::make_unique<::Run>();
    fillModel(*source, targets);
    source->terminated = true;
    source->stopped = true;
    source->mergedParameters = targets.parameters;
    source->simulation = targets.simulation;
    source->setAnalyzer(std::make_unique<CountingAnalyzer>(alive));
    const ResultAnalyzer* const sourceAnalyzer = source->getAnalyzer();
    ::Run destination;
    destination.setAnalyzer(std::make_unique<CountingAnalyzer>(alive));
    const ResultAnalyzer* const own = destination.getAnalyzer();
    // Capturing starts after both runs are set up, so a message seen here can come from the copy
    // alone and not from filling the source.
    LogCapture log;
    ASSERT_EQ(::Run::getClassDescriptor()->set(Instance(&destination), Instance(source.get())), STATUS_SUCCESS);
    EXPECT_TRUE(log.texts().empty()) << "no hook ran";
    EXPECT_EQ(destination.state, Order::RUNNING);
    EXPECT_TRUE(destination.terminated && destination.stopped);
    EXPECT_EQ(destination.results.get(), targets.result);
    EXPECT_EQ(destination.preset.get(), targets.preset);
    EXPECT_EQ(destination.mergedParameters.get(), targets.parameters);
    EXPECT_EQ(destination.simulation.get(), targets.simulation);
    EXPECT_EQ(text(destination.comment), "first run, 10 % step");
    // Pointer identity on both sides: taking over the source's analyser would leave two owners of
    // one object, and moving it would leave the source without one.
    EXPECT_EQ(destination.getAnalyzer(), own);
    EXPECT_EQ(source->getAnalyzer(), sourceAnalyzer);
    EXPECT_EQ(alive, 2);
    source.reset();
    // The source freed its own analyser and the one of the destination is still alive.
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0);
}

// ---- text forms ----

TEST(ModelClassTexts, TheUnreflectedMembersAreNeitherWrittenNorReadFromText) {
  ModelTargets targets;
  struct Row {
    const char* name;
    std::vector<const char*> absent;
  };
  const Row rows[] = {{"UserInterface", {"updated"}},
                      {"HiddenTextControl", {"hiddenValue"}},
                      {"Category", {"merged"}},
                      {"Result", {"performAnalysis"}},
                      {"Run", {"mergedParameters", "simulation", "analyzer"}},
                      {"Vorn::SynchronousProcessingItem", {"executionLock", "aborted", "done"}}};
  for (const Row& each : rows) {
    SCOPED_TRACE(each.name);
    MadeModel made(row(each.name));
    made.fill(targets);
    // The class's own object; the objects it links to follow it in the text.
    const std::string json = made.json();
    // With exceptions turned off, malformed text gives a discarded value for which is_array() is
    // false, so the assertion below reports the text instead of the parser throwing.
    const nlohmann::json document = nlohmann::json::parse(json, nullptr, false);
    // The order of the conditions matters: element 1 may be indexed only once the size is known,
    // and the class entry in the loop below may be read only because contains() found it here. The
    // first element is the version entry, the second the object.
    ASSERT_TRUE(document.is_array() && document.size() == 2 && document[1].contains(each.name)) << json;
    for (const char* member : each.absent) EXPECT_FALSE(document[1][each.name].contains(member)) << member << ": " << json;
  }

  Result result;
  // Set to the opposite of its default, so a decode that reset the member would be noticed.
  result.performAnalysis = true;
  ASSERT_EQ(Result::getClassDescriptor()->set(
                Instance(&result), stringInstance(String(R"([{"version":1},{"Result":{"analysisTemplatePath":"/t"}}])"))),
            STATUS_SUCCESS);
  EXPECT_EQ(text(result.analysisTemplatePath), "/t");
  EXPECT_TRUE(result.performAnalysis);
  // A text that names it is no text of a result.
  EXPECT_EQ(Result::getClassDescriptor()->set(Instance(&result), stringInstance(String(
                                                  R"([{"version":1},{"Result":{"performAnalysis":false}}])"))),
            STATUS_FAILURE);
  // The refused text said false, and the member is still true: the failing decode did not write
  // it.
  EXPECT_TRUE(result.performAnalysis);

  ::Run run;
  // Both links are set before the decode and cannot come from the text, so finding them afterwards
  // means that the decode left them alone.
  run.mergedParameters = targets.parameters;
  run.simulation = targets.simulation;
  ::Run written;
  fillModel(written, targets);
  ASSERT_EQ(::Run::getClassDescriptor()->set(Instance(&run), stringInstance(String(modelJsonOf(Instance(&written)).c_str()))),
            STATUS_SUCCESS);
  EXPECT_EQ(text(run.comment), "first run, 10 % step");
  EXPECT_EQ(run.mergedParameters.get(), targets.parameters);
  EXPECT_EQ(run.simulation.get(), targets.simulation);

  HiddenTextControl hidden;
  hidden.hiddenValue = "kept";
  ASSERT_EQ(HiddenTextControl::getClassDescriptor()->set(
                Instance(&hidden), stringInstance(String(R"([{"version":1},{"HiddenTextControl":{"text":"pin"}}])"))),
            STATUS_SUCCESS);
  EXPECT_EQ(text(hidden.text), "pin");
  EXPECT_EQ(text(hidden.hiddenValue), "kept");
  HiddenTextControl hiddenCopy;
  ASSERT_EQ(HiddenTextControl::getClassDescriptor()->set(Instance(&hiddenCopy), Instance(&hidden)), STATUS_SUCCESS);
  // The contrast to the text route: copying between instances takes the member along although the
  // text form omits it.
  EXPECT_EQ(text(hiddenCopy.hiddenValue), "kept") << "a copy from an instance carries it";
}

// A text set on a base descriptor decodes with the object's own descriptor; an instance set on
// it stops at the base's members.
TEST(ModelClassTexts, TextThroughABaseDescriptorDecodesWithTheObjectsOwnDescriptor) {
  TextControl source;
  source.text = "label";
  source.value = "3.5";
  source.target = "gain";
  const std::string json = modelJsonOf(Instance(&source));
  TextControl fromText;
  ASSERT_EQ(Control::getClassDescriptor()->set(Instance(&fromText, Control::getClassDescriptor()),
                                               stringInstance(String(json.c_str()))),
            STATUS_SUCCESS);
  EXPECT_EQ(text(fromText.text), "label");
  EXPECT_EQ(text(fromText.target), "gain");
  EXPECT_EQ(text(fromText.value), "3.5");
  TextControl fromInstance;
  ASSERT_EQ(Control::getClassDescriptor()->set(Instance(&fromInstance, Control::getClassDescriptor()),
                                               Instance(&source, TextControl::getClassDescriptor())),
            STATUS_SUCCESS);
  EXPECT_EQ(text(fromInstance.text), "label");
  // Both routes use the same source and the same Control descriptor, so these empty members,
  // filled in the text case, come from the kind of source alone.
  EXPECT_TRUE(fromInstance.target.isEmpty());
  EXPECT_TRUE(fromInstance.value.isEmpty());
}

// ---- the synchronous processing item ----

// A timed wait from another thread.
Status waitFromAnotherThread(Vorn::SynchronousProcessingItem& item, Integer timeout) {
  // The waiter writes to status by reference and join() comes before the read, so the two threads
  // do not race on it. The caller is blocked until the wait ends, at the latest when the timeout
  // expires.
  Status status = STATUS_FAILURE;
  std::thread waiter([&] { status = item.waitForCompletion(timeout); });
  waiter.join();
  return status;
}

TEST(SynchronousItemDescriptor, AMadeItemIsPendingUntilItRunsOrIsAbortedAndACopyLeavesBothWaits) {
  const Descriptor* const type = Vorn::SynchronousProcessingItem::getClassDescriptor();
  for (const bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "aborted" : "run");
    void* const made = type->createInstance();
    auto& item = *static_cast<Vorn::SynchronousProcessingItem*>(made);
    // The timeout expires on a pending item, so failure is the expected result.
    EXPECT_EQ(waitFromAnotherThread(item, 20), STATUS_FAILURE);
    std::thread worker([&] {
      if (abort) {
        EXPECT_EQ(item.abort(), STATUS_SUCCESS);
      } else {
        (void)item.run(0);  // the base body fails; the item is done all the same
      }
    });
    // Joining first guarantees that run() or abort() has returned, so the long timeout below is
    // just an upper limit and the flags can be read without a race.
    worker.join();
    EXPECT_EQ(waitFromAnotherThread(item, 5000), STATUS_SUCCESS);
    // The two outcomes exclude each other: a run sets done and not aborted, an abort sets aborted
    // and not done, while the wait succeeds after either.
    EXPECT_EQ(item.isDone(), !abort);
    EXPECT_EQ(item.isAborted(), abort);

    // A finished item copied onto a pending one, and back: each keeps its own state and wait.
    Vorn::SynchronousProcessingItem pending;
    (void)item.setName(Name("finished"));
    // The name arrives but completion does not. If the copy carried the finished state over,
    // waiters on the pending item would be let through before it had run.
    ASSERT_EQ(type->set(Instance(&pending), Instance(&item, type)), STATUS_SUCCESS);
    EXPECT_EQ(text(pending.getName().getFullName()), "finished");
    EXPECT_FALSE(pending.isDone() || pending.isAborted());
    EXPECT_EQ(waitFromAnotherThread(pending, 20), STATUS_FAILURE);
    // The opposite direction: copying a pending item must not make a finished one wait again, or
    // later waiters would run into their timeout.
    ASSERT_EQ(type->set(Instance(&item, type), Instance(&pending)), STATUS_SUCCESS);
    EXPECT_EQ(waitFromAnotherThread(item, 5000), STATUS_SUCCESS);
    EXPECT_EQ(item.isDone(), !abort);
    // Aborting now still releases the wait, so the pending item kept a working lock of its own
    // through both copies.
    EXPECT_EQ(pending.abort(), STATUS_SUCCESS);
    EXPECT_EQ(waitFromAnotherThread(pending, 5000), STATUS_SUCCESS);
    // The item came from createInstance() and is freed after the last thread using it has been
    // joined.
    type->deleteInstance(made);
  }
}

// Waiters on one thread each, released by a run on another.
TEST(SynchronousItemDescriptor, EveryWaiterPassesOnceTheItemHasRun) {
  // The threads capture the item and the counter by reference, so all of them have to be joined
  // before this scope ends. The counter is atomic because four threads may add to it at once.
  Vorn::SynchronousProcessingItem item;
  std::atomic<int> passed{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      // The timeout keeps the test from hanging if a waiter is not released; that waiter then does
      // not count, and the total stays below 4.
      if (item.waitForCompletion(10000) == STATUS_SUCCESS) passed.fetch_add(1);
    });
  }
  // The run may finish before some waiters have begun to wait. Those must pass too, so completion
  // has to last and must not be used up by the first waiter.
  std::thread runner([&] { (void)item.run(0); });
  runner.join();
  for (std::thread& each : waiters) each.join();
  EXPECT_EQ(passed.load(), 4);
  EXPECT_TRUE(item.isDone());
}

}  // namespace
