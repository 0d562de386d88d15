// Enumerations: the declaration parser as one table, the items an enumeration descriptor
// collects and numbers, its conversions to and from text, and the reflected descriptions of
// BaseEnumDescriptor and its items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/collections/ListDescriptor.h"
#include "framework/reflection/ThreadModes.h"
#include "framework/reflection/ValueDescriptors.h"
#include "platform/base/Log.h"
#include "tests/framework/reflection_support.h"
#include "tests/support/test_support.h"

namespace {

// ---- the parser ----

class RecordingParser : public EnumCodeParser {
 public:
  virtual ~RecordingParser() = default;
  // Holds one string per callback in the order the parser made them, so comparing the whole vector
  // checks order and count as well as content.
  std::vector<std::string> calls;

 protected:
  // The prefix records which overload ran: n for a name alone, v for name and value, t for name
  // and text, f for all three. Two overloads given the same name therefore still leave different
  // strings.
  void onItem(const String& name) override { calls.push_back(std::string("n:") + name.get()); }
  void onItem(const String& name, int value) override {
    calls.push_back(std::string("v:") + name.get() + "=" + std::to_string(value));
  }
  void onItem(const String& name, const String& text) override {
    calls.push_back(std::string("t:") + name.get() + "(" + text.get() + ")");
  }
  void onItem(const String& name, int value, const String& text) override {
    calls.push_back(std::string("f:") + name.get() + "=" + std::to_string(value) + "(" + text.get() + ")");
  }
};

// The rows also pin what happens to untidy input. Blank stretches between commas report nothing,
// and a last item needs no comma after it. In "A B = 2" the first word stays the name. In "A
// ENUM_ITEM_ARGS(x) = 4" the 4 replaces x as the text, and of "Two words" only the last word is
// kept. A value that is no number, as in "B = x", is reported as 0.
TEST(EnumCodeParserTest, ReportsEveryNamedItemWithItsParts) {
  struct Case {
    const char* text;
    std::vector<std::string> calls;
  } const cases[] = {
      {"UNKNOWN, NON_UHP, UHP,", {"n:UNKNOWN", "n:NON_UHP", "n:UHP"}},
      {"", {}},
      {"  , ,\t,\n,", {}},
      {"A = 5", {"v:A=5"}},
      {"A = 5 ENUM_ITEM_ARGS(First)", {"f:A=5(First)"}},
      {"A ENUM_ITEM_ARGS(First)", {"t:A(First)"}},
      {"A ENUM_ITEM_ARGS(x) = 4", {"t:A(4)"}},
      {"A B = 2", {"v:A=2"}},
      {"= 2", {"n:2"}},
      {"A ENUM_ITEM_ARGS(Two words)", {"t:A(words)"}},
      {"A,\n\tB  ,C", {"n:A", "n:B", "n:C"}},
      {"A = -3, B = x", {"v:A=-3", "v:B=0"}},
      {"\"q\" = 1", {"v:\"q\"=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The stream is given the address of this string, so the string is a named local that lives
    // until parsing is done.
    const String text(c.text);
    StringStream stream(&text);
    // A new parser for each row, since calls only grows and a reused one would carry the earlier
    // rows along.
    RecordingParser parser;
    EXPECT_EQ(parser.parse(&stream), STATUS_SUCCESS);
    EXPECT_EQ(parser.calls, c.calls);
  }
}

// ---- enumeration types of the tests ----

class Sample {
 public:
  // Chosen to cover the numbering cases: A and B share the value 1, C follows on with 2, D jumps
  // to 10 and E follows with 11. C also carries a display text that differs from its name.
  enum Type : I32 { A = 1, B = 1, C ENUM_ITEM_ARGS(Shown), D = 10, E };
  // Repeats the enumerators above as text by hand. The item test compares its numbers with those
  // the compiler gives, so the two lists must be changed together.
  static const char* getDeclaration() { return "A = 1, B = 1, C ENUM_ITEM_ARGS(Shown), D = 10, E"; }
  const Descriptor* getDescriptor() const { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() { return enumClassDescriptor<Sample>("EnumSample"); }
  Type data = A;
};

class Empty32 {
 public:
  // The fixed underlying type makes any I32 a valid value of this enumeration, although it has no
  // enumerators. Without it the 5 below would be out of range.
  enum Type : I32 {};
  static const char* getDeclaration() { return ""; }
  static const Descriptor* getClassDescriptor() { return enumClassDescriptor<Empty32>("Empty32"); }
  // Starts at 5 rather than 0 so that the tests can tell an untouched value from a stored one: a
  // refused set leaves 5, while an instance made by the descriptor is expected to hold 0.
  Type data = Type(5);
};

const Descriptor* text() { return DescriptorHelper<String>::getDescriptor(); }

// Renders each item as "value text", for example "2 Shown". The cast below is unchecked, so the
// argument must be the descriptor of an enumeration.
std::vector<std::string> itemsOf(const Descriptor* type) {
  std::vector<std::string> items;
  const List<BaseEnumDescriptor::EnumItem>& list = static_cast<const BaseEnumDescriptor*>(type)->getItems();
  for (const BaseEnumDescriptor::EnumItem* item = list.getBegin(); item != list.getEnd(); ++item) {
    items.push_back(std::to_string(item->value) + " " + item->text.get());
  }
  return items;
}

// ---- items ----

TEST(EnumDescriptorTest, ItemsAreNumberedAsEnumeratorsAre) {
  const Descriptor* modes = ThreadModes::getClassDescriptor();
  ASSERT_NE(modes, nullptr);
  EXPECT_EQ(Descriptors::get("ThreadModes"), modes);
  EXPECT_EQ(itemsOf(modes), (std::vector<std::string>{"0 UNKNOWN", "1 NON_UHP", "2 UHP"}));
  EXPECT_TRUE(modes->isEnum());
  EXPECT_EQ(modes->getSuperclass(), BaseEnumDescriptor::getClassDescriptor());
  EXPECT_EQ(modes->getFields().getCount(), 0);
  EXPECT_FALSE(modes->structureType);
  // Numbering goes on from the item before, whether that value was written or counted: B is 1, so
  // Shown is 2; D is 10, so E is 11. C appears under its text and not under its name.
  EXPECT_EQ(itemsOf(Sample::getClassDescriptor()), (std::vector<std::string>{"1 A", "1 B", "2 Shown", "10 D", "11 E"}));
  // Ties the expected item numbers to the compiler's own numbering of the same list.
  static_assert(Sample::C == 2 && Sample::E == 11);
}

TEST(EnumDescriptorTest, GetAndSetByText) {
  const Descriptor* type = ThreadModes::getClassDescriptor();
  struct Case {
    ThreadModes::Type value;
    const char* text;
  } const gets[] = {{ThreadModes::UNKNOWN, "UNKNOWN"}, {ThreadModes::NON_UHP, "NON_UHP"}, {ThreadModes::UHP, "UHP"}};
  for (const Case& c : gets) {
    SCOPED_TRACE(c.text);
    ThreadModes mode(c.value);
    // Starts with other text to show that get replaces what the destination held and does not
    // append to it.
    String out("stale");
    EXPECT_EQ(type->get(Instance(&mode, type), Instance(&out, text())), STATUS_SUCCESS);
    EXPECT_EQ(out, c.text);
  }
  // Turned on before the set rows, which look for a developer message in the captured log.
  Log::setDeveloperLogEnabled(true);
  struct Set {
    const char* text;
    I32 stored;
    // True where the text matches no item. Such a set still returns success and stores the first
    // item's value, here UNKNOWN with 0, so the log message is what sets it apart. The "uhp" row
    // shows that letter case counts.
    bool told;
  } const sets[] = {{"UHP", 2, false}, {"NON_UHP", 1, false}, {"uhp", 0, true}, {"", 0, true}};
  for (const Set& s : sets) {
    SCOPED_TRACE(s.text);
    VornTest::LogCapture log;
    ThreadModes mode(ThreadModes::UHP);
    // The value before the call must differ from the one expected after it, or a set that did
    // nothing would pass. The row expecting 2 therefore starts from NON_UHP, the others from UHP.
    if (s.stored == 2) mode.data = ThreadModes::NON_UHP;
    const String source(s.text);
    EXPECT_EQ(type->set(Instance(&mode, type), Instance(&source, text())), STATUS_SUCCESS);
    EXPECT_EQ(mode.data, s.stored);
    EXPECT_EQ(log.contains("no item is named"), s.told);
  }
}

TEST(EnumDescriptorTest, ValuesWithoutItemsAndEqualValues) {
  const Descriptor* type = ThreadModes::getClassDescriptor();
  ThreadModes odd;
  // The items run from 0 to 2, so 7 has none. Both ways of reading then return success and leave
  // text, buffer and count as they were, which means a caller cannot learn from the status that
  // nothing was written.
  odd.data = static_cast<ThreadModes::Type>(7);
  String out("kept");
  EXPECT_EQ(type->get(Instance(&odd, type), Instance(&out, text())), STATUS_SUCCESS);
  EXPECT_EQ(out, "kept");
  char buffer[16] = "xyz";
  Integer count = 99;
  EXPECT_EQ(type->getAsStringRT(Instance(&odd, type), sizeof buffer, buffer, count), STATUS_SUCCESS);
  EXPECT_STREQ(buffer, "xyz");
  EXPECT_EQ(count, 99);
  ThreadModes uhp(ThreadModes::UHP);
  EXPECT_EQ(type->getAsStringRT(Instance(&uhp, type), sizeof buffer, buffer, count), STATUS_SUCCESS);
  EXPECT_STREQ(buffer, "UHP");
  EXPECT_EQ(count, 3);
  // The size includes the terminating zero: with 3 bytes there is room for "UH", and count gives
  // the 2 characters written rather than the 3 of the full name.
  EXPECT_EQ(type->getAsStringRT(Instance(&uhp, type), 3, buffer, count), STATUS_SUCCESS);
  EXPECT_STREQ(buffer, "UH");
  EXPECT_EQ(count, 2);

  // Of two items of one value the earlier one names it; an item with a text only by that text.
  const Descriptor* sample = Sample::getClassDescriptor();
  Sample one;
  out = "";
  EXPECT_EQ(sample->get(Instance(&one, sample), Instance(&out, text())), STATUS_SUCCESS);
  EXPECT_EQ(out, "A");
  EXPECT_EQ(sample->getAsStringRT(Instance(&one, sample), sizeof buffer, buffer, count), STATUS_SUCCESS);
  EXPECT_STREQ(buffer, "A");
  one.data = Sample::C;
  EXPECT_EQ(sample->get(Instance(&one, sample), Instance(&out, text())), STATUS_SUCCESS);
  EXPECT_EQ(out, "Shown");
  // C is listed only as "Shown", so its own name matches nothing and the first item, A with value
  // 1, is stored. This also shows that the fallback is the first item and not the number 0.
  const String name("C");
  EXPECT_EQ(sample->set(Instance(&one, sample), Instance(&name, text())), STATUS_SUCCESS);
  EXPECT_EQ(one.data, Sample::A);
  const String shown("Shown");
  EXPECT_EQ(sample->set(Instance(&one, sample), Instance(&shown, text())), STATUS_SUCCESS);
  EXPECT_EQ(one.data, Sample::C);
}

TEST(EnumDescriptorTest, OnlyTheSameEnumerationAndTextsConvert) {
  const Descriptor* type = ThreadModes::getClassDescriptor();
  ThreadModes source(ThreadModes::UHP);
  ThreadModes copy;
  EXPECT_EQ(type->get(Instance(&source, type), Instance(&copy, type)), STATUS_SUCCESS);
  EXPECT_EQ(copy.data, ThreadModes::UHP);
  ThreadModes target;
  // The two directions differ: get writes into a value of the same enumeration, but set refuses
  // one as its source and leaves the target unchanged.
  EXPECT_EQ(type->set(Instance(&target, type), Instance(&source, type)), STATUS_FAILURE);
  EXPECT_EQ(target.data, ThreadModes::UNKNOWN);
  // A plain integer is refused both as destination and as source, even though the enumeration is
  // stored as an I32. The 5 must survive the refused get.
  I32 number = 5;
  const Instance asNumber(&number, DescriptorHelper<I32>::getDescriptor());
  EXPECT_EQ(type->get(Instance(&source, type), asNumber), STATUS_FAILURE);
  EXPECT_EQ(type->set(Instance(&target, type), asNumber), STATUS_FAILURE);
  EXPECT_EQ(number, 5);
  // The String descriptor hands an enumeration value to the enumeration's own get.
  String out;
  EXPECT_EQ(text()->set(Instance(&out, text()), Instance(&source, type)), STATUS_SUCCESS);
  EXPECT_EQ(out, "UHP");

  // Without items nothing can be stored.
  const Descriptor* empty = Empty32::getClassDescriptor();
  Empty32 value;
  const String any("A");
  // An unknown text normally falls back to the first item. With an empty list there is no such
  // item, so the call fails and the 5 stays.
  EXPECT_EQ(empty->set(Instance(&value, empty), Instance(&any, text())), STATUS_FAILURE);
  EXPECT_EQ(value.data, 5);
}

TEST(EnumDescriptorTest, InstancesAreValuesOfTheEnumerationOrTexts) {
  const Descriptor* type = ThreadModes::getClassDescriptor();
  ThreadModes* made = static_cast<ThreadModes*>(type->createInstance());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->data, ThreadModes::UNKNOWN);
  type->deleteInstance(made);
  // Deleting null through the descriptor is allowed and does nothing.
  type->deleteInstance(nullptr);
  const Descriptor* sample = Sample::getClassDescriptor();
  Sample* first = static_cast<Sample*>(sample->createInstance());
  // A new instance holds the first item's value, which is 1 here, so this row would catch a value
  // that was merely zeroed.
  EXPECT_EQ(first->data, Sample::A);
  sample->deleteInstance(first);
  Empty32* none = static_cast<Empty32*>(Empty32::getClassDescriptor()->createInstance());
  // Without a first item the value is 0, not the 5 of the member's initializer.
  EXPECT_EQ(none->data, 0);
  Empty32::getClassDescriptor()->deleteInstance(none);
  // A descriptor that stands for no particular enumeration creates a String instead, and the same
  // descriptor must delete it.
  BaseEnumDescriptor plain;
  String* textValue = static_cast<String*>(plain.createInstance());
  ASSERT_NE(textValue, nullptr);
  EXPECT_TRUE(textValue->isEmpty());
  plain.deleteInstance(textValue);
}

// ---- the reflected classes ----

TEST(EnumClassesTest, BaseEnumDescriptorAndItsItemsAreDescribed) {
  const Descriptor* base = BaseEnumDescriptor::getClassDescriptor();
  EXPECT_EQ(base->getClassName(), "BaseEnumDescriptor");
  EXPECT_EQ(base->getSuperclass(), Descriptor::getClassDescriptor());
  // Stops the test when the field is absent, because the next line reads through the iterator and
  // the end position holds no entry.
  ASSERT_NE(base->getFields().findItem("mItems"), base->getFields().getEnd());
  const Field& items = base->getFields().findItem("mItems")->value;
  ASSERT_NE(items.getType(), nullptr);
  EXPECT_EQ(items.getType()->getClassName(), "List<BaseEnumDescriptor::EnumItem>");
  const Descriptor* item = BaseEnumDescriptor::EnumItem::getClassDescriptor();
  EXPECT_EQ(item->getClassName(), "BaseEnumDescriptor::EnumItem");
  EXPECT_EQ(item->getField("value")->getType(), DescriptorHelper<I32>::getDescriptor());
  EXPECT_EQ(item->getField("text")->getType(), text());
  EXPECT_EQ(item->getFields().getCount(), 2);
  EXPECT_TRUE(item->structureType);
  EXPECT_TRUE(base->structureType);
}

TEST(EnumClassesTest, CopiesHaveItemsOfTheirOwn) {
  const Descriptor* base = BaseEnumDescriptor::getClassDescriptor();
  BaseEnumDescriptor* source = static_cast<BaseEnumDescriptor*>(base->createInstance());
  BaseEnumDescriptor* copy = static_cast<BaseEnumDescriptor*>(base->createInstance());
  ASSERT_NE(source, nullptr);
  source->mItems.pushBackItem(BaseEnumDescriptor::EnumItem(4, "four"));
  source->mItems.pushBackItem(BaseEnumDescriptor::EnumItem(5, "five"));
  // An Instance keeps an untyped pointer, so the casts settle that the address of the Object part
  // is stored, the same way for both sides.
  EXPECT_EQ(base->set(Instance(static_cast<Object*>(copy), base), Instance(static_cast<Object*>(source), base)),
            STATUS_SUCCESS);
  // The source goes away before the copy is read, so items or texts shared between the two would
  // show up in the checks below.
  base->deleteInstance(source);
  ASSERT_EQ(copy->mItems.getCount(), 2);
  EXPECT_EQ(copy->mItems[1].text, "five");
  EXPECT_EQ(copy->mItems[1].value, 5);
  base->deleteInstance(copy);

  const Descriptor* itemType = BaseEnumDescriptor::EnumItem::getClassDescriptor();
  Vorn::SharedPtr<BaseEnumDescriptor::EnumItem> one(new BaseEnumDescriptor::EnumItem(1, "one"));
  Vorn::SharedPtr<BaseEnumDescriptor::EnumItem> other(new BaseEnumDescriptor::EnumItem(2, "two"));
  // A plain pointer to the item that other owns; it stays valid because other lives to the end of
  // the test.
  BaseEnumDescriptor::EnumItem* kept = other.get();
  EXPECT_EQ(itemType->set(Instance(kept, itemType), Instance(one.get(), itemType)), STATUS_SUCCESS);
  // Releases the source item first, so the text read next has to be the destination's own.
  one = nullptr;
  EXPECT_EQ(kept->text, "one");
  EXPECT_EQ(kept->value, 1);
  String printed("item:");
  // Appends to what is already there and returns how many characters it added: the 5 of "item:"
  // plus that number is the new length.
  const int appended = valueToString(*kept, printed);
  EXPECT_EQ(printed.getCount(), 5 + appended);
}

}  // namespace
