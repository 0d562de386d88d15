// Vectors and large arrays: their registry names and superclasses, sizes, text and binary forms,
// get and set, instances, and their creation when memory runs out.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "framework/reflection/Descriptors.h"
#include "numeric/LargeArray.h"
#include "numeric/NumericTypes.h"
#include "numeric/TypeLists.h"
#include "numeric/Vector.h"
#include "platform/base/BinaryStream.h"
#include "platform/base/Memory.h"
#include "platform/base/Stringizer.h"
#include "tests/framework/reflection_support.h"
#include "tests/support/death_support.h"
#include "tests/support/fresh_process.h"
#include "tests/support/test_support.h"

// An element type whose descriptor cannot be had (as after a failed allocation).
namespace {
struct Unregistered {
  int value;
};
}  // namespace
template <>
struct DescriptorHelper<Unregistered> {
  // This helper offers getDescriptor like the others, but the answer is null. Code that asks for
  // the element's descriptor therefore compiles as usual and meets the null at run time, which is
  // what AnElementWithoutDescriptorGivesNullAndComposesNothing relies on.
  static constexpr bool hasGetDescriptor = true;
  static const Descriptor* getDescriptor() { return nullptr; }
};
namespace VectorCode {
template <>
struct Element<Unregistered> {
  // Just the element size is filled in; the four operations stay null, so nothing may call them
  // for this type. Both specialisations have to stand before the first use of a vector of
  // Unregistered, because C++ does not allow a specialisation after the template was instantiated
  // for that type.
  static constexpr ElementOps ops{sizeof(Unregistered), nullptr, nullptr, nullptr, nullptr};
};
}  // namespace VectorCode

namespace {

using VornNumeric::forEachVectorType;
using VornNumeric::NativeElementTypes;
using VornNumeric::VectorSizes;

using VornTest::isRegistered;
using VornTest::of;
using VornTest::registeredNames;

// Copies by count instead of up to a terminator, so a zero byte inside the string would show up in
// a comparison instead of cutting the text short.
std::string text(const String& s) { return std::string(s.get(), static_cast<size_t>(s.getCount())); }

// ---- names and registration ----
// (Checks of what the first request of a type registers run in a fresh process.)

TEST(VectorNamesTest, TheHelperGivesTheDescriptorRegisteredUnderTheComposedName) {
  // The helper is asked before the registry: its request creates and registers the descriptor, and
  // the lookup by name must then return the same object, not an equal one.
  const Descriptor* vector = DescriptorHelper<Vector<double, 3>>::getDescriptor();
  ASSERT_NE(vector, nullptr);
  EXPECT_EQ(Descriptors::get("Vector<F64,3>"), vector);
  EXPECT_EQ(vector->getClassName(), "Vector<F64,3>");
  // The base was registered first: the vector's constructor linked the registered one.
  const Descriptor* base = Descriptors::get("BaseVector");
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(vector->getSuperclass(), base);
  EXPECT_EQ(base->getSuperclass(), nullptr);
  // The exchange core's own composition finds the same descriptor.
  EXPECT_EQ(Descriptors::get(String::format("Vector<%0,%1>", String("F64"), 3)), vector);
  // The extra parentheses keep the comma between the template arguments from being read as a
  // separator of macro arguments. A second request, and one for the const type, must give the
  // first descriptor again.
  EXPECT_EQ((DescriptorHelper<Vector<double, 3>>::getDescriptor()), vector);
  EXPECT_EQ((DescriptorHelper<const Vector<double, 3>>::getDescriptor()), vector);
}

TEST(VectorNamesTest, TheLargeArrayHelperGivesTheDescriptorRegisteredUnderTheComposedName) {
  // Needs a process of its own because of the last check: BaseVector must not be registered, and a
  // vector test that ran earlier in the same process would have registered it.
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    const Descriptor* array = DescriptorHelper<Vorn::LargeArray<bool>>::getDescriptor();
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(Descriptors::get("Vorn::LargeArray<Boolean>"), array);
    EXPECT_EQ(Descriptors::get(String::format("Vorn::LargeArray<%0>", String("Boolean"))), array);
    const Descriptor* base = Descriptors::get("Vorn::BaseLargeArray");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(array->getSuperclass(), base);
    EXPECT_EQ(base->getSuperclass(), nullptr);
    EXPECT_FALSE(isRegistered("BaseVector"));
  });
}

// One expected vector type. typeSize is the element size times the item count with no padding, so
// Vector<F32,3> has 3 * 4 = 12 bytes and Vector<I8,3> has 3. canBinarize is false for the three
// Boolean rows and true for the rest.
struct VectorRow {
  const char* name;
  const char* element;
  Integer size;
  MemSize typeSize;
  bool canBinarize;
};

// Literal names: a fault in the production type lists or the composition must show here.
const VectorRow kVectors[] = {
    {"Vector<F64,2>", "F64", 2, 16, true},       {"Vector<F64,3>", "F64", 3, 24, true},
    {"Vector<F64,4>", "F64", 4, 32, true},       {"Vector<F32,2>", "F32", 2, 8, true},
    {"Vector<F32,3>", "F32", 3, 12, true},       {"Vector<F32,4>", "F32", 4, 16, true},
    {"Vector<I32,2>", "I32", 2, 8, true},        {"Vector<I32,3>", "I32", 3, 12, true},
    {"Vector<I32,4>", "I32", 4, 16, true},       {"Vector<U32,2>", "U32", 2, 8, true},
    {"Vector<U32,3>", "U32", 3, 12, true},       {"Vector<U32,4>", "U32", 4, 16, true},
    {"Vector<I16,2>", "I16", 2, 4, true},        {"Vector<I16,3>", "I16", 3, 6, true},
    {"Vector<I16,4>", "I16", 4, 8, true},        {"Vector<U16,2>", "U16", 2, 4, true},
    {"Vector<U16,3>", "U16", 3, 6, true},        {"Vector<U16,4>", "U16", 4, 8, true},
    {"Vector<I8,2>", "I8", 2, 2, true},          {"Vector<I8,3>", "I8", 3, 3, true},
    {"Vector<I8,4>", "I8", 4, 4, true},          {"Vector<U8,2>", "U8", 2, 2, true},
    {"Vector<U8,3>", "U8", 3, 3, true},          {"Vector<U8,4>", "U8", 4, 4, true},
    {"Vector<S64,2>", "S64", 2, 16, true},       {"Vector<S64,3>", "S64", 3, 24, true},
    {"Vector<S64,4>", "S64", 4, 32, true},       {"Vector<U64,2>", "U64", 2, 16, true},
    {"Vector<U64,3>", "U64", 3, 24, true},       {"Vector<U64,4>", "U64", 4, 32, true},
    {"Vector<Boolean,2>", "Boolean", 2, 2, false}, {"Vector<Boolean,3>", "Boolean", 3, 3, false},
    {"Vector<Boolean,4>", "Boolean", 4, 4, false},
};

// One expected large array type. Its typeSize is that of a single element, since the type carries
// no item count: 8 for F64, however many items the array has.
struct LargeArrayRow {
  const char* name;
  // A function and not a descriptor pointer, so that filling the table during static
  // initialisation requests no descriptor. Otherwise elements could be registered before a test
  // takes its first count of the registry, and the 23 new elements expected below would come out
  // short.
  const Descriptor* (*element)();
  MemSize typeSize;
};

const LargeArrayRow kLargeArrays[] = {
    {"Vorn::LargeArray<F64>", &DescriptorHelper<double>::getDescriptor, 8},
    {"Vorn::LargeArray<F32>", &DescriptorHelper<float>::getDescriptor, 4},
    {"Vorn::LargeArray<I32>", &DescriptorHelper<int>::getDescriptor, 4},
    {"Vorn::LargeArray<U32>", &DescriptorHelper<unsigned int>::getDescriptor, 4},
    {"Vorn::LargeArray<U16>", &DescriptorHelper<unsigned short>::getDescriptor, 2},
    {"Vorn::LargeArray<U8>", &DescriptorHelper<unsigned char>::getDescriptor, 1},
    {"Vorn::LargeArray<U64>", &DescriptorHelper<unsigned long long>::getDescriptor, 8},
    {"Vorn::LargeArray<S64>", &DescriptorHelper<long long>::getDescriptor, 8},
    {"Vorn::LargeArray<Boolean>", &DescriptorHelper<bool>::getDescriptor, 1},
    {"Vorn::LargeArray<I8>", &DescriptorHelper<char>::getDescriptor, 1},
    {"Vorn::LargeArray<I16>", &DescriptorHelper<short>::getDescriptor, 2},
};

TEST(VectorNamesTest, EveryVectorAndLargeArrayIsRegisteredUnderItsNameWithItsBase) {
  // What static initialisation registered (reflected tags, base classes) is there already.
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    // Counted before createDescriptors, so that the check at the end measures what this one call
    // adds and does not depend on how many names static initialisation left behind.
    const size_t before = registeredNames().size();
    ASSERT_EQ(VornNumeric::createDescriptors(), STATUS_SUCCESS);
    const Descriptor* baseVector = Descriptors::get("BaseVector");
    const Descriptor* baseArray = Descriptors::get("Vorn::BaseLargeArray");
    ASSERT_NE(baseVector, nullptr);
    ASSERT_NE(baseArray, nullptr);
    for (const VectorRow& row : kVectors) {
      const Descriptor* d = Descriptors::get(row.name);
      ASSERT_NE(d, nullptr) << row.name;
      // Checked against both bases, here and in the loop below: a vector must descend from
      // BaseVector and not from the large array base, and the reverse holds for large arrays. A
      // descriptor linked to the wrong base would otherwise pass unseen.
      EXPECT_TRUE(d->isADescriptor(baseVector)) << row.name;
      EXPECT_FALSE(d->isADescriptor(baseArray)) << row.name;
    }
    for (const LargeArrayRow& row : kLargeArrays) {
      const Descriptor* d = Descriptors::get(row.name);
      ASSERT_NE(d, nullptr) << row.name;
      EXPECT_TRUE(d->isADescriptor(baseArray)) << row.name;
      EXPECT_FALSE(d->isADescriptor(baseVector)) << row.name;
      // static_cast makes no run-time check. It is valid because the names in kLargeArrays belong
      // to large array descriptors, which derive from BaseLargeArrayDescriptor.
      EXPECT_EQ(static_cast<const Vorn::BaseLargeArrayDescriptor*>(d)->getArrayItemDescriptor(), row.element())
          << row.name;
    }
    // The 44 native and 48 quantized types, the 2 bases and the 23 elements: nothing else was
    // registered.
    EXPECT_EQ(registeredNames().size(), before + 44u + 48u + 2u + 23u);
  });
}

TEST(VectorNamesTest, SizesAndBinaryAnswersOfEveryTypeAndOfTheBases) {
  // The loops below look descriptors up by name and request none through a helper, so the types
  // have to be registered first. The call must also succeed when earlier tests in this process
  // have already created some of them.
  ASSERT_EQ(VornNumeric::createDescriptors(), STATUS_SUCCESS);
  for (const VectorRow& row : kVectors) {
    const auto* d = static_cast<const BaseVectorDescriptor*>(Descriptors::get(row.name));
    ASSERT_NE(d, nullptr) << row.name;
    EXPECT_EQ(d->getTypeSize(), row.typeSize) << row.name;
    EXPECT_EQ(d->getVectorSize(), row.size) << row.name;
    EXPECT_EQ(d->getVectorItemDescriptor(), Descriptors::get(row.element)) << row.name;
    EXPECT_EQ(d->canBinarize(), row.canBinarize) << row.name;
    // The kind queries must all say no: code that branches on them has to recognise a vector by
    // its superclass instead.
    EXPECT_FALSE(d->isArray() || d->isNative() || d->isNumeric() || d->isPointer() || d->isLink()) << row.name;
  }
  for (const LargeArrayRow& row : kLargeArrays) {
    const Descriptor* d = Descriptors::get(row.name);
    ASSERT_NE(d, nullptr) << row.name;
    EXPECT_EQ(d->getTypeSize(), row.typeSize) << row.name;
    EXPECT_FALSE(d->canBinarize()) << row.name;
  }
  const auto* baseVector = static_cast<const BaseVectorDescriptor*>(Descriptors::get("BaseVector"));
  // The bases describe no concrete type. Their answers are -1 for the item count, null for the
  // item and 0 for the size, so a caller that reaches a base must not use these values to compute
  // a length or to follow the item.
  EXPECT_EQ(baseVector->getVectorSize(), -1);
  EXPECT_EQ(baseVector->getVectorItemDescriptor(), nullptr);
  EXPECT_EQ(baseVector->getTypeSize(), 0u);
  const auto* baseArray = static_cast<const Vorn::BaseLargeArrayDescriptor*>(Descriptors::get("Vorn::BaseLargeArray"));
  EXPECT_EQ(baseArray->getArrayItemDescriptor(), nullptr);
  EXPECT_EQ(baseArray->getTypeSize(), 0u);
  EXPECT_FALSE(baseArray->canBinarize());
}

// ---- text form ----

TEST(VectorTextTest, GetValueAppendsTheElementsJoinedBySingleBlanks) {
  Vector<double, 3> v;
  v(0) = 1.5;
  v(1) = -2;
  v(2) = 0.1;
  // The string starts out filled to show that getValue appends. 1.5, -2 and 0.1 join to "1.5 -2
  // 0.1" behind the "x=", with no blank in front of the first item or after the last, and -2 is
  // written without a decimal point.
  String out("x=");
  EXPECT_EQ((DescriptorHelper<Vector<double, 3>>::getDescriptor()->getValue(nullptr, &v, out)), STATUS_SUCCESS);
  EXPECT_EQ(text(out), "x=1.5 -2 0.1");

  Vector<bool, 2> flags;
  flags(0) = true;
  flags(1) = false;
  String flagText;
  EXPECT_EQ((DescriptorHelper<Vector<bool, 2>>::getDescriptor()->getValue(nullptr, &flags, flagText)), STATUS_SUCCESS);
  EXPECT_EQ(text(flagText), "true false");
}

// Gives the values that are hardest to carry through text: the limits for integers, and for
// floating types 0.1, which has no exact binary form, the largest value, minus infinity and the
// lowest value. There are four because the largest vector has four items; a smaller one takes the
// first N, so Vector<I16,2> holds -32768 and 32767 and infinity is tried from three items up.
template <class T>
std::array<T, 4> samples() {
  typedef std::numeric_limits<T> L;
  if constexpr (std::is_same_v<T, bool>) {
    return {true, false, false, true};
  } else if constexpr (std::is_floating_point_v<T>) {
    return {T(0.1), L::max(), -L::infinity(), L::lowest()};
  } else {
    return {L::min(), L::max(), T(0), T(1)};
  }
}

TEST(VectorTextTest, EveryVectorTypeReadsBackItsOwnText) {
  forEachVectorType<NativeElementTypes, VectorSizes>([]<class T, int N>() {
    const Descriptor* d = DescriptorHelper<Vector<T, N>>::getDescriptor();
    ASSERT_NE(d, nullptr);
    const std::array<T, 4> values = samples<T>();
    Vector<T, N> v;
    for (int i = 0; i < N; ++i) v(i) = values[static_cast<size_t>(i)];
    String written;
    EXPECT_EQ(d->getValue(nullptr, &v, written), STATUS_SUCCESS);
    Vector<T, N> back{};
    EXPECT_EQ(d->setValue(nullptr, &back, written), STATUS_SUCCESS) << d->getClassName().get() << " " << written.get();
    // Compares bytes, not values: 0.1 has to come back with exactly the same bits, so the text
    // must carry enough digits for the element type. This works because the vectors have no
    // padding bytes, whose content would be undefined.
    EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << d->getClassName().get() << " " << written.get();
  });
}

TEST(VectorTextTest, AWrongPartCountOrAnUnreadablePartChangesNothing) {
  const Descriptor* d = DescriptorHelper<Vector<int, 3>>::getDescriptor();
  const char* const refused[] = {
      "",          // no part
      "1 2",       // too few
      "1 2 3 4",   // too many
      "1  2",      // the repeated blank makes an empty part: three parts, one empty
      " 1 2",      // a leading blank likewise
      "1 2 3 ",    // a trailing blank: four parts
      "1 x 3",     // a part that does not read
      "1 2 99999999999",  // out of range for I32
  };
  for (const char* t : refused) {
    Vector<int, 3> v;
    // None of 7, 8 and 9 occurs as a part of the refused texts, so even a partial write shows. "1
    // x 3" has a readable first part, yet v(0) must still be 7 afterwards: the parts may not be
    // stored one by one while they are being read.
    v(0) = 7;
    v(1) = 8;
    v(2) = 9;
    EXPECT_EQ(d->setValue(nullptr, &v, String(t)), STATUS_FAILURE) << '"' << t << '"';
    // The same text goes through the second route, set with a String instance as the source, which
    // has to refuse it and keep the target in the same way.
    String source(t);
    EXPECT_EQ(d->set(of(v), Instance(&source, DescriptorHelper<String>::getDescriptor())), STATUS_FAILURE) << t;
    EXPECT_TRUE(v(0) == 7 && v(1) == 8 && v(2) == 9) << '"' << t << '"';
  }
  Vector<int, 3> v{};
  EXPECT_EQ(d->setValue(nullptr, &v, String("-4 5 6")), STATUS_SUCCESS);
  EXPECT_TRUE(v(0) == -4 && v(1) == 5 && v(2) == 6);
}

// ---- get and set ----

TEST(VectorGetSetTest, OnlyTheVeryTypeAndTextConvert) {
  Vector<double, 2> source;
  source(0) = 1.25;
  source(1) = -3;
  const Descriptor* d = DescriptorHelper<Vector<double, 2>>::getDescriptor();

  Vector<double, 2> same{};
  EXPECT_EQ(d->get(of(source), of(same)), STATUS_SUCCESS);
  EXPECT_TRUE(same(0) == 1.25 && same(1) == -3);

  Vector<float, 2> otherElement;
  otherElement(0) = 9;
  otherElement(1) = 9;
  Vector<double, 3> otherSize;
  otherSize(0) = otherSize(1) = otherSize(2) = 9;
  double scalar = 9;
  // get reports success even when the target is of a type it does not convert to, and leaves that
  // target as it was; the nines make this visible. Its status alone therefore does not tell a
  // caller that anything was copied.
  EXPECT_EQ(d->get(of(source), of(otherElement)), STATUS_SUCCESS);
  EXPECT_EQ(d->get(of(source), of(otherSize)), STATUS_SUCCESS);
  EXPECT_EQ(d->get(of(source), of(scalar)), STATUS_SUCCESS);
  EXPECT_TRUE(otherElement(0) == 9 && otherElement(1) == 9);
  EXPECT_TRUE(otherSize(0) == 9 && otherSize(1) == 9 && otherSize(2) == 9);
  EXPECT_EQ(scalar, 9);

  Vector<double, 2> target;
  target(0) = 5;
  target(1) = 5;
  // set differs from get here: the same three foreign types are reported as a failure, again with
  // the target unchanged.
  EXPECT_EQ(d->set(of(target), of(otherElement)), STATUS_FAILURE);
  EXPECT_EQ(d->set(of(target), of(otherSize)), STATUS_FAILURE);
  EXPECT_EQ(d->set(of(target), of(scalar)), STATUS_FAILURE);
  EXPECT_TRUE(target(0) == 5 && target(1) == 5);
  EXPECT_EQ(d->set(of(target), of(source)), STATUS_SUCCESS);
  EXPECT_TRUE(target(0) == 1.25 && target(1) == -3);

  String out("v: ");
  // A String target is appended to, so "v: " stays in front. In the other direction the whole
  // String is parsed as the vector's text.
  EXPECT_EQ(d->get(of(source), of(out)), STATUS_SUCCESS);
  EXPECT_EQ(text(out), "v: 1.25 -3");
  String in("0.5 2");
  EXPECT_EQ(d->set(of(target), of(in)), STATUS_SUCCESS);
  EXPECT_TRUE(target(0) == 0.5 && target(1) == 2);
  // A copy onto itself is no overlap fault.
  EXPECT_EQ(d->set(of(target), of(target)), STATUS_SUCCESS);
  EXPECT_TRUE(target(0) == 0.5 && target(1) == 2);
}

TEST(VectorGetSetTest, ADescriptorDerivedFromTheVectorTypeCountsAsThatType) {
  const Descriptor* d = DescriptorHelper<Vector<short, 2>>::getDescriptor();
  // A separate descriptor with d as its superclass. Its address differs from d, so get can accept
  // the target just by following the superclass chain; a comparison of the two pointers would take
  // it for a foreign type and leave the target unfilled.
  Descriptor derived(String("DerivedShorts"), d);
  Vector<short, 2> source;
  source(0) = 3;
  source(1) = -4;
  Vector<short, 2> target{};
  EXPECT_EQ(d->get(of(source), Instance(&target, &derived)), STATUS_SUCCESS);
  EXPECT_TRUE(target(0) == 3 && target(1) == -4);
}

// ---- binary form ----

TEST(VectorBinaryTest, AVectorIsItsItemsAndNothingElse) {
  const Descriptor* d = DescriptorHelper<Vector<short, 3>>::getDescriptor();
  Vector<short, 3> v;
  v(0) = 1;
  v(1) = -2;
  v(2) = 0x1234;
  MemoryStream stream;
  Writer writer(&stream);
  ASSERT_EQ(d->binarize(of(v), &writer), STATUS_SUCCESS);
  // Items are stored in order, low byte first: 1 gives 01 00, -2 is 0xFFFE and gives FE FF, 0x1234
  // gives 34 12. That makes 3 * 2 = 6 bytes, with no count or header in front.
  const Byte expected[] = {0x01, 0x00, 0xFE, 0xFF, 0x34, 0x12};
  ASSERT_EQ(stream.getSize(), 6);
  EXPECT_EQ(std::memcmp(stream.getData(), expected, sizeof expected), 0);

  // Reads exactly three items: what follows stays in the stream.
  const short trailing = 77;
  EXPECT_EQ(writer.writeItem(trailing), STATUS_SUCCESS);
  Reader reader(&stream);
  Vector<short, 3> back{};
  ASSERT_EQ(d->unbinarize(&reader, of(back)), STATUS_SUCCESS);
  EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0);
  // The stream holds 6 bytes of vector and 2 of the trailing short, so 2 must be left. Reading
  // further would swallow the start of whatever a caller stored next.
  EXPECT_EQ(stream.getRemaining(), 2);
}

TEST(VectorBinaryTest, AShortStreamIsAFailure) {
  const Descriptor* d = DescriptorHelper<Vector<int, 3>>::getDescriptor();
  // Two ints are 8 bytes where the vector needs 12. Just the status is checked, so nothing is
  // promised here about the content of v after the failure.
  const int two[] = {5, 6};
  MemoryStream stream(two, sizeof two);
  Reader reader(&stream);
  Vector<int, 3> v{};
  EXPECT_EQ(d->unbinarize(&reader, of(v)), STATUS_FAILURE);
}

TEST(VectorBinaryTest, BooleanVectorsHaveNoBinaryFormAndTouchNothing) {
  forEachVectorType<VornNumeric::TypeList<bool>, VectorSizes>([]<class T, int N>() {
    const Descriptor* d = DescriptorHelper<Vector<T, N>>::getDescriptor();
    EXPECT_FALSE(d->canBinarize());
    Vector<T, N> v;
    // All items are true while the input further down is all zeros, so any byte that reached the
    // vector would turn an item false.
    for (int i = 0; i < N; ++i) v(i) = true;
    MemoryStream out;
    Writer writer(&out);
    EXPECT_EQ(d->binarize(of(v), &writer), STATUS_FAILURE);
    EXPECT_EQ(out.getSize(), 0);
    // The refusal must come before the writer is used: the stream stays empty and the writer's own
    // status stays good, so the caller can go on writing other data with it. The reader side
    // matches, with all 4 input bytes still unread.
    EXPECT_EQ(writer.getStatus(), STATUS_SUCCESS);
    const Byte zeros[4] = {0, 0, 0, 0};
    MemoryStream in(zeros, sizeof zeros);
    Reader reader(&in);
    EXPECT_EQ(d->unbinarize(&reader, of(v)), STATUS_FAILURE);
    EXPECT_EQ(in.getRemaining(), 4);
    for (int i = 0; i < N; ++i) EXPECT_TRUE(v(i));
  });
}

// ---- instances ----

TEST(VectorInstanceTest, CreateAndDeleteInstances) {
  const Descriptor* d = DescriptorHelper<Vector<unsigned short, 3>>::getDescriptor();
  void* made = d->createInstance();
  ASSERT_NE(made, nullptr);
  auto* v = static_cast<Vector<unsigned short, 3>*>(made);
  v->get(0) = 1;
  v->get(2) = 3;
  EXPECT_EQ((*v)(2), 3);
  // An instance goes back to the descriptor that created it, because the pointer is a plain void*
  // and carries no type. Null must be accepted too, as with delete.
  d->deleteInstance(made);
  d->deleteInstance(nullptr);
}

TEST(VectorInstanceTest, AnIndexOutsideTheVectorStopsTheProcess) {
  // EXPECT_DEATH matches its pattern against what the dying process wrote to stderr, hence the
  // wrapper around each body. Index 2 is the first one past a vector of two and -1 the first one
  // below it; one goes through get and the other through operator(), so both accessors are
  // covered.
  const std::string report = VornTest::assertionPattern("index >= 0 && index < N");
  EXPECT_DEATH(VornTest::runReportingToStderr([] {
                 Vector<int, 2> v{};
                 v.get(2) = 1;
               }),
               report);
  EXPECT_DEATH(VornTest::runReportingToStderr([] {
                 Vector<int, 2> v{};
                 v(-1) = 1;
               }),
               report);
}

TEST(LargeArrayTest, ALargeArrayHasNoInstanceTextOrBinaryForm) {
  const Descriptor* d = DescriptorHelper<Vorn::LargeArray<double>>::getDescriptor();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->createInstance(), nullptr);
  // Five items stand behind the pointer, but the descriptor has no way to know that number. It
  // must therefore refuse every operation that would need it, even a text with exactly five parts,
  // and leave the items at 1 to 5.
  double items[5] = {1, 2, 3, 4, 5};
  String out("kept");
  EXPECT_EQ(d->getValue(nullptr, items, out), STATUS_FAILURE);
  EXPECT_EQ(text(out), "kept");
  double source = 9;
  EXPECT_EQ(d->set(Instance(items, d), of(source)), STATUS_FAILURE);
  EXPECT_EQ(d->setValue(nullptr, items, String("9 9 9 9 9")), STATUS_FAILURE);
  MemoryStream stream;
  Writer writer(&stream);
  EXPECT_EQ(d->binarize(Instance(items, d), &writer), STATUS_FAILURE);
  EXPECT_EQ(stream.getSize(), 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(items[i], i + 1);
}

// ---- creation ----

// Fails the allocation number `gFailAt` (counted from 1) among those of `gFailSize` bytes.
MemSize gFailSize = 0;
int gFailAt = 0;
int gSeen = 0;
// Allocations of other sizes pass and are not counted. The comparison holds for a single call:
// with gFailAt at 2 the first match passes, the second fails and the third passes again, so a
// retry succeeds while the hook is still installed.
bool failNthOfSize(MemSize bytes) {
  if (bytes != gFailSize) return false;
  return ++gSeen == gFailAt;
}

// Installs the hook on demand and removes it after the test, so that it cannot reach the next one.
// The hook is a plain function and can hold no state, which is why its settings are globals.
class FailingAllocationTest : public ::testing::Test {
 protected:
  // Static because the bodies run in a fresh process are lambdas without captures and have no
  // fixture object. The counter is reset before the hook goes in, so the count starts at the next
  // allocation of that size.
  static void failAllocation(MemSize size, int nth) {
    gFailSize = size;
    gFailAt = nth;
    gSeen = 0;
    Memory::setFailureHook(&failNthOfSize);
  }
  void TearDown() override { Memory::setFailureHook(nullptr); }
};

TEST_F(FailingAllocationTest, AFailedCreationRegistersNothingAndTheNextCallCreates) {
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    // The element's descriptor is made before the hook is armed. Its own allocations are then over
    // and cannot be mistaken for the one that is meant to fail; the other tests of this fixture do
    // the same.
    DescriptorHelper<unsigned short>::getDescriptor();
    failAllocation(sizeof(VectorDescriptor<unsigned short, 2>), 1);
    VornTest::LogCapture log;
    EXPECT_EQ((DescriptorHelper<Vector<unsigned short, 2>>::getDescriptor()), nullptr);
    EXPECT_FALSE(isRegistered("Vector<U16,2>"));
    EXPECT_FALSE(isRegistered("BaseVector"));
    EXPECT_TRUE(log.contains("Vector<U16,2>'s descriptor"));

    // The failed attempt must not be remembered as a null result: the second request has to try
    // again. The hook is still in place, but its counter has moved past 1 and lets the allocation
    // through.
    const Descriptor* made = DescriptorHelper<Vector<unsigned short, 2>>::getDescriptor();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Descriptors::get("Vector<U16,2>"), made);
    EXPECT_EQ(made->getSuperclass(), Descriptors::get("BaseVector"));
    const Memory::TagStatistics tags = Memory::getTagStatistics("Vector<U16,2>'s descriptor");
    // One failure from the first request and one allocation from the second: a failed attempt is
    // not counted as an allocation.
    EXPECT_EQ(tags.failures, 1u);
    EXPECT_EQ(tags.allocations, 1u);
  });
}

TEST_F(FailingAllocationTest, AVectorWhoseBaseCannotBeMadeHasNoSuperclass) {
  // The vector's descriptor and its base have one size; the base is allocated second.
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    // The hook tells allocations apart by size alone. If the vector's descriptor had another size,
    // the base would be the first allocation of its size, a second would not come, and the test
    // would no longer make the base fail.
    static_assert(sizeof(VectorDescriptor<float, 4>) == sizeof(BaseVectorDescriptor));
    DescriptorHelper<float>::getDescriptor();
    failAllocation(sizeof(BaseVectorDescriptor), 2);
    const Descriptor* made = DescriptorHelper<Vector<float, 4>>::getDescriptor();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Descriptors::get("Vector<F32,4>"), made);
    EXPECT_EQ(made->getSuperclass(), nullptr);
    EXPECT_FALSE(isRegistered("BaseVector"));
  });
}

TEST_F(FailingAllocationTest, ALargeArrayWhoseBaseCannotBeMadeHasNoSuperclassButItsElement) {
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    // Here the sizes must differ, the opposite of the vector case. With equal sizes the first
    // match could be the array's own descriptor, and the request would give null instead of an
    // array without a superclass.
    static_assert(sizeof(Vorn::BaseLargeArrayDescriptor) != sizeof(Vorn::LargeArrayDescriptor<int>));
    DescriptorHelper<int>::getDescriptor();
    failAllocation(sizeof(Vorn::BaseLargeArrayDescriptor), 1);
    const auto* made =
        static_cast<const Vorn::BaseLargeArrayDescriptor*>(DescriptorHelper<Vorn::LargeArray<int>>::getDescriptor());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getSuperclass(), nullptr);
    EXPECT_EQ(made->getArrayItemDescriptor(), DescriptorHelper<int>::getDescriptor());
    EXPECT_FALSE(isRegistered("Vorn::BaseLargeArray"));
  });
}

TEST(VectorCreationTest, AnElementWithoutDescriptorGivesNullAndComposesNothing) {
  // Compared with a snapshot because this test shares its process with others that may have
  // registered names already. A request that gives up for want of an element must not leave the
  // type's name, or a newly made base, behind.
  const std::vector<std::string> before = registeredNames();
  EXPECT_EQ((DescriptorHelper<Vector<Unregistered, 3>>::getDescriptor()), nullptr);
  EXPECT_EQ(DescriptorHelper<Vorn::LargeArray<Unregistered>>::getDescriptor(), nullptr);
  EXPECT_EQ(registeredNames(), before);
}

TEST(VectorCreationTest, ADescriptorRegisteredUnderTheNameBeforehandIsAdopted) {
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    // Constructing a descriptor registers it under its name, so the helper finds this one and
    // creates nothing: no superclass is added, no base is made and the allocation count for the
    // name stays 0. The object is left alive because the helper now hands it out.
    Descriptor* existing = new Descriptor(String("Vector<F64,2>"));
    EXPECT_EQ((DescriptorHelper<Vector<double, 2>>::getDescriptor()), existing);
    EXPECT_EQ(existing->getSuperclass(), nullptr);
    EXPECT_FALSE(isRegistered("BaseVector"));
    EXPECT_EQ(Memory::getTagStatistics("Vector<F64,2>'s descriptor").allocations, 0u);
  });
}

}  // namespace
