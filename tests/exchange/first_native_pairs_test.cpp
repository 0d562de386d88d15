// The first half of the native type pairs (float and int to themselves, double with the 32-bit
// integers, double into unsigned short and unsigned char, unsigned short into double, unsigned
// int to itself and into unsigned long long, unsigned long long into double) through
// factory-made connections in every shape and form:
//   - each pair's edge cases as a table of (source, factor, expected) rows;
//   - every pair against a reference written here from the rules (long double and __int128,
//     not the conversion module) over NaN, infinities, huge values, both sides of every range
//     edge and random values, so that a pair wired to another conversion fails;
//   - same-type moves and exchanger-to-exchanger copies keep every bit, and the copies report
//     their data types;
//   - the interim registration enters every key of these pairs and no other modifier.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "exchange/connections/FirstNativePairs.h"
#include "framework/reflection/Descriptors.h"
#include "tests/exchange/exchange_doubles.h"
#include "tests/exchange/exchange_fixture.h"
#include "tests/exchange/pair_checks.h"

using namespace Vorn;

namespace {

using ExchangeTest::pointOf;
using ExchangeTest::sameValue;
using ExchangeTest::show;
using ExchangeTest::typeOf;

template <class T>
std::string nameOf() {
  return ExchangeTest::nameOf(typeOf<T>());
}

template <class M>
std::string modifierName() {
  if constexpr (std::is_same_v<M, Modifiers::None>) return "None";
  else if constexpr (std::is_same_v<M, Modifiers::Copy>) return "Copy";
  else return "Scale";
}

// The keys of (S, D, M) in the five shapes, through the registration of every pair.
template <class S, class D, class... M>
void enterShapes() {
  ConnectionFactory::registerAllDataTypes();
}

template <class M>
SharedPtr<Modifiers::Modifier> modifierOf(double factor) {
  if constexpr (std::is_same_v<M, Modifiers::Scale>) {
    return Modifiers::Scale::rebuild({factor});
  } else {
    return M::rebuild(NoType());
  }
}

template <class T>
uint64_t bitsOf(T value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof value);
  return bits;
}
float floatOfBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

enum class Shape { SCALAR, VECTOR_2, VECTOR_3, VECTOR_4, RUN };
const Shape kShapes[] = {Shape::SCALAR, Shape::VECTOR_2, Shape::VECTOR_3, Shape::VECTOR_4, Shape::RUN};
int widthOf(Shape shape) {
  switch (shape) {
    case Shape::VECTOR_2: return 2;
    case Shape::VECTOR_3: return 3;
    case Shape::VECTOR_4: return 4;
    default: return 1;
  }
}
const char* nameOf(Shape shape) {
  switch (shape) {
    case Shape::SCALAR: return "scalar";
    case Shape::VECTOR_2: return "vector of 2";
    case Shape::VECTOR_3: return "vector of 3";
    case Shape::VECTOR_4: return "vector of 4";
    default: return "large array";
  }
}

// The elements that sources fill in a shape: whole vectors; runs of 10 at least, since a point of
// a run of 2 to 4 elements is a vector point and of 1 a scalar point (each run of a consolidated
// connection of two runs keeps 5 at least).
size_t elementCount(Shape shape, size_t sources) {
  if (shape == Shape::RUN) return std::max<size_t>(sources, 10);
  const size_t width = static_cast<size_t>(widthOf(shape));
  return (sources + width - 1) / width * width;
}

enum class Form { SINGLE, CONSOLIDATED };
const char* nameOf(Form form) { return form == Form::SINGLE ? "single" : "consolidated"; }

constexpr size_t kCanaryBytes = 16;
constexpr unsigned char kCanary = 0xA5;

// Elements of T one byte off alignment (exchanged-data slots are packed), with canary bytes
// behind the last.
template <class T>
struct Elements : ExchangeTest::PackedElements<T> {
  explicit Elements(size_t count) : ExchangeTest::PackedElements<T>(count, kCanaryBytes, kCanary) {}
  bool canaryKept() const { return this->spareKept(); }
};

// The ends of the connections of one shape over from and to: one per element, per vector, or one
// run (two runs, split in the middle, for a consolidated connection of more than one element).
template <class S, class D>
void endsOf(Shape shape, Form form, Elements<S>& from, Elements<D>& to, std::vector<ConnectionPoint>& froms,
            std::vector<ConnectionPoint>& tos) {
  const size_t count = from.count();
  const size_t width = static_cast<size_t>(widthOf(shape));
  for (size_t i = 0; shape != Shape::RUN && i < count; i += width) {
    switch (shape) {
      case Shape::SCALAR:
        froms.push_back(pointOf<S>(from.at(i)));
        tos.push_back(pointOf<D>(to.at(i)));
        break;
      case Shape::VECTOR_2:
        froms.push_back(pointOf<Vector<S, 2>>(from.at(i)));
        tos.push_back(pointOf<Vector<D, 2>>(to.at(i)));
        break;
      case Shape::VECTOR_3:
        froms.push_back(pointOf<Vector<S, 3>>(from.at(i)));
        tos.push_back(pointOf<Vector<D, 3>>(to.at(i)));
        break;
      default:
        froms.push_back(pointOf<Vector<S, 4>>(from.at(i)));
        tos.push_back(pointOf<Vector<D, 4>>(to.at(i)));
        break;
    }
  }
  if (shape == Shape::RUN) {
    const size_t first = form == Form::CONSOLIDATED ? count / 2 : count;
    froms.push_back(pointOf<LargeArray<S>>(from.at(0), static_cast<Integer>(first)));
    tos.push_back(pointOf<LargeArray<D>>(to.at(0), static_cast<Integer>(first)));
    if (first < count) {
      froms.push_back(pointOf<LargeArray<S>>(from.at(first), static_cast<Integer>(count - first)));
      tos.push_back(pointOf<LargeArray<D>>(to.at(first), static_cast<Integer>(count - first)));
    }
  }
}

// The elements of shape, filled from sources cycled to fill whole vectors, and the ends of the
// connections over them.
template <class S, class D>
struct ShapeEnds {
  ShapeEnds(Shape shape, Form form, const std::vector<S>& sources)
      : count(elementCount(shape, sources.size())), from(count), to(count) {
    for (size_t i = 0; i < count; ++i) from.set(i, sources[i % sources.size()]);
    endsOf(shape, form, from, to, froms, tos);
  }
  size_t count;
  Elements<S> from;
  Elements<D> to;
  std::vector<ConnectionPoint> froms;
  std::vector<ConnectionPoint> tos;
};

// The destination elements after one step of the factory's connections of (S, D, M) in shape
// and form, from sources cycled to fill whole vectors, with one factor; empty, with a failure,
// when the factory makes no connection or a byte behind the last element changed.
template <class S, class D, class M>
std::vector<D> transferThrough(Shape shape, Form form, const std::vector<S>& sources, double factor, ConnectionGroup& group) {
  ShapeEnds<S, D> ends(shape, form, sources);
  auto& [count, from, to, froms, tos] = ends;

  const SharedPtr<Modifiers::Modifier> modifier = modifierOf<M>(factor);
  std::vector<std::unique_ptr<Connection>> connections;
  if (form == Form::SINGLE) {
    for (size_t i = 0; i < froms.size(); ++i) {
      connections.emplace_back(ConnectionFactory::createConnection(froms[i], tos[i], *modifier, group));
    }
  } else {
    List<ConnectionPoint> fromList;
    List<ConnectionPoint> toList;
    for (size_t i = 0; i < froms.size(); ++i) {
      fromList.pushBackItem(froms[i]);
      toList.pushBackItem(tos[i]);
    }
    connections.emplace_back(ConnectionFactory::createConsolidatedConnections(fromList, toList, *modifier, group));
  }
  for (const auto& connection : connections) {
    if (connection == nullptr) {
      ADD_FAILURE() << "no " << nameOf(form) << " " << nameOf(shape) << " connection of " << nameOf<S>() << " to "
                    << nameOf<D>() << " with " << modifierName<M>();
      return {};
    }
    connection->doTransfer();
  }
  if (!to.canaryKept()) {
    ADD_FAILURE() << nameOf(form) << " " << nameOf(shape) << " " << nameOf<S>() << " to " << nameOf<D>()
                  << " wrote past its last element";
    return {};
  }
  std::vector<D> result;
  for (size_t i = 0; i < count; ++i) result.push_back(to.get(i));
  return result;
}

// expected[i] from sources[i] in every shape and form; reports at most a few mismatches.
template <class S, class D, class M>
void expectEverywhere(const std::vector<S>& sources, double factor, const std::vector<D>& expected, bool exactBits = false) {
  int reported = 0;
  for (const Shape shape : kShapes) {
    for (const Form form : {Form::SINGLE, Form::CONSOLIDATED}) {
      ExchangeTest::CountingExchanger exchanger;
      const std::vector<D> got = transferThrough<S, D, M>(shape, form, sources, factor, exchanger.mDefaultOutputGroup);
      for (size_t i = 0; i < got.size() && reported < 8; ++i) {
        const D want = expected[i % expected.size()];
        if (sameValue(got[i], want, exactBits)) continue;
        ++reported;
        ADD_FAILURE() << nameOf<S>() << " to " << nameOf<D>() << " " << modifierName<M>() << ", " << nameOf(form) << " "
                      << nameOf(shape) << ": source " << show(sources[i % sources.size()]) << ", factor " << show(factor)
                      << ": got " << show(got[i]) << ", expected " << show(want);
      }
    }
  }
}

// ---- the tables of each pair's cases ----

template <class S, class D>
using Row = ExchangeTest::PairRow<S, D>;

template <class S, class D>
void runRows(const std::vector<Row<S, D>>& rows) {
  std::vector<S> sources;
  std::vector<D> expected;
  for (const Row<S, D>& row : rows) {
    if (row.factor) {
      SCOPED_TRACE("factor " + show(*row.factor));
      expectEverywhere<S, D, Modifiers::Scale>({row.source}, *row.factor, {row.expected});
    } else {
      sources.push_back(row.source);
      expected.push_back(row.expected);
    }
  }
  if (sources.empty()) return;
  expectEverywhere<S, D, Modifiers::None>(sources, 0.0, expected);
  if constexpr (std::is_same_v<S, D>) expectEverywhere<S, D, Modifiers::Copy>(sources, 0.0, expected);
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kInfF = std::numeric_limits<float>::infinity();
constexpr I32 kI32Min = std::numeric_limits<I32>::min();
constexpr I32 kI32Max = std::numeric_limits<I32>::max();
constexpr U32 kU32Max = std::numeric_limits<U32>::max();
constexpr U64 kU64Max = std::numeric_limits<U64>::max();

class FirstNativePairs : public ::testing::Test {
 protected:
  void SetUp() override {
    enterShapes<F32, F32, Modifiers::None, Modifiers::Copy, Modifiers::Scale>();
    enterShapes<I32, I32, Modifiers::None, Modifiers::Copy, Modifiers::Scale>();
    enterShapes<I32, F64, Modifiers::None, Modifiers::Scale>();
    enterShapes<F64, I32, Modifiers::None, Modifiers::Scale>();
    enterShapes<U32, F64, Modifiers::None, Modifiers::Scale>();
    enterShapes<F64, U32, Modifiers::None, Modifiers::Scale>();
    enterShapes<F64, U16, Modifiers::None, Modifiers::Scale>();
    enterShapes<U16, F64, Modifiers::None, Modifiers::Scale>();
    enterShapes<F64, U8, Modifiers::None, Modifiers::Scale>();
    enterShapes<U32, U32, Modifiers::None, Modifiers::Copy, Modifiers::Scale>();
    enterShapes<U32, U64, Modifiers::None, Modifiers::Scale>();
    enterShapes<U64, F64, Modifiers::None, Modifiers::Scale>();
  }
};

TEST_F(FirstNativePairs, FloatToFloat) {
  runRows<F32, F32>({
      {0.1f, {}, 0.1f},
      {-kInfF, {}, -kInfF},
      {FLT_MAX, {}, FLT_MAX},
      // Scale rounds the double product to float once.
      {0.1f, 3.0, 0.30000001192092896f},
      {1.0f, 0.1, 0.10000000149011612f},
      {0.1f, 10.0, 1.0f},
      {16777216.0f, 1.0000001, 16777218.0f},
      {123.456f, 1.0, 123.456f},
      {FLT_MAX, 1.0, FLT_MAX},
      {FLT_MIN, 1.0, FLT_MIN},
      // Overflow to an infinity of the product's sign, from the midpoint above FLT_MAX on.
      {3.0e38f, 10.0, kInfF},
      {3.0e38f, -10.0, -kInfF},
      {1.0f, 3.4028235677973366e38, kInfF},
      {1.0f, 3.4028235677973362e38, FLT_MAX},
      {kInfF, -1.0, -kInfF},
      // A product that rounds below the smallest normal float is a zero of its sign; one that
      // rounds up to it is kept; a subnormal source reads as zero.
      {1.0f, 1e-39, 0.0f},
      {1.0f, -1e-39, -0.0f},
      {1.0f, 1.1754943157898259e-38, FLT_MIN},
      {1.0f, 1.1754942807573643e-38, 0.0f},
      {1e-40f, 1.0, 0.0f},
      {-1e-40f, 1e30, -0.0f},
      {std::numeric_limits<float>::quiet_NaN(), 2.0, std::numeric_limits<float>::quiet_NaN()},
  });
}

TEST_F(FirstNativePairs, IntToInt) {
  runRows<I32, I32>({
      {kI32Min, {}, kI32Min},
      {kI32Max, {}, kI32Max},
      {-1, {}, -1},
      {7, 0.5, 3},
      {-7, 0.5, -3},
      {3, 0.1, 0},    // 0.30000000000000004
      {10, 0.1, 1},   // exactly 1
      {100, 0.29, 28},  // 28.999999999999996
      {kI32Max, 0.5, 1073741823},
      {5, -1.0, -5},
      {kI32Min, 0.0, 0},
      {-5, 0.0, 0},
      {1, 2147483647.9, kI32Max},
      {-1, 2147483648.9, kI32Min},
      // Out of range, NaN and infinities: the processor's -2^31.
      {kI32Max, 2.0, kI32Min},
      {kI32Min, -1.0, kI32Min},
      {1, kNaN, kI32Min},
      {1, kInf, kI32Min},
      {1, -kInf, kI32Min},
  });
}

TEST_F(FirstNativePairs, IntToDouble) {
  runRows<I32, F64>({
      {kI32Min, {}, -2147483648.0},
      {kI32Max, {}, 2147483647.0},
      {0, {}, 0.0},
      // The product is an int before it becomes a double.
      {3, 0.5, 1.0},
      {-3, 0.5, -1.0},
      {7, -0.5, -3.0},
      {1, 2.5, 2.0},
      {3, 0.1, 0.0},
      {10, 0.1, 1.0},
      {100, 0.29, 28.0},
      {kI32Max, 0.5, 1073741823.0},
      {kI32Min, 1.0, -2147483648.0},
      {12345, 1.0, 12345.0},
      // Never a negative zero.
      {-5, 0.0, 0.0},
      {-1, 0.5, 0.0},
      {5, -0.0, 0.0},
      {kI32Max, 2.0, -2147483648.0},
      {1, kNaN, -2147483648.0},
  });
}

TEST_F(FirstNativePairs, DoubleToInt) {
  runRows<F64, I32>({
      {2.9, {}, 2},
      {-2.9, {}, -2},
      {-0.5, {}, 0},
      {2147483647.9, {}, kI32Max},
      {-2147483648.9, {}, kI32Min},
      {2147483648.0, {}, kI32Min},
      {-2147483649.0, {}, kI32Min},
      {kNaN, {}, kI32Min},
      {kInf, {}, kI32Min},
      {-1e300, {}, kI32Min},
      {2.5, 2.0, 5},
      {1.0, 0.3, 0},
      {-7.5, 2.0, -15},
      {1e9, 3.0, kI32Min},
  });
}

TEST_F(FirstNativePairs, UnsignedIntToDouble) {
  runRows<U32, F64>({
      {kU32Max, {}, 4294967295.0},
      {2147483648u, {}, 2147483648.0},
      {0u, {}, 0.0},
      {3u, 0.5, 1.0},
      {7u, 0.99, 6.0},
      {kU32Max, 0.5, 2147483647.0},
      {3u, -0.25, 0.0},  // products between -1 and 0 truncate to +0
      {1u, -1.0, 4294967295.0},
      {1u, -2147483648.0, 2147483648.0},
      // Out of range: 0 from 2^32 up, for +infinity and NaN; 2^31 below -2^31 and for -infinity.
      {kU32Max, 2.0, 0.0},
      {1u, kNaN, 0.0},
      {1u, kInf, 0.0},
      {1u, -3e9, 2147483648.0},
      {1u, -kInf, 2147483648.0},
  });
}

TEST_F(FirstNativePairs, DoubleToUnsignedInt) {
  runRows<F64, U32>({
      {4294967295.9, {}, kU32Max},
      {3000000000.7, {}, 3000000000u},
      {2147483648.0, {}, 2147483648u},
      {0.999, {}, 0u},
      {-0.75, {}, 0u},
      {-1.0, {}, kU32Max},
      {-1.5, {}, kU32Max},
      {-2147483648.0, {}, 2147483648u},
      {4294967296.0, {}, 0u},
      {-2147483649.0, {}, 2147483648u},
      {kNaN, {}, 0u},
      {kInf, {}, 0u},
      {-kInf, {}, 2147483648u},
      {1e300, {}, 0u},
      {-1e300, {}, 2147483648u},
      {1000000000.0, 3.0, 3000000000u},
      {-1.0, 1.0, kU32Max},
  });
}

TEST_F(FirstNativePairs, DoubleToUnsignedShort) {
  runRows<F64, U16>({
      {0.99, {}, 0},
      {-0.99, {}, 0},
      {65535.9, {}, 65535},
      {65536.0, {}, 0},
      {70000.9, {}, 4464},
      {-1.0, {}, 65535},
      {2147483648.0, {}, 0},
      {4294967295.5, {}, 65535},
      {-2147483648.0, {}, 0},
      // Beyond the 32-bit range, NaN and infinities: the low bits of the processor's 0 or 2^31.
      {4294967296.0, {}, 0},
      {-2147483649.0, {}, 0},
      {kNaN, {}, 0},
      {-kInf, {}, 0},
      {1e300, {}, 0},
      {1000.0, 0.5, 500},
      {30000.0, 3.0, 24464},
      {-0.5, 2.0, 65535},
  });
}

TEST_F(FirstNativePairs, UnsignedShortToDouble) {
  runRows<U16, F64>({
      {65535, {}, 65535.0},
      {0, {}, 0.0},
      // Scale wraps in 16 bits before widening.
      {3, 0.5, 1.0},
      {12345, 0.001, 12.0},
      {40000, 2.0, 14464.0},
      {1, -1.0, 65535.0},
      {0, -1.0, 0.0},
      {65535, 65537.0, 65535.0},
      {1, kNaN, 0.0},
      {1, 4294967296.0, 0.0},
  });
}

TEST_F(FirstNativePairs, DoubleToUnsignedChar) {
  runRows<F64, U8>({
      {255.9, {}, 255},
      {256.0, {}, 0},
      {300.7, {}, 44},
      {-1.0, {}, 255},
      {kNaN, {}, 0},
      {1e300, {}, 0},
      {100.0, 3.0, 44},
      {-0.5, 2.0, 255},
  });
}

TEST_F(FirstNativePairs, UnsignedIntToUnsignedInt) {
  runRows<U32, U32>({
      {kU32Max, {}, kU32Max},
      {0u, {}, 0u},
      {7u, 0.5, 3u},
      {kU32Max, 1.0, kU32Max},
      {2147483648u, 1.0, 2147483648u},
      {10u, -1.0, 4294967286u},
      {kU32Max, 2.0, 0u},
      {1u, kNaN, 0u},
      {1u, -kInf, 2147483648u},
  });
}

TEST_F(FirstNativePairs, UnsignedIntToUnsignedLongLong) {
  runRows<U32, U64>({
      {kU32Max, {}, 4294967295ull},
      {3u, 0.5, 1ull},
      {1u, -1.0, 4294967295ull},
      {5u, -0.1, 0ull},
      // The product is an unsigned int first: never above 2^32 - 1.
      {3000000000u, 2.0, 0ull},
      {kU32Max, 1e300, 0ull},
      {1u, kInf, 0ull},
      {1u, -kInf, 2147483648ull},
  });
}

TEST_F(FirstNativePairs, UnsignedLongLongToDouble) {
  runRows<U64, F64>({
      {9007199254740993ull, {}, 9007199254740992.0},  // 2^53 + 1, to even
      {9007199254740995ull, {}, 9007199254740996.0},
      {kU64Max, {}, 18446744073709551616.0},
      {0ull, {}, 0.0},
      {3ull, 0.5, 1.0},
      {1ull, -1.0, 18446744073709551616.0},  // 2^64 - 1 rounds to 2^64
      {5ull, -0.1, 0.0},
      {9223372036854775808ull, 1.0, 9223372036854775808.0},
      // x rounds to 2^64 first: the product is out of range, and gives 0.
      {kU64Max, 1.0, 0.0},
      {18446744073709550592ull, 1.0, 0.0},  // 2^64 - 1024
      {1ull, -9223372036854775808.0, 9223372036854775808.0},
      {1ull, kNaN, 9223372036854775808.0},
      {1ull, -kInf, 9223372036854775808.0},
      {1ull, -1e300, 9223372036854775808.0},
      {1ull, kInf, 0.0},
  });
}

// ---- the rules, written again ----

typedef long double Wide;
typedef __int128 Int;

// An integer as the nearest double, ties to even.
double referenceToDouble(Int value) {
  const bool negative = value < 0;
  unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(value) : static_cast<unsigned __int128>(value);
  if (magnitude == 0) return 0.0;
  int bits = 0;
  while (bits < 128 && (magnitude >> bits) != 0) ++bits;
  int shift = bits > 53 ? bits - 53 : 0;
  if (shift > 0) {
    const unsigned __int128 rest = magnitude & ((static_cast<unsigned __int128>(1) << shift) - 1);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    magnitude >>= shift;
    if (rest > half || (rest == half && (magnitude & 1) != 0)) ++magnitude;
  }
  const Wide exact = std::ldexp(static_cast<Wide>(static_cast<uint64_t>(magnitude)), shift);
  return static_cast<double>(negative ? -exact : exact);
}

// A float read as a double: exact, but a subnormal float reads as a zero of its sign.
double referenceWiden(float value) {
  if (std::fpclassify(value) == FP_SUBNORMAL) return std::signbit(value) ? -0.0 : 0.0;
  return static_cast<double>(static_cast<Wide>(value));
}

// A double rounded to the nearest float, ties to even, overflowing to an infinity from the
// midpoint above the largest float on; a result below the smallest normal float is a zero.
float referenceRound(double value) {
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  const bool negative = std::signbit(value);
  const Wide magnitude = std::fabs(static_cast<Wide>(value));
  float result;
  if (magnitude >= 3.4028235677973366e38L) {
    result = std::numeric_limits<float>::infinity();
  } else if (magnitude == 0) {
    result = 0.0f;
  } else {
    const int quantum = std::ilogb(magnitude) - 23;  // precision first, as if the exponent had no end
    const Wide rounded = std::ldexp(std::nearbyint(std::ldexp(magnitude, -quantum)), quantum);
    result = rounded < std::ldexp(static_cast<Wide>(1), -126) ? 0.0f : static_cast<float>(rounded);
  }
  return negative ? -result : result;
}

// The integer part of a double, when it lies in [low, high]; nothing for NaN and infinities.
std::optional<Int> integerPart(double value, Wide low, Wide high) {
  if (std::isnan(value) || std::isinf(value)) return std::nullopt;
  const Wide t = std::trunc(static_cast<Wide>(value));
  if (t < low || t > high) return std::nullopt;
  return static_cast<Int>(t);
}

constexpr Wide kTwo31 = 2147483648.0L;
constexpr Wide kTwo32 = 4294967296.0L;
constexpr Wide kTwo63 = 9223372036854775808.0L;
constexpr Wide kTwo64 = 18446744073709551616.0L;

I32 referenceI32(double value) {
  const std::optional<Int> t = integerPart(value, -kTwo31, kTwo31 - 1);
  return t ? static_cast<I32>(*t) : kI32Min;
}

// Modulo 2^32 over [-2^31, 2^32); outside, the processor's values: 0 for NaN, +infinity and 2^32
// up, 2^31 for -infinity and below -2^31.
U32 referenceU32(double value) {
  const std::optional<Int> t = integerPart(value, -kTwo31, kTwo32 - 1);
  if (t) return static_cast<U32>(((*t % (static_cast<Int>(1) << 32)) + (static_cast<Int>(1) << 32)) % (static_cast<Int>(1) << 32));
  return std::isnan(value) || value > 0 ? 0u : 2147483648u;
}

// Modulo 2^64 over [-2^63, 2^64); outside: 2^63 for NaN, -infinity and below -2^63, 0 for
// +infinity and 2^64 up.
U64 referenceU64(double value) {
  const std::optional<Int> t = integerPart(value, -kTwo63, kTwo64 - 1);
  if (t) return static_cast<U64>(static_cast<unsigned __int128>(*t) & ~static_cast<U64>(0));
  return std::isnan(value) || value < 0 ? 9223372036854775808ull : 0ull;
}

// A value of the source type read as a double.
template <class S>
double referenceRead(S value) {
  if constexpr (std::is_same_v<S, F64>) return value;
  else if constexpr (std::is_same_v<S, F32>) return referenceWiden(value);
  else return referenceToDouble(static_cast<Int>(value));
}

// A double brought to the type T.
template <class T>
T referenceFromDouble(double value) {
  if constexpr (std::is_same_v<T, F64>) return value;
  else if constexpr (std::is_same_v<T, F32>) return referenceRound(value);
  else if constexpr (std::is_same_v<T, I32>) return referenceI32(value);
  else if constexpr (std::is_same_v<T, U32>) return referenceU32(value);
  else if constexpr (std::is_same_v<T, U16>) return static_cast<U16>(referenceU32(value) & 0xFFFFu);
  else if constexpr (std::is_same_v<T, U8>) return static_cast<U8>(referenceU32(value) & 0xFFu);
  else return referenceU64(value);
}

// None: the source as the destination type.
template <class S, class D>
D referenceConvert(S value) {
  if constexpr (std::is_same_v<S, D>) return value;
  else if constexpr (std::is_same_v<S, F64>) return referenceFromDouble<D>(value);
  else if constexpr (std::is_same_v<D, F64>) return referenceRead(value);
  else {
    static_assert(std::is_same_v<S, U32> && std::is_same_v<D, U64>, "no rule written for this pair");
    return static_cast<U64>(value);
  }
}

// Scale: the product in double, brought to the source type, then to the destination type.
template <class S, class D>
D referenceScale(S value, double factor) {
  const double product = referenceRead(value) * factor;
  return referenceConvert<S, D>(referenceFromDouble<S>(product));
}

// ---- what the rules are checked over ----

// Doubles at and around every edge that a conversion of these pairs has, and beyond.
std::vector<double> doubleProbes() {
  std::vector<double> probes = {kNaN, kInf, -kInf, 1e300, -1e300, 0.0, -0.0, 0.5, -0.5, 0.99, -0.99, 1.0, -1.0, 1.5, -1.5,
                                FLT_MAX, 3.4028235677973366e38, std::nextafter(3.4028235677973366e38, 0.0), FLT_MIN,
                                1.1754943157898259e-38, 1.1754942807573643e-38, 1.401298464324817e-45, DBL_MIN,
                                std::numeric_limits<double>::denorm_min()};
  for (const int bits : {8, 16, 31, 32, 53, 63, 64}) {
    const double edge = std::ldexp(1.0, bits);
    for (const double sign : {1.0, -1.0}) {
      for (const double value : {edge - 1.0, edge - 0.5, std::nextafter(edge, 0.0), edge, std::nextafter(edge, 2 * edge),
                                 edge + 0.5, edge + 1.0}) {
        probes.push_back(sign * value);
      }
    }
  }
  probes.push_back(-2147483648.9);
  probes.push_back(-2147483649.0);
  probes.push_back(2147483647.9);
  probes.push_back(4294967295.9);
  std::mt19937_64 random(20261228);
  std::uniform_real_distribution<double> exponent(-3.0, 21.0);
  for (int i = 0; i < 48; ++i) {
    const double magnitude = std::pow(10.0, exponent(random));
    probes.push_back((random() & 1) != 0 ? -magnitude : magnitude);
  }
  return probes;
}

// Values of the source type: its edges, small values and random ones.
template <class S>
std::vector<S> sourceValues() {
  std::vector<S> values;
  std::mt19937_64 random(1103);
  if constexpr (std::is_same_v<S, F64>) {
    values = doubleProbes();
  } else if constexpr (std::is_same_v<S, F32>) {
    for (const double probe : doubleProbes()) values.push_back(static_cast<float>(referenceRound(probe)));
    for (const uint32_t bits : {0x7fc12345u, 0x7f800001u, 0x00000001u, 0x807fffffu, 0x80000000u}) values.push_back(floatOfBits(bits));
    for (const float value : {0.1f, 16777216.0f, 3.0e38f, -3.0e38f, FLT_MAX, -FLT_MAX, FLT_MIN, 1e-40f}) values.push_back(value);
  } else {
    const S low = std::numeric_limits<S>::min();
    const S high = std::numeric_limits<S>::max();
    for (const S value : {low, static_cast<S>(low + 1), static_cast<S>(0), static_cast<S>(1), static_cast<S>(2), static_cast<S>(3),
                          static_cast<S>(7), static_cast<S>(high - 1), high, static_cast<S>(high / 2), static_cast<S>(high / 2 + 1)}) {
      values.push_back(value);
    }
    if constexpr (std::is_signed_v<S>) values.push_back(static_cast<S>(-1));
    for (int i = 0; i < 24; ++i) values.push_back(static_cast<S>(random()));
  }
  return values;
}

std::vector<double> factors() {
  std::vector<double> result = {1.0, -1.0, 0.0, -0.0, 0.5, -0.5, 0.1, 0.29, 0.99, 3.0, 1e-39, 65537.0, 4294967296.0,
                                1e300, -1e300, kInf, -kInf, kNaN};
  std::mt19937_64 random(77);
  std::uniform_real_distribution<double> exponent(-6.0, 6.0);
  for (int i = 0; i < 6; ++i) {
    const double magnitude = std::pow(10.0, exponent(random));
    result.push_back((random() & 1) != 0 ? -magnitude : magnitude);
  }
  return result;
}

// One modifier of one pair against the reference, in every shape and form: None and Copy over
// the source values (Copy and same-type None bit for bit); Scale over the source values with
// every factor, and over the source 1 with every probe as the factor, so that the products meet
// every edge.
template <class S, class D, class M>
void checkAgainstReference() {
  SCOPED_TRACE(nameOf<S>() + " to " + nameOf<D>() + " with " + modifierName<M>());
  enterShapes<S, D, M>();
  const std::vector<S> sources = sourceValues<S>();
  if constexpr (std::is_same_v<M, Modifiers::Scale>) {
    std::vector<std::pair<std::vector<S>, double>> runs;
    for (const double factor : factors()) runs.push_back({sources, factor});
    for (const double probe : doubleProbes()) runs.push_back({{static_cast<S>(1)}, probe});
    for (const auto& [values, factor] : runs) {
      std::vector<D> expected;
      for (const S value : values) expected.push_back(referenceScale<S, D>(value, factor));
      expectEverywhere<S, D, M>(values, factor, expected);
    }
  } else {
    std::vector<D> expected;
    for (const S value : sources) expected.push_back(referenceConvert<S, D>(value));
    expectEverywhere<S, D, M>(sources, 0.0, expected, std::is_same_v<S, D>);
  }
}

#define CHECK_AGAINST_REFERENCE(S, D, M) checkAgainstReference<S, D, M>();
#define CHECK_PAIR_AGAINST_REFERENCE(S, D, MODIFIERS) MODIFIERS(CHECK_AGAINST_REFERENCE, S, D)

TEST(FirstNativePairsReference, EveryPairFollowsItsRulesInEveryShapeAndForm) {
  VORN_FIRST_NATIVE_PAIRS(CHECK_PAIR_AGAINST_REFERENCE)
}

// ---- bits and exchanger-to-exchanger copies ----

template <class T>
std::vector<T> bitPatterns();
template <>
std::vector<F32> bitPatterns<F32>() {
  std::vector<F32> values;
  for (const uint32_t bits : {0x7fc12345u, 0xffc00001u, 0x7f800001u, 0x7fbfffffu, 0x80000000u, 0x00000001u, 0x807fffffu, 0x7f800000u}) {
    values.push_back(floatOfBits(bits));
  }
  return values;
}
template <>
std::vector<I32> bitPatterns<I32>() {
  return {kI32Min, kI32Max, -1, 0};
}
template <>
std::vector<U32> bitPatterns<U32>() {
  return {kU32Max, 2147483648u, 0u, 1u};
}
template <>
std::vector<U16> bitPatterns<U16>() {
  return {65535, 32768, 0, 1};
}
template <>
std::vector<U64> bitPatterns<U64>() {
  return {kU64Max, 9223372036854775808ull, 0ull, 0x0123456789abcdefull};
}

// The exchanger-to-exchanger copies of shape over the elements of sources, each made from two
// Copy connections of T between its two ends, one per exchanger's group; through the factory
// (under (T, T, Copy)) or, with a creator, through that creator's two slots. Checks each copy's
// data type, runs one transfer and gives the destination.
template <class T>
std::vector<T> copyBetweenExchangers(Shape shape, Form form, const std::vector<T>& sources,
                                     ConnectionFactory::CreatorBase* (*creatorOf)(Shape) = nullptr) {
  ShapeEnds<T, T> ends(shape, form, sources);
  auto& [count, from, to, froms, tos] = ends;

  ExchangeTest::CountingExchanger sender;
  ExchangeTest::CountingExchanger receiver;
  const Modifiers::Copy copy;
  ConnectionFactory::CreatorBase* const creator = creatorOf != nullptr ? creatorOf(shape) : nullptr;
  std::vector<std::unique_ptr<ExchangerToExchangerConnection>> copies;
  List<ExchangerToExchangerConnection*> list;
  for (size_t i = 0; i < froms.size(); ++i) {
    std::unique_ptr<Connection> first(ConnectionFactory::createConnection(froms[i], tos[i], copy, sender.mDefaultOutputGroup));
    std::unique_ptr<Connection> second(ConnectionFactory::createConnection(froms[i], tos[i], copy, receiver.mDefaultInputGroup));
    if (first == nullptr || second == nullptr) {
      ADD_FAILURE() << "no Copy connection of " << ExchangeTest::nameOf(froms[i].instance.descriptor);
      return {};
    }
    copies.emplace_back(creator != nullptr ? creator->createExchangerToExchangerConnection(*first, *second)
                                           : ConnectionFactory::createExchangerToExchangerConnection(froms[i], *first, *second));
    if (copies.back() == nullptr) {
      ADD_FAILURE() << "no exchanger-to-exchanger copy of " << ExchangeTest::nameOf(froms[i].instance.descriptor);
      return {};
    }
    EXPECT_EQ(copies.back()->getDataType(), froms[i].instance.descriptor);
    list.pushBackItem(copies.back().get());
  }
  if (form == Form::CONSOLIDATED) {
    std::unique_ptr<ExchangerToExchangerConnection> merged(
        creator != nullptr ? creator->createConsolidatedExchangerToExchangerConnections(list)
                           : ConnectionFactory::createConsolidatedExchangerToExchangerConnections(list));
    if (merged == nullptr) {
      ADD_FAILURE() << "no consolidated exchanger-to-exchanger copy";
      return {};
    }
    EXPECT_EQ(merged->getDataType(), froms[0].instance.descriptor);
    merged->doTransfer();
  } else {
    for (const auto& single : copies) single->executeTransfer();
  }
  if (!to.canaryKept()) {
    ADD_FAILURE() << "an exchanger-to-exchanger copy wrote past its last element";
    return {};
  }
  std::vector<T> result;
  for (size_t i = 0; i < count; ++i) result.push_back(to.get(i));
  return result;
}

template <class T>
void expectCopiedBits(const std::vector<T>& sources, ConnectionFactory::CreatorBase* (*creatorOf)(Shape) = nullptr) {
  for (const Shape shape : kShapes) {
    for (const Form form : {Form::SINGLE, Form::CONSOLIDATED}) {
      SCOPED_TRACE(std::string(nameOf(form)) + " " + nameOf(shape) + " copy of " + nameOf<T>() + " between exchangers");
      const std::vector<T> got = copyBetweenExchangers(shape, form, sources, creatorOf);
      for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(bitsOf(got[i]), bitsOf(sources[i % sources.size()])) << i;
    }
  }
}

TEST_F(FirstNativePairs, SameTypeMovesKeepEveryBit) {
  expectEverywhere<F32, F32, Modifiers::None>(bitPatterns<F32>(), 0.0, bitPatterns<F32>(), true);
  expectEverywhere<F32, F32, Modifiers::Copy>(bitPatterns<F32>(), 0.0, bitPatterns<F32>(), true);
  expectEverywhere<I32, I32, Modifiers::None>(bitPatterns<I32>(), 0.0, bitPatterns<I32>(), true);
  expectEverywhere<I32, I32, Modifiers::Copy>(bitPatterns<I32>(), 0.0, bitPatterns<I32>(), true);
  expectEverywhere<U32, U32, Modifiers::None>(bitPatterns<U32>(), 0.0, bitPatterns<U32>(), true);
  expectEverywhere<U32, U32, Modifiers::Copy>(bitPatterns<U32>(), 0.0, bitPatterns<U32>(), true);
  expectCopiedBits(bitPatterns<F32>());
  expectCopiedBits(bitPatterns<I32>());
  expectCopiedBits(bitPatterns<U32>());
}

// The same-type copies of unsigned short and unsigned long long are the other half's pairs: their
// Copy keys are entered here only for the first connections the copies are made from.
template <class S, class D>
ConnectionFactory::CreatorBase* noneCreatorOf(Shape shape) {
  const Descriptor* const none = Modifiers::None::getClassDescriptor();
  ConnectionFactory& factory = *ConnectionFactory::getFactory();
  switch (shape) {
    case Shape::SCALAR: return factory.getCreator(typeOf<S>(), typeOf<D>(), none);
    case Shape::VECTOR_2: return factory.getCreator(typeOf<Vector<S, 2>>(), typeOf<Vector<D, 2>>(), none);
    case Shape::VECTOR_3: return factory.getCreator(typeOf<Vector<S, 3>>(), typeOf<Vector<D, 3>>(), none);
    case Shape::VECTOR_4: return factory.getCreator(typeOf<Vector<S, 4>>(), typeOf<Vector<D, 4>>(), none);
    default: return factory.getCreator(typeOf<LargeArray<S>>(), typeOf<LargeArray<D>>(), none);
  }
}

TEST_F(FirstNativePairs, TheCreatorsOfAnUnsignedSourceBuildItsExchangerCopies) {
  enterShapes<U16, U16, Modifiers::Copy>();
  enterShapes<U64, U64, Modifiers::Copy>();
  expectCopiedBits(bitPatterns<U16>(), &noneCreatorOf<U16, F64>);
  expectCopiedBits(bitPatterns<U64>(), &noneCreatorOf<U64, F64>);
  expectCopiedBits(bitPatterns<U32>(), &noneCreatorOf<U32, U64>);
  expectCopiedBits(bitPatterns<I32>(), &noneCreatorOf<I32, F64>);
}

// The data types the copies report are the descriptors DescriptorHelper gives, by their names.
TEST_F(FirstNativePairs, TheDataTypesOfTheCopiesAreTheRegisteredDescriptors) {
  const char* const names[] = {"I32", "Vector<I32,2>", "Vector<I32,3>", "Vector<I32,4>", "Vorn::LargeArray<I32>",
                               "U32", "Vector<U32,2>", "Vector<U32,3>", "Vector<U32,4>", "Vorn::LargeArray<U32>",
                               "U16", "Vector<U16,2>", "Vector<U16,3>", "Vector<U16,4>", "Vorn::LargeArray<U16>",
                               "U64", "Vector<U64,2>", "Vector<U64,3>", "Vector<U64,4>", "Vorn::LargeArray<U64>",
                               "F32", "Vector<F32,2>", "Vector<F32,3>", "Vector<F32,4>", "Vorn::LargeArray<F32>"};
  const Descriptor* const helpers[] = {
      typeOf<I32>(), typeOf<Vector<I32, 2>>(), typeOf<Vector<I32, 3>>(), typeOf<Vector<I32, 4>>(), typeOf<LargeArray<I32>>(),
      typeOf<U32>(), typeOf<Vector<U32, 2>>(), typeOf<Vector<U32, 3>>(), typeOf<Vector<U32, 4>>(), typeOf<LargeArray<U32>>(),
      typeOf<U16>(), typeOf<Vector<U16, 2>>(), typeOf<Vector<U16, 3>>(), typeOf<Vector<U16, 4>>(), typeOf<LargeArray<U16>>(),
      typeOf<U64>(), typeOf<Vector<U64, 2>>(), typeOf<Vector<U64, 3>>(), typeOf<Vector<U64, 4>>(), typeOf<LargeArray<U64>>(),
      typeOf<F32>(), typeOf<Vector<F32, 2>>(), typeOf<Vector<F32, 3>>(), typeOf<Vector<F32, 4>>(), typeOf<LargeArray<F32>>()};
  for (size_t i = 0; i < std::size(names); ++i) {
    ASSERT_NE(helpers[i], nullptr) << names[i];
    EXPECT_EQ(ExchangeTest::nameOf(helpers[i]), names[i]);
    EXPECT_EQ(Descriptors::get(String(names[i])), helpers[i]) << names[i];
  }
  // The copies report these very objects (copyBetweenExchangers compares them with the points').
  enterShapes<U16, U16, Modifiers::Copy>();
  const std::vector<U16> pair = {1, 2};
  const std::vector<U16> got = copyBetweenExchangers(Shape::VECTOR_2, Form::SINGLE, pair, &noneCreatorOf<U16, F64>);
  EXPECT_EQ(got, pair);
}

// ---- element order and counts ----

TEST_F(FirstNativePairs, AVectorConvertsEachElementWithTheOneFactor) {
  expectEverywhere<U32, U64, Modifiers::Scale>({1u, 7u, 1000u}, 2.0, {2ull, 14ull, 2000ull});
  expectEverywhere<I32, I32, Modifiers::Scale>({1, -2, 40}, 2.0, {2, -4, 80});
  // An element that wraps leaves its neighbours alone.
  expectEverywhere<U16, F64, Modifiers::Scale>({1, 40000, 2}, 2.0, {2.0, 14464.0, 4.0});
}

TEST_F(FirstNativePairs, ARunConvertsExactlyItsCount) {
  U64 from[6] = {1, 2, 3, 4, 5, 6};
  double to[6] = {-1.0, -1.0, -1.0, -1.0, -1.0, -1.0};
  ExchangeTest::CountingExchanger exchanger;
  std::unique_ptr<Connection> run(ConnectionFactory::createConnection(pointOf<LargeArray<U64>>(from, 5), pointOf<LargeArray<F64>>(to, 5),
                                                                      Modifiers::None(), exchanger.mDefaultOutputGroup));
  ASSERT_NE(run, nullptr);
  run->doTransfer();
  EXPECT_EQ(std::vector<double>(to, to + 6), (std::vector<double>{1.0, 2.0, 3.0, 4.0, 5.0, -1.0}));
}

// A consolidated float Scale connection applies its one factor to every pair in list order: pair
// 1 reads what pair 0 has just written.
TEST_F(FirstNativePairs, AConsolidatedFloatScaleRunsItsPairsInOrder) {
  float values[4] = {1.5f, 0.0f, 0.0f, -4.0f};
  List<ConnectionPoint> froms;
  List<ConnectionPoint> tos;
  for (const int i : {0, 1, 3}) froms.pushBackItem(pointOf<F32>(&values[i]));
  for (const int i : {1, 2, 0}) tos.pushBackItem(pointOf<F32>(&values[i]));
  ExchangeTest::CountingExchanger exchanger;
  std::unique_ptr<Connection> merged(ConnectionFactory::createConsolidatedConnections(froms, tos, *Modifiers::Scale::rebuild({2.0}),
                                                                                      exchanger.mDefaultOutputGroup));
  ASSERT_NE(merged, nullptr);
  merged->doTransfer();
  EXPECT_EQ(values[1], 3.0f);
  EXPECT_EQ(values[2], 6.0f);
  EXPECT_EQ(values[0], -8.0f);
}

// ---- the interim registration ----

// Every key of these pairs, spelled out: the pairs, their modifiers, and the five shapes' names.
TEST(FirstNativePairsRegistration, TheRegistrationOfAllDataTypesEntersEveryKeyOfThesePairs) {
  struct PairKeys {
    const char* from;
    const char* to;
    bool copy;
  };
  const PairKeys pairs[] = {{"F32", "F32", true},  {"I32", "I32", true},  {"I32", "F64", false}, {"F64", "I32", false},
                            {"U32", "F64", false}, {"F64", "U32", false}, {"F64", "U16", false}, {"U16", "F64", false},
                            {"F64", "U8", false},  {"U32", "U32", true},  {"U32", "U64", false}, {"U64", "F64", false}};
  ConnectionFactory factory;
  ConnectionFactoryregisterAllDataTypes(factory);
  const Descriptor* const none = Modifiers::None::getClassDescriptor();
  const Descriptor* const copy = Modifiers::Copy::getClassDescriptor();
  const Descriptor* const scale = Modifiers::Scale::getClassDescriptor();
  int keys = 0;
  for (const PairKeys& pair : pairs) {
    const std::string shapes[][2] = {{pair.from, pair.to},
                                     {std::string("Vector<") + pair.from + ",2>", std::string("Vector<") + pair.to + ",2>"},
                                     {std::string("Vector<") + pair.from + ",3>", std::string("Vector<") + pair.to + ",3>"},
                                     {std::string("Vector<") + pair.from + ",4>", std::string("Vector<") + pair.to + ",4>"},
                                     {std::string("Vorn::LargeArray<") + pair.from + ">", std::string("Vorn::LargeArray<") + pair.to + ">"}};
    for (const auto& shape : shapes) {
      const Descriptor* const from = Descriptors::get(String(shape[0].c_str()));
      const Descriptor* const to = Descriptors::get(String(shape[1].c_str()));
      ASSERT_TRUE(from != nullptr && to != nullptr) << shape[0] << " " << shape[1];
      EXPECT_NE(factory.getCreator(from, to, none), nullptr) << shape[0] << " to " << shape[1] << " None";
      EXPECT_NE(factory.getCreator(from, to, scale), nullptr) << shape[0] << " to " << shape[1] << " Scale";
      EXPECT_EQ(factory.getCreator(from, to, copy) != nullptr, pair.copy) << shape[0] << " to " << shape[1] << " Copy";
      const ConnectionFactory::TypePairCreator* const modifiers = factory.createTypePairCreator(from, to);
      ASSERT_NE(modifiers, nullptr);
      EXPECT_EQ(modifiers->getCount(), pair.copy ? 3 : 2) << shape[0] << " to " << shape[1];
      keys += modifiers->getCount();
    }
  }
  EXPECT_EQ(keys, 135);
}

// The pair a pin of a solver block converts through: a model double into an int field and back.
TEST(FirstNativePairsRegistration, DoubleAndIntConnectThroughTheProcessFactory) {
  ConnectionFactory::registerAllDataTypes();
  ExchangeTest::CountingExchanger exchanger;
  double value = -2.9;
  I32 field = 0;
  std::unique_ptr<Connection> in(ConnectionFactory::createConnection(pointOf<F64>(&value), pointOf<I32>(&field), Modifiers::None(),
                                                                     exchanger.mDefaultInputGroup));
  ASSERT_NE(in, nullptr);
  in->doPush();
  EXPECT_EQ(field, -2);
  field = 41;
  std::unique_ptr<Connection> out(ConnectionFactory::createConnection(pointOf<I32>(&field), pointOf<F64>(&value), Modifiers::None(),
                                                                      exchanger.mDefaultOutputGroup));
  ASSERT_NE(out, nullptr);
  out->doPush();
  EXPECT_EQ(value, 41.0);
}

}  // namespace
