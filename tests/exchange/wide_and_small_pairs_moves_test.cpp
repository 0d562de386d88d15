// Same-type moves of the wide and small types keep every bit, exchanger copies (also those of
// the creators into F64) copy their source type and report it, and rebuilt ends describe each
// shape and the optimizer's merges change no result.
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
