// The typed connections of the 64-bit integers, of F64 and F32 and of the 8- and 16-bit integers,
// every one made through the factory with the keys entered through registerModifier: per pair,
// a table of literal cases (source, factor, expected), each row through the five shapes, single
// and consolidated, at odd addresses, the element after the last untouched. Here the pairs
// into the 64-bit integers and F32 and F64, and the same-type pairs of the small integers; beside
// this the pairs into and from the small integers, every pair against the rules, same-type moves
// and exchanger copies, and rebuilt ends and the optimizer's merges.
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


}  // namespace
