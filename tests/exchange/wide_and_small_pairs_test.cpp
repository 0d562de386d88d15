// The typed connections of the 64-bit integers, of F64 and F32 and of the 8- and 16-bit integers,
// every one made through the factory with the keys entered through registerModifier:
//   - per pair, a table of literal cases (source, factor, expected), each row through the five
//     shapes, single and consolidated, at odd addresses, the element after the last untouched;
//   - every pair against a reference written here from the conversion rules (long double and
//     __int128, nothing of numeric/Conversions.h) over range edges, non-finite values and random
//     values, in the scalar, vector and run forms;
//   - same-type moves keep every bit, exchanger copies (also those of the creators into F64) copy
//     their source type and report it, rebuilt ends describe each shape and the optimizer's merges
//     change no result.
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

#include "exchange/connections/ConnectionsOptimizer.h"
#include "exchange/connections/WideAndSmallTypedPairs.h"
#include "tests/exchange/exchange_doubles.h"
#include "tests/exchange/exchange_fixture.h"
#include "tests/exchange/pair_checks.h"

using namespace Vorn;
namespace Pairs = Vorn::WideAndSmallPairs;

namespace {

using ExchangeTest::pointOf;
using ExchangeTest::sameValue;
using ExchangeTest::show;
using ExchangeTest::typeOf;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInff = std::numeric_limits<float>::infinity();
constexpr S64 kS64Min = std::numeric_limits<S64>::min();
constexpr S64 kS64Max = std::numeric_limits<S64>::max();
constexpr U64 kU64Max = std::numeric_limits<U64>::max();
constexpr U64 kU64Top = 9223372036854775808ull;  // 2^63, the bits of the S64 minimum

// The elements of the run shape in the tables.
constexpr int kRunCount = 7;

// The shape of n elements of E as the tests lay them out: an element, a vector or a run.
template <class E, int n>
struct ShapeOfCount {
  typedef LargeArray<E> type;
};
template <class E>
struct ShapeOfCount<E, 1> {
  typedef E type;
};
template <class E, int n>
  requires(n >= 2 && n <= 4)
struct ShapeOfCount<E, n> {
  typedef Vector<E, n> type;
};
using ShapeCounts = VornNumeric::SizeList<1, 2, 3, 4, kRunCount>;

// n elements of T at an odd address (exchanged-data slots are packed), reached through memcpy.
template <class T>
using Slots = ExchangeTest::PackedElements<T>;

template <class S, class D>
std::string pairName() {
  return ExchangeTest::nameOf(typeOf<S>()) + " to " + ExchangeTest::nameOf(typeOf<D>());
}

SharedPtr<Modifiers::Modifier> scaleBy(double factor) { return Modifiers::Scale::rebuild({factor}); }
SharedPtr<Modifiers::Modifier> noModifier() { return Modifiers::None::rebuild(NoType()); }
SharedPtr<Modifiers::Modifier> copyModifier() { return Modifiers::Copy::rebuild(NoType()); }

class PairTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ConnectionFactory::registerAllDataTypes();
  }

  Connection* single(const ConnectionPoint& from, const ConnectionPoint& to, const Modifiers::Modifier& modifier) {
    return ConnectionFactory::createConnection(from, to, modifier, group);
  }
  Connection* consolidated(const std::vector<ConnectionPoint>& from, const std::vector<ConnectionPoint>& to,
                           const Modifiers::Modifier& modifier) {
    List<ConnectionPoint> froms;
    List<ConnectionPoint> tos;
    for (const ConnectionPoint& point : from) froms.pushBackItem(point);
    for (const ConnectionPoint& point : to) tos.pushBackItem(point);
    return ConnectionFactory::createConsolidatedConnections(froms, tos, modifier, group);
  }

  // The row's source in every element of every shape, single and consolidated (two entries); each
  // destination element must be expected and the element after the last must keep its bytes.
  template <class S, class D>
  void expectInEveryShape(S source, const Modifiers::Modifier& modifier, D expected, const std::string& row) {
    VornNumeric::forEachSize<ShapeCounts>([&]<int n>() {
      typedef typename ShapeOfCount<S, n>::type ShapeS;
      typedef typename ShapeOfCount<D, n>::type ShapeD;
      const Integer count = n > 4 ? n : 1;
      for (const bool merged : {false, true}) {
        const int entries = merged ? 2 : 1;
        std::vector<Slots<S>> from(static_cast<size_t>(entries), Slots<S>(n));
        std::vector<Slots<D>> to(static_cast<size_t>(entries), Slots<D>(n + 1));
        std::vector<ConnectionPoint> froms;
        std::vector<ConnectionPoint> tos;
        for (int e = 0; e < entries; ++e) {
          for (int i = 0; i < n; ++i) from[e].set(i, source);
          froms.push_back(pointOf<ShapeS>(from[e].at(), count));
          tos.push_back(pointOf<ShapeD>(to[e].at(), count));
        }
        const std::string where = pairName<S, D>() + " " + ExchangeTest::nameOf(modifier.getDescriptor()) + " " +
                                  ExchangeTest::nameOf(typeOf<ShapeS>()) + (merged ? " consolidated" : " single") +
                                  ", " + row;
        std::unique_ptr<Connection> connection(merged ? consolidated(froms, tos, modifier)
                                                      : single(froms[0], tos[0], modifier));
        ASSERT_NE(connection, nullptr) << where;
        connection->doTransfer();
        for (int e = 0; e < entries; ++e) {
          for (int i = 0; i < n; ++i) {
            const D got = to[e].get(i);
            EXPECT_TRUE(sameValue(got, expected))
                << where << ": element " << i << " is " << show(got) << ", expected " << show(expected);
          }
          EXPECT_TRUE(to[e].untouched(n)) << where << ": the element after the last was written";
        }
      }
    });
  }

  template <class S, class D>
  using Row = ExchangeTest::PairRow<S, D>;

  template <class S, class D>
  void runRows(const std::vector<Row<S, D>>& rows) {
    for (const Row<S, D>& row : rows) {
      const std::string text = "source " + show(row.source) + (row.factor ? ", factor " + show(*row.factor) : "");
      if (row.factor) {
        expectInEveryShape<S, D>(row.source, *scaleBy(*row.factor), row.expected, text);
      } else {
        expectInEveryShape<S, D>(row.source, *noModifier(), row.expected, text);
        if constexpr (std::is_same_v<S, D>) expectInEveryShape<S, D>(row.source, *copyModifier(), row.expected, text);
      }
    }
  }

  ExchangeTest::CountingExchanger exchanger;
  ExchangeTest::CountingExchanger otherExchanger;
  ConnectionGroup& group = exchanger.mDefaultOutputGroup;
  ConnectionGroup& otherGroup = otherExchanger.mDefaultInputGroup;
};

constexpr std::nullopt_t kNone = std::nullopt;

// ---- one table per pair ----

TEST_F(PairTables, DoubleToU64) {
  runRows<F64, U64>({
      {1.9, kNone, 1},
      {-0.5, kNone, 0},
      {-1.0, kNone, kU64Max},
      {-1.5, kNone, kU64Max},
      {-4611686018427387904.0, kNone, 13835058055282163712ull},  // -2^62: 2^64 - 2^62
      {-9223372036854775808.0, kNone, kU64Top},
      {9223372036854775808.0, kNone, kU64Top},
      {18446744073709549568.0, kNone, 18446744073709549568ull},  // the largest double below 2^64
      // Outside the range: the processor's values.
      {18446744073709551616.0, kNone, 0},
      {kInf, kNone, 0},
      {1e300, kNone, 0},
      {-1e19, kNone, kU64Top},
      {-kInf, kNone, kU64Top},
      {kNaN, kNone, kU64Top},
      {3.0, 0.5, 1},
      {1.0e19, 1.5, 15000000000000000000ull},
      {1.0e19, 2.0, 0},
      {-3.0, 1.0, 18446744073709551613ull},
      {5.0, kNaN, kU64Top},
  });
}

TEST_F(PairTables, S64ToU64) {
  runRows<S64, U64>({
      {-1, kNone, kU64Max},
      {kS64Min, kNone, kU64Top},
      {kS64Max, kNone, 9223372036854775807ull},
      {3, 0.5, 1},
      {-3, 0.5, kU64Max},  // -1.5 truncates to -1
      {10, -1.0, 18446744073709551606ull},
      {9007199254740993, 1.0, 9007199254740992ull},  // 2^53 + 1
      // Products outside the S64 range: the S64 minimum's bits, not the product.
      {kS64Max, 1.0, kU64Top},
      {4611686018427387904, 3.0, kU64Top},
      {7, kNaN, kU64Top},
  });
}

TEST_F(PairTables, U64ToU64) {
  runRows<U64, U64>({
      {kU64Max, kNone, kU64Max},
      {0, kNone, 0},
      {kU64Top, kNone, kU64Top},
      {7, 0.5, 3},
      {10, -1.0, 18446744073709551606ull},
      {9007199254740993ull, 1.0, 9007199254740992ull},
      {kU64Max, 0.5, kU64Top},  // the source rounds to 2^64 before the product
      {18446744073709550591ull, 1.0, 18446744073709549568ull},  // 2^64 - 1025
      // From 2^64 - 1024 up, factor 1 gives 2^64: out of range.
      {18446744073709550592ull, 1.0, 0},
      {kU64Max, 1.0, 0},
      {7, kNaN, kU64Top},
  });
}

TEST_F(PairTables, DoubleToFloat) {
  runRows<F64, F32>({
      {16777217.0, kNone, 16777216.0f},  // a tie, to even
      {0.1, kNone, 0.100000001490116119384765625f},
      {3.4028235677973362e38, kNone, 3.4028234663852886e38f},
      {3.4028235677973366e38, kNone, kInff},
      {1e39, kNone, kInff},
      {-1e39, kNone, -kInff},
      {kNaN, kNone, kNaNf},
      {kInf, kNone, kInff},
      // Results below the smallest normal float are flushed to a zero of their sign.
      {1e-40, kNone, 0.0f},
      {-1e-40, kNone, -0.0f},
      {1.1754943333060567e-38, kNone, 1.17549435e-38f},  // just below 2^-126, rounds to it
      {1.1754942807573643e-38, kNone, 0.0f},             // 2^-126 - 2^-150, a float subnormal
      // A subnormal double reads as zero.
      {-4.9406564584124654e-324, kNone, -0.0f},
      {1e300, 1e-300, 1.0f},
      {0.1, 3.0, 0.30000001192092896f},
      {3e38, 10.0, kInff},
      {1.0, kNaN, kNaNf},
      {2.0, 1e-39, 0.0f},
  });
}

TEST_F(PairTables, FloatToDouble) {
  runRows<F32, F64>({
      {0.1f, kNone, 0.100000001490116119384765625},
      {3.4028234663852886e38f, kNone, 3.4028234663852886e38},
      {-kInff, kNone, -kInf},
      {kNaNf, kNone, kNaN},
      // A subnormal float reads as a zero of its sign.
      {1.40129846e-45f, kNone, 0.0},
      {-5.87747175e-39f, kNone, -0.0},
      {1.0f, 0.1, 0.10000000149011612},
      {0.1f, 10.0, 1.0},  // the product 1.0000000149011612 is rounded to float first
      {16777216.0f, 1.0000001, 16777218.0},
      {3.0e38f, 10.0, kInf},
      {1.0f, 1e-39, 0.0},
      {-1.0f, 1e-39, -0.0},
      {1.0f, kNaN, kNaN},
  });
}

TEST_F(PairTables, S64ToS64) {
  runRows<S64, S64>({
      {kS64Min, kNone, kS64Min},
      {-1, kNone, -1},
      {kS64Max, kNone, kS64Max},
      {7, 0.5, 3},
      {-7, 0.5, -3},
      {10, 0.1, 1},
      {3, 0.1, 0},
      {100, 0.29, 28},
      {5, 0.0, 0},
      {-5, 0.0, 0},
      {9007199254740993, 1.0, 9007199254740992},
      {1152921504606846977, 1.0, 1152921504606846976},  // 2^60 + 1
      {kS64Max, 0.5, 4611686018427387904},
      {-4611686018427387904, 2.0, kS64Min},
      {kS64Min, 1.0, kS64Min},
      // Products outside the range give the S64 minimum.
      {kS64Max, 1.0, kS64Min},
      {4611686018427387904, 2.0, kS64Min},
      {kS64Min, -1.0, kS64Min},
      {12, kNaN, kS64Min},
  });
}

TEST_F(PairTables, U16ToU16) {
  runRows<U16, U16>({
      {65535, kNone, 65535},
      {0, kNone, 0},
      {40000, 2.0, 14464},
      {1, -1.0, 65535},
      {0, -1.0, 0},
      {65535, 0.5, 32767},
      {65535, 65537.0, 65535},  // product 4294967295
      {1, -2147483648.0, 0},
      {1234, 0.0, 0},
      // Beyond the 32-bit range and NaN: 0.
      {1, 4294967296.0, 0},
      {1, kNaN, 0},
  });
}

TEST_F(PairTables, I8ToI8) {
  runRows<I8, I8>({
      {-128, kNone, -128},
      {127, kNone, 127},
      {-1, kNone, -1},
      {100, 2.0, -56},
      {-100, 2.0, 56},
      {-128, -1.0, -128},
      {3, 0.5, 1},
      {-3, 0.5, -1},
      {100, 0.57, 56},  // product 56.99999999999999
      {-5, 0.0, 0},
      {1, 2147483647.0, -1},
      {1, 2147483648.0, 0},
      {1, kNaN, 0},
  });
}

TEST_F(PairTables, I16ToI16) {
  runRows<I16, I16>({
      {-32768, kNone, -32768},
      {32767, kNone, 32767},
      {-1, kNone, -1},
      {30000, 2.0, -5536},
      {-32768, -1.0, -32768},
      {1, 2147483647.0, -1},
      {-7, 0.0, 0},
      {1, 2147483648.0, 0},
      {1, -kInf, 0},
      {1, kNaN, 0},
  });
}

TEST_F(PairTables, DoubleToI8) {
  runRows<F64, I8>({
      {1.9, kNone, 1},
      {-1.9, kNone, -1},
      {127.5, kNone, 127},
      {128.0, kNone, -128},
      {200.0, kNone, -56},
      {255.0, kNone, -1},
      {255.9, kNone, -1},
      {256.0, kNone, 0},
      {-129.0, kNone, 127},
      {32768.0, kNone, 0},
      {40000.0, kNone, 64},
      {65536.0, kNone, 0},
      {2147483647.9, kNone, -1},
      {2147483648.0, kNone, 0},
      {-2147483649.0, kNone, 0},
      {3000000000.0, kNone, 0},
      {kNaN, kNone, 0},
      {kInf, kNone, 0},
      {-kInf, kNone, 0},
      {-0.0, kNone, 0},
      {-0.5, kNone, 0},
      {0.29, 100.0, 28},  // product 28.999999999999996
      {1.5, 100.0, -106},
      {128.0, -1.0, -128},
      {-3.0, 0.0, 0},
      {1.0, kNaN, 0},
      {1.0, kInf, 0},
  });
}

TEST_F(PairTables, DoubleToI16) {
  runRows<F64, I16>({
      {1.9, kNone, 1},
      {-1.9, kNone, -1},
      {128.0, kNone, 128},
      {255.0, kNone, 255},
      {-129.0, kNone, -129},
      {32767.9, kNone, 32767},
      {32768.0, kNone, -32768},
      {40000.0, kNone, -25536},
      {65536.0, kNone, 0},
      {2147483647.9, kNone, -1},
      {2147483648.0, kNone, 0},
      {-2147483649.0, kNone, 0},
      {kNaN, kNone, 0},
      {-kInf, kNone, 0},
      {-0.0, kNone, 0},
      {0.29, 100.0, 28},
      {1.5, 100.0, 150},
      {128.0, -1.0, -128},
      {1.0, kNaN, 0},
  });
}

TEST_F(PairTables, DoubleToS64) {
  runRows<F64, S64>({
      {2.9, kNone, 2},
      {-2.9, kNone, -2},
      {-0.5, kNone, 0},
      {9223372036854774784.0, kNone, 9223372036854774784},  // the largest double below 2^63
      {9223372036854775808.0, kNone, kS64Min},
      {-9223372036854775808.0, kNone, kS64Min},
      {-1e19, kNone, kS64Min},
      {kNaN, kNone, kS64Min},
      {kInf, kNone, kS64Min},
      {-kInf, kNone, kS64Min},
      {2.5, 3.0, 7},
      {-2.5, 3.0, -7},
      {1e19, 1.0, kS64Min},
      {1.0, kNaN, kS64Min},
  });
}

TEST_F(PairTables, S64ToDouble) {
  runRows<S64, F64>({
      {9007199254740993, kNone, 9007199254740992.0},
      {kS64Max, kNone, 9223372036854775808.0},
      {kS64Min, kNone, -9223372036854775808.0},
      {-1, kNone, -1.0},
      {3, 0.5, 1.0},
      {-3, 0.5, -1.0},
      {1, 0.999, 0.0},
      {-3, 0.0, 0.0},  // the product -0.0 is an integer 0 first: never -0.0
      {kS64Max, 1.0, -9223372036854775808.0},
      {5, kNaN, -9223372036854775808.0},
  });
}

TEST_F(PairTables, U8ToDouble) {
  runRows<U8, F64>({
      {255, kNone, 255.0},
      {0, kNone, 0.0},
      {200, 2.0, 144.0},
      {3, 0.5, 1.0},
      {1, -1.0, 255.0},
      {1, 2147483653.0, 5.0},  // 2^31 + 5: through the unsigned 32-bit range
      {1, 4294967296.0, 0.0},
      {200, 1.0, 200.0},
      {1, kNaN, 0.0},
  });
}

TEST_F(PairTables, I8ToDouble) {
  runRows<I8, F64>({
      {static_cast<I8>(0x80), kNone, -128.0},
      {127, kNone, 127.0},
      {100, 2.0, -56.0},
      {-3, 0.5, -1.0},
      {1, 2147483653.0, 0.0},
      {-4, 0.0, 0.0},
      {1, kNaN, 0.0},
  });
}

TEST_F(PairTables, I16ToDouble) {
  runRows<I16, F64>({
      {-32768, kNone, -32768.0},
      {32767, kNone, 32767.0},
      {20000, 2.0, -25536.0},
      {-2, 1.5, -3.0},
      {1, 2147483653.0, 0.0},
      {1, kNaN, 0.0},
  });
}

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

// ---- same-type moves and exchanger copies ----

template <class T>
std::vector<T> extremes() {
  std::vector<T> values = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), T(0), static_cast<T>(-1), T(1)};
  values.push_back(static_cast<T>(std::numeric_limits<T>::min() + 1));
  values.push_back(static_cast<T>(std::numeric_limits<T>::max() - 1));
  return values;
}

// The descriptor names of the five shapes of E.
std::string shapeName(const std::string& element, int n) {
  if (n == 1) return element;
  if (n <= 4) return "Vector<" + element + "," + std::to_string(n) + ">";
  return "Vorn::LargeArray<" + element + ">";
}

class SameTypeMoves : public PairTables {
 protected:
  // None, Copy and the exchanger copies (single and consolidated) of every shape of T move the
  // extremes unchanged; the copies report the shape's descriptor.
  template <class T>
  void expectBitsKept(const char* element) {
    const std::vector<T> values = extremes<T>();
    VornNumeric::forEachSize<ShapeCounts>([&]<int n>() {
      typedef typename ShapeOfCount<T, n>::type Shape;
      const Integer count = n > 4 ? n : 1;
      for (size_t start = 0; start < values.size(); ++start) {
        Slots<T> from(n);
        for (int i = 0; i < n; ++i) from.set(i, values[(start + i) % values.size()]);
        const auto expectCopied = [&](const Slots<T>& to, const std::string& form) {
          for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(sameValue(to.get(i), from.get(i))) << form << " " << shapeName(element, n) << " element " << i;
          }
          EXPECT_TRUE(to.untouched(n)) << form << " " << shapeName(element, n);
        };
        const ConnectionPoint f = pointOf<Shape>(from.at(), count);
        for (const SharedPtr<Modifiers::Modifier>& modifier : {noModifier(), copyModifier()}) {
          for (const bool merged : {false, true}) {
            Slots<T> to(n + 1);
            const ConnectionPoint t = pointOf<Shape>(to.at(), count);
            std::unique_ptr<Connection> c(merged ? consolidated({f}, {t}, *modifier) : single(f, t, *modifier));
            ASSERT_NE(c, nullptr);
            c->doTransfer();
            expectCopied(to, ExchangeTest::nameOf(modifier->getDescriptor()) + (merged ? " consolidated" : " single"));
          }
        }
        Slots<T> to(n + 1);
        const ConnectionPoint t = pointOf<Shape>(to.at(), count);
        std::unique_ptr<Connection> first(single(f, t, *copyModifier()));
        std::unique_ptr<Connection> second(ConnectionFactory::createConnection(f, t, *copyModifier(), otherGroup));
        ASSERT_TRUE(first && second);
        std::unique_ptr<ExchangerToExchangerConnection> copy(ConnectionFactory::createExchangerToExchangerConnection(f, *first, *second));
        ASSERT_NE(copy, nullptr) << shapeName(element, n);
        EXPECT_EQ(copy->getDataType(), typeOf<Shape>());
        EXPECT_EQ(ExchangeTest::nameOf(copy->getDataType()), shapeName(element, n));
        copy->doTransfer();
        expectCopied(to, "exchanger copy");
        List<ExchangerToExchangerConnection*> list;
        list.pushBackItem(copy.get());
        std::unique_ptr<ExchangerToExchangerConnection> merged(ConnectionFactory::createConsolidatedExchangerToExchangerConnections(list));
        ASSERT_NE(merged, nullptr);
        EXPECT_EQ(merged->getDataType(), typeOf<Shape>());
        Slots<T> again(n + 1);
        list.clear();
        std::unique_ptr<Connection> third(single(f, pointOf<Shape>(again.at(), count), *copyModifier()));
        ASSERT_NE(third, nullptr);
        std::unique_ptr<ExchangerToExchangerConnection> other(ConnectionFactory::createExchangerToExchangerConnection(f, *third, *second));
        ASSERT_NE(other, nullptr);
        list.pushBackItem(copy.get());
        list.pushBackItem(other.get());
        std::unique_ptr<ExchangerToExchangerConnection> both(ConnectionFactory::createConsolidatedExchangerToExchangerConnections(list));
        ASSERT_NE(both, nullptr);
        Slots<T> cleared(n + 1);
        std::memcpy(to.at(), cleared.at(), static_cast<size_t>(n + 1) * sizeof(T));
        both->doTransfer();
        expectCopied(to, "consolidated exchanger copy, entry 0");
        expectCopied(again, "consolidated exchanger copy, entry 1");
      }
    });
  }
};

TEST_F(SameTypeMoves, TheExtremesOfEveryTypeArriveUnchanged) {
  expectBitsKept<U64>("U64");
  expectBitsKept<S64>("S64");
  expectBitsKept<U16>("U16");
  expectBitsKept<I16>("I16");
  expectBitsKept<I8>("I8");
}

// The creators into F64 answer their exchanger slots with the copies of their source type, in
// every shape, the Scale creator of LargeArray<I16> to LargeArray<F64> among them; a same-type U8
// connection can be the first.
TEST_F(SameTypeMoves, TheExchangerSlotsOfTheCreatorsIntoDoubleCopyTheSourceType) {
  const auto check = [this]<class T>(const char* element, std::vector<T> values) {
    VornNumeric::forEachSize<ShapeCounts>([&]<int n>() {
      typedef typename ShapeOfCount<T, n>::type Shape;
      typedef typename ShapeOfCount<F64, n>::type ShapeF64;
      const Integer count = n > 4 ? n : 1;
      Slots<T> from(n);
      Slots<T> to(n + 1);
      for (int i = 0; i < n; ++i) from.set(i, values[i % values.size()]);
      const ConnectionPoint f = pointOf<Shape>(from.at(), count);
      const ConnectionPoint t = pointOf<Shape>(to.at(), count);
      std::unique_ptr<Connection> first(single(f, t, *copyModifier()));
      std::unique_ptr<Connection> second(ConnectionFactory::createConnection(f, t, *copyModifier(), otherGroup));
      ASSERT_TRUE(first && second) << shapeName(element, n);
      for (const Descriptor* modifier : {Modifiers::None::getClassDescriptor(), Modifiers::Scale::getClassDescriptor()}) {
        ConnectionFactory::CreatorBase* const creator =
            ConnectionFactory::getFactory()->getCreator(typeOf<Shape>(), typeOf<ShapeF64>(), modifier);
        ASSERT_NE(creator, nullptr) << shapeName(element, n);
        std::unique_ptr<ExchangerToExchangerConnection> copy(creator->createExchangerToExchangerConnection(*first, *second));
        ASSERT_NE(copy, nullptr) << shapeName(element, n);
        EXPECT_EQ(copy->getDataType(), typeOf<Shape>());
        EXPECT_EQ(ExchangeTest::nameOf(copy->getDataType()), shapeName(element, n));
        copy->doTransfer();
        for (int i = 0; i < n; ++i) EXPECT_TRUE(sameValue(to.get(i), from.get(i))) << shapeName(element, n) << " " << i;
        EXPECT_TRUE(to.untouched(n));
        List<ExchangerToExchangerConnection*> list;
        list.pushBackItem(copy.get());
        std::unique_ptr<ExchangerToExchangerConnection> merged(creator->createConsolidatedExchangerToExchangerConnections(list));
        ASSERT_NE(merged, nullptr);
        EXPECT_EQ(merged->getDataType(), typeOf<Shape>());
      }
    });
  };
  check.operator()<U8>("U8", {0xFF, 0x80, 0x00, 0x7F});
  check.operator()<I8>("I8", {-128, 127, -1, 0});
  check.operator()<I16>("I16", {-32768, 32767, -1, 0});
  check.operator()<S64>("S64", {kS64Min, kS64Max, -1, 0});
}

// ---- vectors and runs ----

TEST_F(PairTables, AVectorElementThatWrapsLeavesItsNeighboursAlone) {
  for (const bool merged : {false, true}) {
    Slots<I16> from(3);
    Slots<I16> to(4);
    const I16 values[3] = {1, 20000, -3};
    for (int i = 0; i < 3; ++i) from.set(i, values[i]);
    const ConnectionPoint f = pointOf<Vector<I16, 3>>(from.at(), 1);
    const ConnectionPoint t = pointOf<Vector<I16, 3>>(to.at(), 1);
    std::unique_ptr<Connection> c(merged ? consolidated({f}, {t}, *scaleBy(2.0)) : single(f, t, *scaleBy(2.0)));
    ASSERT_NE(c, nullptr);
    c->doTransfer();
    EXPECT_EQ(to.get(0), 2);
    EXPECT_EQ(to.get(1), -25536);
    EXPECT_EQ(to.get(2), -6);
    EXPECT_TRUE(to.untouched(3));
  }
}

// A consolidated vector connection scales every element of every entry by its one factor.
TEST_F(PairTables, ConsolidatedVectorsScaleEveryEntryByTheOneFactor) {
  Slots<S64> longs(4);
  Slots<S64> longsTo(4);
  const S64 longValues[4] = {2, -5, -7, 11};
  for (int i = 0; i < 4; ++i) longs.set(i, longValues[i]);
  std::unique_ptr<Connection> c(consolidated(
      {pointOf<Vector<S64, 2>>(longs.at(), 1), pointOf<Vector<S64, 2>>(static_cast<S64*>(longs.at()) + 2, 1)},
      {pointOf<Vector<S64, 2>>(longsTo.at(), 1), pointOf<Vector<S64, 2>>(static_cast<S64*>(longsTo.at()) + 2, 1)},
      *scaleBy(3.0)));
  ASSERT_NE(c, nullptr);
  c->doTransfer();
  const S64 longExpected[4] = {6, -15, -21, 33};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(longsTo.get(i), longExpected[i]) << i;

  Slots<F64> doubles(4);
  Slots<F32> floats(4);
  const F64 doubleValues[4] = {1.5, -3.0, 0.25, 1e38};
  for (int i = 0; i < 4; ++i) doubles.set(i, doubleValues[i]);
  std::unique_ptr<Connection> narrowing(consolidated(
      {pointOf<Vector<F64, 2>>(doubles.at(), 1), pointOf<Vector<F64, 2>>(static_cast<F64*>(doubles.at()) + 2, 1)},
      {pointOf<Vector<F32, 2>>(floats.at(), 1), pointOf<Vector<F32, 2>>(static_cast<F32*>(floats.at()) + 2, 1)},
      *scaleBy(2.0)));
  ASSERT_NE(narrowing, nullptr);
  narrowing->doTransfer();
  EXPECT_EQ(floats.get(0), 3.0f);
  EXPECT_EQ(floats.get(1), -6.0f);
  EXPECT_EQ(floats.get(2), 0.5f);
  EXPECT_EQ(floats.get(3), 2e38f);
}

TEST_F(PairTables, VectorsIntoAndFromDoubleConvertEachElementOnItsOwn) {
  Slots<F64> doubles(3);
  Slots<S64> longs(4);
  const F64 doubleValues[3] = {1.5, kNaN, -7.9};
  for (int i = 0; i < 3; ++i) doubles.set(i, doubleValues[i]);
  std::unique_ptr<Connection> c(
      single(pointOf<Vector<F64, 3>>(doubles.at(), 1), pointOf<Vector<S64, 3>>(longs.at(), 1), *noModifier()));
  ASSERT_NE(c, nullptr);
  c->doTransfer();
  EXPECT_EQ(longs.get(0), 1);
  EXPECT_EQ(longs.get(1), kS64Min);
  EXPECT_EQ(longs.get(2), -7);
  EXPECT_TRUE(longs.untouched(3));

  Slots<I16> shorts(3);
  Slots<F64> widened(4);
  const I16 shortValues[3] = {1, -2, 3};
  for (int i = 0; i < 3; ++i) shorts.set(i, shortValues[i]);
  std::unique_ptr<Connection> scaled(
      single(pointOf<Vector<I16, 3>>(shorts.at(), 1), pointOf<Vector<F64, 3>>(widened.at(), 1), *scaleBy(1.5)));
  ASSERT_NE(scaled, nullptr);
  scaled->doTransfer();
  EXPECT_EQ(widened.get(0), 1.0);
  EXPECT_EQ(widened.get(1), -3.0);
  EXPECT_EQ(widened.get(2), 4.0);
  EXPECT_TRUE(widened.untouched(3));
}

// A run moves exactly its count, the single form the source's and each consolidated entry its
// own, with the same results in both forms; a count of 0 moves nothing.
TEST_F(PairTables, RunsMoveExactlyTheirCount) {
  Slots<I8> source(12);
  for (int i = 0; i < 12; ++i) source.set(i, static_cast<I8>(30 * i - 150));
  const auto expectedAt = [&source](int i) { return static_cast<I8>(static_cast<U8>(static_cast<int>(source.get(i) * 2.5))); };
  Slots<I8> single5(6);
  std::unique_ptr<Connection> c(
      single(pointOf<LargeArray<I8>>(source.at(), 5), pointOf<LargeArray<I8>>(single5.at(), 5), *scaleBy(2.5)));
  ASSERT_NE(c, nullptr);
  c->doTransfer();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(single5.get(i), expectedAt(i)) << i;
  EXPECT_TRUE(single5.untouched(5));

  Slots<I8> entry5(6);
  Slots<I8> entry12(13);
  std::unique_ptr<Connection> merged(
      consolidated({pointOf<LargeArray<I8>>(source.at(), 5), pointOf<LargeArray<I8>>(source.at(), 12)},
                   {pointOf<LargeArray<I8>>(entry5.at(), 5), pointOf<LargeArray<I8>>(entry12.at(), 12)}, *scaleBy(2.5)));
  ASSERT_NE(merged, nullptr);
  merged->doTransfer();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(entry5.get(i), single5.get(i)) << i;
  for (int i = 0; i < 12; ++i) EXPECT_EQ(entry12.get(i), expectedAt(i)) << i;
  EXPECT_TRUE(entry5.untouched(5));
  EXPECT_TRUE(entry12.untouched(12));

  // Count 0 reaches a run creator only when asked directly (the range rule types it as an element).
  Slots<F64> none(4);
  ConnectionFactory::CreatorBase* const creator = ConnectionFactory::getFactory()->getCreator(
      typeOf<LargeArray<S64>>(), typeOf<LargeArray<F64>>(), Modifiers::Scale::getClassDescriptor());
  ASSERT_NE(creator, nullptr);
  Slots<S64> longs(4);
  std::unique_ptr<Connection> empty(creator->createConnection(
      pointOf<LargeArray<S64>>(longs.at(), 0), pointOf<LargeArray<F64>>(none.at(), 0), *scaleBy(2.0), group));
  ASSERT_NE(empty, nullptr);
  empty->doTransfer();
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(none.untouched(i));
}

// ---- rebuilt ends and the optimizer ----

class RebuiltPairs : public PairTables {
 protected:
  // Two connections of each shape in one group, over slices of one data point per end: each
  // rebuilt end describes its shape at its first element, the connections made again from the
  // rebuilt ends and modifier give the same results, and the optimizer's merge (one connection
  // per shape) gives them too.
  template <class S, class D>
  void checkPair(const SharedPtr<Modifiers::Modifier>& modifier) {
    constexpr int kElements = 40;
    Slots<S> source(kElements);
    for (int i = 0; i < kElements; ++i) {
      if constexpr (std::is_floating_point_v<S>) source.set(i, static_cast<S>(0.75 * i - 10.0));
      else source.set(i, static_cast<S>(std::is_signed_v<S> ? 7 * i - 120 : 7 * i + 1));
    }
    const struct {
      int first;
      int count;
    } slices[] = {{0, 1}, {1, 1}, {2, 2}, {4, 2}, {6, 3}, {9, 3}, {12, 4}, {16, 4}, {20, 6}, {26, 9}};
    Slots<D> expected(kElements);
    Slots<D> rebuilt(kElements);
    Slots<D> optimized(kElements);
    List<Connection*> list;
    const std::string what = pairName<S, D>() + " " + ExchangeTest::nameOf(modifier->getDescriptor());
    for (const auto& slice : slices) {
      const int last = slice.first + slice.count - 1;
      const ConnectionPoint from(ExchangeTest::pointOver(static_cast<S*>(source.at()), kElements), true, slice.first, last);
      const ConnectionPoint to(ExchangeTest::pointOver(static_cast<D*>(expected.at()), kElements), true, slice.first, last);
      std::unique_ptr<Connection> c(single(from, to, *modifier));
      ASSERT_NE(c, nullptr) << what << " " << slice.first;
      c->doTransfer();

      const ConnectionPoint rebuiltFrom = c->rebuildDataPointFrom();
      const ConnectionPoint rebuiltTo = c->rebuildDataPointTo();
      const std::string shape = what + " over " + std::to_string(slice.count);
      EXPECT_EQ(rebuiltFrom.instance.descriptor, from.instance.descriptor) << shape;
      EXPECT_EQ(rebuiltTo.instance.descriptor, to.instance.descriptor) << shape;
      EXPECT_EQ(rebuiltFrom.instance.instance, static_cast<S*>(source.at()) + slice.first) << shape;
      EXPECT_EQ(rebuiltTo.instance.instance, static_cast<D*>(expected.at()) + slice.first) << shape;
      EXPECT_EQ(rebuiltFrom.numDataPoint, slice.count > 4 ? slice.count : 1) << shape;
      EXPECT_EQ(rebuiltTo.numDataPoint, slice.count > 4 ? slice.count : 1) << shape;
      EXPECT_EQ(rebuiltFrom.itemDescriptor, typeOf<S>()) << shape;
      EXPECT_EQ(rebuiltTo.itemDescriptor, typeOf<D>()) << shape;
      const SharedPtr<Modifiers::Modifier> rebuiltModifier = c->rebuildModifier();
      ASSERT_NE(rebuiltModifier, nullptr);
      EXPECT_EQ(rebuiltModifier->getDescriptor(), modifier->getDescriptor());
      const ConnectionPoint elsewhere(rebuiltTo, static_cast<D*>(rebuilt.at()) + slice.first);
      std::unique_ptr<Connection> again(single(rebuiltFrom, elsewhere, *rebuiltModifier));
      ASSERT_NE(again, nullptr) << shape;
      again->doTransfer();

      const ConnectionPoint toOptimized(ExchangeTest::pointOver(static_cast<D*>(optimized.at()), kElements), true, slice.first, last);
      Connection* const member = single(from, toOptimized, *modifier);
      ASSERT_NE(member, nullptr);
      member->increment();
      list.pushBackItem(member);
    }
    ConnectionsOptimizer::optimize(list);
    EXPECT_EQ(list.getCount(), 5) << what;
    for (Integer i = 0; i < list.getCount(); ++i) {
      EXPECT_FALSE(list[i]->rebuildDataPointFrom().hasData()) << what;
      list[i]->doTransfer();
    }
    for (int i = 0; i < 35; ++i) {
      EXPECT_TRUE(sameValue(rebuilt.get(i), expected.get(i))) << what << " rebuilt, element " << i;
      EXPECT_TRUE(sameValue(optimized.get(i), expected.get(i))) << what << " optimized, element " << i;
    }
    for (int i = 35; i < kElements; ++i) EXPECT_TRUE(optimized.untouched(i)) << what << " " << i;
    for (Integer i = 0; i < list.getCount(); ++i) delete list[i];
  }
};

TEST_F(RebuiltPairs, EveryPairRebuildsItsShapesAndMergesWithUnchangedResults) {
  VornNumeric::forEachType<Pairs::AllPairs>([this]<class P>() {
    typedef typename P::Source S;
    typedef typename P::Destination D;
    checkPair<S, D>(noModifier());
    checkPair<S, D>(scaleBy(-1.5));
    if constexpr (std::is_same_v<S, D>) checkPair<S, D>(copyModifier());
  });
}

}  // namespace
