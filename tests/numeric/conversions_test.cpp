// The value conversions against a reference computed here from the rules, in long double and
// 128-bit integers: NaN, infinities, far values and both sides of every range edge.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "numeric/Conversions.h"

namespace {

namespace C = VornNumeric::Conversions;

// The ref functions work out the expected integer for one double, and the integer conversions are
// compared with them, first on the fixed list from inputs() and then on random draws. The 8 and 16
// bit results have no reference of their own: they are the low bits of refI32 or refU32, so a
// change to either moves them too. The later tests state literal results instead, which also
// catches a mistake shared by reference and conversion, and they cover the float, bool and
// convert<D> rules.
typedef __int128 Wide;

// Powers of two, so each edge is exact here and stays exact when inputs() casts it to double.
constexpr long double k31 = 2147483648.0L;
constexpr long double k32 = 4294967296.0L;
constexpr long double k63 = 9223372036854775808.0L;
constexpr long double k64 = 18446744073709551616.0L;

// The truncated value, for a v whose truncation fits 128 bits.
Wide truncated(double v) { return static_cast<Wide>(std::truncl(static_cast<long double>(v))); }

// NaN, infinities and out of range values all give -2147483648. The lower test sits at -2^31 - 1
// because truncation goes toward zero: -2147483648.5 becomes -2147483648, which still fits.
I32 refI32(double v) {
  if (!std::isfinite(v) || static_cast<long double>(v) <= -k31 - 1 || static_cast<long double>(v) >= k31) {
    return std::numeric_limits<I32>::min();
  }
  return static_cast<I32>(truncated(v));
}

S64 refI64(double v) {
  // The lower edge needs no - 1 here: the next double below -2^63 is 2048 away, so none has a
  // fraction to drop.
  if (!std::isfinite(v) || static_cast<long double>(v) < -k63 || static_cast<long double>(v) >= k63) {
    return std::numeric_limits<S64>::min();
  }
  return static_cast<S64>(truncated(v));
}

U32 refU32(double v) {
  // NaN must leave first: it fails every comparison below and would reach the cast to Wide, which
  // is undefined for it.
  if (std::isnan(v)) return 0;
  if (std::isinf(v)) return v > 0 ? 0u : 0x80000000u;
  if (static_cast<long double>(v) >= k32) return 0;
  if (static_cast<long double>(v) <= -k31 - 1) return 0x80000000u;
  const Wide t = truncated(v);
  // Negative values down to -2^31 wrap modulo 2^32: -1.5 truncates to -1 and gives 0xFFFFFFFF.
  return static_cast<U32>(static_cast<unsigned __int128>(t) & 0xFFFFFFFFu);
}

// Unlike refU32, NaN gives the top bit here, not 0. Negatives from -2^63 up wrap modulo 2^64.
U64 refU64(double v) {
  if (std::isnan(v)) return 0x8000000000000000ull;
  if (std::isinf(v)) return v > 0 ? 0 : 0x8000000000000000ull;
  if (static_cast<long double>(v) >= k64) return 0;
  if (static_cast<long double>(v) < -k63) return 0x8000000000000000ull;
  return static_cast<U64>(static_cast<unsigned __int128>(truncated(v)));
}

std::vector<double> inputs() {
  std::vector<double> values = {std::nan(""), -std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e300, 0.0, -0.0, 0.5, -0.5,
                                0.9999999999999999, -0.9999999999999999, 1.5, -1.5, 255.9, -129.0, 65535.5, 123456789.75};
  for (long double edge : {k31, k32, k63, k64}) {
    for (double e : {static_cast<double>(edge), -static_cast<double>(edge)}) {
      values.push_back(e);
      values.push_back(std::nextafter(e, HUGE_VAL));
      values.push_back(std::nextafter(e, -HUGE_VAL));
      // These four steps are distinct values only around 2^31 and 2^32. At 2^63 and 2^64 they
      // round back to e, and the nextafter neighbours alone test the two sides.
      values.push_back(e + 1.0);
      values.push_back(e - 1.0);
      values.push_back(e - 0.5);
      values.push_back(e + 0.5);
    }
  }
  return values;
}

TEST(Conversions, IntegersMatchTheReferenceForEveryInput) {
  for (double v : inputs()) {
    SCOPED_TRACE(v);
    EXPECT_EQ(C::toI32(v), refI32(v));
    EXPECT_EQ(C::toI64(v), refI64(v));
    EXPECT_EQ(C::toU32(v), refU32(v));
    EXPECT_EQ(C::toU64(v), refU64(v));
    // Narrowing keeps the low bits of the 32 bit result, so an input that gives the I32 minimum,
    // such as NaN, ends as 0.
    EXPECT_EQ(C::toI16(v), static_cast<I16>(refI32(v)));
    EXPECT_EQ(C::toI8(v), static_cast<I8>(refI32(v)));
    EXPECT_EQ(C::toU16(v), static_cast<U16>(refU32(v)));
    EXPECT_EQ(C::toU8(v), static_cast<U8>(refU32(v)));
  }
}

// The narrow conversions are computed without the processor's conversion: swept over every
// magnitude and both signs, with most draws in the ranges where the wide ones fold or give up.
TEST(Conversions, NarrowIntegersMatchTheReferenceOverRandomInputs) {
  std::mt19937_64 random(132);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int i = 0; i < 400000; ++i) {
    // Exponents run from -4 to 65, so draws range from fractions that truncate to 0 to magnitudes
    // beyond 2^64.
    const int exponent = static_cast<int>(random() % 70) - 4;
    const double v = unit(random) * std::ldexp(1.0, exponent);
    // ASSERT ends the test at the first mismatch, where EXPECT could print one for each of the
    // 400000 draws.
    ASSERT_EQ(C::toI16(v), static_cast<I16>(refI32(v))) << v;
    ASSERT_EQ(C::toI8(v), static_cast<I8>(refI32(v))) << v;
    ASSERT_EQ(C::toU16(v), static_cast<U16>(refU32(v))) << v;
    ASSERT_EQ(C::toU8(v), static_cast<U8>(refU32(v))) << v;
  }
}

// The values other parts of the system were told to expect.
TEST(Conversions, PinnedResults) {
  EXPECT_EQ(C::toI32(2147483647.9), 2147483647);
  EXPECT_EQ(C::toI32(2147483648.0), std::numeric_limits<I32>::min());
  // 2^63 - 1024, the largest double below the edge.
  EXPECT_EQ(C::toI64(9223372036854774784.0), 9223372036854774784ll);
  EXPECT_EQ(C::toI64(9223372036854775808.0), std::numeric_limits<S64>::min());
  EXPECT_EQ(C::toU32(3000000000.0), 3000000000u);
  EXPECT_EQ(C::toU32(-1.5), 0xFFFFFFFFu);
  // Below -2^31 the result is fixed at 2^31; wrapping modulo 2^32 would give 1294967296.
  EXPECT_EQ(C::toU32(-3e9), 2147483648u);
  EXPECT_EQ(C::toU64(-HUGE_VAL), 9223372036854775808ull);
  EXPECT_EQ(C::toI8(200.0), -56);
  // -129 is 0xFFFFFF7F in 32 bits, and its low byte 0x7F is 127.
  EXPECT_EQ(C::toI8(-129.0), 127);
  EXPECT_EQ(C::toI8(255.9), -1);
  EXPECT_EQ(C::toI8(3000000000.0), 0);
  EXPECT_EQ(C::toU8(3000000000.0), static_cast<U8>(3000000000u));
  EXPECT_EQ(C::toU8(-1.0), 255);
}

TEST(Conversions, FloatsRoundToNearestEvenAndOverflowToInfinity) {
  EXPECT_EQ(C::toF32(0.1), 0.1f);
  // Halfway between 1 and 1 + 2^-23, so the tie goes to the even mantissa, 1. The next line's tie
  // lies between 1 + 2^-23 and 1 + 2^-22 and goes up for the same reason.
  EXPECT_EQ(C::toF32(1.0 + std::ldexp(1.0, -24)), 1.0f);
  EXPECT_EQ(C::toF32(1.0 + 3 * std::ldexp(1.0, -24)), 1.0f + std::ldexp(1.0f, -22));
  EXPECT_EQ(C::toF32(static_cast<double>(FLT_MAX)), FLT_MAX);
  EXPECT_EQ(C::toF32(1e300), HUGE_VALF);
  EXPECT_EQ(C::toF32(-1e300), -HUGE_VALF);
  EXPECT_TRUE(std::isnan(C::toF32(std::nan(""))));
  // 2^53 + 1 has no double of its own; the tie goes to 2^53.
  EXPECT_EQ(C::toF64(9007199254740993ll), 9007199254740992.0);
  EXPECT_EQ(C::toF64(0xFFFFFFFFFFFFFFFFull), 18446744073709551616.0);
  EXPECT_EQ(C::toF64(-7), -7.0);
}

// Not the C++ cast to bool, which makes every nonzero value true, negatives and NaN included.
TEST(Conversions, ABoolIsTrueExactlyAboveZero) {
  const std::pair<double, bool> cases[] = {{0.5, true},  {DBL_MIN, true},   {HUGE_VAL, true}, {0.0, false},
                                           {-0.0, false}, {-2.0, false}, {-HUGE_VAL, false}, {std::nan(""), false}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(C::toBool(value), expected) << value;
}

// convert<D> takes the rule of its pair: the same type unchanged, into F64 by toF64, out of F64
// by the destination's function, F32 through its exact F64, integers modulo the width.
TEST(Conversions, ConvertTakesTheRuleOfItsPair) {
  EXPECT_EQ(C::convert<I32>(std::numeric_limits<I32>::min()), std::numeric_limits<I32>::min());
  // The sign bit is checked because -0.0f == 0.0f would hide a lost sign.
  EXPECT_TRUE(std::signbit(C::convert<F32>(-0.0f)));
  EXPECT_EQ(C::convert<F64>(0xFFFFFFFFFFFFFFFFull), 18446744073709551616.0);
  EXPECT_EQ(C::convert<F64>(9007199254740993ll), 9007199254740992.0);
  EXPECT_EQ(C::convert<F32>(1e300), HUGE_VALF);
  EXPECT_EQ(C::convert<F32>(1.0 + std::ldexp(1.0, -24)), 1.0f);
  EXPECT_EQ(C::convert<I8>(200.0), -56);
  EXPECT_EQ(C::convert<U16>(-1.0), 65535);
  // -40000 fits I32, and its low 16 bits are -40000 + 65536 = 25536.
  EXPECT_EQ(C::convert<I16>(-40000.0), 25536);
  EXPECT_EQ(C::convert<U32>(-3e9), 2147483648u);
  EXPECT_EQ(C::convert<S64>(9223372036854775808.0), std::numeric_limits<S64>::min());
  EXPECT_EQ(C::convert<U64>(-HUGE_VAL), 9223372036854775808ull);
  EXPECT_EQ(C::convert<I32>(-3.9f), -3);
  // Truncated to 300 first, then 300 - 256 = 44.
  EXPECT_EQ(C::convert<U8>(300.5f), 44);
  EXPECT_EQ(C::convert<I32>(3e9f), std::numeric_limits<I32>::min());
  EXPECT_EQ(C::convert<U8>(-1), 255);
  EXPECT_EQ(C::convert<I8>(200u), -56);
  EXPECT_EQ(C::convert<I16>(40000), -25536);
  EXPECT_EQ(C::convert<U32>(0x100000005ull), 5u);
  EXPECT_EQ(C::convert<U64>(-1ll), 0xFFFFFFFFFFFFFFFFull);
  // The source is unsigned, so it widens with zeros; sign extension would give -1.
  EXPECT_EQ(C::convert<S64>(0xFFFFFFFFu), 4294967295ll);
}

}  // namespace
