// The infrastructure fields that carry callbacks, one table over the fields with a setter (the
// member each calls, the field's type and flags), then what some setters do when a field is set
// through its descriptor; the computed fields of an acquisition source read through their
// getters; and fields of the value types declared by name.
#include <gtest/gtest.h>

#include <string>

#include "infrastructure/MasterRoot.h"
#include "infrastructure/controls/CommandControl.h"
#include "infrastructure/controls/ListControl.h"
#include "infrastructure/controls/ValueControls.h"
#include "tests/infrastructure/collection_samples.h"
#include "tests/support/test_support.h"

namespace {

using namespace VornTest;

struct SetterRow {
  const char* owner;
  const Descriptor* (*describe)();
  const char* field;
  const char* type;
  bool transient;
  bool (*callsItsMember)(Setter* setter);  // the setter is the typed one of the member
};

#define VORN_SETTER_ROW(T, X, field, type, member, transient)                                   \
  SetterRow{#X, &X::getClassDescriptor, field, type, transient, [](Setter* setter) {          \
              auto* typed = dynamic_cast<TypedSetter<T, X>*>(setter);                            \
              return typed != nullptr && typed->callback == static_cast<Status (X::*)(const T&)>(&X::member); \
            }},

// For a member that is not reachable from outside its class, the setter's type; what it calls
// is shown by what it does (below).
#define VORN_HIDDEN_SETTER_ROW(T, X, field, type, transient)                              \
  SetterRow{#X, &X::getClassDescriptor, field, type, transient,                           \
            [](Setter* setter) { return dynamic_cast<TypedSetter<T, X>*>(setter) != nullptr; }},

const SetterRow kSetters[] = {
    VORN_SETTER_ROW(bool, ServiceInfo, "activated", "Boolean", setActivated, false)
    VORN_HIDDEN_SETTER_ROW(bool, Run, "terminated", "Boolean", true)
    VORN_HIDDEN_SETTER_ROW(bool, Run, "stopped", "Boolean", true)
    VORN_SETTER_ROW(bool, Vorn::MainExecution, "running", "Boolean", setRunning, false)
    VORN_SETTER_ROW(bool, ObjectValueControl, "update", "Boolean", setUpdate, true)
    VORN_SETTER_ROW(bool, CheckControl, "value", "Boolean", setValue, true)
    VORN_SETTER_ROW(bool, MeasurementControl, "update", "Boolean", setUpdate, true)
    VORN_SETTER_ROW(bool, MeasurementsUpdator, "update", "Boolean", setUpdate, true)
    VORN_SETTER_ROW(String, ListControl, "selection", "String", setSelection, true)
    VORN_SETTER_ROW(String, TextControl, "value", "String", setValue, true)
    VORN_SETTER_ROW(String, HiddenTextControl, "value", "String", setValue, true)
    VORN_SETTER_ROW(String, ObjectValueControl, "value", "String", setValue, true)
    VORN_SETTER_ROW(I32, CommandControl, "state", "I32", setState, true)
    VORN_SETTER_ROW(I32, MasterRoot, "state", "I32", setState, true)
};
#undef VORN_SETTER_ROW
#undef VORN_HIDDEN_SETTER_ROW

TEST(FieldSetters, EachFieldCallsItsClasssMemberAndCarriesItsFlags) {
  for (const SetterRow& row : kSetters) {
    SCOPED_TRACE(std::string(row.owner) + "." + row.field);
    const Descriptor* const owner = row.describe();
    ASSERT_NE(owner, nullptr);
    const Field* const field = owner->getField(row.field);
    ASSERT_NE(field, nullptr);
    ASSERT_NE(field->type.get(), nullptr);
    EXPECT_EQ(str(field->type->getClassName()), row.type);
    ASSERT_NE(field->setCallback, nullptr);
    EXPECT_TRUE(row.callsItsMember(field->setCallback));
    EXPECT_EQ(field->getCallback, nullptr);
    EXPECT_EQ(bool(field->transient), row.transient);
    EXPECT_TRUE(field->expendable && field->clonable);
    EXPECT_FALSE(field->confidential || field->shadow);
  }
  // The other fields of these classes are written directly: of MasterRoot, its id.
  const Field* const id = MasterRoot::getClassDescriptor()->getField("id");
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->setCallback, nullptr);
  EXPECT_EQ(str(id->type->getClassName()), "Guid");
}

TEST(FieldSetters, ATextFieldSetFromANumberReceivesTheNumbersText) {
  TextControl control;
  const Field* const field = TextControl::getClassDescriptor()->getField("value");
  const I32 number = -42;
  ASSERT_EQ(field->setInstance(Instance(&control), Instance(&number, DescriptorHelper<I32>::getDescriptor())),
            STATUS_SUCCESS);
  EXPECT_EQ(str(control.value), "-42");
  ASSERT_EQ(field->set(Instance(&control), String("typed")), STATUS_SUCCESS);
  EXPECT_EQ(str(control.value), "typed");
}

// A run whose hooks count their calls and succeed.
class CountingRun : public Run {
 public:
  int terminating = 0;
  int stopping = 0;

 protected:
  Status onTerminating() override {
    ++terminating;
    return STATUS_SUCCESS;
  }
  Status onTerminated() override { return STATUS_SUCCESS; }
  Status onStopping() override {
    ++stopping;
    return STATUS_SUCCESS;
  }
};

TEST(FieldSetters, ARunsTwoFieldsEachRunTheirOwnStep) {
  CountingRun run;
  const Descriptor* const type = Run::getClassDescriptor();
  ASSERT_EQ(type->getField("stopped")->set(Instance(&run), true), STATUS_SUCCESS);
  EXPECT_EQ(run.stopping, 1);
  EXPECT_EQ(run.terminating, 0);
  EXPECT_FALSE(run.isCompleted());
  ASSERT_EQ(type->getField("terminated")->set(Instance(&run), true), STATUS_SUCCESS);
  EXPECT_EQ(run.terminating, 1);
  EXPECT_TRUE(run.isCompleted());
  // A completed run stays as it is.
  ASSERT_EQ(type->getField("terminated")->set(Instance(&run), true), STATUS_SUCCESS);
  EXPECT_EQ(run.terminating, 1);
  EXPECT_EQ(run.stopping, 1);
}

// An updator whose own class counts the updates it is asked for.
class CountingUpdator : public MeasurementsUpdator {
 public:
  Status setUpdate(const bool& flag) override {
    calls += flag ? 1 : 100;
    return STATUS_SUCCESS;
  }
  int calls = 0;
};

TEST(FieldSetters, AVirtualSetterRunsTheObjectsOwnClass) {
  CountingUpdator updator;
  const Field* const field = MeasurementsUpdator::getClassDescriptor()->getField("update");
  ASSERT_EQ(field->set(Instance(&updator), true), STATUS_SUCCESS);
  ASSERT_EQ(field->set(Instance(&updator), false), STATUS_SUCCESS);
  EXPECT_EQ(updator.calls, 101);
}

TEST(FieldSetters, TheSelectionIsCheckedByTheListAndSetAgainEvenWhenUnchanged) {
  // The list finds an item by the name its control has below the list.
  ListControl list;
  (void)list.setName(Name("list"));
  Control row;
  (void)row.setName(Name("list/row"));
  Object item;
  list.items.insertItem(Link<Control>(&row), Link<Object>(&item));
  const Field* const field = ListControl::getClassDescriptor()->getField("selection");
  EXPECT_EQ(field->set(Instance(&list), String("absent")), STATUS_FAILURE);
  EXPECT_TRUE(list.selection.isEmpty());
  ASSERT_EQ(field->set(Instance(&list), String("row")), STATUS_SUCCESS);
  EXPECT_EQ(str(list.selection), "row");
  ASSERT_EQ(field->set(Instance(&list), String("row")), STATUS_SUCCESS);
  EXPECT_EQ(list.getSelectedObject(), &item);
}

TEST(FieldSetters, ACommandIsStartedOnlyFromARestingState) {
  CommandControl command;
  const Field* const field = CommandControl::getClassDescriptor()->getField("state");
  EXPECT_EQ(field->set(Instance(&command), I32(2)), STATUS_FAILURE);
  ASSERT_EQ(field->set(Instance(&command), I32(1)), STATUS_SUCCESS);
  EXPECT_EQ(command.state, 1);
  EXPECT_EQ(field->set(Instance(&command), I32(1)), STATUS_FAILURE);  // already pending
  // A text the number descriptor reads leniently reaches the member as its default, which it
  // refuses: a garbled text starts nothing.
  command.state = 0;
  EXPECT_EQ(field->set(Instance(&command), String("abc")), STATUS_FAILURE);
  EXPECT_EQ(command.state, 0);
}

// ---- the computed fields of an acquisition source ----

TEST(SourceGetters, TheComputedFieldsAreShadowsReadThroughTheirMembers) {
  struct Row {
    const char* field;
    const char* type;
    bool (*readsItsMember)(Getter*);
  } const rows[] = {
      {"memento", "ListMap<String,String>",
       [](Getter* g) {
         auto* typed = dynamic_cast<TypedGetter<Vorn::AcquisitionSource::MementoMap, Vorn::AcquisitionSource>*>(g);
         return typed != nullptr && typed->callback == &Vorn::AcquisitionSource::getMemento;
       }},
      {"handlerMemento", "ListMap<String,String>",
       [](Getter* g) {
         auto* typed = dynamic_cast<TypedGetter<Vorn::AcquisitionSource::MementoMap, Vorn::AcquisitionSource>*>(g);
         return typed != nullptr && typed->callback == &Vorn::AcquisitionSource::getHandlerMemento;
       }},
      {"value", "F64",
       [](Getter* g) {
         auto* typed = dynamic_cast<TypedGetter<double, Vorn::AcquisitionSource>*>(g);
         return typed != nullptr && typed->callback == &Vorn::AcquisitionSource::getLastValue;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field);
    const Field* const field = Vorn::AcquisitionSource::getClassDescriptor()->getField(row.field);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(str(field->type->getClassName()), row.type);
    EXPECT_TRUE(field->shadow);
    EXPECT_EQ(field->offset, 0);
    ASSERT_NE(field->getCallback, nullptr);
    EXPECT_TRUE(row.readsItsMember(field->getCallback));
    EXPECT_EQ(field->setCallback, nullptr);
  }
}

TEST(SourceGetters, AMementoIsCopiedIntoAMapAndTheValueNeedsTheAcquisitionService) {
  Vorn::AcquisitionSource source;
  (void)source.setName(Name("model/gain"));
  const Descriptor* const type = Vorn::AcquisitionSource::getClassDescriptor();

  Vorn::AcquisitionSource::MementoMap memento;
  memento.insertItem(String("stale"), String("entry"));
  ASSERT_EQ(type->getField("memento")->get(Instance(&source), memento), STATUS_SUCCESS);
  EXPECT_LT(memento.findIndexOf(String("stale")), 0);
  ASSERT_NE(memento.findItem(String("type")), memento.getEnd());
  EXPECT_EQ(str(memento.findItem(String("type"))->value), "acquisition source");
  ASSERT_NE(memento.findItem(String("path")), memento.getEnd());
  EXPECT_EQ(str(memento.findItem(String("path"))->value), "model/gain");

  // No root offers "DataAcquisition/DataAcquisition" here: the value cannot be read and the
  // destination keeps its text.
  String text("kept");
  EXPECT_EQ(type->getField("value")->getInstance(Instance(&source), textInstance(text)), STATUS_FAILURE);
  EXPECT_EQ(str(text), "kept");
}

// ---- fields of the value types ----

struct ValueShelf {
  Path path;
  Guid id;
  String text;
  DateTime time;
};

TEST(ValueFields, AFieldOfAValueTypeTakesThatTypesDescriptorAndANameIsDeclaredOnce) {
  Descriptor shelf{String("ValueFieldShelf")};
  ASSERT_NE(shelf.addField("path", VORN_FIELD_PLACE(ValueShelf, path)), nullptr);
  ASSERT_NE(shelf.addField("id", VORN_FIELD_PLACE(ValueShelf, id)), nullptr);
  ASSERT_NE(shelf.addField("text", VORN_FIELD_PLACE(ValueShelf, text)), nullptr);
  ASSERT_NE(shelf.addField("time", VORN_FIELD_PLACE(ValueShelf, time)), nullptr);
  struct Row {
    const char* name;
    const char* type;
  } const rows[] = {{"path", "Path"}, {"id", "Guid"}, {"text", "String"}, {"time", "DateTime"}};
  ValueShelf values;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Field* const field = shelf.getField(row.name);
    ASSERT_NE(field, nullptr);
    ASSERT_NE(field->type.get(), nullptr);
    EXPECT_EQ(str(field->type->getClassName()), row.type);
    EXPECT_EQ(field->parent, &shelf);
    EXPECT_TRUE(field->expendable && field->clonable);
    EXPECT_FALSE(field->transient || field->shadow || field->confidential);
    EXPECT_EQ(field->setCallback, nullptr);
  }
  EXPECT_EQ(shelf.getField("path")->getInstance(&values), static_cast<void*>(&values.path));
  EXPECT_EQ(shelf.getField("time")->getInstance(&values), static_cast<void*>(&values.time));

  // Declared again under a name: still one field, with the later type and place.
  const_cast<Field*>(shelf.getField("text"))->transient = 1;
  Field* const again = shelf.addField("text", VORN_FIELD_PLACE(ValueShelf, path));
  ASSERT_EQ(shelf.getFields().getCount(), 4);
  EXPECT_EQ(again, shelf.getField("text"));
  EXPECT_EQ(str(again->type->getClassName()), "Path");
  EXPECT_EQ(again->getInstance(&values), static_cast<void*>(&values.path));
  EXPECT_TRUE(again->transient);  // the stored field stays, flags and all
}

}  // namespace
