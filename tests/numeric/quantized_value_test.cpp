// Quantized values: the reflection of the quantizer records, the twelve value-type descriptors and
// their text, quantized data points and their extra data (JSON written by the real serializer,
// read back by it and by Python's json module), and the vectors and large arrays of quantized
// values.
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

namespace {

namespace BQ = BinaryQuantizer;
using Vorn::DataPoint::QueryResult;
using VornNumeric::forEachType;
using VornTest::of;

template <class Q>
using Record = typename Q::template Quantizer<NaturalWord<Q>>;
template <class Q>
using NaturalValue = TypedQuantizedValue<Q, NaturalWord<Q>>;
template <class Q>
using CrossedValue = TypedQuantizedValue<Q, std::conditional_t<std::is_same_v<NaturalWord<Q>, U16>, I16, U16>>;

template <class Q>
Record<Q> built(::Natural nbBits, F64 maximum, F64 minimum, ::Natural bitsOffset) {
  Record<Q> record{};
  record.buildData(nbBits, maximum, minimum, bitsOffset);
  return record;
}

std::string text(const String& s) { return std::string(s.get(), static_cast<size_t>(s.getCount())); }

// Every field of two records: the listed ones through their text, and rangeBits, which some
// records do not list.
template <class R>
void expectSameRecord(const R& a, const R& b) {
  String ta, tb;
  EXPECT_EQ(a.getDescriptor()->get(Instance(&a, a.getDescriptor()), Instance(&ta, DescriptorHelper<String>::getDescriptor())), STATUS_SUCCESS);
  EXPECT_EQ(b.getDescriptor()->get(Instance(&b, b.getDescriptor()), Instance(&tb, DescriptorHelper<String>::getDescriptor())), STATUS_SUCCESS);
  EXPECT_EQ(text(ta), text(tb));
  EXPECT_EQ(a.rangeBits, b.rangeBits);
}

template <class Q>
std::string policyName() {
  return text(Q::getClassDescriptor()->getClassName());
}

template <class T>
std::string jsonOf(const T& value) {
  String out;
  EXPECT_EQ(value.getDescriptor()->get(Instance(&value, value.getDescriptor()), of(out)), STATUS_SUCCESS);
  return text(out);
}

// ---- the records ----

struct ListedFields {
  const char* record;
  std::vector<std::string> fields;  // in name order
};

template <class Q>
std::vector<std::string> fieldNames() {
  std::vector<std::string> names;
  const Descriptor* d = Record<Q>::getClassDescriptor();
  for (Integer i = 0; i < d->getFields().getCount(); ++i) names.emplace_back(d->getFields().getIterator(i)->index.get());
  return names;
}

TEST(QuantizerRecords, NamesAndListedFields) {
  EXPECT_EQ(text(Record<BQ::Unsigned::Fast>::getClassDescriptor()->getClassName()), "BinaryQuantizer::Unsigned::Fast::Quantizer<U16>");
  EXPECT_EQ(text(Record<BQ::Signed::Accurate>::getClassDescriptor()->getClassName()), "BinaryQuantizer::Signed::Accurate::Quantizer<I16>");
  EXPECT_EQ(fieldNames<BQ::Unsigned::Fast>(), (std::vector<std::string>{"min", "rangeK", "rangeKinv"}));
  EXPECT_EQ(fieldNames<BQ::Unsigned::FastSaturated>(), (std::vector<std::string>{"max", "maxValue", "min", "rangeK", "rangeKinv"}));
  EXPECT_EQ(fieldNames<BQ::Unsigned::Accurate>(),
            (std::vector<std::string>{"bitsOffset", "max", "min", "rangeBits", "rangeK", "rangeKinv"}));
  EXPECT_EQ(fieldNames<BQ::Signed::Fast>(), (std::vector<std::string>{"rangeBits", "rangeK", "rangeKinv"}));
  EXPECT_EQ(fieldNames<BQ::Signed::FastSaturated>(),
            (std::vector<std::string>{"max", "maxBits", "min", "minBits", "rangeBits", "rangeK", "rangeKinv"}));
  EXPECT_EQ(fieldNames<BQ::Signed::Accurate>(),
            (std::vector<std::string>{"bitsOffset", "max", "min", "negMask", "rangeBits", "rangeBitsNeg", "rangeBitsPos",
                                      "rangeKNeg", "rangeKNegInv", "rangeKPos", "rangeKPosInv", "signBitMask"}));
  const Descriptor* saturated = Record<BQ::Signed::FastSaturated>::getClassDescriptor();
  EXPECT_STREQ(saturated->getField(String("maxBits"))->getType()->getClassName().get(), "I16");
  EXPECT_STREQ(Record<BQ::Unsigned::FastSaturated>::getClassDescriptor()->getField(String("maxValue"))->getType()->getClassName().get(),
               "U16");
  EXPECT_STREQ(Record<BQ::Signed::Accurate>::getClassDescriptor()->getField(String("negMask"))->getType()->getClassName().get(), "I16");
  forEachType<VornNumeric::QuantizerPolicies>([]<class Q>() {
    const Descriptor* d = Record<Q>::getClassDescriptor();
    EXPECT_EQ(d->getSuperclass(), nullptr);
    EXPECT_TRUE(d->structureType);
    EXPECT_EQ(Descriptors::get(d->getClassName()), d);
    EXPECT_EQ(Record<Q>().getDescriptor(), d);
    auto* created = static_cast<Record<Q>*>(d->createInstance());
    const Record<Q> zero{};
    expectSameRecord(*created, zero);
    d->deleteInstance(created);
    d->deleteInstance(nullptr);
  });
}

// What peers read: frozen here.
TEST(QuantizerRecords, GoldenTexts) {
  EXPECT_EQ(jsonOf(built<BQ::Unsigned::Fast>(8, 10.0, -10.0, 0)),
            "[  {\"version\":1},  {\"BinaryQuantizer::Unsigned::Fast::Quantizer<U16>\":{\"min\":-10,\"rangeK\":12.75,\"rangeKinv\":0.0784313725490196}  }]");
  EXPECT_EQ(jsonOf(built<BQ::Signed::FastSaturated>(8, 5.0, -1.0, 0)),
            "[  {\"version\":1},  {\"BinaryQuantizer::Signed::FastSaturated::Quantizer<I16>\":{\"max\":0.9921875,\"maxBits\":127,"
            "\"min\":-1,\"minBits\":128,\"rangeBits\":255,\"rangeK\":128,\"rangeKinv\":0.0078125}  }]");
}

TEST(QuantizerRecords, SetFromTextFromTheSameTypeAndFromOthers) {
  typedef Record<BQ::Unsigned::FastSaturated> Saturated;
  const Descriptor* d = Saturated::getClassDescriptor();
  const Saturated source = built<BQ::Unsigned::FastSaturated>(8, 255.0, 0.0, 0);
  String json;
  ASSERT_EQ(d->get(Instance(&source, d), of(json)), STATUS_SUCCESS);

  // The text restores every listed field and leaves rangeBits, which it does not carry.
  Saturated fromText{};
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
  expectSameRecord(copy, source);

  Saturated untouched = source;
  String empty;
  EXPECT_EQ(d->set(Instance(&untouched, d), of(empty)), STATUS_SUCCESS);
  const Record<BQ::Unsigned::Fast> other = built<BQ::Unsigned::Fast>(8, 1.0, 0.0, 0);
  EXPECT_EQ(d->set(Instance(&untouched, d), Instance(&other, other.getDescriptor())), STATUS_FAILURE);
  I32 number = 3;
  EXPECT_EQ(d->get(Instance(&source, d), of(number)), STATUS_FAILURE);
  EXPECT_EQ(number, 3);
  EXPECT_EQ(d->getValue(d->getField(String("max")), &untouched, json), STATUS_FAILURE);
  EXPECT_EQ(d->setValue(d->getField(String("max")), &untouched, String("1")), STATUS_FAILURE);
  expectSameRecord(untouched, source);
}

// ---- the value types ----

TEST(QuantizedValueTypes, TwelveDescriptorsNaturalAndCrossedApart) {
  std::vector<const Descriptor*> seen;
  forEachType<VornNumeric::QuantizedValueTypes>([&seen]<class V>() {
    const Descriptor* d = DescriptorHelper<V>::getDescriptor();
    ASSERT_NE(d, nullptr);
    SCOPED_TRACE(d->getClassName().get());
    EXPECT_EQ(d, DescriptorHelper<V>::getDescriptor());
    EXPECT_EQ(Descriptors::get(d->getClassName()), d);
    EXPECT_EQ(d->getSuperclass(), nullptr);
    EXPECT_EQ(d->getTypeSize(), 2u);
    EXPECT_FALSE(d->canBinarize());
    EXPECT_FALSE(d->isNumeric());
    EXPECT_FALSE(d->isGenericDescriptor());
    EXPECT_EQ(d->createInstance(), nullptr);
    V value;
    String out("kept");
    EXPECT_EQ(d->get(Instance(&value, d), of(out)), STATUS_FAILURE);
    EXPECT_EQ(d->set(Instance(&value, d), of(out)), STATUS_FAILURE);
    EXPECT_EQ(out, "kept");
    for (const Descriptor* other : seen) EXPECT_NE(other, d);
    seen.push_back(d);
  });
  EXPECT_EQ(text(DescriptorHelper<NaturalValue<BQ::Signed::Fast>>::getDescriptor()->getClassName()),
            "TypedQuantizedValue<BinaryQuantizer::Signed::Fast,I16>");
  EXPECT_EQ(text(DescriptorHelper<CrossedValue<BQ::Signed::Fast>>::getDescriptor()->getClassName()),
            "TypedQuantizedValue<BinaryQuantizer::Signed::Fast,U16>");
  EXPECT_EQ(text(DescriptorHelper<CrossedValue<BQ::Unsigned::Accurate>>::getDescriptor()->getClassName()),
            "TypedQuantizedValue<BinaryQuantizer::Unsigned::Accurate,I16>");
}

TEST(QuantizedValueTypes, TheTextIsTheBracketedTypeNameAndNoTextReads) {
  forEachType<VornNumeric::QuantizedValueTypes>([]<class V>() {
    const std::string name = text(DescriptorHelper<V>::getDescriptor()->getClassName());
    String out("x=");
    const V value(7);
    EXPECT_EQ(valueToString(value, out), static_cast<int>(name.size()) + 2);
    EXPECT_EQ(text(out), "x=[" + name + "]");
    V target;
    EXPECT_EQ(stringToValue(String("12"), target), 0);
    EXPECT_EQ(stringToValue(String(""), target), 0);
  });
}

// ---- data points and their extra data ----

template <class Q>
void checkDataPoint() {
  SCOPED_TRACE(policyName<Q>());
  typedef TypedQuantizedValueExtraData<Q> Data;
  NaturalWord<Q> word = 0x1234;
  const QueryResult point = QuantizedValue<Q>::getDataPoint(word, 10.0, -10.0, 12, 2);
  EXPECT_EQ(point.instance.instance, &word);
  EXPECT_EQ(point.instance.descriptor, DescriptorHelper<NaturalValue<Q>>::getDescriptor());
  EXPECT_EQ(point.group, nullptr);
  EXPECT_EQ(point.numDataPoint, 1);
  EXPECT_EQ(word, 0x1234);
  const auto* data = dynamic_cast<const Data*>(point.instanceExtraData.get());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->nbBits, 12u);
  EXPECT_EQ(data->maximum, 10.0);
  EXPECT_EQ(data->minimum, -10.0);
  EXPECT_EQ(data->bitsOffset, 2u);
  const Record<Q> expected = built<Q>(12, 10.0, -10.0, 2);
  expectSameRecord(data->quantizer, expected);
  const QueryResult again = QuantizedValue<Q>::getDataPoint(word, 10.0, -10.0, 12, 2);
  EXPECT_NE(again.instanceExtraData.get(), point.instanceExtraData.get());
  EXPECT_EQ(again.instance.descriptor, point.instance.descriptor);
}

TEST(QuantizedDataPoint, TheWordWithItsTypeAndFreshExtraData) {
  const U64 before = Memory::getTagStatistics("QuantizedValue Extra data").allocations;
  forEachType<VornNumeric::QuantizerPolicies>([]<class Q>() { checkDataPoint<Q>(); });
  EXPECT_EQ(Memory::getTagStatistics("QuantizedValue Extra data").allocations, before + 12);
}

TEST(QuantizedExtraData, ClassDescriptorsNameSuperclassAndFields) {
  forEachType<VornNumeric::QuantizerPolicies>([]<class Q>() {
    const Descriptor* d = TypedQuantizedValueExtraData<Q>::getClassDescriptor();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(text(d->getClassName()),
              "TypedQuantizedValueExtraData<" + policyName<Q>() + "," + (Q::isSigned ? "I16" : "U16") + ">");
    EXPECT_EQ(d, TypedQuantizedValueExtraData<Q>().getDescriptor());
    EXPECT_EQ(d->getSuperclass(), Vorn::DataPoint::ExtraData::getClassDescriptor());
    EXPECT_TRUE(d->structureType);
    ASSERT_EQ(d->getFields().getCount(), 5);
    const char* names[] = {"bitsOffset", "maximum", "minimum", "nbBits", "quantizer"};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(d->getFields().getIterator(i)->index.get(), names[i]);
    EXPECT_EQ(d->getField(String("quantizer"))->getType(), Record<Q>::getClassDescriptor());
    EXPECT_STREQ(d->getField(String("nbBits"))->getType()->getClassName().get(), "U32");
    EXPECT_STREQ(d->getField(String("maximum"))->getType()->getClassName().get(), "F64");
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
    I16 word = 0;
    return QuantizedValue<BQ::Signed::Fast>::getDataPoint(word, 10.0, minimum, 16, 0).instanceExtraData;
  }
  static std::string textOf(const Vorn::DataPoint::ExtraData& data) {
    String out;
    EXPECT_EQ(data.getDescriptor()->get(Instance(&data, data.getDescriptor()), of(out)), STATUS_SUCCESS);
    return text(out);
  }
};

TEST_F(QuantizedExtraDataText, GoldenTextAndAPythonParser) {
  const auto data = signedFast(-10.0);
  const std::string json = textOf(*data);
  EXPECT_EQ(json,
            "[  {\"version\":1},  {\"TypedQuantizedValueExtraData<BinaryQuantizer::Signed::Fast,I16>\":{\"bitsOffset\":0,"
            "\"maximum\":10,\"minimum\":-10,\"nbBits\":16,\"quantizer\":"
            "{\"rangeBits\":65535,\"rangeK\":3276.8,\"rangeKinv\":0.00030517578125}}  }]");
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
    const QueryResult point = QuantizedValue<Q>::getDataPoint(word, 7.25, -3.5, 9, 3);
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

  auto fresh = signedFast(-2.0);
  auto& target = static_cast<SignedFast&>(*fresh);
  const std::string before = textOf(target);
  EXPECT_EQ(d->set(Instance(&target, d), of(empty)), STATUS_SUCCESS);
  EXPECT_EQ(textOf(target), before);
  EXPECT_EQ(d->set(Instance(&target, d), Instance(otherPolicy.get(), otherPolicy->getDescriptor())), STATUS_FAILURE);
  EXPECT_EQ(textOf(target), before);
  // The decoder refuses a text that names another class: nothing is written.
  (void)d->set(Instance(&target, d), of(otherText));
  EXPECT_EQ(textOf(target), before);

  // A copy takes the five fields and keeps the target's own reference count.
  Vorn::SharedPtr<Vorn::DataPoint::ExtraData> holder = fresh;
  EXPECT_EQ(d->set(Instance(&target, d), Instance(source.get(), d)), STATUS_SUCCESS);
  EXPECT_EQ(textOf(target), textOf(*source));
  fresh = nullptr;
  EXPECT_EQ(textOf(*holder), textOf(*source));
}

// ---- vectors and large arrays ----

TEST(QuantizedVectors, NamesSizesAndText) {
  ASSERT_EQ(VornNumeric::createDescriptors(), STATUS_SUCCESS);
  forEachType<VornNumeric::QuantizedValueTypes>([]<class V>() {
    const std::string element = text(DescriptorHelper<V>::getDescriptor()->getClassName());
    VornNumeric::forEachSize<VornNumeric::VectorSizes>([&element]<int N>() {
      const auto* d = static_cast<const BaseVectorDescriptor*>(DescriptorHelper<Vector<V, N>>::getDescriptor());
      ASSERT_NE(d, nullptr);
      SCOPED_TRACE(d->getClassName().get());
      EXPECT_EQ(text(d->getClassName()), "Vector<" + element + "," + std::to_string(N) + ">");
      EXPECT_EQ(d->getTypeSize(), static_cast<MemSize>(2 * N));
      EXPECT_EQ(d->getVectorSize(), N);
      EXPECT_EQ(d->getVectorItemDescriptor(), DescriptorHelper<V>::getDescriptor());
      EXPECT_FALSE(d->canBinarize());
      Vector<V, N> vector;
      String out("v: ");
      EXPECT_EQ(d->getValue(nullptr, &vector, out), STATUS_SUCCESS);
      std::string expected = "v: ";
      for (int i = 0; i < N; ++i) expected += (i == 0 ? "[" : " [") + element + "]";
      EXPECT_EQ(text(out), expected);
      String parts;
      EXPECT_EQ(d->getValue(nullptr, &vector, parts), STATUS_SUCCESS);
      EXPECT_EQ(d->setValue(nullptr, &vector, parts), STATUS_SUCCESS);
      EXPECT_EQ(d->set(Instance(&vector, d), of(parts)), STATUS_SUCCESS);
      String fewer(N == 2 ? "1" : "1 2");
      EXPECT_EQ(d->setValue(nullptr, &vector, fewer), STATUS_FAILURE);
      EXPECT_EQ(d->set(Instance(&vector, d), of(fewer)), STATUS_FAILURE);
      String appended("x");
      EXPECT_EQ(d->get(Instance(&vector, d), of(appended)), STATUS_SUCCESS);
      EXPECT_EQ(text(appended), "x" + expected.substr(3));
      // No binary form: the writer stays empty.
      MemoryStream bytes;
      Writer writer(&bytes);
      EXPECT_EQ(d->binarize(Instance(&vector, d), &writer), STATUS_FAILURE);
      EXPECT_EQ(bytes.getSize(), 0);
      const Byte zeros[8] = {};
      MemoryStream in(zeros, sizeof zeros);
      Reader reader(&in);
      EXPECT_EQ(d->unbinarize(&reader, Instance(&vector, d)), STATUS_FAILURE);
      EXPECT_EQ(in.getRemaining(), 8);
    });
    const auto* array = static_cast<const Vorn::BaseLargeArrayDescriptor*>(DescriptorHelper<Vorn::LargeArray<V>>::getDescriptor());
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(text(array->getClassName()), "Vorn::LargeArray<" + element + ">");
    EXPECT_EQ(array->getTypeSize(), 2u);
    EXPECT_FALSE(array->canBinarize());
    EXPECT_EQ(array->getArrayItemDescriptor(), DescriptorHelper<V>::getDescriptor());
    EXPECT_TRUE(array->isADescriptor(Descriptors::get("Vorn::BaseLargeArray")));
  });
  for (const std::string& name : VornTest::registeredNames()) EXPECT_EQ(name.find("FastWithMask,"), std::string::npos) << name;
}

TEST(QuantizedVectors, ANaturalAndItsCrossedTwinNeverConvert) {
  typedef Vector<NaturalValue<BQ::Signed::Fast>, 2> NaturalPair;
  typedef Vector<CrossedValue<BQ::Signed::Fast>, 2> CrossedPair;
  const Descriptor* natural = DescriptorHelper<NaturalPair>::getDescriptor();
  const Descriptor* crossed = DescriptorHelper<CrossedPair>::getDescriptor();
  ASSERT_NE(natural, crossed);
  EXPECT_FALSE(natural->isADescriptor(crossed));
  NaturalPair a;
  CrossedPair b;
  EXPECT_EQ(natural->get(Instance(&a, natural), Instance(&b, crossed)), STATUS_SUCCESS);
  EXPECT_EQ(crossed->set(Instance(&b, crossed), Instance(&a, natural)), STATUS_FAILURE);
  NaturalPair c;
  EXPECT_EQ(natural->set(Instance(&c, natural), Instance(&a, natural)), STATUS_SUCCESS);
  Vector<double, 2> doubles{};
  doubles.items[0] = 1.5;
  EXPECT_EQ(natural->get(Instance(&a, natural), of(doubles)), STATUS_SUCCESS);
  EXPECT_EQ(doubles.items[0], 1.5);
  EXPECT_EQ(natural->set(Instance(&a, natural), of(doubles)), STATUS_FAILURE);
}

}  // namespace
