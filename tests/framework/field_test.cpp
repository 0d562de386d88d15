// Fields: defaults, copies and their back-links, the type link, value access through the
// type's descriptor or the callbacks, the changed callback, and the typed member callbacks.
#include <gtest/gtest.h>

#include <string>

#include "framework/reflection/Descriptor.h"
#include "framework/reflection/NativeDescriptor.h"
#include "framework/reflection/ValueDescriptors.h"
#include "tests/framework/reflection_support.h"

namespace {

using VornTest::backLinkCount;

TEST(FieldTest, ANewFieldIsExpendableAndClonableOnly) {
  const Field field;
  EXPECT_EQ(field.expendable, 1);
  EXPECT_EQ(field.clonable, 1);
  EXPECT_EQ(field.transient, 0);
  EXPECT_EQ(field.confidential, 0);
  EXPECT_EQ(field.shadow, 0);
  // A set of bits: VISIBLE is 1, READ_ONLY 2 and REQUIRED 4, so they can be combined. DEFAULT and
  // UNVISIBLE are both 0 and cannot be told apart.
  EXPECT_EQ(field.uiParameters, 0);
  EXPECT_TRUE(field.getName().isEmpty());
  EXPECT_EQ(field.getType(), nullptr);
  EXPECT_FALSE(field.isArray() || field.isLink() || field.isPolymorphicItem());
  EXPECT_EQ(field.getSetCallback(), nullptr);
  EXPECT_EQ(field.getGetCallback(), nullptr);
  EXPECT_FALSE(field.hasChangedCallBack());
  EXPECT_EQ(Field::DEFAULT, 0);
  EXPECT_EQ(Field::UNVISIBLE, 0);
  EXPECT_EQ(Field::VISIBLE, 1);
  EXPECT_EQ(Field::READ_ONLY, 2);
  EXPECT_EQ(Field::REQUIRED, 4);
}

// Only its address is used, to give a field a callback that a copy must take over.
void noteChange(const Instance&, const Field&) {}

TEST(FieldTest, ACopyHasEverythingAndOneMoreBackLinkOnTheType) {
  Descriptor owner;
  Descriptor* type = new Descriptor("Part");
  Field field("part", &owner);
  // The owner has no real member behind it; 12 is just a number to find again in the copy.
  field.setFieldValues(type, 12);
  field.transient = 1;
  field.shadow = 1;
  // Set against its default of 1, as transient and shadow are set against 0, so a copy that merely
  // kept the defaults would be noticed.
  field.expendable = 0;
  field.uiName = "Part";
  field.uiParameters = Field::VISIBLE | Field::REQUIRED;
  field.changedCallback = &noteChange;
  EXPECT_EQ(backLinkCount(*type), 1);
  {
    const Field copy(field);
    EXPECT_EQ(backLinkCount(*type), 2);
    EXPECT_EQ(copy.getType(), type);
    EXPECT_EQ(copy.getOffset(), 12);
    EXPECT_EQ(copy.getName(), "part");
    EXPECT_EQ(copy.getParent(), &owner);
    EXPECT_EQ(copy.uiName, "Part");
    // VISIBLE and REQUIRED together are 1 + 4.
    EXPECT_EQ(copy.uiParameters, 5);
    EXPECT_EQ(copy.expendable, 0);
    EXPECT_EQ(copy.clonable, 1);
    EXPECT_EQ(copy.transient, 1);
    EXPECT_EQ(copy.confidential, 0);
    EXPECT_EQ(copy.shadow, 1);
    EXPECT_TRUE(copy.hasChangedCallBack());
    Field assigned;
    assigned = copy;
    // The original, the copy and the assigned field each hold a link to the type. When the inner
    // scope ends, two of them go and the count returns to 1.
    EXPECT_EQ(backLinkCount(*type), 3);
    EXPECT_EQ(assigned.getType(), type);
  }
  EXPECT_EQ(backLinkCount(*type), 1);
}

TEST(FieldTest, TheTypeLinkKeepsOneBackLinkAndAPlaceholderGivesNoType) {
  Descriptor* type = new Descriptor("Part");
  Descriptor* other = new Descriptor("Other");
  Field field("part", nullptr);
  field.setFieldValues(type, 0);
  // Giving the same type again changes the offset only; a second back-link would make the count 2.
  field.setFieldValues(type, 4);
  EXPECT_EQ(backLinkCount(*type), 1);
  EXPECT_EQ(field.getOffset(), 4);
  field.setFieldValues(other, 4);
  EXPECT_EQ(backLinkCount(*type), 0);
  EXPECT_EQ(backLinkCount(*other), 1);
  // From here the type is still linked, with one back-link, but getType answers null. The
  // questions about array, link and polymorphic item must therefore cope with a field that has no
  // type.
  other->placeholder = 1;
  field.setFieldValues(other, 4);
  EXPECT_EQ(backLinkCount(*other), 1);
  EXPECT_EQ(field.getType(), nullptr);
  EXPECT_FALSE(field.isArray() || field.isLink() || field.isPolymorphicItem());
  // Null removes the link, and with it the back-link on the former type.
  field.setFieldValues(nullptr, 4);
  EXPECT_EQ(backLinkCount(*other), 0);
  EXPECT_TRUE(field.type.isEmpty());
}

// ---- value access ----

struct Gauge {
  I32 level = 0;
  F64 reading = 0;
  // Stores the value and counts the call even when it then reports failure for a negative one, so
  // a test can see that the setter ran although no change was announced.
  Status setLevel(const I32& value) {
    ++setCalls;
    level = value;
    return value < 0 ? STATUS_FAILURE : STATUS_SUCCESS;
  }
  Status getReading(F64& value) {
    value = reading;
    return STATUS_SUCCESS;
  }
  // Leaves its argument untouched, so a destination that changes after this failure would have
  // been written by the field.
  Status refuseReading(F64&) { return STATUS_FAILURE; }
  Status addItem(const I32& item) {
    inserted += item;
    return STATUS_SUCCESS;
  }
  int setCalls = 0;
  I32 inserted = 0;
};

// The changed callback carries no state of its own, so what it saw goes into these globals. The
// fixture's constructor resets them.
int gChanges = 0;
const Field* gChangedField = nullptr;
void* gChangedOwner = nullptr;
void recordChange(const Instance& owner, const Field& field) {
  ++gChanges;
  gChangedField = &field;
  gChangedOwner = owner.instance;
}

class FieldAccessTest : public ::testing::Test {
 protected:
  FieldAccessTest() : owner(new Descriptor("Gauge")) {
    level = owner->addField("level", VORN_FIELD_PLACE(Gauge, level));
    level->changedCallback = &recordChange;
    owner->addField("reading", VORN_FIELD_PLACE(Gauge, reading));
    // Both fields are looked up by name once the last one has been added, so neither pointer
    // relies on an address returned before the field collection grew.
    level = const_cast<Field*>(owner->getField("level"));
    reading = const_cast<Field*>(owner->getField("reading"));
    gChanges = 0;
    gChangedField = nullptr;
    gChangedOwner = nullptr;
  }
  Instance self() { return Instance(&gauge, owner); }

  Descriptor* owner;
  Field* level;
  Field* reading;
  Gauge gauge;
};

TEST_F(FieldAccessTest, AddFieldRecordsNameParentTypeAndOffsetAndKeepsAPresentField) {
  EXPECT_EQ(level->getParent(), owner);
  EXPECT_EQ(level->getType(), DescriptorHelper<I32>::getDescriptor());
  EXPECT_EQ(level->getOffset(), static_cast<Integer>(offsetof(Gauge, level)));
  EXPECT_EQ(reading->getType(), DescriptorHelper<F64>::getDescriptor());
  level->uiName = "Level";
  // Adding a name that is present keeps the field and its uiName but gives it the new type and
  // offset. The offset is passed in the form of a pointer, whose type tells the type of the field.
  Field* again = owner->addField("level", reinterpret_cast<const F64*>(offsetof(Gauge, reading)));
  EXPECT_EQ(again->uiName, "Level");
  EXPECT_EQ(again->getType(), DescriptorHelper<F64>::getDescriptor());
  EXPECT_EQ(again->getOffset(), static_cast<Integer>(offsetof(Gauge, reading)));
  EXPECT_EQ(owner->getFields().getCount(), 2);
}

TEST_F(FieldAccessTest, WithoutCallbacksValuesGoThroughTheTypeAndTheChangedCallbackRunsOnce) {
  const String text("42");
  // The type's descriptor turns the text into the number: "42" is stored as 42, and the callback
  // gets the owner rather than the member.
  EXPECT_EQ(level->setInstance(self(), Instance(&text, DescriptorHelper<String>::getDescriptor())), STATUS_SUCCESS);
  EXPECT_EQ(gauge.level, 42);
  EXPECT_EQ(gChanges, 1);
  EXPECT_EQ(gChangedField, level);
  EXPECT_EQ(gChangedOwner, &gauge);
  String out;
  EXPECT_EQ(level->getInstance(self(), Instance(&out, DescriptorHelper<String>::getDescriptor())), STATUS_SUCCESS);
  EXPECT_EQ(out, "42");
  // A source the type refuses fails and changes nothing.
  const Name refused("x");
  EXPECT_EQ(level->setInstance(self(), Instance(&refused, DescriptorHelper<Name>::getDescriptor())), STATUS_FAILURE);
  EXPECT_EQ(gChanges, 1);
  EXPECT_EQ(gauge.level, 42);
  F64 value = 0;
  // The conversion cuts off the fraction, so 7.9 is stored as 7. It works in this direction only:
  // reading the I32 back into an F64 fails below.
  EXPECT_EQ(level->set(self(), F64(7.9)), STATUS_SUCCESS);
  EXPECT_EQ(level->get(self(), value), STATUS_FAILURE);  // an I32 writes only into I32 or String
  I32 integer = 0;
  EXPECT_EQ(level->get(self(), integer), STATUS_SUCCESS);
  EXPECT_EQ(integer, 7);
}

TEST_F(FieldAccessTest, AFailingSetterCallsNoChangedCallbackAndASuccessfulOneCallsItOnce) {
  level->setCustomSetter(&Gauge::setLevel);
  // The setter is called and refuses, so setCalls rises to 1 while gChanges stays 0.
  EXPECT_EQ(level->set(self(), I32(-5)), STATUS_FAILURE);
  EXPECT_EQ(gauge.setCalls, 1);
  EXPECT_EQ(gChanges, 0);
  EXPECT_EQ(level->set(self(), I32(5)), STATUS_SUCCESS);
  EXPECT_EQ(gauge.level, 5);
  EXPECT_EQ(gChanges, 1);
  EXPECT_EQ(gChangedOwner, &gauge);
}

TEST_F(FieldAccessTest, TheTypedSetterConvertsFirstAndDoesNotCallWhenTheConversionFails) {
  level->setCustomSetter(&Gauge::setLevel);
  const String text("17");
  // The text is converted to an I32 before the member function sees it, so setLevel receives 17.
  EXPECT_EQ(level->setInstance(self(), Instance(&text, DescriptorHelper<String>::getDescriptor())), STATUS_SUCCESS);
  EXPECT_EQ(gauge.level, 17);
  const Guid unconvertible;
  EXPECT_EQ(level->setInstance(self(), Instance(&unconvertible, DescriptorHelper<Guid>::getDescriptor())), STATUS_FAILURE);
  // Still the one call from the text above: the Guid failed in the conversion, before the setter
  // was reached.
  EXPECT_EQ(gauge.setCalls, 1);
  EXPECT_EQ(gauge.level, 17);
}

TEST_F(FieldAccessTest, TheTypedGetterConvertsIntoTheDestinationAndPassesAFailureOn) {
  gauge.reading = 2.5;
  reading->setCustomGetter(&Gauge::getReading);
  String text;
  // The getter fills an F64, which is then converted into the caller's type: 2.5 becomes "2.5" as
  // text and 2 as an I32.
  EXPECT_EQ(reading->getInstance(self(), Instance(&text, DescriptorHelper<String>::getDescriptor())), STATUS_SUCCESS);
  EXPECT_EQ(text, "2.5");
  I32 integer = 0;
  EXPECT_EQ(reading->get(self(), integer), STATUS_SUCCESS);
  EXPECT_EQ(integer, 2);
  reading->setCustomGetter(&Gauge::refuseReading);
  // A marker value: the refused read must neither convert nor write anything, so 9 has to remain.
  integer = 9;
  EXPECT_EQ(reading->get(self(), integer), STATUS_FAILURE);
  EXPECT_EQ(integer, 9);
}

TEST_F(FieldAccessTest, TheInsertCallbackReceivesTheItemAsItIs) {
  const I32 item = 3;
  // Without an insert callback the notification does nothing and raises no error.
  level->onInsert(self(), Instance(&item, DescriptorHelper<I32>::getDescriptor()));
  EXPECT_EQ(gauge.inserted, 0);
  level->setInsertCallback(&Gauge::addItem);
  level->onInsert(self(), Instance(&item, DescriptorHelper<I32>::getDescriptor()));
  // Two notifications of the item 3 add up to 6, one call for each.
  level->onInsert(self(), Instance(&item, DescriptorHelper<I32>::getDescriptor()));
  EXPECT_EQ(gauge.inserted, 6);
}

TEST_F(FieldAccessTest, AnInstanceOfAMemberPointsIntoTheOwner) {
  // The address is that of the gauge plus the field's offset, so writing through it changes the
  // gauge itself. getMemberInstance adds the field's type to the same address.
  EXPECT_EQ(level->getInstance(&gauge), &gauge.level);
  const Instance member = level->getMemberInstance(self());
  EXPECT_EQ(member.instance, &gauge.level);
  EXPECT_EQ(member.descriptor, DescriptorHelper<I32>::getDescriptor());
}

}  // namespace
