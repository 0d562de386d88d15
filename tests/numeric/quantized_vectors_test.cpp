// The vectors and large arrays of quantized values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/reflection/Descriptors.h"
#include "framework/reflection/Field.h"
#include "numeric/LargeArray.h"
#include "numeric/NumericTypes.h"
#include "numeric/QuantizedValue.h"
#include "platform/base/BinaryStream.h"
#include "platform/base/Memory.h"
#include "tests/framework/reflection_support.h"
#include "tests/numeric/json_peer.h"
#include "tests/numeric/quantized_value_support.h"

namespace {

using namespace QuantizedTest;

// ---- vectors and large arrays ----

TEST(QuantizedVectors, NamesSizesAndText) {
  // Has to succeed before anything below asks for a descriptor; ASSERT ends the test otherwise.
  ASSERT_EQ(VornNumeric::createDescriptors(), STATUS_SUCCESS);
  forEachType<VornNumeric::QuantizedValueTypes>([]<class V>() {
    const std::string element = text(DescriptorHelper<V>::getDescriptor()->getClassName());
    VornNumeric::forEachSize<VornNumeric::VectorSizes>([&element]<int N>() {
      // The downcast gives access to the size and item accessors, which the base descriptor type
      // does not offer here.
      const auto* d = static_cast<const BaseVectorDescriptor*>(DescriptorHelper<Vector<V, N>>::getDescriptor());
      ASSERT_NE(d, nullptr);
      SCOPED_TRACE(d->getClassName().get());
      EXPECT_EQ(text(d->getClassName()), "Vector<" + element + "," + std::to_string(N) + ">");
      // Two bytes per item with no padding.
      EXPECT_EQ(d->getTypeSize(), static_cast<MemSize>(2 * N));
      EXPECT_EQ(d->getVectorSize(), N);
      EXPECT_EQ(d->getVectorItemDescriptor(), DescriptorHelper<V>::getDescriptor());
      EXPECT_FALSE(d->canBinarize());
      Vector<V, N> vector;
      String out("v: ");
      // A null field stands for the whole vector. The text is appended, so the prefix has to
      // survive.
      EXPECT_EQ(d->getValue(nullptr, &vector, out), STATUS_SUCCESS);
      std::string expected = "v: ";
      // The items are separated by one space with none after the last: size 2 gives "[name]
      // [name]".
      for (int i = 0; i < N; ++i) expected += (i == 0 ? "[" : " [") + element + "]";
      EXPECT_EQ(text(out), expected);
      String parts;
      EXPECT_EQ(d->getValue(nullptr, &vector, parts), STATUS_SUCCESS);
      // The vector accepts its own text, although a single value reads nothing from text.
      EXPECT_EQ(d->setValue(nullptr, &vector, parts), STATUS_SUCCESS);
      EXPECT_EQ(d->set(Instance(&vector, d), of(parts)), STATUS_SUCCESS);
      // One item for size 2 and two for larger sizes, always fewer than N. A text with too few
      // items is refused as a whole.
      String fewer(N == 2 ? "1" : "1 2");
      EXPECT_EQ(d->setValue(nullptr, &vector, fewer), STATUS_FAILURE);
      EXPECT_EQ(d->set(Instance(&vector, d), of(fewer)), STATUS_FAILURE);
      String appended("x");
      EXPECT_EQ(d->get(Instance(&vector, d), of(appended)), STATUS_SUCCESS);
      // substr(3) drops the "v: " prefix from the expected text, leaving what get must append
      // after the "x".
      EXPECT_EQ(text(appended), "x" + expected.substr(3));
      // No binary form: the writer stays empty.
      MemoryStream bytes;
      Writer writer(&bytes);
      EXPECT_EQ(d->binarize(Instance(&vector, d), &writer), STATUS_FAILURE);
      EXPECT_EQ(bytes.getSize(), 0);
      // Eight bytes are enough for four items, so up to that size the failure can't come from
      // input that is too short.
      const Byte zeros[8] = {};
      MemoryStream in(zeros, sizeof zeros);
      Reader reader(&in);
      EXPECT_EQ(d->unbinarize(&reader, Instance(&vector, d)), STATUS_FAILURE);
      // A refused read must consume nothing; the stream still has all 8 bytes.
      EXPECT_EQ(in.getRemaining(), 8);
    });
    const auto* array = static_cast<const Vorn::BaseLargeArrayDescriptor*>(DescriptorHelper<Vorn::LargeArray<V>>::getDescriptor());
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(text(array->getClassName()), "Vorn::LargeArray<" + element + ">");
    // The size reported for a large array is that of one item, 2 bytes.
    EXPECT_EQ(array->getTypeSize(), 2u);
    EXPECT_FALSE(array->canBinarize());
    EXPECT_EQ(array->getArrayItemDescriptor(), DescriptorHelper<V>::getDescriptor());
    EXPECT_TRUE(array->isADescriptor(Descriptors::get("Vorn::BaseLargeArray")));
  });
  // The comma limits the search to names where this word ends a template argument that another one
  // follows, as the policy does before its word type.
  for (const std::string& name : VornTest::registeredNames()) EXPECT_EQ(name.find("FastWithMask,"), std::string::npos) << name;
}

TEST(QuantizedVectors, ANaturalAndItsCrossedTwinNeverConvert) {
  typedef Vector<NaturalValue<BQ::Signed::Fast>, 2> NaturalPair;
  typedef Vector<CrossedValue<BQ::Signed::Fast>, 2> CrossedPair;
  const Descriptor* natural = DescriptorHelper<NaturalPair>::getDescriptor();
  const Descriptor* crossed = DescriptorHelper<CrossedPair>::getDescriptor();
  // ASSERT, because with a single shared descriptor the refusals below would mean nothing.
  ASSERT_NE(natural, crossed);
  EXPECT_FALSE(natural->isADescriptor(crossed));
  NaturalPair a;
  CrossedPair b;
  // get reports success for the same pair of types that set refuses on the next line, so its
  // status alone does not show that a value was converted.
  EXPECT_EQ(natural->get(Instance(&a, natural), Instance(&b, crossed)), STATUS_SUCCESS);
  EXPECT_EQ(crossed->set(Instance(&b, crossed), Instance(&a, natural)), STATUS_FAILURE);
  NaturalPair c;
  EXPECT_EQ(natural->set(Instance(&c, natural), Instance(&a, natural)), STATUS_SUCCESS);
  Vector<double, 2> doubles{};
  doubles.items[0] = 1.5;
  EXPECT_EQ(natural->get(Instance(&a, natural), of(doubles)), STATUS_SUCCESS);
  // The double is still 1.5 after a successful get: nothing was written to it.
  EXPECT_EQ(doubles.items[0], 1.5);
  EXPECT_EQ(natural->set(Instance(&a, natural), of(doubles)), STATUS_FAILURE);
}


}  // namespace
