// Same-type moves of the wide and small types keep every bit, and exchanger copies (also those
// of the creators into F64) copy their source type and report it.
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
  // For an unsigned T some values repeat: the minimum is 0, -1 becomes the maximum and the minimum
  // plus one is 1. That does no harm, and the list keeps seven values for each type, as many as
  // the run shape has elements.
  std::vector<T> values = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), T(0), static_cast<T>(-1), T(1)};
  // Arithmetic on the 8- and 16-bit types is done in int, so the result is cast back to T. For I8
  // this adds -127, and the next line adds 126.
  values.push_back(static_cast<T>(std::numeric_limits<T>::min() + 1));
  values.push_back(static_cast<T>(std::numeric_limits<T>::max() - 1));
  return values;
}

// The descriptor names of the five shapes of E.
std::string shapeName(const std::string& element, int n) {
  // The text is compared with a descriptor's name character by character, so the comma has no
  // space after it: S64 with n = 3 gives Vector<S64,3>, and with n = 7 Vorn::LargeArray<S64>. The
  // limits 1 and 4 follow ShapeOfCount and must change together with it.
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
      // A run carries its length in the connection point. An element or a vector has its length in
      // its type and counts as one.
      const Integer count = n > 4 ? n : 1;
      // Moving the start puts each of the seven values at each position of the shape. With n = 3
      // and start = 5 the elements are values 5, 6 and 0.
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
            // Each form gets a new destination, so a transfer that writes nothing cannot pass on
            // the result of the one before it. The extra slot is the one expectCopied wants
            // untouched.
            Slots<T> to(n + 1);
            const ConnectionPoint t = pointOf<Shape>(to.at(), count);
            std::unique_ptr<Connection> c(merged ? consolidated({f}, {t}, *modifier) : single(f, t, *modifier));
            // ASSERT returns from the enclosing lambda, so a failure ends the checks of this n and
            // is not by itself a return from the test body.
            ASSERT_NE(c, nullptr);
            c->doTransfer();
            expectCopied(to, ExchangeTest::nameOf(modifier->getDescriptor()) + (merged ? " consolidated" : " single"));
          }
        }
        Slots<T> to(n + 1);
        const ConnectionPoint t = pointOf<Shape>(to.at(), count);
        // The exchanger copy is built from two connections over the same source, one in each
        // group. Neither of them is transferred, so what arrives in the destination comes from the
        // copy alone.
        std::unique_ptr<Connection> first(single(f, t, *copyModifier()));
        std::unique_ptr<Connection> second(ConnectionFactory::createConnection(f, t, *copyModifier(), otherGroup));
        ASSERT_TRUE(first && second);
        std::unique_ptr<ExchangerToExchangerConnection> copy(ConnectionFactory::createExchangerToExchangerConnection(f, *first, *second));
        ASSERT_NE(copy, nullptr) << shapeName(element, n);
        EXPECT_EQ(copy->getDataType(), typeOf<Shape>());
        EXPECT_EQ(ExchangeTest::nameOf(copy->getDataType()), shapeName(element, n));
        copy->doTransfer();
        expectCopied(to, "exchanger copy");
        // The list holds plain pointers, while the unique_ptrs keep ownership and must outlive its
        // use. A list of one entry has to merge as well; that result is checked for its type and
        // not run.
        List<ExchangerToExchangerConnection*> list;
        list.pushBackItem(copy.get());
        std::unique_ptr<ExchangerToExchangerConnection> merged(ConnectionFactory::createConsolidatedExchangerToExchangerConnections(list));
        ASSERT_NE(merged, nullptr);
        EXPECT_EQ(merged->getDataType(), typeOf<Shape>());
        Slots<T> again(n + 1);
        list.clear();
        std::unique_ptr<Connection> third(single(f, pointOf<Shape>(again.at(), count), *copyModifier()));
        ASSERT_NE(third, nullptr);
        // The first connection passed supplies the destination: third leads to again while second
        // still leads to the old destination, and entry 1 is expected in again.
        std::unique_ptr<ExchangerToExchangerConnection> other(ConnectionFactory::createExchangerToExchangerConnection(f, *third, *second));
        ASSERT_NE(other, nullptr);
        list.pushBackItem(copy.get());
        list.pushBackItem(other.get());
        std::unique_ptr<ExchangerToExchangerConnection> both(ConnectionFactory::createConsolidatedExchangerToExchangerConnections(list));
        ASSERT_NE(both, nullptr);
        Slots<T> cleared(n + 1);
        // The single copy has already filled this destination. Putting back the bytes of fresh
        // slots, the guard slot included, makes the check of entry 0 depend on the consolidated
        // transfer.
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
      // The lists have four values, so the run of seven wraps round: its elements 4, 5 and 6
      // repeat values 0, 1 and 2.
      for (int i = 0; i < n; ++i) from.set(i, values[i % values.size()]);
      const ConnectionPoint f = pointOf<Shape>(from.at(), count);
      // The destination has the source's shape, not the F64 one, because an exchanger copy moves
      // the source type unconverted. ShapeF64 serves only to look up the creator.
      const ConnectionPoint t = pointOf<Shape>(to.at(), count);
      std::unique_ptr<Connection> first(single(f, t, *copyModifier()));
      std::unique_ptr<Connection> second(ConnectionFactory::createConnection(f, t, *copyModifier(), otherGroup));
      ASSERT_TRUE(first && second) << shapeName(element, n);
      for (const Descriptor* modifier : {Modifiers::None::getClassDescriptor(), Modifiers::Scale::getClassDescriptor()}) {
        ConnectionFactory::CreatorBase* const creator =
            ConnectionFactory::getFactory()->getCreator(typeOf<Shape>(), typeOf<ShapeF64>(), modifier);
        ASSERT_NE(creator, nullptr) << shapeName(element, n);
        // The creator found for the F64 pair is asked directly, yet both connections handed to it
        // are same-type ones. Its answer must therefore report Shape and keep the bits, whichever
        // modifier it was registered under.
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
  // The type is written out because T cannot be deduced from a braced list. The U8 and I8 lists
  // hold the same four bit patterns: 0xFF, 0x80, 0x00 and 0x7F.
  check.operator()<U8>("U8", {0xFF, 0x80, 0x00, 0x7F});
  check.operator()<I8>("I8", {-128, 127, -1, 0});
  check.operator()<I16>("I16", {-32768, 32767, -1, 0});
  check.operator()<S64>("S64", {kS64Min, kS64Max, -1, 0});
}

}  // namespace
