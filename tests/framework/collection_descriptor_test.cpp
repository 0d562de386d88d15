// Collection descriptors: the bases' kinds and "not supported" answers, container fields and
// their names, link and unique-pointer descriptors, sorted maps and their pairs edited, copied,
// converted and enumerated through their descriptors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/collections/LinkDescriptor.h"
#include "framework/collections/ListMapDescriptor.h"
#include "framework/collections/UniquePtrDescriptor.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/ValueDescriptors.h"
#include "platform/base/BinaryStream.h"
#include "platform/base/Memory.h"
#include "tests/framework/reflection_support.h"
#include "tests/support/test_support.h"

namespace {

using VornTest::backLinkCount;
using VornTest::isRegistered;

typedef ListMap<String, String, LessThan<String>> TextMap;
typedef ListMap<String, Link<Descriptor>, LessThan<String>> ChildMap;

// A reflected object whose class derives from Object's.
class Widget : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Widget>::get("LinkedWidget", &Object::getClassDescriptor, nullptr);
  }
};

// Tells when it is destroyed.
class Watched : public Widget {
 public:
  explicit Watched(bool* destroyed) : mDestroyed(destroyed) {}
  ~Watched() override { *mDestroyed = true; }

 private:
  bool* mDestroyed;
};

// Two classes with container members of one type, and a record of every kind of member.
struct Shelf {
  TextMap notes;
  ChildMap children;
  Link<Object> target;
  UniquePtr<Object> owned;
  I32 count = 0;
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Shelf>::get("Shelf", nullptr, [](Descriptor& d) {
      d.addField("notes", VORN_FIELD_PLACE(Shelf, notes));
      d.addField("children", VORN_FIELD_PLACE(Shelf, children));
      d.addField("target", VORN_FIELD_PLACE(Shelf, target));
      d.addField("owned", VORN_FIELD_PLACE(Shelf, owned));
    });
  }
};

struct Drawer {
  I32 before = 0;
  TextMap labels;
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Drawer>::get(
        "Drawer", nullptr, [](Descriptor& d) { d.addField("labels", VORN_FIELD_PLACE(Drawer, labels)); });
  }
};

const Descriptor* stringType() { return DescriptorHelper<String>::getDescriptor(); }
const Descriptor* textMapType() { return DescriptorHelper<TextMap>::getDescriptor(); }
const ListMapBaseDescriptor* textMap() { return static_cast<const ListMapBaseDescriptor*>(textMapType()); }
const Descriptor* objectLinkType() { return DescriptorHelper<Link<Object>>::getDescriptor(); }
const LinkBasedDescriptor* objectLink() { return static_cast<const LinkBasedDescriptor*>(objectLinkType()); }

Instance text(const String& value) { return Instance(&value, stringType()); }

// The map's text through its descriptor.
std::string textOf(const Descriptor* type, const void* map) {
  String out("stale");
  EXPECT_EQ(type->get(Instance(map, type), Instance(&out, stringType())), STATUS_SUCCESS);
  return out.get();
}

TextMap makeTextMap(std::initializer_list<std::pair<const char*, const char*>> entries) {
  TextMap map;
  for (const auto& e : entries) map.insertItem(String(e.first), String(e.second));
  return map;
}

std::vector<std::string> keysOf(const TextMap& map) {
  std::vector<std::string> keys;
  for (const TextMap::PairType* p = map.getBegin(); p != map.getEnd(); ++p) keys.push_back(p->index.get());
  return keys;
}

// ---- bases ----------------------------------------------------------------------------------

TEST(CollectionBasesTest, KindsFollowTheBase) {
  const ListBasedDescriptor* list = new ListBasedDescriptor("TestList");
  const KeyBasedListBasedDescriptor* keyed = new KeyBasedListBasedDescriptor("TestKeyed");
  struct Case {
    const char* name;
    const ListBasedDescriptor* descriptor;
    bool keyBased;
    bool map;
  } const cases[] = {{"list", list, false, false}, {"key-based list", keyed, true, false},
                     {"sorted map", textMap(), true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.descriptor->isArray());
    EXPECT_EQ(c.descriptor->isKeyBased(), c.keyBased);
    EXPECT_EQ(c.descriptor->isMapArray(), c.map);
    EXPECT_FALSE(c.descriptor->isLink());
  }
}

TEST(CollectionBasesTest, TheBasesSupportNothing) {
  KeyBasedListBasedDescriptor* keyed = new KeyBasedListBasedDescriptor("TestKeyed");
  const Field field("f", nullptr);
  I32 value = 0;
  Instance out(&value, DescriptorHelper<I32>::getDescriptor());
  const Instance before = out;
  Instance list(&value, keyed);
  EXPECT_EQ(keyed->newInstance(&field, &value), nullptr);
  EXPECT_EQ(keyed->addInstance(&field, &value, &value), nullptr);
  EXPECT_FALSE(keyed->addListItemInstance(list, out));
  EXPECT_FALSE(keyed->getListItemInstance(list, 0, out));
  EXPECT_EQ(keyed->setListItemInstance(list, 0, out), STATUS_FAILURE);
  EXPECT_FALSE(keyed->getInstanceIndex(&field, &value, 0, out));
  EXPECT_EQ(keyed->removeIndex(&field, &value, 0), STATUS_FAILURE);
  EXPECT_FALSE(keyed->getInstanceItem(&field, &value, "k", out));
  EXPECT_EQ(keyed->removeItem(&field, &value, "k"), STATUS_FAILURE);
  EXPECT_EQ(out, before);

  const ReferencedItemBaseDescriptor* referenced = new ReferencedItemBaseDescriptor("TestReferenced", nullptr);
  Object object;
  Link<Object> link;
  EXPECT_EQ(referenced->setInstance(&link, &object), nullptr);
  EXPECT_TRUE(link.isEmpty());
  const Instance item = referenced->getReferencedItem(&link);
  EXPECT_EQ(item.instance, nullptr);
  EXPECT_EQ(item.descriptor, nullptr);
  PairBaseDescriptor* pair = new PairBaseDescriptor("TestPair");
  EXPECT_FALSE(pair->getKeyInstance(list, out));
  EXPECT_FALSE(pair->getValueInstance(list, out));
}

// ---- container fields -----------------------------------------------------------------------

TEST(ContainerFieldTest, TypesAreNamedFromTheirParametersAndSharedAcrossClasses) {
  const Descriptor* shelf = Shelf::getClassDescriptor();
  const Field* children = shelf->getField("children");
  ASSERT_NE(children, nullptr);
  ASSERT_NE(children->getType(), nullptr);
  EXPECT_EQ(children->getType()->getClassName(), "ListMap<String,Link<Descriptor>>");
  EXPECT_EQ(children->getOffset(), static_cast<Integer>(reinterpret_cast<std::intptr_t>(VORN_FIELD_PLACE(Shelf, children))));
  const Descriptor* linkType = Descriptors::get("Link<Descriptor>");
  ASSERT_NE(linkType, nullptr);
  const ChildMap& childTypes = children->getType()->getChildTypes();
  EXPECT_EQ(childTypes.findItem("value")->value.get(), linkType);
  EXPECT_EQ(childTypes.findItem("key")->value.get(), stringType());
  EXPECT_EQ(shelf->getField("target")->getType()->getClassName(), "Link<Object>");
  EXPECT_EQ(shelf->getField("owned")->getType()->getClassName(), "UniquePtr<Object>");

  const Field* notes = shelf->getField("notes");
  const Field* labels = Drawer::getClassDescriptor()->getField("labels");
  ASSERT_NE(labels->getType(), nullptr);
  EXPECT_EQ(notes->getType(), labels->getType());
  EXPECT_EQ(notes->getType()->getClassName(), "ListMap<String,String>");
  EXPECT_EQ(Descriptors::get("ListMap<String,String>"), notes->getType());
  EXPECT_EQ(Descriptors::get("Pair<String,String>"), static_cast<const ListBasedDescriptor*>(notes->getType())->child);
}

struct CallbackOwner {
  Status setCount(const I32&) { return STATUS_SUCCESS; }
};

TEST(ContainerFieldTest, RedeclaringANameKeepsTheFirstEntryWithTheNewTypeAndOffset) {
  Descriptor* d = new Descriptor("Redeclared");
  Field* first = d->addField("x", reinterpret_cast<const I32*>(8));
  first->transient = 1;
  first->uiName = "Shown";
  first->setCustomSetter<I32, CallbackOwner>(&CallbackOwner::setCount);
  Setter* setter = first->getSetCallback();
  Field* again = d->addField("x", reinterpret_cast<const TextMap*>(24));
  EXPECT_EQ(d->getFields().getCount(), 1);
  EXPECT_EQ(again->transient, 1);
  EXPECT_EQ(again->uiName, "Shown");
  EXPECT_EQ(again->getSetCallback(), setter);
  EXPECT_EQ(again->getOffset(), 24);
  EXPECT_EQ(again->getType(), textMapType());
}

bool gFailMaps = false;
bool failMapDescriptors(MemSize bytes) { return gFailMaps && bytes == sizeof(ListMapDescriptor<String, U16>); }

TEST(ContainerFieldTest, AFieldWhoseTypeCannotBeMadeHasNoTypeAndTheNextTryMakesIt) {
  typedef ListMap<String, U16, LessThan<String>> SmallMap;
  Memory::setFailureHook(&failMapDescriptors);
  gFailMaps = true;
  Descriptor* d = new Descriptor("Starved");
  const Field* field = d->addField("m", reinterpret_cast<const SmallMap*>(4));
  gFailMaps = false;
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->getType(), nullptr);
  EXPECT_EQ(field->getOffset(), 4);
  EXPECT_FALSE(isRegistered("ListMap<String,U16>"));
  field = d->addField("m", reinterpret_cast<const SmallMap*>(4));
  Memory::setFailureHook(nullptr);
  ASSERT_NE(field->getType(), nullptr);
  EXPECT_EQ(field->getType()->getClassName(), "ListMap<String,U16>");
}

// ---- links ----------------------------------------------------------------------------------

TEST(LinkDescriptorTest, IsNamedAfterItsClassAndRefersToIt) {
  const LinkBasedDescriptor* type = objectLink();
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->getClassName(), "Link<Object>");
  EXPECT_TRUE(type->isLink());
  EXPECT_EQ(type->child, Object::getClassDescriptor());
  EXPECT_EQ(type->getChildTypes().findItem("link")->value.get(), Object::getClassDescriptor());
  Link<Object> link;
  String out;
  EXPECT_EQ(valueToString(link, out), 14);
  EXPECT_EQ(out, "[Link<Object>]");
}

TEST(LinkDescriptorTest, GetGivesTheTargetAsAPointerOrRepointsALinkAndConvertsNothingElse) {
  const Descriptor* type = objectLinkType();
  Widget widget;
  Link<Object> link(&widget);
  Object* pointer = reinterpret_cast<Object*>(1);
  const Instance asPointer(&pointer, Object::getClassDescriptor());
  EXPECT_EQ(type->get(Instance(&link, type), asPointer), STATUS_SUCCESS);
  EXPECT_EQ(pointer, &widget);

  Link<Object> empty;
  EXPECT_EQ(type->get(Instance(&empty, type), asPointer), STATUS_SUCCESS);
  EXPECT_EQ(pointer, nullptr);
  Object* placeholder = new Object(String("Later"));
  placeholder->placeholder = 1;
  Link<Object> toPlaceholder(placeholder);
  pointer = &widget;
  EXPECT_EQ(type->get(Instance(&toPlaceholder, type), asPointer), STATUS_SUCCESS);
  EXPECT_EQ(pointer, nullptr);

  Link<Object> other;
  EXPECT_EQ(type->get(Instance(&link, type), Instance(&other, type)), STATUS_SUCCESS);
  EXPECT_EQ(other.get(), &widget);
  EXPECT_EQ(backLinkCount(widget), 2);
  EXPECT_EQ(type->get(Instance(&link, type), Instance(&link, type)), STATUS_SUCCESS);
  EXPECT_EQ(backLinkCount(widget), 2);

  String out("kept");
  EXPECT_EQ(type->get(Instance(&link, type), text(out)), STATUS_FAILURE);
  EXPECT_EQ(out, "kept");
  delete placeholder;
}

TEST(LinkDescriptorTest, SetTakesAnObjectAndRefusesLinksAndText) {
  const Descriptor* type = objectLinkType();
  Widget widget;
  Object other;
  Link<Object> link(&other);
  EXPECT_EQ(type->set(Instance(&link, type), Instance(static_cast<Object*>(&widget), Widget::getClassDescriptor())),
            STATUS_SUCCESS);
  EXPECT_EQ(link.get(), &widget);
  EXPECT_EQ(backLinkCount(other), 0);
  Link<Object> source(&other);
  EXPECT_EQ(type->set(Instance(&link, type), Instance(&source, type)), STATUS_FAILURE);
  EXPECT_EQ(type->set(Instance(&link, type), text("other")), STATUS_FAILURE);
  EXPECT_EQ(link.get(), &widget);
}

TEST(LinkDescriptorTest, SetInstanceJoinsTheRingOfAPlaceholderWithoutCachingIt) {
  const LinkBasedDescriptor* type = objectLink();
  Object* placeholder = new Object(String("Later"));
  placeholder->placeholder = 1;
  Link<Object>* link = static_cast<Link<Object>*>(type->createInstance());
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(link->isEmpty());
  EXPECT_EQ(link->getOwner(), nullptr);
  EXPECT_EQ(type->setInstance(link, placeholder), placeholder);
  EXPECT_EQ(link->hook, placeholder);
  EXPECT_EQ(link->data, nullptr);
  EXPECT_EQ(backLinkCount(*placeholder), 1);
  EXPECT_EQ(type->getReferencedItem(link), Instance());

  Widget widget;
  type->setInstance(link, &widget);
  EXPECT_EQ(backLinkCount(*placeholder), 0);
  EXPECT_EQ(type->getReferencedItem(link), Instance(&widget, Widget::getClassDescriptor()));
  EXPECT_EQ(type->setInstance(link, nullptr), nullptr);
  EXPECT_TRUE(link->isEmpty());
  type->setInstance(link, &widget);
  type->deleteInstance(link);
  EXPECT_EQ(backLinkCount(widget), 0);
  type->deleteInstance(nullptr);
  delete placeholder;
}

// ---- unique pointers ------------------------------------------------------------------------

TEST(UniquePtrDescriptorTest, RefersToItsObjectWithTheObjectsOwnDescriptorAndOwnsIt) {
  const UniquePtrBaseDescriptor* type =
      static_cast<const UniquePtrBaseDescriptor*>(DescriptorHelper<UniquePtr<Object>>::getDescriptor());
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->getClassName(), "UniquePtr<Object>");
  EXPECT_TRUE(type->isPolymorphicItem());
  EXPECT_EQ(type->getChildTypes().findItem("item")->value.get(), Object::getClassDescriptor());
  EXPECT_EQ(type->createInstance(), nullptr);

  UniquePtr<Object> pointer;
  EXPECT_EQ(type->getReferencedItem(&pointer), Instance());
  bool firstGone = false;
  Watched* first = new Watched(&firstGone);
  EXPECT_EQ(type->setInstance(&pointer, first), first);
  EXPECT_EQ(type->getReferencedItem(&pointer), Instance(static_cast<Object*>(first), Widget::getClassDescriptor()));
  type->setInstance(&pointer, first);
  EXPECT_FALSE(firstGone);
  bool secondGone = false;
  type->setInstance(&pointer, new Watched(&secondGone));
  EXPECT_TRUE(firstGone);

  UniquePtr<Object> other;
  EXPECT_EQ(type->get(Instance(&pointer, type), Instance(&other, type)), STATUS_FAILURE);
  EXPECT_EQ(type->set(Instance(&other, type), Instance(&pointer, type)), STATUS_FAILURE);
  EXPECT_EQ(other.get(), nullptr);
  pointer.reset();
  EXPECT_TRUE(secondGone);
}

// ---- sorted maps ----------------------------------------------------------------------------

TEST(ListMapDescriptorTest, TextListsEntriesInKeyOrderAndReadsBack) {
  TextMap map;
  map.insertItem(String("b"), String("2"));
  map.insertItem(String("a"), String("1"));
  EXPECT_EQ(textOf(textMapType(), &map), "[a 1 b 2]");
  TextMap empty;
  EXPECT_EQ(textOf(textMapType(), &empty), "[]");

  TextMap read = makeTextMap({{"z", "9"}});
  const String written("[a 1 b 2]");
  EXPECT_EQ(textMapType()->set(Instance(&read, textMapType()), text(written)), STATUS_SUCCESS);
  EXPECT_EQ(textOf(textMapType(), &read), "[a 1 b 2]");
  EXPECT_EQ(keysOf(read), keysOf(map));
}

TEST(ListMapDescriptorTest, SetFromText) {
  struct Case {
    const char* text;
    Status status;
    const char* result;
  } const cases[] = {
      {"[b 2 a 1]", STATUS_SUCCESS, "[a 1 b 2]"},
      {"[a 1 a 2]", STATUS_SUCCESS, "[a 1]"},  // a repeated key keeps its first value
      {"[]", STATUS_SUCCESS, "[]"},
      {" [a 1]", STATUS_FAILURE, "[k v]"},
      {"[a 1] ", STATUS_FAILURE, "[k v]"},
      {"a 1", STATUS_FAILURE, "[k v]"},
      {"[a 1 b]", STATUS_FAILURE, "[k v]"},  // an odd token count reads nothing
      {"[", STATUS_FAILURE, "[k v]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextMap map = makeTextMap({{"k", "v"}});
    const String source(c.text);
    EXPECT_EQ(textMapType()->set(Instance(&map, textMapType()), text(source)), c.status);
    EXPECT_EQ(textOf(textMapType(), &map), c.result);
  }
}

TEST(ListMapDescriptorTest, MapsOfLinksWriteTheLinkClassNameAndReadEmptyLinks) {
  const Descriptor* type = DescriptorHelper<ChildMap>::getDescriptor();
  ChildMap map;
  map.insertItem(String("one"), Link<Descriptor>(type));
  map.insertItem(String("two"), Link<Descriptor>());
  EXPECT_EQ(textOf(type, &map), "[one [Link<Descriptor>] two [Link<Descriptor>]]");
  const String source("[x y z w]");
  EXPECT_EQ(type->set(Instance(&map, type), text(source)), STATUS_SUCCESS);
  ASSERT_EQ(map.getCount(), 2);
  EXPECT_EQ(map.get(0)->index, "x");
  EXPECT_TRUE(map.getValueAt(0).isEmpty());
  EXPECT_TRUE(map.getValueAt(1).isEmpty());
}

TEST(ListMapDescriptorTest, CopiesAndRefusals) {
  const Descriptor* type = textMapType();
  TextMap source = makeTextMap({{"a", "1"}, {"b", "2"}});
  TextMap copy = makeTextMap({{"z", "0"}});
  EXPECT_EQ(type->get(Instance(&source, type), Instance(&copy, type)), STATUS_SUCCESS);
  EXPECT_EQ(keysOf(copy), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(type->get(Instance(&source, type), Instance(&source, type)), STATUS_SUCCESS);
  EXPECT_EQ(source.getCount(), 2);
  TextMap assigned;
  EXPECT_EQ(type->set(Instance(&assigned, type), Instance(&source, type)), STATUS_SUCCESS);
  EXPECT_EQ(keysOf(assigned), (std::vector<std::string>{"a", "b"}));

  I32 number = 5;
  const Instance asNumber(&number, DescriptorHelper<I32>::getDescriptor());
  EXPECT_EQ(type->get(Instance(&source, type), asNumber), STATUS_FAILURE);
  EXPECT_EQ(number, 5);
  EXPECT_EQ(type->set(Instance(&source, type), asNumber), STATUS_FAILURE);
  EXPECT_EQ(source.getCount(), 2);
  ChildMap otherKind;
  const Descriptor* childType = DescriptorHelper<ChildMap>::getDescriptor();
  EXPECT_EQ(type->get(Instance(&source, type), Instance(&otherKind, childType)), STATUS_FAILURE);
  EXPECT_EQ(otherKind.getCount(), 0);
}

TEST(ListMapDescriptorTest, EntriesAreAddedInTwoStepsAndAPresentKeyKeepsItsEntry) {
  const ListMapBaseDescriptor* type = textMap();
  const PairBaseDescriptor* pairType = static_cast<const PairBaseDescriptor*>(type->child);
  Drawer drawer;
  const Field* field = Drawer::getClassDescriptor()->getField("labels");
  auto add = [&](const char* key, const char* value) {
    void* pair = type->newInstance(field, &drawer);
    EXPECT_EQ(pairType->field_key->set(Instance(pair, pairType), String(key)), STATUS_SUCCESS);
    EXPECT_EQ(pairType->field_value->set(Instance(pair, pairType), String(value)), STATUS_SUCCESS);
    void* stored = type->addInstance(field, &drawer, pair);
    EXPECT_NE(stored, pair);
    pairType->deleteInstance(pair);
    return static_cast<TextMap::PairType*>(stored);
  };
  const Integer before = drawer.labels.getCount();
  void* detached = type->newInstance(field, &drawer);
  EXPECT_EQ(drawer.labels.getCount(), before);
  pairType->deleteInstance(detached);
  add("m", "1");
  add("c", "2");
  TextMap::PairType* again = add("m", "other");
  EXPECT_EQ(again->index, "m");
  EXPECT_EQ(again->value, "1");
  EXPECT_EQ(drawer.labels.getCount(), 2);
  EXPECT_EQ(keysOf(drawer.labels), (std::vector<std::string>{"c", "m"}));
}

TEST(ListMapDescriptorTest, EntriesByPositionAndByKey) {
  const ListMapBaseDescriptor* type = textMap();
  Drawer drawer;
  drawer.labels = makeTextMap({{"c", "3"}, {"a", "1"}, {"b", "2"}});
  const Field* field = Drawer::getClassDescriptor()->getField("labels");
  Instance item;
  const Integer count = drawer.labels.getCount();
  EXPECT_FALSE(type->getInstanceIndex(field, &drawer, -1, item));
  EXPECT_FALSE(type->getInstanceIndex(field, &drawer, count, item));
  EXPECT_EQ(item, Instance());
  ASSERT_TRUE(type->getInstanceIndex(field, &drawer, count - 1, item));
  EXPECT_EQ(item.descriptor, type->child);
  EXPECT_EQ(static_cast<TextMap::PairType*>(item.instance)->index, "c");

  ASSERT_TRUE(type->getInstanceItem(field, &drawer, "b", item));
  EXPECT_EQ(static_cast<TextMap::PairType*>(item.instance)->value, "2");
  EXPECT_FALSE(type->getInstanceItem(field, &drawer, "x", item));
  const String key("a");
  const Instance map(&drawer.labels, type);
  ASSERT_TRUE(type->getInstanceItem(map, &key, item));
  EXPECT_EQ(static_cast<TextMap::PairType*>(item.instance)->value, "1");
  const String absent("q");
  EXPECT_FALSE(type->getInstanceItem(map, &absent, item));
  // A map reached as another type is not searched.
  ChildMap other;
  item = Instance();
  EXPECT_FALSE(type->getInstanceItem(Instance(&other, DescriptorHelper<ChildMap>::getDescriptor()), &key, item));
  EXPECT_EQ(item, Instance());

  ListMapBaseDescriptor* writable = const_cast<ListMapBaseDescriptor*>(type);
  EXPECT_EQ(writable->removeItem(field, &drawer, "x"), STATUS_FAILURE);
  EXPECT_EQ(writable->removeItem(field, &drawer, "a"), STATUS_SUCCESS);
  EXPECT_EQ(keysOf(drawer.labels), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(type->removeIndex(field, &drawer, 2), STATUS_FAILURE);
  EXPECT_EQ(type->removeIndex(field, &drawer, -1), STATUS_FAILURE);
  EXPECT_EQ(type->removeIndex(field, &drawer, 0), STATUS_SUCCESS);
  EXPECT_EQ(keysOf(drawer.labels), (std::vector<std::string>{"c"}));
}

TEST(ListMapDescriptorTest, EnumerationGivesEachPairInKeyOrderInTheCallersStorage) {
  const Descriptor* type = textMapType();
  TextMap map;
  map.insertItem(String("b"), String("2"));
  map.insertItem(String("a"), String("1"));
  StoredEnumerator<Instance> stored;
  std::vector<std::string> keys;
  for (int round = 0; round < 2; ++round) {
    type->getEnumerable(stored, Instance(&map, type));
    EXPECT_EQ(stored.flag, 1);
    keys.clear();
    for (Instance item; stored.getNext(item);) {
      EXPECT_EQ(item.descriptor, static_cast<const ListBasedDescriptor*>(type)->child);
      keys.push_back(static_cast<TextMap::PairType*>(item.instance)->index.get());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
  }
  TextMap empty;
  type->getEnumerable(stored, Instance(&empty, type));
  Instance item;
  EXPECT_FALSE(stored.getNext(item));
  // Not a map of this type: nothing is enumerated.
  type->getEnumerable(stored, Instance(&map, stringType()));
  EXPECT_EQ(stored.flag, 0);
  EXPECT_FALSE(stored.getNext(item));
}

TEST(ListMapDescriptorTest, DeletingAMapThatDoesNotOwnItsEntriesLeavesThem) {
  const Descriptor* type = textMapType();
  type->deleteInstance(nullptr);
  alignas(TextMap::PairType) unsigned char storage[2 * sizeof(TextMap::PairType)];
  TextMap::PairType* entries = reinterpret_cast<TextMap::PairType*>(storage);
  new (entries) TextMap::PairType(String("a"), String("1"));
  new (entries + 1) TextMap::PairType(String("b"), String("2"));
  TextMap* map = static_cast<TextMap*>(type->createInstance());
  ASSERT_NE(map, nullptr);
  {
    Buffer<TextMap::PairType>::CodeType code(map->data.data);
    code.shareBuffer(storage, 2, 2);
  }
  EXPECT_EQ(textOf(type, map), "[a 1 b 2]");
  type->deleteInstance(map);
  EXPECT_EQ(entries[1].value, "2");
  entries[0].~Pair();
  entries[1].~Pair();
}

// ---- pairs ----------------------------------------------------------------------------------

TEST(PairDescriptorTest, APairOfStringsHasTwoStringFields) {
  const PairBaseDescriptor* type = static_cast<const PairBaseDescriptor*>(DescriptorHelper<Pair<String, String>>::getDescriptor());
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->getClassName(), "Pair<String,String>");
  ASSERT_EQ(type->getFields().getCount(), 2);
  EXPECT_EQ(type->getFields().get(0)->index, "key");
  EXPECT_EQ(type->getFields().get(1)->index, "value");
  EXPECT_EQ(type->field_key, &type->getFields().getValueAt(0));
  EXPECT_EQ(type->field_key->getOffset(), 0);
  EXPECT_EQ(type->field_value->getOffset(), static_cast<Integer>(reinterpret_cast<std::intptr_t>(VORN_FIELD_PLACE(TextMap::PairType, value))));
  EXPECT_EQ(type->field_key->getType(), stringType());
  EXPECT_EQ(type->field_value->getType(), stringType());
  EXPECT_EQ(type->key_descriptor, stringType());
  EXPECT_EQ(type->value_descriptor, stringType());
  EXPECT_TRUE(type->getChildTypes().getCount() == 0);

  Pair<String, String> pair(String("k"), String("v"));
  Instance part;
  EXPECT_TRUE(type->getKeyInstance(Instance(&pair, type), part));
  EXPECT_EQ(part, Instance(&pair.index, stringType()));
  EXPECT_TRUE(type->getValueInstance(Instance(&pair, type), part));
  EXPECT_EQ(part, Instance(&pair.value, stringType()));
  type->getSerializableCandidate(Instance(&pair, type), part);
  EXPECT_EQ(part, Instance(&pair.index, stringType()));
}

TEST(PairDescriptorTest, TextIsKeyBlankValueAndReadsBackFromTwoParts) {
  const Descriptor* type = DescriptorHelper<Pair<String, String>>::getDescriptor();
  Pair<String, String> pair(String("k"), String("v"));
  String out("stale");
  EXPECT_EQ(type->get(Instance(&pair, type), text(out)), STATUS_SUCCESS);
  EXPECT_EQ(out, "k v");
  String appended("x:");
  EXPECT_EQ(type->getValue(nullptr, &pair, appended), STATUS_SUCCESS);
  EXPECT_EQ(appended, "x:k v");
  struct Case {
    const char* text;
    Status status;
    const char* key;
    const char* value;
  } const cases[] = {{"a b", STATUS_SUCCESS, "a", "b"}, {"ab", STATUS_FAILURE, "k", "v"},
                     {"a b c", STATUS_FAILURE, "k", "v"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Pair<String, String> target(String("k"), String("v"));
    const String source(c.text);
    EXPECT_EQ(type->set(Instance(&target, type), text(source)), c.status);
    EXPECT_EQ(target.index, c.key);
    EXPECT_EQ(target.value, c.value);
  }
  Pair<String, String> copy;
  EXPECT_EQ(type->get(Instance(&pair, type), Instance(&copy, type)), STATUS_SUCCESS);
  EXPECT_EQ(copy.index, "k");
  EXPECT_EQ(copy.value, "v");
  I32 number = 0;
  EXPECT_EQ(type->set(Instance(&copy, type), Instance(&number, DescriptorHelper<I32>::getDescriptor())),
            STATUS_FAILURE);
}

TEST(PairDescriptorTest, APairOfALinkKeepsItsLinkWhenReadFromText) {
  const Descriptor* type = DescriptorHelper<Pair<String, Link<Descriptor>>>::getDescriptor();
  EXPECT_EQ(type->getClassName(), "Pair<String,Link<Descriptor>>");
  Pair<String, Link<Descriptor>> pair(String("k"), Link<Descriptor>(type));
  String out;
  EXPECT_EQ(type->get(Instance(&pair, type), text(out)), STATUS_SUCCESS);
  EXPECT_EQ(out, "k [Link<Descriptor>]");
  const String source("x y");
  EXPECT_EQ(type->set(Instance(&pair, type), text(source)), STATUS_SUCCESS);
  EXPECT_EQ(pair.index, "x");
  EXPECT_EQ(pair.value.get(), type);
  EXPECT_FALSE(type->canBinarize());
}

TEST(PairDescriptorTest, BinaryFormIsTheKeyThenTheValueEachAsLengthAndBytes) {
  const Descriptor* type = DescriptorHelper<Pair<String, String>>::getDescriptor();
  EXPECT_TRUE(type->canBinarize());
  Pair<String, String> pair(String("key"), String("value"));
  MemoryStream stream;
  Writer writer(&stream);
  EXPECT_EQ(type->binarize(Instance(&pair, type), &writer), STATUS_SUCCESS);
  const Byte expected[] = {3, 0, 0, 0, 'k', 'e', 'y', 5, 0, 0, 0, 'v', 'a', 'l', 'u', 'e'};
  ASSERT_EQ(stream.getSize(), static_cast<int>(sizeof expected));
  EXPECT_EQ(std::memcmp(stream.getData(), expected, sizeof expected), 0);
  Pair<String, String> read;
  Reader reader(&stream);
  EXPECT_EQ(type->unbinarize(&reader, Instance(&read, type)), STATUS_SUCCESS);
  EXPECT_EQ(read.index, "key");
  EXPECT_EQ(read.value, "value");

  // Field values have no binary form: the pair has none either, and writes nothing (its key
  // alone would leave a stream no reader can follow).
  const Descriptor* fieldPair = DescriptorHelper<Pair<String, Field>>::getDescriptor();
  EXPECT_FALSE(fieldPair->canBinarize());
  Pair<String, Field> entry(String("f"), Field());
  MemoryStream nothing;
  Writer nothingWriter(&nothing);
  EXPECT_EQ(fieldPair->binarize(Instance(&entry, fieldPair), &nothingWriter), STATUS_FAILURE);
  EXPECT_EQ(nothing.getSize(), 0);
}

}  // namespace
