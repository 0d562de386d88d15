// The rebuilt ends of every wide and small typed pair describe each shape, and the optimizer's
// merges change no result.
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
    // Up to index 34, the last one the slices reach, the values fit the 8-bit types: 7 * 34 - 120
    // is 118 for a signed source and 7 * 34 + 1 is 239 for an unsigned one. Later elements may
    // wrap, but no slice moves them.
    for (int i = 0; i < kElements; ++i) {
      if constexpr (std::is_floating_point_v<S>) source.set(i, static_cast<S>(0.75 * i - 10.0));
      else source.set(i, static_cast<S>(std::is_signed_v<S> ? 7 * i - 120 : 7 * i + 1));
    }
    // Two neighbouring slices for each shape, so that each has a partner to merge with. The runs
    // differ in length, 6 and 9, and still share one type. Together the slices cover elements 0 to
    // 34 without a gap, leaving 35 to 39 as guards.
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
      // The point describes the whole array and the range picks the slice, with both ends
      // included: {20, 6} selects elements 20 to 25.
      const ConnectionPoint from(ExchangeTest::pointOver(static_cast<S*>(source.at()), kElements), true, slice.first, last);
      const ConnectionPoint to(ExchangeTest::pointOver(static_cast<D*>(expected.at()), kElements), true, slice.first, last);
      std::unique_ptr<Connection> c(single(from, to, *modifier));
      ASSERT_NE(c, nullptr) << what << " " << slice.first;
      // This direct transfer fills the reference that the rebuilt and the optimized results are
      // compared with; whether the values follow the conversion rules is not checked here.
      c->doTransfer();

      const ConnectionPoint rebuiltFrom = c->rebuildDataPointFrom();
      const ConnectionPoint rebuiltTo = c->rebuildDataPointTo();
      const std::string shape = what + " over " + std::to_string(slice.count);
      EXPECT_EQ(rebuiltFrom.instance.descriptor, from.instance.descriptor) << shape;
      EXPECT_EQ(rebuiltTo.instance.descriptor, to.instance.descriptor) << shape;
      EXPECT_EQ(rebuiltFrom.instance.instance, static_cast<S*>(source.at()) + slice.first) << shape;
      EXPECT_EQ(rebuiltTo.instance.instance, static_cast<D*>(expected.at()) + slice.first) << shape;
      // A vector's length is in its descriptor, so its count is 1; a run must report its own
      // length. The item descriptor below stays the element type in both cases.
      EXPECT_EQ(rebuiltFrom.numDataPoint, slice.count > 4 ? slice.count : 1) << shape;
      EXPECT_EQ(rebuiltTo.numDataPoint, slice.count > 4 ? slice.count : 1) << shape;
      EXPECT_EQ(rebuiltFrom.itemDescriptor, typeOf<S>()) << shape;
      EXPECT_EQ(rebuiltTo.itemDescriptor, typeOf<D>()) << shape;
      const SharedPtr<Modifiers::Modifier> rebuiltModifier = c->rebuildModifier();
      ASSERT_NE(rebuiltModifier, nullptr);
      EXPECT_EQ(rebuiltModifier->getDescriptor(), modifier->getDescriptor());
      // Keeps the rebuilt description but points it at the same offset in another array, so the
      // results can be compared index by index.
      const ConnectionPoint elsewhere(rebuiltTo, static_cast<D*>(rebuilt.at()) + slice.first);
      std::unique_ptr<Connection> again(single(rebuiltFrom, elsewhere, *rebuiltModifier));
      ASSERT_NE(again, nullptr) << shape;
      again->doTransfer();

      const ConnectionPoint toOptimized(ExchangeTest::pointOver(static_cast<D*>(optimized.at()), kElements), true, slice.first, last);
      // A plain pointer, because the list goes to the optimizer, which replaces its contents. The
      // last loop deletes what the list holds by then.
      Connection* const member = single(from, toOptimized, *modifier);
      ASSERT_NE(member, nullptr);
      member->increment();
      list.pushBackItem(member);
    }
    // Ten connections go in and five must remain: one for each of the counts 1 to 4, and one for
    // both runs.
    ConnectionsOptimizer::optimize(list);
    EXPECT_EQ(list.getCount(), 5) << what;
    for (Integer i = 0; i < list.getCount(); ++i) {
      // A merged connection covers several sources and so has no single end to rebuild. An end
      // with data here would mean that a connection was left unmerged.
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
    // None and Scale exist for each pair, Copy only where both types agree. The factor -1.5
    // changes the sign and leaves fractions, so truncation and wrapping take part in the
    // comparison.
    checkPair<S, D>(noModifier());
    checkPair<S, D>(scaleBy(-1.5));
    if constexpr (std::is_same_v<S, D>) checkPair<S, D>(copyModifier());
  });
}

}  // namespace
