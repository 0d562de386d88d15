// The descriptors of the infrastructure's sorted sets, one table over the set types: sorted
// insertion without duplicates (in one step and in the two steps of the decoders and commands),
// look-up and removal by key and by position, text forms, copies and refusals, enumeration;
// then what each kind of item adds: links keyed by their targets' names, service declarations
// by their service, paths with either separator.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/infrastructure/collection_samples.h"
#include "tests/support/test_support.h"

namespace {

using namespace VornTest;

template <class T>
constexpr const char* kSetName = nullptr;
#define VORN_SET_NAME(T, name) \
  template <>                  \
  constexpr const char* kSetName<T> = name;
VORN_INFRASTRUCTURE_SETS(VORN_SET_NAME)
#undef VORN_SET_NAME

// Per item type: item i (ascending i is ascending set order), an item equal to item i that
// differs otherwise (twin), which item an item is, the key text that finds item i, and the
// text of item i.
template <class T>
struct Items;

// Targets and twins are distinct objects with equal names, and the sets order links by target
// name. A twin therefore counts as equal to the original, while its address still tells the two
// apart.
template <class X>
struct Items<Link<X>> {
  // Kept until the program ends, so that links made in one test and compared in another refer to
  // the same addresses.
  static const ObjectsOf<X>& targets() {
    static const ObjectsOf<X> made(3);
    return made;
  }
  // Other objects that bear the same names.
  static const ObjectsOf<X>& twins() {
    static const ObjectsOf<X> made(3);
    return made;
  }
  static Link<X> make(int i) { return Link<X>(targets()[i]); }
  static Link<X> twin(int i) { return Link<X>(twins()[i]); }
  // A twin reads as 10 + i, so a set that swapped item 1 for its equal would show 11 where 1 is
  // expected. An empty link gives -1 and an unknown target -2.
  static int read(const Link<X>& link) {
    for (int i = 0; i < 3; ++i) {
      if (link.hook == targets()[i]) return i;
      if (link.hook == twins()[i]) return 10 + i;
    }
    return link.isEmpty() ? -1 : -2;
  }
  // The format puts the number in place of %0: item 1 has the key "t1", the name that its target
  // bears.
  static String key(int i) { return String::format("t%0", i); }
  static std::string text(int) { return "[" + str(DescriptorHelper<Link<X>>::getDescriptor()->getClassName()) + "]"; }
};

template <>
struct Items<ServiceInfo> {
  static ServiceInfo make(int i) {
    ServiceInfo info(String::format("s%0", i));
    info.description = "first";
    info.category = "io";
    return info;
  }
  // Equal to make(i) for the set, because the service name is the same, but with another
  // description and autorun on, so a replacement can be noticed.
  static ServiceInfo twin(int i) {
    ServiceInfo info(String::format("s%0", i));
    info.description = "second";
    info.autorun = true;
    return info;
  }
  // Takes the index from the second character of a two-character service name, so "s1" gives 1, or
  // 11 when the description marks it as a twin. Names of another length give -1.
  static int read(const ServiceInfo& info) {
    if (info.service.getCount() != 2) return -1;
    const int i = info.service.get()[1] - '0';
    return info.description == "second" ? 10 + i : i;
  }
  // The JSON text of a record that names the service: only "service" counts.
  static String key(int i) {
    // The description differs from those of both make() and twin(), so a look-up that compared
    // more than the service would find nothing.
    ServiceInfo named(String::format("s%0", i));
    named.description = "whatever else the text says";
    String text;
    (void)valueToString(named, text);
    return text;
  }
  static std::string text(int i) {
    String text;
    (void)valueToString(make(i), text);
    return str(text);
  }
};

template <>
struct Items<Path> {
  static Path make(int i) { return Path(String::format("results/run%0.mat", i)); }
  // A path has nothing besides its text that could differ, so the twin is simply an equal value.
  // For paths and strings it is the address comparisons in the tests that show which item was
  // kept.
  static Path twin(int i) { return make(i); }
  static int read(const Path& path) {
    for (int i = 0; i < 3; ++i) {
      if (path == make(i)) return i;
    }
    return -1;
  }
  // Written with a backslash while make() uses a forward slash, so each look-up by this key also
  // checks that both separators mean the same path.
  static String key(int i) { return String::format("results\\run%0.mat", i); }
  static std::string text(int i) { return str(make(i)); }
};

template <>
struct Items<String> {
  static String make(int i) { return String::format("name%0", i); }
  static String twin(int i) { return make(i); }
  static int read(const String& name) {
    for (int i = 0; i < 3; ++i) {
      if (name == make(i)) return i;
    }
    return -1;
  }
  static String key(int i) { return make(i); }
  static std::string text(int i) { return str(make(i)); }
};

// The ordering is part of the set's type, so the descriptor looked up for SetOf<T> belongs to
// exactly this combination of item and comparison.
template <class T>
using SetOf = ListSet<T, LessThan<T>>;

template <class T>
std::vector<int> readAll(const SetOf<T>& set) {
  std::vector<int> values;
  for (const T* item = set.getBegin(); item != set.getEnd(); ++item) values.push_back(Items<T>::read(*item));
  return values;
}

// Goes through insertItem(), so the order of the arguments does not matter: {2, 1, 0} ends up as
// {0, 1, 2}.
template <class T>
SetOf<T> setOf(std::initializer_list<int> values) {
  SetOf<T> set;
  for (int i : values) set.insertItem(Items<T>::make(i));
  return set;
}

template <class T>
const Field* shelfField() {
  // Matches fields by the address of their type descriptor, which makes the search independent of
  // what the shelf calls its members. Null means that the shelf has no such set.
  const Descriptor* const type = DescriptorHelper<SetOf<T>>::getDescriptor();
  const Descriptor::FieldMap& fields = Shelf::getClassDescriptor()->getFields();
  for (Integer i = 0; i < fields.getCount(); ++i) {
    if (fields.getValueAt(i).type.get() == type) return &fields.getValueAt(i);
  }
  return nullptr;
}

template <class T>
class InfrastructureSets : public ::testing::Test {
 protected:
  typedef SetOf<T> SetType;
  // removeItem is not const (as the key-based base declares it).
  KeyBasedListBasedDescriptor* type = const_cast<KeyBasedListBasedDescriptor*>(
      static_cast<const KeyBasedListBasedDescriptor*>(DescriptorHelper<SetType>::getDescriptor()));
  // Refers to the caller's set by address, so a set() through this instance changes that very set.
  Instance of(SetType& set) const { return Instance(&set, type); }
  // Starts from "stale" to show that get() replaces the text it is given and does not append to
  // it.
  std::string textOf(SetType& set) const {
    String text("stale");
    EXPECT_EQ(type->get(of(set), textInstance(text)), STATUS_SUCCESS);
    return str(text);
  }
  // Gives the shelf's own set, the one that the descriptor calls with a field and a shelf also
  // work on. It needs field to be non-null.
  SetType& shelfSet() { return *static_cast<SetType*>(field->getInstance(&shelf)); }

  // gtest builds a new fixture for each test, so the shelf's sets start out empty every time.
  Shelf shelf;
  const Field* field = shelfField<T>();
};

#define VORN_SET_ITEM(T, name) , T
// Removes the void that stands before the table's leading comma, leaving just the item types for
// gtest.
template <class First, class... Rest>
struct DropFirst {
  typedef ::testing::Types<Rest...> Types;
};
typedef DropFirst<void VORN_INFRASTRUCTURE_SETS(VORN_SET_ITEM)>::Types SetItemTypes;
#undef VORN_SET_ITEM

class SetNames {
 public:
  template <class T>
  static std::string GetName(int) {
    return kSetName<T>;
  }
};
TYPED_TEST_SUITE(InfrastructureSets, SetItemTypes, SetNames);

TYPED_TEST(InfrastructureSets, RegistersUnderItsNameWithItsItemDescriptor) {
  const KeyBasedListBasedDescriptor* const type = this->type;
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(str(type->getClassName()), kSetName<TypeParam>);
  // The registry and the helper must give the same object, because descriptors are compared by
  // address throughout these tests.
  EXPECT_EQ(Descriptors::get(kSetName<TypeParam>), type);
  const Descriptor* const item = DescriptorHelper<TypeParam>::getDescriptor();
  EXPECT_EQ(str(type->getClassName()), "ListSet<" + str(item->getClassName()) + ">");
  EXPECT_EQ(type->child, item);
  ASSERT_EQ(type->getChildTypes().getCount(), 1);
  EXPECT_EQ(type->getChildTypes().findItem("item")->value.get(), item);
  // Being key-based is what sets these apart from plain lists, whose descriptors answer false
  // here.
  EXPECT_TRUE(type->isArray() && type->isKeyBased());
  EXPECT_FALSE(type->isMapArray() || type->isLink() || type->isGenericDescriptor());
  // shelfSet() dereferences this field, so the tests built on it depend on its being found.
  EXPECT_NE(this->field, nullptr);
}

TYPED_TEST(InfrastructureSets, ItemsLandAtTheirSortedPlaceAndAnEqualItemKeepsThePresentOne) {
  typedef Items<TypeParam> I;
  SetOf<TypeParam>& set = this->shelfSet();
  // In the two steps of the decoders and of the create command: detached items, filled, then
  // added; making them does not touch the set.
  std::vector<void*> made;
  // In this order neither adding at the end nor adding at the front would give 0, 1, 2; only a
  // search for the right place does.
  for (int i : {2, 0, 1}) {
    // Unlike a plain list's newInstance(), which appends in place, this gives an item outside the
    // set. Its value is not known yet, so neither is its sorted place.
    void* const item = this->type->newInstance(this->field, &this->shelf);
    ASSERT_NE(item, nullptr);
    *static_cast<TypeParam*>(item) = I::make(i);
    made.push_back(item);
  }
  EXPECT_EQ(set.getCount(), 0);
  for (void* each : made) {
    // The set stores an item of its own and returns its address. The pointer is used only before
    // the next insertion, which may move the items.
    void* const stored = this->type->addInstance(this->field, &this->shelf, each);
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, each);
    EXPECT_EQ(I::read(*static_cast<TypeParam*>(stored)), I::read(*static_cast<TypeParam*>(each)));
    // The detached item still belongs to the caller after it was added, and is released through
    // the descriptor that made it.
    this->type->child->deleteInstance(each);
  }
  EXPECT_EQ(readAll(set), (std::vector<int>{0, 1, 2}));

  // An item equal to a present one adds nothing: the present one is answered, as it was.
  TypeParam twin = I::twin(1);
  void* const stored = this->type->addInstance(this->field, &this->shelf, &twin);
  // The returned address is that of the item already at position 1, not of the twin, so a caller
  // can go on with the item that is really in the set.
  EXPECT_EQ(stored, set.getIterator(1));
  EXPECT_EQ(readAll(set), (std::vector<int>{0, 1, 2}));
  Instance item(&twin, this->type->child);
  // True here means that the set holds such an item, not that it grew: the count stays at three.
  EXPECT_TRUE(this->type->addListItemInstance(this->of(set), item));
  EXPECT_EQ(readAll(set), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(set.insertItem(I::twin(2)), set.getIterator(2));
  EXPECT_EQ(readAll(set), (std::vector<int>{0, 1, 2}));
}

TYPED_TEST(InfrastructureSets, ItemsAreFoundAndRemovedByKeyAndByPosition) {
  typedef Items<TypeParam> I;
  SetOf<TypeParam>& set = this->shelfSet();
  set = setOf<TypeParam>({0, 1, 2});
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Instance item;
    ASSERT_TRUE(this->type->getInstanceItem(this->field, &this->shelf, I::key(i), item));
    // The found instance must point at the set's own item at position i, so a change made through
    // it would reach the set.
    EXPECT_EQ(item.instance, set.getIterator(i));
    EXPECT_EQ(item.descriptor, this->type->child);
  }
  Instance item;
  // One list of keys serves all item types, as none of them matches an item numbered 0 to 2. For
  // service declarations these texts are not JSON and name no service, which matches nothing here
  // because each item has one.
  for (const char* absent : {"t9", "s9", "name9", "results/run9.mat", "zzz"}) {
    EXPECT_FALSE(this->type->getInstanceItem(this->field, &this->shelf, absent, item)) << absent;
    EXPECT_EQ(this->type->removeItem(this->field, &this->shelf, absent), STATUS_FAILURE) << absent;
  }
  // The failed look-ups above must not have written to the instance.
  EXPECT_EQ(item, Instance());
  EXPECT_EQ(readAll(set), (std::vector<int>{0, 1, 2}));
  ASSERT_EQ(this->type->removeItem(this->field, &this->shelf, I::key(1)), STATUS_SUCCESS);
  EXPECT_EQ(readAll(set), (std::vector<int>{0, 2}));

  // By position: -1 and the count are outside, the count less one inside.
  set = setOf<TypeParam>({2, 1, 0});
  const Instance whole = this->of(set);
  for (Integer outside : {-1, 3}) {
    EXPECT_FALSE(this->type->getListItemInstance(whole, outside, item));
    EXPECT_FALSE(this->type->getInstanceIndex(this->field, &this->shelf, outside, item));
    EXPECT_EQ(this->type->removeIndex(this->field, &this->shelf, outside), STATUS_FAILURE);
  }
  ASSERT_TRUE(this->type->getListItemInstance(whole, 2, item));
  EXPECT_EQ(item.instance, set.getIterator(2));
  // No item is replaced in place: the order would break.
  const TypeParam value = I::make(0);
  EXPECT_EQ(this->type->setListItemInstance(whole, 0, Instance(&value, this->type->child)), STATUS_FAILURE);
  // Position 0 is the smallest item whatever the order of insertion, so the items numbered 1 and 2
  // remain.
  ASSERT_EQ(this->type->removeIndex(this->field, &this->shelf, 0), STATUS_SUCCESS);
  EXPECT_EQ(readAll(set), (std::vector<int>{1, 2}));
}

TYPED_TEST(InfrastructureSets, TextIsTheItemTextsInOrderAndOnlyTheSetsOwnTypeOrATextSetsIt) {
  typedef Items<TypeParam> I;
  SetOf<TypeParam> set;
  EXPECT_EQ(this->textOf(set), "[]");
  // Inserted in reverse, so the text below shows that items are written in set order and not in
  // the order they came.
  set = setOf<TypeParam>({1, 0});
  EXPECT_EQ(this->textOf(set), "[" + I::text(0) + " " + I::text(1) + "]");

  // Into, or from, anything but a set of this type or a text: -1, nothing written.
  List<String> texts;
  texts.pushBackItem(String("kept"));
  // The list has strings as items, yet it is refused on both sides even where the set holds
  // strings too: the descriptor of the whole collection must match.
  const Instance other(&texts, DescriptorHelper<List<String>>::getDescriptor());
  EXPECT_EQ(this->type->get(this->of(set), other), STATUS_FAILURE);
  EXPECT_EQ(texts.getCount(), 1);
  EXPECT_EQ(this->type->set(this->of(set), other), STATUS_FAILURE);
  for (const char* bad : {"", "[", "]", "name0", " []", "[] "}) {
    const String text(bad);
    EXPECT_EQ(this->type->set(this->of(set), textInstance(text)), STATUS_FAILURE) << bad;
  }
  EXPECT_EQ(readAll(set), (std::vector<int>{0, 1}));

  // A set of this type is copied; onto itself nothing changes.
  SetOf<TypeParam> copy = setOf<TypeParam>({2});
  // The copy's former item 2 must disappear, because copying replaces and does not merge.
  ASSERT_EQ(this->type->set(this->of(copy), this->of(set)), STATUS_SUCCESS);
  EXPECT_EQ(readAll(copy), (std::vector<int>{0, 1}));
  // Source and destination are the same set here. An implementation that cleared the destination
  // before reading the source would lose both items.
  ASSERT_EQ(this->type->get(this->of(set), this->of(set)), STATUS_SUCCESS);
  ASSERT_EQ(this->type->set(this->of(set), this->of(set)), STATUS_SUCCESS);
  EXPECT_EQ(readAll(set), (std::vector<int>{0, 1}));

  // A text always replaces the whole set.
  const String none("[]");
  ASSERT_EQ(this->type->set(this->of(copy), textInstance(none)), STATUS_SUCCESS);
  EXPECT_EQ(copy.getCount(), 0);
}

TYPED_TEST(InfrastructureSets, EnumerationYieldsTheItemsInOrderInPlaceWithoutAllocating) {
  SetOf<TypeParam> set = setOf<TypeParam>({2, 0, 1});
  StoredEnumerator<Instance> stored;
  // Read after the set and the enumerator's storage exist, so any increase comes from the
  // enumeration itself.
  const uint64_t before = allocationCount();
  this->type->getEnumerable(stored, this->of(set));
  int n = 0;
  bool inPlace = true;
  for (Instance item; stored.getNext(item); ++n) {
    // Checks address and descriptor for each position but only gathers the outcome, leaving the
    // assertions for after the second reading of the count.
    inPlace = inPlace && item.instance == set.getIterator(n) && item.descriptor == this->type->child;
  }
  EXPECT_EQ(allocationCount(), before);
  EXPECT_EQ(n, 3);
  EXPECT_TRUE(inPlace);
  SetOf<TypeParam> empty;
  // Reuses the storage that has just run to its end; the enumeration over the empty set must not
  // carry on from the earlier one.
  this->type->getEnumerable(stored, this->of(empty));
  Instance item;
  EXPECT_FALSE(stored.getNext(item));
}

// ---- sets of links ----

class LinkSets : public ::testing::Test {
 protected:
  typedef SetOf<Link<NodeSession>> Sessions;
  KeyBasedListBasedDescriptor* type = const_cast<KeyBasedListBasedDescriptor*>(
      static_cast<const KeyBasedListBasedDescriptor*>(DescriptorHelper<Sessions>::getDescriptor()));
  const Field* field = shelfField<Link<NodeSession>>();
  Shelf shelf;
};

TEST_F(LinkSets, TargetsWithoutNameComeFirstByAddressAndAnItemWithoutTargetMatchesNoKey) {
  NodeSession named;
  (void)named.setName(Name("a"));
  shelf.sessions.insertItem(Link<NodeSession>(&named));
  shelf.sessions.insertItem(Link<NodeSession>());
  shelf.sessions.insertItem(Link<NodeSession>());  // one item without target at most
  // Two links without a target count as equal, so the second was not added: one empty link and the
  // link to "a" make two.
  ASSERT_EQ(shelf.sessions.getCount(), 2);
  Instance item;
  // The empty key asks for a target whose name is empty, and a link without a target has no name
  // at all, so even "" finds nothing at this point.
  for (const char* key : {"", "t0"}) {
    EXPECT_FALSE(type->getInstanceItem(field, &shelf, key, item)) << '"' << key << '"';
    EXPECT_EQ(type->removeItem(field, &shelf, key), STATUS_FAILURE) << '"' << key << '"';
  }
  EXPECT_EQ(shelf.sessions.getCount(), 2);

  // Unnamed targets stand between the item without target and the named ones, by address; the
  // empty name is theirs.
  NodeSession unnamed[2];
  // Which element has the lower address is worked out explicitly, and the higher one is inserted
  // first, so the expected order can only come from the set's comparison.
  NodeSession* const low = &unnamed[0] < &unnamed[1] ? &unnamed[0] : &unnamed[1];
  NodeSession* const high = low == &unnamed[0] ? &unnamed[1] : &unnamed[0];
  for (NodeSession* each : {high, low}) shelf.sessions.insertItem(Link<NodeSession>(each));
  ASSERT_EQ(shelf.sessions.getCount(), 4);
  EXPECT_TRUE(shelf.sessions.getIterator(0)->isEmpty());
  EXPECT_EQ(shelf.sessions.getIterator(1)->get(), low);
  EXPECT_EQ(shelf.sessions.getIterator(2)->get(), high);
  EXPECT_EQ(shelf.sessions.getIterator(3)->get(), &named);
  // The same key that found nothing before now gives the first of the two unnamed targets, the one
  // at the lower address.
  ASSERT_TRUE(type->getInstanceItem(field, &shelf, "", item));
  EXPECT_EQ(static_cast<Link<NodeSession>*>(item.instance)->get(), low);
  ASSERT_TRUE(type->getInstanceItem(field, &shelf, "a", item));
  EXPECT_EQ(static_cast<Link<NodeSession>*>(item.instance)->get(), &named);
}

TEST_F(LinkSets, OfTwoObjectsWithOneNameTheFirstIsKeptWithOneNodeInItsRing) {
  NodeSession first;
  NodeSession second;
  (void)first.setName(Name("bench"));
  (void)second.setName(Name("bench"));
  Link<NodeSession> toSecond(&second);
  EXPECT_EQ(shelf.sessions.insertItem(Link<NodeSession>(&first))->get(), &first);
  // The link to the second object is equal by name, so the call returns the present item, which
  // still points at the first.
  EXPECT_EQ(type->addInstance(field, &shelf, &toSecond), shelf.sessions.getIterator(0));
  ASSERT_EQ(shelf.sessions.getCount(), 1);
  EXPECT_EQ(shelf.sessions.getIterator(0)->get(), &first);
  // One node means that only the set's own link is left; the temporary link passed to insertItem()
  // has gone from the ring.
  EXPECT_EQ(ringSize(first), 1);
  EXPECT_EQ(ringSize(second), 1);  // toSecond only
}

TEST_F(LinkSets, ATextOfAnyLengthLeavesOneEmptyLink) {
  const ObjectsOf<NodeSession> sessions(2);
  for (int i = 0; i < 2; ++i) shelf.sessions.insertItem(Link<NodeSession>(sessions[i]));
  // Three item texts, the last of them not even a link's text, each read as an empty link. Since
  // empty links are equal, the set keeps one of them.
  const String text("[[Link<NodeSession>] [Link<NodeSession>] t0]");
  ASSERT_EQ(type->set(Instance(&shelf.sessions, type), textInstance(text)), STATUS_SUCCESS);
  ASSERT_EQ(shelf.sessions.getCount(), 1);
  EXPECT_TRUE(shelf.sessions.getIterator(0)->isEmpty());
  // Replacing the set's contents must also take the old items out of their targets' rings, or the
  // objects would keep pointing at links that no longer exist.
  EXPECT_EQ(ringSize(*sessions[0]), 0);
  EXPECT_EQ(ringSize(*sessions[1]), 0);
}

TEST_F(LinkSets, ACopyHoldsNewOwnerlessLinksToTheSameTargets) {
  const ObjectsOf<Plugin> plugins(3);
  typedef SetOf<Link<Plugin>> Plugins;
  const Descriptor* const pluginSets = DescriptorHelper<Plugins>::getDescriptor();
  Plugins source;
  for (int i : {2, 0, 1}) source.insertItem(Link<Plugin>(plugins[i]));
  Plugins copy;
  ASSERT_EQ(pluginSets->get(Instance(&source, pluginSets), Instance(&copy, pluginSets)), STATUS_SUCCESS);
  ASSERT_EQ(copy.getCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(copy.getIterator(i)->get(), plugins[i]);
    EXPECT_EQ(copy.getIterator(i)->getOwner(), nullptr);
    // Each plugin is now pointed at by two links, one in the source and one in the copy.
    EXPECT_EQ(ringSize(*plugins[i]), 2);
    // The copy's item must be in the ring at the address where it finally rests, and only once,
    // although inserting may have moved it.
    EXPECT_EQ(timesInRing(*plugins[i], copy.getIterator(i)), 1);
  }
}

// ---- sets of service declarations ----

TEST(ServiceInfoSets, ADeclarationOfAPresentServiceLeavesThePresentOneWhole) {
  Service service;
  ServiceInfo present(String("inputs"));
  present.category = "io";
  present.description = "reads the inputs";
  // The fields are given recognisable values so that taking anything over from the second
  // declaration, which sets just its service and description, can be noticed.
  present.visible = false;
  present.autorun = true;
  present.firstGet = false;
  present.className = "AnalogInputs";
  present.instance = &service;
  present.activated = true;
  SetOf<ServiceInfo> set;
  set.insertItem(present);
  ServiceInfo other(String("inputs"));
  other.description = "something else";
  // The result points at the declaration already in the set, so the checks below read the present
  // one and not the argument.
  const ServiceInfo* const kept = set.insertItem(other);
  ASSERT_EQ(set.getCount(), 1);
  EXPECT_EQ(kept, set.getIterator(0));
  EXPECT_EQ(kept->category, "io");
  EXPECT_EQ(kept->description, "reads the inputs");
  EXPECT_FALSE(kept->visible);
  EXPECT_TRUE(kept->autorun);
  EXPECT_FALSE(kept->firstGet);
  EXPECT_EQ(kept->className, "AnalogInputs");
  EXPECT_EQ(kept->getInstance(), &service);
  EXPECT_TRUE(kept->activated);
}

TEST(ServiceInfoSets, TheKeyIsTheServiceOfARecordsJsonText) {
  const Descriptor* const type = DescriptorHelper<SetOf<ServiceInfo>>::getDescriptor();
  KeyBasedListBasedDescriptor* const keyed =
      const_cast<KeyBasedListBasedDescriptor*>(static_cast<const KeyBasedListBasedDescriptor*>(type));
  Shelf shelf;
  const Field* const field = shelfField<ServiceInfo>();
  shelf.services.insertItem(ServiceInfo(String("outputs")));
  shelf.services.insertItem(ServiceInfo(String("inputs")));
  // Without this item the last two cases below would find nothing: a key that names no service is
  // looked up as the empty service name.
  shelf.services.insertItem(ServiceInfo());  // a declaration without service name
  Instance item;
  struct Case {
    const char* key;
    // The three outcomes are kept apart: null for no match, "" for the nameless declaration, and
    // otherwise the service of the item found.
    const char* found;  // null: none
  } const cases[] = {
      {R"([{"version":1},{"ServiceInfo":{"service":"outputs","description":"ignored"}}])", "outputs"},
      {R"({"ServiceInfo":{"service":"inputs"}})", "inputs"},
      {R"([{"version":1},{"ServiceInfo":{"service":"absent"}}])", nullptr},
      // A text that names no service reads as a record without one.
      {"outputs", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Cleared for each case, so that a result left from the previous key cannot be taken for this
    // one's.
    item = Instance();
    const bool found = keyed->getInstanceItem(field, &shelf, c.key, item);
    // An ASSERT, because the lines after it dereference the instance when something was found.
    ASSERT_EQ(found, c.found != nullptr);
    if (found) {
      EXPECT_EQ(str(static_cast<ServiceInfo*>(item.instance)->service), c.found);
    }
  }
}

TEST(ServiceInfoSets, TheTextOfADeclarationIsItsJsonTextAppended) {
  ServiceInfo info(String("inputs"));
  info.category = "io";
  info.description = "reads \"all\" inputs";
  info.className = "not reflected";
  String text("head ");
  // The return value counts only the characters added, not the five of "head " that were there
  // before; the same five are cut off to get the JSON alone.
  const int appended = valueToString(info, text);
  const std::string json = str(text).substr(5);
  EXPECT_EQ(appended, static_cast<int>(json.size()));
  EXPECT_EQ(str(text).substr(0, 5), "head ");
  // With false as the last argument the parser does not throw on malformed text but returns a
  // discarded value, which the next line checks and reports together with the text.
  const nlohmann::json document = nlohmann::json::parse(json, nullptr, false);
  ASSERT_FALSE(document.is_discarded()) << json;
  // The text is an array whose second element holds the record under its class name, the same
  // shape as the first key in the look-up test above.
  const nlohmann::json& fields = document[1]["ServiceInfo"];
  EXPECT_EQ(fields["service"], "inputs");
  // The quotes inside the description must be escaped when written; after parsing they are back as
  // they were.
  EXPECT_EQ(fields["description"], "reads \"all\" inputs");
  EXPECT_EQ(fields["visible"], true);
  EXPECT_FALSE(fields.contains("className"));
  // The same text as the descriptor writes.
  String direct;
  ASSERT_EQ(ServiceInfo::getClassDescriptor()->get(Instance(&info), textInstance(direct)), STATUS_SUCCESS);
  EXPECT_EQ(str(direct), json);
}

TEST(ServiceInfoSets, ASetReadFromItsOwnTextHoldsTheSameDeclarations) {
  const Descriptor* const type = DescriptorHelper<SetOf<ServiceInfo>>::getDescriptor();
  SetOf<ServiceInfo> set;
  for (const char* name : {"outputs", "inputs"}) {
    // The extra parentheses are needed: without them the line would declare a function named info
    // instead of a variable.
    ServiceInfo info((String(name)));
    // The description contains blanks, which separate items in a set's text. Inside a
    // declaration's JSON they must not split it, or more than two items would be read.
    info.description = String::format("the %0 of the bench", name);
    info.autorun = true;
    set.insertItem(info);
  }
  String text;
  ASSERT_EQ(type->get(Instance(&set, type), textInstance(text)), STATUS_SUCCESS);
  SetOf<ServiceInfo> read;
  ASSERT_EQ(type->set(Instance(&read, type), textInstance(text)), STATUS_SUCCESS);
  ASSERT_EQ(read.getCount(), 2) << str(text);
  // Both sets are sorted by service, so equal positions hold the same declaration: "inputs" first,
  // then "outputs", though they were inserted the other way round.
  for (Integer i = 0; i < 2; ++i) {
    EXPECT_EQ(read.getIterator(i)->service, set.getIterator(i)->service);
    EXPECT_EQ(read.getIterator(i)->description, set.getIterator(i)->description);
    EXPECT_TRUE(read.getIterator(i)->autorun);
  }
}

// ---- sets of paths and of names ----

TEST(PathSets, EitherSeparatorFindsAPathAndTheTextHoldsThePathsAsTheyAre) {
  const Descriptor* const type = DescriptorHelper<SetOf<Path>>::getDescriptor();
  KeyBasedListBasedDescriptor* const keyed =
      const_cast<KeyBasedListBasedDescriptor*>(static_cast<const KeyBasedListBasedDescriptor*>(type));
  Shelf shelf;
  const Field* const field = shelfField<Path>();
  shelf.files.insertItem(Path("c"));
  shelf.files.insertItem(Path("a/b"));
  String text;
  ASSERT_EQ(type->get(Instance(&shelf.files, type), textInstance(text)), STATUS_SUCCESS);
  EXPECT_EQ(str(text), "[a/b c]");
  Instance item;
  // The key is a\b, the backslash being doubled only for the C++ literal; it must find the item
  // stored as a/b.
  ASSERT_TRUE(keyed->getInstanceItem(field, &shelf, "a\\b", item));
  EXPECT_EQ(item.instance, shelf.files.getIterator(0));
  EXPECT_FALSE(keyed->getInstanceItem(field, &shelf, "a/c", item));
  // Read from text, a '\' is a separator too.
  const String windows("[c\\d a\\b]");
  // Replaces both paths. The text lists c\d first, yet the set is sorted again and holds a/b
  // before c/d, with forward slashes.
  ASSERT_EQ(type->set(Instance(&shelf.files, type), textInstance(windows)), STATUS_SUCCESS);
  ASSERT_EQ(shelf.files.getCount(), 2);
  EXPECT_EQ(*shelf.files.getIterator(0), "a/b");
  EXPECT_EQ(*shelf.files.getIterator(1), "c/d");
}

TEST(PathSets, APathsTextIsAppendedAndATextBecomesAPathWithForwardSeparators) {
  String text("files: ");
  // The result is 7, the length of "x/y.mat" alone, not the 14 characters that the text has
  // afterwards.
  EXPECT_EQ(valueToString(Path("x/y.mat"), text), 7);
  EXPECT_EQ(str(text), "files: x/y.mat");
  Path path("before");
  EXPECT_EQ(stringToValue(String("x\\y"), path), STATUS_SUCCESS);
  EXPECT_EQ(path, "x/y");
  // An empty text is valid for a path and clears the former value; it is not treated as a failure.
  EXPECT_EQ(stringToValue(String(""), path), STATUS_SUCCESS);
  EXPECT_TRUE(path.isEmpty());
}

TEST(NameSets, TextsAreNotQuotedSoANameWithABlankReadsBackAsTwo) {
  const Descriptor* const type = DescriptorHelper<SetOf<String>>::getDescriptor();
  SetOf<String> names;
  // The repeated "b" is dropped on insertion, which leaves three names.
  for (const char* name : {"b", "a", "b", "two words"}) names.insertItem(String(name));
  ASSERT_EQ(names.getCount(), 3);
  String text;
  ASSERT_EQ(type->get(Instance(&names, type), textInstance(text)), STATUS_SUCCESS);
  EXPECT_EQ(str(text), "[a b two words]");
  SetOf<String> read;
  // Reading succeeds, but the blank inside "two words" separates items like any other, so three
  // names become four. Code that stores such names as a set's text does not get the same set back.
  ASSERT_EQ(type->set(Instance(&read, type), textInstance(text)), STATUS_SUCCESS);
  std::vector<std::string> items;
  // The items are read as plain strings and not through readAll(), which knows just the numbered
  // sample names.
  for (const String* each = read.getBegin(); each != read.getEnd(); ++each) items.push_back(str(*each));
  EXPECT_EQ(items, (std::vector<std::string>{"a", "b", "two", "words"}));
}

}  // namespace
