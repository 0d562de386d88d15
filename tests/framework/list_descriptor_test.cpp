// List, list-set and hash-set descriptors: lists of values and of links edited by position,
// sorted sets of links by key, the object hash set by full path; texts, copies, refusals, the
// two-step insertion with its callback, and enumeration in the caller's storage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/ValueDescriptors.h"
#include "tests/framework/reflection_support.h"
#include "tests/support/test_support.h"

namespace {

using VornTest::backLinkCount;

typedef List<String> Texts;
typedef List<Link<Object>> Links;
typedef ListSet<Link<Object>, LessThan<Link<Object>>> LinkSet;
typedef HashSet<ObjectsInternal::ObjectLink, HashSetTraits<ObjectsInternal::ObjectLink>> EntrySet;

const Descriptor* stringType() { return DescriptorHelper<String>::getDescriptor(); }
template <class C>
const ListBasedDescriptor* typeOf() {
  return static_cast<const ListBasedDescriptor*>(DescriptorHelper<C>::getDescriptor());
}
Instance text(const String& value) { return Instance(&value, stringType()); }

template <class C>
std::string textOf(const C& container) {
  String out("stale");
  EXPECT_EQ(typeOf<C>()->get(Instance(&container, typeOf<C>()), Instance(&out, stringType())), STATUS_SUCCESS);
  return out.get();
}

Texts makeTexts(std::initializer_list<const char*> items) {
  Texts list;
  for (const char* item : items) list.pushBackItem(String(item));
  return list;
}

std::vector<std::string> itemsOf(const Texts& list) {
  std::vector<std::string> items;
  for (const String* s = list.getBegin(); s != list.getEnd(); ++s) items.push_back(s->get());
  return items;
}

// A reflected record with one member of each container kind and an insert callback that counts.
struct Shelf {
  Texts texts;
  LinkSet links;
  EntrySet entries;
  int inserted = 0;
  Instance lastOwner;
  Instance lastItem;
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Shelf>::get("ListShelf", nullptr, [](Descriptor& d) {
      d.addField("texts", VORN_FIELD_PLACE(Shelf, texts))->insertCallback = new Recorder();
      d.addField("links", VORN_FIELD_PLACE(Shelf, links))->insertCallback = new Recorder();
      d.addField("entries", VORN_FIELD_PLACE(Shelf, entries))->insertCallback = new Recorder();
    });
  }
  // Finds the shelf that the owner instance stands for and counts the call.
  struct Recorder : Setter {
    Status set(const Instance& owner, const Instance& item) override {
      Shelf* shelf = sCurrent;
      ++shelf->inserted;
      shelf->lastOwner = owner;
      shelf->lastItem = item;
      return STATUS_FAILURE;  // ignored
    }
  };
  static Shelf* sCurrent;
  const Field* field(const char* name) const { return getClassDescriptor()->getField(name); }
};
Shelf* Shelf::sCurrent = nullptr;

// ---- lists ----------------------------------------------------------------------------------

TEST(ListDescriptorTest, NamesAndItems) {
  EXPECT_EQ(typeOf<Texts>()->getClassName(), "List<String>");
  EXPECT_EQ(typeOf<Texts>()->child, stringType());
  EXPECT_EQ(typeOf<Links>()->getClassName(), "List<Link<Object>>");
  EXPECT_EQ(typeOf<Links>()->getChildTypes().findItem("item")->value.get(), DescriptorHelper<Link<Object>>::getDescriptor());
  EXPECT_FALSE(typeOf<Texts>()->isKeyBased());
  EXPECT_FALSE(typeOf<Texts>()->isMapArray());
}

TEST(ListDescriptorTest, TextOfListsOfValuesAndOfLinks) {
  EXPECT_EQ(textOf(makeTexts({"ab", "cd"})), "[ab cd]");
  EXPECT_EQ(textOf(Texts()), "[]");
  Object target;
  Links links;
  links.pushBackItem(Link<Object>(&target));
  links.pushBackItem(Link<Object>());
  EXPECT_EQ(textOf(links), "[[Link<Object>] [Link<Object>]]");
}

TEST(ListDescriptorTest, SetFromText) {
  struct Case {
    const char* text;
    Status status;
    std::vector<std::string> items;
  } const cases[] = {
      {"[x y z]", STATUS_SUCCESS, {"x", "y", "z"}},
      {"[]", STATUS_SUCCESS, {}},
      {" [a]", STATUS_FAILURE, {"ab", "cd"}},
      {"[a] ", STATUS_FAILURE, {"ab", "cd"}},
      {"a", STATUS_FAILURE, {"ab", "cd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Texts list = makeTexts({"ab", "cd"});
    const String source(c.text);
    EXPECT_EQ(typeOf<Texts>()->set(Instance(&list, typeOf<Texts>()), text(source)), c.status);
    EXPECT_EQ(itemsOf(list), c.items);
  }
  Object target;
  Links links;
  links.pushBackItem(Link<Object>(&target));
  const String three("[a b c]");
  EXPECT_EQ(typeOf<Links>()->set(Instance(&links, typeOf<Links>()), text(three)), STATUS_SUCCESS);
  ASSERT_EQ(links.getCount(), 3);
  for (const Link<Object>* l = links.getBegin(); l != links.getEnd(); ++l) EXPECT_TRUE(l->isEmpty());
  EXPECT_EQ(backLinkCount(target), 0);
}

TEST(ListDescriptorTest, CopiesAndRefusals) {
  const ListBasedDescriptor* type = typeOf<Texts>();
  Texts source = makeTexts({"a", "b"});
  Texts copy = makeTexts({"z"});
  EXPECT_EQ(type->get(Instance(&source, type), Instance(&copy, type)), STATUS_SUCCESS);
  EXPECT_EQ(itemsOf(copy), itemsOf(source));
  EXPECT_EQ(type->get(Instance(&source, type), Instance(&source, type)), STATUS_SUCCESS);
  EXPECT_EQ(source.getCount(), 2);
  Texts assigned;
  EXPECT_EQ(type->set(Instance(&assigned, type), Instance(&source, type)), STATUS_SUCCESS);
  EXPECT_EQ(itemsOf(assigned), itemsOf(source));
  Links other;
  EXPECT_EQ(type->get(Instance(&source, type), Instance(&other, typeOf<Links>())), STATUS_FAILURE);
  EXPECT_EQ(type->set(Instance(&source, type), Instance(&other, typeOf<Links>())), STATUS_FAILURE);
  EXPECT_EQ(other.getCount(), 0);
  EXPECT_EQ(source.getCount(), 2);
}

TEST(ListDescriptorTest, ItemsByPosition) {
  const ListBasedDescriptor* type = typeOf<Texts>();
  Texts list = makeTexts({"a", "b", "c"});
  const Instance instance(&list, type);
  Instance item;
  struct Read {
    Integer index;
    bool found;
  } const reads[] = {{-1, false}, {3, false}, {0, true}, {2, true}};
  for (const Read& r : reads) {
    SCOPED_TRACE(r.index);
    item = Instance();
    EXPECT_EQ(type->getListItemInstance(instance, r.index, item), r.found);
    EXPECT_EQ(item, r.found ? Instance(list.get(r.index), stringType()) : Instance());
  }
  // Reached as another type, the list gives nothing.
  EXPECT_FALSE(type->getListItemInstance(Instance(&list, typeOf<Links>()), 0, item));

  const String value("B");
  EXPECT_EQ(type->setListItemInstance(instance, 1, text(value)), STATUS_SUCCESS);
  EXPECT_EQ(itemsOf(list), (std::vector<std::string>{"a", "B", "c"}));
  EXPECT_EQ(type->setListItemInstance(instance, 3, text(value)), STATUS_FAILURE);
  EXPECT_EQ(type->setListItemInstance(instance, -1, text(value)), STATUS_FAILURE);
  // The item descriptor refuses a link: its answer is not passed on, and the item is as that
  // refusal left it.
  Link<Object> link;
  EXPECT_EQ(type->setListItemInstance(instance, 0, Instance(&link, DescriptorHelper<Link<Object>>::getDescriptor())),
            STATUS_SUCCESS);
  EXPECT_EQ(list[0], "a");

  Shelf shelf;
  shelf.texts = makeTexts({"a", "b", "c"});
  const Field* field = shelf.field("texts");
  EXPECT_EQ(type->removeIndex(field, &shelf, 3), STATUS_FAILURE);
  EXPECT_EQ(type->removeIndex(field, &shelf, -1), STATUS_FAILURE);
  EXPECT_EQ(type->removeIndex(field, &shelf, 0), STATUS_SUCCESS);
  EXPECT_EQ(itemsOf(shelf.texts), (std::vector<std::string>{"b", "c"}));
  ASSERT_TRUE(type->getInstanceIndex(field, &shelf, 1, item));
  EXPECT_EQ(*static_cast<String*>(item.instance), "c");
  EXPECT_FALSE(type->getInstanceIndex(field, &shelf, 2, item));
}

TEST(ListDescriptorTest, TwoStepInsertionCallsTheInsertCallbackOnceAndOneStepNoOne) {
  const ListBasedDescriptor* type = typeOf<Texts>();
  Shelf shelf;
  Shelf::sCurrent = &shelf;
  shelf.texts = makeTexts({"a", "b"});
  const Field* field = shelf.field("texts");
  void* item = type->newInstance(field, &shelf);
  ASSERT_EQ(shelf.texts.getCount(), 3);
  EXPECT_EQ(item, shelf.texts.get(2));
  EXPECT_TRUE(static_cast<String*>(item)->isEmpty());
  EXPECT_EQ(shelf.inserted, 0);
  *static_cast<String*>(item) = "c";
  EXPECT_EQ(type->addInstance(field, &shelf, item), item);
  EXPECT_EQ(shelf.inserted, 1);
  EXPECT_EQ(shelf.lastOwner, Instance(&shelf, type));
  EXPECT_EQ(shelf.lastItem, Instance(item, stringType()));
  EXPECT_EQ(shelf.texts.getCount(), 3);

  String value("d");
  Instance given(&value, stringType());
  EXPECT_TRUE(type->addListItemInstance(Instance(&shelf.texts, type), given));
  EXPECT_EQ(itemsOf(shelf.texts), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(shelf.inserted, 1);
  Link<Object> link;
  Instance wrongKind(&link, DescriptorHelper<Link<Object>>::getDescriptor());
  EXPECT_FALSE(type->addListItemInstance(Instance(&shelf.texts, type), wrongKind));
  Instance none;
  EXPECT_FALSE(type->addListItemInstance(Instance(&shelf.texts, type), none));
  EXPECT_EQ(shelf.texts.getCount(), 4);
}

// Records the storage's flag when it is destroyed.
struct Tracer : Enumerable<Instance> {
  explicit Tracer(StoredEnumerator<Instance>* stored, Integer* flagSeen) : stored(stored), flagSeen(flagSeen) {}
  ~Tracer() override { *flagSeen = stored->flag; }
  bool getNext(Instance&) override { return false; }
  StoredEnumerator<Instance>* stored;
  Integer* flagSeen;
};

TEST(ListDescriptorTest, EnumerationReplacesTheEnumerableHeldAndAllocatesNothing) {
  const ListBasedDescriptor* type = typeOf<Texts>();
  Texts list;
  for (int i = 0; i < 1000; ++i) list.pushBackItem(String("item"));
  StoredEnumerator<Instance> stored;
  Integer flagSeen = -1;
  stored.create<Tracer>(&stored, &flagSeen);
  EXPECT_EQ(stored.flag, 1);
  const uint64_t before = VornTest::allocationCount();
  type->getEnumerable(stored, Instance(&list, type));
  int n = 0;
  for (Instance item; stored.getNext(item); ++n) {
    if (item.instance != list.get(n) || item.descriptor != stringType()) break;
  }
  EXPECT_EQ(VornTest::allocationCount(), before);
  EXPECT_EQ(flagSeen, 0);
  EXPECT_EQ(stored.flag, 1);
  EXPECT_EQ(n, 1000);
  Texts empty;
  type->getEnumerable(stored, Instance(&empty, type));
  Instance item;
  EXPECT_FALSE(stored.getNext(item));
  type->getEnumerable(stored, Instance(&list, stringType()));
  EXPECT_EQ(stored.flag, 0);
}

TEST(ListDescriptorTest, DeletingAListThatDoesNotOwnItsBufferDestroysNoItem) {
  const ListBasedDescriptor* type = typeOf<Texts>();
  type->deleteInstance(nullptr);
  alignas(String) unsigned char storage[2 * sizeof(String)];
  String* items = reinterpret_cast<String*>(storage);
  new (items) String("kept");
  new (items + 1) String("too");
  Texts* list = static_cast<Texts*>(type->createInstance());
  ASSERT_NE(list, nullptr);
  {
    Buffer<String>::CodeType code(*list);
    code.shareBuffer(storage, 2, 2);
  }
  EXPECT_NE(list->words().share, 0);
  type->deleteInstance(list);
  EXPECT_EQ(items[0], "kept");
  EXPECT_EQ(items[1], "too");
  items[0].~String();
  items[1].~String();
}

// ---- list sets of links ---------------------------------------------------------------------

class ListSetDescriptorTest : public ::testing::Test {
 protected:
  ListSetDescriptorTest() : alpha(String("alpha")), beta(String("beta")), gamma(String("gamma")) {}
  const ListBasedDescriptor* type = typeOf<LinkSet>();
  Object alpha;
  Object beta;
  Object gamma;
};

TEST_F(ListSetDescriptorTest, LinksSortUnsetThenUnnamedByAddressThenByName) {
  EXPECT_EQ(type->getClassName(), "ListSet<Link<Object>>");
  EXPECT_TRUE(type->isKeyBased());
  Object unnamed[2];
  Object* low = &unnamed[0] < &unnamed[1] ? &unnamed[0] : &unnamed[1];
  Object* high = low == &unnamed[0] ? &unnamed[1] : &unnamed[0];
  Shelf shelf;
  Shelf::sCurrent = &shelf;
  const Field* field = shelf.field("links");
  for (Object* target : {&gamma, high, &alpha, low, &beta}) {
    Link<Object>* item = static_cast<Link<Object>*>(type->newInstance(field, &shelf));
    ASSERT_NE(item, nullptr);
    *item = target;
    EXPECT_EQ(static_cast<Link<Object>*>(type->addInstance(field, &shelf, item))->get(), target);
    DescriptorHelper<Link<Object>>::getDescriptor()->deleteInstance(item);
  }
  EXPECT_EQ(shelf.inserted, 5);
  std::vector<const Object*> order;
  for (const Link<Object>* l = shelf.links.getBegin(); l != shelf.links.getEnd(); ++l) order.push_back(l->get());
  EXPECT_EQ(order, (std::vector<const Object*>{low, high, &alpha, &beta, &gamma}));
  EXPECT_EQ(textOf(shelf.links), "[[Link<Object>] [Link<Object>] [Link<Object>] [Link<Object>] [Link<Object>]]");

  // Another object of a present name adds nothing, yet the callback hears of the present item.
  Object otherAlpha(String("alpha"));
  Link<Object> again(&otherAlpha);
  EXPECT_EQ(static_cast<Link<Object>*>(type->addInstance(field, &shelf, &again))->get(), &alpha);
  EXPECT_EQ(shelf.links.getCount(), 5);
  EXPECT_EQ(shelf.inserted, 6);
  EXPECT_EQ(shelf.lastOwner, Instance(&shelf.links, type));
  EXPECT_EQ(type->addInstance(field, &shelf, nullptr), nullptr);
}

TEST_F(ListSetDescriptorTest, KeysAreTheTargetsNames) {
  Shelf shelf;
  for (Object* target : {&beta, &alpha, &gamma}) shelf.links.insertItem(Link<Object>(target));
  shelf.links.insertItem(Link<Object>());  // an item without target, below every key
  const Field* field = shelf.field("links");
  ListBasedDescriptor* writable = const_cast<ListBasedDescriptor*>(static_cast<const ListBasedDescriptor*>(type));
  KeyBasedListBasedDescriptor* keyed = static_cast<KeyBasedListBasedDescriptor*>(writable);
  Instance item;
  ASSERT_TRUE(keyed->getInstanceItem(field, &shelf, "beta", item));
  EXPECT_EQ(static_cast<Link<Object>*>(item.instance)->get(), &beta);
  EXPECT_EQ(item.descriptor, DescriptorHelper<Link<Object>>::getDescriptor());
  item = Instance();
  struct Absent {
    const char* key;
  } const absent[] = {{"delta"}, {""}, {"a"}, {"zeta"}};
  for (const Absent& a : absent) {
    SCOPED_TRACE(a.key);
    EXPECT_FALSE(keyed->getInstanceItem(field, &shelf, a.key, item));
    EXPECT_EQ(item, Instance());
    EXPECT_EQ(keyed->removeItem(field, &shelf, a.key), STATUS_FAILURE);
  }
  EXPECT_EQ(shelf.links.getCount(), 4);
  EXPECT_EQ(keyed->removeItem(field, &shelf, "alpha"), STATUS_SUCCESS);
  EXPECT_EQ(shelf.links.getCount(), 3);
  EXPECT_EQ(backLinkCount(alpha), 0);
  EXPECT_EQ(shelf.links.getIterator(0)->get(), nullptr);
  EXPECT_EQ(shelf.links.getIterator(1)->get(), &beta);
}

TEST_F(ListSetDescriptorTest, PositionsTextsAndCopies) {
  LinkSet set;
  for (Object* target : {&beta, &alpha, &gamma}) set.insertItem(Link<Object>(target));
  const Instance instance(&set, type);
  Instance item;
  EXPECT_FALSE(type->getListItemInstance(instance, -1, item));
  EXPECT_FALSE(type->getListItemInstance(instance, 3, item));
  ASSERT_TRUE(type->getListItemInstance(instance, 2, item));
  EXPECT_EQ(static_cast<Link<Object>*>(item.instance)->get(), &gamma);
  Link<Object> source(&alpha);
  for (Integer index : {-1, 0, 1, 2, 3}) {
    EXPECT_EQ(type->setListItemInstance(instance, index, Instance(&source, DescriptorHelper<Link<Object>>::getDescriptor())),
              STATUS_FAILURE);
  }
  Shelf shelf;
  shelf.links = set;
  const Field* field = shelf.field("links");
  EXPECT_EQ(type->removeIndex(field, &shelf, 3), STATUS_FAILURE);
  EXPECT_EQ(type->removeIndex(field, &shelf, 0), STATUS_SUCCESS);
  EXPECT_EQ(shelf.links.getIterator(0)->get(), &beta);
  EXPECT_EQ(shelf.links.getIterator(1)->get(), &gamma);

  LinkSet copy;
  EXPECT_EQ(type->get(instance, Instance(&copy, type)), STATUS_SUCCESS);
  EXPECT_EQ(copy.getCount(), 3);
  EXPECT_EQ(backLinkCount(alpha), 3);  // set, source, copy
  Path path("kept");
  EXPECT_EQ(type->get(instance, Instance(&path, DescriptorHelper<Path>::getDescriptor())), STATUS_FAILURE);
  EXPECT_EQ(path, "kept");
  const String three("[a b c]");
  EXPECT_EQ(type->set(Instance(&copy, type), text(three)), STATUS_SUCCESS);
  ASSERT_EQ(copy.getCount(), 1);
  EXPECT_TRUE(copy.getIterator(0)->isEmpty());
  const String spaced(" [a]");
  EXPECT_EQ(type->set(instance, text(spaced)), STATUS_FAILURE);
  EXPECT_EQ(set.getCount(), 3);
  EXPECT_EQ(textOf(LinkSet()), "[]");
}

// ---- the object hash set --------------------------------------------------------------------

class HashSetDescriptorTest : public ::testing::Test {
 protected:
  HashSetDescriptorTest() : p(String("root/p")), q(String("root/q")) {}
  const ListBasedDescriptor* type = typeOf<EntrySet>();
  Object p;
  Object q;
};

TEST_F(HashSetDescriptorTest, TextIsTheFullNamesOfTheObjects) {
  EXPECT_EQ(type->getClassName(), "HashSet<ObjectsInternal::ObjectLink>");
  EXPECT_EQ(type->child, DescriptorHelper<ObjectsInternal::ObjectLink>::getDescriptor());
  EntrySet set;
  EXPECT_EQ(textOf(set), "[]");
  set.insertItem(ObjectsInternal::ObjectLink(&p));
  set.insertItem(ObjectsInternal::ObjectLink(&q));
  EXPECT_EQ(textOf(set), "[root/p root/q]");
  set.insertItem(ObjectsInternal::ObjectLink());
  EXPECT_EQ(textOf(set), "[root/p root/q ]");

  const Descriptor* entryType = type->child;
  ObjectsInternal::ObjectLink none;
  String out("stale");
  EXPECT_EQ(entryType->get(Instance(&none, entryType), text(out)), STATUS_SUCCESS);
  EXPECT_TRUE(out.isEmpty());
  Name name("kept");
  EXPECT_EQ(entryType->get(Instance(&none, entryType), Instance(&name, DescriptorHelper<Name>::getDescriptor())),
            STATUS_FAILURE);
  EXPECT_EQ(name, Name("kept"));
  EXPECT_EQ(entryType->set(Instance(&none, entryType), text("root/p")), STATUS_FAILURE);
  EXPECT_EQ(stringToValue(String("root/p"), none), 0);
  EXPECT_EQ(none.get(), nullptr);
}

TEST_F(HashSetDescriptorTest, ItemsByPositionAndByFullPathAndNoRemoval) {
  Shelf shelf;
  Shelf::sCurrent = &shelf;
  const Field* field = shelf.field("entries");
  ListBasedDescriptor* writable = const_cast<ListBasedDescriptor*>(type);
  KeyBasedListBasedDescriptor* keyed = static_cast<KeyBasedListBasedDescriptor*>(writable);
  Instance item;
  EXPECT_FALSE(keyed->getInstanceItem(field, &shelf, "root/p", item));
  EXPECT_EQ(type->newInstance(field, &shelf), nullptr);
  ObjectsInternal::ObjectLink entry(&p);
  ObjectsInternal::ObjectLink* stored = static_cast<ObjectsInternal::ObjectLink*>(type->addInstance(field, &shelf, &entry));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->get(), &p);
  EXPECT_EQ(shelf.inserted, 0);
  shelf.entries.insertItem(ObjectsInternal::ObjectLink(&q));
  ASSERT_TRUE(keyed->getInstanceItem(field, &shelf, "root/q", item));
  EXPECT_EQ(static_cast<ObjectsInternal::ObjectLink*>(item.instance)->get(), &q);
  EXPECT_FALSE(keyed->getInstanceItem(field, &shelf, "root/r", item));
  EXPECT_FALSE(type->getInstanceIndex(field, &shelf, 2, item));
  ASSERT_TRUE(type->getInstanceIndex(field, &shelf, 1, item));
  EXPECT_EQ(static_cast<ObjectsInternal::ObjectLink*>(item.instance)->get(), &q);
  for (Integer index : {-1, 0, 1, 2}) EXPECT_EQ(type->removeIndex(field, &shelf, index), STATUS_FAILURE);
  EXPECT_EQ(keyed->removeItem(field, &shelf, "root/p"), STATUS_FAILURE);
  EXPECT_EQ(shelf.entries.getCount(), 2);
}

TEST_F(HashSetDescriptorTest, ACopyKeepsTheBucketLayoutAndTextIsNotReadIn) {
  EntrySet set;
  set.insertItem(ObjectsInternal::ObjectLink(&p));
  set.insertItem(ObjectsInternal::ObjectLink(&q));
  EntrySet copy;
  EXPECT_EQ(type->get(Instance(&set, type), Instance(&copy, type)), STATUS_SUCCESS);
  ASSERT_EQ(copy.getBucketCount(), set.getBucketCount());
  for (Integer b = 0; b < set.getBucketCount(); ++b) {
    ASSERT_EQ(copy.hash[b].getCount(), set.hash[b].getCount());
    for (Integer k = 0; k < set.hash[b].getCount(); ++k) EXPECT_EQ(copy.hash[b][k], set.hash[b][k]);
  }
  EXPECT_EQ(copy.list[0].get(), &p);
  EXPECT_EQ(type->get(Instance(&set, type), Instance(&set, type)), STATUS_SUCCESS);
  EXPECT_EQ(set.getCount(), 2);

  const String source("[a b c]");
  EXPECT_EQ(type->set(Instance(&copy, type), text(source)), STATUS_FAILURE);
  EXPECT_EQ(copy.getCount(), 2);
  EXPECT_EQ(copy.list[1].get(), &q);
  EntrySet assigned;
  EXPECT_EQ(type->set(Instance(&assigned, type), Instance(&set, type)), STATUS_SUCCESS);
  EXPECT_EQ(assigned.getCount(), 2);
  Path path("kept");
  EXPECT_EQ(type->get(Instance(&set, type), Instance(&path, DescriptorHelper<Path>::getDescriptor())), STATUS_FAILURE);

  StoredEnumerator<Instance> stored;
  type->getEnumerable(stored, Instance(&set, type));
  std::vector<const Object*> order;
  for (Instance item; stored.getNext(item);) order.push_back(static_cast<ObjectsInternal::ObjectLink*>(item.instance)->get());
  EXPECT_EQ(order, (std::vector<const Object*>{&p, &q}));
}

}  // namespace
