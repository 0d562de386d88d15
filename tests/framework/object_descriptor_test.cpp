// The class descriptor "Object": built once, registered, without superclass; its fields with
// their types, flags and member places; the name set through setName; the superclass of every
// descriptor's class descriptor; objects created and copied through it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/objects/ObjectHistory.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/GenericDescriptor.h"
#include "tests/framework/reflection_support.h"
#include "tests/support/fresh_process.h"

namespace {

// Reads the field map by index, so the names come back in the map's own order, and only the fields
// the descriptor itself declares are listed. Inherited ones are left out, which the superclass
// test relies on when it joins two of these lists.
std::vector<std::string> ownFieldNames(const Descriptor* descriptor) {
  std::vector<std::string> names;
  const Descriptor::FieldMap& fields = descriptor->getFields();
  for (Integer i = 0; i < fields.getCount(); ++i) names.emplace_back(fields.getValueAt(i).getName().get());
  return names;
}

TEST(ObjectDescriptorTest, IsBuiltOnceAndRegisteredWithoutSuperclass) {
  const Descriptor* objectClass = Object::getClassDescriptor();
  ASSERT_NE(objectClass, nullptr);
  // A second call has to give the same pointer. Identity matters because the tests here compare
  // descriptors by address, not by name.
  EXPECT_EQ(Object::getClassDescriptor(), objectClass);
  EXPECT_EQ(Descriptors::get("Object"), objectClass);
  EXPECT_EQ(objectClass->getClassName(), "Object");
  EXPECT_EQ(objectClass->getSuperclass(), nullptr);
  EXPECT_TRUE(objectClass->isGenericDescriptor());
  // A structure through its fields only.
  EXPECT_FALSE(objectClass->structureType);
  EXPECT_TRUE(objectClass->getHaveFields());

  const Object object;
  EXPECT_EQ(object.getDescriptor(), objectClass);
  // An instance made from a plain pointer finds the descriptor by itself, and a pointer to a const
  // object is enough for that.
  EXPECT_EQ(Instance(&object).descriptor, objectClass);
}

TEST(ObjectDescriptorTest, FieldsCarryTheirTypesFlagsAndMemberPlaces) {
  // One expected field per row. The pointer to member lets a single loop drive the three boolean
  // flags directly, without going through the field under test; rows with null there get only the
  // type and flag checks.
  struct Row {
    const char* name;
    const char* type;
    bool expendable;
    bool clonable;
    bool setter;
    bool Object::*flag;  // null for the name and the links
  };
  // In the descriptor's (name) order.
  const Row rows[] = {
      {"copyOnWrite", "Boolean", true, false, false, &Object::copyOnWrite},
      {"history", "Link<ObjectHistory>", true, true, false, nullptr},
      {"locked", "Boolean", true, false, false, &Object::locked},
      {"name", "Name", true, true, true, nullptr},
      {"parent", "Link<Object>", false, true, false, nullptr},
      {"versioned", "Boolean", true, false, false, &Object::versioned},
  };
  const Descriptor* objectClass = Object::getClassDescriptor();
  std::vector<std::string> expectedNames;
  for (const Row& row : rows) expectedNames.emplace_back(row.name);
  // Comparing whole vectors checks names, order and count together, so a field added to the class
  // without a row here fails at this point, although the loop below would never look at it.
  EXPECT_EQ(ownFieldNames(objectClass), expectedNames);

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Field* field = objectClass->getField(row.name);
    ASSERT_NE(field, nullptr);
    ASSERT_NE(field->getType(), nullptr);
    EXPECT_EQ(field->getType()->getClassName(), row.type);
    EXPECT_EQ(field->getParent(), objectClass);
    EXPECT_EQ(field->expendable != 0, row.expendable);
    EXPECT_EQ(field->clonable != 0, row.clonable);
    EXPECT_EQ(field->getSetCallback() != nullptr, row.setter);
    // The name and the links have no boolean to toggle; their reading and writing is covered by
    // the two tests that follow.
    if (row.flag == nullptr) continue;
    // The field reads and writes its own flag and no other.
    Object object;
    // Written straight to the member, so the read below proves the field's place and not merely
    // that get and set agree with each other.
    object.*row.flag = true;
    for (const Row& other : rows) {
      if (other.flag == nullptr) continue;
      // Starts as the opposite of the expected answer, so a get that reports success without
      // writing anything is caught. With "locked" as the row, reading "locked" starts at false and
      // must turn true, while reading "versioned" starts at true and must turn false.
      bool read = !(other.flag == row.flag);
      EXPECT_EQ(objectClass->getField(other.name)->get(Instance(&object), read), STATUS_SUCCESS);
      EXPECT_EQ(read, other.flag == row.flag) << other.name;
    }
    // The opposite direction: written through the field and read back from the member itself.
    EXPECT_EQ(field->set(Instance(&object), false), STATUS_SUCCESS);
    EXPECT_FALSE(object.*row.flag);
  }
}

TEST(ObjectDescriptorTest, TheLinkFieldsReachTheirMembers) {
  const Descriptor* objectClass = Object::getClassDescriptor();
  // The two targets are declared before the object that links to them, so they are destroyed after
  // it and its links never outlive what they point to.
  Object parentObject;
  ObjectHistory history;
  Object object;
  const Field* parentField = objectClass->getField("parent");
  const Field* historyField = objectClass->getField("history");
  ASSERT_NE(parentField, nullptr);
  ASSERT_NE(historyField, nullptr);
  // The value passed is the object itself, yet the field ends up linking to it: the address
  // comparison that follows would fail if a copy had been made.
  EXPECT_EQ(parentField->set(Instance(&object), parentObject), STATUS_SUCCESS);
  EXPECT_EQ(object.getParent(), &parentObject);
  EXPECT_EQ(historyField->set(Instance(&object), history), STATUS_SUCCESS);
  EXPECT_EQ(object.history.get(), &history);
  // A history link takes only histories.
  EXPECT_EQ(historyField->set(Instance(&object), parentObject), STATUS_FAILURE);
  // A refused value leaves the earlier link standing; it is neither cleared nor redirected.
  EXPECT_EQ(object.history.get(), &history);
}

TEST(ObjectDescriptorTest, TheNameIsSetThroughSetNameAndAValueThatIsNoNameChangesNothing) {
  const Field* nameField = Object::getClassDescriptor()->getField("name");
  ASSERT_NE(nameField, nullptr);
  Object object;
  // Text is accepted as well as a name: the string is turned into the equal Name on the way in.
  EXPECT_EQ(nameField->set(Instance(&object), String("plant/valve")), STATUS_SUCCESS);
  EXPECT_EQ(object.getName(), Name("plant/valve"));
  EXPECT_EQ(nameField->set(Instance(&object), Name("pump")), STATUS_SUCCESS);
  EXPECT_EQ(object.getName(), Name("pump"));
  // A number has no conversion to a name, so the call fails and "pump" from the previous step must
  // survive.
  EXPECT_EQ(nameField->set(Instance(&object), I32(7)), STATUS_FAILURE);
  EXPECT_EQ(object.getName(), Name("pump"));
  Name read;
  EXPECT_EQ(nameField->get(Instance(&object), read), STATUS_SUCCESS);
  EXPECT_EQ(read, Name("pump"));
}

TEST(ObjectDescriptorTest, IsTheSuperclassOfTheDescriptorClass) {
  const Descriptor* objectClass = Object::getClassDescriptor();
  const Descriptor* descriptorClass = Descriptor::getClassDescriptor();
  ASSERT_NE(descriptorClass, nullptr);
  EXPECT_EQ(descriptorClass->getSuperclass(), objectClass);
  EXPECT_TRUE(descriptorClass->isADescriptor(objectClass));
  EXPECT_FALSE(objectClass->isADescriptor(descriptorClass));

  // The descriptor's own fields in name order, then those of "Object".
  std::vector<std::string> expected = ownFieldNames(descriptorClass);
  // The walk is expected to finish the class's own fields before it moves on to the superclass, so
  // the second list is appended and not merged by name.
  for (const std::string& name : ownFieldNames(objectClass)) expected.push_back(name);
  std::vector<std::string> walked;
  for (Descriptor::Accessor it = descriptorClass->getBegin(); it != descriptorClass->getEnd(); ++it) {
    walked.emplace_back((*it)->getName().get());
  }
  EXPECT_EQ(walked, expected);

  // A descriptor's type name is its object name, read through the inherited field.
  const Descriptor* sample = new Descriptor("Sample");
  // The cast hides the static type, so the descriptor found must come from the object's virtual
  // getDescriptor and not from the pointer's type.
  const Instance described(static_cast<const Object*>(sample));
  EXPECT_EQ(described.descriptor, descriptorClass);
  const Field* nameField = descriptorClass->getField("name");
  // Looking up an inherited name yields the very same Field as the superclass holds, not a copy.
  // The read below therefore applies a field declared for Object to a Descriptor instance.
  ASSERT_EQ(nameField, objectClass->getField("name"));
  Name read;
  EXPECT_EQ(nameField->get(described, read), STATUS_SUCCESS);
  EXPECT_EQ(read, Name("Sample"));
}

TEST(ObjectDescriptorTest, CreatesBlankObjectsAndCopiesTheObjectPartOfDerivedValues) {
  const Descriptor* objectClass = Object::getClassDescriptor();
  // The instance comes back untyped and belongs to the caller, who gives it back through
  // deleteInstance of the same descriptor at the end of the test.
  Object* blank = static_cast<Object*>(objectClass->createInstance());
  ASSERT_NE(blank, nullptr);
  EXPECT_TRUE(blank->getName().isEmpty());
  EXPECT_FALSE(blank->locked || blank->copyOnWrite || blank->versioned);
  EXPECT_EQ(blank->getDescriptor(), objectClass);

  Object source(String("source"));
  source.versioned = true;
  // Assignment carries "versioned" across even though that field is marked as not clonable: the
  // mark does not restrict set.
  EXPECT_EQ(objectClass->set(Instance(blank, objectClass), Instance(&source)), STATUS_SUCCESS);
  EXPECT_EQ(blank->getName(), Name("source"));
  EXPECT_TRUE(blank->versioned);

  // A descriptor is an Object: its Object part is assigned.
  const Descriptor* widget = new Descriptor("Widget");
  EXPECT_EQ(objectClass->set(Instance(blank, objectClass), Instance(static_cast<const Object*>(widget))),
            STATUS_SUCCESS);
  EXPECT_EQ(blank->getName(), Name("Widget"));
  // The flag was true after the first assignment, so false here shows that the second one
  // overwrote it with the source's value.
  EXPECT_FALSE(blank->versioned);
  objectClass->deleteInstance(blank);
}

// ---- histories and commits ----

TEST(HistoryDescriptorTest, TheClassesOfHistoriesAndCommits) {
  // Expected classes with their own fields as pairs of name and type name, in the field map's
  // order. A null superclass stands for a class that is not an Object, as with the history entry.
  struct Row {
    const Descriptor* type;
    const char* name;
    const char* superclass;  // null for none
    std::vector<std::pair<std::string, std::string>> fields;
  };
  const Row rows[] = {
      {ObjectHistory::getClassDescriptor(),
       "ObjectHistory",
       "Object",
       {{"entries", "List<ObjectHistory::Entry>"}, {"latest", "Link<Object>"}}},
      {ObjectHistory::Entry::getClassDescriptor(),
       "ObjectHistory::Entry",
       nullptr,
       {{"commit", "Link<Commit>"}, {"instance", "Link<Object>"}}},
      {Commit::getClassDescriptor(), "Commit", "Object", {{"comment", "String"}, {"objects", "ListSet<Link<Object>>"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NE(row.type, nullptr);
    EXPECT_EQ(row.type->getClassName(), row.name);
    EXPECT_EQ(Descriptors::get(row.name), row.type);
    EXPECT_TRUE(row.type->structureType);
    EXPECT_TRUE(row.type->isGenericDescriptor());
    if (row.superclass == nullptr) {
      EXPECT_EQ(row.type->getSuperclass(), nullptr);
    } else {
      ASSERT_NE(row.type->getSuperclass(), nullptr);
      EXPECT_EQ(row.type->getSuperclass()->getClassName(), row.superclass);
    }
    std::vector<std::pair<std::string, std::string>> fields;
    const Descriptor::FieldMap& map = row.type->getFields();
    for (Integer i = 0; i < map.getCount(); ++i) {
      const Field& field = map.getValueAt(i);
      EXPECT_TRUE(field.expendable && field.clonable) << field.getName().get();
      // A field without a type is recorded as "(none)", so it shows up as a mismatch in the
      // comparison below and the null type is never dereferenced.
      fields.emplace_back(field.getName().get(),
                          field.getType() != nullptr ? field.getType()->getClassName().get() : "(none)");
    }
    EXPECT_EQ(fields, row.fields);
  }
  // The entry list's item is the entry class.
  const Descriptor* entries = ObjectHistory::getClassDescriptor()->getField("entries")->getType();
  const Descriptor::ChildTypeMap& children = entries->getChildTypes();
  // Guards the dereference on the next step: a missing "item" would give the end iterator.
  ASSERT_NE(children.findItem("item"), children.getEnd());
  EXPECT_EQ(children.findItem("item")->value.get(), ObjectHistory::Entry::getClassDescriptor());
}

TEST(HistoryDescriptorTest, InstancesStartEmpty) {
  Object version;
  ObjectHistory named(&version);
  // The latest version is known before anything is committed; it is held apart from the entries,
  // which are still empty.
  EXPECT_EQ(named.getLatest(), &version);
  EXPECT_TRUE(named.getEntries().isEmpty());
  Object stand;
  // Marked before the history is built on it. The history still links to the object, as the hook
  // shows, but getLatest answers null for a placeholder.
  stand.placeholder = 1;
  const ObjectHistory onPlaceholder(&stand);
  EXPECT_EQ(onPlaceholder.getLatest(), nullptr);
  EXPECT_EQ(onPlaceholder.latest.hook, &stand);

  auto* history = static_cast<ObjectHistory*>(ObjectHistory::getClassDescriptor()->createInstance());
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(history->getDescriptor(), ObjectHistory::getClassDescriptor());
  EXPECT_EQ(history->getLatest(), nullptr);
  EXPECT_TRUE(history->getEntries().isEmpty());
  ObjectHistory::getClassDescriptor()->deleteInstance(history);

  auto* commit = static_cast<Commit*>(Commit::getClassDescriptor()->createInstance());
  ASSERT_NE(commit, nullptr);
  EXPECT_EQ(commit->getDescriptor(), Commit::getClassDescriptor());
  EXPECT_TRUE(commit->getComment().isEmpty());
  EXPECT_EQ(commit->getObjects().getCount(), 0);
  Commit::getClassDescriptor()->deleteInstance(commit);

  auto* entry = static_cast<ObjectHistory::Entry*>(ObjectHistory::Entry::getClassDescriptor()->createInstance());
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->commit.isEmpty() && entry->instance.isEmpty());
  ObjectHistory::Entry::getClassDescriptor()->deleteInstance(entry);
}

TEST(HistoryDescriptorTest, SettingAHistoryFromAnotherLinksTheSameCommitsAndVersions) {
  Commit first, second;
  Object v1(String("o;1")), v2(String("o;2"));
  ObjectHistory source(&v2);
  source.entries.pushBackItem(ObjectHistory::Entry(&first, &v1));
  source.entries.pushBackItem(ObjectHistory::Entry(&second, &v2));
  ObjectHistory target;
  // A link to the target made before the assignment. It must still hold afterwards, which shows
  // that the contents are replaced in place and incoming links are not disturbed.
  Link<Object> toTarget(&target);
  const Descriptor* type = ObjectHistory::getClassDescriptor();
  EXPECT_EQ(type->set(Instance(&target), Instance(&source)), STATUS_SUCCESS);
  ASSERT_EQ(target.getEntries().getCount(), 2);
  EXPECT_EQ(target.getEntries()[0].commit.get(), &first);
  EXPECT_EQ(target.getEntries()[0].instance.get(), &v1);
  EXPECT_EQ(target.getEntries()[1].commit.get(), &second);
  EXPECT_EQ(target.getEntries()[1].instance.get(), &v2);
  EXPECT_EQ(target.getLatest(), &v2);
  EXPECT_EQ(toTarget.get(), &target);
  // Each entry is a link of its own: the source's still stand.
  EXPECT_EQ(VornTest::backLinkCount(first), 2);
  // Four links reach v2: the latest link and the second entry's instance, once in the source and
  // once in the target. The first commit has two, one from each history's first entry. The count
  // precedes the entry copy below, which adds another link to that commit.
  EXPECT_EQ(VornTest::backLinkCount(v2), 4);
  EXPECT_EQ(source.getEntries()[1].instance.get(), &v2);
  // Itself: unchanged.
  EXPECT_EQ(type->set(Instance(&target), Instance(&target)), STATUS_SUCCESS);
  EXPECT_EQ(target.getEntries().getCount(), 2);
  // A plain object is not a history.
  EXPECT_EQ(type->set(Instance(&target), Instance(&v1)), STATUS_FAILURE);

  Commit copy;
  first.comment = "tuning";
  first.objects.insertItem(Link<Object>(&v1));
  EXPECT_EQ(Commit::getClassDescriptor()->set(Instance(&copy), Instance(&first)), STATUS_SUCCESS);
  EXPECT_EQ(copy.getComment(), "tuning");
  ASSERT_EQ(copy.getObjects().getCount(), 1);
  // The copied commit refers to the same object as the source; the set's links are copied, not the
  // objects behind them.
  EXPECT_EQ(copy.getObjects().getIterator(0)->get(), &v1);

  ObjectHistory::Entry entry;
  const Descriptor* entryType = ObjectHistory::Entry::getClassDescriptor();
  EXPECT_EQ(entryType->set(Instance(&entry), Instance(&source.getEntries()[0])), STATUS_SUCCESS);
  EXPECT_EQ(entry.commit.get(), &first);
  EXPECT_EQ(entry.instance.get(), &v1);
}

TEST(ObjectDescriptorTest, ADescriptorRegisteredAsObjectBeforeTheFirstCallIsAdoptedAsItIs) {
  // Needs a process of its own because the class descriptor is built only once: an earlier test
  // here may already have built it, and then registering another "Object" first would be
  // impossible.
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    Descriptor* earlier = new Descriptor("Object");
    EXPECT_EQ(Object::getClassDescriptor(), earlier);
    // The descriptor found under the name is returned without the usual fields being added to it,
    // so it still has none.
    EXPECT_EQ(earlier->getFields().getCount(), 0);
    const Object object;
    EXPECT_EQ(object.getDescriptor(), earlier);
  });
}

}  // namespace
