// Every wide and small typed pair against a reference written here from the conversion rules
// (long double and __int128, nothing of numeric/Conversions.h) over range edges, non-finite
// values and random values, in the scalar, vector and run forms.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/exchange/wide_and_small_pairs.h"

namespace {

using namespace WideAndSmallPairsTest;

// ---- every pair against the rules ----

typedef __int128 Wide;

long double power2(int n) { return std::ldexp(1.0L, n); }

// x to nearest, ties to even, with bits significant bits and an unbounded exponent (long double
// holds every double and every 64-bit integer exactly, and its arithmetic ignores the SSE mode).
long double roundToBits(long double x, int bits) {
  if (x == 0 || !std::isfinite(x)) return x;
  int exponent = 0;
  const long double mantissa = std::frexp(x, &exponent);
  return std::ldexp(std::nearbyint(std::ldexp(mantissa, bits)), exponent - bits);
}

// The process reads subnormal inputs as zero.
double readDouble(double x) { return std::fpclassify(x) == FP_SUBNORMAL ? std::copysign(0.0, x) : x; }
float readFloat(float x) { return std::fpclassify(x) == FP_SUBNORMAL ? std::copysign(0.0f, x) : x; }

double refToDouble(Wide v) { return static_cast<double>(roundToBits(static_cast<long double>(v), 53)); }

// To the nearest float, an infinity beyond its range, a zero of the sign for a result below the
// smallest normal float.
float refToFloat(double x) {
  x = readDouble(x);
  if (std::isnan(x)) return kNaNf;
  const long double rounded = roundToBits(x, 24);
  if (std::fabs(rounded) >= power2(128)) return std::signbit(x) ? -kInff : kInff;
  if (std::fabs(rounded) < power2(-126)) return std::signbit(x) ? -0.0f : 0.0f;
  return static_cast<float>(rounded);
}

// The integer part of x when it lies in [low, high); nothing for NaN, infinities and the rest.
std::optional<Wide> integerPartWithin(double x, long double low, long double high) {
  if (std::isnan(x)) return std::nullopt;
  const long double whole = std::trunc(static_cast<long double>(x));
  if (whole < low || whole >= high) return std::nullopt;
  return static_cast<Wide>(whole);
}

// A double as the integer type I, with the values pinned for what does not fit: S64 truncates
// within its range and gives its minimum otherwise; U64 takes [-2^63, 2^64) modulo 2^64 and gives
// 0 from 2^64 up and 2^63 for the rest; the 8- and 16-bit types keep the low bits of a truncation
// within the signed 32-bit range (the unsigned ones within [-2^31, 2^32)) and give 0 otherwise.
template <class I>
I refInteger(double x) {
  if constexpr (std::is_same_v<I, S64>) {
    const std::optional<Wide> whole = integerPartWithin(x, -power2(63), power2(63));
    return whole ? static_cast<S64>(*whole) : kS64Min;
  } else if constexpr (std::is_same_v<I, U64>) {
    const std::optional<Wide> whole = integerPartWithin(x, -power2(63), power2(64));
    if (whole) return static_cast<U64>(static_cast<unsigned __int128>(*whole));
    return static_cast<long double>(x) >= power2(64) ? 0 : kU64Top;
  } else {
    static_assert(sizeof(I) <= 2);
    const std::optional<Wide> whole = integerPartWithin(x, -power2(31), std::is_signed_v<I> ? power2(31) : power2(32));
    if (!whole) return 0;
    return static_cast<I>(static_cast<std::make_unsigned_t<I>>(static_cast<unsigned __int128>(*whole)));
  }
}

template <class S>
double refAsDouble(S x) {
  if constexpr (std::is_same_v<S, F64>) return x;
  else if constexpr (std::is_same_v<S, F32>) return static_cast<double>(readFloat(x));
  else return refToDouble(static_cast<Wide>(x));
}

template <class S, class D>
D refNone(S x) {
  if constexpr (std::is_same_v<S, D>) return x;
  else if constexpr (std::is_same_v<D, F64>) return refAsDouble(x);
  else if constexpr (std::is_same_v<D, F32>) return refToFloat(x);
  else if constexpr (std::is_same_v<S, F64>) return refInteger<D>(x);
  else {
    static_assert(std::is_same_v<S, S64> && std::is_same_v<D, U64>);
    return static_cast<U64>(static_cast<unsigned __int128>(static_cast<Wide>(x)));
  }
}

// The product in double, brought into the source type, then converted as by None.
template <class S, class D>
D refScale(S x, double factor) {
  const double product = refAsDouble(x) * factor;
  S inSource;
  if constexpr (std::is_same_v<S, F64>) inSource = product;
  else if constexpr (std::is_same_v<S, F32>) inSource = refToFloat(product);
  else inSource = refInteger<S>(product);
  return refNone<S, D>(inSource);
}

// The sources every pair is checked over: the edges of the 8-, 16-, 32- and 64-bit ranges from
// both sides, the neighbours of 2^53, 2^63 and 2^64, non-finite values and random values.
template <class S>
std::vector<S> probes() {
  std::mt19937_64 random(104);
  std::vector<S> values;
  if constexpr (std::is_floating_point_v<S>) {
    const S inf = std::numeric_limits<S>::infinity();
    const S nan = std::numeric_limits<S>::quiet_NaN();
    values = {nan, -nan, inf, -inf, 0, -S(0), S(0.5), S(-0.5), S(1.9), S(-1.9), S(0.1), S(0.29), S(127.5),
              std::numeric_limits<S>::denorm_min(), -std::numeric_limits<S>::denorm_min(), std::numeric_limits<S>::min(),
              std::nextafter(std::numeric_limits<S>::min(), S(0)), std::numeric_limits<S>::max(),
              -std::numeric_limits<S>::max()};
    if constexpr (std::is_same_v<S, F64>) {
      for (double x : {1e300, -1e300, 1e39, -1e39, 1e-40, -1e-40, 3.4028235677973366e38, 3.4028235677973362e38,
                       -3.4028235677973366e38, 3.4028234663852886e38, 1.1754943508222875e-38, 1.1754942807573643e-38,
                       5.877471754111438e-39, 16777217.0, 1e19, -1e19}) {
        values.push_back(x);
      }
    }
    for (int w : {8, 16, 24, 31, 32, 53, 63, 64}) {
      for (long double edge : {-power2(w - 1), power2(w - 1), power2(w), -power2(w)}) {
        for (long double offset : {-1.0L, -0.5L, 0.0L, 0.5L, 1.0L}) values.push_back(static_cast<S>(edge + offset));
        values.push_back(std::nextafter(static_cast<S>(edge), -inf));
        values.push_back(std::nextafter(static_cast<S>(edge), inf));
      }
    }
    std::uniform_int_distribution<int> exponent(-80, 80);
    std::uniform_real_distribution<double> mantissa(-2.0, 2.0);
    for (int i = 0; i < 300; ++i) values.push_back(static_cast<S>(std::ldexp(mantissa(random), exponent(random))));
    typedef std::conditional_t<sizeof(S) == 8, U64, U32> Bits;
    for (int i = 0; i < 100; ++i) {
      const Bits bits = static_cast<Bits>(random());
      S x;
      std::memcpy(&x, &bits, sizeof x);
      values.push_back(x);
    }
  } else {
    const Wide low = std::numeric_limits<S>::min();
    const Wide high = std::numeric_limits<S>::max();
    const auto add = [&values, low, high](Wide v) {
      if (v >= low && v <= high) values.push_back(static_cast<S>(v));
    };
    for (Wide v : {low, high, Wide(0), Wide(1), Wide(-1), low + 1, high - 1, Wide(3), Wide(-3), Wide(100), Wide(-100)}) add(v);
    for (int w : {8, 16, 31, 32, 53, 62, 63, 64}) {
      const Wide edge = Wide(1) << w;
      for (Wide offset : {Wide(-1025), Wide(-1024), Wide(-513), Wide(-512), Wide(-1), Wide(0), Wide(1)}) {
        add(edge + offset);
        add(-edge + offset);
      }
      const Wide half = edge >> 1;
      for (Wide offset : {Wide(-1), Wide(0), Wide(1)}) {
        add(half + offset);
        add(-half + offset);
      }
    }
    for (int i = 0; i < 300; ++i) {
      const U64 bits = random();
      S x;
      std::memcpy(&x, &bits, sizeof x);
      values.push_back(x);
    }
  }
  return values;
}

const double kFactors[] = {1.0,         0.5,        -1.0,        2.0,   3.0,          0.1,           0.29,
                           100.0,       1.5,        -0.5,        0.0,   -0.0,         1.0000001,     65537.0,
                           2147483647.0, 2147483648.0, 2147483653.0, 4294967296.0, 1e-39, 1e-300,    1e300,
                           -1e300,      kNaN,       kInf,        -kInf};

class PairsAgainstTheRules : public PairTables {
 protected:
  // values through the pair under modifier, in the element, Vector<3> and run forms, single and
  // consolidated, each element against expected; one failure per form and modifier with the
  // first few elements that differ.
  template <class S, class D>
  void check(const std::vector<S>& values, const std::vector<D>& expected, const Modifiers::Modifier& modifier,
             const std::string& what) {
    const size_t n = values.size();
    const auto compare = [&](const char* form, const Slots<D>& got, size_t first, size_t count) {
      std::string differences;
      int shown = 0;
      for (size_t i = 0; i < count; ++i) {
        if (sameValue(got.get(i), expected[first + i])) continue;
        if (++shown <= 4) {
          differences += "\n  " + show(values[first + i]) + " gives " + show(got.get(i)) + ", expected " +
                         show(expected[first + i]);
        }
      }
      if (shown > 0) ADD_FAILURE() << pairName<S, D>() << " " << what << " " << form << ": " << shown << " differ" << differences;
    };
    Slots<S> source(n);
    for (size_t i = 0; i < n; ++i) source.set(i, values[i]);
    const auto elementAt = [&source](size_t i) { return static_cast<unsigned char*>(source.at()) + i * sizeof(S); };

    {  // one single connection per element, and one consolidated connection over all of them
      Slots<D> singles(n);
      Slots<D> merged(n);
      std::vector<ConnectionPoint> froms;
      std::vector<ConnectionPoint> tos;
      for (size_t i = 0; i < n; ++i) {
        std::unique_ptr<Connection> c(single(pointOf<S>(elementAt(i), 1),
                                             pointOf<D>(static_cast<unsigned char*>(singles.at()) + i * sizeof(D), 1), modifier));
        ASSERT_NE(c, nullptr);
        c->doTransfer();
        froms.push_back(pointOf<S>(elementAt(i), 1));
        tos.push_back(pointOf<D>(static_cast<unsigned char*>(merged.at()) + i * sizeof(D), 1));
      }
      compare("single element", singles, 0, n);
      std::unique_ptr<Connection> c(consolidated(froms, tos, modifier));
      ASSERT_NE(c, nullptr);
      c->doTransfer();
      compare("consolidated element", merged, 0, n);
    }
    {  // Vector<3> over every three elements
      Slots<D> vectors(n);
      for (size_t first = 0; first + 3 <= n; first += 3) {
        std::unique_ptr<Connection> c(single(pointOf<Vector<S, 3>>(elementAt(first), 1),
                                             pointOf<Vector<D, 3>>(static_cast<unsigned char*>(vectors.at()) + first * sizeof(D), 1),
                                             modifier));
        ASSERT_NE(c, nullptr);
        c->doTransfer();
      }
      compare("Vector<3>", vectors, 0, n / 3 * 3);
    }
    for (const bool merged : {false, true}) {  // one run of all of them
      Slots<D> run(n);
      const ConnectionPoint from = pointOf<LargeArray<S>>(source.at(), static_cast<Integer>(n));
      const ConnectionPoint to = pointOf<LargeArray<D>>(run.at(), static_cast<Integer>(n));
      std::unique_ptr<Connection> c(merged ? consolidated({from}, {to}, modifier) : single(from, to, modifier));
      ASSERT_NE(c, nullptr);
      c->doTransfer();
      compare(merged ? "consolidated run" : "run", run, 0, n);
    }
  }

  template <class S, class D>
  void checkPair() {
    const std::vector<S> values = probes<S>();
    std::vector<D> expected;
    for (S x : values) expected.push_back(refNone<S, D>(x));
    check<S, D>(values, expected, *noModifier(), "None");
    if constexpr (std::is_same_v<S, D>) check<S, D>(values, expected, *copyModifier(), "Copy");
    for (double factor : kFactors) {
      expected.clear();
      for (S x : values) expected.push_back(refScale<S, D>(x, factor));
      check<S, D>(values, expected, *scaleBy(factor), "Scale " + show(factor));
    }
  }
};

TEST_F(PairsAgainstTheRules, EveryPairConvertsAsTheRulesSay) {
  // The process's floating-point mode: flush to zero and denormals are zero.
  ASSERT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);
  VornNumeric::forEachType<Pairs::AllPairs>([this]<class P>() {
    checkPair<typename P::Source, typename P::Destination>();
  });
}

// The references tell a wrong wiring apart: each pair's rule differs from its neighbours' somewhere.
TEST(WideAndSmallPairRules, TheReferencesDifferWhereTheRulesDo) {
  EXPECT_EQ((refScale<S64, U64>(4611686018427387904, 3.0)), kU64Top);  // through S64, not U64
  EXPECT_EQ((refScale<U64, U64>(4611686018427387904ull, 3.0)), 13835058055282163712ull);
  EXPECT_EQ((refScale<U8, F64>(1, 2147483653.0)), 5.0);  // through the unsigned 32-bit range
  EXPECT_EQ((refScale<I8, F64>(1, 2147483653.0)), 0.0);
  EXPECT_EQ((refNone<F64, U64>(kNaN)), kU64Top);
  EXPECT_EQ((refNone<F64, S64>(kNaN)), kS64Min);
  EXPECT_EQ((refScale<F32, F64>(0.1f, 10.0)), 1.0);  // rounded to float before it is widened
  EXPECT_EQ((refScale<F64, F32>(1e300, 1e-300)), 1.0f);
}


}  // namespace
