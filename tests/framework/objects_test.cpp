// Object containers: registration when objects are named, lookups by full path (owner-qualified
// and versioned names included), ownership by host and port, placeholders passing their links
// to the real object, removal and deletion, contexts and their name rules, and the reflected
// classes of the container, its item set and the two marker classes.
#include "framework/objects/Objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/objects/AutoName.h"
#include "framework/objects/Context.h"
#include "framework/objects/ObjectHistory.h"
#include "framework/objects/PlaceHolder.h"
#include "framework/objects/Procurator.h"
#include "framework/reflection/ClassDescriptor.h"
#include "platform/base/Guid.h"
#include "platform/base/NetworkInterfaceManager.h"
#include "tests/framework/reflection_support.h"
#include "tests/support/test_support.h"

namespace {

using ObjectsInternal::ObjectLink;
using VornTest::backLinkCount;

// Counts its hooks; the unload log is shared so that its order across objects shows.
class Tracked : public Object {
 public:
  explicit Tracked(std::vector<std::string>* events = nullptr) : events(events) {}
  ~Tracked() override {
    if (events != nullptr) events->push_back("delete " + std::string(getName().toString().get()));
  }
  void onAddedToRoot() override { ++added; }
  void onUnload() override {
    if (events != nullptr) events->push_back("unload " + std::string(getName().toString().get()));
  }
  int added = 0;
  std::vector<std::string>* events;
};

// A container whose protected steps a test may run.
class TestRoot : public Objects {
 public:
  TestRoot() = default;
  explicit TestRoot(const String& name) : Objects(name) {}
  using Objects::deleteAllObjects;
  void adopt(Object* instance, const Name& childName) const { addChildObjectImpl(instance, childName); }
  void onUnload() override {
    if (events != nullptr) events->push_back("unload root");
  }
  std::vector<std::string>* events = nullptr;
};

// A child of parent named through setName.
template <class T = Tracked>
std::unique_ptr<T> childOf(const Object& parentObject, const char* name) {
  auto child = std::make_unique<T>();
  child->parent = &parentObject;
  EXPECT_EQ(child->setName(Name(name)), STATUS_SUCCESS);
  return child;
}

std::vector<const Object*> registered(const Objects& root) {
  std::vector<const Object*> objects;
  for (const ObjectLink* e = root.getItems().getBegin(); e != root.getItems().getEnd(); ++e)
    objects.push_back(e->get());
  return objects;
}

// ---- registration ----

TEST(ObjectsTest, ANamedContainerFindsItselfAndItsNamedChildren) {
  Objects root(String("root"));
  EXPECT_EQ(root.getRoot(), &root);
  EXPECT_EQ(root.getObject(Name("root")), &root);
  auto child = childOf(root, "a");
  EXPECT_EQ(child->getName(), Name("root/a"));
  EXPECT_EQ(child->added, 1);
  EXPECT_EQ(child->getRoot(), &root);
  EXPECT_EQ(root.getObject(Name("root/a")), child.get());
  EXPECT_EQ(root.getObject(Name("/root/a")), child.get());
  EXPECT_EQ(child->getObject(Name("root/a")), child.get());
  EXPECT_EQ(root.getObject(Name("root/b")), nullptr);
  EXPECT_EQ(root.getItems().getCount(), 2);
}

TEST(ObjectsTest, ASecondObjectOfTheSamePathLeavesTheFirstRegistered) {
  Objects root(String("root"));
  auto first = childOf(root, "a");
  VornTest::LogCapture log;
  auto second = childOf(root, "a");
  EXPECT_EQ(second->getName(), Name("root/a"));
  EXPECT_EQ(second->added, 1);  // the hook follows the naming, whatever the container did
  EXPECT_EQ(root.getObject(Name("root/a")), first.get());
  EXPECT_EQ(root.getItems().getCount(), 2);
  EXPECT_TRUE(log.contains("\"root/a\" is not registered in \"root\""));
  // Destroying the refused one leaves the first in place.
  second.reset();
  EXPECT_EQ(root.getObject(Name("root/a")), first.get());
  // Naming the registered object again changes nothing and warns about nothing.
  log.clear();
  EXPECT_EQ(first->setName(Name("a")), STATUS_SUCCESS);
  EXPECT_EQ(root.getItems().getCount(), 2);
  EXPECT_FALSE(log.contains("is not registered"));
}

TEST(ObjectsTest, ARenameOntoAnotherObjectsNameIsRefusedAndBothStayRegistered) {
  Objects root(String("root"));
  auto a = childOf(root, "a");
  auto b = childOf(root, "b");
  VornTest::LogCapture log;
  EXPECT_EQ(a->setName(Name("b")), STATUS_FAILURE);
  // A write of the reflected name goes the same way.
  Name taken("b");
  EXPECT_EQ(a->setFieldInstance("name", Instance(&taken, DescriptorHelper<Name>::getDescriptor())), STATUS_FAILURE);
  EXPECT_EQ(a->getName(), Name("root/a"));
  EXPECT_EQ(root.getObject(Name("root/a")), a.get());
  EXPECT_EQ(root.getObject(Name("root/b")), b.get());
  EXPECT_EQ(root.getItems().getCount(), 3);
  EXPECT_TRUE(log.contains("\"root/a\" keeps its name"));
  // A free name is taken, and the old one freed.
  EXPECT_EQ(a->setName(Name("c")), STATUS_SUCCESS);
  EXPECT_EQ(root.getObject(Name("root/c")), a.get());
  EXPECT_EQ(root.getObject(Name("root/a")), nullptr);
  // A container renamed onto a name registered in itself keeps its own.
  EXPECT_EQ(root.setName(Name("root/b")), STATUS_FAILURE);
  EXPECT_EQ(root.getObject(Name("root")), &root);
  EXPECT_EQ(root.setName(Name("top")), STATUS_SUCCESS);
  EXPECT_EQ(root.getObject(Name("top")), &root);
  EXPECT_EQ(root.getObject(Name("root")), nullptr);
}

TEST(ObjectsTest, ACopyOntoARegisteredObjectRenamesItThroughItsRoot) {
  Objects root(String("root"));
  auto a = childOf(root, "a");
  auto b = childOf(root, "b");
  // Of the same parent, not registered: the copy keeps its parent.
  Object elsewhere(String("root/c"));
  elsewhere.parent = &root;
  // A name another object of the root holds is refused: the copy keeps its own, both stay found.
  VornTest::LogCapture log;
  static_cast<Object&>(*a) = static_cast<const Object&>(*b);
  EXPECT_EQ(a->getName(), Name("root/a"));
  EXPECT_EQ(root.getObject(Name("root/a")), a.get());
  EXPECT_EQ(root.getObject(Name("root/b")), b.get());
  EXPECT_TRUE(log.contains("\"root/a\" keeps its name"));
  // A free name is taken and the entry moves with it; deleting the objects then finds each entry.
  static_cast<Object&>(*a) = elsewhere;
  EXPECT_EQ(a->getName(), Name("root/c"));
  EXPECT_EQ(root.getObject(Name("root/c")), a.get());
  EXPECT_EQ(root.getObject(Name("root/a")), nullptr);
  EXPECT_EQ(root.getItems().getCount(), 3);
  a.reset();
  b.reset();
  EXPECT_EQ(root.getItems().getCount(), 1);
}

TEST(ObjectsTest, ACopyFromAnObjectOfAnotherRootMovesTheEntryToTheRootOfItsNewParent) {
  TestRoot one(String("one"));
  TestRoot two(String("two"));
  Tracked* a = childOf(one, "a").release();
  Tracked* d = childOf(one, "d").release();
  Tracked* b = childOf(two, "b").release();
  // Of the other root, not registered, under a name that root has free.
  Object free(String("two/c"));
  free.parent = &two;
  static_cast<Object&>(*a) = free;
  EXPECT_EQ(a->getParent(), &two);
  EXPECT_EQ(a->getName(), Name("two/c"));
  EXPECT_EQ(two.getObject(Name("two/c")), a);
  EXPECT_EQ(a->getObject(a->getName()), a);
  EXPECT_EQ(one.getObject(Name("two/c")), nullptr);
  EXPECT_EQ(one.getObject(Name("one/a")), nullptr);
  // A name the new root holds for another object: the copy takes it and is registered nowhere.
  VornTest::LogCapture log;
  static_cast<Object&>(*d) = static_cast<const Object&>(*b);
  EXPECT_EQ(d->getParent(), &two);
  EXPECT_EQ(d->getName(), Name("two/b"));
  EXPECT_EQ(two.getObject(Name("two/b")), b);
  EXPECT_EQ(one.getObject(Name("two/b")), nullptr);
  EXPECT_TRUE(log.contains("\"two/b\" is not registered in \"two\""));
  EXPECT_EQ(registered(one), (std::vector<const Object*>{&one}));
  // A rename then goes through the new root alone, and each root deletes only its own objects.
  EXPECT_EQ(a->setName(Name("e")), STATUS_SUCCESS);
  EXPECT_EQ(two.getObject(Name("two/e")), a);
  EXPECT_EQ(two.getObject(Name("two/c")), nullptr);
  std::vector<std::string> deleted;
  a->events = &deleted;
  b->events = &deleted;
  one.deleteAllObjects();
  EXPECT_TRUE(deleted.empty());
  two.deleteAllObjects();
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(deleted, (std::vector<std::string>{"delete two/b", "delete two/e", "unload two/b", "unload two/e"}));
  delete d;
}

TEST(ObjectsTest, DestroyingAnObjectTakesItsEntryOut) {
  Objects root(String("root"));
  auto child = childOf(root, "a");
  auto other = childOf(root, "b");
  child.reset();
  EXPECT_EQ(root.getObject(Name("root/a")), nullptr);
  EXPECT_EQ(registered(root), (std::vector<const Object*>{&root, other.get()}));
}

TEST(ObjectsTest, AnUnnamedContainerRegistersWhatIsNamedBelowIt) {
  Objects root;
  EXPECT_EQ(root.getItems().getCount(), 0);
  EXPECT_EQ(root.getItems().getOwner(), &root);
  auto child = childOf(root, "a");
  EXPECT_EQ(child->getName(), Name("a"));
  EXPECT_EQ(root.getObject(Name("a")), child.get());
  // Deeper objects register in the nearest container.
  auto grandchild = childOf(*child, "b");
  EXPECT_EQ(grandchild->getName(), Name("a/b"));
  EXPECT_EQ(root.getObject(Name("a/b")), grandchild.get());
  EXPECT_EQ(grandchild->getRoot(), &root);
}

TEST(ObjectsTest, ANestedContainerIsItsOwnRootAndRegisteredInTheOuterOne) {
  Objects outer(String("top"));
  auto inner = childOf<Objects>(outer, "inner");
  EXPECT_EQ(outer.getObject(Name("top/inner")), inner.get());
  EXPECT_EQ(inner->getRoot(), inner.get());
  auto leaf = childOf(*inner, "leaf");
  EXPECT_EQ(leaf->getName(), Name("top/inner/leaf"));
  EXPECT_EQ(inner->getObject(Name("top/inner/leaf")), leaf.get());
  EXPECT_EQ(outer.getObject(Name("top/inner/leaf")), nullptr);
  inner.reset();
  EXPECT_EQ(outer.getObject(Name("top/inner")), nullptr);
  EXPECT_EQ(leaf->getRoot(), nullptr);
}

TEST(ObjectsTest, WithoutAContainerAboveNamingOnlyResolvesTheName) {
  Object top(String("plain"));
  auto child = childOf(top, "a");
  EXPECT_EQ(child->getName(), Name("plain/a"));
  EXPECT_EQ(child->added, 0);
  EXPECT_EQ(child->getObject(Name("plain/a")), nullptr);
}

TEST(ObjectsTest, AnObjectUnderAPlaceholderIsNamedUnresolvedAndRegisteredNowhere) {
  Objects root(String("root"));
  auto stand = childOf<PlaceHolder>(root, "p");
  auto child = childOf(*stand, "c");
  EXPECT_EQ(child->getName(), Name("c"));
  EXPECT_EQ(child->added, 0);
  EXPECT_EQ(root.getObject(Name("c")), nullptr);
  EXPECT_EQ(child->setName(), STATUS_FAILURE);
}

TEST(ObjectsTest, ReParentingMovesTheRegistration) {
  TestRoot root(String("root"));
  auto one = childOf(root, "one");
  auto two = childOf(root, "two");
  auto moved = childOf(*one, "x");
  EXPECT_EQ(root.getObject(Name("root/one/x")), moved.get());
  static_cast<const TestRoot&>(root).adopt(moved.get(), Name("y"));
  EXPECT_EQ(moved->getParent(), &root);
  EXPECT_EQ(moved->getName(), Name("root/y"));
  EXPECT_EQ(root.getObject(Name("root/one/x")), nullptr);
  EXPECT_EQ(root.getObject(Name("root/y")), moved.get());
  // Without a root: re-parented and renamed all the same.
  Object loose(String("loose"));
  static_cast<const TestRoot&>(root).adopt(&loose, Name("z"));
  EXPECT_EQ(loose.getParent(), &root);
  EXPECT_EQ(root.getObject(Name("root/z")), &loose);
  EXPECT_EQ(root.getObject(Name("root/two")), two.get());
}

// ---- lookups ----

TEST(ObjectsTest, ChildLookupsPrefixTheBaseName) {
  Objects root;
  Object unnamed;
  unnamed.parent = &root;
  auto b = childOf(root, "b");
  auto under = childOf(*b, "c");
  EXPECT_EQ(unnamed.getChildObject(Name("b")), b.get());
  EXPECT_EQ(unnamed.editChildObject(Name("b")), b.get());  // "/b": the same full path
  EXPECT_EQ(b->getChildObject(Name("c")), under.get());
  EXPECT_EQ(b->editChildObject(Name("c")), under.get());
  EXPECT_EQ(b->editObject(Name("b/c")), under.get());
  EXPECT_EQ(b->getChildObject(Name("missing")), nullptr);
  Object detached;
  EXPECT_EQ(detached.getObject(Name("b")), nullptr);
  EXPECT_EQ(detached.editObject(Name("b")), nullptr);
}

TEST(ObjectsTest, OwnerQualifiedNamesAreLookedUpByTheirFullPath) {
  Objects root;
  auto child = childOf(root, "plant/pump");
  EXPECT_EQ(root.getObject(Name("10.0.0.1:8080/plant/pump")), child.get());
  EXPECT_EQ(root.getObject(Name("localhost:1/plant/pump")), child.get());
}

// A path whose first segment looks like "host:port" itself: the lookup key is still that whole
// path, so the object is found, a rename to its own name keeps its one entry, and deleting it
// leaves the container whole.
TEST(ObjectsTest, APathThatLooksOwnerQualifiedItselfIsStillLookedUpWhole) {
  Objects root;
  {
    auto child = childOf(root, "h:1/x:2/y");
    EXPECT_EQ(root.getObject(child->getName()), child.get());
    EXPECT_EQ(root.getObject(Name("10.0.0.1:8080/x:2/y")), child.get());
    EXPECT_EQ(child->setName(child->getName()), STATUS_SUCCESS);
    EXPECT_EQ(registered(root), (std::vector<const Object*>{child.get()}));
  }
  EXPECT_TRUE(registered(root).empty());
  auto other = childOf(root, "z");
  EXPECT_EQ(registered(root), (std::vector<const Object*>{other.get()}));
}

TEST(ObjectsTest, ANameWithoutVersionFindsTheLatestOfTheVersionsHistory) {
  Objects root;
  auto first = childOf(root, "valve;1");
  auto second = childOf(root, "valve;2");
  EXPECT_EQ(root.getObject(Name("valve;1")), first.get());
  EXPECT_EQ(root.getObject(Name("valve;2")), second.get());
  EXPECT_EQ(root.getObject(Name("valve;3")), nullptr);
  // Without history the name finds no version.
  EXPECT_EQ(root.getObject(Name("valve")), nullptr);
  ObjectHistory history(second.get());
  first->history = &history;
  second->history = &history;
  EXPECT_EQ(root.getObject(Name("valve")), second.get());
  EXPECT_EQ(root.getObject(Name("valve;1")), first.get());
  // An object without version keeps its own name.
  auto plain = childOf(root, "gate");
  EXPECT_EQ(root.getObject(Name("gate")), plain.get());
  EXPECT_EQ(root.getObject(Name("gate;1")), nullptr);
}

class Counter : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Counter>::get("ObjectsTest::Counter", &Object::getClassDescriptor,
                                         [](Descriptor& d) { d.addField("count", VORN_FIELD_PLACE(Counter, count)); });
  }
  I32 count = 7;
};

TEST(ObjectsTest, GetInstanceReachesObjectsAndTheirFields) {
  Objects root;
  auto counter = childOf<Counter>(root, "a/b");
  auto dollar = childOf(root, "$x");
  const Instance field = root.getInstance(String("a/b$count"));
  EXPECT_EQ(field.instance, &counter->count);
  EXPECT_EQ(field.descriptor, DescriptorHelper<I32>::getDescriptor());
  const Instance whole = root.getInstance(String("a/b"));
  EXPECT_EQ(whole.instance, counter.get());
  EXPECT_EQ(whole.descriptor, Counter::getClassDescriptor());
  EXPECT_EQ(root.getInstance(String("$x")).instance, dollar.get());
  EXPECT_TRUE(root.getInstance(String("a/b$missing")).isNull());
  EXPECT_TRUE(root.getInstance(String("a/c$count")).isNull());
  EXPECT_TRUE(root.getInstance(String("a/b$")).isNull());
}

// ---- ownership ----

TEST(ObjectsTest, OwnershipGoesByPortAndHost) {
  List<String> injected;
  injected.pushBackItem(String("192.0.2.7"));
  NetworkInterfaceManager::edit()->setPublicIpList(injected);
  const Objects anywhere(String("root"));
  const Objects owned(String("10.1.2.3:8080/root"));
  struct Case {
    const char* name;
    bool byAnywhere, byOwned;
  } const cases[] = {
      {"root/a", true, false},                // no owner part: port 0, not 8080
      {"10.1.2.3:8080/root/a", true, true},   // the container's host
      {"127.0.0.1:8080/root/a", true, true},  // loopback
      {"localhost:8080/root/a", true, true},  // loopback by name
      {"192.0.2.7:8080/root/a", true, true},  // one of the machine's addresses
      {"192.0.2.8:8080/root/a", true, false},
      {"10.1.2.3:8081/root/a", true, false},  // another port
      {"127.0.0.1:80/root/a", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(anywhere.getIsOwner(Name(c.name)), c.byAnywhere);
    EXPECT_EQ(owned.getIsOwner(Name(c.name)), c.byOwned);
  }
  NetworkInterfaceManager::edit()->refresh();
}

TEST(ObjectsTest, NamesTheRootDoesNotOwnAreNotLookedUpAndOutliveTheirObjectAsEmptyEntries) {
  Objects root(String("10.1.2.3:8080/root"));
  EXPECT_EQ(root.getObject(Name("10.1.2.3:8080/root")), &root);
  // A child's name is resolved below the root's: owner-qualified and owned.
  auto child = childOf(root, "a");
  EXPECT_EQ(child->getName(), Name("10.1.2.3:8080/root/a"));
  EXPECT_EQ(root.getObject(Name("127.0.0.1:8080/root/a")), child.get());
  EXPECT_EQ(root.getObject(Name("10.1.2.3:9999/root/a")), nullptr);

  // Not owned: inserted without a lookup, and left behind by its destructor.
  auto stranger = std::make_unique<Object>();
  stranger->parent = &root;
  EXPECT_EQ(stranger->setName(Name("203.0.113.9:8080/x")), STATUS_SUCCESS);
  EXPECT_EQ(stranger->getName(), Name("203.0.113.9:8080/x"));
  EXPECT_EQ(root.getItems().getCount(), 3);
  EXPECT_EQ(root.getObject(Name("203.0.113.9:8080/x")), nullptr);
  stranger.reset();
  EXPECT_EQ(root.getItems().getCount(), 3);
  EXPECT_EQ(registered(root).back(), nullptr);
}

// ---- placeholders ----

TEST(ObjectsTest, TheRealObjectTakesOverAPlaceholdersLinksAndEntry) {
  Objects root(String("root"));
  auto stand = childOf<PlaceHolder>(root, "a");
  EXPECT_EQ(root.getObject(Name("root/a")), stand.get());
  Link<Object> one(stand.get());
  Link<Object> two(stand.get());
  EXPECT_EQ(one.get(), nullptr);

  auto real = childOf(root, "a");
  EXPECT_EQ(one.get(), real.get());
  EXPECT_EQ(two.get(), real.get());
  EXPECT_EQ(root.getObject(Name("root/a")), real.get());
  EXPECT_EQ(root.getItems().getCount(), 2);
  // The placeholder stays as it was, with no links and an anchor alone in its ring.
  EXPECT_EQ(stand->getName(), Name("root/a"));
  EXPECT_EQ(backLinkCount(*stand), 0);
  EXPECT_EQ(stand->mSelfLink.getNext(), &stand->mSelfLink);
  EXPECT_EQ(stand->mSelfLink.getPrevious(), &stand->mSelfLink);
  // Its destruction leaves the real object registered.
  stand.reset();
  EXPECT_EQ(root.getObject(Name("root/a")), real.get());
  EXPECT_EQ(one.get(), real.get());
}

TEST(ObjectsTest, ReplacingAPlaceholderByNothingEmptiesItsEntries) {
  PlaceHolder stand(String("p"));
  ObjectLink first(&stand), second(&stand);
  second.replacePlaceHolder(nullptr);
  EXPECT_EQ(first.get(), nullptr);
  EXPECT_EQ(second.get(), nullptr);
  EXPECT_EQ(stand.mSelfLink.getNext(), &stand.mSelfLink);
  Object real(String("p"));
  ObjectLink third(&real);
  third.replacePlaceHolder(nullptr);  // not a placeholder: unchanged
  EXPECT_EQ(third.get(), &real);
}

// ---- removal and deletion ----

TEST(ObjectsTest, RemovalKeepsTheObjectAndDeletionUnloadsIt) {
  std::vector<std::string> events;
  Objects root(String("root"));
  auto kept = childOf(root, "kept");
  root.removeObject(kept.get());
  EXPECT_EQ(root.getObject(Name("root/kept")), nullptr);
  EXPECT_EQ(kept->getParent(), &root);
  root.removeObject(nullptr);
  root.deleteObject(nullptr);

  Tracked* doomed = new Tracked(&events);
  doomed->parent = &root;
  EXPECT_EQ(doomed->setName(Name("doomed")), STATUS_SUCCESS);
  root.deleteObject(doomed);
  EXPECT_EQ(events, (std::vector<std::string>{"unload root/doomed", "delete root/doomed"}));
  EXPECT_EQ(root.getObject(Name("root/doomed")), nullptr);
  EXPECT_EQ(root.getItems().getCount(), 1);

  // A refused object does not take the registered one's entry with it.
  auto first = childOf(root, "same");
  Object second;
  second.parent = &root;
  EXPECT_EQ(second.setName(Name("same")), STATUS_SUCCESS);
  root.removeObject(&second);
  EXPECT_EQ(root.getObject(Name("root/same")), first.get());
}

TEST(ObjectsTest, DeleteAllObjectsUnloadsEveryObjectBeforeDeletingAny) {
  std::vector<std::string> events;
  auto* root = new TestRoot(String("root"));
  root->events = &events;
  for (const char* name : {"a", "b", "c"}) {
    Tracked* child = new Tracked(&events);
    child->parent = root;
    EXPECT_EQ(child->setName(Name(name)), STATUS_SUCCESS);
  }
  Tracked* below = new Tracked(&events);
  below->parent = root->getObject(Name("root/b"));
  EXPECT_EQ(below->setName(Name("d")), STATUS_SUCCESS);
  root->deleteAllObjects();
  ASSERT_EQ(events.size(), 9u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(events[i].rfind("unload ", 0), 0u) << events[i];
  EXPECT_EQ(events[4], "unload root");
  for (size_t i = 5; i < 9; ++i) EXPECT_EQ(events[i].rfind("delete ", 0), 0u) << events[i];
  EXPECT_EQ(root->getItems().getCount(), 0);
  EXPECT_EQ(root->getObject(Name("root")), nullptr);
  EXPECT_EQ(root->deleteFlag.get(), 1);
  EXPECT_EQ(backLinkCount(*root), 0);
  delete root;
}

// An entry stays in the bucket it was filed in when the item set grows and moves its entries,
// even where its object's name has changed since without the container (the name is a public
// member): the moved entry took the hash of the new name, and the set then lost it (a failed
// tiny-binary load stopped the process on deleting its objects).
TEST(ObjectsTest, EntriesMovedByTheGrowingSetKeepTheirBucket) {
  auto* root = new TestRoot(String("root"));
  Tracked* renamed = new Tracked;
  renamed->parent = root;
  ASSERT_EQ(renamed->setName(Name("a")), STATUS_SUCCESS);
  const Natural filed = root->getItems().findItem(Name("root/a"))->getHash();
  renamed->name = Name("root/elsewhere");
  for (int i = 0; i < 64; ++i) {
    Tracked* child = new Tracked;
    child->parent = root;
    ASSERT_EQ(child->setName(Name(std::to_string(i).c_str())), STATUS_SUCCESS);
  }
  ASSERT_EQ(root->getItems().getCount(), 66);
  bool found = false;
  for (const ObjectLink* e = root->getItems().getBegin(); e != root->getItems().getEnd(); ++e) {
    if (e->get() == renamed) {
      found = true;
      EXPECT_EQ(e->getHash(), filed);
    }
  }
  EXPECT_TRUE(found);
  root->deleteAllObjects();
  EXPECT_EQ(root->getItems().getCount(), 0);
  delete root;
}

TEST(ObjectsTest, DestroyingAContainerDeletesNoneOfItsObjects) {
  auto root = std::make_unique<Objects>(String("root"));
  auto child = childOf(*root, "a");
  Link<Object> toChild(child.get());
  root.reset();
  EXPECT_EQ(toChild.get(), child.get());
  EXPECT_EQ(child->getParent(), nullptr);
  EXPECT_EQ(child->mSelfLink.getNext(), &child->mSelfLink);
}

// ---- contexts ----

TEST(ContextTest, ThePrefixIsTheParentsNameAndTheContextsOwn) {
  Object ab(String("a/b")), unnamed;
  struct Case {
    const Object* parent;
    const char* name;
    const char* prefix;
  } const cases[] = {
      {&ab, "", "a/b/"}, {&ab, "c", "a/b/c/"}, {&ab, "c/", "a/b/c/"}, {nullptr, "c", "c/"},
      {nullptr, "", ""}, {&unnamed, "", ""},   {&unnamed, "c", "c/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.parent == &ab ? "a/b" : c.parent == nullptr ? "none" : "unnamed") + " + " + c.name);
    Context context(c.parent);
    EXPECT_EQ(context.setName(String(c.name)), c.name);
    EXPECT_EQ(context.getPrefix().toString(), c.prefix);
    EXPECT_EQ(context.getParent(), c.parent);
    // A relative name goes below the prefix.
    String expected(c.prefix);
    expected.append("x");
    EXPECT_EQ(context.getObjectName(Name("x")).toString(), expected);
  }
}

TEST(ContextTest, NamesRelativeAbsoluteRootedAndOwnerQualified) {
  Object ab(String("a/b"));
  const Context onAb(&ab);
  const Context none;
  struct Case {
    const char* given;
    const char* onAb;
    const char* onNone;
  } const cases[] = {
      {"c", "a/b/c", "c"},
      {"/c", "a/b/c", "c"},
      {"//c", "a/b/c", "c"},
      {"a/b/c", "a/b/c", "a/b/c"},
      {"@c", "c", "c"},
      {"/@c", "c", "c"},
      {"", "a/b", ""},
      {"/", "a/b", ""},
      {"host:1/c", "host:1/c", "host:1/c"},
      {"/host:1/c", "/host:1/c", "/host:1/c"},
      {"a/b:c", "a/b/a/b:c", "a/b:c"},  // the ':' after the first '/': relative
      {"a/bc", "a/b/a/bc", "a/bc"},     // begins with "a/b" but not with the prefix "a/b/"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(onAb.getObjectName(Name(c.given)).toString(), c.onAb);
    EXPECT_EQ(none.getObjectName(Name(c.given)).toString(), c.onNone);
  }
}

TEST(ContextTest, RelativeNamesAreTheInverse) {
  Object ab(String("a/b"));
  const Context onAb(&ab);
  struct Case {
    const char* full;
    const char* relative;
    bool below;  // read back to the same full name
  } const cases[] = {{"a/b", "/", true},
                     {"a/b/c", "c", true},
                     {"a/b/c/d", "c/d", true},
                     {"x/y", "x/y", false},
                     {"a/bc", "a/bc", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full);
    const Name relative = onAb.getRelativeName(Name(c.full));
    EXPECT_EQ(relative.toString(), c.relative);
    if (c.below) {
      EXPECT_EQ(onAb.getObjectName(relative).toString(), c.full);
    }
  }
  EXPECT_EQ(Context().getRelativeName(Name("x/y")).toString(), "x/y");
}

TEST(ContextTest, ObjectsAreFoundThroughTheParentsRoot) {
  Objects root;
  auto a = childOf(root, "a");
  auto c = childOf(*a, "c");
  Context context(a.get());
  EXPECT_EQ(context.getObject(Name("c")), c.get());
  EXPECT_EQ(context.getObject(Name("@a")), a.get());
  EXPECT_EQ(context.getObject(Name("")), a.get());
  EXPECT_EQ(context.getObject(Name("d")), nullptr);
  EXPECT_EQ(context.editParent(), a.get());
  EXPECT_EQ(Context().getObject(Name("a")), nullptr);
  EXPECT_EQ(Context().editParent(), nullptr);
  Object loose(String("loose"));
  EXPECT_EQ(Context(&loose).getObject(Name("x")), nullptr);
  // The frame follows its parent out of existence.
  a.reset();
  EXPECT_EQ(context.getParent(), nullptr);
}

// ---- automatic names ----

TEST(AutoNameTest, APermanentNameIsThePrefixDirectlyFollowedByAGuid) {
  const String name = AutoName::getPermanentName(String("p"));
  ASSERT_EQ(name.getCount(), 37);
  EXPECT_TRUE(name.beginsWith("p"));
  EXPECT_TRUE(Guid(name.getSubString(1)).isWellFormed());
  EXPECT_NE(AutoName::getPermanentName(String("p")), name);
  EXPECT_EQ(autoName().get(), autoName().get());
}

TEST(AutoNameTest, AnAutomaticNameNeedsAParentWhoseRootIsAContainer) {
  Tracked orphan;
  EXPECT_EQ(orphan.setName(), STATUS_FAILURE);
  Object top(String("top"));
  Tracked underPlain;
  underPlain.parent = &top;
  EXPECT_EQ(underPlain.setName(), STATUS_FAILURE);
  EXPECT_TRUE(underPlain.getName().isEmpty());

  // A root whose class does not describe itself as a container is refused by the name test.
  struct Disguised : Objects {
    const Descriptor* getDescriptor() const override { return Object::getClassDescriptor(); }
  } disguised;
  Tracked underDisguised;
  underDisguised.parent = &disguised;
  EXPECT_EQ(underDisguised.setName(), STATUS_FAILURE);
  EXPECT_EQ(underDisguised.added, 0);
  EXPECT_EQ(disguised.getItems().getCount(), 0);

  Objects root(String("r"));
  Tracked named;
  named.parent = &root;
  EXPECT_EQ(named.setName(), STATUS_SUCCESS);
  EXPECT_EQ(named.added, 1);
  EXPECT_TRUE(named.getName().toString().beginsWith("r/"));
  EXPECT_EQ(root.getObject(named.getName()), &named);
}

// ---- reflected classes ----

TEST(ObjectsClassTest, TheContainerItsItemSetAndTheMarkerClasses) {
  struct Row {
    const Descriptor* type;
    const char* name;
    const char* superclass;
    std::vector<std::pair<std::string, std::string>> fields;
  };
  const Row rows[] = {
      {Objects::getClassDescriptor(), "Objects", "Object", {{"items", "ObjectsInternal::ObjectsList"}}},
      {ObjectsInternal::ObjectsList::getClassDescriptor(),
       "ObjectsInternal::ObjectsList",
       nullptr,
       {{"mItems", "HashSet<ObjectsInternal::ObjectLink>"}}},
      {PlaceHolder::getClassDescriptor(), "PlaceHolder", "Object", {}},
      {Procurator::getClassDescriptor(), "Procurator", "Object", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NE(row.type, nullptr);
    EXPECT_EQ(row.type->getClassName(), row.name);
    EXPECT_EQ(Descriptors::get(row.name), row.type);
    EXPECT_TRUE(row.type->structureType);
    const Descriptor* super = row.type->getSuperclass();
    EXPECT_EQ(super != nullptr ? super->getClassName().get() : "", std::string(row.superclass ? row.superclass : ""));
    std::vector<std::pair<std::string, std::string>> fields;
    for (Integer i = 0; i < row.type->getFields().getCount(); ++i) {
      const Field& field = row.type->getFields().getValueAt(i);
      EXPECT_TRUE(field.expendable && field.clonable);
      fields.emplace_back(field.getName().get(), field.getType() ? field.getType()->getClassName().get() : "");
    }
    EXPECT_EQ(fields, row.fields);
  }
  EXPECT_EQ(Objects().getDescriptor(), Objects::getClassDescriptor());
  EXPECT_EQ(PlaceHolder().getDescriptor(), PlaceHolder::getClassDescriptor());
  EXPECT_EQ(Procurator().getDescriptor(), Procurator::getClassDescriptor());
}

TEST(ObjectsClassTest, MarkerBitsAndBlankInstances) {
  const PlaceHolder stand(String("p"));
  EXPECT_TRUE(stand.isPlaceHolder());
  EXPECT_EQ(stand.type, nullptr);
  EXPECT_EQ(stand.getName(), Name("p"));
  const Procurator proxy(String("q"));
  EXPECT_EQ(proxy.notPersistent, 1);
  EXPECT_FALSE(proxy.isPlaceHolder());

  auto* made = static_cast<Objects*>(Objects::getClassDescriptor()->createInstance());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->getItems().getOwner(), made);
  EXPECT_EQ(made->getItems().getCount(), 0);
  Objects::getClassDescriptor()->deleteInstance(made);
  auto* list =
      static_cast<ObjectsInternal::ObjectsList*>(ObjectsInternal::ObjectsList::getClassDescriptor()->createInstance());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->getOwner(), nullptr);
  ObjectsInternal::ObjectsList::getClassDescriptor()->deleteInstance(list);

  // An object takes a placeholder's Object part, the bit included; a placeholder takes no object.
  Object plain;
  EXPECT_EQ(Object::getClassDescriptor()->set(Instance(&plain), Instance(&stand)), STATUS_SUCCESS);
  EXPECT_TRUE(plain.isPlaceHolder());
  PlaceHolder other;
  Object source(String("s"));
  EXPECT_EQ(PlaceHolder::getClassDescriptor()->set(Instance(&other), Instance(&source)), STATUS_FAILURE);
  EXPECT_TRUE(other.getName().isEmpty());
}

TEST(ObjectsClassTest, SettingAContainerFromAnotherSharesItsObjects) {
  Objects source(String("src"));
  auto a = childOf(source, "a");
  auto b = childOf(source, "b");
  Objects target;
  const Descriptor* type = Objects::getClassDescriptor();
  EXPECT_EQ(type->set(Instance(&target), Instance(&source)), STATUS_SUCCESS);
  EXPECT_EQ(registered(target), registered(source));
  EXPECT_EQ(target.getItems().getOwner(), &target);
  EXPECT_EQ(target.getName(), Name("src"));
  EXPECT_EQ(target.getObject(Name("src/a")), a.get());
  // Both sets' entries stand in each object's ring: destroying one clears it from both.
  b.reset();
  EXPECT_EQ(registered(target)[2], nullptr);
  EXPECT_EQ(source.getObject(Name("src/b")), nullptr);
  // Itself: unchanged.
  EXPECT_EQ(type->set(Instance(&target), Instance(&target)), STATUS_SUCCESS);
  EXPECT_EQ(target.getItems().getCount(), 3);
  // The item set's own descriptor copies it the same way.
  ObjectsInternal::ObjectsList copy;
  EXPECT_EQ(ObjectsInternal::ObjectsList::getClassDescriptor()->set(
                Instance(&copy, ObjectsInternal::ObjectsList::getClassDescriptor()),
                Instance(&source.getItems(), ObjectsInternal::ObjectsList::getClassDescriptor())),
            STATUS_SUCCESS);
  EXPECT_EQ(copy.getCount(), 2);
  EXPECT_EQ(copy.getOwner(), nullptr);
}

}  // namespace
