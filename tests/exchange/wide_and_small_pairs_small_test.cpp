// The typed connections into and from the 8- and 16-bit integers and between F64 and the 64-bit
// integers, per pair a table of literal cases through every shape (wide_and_small_pairs_test.cpp
// has the others), and vectors and runs: a wrapping element, consolidated factors, element-wise
// conversions, exact counts.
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

// A double is truncated to an integer of the signed 32-bit range and its low 8 bits are kept: 200
// becomes 200 - 256 = -56, and 40000, which is 0x9C40, becomes 0x40 = 64. Beyond that range, and
// for NaN, the result is 0, hence the jump from -1 at 2147483647.9 to 0 at 2147483648.
TEST_F(PairTables, DoubleToI8) {
  // A row is source, factor and expected value; kNone runs it without a modifier. A factor is
  // applied in double before the conversion, so 1.5 by 100 is 150 and wraps to -106.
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

// The same path as for I8 with 16 bits kept: 128 and 255 now pass unchanged, while 40000 becomes
// 40000 - 65536 = -25536. Those rows tell the two destinations apart.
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

// Nothing wraps here: a value outside the range, an infinity or NaN gives the S64 minimum. For
// -2^63 that minimum is also the exact answer. Products are truncated toward zero, so 7.5 gives 7
// and -7.5 gives -7.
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

// Without a factor the value is rounded to the nearest double, ties to even: 2^53 + 1 gives 2^53.
// With one, the product returns to S64 before it is widened, so 3 by 0.5 gives 1.0, not 1.5. A
// factor of 1.0 is therefore not the same as none: the S64 maximum becomes 2^63 as a double, no
// longer fits, and gives the minimum.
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

// The product is cut to 8 bits before it is widened: 200 by 2 is 400, and 400 - 256 = 144; 1 by -1
// is -1, which reads as 255. A product of 2^32 is out of range and gives 0.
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

// The signed source has the narrower 32-bit range, so the factor 2147483653 gives 0 here where U8
// gives 5. A product of 200 wraps to -56, and -4 by 0.0 passes through integer 0 and loses its
// minus sign.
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

// 20000 by 2 is 40000, which wraps to -25536 in I16 before it becomes a double; -2 by 1.5 is
// exactly -3 and needs no rounding.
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


// ---- vectors and runs ----

TEST_F(PairTables, AVectorElementThatWrapsLeavesItsNeighboursAlone) {
  for (const bool merged : {false, true}) {
    Slots<I16> from(3);
    Slots<I16> to(4);
    // Doubled, only the middle value leaves the I16 range: 40000 becomes -25536. Its neighbours
    // must be plain 2 and -6, with nothing carried over or clamped.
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
  // Two entries of two elements each lie side by side in one array; the + 2 steps over S64
  // elements, not bytes. If the factor reached the first entry alone, -7 and 11 would arrive
  // unscaled.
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
  // The last value doubles to 2e38, still below the largest float, so it must arrive as the
  // nearest float and not as an infinity.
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
  // NaN sits between two ordinary values: it must give the S64 minimum in its own place while 1.5
  // and -7.9 are truncated to 1 and -7.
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
  // The products 1.5, -3 and 4.5 return to I16 before they are widened, so the doubles are 1, -3
  // and 4, without fractions.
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
  // The values run from -150 to 180 and wrap at both ends on the way into I8: the first is stored
  // as 106 and the last as -76.
  for (int i = 0; i < 12; ++i) source.set(i, static_cast<I8>(30 * i - 150));
  // Works out the wrap in plain integer steps: truncate to int, keep the low 8 bits as U8, then
  // read them as signed. For the first element 106 * 2.5 is 265, which leaves 9.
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
  // Both entries read from the same start but have different lengths. If one count served both,
  // entry 0 would write past its five elements or entry 1 would stop short of twelve.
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
  // A count of 0 must still give a connection, not null, and its transfer must do nothing.
  std::unique_ptr<Connection> empty(creator->createConnection(
      pointOf<LargeArray<S64>>(longs.at(), 0), pointOf<LargeArray<F64>>(none.at(), 0), *scaleBy(2.0), group));
  ASSERT_NE(empty, nullptr);
  empty->doTransfer();
  // The first slot is checked too, so a loop that moves one element before testing its count would
  // show up here.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(none.untouched(i));
}


}  // namespace
