// The helpers of the quantized-value tests: the record and value types of a policy, records built
// from their parameters, their text and their comparison.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "framework/reflection/Descriptors.h"
#include "numeric/NumericTypes.h"
#include "numeric/QuantizedValue.h"
#include "tests/framework/reflection_support.h"

namespace QuantizedTest {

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

inline std::string text(const String& s) { return std::string(s.get(), static_cast<size_t>(s.getCount())); }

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

}  // namespace QuantizedTest
