// The class descriptor "Object": built once, registered, without superclass; its fields with
// their types, flags and member places; the name set through setName; the superclass of every
// descriptor's class descriptor; objects created and copied through it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/reflection/Descriptors.h"
#include "framework/reflection/GenericDescriptor.h"

namespace {

std::vector<std::string> ownFieldNames(const Descriptor* descriptor) {
  std::vector<std::string> names;
  const Descriptor::FieldMap& fields = descriptor->getFields();
  for (Integer i = 0; i < fields.getCount(); ++i) names.emplace_back(fields.getValueAt(i).getName().get());
  return names;
}

TEST(ObjectDescriptorTest, IsBuiltOnceAndRegisteredWithoutSuperclass) {
  const Descriptor* objectClass = Object::getClassDescriptor();
  ASSERT_NE(objectClass, nullptr);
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
  EXPECT_EQ(Instance(&object).descriptor, objectClass);
}

TEST(ObjectDescriptorTest, FieldsCarryTheirTypesFlagsAndMemberPlaces) {
  struct Row {
    const char* name;
    const char* type;
    bool clonable;
    bool Object::*flag;  // null for the name
  };
  // In the descriptor's (name) order.
  const Row rows[] = {
      {"copyOnWrite", "Boolean", false, &Object::copyOnWrite},
      {"locked", "Boolean", false, &Object::locked},
      {"name", "Name", true, nullptr},
      {"versioned", "Boolean", false, &Object::versioned},
  };
  const Descriptor* objectClass = Object::getClassDescriptor();
  std::vector<std::string> expectedNames;
  for (const Row& row : rows) expectedNames.emplace_back(row.name);
  EXPECT_EQ(ownFieldNames(objectClass), expectedNames);

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Field* field = objectClass->getField(row.name);
    ASSERT_NE(field, nullptr);
    ASSERT_NE(field->getType(), nullptr);
    EXPECT_EQ(field->getType()->getClassName(), row.type);
    EXPECT_EQ(field->getParent(), objectClass);
    EXPECT_TRUE(field->expendable);
    EXPECT_EQ(field->clonable != 0, row.clonable);
    EXPECT_EQ(field->getSetCallback() != nullptr, row.flag == nullptr);
    if (row.flag == nullptr) continue;
    // The field reads and writes its own flag and no other.
    Object object;
    object.*row.flag = true;
    for (const Row& other : rows) {
      if (other.flag == nullptr) continue;
      bool read = !(other.flag == row.flag);
      EXPECT_EQ(objectClass->getField(other.name)->get(Instance(&object), read), STATUS_SUCCESS);
      EXPECT_EQ(read, other.flag == row.flag) << other.name;
    }
    EXPECT_EQ(field->set(Instance(&object), false), STATUS_SUCCESS);
    EXPECT_FALSE(object.*row.flag);
  }
}

TEST(ObjectDescriptorTest, TheNameIsSetThroughSetNameAndAValueThatIsNoNameChangesNothing) {
  const Field* nameField = Object::getClassDescriptor()->getField("name");
  ASSERT_NE(nameField, nullptr);
  Object object;
  EXPECT_EQ(nameField->set(Instance(&object), String("plant/valve")), STATUS_SUCCESS);
  EXPECT_EQ(object.getName(), Name("plant/valve"));
  EXPECT_EQ(nameField->set(Instance(&object), Name("pump")), STATUS_SUCCESS);
  EXPECT_EQ(object.getName(), Name("pump"));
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
  for (const std::string& name : ownFieldNames(objectClass)) expected.push_back(name);
  std::vector<std::string> walked;
  for (Descriptor::Accessor it = descriptorClass->getBegin(); it != descriptorClass->getEnd(); ++it) {
    walked.emplace_back((*it)->getName().get());
  }
  EXPECT_EQ(walked, expected);

  // A descriptor's type name is its object name, read through the inherited field.
  const Descriptor* sample = new Descriptor("Sample");
  const Instance described(static_cast<const Object*>(sample));
  EXPECT_EQ(described.descriptor, descriptorClass);
  const Field* nameField = descriptorClass->getField("name");
  ASSERT_EQ(nameField, objectClass->getField("name"));
  Name read;
  EXPECT_EQ(nameField->get(described, read), STATUS_SUCCESS);
  EXPECT_EQ(read, Name("Sample"));
}

TEST(ObjectDescriptorTest, CreatesBlankObjectsAndCopiesTheObjectPartOfDerivedValues) {
  const Descriptor* objectClass = Object::getClassDescriptor();
  Object* blank = static_cast<Object*>(objectClass->createInstance());
  ASSERT_NE(blank, nullptr);
  EXPECT_TRUE(blank->getName().isEmpty());
  EXPECT_FALSE(blank->locked || blank->copyOnWrite || blank->versioned);
  EXPECT_EQ(blank->getDescriptor(), objectClass);

  Object source(String("source"));
  source.versioned = true;
  EXPECT_EQ(objectClass->set(Instance(blank, objectClass), Instance(&source)), STATUS_SUCCESS);
  EXPECT_EQ(blank->getName(), Name("source"));
  EXPECT_TRUE(blank->versioned);

  // A descriptor is an Object: its Object part is assigned.
  const Descriptor* widget = new Descriptor("Widget");
  EXPECT_EQ(objectClass->set(Instance(blank, objectClass), Instance(static_cast<const Object*>(widget))),
            STATUS_SUCCESS);
  EXPECT_EQ(blank->getName(), Name("Widget"));
  EXPECT_FALSE(blank->versioned);
  objectClass->deleteInstance(blank);
}

TEST(ObjectDescriptorTest, ADescriptorRegisteredAsObjectBeforeTheFirstCallIsAdoptedAsItIs) {
  Descriptor* earlier = new Descriptor("Object");
  EXPECT_EQ(Object::getClassDescriptor(), earlier);
  EXPECT_EQ(earlier->getFields().getCount(), 0);
  const Object object;
  EXPECT_EQ(object.getDescriptor(), earlier);
}

}  // namespace
