// A fresh process that has made no numeric value yet: what the numeric types registered before
// main, what they register on first use, and that a name registered first by someone else is
// adopted as it is. Each test checks a fresh process of its own, whatever ran before it.
#include <gtest/gtest.h>

#include <string>

#include "numeric/BinaryQuantizer.h"
#include "numeric/BitArray.h"
#include "tests/framework/reflection_support.h"
#include "tests/support/fresh_process.h"

namespace {

// Registered by this unit's static initialisation, which runs before the numeric library's: the
// policy finds it there and adopts it as it is.
const Descriptor* const gRegisteredFirst = new Descriptor(String("BinaryQuantizer::Signed::FastWithMask"));

bool anyRegisteredWithPrefix(const std::string& prefix) {
  for (const std::string& name : VornTest::registeredNames()) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Registered under name: a structure without superclass or field.
void expectBareStructure(const char* name) {
  SCOPED_TRACE(name);
  const Descriptor* d = Descriptors::get(name);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->getSuperclass(), nullptr);
  EXPECT_TRUE(d->structureType);
  EXPECT_EQ(d->getFields().getCount(), 0);
}

TEST(NumericAtStart, TheBitArrayTagsAreRegisteredAndNoBitArrayTypeYet) {
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    for (const char* tag : {"BitArray::Full", "BitArray::Partial"}) expectBareStructure(tag);
    EXPECT_EQ(Descriptors::get("BitArray::Full"), BitArray::Full::getClassDescriptor());
    EXPECT_EQ(BitArray::Partial().getDescriptor(), BitArray::Partial::getClassDescriptor());
    EXPECT_TRUE(BitArray::Full::registrator);
    EXPECT_FALSE(anyRegisteredWithPrefix("TypedBitArray"));
    EXPECT_FALSE(VornTest::isRegistered("BitArray"));
  });
}

TEST(NumericAtStart, TheEightQuantizerPoliciesAreRegisteredBeforeMain) {
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    const char* policies[] = {"BinaryQuantizer::Unsigned::Fast",   "BinaryQuantizer::Unsigned::FastSaturated",
                              "BinaryQuantizer::Unsigned::FastWithMask", "BinaryQuantizer::Unsigned::Accurate",
                              "BinaryQuantizer::Signed::Fast",     "BinaryQuantizer::Signed::FastSaturated",
                              "BinaryQuantizer::Signed::Accurate"};
    for (const char* name : policies) expectBareStructure(name);
    EXPECT_EQ(Descriptors::get("BinaryQuantizer::Signed::Fast"), BinaryQuantizer::Signed::Fast::getClassDescriptor());
    EXPECT_EQ(BinaryQuantizer::Unsigned::Accurate().getDescriptor(), BinaryQuantizer::Unsigned::Accurate::getClassDescriptor());
    // The name registered first is the policy's, unchanged.
    EXPECT_EQ(BinaryQuantizer::Signed::FastWithMask::getClassDescriptor(), gRegisteredFirst);
    EXPECT_EQ(Descriptors::get("BinaryQuantizer::Signed::FastWithMask"), gRegisteredFirst);
    EXPECT_FALSE(gRegisteredFirst->structureType);
    EXPECT_TRUE(BinaryQuantizer::Signed::FastWithMask::registrator);
    // Nothing else of the quantized types exists before it is asked for.
    EXPECT_FALSE(anyRegisteredWithPrefix("TypedQuantizedValue"));
    EXPECT_FALSE(anyRegisteredWithPrefix("BinaryQuantizer::Unsigned::Fast::"));
  });
}

TEST(NumericAtStart, TheFirstPointOfATagAndWordRegistersItsTypeAndTheBase) {
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    U16 word = 0;
    BitArray::getDataPoint(word, 4, 2);
    EXPECT_TRUE(VornTest::isRegistered("BitArray"));
    EXPECT_TRUE(VornTest::isRegistered("TypedBitArray<BitArray::Partial,U16>"));
    EXPECT_FALSE(VornTest::isRegistered("TypedBitArray<BitArray::Full,U16>"));
    EXPECT_FALSE(VornTest::isRegistered("TypedBitArray<BitArray::Partial,U8>"));
    // Making points does not describe their extra data.
    EXPECT_FALSE(anyRegisteredWithPrefix("TypedBitArrayExtraData"));
    BitArray::getDataPoint(word, 16, 0);
    EXPECT_TRUE(VornTest::isRegistered("TypedBitArray<BitArray::Full,U16>"));
  });
}

TEST(NumericAtStart, AnExtraDataNameRegisteredFirstIsAdoptedWithoutFields) {
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    ASSERT_FALSE(VornTest::isRegistered("TypedBitArrayExtraData<U32>"));
    const Descriptor* first = new Descriptor(String("TypedBitArrayExtraData<U32>"));
    EXPECT_EQ((TypedBitArrayExtraData<BitArray::Partial, U32>::getClassDescriptor()), first);
    EXPECT_EQ(first->getFields().getCount(), 0);
    EXPECT_FALSE(first->structureType);
    EXPECT_EQ(first->getSuperclass(), nullptr);
  });
}

}  // namespace
