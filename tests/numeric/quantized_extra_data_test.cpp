// Quantized data points and their extra data: JSON written by the real serializer, read back by
// it and by Python's json module.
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

// ---- data points and their extra data ----

template <class Q>
void checkDataPoint() {
  // Puts the policy's name into each failure message, since the same lines run for every policy.
  SCOPED_TRACE(policyName<Q>());
  typedef TypedQuantizedValueExtraData<Q> Data;
  // The data point refers to this variable by address, so it has to outlive the point.
  NaturalWord<Q> word = 0x1234;
  // getDataPoint takes the maximum and minimum before the bit count, whereas built takes the bit
  // count first. The field covers bits 2 to 13, inside the 16-bit word.
  const QueryResult point = QuantizedValue<Q>::getDataPoint(word, 10.0, -10.0, 12, 2);
  EXPECT_EQ(point.instance.instance, &word);
  EXPECT_EQ(point.instance.descriptor, DescriptorHelper<NaturalValue<Q>>::getDescriptor());
  EXPECT_EQ(point.group, nullptr);
  EXPECT_EQ(point.numDataPoint, 1);
  EXPECT_EQ(word, 0x1234);
  // The dynamic_cast proves the run-time type behind the base pointer. It yields null for any
  // other class, which the ASSERT catches before the fields are read.
  const auto* data = dynamic_cast<const Data*>(point.instanceExtraData.get());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->nbBits, 12u);
  EXPECT_EQ(data->maximum, 10.0);
  EXPECT_EQ(data->minimum, -10.0);
  EXPECT_EQ(data->bitsOffset, 2u);
  // The quantizer inside the extra data must equal a record built directly from the same four
  // parameters, rangeBits included.
  const Record<Q> expected = built<Q>(12, 10.0, -10.0, 2);
  expectSameRecord(data->quantizer, expected);
  const QueryResult again = QuantizedValue<Q>::getDataPoint(word, 10.0, -10.0, 12, 2);
  // The first point is still alive here, so its extra data can't have been freed and its address
  // reused; different addresses do mean two objects.
  EXPECT_NE(again.instanceExtraData.get(), point.instanceExtraData.get());
  EXPECT_EQ(again.instance.descriptor, point.instance.descriptor);
}

TEST(QuantizedDataPoint, TheWordWithItsTypeAndFreshExtraData) {
  // Taken as a starting value, because earlier tests in the process may already have allocated
  // under this tag.
  const U64 before = Memory::getTagStatistics("QuantizedValue Extra data").allocations;
  forEachType<VornNumeric::QuantizerPolicies>([]<class Q>() { checkDataPoint<Q>(); });
  // Six policies with two getDataPoint calls each make 12 allocations. Another call in
  // checkDataPoint or another policy changes this number.
  EXPECT_EQ(Memory::getTagStatistics("QuantizedValue Extra data").allocations, before + 12);
}

TEST(QuantizedExtraData, ClassDescriptorsNameSuperclassAndFields) {
  forEachType<VornNumeric::QuantizerPolicies>([]<class Q>() {
    const Descriptor* d = TypedQuantizedValueExtraData<Q>::getClassDescriptor();
    ASSERT_NE(d, nullptr);
    // The second template argument is the policy's natural word, I16 for signed policies and U16
    // for unsigned ones.
    EXPECT_EQ(text(d->getClassName()),
              "TypedQuantizedValueExtraData<" + policyName<Q>() + "," + (Q::isSigned ? "I16" : "U16") + ">");
    EXPECT_EQ(d, TypedQuantizedValueExtraData<Q>().getDescriptor());
    EXPECT_EQ(d->getSuperclass(), Vorn::DataPoint::ExtraData::getClassDescriptor());
    EXPECT_TRUE(d->structureType);
    // ASSERT, because the loop below indexes five fields.
    ASSERT_EQ(d->getFields().getCount(), 5);
    // The fields come in name order, which is also their order in the JSON text.
    const char* names[] = {"bitsOffset", "maximum", "minimum", "nbBits", "quantizer"};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(d->getFields().getIterator(i)->index.get(), names[i]);
    EXPECT_EQ(d->getField(String("quantizer"))->getType(), Record<Q>::getClassDescriptor());
    EXPECT_STREQ(d->getField(String("nbBits"))->getType()->getClassName().get(), "U32");
    EXPECT_STREQ(d->getField(String("maximum"))->getType()->getClassName().get(), "F64");
    // The instance starts with zeroed fields. The checks on it are EXPECT, since a failing ASSERT
    // would return before deleteInstance and leak it.
    auto* created = static_cast<TypedQuantizedValueExtraData<Q>*>(d->createInstance());
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->nbBits, 0u);
    EXPECT_EQ(created->maximum, 0.0);
    expectSameRecord(created->quantizer, Record<Q>{});
    d->deleteInstance(created);
  });
}

class QuantizedExtraDataText : public ::testing::Test {
 protected:
  typedef TypedQuantizedValueExtraData<BQ::Signed::Fast> SignedFast;
  typedef TypedQuantizedValueExtraData<BQ::Unsigned::Fast> UnsignedFast;

  static Vorn::SharedPtr<Vorn::DataPoint::ExtraData> signedFast(double minimum) {
    // Only the extra data leaves this function. The point's instance refers to this local word,
    // which is gone after the return.
    I16 word = 0;
    return QuantizedValue<BQ::Signed::Fast>::getDataPoint(word, 10.0, minimum, 16, 0).instanceExtraData;
  }
  static std::string textOf(const Vorn::DataPoint::ExtraData& data) {
    String out;
    // EXPECT rather than ASSERT, which can't be used in a function that returns a value.
    EXPECT_EQ(data.getDescriptor()->get(Instance(&data, data.getDescriptor()), of(out)), STATUS_SUCCESS);
    return text(out);
  }
};

TEST_F(QuantizedExtraDataText, GoldenTextAndAPythonParser) {
  // The scale comes from the minimum alone: 32768 / 10 is 3276.8, and its inverse is
  // 0.00030517578125. The maximum is stored but has no part in it.
  const auto data = signedFast(-10.0);
  const std::string json = textOf(*data);
  EXPECT_EQ(json,
            "[  {\"version\":1},  {\"TypedQuantizedValueExtraData<BinaryQuantizer::Signed::Fast,I16>\":{\"bitsOffset\":0,"
            "\"maximum\":10,\"minimum\":-10,\"nbBits\":16,\"quantizer\":"
            "{\"rangeBits\":65535,\"rangeK\":3276.8,\"rangeKinv\":0.00030517578125}}  }]");
  // Python's output has a space after each colon and comma, and it holds only the object that
  // follows the version entry. The numbers must come through the foreign parser unchanged, 10
  // still as an integer.
  const std::vector<std::string> read = VornTest::readJsonWithPython({json});
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0],
            "{\"TypedQuantizedValueExtraData<BinaryQuantizer::Signed::Fast,I16>\": {\"bitsOffset\": 0, \"maximum\": 10, "
            "\"minimum\": -10, \"nbBits\": 16, \"quantizer\": "
            "{\"rangeBits\": 65535, \"rangeK\": 3276.8, \"rangeKinv\": 0.00030517578125}}}");
}

TEST_F(QuantizedExtraDataText, EveryPolicyReadsBackWhatItWrote) {
  forEachType<VornNumeric::QuantizerPolicies>([]<class Q>() {
    SCOPED_TRACE(policyName<Q>());
    NaturalWord<Q> word = 0;
    // 7.25 and -3.5 are exact in binary and short in decimal, so they survive the text without
    // rounding. Their different magnitudes would also expose a swap of maximum and minimum.
    const QueryResult point = QuantizedValue<Q>::getDataPoint(word, 7.25, -3.5, 9, 3);
    // A reference into the object that point owns; point has to stay alive while it is used.
    const auto& source = static_cast<const TypedQuantizedValueExtraData<Q>&>(*point.instanceExtraData);
    const Descriptor* d = source.getDescriptor();
    String json;
    ASSERT_EQ(d->get(Instance(&source, d), of(json)), STATUS_SUCCESS);
    TypedQuantizedValueExtraData<Q> fresh;
    ASSERT_EQ(d->set(Instance(&fresh, d), of(json)), STATUS_SUCCESS);
    EXPECT_EQ(fresh.nbBits, 9u);
    EXPECT_EQ(fresh.maximum, 7.25);
    EXPECT_EQ(fresh.minimum, -3.5);
    EXPECT_EQ(fresh.bitsOffset, 3u);
    // The record's listed fields come back; the text shows it by writing the same again.
    String again;
    EXPECT_EQ(d->get(Instance(&fresh, d), of(again)), STATUS_SUCCESS);
    // What a record does not list, such as rangeBits in Unsigned::Fast, is in neither text and so
    // is not covered by this comparison.
    EXPECT_EQ(text(again), text(json));
  });
}

TEST_F(QuantizedExtraDataText, SetFromTextsRecordsAndOthers) {
  const auto source = signedFast(-10.0);
  const Descriptor* d = SignedFast::getClassDescriptor();
  U16 uword = 0;
  const auto otherPolicy = QuantizedValue<BQ::Unsigned::Fast>::getDataPoint(uword, 1.0, 0.0, 8, 0).instanceExtraData;
  String otherText(textOf(*otherPolicy).c_str());
  String empty;

  // The minimum of -2 gives a scale of 16384 instead of the source's 3276.8, so any value leaking
  // over from the source would change the text.
  auto fresh = signedFast(-2.0);
  auto& target = static_cast<SignedFast&>(*fresh);
  const std::string before = textOf(target);
  // An empty text counts as success and changes nothing.
  EXPECT_EQ(d->set(Instance(&target, d), of(empty)), STATUS_SUCCESS);
  EXPECT_EQ(textOf(target), before);
  // Extra data of another policy is another class: the call fails and no field is taken over.
  EXPECT_EQ(d->set(Instance(&target, d), Instance(otherPolicy.get(), otherPolicy->getDescriptor())), STATUS_FAILURE);
  EXPECT_EQ(textOf(target), before);
  // The decoder refuses a text that names another class: nothing is written.
  (void)d->set(Instance(&target, d), of(otherText));
  EXPECT_EQ(textOf(target), before);

  // A copy takes the five fields and keeps the target's own reference count.
  Vorn::SharedPtr<Vorn::DataPoint::ExtraData> holder = fresh;
  EXPECT_EQ(d->set(Instance(&target, d), Instance(source.get(), d)), STATUS_SUCCESS);
  EXPECT_EQ(textOf(target), textOf(*source));
  // Two pointers, fresh and holder, share the target, while source has only one owner. Had the
  // copy taken over the source's count of 1, this release would destroy the object that holder
  // still uses on the next line.
  fresh = nullptr;
  EXPECT_EQ(textOf(*holder), textOf(*source));
}

}  // namespace
