// Field paths: one table of walks over one fixture (fields, list indexes, string map keys,
// links, polymorphic items, a base class's field, a plain structure, a router), the members a
// walk leaves, the one-call form, and instance lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/FieldInstance.h"
#include "framework/reflection/InstanceList.h"
#include "framework/reflection/ValueDescriptors.h"
#include "tests/framework/reflection_support.h"
#include "tests/support/test_support.h"

namespace {

// A list and map item: a reflected structure.
struct Item {
  I32 value = 0;
  String label;
  // Registers the structure under a name, without a base class, through a function that adds its
  // fields. Paths can reach only the members added there.
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Item>::get("Item", nullptr, [](Descriptor& d) {
      d.addField("value", VORN_FIELD_PLACE(Item, value));
      d.addField("label", VORN_FIELD_PLACE(Item, label));
    });
  }
};

// A plain structure member.
struct Inner {
  I32 depth = 0;
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Inner>::get("Inner", nullptr,
                                       [](Descriptor& d) { d.addField("depth", VORN_FIELD_PLACE(Inner, depth)); });
  }
};

class Target : public Object {
 public:
  explicit Target(const char* name) : Object(String(name)) {}
  // Links and owning pointers here are typed as Object. This override gives the walk the real
  // class of the object behind them, which is how "owner/level" finds a field that Object does not
  // have.
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Target>::get("Target", &Object::getClassDescriptor,
                                        [](Descriptor& d) { d.addField("level", VORN_FIELD_PLACE(Target, level)); });
  }
  I32 level = 0;
};

// Hands the rest of the path on, and counts.
struct PassOn : Router {
  static int sCalls;
  static std::string sRest;
  bool route(const String& path, FieldInstance& cursor) const override {
    ++sCalls;
    sRest = path.get();
    // Points the cursor at a static value, which is still there after the call and differs from
    // Holder's own routed member, so a test can tell who answered.
    cursor.instance = Instance(&sRouted, DescriptorHelper<I32>::getDescriptor());
    return true;
  }
  static I32 sRouted;
};
int PassOn::sCalls = 0;
std::string PassOn::sRest;
I32 PassOn::sRouted = 0;

class Base : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    // The registered name is "PathBase", not the name of the class.
    return ClassDescriptor<Base>::get("PathBase", &Object::getClassDescriptor,
                                      [](Descriptor& d) { d.addField("baseOnly", VORN_FIELD_PLACE(Base, baseOnly)); });
  }
  I32 baseOnly = 0;
};

class Holder : public Base {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    // Adds only Holder's own members; baseOnly is found through the base class given here.
    return ClassDescriptor<Holder>::get("Holder", &Base::getClassDescriptor, [](Descriptor& d) {
      d.addField("items", VORN_FIELD_PLACE(Holder, items));
      d.addField("table", VORN_FIELD_PLACE(Holder, table));
      d.addField("numbers", VORN_FIELD_PLACE(Holder, numbers));
      d.addField("owner", VORN_FIELD_PLACE(Holder, owner));
      d.addField("none", VORN_FIELD_PLACE(Holder, none));
      d.addField("held", VORN_FIELD_PLACE(Holder, held));
      d.addField("inner", VORN_FIELD_PLACE(Holder, inner));
      // The router is attached to the field itself, so whatever follows "routed" in a path goes to
      // the router instead of to the I32.
      d.addField("routed", VORN_FIELD_PLACE(Holder, routed))->router = new PassOn();
    });
  }

  List<Item> items;
  ListMap<String, Item, LessThan<String>> table;
  // Keyed by a number, to show that a path step looks up string keys only: "numbers/1" fails
  // although the key 1 is present.
  ListMap<I32, I32, LessThan<I32>> numbers;
  Link<Object> owner;
  // Stays unset, for the walk that has to stop at an empty link.
  Link<Object> none;
  UniquePtr<Object> held;
  Inner inner;
  I32 routed = 0;
};

class FieldPathTest : public ::testing::Test {
 protected:
  // heldTarget is a plain pointer for comparing addresses. Ownership passes to holder.held in the
  // body, so the fixture must not delete it.
  FieldPathTest() : target("target"), heldTarget(new Target("held")) {
    for (int i = 0; i < 3; ++i) {
      Item item;
      // Gives the items the values 10, 11 and 12.
      item.value = 10 + i;
      holder.items.pushBackItem(item);
    }
    Item keyed;
    keyed.value = 7;
    holder.table.insertItem(String("k"), keyed);
    holder.numbers.insertItem(1, 2);
    holder.owner = &target;
    holder.held.reset(heldTarget);
    // The counter is static and outlives a single test, so each fixture starts it again at 0.
    PassOn::sCalls = 0;
  }

  Holder holder;
  Target target;
  Target* heldTarget;
};

const Descriptor* i32() { return DescriptorHelper<I32>::getDescriptor(); }

TEST_F(FieldPathTest, Walks) {
  // The table has a single entry, "k", so index 0 is the one the rows below expect.
  const Pair<String, Item>* entry = holder.table.getIterator(0);
  struct Case {
    const char* path;
    bool found;
    const void* data;
    const Descriptor* type;
    // Is 2 for "items/2", where the walk ends on the list item, but -1 for "items/2/value", where
    // another step follows. In rows that are not found, this and the two columns before it are not
    // compared. The rows also show that a slash at the end is accepted after a map entry or a
    // field but not after a list item, and that an empty step at the start or in the middle fails.
    Integer listItemIndex;
  } const cases[] = {
      {"items/2/value", true, &holder.items[2].value, i32(), -1},
      {"items/2", true, &holder.items[2], Item::getClassDescriptor(), 2},
      {"items/2/", false, nullptr, nullptr, 0},
      {"items/x", false, nullptr, nullptr, 0},
      {"items/3", false, nullptr, nullptr, 0},
      {"items/-1", false, nullptr, nullptr, 0},
      {"table/k", true, &entry->value, Item::getClassDescriptor(), -1},
      {"table/k/", true, &entry->value, Item::getClassDescriptor(), -1},
      {"table/k/value", true, &entry->value.value, i32(), -1},
      {"table/missing", false, nullptr, nullptr, 0},
      {"numbers/1", false, nullptr, nullptr, 0},
      {"baseOnly", true, &holder.baseOnly, i32(), -1},
      {"baseOnly/", true, &holder.baseOnly, i32(), -1},
      {"owner/level", true, &target.level, i32(), -1},
      {"owner/name", true, &target.name, DescriptorHelper<Name>::getDescriptor(), -1},
      {"owner", true, &holder.owner, DescriptorHelper<Link<Object>>::getDescriptor(), -1},
      {"none/level", false, nullptr, nullptr, 0},
      {"held/level", true, &heldTarget->level, i32(), -1},
      {"inner/depth", true, &holder.inner.depth, i32(), -1},
      {"items//value", false, nullptr, nullptr, 0},
      {"/items", false, nullptr, nullptr, 0},
      {"absent", false, nullptr, nullptr, 0},
      {"", false, nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Each row begins with a new cursor on the holder, so a failed walk cannot affect the next
    // one.
    FieldInstance cursor(&holder);
    EXPECT_EQ(cursor.moveToField(String(c.path)), c.found);
    if (!c.found) continue;
    EXPECT_EQ(cursor.instance.instance, c.data);
    EXPECT_EQ(cursor.instance.descriptor, c.type);
    EXPECT_EQ(cursor.listItemIndex, c.listItemIndex);
  }
}

TEST_F(FieldPathTest, WhatAWalkLeavesBehind) {
  FieldInstance list(&holder, String("items/2"));
  // After a step into a list item, instance is the item while instanceField still refers to the
  // list that contains it.
  EXPECT_EQ(list.instanceField.instance, &holder.items);
  EXPECT_EQ(list.object, &holder);

  FieldInstance map(&holder, String("table/k"));
  const PairBaseDescriptor* pair =
      static_cast<const PairBaseDescriptor*>(DescriptorHelper<Pair<String, Item>>::getDescriptor());
  // A map step passes through the key and value pair: the pair becomes the parent, and the field
  // is the pair's value member.
  EXPECT_EQ(map.parent, Instance(holder.table.getIterator(0), pair));
  EXPECT_EQ(map.field, pair->field_value);

  // Through a link: the object passed is the target; no field right after the link.
  FieldInstance linked(&holder, String("owner/level"));
  EXPECT_EQ(linked.object, &target);
  EXPECT_EQ(linked.field, Target::getClassDescriptor()->getField("level"));
  EXPECT_EQ(linked.genericParent, Instance(&target, Target::getClassDescriptor()));
  // The last reflected class passed is Target, where level was the final step, so nothing is left
  // over for the validation path.
  EXPECT_EQ(linked.validableField, linked.field);
  EXPECT_EQ(linked.validableInstancePath, "");

  // Inside a plain structure the object stays the last one passed; the validation members
  // follow the last reflected class.
  FieldInstance inner(&holder, String("inner/depth"));
  EXPECT_EQ(inner.object, &holder);
  EXPECT_EQ(inner.parent, Instance(&holder.inner, Inner::getClassDescriptor()));
  EXPECT_EQ(inner.genericParent, Instance(&holder.inner, Inner::getClassDescriptor()));
  EXPECT_EQ(inner.validableField, Inner::getClassDescriptor()->getField("depth"));

  // A missing field of a reflected class: validableField null, the rest of the path kept.
  FieldInstance missing(&holder, String("absent/x/y"));
  EXPECT_EQ(missing.genericParent, Instance(static_cast<Object*>(&holder), Holder::getClassDescriptor()));
  EXPECT_EQ(missing.validableField, nullptr);
  // "absent" itself is used up by the failed lookup; only what follows it is kept.
  EXPECT_EQ(missing.validableInstancePath, "x/y");

  FieldInstance unchanged(&holder);
  // An empty path counts as not found, and the cursor stays where it was with no field set.
  EXPECT_FALSE(unchanged.moveToField(String()));
  EXPECT_EQ(unchanged.instance, Instance(static_cast<Object*>(&holder), Holder::getClassDescriptor()));
  EXPECT_EQ(unchanged.field, nullptr);
}

TEST_F(FieldPathTest, AValidationPathOutlivesTheNextWalk) {
  FieldInstance cursor(&holder);
  ASSERT_TRUE(cursor.moveToField(String("table/k")));
  // The last reflected class passed is Holder, left through its table field, so the key remains as
  // the rest of the path.
  EXPECT_EQ(cursor.validableInstancePath, "k");
  EXPECT_EQ(cursor.validableField, Holder::getClassDescriptor()->getField("table"));
  // A walk that passes no reflected class keeps the members of the one before.
  cursor.set(Instance(&holder.items, DescriptorHelper<List<Item>>::getDescriptor()));
  cursor.instanceField = cursor.instance;
  ASSERT_TRUE(cursor.moveToField(String("0")));
  EXPECT_EQ(cursor.instance.instance, &holder.items[0]);
  EXPECT_EQ(cursor.validableInstancePath, "k");
}

TEST_F(FieldPathTest, ARouterTakesTheRestEvenWhenEmpty) {
  FieldInstance cursor(&holder);
  EXPECT_TRUE(cursor.moveToField(String("routed")));
  EXPECT_EQ(PassOn::sCalls, 1);
  // The path ends at the routed field, yet the router is called all the same, with an empty rest.
  EXPECT_EQ(PassOn::sRest, "");
  EXPECT_EQ(cursor.instance.instance, &PassOn::sRouted);
  EXPECT_EQ(cursor.object, &holder);
  // Restarts the cursor at the holder and walks in one call; the router gets "a/b", without the
  // field's own name or the slash after it.
  EXPECT_TRUE(cursor.set(&holder, String("routed/a/b")));
  EXPECT_EQ(PassOn::sCalls, 2);
  EXPECT_EQ(PassOn::sRest, "a/b");
  const Field* routed = Holder::getClassDescriptor()->getField("routed");
  FieldInstance direct(&holder);
  // Asking the field directly reaches the router too, without a walk from the holder.
  EXPECT_TRUE(routed->getFieldInstance(String(""), direct));
  EXPECT_EQ(PassOn::sCalls, 3);
}

TEST_F(FieldPathTest, AFieldMovesACursorOntoItsMember) {
  const Field* items = Holder::getClassDescriptor()->getField("items");
  FieldInstance cursor(&holder);
  // With no path left, the cursor ends on the member itself and instanceField equals instance.
  EXPECT_TRUE(items->getFieldInstance(String(), cursor));
  EXPECT_EQ(cursor.instance.instance, &holder.items);
  EXPECT_EQ(cursor.instanceField, cursor.instance);
  FieldInstance further(&holder);
  // The field consumes no step for itself: "1/value" is read from the list onwards.
  EXPECT_TRUE(items->getFieldInstance(String("1/value"), further));
  EXPECT_EQ(further.instance.instance, &holder.items[1].value);
}

TEST_F(FieldPathTest, SubInstances) {
  const Instance start(static_cast<Object*>(&holder), Holder::getClassDescriptor());
  EXPECT_EQ(start.getSubInstance(String("items/0/value")), Instance(&holder.items[0].value, i32()));
  const Instance missing = start.getSubInstance(String("nothing"));
  // A failed lookup gives an empty Instance, with neither address nor type, rather than the last
  // place reached.
  EXPECT_EQ(missing.instance, nullptr);
  EXPECT_EQ(missing.descriptor, nullptr);
  // On a polymorphic item, a field name is looked up in the object it refers to.
  const Instance held(&holder.held, DescriptorHelper<UniquePtr<Object>>::getDescriptor());
  EXPECT_EQ(held.getSubInstance(String("level")), Instance(&heldTarget->level, i32()));
}

TEST_F(FieldPathTest, AReusedCursorWalksWithoutAllocating) {
  holder.table.insertItem(String("key"), Item());
  FieldInstance cursor(&holder);
  const String path("items/1/label");
  // Walks once before the count is taken, so that what the cursor has to allocate at first is
  // already there.
  ASSERT_TRUE(cursor.moveToField(path));
  const uint64_t before = VornTest::allocationCount();
  for (int i = 0; i < 100; ++i) {
    // Sets the cursor back to the holder, since the path would otherwise be read from the label
    // where the last walk ended.
    cursor.set(&holder);
    if (!cursor.moveToField(path)) break;
  }
  EXPECT_EQ(VornTest::allocationCount(), before);
  EXPECT_EQ(cursor.instance.instance, &holder.items[1].label);
}

// ---- instance lists ----

TEST(InstanceListTest, EnumeratesAtItsStride) {
  // Room for three items at a stride of 12. An I32 is smaller than that, so the offsets 0, 12 and
  // 24 prove that the stride spaces the items and not the size of their type.
  unsigned char bytes[36] = {};
  const InstanceList list(bytes, 12, 3, i32());
  EXPECT_EQ(list.getCount(), 3);
  StoredEnumerator<Instance> stored;
  list.getEnumerable(stored);
  std::vector<std::ptrdiff_t> offsets;
  Instance item;
  while (stored.getNext(item)) {
    EXPECT_EQ(item.descriptor, i32());
    offsets.push_back(static_cast<unsigned char*>(item.instance) - bytes);
  }
  EXPECT_EQ(offsets, (std::vector<std::ptrdiff_t>{0, 12, 24}));
  const InstanceList empty(bytes, 12, 0, i32());
  // Refills the enumerator used above, which replaces the exhausted enumerable held in it.
  empty.getEnumerable(stored);
  // Cleared first, so that the last check shows getNext leaving its argument alone when there is
  // nothing to give.
  item = Instance();
  EXPECT_FALSE(stored.getNext(item));
  EXPECT_EQ(item, Instance());
}

}  // namespace
