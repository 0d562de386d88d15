// Quantized values: the reflection of the quantizer records and the twelve value-type descriptors
// and their text. (Their data points and extra data, and their vectors and large arrays, are
// tested beside this.)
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

// ---- the records ----

struct ListedFields {
  const char* record;
  std::vector<std::string> fields;  // in name order
};

template <class Q>
std::vector<std::string> fieldNames() {
  std::vector<std::string> names;
  // The names are collected in the descriptor's own order, so the comparisons below pin the order
  // as well as the set of fields.
  const Descriptor* d = Record<Q>::getClassDescriptor();
  for (Integer i = 0; i < d->getFields().getCount(); ++i) names.emplace_back(d->getFields().getIterator(i)->index.get());
  return names;
}

TEST(QuantizerRecords, NamesAndListedFields) {
  EXPECT_EQ(text(Record<BQ::Unsigned::Fast>::getClassDescriptor()->getClassName()), "BinaryQuantizer::Unsigned::Fast::Quantizer<U16>");
  EXPECT_EQ(text(Record<BQ::Signed::Accurate>::getClassDescriptor()->getClassName()), "BinaryQuantizer::Signed::Accurate::Quantizer<I16>");
  // rangeBits is a member of this record too, but it is not listed. That is why a text can't
  // restore it and why expectSameRecord compares it separately.
  EXPECT_EQ(fieldNames<BQ::Unsigned::Fast>(), (std::vector<std::string>{"min", "rangeK", "rangeKinv"}));
  EXPECT_EQ(fieldNames<BQ::Unsigned::FastSaturated>(), (std::vector<std::string>{"max", "maxValue", "min", "rangeK", "rangeKinv"}));
  EXPECT_EQ(fieldNames<BQ::Unsigned::Accurate>(),
            (std::vector<std::string>{"bitsOffset", "max", "min", "rangeBits", "rangeK", "rangeKinv"}));
  // The signed record lists no minimum: its scale is symmetric around zero, so there is no offset
  // to add back.
  EXPECT_EQ(fieldNames<BQ::Signed::Fast>(), (std::vector<std::string>{"rangeBits", "rangeK", "rangeKinv"}));
  EXPECT_EQ(fieldNames<BQ::Signed::FastSaturated>(),
            (std::vector<std::string>{"max", "maxBits", "min", "minBits", "rangeBits", "rangeK", "rangeKinv"}));
  // This record keeps a separate scale and inverse for each side of zero, where the others have a
  // single rangeK and rangeKinv.
  EXPECT_EQ(fieldNames<BQ::Signed::Accurate>(),
            (std::vector<std::string>{"bitsOffset", "max", "min", "negMask", "rangeBits", "rangeBitsNeg", "rangeBitsPos",
                                      "rangeKNeg", "rangeKNegInv", "rangeKPos", "rangeKPosInv", "signBitMask"}));
  const Descriptor* saturated = Record<BQ::Signed::FastSaturated>::getClassDescriptor();
  // Limits held as bit patterns have the type of the policy's natural word, I16 here and U16 for
  // the unsigned record.
  EXPECT_STREQ(saturated->getField(String("maxBits"))->getType()->getClassName().get(), "I16");
  EXPECT_STREQ(Record<BQ::Unsigned::FastSaturated>::getClassDescriptor()->getField(String("maxValue"))->getType()->getClassName().get(),
               "U16");
  EXPECT_STREQ(Record<BQ::Signed::Accurate>::getClassDescriptor()->getField(String("negMask"))->getType()->getClassName().get(), "I16");
  forEachType<VornNumeric::QuantizerPolicies>([]<class Q>() {
    const Descriptor* d = Record<Q>::getClassDescriptor();
    EXPECT_EQ(d->getSuperclass(), nullptr);
    EXPECT_TRUE(d->structureType);
    // Looking the class up by name must give the same object as the static accessor, not an equal
    // copy.
    EXPECT_EQ(Descriptors::get(d->getClassName()), d);
    EXPECT_EQ(Record<Q>().getDescriptor(), d);
    auto* created = static_cast<Record<Q>*>(d->createInstance());
    const Record<Q> zero{};
    // createInstance has to hand out a zeroed record, as Record<Q>{} is; an indeterminate field
    // would show up here.
    expectSameRecord(*created, zero);
    d->deleteInstance(created);
    // Deleting a null instance is allowed and does nothing.
    d->deleteInstance(nullptr);
  });
}

// What peers read: frozen here.
TEST(QuantizerRecords, GoldenTexts) {
  // The scale is 255 / (10 - -10) = 12.75. Its inverse, 20 / 255, is written with 15 significant
  // digits.
  EXPECT_EQ(jsonOf(built<BQ::Unsigned::Fast>(8, 10.0, -10.0, 0)),
            "[  {\"version\":1},  {\"BinaryQuantizer::Unsigned::Fast::Quantizer<U16>\":{\"min\":-10,\"rangeK\":12.75,\"rangeKinv\":0.0784313725490196}  }]");
  // The text shows the largest value the field can hold, 127 / 128 = 0.9921875, and not the
  // maximum of 5 that was passed in. The scale is 128 / 1, and minBits is 128, the 8-bit pattern
  // of -128.
  EXPECT_EQ(jsonOf(built<BQ::Signed::FastSaturated>(8, 5.0, -1.0, 0)),
            "[  {\"version\":1},  {\"BinaryQuantizer::Signed::FastSaturated::Quantizer<I16>\":{\"max\":0.9921875,\"maxBits\":127,"
            "\"min\":-1,\"minBits\":128,\"rangeBits\":255,\"rangeK\":128,\"rangeKinv\":0.0078125}  }]");
}

TEST(QuantizerRecords, SetFromTextFromTheSameTypeAndFromOthers) {
  typedef Record<BQ::Unsigned::FastSaturated> Saturated;
  const Descriptor* d = Saturated::getClassDescriptor();
  // A range of 255 over 8 bits makes the scale exactly 1, so the exact comparisons after the trip
  // through text lose nothing to decimal rounding.
  const Saturated source = built<BQ::Unsigned::FastSaturated>(8, 255.0, 0.0, 0);
  String json;
  ASSERT_EQ(d->get(Instance(&source, d), of(json)), STATUS_SUCCESS);

  // The text restores every listed field and leaves rangeBits, which it does not carry.
  Saturated fromText{};
  // 77 is neither the zero of a fresh record nor the 255 of the source, so the check below can
  // tell an untouched field from a cleared or copied one.
  fromText.rangeBits = 77;
  EXPECT_EQ(d->set(Instance(&fromText, d), of(json)), STATUS_SUCCESS);
  EXPECT_EQ(fromText.maxValue, source.maxValue);
  EXPECT_EQ(fromText.rangeK, source.rangeK);
  EXPECT_EQ(fromText.rangeKinv, source.rangeKinv);
  EXPECT_EQ(fromText.max, source.max);
  EXPECT_EQ(fromText.min, source.min);
  EXPECT_EQ(fromText.rangeBits, 77u);

  // A record of the same type is copied whole.
  Saturated copy{};
  EXPECT_EQ(d->set(Instance(&copy, d), Instance(&source, d)), STATUS_SUCCESS);
  // This comparison includes rangeBits, so here the copy must bring it over, unlike the text
  // above.
  expectSameRecord(copy, source);

  // The target of every call below that must change nothing; the comparison at the end covers them
  // together.
  Saturated untouched = source;
  String empty;
  EXPECT_EQ(d->set(Instance(&untouched, d), of(empty)), STATUS_SUCCESS);
  const Record<BQ::Unsigned::Fast> other = built<BQ::Unsigned::Fast>(8, 1.0, 0.0, 0);
  // Another policy's record is refused although it also has min, rangeK and rangeKinv; there is no
  // matching of fields by name.
  EXPECT_EQ(d->set(Instance(&untouched, d), Instance(&other, other.getDescriptor())), STATUS_FAILURE);
  I32 number = 3;
  // A record can't be read as a number, and the failed call must leave the destination at 3.
  EXPECT_EQ(d->get(Instance(&source, d), of(number)), STATUS_FAILURE);
  EXPECT_EQ(number, 3);
  // Records are read and written only as a whole; access to a single field by text fails in both
  // directions.
  EXPECT_EQ(d->getValue(d->getField(String("max")), &untouched, json), STATUS_FAILURE);
  EXPECT_EQ(d->setValue(d->getField(String("max")), &untouched, String("1")), STATUS_FAILURE);
  expectSameRecord(untouched, source);
}

// ---- the value types ----

TEST(QuantizedValueTypes, TwelveDescriptorsNaturalAndCrossedApart) {
  // Collects the descriptors of the types visited so far, so that each new one can be compared
  // with all before it.
  std::vector<const Descriptor*> seen;
  forEachType<VornNumeric::QuantizedValueTypes>([&seen]<class V>() {
    const Descriptor* d = DescriptorHelper<V>::getDescriptor();
    // ASSERT leaves only this call of the lambda; the remaining types are still visited.
    ASSERT_NE(d, nullptr);
    SCOPED_TRACE(d->getClassName().get());
    EXPECT_EQ(d, DescriptorHelper<V>::getDescriptor());
    EXPECT_EQ(Descriptors::get(d->getClassName()), d);
    EXPECT_EQ(d->getSuperclass(), nullptr);
    // A value is just its 16-bit word; the quantizer's parameters are not stored in it.
    EXPECT_EQ(d->getTypeSize(), 2u);
    EXPECT_FALSE(d->canBinarize());
    EXPECT_FALSE(d->isNumeric());
    EXPECT_FALSE(d->isGenericDescriptor());
    // A null result here is the expected outcome: these descriptors do not create instances,
    // unlike those of the records.
    EXPECT_EQ(d->createInstance(), nullptr);
    V value;
    // The existing content shows that a failed get neither clears the string nor appends to it.
    String out("kept");
    EXPECT_EQ(d->get(Instance(&value, d), of(out)), STATUS_FAILURE);
    EXPECT_EQ(d->set(Instance(&value, d), of(out)), STATUS_FAILURE);
    EXPECT_EQ(out, "kept");
    // Runs before push_back, otherwise a descriptor would be compared with itself.
    for (const Descriptor* other : seen) EXPECT_NE(other, d);
    seen.push_back(d);
  });
  EXPECT_EQ(text(DescriptorHelper<NaturalValue<BQ::Signed::Fast>>::getDescriptor()->getClassName()),
            "TypedQuantizedValue<BinaryQuantizer::Signed::Fast,I16>");
  // Crossed means the word of the other signedness: a signed policy over U16 and, below, an
  // unsigned one over I16. The word is part of the name, which keeps the two types apart.
  EXPECT_EQ(text(DescriptorHelper<CrossedValue<BQ::Signed::Fast>>::getDescriptor()->getClassName()),
            "TypedQuantizedValue<BinaryQuantizer::Signed::Fast,U16>");
  EXPECT_EQ(text(DescriptorHelper<CrossedValue<BQ::Unsigned::Accurate>>::getDescriptor()->getClassName()),
            "TypedQuantizedValue<BinaryQuantizer::Unsigned::Accurate,I16>");
}

TEST(QuantizedValueTypes, TheTextIsTheBracketedTypeNameAndNoTextReads) {
  forEachType<VornNumeric::QuantizedValueTypes>([]<class V>() {
    const std::string name = text(DescriptorHelper<V>::getDescriptor()->getClassName());
    String out("x=");
    // The 7 must not appear in the text: without its parameters a word can't be turned into a
    // number, so only the type is named.
    const V value(7);
    // The two extra characters are the brackets. The "x=" already in the string is not counted.
    EXPECT_EQ(valueToString(value, out), static_cast<int>(name.size()) + 2);
    EXPECT_EQ(text(out), "x=[" + name + "]");
    V target;
    // A number and an empty text give the same result, 0.
    EXPECT_EQ(stringToValue(String("12"), target), 0);
    EXPECT_EQ(stringToValue(String(""), target), 0);
  });
}

}  // namespace
