// What the tests of the wide and small typed pairs share: the constants of the range edges, the
// shapes of n elements as the tests lay them out, and the fixture that makes single and
// consolidated connections through the factory and runs a pair's table of literal cases through
// every shape. (One fixture type for every unit: its tests make one suite.)
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "exchange/connections/ConnectionsOptimizer.h"
#include "exchange/connections/WideAndSmallTypedPairs.h"
#include "tests/exchange/exchange_doubles.h"
#include "tests/exchange/exchange_fixture.h"
#include "tests/exchange/factory_connections.h"
#include "tests/exchange/pair_checks.h"

namespace WideAndSmallPairsTest {

using namespace Vorn;
namespace Pairs = Vorn::WideAndSmallPairs;

using ExchangeTest::pointOf;
using ExchangeTest::sameValue;
using ExchangeTest::show;
using ExchangeTest::typeOf;

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInff = std::numeric_limits<float>::infinity();
inline constexpr S64 kS64Min = std::numeric_limits<S64>::min();
inline constexpr S64 kS64Max = std::numeric_limits<S64>::max();
inline constexpr U64 kU64Max = std::numeric_limits<U64>::max();
inline constexpr U64 kU64Top = 9223372036854775808ull;  // 2^63, the bits of the S64 minimum

// The elements of the run shape in the tables.
inline constexpr int kRunCount = 7;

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

inline SharedPtr<Modifiers::Modifier> scaleBy(double factor) { return Modifiers::Scale::rebuild({factor}); }
inline SharedPtr<Modifiers::Modifier> noModifier() { return Modifiers::None::rebuild(NoType()); }
inline SharedPtr<Modifiers::Modifier> copyModifier() { return Modifiers::Copy::rebuild(NoType()); }

class PairTables : public ExchangeTest::FactoryConnections {
 protected:
  static void SetUpTestSuite() {
    ConnectionFactory::registerAllDataTypes();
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
};

inline constexpr std::nullopt_t kNone = std::nullopt;

}  // namespace WideAndSmallPairsTest
