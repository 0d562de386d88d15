// Next versions made by the serializer's copy, which this library installs: the copy takes the
// clonable fields only, under the new name, with the version flags cleared and the history
// shared; editing a committed tree through it moves the links of the new versions; a copy that
// cannot be written gives no next version.
#include <gtest/gtest.h>

#include <string>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/objects/Commit.h"
#include "framework/objects/ObjectHistory.h"
#include "framework/objects/Objects.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/ValueDescriptors.h"
#include "tests/support/test_support.h"

namespace {

class Copied : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Copied>::get("CopiedNode", &Object::getClassDescriptor, [](Descriptor& d) {
      d.addField("value", VORN_FIELD_PLACE(Copied, value));
      d.addField("label", VORN_FIELD_PLACE(Copied, label));
      d.addField("secret", VORN_FIELD_PLACE(Copied, secret))->clonable = 0;
      d.addField("first", VORN_FIELD_PLACE(Copied, first));
      d.addField("second", VORN_FIELD_PLACE(Copied, second));
      d.addField("many", VORN_FIELD_PLACE(Copied, many));
    });
  }
  I32 value = 0;
  String label;
  I32 secret = 0;
  Link<Copied> first;
  Link<Copied> second;
  List<Link<Copied>> many;
};

class CloneRoot : public Objects {
 public:
  explicit CloneRoot(const String& rootName) : Objects(rootName) {}
  ~CloneRoot() override { deleteAllObjects(); }
};

class Clones : public ::testing::Test {
 protected:
  Clones() : root(String("root")) {}
  Copied* make(const char* name) {
    Copied* node = new Copied();
    node->parent = &root;
    EXPECT_EQ(node->setName(Name(name)), STATUS_SUCCESS);
    node->versioned = true;
    node->copyOnWrite = true;
    return node;
  }
  const Copied* find(const char* name) const { return static_cast<const Copied*>(root.getObject(Name(name))); }
  CloneRoot root;
};

TEST_F(Clones, ACopyTakesTheClonableFieldsUnderItsNameWithTheVersionFlagsClearedAndTheHistoryShared) {
  Copied* a = make("a;1");
  Copied* other = make("other;1");
  a->value = 7;
  a->label = "text";
  a->secret = 42;
  a->first = other;
  root.commitAll(String("c"));
  const Object* copy = a->clone(Name("root/copy;1"));
  ASSERT_NE(copy, nullptr);
  const Copied* copied = static_cast<const Copied*>(copy);
  EXPECT_EQ(copied->getName(), Name("root/copy;1"));
  EXPECT_EQ(find("root/copy;1"), copied);
  EXPECT_FALSE(copied->locked || copied->copyOnWrite || copied->versioned);
  EXPECT_EQ(copied->history.get(), a->history.get());
  EXPECT_EQ(copied->value, 7);
  EXPECT_EQ(copied->label, "text");
  EXPECT_EQ(copied->secret, 0);
  EXPECT_EQ(copied->first.get(), other);
  // The parent, the root, is written by its full name and read back as the root itself.
  EXPECT_EQ(copied->getParent(), &root);
  EXPECT_EQ(root.getObject(Name("root/root")), nullptr);
}

TEST_F(Clones, EditingACommittedTreeMovesTheLinksOfTheNewVersions) {
  Copied* leaf = make("leaf;1");
  Copied* owner = make("owner;1");
  leaf->value = 3;
  owner->first = leaf;
  owner->second = leaf;
  owner->many.pushBackItem(Link<Copied>(leaf));
  root.commitAll(String("c"));
  Copied* newLeaf = static_cast<Copied*>(leaf->edit());
  ASSERT_NE(newLeaf, nullptr);
  EXPECT_EQ(newLeaf->getName(), Name("root/leaf;2"));
  EXPECT_EQ(newLeaf->value, 3);
  EXPECT_TRUE(newLeaf->versioned && !newLeaf->locked && newLeaf->copyOnWrite);
  const Copied* newOwner = find("root/owner");
  ASSERT_NE(newOwner, nullptr);
  EXPECT_EQ(newOwner->getName(), Name("root/owner;2"));
  EXPECT_EQ(newOwner->first.get(), newLeaf);
  EXPECT_EQ(newOwner->second.get(), newLeaf);
  ASSERT_EQ(newOwner->many.getCount(), 1);
  EXPECT_EQ(newOwner->many[0].get(), newLeaf);
  EXPECT_EQ(owner->first.get(), leaf);
  EXPECT_EQ(owner->history->getLatest(), newOwner);
  EXPECT_EQ(leaf->history->getLatest(), newLeaf);
  // The next commit records the new versions in the histories they share.
  root.commitAll(String("d"));
  EXPECT_EQ(newLeaf->history->getEntries().getCount(), 2);
  EXPECT_TRUE(newOwner->locked);
  // The new versions stand in the root: committed, they edit into their own next versions.
  Copied* third = static_cast<Copied*>(newLeaf->edit());
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->getName(), Name("root/leaf;3"));
  EXPECT_EQ(find("root/owner")->getName(), Name("root/owner;3"));
}

TEST_F(Clones, ACopyThatCannotBeWrittenGivesNoNextVersion) {
  Copied* a = make("a;1");
  // Longer than a text of the copy's format can be.
  a->label = String(std::string(70000, 'x').c_str());
  root.commitAll(String("c"));
  EXPECT_EQ(a->clone(Name("root/copy;1")), nullptr);
  EXPECT_EQ(a->edit(), nullptr);
  EXPECT_EQ(find("root/a;2"), nullptr);
  EXPECT_EQ(a->history->getLatest(), a);
}

}  // namespace
