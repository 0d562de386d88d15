// Versions of objects: commits lock working versions into a Commit and their histories; editing a
// committed copy-on-write version makes its next version, the committed objects that link to it
// follow, the links of working versions move, and committed versions stay as they were. The
// copies here are made by a cloner of the test's own (the copy constructor of the fixture
// class), standing in for the serializer's, which the serialization tests use.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/objects/Commit.h"
#include "framework/objects/ObjectHistory.h"
#include "framework/objects/Objects.h"
#include "framework/pointers/ObjectPtr.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/ValueDescriptors.h"
#include "tests/support/test_support.h"

namespace {

using VornTest::LogCapture;

class Node : public Object {
 public:
  Node() = default;
  Node(const Node& other) = default;
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Node>::get("VersionNode", &Object::getClassDescriptor, [](Descriptor& d) {
      d.addField("value", VORN_FIELD_PLACE(Node, value));
      d.addField("first", VORN_FIELD_PLACE(Node, first));
      d.addField("second", VORN_FIELD_PLACE(Node, second));
      d.addField("many", VORN_FIELD_PLACE(Node, many));
    });
  }
  I32 value = 0;
  Link<Node> first;
  Link<Node> second;
  List<Link<Node>> many;
};

int gClones = 0;

Object* copyNode(const Object* source, const Name& name) {
  const Node* node = dynamic_cast<const Node*>(source);
  if (node == nullptr) return nullptr;
  ++gClones;
  Node* copy = new Node(*node);
  EXPECT_EQ(copy->setName(name), STATUS_SUCCESS);
  return copy;
}

class TestRoot : public Objects {
 public:
  explicit TestRoot(const String& rootName) : Objects(rootName) {}
  ~TestRoot() override { deleteAllObjects(); }
};

std::string text(const String& s) { return std::string(s.get(), static_cast<size_t>(s.getCount())); }
std::string nameOf(const Object* object) { return object != nullptr ? text(object->getName().toString()) : "(none)"; }

class Versions : public ::testing::Test {
 protected:
  Versions() : root(String("root")) {
    gClones = 0;
    Object::installCloner(&copyNode);
  }
  ~Versions() override { Object::installCloner(nullptr); }

  Node* make(const char* name, bool versioned = true) {
    Node* node = new Node();
    node->parent = &root;
    EXPECT_EQ(node->setName(Name(name)), STATUS_SUCCESS);
    node->versioned = versioned;
    node->copyOnWrite = versioned;
    return node;
  }
  std::vector<const Commit*> commits() const {
    std::vector<const Commit*> found;
    for (Integer i = 0; i < root.getItems().getCount(); ++i) {
      const Object* item = root.getItems().getBegin()[i].get();
      if (item != nullptr && item->getAs<Commit>() != nullptr) found.push_back(static_cast<const Commit*>(item));
    }
    return found;
  }
  static std::vector<std::string> namesIn(const Commit& commit) {
    std::vector<std::string> names;
    for (Integer i = 0; i < commit.objects.getCount(); ++i) names.push_back(nameOf(commit.objects.data[i].get()));
    return names;
  }

  TestRoot root;
};

const std::regex kGuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");

// ---- edit of what is not committed ----

TEST_F(Versions, AnObjectThatIsNotCommittedIsItsOwnEditableVersion) {
  Node* plain = make("plain", false);
  Node* working = make("working;1");
  EXPECT_EQ(plain->edit(), plain);
  EXPECT_EQ(working->edit(), working);
  plain->locked = true;  // locked but not versioned
  EXPECT_EQ(plain->edit(), plain);
  EXPECT_EQ(gClones, 0);
  EXPECT_FALSE(working->locked);
  EXPECT_TRUE(working->history.isEmpty());
}

// ---- commits ----

TEST_F(Versions, ACommitOfARootWithoutVersionedObjectsIsAnEmptyCommitUnderTheRoot) {
  make("plain", false);
  root.commitAll(String("c1"));
  const std::vector<const Commit*> found = commits();
  ASSERT_EQ(found.size(), 1u);
  const std::string name = nameOf(found[0]);
  EXPECT_TRUE(std::regex_match(name, std::regex("root/commits/" + std::string("[0-9A-F-]{36}")))) << name;
  EXPECT_TRUE(std::regex_match(name.substr(13), kGuid)) << name;
  EXPECT_EQ(found[0]->getParent(), &root);
  EXPECT_EQ(text(found[0]->comment), "c1");
  EXPECT_EQ(found[0]->objects.getCount(), 0);
}

TEST_F(Versions, TheFirstCommitLocksAndGivesAHistoryAndALaterVersionAddsToIt) {
  Node* a = make("a;1");
  root.commitAll(String("first"));
  EXPECT_TRUE(a->locked && a->versioned && a->copyOnWrite);
  const ObjectHistory* history = a->history.get();
  ASSERT_NE(history, nullptr);
  const std::string historyName = nameOf(history);
  EXPECT_EQ(historyName.rfind("root/a;1/History/", 0), 0u) << historyName;
  EXPECT_TRUE(std::regex_match(historyName.substr(17), kGuid)) << historyName;
  EXPECT_EQ(root.getObject(history->getName()), history);
  EXPECT_EQ(history->getLatest(), a);
  EXPECT_EQ(history->getParent(), a);
  ASSERT_EQ(history->getEntries().getCount(), 1);
  const Commit* first = commits()[0];
  EXPECT_EQ(history->getEntries()[0].commit.get(), first);
  EXPECT_EQ(history->getEntries()[0].instance.get(), a);
  EXPECT_EQ(namesIn(*first), std::vector<std::string>{"root/a;1"});

  Object* next = a->edit();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->history.get(), history);
  root.commitAll(String("second"));
  ASSERT_EQ(history->getEntries().getCount(), 2);
  EXPECT_EQ(history->getEntries()[1].instance.get(), next);
  EXPECT_NE(history->getEntries()[1].commit.get(), first);
  // A second commit of nothing new locks nothing and adds no entry.
  root.commitAll(String("third"));
  EXPECT_EQ(history->getEntries().getCount(), 2);
}

TEST_F(Versions, ACommitFollowsLinksDepthFirstAndListsEachObjectOnceUnnamedFirst) {
  Node* a = make("b;1");
  Node* b = make("a;1");
  a->first = b;
  b->first = a;  // a cycle ends: each object is locked before its links are walked
  // Reached only through a link, and unnamed (so not registered): listed first.
  Node unnamed;
  unnamed.versioned = true;
  unnamed.parent = &root;
  a->many.pushBackItem(Link<Node>(&unnamed));
  Node plain;  // not versioned: skipped
  a->second = &plain;
  root.commitAll(String("walk"));
  EXPECT_TRUE(a->locked && b->locked && unnamed.locked);
  EXPECT_FALSE(plain.locked);
  const Commit* commit = commits()[0];
  EXPECT_EQ(namesIn(*commit), (std::vector<std::string>{"", "root/a;1", "root/b;1"}));
  EXPECT_EQ(a->history->getEntries().getCount(), 1);
  EXPECT_EQ(b->history->getEntries().getCount(), 1);
  // Every link the committed object holds names it as owner.
  EXPECT_EQ(a->first.owner, a);
  EXPECT_EQ(a->many[0].owner, a);
  EXPECT_EQ(a->parent.owner, a);
}

TEST_F(Versions, AnEquallyNamedSecondObjectIsLockedTooAndListedOnce) {
  Node* a = make("a;1");
  // Named like a but not registered (the root keeps a under that name): reached by a link.
  Node twin;
  twin.name = a->getName();
  twin.parent = &root;
  twin.versioned = true;
  a->first = &twin;
  root.commitAll(String("twins"));
  EXPECT_TRUE(a->locked);
  EXPECT_TRUE(twin.locked);
  const Commit* commit = commits()[0];
  ASSERT_EQ(commit->objects.getCount(), 1);
  EXPECT_EQ(commit->objects.data[0].get(), a);
}

TEST_F(Versions, TheCommitWalkSkipsLinksToNothingAndToAPlaceholder) {
  Node* a = make("a;1");
  Node standIn;
  standIn.placeholder = 1;
  standIn.versioned = true;
  a->first = &standIn;  // a placeholder: the link caches nothing
  a->many.pushBackItem(Link<Node>());
  root.commitAll(String("skip"));
  EXPECT_TRUE(a->locked);
  EXPECT_FALSE(standIn.locked);
  EXPECT_EQ(namesIn(*commits()[0]), std::vector<std::string>{"root/a;1"});
}

// ---- the next version ----

TEST_F(Versions, ACommittedVersionEditsIntoTheNextVersionWhichEditsIntoItself) {
  Node* a = make("a;9");
  a->value = 5;
  root.commitAll(String("c"));
  Object* next = a->edit();
  ASSERT_NE(next, nullptr);
  EXPECT_NE(next, a);
  EXPECT_EQ(nameOf(next), "root/a;10");
  EXPECT_TRUE(next->versioned && !next->locked && next->copyOnWrite);
  EXPECT_EQ(static_cast<Node*>(next)->value, 5);
  EXPECT_EQ(a->history->getLatest(), next);
  EXPECT_EQ(next->edit(), next);
  EXPECT_EQ(gClones, 1);
  // The committed version is as it was.
  EXPECT_TRUE(a->locked && a->copyOnWrite);
  EXPECT_EQ(nameOf(a), "root/a;9");
  // A lookup without version gives the newest; with its version, the committed one.
  EXPECT_EQ(root.getObject(Name("root/a")), next);
  EXPECT_EQ(root.getObject(Name("root/a;9")), a);
  // An older version has no next version: refused with one log line.
  LogCapture log;
  EXPECT_EQ(a->edit(), nullptr);
  EXPECT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(gClones, 1);
}

TEST_F(Versions, ANameWithoutVersionEditsIntoVersionOne) {
  Node* a = make("a");
  root.commitAll(String("c"));
  Object* next = a->edit();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(nameOf(next), "root/a;1");
}

TEST_F(Versions, AnExistingNextVersionIsTakenInsteadOfASecondClone) {
  Node* a = make("a;3");
  root.commitAll(String("c"));
  Node* ready = make("a;4");
  EXPECT_EQ(a->edit(), ready);
  EXPECT_EQ(gClones, 0);
  EXPECT_EQ(a->history->getLatest(), ready);
  EXPECT_TRUE(ready->versioned && !ready->locked && ready->copyOnWrite);
}

TEST_F(Versions, WithoutRootOrWithoutCopyNothingChanges) {
  Node loose;
  loose.versioned = loose.locked = loose.copyOnWrite = true;
  EXPECT_EQ(loose.edit(), nullptr);
  Node* a = make("a;1");
  root.commitAll(String("c"));
  Object::installCloner(nullptr);
  {
    LogCapture log;
    EXPECT_EQ(a->edit(), nullptr);
  }
  EXPECT_EQ(a->history->getLatest(), a);
  EXPECT_EQ(root.getObject(Name("root/a;2")), nullptr);
}

// ---- propagation ----

TEST_F(Versions, CommittedOwnersAreEditedOnceAndTheLinksOfWorkingVersionsMove) {
  Node* leaf = make("leaf;1");
  Node* owner = make("owner;1");
  owner->first = leaf;
  owner->second = leaf;
  owner->many.pushBackItem(Link<Node>(leaf));
  Node* frozen = make("frozen;1");  // committed but not copy-on-write: stays on the old leaf
  frozen->first = leaf;
  root.commitAll(String("c"));
  frozen->copyOnWrite = false;
  Node* working = make("working;1");  // a working version made after the commit
  working->first = leaf;
  working->first.owner = working;
  Link<Node> unowned(leaf);  // no owner: stays

  Node* newLeaf = static_cast<Node*>(leaf->edit());
  ASSERT_NE(newLeaf, nullptr);
  EXPECT_EQ(nameOf(newLeaf), "root/leaf;2");
  EXPECT_EQ(gClones, 2);  // the leaf and its owner, once
  const Node* newOwner = static_cast<const Node*>(root.getObject(Name("root/owner")));
  ASSERT_NE(newOwner, nullptr);
  EXPECT_EQ(nameOf(newOwner), "root/owner;2");
  EXPECT_EQ(newOwner->first.get(), newLeaf);
  EXPECT_EQ(newOwner->second.get(), newLeaf);
  EXPECT_EQ(newOwner->many[0].get(), newLeaf);
  EXPECT_EQ(newOwner->first.owner, newOwner);
  EXPECT_EQ(working->first.get(), newLeaf);
  // What committed versions and unowned links hold stays.
  EXPECT_EQ(owner->first.get(), leaf);
  EXPECT_EQ(owner->second.get(), leaf);
  EXPECT_EQ(frozen->first.get(), leaf);
  EXPECT_EQ(unowned.get(), leaf);
  EXPECT_EQ(root.getObject(Name("root/frozen;2")), nullptr);
  EXPECT_EQ(root.getObject(Name("root/leaf")), newLeaf);
}

TEST_F(Versions, ACycleOfCommittedObjectsWithoutHistoryEnds) {
  Node* a = make("a;1");
  Node* b = make("b;1");
  a->first = b;
  b->first = a;
  root.commitAll(String("c"));
  a->history = nullptr;
  b->history = nullptr;
  Node* newA = static_cast<Node*>(a->edit());
  ASSERT_NE(newA, nullptr);
  EXPECT_EQ(gClones, 2);
  const Node* newB = static_cast<const Node*>(root.getObject(Name("root/b;2")));
  ASSERT_NE(newB, nullptr);
  EXPECT_EQ(newA->first.get(), newB);
  EXPECT_EQ(newB->first.get(), newA);
  EXPECT_EQ(a->first.get(), b);
}

// ---- broken invariants ----

TEST_F(Versions, ACommittedObjectMadeNotCopyOnWriteIsRefusedAndLeftAsItWas) {
  Node* a = make("a;1");
  root.commitAll(String("c"));
  ASSERT_EQ(a->setProperty(String("copyOnWrite"), String("false")), STATUS_SUCCESS);
  LogCapture log;
  EXPECT_EQ(a->edit(), nullptr);
  EXPECT_EQ(log.entries().size(), 1u);
  EXPECT_TRUE(a->locked && a->versioned && !a->copyOnWrite);
  EXPECT_EQ(a->history->getLatest(), a);
  EXPECT_EQ(gClones, 0);
}

// ---- writes through a pointer ----

TEST_F(Versions, AWriteThroughALocalPointerGoesToTheEditableVersion) {
  Node* a = make("a;1");
  a->value = 3;
  root.commitAll(String("c"));
  ObjectPtr pointer(a);
  I32 value = 8;
  EXPECT_EQ(pointer.ptrInterface->setValue(String("value"), Instance(&value, DescriptorHelper<I32>::getDescriptor())),
            STATUS_SUCCESS);
  EXPECT_EQ(a->value, 3);
  const Node* next = static_cast<const Node*>(root.getObject(Name("root/a")));
  ASSERT_NE(next, a);
  EXPECT_EQ(next->value, 8);
}

// ---- taking another object's place ----

TEST_F(Versions, SwappedObjectsAreFoundUnderEachOthersNamesAndLinksFollowTheObjects) {
  Node* a = make("a");
  Node* b = make("b");
  Link<Node> toA(a);
  EXPECT_EQ(a->swapIdentity(b), STATUS_SUCCESS);
  EXPECT_EQ(root.getObject(Name("root/a")), b);
  EXPECT_EQ(root.getObject(Name("root/b")), a);
  EXPECT_EQ(toA.get(), a);
  EXPECT_EQ(nameOf(toA.get()), "root/b");
  // One without root: the other root alone changes; names and parents are exchanged.
  Node loose;
  loose.name = Name("loose");
  EXPECT_EQ(a->swapIdentity(&loose), STATUS_SUCCESS);
  EXPECT_EQ(nameOf(&loose), "root/b");
  EXPECT_EQ(loose.getParent(), &root);
  EXPECT_EQ(a->getParent(), nullptr);
  EXPECT_EQ(nameOf(a), "loose");
  EXPECT_EQ(root.getObject(Name("root/b")), &loose);
  EXPECT_EQ(loose.swapIdentity(a), STATUS_SUCCESS);  // back into the root, which deletes it at the end
  EXPECT_EQ(root.getObject(Name("root/b")), a);
}

TEST_F(Versions, AnObjectAndOneBelowItAreNotSwappedSinceEachWouldBeItsOwnAncestor) {
  Node* a = make("a");
  Node* child = new Node();
  child->parent = a;
  EXPECT_EQ(child->setName(Name("child")), STATUS_SUCCESS);
  Node* grandchild = new Node();
  grandchild->parent = child;
  EXPECT_EQ(grandchild->setName(Name("grandchild")), STATUS_SUCCESS);
  struct Case {
    Object* one;
    Object* other;
  };
  const Case cases[] = {{a, child}, {child, a}, {a, grandchild}, {grandchild, a}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.one->swapIdentity(c.other), STATUS_FAILURE);
    EXPECT_EQ(a->getParent(), &root);
    EXPECT_EQ(child->getParent(), a);
    EXPECT_EQ(grandchild->getParent(), child);
    EXPECT_EQ(root.getObject(Name("root/a")), a);
    EXPECT_EQ(root.getObject(Name("root/a/child")), child);
    EXPECT_EQ(root.getObject(Name("root/a/child/grandchild")), grandchild);
  }
}

TEST_F(Versions, AnUpgradedObjectTakesTheNameTheParentAndTheLinksAfterItsOwn) {
  Node* old = make("old");
  Link<Node> first(old);
  Link<Node> second(old);
  Node* item = new Node();
  Link<Node> own(item);
  upgradeToTypeObject(item, old);
  EXPECT_EQ(root.getObject(Name("root/old")), item);
  EXPECT_EQ(item->getParent(), &root);
  EXPECT_EQ(first.get(), item);
  EXPECT_EQ(second.get(), item);
  // In ring order: the item's own link, then the moved ones in their order.
  EXPECT_EQ(item->links.next, static_cast<LinkNode*>(&own));
  EXPECT_EQ(item->links.next->next, static_cast<LinkNode*>(&first));
  EXPECT_EQ(item->links.next->next->next, static_cast<LinkNode*>(&second));
  EXPECT_EQ(old->links.next, &old->links);
  EXPECT_EQ(nameOf(old), "root/old");
  EXPECT_NE(root.getObject(Name("root/old")), old);
  delete old;  // unregistered: the caller's
}

TEST_F(Versions, AnUpgradeOfACommittedVersionTakesThePlaceOfItsNextVersion) {
  Node* old = make("old;1");
  root.commitAll(String("c"));
  Node* item = new Node();
  upgradeToTypeObject(item, old);
  EXPECT_EQ(nameOf(item), "root/old;2");
  EXPECT_EQ(root.getObject(Name("root/old;2")), item);
  EXPECT_EQ(root.getObject(Name("root/old;1")), old);
  EXPECT_EQ(old->history->getLatest(), item);
  // The next version made for it (it holds a link to the shared history) is unregistered now:
  // the root no longer deletes it.
  const Object* made = nullptr;
  for (const LinkNode* node = old->history->links.next; node != &old->history->links; node = node->next) {
    if (static_cast<const LinkBase*>(node)->owner != nullptr && static_cast<const LinkBase*>(node)->owner != old &&
        static_cast<const LinkBase*>(node)->owner != item) made = static_cast<const LinkBase*>(node)->owner;
  }
  delete made;
}

TEST_F(Versions, AnUpgradeWithoutFromOrWithoutRootChangesNothing) {
  Node* item = new Node();
  Node loose;
  {
    LogCapture log;
    upgradeToTypeObject(item, nullptr);
    upgradeToTypeObject(item, &loose);
    EXPECT_EQ(log.entries().size(), 2u);
  }
  EXPECT_EQ(item->getParent(), nullptr);
  EXPECT_TRUE(item->getName().isEmpty());
  delete item;
}

}  // namespace
