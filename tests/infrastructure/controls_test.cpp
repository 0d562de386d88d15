// The user-interface controls: the update cycle of a form, list items and their selection,
// values bound to fields of a target object, the command states, the measurements, the
// reflected fields driven by text commands, and a form stored as JSON and loaded back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "framework/commands/RootObjects.h"
#include "framework/reflection/Descriptors.h"
#include "framework/serialization/Serializer.h"
#include "infrastructure/controls/CommandControl.h"
#include "infrastructure/controls/Control.h"
#include "infrastructure/controls/DescriptorLink.h"
#include "infrastructure/controls/ListControl.h"
#include "infrastructure/controls/Measurements.h"
#include "infrastructure/controls/ValueControls.h"
#include "platform/base/Stream.h"
#include "platform/base/Values.h"
#include "tests/infrastructure/parameter_fixture.h"
#include "tests/support/test_support.h"

namespace {

using VornTest::text;

// The root of each test's object tree. Its destructor empties the tree, so whatever a test creates
// below it needs no delete. The name root is the first part of the paths the text commands use,
// such as root/form/list.
class ControlsRoot : public RootObjects {
 public:
  ControlsRoot() : RootObjects(String("root")) {}
  ~ControlsRoot() override { deleteAllObjects(); }
};

// A form that counts its refreshes, records which controls were marked while it ran, and can
// change more controls or fail during the refresh.
class CountingForm : public UserInterface {
 public:
  // The hook runs before the copy is taken, so marked also holds the controls that were added
  // during the refresh. The copy is needed because updated is emptied at the end of the cycle,
  // before a test can look at it.
  Status updateAllControls(Control* source) override {
    ++cycles;
    sources.push_back(source);
    if (during) during();
    marked.clear();
    for (Integer i = 0; i < updated.getCount(); ++i) marked.push_back(updated[i].get());
    return fail ? STATUS_FAILURE : STATUS_SUCCESS;
  }

  // cycles and sources grow over the whole test, while marked describes the last cycle only.
  int cycles = 0;
  bool fail = false;
  // Called in the middle of a refresh; left empty, it is skipped.
  std::function<void()> during;
  std::vector<const Control*> sources;
  std::vector<const Control*> marked;
};

// What the bound controls write into: one field of each converted type and one whose setter
// refuses negative values.
class BoundTarget : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<BoundTarget>::get("ControlsTest::BoundTarget", &Object::getClassDescriptor,
                                             [](Descriptor& d) {
                                               d.addField("f64", VORN_FIELD_PLACE(BoundTarget, f64));
                                               d.addField("i32", VORN_FIELD_PLACE(BoundTarget, i32));
                                               d.addField("label", VORN_FIELD_PLACE(BoundTarget, label));
                                               d.addField("flag", VORN_FIELD_PLACE(BoundTarget, flag));
                                               // Reflected writes to limit go through setLimit,
                                               // which can refuse them; the other fields have no
                                               // setter of their own.
                                               d.addField("limit", VORN_FIELD_PLACE(BoundTarget, limit))
                                                   ->setCustomSetter(&BoundTarget::setLimit);
                                             });
  }
  Status setLimit(const F64& v) {
    // Counted before the check, so refused calls show up as well. Writing -3 raises limitCalls by
    // one, returns a failure and leaves limit as it was.
    ++limitCalls;
    if (v < 0) return STATUS_FAILURE;
    limit = v;
    return STATUS_SUCCESS;
  }

  // bindingCases() expects these defaults as the first text a control reads, for example 2.5 for
  // f64 and -7 for i32, so both places have to change together.
  F64 f64 = 2.5;
  I32 i32 = -7;
  String label = "start";
  bool flag = true;
  F64 limit = 1;
  int limitCalls = 0;
};

// Runs one text command given as its words, such as set, an object path, a field and a value. The
// outcome comes back through status; the returned answer text mostly serves as the message of a
// failed check.
std::string run(const std::vector<std::string>& words, Status& status) {
  List<String> list;
  for (const std::string& word : words) list.pushBackItem(String(word.c_str()));
  String answer;
  status = Commands::run(list, answer);
  return text(answer);
}

class Form : public ::testing::Test {
 protected:
  void SetUp() override {
    // Asked for first, so that the class descriptor exists before any control or command looks up
    // a field of the target by name.
    BoundTarget::getClassDescriptor();
    form = root.createChildObject<CountingForm>(Name("form"));
    target = root.createChildObject<BoundTarget>(Name("target"));
  }

  template <class T>
  T* add(const char* name) {
    // The new control sits directly below the form. That matters for the cycle counts, because a
    // control deeper in the tree does not start a refresh.
    return form->createChildObject<T>(Name(name));
  }

  ControlsRoot root;
  // Both point into the tree and are deleted with root.
  CountingForm* form = nullptr;
  BoundTarget* target = nullptr;
};

// ---- ids ----

TEST(ValueToId, EightZeroPaddedDigitsThatSortAsTheirNumbers) {
  // Eight is the least width, not a limit: 123456789 keeps its nine digits. A minus sign takes one
  // of the eight places, so -1 becomes -0000001. The smallest 32-bit value is written as a
  // subtraction because 2147483648 does not fit an int literal.
  const struct {
    Integer value;
    const char* id;
  } cases[] = {{0, "00000000"},         {1, "00000001"},        {42, "00000042"},
               {12345678, "12345678"}, {123456789, "123456789"}, {-1, "-0000001"},
               {-2147483647 - 1, "-2147483648"}};
  for (const auto& c : cases) EXPECT_EQ(text(valueToId(c.value)), c.id) << c.value;
  std::vector<std::string> ids;
  // Without padding, 10 would sort before 9 as text. The equal width keeps text order and number
  // order the same, here for non-negative values up to 99999.
  for (Integer i : {0, 9, 10, 99, 100, 1000, 99999}) ids.push_back(text(valueToId(i)));
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  // The reusing form writes over what the string held.
  String id("a much longer text than any id");
  valueToId(3, id);
  EXPECT_EQ(text(id), "00000003");
}

// ---- the update cycle ----

TEST_F(Form, AnUpdateDuringTheRefreshJoinsTheCycleAndAllAreUnmarkedAtItsEnd) {
  auto* first = add<TextControl>("first");
  auto* second = add<TextControl>("second");
  // An update made while a cycle runs only adds the control to the list. If it started another
  // refresh, this hook would call itself again without end.
  form->during = [&] {
    // Changes made by the refresh itself: the second control twice, the source again.
    EXPECT_EQ(second->update(), STATUS_SUCCESS);
    EXPECT_EQ(form->update(second), STATUS_SUCCESS);
    EXPECT_EQ(form->update(first), STATUS_SUCCESS);
    EXPECT_TRUE(first->isUpdated());
    EXPECT_TRUE(second->isUpdated());
  };
  // The source is listed before the refresh begins; the hook then adds second twice and first
  // once, which gives the four entries checked below from a single cycle.
  EXPECT_EQ(form->update(first), STATUS_SUCCESS);
  EXPECT_EQ(form->cycles, 1);
  ASSERT_EQ(form->sources.size(), 1u);
  EXPECT_EQ(form->sources[0], first);
  // Listed as often as changed, no check for duplicates.
  EXPECT_EQ(form->marked, (std::vector<const Control*>{first, second, second, first}));
  EXPECT_FALSE(first->isUpdated());
  EXPECT_FALSE(second->isUpdated());
  EXPECT_EQ(form->updated.getCount(), 0);

  // The hook is taken out so that the next refresh is a plain one. With the first cycle over, this
  // update opens the second.
  form->during = nullptr;
  EXPECT_EQ(second->update(), STATUS_SUCCESS);
  EXPECT_EQ(form->cycles, 2);
}

TEST_F(Form, AFailedRefreshIsReportedAndStillEndsTheCycle) {
  auto* control = add<TextControl>("control");
  form->fail = true;
  // The capture has to exist before the failing call. The message searched for is the text of the
  // expression that failed.
  VornTest::LogCapture log;
  EXPECT_EQ(form->update(control), STATUS_FAILURE);
  EXPECT_TRUE(log.contains("updateAllControls(source)")) << ::testing::PrintToString(log.texts());
  EXPECT_FALSE(control->isUpdated());
  EXPECT_EQ(form->updated.getCount(), 0);
  // The next change starts a cycle of its own.
  form->fail = false;
  EXPECT_EQ(form->update(control), STATUS_SUCCESS);
  EXPECT_EQ(form->cycles, 2);

  // The base refreshes nothing: -1 every time, and every time a new cycle.
  UserInterface* base = root.createChildObject<UserInterface>(Name("base"));
  Control* plain = base->createChildObject<Control>(Name("plain"));
  EXPECT_EQ(base->update(plain), STATUS_FAILURE);
  EXPECT_EQ(base->update(plain), STATUS_FAILURE);
  EXPECT_FALSE(plain->isUpdated());
  EXPECT_EQ(base->updated.getCount(), 0);
  // Control::update hides the refresh's answer.
  EXPECT_EQ(plain->update(), STATUS_SUCCESS);
}

TEST_F(Form, AControlOutsideAUserInterfaceUpdatesNothing) {
  // Only the direct parent counts: inner hangs below the group, not below the form, so its update
  // succeeds without marking or refreshing. The group itself is a child of the form and does start
  // a cycle, as the last two checks show.
  auto* group = add<CompositeControl>("group");
  Control* inner = group->createChildObject<Control>(Name("inner"));
  EXPECT_EQ(inner->update(), STATUS_SUCCESS);
  EXPECT_FALSE(inner->isUpdated());
  Control loose;
  EXPECT_EQ(loose.update(), STATUS_SUCCESS);
  EXPECT_EQ(form->cycles, 0);
  EXPECT_EQ(group->update(), STATUS_SUCCESS);
  EXPECT_EQ(form->cycles, 1);
}

// ---- list items and selection ----

class ListForm : public Form {
 protected:
  void SetUp() override {
    // The base fixture goes first, since the list is added to its form and the objects to its
    // root.
    Form::SetUp();
    list = add<ListControl>("list");
    for (int i = 0; i < 3; ++i) {
      objects[i] = root.createChildObject<Object>(Name(("thing" + std::to_string(i)).c_str()));
      // The item is the control that is shown and the object is what it stands for. Filling the
      // list runs no refresh, so the tests below start with the form's cycle count at 0.
      TextControl* item = list->addItem<TextControl>(objects[i]);
      item->setLabel(String(("label " + std::to_string(i)).c_str()));
      items[i] = item;
    }
  }

  ListControl* list = nullptr;
  Object* objects[3] = {};
  TextControl* items[3] = {};
};

TEST_F(ListForm, ItemsAreChildrenNamedByIdAndLeftOutOfStoredTrees) {
  const char* ids[] = {"00000000", "00000001", "00000002"};
  // The items form a map whose index is the control and whose value is the object. Their ids
  // follow the order in which they were added.
  ASSERT_EQ(list->getItems().getCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(text(items[i]->getName().getShortName()), ids[i]);
    EXPECT_EQ(items[i]->getParent(), list);
    EXPECT_EQ(list->getChildObject(Name(ids[i])), items[i]);
    EXPECT_EQ(items[i]->transient, 1);
    EXPECT_EQ(list->getItems().get(i)->index.get(), items[i]);
    EXPECT_EQ(list->getItems().get(i)->value.get(), objects[i]);
  }
  // Filling a list selects nothing: the index is -1, the object null and the text empty.
  EXPECT_EQ(list->getSelectedIndex(), -1);
  EXPECT_EQ(list->getSelectedObject(), nullptr);
  EXPECT_EQ(text(list->getSelectionText()), "");
  // The id comes from the number of items already present, so the fourth is 00000003. An item may
  // be any kind of control, even another list, and may stand for no object at all.
  ListControl* nested = list->addItem<ListControl>(nullptr);
  EXPECT_EQ(text(nested->getName().getShortName()), "00000003");
  EXPECT_EQ(list->getItems().get(3)->value.get(), nullptr);
}

TEST_F(ListForm, SelectionByIndexNameAndObjectCarriesTheItemsLabel) {
  // Index 1 is turned into the id 00000001, the label of that item becomes the list's own label,
  // and the form is refreshed once.
  EXPECT_EQ(list->setSelectedIndex(1), STATUS_SUCCESS);
  EXPECT_EQ(text(list->selection), "00000001");
  EXPECT_EQ(text(list->getLabel()), "label 1");
  EXPECT_EQ(list->getSelectedIndex(), 1);
  EXPECT_EQ(list->getSelectedObject(), objects[1]);
  EXPECT_EQ(form->cycles, 1);
  // The form looks the list up by its name and answers -1 when there is none.
  EXPECT_EQ(form->getSelectionIndex(String("list")), 1);
  EXPECT_EQ(form->getSelectionIndex(String("nothing")), -1);

  EXPECT_EQ(list->setSelection(String("00000002")), STATUS_SUCCESS);
  EXPECT_EQ(list->getSelectedObject(), objects[2]);
  EXPECT_EQ(list->setObjectSelection(objects[0]), STATUS_SUCCESS);
  EXPECT_EQ(list->getSelectedIndex(), 0);
  EXPECT_EQ(text(list->getLabel()), "label 0");
  // One cycle for each of the three selections so far, whichever way they were made.
  EXPECT_EQ(form->cycles, 3);

  // Two items of one object: the last one in map order ends selected.
  list->addItem<TextControl>(objects[0])->setLabel(String("again"));
  // objects[0] now belongs to both 00000000 and 00000003, so a search that stopped at the first
  // match would leave label 0 here.
  EXPECT_EQ(list->setObjectSelection(objects[0]), STATUS_SUCCESS);
  EXPECT_EQ(text(list->selection), "00000003");
  EXPECT_EQ(text(list->getLabel()), "again");
}

TEST_F(ListForm, ANameThatIsNoItemIsRefusedAndTheEmptyOneClears) {
  ASSERT_EQ(list->setSelectedIndex(2), STATUS_SUCCESS);
  // Later checks compare with this count, because the selection above has already run a cycle.
  const int cycles = form->cycles;
  // Both are children of the list but were not added through addItem, so being a child, or even a
  // child control, must not be enough to be selectable.
  Object* stranger = list->createChildObject<Object>(Name("stranger"));
  Control* notAnItem = list->createChildObject<Control>(Name("loose"));
  VornTest::LogCapture log;
  // Each name fails in its own way: no such child, a child that is no control, a control that is
  // no item, and a path that leads out of the list. Selection, label and cycle count all stay as
  // they were.
  for (const char* name : {"00000009", "stranger", "loose", "../target"}) {
    EXPECT_EQ(list->setSelection(String(name)), STATUS_FAILURE) << name;
    EXPECT_EQ(text(list->selection), "00000002") << name;
    EXPECT_EQ(text(list->getLabel()), "label 2") << name;
  }
  EXPECT_EQ(form->cycles, cycles);
  EXPECT_EQ(list->setSelectedIndex(7), STATUS_FAILURE);
  EXPECT_TRUE(log.contains("setSelection(index)"));
  // An index of -1 is what an empty selection reads as, but it cannot be used to clear one; the
  // empty name does that.
  EXPECT_EQ(list->setSelectedIndex(-1), STATUS_FAILURE);
  // An object that no item holds is not an error: the call succeeds, keeps the selection and runs
  // no cycle. No item here holds null, so null behaves the same.
  EXPECT_EQ(list->setObjectSelection(stranger), STATUS_SUCCESS);
  EXPECT_EQ(list->setObjectSelection(nullptr), STATUS_SUCCESS);
  EXPECT_EQ(text(list->selection), "00000002");
  EXPECT_EQ(form->cycles, cycles);
  (void)notAnItem;

  // Clearing counts as a change of selection and therefore refreshes the form once.
  EXPECT_EQ(list->setSelection(String("")), STATUS_SUCCESS);
  EXPECT_EQ(text(list->selection), "");
  EXPECT_EQ(text(list->getLabel()), "");
  EXPECT_EQ(list->getSelectedIndex(), -1);
  EXPECT_EQ(form->cycles, cycles + 1);

  // No default selection was set, and the first item is chosen. This is the second of the two
  // cycles counted at the end of the test.
  EXPECT_EQ(list->setInitialSelection(), STATUS_SUCCESS);
  EXPECT_EQ(list->getSelectedIndex(), 0);
  // Unchecked and without a cycle.
  list->setListSelection(String("whatever"));
  EXPECT_EQ(text(list->selection), "whatever");
  EXPECT_EQ(text(list->getLabel()), "");
  EXPECT_EQ(form->cycles, cycles + 2);
}

TEST_F(ListForm, AListFilledAgainReusesItsChildrenById) {
  ASSERT_EQ(list->setSelectedIndex(1), STATUS_SUCCESS);
  // Emptying drops the entries and the selection, but the item controls stay in the tree as
  // children under their old ids.
  EXPECT_EQ(list->setEmpty(), STATUS_SUCCESS);
  EXPECT_EQ(list->getItems().getCount(), 0);
  EXPECT_EQ(text(list->selection), "");
  EXPECT_EQ(list->getSelectedIndex(), -1);
  Object* fresh = root.createChildObject<Object>(Name("fresh"));
  // Counting starts at 0 again, so the id is 00000000 and the child that already has it is used
  // once more. It keeps its old label, label 0, until the caller sets a new one, while the object
  // behind it is replaced.
  TextControl* again = list->addItem<TextControl>(fresh);
  EXPECT_EQ(again, items[0]);
  EXPECT_EQ(text(again->getLabel()), "label 0");
  EXPECT_EQ(list->getItems().get(0)->value.get(), fresh);
  EXPECT_EQ(list->addItem<TextControl>(nullptr), items[1]);
  EXPECT_EQ(list->setSelectedIndex(0), STATUS_SUCCESS);
  EXPECT_EQ(list->getSelectedObject(), fresh);
  // An empty array control keeps its controls too.
  auto* array = add<ArrayControl>("array");
  // The array only links to a control that the list holds as its child, so emptying the array must
  // leave that control where it can still be found by name.
  array->items.pushBackItem(Link<Control>(items[2]));
  EXPECT_EQ(array->setEmpty(), STATUS_SUCCESS);
  EXPECT_EQ(array->items.getCount(), 0);
  EXPECT_EQ(root.getObject(items[2]->getName()), items[2]);
}

// The child that holds an id may be an item of another kind from an earlier filling: the new
// item takes the id, so the tree and the list agree on what the id names.
TEST_F(ListForm, AnItemOfAnotherKindGivesItsIdToTheNewItem) {
  EXPECT_EQ(list->setEmpty(), STATUS_SUCCESS);
  // items[0], a TextControl, still holds 00000000 at this point and cannot serve as a ListControl.
  // The new item takes its place; items[0] is not used after this.
  ListControl* nested = list->addItem<ListControl>(objects[2]);
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(list->getChildObject(Name("00000000")), nested);
  EXPECT_EQ(nested->getParent(), list);
  EXPECT_EQ(nested->transient, 1);
  EXPECT_EQ(list->setSelectedIndex(0), STATUS_SUCCESS);
  EXPECT_EQ(list->getSelectedObject(), objects[2]);
  EXPECT_EQ(list->addItem<TextControl>(nullptr), items[1]);  // the same kind is still reused

  EXPECT_EQ(list->setEmpty(), STATUS_SUCCESS);
  // The same exchange the other way round, a TextControl in place of a ListControl. The local
  // variable hides the text() helper for the rest of this test.
  TextControl* text = list->addItem<TextControl>(objects[1]);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(list->getChildObject(Name("00000000")), text);
  EXPECT_EQ(list->getItems().get(0)->index.get(), text);
}

TEST_F(ListForm, ARemoteSetOfTheSelectionRunsTheSetter) {
  // Starts as a failure, so a run that left status alone would be noticed.
  Status status = STATUS_FAILURE;
  // The write by field name has to reach the same setter as a direct call: the label follows the
  // selection and one cycle runs, which a plain store into the field would not do.
  std::string answer = run({"set", "root/form/list", "selection", "00000002"}, status);
  EXPECT_EQ(status, STATUS_SUCCESS) << answer;
  EXPECT_EQ(list->getSelectedIndex(), 2);
  EXPECT_EQ(text(list->getLabel()), "label 2");
  EXPECT_EQ(form->cycles, 1);
  answer = run({"set", "root/form/list", "selection", "00000005"}, status);
  // Checks only that the command failed, not with which status.
  EXPECT_NE(status, STATUS_SUCCESS) << answer;
  EXPECT_EQ(list->getSelectedIndex(), 2);
}

// ---- value binding ----

struct BindingCase {
  const char* field;
  const char* read;     // the text the control reads at first
  const char* written;  // the text written through the control
  // Looks at the member in its own type, so the check does not depend on the conversion to text
  // that is being tested.
  std::function<bool(const BoundTarget&)> taken;
};

std::vector<BindingCase> bindingCases() {
  // The numbers written, -0.125 and 8.5, are exact in binary, so comparing with == is sound. The
  // limit case also asks for limitCalls to be 1: the write must go through the setter, and once
  // only.
  return {
      {"f64", "2.5", "-0.125", [](const BoundTarget& t) { return t.f64 == -0.125; }},
      {"i32", "-7", "123456", [](const BoundTarget& t) { return t.i32 == 123456; }},
      {"label", "start", "new text", [](const BoundTarget& t) { return text(t.label) == "new text"; }},
      {"flag", "true", "false", [](const BoundTarget& t) { return !t.flag; }},
      {"limit", "1", "8.5", [](const BoundTarget& t) { return t.limit == 8.5 && t.limitCalls == 1; }},
  };
}

TEST_F(Form, TextAndObjectValueControlsReadAndWriteTheBoundFieldInItsOwnType) {
  for (const BindingCase& c : bindingCases()) {
    SCOPED_TRACE(c.field);
    // Every case gets a new target, because the write changes it and the first read expects the
    // default value.
    BoundTarget* bound = root.createChildObject<BoundTarget>(Name((std::string("t_") + c.field).c_str()));
    auto* textControl = add<TextControl>((std::string("text_") + c.field).c_str());
    int cycles = form->cycles;
    // Binding reads the field at once and refreshes the form, the first of the two cycles; the
    // write below is the second.
    textControl->setTargetObject(bound, String(c.field));
    EXPECT_EQ(textControl->getTargetObject(), bound);
    EXPECT_EQ(text(textControl->value), c.read);
    EXPECT_EQ(form->cycles, cycles + 1);
    EXPECT_EQ(textControl->setValue(String(c.written)), STATUS_SUCCESS);
    EXPECT_TRUE(c.taken(*bound));
    EXPECT_EQ(text(textControl->value), c.written);
    EXPECT_EQ(form->cycles, cycles + 2);

    // A second untouched target, since the text control has already overwritten the first one.
    BoundTarget* other = root.createChildObject<BoundTarget>(Name((std::string("o_") + c.field).c_str()));
    auto* valueControl = add<ObjectValueControl>((std::string("value_") + c.field).c_str());
    // The field name has to be set before the object, because setObject reads the value straight
    // away.
    valueControl->target = String(c.field);
    cycles = form->cycles;
    valueControl->setObject(other);
    EXPECT_EQ(text(valueControl->value), c.read);
    EXPECT_EQ(form->cycles, cycles + 1);
    EXPECT_EQ(valueControl->setValue(String(c.written)), STATUS_SUCCESS);
    EXPECT_TRUE(c.taken(*other));
    EXPECT_EQ(text(valueControl->value), c.written);
    EXPECT_EQ(form->cycles, cycles + 2);
  }
}

TEST_F(Form, AFailedWriteIsReportedAndOnlyTheTextControlKeepsTheValue) {
  auto* textControl = add<TextControl>("text");
  auto* valueControl = add<ObjectValueControl>("value");
  // Both controls read the text 1 from limit here; the loop relies on the value control still
  // showing it.
  textControl->setTargetObject(target, String("limit"));
  valueControl->target = String("limit");
  valueControl->setObject(target);
  const int cycles = form->cycles;
  const struct {
    const char* field;
    const char* value;
  } refused[] = {{"limit", "-3"}, {"missing", "1"}};
  // Two kinds of failure: a setter that refuses the value and a field that does not exist.
  // Assigning target inside the loop changes the name only and reads nothing.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.field);
    textControl->target = String(c.field);
    valueControl->target = String(c.field);
    // A new capture for each case, so the count of 2 below means one message from each of the two
    // controls.
    VornTest::LogCapture log;
    EXPECT_EQ(textControl->setValue(String(c.value)), STATUS_FAILURE);
    // The text control holds the refused text, such as -3, while the value control still shows the
    // 1 it read when it was bound.
    EXPECT_EQ(text(textControl->value), c.value);
    EXPECT_EQ(valueControl->setValue(String(c.value)), STATUS_FAILURE);
    EXPECT_EQ(text(valueControl->value), "1");
    EXPECT_EQ(log.count("item->setFieldValue(target, value)"), 2u);
  }
  EXPECT_EQ(target->limit, 1);
  EXPECT_EQ(target->f64, 2.5);
  EXPECT_EQ(form->cycles, cycles);
}

TEST_F(Form, WithoutABoundObjectTheTextIsStoredButNothingIsWrittenOrUpdated) {
  auto* textControl = add<TextControl>("text");
  auto* checkControl = add<CheckControl>("check");
  auto* valueControl = add<ObjectValueControl>("value");
  // With no object there is nothing to write to, and that is a success. The text and check
  // controls store the value even so; the value control drops it.
  EXPECT_EQ(textControl->setValue(String("kept")), STATUS_SUCCESS);
  EXPECT_EQ(text(textControl->value), "kept");
  EXPECT_EQ(checkControl->setValue(true), STATUS_SUCCESS);
  EXPECT_TRUE(checkControl->value);
  EXPECT_EQ(valueControl->setValue(String("dropped")), STATUS_SUCCESS);
  EXPECT_EQ(text(valueControl->value), "");
  // A null target only links: no read, no cycle.
  textControl->setTargetObject(nullptr, String("f64"));
  textControl->readObjectValue();
  EXPECT_EQ(text(textControl->value), "kept");
  EXPECT_EQ(text(textControl->target), "f64");
  // A text is put in by hand so that its removal can be seen. Setting a null object and asking for
  // an update without an object both empty it.
  valueControl->value = String("shown");
  valueControl->setObject(nullptr);
  EXPECT_EQ(text(valueControl->value), "");
  valueControl->value = String("shown");
  EXPECT_EQ(valueControl->setUpdate(true), STATUS_SUCCESS);
  EXPECT_EQ(text(valueControl->value), "");
  EXPECT_EQ(form->cycles, 0);
}

TEST_F(Form, ACheckControlReadsAndWritesABooleanField) {
  auto* flag = add<CheckControl>("flag");
  flag->setTargetObject(target, String("flag"));
  EXPECT_TRUE(flag->value);
  EXPECT_EQ(flag->setValue(false), STATUS_SUCCESS);
  EXPECT_FALSE(target->flag);
  // One cycle for the binding and one for the write.
  EXPECT_EQ(form->cycles, 2);
  // Read again on request: the field changed behind the control.
  target->flag = true;
  flag->readObjectValue();
  EXPECT_TRUE(flag->value);
  VornTest::LogCapture log;
  flag->target = String("missing");
  // As with the text control, the new value stays in the control although the write failed.
  EXPECT_EQ(flag->setValue(false), STATUS_FAILURE);
  EXPECT_FALSE(flag->value);
  EXPECT_TRUE(log.contains("item->setFieldValue(target, value)"));
}

TEST_F(Form, ObjectValueUpdateRereadsAndIsNeverStored) {
  auto* valueControl = add<ObjectValueControl>("value");
  valueControl->target = String("f64");
  valueControl->setObject(target);
  // Changed directly, so the control knows nothing of it and goes on showing 2.5 until it is told
  // to read again.
  target->f64 = 9.75;
  Status status = STATUS_FAILURE;
  // Here update is a trigger rather than a state: setting it to true rereads the field, and the
  // flag itself stays false.
  const std::string answer = run({"set", "root/form/value", "update", "true"}, status);
  EXPECT_EQ(status, STATUS_SUCCESS) << answer;
  EXPECT_EQ(text(valueControl->value), "9.75");
  EXPECT_FALSE(valueControl->update);
  EXPECT_EQ(valueControl->setUpdate(false), STATUS_SUCCESS);
  EXPECT_FALSE(valueControl->update);
}

// ---- the hidden text ----

TEST_F(Form, AHiddenTextWrittenRemotelyIsReadableOnlyThroughGetValue) {
  auto* hidden = add<HiddenTextControl>("secret");
  Status status = STATUS_FAILURE;
  std::string answer = run({"set", "root/form/secret", "value", "s3cret"}, status);
  ASSERT_EQ(status, STATUS_SUCCESS) << answer;
  EXPECT_EQ(text(hidden->getValue()), "s3cret");
  answer = run({"get", "root/form/secret", "value"}, status);
  EXPECT_EQ(status, STATUS_SUCCESS) << answer;
  // Neither the answer for the single field nor the listing of the whole object below may contain
  // the text.
  EXPECT_EQ(answer.find("s3cret"), std::string::npos) << answer;
  answer = run({"get", "root/form/secret"}, status);
  EXPECT_EQ(answer.find("s3cret"), std::string::npos) << answer;
  // The reflected field stays empty even after a successful write; the setter keeps the text
  // elsewhere, and getValue() returns it from there.
  EXPECT_EQ(text(hidden->value), "");
  hidden->clearValue();
  EXPECT_EQ(text(hidden->getValue()), "");
}

// ---- commands ----

TEST(CommandControlStates, TransitionsFollowTheTableAndRefusalsChangeNothing) {
  enum Op { SET, START, DONE, ERROR };
  // As the rows show, setState accepts only 1, from 0, 3 or a negative state. start() leads from 1
  // to 2, done() from 1 or 2 to 3, and error() from 1 or 2 to the negative number it is given. A
  // refusal leaves the state alone. The argument means nothing for START and DONE.
  const struct {
    I32 from;
    Op op;
    I32 argument;
    Status status;
    I32 to;
  } cases[] = {
      {0, SET, 1, STATUS_SUCCESS, 1},   {3, SET, 1, STATUS_SUCCESS, 1},   {-3, SET, 1, STATUS_SUCCESS, 1},
      {1, SET, 1, STATUS_FAILURE, 1},   {2, SET, 1, STATUS_FAILURE, 2},   {0, SET, 2, STATUS_FAILURE, 0},
      {0, SET, 0, STATUS_FAILURE, 0},   {3, SET, 3, STATUS_FAILURE, 3},   {1, START, 0, STATUS_SUCCESS, 2},
      {0, START, 0, STATUS_FAILURE, 0}, {2, START, 0, STATUS_FAILURE, 2}, {3, START, 0, STATUS_FAILURE, 3},
      {1, DONE, 0, STATUS_SUCCESS, 3},  {2, DONE, 0, STATUS_SUCCESS, 3},  {0, DONE, 0, STATUS_FAILURE, 0},
      {3, DONE, 0, STATUS_FAILURE, 3},  {-1, DONE, 0, STATUS_FAILURE, -1}, {1, ERROR, -3, STATUS_SUCCESS, -3},
      {2, ERROR, -1, STATUS_SUCCESS, -1}, {1, ERROR, 5, STATUS_FAILURE, 1}, {2, ERROR, 0, STATUS_FAILURE, 2},
      {0, ERROR, -2, STATUS_FAILURE, 0}, {3, ERROR, -2, STATUS_FAILURE, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "from " << c.from << " op " << c.op << " argument " << c.argument);
    CommandControl command;
    // A new command for each row, with its state written directly, so the starting point does not
    // depend on the transitions under test.
    command.state = c.from;
    Status status = STATUS_FAILURE;
    switch (c.op) {
      case SET: status = command.setState(c.argument); break;
      case START: status = command.start(); break;
      case DONE: status = command.done(); break;
      case ERROR: status = command.error(c.argument); break;
    }
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(command.state, c.to);
    EXPECT_EQ(command.isPending(), c.to == 1);
  }
}

TEST_F(Form, ACommandIsRequestedRemotelyTakenWhenPendingAndFollowsItsOrder) {
  auto* command = add<CommandControl>("run");
  // The command exists but its state is not 1, so it is not handed out.
  EXPECT_EQ(form->getPendingCommand(String("run")), nullptr);
  Status status = STATUS_FAILURE;
  std::string answer = run({"set", "root/form/run", "state", "1"}, status);
  ASSERT_EQ(status, STATUS_SUCCESS) << answer;
  EXPECT_EQ(command->state, 1);
  EXPECT_EQ(form->cycles, 1);
  // State 2 cannot be set from outside; only start() leads there.
  answer = run({"set", "root/form/run", "state", "2"}, status);
  EXPECT_NE(status, STATUS_SUCCESS);
  EXPECT_EQ(form->getPendingCommand(String("run")), command);
  EXPECT_EQ(form->getPendingCommand(String("nothing")), nullptr);
  // A control of this name exists but is no command, which must give null just like an unknown
  // name.
  add<ListControl>("notacommand");
  EXPECT_EQ(form->getPendingCommand(String("notacommand")), nullptr);
  EXPECT_EQ(command->start(), STATUS_SUCCESS);
  EXPECT_EQ(form->getPendingCommand(String("run")), nullptr);

  Order order;
  // A notification from an order hands its state to the command; COMPLETED arrives as 3, the state
  // done() leads to.
  order.state = Order::COMPLETED;
  EXPECT_EQ(command->onNotify(&order), STATUS_SUCCESS);
  EXPECT_EQ(command->state, 3);
  // A sender that is no order, or none at all, is accepted without an error and changes nothing.
  Object other;
  EXPECT_EQ(command->onNotify(&other), STATUS_SUCCESS);
  EXPECT_EQ(command->onNotify(nullptr), STATUS_SUCCESS);
  EXPECT_EQ(command->state, 3);
  // An order under the command reports its end to it.
  Order* child = command->createChildObject<Order>(Name("order"));
  child->state = Order::RUNNING;
  // Moved away from the 3 left by the earlier notification. terminate() notifies the parent, and
  // the command ends with the RUNNING that was written to the child above.
  command->state = 1;
  EXPECT_EQ(child->terminate(), STATUS_SUCCESS);
  EXPECT_EQ(command->state, Order::RUNNING);
}

// ---- measurements ----

// A measurement that counts its updates and may fail them.
class Probe : public Measurement {
 public:
  Status update() override {
    // Counted before the failure check, so failed attempts are seen too. The first successful
    // update takes the value from 41 to 42.
    ++updates;
    if (fails) return STATUS_FAILURE;
    current += 1;
    return STATUS_SUCCESS;
  }
  F64 getValue() const override { return current; }
  int updates = 0;
  bool fails = false;
  F64 current = 41;
};

TEST_F(Form, AMeasurementControlShowsARealMeasurementAndHidesOtherwise) {
  auto* control = add<MeasurementControl>("speed");
  EXPECT_FALSE(control->isVisible());
  Probe* probe = root.createChildObject<Probe>(Name("probe"));
  probe->title = String("Speed");
  probe->unit = String("m/s");
  // Linking a measurement sets label, unit and visibility but not the value, which stays 0 until
  // an update is asked for.
  control->setMeasurement(probe);
  EXPECT_TRUE(control->isVisible());
  EXPECT_EQ(text(control->getLabel()), "Speed");
  EXPECT_EQ(text(control->unit), "m/s");
  EXPECT_EQ(control->setUpdate(false), STATUS_SUCCESS);
  EXPECT_EQ(control->value, 0);
  // The control only reads the current value and does not make the probe measure again: it shows
  // 41 and the probe's update count stays 0.
  EXPECT_EQ(control->setUpdate(true), STATUS_SUCCESS);
  EXPECT_EQ(control->value, 41);
  EXPECT_EQ(probe->updates, 0);
  EXPECT_FALSE(control->update);

  EmptyMeasurement* empty = root.createChildObject<EmptyMeasurement>(Name("empty"));
  empty->title = String("ignored");
  EXPECT_EQ(empty->update(), STATUS_SUCCESS);
  // An empty measurement and a null one must have the same effect. Each round first shows the
  // probe, so that there is a label, a unit and a value to be cleared. The casts give both list
  // elements one type.
  for (const Measurement* none : {static_cast<const Measurement*>(empty), static_cast<const Measurement*>(nullptr)}) {
    control->setMeasurement(probe);
    EXPECT_EQ(control->setUpdate(true), STATUS_SUCCESS);
    control->setMeasurement(Link<Measurement>(none));
    EXPECT_FALSE(control->isVisible());
    EXPECT_EQ(text(control->getLabel()), "");
    EXPECT_EQ(text(control->unit), "");
    EXPECT_EQ(control->value, 0);
    EXPECT_EQ(control->setUpdate(true), STATUS_SUCCESS);
    EXPECT_EQ(control->value, 0);
  }
  Measurement base;
  EXPECT_EQ(base.update(), STATUS_FAILURE);
  EXPECT_EQ(base.getValue(), 0);
}

TEST_F(Form, TheUpdatorStopsAtTheFirstFailingMeasurementAndTouchesNoControl) {
  Probe* first = root.createChildObject<Probe>(Name("first"));
  Probe* second = root.createChildObject<Probe>(Name("second"));
  Probe* third = root.createChildObject<Probe>(Name("third"));
  auto* a = add<MeasurementControl>("a");
  auto* b = add<MeasurementControl>("b");
  auto* c = add<MeasurementControl>("c");
  // No control shows second, yet its failure will hold up all of them; c has no measurement.
  a->setMeasurement(first);
  b->setMeasurement(third);
  MeasurementsUpdator* updator = root.createChildObject<MeasurementsUpdator>(Name("updator"));
  // The order matters: first, second and third are updated in this sequence, and the failure below
  // is placed in the middle.
  for (Probe* p : {first, second, third}) updator->measurements.pushBackItem(Link<Measurement>(p));
  for (MeasurementControl* m : {a, b, c}) updator->measurementControls.pushBackItem(Link<MeasurementControl>(m));
  // A leftover value that the update has to reset to 0, because c has nothing to show.
  c->value = 5;

  Status status = STATUS_FAILURE;
  std::string answer = run({"set", "root/updator", "update", "true"}, status);
  ASSERT_EQ(status, STATUS_SUCCESS) << answer;
  // The measurements are updated before the controls read them, so 41 + 1 is shown at once.
  EXPECT_EQ(a->value, 42);
  EXPECT_EQ(b->value, 42);
  EXPECT_EQ(c->value, 0);
  EXPECT_FALSE(updator->update);

  // In the next run first goes from 42 to 43, second fails, and third is not reached, so its count
  // stays 1. The controls are not refreshed and still show 42.
  second->fails = true;
  VornTest::LogCapture log;
  EXPECT_EQ(updator->setUpdate(true), STATUS_FAILURE);
  EXPECT_TRUE(log.contains("measurement->update()"));
  EXPECT_TRUE(log.contains("updateValues()"));
  EXPECT_EQ(third->updates, 1);
  EXPECT_EQ(first->current, 43);
  EXPECT_EQ(a->value, 42);
  // False triggers nothing: first keeps its two updates.
  EXPECT_EQ(updator->setUpdate(false), STATUS_SUCCESS);
  EXPECT_EQ(first->updates, 2);

  // A base measurement never updates.
  Measurement* plain = root.createChildObject<Measurement>(Name("plain"));
  MeasurementsUpdator* failing = root.createChildObject<MeasurementsUpdator>(Name("failing"));
  failing->measurements.pushBackItem(Link<Measurement>(plain));
  // This control still shows 42 while its own measurement stands at 43, so any refresh by the
  // failing updator would be visible.
  failing->measurementControls.pushBackItem(Link<MeasurementControl>(a));
  EXPECT_EQ(failing->updateValues(), STATUS_FAILURE);
  EXPECT_EQ(a->value, 42);
}

// ---- descriptors ----

TEST(ControlDescriptors, FieldsFlagsAndSettersAsDeclared) {
  // A field added to one of these classes, or a changed flag or setter, needs its row here
  // adapted.
  const struct {
    const char* type;
    const char* super;
    std::vector<std::string> fields;       // own fields
    std::vector<std::string> transient;    // those with the transient flag
    std::vector<std::string> withSetter;   // those with a set callback
  } cases[] = {
      {"Control", "Object", {"text", "updated", "visible", "emphasis"}, {"text", "updated", "visible"}, {}},
      {"UserInterface", "Service", {}, {}, {}},
      {"CompositeControl", "Control", {"items"}, {}, {}},
      {"ArrayControl", "Control", {"items"}, {}, {}},
      {"ListControl", "Control", {"defaultSelection", "items", "selection"}, {"selection"}, {"selection"}},
      {"TextControl", "Control", {"value", "target", "object"}, {"value"}, {"value"}},
      {"HiddenTextControl", "Control", {"value"}, {"value"}, {"value"}},
      {"LabelControl", "Control", {"initialText"}, {}, {}},
      {"CommandControl", "Control", {"state", "order"}, {"state", "order"}, {"state"}},
      {"ObjectValueControl", "Control", {"update", "object", "target", "value"}, {"update", "object", "value"},
       {"update", "value"}},
      {"CheckControl", "Control", {"value", "target", "object"}, {"value"}, {"value"}},
      {"IndexesControl", "Control", {"initialIndexes", "indexes"}, {"indexes"}, {}},
      {"Measurement", "Object", {"title", "unit"}, {}, {}},
      {"EmptyMeasurement", "Measurement", {}, {}, {}},
      {"MeasurementControl", "Control", {"update", "measurement", "unit", "value"},
       {"update", "measurement", "unit", "value"}, {"update"}},
      {"MeasurementsUpdator", "Object", {"update", "measurements", "measurementControls"},
       {"update", "measurements", "measurementControls"}, {"update"}},
      {"DescriptorLink", "Object", {"descriptor"}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // Found by its registered name, which also proves that the class is registered.
    const Descriptor* type = Descriptors::get(String(c.type));
    ASSERT_NE(type, nullptr);
    ASSERT_NE(type->getSuperclass(), nullptr);
    EXPECT_EQ(text(type->getSuperclass()->getName().toString()), c.super);
    EXPECT_TRUE(type->structureType);
    std::vector<std::string> own;
    const Descriptor::FieldMap& fields = type->getFields();
    for (Integer i = 0; i < fields.getCount(); ++i) own.push_back(text(fields.getValueAt(i).getName()));
    // The rows list the fields in reading order, while the descriptor returns them sorted by name,
    // so the expected names are sorted before the comparison.
    std::vector<std::string> expected = c.fields;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(own, expected);
    for (Integer i = 0; i < fields.getCount(); ++i) {
      const Field* field = &fields.getValueAt(i);
      const std::string name = text(field->getName());
      const auto has = [&](const std::vector<std::string>& names) {
        return std::find(names.begin(), names.end(), name) != names.end();
      };
      EXPECT_EQ(field->transient == 1, has(c.transient)) << name;
      EXPECT_EQ(field->getSetCallback() != nullptr, has(c.withSetter)) << name;
      // All the listed fields carry this flag except the one of DescriptorLink.
      EXPECT_EQ(field->expendable == 1, std::string(c.type) != "DescriptorLink") << name;
    }
  }
  // Asked through an instance, so the virtual getDescriptor() is covered as well. A measurement
  // control starts hidden, unlike a plain control.
  EXPECT_EQ(text(ListControl().getDescriptor()->getName().toString()), "ListControl");
  EXPECT_FALSE(MeasurementControl().isVisible());
  EXPECT_TRUE(Control().isVisible());
}

// ---- a stored form ----

TEST(StoredForm, AFormStoredAsJsonIsReadByPythonAndItsHooksRunWhenItLoads) {
  ControlsRoot root;
  BoundTarget::getClassDescriptor();
  BoundTarget* target = root.createChildObject<BoundTarget>(Name("target"));
  target->f64 = 0.5;
  CompositeControl* form = root.createChildObject<CompositeControl>(Name("form"));
  ListControl* list = form->createChildObject<ListControl>(Name("list"));
  list->addItem<TextControl>(target)->setLabel(String("first"));
  list->addItem<TextControl>(nullptr)->setLabel(String("second"));
  // The selection itself is transient and is not stored, so after loading it has to be derived
  // from this default.
  list->defaultSelection = String("00000001");
  LabelControl* label = form->createChildObject<LabelControl>(Name("label"));
  label->initialText = String("Gain");
  IndexesControl* indexes = form->createChildObject<IndexesControl>(Name("indexes"));
  for (I32 i : {4, 2, 7}) indexes->initialIndexes.pushBackItem(i);
  TextControl* gain = form->createChildObject<TextControl>(Name("gain"));
  // The fields are assigned directly and not through setTargetObject, so nothing is read here. The
  // 0.5 expected after loading has to come from the load itself.
  gain->target = String("f64");
  gain->object = target;
  CheckControl* flag = form->createChildObject<CheckControl>(Name("flag"));
  flag->target = String("flag");
  flag->object = target;
  // Deliberately different from the target's flag, which is true. The value is transient, so the
  // true found after loading shows that the control read its target again.
  flag->value = false;
  for (Control* c : {static_cast<Control*>(list), static_cast<Control*>(label), static_cast<Control*>(indexes),
                     static_cast<Control*>(gain), static_cast<Control*>(flag)}) {
    form->items.pushBackItem(Link<Control>(c));
  }

  Serializer serializer;
  serializer.setFormat(Serializer::Format::JSON);
  String written;
  StringStream stream(&written);
  ASSERT_EQ(serializer.saveIntoStream(form, &stream, nullptr), STATUS_SUCCESS);
  const std::string json = text(written);

  VornTest::TempDir dir;
  const std::string file = dir.file("form.json");
  std::ofstream(file) << json;
  const std::string script = dir.file("read.py");
  // The hook turns every JSON object into a list of pairs, which keeps their order: first the
  // version, then the objects by path. Fields that an object lacks are printed as None, which the
  // expected lines below count on.
  std::ofstream(script) << "import json,sys\n"
                           "d = json.load(open(sys.argv[1]), object_pairs_hook=lambda pairs: pairs)\n"
                           "assert d[0] == [('version', 1)], d[0]\n"
                           "for key, value in d[1]:\n"
                           "  o = dict(value)\n"
                           "  print(key, o['name'], o.get('defaultSelection'), o.get('initialText'),\n"
                           "        o.get('initialIndexes'), o.get('target'), o.get('object'))\n";
  VornTest::ChildProcess python({"/usr/bin/python3", script, file});
  // A failed assertion in the script ends it with a non-zero exit code, so the version check is
  // covered here too.
  ASSERT_EQ(python.wait(std::chrono::seconds(60)), 0) << python.output() << json;
  const std::string out = python.output();
  EXPECT_NE(out.find("ListControl root/form/list 00000001 None None None None"), std::string::npos) << out;
  EXPECT_NE(out.find("LabelControl root/form/label None Gain None None None"), std::string::npos) << out;
  EXPECT_NE(out.find("IndexesControl root/form/indexes None None [4, 2, 7] None None"), std::string::npos) << out;
  // A link is stored as the path of the object it points to.
  EXPECT_NE(out.find("TextControl root/form/gain None None None f64 root/target"), std::string::npos) << out;

  // An empty tree with the same root name, so that the stored paths lead to the objects of the new
  // tree.
  ControlsRoot again;
  ASSERT_NE(VornTest::loadInto(again, "json", json), nullptr) << json;
  const auto* loadedList = again.getObject(Name("root/form/list"))->getAs<ListControl>();
  const auto* loadedLabel = again.getObject(Name("root/form/label"))->getAs<LabelControl>();
  const auto* loadedIndexes = again.getObject(Name("root/form/indexes"))->getAs<IndexesControl>();
  const auto* loadedGain = again.getObject(Name("root/form/gain"))->getAs<TextControl>();
  const auto* loadedFlag = again.getObject(Name("root/form/flag"))->getAs<CheckControl>();
  ASSERT_TRUE(loadedList && loadedLabel && loadedIndexes && loadedGain && loadedFlag) << json;
  ASSERT_EQ(loadedList->getItems().getCount(), 2) << json;
  // Item 1 comes from the default selection 00000001, and the label checked next is that item's.
  EXPECT_EQ(loadedList->getSelectedIndex(), 1);
  EXPECT_EQ(text(loadedList->getLabel()), "second");
  EXPECT_EQ(text(loadedLabel->getLabel()), "Gain");
  ASSERT_EQ(loadedIndexes->indexes.getCount(), 3);
  EXPECT_EQ(loadedIndexes->indexes[2], 7);
  // The default of f64 is 2.5, so 0.5 shows that the target was loaded with its stored value
  // before the control read it.
  EXPECT_EQ(text(loadedGain->value), "0.5");
  EXPECT_TRUE(loadedFlag->value);
  EXPECT_EQ(loadedGain->getTargetObject(), again.getObject(Name("root/target")));
}

}  // namespace
