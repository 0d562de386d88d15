// Generic descriptors and the JSON text of instances, through a fake serializer: registered
// names with and without an outer class, creation, get into a String, set from text, from the
// same or a derived type, and the text conversions of instances.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/reflection/GenericDescriptor.h"
#include "framework/reflection/InstanceText.h"
#include "framework/reflection/NativeDescriptor.h"
#include "framework/reflection/SerializerSeam.h"
#include "framework/reflection/ValueDescriptors.h"
#include "tests/framework/reflection_support.h"
#include "tests/support/fresh_process.h"
#include "tests/support/test_support.h"

namespace {

// ---- reflected test classes ----

struct Point {
  I32 x = 0;
  I32 y = 0;
  static const Descriptor* getClassDescriptor();
};

struct Point3 : Point {
  I32 z = 0;
  static const Descriptor* getClassDescriptor();
};

struct Other {
  I32 x = 0;
  static const Descriptor* getClassDescriptor();
};

struct Outside {
  struct Inside {
    I32 v = 0;
    static const Descriptor* getClassDescriptor();
  };
  static const Descriptor* getClassDescriptor();
};

// The descriptor is made on the first call and kept in a function static, so later calls return
// the same address. The fake serializer and the tests compare descriptors by pointer and depend on
// that.
const Descriptor* Point::getClassDescriptor() {
  static Descriptor* d = nullptr;
  if (d == nullptr) d = new GenericDescriptor<Point>("Point");
  return d;
}
const Descriptor* Point3::getClassDescriptor() {
  static Descriptor* d = nullptr;
  // Passing Point's descriptor as the base creates it first if needed. This link is what lets a
  // Point be set from a Point3, while the reverse is refused.
  if (d == nullptr) d = new GenericDescriptor<Point3>("Point3", Point::getClassDescriptor());
  return d;
}
const Descriptor* Other::getClassDescriptor() {
  static Descriptor* d = nullptr;
  if (d == nullptr) d = new GenericDescriptor<Other>("Other");
  return d;
}
const Descriptor* Outside::getClassDescriptor() {
  static Descriptor* d = nullptr;
  if (d == nullptr) d = new GenericDescriptor<Outside>("Outside");
  return d;
}
const Descriptor* Outside::Inside::getClassDescriptor() {
  static Descriptor* d = nullptr;
  // The registry is asked before anything is created, so a descriptor already registered under
  // this name is reused. The name given here is already qualified, and buildName leaves such a
  // name as it is.
  if (d == nullptr) d = Descriptors::get("Outside::Inside");
  if (d == nullptr) d = new GenericDescriptor<Outside::Inside, Outside>("Outside::Inside");
  return d;
}

class Widget : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    static Descriptor* d = nullptr;
    if (d == nullptr) d = new GenericDescriptor<Widget>("Widget");
    return d;
  }
  I32 size = 0;
};

class SpecialWidget : public Widget {
 public:
  // The override matters when a SpecialWidget is handled as a Widget: the virtual call still
  // yields the descriptor of the real class.
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    static Descriptor* d = nullptr;
    if (d == nullptr) d = new GenericDescriptor<SpecialWidget>("SpecialWidget", Widget::getClassDescriptor());
    return d;
  }
};

// ---- a fake serializer: "{<type>:<x>}" for a Point, "{<type>}" for anything else ----

struct FakeSerializer {
  // The three lists record what reached the serializer, in call order. They are static because the
  // services are plain function pointers, so the fixture has to empty them before each test.
  static std::vector<Instance> saved;
  static std::vector<Instance> targets;
  static std::vector<std::string> loadedTexts;
  // What loadJsonObject hands back, whatever the text was. The fake does not own it; a test points
  // it at a local object.
  static Object* object;

  static std::string readAll(StreamProvider* stream) {
    std::string text;
    char buffer[64];
    // Reads in pieces of up to 64 bytes until read returns zero or less. The count is passed to
    // append because the buffer holds no terminator.
    for (int n; (n = stream->read(buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    return text;
  }
  static void saveJson(const Instance& instance, StreamProvider* stream) {
    saved.push_back(instance);
    std::string text = "{";
    if (instance.descriptor != nullptr) text += instance.descriptor->getClassName().get();
    // The match is on the exact descriptor, so a derived Point3 would be written without its x. A
    // Point with x = 5 gives "{Point:5}", and an instance with no descriptor gives "{}".
    if (instance.descriptor == Point::getClassDescriptor()) {
      text += ":" + std::to_string(static_cast<const Point*>(instance.instance)->x);
    }
    text += "}";
    stream->write(text.data(), static_cast<int>(text.size()));
  }
  static Status loadJsonValue(StreamProvider* stream, const Instance& target) {
    // Recorded before the text is examined, so a decode that fails still counts as a call.
    targets.push_back(target);
    const std::string text = readAll(stream);
    loadedTexts.push_back(text);
    // The size test comes first because front and back must not be called on an empty string.
    // Refusing here also leaves the target untouched, which the failed decode test checks.
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') return STATUS_FAILURE;
    // For "{9}" the substring is "9}", and stoi stops at the brace and gives 9. The number must
    // therefore follow the opening brace directly, unlike in the text that saveJson writes.
    if (target.descriptor == Point::getClassDescriptor()) static_cast<Point*>(target.instance)->x = std::stoi(text.substr(1));
    return STATUS_SUCCESS;
  }
  static Object* loadJsonObject(StreamProvider* stream) {
    loadedTexts.push_back(readAll(stream));
    return object;
  }
};
std::vector<Instance> FakeSerializer::saved;
std::vector<Instance> FakeSerializer::targets;
std::vector<std::string> FakeSerializer::loadedTexts;
Object* FakeSerializer::object = nullptr;

const SerializerSeam::Services kFakeServices = {&FakeSerializer::saveJson, &FakeSerializer::loadJsonValue,
                                                &FakeSerializer::loadJsonObject, nullptr};

class GenericDescriptorTest : public ::testing::Test {
 protected:
  GenericDescriptorTest() {
    // Installs the fake for the length of one test; the destructor takes it out again, so that
    // tests without this fixture run with no serializer.
    SerializerSeam::install(&kFakeServices);
    FakeSerializer::saved.clear();
    FakeSerializer::targets.clear();
    FakeSerializer::loadedTexts.clear();
    FakeSerializer::object = nullptr;
  }
  ~GenericDescriptorTest() override { SerializerSeam::install(nullptr); }

  // The Instance refers to the caller's String by address, so the String must outlive it. A
  // temporary made from a literal, as in text("{9}"), lasts until the end of the full expression,
  // which covers the call to set.
  static Instance text(const String& value) { return Instance(&value, DescriptorHelper<String>::getDescriptor()); }
};

// ---- names ----

TEST_F(GenericDescriptorTest, NamesAreGivenOrQualifiedOnceByTheOuterClass) {
  EXPECT_EQ(GenericDescriptor<Point>::buildName("Point"), "Point");
  // A bare name gets the outer class as prefix, while a name that already has it stays unchanged.
  // Both spellings therefore lead to one registered name.
  EXPECT_EQ((GenericDescriptor<Outside::Inside, Outside>::buildName("Inside")), "Outside::Inside");
  EXPECT_EQ((GenericDescriptor<Outside::Inside, Outside>::buildName("Outside::Inside")), "Outside::Inside");
  const Descriptor* inside = Outside::Inside::getClassDescriptor();
  EXPECT_EQ(inside->getClassName(), "Outside::Inside");
  EXPECT_EQ(Descriptors::get("Outside::Inside"), inside);
  // This entry would exist if the prefix had been added a second time to the name passed by
  // Inside::getClassDescriptor.
  EXPECT_FALSE(VornTest::isRegistered("Outside::Outside::Inside"));
  EXPECT_TRUE(inside->isGenericDescriptor());
  EXPECT_FALSE(inside->isNative() || inside->canBinarize() || inside->isPointer() || inside->isArray());
}

// ---- creation ----

TEST_F(GenericDescriptorTest, InstancesAreCreatedDefaultAndDeleted) {
  const Descriptor* d = Point::getClassDescriptor();
  Point* p = static_cast<Point*>(d->createInstance());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->x, 0);
  d->deleteInstance(p);
  d->deleteInstance(nullptr);
  String ignored;
  EXPECT_EQ(d->getValue(nullptr, p, ignored), STATUS_FAILURE);
  EXPECT_EQ(d->setValue(nullptr, p, "1"), STATUS_FAILURE);
}

// ---- get ----

TEST_F(GenericDescriptorTest, GetWritesTheJsonTextIntoAStringOnly) {
  Point p;
  p.x = 5;
  // The old content shows that get replaces the text and does not append to it.
  String out("stale");
  const Descriptor* d = Point::getClassDescriptor();
  EXPECT_EQ(d->get(Instance(&p), text(out)), STATUS_SUCCESS);
  EXPECT_EQ(out, "{Point:5}");
  Point copy;
  // The target is a Point, not a String, so get refuses it even though source and target have the
  // same type. The zero in copy.x shows that nothing was written.
  EXPECT_EQ(d->get(Instance(&p), Instance(&copy)), STATUS_FAILURE);
  EXPECT_EQ(copy.x, 0);
}

// ---- set ----

TEST_F(GenericDescriptorTest, SetFromAnEmptyTextChangesNothing) {
  Point p;
  p.x = 3;
  const String empty;
  EXPECT_EQ(Point::getClassDescriptor()->set(Instance(&p), text(empty)), STATUS_SUCCESS);
  EXPECT_EQ(p.x, 3);
  // Success alone would not tell whether a decode ran. The empty list proves that the serializer
  // was not called for the empty text.
  EXPECT_TRUE(FakeSerializer::targets.empty());
}

TEST_F(GenericDescriptorTest, SetFromTextDecodesIntoTheInstanceAndAFailedDecodeFails) {
  Point p;
  EXPECT_EQ(Point::getClassDescriptor()->set(Instance(&p), text("{9}")), STATUS_SUCCESS);
  EXPECT_EQ(p.x, 9);
  ASSERT_EQ(FakeSerializer::targets.size(), 1u);
  EXPECT_EQ(FakeSerializer::targets[0].instance, &p);
  // The decoder receives the address of p itself, not of a temporary, together with the descriptor
  // of its class.
  EXPECT_EQ(FakeSerializer::targets[0].descriptor, Point::getClassDescriptor());
  // The capture has to exist before the failing call to see its message, which names the class
  // whose text was refused.
  VornTest::LogCapture log;
  EXPECT_EQ(Point::getClassDescriptor()->set(Instance(&p), text("not json")), STATUS_FAILURE);
  EXPECT_EQ(p.x, 9);
  EXPECT_TRUE(log.contains("Point: the JSON text does not decode"));
}

TEST_F(GenericDescriptorTest, AnObjectIsDecodedWithItsOwnDescriptor) {
  SpecialWidget special;
  // The descriptor the instance carries is not consulted: the object says what it is.
  EXPECT_EQ(Widget::getClassDescriptor()->set(Instance(&special, Widget::getClassDescriptor()), text("{}")), STATUS_SUCCESS);
  // The call goes through Widget's descriptor and the instance also claims to be a Widget, yet the
  // decoder must be given SpecialWidget.
  ASSERT_EQ(FakeSerializer::targets.size(), 1u);
  EXPECT_EQ(FakeSerializer::targets[0].descriptor, SpecialWidget::getClassDescriptor());
}

TEST_F(GenericDescriptorTest, SetAssignsFromTheSameOrADerivedTypeAndRefusesOthers) {
  const Descriptor* d = Point::getClassDescriptor();
  Point p;
  Point source;
  source.x = 4;
  source.y = 6;
  EXPECT_EQ(d->set(Instance(&p), Instance(&source)), STATUS_SUCCESS);
  EXPECT_EQ(p.x, 4);
  EXPECT_EQ(p.y, 6);
  Point3 derived;
  derived.x = 7;
  derived.z = 8;
  // The Point part of the derived object is assigned, so x becomes 7; z has no place in the
  // target.
  EXPECT_EQ(d->set(Instance(&p), Instance(&derived)), STATUS_SUCCESS);
  EXPECT_EQ(p.x, 7);
  Other other;
  other.x = 1;
  // Other also starts with an I32 named x, but its descriptor has no link to Point. Similar layout
  // is not enough, and p.x keeps the 7 from the step before.
  EXPECT_EQ(d->set(Instance(&p), Instance(&other)), STATUS_FAILURE);
  EXPECT_EQ(p.x, 7);
  I32 number = 2;
  EXPECT_EQ(d->set(Instance(&p), Instance(&number)), STATUS_FAILURE);
  // A base is not a derived type.
  EXPECT_EQ(Point3::getClassDescriptor()->set(Instance(&derived), Instance(&source)), STATUS_FAILURE);
}

// ---- text conversions of instances ----

TEST_F(GenericDescriptorTest, InstanceToStringReplacesTheTextAndUnwrapsAHeldObject) {
  String out("stale");
  // An Instance with nothing in it clears the text without calling the serializer. This differs
  // from a SerializableInstance whose object is null, tested further down.
  instanceToString(Instance(), out);
  EXPECT_TRUE(out.isEmpty());
  EXPECT_TRUE(FakeSerializer::saved.empty());

  Widget widget;
  SerializableInstance held(&widget);
  out = "stale";
  instanceToString(Instance(&held), out);
  EXPECT_EQ(out, "{Widget}");
  ASSERT_EQ(FakeSerializer::saved.size(), 1u);
  // The serializer sees the widget, not the SerializableInstance around it: the holder is
  // unwrapped before saving.
  EXPECT_EQ(FakeSerializer::saved[0].instance, &widget);

  SerializableInstance none;
  instanceToString(Instance(&none), out);
  ASSERT_EQ(FakeSerializer::saved.size(), 2u);
  // A holder without an object does reach the serializer, as an empty Instance, and the fake
  // writes "{}" for its null descriptor.
  EXPECT_EQ(FakeSerializer::saved[1], Instance());
  EXPECT_EQ(out, "{}");
  EXPECT_TRUE(SerializableInstance::getClassDescriptor()->getHaveFields());
  EXPECT_EQ(Descriptors::get("SerializableInstance"), SerializableInstance::getClassDescriptor());
}

TEST_F(GenericDescriptorTest, StringToInstanceGivesTheDecodedObjectOrNull) {
  Widget widget;
  FakeSerializer::object = &widget;
  // The target starts with an object so that the null after the empty text shows it was cleared,
  // not merely left alone.
  SerializableInstance target(&widget);
  stringToInstance("", target);
  EXPECT_EQ(target.object, nullptr);
  EXPECT_TRUE(FakeSerializer::loadedTexts.empty());
  stringToInstance("{Widget}", target);
  EXPECT_EQ(target.object, &widget);
  EXPECT_EQ(FakeSerializer::loadedTexts, std::vector<std::string>{"{Widget}"});
  // The widget is local to this test, so the static pointer is cleared before it goes out of
  // scope.
  FakeSerializer::object = nullptr;
}

TEST_F(GenericDescriptorTest, AFieldAppendsItsTextAndCountsOnlyTheAppendedPart) {
  const Field field("f", nullptr);
  String out("before:");
  // The text is added behind "before:", and the result is the length of "{Field}", 7, not the 14
  // characters the string then holds.
  const Integer appended = valueToString(field, out);
  EXPECT_EQ(out, "before:{Field}");
  EXPECT_EQ(appended, 7);
}

TEST(ClassDescriptorsTest, DescriptorAndFieldDescribeTheirReflectedMembers) {
  const Descriptor* descriptorClass = Descriptor::getClassDescriptor();
  ASSERT_NE(descriptorClass, nullptr);
  EXPECT_EQ(Descriptor::getClassDescriptor(), descriptorClass);
  EXPECT_EQ(Descriptors::get("Descriptor"), descriptorClass);
  EXPECT_TRUE(descriptorClass->structureType);
  Descriptor* sample = new Descriptor("Sample");
  sample->classVersion = 4;
  EXPECT_EQ(sample->getDescriptor(), descriptorClass);
  // The cast passes the sample as an Object, and the resulting Instance carries the descriptor the
  // object itself reports.
  EXPECT_EQ(Instance(static_cast<const Object*>(sample)).descriptor, descriptorClass);
  const Field* version = descriptorClass->getField("classVersion");
  ASSERT_NE(version, nullptr);
  I32 read = 0;
  // Reads classVersion through the reflected field, so the 4 stored directly above must come back
  // if the field is bound to the right member.
  EXPECT_EQ(version->get(Instance(sample, descriptorClass), read), STATUS_SUCCESS);
  EXPECT_EQ(read, 4);
  // The descriptor of Descriptor can itself create instances. The blank one has an empty name and
  // is released through the same descriptor that made it.
  Descriptor* blank = static_cast<Descriptor*>(descriptorClass->createInstance());
  ASSERT_NE(blank, nullptr);
  EXPECT_TRUE(blank->name.isEmpty());
  descriptorClass->deleteInstance(blank);

  const Descriptor* fieldClass = Field::getClassDescriptor();
  ASSERT_NE(fieldClass, nullptr);
  EXPECT_EQ(Descriptors::get("Field"), fieldClass);
  EXPECT_TRUE(fieldClass->structureType);
  Field field("f", nullptr);
  field.uiName = "Shown";
  field.uiParameters = Field::READ_ONLY;
  String uiName;
  // Both the text and the number are read through Field's own descriptor, which shows that a field
  // can be inspected like any other reflected object.
  EXPECT_EQ(fieldClass->getField("uiName")->get(Instance(&field, fieldClass), uiName), STATUS_SUCCESS);
  EXPECT_EQ(uiName, "Shown");
  I32 parameters = 0;
  EXPECT_EQ(fieldClass->getField("uiParameters")->get(Instance(&field, fieldClass), parameters), STATUS_SUCCESS);
  EXPECT_EQ(parameters, Field::READ_ONLY);
}

TEST(GenericWithoutSerializerTest, TextIsEmptyAndDecodingFailsWithOneMessage) {
  // The message is the process's first: it is logged once per process.
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    VornTest::LogCapture log;
    // This test uses no fixture, so no fake is installed. Without a serializer get still succeeds
    // and empties the text, while set has nothing to decode with and fails.
    Point p;
    String out("stale");
    EXPECT_EQ(Point::getClassDescriptor()->get(Instance(&p), Instance(&out, DescriptorHelper<String>::getDescriptor())),
              STATUS_SUCCESS);
    EXPECT_TRUE(out.isEmpty());
    const String json("{1}");
    EXPECT_EQ(Point::getClassDescriptor()->set(Instance(&p), Instance(&json, DescriptorHelper<String>::getDescriptor())),
              STATUS_FAILURE);
    // Both get and set ran without a serializer, yet the message appears once.
    EXPECT_EQ(log.count("need the serializer"), 1u);
  });
}

}  // namespace
