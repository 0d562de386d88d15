// The descriptors of the infrastructure's maps and their entries, one table over the map types
// (a list control's control-to-object items, the registry of acquisition sources by path):
// names, child types and the entry's fields; text forms and setting from text; entries added,
// reached and removed by position and by key text; copies and enumeration; then each entry's
// text and binary form, and what is particular to a map keyed by links.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "infrastructure/AcquisitionSources.h"
#include "infrastructure/controls/ListControl.h"
#include "platform/base/BinaryStream.h"
#include "tests/infrastructure/collection_samples.h"
#include "tests/support/test_support.h"

namespace {

using namespace VornTest;

// The rows of the map list, by key type.
template <class K>
struct MapRow;
// Expanded once for each map in the list, so each key type gets its own MapRow. A second map with
// the same key type would define the same specialization twice and not compile.
#define VORN_MAP_ROW(K, V, mapName, pairName)          \
  template <>                                          \
  struct MapRow<K> {                                   \
    typedef V Value;                                   \
    static constexpr const char* kMap = mapName;       \
    static constexpr const char* kPair = pairName;     \
  };
VORN_INFRASTRUCTURE_MAPS(VORN_MAP_ROW)
#undef VORN_MAP_ROW

// How the keys of each map are made from a number and read back (-1 for an unset or empty key),
// the text that names key i, and the class whose "items" field the map is.
template <class K>
struct Keys;

// Keys are links to controls, told apart here by the address they point at, since the text of a
// link is the same for every key.
template <>
struct Keys<Link<Control>> {
  typedef ListControl Owner;
  template <class M>
  static M& itemsOf(Owner& owner) {
    return owner.items;
  }
  // Made on first use and kept until the program ends, so a link made by one test or helper can be
  // recognized by address in read().
  static const ObjectsOf<Control>& targets() {
    static const ObjectsOf<Control> made(3, "control");
    return made;
  }
  static Link<Control> make(int i) { return Link<Control>(targets()[i]); }
  // The index of the target the key points at. A link that is set but points at something else
  // gives -2, so a wrong target can't pass for an unset key.
  static int read(const Link<Control>& key) {
    for (int i = 0; i < targets().count(); ++i) {
      if (key.hook == targets()[i]) return i;
    }
    return key.isEmpty() ? -1 : -2;
  }
  static std::string name(int i) { return "control" + std::to_string(i); }
  static std::string text(int) { return "[Link<Control>]"; }
  // A text of three entries; keys read from text are unset links, all equal: one entry stays.
  static const char* entries() { return "[control2 a control0 b control2 c]"; }
  // The three keys of entries() all read as unset, so the second and third find the first one
  // present and one entry is left, its key reading as -1.
  static std::vector<int> entriesRead() { return {-1}; }
};

template <>
struct Keys<String> {
  typedef AcquisitionSources Owner;
  // The sources' map merges its batch of late paths before it hands itself out.
  template <class M>
  static M& itemsOf(Owner& owner) {
    return owner.editItems();
  }
  static String make(int i) { return String(name(i).c_str()); }
  // 12 is the length of "model/source": "model/source2" leaves "2" and gives 2. A key without that
  // prefix, the empty one included, gives -1. The prefix must be followed by a digit, as stoi
  // throws on an empty text.
  static int read(const String& key) {
    const std::string text = str(key);
    return text.rfind("model/source", 0) == 0 ? std::stoi(text.substr(12)) : -1;
  }
  static std::string name(int i) { return "model/source" + std::to_string(i); }
  static std::string text(int i) { return name(i); }
  // Of two equal keys the first stays; entries land in key order.
  static const char* entries() { return "[model/source2 a model/source0 b model/source2 c]"; }
  // Source 2 comes first in entries() and again at the end: the repeat is dropped and source0 is
  // sorted ahead, which leaves 0 and 2.
  static std::vector<int> entriesRead() { return {0, 2}; }
};

// The values: links to objects of the value's class.
template <class V>
struct Values;
template <class X>
struct Values<Link<X>> {
  // One set of targets for each value class, made on first use and kept until the program ends, so
  // that read() can compare addresses across helpers and tests.
  static const ObjectsOf<X>& targets() {
    static const ObjectsOf<X> made(3, "value");
    return made;
  }
  static Link<X> make(int i) { return Link<X>(targets()[i]); }
  // Same codes as for the keys: the target's index, -1 for an empty link, -2 for a link to
  // anything else.
  static int read(const Link<X>& value) {
    for (int i = 0; i < targets().count(); ++i) {
      if (value.hook == targets()[i]) return i;
    }
    return value.isEmpty() ? -1 : -2;
  }
  static std::string text(int) { return "[" + str(DescriptorHelper<Link<X>>::getDescriptor()->getClassName()) + "]"; }
};

// A process started with this variable registers a bare descriptor under every map and entry
// type name before anything else is registered (the classes register their fields, and with
// them these types, while the program loads).
constexpr const char* kEarlyMaps = "VORN_TEST_EARLY_MAP_DESCRIPTORS";

#define VORN_MAP_NAMES(K, V, mapName, pairName) mapName, pairName,
// Names alternate, a map and then its entry type: index 0 is the first map, 1 its entry, 2 the
// second map. The checks below rely on that order.
const char* const kMapTypeNames[] = {VORN_INFRASTRUCTURE_MAPS(VORN_MAP_NAMES)};
#undef VORN_MAP_NAMES
// Null from static initialization, which comes before any constructor runs, so what gEarlyMapsMade
// stores here during loading is not overwritten later.
const Descriptor* gEarlyMaps[std::size(kMapTypeNames)] = {};

// Does its work in the constructor, because the descriptors have to exist before main() and before
// the classes register their fields. The descriptors are never deleted, as the registry goes on
// handing them out.
struct EarlyMaps {
  EarlyMaps() {
    if (std::getenv(kEarlyMaps) == nullptr) return;
    for (size_t i = 0; i < std::size(kMapTypeNames); ++i) gEarlyMaps[i] = new Descriptor(String(kMapTypeNames[i]));
  }
};
// 101 is the earliest priority open to programs. Objects without a priority are constructed later,
// so the bare descriptors are there before ordinary static registration starts.
__attribute__((init_priority(101))) EarlyMaps gEarlyMapsMade;

// Each map and entry type's helper gives the descriptor registered under its name, creating
// none, and the classes' fields hold it.
bool everyMapTypeAdoptsTheEarlierDescriptor() {
  // Taken before the helpers are called: a helper that registered a descriptor of its own would
  // make the count at the end differ.
  const Integer entries = Descriptors::getItems().getCount();
  // Same order as kMapTypeNames, since the loop compares the two by index. The assertion below
  // stops the build when a map is added to the list but not here.
  const Descriptor* const found[] = {
      DescriptorHelper<ListControl::ItemMap>::getDescriptor(),
      DescriptorHelper<ListControl::ItemMap::PairType>::getDescriptor(),
      DescriptorHelper<AcquisitionSources::SourceMap>::getDescriptor(),
      DescriptorHelper<AcquisitionSources::SourceMap::PairType>::getDescriptor(),
  };
  static_assert(std::size(found) == std::size(kMapTypeNames));
  for (size_t i = 0; i < std::size(found); ++i) {
    // A null slot means the process was started without the variable, so nothing was registered
    // early. The isArray() check shows that the adopted descriptor is still the bare one.
    if (gEarlyMaps[i] == nullptr || found[i] != gEarlyMaps[i] || gEarlyMaps[i]->isArray()) {
      std::fprintf(stderr, "%s was not adopted\n", kMapTypeNames[i]);
      return false;
    }
  }
  if (Descriptors::getItems().getCount() != entries) return false;
  // 0 and 2 are the places of the two maps among the names; 1 and 3 are their entry types, which
  // no field of these classes is compared with.
  return ListControl::getClassDescriptor()->getField("items")->type.get() == gEarlyMaps[0] &&
         AcquisitionSources::getClassDescriptor()->getField("items")->type.get() == gEarlyMaps[2];
}

TEST(MapDescriptors, EveryMapTypeAdoptsADescriptorRegisteredEarlierUnderItsName) {
  // Set before the death test starts its child: the child inherits the environment, and EarlyMaps
  // reads it while the child loads.
  ASSERT_EQ(::setenv(kEarlyMaps, "1", 1), 0);
  // This style starts the test program afresh for the child, so static initialization runs again.
  // A plain fork would inherit descriptors that were registered without the variable.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in the child alone, so its result comes back as the exit code. The pattern
  // accepts any output, and the name printed for a failed type appears in the failure report.
  EXPECT_EXIT(std::exit(everyMapTypeAdoptsTheEarlierDescriptor() ? 0 : 1), ::testing::ExitedWithCode(0), ".*");
  ::unsetenv(kEarlyMaps);
}

// The leading comma lets the list follow a first argument: DropFirst<void, K1, K2> drops the void
// and leaves Types<K1, K2>. Without the void the argument list would start with a comma.
#define VORN_MAP_KEY(K, V, mapName, pairName) , K
template <class First, class... Rest>
struct DropFirst {
  typedef ::testing::Types<Rest...> Types;
};
typedef DropFirst<void VORN_INFRASTRUCTURE_MAPS(VORN_MAP_KEY)>::Types MapKeyTypes;
#undef VORN_MAP_KEY

// Makes the test report show the map's name in place of the type's index.
class MapNames {
 public:
  template <class K>
  static std::string GetName(int) {
    return MapRow<K>::kMap;
  }
};

template <class K>
class InfrastructureMaps : public ::testing::Test {
 protected:
  typedef typename MapRow<K>::Value V;
  typedef ListMap<K, V, LessThan<K>> MapType;
  typedef Pair<K, V> PairType;
  typedef Keys<K> KeyRow;
  typedef Values<V> ValueRow;
  typedef typename KeyRow::Owner Owner;

  // The helper hands out the one registered descriptor as const. The cast is there to call its
  // members; its state is shared by all tests in the process and must not be changed.
  KeyBasedListBasedDescriptor* type = const_cast<KeyBasedListBasedDescriptor*>(
      static_cast<const KeyBasedListBasedDescriptor*>(DescriptorHelper<MapType>::getDescriptor()));
  const PairBaseDescriptor* pairType = static_cast<const PairBaseDescriptor*>(DescriptorHelper<PairType>::getDescriptor());
  const Field* field = Owner::getClassDescriptor()->getField("items");
  Owner owner;
  // A reference into owner, so owner has to be declared first. What the descriptor does through
  // the field and the owner is seen here, and the other way round.
  MapType& items = KeyRow::template itemsOf<MapType>(owner);

  Instance of(MapType& map) const { return Instance(&map, type); }
  // Entries (key i, value i) for each i.
  MapType mapOf(std::initializer_list<int> keys) const {
    // Keys may be given in any order, as the map sorts them: {2, 0} is read back as 0, 2. Value i
    // goes with key i, so a mixed-up pair shows when keysOf and valuesOf are compared.
    MapType map;
    for (int i : keys) map.insertItem(KeyRow::make(i), ValueRow::make(i));
    return map;
  }
  static std::vector<int> keysOf(const MapType& map) {
    std::vector<int> keys;
    for (Integer i = 0; i < map.getCount(); ++i) keys.push_back(KeyRow::read(map.get(i)->index));
    return keys;
  }
  static std::vector<int> valuesOf(const MapType& map) {
    std::vector<int> values;
    for (Integer i = 0; i < map.getCount(); ++i) values.push_back(ValueRow::read(map.get(i)->value));
    return values;
  }
  std::string textOf(MapType& map) const {
    // Starts with text in it, so a get() that appended instead of replacing would fail the
    // comparisons.
    String text("stale");
    EXPECT_EQ(type->get(of(map), textInstance(text)), STATUS_SUCCESS);
    return str(text);
  }
};
TYPED_TEST_SUITE(InfrastructureMaps, MapKeyTypes, MapNames);

TYPED_TEST(InfrastructureMaps, RegistersUnderItsNamesWithTheEntrysTwoFields) {
  typedef MapRow<TypeParam> Row;
  ASSERT_NE(this->type, nullptr);
  ASSERT_NE(this->pairType, nullptr);
  const Descriptor* const key = DescriptorHelper<TypeParam>::getDescriptor();
  const Descriptor* const value = DescriptorHelper<typename Row::Value>::getDescriptor();
  // Both names are built from the class names of the key and the value, joined by a comma without
  // a space, and must match the names in the list exactly.
  const std::string parameters = str(key->getClassName()) + "," + str(value->getClassName());
  EXPECT_EQ(str(this->type->getClassName()), Row::kMap);
  EXPECT_EQ(str(this->type->getClassName()), "ListMap<" + parameters + ">");
  EXPECT_EQ(str(this->pairType->getClassName()), Row::kPair);
  EXPECT_EQ(str(this->pairType->getClassName()), "Pair<" + parameters + ">");
  EXPECT_EQ(std::string(Row::kMap).find(' '), std::string::npos);
  EXPECT_EQ(Descriptors::get(Row::kMap), this->type);
  EXPECT_EQ(Descriptors::get(Row::kPair), this->pairType);

  EXPECT_EQ(this->type->child, this->pairType);
  ASSERT_EQ(this->type->getChildTypes().getCount(), 2);
  EXPECT_EQ(this->type->getChildTypes().findItem("key")->value.get(), key);
  EXPECT_EQ(this->type->getChildTypes().findItem("value")->value.get(), value);
  EXPECT_TRUE(this->type->isArray() && this->type->isMapArray() && this->type->isKeyBased());
  EXPECT_EQ(this->type->getSuperclass(), nullptr);

  // The entry: exactly "key" at its start and "value" at the value's place.
  ASSERT_EQ(this->pairType->getFields().getCount(), 2);
  const Field* const keyField = this->pairType->getField("key");
  const Field* const valueField = this->pairType->getField("value");
  ASSERT_NE(keyField, nullptr);
  ASSERT_NE(valueField, nullptr);
  EXPECT_EQ(keyField->type.get(), key);
  EXPECT_EQ(valueField->type.get(), value);
  // The fields are checked against the addresses of a real entry, which proves their offsets and
  // not just their names.
  typename TestFixture::PairType entry;
  EXPECT_EQ(keyField->getInstance(&entry), static_cast<void*>(&entry.index));
  EXPECT_EQ(valueField->getInstance(&entry), static_cast<void*>(&entry.value));
  EXPECT_EQ(this->pairType->field_key, keyField);
  EXPECT_EQ(this->pairType->field_value, valueField);
  EXPECT_EQ(this->pairType->key_descriptor, key);
  EXPECT_EQ(this->pairType->value_descriptor, value);
  // A link has no binary form, so neither entry has one.
  EXPECT_FALSE(this->pairType->canBinarize());
  EXPECT_FALSE(this->type->canBinarize());

  ASSERT_NE(this->field, nullptr);
  EXPECT_EQ(this->field->type.get(), this->type);
}

TYPED_TEST(InfrastructureMaps, TextIsKeysAndValuesInKeyOrderAndATextReplacesTheMap) {
  typedef typename TestFixture::KeyRow K;
  typedef typename TestFixture::ValueRow V;
  typename TestFixture::MapType map;
  EXPECT_EQ(this->textOf(map), "[]");
  // Inserted as 2, 0 and written as 0, 2: the text follows the key order, not the order of
  // insertion.
  map = this->mapOf({2, 0});
  EXPECT_EQ(this->textOf(map), "[" + K::text(0) + " " + V::text(0) + " " + K::text(2) + " " + V::text(2) + "]");

  // Values read from text stay unset: a link takes no text.
  const String entries(K::entries());
  ASSERT_EQ(this->type->set(this->of(map), textInstance(entries)), STATUS_SUCCESS);
  EXPECT_EQ(this->keysOf(map), K::entriesRead());
  EXPECT_EQ(this->valuesOf(map), std::vector<int>(K::entriesRead().size(), -1));
  const String none("[]");
  // Filled again first, so that the empty text has entries to remove.
  map = this->mapOf({0, 1});
  ASSERT_EQ(this->type->set(this->of(map), textInstance(none)), STATUS_SUCCESS);
  EXPECT_EQ(map.getCount(), 0);

  // Not a map's text, or a key without its value: -1, nothing changed.
  map = this->mapOf({1, 2});
  // "[a b c]" is the telling case: a complete pair comes before the key without a value, and that
  // pair must not be left in the map when the text is refused.
  for (const char* bad : {"", "[", "]", "a b", " [a b]", "[a b] ", "[a]", "[a b c]"}) {
    SCOPED_TRACE(bad);
    const String text(bad);
    EXPECT_EQ(this->type->set(this->of(map), textInstance(text)), STATUS_FAILURE);
    EXPECT_EQ(this->keysOf(map), (std::vector<int>{1, 2}));
    EXPECT_EQ(this->valuesOf(map), (std::vector<int>{1, 2}));
  }
}

TYPED_TEST(InfrastructureMaps, AnEntryOfAPresentKeyKeepsThePresentValue) {
  void* const made = this->type->newInstance(this->field, &this->owner);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(this->items.getCount(), 0);  // the caller's until added
  auto& entry = *static_cast<typename TestFixture::PairType*>(made);
  entry.index = TestFixture::KeyRow::make(1);
  entry.value = TestFixture::ValueRow::make(1);
  // The map stores an entry of its own and returns its address. The one passed in still belongs to
  // the caller, who changes it, adds it again and finally deletes it.
  void* const stored = this->type->addInstance(this->field, &this->owner, made);
  ASSERT_NE(stored, nullptr);
  EXPECT_NE(stored, made);
  entry.value = TestFixture::ValueRow::make(2);
  // The key is present, so the stored entry is returned rather than null, and value 2 is dropped.
  EXPECT_EQ(this->type->addInstance(this->field, &this->owner, made), stored);
  EXPECT_EQ(this->keysOf(this->items), (std::vector<int>{1}));
  EXPECT_EQ(this->valuesOf(this->items), (std::vector<int>{1}));
  this->pairType->deleteInstance(made);

  // Entries left as made: one is stored, the next adds nothing.
  for (int i = 0; i < 2; ++i) {
    void* const empty = this->type->newInstance(this->field, &this->owner);
    this->type->addInstance(this->field, &this->owner, empty);
    this->pairType->deleteInstance(empty);
  }
  // The unset or empty key sorts ahead of key 1.
  EXPECT_EQ(this->keysOf(this->items), (std::vector<int>{-1, 1}));
}

TYPED_TEST(InfrastructureMaps, EntriesByPositionStayInsideTheMapAndRemovalKeepsTheOrder) {
  this->items = this->mapOf({0, 1, 2});
  // The positions just outside 0 to 2 on either side. A failed lookup must also leave the entry
  // empty.
  for (Integer outside : {-1, 3}) {
    Instance entry;
    EXPECT_FALSE(this->type->getInstanceIndex(this->field, &this->owner, outside, entry));
    EXPECT_EQ(entry, Instance());
    EXPECT_EQ(this->type->removeIndex(this->field, &this->owner, outside), STATUS_FAILURE);
  }
  Instance entry;
  ASSERT_TRUE(this->type->getInstanceIndex(this->field, &this->owner, 2, entry));
  // The instance is the entry inside the map, not a copy.
  EXPECT_EQ(entry.instance, this->items.get(2));
  EXPECT_EQ(entry.descriptor, this->pairType);
  ASSERT_EQ(this->type->removeIndex(this->field, &this->owner, 0), STATUS_SUCCESS);
  EXPECT_EQ(this->keysOf(this->items), (std::vector<int>{1, 2}));
  EXPECT_EQ(this->valuesOf(this->items), (std::vector<int>{1, 2}));
}

TYPED_TEST(InfrastructureMaps, AKeyTextFindsTheEntryItNamesAndNothingElse) {
  typedef typename TestFixture::KeyRow K;
  this->items = this->mapOf({2, 0, 1});
  Instance entry;
  // Added as 2, 0, 1 but sorted, so key 1 is at position 1.
  ASSERT_TRUE(this->type->getInstanceItem(this->field, &this->owner, String(K::name(1).c_str()), entry));
  EXPECT_EQ(entry.instance, this->items.get(1));
  EXPECT_EQ(entry.descriptor, this->pairType);
  // By key value, on the map itself.
  const TypeParam key = K::make(2);
  Instance byValue;
  // Called through the base class to reach the overload that takes the map itself and a pointer to
  // a key, instead of a field, an owner and a text.
  ASSERT_TRUE(static_cast<const ListMapBaseDescriptor*>(this->type)->getInstanceItem(this->of(this->items), &key, byValue));
  EXPECT_EQ(byValue.instance, this->items.get(2));

  // The whole name has to match: a bare prefix such as "control" and a name with a space after it
  // both find nothing.
  for (const char* absent : {"", "control", "model/source", "missing", "control1 "}) {
    SCOPED_TRACE(absent);
    Instance none;
    EXPECT_FALSE(this->type->getInstanceItem(this->field, &this->owner, absent, none));
    EXPECT_EQ(none, Instance());
    EXPECT_EQ(this->type->removeItem(this->field, &this->owner, absent), STATUS_FAILURE);
  }
  EXPECT_EQ(this->items.getCount(), 3);
  ASSERT_EQ(this->type->removeItem(this->field, &this->owner, String(K::name(1).c_str())), STATUS_SUCCESS);
  EXPECT_EQ(this->keysOf(this->items), (std::vector<int>{0, 2}));
  EXPECT_EQ(this->valuesOf(this->items), (std::vector<int>{0, 2}));
}

TYPED_TEST(InfrastructureMaps, CopiesMapsOfItsTypeAndEnumeratesInKeyOrderWithoutAllocating) {
  typename TestFixture::MapType source = this->mapOf({1, 0, 2});
  // Starts with key 1, which the source has too: the result must hold it once, along with the
  // other two.
  typename TestFixture::MapType copy = this->mapOf({1});
  ASSERT_EQ(this->type->set(this->of(copy), this->of(source)), STATUS_SUCCESS);
  EXPECT_EQ(this->keysOf(copy), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(this->valuesOf(copy), (std::vector<int>{0, 1, 2}));
  for (Integer i = 0; i < copy.getCount(); ++i) EXPECT_EQ(copy.get(i)->value.getOwner(), nullptr);
  // Onto itself: unchanged.
  ASSERT_EQ(this->type->get(this->of(source), this->of(source)), STATUS_SUCCESS);
  // Source and target are the same map here, so clearing the target before reading the source
  // would lose the entries.
  ASSERT_EQ(this->type->set(this->of(source), this->of(source)), STATUS_SUCCESS);
  EXPECT_EQ(this->keysOf(source), (std::vector<int>{0, 1, 2}));
  // Into anything but a map of this type or a text: -1, nothing written.
  List<String> texts;
  texts.pushBackItem(String("kept"));
  EXPECT_EQ(this->type->get(this->of(source), Instance(&texts, DescriptorHelper<List<String>>::getDescriptor())),
            STATUS_FAILURE);
  EXPECT_EQ(texts.getCount(), 1);

  StoredEnumerator<Instance> stored;
  // Counted after the enumerator's own storage exists. The loop gathers its findings in n and
  // inOrder, and the expectations wait until the count has been compared, so that they can't add
  // allocations of their own.
  const uint64_t before = allocationCount();
  this->type->getEnumerable(stored, this->of(source));
  int n = 0;
  bool inOrder = true;
  for (Instance entry; stored.getNext(entry); ++n) {
    inOrder = inOrder && entry.instance == source.get(n) && entry.descriptor == this->pairType;
  }
  EXPECT_EQ(allocationCount(), before);
  EXPECT_EQ(n, 3);
  EXPECT_TRUE(inOrder);
  typename TestFixture::MapType empty;
  // The same storage is used again, now for a map without entries, which must end at once.
  this->type->getEnumerable(stored, this->of(empty));
  Instance entry;
  EXPECT_FALSE(stored.getNext(entry));
}

TYPED_TEST(InfrastructureMaps, AnEntrysTextIsAppendedAndReadFromExactlyTwoParts) {
  typedef typename TestFixture::KeyRow K;
  typedef typename TestFixture::ValueRow V;
  typename TestFixture::PairType entry(K::make(0), V::make(0));
  const Instance whole(&entry, this->pairType);
  // getValue() adds to the text it is given, so the words already there must survive.
  String text("before ");
  ASSERT_EQ(this->pairType->getValue(nullptr, &entry, text), STATUS_SUCCESS);
  EXPECT_EQ(str(text), "before " + K::text(0) + " " + V::text(0));
  String only;
  ASSERT_EQ(this->pairType->get(whole, textInstance(only)), STATUS_SUCCESS);
  EXPECT_EQ(str(only), K::text(0) + " " + V::text(0));

  // "one  two" has two spaces, which make an empty part between the words, so it isn't taken as
  // two parts.
  for (const char* bad : {"", "one", "one two three", "one  two"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(this->pairType->setValue(nullptr, &entry, String(bad)), STATUS_FAILURE);
    EXPECT_EQ(K::read(entry.index), 0);
    EXPECT_EQ(V::read(entry.value), 0);
  }
  // Two parts: each read as its type reads a text (a link takes none and stays as it was).
  ASSERT_EQ(this->pairType->setValue(nullptr, &entry, String((K::name(1) + " value1").c_str())), STATUS_SUCCESS);
  // The path key becomes source 1, while a link key stays on target 0. The call succeeds either
  // way, although the value link ignores its part as well.
  EXPECT_EQ(K::read(entry.index), (std::is_same_v<TypeParam, String> ? 1 : 0));
  EXPECT_EQ(V::read(entry.value), 0);
}

TYPED_TEST(InfrastructureMaps, AnEntryHasNoBinaryFormAndStandsForItsKey) {
  typename TestFixture::PairType entry(TestFixture::KeyRow::make(1), TestFixture::ValueRow::make(1));
  MemoryStream stream;
  Writer writer(&stream);
  EXPECT_EQ(this->pairType->binarize(Instance(&entry, this->pairType), &writer), STATUS_FAILURE);
  // The refusal comes before anything is written, so the stream holds no half entry.
  EXPECT_EQ(stream.getSize(), 0);
  Instance candidate;
  this->pairType->getSerializableCandidate(Instance(&entry, this->pairType), candidate);
  // The candidate is the key inside the entry, by address, with the key type's descriptor. Neither
  // the entry nor its value is handed on.
  EXPECT_EQ(candidate.instance, static_cast<void*>(&entry.index));
  EXPECT_EQ(candidate.descriptor, DescriptorHelper<TypeParam>::getDescriptor());
}

// ---- the list control's map, keyed by links ----

class ControlItems : public ::testing::Test {
 protected:
  typedef ListControl::ItemMap ItemMap;
  KeyBasedListBasedDescriptor* type = const_cast<KeyBasedListBasedDescriptor*>(
      static_cast<const KeyBasedListBasedDescriptor*>(DescriptorHelper<ItemMap>::getDescriptor()));
  const Field* field = ListControl::getClassDescriptor()->getField("items");
  ListControl list;
  ObjectsOf<Control> controls{3, "row"};
  ObjectsOf<Object> objects{3, "object"};
};

TEST_F(ControlItems, AnUnsetKeyMatchesNoTextNotEvenTheEmptyOne) {
  list.items.insertItem(Link<Control>(), Link<Object>(objects[0]));
  list.items.insertItem(Link<Control>(controls[1]), Link<Object>(objects[1]));
  ASSERT_EQ(list.items.getCount(), 2);
  // "" would fit the unset key, "row0" names a control that is not in the map, and the last is the
  // text a link key is written as. None of them may find or remove an entry.
  for (const char* key : {"", "row0", "[Link<Control>]"}) {
    SCOPED_TRACE(key);
    Instance entry;
    EXPECT_FALSE(type->getInstanceItem(field, &list, key, entry));
    EXPECT_EQ(type->removeItem(field, &list, key), STATUS_FAILURE);
  }
  Instance entry;
  ASSERT_TRUE(type->getInstanceItem(field, &list, "row1", entry));
  EXPECT_EQ(static_cast<ItemMap::PairType*>(entry.instance)->value.get(), objects[1]);
  EXPECT_EQ(list.items.getCount(), 2);
}

TEST_F(ControlItems, AControlBearingAPresentKeysNameIsThatKeyAndKeepsItsObject) {
  Control twin;
  (void)twin.setName(Name("row1"));
  list.items.insertItem(Link<Control>(controls[1]), Link<Object>(objects[1]));
  // Keys are equal by the control's name, not its address, so twin counts as controls[1] and the
  // entry already there is returned.
  const ItemMap::PairType* stored = list.items.insertItem(Link<Control>(&twin), Link<Object>(objects[2]));
  ASSERT_EQ(list.items.getCount(), 1);
  EXPECT_EQ(stored, list.items.get(0));
  EXPECT_EQ(stored->index.get(), controls[1]);
  EXPECT_EQ(stored->value.get(), objects[1]);
  // The temporary links passed to insertItem are gone by now, so an empty ring shows that the map
  // kept no link to twin, nor to the object that came with it.
  EXPECT_EQ(ringSize(twin), 0);
  EXPECT_EQ(ringSize(*objects[2]), 0);
}

}  // namespace
