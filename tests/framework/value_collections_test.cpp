// The collections of values that method arguments and mementos carry (lists of strings, numbers
// and Guids, the string map and its pairs) and thread modes: their registration from the one
// instance list, their texts read back here and in another process, refusals, items by
// position, pairs in binary, and the text forms of messages, ordinary and real-time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/collections/ValueCollections.h"
#include "framework/objects/Memento.h"
#include "framework/reflection/Argument.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/ThreadModes.h"
#include "platform/base/BinaryStream.h"
#include "tests/framework/reflection_support.h"
#include "tests/framework/value_text.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/fresh_process.h"
#include "tests/support/test_support.h"

namespace {

using VornTest::describe;

// The five aliases are the types the instance list registers, in the order of kShapes. A list goes
// by its item type, the map is a list of pairs sorted by LessThan on the key, and TextMap shares
// its descriptor with Vorn::MementoData.
typedef List<String> Texts;
typedef List<U32> Numbers;
typedef List<Guid> Guids;
typedef ListMap<String, String, LessThan<String>> TextMap;
typedef Pair<String, String> TextPair;

// Stands on the text side of each conversion below: get() with this type as the target writes a
// value as text, and set() with it as the source parses one.
const Descriptor* stringType() { return DescriptorHelper<String>::getDescriptor(); }
template <class T>
const Descriptor* typeOf() {
  return DescriptorHelper<T>::getDescriptor();
}
// The cast is not checked, so T must be a type whose descriptor derives from ListBasedDescriptor.
// Callers need that type for child and for the access by position.
template <class T>
const ListBasedDescriptor* listTypeOf() {
  return static_cast<const ListBasedDescriptor*>(typeOf<T>());
}
template <class T>
std::string describeValue(const T& value) {
  return describe(typeOf<T>(), &value);
}

// The value's text through its descriptor; "refused" when it answers -1.
template <class T>
std::string textOf(const T& value) {
  // Starts with other content, so that a get() which appends to its target, or succeeds without
  // writing it, shows up as a wrong text.
  String out("stale");
  if (typeOf<T>()->get(Instance(&value, typeOf<T>()), Instance(&out, stringType())) != STATUS_SUCCESS) return "refused";
  return std::string(out.get(), static_cast<size_t>(out.getCount()));
}

// Returns the descriptor's answer unchanged and leaves value as the caller filled it. Tests put
// other content in first, to see that a success replaces it and a refusal keeps it.
template <class T>
Status setFromText(T& value, const std::string& text) {
  const String source(text.data(), static_cast<int>(text.size()));
  return typeOf<T>()->set(Instance(&value, typeOf<T>()), Instance(&source, stringType()));
}

// Copies each item by its length, so empty items and items with blanks, tabs or line breaks arrive
// whole.
Texts texts(const std::vector<std::string>& items) {
  Texts list;
  for (const std::string& item : items) list.pushBackItem(String(item.data(), static_cast<int>(item.size())));
  return list;
}

std::vector<std::string> itemsOf(const Texts& list) {
  std::vector<std::string> items;
  for (const String* s = list.getBegin(); s != list.getEnd(); ++s) items.emplace_back(s->get(), s->getCount());
  return items;
}

Numbers numbers(std::initializer_list<U32> items) {
  Numbers list;
  for (U32 item : items) list.pushBackItem(item);
  return list;
}

// The list's begin and end pointers serve as a plain range; an empty list gives an empty vector.
std::vector<U32> itemsOf(const Numbers& list) { return std::vector<U32>(list.getBegin(), list.getEnd()); }

// The entries may be given in any order, because the map lists them by key and not by insertion.
TextMap textMap(std::initializer_list<std::pair<const char*, const char*>> entries) {
  TextMap map;
  for (const auto& e : entries) map.insertItem(String(e.first), String(e.second));
  return map;
}

// The capitals matter: the Guid list test looks for this spelling as it stands in the written
// text. kZeroGuid is the text of a default-made Guid.
const char* const kGuidA = "0D3B8F2E-6C1A-4F7B-9E2D-5A4C3B2A1F0E";
const char* const kGuidB = "7E6F5A4B-3C2D-4E1F-8A9B-0C1D2E3F4A5B";
const char* const kZeroGuid = "00000000-0000-0000-0000-000000000000";

// ---- registration ----------------------------------------------------------------------------

// What each row's descriptor is made of, in the order of the instance list.
struct Shape {
  const char* name;
  std::vector<std::pair<std::string, std::string>> childTypes;  // name, type
  std::vector<std::pair<std::string, std::string>> fields;      // name, type
  const char* child;                                             // the item descriptor, or null
};
// Matched with ValueCollections::kRows by position, so a row added there needs its shape at the
// same place here. The map's child types are its key and value, but its items are pairs, hence the
// pair as its child.
const Shape kShapes[] = {
    {"List<String>", {{"item", "String"}}, {}, "String"},
    {"List<U32>", {{"item", "U32"}}, {}, "U32"},
    {"List<Guid>", {{"item", "Guid"}}, {}, "Guid"},
    {"ListMap<String,String>", {{"key", "String"}, {"value", "String"}}, {}, "Pair<String,String>"},
    {"Pair<String,String>", {}, {{"key", "String"}, {"value", "String"}}, nullptr},
};

TEST(ValueCollectionsTest, EachRowIsRegisteredUnderItsNameWithItsElementChildTypesAndFields) {
  // Has to stop the test when the counts differ, since the loop uses one index for both tables.
  ASSERT_EQ(std::size(ValueCollections::kRows), std::size(kShapes));
  EXPECT_TRUE(ValueCollections::registerAll());
  for (size_t i = 0; i < std::size(kShapes); ++i) {
    const ValueCollections::Row& row = ValueCollections::kRows[i];
    const Shape& shape = kShapes[i];
    SCOPED_TRACE(shape.name);
    EXPECT_STREQ(row.name, shape.name);
    const Descriptor* type = row.descriptor();
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->getClassName(), shape.name);
    EXPECT_EQ(Descriptors::get(row.name), type);
    // A second request must give the same pointer. Types are compared by descriptor address
    // throughout, so a second descriptor for one type would make equal types look different.
    EXPECT_EQ(row.descriptor(), type);
    ASSERT_NE(Descriptors::get(row.element), nullptr);

    // Names and types are collected in stored order and compared as a whole, so a missing, extra
    // or swapped entry fails: the map must give key before value.
    std::vector<std::pair<std::string, std::string>> children;
    const auto& childTypes = type->getChildTypes();
    for (Integer k = 0; k < childTypes.getCount(); ++k) {
      children.emplace_back(childTypes.get(k)->index.get(), childTypes.get(k)->value.get()->getClassName().get());
    }
    EXPECT_EQ(children, shape.childTypes);
    std::vector<std::pair<std::string, std::string>> fields;
    for (Integer k = 0; k < type->getFields().getCount(); ++k) {
      const Field& field = type->getFields().getValueAt(k);
      fields.emplace_back(type->getFields().get(k)->index.get(), field.getType()->getClassName().get());
    }
    EXPECT_EQ(fields, shape.fields);
    // A shape without a child is the pair, which has no items and is checked through its key and
    // value descriptors instead. The other shapes must be arrays before the cast to
    // ListBasedDescriptor is valid.
    if (shape.child != nullptr) {
      ASSERT_TRUE(type->isArray());
      EXPECT_EQ(static_cast<const ListBasedDescriptor*>(type)->child, Descriptors::get(shape.child));
    } else {
      const PairBaseDescriptor* pair = dynamic_cast<const PairBaseDescriptor*>(type);
      ASSERT_NE(pair, nullptr);
      EXPECT_EQ(pair->key_descriptor, Descriptors::get(row.element));
      EXPECT_EQ(pair->value_descriptor, Descriptors::get(row.element));
    }
  }
  // Mementos use the registered string map itself, not a separate type of the same form.
  EXPECT_EQ(typeOf<Vorn::MementoData>(), Descriptors::get("ListMap<String,String>"));
}

// In a fresh process, in which nothing has asked for these types yet.
TEST(ValueCollectionsTest, DescriptorsRegisteredEarlierUnderTheNamesAreAdopted) {
  // The order inside counts: first no name may be known, then the descriptors are made by hand,
  // and only then do typeOf() and registerAll() ask for them. An earlier typeOf() would have
  // registered a descriptor of its own.
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    for (const ValueCollections::Row& row : ValueCollections::kRows) ASSERT_EQ(Descriptors::get(row.name), nullptr);
    // The pair first: the map's descriptor asks for it when it is made.
    const Descriptor* pair = new PairDescriptor<String, String>("Pair<String,String>");
    const Descriptor* map = new ListMapDescriptor<String, String>("ListMap<String,String>");
    const Descriptor* strings = new ListDescriptor<String>("List<String>");
    const Descriptor* numbers = new ListDescriptor<U32>("List<U32>");
    const Descriptor* guids = new ListDescriptor<Guid>("List<Guid>");
    // Making a descriptor enters it under its name: the map was given no pair, yet its child is
    // the one made just before.
    EXPECT_EQ(static_cast<const ListBasedDescriptor*>(map)->child, pair);
    EXPECT_EQ(typeOf<Texts>(), strings);
    EXPECT_EQ(typeOf<Numbers>(), numbers);
    EXPECT_EQ(typeOf<Guids>(), guids);
    EXPECT_EQ(typeOf<TextMap>(), map);
    EXPECT_EQ(typeOf<TextPair>(), pair);
    // Names that are already taken count as success, and the check after it shows that the earlier
    // descriptor is still the one found.
    EXPECT_TRUE(ValueCollections::registerAll());
    EXPECT_EQ(Descriptors::get("List<String>"), strings);
  });
}

TEST(ThreadModesText, TheOutputArgumentIsOfTypeThreadModesAndTravelsAsItsItemName) {
  ThreadModes mode(ThreadModes::UHP);
  // Holds a pointer to mode and not a copy, which is why getData() is the address of mode and
  // unserialize() below changes mode itself.
  const TypedArgumentPointer<ThreadModes> output(&mode);
  ASSERT_NE(output.getType(), nullptr);
  EXPECT_EQ(output.getType()->getClassName(), "ThreadModes");
  EXPECT_EQ(output.getType(), Descriptors::get("ThreadModes"));
  EXPECT_EQ(output.getData(), &mode);
  EXPECT_FALSE(output.isValue());
  String text;
  // With true the argument is written as a placeholder, with false as the current value. The
  // second call replaces the text of the first: the result is UHP alone, not __output__UHP.
  output.serialize(true, text);
  EXPECT_EQ(text, "__output__");
  output.serialize(false, text);
  EXPECT_EQ(text, "UHP");
  EXPECT_EQ(output.unserialize(String("NON_UHP")), STATUS_SUCCESS);
  EXPECT_EQ(mode.data, ThreadModes::NON_UHP);
}

// ---- texts -----------------------------------------------------------------------------------

struct StringListCase {
  // Each case is used in both directions: the items must be written as text, and text must be read
  // back as the items.
  std::vector<std::string> items;
  const char* text;
};
// Plain items stand as they are; an item that the splitting would not give back is quoted.
const StringListCase kStringLists[] = {
    {{}, "[]"},
    {{"a"}, "[a]"},
    {{"ab", "cd", "ef"}, "[ab cd ef]"},
    {{"a/b", "x=1", "back\\slash", "c]"}, "[a/b x=1 back\\slash c]]"},
    {{"[x y]", "[[z]]"}, "[[x y] [[z]]]"},  // balanced brackets keep their blanks
    {{""}, "[\"\"]"},
    {{"", "", ""}, "[\"\" \"\" \"\"]"},
    {{"two words", "x"}, "[\"two words\" x]"},
    {{" lead", "trail "}, "[\" lead\" \"trail \"]"},
    {{"tab\there", "line\nbreak"}, "[\"tab\there\" \"line\nbreak\"]"},
    {{"say \"hi\""}, "[\"say \\\"hi\\\"\"]"},
    {{"quote\\\"", "\\"}, "[\"quote\\\\\\\"\" \\]"},
    {{"[open", "close]"}, "[\"[open\" close]]"},
    {{"[a] b", "]"}, "[\"[a] b\" ]]"},
};

// A blank outside balanced brackets, an unclosed opening bracket, a double quote or an empty item
// calls for quotes. So [x y] stands as it is, while [a] b and [open are quoted. Inside quotes a
// double quote and a backslash each get a backslash in front; a lone backslash outside quotes
// stays single. A closing bracket needs no quoting, as only the last one of the text ends the
// list.
TEST(StringListText, PlainItemsStandAsTheyAreAndItemsThatWouldNotReadBackAreQuoted) {
  for (const StringListCase& c : kStringLists) {
    SCOPED_TRACE(c.text);
    const Texts list = texts(c.items);
    EXPECT_EQ(textOf(list), c.text);
    // Two items are there beforehand, so reading [] must empty the list and not just add nothing.
    Texts read = texts({"stale", "items"});
    EXPECT_EQ(setFromText(read, c.text), STATUS_SUCCESS);
    EXPECT_EQ(itemsOf(read), c.items);
  }
}

struct NumberListCase {
  std::vector<U32> items;
  // The largest case, 4294967295, is the highest U32, so it must be neither written nor read as a
  // signed number.
  const char* text;
};
const NumberListCase kNumberLists[] = {
    {{}, "[]"},
    {{7}, "[7]"},
    {{1, 20, 300}, "[1 20 300]"},
    {{0, 4294967295u}, "[0 4294967295]"},
};

TEST(NumberListText, ItemsAreDecimalAndReadBackReplacingTheList) {
  for (const NumberListCase& c : kNumberLists) {
    SCOPED_TRACE(c.text);
    std::vector<U32> items(c.items);
    Numbers list;
    for (U32 item : items) list.pushBackItem(item);
    EXPECT_EQ(textOf(list), c.text);
    // Four items are more than any case holds, so leftovers of the old list would show.
    Numbers read = numbers({5, 6, 7, 8});
    EXPECT_EQ(setFromText(read, c.text), STATUS_SUCCESS);
    EXPECT_EQ(itemsOf(read), items);
  }
  // Every word gives one item; a word that is no number, or one out of range, gives 0.
  Numbers read;
  // A bad word does not make the list fail or shrink: the five words give 1, 0, 3, 0, 0. Success
  // therefore does not tell that every word was a number; only the brackets can make the text
  // refused.
  EXPECT_EQ(setFromText(read, "[1 x 3 4294967296 -]"), STATUS_SUCCESS);
  EXPECT_EQ(itemsOf(read), (std::vector<U32>{1, 0, 3, 0, 0}));
}

TEST(GuidListText, GuidsAreTheirTextsAndReadBackEqual) {
  Guids list;
  EXPECT_EQ(textOf(list), "[]");
  list.pushBackItem(Guid(String(kGuidA)));
  list.pushBackItem(Guid());
  list.pushBackItem(Guid::getNew());
  const std::string text = textOf(list);
  // A search from the end that may start only at position 0 is a test for a prefix. The third Guid
  // is new in each run, so only the first two have a text known here.
  EXPECT_EQ(text.rfind(std::string("[") + kGuidA + " " + kZeroGuid + " ", 0), 0u);
  Guids read;
  read.pushBackItem(Guid::getNew());
  EXPECT_EQ(setFromText(read, text), STATUS_SUCCESS);
  EXPECT_EQ(describeValue(read), describeValue(list));
  // Reads two Guids over the three from before; the count must drop to 2.
  EXPECT_EQ(setFromText(read, std::string("[") + kGuidB + " " + kGuidA + "]"), STATUS_SUCCESS);
  ASSERT_EQ(read.getCount(), 2);
  EXPECT_EQ(read[0].uuid, kGuidB);
  EXPECT_EQ(read[1].uuid, kGuidA);
}

// Values of every type of the list and the text each is refused from.
struct Samples {
  Texts strings = texts({"a", "b c"});
  Numbers unsigneds = numbers({1, 2});
  Guids guids;
  TextMap map = textMap({{"k", "v"}, {"l", "w"}});
  TextPair pair{String("k"), String("v")};
  // The Guid list has no helper like texts() or numbers(), so its one item is added here.
  Samples() { guids.pushBackItem(Guid(String(kGuidA))); }

  struct Entry {
    const char* name;
    const Descriptor* type;
    // Points into the Samples object that made the entry, so that object must outlive its entries
    // and stay where it is.
    void* value;
    std::vector<const char*> refusedTexts;
  };
  std::vector<Entry> entries() {
    // For the lists both brackets must be there and nothing may stand outside them, not even a
    // blank. The map's [a 1 b] has its brackets but three words, which leaves a key without a
    // value; a pair takes exactly two words, so one or three are refused.
    const std::vector<const char*> bracketed = {"", "[", "]", "[a", "a]", " [a]", "[a] ", "a"};
    return {{"List<String>", typeOf<Texts>(), &strings, bracketed},
            {"List<U32>", typeOf<Numbers>(), &unsigneds, bracketed},
            {"List<Guid>", typeOf<Guids>(), &guids, bracketed},
            {"ListMap<String,String>", typeOf<TextMap>(), &map, {"", "[", "[a", "a 1]", " [a 1]", "[a 1 b]"}},
            {"Pair<String,String>", typeOf<TextPair>(), &pair, {"", "a", "a 1 2"}}};
  }
};

TEST(ValueCollectionsText, RefusedTextsOtherTypesAndSelfCopiesLeaveTheValueAsItWas) {
  Samples samples;
  I32 number = 5;
  const Instance asNumber(&number, typeOf<I32>());
  for (const Samples::Entry& e : samples.entries()) {
    SCOPED_TRACE(e.name);
    const Instance value(e.value, e.type);
    const std::string before = describe(e.type, e.value);
    for (const char* refused : e.refusedTexts) {
      SCOPED_TRACE(refused);
      const String text(refused);
      EXPECT_EQ(e.type->set(value, Instance(&text, stringType())), STATUS_FAILURE);
      // Checked after each text and not just at the end, so the trace names the text that changed
      // the value. A set() that cleared its target before parsing would fail here.
      EXPECT_EQ(describe(e.type, e.value), before);
    }
    // A number is neither a source nor a target for these types: both directions fail, and number
    // keeps its 5.
    EXPECT_EQ(e.type->set(value, asNumber), STATUS_FAILURE);
    EXPECT_EQ(e.type->get(value, asNumber), STATUS_FAILURE);
    EXPECT_EQ(number, 5);
    // Source and target are the same object here. A copy that emptied its target first would lose
    // the contents it is about to read.
    EXPECT_EQ(e.type->get(value, value), STATUS_SUCCESS);
    EXPECT_EQ(e.type->set(value, value), STATUS_SUCCESS);
    EXPECT_EQ(describe(e.type, e.value), before);
  }
}

TEST(ValueTextAcrossProcesses, EveryTextWrittenHereReadsBackAsAnEqualValueInAnotherProcess) {
  // The peer program comes first, then two arguments for each value: its type name and its text.
  std::vector<std::string> argv{VORN_VALUE_TEXT_PEER};
  std::vector<std::string> expected;
  // Adds to argv and expected together. If the conversion fails, the assertion leaves only this
  // lambda, before either is touched, so the two stay in step.
  auto add = [&](const Descriptor* type, const void* value) {
    String text;
    ASSERT_EQ(type->get(Instance(value, type), Instance(&text, stringType())), STATUS_SUCCESS);
    argv.push_back(type->getClassName().get());
    // As hex digits the text passes the command line unchanged, whatever blanks, quotes,
    // backslashes or line breaks it holds.
    argv.push_back(VornTest::toHex(text.get(), static_cast<size_t>(text.getCount())));
    // The peer answers with one line for each value, so describe() must give a text without line
    // breaks, even for the string item that contains one.
    expected.push_back("0 " + describe(type, value));
  };
  for (const StringListCase& c : kStringLists) {
    const Texts list = texts(c.items);
    add(typeOf<Texts>(), &list);
  }
  for (const NumberListCase& c : kNumberLists) {
    Numbers list;
    for (U32 item : c.items) list.pushBackItem(item);
    add(typeOf<Numbers>(), &list);
  }
  Samples samples;
  samples.guids.pushBackItem(Guid::getNew());
  add(typeOf<Guids>(), &samples.guids);
  // The last map is filled out of key order, and one of its values contains a blank inside
  // brackets, so the text must keep that value apart from the next key.
  const TextMap maps[] = {TextMap(), textMap({{"a", "1"}}), textMap({{"z", "x"}, {"a", "b"}, {"key", "[1 2]"}})};
  for (const TextMap& map : maps) add(typeOf<TextMap>(), &map);
  add(typeOf<TextPair>(), &samples.pair);
  for (ThreadModes mode : {ThreadModes::UNKNOWN, ThreadModes::NON_UHP, ThreadModes::UHP}) {
    add(typeOf<ThreadModes>(), &mode);
  }

  VornTest::ChildProcess peer(argv);
  // Stops here if the peer fails or takes longer than 30 seconds, and shows its output; comparing
  // lines would say little then.
  ASSERT_EQ(peer.wait(std::chrono::seconds(30)), 0) << peer.output();
  std::vector<std::string> lines;
  std::istringstream output(peer.output());
  for (std::string line; std::getline(output, line);) lines.push_back(line);
  EXPECT_EQ(lines, expected);
}

// ---- items by position -----------------------------------------------------------------------

// A record with one member of each list type, reached through fields.
struct Carrier {
  Texts strings;
  Numbers unsigneds;
  Guids guids;
  static const Descriptor* getClassDescriptor() {
    // The null stands where a class passes the function for its base class descriptor: Carrier has
    // no base.
    return ClassDescriptor<Carrier>::get("ValueCollectionsCarrier", nullptr, [](Descriptor& d) {
      d.addField("strings", VORN_FIELD_PLACE(Carrier, strings));
      d.addField("unsigneds", VORN_FIELD_PLACE(Carrier, unsigneds));
      d.addField("guids", VORN_FIELD_PLACE(Carrier, guids));
    });
  }
};

// Per list type: its member, three distinct items, and a value its items refuse.
struct StringItems {
  typedef String Item;
  static Texts& of(Carrier& c) { return c.strings; }
  static const char* field() { return "strings"; }
  static std::vector<Item> items() { return {String("a"), String("b"), String("c")}; }
  // Tells whether an item that newInstance() has just added is in its starting state; for a string
  // that is empty.
  static bool isNew(const Item& item) { return item.isEmpty(); }
  // Its type is what counts: a string item does not accept a link to an object.
  Link<Object> refused;
};
struct NumberItems {
  typedef U32 Item;
  static Numbers& of(Carrier& c) { return c.unsigneds; }
  static const char* field() { return "unsigneds"; }
  static std::vector<Item> items() { return {10, 20, 30}; }
  static bool isNew(const Item&) { return true; }  // not initialised: the caller writes it
  // A single U32 refuses this text and keeps its value, unlike the list's own text form, where the
  // word x gives an item of 0.
  String refused{"x"};
};
struct GuidItems {
  typedef Guid Item;
  static Guids& of(Carrier& c) { return c.guids; }
  static const char* field() { return "guids"; }
  // The zero Guid is a real item here, distinct from the other two. It is the last item, which the
  // test also uses as the replacement.
  static std::vector<Item> items() { return {Guid(String(kGuidA)), Guid(String(kGuidB)), Guid()}; }
  static bool isNew(const Item& item) { return item.uuid == kZeroGuid; }
  I32 refused = 3;
};

template <class T>
class ListItemsTest : public ::testing::Test {};
// The test body runs once for each of these kinds. A further list type needs a member in Carrier
// and a struct with the same names as the three above.
typedef ::testing::Types<StringItems, NumberItems, GuidItems> ItemKinds;
TYPED_TEST_SUITE(ListItemsTest, ItemKinds);

TYPED_TEST(ListItemsTest, PositionsAreCheckedAndARemovalKeepsTheOrderOfTheRest) {
  typedef typename TypeParam::Item Item;
  typedef List<Item> ListType;
  const ListBasedDescriptor* type = listTypeOf<ListType>();
  const Field* field = Carrier::getClassDescriptor()->getField(TypeParam::field());
  ASSERT_NE(field, nullptr);
  // The positional calls below take the field and its owner, so the field must lead to the same
  // descriptor the list is used with.
  ASSERT_EQ(field->getType(), type);
  Carrier carrier;
  ListType& list = TypeParam::of(carrier);
  const std::vector<Item> items = TypeParam::items();
  for (const Item& item : items) list.pushBackItem(item);
  const Instance instance(&list, type);

  Instance item;
  // The two nearest positions outside a list of three, whose valid ones are 0 to 2.
  for (Integer outside : {-1, 3}) {
    SCOPED_TRACE(outside);
    EXPECT_FALSE(type->getListItemInstance(instance, outside, item));
    EXPECT_FALSE(type->getInstanceIndex(field, &carrier, outside, item));
    EXPECT_EQ(item, Instance());
    // The value offered is a valid item of the right type, so the position alone is the reason for
    // the refusal.
    EXPECT_EQ(type->setListItemInstance(instance, outside, Instance(&list[0], type->child)), STATUS_FAILURE);
    EXPECT_EQ(type->removeIndex(field, &carrier, outside), STATUS_FAILURE);
    EXPECT_EQ(list.getCount(), 3);
  }
  ASSERT_TRUE(type->getInstanceIndex(field, &carrier, 2, item));
  // The instance is the address of the element in the list and not a copy, so writing through it
  // changes the list.
  EXPECT_EQ(item, Instance(list.get(2), type->child));

  // The item's refusal is not passed on: 0, and the item as the refusal left it.
  TypeParam kind;
  const Instance refused(&kind.refused, DescriptorHelper<decltype(kind.refused)>::getDescriptor());
  EXPECT_EQ(type->setListItemInstance(instance, 1, refused), STATUS_SUCCESS);
  EXPECT_TRUE(list[1] == items[1]);
  Item replacement = items[2];
  EXPECT_EQ(type->setListItemInstance(instance, 0, Instance(&replacement, type->child)), STATUS_SUCCESS);
  EXPECT_TRUE(list[0] == items[2]);

  // With items a, b, c the list is now c, b, c. Removing position 0 must leave b, c; filling the
  // gap with the last item would leave c, b and break the order.
  EXPECT_EQ(type->removeIndex(field, &carrier, 0), STATUS_SUCCESS);
  ASSERT_EQ(list.getCount(), 2);
  EXPECT_TRUE(list[0] == items[1]);
  EXPECT_TRUE(list[1] == items[2]);
  // Position 2 was valid before the removal and is now one past the end.
  EXPECT_EQ(type->removeIndex(field, &carrier, 2), STATUS_FAILURE);

  // Appends an item to the list and returns its address inside the list, where the caller can fill
  // it in.
  Item* added = static_cast<Item*>(type->newInstance(field, &carrier));
  ASSERT_EQ(list.getCount(), 3);
  EXPECT_EQ(added, list.get(2));
  EXPECT_TRUE(TypeParam::isNew(*added));
}

TEST(StringMapEnumeration, GivesTheEntriesInKeyOrderWithoutAllocating) {
  const Descriptor* type = typeOf<TextMap>();
  TextMap map;
  for (const char* key : {"m", "b", "x", "a", "q"}) map.insertItem(String(key), String("v"));
  StoredEnumerator<Instance> stored;
  std::vector<const void*> seen;
  // Room is made before counting starts, so storing the five pointers below does not itself
  // allocate.
  seen.reserve(8);
  const uint64_t before = VornTest::allocationCount();
  type->getEnumerable(stored, Instance(&map, type));
  for (Instance item; stored.getNext(item);) {
    // An item of another type ends the loop without a test message inside the counted part; the
    // check on the number of items then fails.
    if (item.descriptor != static_cast<const ListBasedDescriptor*>(type)->child) break;
    seen.push_back(item.instance);
  }
  EXPECT_EQ(VornTest::allocationCount(), before);
  ASSERT_EQ(seen.size(), 5u);
  std::vector<std::string> keys;
  // The names are turned into strings only after the count has been compared, as that may
  // allocate. The pointers still hold, because the map has not changed since.
  for (const void* entry : seen) keys.push_back(static_cast<const TextPair*>(entry)->index.get());
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "m", "q", "x"}));
}

// ---- pairs in binary -------------------------------------------------------------------------

std::vector<Byte> binaryOf(const TextPair& pair) {
  MemoryStream stream;
  Writer writer(&stream);
  EXPECT_EQ(typeOf<TextPair>()->binarize(Instance(&pair, typeOf<TextPair>()), &writer), STATUS_SUCCESS);
  return std::vector<Byte>(stream.getData(), stream.getData() + stream.getSize());
}

// The stream holds exactly these bytes, so a read past the last one has nothing to find and must
// fail.
Status readPair(const std::vector<Byte>& bytes, TextPair& pair) {
  MemoryStream stream(bytes.data(), static_cast<int>(bytes.size()));
  Reader reader(&stream);
  return typeOf<TextPair>()->unbinarize(&reader, Instance(&pair, typeOf<TextPair>()));
}

// Overwrites the four bytes at that position in the machine's own byte order. The caller must see
// to it that they lie within bytes.
void putLength(std::vector<Byte>& bytes, size_t at, I32 length) {
  std::memcpy(bytes.data() + at, &length, sizeof length);
}

TEST(StringPairBinary, KeysAndValuesWithBlanksReadBackAndAnEmptyPairIsTwoLengths) {
  EXPECT_TRUE(typeOf<TextPair>()->canBinarize());
  const TextPair pairs[] = {{String("a key"), String("a value with blanks")}, {String(""), String("")},
                            {String(" "), String("\"[x]\"")}};
  for (const TextPair& pair : pairs) {
    SCOPED_TRACE(pair.index.get());
    const std::vector<Byte> bytes = binaryOf(pair);
    // Two lengths of four bytes each and the characters, with no terminators: the first pair has 5
    // and 19 characters, which makes 8 + 24 = 32 bytes.
    EXPECT_EQ(bytes.size(), 8u + static_cast<size_t>(pair.index.getCount() + pair.value.getCount()));
    TextPair read(String("old"), String("old"));
    EXPECT_EQ(readPair(bytes, read), STATUS_SUCCESS);
    EXPECT_EQ(read.index, pair.index);
    EXPECT_EQ(read.value, pair.value);
  }
}

TEST(StringPairBinary, ATruncatedStreamOrAHostileLengthFailsAndLeavesThePairAsItWas) {
  const std::vector<Byte> whole = binaryOf(TextPair(String("key"), String("value")));
  ASSERT_EQ(whole.size(), 16u);
  std::vector<std::vector<Byte>> broken;
  // Cuts at every length from 0 to 15, so the stream ends once inside or beside each part. In the
  // trace below, indexes 0 to 15 are these cuts and the later ones the changed lengths.
  for (size_t cut = 0; cut < whole.size(); ++cut) broken.emplace_back(whole.begin(), whole.begin() + cut);
  // Key length at 0, value length at 7.
  for (const std::pair<size_t, I32>& bad :
       std::vector<std::pair<size_t, I32>>{{0, -1}, {0, 13}, {0, 0x7fffffff}, {7, -5}, {7, 6}, {7, 1 << 30}}) {
    // Besides negative and huge lengths, two are too long by just one: 12 bytes follow the key
    // length, so 13 is refused, and 5 follow the value length, so 6 is.
    broken.push_back(whole);
    putLength(broken.back(), bad.first, bad.second);
  }
  for (size_t i = 0; i < broken.size(); ++i) {
    SCOPED_TRACE(i);
    TextPair pair(String("kept key"), String("kept value"));
    EXPECT_EQ(readPair(broken[i], pair), STATUS_FAILURE);
    // In the cases with a bad value the key has already been read correctly. It must still not
    // reach the pair, so both parts have to be read before either is stored.
    EXPECT_EQ(pair.index, "kept key");
    EXPECT_EQ(pair.value, "kept value");
  }
}

// ---- thread modes as text --------------------------------------------------------------------

TEST(ThreadModesText, EveryItemFormatsThroughAPlaceholderAndParsesBack) {
  struct Case {
    ThreadModes::Type mode;
    const char* name;
  } const cases[] = {{ThreadModes::UNKNOWN, "UNKNOWN"}, {ThreadModes::NON_UHP, "NON_UHP"}, {ThreadModes::UHP, "UHP"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ThreadModes mode(c.mode);
    EXPECT_EQ(String::format("mode %0.", mode), String::format("mode %0.", c.name));
    String appended("x");
    // The answer is the number of characters added, not the length of the whole string, which is
    // one more here because of the x.
    EXPECT_EQ(valueToString(mode, appended), static_cast<int>(std::strlen(c.name)));
    EXPECT_EQ(appended, String::format("x%0", c.name));
    char buffer[16];
    EXPECT_EQ(ValueStringizer<ThreadModes>(mode).rtappend(buffer, sizeof buffer),
              static_cast<int>(std::strlen(c.name)));
    EXPECT_STREQ(buffer, c.name);
    // Starts from a mode other than the expected one, so a set() that succeeds without writing
    // cannot pass.
    ThreadModes read(c.mode == ThreadModes::UHP ? ThreadModes::NON_UHP : ThreadModes::UHP);
    EXPECT_EQ(setFromText(read, c.name), STATUS_SUCCESS);
    EXPECT_EQ(read.data, c.mode);
  }
  // Cut to the buffer, terminated.
  char small[4];
  // One of the four bytes goes to the terminator, which leaves three characters. The answer is
  // what was written, 3, and not the full length of 7.
  EXPECT_EQ(RTvalueToString(ThreadModes(ThreadModes::NON_UHP), sizeof small, small), 3);
  EXPECT_STREQ(small, "NON");
}

TEST(ThreadModesText, AValueThatIsNoItemIsNoTextAndAnUnknownNameReadsAsUnknown) {
  ThreadModes odd;
  // The three items are UNKNOWN, NON_UHP and UHP; this value matches none of them and so has no
  // name to write.
  odd.data = static_cast<ThreadModes::Type>(3);
  EXPECT_EQ(String::format("[%0]", odd), "[]");
  String appended("x");
  EXPECT_EQ(valueToString(odd, appended), 0);
  EXPECT_EQ(appended, "x");
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(RTvalueToString(odd, sizeof buffer, buffer), 0);
  // Not even a terminator is written, so a caller must look at the answer of 0 before using the
  // buffer as text.
  EXPECT_EQ(buffer[0], '#');
  // Names match only exactly: other capitals or a trailing blank make them unknown. Reading still
  // succeeds and stores UNKNOWN, so the status does not show a misspelt name; the mode starts as
  // UHP to make the change visible.
  for (const char* name : {"", "uhp", "UHP ", "NONE"}) {
    SCOPED_TRACE(name);
    ThreadModes mode(ThreadModes::UHP);
    EXPECT_EQ(setFromText(mode, name), STATUS_SUCCESS);
    EXPECT_EQ(mode.data, ThreadModes::UNKNOWN);
  }
}

// ---- string lists in messages ----------------------------------------------------------------

TEST(StringListMessages, TheTextIsAppendedAndCounted) {
  String text("id ");
  EXPECT_EQ(valueToString(Texts(), text), 2);
  EXPECT_EQ(text, "id []");
  // Adds to what is there and counts only its own five characters, although the string already
  // held some.
  EXPECT_EQ(valueToString(texts({"a", "b"}), text), 5);
  EXPECT_EQ(text, "id [][a b]");
  const Texts id = texts({"SharedMemory", "node 1"});
  // The outer brackets belong to the message and the inner ones to the list. The item with a blank
  // is quoted just as in the descriptor's text.
  EXPECT_EQ(String::format("The SyncExchanger with Id [%0] is already created", id),
            "The SyncExchanger with Id [[SharedMemory \"node 1\"]] is already created");
  String appended;
  ValueStringizer<Texts>(id).append(appended);
  EXPECT_EQ(appended, "[SharedMemory \"node 1\"]");
}

TEST(StringListMessages, TheRealTimeTextIsTheBracketedClassNameCutToTheBufferWithoutAllocating) {
  const Texts list = texts({"whatever", "the list holds"});
  // Asks for the descriptor before the allocations are counted, so that whatever a first request
  // sets up is not charged to the calls below.
  ASSERT_NE(typeOf<Texts>(), nullptr);
  struct Case {
    unsigned size;
    // The full text has 14 characters and needs 15 bytes with its terminator. In smaller buffers
    // the name is cut but both brackets stay: 14 bytes hold [List<String], and 3 bytes just [].
    // Below 3 there is no room for brackets and terminator.
    const char* text;  // null: nothing written
  } const cases[] = {{64, "[List<String>]"}, {15, "[List<String>]"}, {14, "[List<String]"}, {10, "[List<St]"},
                     {4, "[L]"},             {3, "[]"},              {2, nullptr},          {1, nullptr},
                     {0, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    char buffer[80];
    // The filler shows which bytes were written: the first stays when nothing is, and the one
    // after the given size stays in each case that writes.
    std::memset(buffer, '#', sizeof buffer);
    const uint64_t before = VornTest::allocationCount();
    const int written = RTvalueToString(list, c.size, buffer);
    const int stringized = ValueStringizer<Texts>(list).rtappend(buffer + 40, c.size);
    EXPECT_EQ(VornTest::allocationCount(), before);
    EXPECT_EQ(written, stringized);
    if (c.text == nullptr) {
      EXPECT_EQ(written, 0);
      EXPECT_EQ(buffer[0], '#');
      continue;
    }
    EXPECT_EQ(written, static_cast<int>(std::strlen(c.text)));
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(buffer[c.size], '#');  // nothing beyond the buffer
  }
}

}  // namespace
