// The quantizing connections, made through the factory after the registration of all data types:
// doubles into quantized words of the six policies in the five shapes, single and consolidated,
// with None and Scale. What a step writes is checked against literal rows (the edge cases of
// every policy, NaN, infinities and huge values) and against the destination's own record; the
// merge of the field-writing policies, round trips through the unquantizing connections, the
// rebuilt ends, the crossed keys, the refusals and the optimizer's merge are checked too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "exchange/connections/ConnectionsOptimizer.h"
#include "exchange/connections/QuantizingConnections.h"
#include "exchange/connections/UnquantizingConnections.h"
#include "tests/exchange/quantized_points.h"
#include "tests/support/test_support.h"

using namespace Vorn;
using namespace QuantizedTest;
namespace BQ = BinaryQuantizer;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The parameters of the edge cases: 8 bits over -10 to 10 at bit 4.
constexpr Parameters kEdge{10, -10, 8, 4};

// A word whose bits are all set but the field of kEdge, which holds field.
constexpr U16 inEdgeField(unsigned field) { return static_cast<U16>(0xF00F | (field << 4)); }

// The helpers and the group are public because checkRows, a free function template, drives
// stepOnce through a reference to the fixture. The tests destroy their connections inside their
// own bodies, so the group they were made with outlives them.
class QuantizingConnections : public ::testing::Test {
 protected:
  // Runs before each test, so one process registers the data types repeatedly.
  // TheRegistrationEntersTheKeysOverBothWords checks that a repeat leaves an existing creator in
  // place.
  void SetUp() override { ConnectionFactory::registerAllDataTypes(); }

 public:
  // The word that one step of a connection of Q with modifier writes from source over a word
  // holding before; single, or a consolidated connection of one entry.
  template <class Q>
  U16 stepOnce(const Parameters& p, double source, U16 before, const Modifiers::Modifier& modifier, bool consolidated) {
    // One word and one double, each with 16 canary bytes behind it. That is why the check at the
    // end may look at a word 1 that was not asked for: it reads the two bytes right behind word 0.
    Slots slots(1, 1);
    slots.setWord(0, before);
    slots.set(0, source);
    List<ConnectionPoint> froms;
    List<ConnectionPoint> tos;
    froms.pushBackItem(doublesPoint(slots.value(0), 1));
    tos.pushBackItem(wordsPoint<Quantized::NaturalValue<Q>>(slots.word(0), extraDataOf<Q>(p), 1));
    // The returned connections are dropped, and so destroyed, at the end of this statement. The
    // step has run by then, and the word lies in slots, so it can still be read below.
    stepPairs(froms, tos, modifier, consolidated, group);
    EXPECT_TRUE(slots.wordUntouched(1)) << "past the word";
    return slots.getWord(0);
  }

  // The words of sources through connections of n elements (1 to 4, or a run) with modifier,
  // single or consolidated (entries of n elements each), over words holding before.
  template <class Q>
  std::vector<U16> convert(const Parameters& p, const std::vector<double>& sources, U16 before, int n,
                           const Modifiers::Modifier& modifier, bool consolidated) {
    // Rounds up, so a last group that is not full still gets a connection. 21 sources in groups of
    // 4 give 24 / 4 = 6 pairs with 24 elements, the last three of them padding.
    const int pairs = static_cast<int>(sources.size() + n - 1) / n;
    // The additional word lies behind the last destination and keeps its canary, since the loop
    // below fills just the first pairs * n words.
    Slots slots(pairs * n + 1, pairs * n);
    for (int i = 0; i < pairs * n; ++i) slots.setWord(i, before);
    for (size_t i = 0; i < sources.size(); ++i) slots.set(static_cast<int>(i), sources[i]);
    // Padding elements are converted as well but left out of the result. Without a value of their
    // own they would hold the canary bytes read as a double.
    for (size_t i = sources.size(); i < static_cast<size_t>(pairs * n); ++i) slots.set(static_cast<int>(i), 0.0);
    // One record serves all pairs here; ConsolidatedEntriesKeepTheirOwnParametersInListOrder
    // covers entries whose parameters differ.
    const SharedPtr<DataPoint::ExtraData> extra = extraDataOf<Q>(p);
    List<ConnectionPoint> froms;
    List<ConnectionPoint> tos;
    for (int k = 0; k < pairs; ++k) {
      froms.pushBackItem(doublesPoint(slots.value(k * n), n));
      tos.pushBackItem(wordsPoint<Quantized::NaturalValue<Q>>(slots.word(k * n), extra, n));
    }
    stepPairs(froms, tos, modifier, consolidated, group);
    std::vector<U16> out;
    // Reads back as many words as there were sources, so that out[i] belongs to sources[i]
    // whatever n was.
    for (size_t i = 0; i < sources.size(); ++i) out.push_back(slots.getWord(static_cast<int>(i)));
    EXPECT_TRUE(slots.wordUntouched(pairs * n)) << "past the last word";
    return out;
  }

  // Handed to the factory and to the creators wherever a test makes a connection.
  ConnectionGroup group;
};

// ---- literal rows ----

struct Row {
  const char* what;
  // The value before the modifier. With a factor other than 1 the quantizer sees source * factor:
  // 6 scaled by 2 reaches it as 12.
  double source;
  double factor;  // 1: None (and Scale by 0.5 of twice the source); otherwise Scale by it
  U16 expected;   // the word after one step over a word of all bits set
};

// Runs a table of rows through stepOnce, single and consolidated. The word starts as 0xFFFF, so a
// policy that clears the upper byte shows a result of at most 255, while one that merges its field
// shows the set bits around it.
template <class Q>
void checkRows(QuantizingConnections& test, const Parameters& p, const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(policyName<Q>() + ": " + row.what);
    for (const bool consolidated : {false, true}) {
      if (row.factor == 1.0) {
        EXPECT_EQ(test.stepOnce<Q>(p, row.source, 0xFFFF, *noModifier(), consolidated), row.expected);
        // Doubling and halving are exact in binary floating point for these sources, so Scale has
        // to give the very word that None gives, also where a row sits on a truncation limit.
        EXPECT_EQ(test.stepOnce<Q>(p, row.source * 2.0, 0xFFFF, *scaleBy(0.5), consolidated), row.expected) << "scaled";
      } else {
        EXPECT_EQ(test.stepOnce<Q>(p, row.source, 0xFFFF, *scaleBy(row.factor), consolidated), row.expected);
      }
    }
  }
}

// Literal words that do not depend on the record under test. For the unsigned policies the scale
// is 255 / 20 = 12.75 from the minimum up: 0 gives 10 * 12.75 = 127.5, cut to 127; 11 gives
// 267.75, and 267 - 256 = 11; -11 gives -12.75, cut to -12, which is 244 in eight bits.
TEST_F(QuantizingConnections, EdgeRowsOfEveryPolicy) {
  // The Fast policies clear the upper byte and ignore the offset.
  checkRows<BQ::Unsigned::Fast>(*this, kEdge, {
      {"0", 0, 1, 127},
      {"the maximum", 10, 1, 255},
      {"the minimum", -10, 1, 0},
      {"11 wraps", 11, 1, 11},
      {"-11 wraps", -11, 1, 244},
      {"9.9 truncated", 9.9, 1, 253},
      {"5 scaled by 2", 5, 2, 255},
  });
  // The same scale as above, but held within 0 to 255 instead of wrapped: 6 * 2 = 12 gives 22 *
  // 12.75 = 280.5 and ends at 255.
  checkRows<BQ::Unsigned::FastSaturated>(*this, kEdge, {
      {"0", 0, 1, 127},
      {"11 saturates", 11, 1, 255},
      {"-11 saturates", -11, 1, 0},
      {"9.9 truncated", 9.9, 1, 253},
      {"6 scaled by 2 saturates", 6, 2, 255},
  });
  // The Accurate policies keep every bit outside the field.
  checkRows<BQ::Unsigned::Accurate>(*this, kEdge, {
      {"0", 0, 1, inEdgeField(128)},
      {"9.9 rounded", 9.9, 1, inEdgeField(254)},
      {"11 saturates", 11, 1, inEdgeField(255)},
      {"-11 saturates", -11, 1, inEdgeField(0)},
      {"the minimum", -10, 1, inEdgeField(0)},
  });
  // The signed scale comes from the minimum: 128 / 10 = 12.8. So -1 gives -12.8, cut toward zero
  // to -12, which is 244 in eight bits. The value 10 gives 128, one more than a signed byte holds,
  // and reads as the minimum's pattern.
  checkRows<BQ::Signed::Fast>(*this, kEdge, {
      {"-1", -1, 1, 244},
      {"9.9 truncated", 9.9, 1, 126},
      {"the negated minimum wraps", 10, 1, 128},
      {"the minimum", -10, 1, 128},
      {"0", 0, 1, 0},
  });
  // Same scale of 12.8 with the result held within -128 to 127. The maximum 10 itself would be
  // 128, so it already saturates, although it lies inside the parameters.
  checkRows<BQ::Signed::FastSaturated>(*this, kEdge, {
      {"10 above the upper bound 127/12.8", 10, 1, 127},
      {"-11 saturates", -11, 1, 128},
      {"9.9 truncated", 9.9, 1, 126},
      {"-1", -1, 1, 244},
  });
  // Two scales: 127 / 10 = 12.7 above zero and 128 / 10 = 12.8 below, with half a step added away
  // from zero before the cut. 5 gives 63.5 + 0.5 = 64; -1 gives -12.8 - 0.5, cut to -13, which is
  // 243; 4 * -1.5 = -6 gives -76.8 - 0.5, cut to -77, which is 179.
  checkRows<BQ::Signed::Accurate>(*this, kEdge, {
      {"-1 rounded away from zero", -1, 1, inEdgeField(243)},
      {"5 on the positive scale", 5, 1, inEdgeField(64)},
      {"11 saturates", 11, 1, inEdgeField(127)},
      {"-11 saturates", -11, 1, inEdgeField(128)},
      {"4 scaled by -1.5", 4, -1.5, inEdgeField(179)},
  });
}

// Converting a NaN or an out-of-range double to an integer is undefined in C++, so these sources
// need a result fixed by the quantizers themselves. The table holds that result for each policy.
TEST_F(QuantizingConnections, NaNInfinitiesAndHugeValuesGiveDefinedWords) {
  const double sources[] = {kNaN, kInfinity, -kInfinity, 1e300, -1e300};
  // The rows have to stand in the order of VornNumeric::QuantizerPolicies, because the loop below
  // picks them by counting. The policy text is just a label for the failure trace.
  const struct {
    const char* policy;
    U16 words[5];
  } expected[] = {
      // NaN gives the field 0; beyond 32 bits the Fast fields are 0; the others saturate.
      {"Unsigned Fast", {0, 0, 0, 0, 0}},
      {"Unsigned FastSaturated", {0, 255, 0, 255, 0}},
      {"Unsigned Accurate", {inEdgeField(0), inEdgeField(255), inEdgeField(0), inEdgeField(255), inEdgeField(0)}},
      {"Signed Fast", {0, 0, 0, 0, 0}},
      {"Signed FastSaturated", {0, 127, 128, 127, 128}},
      {"Signed Accurate", {inEdgeField(0), inEdgeField(127), inEdgeField(128), inEdgeField(127), inEdgeField(128)}},
  };
  int policy = 0;
  VornNumeric::forEachType<VornNumeric::QuantizerPolicies>([&]<class Q>() {
    SCOPED_TRACE(expected[policy].policy);
    for (int i = 0; i < 5; ++i) {
      for (const bool consolidated : {false, true}) {
        EXPECT_EQ(stepOnce<Q>(kEdge, sources[i], 0xFFFF, *noModifier(), consolidated), expected[policy].words[i])
            << sources[i];
        // A factor of 3 changes nothing here: NaN and the infinities stay what they are, and 3e300
        // is still finite and far out of range. The words expected for None therefore hold for
        // Scale too.
        EXPECT_EQ(stepOnce<Q>(kEdge, sources[i], 0xFFFF, *scaleBy(3.0), consolidated), expected[policy].words[i])
            << sources[i] << " scaled";
      }
    }
    // Moves on to the next policy's row. It has to stay behind both loops, as they read
    // expected[policy] throughout.
    ++policy;
  });
  // Fast products beyond 31 bits: the low bits up to 2^32, none beyond or below -2^31.
  const struct {
    // With the scale of 12.75 from -10 up, 1.5e8 gives 1912500127, whose low byte is 0x9F. 2e8
    // gives 2550000127, above 2^31 but below 2^32, with the low byte 0xFF. 4e8 gives 5100000127,
    // above 2^32, and the word is 0 although that low byte would be 127.
    double source;
    U16 word;
  } wide[] = {{1.5e8, 0x9F}, {-1.5e8, 0x60}, {2e8, 0xFF}, {-2e8, 0}, {4e8, 0}};
  for (const auto& row : wide) {
    EXPECT_EQ(stepOnce<BQ::Unsigned::Fast>(kEdge, row.source, 0xFFFF, *noModifier(), false), row.word) << row.source;
  }
}

// ---- every policy, shape and modifier against the record ----

TEST_F(QuantizingConnections, EveryPolicyShapeAndFormWritesTheRecordsWord) {
  // Both zeros, both signs of NaN, values around the limits of the usual parameters and values far
  // beyond them. There are 21, so groups of 2, 3 and 4 need padding while groups of 7 come out
  // even.
  const std::vector<double> sources = {0.0,  -0.0, 1.0,   -1.0,  2.75,   -3.5,  4.999, 7.0,    -8.0,      9.5, -12.5,
                                       12.0, 13.0, -20.0, 0.125, -0.125, 1e-9,  kNaN,  -kNaN, kInfinity, 1e20};
  VornNumeric::forEachType<VornNumeric::QuantizerPolicies>([&]<class Q>() {
    const Parameters p = usualParameters<Q>();
    // 1 is the single element, 2 to 4 are the vectors, and 7 stands for a run of a length no
    // vector has.
    for (const int n : {1, 2, 3, 4, 7}) {
      for (const bool consolidated : {false, true}) {
        for (const double factor : {1.0, -2.5}) {
          SCOPED_TRACE(policyName<Q>() + " n=" + std::to_string(n) + (consolidated ? " consolidated" : " single") +
                       " factor " + std::to_string(factor));
          // The mixed bits of 0xA5C3 make a wrongly kept or wrongly cleared bit visible. The
          // shared pointer that holds the modifier is a temporary that lives until this whole
          // statement ends, so the reference stays valid throughout convert.
          const std::vector<U16> out =
              convert<Q>(p, sources, 0xA5C3, n, factor == 1.0 ? *noModifier() : *scaleBy(factor), consolidated);
          for (size_t i = 0; i < sources.size(); ++i) {
            const double scaled = factor == 1.0 ? sources[i] : sources[i] * factor;
            // The expected word comes from the record itself, applied to the same starting bits
            // and the source scaled here. This shows that the connections agree with the record;
            // whether the record's words are right is the business of the literal rows above.
            EXPECT_EQ(out[i], quantized<Q>(p, scaled, 0xA5C3)) << "source " << sources[i];
          }
        }
      }
    }
  });
}

// ---- shapes ----

TEST_F(QuantizingConnections, VectorsShareOneFieldAndRunsWriteTheirCount) {
  // The vector part reads the first three doubles with one shared field description and must leave
  // word 3 at 0xFFFF; the other three sources serve the run further down.
  Slots slots(8, 8);
  for (int i = 0; i < 6; ++i) slots.setWord(i, 0xFFFF);
  const double sources[] = {0, 10, -10, 1, 2, 3};
  for (int i = 0; i < 6; ++i) slots.set(i, sources[i]);
  const SharedPtr<DataPoint::ExtraData> extra = extraDataOf<BQ::Unsigned::Accurate>(kEdge);
  std::unique_ptr<Connection> vector(ConnectionFactory::createConnection(
      doublesPoint(slots.value(0), 3), wordsPoint<Quantized::UnsignedAccurate>(slots.word(0), extra, 3), *noModifier(), group));
  ASSERT_NE(vector, nullptr);
  vector->doTransfer();
  EXPECT_EQ(slots.getWord(0), inEdgeField(128));
  EXPECT_EQ(slots.getWord(1), inEdgeField(255));
  EXPECT_EQ(slots.getWord(2), inEdgeField(0));
  EXPECT_EQ(slots.getWord(3), 0xFFFF) << "the word after the vector";

  // A run of 5 writes five words and leaves the sixth; a run of 0 writes nothing.
  Slots runs(8, 8);
  for (int i = 0; i < 6; ++i) runs.set(i, sources[i]);
  // The scale is 128 / 128 = 1, so each word is simply the negated source in eight bits: 10 gives
  // -10, which is 0xF6, and -10 gives 0x0A. The upper byte is cleared, so -1 shows as 0x00FF.
  const SharedPtr<DataPoint::ExtraData> fast = extraDataOf<BQ::Signed::Fast>({127, -128, 8, 0});
  // The large-array creator is asked for directly, because the points built for it carry a free
  // count. A count of 0 could not come out of doublesPoint and wordsPoint as a run.
  ConnectionFactory::CreatorBase* const creator = creatorOf(typeOf<LargeArray<F64>>(), typeOf<LargeArray<Quantized::SignedFast>>(),
                                                            Modifiers::Scale::getClassDescriptor());
  ASSERT_NE(creator, nullptr);
  std::unique_ptr<Connection> five(creator->createConnection(runPoint(runs.value(0), typeOf<F64>(), {}, 5),
                                                             runPoint(runs.word(0), typeOf<Quantized::SignedFast>(), fast, 5),
                                                             *scaleBy(-1.0), group));
  std::unique_ptr<Connection> none(creator->createConnection(runPoint(runs.value(0), typeOf<F64>(), {}, 0),
                                                             runPoint(runs.word(6), typeOf<Quantized::SignedFast>(), fast, 0),
                                                             *scaleBy(-1.0), group));
  ASSERT_NE(five, nullptr);
  ASSERT_NE(none, nullptr);
  five->doTransfer();
  none->doTransfer();
  const U16 expected[] = {0x00, 0xF6, 0x0A, 0xFF, 0xFE};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(runs.getWord(i), expected[i]) << i;
  // The runs' words were not preset, so they still hold the canary; word 5 is the one behind the
  // run of five, word 6 the start of the empty run.
  EXPECT_TRUE(runs.wordUntouched(5));
  EXPECT_TRUE(runs.wordUntouched(6));
}

// Exchanged data is packed, so a word may start at an odd address. Reading and merging it there
// must work for a lone word as well as for a vector.
TEST_F(QuantizingConnections, WordsAtOddOffsetsOfAnExchangedDataPageAreMerged) {
  const OddPage page;
  // The layout check includes that the single word really lies at an odd address; without it the
  // test could pass on aligned memory and prove nothing.
  ASSERT_TRUE(page.laidOut);
  const Parameters p{7, -8, 4, 4};
  const double sources[4] = {-1.0, 7.0, -8.0, 1.0};
  std::memcpy(page.value, &sources[0], 8);
  std::memcpy(page.values, &sources[1], 24);
  const SharedPtr<DataPoint::ExtraData> extra = extraDataOf<BQ::Signed::Accurate>(p);
  for (const bool consolidated : {false, true}) {
    const U16 before[4] = {0xA50A, 0x1234, 0xFFFF, 0x0000};
    // The words are set anew in both passes. Otherwise the second pass would start from the
    // results of the first, and a connection that wrote nothing would go unnoticed.
    std::memcpy(page.word, &before[0], 2);
    std::memcpy(page.words, &before[1], 6);
    List<ConnectionPoint> froms;
    List<ConnectionPoint> tos;
    froms.pushBackItem(doublesPoint(page.value, 1));
    tos.pushBackItem(wordsPoint<Quantized::SignedAccurate>(page.word, extra, 1));
    stepPairs(froms, tos, *noModifier(), consolidated, group);
    std::unique_ptr<Connection> vector(ConnectionFactory::createConnection(
        doublesPoint(page.values, 3), wordsPoint<Quantized::SignedAccurate>(page.words, extra, 3), *noModifier(), group));
    ASSERT_NE(vector, nullptr);
    vector->doTransfer();
    U16 out[4];
    std::memcpy(&out[0], page.word, 2);
    std::memcpy(&out[1], page.words, 6);
    // 4 bits at bit 4: -1 is 0xF, 7 is 0x7, -8 is 0x8, 1 is 0x1; the other bits stay.
    EXPECT_EQ(out[0], 0xA5FA);
    // Only bits 4 to 7 change: in 0x1234 the digit 3 is replaced by 7, and the digits 1, 2 and 4
    // stay.
    EXPECT_EQ(out[1], 0x1274);
    EXPECT_EQ(out[2], 0xFF8F);
    EXPECT_EQ(out[3], 0x0010);
    // The rebuilt end names the unaligned address itself, not a copy or a rounded address.
    EXPECT_EQ(vector->rebuildDataPointTo().instance.instance, page.words);
  }
}

// ---- consolidated ----

TEST_F(QuantizingConnections, ConsolidatedEntriesKeepTheirOwnParametersInListOrder) {
  // Three entries with different ranges, widths and offsets in one connection; mixing up the
  // entries' records would show in the words. The last field, 2 bits at bit 14, ends exactly at
  // the top of the 16-bit word.
  Slots slots(4, 4);
  for (int i = 0; i < 3; ++i) slots.setWord(i, 0xFFFF);
  slots.set(0, 5.0);
  slots.set(1, -2.0);
  slots.set(2, 1.0);
  List<ConnectionPoint> froms;
  List<ConnectionPoint> tos;
  const Parameters fields[3] = {{15, 0, 4, 0}, {10, -10, 8, 4}, {3, 0, 2, 14}};
  for (int i = 0; i < 3; ++i) {
    froms.pushBackItem(doublesPoint(slots.value(i), 1));
    tos.pushBackItem(wordsPoint<Quantized::UnsignedAccurate>(slots.word(i), extraDataOf<BQ::Unsigned::Accurate>(fields[i]), 1));
  }
  std::unique_ptr<Connection> c(ConnectionFactory::createConsolidatedConnections(froms, tos, *scaleBy(1.5), group));
  ASSERT_NE(c, nullptr);
  c->doTransfer();
  for (int i = 0; i < 3; ++i) {
    // Compared with the record first, then with literal words below, so that a mistake made alike
    // by record and connection still shows.
    EXPECT_EQ(slots.getWord(i), quantized<BQ::Unsigned::Accurate>(fields[i], slots.get(i) * 1.5, 0xFFFF)) << i;
  }
  EXPECT_EQ(slots.getWord(0), 0xFFF8);  // 7.5 of 15 over 4 bits, rounded up
  EXPECT_EQ(slots.getWord(1), 0xF59F);  // -3: 7 * 12.75 + 0.5 gives 89
  EXPECT_EQ(slots.getWord(2), 0xBFFF);  // 1.5 of 3 over 2 bits at bit 14: 2
  EXPECT_TRUE(slots.wordUntouched(3));
}

// Entries have to be carried out one after another, with the second reading the word the first has
// just written. Reading both words up front would lose the first field under the Accurate
// policies.
TEST_F(QuantizingConnections, ConsolidatedEntriesSharingAWordMergeOrOverwriteByPolicy) {
  const auto twoEntries = [this]<class Q>(const Parameters& first, const Parameters& second, double a, double b) {
    Slots slots(1, 2);
    slots.setWord(0, 0x0000);
    slots.set(0, a);
    slots.set(1, b);
    List<ConnectionPoint> froms;
    List<ConnectionPoint> tos;
    froms.pushBackItem(doublesPoint(slots.value(0), 1));
    froms.pushBackItem(doublesPoint(slots.value(1), 1));
    tos.pushBackItem(wordsPoint<Quantized::NaturalValue<Q>>(slots.word(0), extraDataOf<Q>(first), 1));
    tos.pushBackItem(wordsPoint<Quantized::NaturalValue<Q>>(slots.word(0), extraDataOf<Q>(second), 1));
    std::unique_ptr<Connection> c(ConnectionFactory::createConsolidatedConnections(froms, tos, *noModifier(), group));
    // EXPECT and a test for null instead of ASSERT: the ASSERT macros return without a value,
    // which a lambda that returns a U16 does not allow.
    EXPECT_NE(c, nullptr);
    if (c) c->doTransfer();
    return slots.getWord(0);
  };
  // Accurate: 4 bits at 0 and 8 bits at 4 are both there.
  EXPECT_EQ((twoEntries.template operator()<BQ::Unsigned::Accurate>({15, 0, 4, 0}, {255, 0, 8, 4}, 9.0, 200.0)), 0x0C89);
  // -3 in four bits is 0xD at bit 0, and 5 lands in the top four bits: 0x500D. The template
  // operator() form is needed because the policy Q appears in no parameter and cannot be deduced.
  EXPECT_EQ((twoEntries.template operator()<BQ::Signed::Accurate>({7, -8, 4, 0}, {7, -8, 4, 12}, -3.0, 5.0)), 0x500D);
  // Fast and FastSaturated: the later entry's whole word remains.
  EXPECT_EQ((twoEntries.template operator()<BQ::Unsigned::Fast>({15, 0, 4, 0}, {255, 0, 8, 4}, 9.0, 200.0)), 200);
  EXPECT_EQ((twoEntries.template operator()<BQ::Unsigned::FastSaturated>({15, 0, 4, 0}, {255, 0, 8, 4}, 9.0, 300.0)), 255);
  // The second entry alone decides the word: -2 at a scale of 1 is 0xFE, and nothing of the first
  // entry's -3 is left.
  EXPECT_EQ((twoEntries.template operator()<BQ::Signed::Fast>({7, -8, 4, 0}, {127, -128, 8, 4}, -3.0, -2.0)), 0xFE);
  EXPECT_EQ((twoEntries.template operator()<BQ::Signed::FastSaturated>({7, -8, 4, 0}, {127, -128, 8, 4}, -3.0, 200.0)), 127);
}

TEST_F(QuantizingConnections, ConsolidatedListsEmptyLongerShorterAndNoMemory) {
  Slots slots(4, 4);
  for (int i = 0; i < 4; ++i) slots.set(i, 1.0 + i);
  // With these parameters the scale is 1, so the words equal the sources 1 and 2.
  const SharedPtr<DataPoint::ExtraData> extra = extraDataOf<BQ::Signed::FastSaturated>({127, -128, 8, 0});
  List<ConnectionPoint> froms;
  List<ConnectionPoint> tos;
  for (int i = 0; i < 2; ++i) froms.pushBackItem(doublesPoint(slots.value(i), 1));
  for (int i = 0; i < 3; ++i) tos.pushBackItem(wordsPoint<Quantized::SignedFastSaturated>(slots.word(i), extra, 1));

  // The creator uses a longer destination list up to the length of the source list (the factory
  // itself takes lists of one length only).
  ConnectionFactory::CreatorBase* const creator =
      creatorOf(typeOf<F64>(), typeOf<Quantized::SignedFastSaturated>(), Modifiers::None::getClassDescriptor());
  ASSERT_NE(creator, nullptr);
  std::unique_ptr<Connection> c(creator->createConsolidatedConnections(froms, tos, *noModifier(), group));
  ASSERT_NE(c, nullptr);
  c->doTransfer();
  EXPECT_EQ(slots.getWord(0), 1);
  EXPECT_EQ(slots.getWord(1), 2);
  // The third destination has no source, so its word keeps the canary.
  EXPECT_TRUE(slots.wordUntouched(2));

  // A shorter one is refused, with one line.
  {
    // The capture is confined to this block, so the count below concerns the refused call alone.
    const VornTest::LogCapture capture;
    List<ConnectionPoint> shorter;
    shorter.pushBackItem(tos[0]);
    EXPECT_EQ(creator->createConsolidatedConnections(froms, shorter, *noModifier(), group), nullptr);
    EXPECT_EQ(capture.texts().size(), 1u);
  }

  // No points: a connection that does nothing.
  const List<ConnectionPoint> empty;
  // An empty list is not a failure: the result must be a real connection that can be stepped, in
  // contrast to the null returned for a refused list.
  std::unique_ptr<Connection> nothing(creator->createConsolidatedConnections(empty, empty, *noModifier(), group));
  ASSERT_NE(nothing, nullptr);
  nothing->doTransfer();
  EXPECT_TRUE(slots.wordUntouched(2));

  // No memory: null, for the consolidated and the single connection.
  expectNullWithoutMemory(creator, froms, tos, 0, group);
}

TEST_F(QuantizingConnections, ConsolidatedRunsMoveTheSmallerCountOfTheirPair) {
  Slots slots(16, 16);
  for (int i = 0; i < 16; ++i) slots.set(i, static_cast<double>(i));
  // 4 bits over 0 to 15 give a scale of 1, so a word equals its source, and slot i holds i.
  const SharedPtr<DataPoint::ExtraData> extra = extraDataOf<BQ::Unsigned::Fast>({15, 0, 4, 0});
  ConnectionFactory::CreatorBase* const creator = creatorOf(typeOf<LargeArray<F64>>(), typeOf<LargeArray<Quantized::UnsignedFast>>(),
                                                            Modifiers::None::getClassDescriptor());
  ASSERT_NE(creator, nullptr);
  List<ConnectionPoint> froms;
  List<ConnectionPoint> tos;
  // 10 doubles into 4 words move 4 (the destination is not written past); 0 move nothing; 3 into 3.
  froms.pushBackItem(runPoint(slots.value(0), typeOf<F64>(), {}, 10));
  // The pair's counts differ, 10 against 4. The smaller one wins, and construction logs this once;
  // the other two pairs have equal counts and add no such line, which is why the count below is 1.
  tos.pushBackItem(runPoint(slots.word(0), typeOf<Quantized::UnsignedFast>(), extra, 4));
  froms.pushBackItem(runPoint(slots.value(5), typeOf<F64>(), {}, 0));
  tos.pushBackItem(runPoint(slots.word(5), typeOf<Quantized::UnsignedFast>(), extra, 0));
  froms.pushBackItem(runPoint(slots.value(8), typeOf<F64>(), {}, 3));
  tos.pushBackItem(runPoint(slots.word(8), typeOf<Quantized::UnsignedFast>(), extra, 3));
  const VornTest::LogCapture capture;
  std::unique_ptr<Connection> c(creator->createConsolidatedConnections(froms, tos, *noModifier(), group));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(capture.count("moves 4 elements"), 1u);
  c->doTransfer();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(slots.getWord(i), i) << i;
  // Covers the words behind the shortened run as well as word 5, the start of the empty one.
  for (int i = 4; i < 8; ++i) EXPECT_TRUE(slots.wordUntouched(i)) << i;
  for (int i = 8; i < 11; ++i) EXPECT_EQ(slots.getWord(i), i) << i;
  EXPECT_TRUE(slots.wordUntouched(11));
}

// ---- what construction copies ----

TEST_F(QuantizingConnections, LaterChangesOfTheModifierAndThePointDoNotReachAConnection) {
  // Both elements start at 2.0, so the single and the consolidated connection must give the same
  // word although they are built on different paths.
  Slots slots(2, 2);
  slots.set(0, 2.0);
  slots.set(1, 2.0);
  const SharedPtr<Modifiers::Modifier> scale = scaleBy(2.0);
  const SharedPtr<DataPoint::ExtraData> extra = extraDataOf<BQ::Unsigned::FastSaturated>({10, 0, 8, 0});
  std::unique_ptr<Connection> single(ConnectionFactory::createConnection(
      doublesPoint(slots.value(0), 1), wordsPoint<Quantized::UnsignedFastSaturated>(slots.word(0), extra, 1), *scale, group));
  List<ConnectionPoint> froms;
  List<ConnectionPoint> tos;
  froms.pushBackItem(doublesPoint(slots.value(1), 1));
  tos.pushBackItem(wordsPoint<Quantized::UnsignedFastSaturated>(slots.word(1), extra, 1));
  std::unique_ptr<Connection> merged(ConnectionFactory::createConsolidatedConnections(froms, tos, *scale, group));
  ASSERT_NE(single, nullptr);
  ASSERT_NE(merged, nullptr);
  // Changed after both connections exist. A connection that read this factor at each step would
  // quantize 200 instead of 4 and saturate at 255. The cast holds because scaleBy makes a Scale.
  static_cast<Modifiers::Scale&>(*scale).factor = 100.0;
  auto& data = static_cast<TypedQuantizedValueExtraData<BQ::Unsigned::FastSaturated>&>(*extra);
  data.maximum = 1000;
  // The visible maximum and the prepared record are both changed, so that reading either one late
  // would show: over 0 to 1000 a value of 4 gives 1, not 102. buildData takes the bit count first,
  // unlike Parameters, which begins with the maximum.
  data.quantizer.buildData(8, 1000.0, 0.0, 0);
  single->doTransfer();
  merged->doTransfer();
  // 4 of 10 over 8 bits: 102.
  EXPECT_EQ(slots.getWord(0), 102);
  EXPECT_EQ(slots.getWord(1), 102);
  // Each step reads the current source.
  slots.set(0, 5.0);
  slots.set(1, 6.0);
  single->doTransfer();
  merged->doTransfer();
  // The factor is still 2: 5 becomes 10, the maximum, and gives 255. In the other connection 6
  // becomes 12 and saturates at the same word.
  EXPECT_EQ(slots.getWord(0), 255);
  EXPECT_EQ(slots.getWord(1), 255);
}

// ---- round trip ----

TEST_F(QuantizingConnections, RoundTripsThroughTheUnquantizingConnectionsStayWithinOneStep) {
  VornNumeric::forEachType<VornNumeric::QuantizerPolicies>([this]<class Q>() {
    const Parameters p = usualParameters<Q>();
    // The magnitude of the most negative field value, 2^(nbBits - 1): 512 for 10 bits. Positive
    // fields reach one less, 511.
    const double sign = std::ldexp(1.0, static_cast<int>(p.nbBits) - 1);
    const double range = std::ldexp(1.0, static_cast<int>(p.nbBits)) - 1;
    // One quantization step, and the values a field holds without wrapping or saturating.
    double step = (p.maximum - p.minimum) / range;
    double top = p.maximum;
    if constexpr (Q::isSigned) {
      // The signed Accurate policy has a scale for each side, so the coarser one sets the bound.
      // For 7 and -8 over 11 bits that is the larger of 7 / 1023 and 8 / 1024, which is 0.0078125.
      // The other signed policies use the scale of the minimum on both sides.
      step = Q::isAccurate ? std::max(p.maximum / (sign - 1), -p.minimum / sign) : -p.minimum / sign;
      // Keeps the sources to what a positive field can hold, since a value above it would wrap or
      // saturate and come back more than a step away. For -12.5 over 10 bits the limit is about
      // 12.476, so the maximum of 12 stays.
      top = Q::isAccurate ? p.maximum : std::min(p.maximum, (sign - 1) * (-p.minimum / sign));
    }
    std::vector<double> sources;
    // 201 evenly spaced values, both ends included.
    for (int i = 0; i <= 200; ++i) sources.push_back(p.minimum + (top - p.minimum) * i / 200.0);
    for (const int n : {1, 2, 3, 4, 7}) {
      SCOPED_TRACE(policyName<Q>() + " n=" + std::to_string(n));
      const int pairs = static_cast<int>(sources.size() + n - 1) / n;
      // Twice as many doubles as words: the first half holds the sources, the second half takes
      // the values that come back, so the sources remain for the comparison.
      Slots slots(pairs * n, 2 * pairs * n);
      for (size_t i = 0; i < sources.size(); ++i) slots.set(static_cast<int>(i), sources[i]);
      for (int i = static_cast<int>(sources.size()); i < pairs * n; ++i) slots.set(i, 0.0);
      const SharedPtr<DataPoint::ExtraData> extra = extraDataOf<Q>(p);
      for (int k = 0; k < pairs; ++k) {
        const ConnectionPoint doubles = doublesPoint(slots.value(k * n), n);
        const ConnectionPoint words = wordsPoint<Quantized::NaturalValue<Q>>(slots.word(k * n), extra, n);
        const ConnectionPoint back = doublesPoint(slots.value(pairs * n + k * n), n);
        std::unique_ptr<Connection> there(ConnectionFactory::createConnection(doubles, words, *noModifier(), group));
        std::unique_ptr<Connection> again(ConnectionFactory::createConnection(words, back, *noModifier(), group));
        ASSERT_NE(there, nullptr);
        ASSERT_NE(again, nullptr);
        // The words must be written before they are read back, so the quantizing connection steps
        // first.
        there->doTransfer();
        again->doTransfer();
      }
      for (size_t i = 0; i < sources.size(); ++i) {
        // A policy that truncates may lose almost a whole step, one that rounds about half of it.
        // The tiny factor allows for the rounding of the double arithmetic.
        EXPECT_LE(std::fabs(slots.get(pairs * n + static_cast<int>(i)) - sources[i]), step * (1 + 1e-12)) << sources[i];
      }
    }
  });
}

// ---- rebuilt ends ----

TEST_F(QuantizingConnections, RebuiltEndsSwapTheUnquantizingRoles) {
  U16 word = 0;
  double value = 0;
  const Parameters p{10, -10, 12, 4};
  std::unique_ptr<Connection> c(ConnectionFactory::createConnection(
      doublesPoint(&value, 1), wordsPoint<Quantized::UnsignedAccurate>(&word, extraDataOf<BQ::Unsigned::Accurate>(p), 1),
      *scaleBy(2.5), group));
  ASSERT_NE(c, nullptr);
  expectRebuiltDouble(c->rebuildDataPointFrom(), &value);
  const ConnectionPoint to = c->rebuildDataPointTo();
  expectRebuiltWord<BQ::Unsigned::Accurate>(to, &word, p);
  EXPECT_NE(c->rebuildDataPointTo().instanceExtraData.get(), to.instanceExtraData.get()) << "new extra data each time";
  EXPECT_EQ(c->rebuildModifier()->getUniqueKey(), scaleBy(2.5)->getUniqueKey());

  std::vector<U16> words(12, 0);
  std::vector<double> values(12, 0);
  const SharedPtr<DataPoint::ExtraData> extra = extraDataOf<BQ::Signed::Fast>({1, -1, 10, 0});
  std::unique_ptr<Connection> vector(ConnectionFactory::createConnection(
      doublesPoint(values.data(), 3), wordsPoint<Quantized::SignedFast>(words.data(), extra, 3), *noModifier(), group));
  ASSERT_NE(vector, nullptr);
  EXPECT_EQ(vector->rebuildDataPointFrom().instance.descriptor, (typeOf<Vector<F64, 3>>()));
  const ConnectionPoint vectorTo = vector->rebuildDataPointTo();
  EXPECT_EQ(vectorTo.instance.descriptor, (typeOf<Vector<Quantized::SignedFast, 3>>()));
  EXPECT_EQ(vectorTo.itemDescriptor, typeOf<Quantized::SignedFast>());
  EXPECT_NE(vectorTo.instanceExtraData.get(), nullptr);
  // None has the key 0, whereas the Scale above is compared with the key of another Scale of the
  // same factor.
  EXPECT_EQ(vector->rebuildModifier()->getUniqueKey(), 0u);

  ConnectionFactory::CreatorBase* const runs =
      creatorOf(typeOf<LargeArray<F64>>(), typeOf<LargeArray<Quantized::SignedFast>>(), Modifiers::None::getClassDescriptor());
  ASSERT_NE(runs, nullptr);
  // A run is rebuilt in the plainest shape for its count: 10 stays a large array of 10, 3 becomes
  // one vector of three, and so its count is 1, 1 becomes a single element, and 0 names the
  // element type with a count of 0.
  const struct {
    int count;
    const Descriptor* from;
    const Descriptor* to;
    int rebuiltCount;
  } rows[] = {{10, typeOf<LargeArray<F64>>(), typeOf<LargeArray<Quantized::SignedFast>>(), 10},
              {3, typeOf<Vector<F64, 3>>(), typeOf<Vector<Quantized::SignedFast, 3>>(), 1},
              {1, typeOf<F64>(), typeOf<Quantized::SignedFast>(), 1},
              {0, typeOf<F64>(), typeOf<Quantized::SignedFast>(), 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.count);
    std::unique_ptr<Connection> run(runs->createConnection(runPoint(values.data(), typeOf<F64>(), {}, row.count),
                                                           runPoint(words.data(), typeOf<Quantized::SignedFast>(), extra, row.count),
                                                           *noModifier(), group));
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->rebuildDataPointFrom().instance.descriptor, row.from);
    EXPECT_EQ(run->rebuildDataPointTo().instance.descriptor, row.to);
    EXPECT_EQ(run->rebuildDataPointTo().numDataPoint, row.rebuiltCount);
    EXPECT_EQ(run->rebuildDataPointTo().instance.instance, words.data());
  }

  List<ConnectionPoint> froms;
  List<ConnectionPoint> tos;
  froms.pushBackItem(doublesPoint(values.data(), 1));
  tos.pushBackItem(wordsPoint<Quantized::SignedFast>(words.data(), extra, 1));
  std::unique_ptr<Connection> merged(ConnectionFactory::createConsolidatedConnections(froms, tos, *scaleBy(0.5), group));
  ASSERT_NE(merged, nullptr);
  // A consolidated connection has no one source or destination to name, so both rebuilt ends are
  // empty. The modifier is common to its entries and can still be rebuilt.
  EXPECT_FALSE(merged->rebuildDataPointFrom().hasData());
  EXPECT_EQ(merged->rebuildDataPointTo().instance.descriptor, nullptr);
  EXPECT_EQ(merged->rebuildModifier()->getUniqueKey(), scaleBy(0.5)->getUniqueKey());
}

// ---- keys ----

TEST_F(QuantizingConnections, CrossedKeysWriteTheNaturalWordAndRebuildTheNaturalType) {
  VornNumeric::forEachType<VornNumeric::QuantizerPolicies>([this]<class Q>() {
    SCOPED_TRACE(policyName<Q>());
    typedef Quantized::CrossedValue<Q> Crossed;
    const Parameters p = usualParameters<Q>();
    // Two elements make a vector of two. Both words start with all bits set, and the expected
    // words are computed through the natural word type, so the crossed type must give the same
    // bits.
    U16 words[2] = {0xFFFF, 0xFFFF};
    double values[2] = {1.25, -2.5};
    std::unique_ptr<Connection> c(ConnectionFactory::createConnection(doublesPoint(values, 2), wordsPoint<Crossed>(words, extraDataOf<Q>(p), 2),
                                                                      *scaleBy(2.0), group));
    ASSERT_NE(c, nullptr);
    c->doTransfer();
    EXPECT_EQ(words[0], quantized<Q>(p, 2.5, 0xFFFF));
    EXPECT_EQ(words[1], quantized<Q>(p, -5.0, 0xFFFF));
    EXPECT_EQ(c->rebuildDataPointTo().instance.descriptor, (typeOf<Vector<Quantized::NaturalValue<Q>, 2>>()));
  });
  // Signed Fast into an unsigned word: -1 over 8 bits is 0x00FF.
  U16 word = 0xFFFF;
  double value = -1.0;
  std::unique_ptr<Connection> c(ConnectionFactory::createConnection(
      doublesPoint(&value, 1), wordsPoint<TypedQuantizedValue<BQ::Signed::Fast, U16>>(&word, extraDataOf<BQ::Signed::Fast>({127, -128, 8, 0}), 1),
      *noModifier(), group));
  ASSERT_NE(c, nullptr);
  c->doTransfer();
  // The field is not sign-extended: in a 16-bit word -1 is 0x00FF rather than 0xFFFF, and the
  // starting value 0xFFFF shows that the upper byte was really cleared.
  EXPECT_EQ(word, 0x00FF);
  EXPECT_EQ(c->rebuildDataPointTo().instance.descriptor, typeOf<Quantized::SignedFast>());
}

TEST_F(QuantizingConnections, TheRegistrationEntersTheKeysOverBothWords) {
  int keys = 0;
  VornNumeric::forEachType<VornNumeric::QuantizerPolicies>([&]<class Q>() {
    for (const Descriptor* m : {Modifiers::None::getClassDescriptor(), Modifiers::Scale::getClassDescriptor()}) {
      const auto count = [&]<class Value>() {
        // Adds 1 for a creator that is found and 0 otherwise, so a key that is not registered
        // makes the total too small.
        keys += creatorOf(typeOf<F64>(), typeOf<Value>(), m) != nullptr;
        VornNumeric::forEachSize<VornNumeric::VectorSizes>(
            [&]<int N>() { keys += creatorOf(typeOf<Vector<F64, N>>(), typeOf<Vector<Value, N>>(), m) != nullptr; });
        keys += creatorOf(typeOf<LargeArray<F64>>(), typeOf<LargeArray<Value>>(), m) != nullptr;
      };
      count.template operator()<TypedQuantizedValue<Q, I16>>();
      count.template operator()<TypedQuantizedValue<Q, U16>>();
    }
    // Pairs that must have no creator: Copy as the modifier, a single-precision source, and
    // vectors of different lengths.
    EXPECT_EQ(creatorOf(typeOf<F64>(), typeOf<Quantized::NaturalValue<Q>>(), Modifiers::Copy::getClassDescriptor()), nullptr);
    EXPECT_EQ(creatorOf(typeOf<F32>(), typeOf<Quantized::NaturalValue<Q>>(), Modifiers::None::getClassDescriptor()), nullptr);
    EXPECT_EQ(creatorOf(typeOf<Vector<F64, 2>>(), typeOf<Vector<Quantized::NaturalValue<Q>, 3>>(), Modifiers::None::getClassDescriptor()),
              nullptr);
  });
  // 6 policies, 2 modifiers, 2 word types and 5 shapes (one element, three vector lengths, a run):
  // 120 keys.
  EXPECT_EQ(keys, 6 * 2 * 2 * 5);
  ConnectionFactory::CreatorBase* const natural =
      creatorOf(typeOf<F64>(), typeOf<Quantized::UnsignedFast>(), Modifiers::Scale::getClassDescriptor());
  ConnectionFactory::CreatorBase* const crossed =
      creatorOf(typeOf<F64>(), typeOf<TypedQuantizedValue<BQ::Unsigned::Fast, I16>>(), Modifiers::Scale::getClassDescriptor());
  ASSERT_NE(natural, nullptr);
  ASSERT_NE(crossed, nullptr);
  EXPECT_NE(natural, crossed);
  // The two keys have creators that are separate objects of one class, so the natural and the
  // crossed word share their code. typeid looks at the object behind the pointer here, not at
  // CreatorBase.
  EXPECT_EQ(typeid(*natural), typeid(*crossed));
  ConnectionFactory::registerAllDataTypes();
  EXPECT_EQ(creatorOf(typeOf<F64>(), typeOf<Quantized::UnsignedFast>(), Modifiers::Scale::getClassDescriptor()), natural);
}

// ---- refusals ----

TEST_F(QuantizingConnections, DestinationsWithoutValidQuantizerDataAreRefused) {
  U16 word = 0;
  U8 bits = 0;
  double value = 0;
  // The valid parameters use 8 bits, so the shared case that moves the field to bit 9 ends at bit
  // 17, past the 16-bit word. The last case is particular to the signed policies, whose minimum
  // may not be above 0.
  const std::vector<Refusal> cases = refusalsOf<BQ::Signed::Accurate>(
      bits, {1, -1, 8, 0},
      {"another policy's extra data", extraDataOf<BQ::Unsigned::Accurate>({1, 0, 8, 0}),
       "TypedQuantizedValueExtraData<BinaryQuantizer::Unsigned::Accurate,U16> where"},
      {"a minimum above 0", extraDataOf<BQ::Signed::Accurate>({1, 0.5, 8, 0}), "outside the quantizer's limits"});
  for (const Refusal& refused : cases) {
    SCOPED_TRACE(refused.what);
    const ConnectionPoint from = doublesPoint(&value, 1);
    const ConnectionPoint to = wordsPoint<Quantized::SignedAccurate>(&word, refused.extra, 1);
    // The accepted partner for the consolidated attempt. It stands first in the list, so the test
    // shows that one refused entry makes the whole connection null even after a good one.
    const ConnectionPoint good = wordsPoint<Quantized::SignedAccurate>(&word, extraDataOf<BQ::Signed::Accurate>({1, -1, 8, 0}), 1);
    expectRefused(from, to, from, good, "TypedQuantizedValue<BinaryQuantizer::Signed::Accurate,I16>", refused.logged, group);
  }
  // A Scale creator handed another modifier builds nothing either.
  ConnectionFactory::CreatorBase* const scaled =
      creatorOf(typeOf<F64>(), typeOf<Quantized::SignedAccurate>(), Modifiers::Scale::getClassDescriptor());
  ASSERT_NE(scaled, nullptr);
  const VornTest::LogCapture capture;
  const ConnectionPoint good = wordsPoint<Quantized::SignedAccurate>(&word, extraDataOf<BQ::Signed::Accurate>({1, -1, 8, 0}), 1);
  // The creator must check the modifier's class before reading a factor from it, since None
  // carries none.
  EXPECT_EQ(scaled->createConnection(doublesPoint(&value, 1), good, *noModifier(), group), nullptr);
  EXPECT_EQ(capture.count("where Vorn::Modifiers::Scale is registered"), 1u) << capture.texts().size();
}

// ---- the optimizer ----

TEST_F(QuantizingConnections, TheOptimizerMergesConnectionsWritingFieldsOfOneWord) {
  // Steps the two connections one after another into single and the optimizer's merged one into
  // merged, from the same sources, and expects equal words. The lambda returns nothing, so ASSERT
  // may be used in it; a failed one leaves the lambda, not the test.
  const auto run = [this]<class Q>(const Parameters (&fields)[2], const double (&sources)[2], U16 expected) {
    SCOPED_TRACE(policyName<Q>());
    double values[2] = {sources[0], sources[1]};
    // Bits 0 and 15 lie outside both fields and start set, so a merge that overwrote the whole
    // word would be noticed.
    U16 single = 0x8001;
    U16 merged = 0x8001;
    List<Connection*> list;
    for (int i = 0; i < 2; ++i) {
      const SharedPtr<DataPoint::ExtraData> extra = extraDataOf<Q>(fields[i]);
      std::unique_ptr<Connection> alone(ConnectionFactory::createConnection(
          doublesPoint(&values[i], 1), wordsPoint<Quantized::NaturalValue<Q>>(&single, extra, 1), *scaleBy(2.0), group));
      ASSERT_NE(alone, nullptr);
      alone->doTransfer();
      Connection* const member = ConnectionFactory::createConnection(
          doublesPoint(&values[i], 1), wordsPoint<Quantized::NaturalValue<Q>>(&merged, extra, 1), *scaleBy(2.0), group);
      ASSERT_NE(member, nullptr);
      // Done before the connection goes into the list given to the optimizer. Afterwards the test
      // uses and deletes just the one connection the list then holds.
      member->increment();
      list.pushBackItem(member);
    }
    ConnectionsOptimizer::optimize(list);
    ASSERT_EQ(list.getCount(), 1);
    // An empty rebuilt source marks the remaining entry as a consolidated connection rather than
    // one of the two members left over.
    EXPECT_FALSE(list[0]->rebuildDataPointFrom().hasData());
    list[0]->doTransfer();
    EXPECT_EQ(single, expected);
    EXPECT_EQ(merged, single);
    delete list[0];
  };
  // 4 bits at 1 and 8 bits at 5 of one word; bits 0 and 15 stay.
  run.template operator()<BQ::Unsigned::Accurate>({{15, 0, 4, 1}, {255, 0, 8, 5}}, {3.0, 50.0}, 0x8001 | (6 << 1) | (100 << 5));
  // -1.5 * 2 = -3 is 0xD in four bits, and 20 * 2 = 40 goes to bit 5. Together with the kept bits
  // the word is 0x851B.
  run.template operator()<BQ::Signed::Accurate>({{7, -8, 4, 1}, {127, -128, 8, 5}}, {-1.5, 20.0}, 0x8001 | (0xD << 1) | (40 << 5));
}

}  // namespace
