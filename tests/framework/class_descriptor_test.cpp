// The class descriptors of the reflection core's own classes ("Descriptor", "Field", "Method",
// "Settings", "SerializableInstance") made by the registration pattern, their container and
// link fields, the text of fields and methods, holders of objects, and polymorphic values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/collections/LinkDescriptor.h"
#include "framework/collections/ListMapDescriptor.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/InstanceText.h"
#include "framework/reflection/PolymorphicClass.h"
#include "framework/reflection/SerializerSeam.h"
#include "framework/reflection/Settings.h"
#include "framework/reflection/ValueDescriptors.h"
#include "tests/framework/reflection_support.h"
#include "tests/support/fresh_process.h"
#include "tests/support/test_support.h"

namespace {

using VornTest::backLinkCount;

const Descriptor* stringType() { return DescriptorHelper<String>::getDescriptor(); }

std::vector<std::string> fieldOrder(const Descriptor* type) {
  std::vector<std::string> names;
  for (Descriptor::Accessor a = type->getBegin(); a != type->getEnd(); ++a) names.push_back(a->getName().get());
  return names;
}

// ---- a serializer that writes "{<class>}" and decodes every object text to a new object ----

class Loaded : public Object {
 public:
  static int sLive;
  Loaded() { ++sLive; }
  ~Loaded() override { --sLive; }
};
int Loaded::sLive = 0;

void saveJson(const Instance& instance, StreamProvider* stream) {
  std::string text = "{";
  if (instance.descriptor != nullptr) text += instance.descriptor->getClassName().get();
  text += "}";
  stream->write(text.data(), static_cast<int>(text.size()));
}
Status loadJsonValue(StreamProvider*, const Instance&) { return STATUS_SUCCESS; }
Object* loadJsonObject(StreamProvider*) { return new Loaded(); }
const SerializerSeam::Services kServices = {&saveJson, &loadJsonValue, &loadJsonObject, nullptr};

class WithSerializer : public ::testing::Test {
 protected:
  WithSerializer() { SerializerSeam::install(&kServices); }
  ~WithSerializer() override { SerializerSeam::install(nullptr); }
};

// ---- Descriptor ----

TEST(DescriptorClassTest, DescribesItsMapsAndSuperclassThroughCollectionDescriptors) {
  const Descriptor* type = Descriptor::getClassDescriptor();
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(Descriptor::getClassDescriptor(), type);
  EXPECT_EQ(type->getSuperclass(), Object::getClassDescriptor());
  EXPECT_TRUE(type->structureType);
  struct Case {
    const char* field;
    const char* type;
  } const cases[] = {{"childTypes", "ListMap<String,Link<Descriptor>>"},
                     {"classVersion", "I32"},
                     {"fields", "ListMap<String,Field>"},
                     {"methods", "ListMap<String,Method>"},
                     {"superclass", "Link<Descriptor>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const Field* field = type->getFields().findItem(c.field) != type->getFields().getEnd()
                             ? &type->getFields().findItem(c.field)->value
                             : nullptr;
    ASSERT_NE(field, nullptr);
    ASSERT_NE(field->getType(), nullptr);
    EXPECT_EQ(field->getType()->getClassName(), c.type);
    EXPECT_EQ(Descriptors::get(c.type), field->getType());
  }
  std::vector<std::string> expected = {"childTypes", "classVersion", "fields", "methods", "superclass"};
  for (const std::string& name : fieldOrder(Object::getClassDescriptor())) expected.push_back(name);
  EXPECT_EQ(fieldOrder(type), expected);
}

TEST(DescriptorClassTest, ADescriptorIsWalkedThroughItsOwnClassDescriptor) {
  const Descriptor* type = Descriptor::getClassDescriptor();
  Descriptor* sample = new Descriptor("Sample", Object::getClassDescriptor());
  sample->addChildType("item", stringType());
  const Instance instance(static_cast<Object*>(sample), type);
  String text;
  EXPECT_EQ(type->getField("childTypes")->get(instance, text), STATUS_SUCCESS);
  EXPECT_EQ(text, "[item [Link<Descriptor>]]");
  Descriptor* target = nullptr;
  const Field* superclass = type->getField("superclass");
  EXPECT_EQ(superclass->getType()->get(superclass->getMemberInstance(instance),
                                       Instance(&target, Descriptor::getClassDescriptor())),
            STATUS_SUCCESS);
  EXPECT_EQ(target, Object::getClassDescriptor());
}

TEST_F(WithSerializer, FieldsAndMethodsAreWrittenAsTheirClassDescriptorsText) {
  const Descriptor* type = Descriptor::getClassDescriptor();
  Descriptor* sample = new Descriptor("Sample");
  sample->addFieldOfType("size", DescriptorHelper<I32>::getDescriptor(), 0);
  String text;
  EXPECT_EQ(type->getField("fields")->get(Instance(static_cast<Object*>(sample), type), text), STATUS_SUCCESS);
  EXPECT_EQ(text, "[size {Field}]");

  const Method method;
  String out("m:");
  EXPECT_EQ(valueToString(method, out), 8);
  EXPECT_EQ(out, "m:{Method}");
  const Field field("f", nullptr);
  EXPECT_EQ(valueToString(field, out), 7);
  EXPECT_EQ(out, "m:{Method}{Field}");
}

TEST(DescriptorClassTest, AMethodWhoseDescriptorRefusesTextIsWrittenAsItsClassName) {
  // Registered before its class asks: adopted, and a plain descriptor converts nothing.
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    Descriptor* foreign = new Descriptor("Method");
    EXPECT_EQ(Method::getClassDescriptor(), foreign);
    EXPECT_EQ(foreign->getFields().getCount(), 0);
    String out("x");
    EXPECT_EQ(valueToString(Method(), out), 8);
    EXPECT_EQ(out, "x[Method]");
  });
}

// ---- Field and Method ----

TEST(FieldClassTest, TypeIsALinkAndSettingAFieldFromAnotherRepointsIt) {
  const Descriptor* type = Field::getClassDescriptor();
  EXPECT_EQ(type->getSuperclass(), nullptr);
  EXPECT_TRUE(type->structureType);
  EXPECT_EQ(type->getField("type")->getType()->getClassName(), "Link<Descriptor>");
  EXPECT_EQ(type->getFields().getCount(), 3);

  Descriptor* first = new Descriptor("FirstType");
  Descriptor* second = new Descriptor("SecondType");
  Field source("a", nullptr);
  source.setFieldValues(second, 12);
  source.uiName = "Shown";
  Field target("b", nullptr);
  target.setFieldValues(first, 4);
  EXPECT_EQ(backLinkCount(*first), 1);
  EXPECT_EQ(type->set(Instance(&target, type), Instance(&source, type)), STATUS_SUCCESS);
  EXPECT_EQ(target.getType(), second);
  EXPECT_EQ(target.type.hook, second);
  EXPECT_EQ(backLinkCount(*first), 0);
  EXPECT_EQ(backLinkCount(*second), 2);
  EXPECT_EQ(target.getOffset(), 12);
  EXPECT_EQ(target.uiName, "Shown");
  EXPECT_EQ(target.getName(), "a");
}

TEST(FieldClassTest, AMethodIsDescribedByItsName) {
  const Descriptor* type = Method::getClassDescriptor();
  EXPECT_EQ(Descriptors::get("Method"), type);
  EXPECT_TRUE(type->structureType);
  ASSERT_EQ(type->getFields().getCount(), 1);
  EXPECT_EQ(type->getField("name")->getType(), stringType());
  Method method;
  method.name = "close";
  String name;
  EXPECT_EQ(type->getField("name")->get(Instance(&method, type), name), STATUS_SUCCESS);
  EXPECT_EQ(name, "close");
}

// ---- Settings and SerializableInstance ----

TEST(SettingsClassTest, HasItsRootPath) {
  const Descriptor* type = Settings::getClassDescriptor();
  EXPECT_EQ(Descriptors::get("Settings"), type);
  ASSERT_NE(type->getField("root"), nullptr);
  EXPECT_EQ(type->getField("root")->getType()->getClassName(), "Path");
  Settings settings;
  EXPECT_EQ(type->getField("root")->set(Instance(&settings, type), String("/srv/data")), STATUS_SUCCESS);
  EXPECT_EQ(settings.root, "/srv/data");
}

TEST(SettingsClassTest, ASettingsDescriptorRegisteredBeforehandIsAdoptedAsItIs) {
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    Descriptor* foreign = new Descriptor("Settings");
    EXPECT_EQ(Settings::getClassDescriptor(), foreign);
    EXPECT_EQ(Settings::getClassDescriptor(), foreign);
    EXPECT_EQ(foreign->getFields().getCount(), 0);
    EXPECT_FALSE(foreign->structureType);
  });
}

TEST(SerializableInstanceClassTest, HasNoFieldAndIsAStructure) {
  const Descriptor* type = SerializableInstance::getClassDescriptor();
  EXPECT_EQ(type->getFields().getCount(), 0);
  EXPECT_TRUE(type->getHaveFields());
  EXPECT_FALSE(Object::getClassDescriptor()->structureType);
  EXPECT_TRUE(Object::getClassDescriptor()->getHaveFields());
}

TEST_F(WithSerializer, AHolderOwnsOnlyWhatItLoadedFromText) {
  const Descriptor* type = SerializableInstance::getClassDescriptor();
  SerializableInstance* holder = static_cast<SerializableInstance*>(type->createInstance());
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->object, nullptr);
  const String json("{\"Loaded\":{}}");
  EXPECT_EQ(type->set(Instance(holder, type), Instance(&json, stringType())), STATUS_SUCCESS);
  ASSERT_NE(holder->object, nullptr);
  EXPECT_TRUE(holder->ownsObject());
  EXPECT_EQ(Loaded::sLive, 1);
  // A new text releases the object loaded before.
  EXPECT_EQ(type->set(Instance(holder, type), Instance(&json, stringType())), STATUS_SUCCESS);
  EXPECT_EQ(Loaded::sLive, 1);

  // Another holder shares the object without owning it.
  SerializableInstance sharer;
  EXPECT_EQ(type->set(Instance(&sharer, type), Instance(holder, type)), STATUS_SUCCESS);
  EXPECT_EQ(sharer.object, holder->object);
  EXPECT_FALSE(sharer.ownsObject());
  Object own;
  SerializableInstance given(&own);
  EXPECT_EQ(type->set(Instance(holder, type), Instance(&given, type)), STATUS_SUCCESS);
  EXPECT_EQ(Loaded::sLive, 0);
  EXPECT_EQ(holder->object, &own);
  sharer.object = nullptr;  // it pointed at the object the holder released

  EXPECT_EQ(type->set(Instance(holder, type), Instance(&json, stringType())), STATUS_SUCCESS);
  EXPECT_EQ(Loaded::sLive, 1);
  const String empty;
  EXPECT_EQ(type->set(Instance(holder, type), Instance(&empty, stringType())), STATUS_SUCCESS);
  EXPECT_EQ(holder->object, nullptr);
  EXPECT_EQ(Loaded::sLive, 0);

  EXPECT_EQ(type->set(Instance(holder, type), Instance(&json, stringType())), STATUS_SUCCESS);
  type->deleteInstance(holder);
  EXPECT_EQ(Loaded::sLive, 0);
  // Deleting a holder that does not own its object leaves the object.
  SerializableInstance* borrower = static_cast<SerializableInstance*>(type->createInstance());
  borrower->hold(&own, false);
  type->deleteInstance(borrower);
  EXPECT_EQ(own.getAsObject(Object::getClassDescriptor()), &own);

  I32 number = 0;
  EXPECT_EQ(type->set(Instance(&sharer, type), Instance(&number, DescriptorHelper<I32>::getDescriptor())),
            STATUS_FAILURE);
}

// ---- polymorphic values ----

class Shape : public PolymorphicClass {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() { return ClassDescriptor<Shape>::get("Shape", nullptr, nullptr); }
};
class Circle : public Shape {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Circle>::get("Circle", &Shape::getClassDescriptor, nullptr);
  }
};
class Square : public Shape {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Square>::get("Square", &Shape::getClassDescriptor, nullptr);
  }
};

TEST(PolymorphicClassTest, AValueIsItsOwnClassAndItsBasesButNotASibling) {
  Circle circle;
  const PolymorphicClass& value = circle;
  EXPECT_EQ(value.getAsClass(Circle::getClassDescriptor()), &circle);
  EXPECT_EQ(value.getAsClass(Shape::getClassDescriptor()), &circle);
  EXPECT_EQ(value.getAsClass(Square::getClassDescriptor()), nullptr);
  EXPECT_EQ(circle.editAsClass(Shape::getClassDescriptor()), &circle);
  EXPECT_EQ(circle.editAsClass(Square::getClassDescriptor()), nullptr);
  EXPECT_TRUE(value.isADescriptor(Shape::getClassDescriptor()));
  EXPECT_FALSE(value.isADescriptor(nullptr));
  // By name: another descriptor registered under the class's name is the same class.
  Descriptor unregisteredTwin;
  unregisteredTwin.name = Name(String("Circle"));
  EXPECT_EQ(value.getAsClass(&unregisteredTwin), &circle);
  Shape shape;
  EXPECT_EQ(shape.getAsClass(Circle::getClassDescriptor()), nullptr);
}

}  // namespace
