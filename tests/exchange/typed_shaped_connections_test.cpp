// The vector and large-array shapes of the typed connections through the factory: the element
// rule over every element with one modifier, the bytes after the last element untouched, the
// counts of runs (the smaller of the two ends, one warning when they differ), the rebuilt ends
// and the exchanger-to-exchanger copies and their data types.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "exchange/ExchangedData.h"
#include "exchange/connections/ConnectionFactoryRegistrator.h"
#include "exchange/connections/ConnectionsOptimizer.h"
#include "tests/exchange/exchange_doubles.h"
#include "tests/exchange/exchange_fixture.h"
#include "tests/exchange/factory_connections.h"
#include "tests/support/test_support.h"

using namespace Vorn;

namespace {

// The tests compare descriptors by pointer, so this relies on getDescriptor returning the same
// object for a type on each call.
template <class T>
const Descriptor* typeOf() {
  return DescriptorHelper<T>::getDescriptor();
}

// A creator is found again by this triple: source descriptor, destination descriptor and modifier
// class. The typed test below enters some triples that SetUp has already entered, so entering one
// twice has to be harmless.
template <class S, class D, class M>
void enter(ConnectionFactory& factory) {
  ConnectionFactoryRegistrator(factory).registerModifier<S, D, M>(typeOf<S>(), typeOf<D>(), M::getClassDescriptor());
}

// A point of shape T over the elements at address (count elements for a run).
template <class T>
ConnectionPoint shapePoint(void* address, Integer count = 1) {
  // The trailing false, 0, 0 asks for no element range, so the count goes in through the query
  // result and the shape through the descriptor. The optimizer test takes the other way, with true
  // and an inclusive first and last index.
  return ConnectionPoint(DataPoint::QueryResult(Instance(address, typeOf<T>()), nullptr, SharedPtr<DataPoint::ExtraData>(), count),
                         false, 0, 0);
}

// Comparing bits tells apart what == cannot: a NaN is unequal even to itself, and -0.0 equals 0.0.
// T must be at most eight bytes wide, because the copy goes into a 64-bit integer; the zero start
// fills the bytes a narrower type leaves.
template <class T>
uint64_t bitsOf(T value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof value);
  return bits;
}
double fromBits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Hides the comma of Vector<F64, N> from the gtest macros, which would otherwise split the
// template arguments into two macro arguments.
template <int N>
const Descriptor* f64Vector() {
  return typeOf<Vector<F64, N>>();
}

// Most callers dereference the result inside the call that makes the connection, so their
// reference is gone before doTransfer runs. A connection therefore has to hold on to its factor
// without help from the caller.
SharedPtr<Modifiers::Modifier> scaleBy(double factor) { return Modifiers::Scale::rebuild({factor}); }

// Stands in the slot just past a destination's last element. Exact equality is the right check,
// since an untouched slot still holds this very double.
constexpr double kCanary = 12345.678;

// Enters the shapes before each test, then leaves the choice of creator to the factory. The tests
// own the connections they get back, mostly through unique_ptr.
class ShapedConnections : public ExchangeTest::FactoryConnections {
 protected:
  void SetUp() override {
    ConnectionFactory& factory = *ConnectionFactory::getFactory();
    // The lambda runs once for each size in VectorSizes. The tests here use sizes 2, 3 and 4, so
    // those have to stay in that list.
    VornNumeric::forEachSize<VornNumeric::VectorSizes>([&factory]<int N>() {
      enter<Vector<F64, N>, Vector<F64, N>, Modifiers::None>(factory);
      enter<Vector<F64, N>, Vector<F64, N>, Modifiers::Copy>(factory);
      enter<Vector<F64, N>, Vector<F64, N>, Modifiers::Scale>(factory);
      // The unlike pairs are entered for Scale alone here; the typed test enters None for them
      // itself.
      enter<Vector<I32, N>, Vector<F64, N>, Modifiers::Scale>(factory);
    });
    enter<LargeArray<F64>, LargeArray<F64>, Modifiers::None>(factory);
    enter<LargeArray<F64>, LargeArray<F64>, Modifiers::Copy>(factory);
    enter<LargeArray<F64>, LargeArray<F64>, Modifiers::Scale>(factory);
    enter<LargeArray<I32>, LargeArray<F64>, Modifiers::Scale>(factory);
    // The one narrowing pair, which the allocation test at the end uses to cover a run that
    // converts each element.
    enter<LargeArray<F64>, LargeArray<F32>, Modifiers::None>(factory);
  }

  // The exchanger copy made from two Copy connections between from and to.
  ExchangerToExchangerConnection* exchangerCopy(const ConnectionPoint& from, const ConnectionPoint& to) {
    // Both connections join the same two points but are made in different groups. They are deleted
    // when this returns, while the exchanger copy lives on, so the copy cannot lean on them after
    // its creation. The caller owns the result, which is null if either connection could not be
    // made.
    std::unique_ptr<Connection> first(single(from, to, copy));
    std::unique_ptr<Connection> second(ConnectionFactory::createConnection(from, to, copy, otherGroup));
    if (first == nullptr || second == nullptr) return nullptr;
    return ConnectionFactory::createExchangerToExchangerConnection(from, *first, *second);
  }

  // The loops below also use the addresses of these two members to tell which modifier is in play
  // when they build the trace text.
  const Modifiers::None none;
  const Modifiers::Copy copy;
};

// ---- vectors ----

TEST_F(ShapedConnections, AScaledVectorMapsEveryElementAndStopsAtItsLast) {
  double from[3] = {1.0, -2.0, 0.5};
  double to[4] = {0.0, 0.0, 0.0, kCanary};
  std::unique_ptr<Connection> c(single(shapePoint<Vector<F64, 3>>(from), shapePoint<Vector<F64, 3>>(to), *scaleBy(2.0)));
  ASSERT_NE(c, nullptr);
  c->doTransfer();
  EXPECT_EQ(to[0], 2.0);
  EXPECT_EQ(to[1], -4.0);
  EXPECT_EQ(to[2], 1.0);
  EXPECT_EQ(to[3], kCanary);
}

// None, Copy and the exchanger copies of a same-type vector move the bits.
TEST_F(ShapedConnections, SameTypeVectorMovesKeepEveryBit) {
  // Two NaNs with different payloads, the negative zero and the smallest subnormal. A path that
  // did arithmetic on the elements, or flushed small values to zero, could change some of these
  // bits while a plain move cannot.
  const uint64_t patterns[4] = {0x7ff8000000000123ull, 0x7ff0000000000001ull, bitsOf(-0.0), 0x0000000000000001ull};
  double from[4];
  for (int i = 0; i < 4; ++i) from[i] = fromBits(patterns[i]);
  // The casts give both entries one pointer type, without which the element type of the braced
  // list could not be deduced.
  for (const Modifiers::Modifier* modifier : {static_cast<const Modifiers::Modifier*>(&none), static_cast<const Modifiers::Modifier*>(&copy)}) {
    for (const bool merged : {false, true}) {
      SCOPED_TRACE(std::string(modifier == &none ? "None" : "Copy") + (merged ? " consolidated" : ""));
      // A fresh destination for each form, so a transfer that does nothing cannot pass on the
      // values left by the one before.
      double to[5] = {0.0, 0.0, 0.0, 0.0, kCanary};
      const ConnectionPoint f = shapePoint<Vector<F64, 4>>(from);
      const ConnectionPoint t = shapePoint<Vector<F64, 4>>(to);
      std::unique_ptr<Connection> c(merged ? consolidated({f}, {t}, *modifier) : single(f, t, *modifier));
      ASSERT_NE(c, nullptr);
      c->doTransfer();
      for (int i = 0; i < 4; ++i) EXPECT_EQ(bitsOf(to[i]), patterns[i]) << i;
      EXPECT_EQ(to[4], kCanary);
    }
  }
  double to[5] = {0.0, 0.0, 0.0, 0.0, kCanary};
  std::unique_ptr<ExchangerToExchangerConnection> e(exchangerCopy(shapePoint<Vector<F64, 4>>(from), shapePoint<Vector<F64, 4>>(to)));
  ASSERT_NE(e, nullptr);
  e->executeTransfer();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bitsOf(to[i]), patterns[i]) << i;
  EXPECT_EQ(to[4], kCanary);
  EXPECT_EQ(e->getDataType(), f64Vector<4>());
}

TEST_F(ShapedConnections, AConsolidatedVectorConnectionAppliesItsOneFactorToEveryPairInOrder) {
  double from[3][2] = {{1.0, 2.0}, {3.0, 4.0}, {5.0, 6.0}};
  // Pair 1 reads what pair 0 writes: the result shows the pairs ran in list order.
  double to[3][3] = {{0, 0, kCanary}, {0, 0, kCanary}, {0, 0, kCanary}};
  std::vector<ConnectionPoint> fs;
  std::vector<ConnectionPoint> ts;
  for (int i = 0; i < 3; ++i) {
    // Pair 1 takes to[0] as its source, so from[1] is not read at all. With factor 3 the first
    // element goes 1 to 3 in pair 0, then 3 to 9 in pair 1. Had pair 1 run first, it would have
    // read the zeros and left 0.
    fs.push_back(shapePoint<Vector<F64, 2>>(i == 1 ? to[0] : from[i]));
    ts.push_back(shapePoint<Vector<F64, 2>>(to[i]));
  }
  std::unique_ptr<Connection> c(consolidated(fs, ts, *scaleBy(3.0)));
  ASSERT_NE(c, nullptr);
  c->doTransfer();
  EXPECT_EQ(to[0][0], 3.0);
  EXPECT_EQ(to[0][1], 6.0);
  EXPECT_EQ(to[1][0], 9.0);  // pair 1 read what pair 0 had just written
  EXPECT_EQ(to[1][1], 18.0);
  EXPECT_EQ(to[2][0], 15.0);
  EXPECT_EQ(to[2][1], 18.0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(to[i][2], kCanary);
  ASSERT_NE(c->rebuildModifier(), nullptr);
  // A consolidated connection covers many pairs, so it has no single end to give back and both
  // rebuilt ends come out empty. The modifier is shared by all entries and can still be rebuilt.
  EXPECT_FALSE(c->rebuildDataPointFrom().hasData());
  EXPECT_FALSE(c->rebuildDataPointTo().hasData());
}

TEST_F(ShapedConnections, ConsolidatedShapesFromEmptyListsDoNothing) {
  // Empty lists carry no point whose descriptor could select a creator, so the test looks the
  // creators up by type and calls them directly.
  ConnectionFactory::CreatorBase* const vectors =
      ConnectionFactory::getFactory()->getCreator(typeOf<Vector<F64, 3>>(), typeOf<Vector<F64, 3>>(), Modifiers::Scale::getClassDescriptor());
  ConnectionFactory::CreatorBase* const runs =
      ConnectionFactory::getFactory()->getCreator(typeOf<LargeArray<F64>>(), typeOf<LargeArray<F64>>(), Modifiers::Copy::getClassDescriptor());
  ASSERT_TRUE(vectors && runs);
  const List<ConnectionPoint> empty;
  for (ConnectionFactory::CreatorBase* creator : {vectors, runs}) {
    // The cast brings both arms of the conditional to the common base type. The temporary from
    // scaleBy lives until the whole expression ends, which covers the call but not the later
    // doTransfer.
    std::unique_ptr<Connection> c(creator->createConsolidatedConnections(empty, empty, creator == vectors ? static_cast<const Modifiers::Modifier&>(*scaleBy(2.0)) : copy, group));
    ASSERT_NE(c, nullptr);
    c->doTransfer();
  }
}

TEST_F(ShapedConnections, AnUnlikeVectorScalesInTheSourceType) {
  // The scaled value passes through I32 before it becomes a double: 3 * 0.5 is 1.5 and truncates
  // to 1, and -1.5 truncates toward zero to -1. The third source value lies beyond the vector of
  // two; if it were moved, it would overwrite the canary.
  I32 from[3] = {3, -3, 7};
  double to[3] = {0.0, 0.0, kCanary};
  std::unique_ptr<Connection> c(single(shapePoint<Vector<I32, 2>>(from), shapePoint<Vector<F64, 2>>(to), *scaleBy(0.5)));
  ASSERT_NE(c, nullptr);
  c->doTransfer();
  EXPECT_EQ(to[0], 1.0);
  EXPECT_EQ(to[1], -1.0);
  EXPECT_EQ(to[2], kCanary);
}

// ---- large arrays ----

TEST_F(ShapedConnections, AScaledRunHalvesEveryElementAndStopsAtItsCount) {
  std::vector<double> from(1000);
  std::vector<double> to(1001, kCanary);
  // Runs from -300 upward and crosses zero at i = 240, so both signs are covered. Each value and
  // its half are exact in a double, which lets the check use plain equality.
  for (int i = 0; i < 1000; ++i) from[i] = i * 1.25 - 300.0;
  for (const bool merged : {false, true}) {
    SCOPED_TRACE(merged ? "consolidated" : "single");
    // Both forms write the same buffer, so it is reset to keep the consolidated pass from being
    // judged on the results of the single one.
    std::fill(to.begin(), to.end(), kCanary);
    const ConnectionPoint f = shapePoint<LargeArray<F64>>(from.data(), 1000);
    const ConnectionPoint t = shapePoint<LargeArray<F64>>(to.data(), 1000);
    std::unique_ptr<Connection> c(merged ? consolidated({f}, {t}, *scaleBy(0.5)) : single(f, t, *scaleBy(0.5)));
    ASSERT_NE(c, nullptr);
    c->doTransfer();
    // ASSERT rather than EXPECT, so a broken transfer stops at the first wrong element instead of
    // reporting up to a thousand.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(to[i], from[i] * 0.5) << i;
    EXPECT_EQ(to[1000], kCanary);
  }
}

TEST_F(ShapedConnections, AConsolidatedRunMovesEachEntrysCountWithTheOneFactor) {
  double a[5] = {1, 2, 3, 4, 5};
  double b[8] = {10, 20, 30, 40, 50, 60, 70, 80};
  double ta[6];
  double tb[9];
  std::fill(std::begin(ta), std::end(ta), kCanary);
  std::fill(std::begin(tb), std::end(tb), kCanary);
  // The counts differ on purpose. If the first entry's 5 were used for both, tb[5] to tb[7] would
  // keep the canary; if 8 were used for both, ta[5] would lose it.
  std::unique_ptr<Connection> c(consolidated({shapePoint<LargeArray<F64>>(a, 5), shapePoint<LargeArray<F64>>(b, 8)},
                                             {shapePoint<LargeArray<F64>>(ta, 5), shapePoint<LargeArray<F64>>(tb, 8)},
                                             *scaleBy(2.0)));
  ASSERT_NE(c, nullptr);
  c->doTransfer();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ta[i], a[i] * 2.0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(tb[i], b[i] * 2.0);
  EXPECT_EQ(ta[5], kCanary);
  EXPECT_EQ(tb[8], kCanary);
  EXPECT_FALSE(c->rebuildDataPointFrom().hasData());
  EXPECT_FALSE(c->rebuildDataPointTo().hasData());
  const SharedPtr<Modifiers::Modifier> modifier = c->rebuildModifier();
  ASSERT_NE(modifier, nullptr);
  EXPECT_EQ(modifier->getDescriptor(), Modifiers::Scale::getClassDescriptor());
}

// A run of count 0 (what the range rule gives for an empty range, typed as its element, so only
// a run creator asked directly sees it) moves nothing, in each form.
TEST_F(ShapedConnections, ARunOfNoElementsMovesNothing) {
  double from[6] = {1, 2, 3, 4, 5, 6};
  double to[6];
  std::fill(std::begin(to), std::end(to), kCanary);
  const ConnectionPoint f = shapePoint<LargeArray<F64>>(from, 0);
  const ConnectionPoint t = shapePoint<LargeArray<F64>>(to, 0);
  // Makes sure the point itself keeps the zero; if it were raised to 1 on the way in, the rest of
  // the test would no longer be about an empty run.
  ASSERT_EQ(f.numDataPoint, 0);
  List<ConnectionPoint> froms;
  List<ConnectionPoint> tos;
  froms.pushBackItem(f);
  tos.pushBackItem(t);
  const SharedPtr<Modifiers::Modifier> modifiers[] = {Modifiers::None::rebuild(NoType()), Modifiers::Copy::rebuild(NoType()),
                                                      scaleBy(2.0)};
  for (const SharedPtr<Modifiers::Modifier>& modifier : modifiers) {
    ConnectionFactory::CreatorBase* const creator =
        ConnectionFactory::getFactory()->getCreator(typeOf<LargeArray<F64>>(), typeOf<LargeArray<F64>>(), modifier->getDescriptor());
    ASSERT_NE(creator, nullptr);
    for (const bool merged : {false, true}) {
      // The creator is called directly in both forms, with the same point either passed alone or
      // as the one entry of each list.
      std::unique_ptr<Connection> c(merged ? creator->createConsolidatedConnections(froms, tos, *modifier, group)
                                           : creator->createConnection(f, t, *modifier, group));
      ASSERT_NE(c, nullptr);
      c->doTransfer();
    }
  }
  // One check at the end is enough for all six transfers, three modifiers in two forms: the buffer
  // is not refilled between them, so a write by any of them that changed a value would still show.
  for (double value : to) EXPECT_EQ(value, kCanary);
}

// Runs of different counts move the smaller count and say so once per connection or entry.
TEST_F(ShapedConnections, EndsOfDifferentCountsMoveTheSmallerAndWarnOnce) {
  std::vector<double> longer(10);
  for (int i = 0; i < 10; ++i) longer[i] = i + 1.0;
  const struct {
    const char* what;
    Integer fromCount;
    Integer toCount;
  } cases[] = {{"short destination", 10, 5}, {"short source", 5, 10}};
  for (const auto& pair : cases) {
    for (const Modifiers::Modifier* modifier :
         {static_cast<const Modifiers::Modifier*>(&none), static_cast<const Modifiers::Modifier*>(&copy)}) {
      for (const bool merged : {false, true}) {
        SCOPED_TRACE(std::string(pair.what) + (modifier == &none ? " None" : " Copy") + (merged ? " consolidated" : ""));
        // Exactly the short end's elements: the sanitizer catches any step past them.
        std::unique_ptr<double[]> source(new double[static_cast<size_t>(pair.fromCount)]);
        std::unique_ptr<double[]> destination(new double[static_cast<size_t>(pair.toCount)]);
        for (Integer i = 0; i < pair.fromCount; ++i) source[i] = longer[i];
        for (Integer i = 0; i < pair.toCount; ++i) destination[i] = kCanary;
        const ConnectionPoint f = shapePoint<LargeArray<F64>>(source.get(), pair.fromCount);
        const ConnectionPoint t = shapePoint<LargeArray<F64>>(destination.get(), pair.toCount);
        // Capturing starts before the connection is made and the counts are read before
        // doTransfer, so the warning has to come from creation. The size check also rules out any
        // second message.
        VornTest::LogCapture capture;
        std::unique_ptr<Connection> c(merged ? consolidated({f}, {t}, *modifier) : single(f, t, *modifier));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(capture.count("moves 5 elements"), 1u);
        EXPECT_EQ(capture.texts().size(), 1u);
        c->doTransfer();
        for (Integer i = 0; i < 5; ++i) EXPECT_EQ(destination[i], longer[i]);
        // With the short destination this loop is empty, because the array ends at element 5. It
        // matters for the short source, where elements 5 to 9 must keep the canary.
        for (Integer i = 5; i < pair.toCount; ++i) EXPECT_EQ(destination[i], kCanary);
        // Both rebuilt ends report the reduced count, including the end that was given 10. The
        // consolidated form is left out because it has no single pair of ends to rebuild.
        if (!merged) {
          EXPECT_EQ(c->rebuildDataPointFrom().numDataPoint, 5);
          EXPECT_EQ(c->rebuildDataPointTo().numDataPoint, 5);
        }
      }
    }
  }
  // Equal counts say nothing.
  std::vector<double> to(10);
  VornTest::LogCapture capture;
  std::unique_ptr<Connection> c(single(shapePoint<LargeArray<F64>>(longer.data(), 10), shapePoint<LargeArray<F64>>(to.data(), 10), none));
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(capture.texts().empty());
}

TEST_F(ShapedConnections, ARunExchangerCopyTakesTheCountOfItsFirstConnection) {
  double from[13];
  double to[13];
  // Gives each element a NaN with its own index in the low bits, so the bit comparison notices an
  // element that was altered or that landed in the wrong slot.
  for (int i = 0; i < 13; ++i) from[i] = fromBits(0x7ff8000000000000ull + static_cast<uint64_t>(i));
  std::fill(std::begin(to), std::end(to), kCanary);
  std::unique_ptr<ExchangerToExchangerConnection> e(
      exchangerCopy(shapePoint<LargeArray<F64>>(from, 12), shapePoint<LargeArray<F64>>(to, 12)));
  ASSERT_NE(e, nullptr);
  e->executeTransfer();
  for (int i = 0; i < 12; ++i) EXPECT_EQ(bitsOf(to[i]), bitsOf(from[i])) << i;
  EXPECT_EQ(to[12], kCanary);
  EXPECT_EQ(e->getDataType(), typeOf<LargeArray<F64>>());
  EXPECT_EQ(ExchangeTest::nameOf(e->getDataType()), "Vorn::LargeArray<F64>");

  // A shorter run has the same data type as the longer one, since the count is not part of the
  // descriptor. That is what lets the two be merged below.
  std::unique_ptr<ExchangerToExchangerConnection> other(
      exchangerCopy(shapePoint<LargeArray<F64>>(from, 6), shapePoint<LargeArray<F64>>(to, 6)));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->getDataType(), e->getDataType());
  List<ExchangerToExchangerConnection*> list;
  list.pushBackItem(e.get());
  list.pushBackItem(other.get());
  std::unique_ptr<ExchangerToExchangerConnection> merged(ConnectionFactory::createConsolidatedExchangerToExchangerConnections(list));
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->getDataType(), e->getDataType());
  // Plain numbers replace the NaNs, so the merged transfer can be checked with ==. The second
  // entry moves elements 0 to 5 again from the same source, which leaves the expected result the
  // same whichever entry runs last.
  for (int i = 0; i < 12; ++i) from[i] = i;
  std::fill(std::begin(to), std::end(to), kCanary);
  merged->doTransfer();
  for (int i = 0; i < 12; ++i) EXPECT_EQ(to[i], i);
  EXPECT_EQ(to[12], kCanary);
}

TEST_F(ShapedConnections, VectorExchangerCopiesReportTheirVectorDescriptor) {
  double from[2] = {1.5, -2.5};
  double to[2] = {0.0, 0.0};
  std::unique_ptr<ExchangerToExchangerConnection> e(exchangerCopy(shapePoint<Vector<F64, 2>>(from), shapePoint<Vector<F64, 2>>(to)));
  ASSERT_NE(e, nullptr);
  // The extra parentheses keep the comma in Vector<double, 2> from splitting the macro argument.
  // The match also shows that the alias F64 and plain double lead to one descriptor.
  EXPECT_EQ(e->getDataType(), (DescriptorHelper<Vector<double, 2>>::getDescriptor()));
  EXPECT_EQ(ExchangeTest::nameOf(e->getDataType()), "Vector<F64,2>");
  // A list of one is the smallest merge: the result must still report the vector type and move the
  // elements.
  List<ExchangerToExchangerConnection*> list;
  list.pushBackItem(e.get());
  std::unique_ptr<ExchangerToExchangerConnection> merged(ConnectionFactory::createConsolidatedExchangerToExchangerConnections(list));
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->getDataType(), e->getDataType());
  merged->doTransfer();
  EXPECT_EQ(to[0], 1.5);
  EXPECT_EQ(to[1], -2.5);
}

// An exchanger copy of a shape takes both addresses of its first connection, so it refuses a
// first connection of another shape (logged) and makes nothing.
TEST_F(ShapedConnections, ShapeExchangerCopiesRefuseAnotherShape) {
  double from[6] = {};
  double to[6] = {};
  std::unique_ptr<Connection> run(single(shapePoint<LargeArray<F64>>(from, 6), shapePoint<LargeArray<F64>>(to, 6), copy));
  std::unique_ptr<Connection> pair(single(shapePoint<Vector<F64, 2>>(from), shapePoint<Vector<F64, 2>>(to), copy));
  ASSERT_TRUE(run && pair);
  VornTest::LogCapture capture;
  // The requested point and the second connection agree in shape here; the mismatch is in the
  // first connection, whose addresses would be used. The next call swaps the roles, so each
  // message names the requested shape first and the connection's shape second.
  EXPECT_EQ(ConnectionFactory::createExchangerToExchangerConnection(shapePoint<Vector<F64, 2>>(from), *run, *pair), nullptr);
  EXPECT_EQ(ConnectionFactory::createExchangerToExchangerConnection(shapePoint<LargeArray<F64>>(from, 6), *pair, *run), nullptr);
  EXPECT_EQ(capture.count("Cannot create exchanger to exchanger connection for Vector<F64,2> from a connection of "
                          "Vorn::LargeArray<F64>"),
            1u);
  EXPECT_EQ(capture.count("Cannot create exchanger to exchanger connection for Vorn::LargeArray<F64> from a connection "
                          "of Vector<F64,2>"),
            1u);
  // A refusal has to happen before anything is added to the exchanger's output group, so its count
  // is still zero after both calls.
  EXPECT_EQ(exchanger.mDefaultOutputGroup.mConnectionsCount, 0);
}

// ---- rebuilt ends ----

TEST_F(ShapedConnections, RebuiltEndsDescribeTheShapeAtElementZero) {
  double from[10] = {};
  double to[10] = {};
  std::unique_ptr<Connection> run(single(shapePoint<LargeArray<F64>>(from, 10), shapePoint<LargeArray<F64>>(to, 10), none));
  ASSERT_NE(run, nullptr);
  for (const ConnectionPoint& end : {run->rebuildDataPointFrom(), run->rebuildDataPointTo()}) {
    EXPECT_EQ(ExchangeTest::nameOf(end.instance.descriptor), "Vorn::LargeArray<F64>");
    EXPECT_EQ(end.numDataPoint, 10);
    // The run's descriptor names the whole shape, while the item descriptor still names one
    // element.
    EXPECT_EQ(end.itemDescriptor, typeOf<F64>());
  }
  EXPECT_EQ(run->rebuildDataPointFrom().instance.instance, from);
  EXPECT_EQ(run->rebuildDataPointTo().instance.instance, to);

  std::unique_ptr<Connection> vector(single(shapePoint<Vector<F64, 3>>(from), shapePoint<Vector<F64, 3>>(to), *scaleBy(4.0)));
  ASSERT_NE(vector, nullptr);
  const ConnectionPoint vectorFrom = vector->rebuildDataPointFrom();
  EXPECT_EQ(vectorFrom.instance.descriptor, f64Vector<3>());
  EXPECT_EQ(vectorFrom.instance.instance, from);
  EXPECT_EQ(vectorFrom.numDataPoint, 1);
  EXPECT_EQ(vector->rebuildDataPointTo().instance.instance, to);
  // A rebuilt end makes the same connection again.
  std::unique_ptr<Connection> again(single(vectorFrom, vector->rebuildDataPointTo(), *vector->rebuildModifier()));
  ASSERT_NE(again, nullptr);

  // The range rule over the element's result: 3 a vector, 1 a scalar point, 0 no elements.
  const DataPoint::QueryResult element(Instance(from, typeOf<F64>()), nullptr, SharedPtr<DataPoint::ExtraData>(), 1);
  EXPECT_EQ(Internal::rebuiltRange(element, 3).instance.descriptor, f64Vector<3>());
  EXPECT_EQ(Internal::rebuiltRange(element, 1).instance.descriptor, typeOf<F64>());
  EXPECT_EQ(Internal::rebuiltRange(element, 1).numDataPoint, 1);
  EXPECT_EQ(Internal::rebuiltRange(element, 0).numDataPoint, 0);
}

// The optimizer merges connections of one shape from their rebuilt ends: runs of different
// counts into one consolidated run connection whose entries keep their counts, vectors only with
// vectors of their size.
TEST_F(ShapedConnections, TheOptimizerMergesEachShapeFromItsRebuiltEnds) {
  double source[40];
  double target[41];
  for (int i = 0; i < 40; ++i) source[i] = i + 1.0;
  std::fill(std::begin(target), std::end(target), kCanary);
  const SharedPtr<Modifiers::Modifier> half = scaleBy(0.5);
  // The list holds raw pointers because optimize rewrites it: six connections go in and three
  // remain. The pointers made in the loop should not be used after that call, and the test deletes
  // whatever the list holds at the end.
  List<Connection*> list;
  // Runs of 5 and 8, vectors of 2 and of 3 twice; each over its own slice.
  const struct {
    int first;
    int count;
  } slices[] = {{0, 5}, {5, 8}, {13, 2}, {15, 3}, {18, 3}, {21, 6}};
  for (const auto& slice : slices) {
    // The last index is inclusive, so the slice {13, 2} covers elements 13 and 14. The point
    // describes the whole array, and the factory works out the shape from the length of the range:
    // two or three elements give a vector, five or more a run.
    const ConnectionPoint f(ExchangeTest::pointOver(source, 40), true, slice.first, slice.first + slice.count - 1);
    const ConnectionPoint t(ExchangeTest::pointOver(target, 40), true, slice.first, slice.first + slice.count - 1);
    Connection* const c = single(f, t, *half);
    ASSERT_NE(c, nullptr) << slice.first;
    c->increment();
    list.pushBackItem(c);
  }
  ConnectionsOptimizer::optimize(list);
  // The three runs become one, the two Vector<F64,3> one; the Vector<F64,2> stays alone.
  EXPECT_EQ(list.getCount(), 3);
  for (Integer i = 0; i < list.getCount(); ++i) list[i]->doTransfer();
  // The slices join without a gap, from 0 up to 21 + 6 = 27, so each of the first 27 elements is
  // written by one slice and everything after them must keep the canary.
  for (int i = 0; i < 27; ++i) EXPECT_EQ(target[i], source[i] * 0.5) << i;
  for (int i = 27; i < 41; ++i) EXPECT_EQ(target[i], kCanary) << i;
  for (Integer i = 0; i < list.getCount(); ++i) delete list[i];
}

// ---- the five shapes against one expectation ----

template <class S, class D, int Count>
struct Case {
  typedef S Source;
  typedef D Destination;
  static constexpr int count = Count;
};

// The shape of Count elements of E: an element, a vector or a run.
template <class E, int Count>
struct ShapeOfCount {
  // Taken by any count without a specialization below. Those cover 1 to 4, and the typed test's n
  // < 5 condition has to stay in step with them.
  typedef LargeArray<E> type;
};
template <class E>
struct ShapeOfCount<E, 1> {
  typedef E type;
};
template <class E>
struct ShapeOfCount<E, 2> {
  typedef Vector<E, 2> type;
};
template <class E>
struct ShapeOfCount<E, 3> {
  typedef Vector<E, 3> type;
};
template <class E>
struct ShapeOfCount<E, 4> {
  typedef Vector<E, 4> type;
};

template <class T>
class FiveShapes : public ShapedConnections {};

// Counts 1 to 4 reach the element and the three vector sizes, while 7 and 9 reach the run. The I32
// cases add the conversion and the truncation of scaled values.
typedef ::testing::Types<Case<F64, F64, 1>, Case<F64, F64, 2>, Case<F64, F64, 3>, Case<F64, F64, 4>, Case<F64, F64, 9>,
                         Case<I32, F64, 3>, Case<I32, F64, 7>>
    ShapeCases;
TYPED_TEST_SUITE(FiveShapes, ShapeCases);

TYPED_TEST(FiveShapes, SingleAndConsolidatedFormsAgreeAtOddSlots) {
  typedef typename TypeParam::Source S;
  typedef typename TypeParam::Destination D;
  constexpr int n = TypeParam::count;
  typedef typename ShapeOfCount<S, n>::type ShapeS;
  typedef typename ShapeOfCount<D, n>::type ShapeD;
  ConnectionFactory& factory = *ConnectionFactory::getFactory();
  // SetUp enters vectors and runs, but no single-element pair and no None for I32 to F64, so each
  // case enters what it needs itself.
  enter<ShapeS, ShapeD, Modifiers::None>(factory);
  enter<ShapeS, ShapeD, Modifiers::Scale>(factory);
  // Decided at compile time, so a Copy creator is not instantiated for ends of different types.
  if constexpr (std::is_same_v<S, D>) enter<ShapeS, ShapeD, Modifiers::Copy>(factory);

  // Both ends lie at odd offsets of an exchanged-data page.
  ExchangedData store;
  // This single byte pushes the next value to an odd address, which the assertion below confirms
  // for the source. Without it the test could pass on aligned data alone.
  ASSERT_NE(store.addData(typeOf<U8>(), 1), nullptr);
  void* const from = store.addData(typeOf<S>(), n);
  // One element more than the transfer needs, as room for the canary.
  void* const to = store.addData(typeOf<D>(), n + 1);
  ASSERT_TRUE(from && to);
  ASSERT_EQ(reinterpret_cast<uintptr_t>(from) % 2, 1u);
  S values[n];
  for (int i = 0; i < n; ++i) values[i] = static_cast<S>(3 * i - 5);
  // The address is not aligned for S, so the values go in and come out through memcpy rather than
  // through a typed pointer.
  std::memcpy(from, values, sizeof values);

  const SharedPtr<Modifiers::Modifier> modifiers[] = {Modifiers::None::rebuild(NoType()), scaleBy(0.5), Modifiers::Copy::rebuild(NoType())};
  for (const SharedPtr<Modifiers::Modifier>& modifier : modifiers) {
    const bool isCopy = modifier->getDescriptor() == Modifiers::Copy::getClassDescriptor();
    // Skips Copy for unlike types, matching the registration above, where no such creator was
    // entered.
    if (isCopy && !std::is_same_v<S, D>) continue;
    const bool isScale = modifier->getDescriptor() == Modifiers::Scale::getClassDescriptor();
    for (const bool merged : {false, true}) {
      SCOPED_TRACE(ExchangeTest::nameOf(modifier->getDescriptor()) + (merged ? " consolidated" : " single"));
      // The largest value moved is 3 * 8 - 5 = 19, so 99 cannot be mistaken for a transferred
      // element. It is written anew for each modifier and form.
      std::vector<D> canaried(static_cast<size_t>(n) + 1, static_cast<D>(99));
      std::memcpy(to, canaried.data(), canaried.size() * sizeof(D));
      // An element or a vector counts as one item whatever its size, whereas a run gives its
      // number of elements.
      const ConnectionPoint f = shapePoint<ShapeS>(from, n < 5 ? 1 : n);
      const ConnectionPoint t = shapePoint<ShapeD>(to, n < 5 ? 1 : n);
      // The fixture is a dependent base class in a typed test, so its helpers are found only
      // through this->.
      std::unique_ptr<Connection> c(merged ? this->consolidated({f}, {t}, *modifier) : this->single(f, t, *modifier));
      ASSERT_NE(c, nullptr);
      c->doTransfer();
      std::vector<D> got(static_cast<size_t>(n) + 1);
      std::memcpy(got.data(), to, got.size() * sizeof(D));
      for (int i = 0; i < n; ++i) {
        // Scale goes through the source type: an integer source truncates the scaled value.
        const D expected = isScale ? static_cast<D>(static_cast<S>(static_cast<double>(values[i]) * 0.5)) : static_cast<D>(values[i]);
        EXPECT_EQ(got[i], expected) << i;
      }
      EXPECT_EQ(got[n], static_cast<D>(99));
    }
  }
}

// ---- steps allocate nothing ----

// Under the sanitizers a tenth of the steps: each moves 3,000 values, and a million of them took
// 75 s there, the last test of the run to end.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kRunSteps = 100000;
#else
constexpr int kRunSteps = 1000000;
#endif

TEST_F(ShapedConnections, AMillionRunStepsAllocateNothing) {
  std::vector<double> from(1000, 1.0);
  std::vector<double> to(1000);
  std::vector<float> narrow(1000);
  const ConnectionPoint f = shapePoint<LargeArray<F64>>(from.data(), 1000);
  std::unique_ptr<Connection> scaled(single(f, shapePoint<LargeArray<F64>>(to.data(), 1000), *scaleBy(1.0)));
  std::unique_ptr<Connection> narrowing(single(f, shapePoint<LargeArray<F32>>(narrow.data(), 1000), none));
  std::unique_ptr<Connection> merged(consolidated({f}, {shapePoint<LargeArray<F64>>(to.data(), 1000)}, none));
  ASSERT_TRUE(scaled && narrowing && merged);
  // Read after all three connections exist, so what their construction allocates is not counted;
  // from here on even one allocation in any step breaks the equality.
  const uint64_t before = VornTest::allocationCount();
  for (int step = 0; step < kRunSteps; ++step) {
    scaled->doTransfer();
    narrowing->doTransfer();
    merged->doTransfer();
  }
  EXPECT_EQ(VornTest::allocationCount(), before);
  // Shows that the narrowing connection really moved its last element, since the vector started at
  // zero. The value 1 is exact in a float.
  EXPECT_EQ(narrow[999], 1.0f);
}

}  // namespace
