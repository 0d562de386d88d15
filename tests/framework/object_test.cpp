// Object and its container entries: construction, flags, assignment, destruction nulling links
// and entries, the entry ring and its hash of the full path, object hash sets looked up by name,
// placeholder resolution, and notifications travelling up the parents.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/collections/LinkDescriptor.h"
#include "framework/objects/Object.h"
#include "framework/objects/ObjectHistory.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/system/HashSet.h"
#include "platform/base/Command.h"
#include "platform/base/Hashing.h"
#include "tests/framework/hash_set_check.h"
#include "tests/framework/reflection_support.h"
#include "tests/support/test_support.h"

namespace {

using ObjectsInternal::ObjectLink;
using VornTest::isConsistent;
// The set stores the entries themselves, by value, in its list. An entry inserted from a temporary
// must therefore end up hooked into its object's ring at the stored address, and the tests below
// compare ring members with the address of an item in the list.
typedef HashSet<ObjectLink, HashSetTraits<ObjectLink>> ObjectSet;

// The entries of an object's entry ring, in ring order.
std::vector<const ObjectLink*> entriesOf(const Object& object) {
  // The walk starts behind the anchor and stops when it comes back to it, so the anchor itself is
  // not part of the result and an object without entries gives an empty vector.
  std::vector<const ObjectLink*> entries;
  const ObjectLink* anchor = &object.mSelfLink;
  for (const ObjectLink* entry = anchor->getNext(); entry != anchor; entry = entry->getNext()) {
    // Checks the backward pointers along the way, since a ring can look right going forward while
    // its previous links are broken.
    EXPECT_EQ(entry->getNext()->getPrevious(), entry);
    entries.push_back(entry);
    // A damaged ring may never lead back to the anchor. This bound ends the walk, and the
    // comparison in the calling test then fails instead of the test hanging.
    if (entries.size() > 10000) break;
  }
  return entries;
}

// Computes the expected hash straight from the characters, without the terminating zero, so the
// tests do not take their expectation from the entry code they check.
Natural pathHash(const char* fullPath) {
  return Hashing::computeSimpleKeyOver(fullPath, static_cast<int>(std::string(fullPath).size()));
}

// ---- construction and flags ----

TEST(ObjectTest, ANewObject) {
  Object object;
  EXPECT_TRUE(object.getName().isEmpty());
  EXPECT_EQ(object.getParent(), nullptr);
  EXPECT_EQ(object.getRoot(), nullptr);
  EXPECT_TRUE(object.canWrite());
  EXPECT_TRUE(object.canEdit());
  EXPECT_FALSE(object.notificationQuench());
  EXPECT_FALSE(object.isPlaceHolder());
  // The object's own link anchors the ring of back-links and hooks the object itself. An empty
  // ring is an anchor whose neighbours are itself, not null; the same holds for the entry ring,
  // but its anchor gives no object and has hash 0.
  EXPECT_EQ(object.links.hook, &object);
  EXPECT_EQ(object.links.getNext(), &object.links);
  EXPECT_EQ(object.mSelfLink.getNext(), &object.mSelfLink);
  EXPECT_EQ(object.mSelfLink.getPrevious(), &object.mSelfLink);
  EXPECT_EQ(object.mSelfLink.get(), nullptr);
  EXPECT_EQ(object.mSelfLink.getHash(), 0u);
  EXPECT_FALSE(object.transient || object.placeholder || object.notPersistent);
  EXPECT_FALSE(object.locked || object.copyOnWrite || object.versioned);
  EXPECT_EQ(object.notificationQuencherCount.get(), 0);
  EXPECT_EQ(object.edit(), &object);
}

TEST(ObjectTest, ANamedObjectWithoutParentOnlyTakesTheName) {
  Object object(String("x"));
  EXPECT_EQ(object.getName(), Name("x"));
  EXPECT_EQ(object.getRoot(), nullptr);
  // With no root there is nothing to register in, so the name is taken as it stands, path
  // separator and version included.
  EXPECT_EQ(object.setName(Name("a/b;2")), STATUS_SUCCESS);
  EXPECT_EQ(object.getName().toString(), String("a/b;2"));
}

TEST(ObjectTest, TheThreeBitsShareOneByteLeastSignificantFirst) {
  Object object;
  // Reads the byte right behind the history member, where the three bit-fields are expected to
  // begin. A member placed between them, or another order of the bits, breaks this test.
  const unsigned char* bits = reinterpret_cast<const unsigned char*>(&object.history) + sizeof(object.history);
  // The mask keeps the three lowest bits, so whatever else shares the byte does not matter.
  EXPECT_EQ(*bits & 7, 0);
  object.transient = 1;
  EXPECT_EQ(*bits & 7, 1);
  object.placeholder = 1;
  EXPECT_EQ(*bits & 7, 3);
  object.transient = 0;
  object.notPersistent = 1;
  // The bits weigh 1, 2 and 4 in the order transient, placeholder, notPersistent. With transient
  // cleared and the other two set, the value is 2 + 4 = 6.
  EXPECT_EQ(*bits & 7, 6);
}

TEST(ObjectTest, CanWriteIsFalseOnlyWhenVersionedAndLocked) {
  // The rows show that copyOnWrite has no say in writing: versioned and locked together refuse it
  // with the flag on or off, and either one alone allows it.
  struct Case {
    bool versioned, locked, copyOnWrite, canWrite;
  } const cases[] = {
      {false, false, false, true}, {true, false, true, true}, {false, true, true, true},
      {true, true, false, false},  {true, true, true, false},
  };
  for (const Case& c : cases) {
    Object object;
    object.versioned = c.versioned;
    object.locked = c.locked;
    object.copyOnWrite = c.copyOnWrite;
    EXPECT_EQ(object.canWrite(), c.canWrite) << c.versioned << c.locked << c.copyOnWrite;
    EXPECT_TRUE(object.canEdit());  // no history
    // An object that can be written is its own editable version. For the two refused rows edit()
    // must give something other than the object itself, whatever that is.
    EXPECT_EQ(object.edit() == &object, c.canWrite);
  }
}

TEST(ObjectTest, QuenchingFollowsTheCount) {
  Object object;
  // The flag is a count and not a boolean, so nested quenchers can each add and remove one;
  // notifications are quenched while it is above zero.
  object.notificationQuencherCount.increment();
  EXPECT_TRUE(object.notificationQuench());
  object.notificationQuencherCount.decrement();
  EXPECT_FALSE(object.notificationQuench());
}

TEST(ObjectTest, ObjectsOrderByName) {
  const Object a(String("a")), b(String("b")), a2(String("a;2"));
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  // A name without a version sorts before the same name with one. The last check keeps the order
  // strict, as sorted containers need: nothing is less than itself.
  EXPECT_TRUE(a < a2);
  EXPECT_FALSE(a < a);
}

// ---- copying ----

TEST(ObjectTest, AssignmentCopiesStateButNeverTheRings) {
  Object parentObject(String("p"));
  Object source(String("s"));
  source.parent = &parentObject;
  source.placeholder = 1;
  source.notPersistent = 1;
  source.locked = true;
  source.versioned = true;
  source.notificationQuencherCount = 2;
  // The placeholder bit was set before this link is made, which is what the check of toSource
  // further down depends on.
  Link<Object> toSource(&source);
  ObjectLink entryOfSource(&source);

  Object target(String("t"));
  Link<Object> toTarget(&target);
  // Set on the target and not on the source, so the assignment has to clear a bit as well as set
  // others.
  target.transient = 1;
  target = source;
  EXPECT_EQ(target.getName(), Name("s"));
  EXPECT_EQ(target.parent.hook, &parentObject);
  EXPECT_EQ(target.getParent(), &parentObject);
  EXPECT_EQ(target.transient, 0);
  EXPECT_EQ(target.placeholder, 1);
  EXPECT_EQ(target.notPersistent, 1);
  EXPECT_TRUE(target.locked && target.versioned && !target.copyOnWrite);
  EXPECT_EQ(target.notificationQuencherCount.get(), 2);
  // Each keeps its own back-links and entries; the parent gained one link.
  EXPECT_EQ(toSource.hook, &source);  // a placeholder: the cached pointer stays null
  EXPECT_EQ(source.links.getNext(), &toSource);
  // Links that pointed to the target before the assignment still point to it. Had the ring anchor
  // been copied with the rest, they would be lost or mixed with the source's links.
  EXPECT_EQ(toTarget.get(), &target);
  EXPECT_EQ(target.links.getNext(), &toTarget);
  EXPECT_TRUE(entriesOf(target).empty());
  EXPECT_EQ(entriesOf(source), (std::vector<const ObjectLink*>{&entryOfSource}));
  // The copied parent is a link of its own and hooks into the parent's ring at the back, behind
  // the source's.
  EXPECT_EQ(parentObject.links.getBack(), &target.parent);
}

TEST(ObjectTest, ACopyStartsWithoutBackLinks) {
  Object source(String("s"));
  Link<Object> toSource(&source);
  ObjectLink entry(&source);
  // The copy constructor must set up fresh anchors. An anchor copied member by member would hook
  // the source and have neighbours in the source's ring, which do not point back to the copy.
  const Object copy(source);
  EXPECT_EQ(copy.getName(), Name("s"));
  EXPECT_EQ(copy.links.hook, &copy);
  EXPECT_EQ(copy.links.getNext(), &copy.links);
  EXPECT_TRUE(entriesOf(copy).empty());
  EXPECT_EQ(source.links.getNext(), &toSource);
}

// ---- destruction ----

TEST(ObjectTest, DestructionNullsLinksAndEntriesAndLeavesItsParent) {
  Object parentObject;
  // On the heap so that it can die at a chosen point, while the links and entries declared after
  // it live on.
  auto object = std::make_unique<Object>(String("o"));
  object->parent = &parentObject;
  Link<Object> a(object.get());
  ObjectLink first(object.get());
  ObjectLink second(object.get());
  object.reset();
  EXPECT_EQ(a.hook, nullptr);
  EXPECT_EQ(a.get(), nullptr);
  EXPECT_EQ(first.get(), nullptr);
  EXPECT_EQ(second.get(), nullptr);
  // The orphaned entries keep their hash and stay safe to destroy and reuse.
  EXPECT_EQ(first.getHash(), pathHash("o"));
  // The dying object's parent link has unhooked itself, so the parent's ring is back to the bare
  // anchor.
  EXPECT_TRUE(parentObject.links.getNext() == &parentObject.links);
  Object other(String("z"));
  // The temporary joins the ring of the new object too, but leaves it at the end of this
  // statement, so a single entry remains.
  first = ObjectLink(&other);
  EXPECT_EQ(entriesOf(other), (std::vector<const ObjectLink*>{&first}));
}

// ---- entries ----

TEST(ObjectLinkTest, AnEntryJoinsTheRingBeforeTheAnchorAndHashesTheFullPath) {
  // The key hash leaves the version out: every version of an object falls into one bucket.
  struct Case {
    const char* name;
    const char* fullPath;
    const char* hashed;
  } const cases[] = {{"root/a", "root/a", "root/a"},
                     {"/root/a", "root/a", "root/a"},
                     {"10.1.2.3:8080/root/a", "root/a", "root/a"},
                     {"root/a;3", "root/a;3", "root/a"},
                     {"", "", ""}};
  // Two things are dropped on the way to the hash: a leading slash or owner part when the full
  // path is formed, and the version when the key is hashed. So "root/a;3" keeps ";3" in its full
  // path but is hashed as "root/a".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Object object(String(c.name));
    ASSERT_EQ(object.getName().getObjectFullPath(), String(c.fullPath));
    ObjectLink first(&object);
    const ObjectLink copy(first);
    ObjectLink assigned;
    assigned = first;
    EXPECT_EQ(first.getHash(), pathHash(c.hashed));
    EXPECT_EQ(copy.getHash(), pathHash(c.hashed));
    // Construction, copy and assignment each join right before the anchor, so the ring order is
    // the order in which the three were hooked.
    EXPECT_EQ(entriesOf(object), (std::vector<const ObjectLink*>{&first, &copy, &assigned}));
    EXPECT_EQ(assigned.get(), &object);
  }
}

TEST(ObjectLinkTest, AnEntryMatchesTheFullPathOfItsObjectsName) {
  // Whatever form the name has, the key made of its full path finds it, and another path does not.
  const char* const names[] = {"a",         "root/a/b",     "///root/a",  "root/a;12", "10.1.2.3:8080/root/a",
                               ":8080/x/y", "localhost:1", "h:123456/a", "a:b/c",     ""};
  for (const char* text : names) {
    SCOPED_TRACE(text);
    // The braces matter: with parentheses this line would declare a function taking a String
    // parameter named text, not an object.
    Object object{String(text)};
    const ObjectLink entry(&object);
    const String fullPath = object.getName().getObjectFullPath();
    EXPECT_TRUE(entry.matches(Name(fullPath)));
    String other(fullPath);
    // One more character gives a path that differs from the object's in each case, even for the
    // empty name, where the key becomes "z".
    other.append("z");
    EXPECT_FALSE(entry.matches(Name(other)));
    EXPECT_TRUE(entry.matches(object.getName()));
  }
}

TEST(ObjectLinkTest, AKeyWithoutVersionMatchesEveryVersionAndAVersionOnlyItself) {
  Object versioned(String("root/a;2")), plain(String("root/a"));
  const ObjectLink toVersion(&versioned), toPlain(&plain);
  struct Case {
    const char* key;
    bool version, plainOne;
  } const cases[] = {{"root/a", true, true},    {"root/a;2", true, false}, {"root/a;3", false, false},
                     {"/root/a;2", true, false}, {"root/ab", false, false}, {"root", false, false}};
  // Matching is not symmetric in the version. The key "root/a" accepts the object "root/a;2", but
  // the key "root/a;2" refuses the object "root/a". A shared prefix is not enough, as "root/ab"
  // and "root" show.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(toVersion.matches(Name(c.key)), c.version);
    EXPECT_EQ(toPlain.matches(Name(c.key)), c.plainOne);
  }
  // The hashes have to agree although the names differ. Otherwise a search for "root/a" would look
  // in another bucket than the one holding "root/a;2" and never get to compare them.
  EXPECT_EQ(toVersion.getHash(), toPlain.getHash());
  EXPECT_EQ(ObjectsInternal::keyHash(Name("root/a;7")), toPlain.getHash());
}

TEST(ObjectLinkTest, EntriesWithoutObject) {
  ObjectLink none;
  EXPECT_EQ(none.getHash(), 0u);
  // An entry that belongs to no ring has null neighbours, unlike an anchor, which points to
  // itself.
  EXPECT_EQ(none.getPrevious(), nullptr);
  EXPECT_FALSE(static_cast<bool>(none));
  EXPECT_TRUE(none.getName().isEmpty());
  EXPECT_FALSE(none.isPlaceHolder());
  ObjectLink fromNull(nullptr);
  EXPECT_EQ(fromNull.getNext(), nullptr);

  Object object(String("x"));
  ObjectLink entry(&object);
  // Assigning an empty entry must also take this one out of its old ring. If it stayed, the object
  // would keep pointing to an entry that no longer refers to it.
  entry = none;
  EXPECT_EQ(entry.get(), nullptr);
  EXPECT_EQ(entry.getHash(), 0u);
  EXPECT_EQ(entry.getNext(), nullptr);
  EXPECT_TRUE(entriesOf(object).empty());
}

TEST(ObjectLinkTest, AssigningTheSameObjectKeepsTheRingPlace) {
  Object object(String("x"));
  ObjectLink a(&object);
  ObjectLink b(&object);
  // Both already refer to the same object, so no hooking takes place. Unhooking and joining again
  // would move the entry to the back and give the order b, a.
  a = b;
  EXPECT_EQ(entriesOf(object), (std::vector<const ObjectLink*>{&a, &b}));
}

TEST(ObjectLinkTest, EqualityIsByName) {
  Object one(String("n")), same(String("n")), other(String("m")), unnamed;
  const ObjectLink toOne(&one), toSame(&same), toOther(&other), toUnnamed(&unnamed), none, none2;
  EXPECT_TRUE(toOne == toSame);
  EXPECT_FALSE(toOne == toOther);
  EXPECT_TRUE(none == none2);
  // An entry without an object also reports an empty name, yet it does not equal an entry of an
  // unnamed object. Names are compared when both have an object; an entry without one equals
  // another without one.
  EXPECT_FALSE(none == toUnnamed);
  EXPECT_FALSE(toUnnamed == none);
}

TEST(ObjectLinkTest, LookupByStringComparesFullPathsOrNamesWithAnOwner) {
  Object local(String("root/a"));
  Object owned(String("10.0.0.1:8080/root/b"));
  ObjectSet set;
  set.insertItem(ObjectLink(&local));
  set.insertItem(ObjectLink(&owned));
  struct Case {
    const char* key;
    const Object* found;
  } const cases[] = {
      {"root/a", &local},
      {"/root/a", &local},
      {"root/b", &owned},                  // no owner part: the full paths decide
      {"10.0.0.1:8080/root/b", &owned},    // owner part: the names decide
      {"10.0.0.2:8080/root/b", nullptr},
      {"10.0.0.1:8080/root/a", nullptr},
      {"root/c", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const Integer index = set.indexOf(String(c.key));
    EXPECT_EQ(index < 0 ? nullptr : set.list[index].get(), c.found);
    EXPECT_EQ(set.indexOf(Name(c.key)), index);
  }
}

TEST(ObjectLinkTest, InsertingAnEqualEntryRePointsThePresentOne) {
  Object first(String("root/a"));
  Object second(String("root/a"));
  ObjectSet set;
  // The returned pointer is the address of the stored entry. It can still be used after the second
  // insertion because that one adds no item.
  ObjectLink* present = set.insertItem(ObjectLink(&first));
  ObjectLink* again = set.insertItem(ObjectLink(&second));
  EXPECT_EQ(again, present);
  EXPECT_EQ(set.getCount(), 1);
  // The equal entry is overwritten and not skipped, so the set now refers to the second object,
  // and the stored entry has changed from the first object's ring to the second's.
  EXPECT_EQ(present->get(), &second);
  EXPECT_TRUE(entriesOf(first).empty());
  EXPECT_EQ(entriesOf(second), (std::vector<const ObjectLink*>{present}));
}

TEST(ObjectLinkTest, SwapRemovalReHooksTheMovedEntry) {
  std::vector<std::unique_ptr<Object>> objects;
  ObjectSet set;
  for (int i = 0; i < 6; ++i) {
    objects.push_back(std::make_unique<Object>(String(("root/o" + std::to_string(i)).c_str())));
    set.insertItem(ObjectLink(objects.back().get()));
  }
  // Removal fills the gap with the last item: of six entries the one at 5 moves to 1. The moved
  // entry has a new address, so the ring of its object must now hold that address and not the
  // vacated one.
  set.removeItem(&set.list[1]);
  EXPECT_EQ(set.list[1].get(), objects[5].get());
  EXPECT_EQ(entriesOf(*objects[5]), (std::vector<const ObjectLink*>{&set.list[1]}));
  EXPECT_TRUE(entriesOf(*objects[1]).empty());
  EXPECT_EQ(set.indexOf(String("root/o5")), 1);
  EXPECT_EQ(set.indexOf(String("root/o1")), -1);
  EXPECT_TRUE(isConsistent(set));
  // The five remaining objects must each have exactly one entry; a leftover from the move would
  // show as a second one.
  for (int i = 0; i < 6; ++i) {
    if (i == 1) continue;
    EXPECT_EQ(entriesOf(*objects[static_cast<size_t>(i)]).size(), 1u) << i;
  }
}

TEST(ObjectLinkTest, EntriesOutlivingTheirObjectsCanStillBeRemoved) {
  // Entries whose objects are gone differ only by their hash codes; moving one over another
  // must carry the hash code along, or the bucket patch of the removal goes astray.
  ObjectSet set;
  Object kept(String("root/kept"));
  set.insertItem(ObjectLink(&kept));
  std::vector<std::unique_ptr<Object>> objects;
  for (int i = 0; i < 5; ++i) {
    objects.push_back(std::make_unique<Object>(String(("root/gone" + std::to_string(i)).c_str())));
    set.insertItem(ObjectLink(objects.back().get()));
  }
  // Taken while the object still lives, because afterwards there is no name from which the hash
  // could be computed again.
  const Natural lastHash = set.list[5].getHash();
  objects.clear();
  // The entry at 0 is left out: its object was made outside the vector and is still alive.
  for (int i = 1; i < 6; ++i) ASSERT_EQ(set.list[i].get(), nullptr);

  set.removeItem(&set.list[1]);  // the orphan at 5 moves to 1
  EXPECT_EQ(set.list[1].getHash(), lastHash);
  EXPECT_TRUE(isConsistent(set));
  // Removes at index 1 again and again so that the live entry at 0 stays in place. Five entries
  // are left when the loop starts, so it runs four times and checks the buckets after each step.
  while (set.getCount() > 1) {
    set.removeItem(&set.list[1]);
    ASSERT_TRUE(isConsistent(set));
  }
  EXPECT_EQ(set.list[0].get(), &kept);
  EXPECT_EQ(set.indexOf(String("root/kept")), 0);
}

TEST(ObjectLinkTest, RegisteringEntriesKeepsTheirOrderBeforeTheAnchor) {
  Object object(String("x"));
  Object elsewhere(String("y"));
  ObjectLink a;
  ObjectLink b(&elsewhere);
  // A recognisable value that is not the result of hashing, so the check below notices if
  // registering recomputes the hash.
  b.hashCode = 77;
  object.registerObjectLink(&a);
  // Registering changes ring membership and nothing else: the entry leaves the ring it was in and
  // joins this one, while the object it refers to stays the same.
  object.registerObjectLink(&b);
  EXPECT_EQ(entriesOf(object), (std::vector<const ObjectLink*>{&a, &b}));
  EXPECT_TRUE(entriesOf(elsewhere).empty());
  // The entry's own object and hash stay as they were.
  EXPECT_EQ(b.get(), &elsewhere);
  EXPECT_EQ(b.getHash(), 77u);
  EXPECT_EQ(a.get(), nullptr);
}

// ---- placeholders ----

TEST(ObjectTest, ResolveGivesThePlaceholdersLinksAndEntriesToTheRealObject) {
  Object stand(String("root/a"));
  // Marked before the links are made, so they are links to a placeholder from the start and give
  // no object until it is resolved.
  stand.placeholder = 1;
  Link<Object> one(&stand);
  Link<Object> two(&stand);
  ObjectLink before(&stand);
  ObjectLink entry(&stand);
  ObjectLink after(&stand);

  Object real(String("root/a;1"));
  Link<Object> existing(&real);
  // The placeholder's ring reads before, entry, after. The middle entry is passed on purpose,
  // because with the first or the last one a wrong starting point for the move could go unnoticed.
  EXPECT_EQ(real.resolve(entry), STATUS_SUCCESS);

  EXPECT_EQ(one.get(), &real);
  EXPECT_EQ(two.get(), &real);
  // The links the real object already had stay in front; those of the placeholder are added behind
  // them in their old order.
  EXPECT_EQ(real.links.getNext(), &existing);
  EXPECT_EQ(real.links.getBack(), &two);
  // Ring order after the given entry, the given entry last.
  EXPECT_EQ(entriesOf(real), (std::vector<const ObjectLink*>{&after, &before, &entry}));
  for (const ObjectLink* e : {&before, &entry, &after}) {
    EXPECT_EQ(e->get(), &real);
    EXPECT_EQ(e->getHash(), pathHash("root/a"));  // the key hash of "root/a;1"
  }
  EXPECT_EQ(stand.links.getNext(), &stand.links);
  EXPECT_TRUE(entriesOf(stand).empty());
  EXPECT_EQ(stand.getName(), Name("root/a"));
}

TEST(ObjectTest, ResolveOfAnEntryWithoutPlaceholderChangesNothing) {
  Object object(String("a"));
  Object real(String("b"));
  ObjectLink entry(&object);
  Link<Object> link(&object);
  // The entry's object is not a placeholder, so there is nothing to hand over and the call still
  // counts as a success. An entry with no object at all is treated the same way.
  EXPECT_EQ(real.resolve(entry), STATUS_SUCCESS);
  EXPECT_EQ(real.resolve(ObjectLink()), STATUS_SUCCESS);
  EXPECT_EQ(entry.get(), &object);
  EXPECT_EQ(link.get(), &object);
}

// ---- typed views ----

TEST(ObjectTest, TypedViewsGoByTheNamesOfTheSuperclassChain) {
  Descriptor* described = new Descriptor("ViewedType", Object::getClassDescriptor());
  const Object plain;
  EXPECT_EQ(described->getAs<Descriptor>(), described);
  // A descriptor is itself an Object, so the view as its superclass gives the same pointer. The
  // reverse view of a plain object gives null.
  EXPECT_EQ(described->getAs<Object>(), described);
  EXPECT_EQ(plain.getAs<Descriptor>(), nullptr);
  EXPECT_EQ(plain.getAs<Object>(), &plain);
  EXPECT_EQ(plain.getAsObject(nullptr), nullptr);

  // A second descriptor named "Descriptor" is the same type for the test.
  const VornTest::KeptEntry kept("Descriptor");
  const Descriptor& twin = *new Descriptor(String("Descriptor"), Object::getClassDescriptor());
  // The twin is a different descriptor object with the same name. Comparing descriptor addresses
  // would make the two checks after this one fail.
  EXPECT_EQ(plain.getAsObject(&twin), nullptr);
  EXPECT_EQ(described->getAsObject(&twin), described);
  EXPECT_EQ(described->editAsObject(&twin), described);
}

TEST(ObjectTest, EditAsGivesWhatEditGives) {
  Object writable;
  EXPECT_EQ(writable.editAs<Object>(), &writable);
  Object frozen;
  frozen.versioned = true;
  frozen.locked = true;
  frozen.copyOnWrite = true;
  EXPECT_EQ(frozen.editAs<Object>(), frozen.edit());
  // The requested type is checked too: whatever edit() gives for a plain object, it is no
  // Descriptor.
  EXPECT_EQ(frozen.editAs<Descriptor>(), nullptr);
}

// ---- children ----

struct Made : Object {
  Made() = default;
  // Inside the initialisers the parentheses see the parameters, not the members of the same name,
  // so the string is moved from the argument.
  Made(int first, std::string second) : first(first), second(std::move(second)) {}
  int first = 0;
  std::string second;
};

TEST(ObjectTest, ChildrenMadeFromADescriptorHaveThisObjectAsParent) {
  Object parentObject;
  const Object* child = parentObject.createChildObject(Name("c"), Object::getClassDescriptor());
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->getParent(), &parentObject);
  EXPECT_EQ(child->getName(), Name("c"));
  EXPECT_EQ(child->getDescriptor(), Object::getClassDescriptor());
  // The parent link does not own the child, so the test deletes it. This happens before the parent
  // goes out of scope, and the child then leaves the parent's ring by itself.
  delete child;
}

TEST(ObjectTest, ADescriptorThatMakesNoObjectGivesNoChild) {
  Object parentObject;
  // Makes nothing.
  const Descriptor barren(String("Barren"));
  EXPECT_EQ(parentObject.createChildObject(Name("c"), &barren), nullptr);
  EXPECT_EQ(parentObject.createChildObject(Name("c"), nullptr), nullptr);
  // Makes a String: freed again (the leak check of the sanitizer build sees it otherwise).
  EXPECT_EQ(parentObject.createChildObject(Name("c"), DescriptorHelper<String>::getDescriptor()), nullptr);
  // None of the three failed attempts may leave a link behind in the parent's ring.
  EXPECT_EQ(parentObject.links.getNext(), &parentObject.links);
}

TEST(ObjectTest, TheTemplateFormPassesItsArgumentsToTheConstructor) {
  Object parentObject;
  std::unique_ptr<Made> child(parentObject.createChildObject<Made>(Name("m"), 7, std::string("seven")));
  EXPECT_EQ(child->first, 7);
  EXPECT_EQ(child->second, "seven");
  EXPECT_EQ(child->getParent(), &parentObject);
  EXPECT_EQ(child->getName(), Name("m"));
}

// ---- properties ----

class Settable : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    // Describes the class as a subclass of Object and fills in its fields. The three fields cover
    // a plain value, a value with a custom setter and a link.
    return ClassDescriptor<Settable>::get("ObjectTest::Settable", &Object::getClassDescriptor, [](Descriptor& d) {
      // The callback is attached only if addField gives a field, since it may give null.
      if (Field* field = d.addField("count", VORN_FIELD_PLACE(Settable, count))) field->changedCallback = &changed;
      if (Field* field = d.addField("limit", VORN_FIELD_PLACE(Settable, limit))) {
        field->setCustomSetter<I32, Settable>(&Settable::setLimit);
        field->changedCallback = &changed;
      }
      d.addField("target", VORN_FIELD_PLACE(Settable, target));
    });
  }

  // Stores ten times the value so that a write through the setter can be told from a direct one:
  // "4" must end as 40. Negative values are refused before anything is stored, but the call is
  // still counted.
  Status setLimit(const I32& value) {
    ++setterCalls;
    if (value < 0) return STATUS_FAILURE;
    limit = value * 10;
    return STATUS_SUCCESS;
  }
  static void changed(const Instance& owner, const Field& field) {
    // The cast is unchecked, so this callback may be attached to fields of Settable and of nothing
    // else.
    static_cast<Settable*>(owner.instance)->changes.push_back(field.getName().get());
  }

  I32 count = 0;
  I32 limit = 0;
  Link<Object> target;
  int setterCalls = 0;
  std::vector<std::string> changes;
};

TEST(ObjectTest, SetPropertyTakesTheFieldsSetterOrItsType) {
  struct Case {
    const char* field;
    const char* value;
    Integer status;
    // Tells whether the failure is logged. A field that was found but refused its value is
    // reported; a missing or empty field name fails without a log entry. In either case no change
    // is noted.
    bool reported;
    I32 count, limit;
    int setterCalls;
    std::vector<std::string> changes;
  } const cases[] = {
      {"count", "42", STATUS_SUCCESS, false, 42, 0, 0, {"count"}},
      {"limit", "4", STATUS_SUCCESS, false, 0, 40, 1, {"limit"}},
      {"limit", "-4", STATUS_FAILURE, true, 0, 0, 1, {}},
      {"target", "somewhere", STATUS_FAILURE, true, 0, 0, 0, {}},  // a link takes no text
      {"missing", "1", STATUS_FAILURE, false, 0, 0, 0, {}},
      {"", "1", STATUS_FAILURE, false, 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + "=" + c.value);
    VornTest::LogCapture log;
    Settable object;
    EXPECT_EQ(object.setProperty(String(c.field), String(c.value)), Status(c.status));
    EXPECT_EQ(object.count, c.count);
    EXPECT_EQ(object.limit, c.limit);
    EXPECT_EQ(object.setterCalls, c.setterCalls);
    EXPECT_EQ(object.changes, c.changes);
    EXPECT_EQ(log.contains("field->set(instance, value)"), c.reported);
    if (c.reported) {
      EXPECT_TRUE(log.contains("Status Object::setProperty(const String &, const String &)"));
      EXPECT_TRUE(log.contains("Common/Framework/Object"));
      EXPECT_TRUE(log.contains("237"));
    } else {
      EXPECT_TRUE(log.texts().empty());
    }
  }
}

TEST(ObjectTest, SetPropertyFindsInheritedFields) {
  Settable object;
  // Neither field is declared by Settable; both are found by going on to the descriptor of the
  // superclass.
  EXPECT_EQ(object.setProperty(String("name"), String("plant/valve")), STATUS_SUCCESS);
  EXPECT_EQ(object.getName(), Name("plant/valve"));
  EXPECT_EQ(object.setProperty(String("versioned"), String("true")), STATUS_SUCCESS);
  EXPECT_TRUE(object.versioned);
}

// ---- save and debug ----

class SaveRecorder {
 public:
  // Copies the words out, because the list belongs to the caller, and gives back the status the
  // test has chosen, so that the test can see whether save() passes it on.
  Status record(const List<String>& words, String& answer) {
    std::vector<std::string> call;
    for (Integer i = 0; i < words.getCount(); ++i) call.emplace_back(words[i].get());
    calls.push_back(call);
    answer.append("saved");
    return answer_;
  }
  std::vector<std::vector<std::string>> calls;
  Status answer_ = STATUS_SUCCESS;
};

TEST(ObjectTest, SaveRunsTheSaveCommandWithTheFullNameAsOneWord) {
  SaveRecorder recorder;
  Command save;
  ASSERT_EQ(save.set(String("save"), &recorder, &SaveRecorder::record), STATUS_SUCCESS);
  // The name holds a space on purpose: were the command line split at blanks, the recorder would
  // see three words and not two.
  Object object(String("10.0.0.1:8080/plant/main valve"));
  EXPECT_EQ(object.save(), STATUS_SUCCESS);
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0], (std::vector<std::string>{"save", "10.0.0.1:8080/plant/main valve"}));
  recorder.answer_ = STATUS_FAILURE;
  EXPECT_EQ(object.save(), STATUS_FAILURE);
  EXPECT_EQ(recorder.calls.size(), 2u);
}

TEST(ObjectTest, SaveWithoutASaveCommandFails) {
  // Depends on no command named "save" being registered at this point; the one used above is a
  // local of its own test.
  Object object(String("x"));
  EXPECT_EQ(object.save(), STATUS_FAILURE);
}

TEST(ObjectTest, DebugLogsTheClassAndTheNameAtLevelOne) {
  Log::setDeveloperLogEnabled(true);
  VornTest::LogCapture log;
  Object object(String("plant/pump"));
  object.debug();
  Log::setDeveloperLogEnabled(false);
  // The second call comes after the developer log is switched off, so the expected count is one
  // and not two.
  object.debug();
  EXPECT_EQ(log.count("Object=plant/pump"), 1u);
}

// ---- versions and histories ----

TEST(ObjectTest, WithAHistoryOnlyTheLatestFrozenCopyOnWriteVersionCanBeEdited) {
  struct Case {
    bool versioned, locked, copyOnWrite, latest, canEdit;
  } const cases[] = {
      {true, true, true, true, true},    {true, true, true, false, false}, {false, true, true, true, false},
      {true, false, true, true, false},  {true, true, false, true, false}, {false, false, false, true, false},
  };
  // With a history all four conditions are needed, and each of the rows two to five breaks exactly
  // one of them. The last row shows that even an unversioned, unlocked object, which could be
  // edited without a history, cannot be edited with one.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.versioned << c.locked << c.copyOnWrite << c.latest);
    Object object;
    Object other;
    ObjectHistory history(c.latest ? &object : &other);
    object.history = &history;
    object.versioned = c.versioned;
    object.locked = c.locked;
    object.copyOnWrite = c.copyOnWrite;
    EXPECT_EQ(object.canEdit(), c.canEdit);
  }
}

TEST(ObjectTest, AssignmentKeepsTheDestinationsBackLinksAndJoinsTheSourcesParent) {
  Object sourceParent(String("sp")), targetParent(String("tp"));
  Object source(String("s")), target(String("t"));
  source.parent = &sourceParent;
  target.parent = &targetParent;
  Link<Object> toTarget(&target);
  Link<Object> toSource(&source);
  target = source;
  EXPECT_EQ(toTarget.get(), &target);
  EXPECT_EQ(toSource.get(), &source);
  EXPECT_EQ(target.getParent(), &sourceParent);
  EXPECT_EQ(sourceParent.links.getNext(), &source.parent);
  EXPECT_EQ(sourceParent.links.getBack(), &target.parent);
  // Taking over the source's parent also means leaving the old one, whose ring is empty
  // afterwards.
  EXPECT_EQ(targetParent.links.getNext(), &targetParent.links);
}

// ---- notifications ----

struct Listener : Object {
  Status onNotify(Object* source) override {
    sources.push_back(source);
    // The base version is called first, so the notification reaches the parents even when this
    // listener is set to answer with a failure. Its own answer wins over theirs if it is not a
    // success.
    const Status passed = Object::onNotify(source);
    return answer != STATUS_SUCCESS ? Status(answer) : passed;
  }
  std::vector<Object*> sources;
  Integer answer = STATUS_SUCCESS;
};

TEST(ObjectTest, NotificationsTravelUpThroughTheParents) {
  Object lonely;
  EXPECT_EQ(lonely.onNotify(&lonely), STATUS_SUCCESS);

  Listener top;
  Listener middle;
  Object leaf;
  middle.parent = &top;
  leaf.parent = &middle;
  EXPECT_EQ(leaf.onNotify(&leaf), STATUS_SUCCESS);
  // Both levels receive the leaf as the source; the object in between passes the original on and
  // does not put itself in its place.
  EXPECT_EQ(middle.sources, (std::vector<Object*>{&leaf}));
  EXPECT_EQ(top.sources, (std::vector<Object*>{&leaf}));
}

TEST(ObjectTest, AFailingParentIsReportedAndPassedOn) {
  VornTest::LogCapture log;
  Listener top;
  top.answer = STATUS_FAILURE;
  Object leaf;
  leaf.parent = &top;
  // The parent's failure comes back through the child's call, and the log names the failed
  // expression and the function it failed in.
  EXPECT_EQ(leaf.onNotify(&leaf), STATUS_FAILURE);
  EXPECT_TRUE(log.contains("item->onNotify(source)"));
  EXPECT_TRUE(log.contains("Status Object::onNotify(Object *)"));
  EXPECT_TRUE(log.contains("Common/Framework/Object"));
}

TEST(ObjectTest, APlaceholderParentCountsAsNoParent) {
  Listener stand;
  stand.placeholder = 1;
  Object leaf;
  // The link is hooked to the placeholder but gives no object, so the notification ends at the
  // leaf and counts as a success, as for an object without a parent.
  leaf.parent = &stand;
  EXPECT_EQ(leaf.getParent(), nullptr);
  EXPECT_EQ(leaf.getRoot(), nullptr);
  EXPECT_EQ(leaf.onNotify(&leaf), STATUS_SUCCESS);
  EXPECT_TRUE(stand.sources.empty());
}

}  // namespace
