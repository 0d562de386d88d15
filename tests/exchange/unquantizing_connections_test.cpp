// The unquantizing connections, made through the factory after the registration of all data
// types: quantized words of the six policies into doubles in the five shapes, single and
// consolidated, with None and Scale. What a step writes is checked against literal rows and
// against the point's own record (every word of 16 bits); the rebuilt ends, the crossed keys,
// the refusals, extra data read from its JSON text and the optimizer's merge are checked too.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "exchange/connections/ConnectionsOptimizer.h"
#include "exchange/connections/UnquantizingConnections.h"
#include "tests/exchange/exchange_fixture.h"
#include "tests/exchange/quantized_points.h"
#include "tests/support/test_support.h"

using namespace Vorn;
using namespace QuantizedTest;
namespace BQ = BinaryQuantizer;

namespace {

// Words that cover fields, signs, bits above the field and all bits set.
const std::vector<U16> kWords = {0x0000, 0x0001, 0x0007, 0x00FF, 0x0100, 0x01FF, 0x0200, 0x03FF, 0x07FF,
                                 0x0800, 0x0FF0, 0x1234, 0x7FFF, 0x8000, 0xA5A5, 0xFFF0, 0xFFFE, 0xFFFF};

// Fixture shared by the tests here. It keeps one ConnectionGroup that every connection is made in,
// and a helper that pushes the whole word table through connections of a chosen width.
class UnquantizingConnections : public ::testing::Test {
 protected:
  // Runs before each test, so within one process the registration is repeated many times. That is
  // harmless only while a repeated call leaves the existing creators in place, which
  // TheRegistrationEntersNaturalAndCrossedKeysOnly checks at its end.
  void SetUp() override { ConnectionFactory::registerAllDataTypes(); }

  // The destination of kWords through connections of n words (1 to 4, or a run) with modifier,
  // single or consolidated (entries of n words each).
  template <class Q>
  std::vector<double> convert(const Parameters& p, int n, const Modifiers::Modifier& modifier, bool consolidated) {
    // Rounds up so that the last connection is full too. The 18 words make 18 pairs for n = 1, 5
    // pairs (20 words) for n = 4 and 3 pairs (21 words) for n = 7.
    const int pairs = static_cast<int>(kWords.size() + n - 1) / n;
    // One double more than there are words: the spare at index pairs * n is what the check after
    // the step looks at to catch a write past the end.
    Slots slots(pairs * n, pairs * n + 1);
    for (size_t i = 0; i < kWords.size(); ++i) slots.setWord(static_cast<int>(i), kWords[i]);
    // One extra data object serves all the source points, so every pair converts with the same
    // parameters.
    const SharedPtr<DataPoint::ExtraData> extra = extraDataOf<Q>(p);
    List<ConnectionPoint> froms;
    List<ConnectionPoint> tos;
    for (int k = 0; k < pairs; ++k) {
      froms.pushBackItem(wordsPoint<Quantized::NaturalValue<Q>>(slots.word(k * n), extra, n));
      tos.pushBackItem(doublesPoint(slots.value(k * n), n));
    }
    stepPairs(froms, tos, modifier, consolidated, group);
    std::vector<double> out;
    // Only the results of kWords are returned. When n does not divide 18, the last pair also
    // converts filler words, whose values are dropped here.
    for (size_t i = 0; i < kWords.size(); ++i) out.push_back(slots.get(static_cast<int>(i)));
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_TRUE(slots.untouched(pairs * n)) << "past the last element";
    return out;
  }


 public:
  // Public because checkRows, a free function, makes its connections in this group too.
  ConnectionGroup group;
};

// ---- literal rows ----

struct Row {
  // Names the row in the failure trace.
  const char* what;
  // Given in the order maximum, minimum, number of bits, bit offset: {10, -10, 12, 4} maps a field
  // of 12 bits starting at bit 4 onto -10 to 10.
  Parameters parameters;
  U16 word;
  // The value written under None; checkRows multiplies it by the factor when it repeats the row
  // under Scale.
  double expected;
};

// Runs each row twice through a fresh single connection of one word, first with None and then with
// Scale by 2. The policy can't be deduced from the arguments, so callers name it.
template <class Q>
void checkRows(UnquantizingConnections& test, const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(policyName<Q>() + ": " + row.what);
    for (const double factor : {1.0, 2.0}) {
      Slots slots(1, 1);
      slots.setWord(0, row.word);
      // Factor 1.0 stands for None here, not for a Scale by one, so the two passes cover two
      // different creators.
      const SharedPtr<Modifiers::Modifier> modifier = factor == 1.0 ? noModifier() : scaleBy(factor);
      std::unique_ptr<Connection> c(ConnectionFactory::createConnection(
          wordsPoint<Quantized::NaturalValue<Q>>(slots.word(0), extraDataOf<Q>(row.parameters), 1), doublesPoint(slots.value(0), 1),
          *modifier, test.group));
      // A fatal failure returns from checkRows only: the remaining rows of this policy are
      // skipped, while the calling test goes on with the next policy.
      ASSERT_NE(c, nullptr);
      c->doTransfer();
      // Compared within a few units in the last place, since the expected literals are worked out
      // by another sequence of operations than the connection's own.
      EXPECT_DOUBLE_EQ(slots.get(0), row.expected * factor);
    }
  }
}

// Pins each policy to numbers worked out by hand, independent of the unquantized helper that the
// later tests compare with.
TEST_F(UnquantizingConnections, LiteralRowsOfEveryPolicy) {
  // The whole word counts, not just the field: with 8 bits over -10 to 10 a step is 20/255, so
  // 0x0100 gives 256 * 20/255 - 10, about 10.08, which lies above the maximum.
  checkRows<BQ::Unsigned::Fast>(*this, {
      {"bottom", {10, -10, 8, 0}, 0x0000, -10.0},
      {"top of the field", {10, -10, 8, 0}, 0x00FF, 10.0},
      {"bit above the field counts", {10, -10, 8, 0}, 0x0100, 256.0 * 20.0 / 255.0 - 10.0},
      {"all bits set read unsigned", {10, -10, 8, 0}, 0xFFFF, 65535.0 * 20.0 / 255.0 - 10.0},
      {"middle of 16 bits", {1, 0, 16, 0}, 0x8000, 32768.0 / 65535.0},
  });
  // Values above the maximum come back as they are: with 4 bits over 0 to 100 a step is 100/15, so
  // 0x0010 gives about 106.67 and is not cut to 100.
  checkRows<BQ::Unsigned::FastSaturated>(*this, {
      {"bottom", {100, 0, 4, 0}, 0x0000, 0.0},
      {"top", {100, 0, 4, 0}, 0x000F, 100.0},
      {"bits above count, no saturation on the way back", {100, 0, 4, 0}, 0x0010, 16.0 * 100.0 / 15.0},
      {"all bits set", {65535, 0, 16, 0}, 0xFFFF, 65535.0},
  });
  // Here the field is shifted down and masked: with 4 bits at offset 4, 0x00A5 leaves 0xA, which
  // is 10 steps of 15/15, and 0xFF0F leaves 0 although every bit around the field is set.
  checkRows<BQ::Unsigned::Accurate>(*this, {
      {"field at offset 4", {15, 0, 4, 4}, 0x00F0, 15.0},
      {"bits around the field ignored", {15, 0, 4, 4}, 0xFF0F, 0.0},
      {"field 10", {15, 0, 4, 4}, 0x00A5, 10.0},
      {"12 bits at 4, all set", {10, -10, 12, 4}, 0xFFFF, 10.0},
  });
  // The field's top bit decides. In 8 bits, 0x0080 has it set and reads as -128; 0x017F has it
  // clear, so the higher bit still counts and the word reads as 383.
  checkRows<BQ::Signed::Fast>(*this, {
      {"all bits set read signed", {127, -128, 8, 0}, 0xFFFF, -1.0},
      {"sign bit of the field extends", {127, -128, 8, 0}, 0x0080, -128.0},
      {"top of the field", {127, -128, 8, 0}, 0x007F, 127.0},
      {"clear sign: bits above count", {127, -128, 8, 0}, 0x017F, 383.0},
      {"16 bits", {1, -1, 16, 0}, 0x8000, -1.0},
  });
  // The last row tells the two sides' scales apart: the minimum gives 2/8 = 0.25 a step, so 4
  // steps make 1.0, while the maximum would give 10/7 a step and about 5.71.
  checkRows<BQ::Signed::FastSaturated>(*this, {
      {"all bits set read signed", {127, -128, 8, 0}, 0xFFFF, -1.0},
      {"sign bit of the field extends", {127, -128, 8, 0}, 0x0080, -128.0},
      {"scale of the minimum", {10, -2, 4, 0}, 0x0004, 1.0},
  });
  // Each sign has its own step. For {14, -8, 4, 4} the positive side moves 14/7 = 2 a step, so the
  // field 7 gives 14, while the negative side would move 8/8 = 1 a step.
  checkRows<BQ::Signed::Accurate>(*this, {
      {"negative side", {127, -128, 8, 0}, 0x0080, -128.0},
      {"positive side", {127, -128, 8, 0}, 0x007F, 127.0},
      {"all bits set", {127, -128, 8, 0}, 0xFFFF, -1.0},
      {"field at offset 4 with its sign", {7, -8, 4, 4}, 0x00F0, -1.0},
      {"each side its own scale", {14, -8, 4, 4}, 0x0070, 14.0},
  });
}

// ---- every policy, shape and modifier against the record ----

TEST_F(UnquantizingConnections, EveryPolicyShapeAndFormWritesTheRecordsValue) {
  VornNumeric::forEachType<VornNumeric::QuantizerPolicies>([this]<class Q>() {
    const Parameters p = usualParameters<Q>();
    // Widths 1 to 4 are the scalar and the vectors; 7 has no vector type here and goes through the
    // run form.
    for (const int n : {1, 2, 3, 4, 7}) {
      for (const bool consolidated : {false, true}) {
        for (const double factor : {1.0, -2.5}) {
          SCOPED_TRACE(policyName<Q>() + " n=" + std::to_string(n) + (consolidated ? " consolidated" : " single") +
                       " factor " + std::to_string(factor));
          const std::vector<double> out = convert<Q>(p, n, factor == 1.0 ? *noModifier() : *scaleBy(factor), consolidated);
          for (size_t i = 0; i < kWords.size(); ++i) {
            // Scale: the unquantized value times the factor, one multiplication, no clamp.
            const double expected = factor == 1.0 ? unquantized<Q>(p, kWords[i]) : unquantized<Q>(p, kWords[i]) * factor;
            // Exact equality is intended: the connection must do the same arithmetic as the
            // record, so even a difference in the last bit is a failure.
            EXPECT_EQ(out[i], expected) << "word " << kWords[i];
          }
        }
      }
    }
  });
}

// Covers all 65536 words in one run per policy, so a branch or table that goes wrong only for rare
// bit patterns can't slip past the short word table.
TEST_F(UnquantizingConnections, EveryWordOfEveryPolicyThroughARun) {
  VornNumeric::forEachType<VornNumeric::QuantizerPolicies>([this]<class Q>() {
    SCOPED_TRACE(policyName<Q>());
    const Parameters p = usualParameters<Q>();
    std::vector<U16> words(65536);
    // The counter is an int because a U16 wraps to 0 after 65535 and the loop would never end.
    for (int i = 0; i < 65536; ++i) words[static_cast<size_t>(i)] = static_cast<U16>(i);
    std::vector<double> values(65536, 0.0);
    std::unique_ptr<Connection> c(ConnectionFactory::createConnection(
        wordsPoint<Quantized::NaturalValue<Q>>(words.data(), extraDataOf<Q>(p), 65536), doublesPoint(values.data(), 65536),
        *scaleBy(3.0), group));
    ASSERT_NE(c, nullptr);
    c->doTransfer();
    // Mismatches are counted and asserted once, so a broken policy yields one failure instead of
    // up to 65536 messages.
    int wrong = 0;
    for (int i = 0; i < 65536; ++i) {
      if (values[static_cast<size_t>(i)] != unquantized<Q>(p, static_cast<U16>(i)) * 3.0) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
  });
}

// ---- per step ----

TEST_F(UnquantizingConnections, EachStepReadsTheCurrentWordWithTheParametersOfConstruction) {
  const Parameters p{10, -10, 12, 0};
  U16 word = 0x0000;
  double value = 0;
  const SharedPtr<Modifiers::Modifier> scale = scaleBy(2.0);
  const SharedPtr<DataPoint::ExtraData> extra = extraDataOf<BQ::Unsigned::Fast>(p);
  std::unique_ptr<Connection> c(
      ConnectionFactory::createConnection(wordsPoint<Quantized::UnsignedFast>(&word, extra, 1), doublesPoint(&value, 1), *scale, group));
  ASSERT_NE(c, nullptr);
  // The point's parameters and the modifier's factor change after construction: neither reaches
  // the connection.
  auto& data = static_cast<TypedQuantizedValueExtraData<BQ::Unsigned::Fast>&>(*extra);
  data.minimum = 0;
  data.quantizer.buildData(4, 1.0, 0.0, 0);
  static_cast<Modifiers::Scale&>(*scale).factor = 100.0;
  c->doTransfer();
  // -10 * 2 for word 0. Had the new factor reached the connection, the old minimum would give
  // -1000 instead.
  EXPECT_EQ(value, -20.0);
  // Written through the same address the connection was made with. 0x0FFF is the top of the 12-bit
  // field, so the step gives 10 * 2 = 20.
  word = 0x0FFF;
  c->doTransfer();
  EXPECT_EQ(value, unquantized<BQ::Unsigned::Fast>(p, 0x0FFF) * 2.0);
  EXPECT_DOUBLE_EQ(value, 20.0);
}

// With 8 bits over -128 to 127 a step is exactly 1 on both sides, so the expected doubles are just
// the signed readings of the words.
TEST_F(UnquantizingConnections, VectorsShareOneParameterSetAndRunsMoveTheirCount) {
  const Parameters p{127, -128, 8, 0};
  Slots slots(8, 8);
  const U16 words[] = {0x0001, 0x00FF, 0x0080, 0x007F, 0x0002, 0x0003, 0x0004};
  for (int i = 0; i < 7; ++i) slots.setWord(i, words[i]);
  const SharedPtr<DataPoint::ExtraData> extra = extraDataOf<BQ::Signed::Fast>(p);
  std::unique_ptr<Connection> vector(ConnectionFactory::createConnection(
      wordsPoint<Quantized::SignedFast>(slots.word(0), extra, 3), doublesPoint(slots.value(0), 3), *noModifier(), group));
  ASSERT_NE(vector, nullptr);
  vector->doTransfer();
  EXPECT_EQ(slots.get(0), 1.0);
  EXPECT_EQ(slots.get(1), -1.0);
  EXPECT_EQ(slots.get(2), -128.0);
  // A vector of three must leave the fourth double alone.
  EXPECT_TRUE(slots.untouched(3));

  // The run creator is fetched by its key and called directly, so the counts below, 0 included,
  // reach the run form without the factory choosing a shape.
  ConnectionFactory::CreatorBase* const runs = creatorOf(typeOf<LargeArray<Quantized::SignedFast>>(), typeOf<LargeArray<F64>>(),
                                                         Modifiers::None::getClassDescriptor());
  ASSERT_NE(runs, nullptr);
  // Starts at word 2 and covers words 2 to 6, that is 0x0080, 0x007F, 2, 3 and 4. Its first
  // element lands on the double the vector has already written, with the same value.
  std::unique_ptr<Connection> five(runs->createConnection(runPoint(slots.word(2), typeOf<Quantized::SignedFast>(), extra, 5),
                                                          runPoint(slots.value(2), typeOf<F64>(), {}, 5), *noModifier(), group));
  // A run of zero elements still yields a connection, and stepping it must write nothing: its
  // destination is double 7, which has to be untouched at the end.
  std::unique_ptr<Connection> none(runs->createConnection(runPoint(slots.word(0), typeOf<Quantized::SignedFast>(), extra, 0),
                                                          runPoint(slots.value(7), typeOf<F64>(), {}, 0), *noModifier(), group));
  ASSERT_NE(five, nullptr);
  ASSERT_NE(none, nullptr);
  five->doTransfer();
  none->doTransfer();
  const double expected[] = {-128.0, 127.0, 2.0, 3.0, 4.0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(slots.get(2 + i), expected[i]) << i;
  EXPECT_TRUE(slots.untouched(7));
}

// Conversion must not rely on aligned words or doubles, since the ends of an exchanged page may
// lie at odd addresses.
TEST_F(UnquantizingConnections, WordsAtOddOffsetsOfAnExchangedDataPage) {
  const OddPage page;
  ASSERT_TRUE(page.laidOut);
  const Parameters p{7, -8, 4, 4};
  const U16 bits[] = {0x00F0, 0x0070, 0x0080, 0x0010};
  // Bytes are copied in and out with memcpy because reading or writing a U16 or a double through a
  // misaligned pointer is undefined behaviour in C++.
  std::memcpy(page.word, &bits[0], 2);
  std::memcpy(page.words, &bits[1], 6);
  const SharedPtr<DataPoint::ExtraData> extra = extraDataOf<BQ::Signed::Accurate>(p);
  // The flag changes the form of the one-word pair only; the vector of three is made as a single
  // connection in both passes.
  for (const bool consolidated : {false, true}) {
    List<ConnectionPoint> froms;
    List<ConnectionPoint> tos;
    froms.pushBackItem(wordsPoint<Quantized::SignedAccurate>(page.word, extra, 1));
    tos.pushBackItem(doublesPoint(page.value, 1));
    stepPairs(froms, tos, *noModifier(), consolidated, group);
    std::unique_ptr<Connection> vector(ConnectionFactory::createConnection(wordsPoint<Quantized::SignedAccurate>(page.words, extra, 3),
                                                                           doublesPoint(page.values, 3), *noModifier(), group));
    ASSERT_NE(vector, nullptr);
    vector->doTransfer();
    double out[4];
    std::memcpy(&out[0], page.value, 8);
    std::memcpy(&out[1], page.values, 24);
    // With {7, -8, 4, 4} a step is 1 on each side, so the fields 0xF, 7, 8 and 1 read as -1, 7, -8
    // and 1.
    EXPECT_EQ(out[0], -1.0);
    EXPECT_EQ(out[1], 7.0);
    EXPECT_EQ(out[2], -8.0);
    EXPECT_EQ(out[3], 1.0);
    // Rebuilding an end at an odd address binds nothing to it.
    EXPECT_EQ(vector->rebuildDataPointFrom().instance.instance, page.words);
  }
}

// ---- consolidated ----

TEST_F(UnquantizingConnections, ConsolidatedEntriesKeepTheirOwnParametersInListOrder) {
  Slots slots(4, 4);
  slots.setWord(0, 0x000F);
  slots.setWord(1, 0x000F);
  slots.setWord(2, 0x00F0);
  List<ConnectionPoint> froms;
  List<ConnectionPoint> tos;
  froms.pushBackItem(wordsPoint<Quantized::UnsignedAccurate>(slots.word(0), extraDataOf<BQ::Unsigned::Accurate>({15, 0, 4, 0}), 1));
  froms.pushBackItem(wordsPoint<Quantized::UnsignedAccurate>(slots.word(1), extraDataOf<BQ::Unsigned::Accurate>({1, 0, 2, 0}), 1));
  froms.pushBackItem(wordsPoint<Quantized::UnsignedAccurate>(slots.word(2), extraDataOf<BQ::Unsigned::Accurate>({30, 0, 4, 4}), 1));
  // Entries 0 and 3 write the same double: list order leaves entry 3's value.
  froms.pushBackItem(wordsPoint<Quantized::UnsignedAccurate>(slots.word(1), extraDataOf<BQ::Unsigned::Accurate>({3, 0, 2, 2}), 1));
  // Index 0 appears twice on purpose. If the entries ran in another order, entry 0 could win and
  // leave 2 * 15 = 30 there instead of 6.
  for (const int i : {0, 1, 2, 0}) tos.pushBackItem(doublesPoint(slots.value(i), 1));
  std::unique_ptr<Connection> c(ConnectionFactory::createConsolidatedConnections(froms, tos, *scaleBy(2.0), group));
  ASSERT_NE(c, nullptr);
  c->doTransfer();
  EXPECT_DOUBLE_EQ(slots.get(0), 2.0 * 3.0);   // field 0b11 at offset 2 of 0x000F, of 3 steps over 3
  EXPECT_DOUBLE_EQ(slots.get(1), 2.0 * 1.0);   // 2 bits of 0x000F: 3 of 3 over 1
  EXPECT_DOUBLE_EQ(slots.get(2), 2.0 * 30.0);  // 0xF at offset 4 over 30
  EXPECT_TRUE(slots.untouched(3));
}

// Parameters of 4 bits over 0 to 15 make a step of 1, and word i holds i, so each double that is
// written must equal its own index.
TEST_F(UnquantizingConnections, ConsolidatedRunsCountsEmptyListsAndNoMemory) {
  Slots slots(16, 16);
  for (int i = 0; i < 16; ++i) slots.setWord(i, static_cast<U16>(i));
  const SharedPtr<DataPoint::ExtraData> extra = extraDataOf<BQ::Unsigned::Fast>({15, 0, 4, 0});
  ConnectionFactory::CreatorBase* const runs = creatorOf(typeOf<LargeArray<Quantized::UnsignedFast>>(), typeOf<LargeArray<F64>>(),
                                                         Modifiers::None::getClassDescriptor());
  ASSERT_NE(runs, nullptr);
  List<ConnectionPoint> froms;
  List<ConnectionPoint> tos;
  // 10 words into 4 doubles moves 4; 0 words move nothing; 3 into 3.
  froms.pushBackItem(runPoint(slots.word(0), typeOf<Quantized::UnsignedFast>(), extra, 10));
  tos.pushBackItem(runPoint(slots.value(0), typeOf<F64>(), {}, 4));
  froms.pushBackItem(runPoint(slots.word(5), typeOf<Quantized::UnsignedFast>(), extra, 0));
  tos.pushBackItem(runPoint(slots.value(5), typeOf<F64>(), {}, 0));
  froms.pushBackItem(runPoint(slots.word(8), typeOf<Quantized::UnsignedFast>(), extra, 3));
  tos.pushBackItem(runPoint(slots.value(8), typeOf<F64>(), {}, 3));
  // Must be alive before the connection is made: the message about the shortened run is logged at
  // creation, not at the step.
  const VornTest::LogCapture capture;
  std::unique_ptr<Connection> c(runs->createConsolidatedConnections(froms, tos, *noModifier(), group));
  ASSERT_NE(c, nullptr);
  // Exactly one message: only the entry with 10 words and 4 doubles has unequal counts. The
  // entries of 0 and 3 elements match and must not log this text.
  EXPECT_EQ(capture.count("moves 4 elements"), 1u);
  c->doTransfer();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(slots.get(i), static_cast<double>(i));
  // Doubles 4 to 7 prove two things: the first entry stopped at 4 elements, and the empty entry
  // aimed at double 5 wrote nothing.
  for (int i = 4; i < 8; ++i) EXPECT_TRUE(slots.untouched(i)) << i;
  for (int i = 8; i < 11; ++i) EXPECT_EQ(slots.get(i), static_cast<double>(i));
  EXPECT_TRUE(slots.untouched(11));

  // Empty lists are not an error: the creator returns a connection whose step does nothing, so
  // callers get no null to handle in this case.
  const List<ConnectionPoint> empty;
  std::unique_ptr<Connection> nothing(runs->createConsolidatedConnections(empty, empty, *noModifier(), group));
  ASSERT_NE(nothing, nullptr);
  nothing->doTransfer();

  expectNullWithoutMemory(runs, froms, tos, 2, group);
}

// ---- refusals ----

TEST_F(UnquantizingConnections, EndsWithoutValidQuantizerDataAreRefused) {
  U16 word = 0;
  U8 bits = 0;
  double value = 0;
  const std::vector<Refusal> cases = refusalsOf<BQ::Unsigned::Accurate>(
      bits, {1, 0, 8, 0},
      {"another policy's extra data", extraDataOf<BQ::Signed::Fast>({1, -1, 8, 0}),
       "TypedQuantizedValueExtraData<BinaryQuantizer::Signed::Fast,I16> where"},
      {"maximum below minimum", extraDataOf<BQ::Unsigned::Accurate>({-1, 0, 8, 0}), "outside the quantizer's limits"});
  for (const Refusal& refused : cases) {
    SCOPED_TRACE(refused.what);
    const ConnectionPoint from = wordsPoint<Quantized::UnsignedAccurate>(&word, refused.extra, 1);
    const ConnectionPoint to = doublesPoint(&value, 1);
    // Differs from the refused source only in its extra data, with the same word and destination,
    // so a refusal can be laid to the extra data alone.
    const ConnectionPoint good = wordsPoint<Quantized::UnsignedAccurate>(&word, extraDataOf<BQ::Unsigned::Accurate>({1, 0, 8, 0}), 1);
    expectRefused(from, to, good, to, "TypedQuantizedValue<BinaryQuantizer::Unsigned::Accurate,U16>", refused.logged, group);
  }
}

// ---- rebuilt ends ----

TEST_F(UnquantizingConnections, RebuiltScalarEndsModifiersAndRecords) {
  U16 word = 0x0123;
  double value = 0;
  const Parameters p{10, -10, 12, 4};
  std::unique_ptr<Connection> c(ConnectionFactory::createConnection(
      wordsPoint<Quantized::UnsignedFast>(&word, extraDataOf<BQ::Unsigned::Fast>(p), 1), doublesPoint(&value, 1), *scaleBy(2.5), group));
  ASSERT_NE(c, nullptr);
  const ConnectionPoint from = c->rebuildDataPointFrom();
  expectRebuiltWord<BQ::Unsigned::Fast>(from, &word, p);
  // Separate objects, so a caller that changes one rebuilt point's extra data does not alter what
  // another caller holds.
  EXPECT_NE(c->rebuildDataPointFrom().instanceExtraData.get(), from.instanceExtraData.get()) << "new extra data each time";
  expectRebuiltDouble(c->rebuildDataPointTo(), &value);

  const SharedPtr<Modifiers::Modifier> m1 = c->rebuildModifier();
  const SharedPtr<Modifiers::Modifier> m2 = c->rebuildModifier();
  ASSERT_NE(m1, nullptr);
  EXPECT_NE(m1.get(), m2.get());
  EXPECT_EQ(m1->getDescriptor(), Modifiers::Scale::getClassDescriptor());
  // Equal keys show that the factor 2.5 survived, not just the modifier's type.
  EXPECT_EQ(m1->getUniqueKey(), scaleBy(2.5)->getUniqueKey());
  std::unique_ptr<Connection> none(ConnectionFactory::createConnection(
      wordsPoint<Quantized::UnsignedFast>(&word, extraDataOf<BQ::Unsigned::Fast>(p), 1), doublesPoint(&value, 1), *noModifier(), group));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->rebuildModifier()->getDescriptor(), Modifiers::None::getClassDescriptor());
  EXPECT_EQ(none->rebuildModifier()->getUniqueKey(), 0u);

  // The record retrieved from the rebuilt point is the stored one, for every policy.
  VornNumeric::forEachType<VornNumeric::QuantizerPolicies>([this]<class Q>() {
    SCOPED_TRACE(policyName<Q>());
    const Parameters q = usualParameters<Q>();
    NaturalWord<Q> w = 0;
    double v = 0;
    std::unique_ptr<Connection> made(ConnectionFactory::createConnection(
        wordsPoint<Quantized::NaturalValue<Q>>(&w, extraDataOf<Q>(q), 1), doublesPoint(&v, 1), *noModifier(), group));
    ASSERT_NE(made, nullptr);
    typedef TypedConnectionPoint<Quantized::NaturalValue<Q>, Modifiers::None> Policy;
    // Zeroed first, so that the records' padding compares equal.
    typename Policy::ExtraData again;
    // The whole object is cleared through a void pointer before the record is filled in, because
    // the comparison below works on raw bytes.
    std::memset(static_cast<void*>(&again), 0, sizeof again);
    Policy::retreiveExtraDataFromQueryResult(made->rebuildDataPointFrom(), again);
    typename Policy::ExtraData stored;
    std::memset(static_cast<void*>(&stored), 0, sizeof stored);
    Policy::retreiveExtraDataFromQueryResult(wordsPoint<Quantized::NaturalValue<Q>>(&w, extraDataOf<Q>(q), 1), stored);
    // Compares the derived quantizer constants bit for bit; the source parameters are then checked
    // field by field.
    EXPECT_EQ(std::memcmp(&again.quantizer, &stored.quantizer, sizeof stored.quantizer), 0);
    EXPECT_EQ(again.nbBits, q.nbBits);
    EXPECT_EQ(again.maximum, q.maximum);
    EXPECT_EQ(again.minimum, q.minimum);
    EXPECT_EQ(again.bitsOffset, q.bitsOffset);
    // The same point passes for Scale.
    EXPECT_TRUE((TypedConnectionPoint<Quantized::NaturalValue<Q>, Modifiers::Scale>::acceptsPoint(made->rebuildDataPointFrom())));
  });
}

// The shape of a rebuilt end follows the element count, not the creator that made the connection.
TEST_F(UnquantizingConnections, RebuiltVectorRunAndConsolidatedEnds) {
  std::vector<U16> words(12, 0);
  std::vector<double> values(12, 0);
  const SharedPtr<DataPoint::ExtraData> extra = extraDataOf<BQ::Signed::FastSaturated>({1, -1, 10, 0});
  std::unique_ptr<Connection> vector(ConnectionFactory::createConnection(
      wordsPoint<Quantized::SignedFastSaturated>(words.data(), extra, 3), doublesPoint(values.data(), 3), *noModifier(), group));
  ASSERT_NE(vector, nullptr);
  const ConnectionPoint from = vector->rebuildDataPointFrom();
  EXPECT_EQ(from.instance.descriptor, (typeOf<Vector<Quantized::SignedFastSaturated, 3>>()));
  EXPECT_EQ(from.itemDescriptor, typeOf<Quantized::SignedFastSaturated>());
  // A vector of three counts as one data point, since its type already carries the three elements.
  EXPECT_EQ(from.numDataPoint, 1);
  EXPECT_NE(from.instanceExtraData.get(), nullptr);
  EXPECT_EQ(vector->rebuildDataPointTo().instance.descriptor, (typeOf<Vector<F64, 3>>()));

  ConnectionFactory::CreatorBase* const runs =
      creatorOf(typeOf<LargeArray<Quantized::SignedFastSaturated>>(), typeOf<LargeArray<F64>>(), Modifiers::Scale::getClassDescriptor());
  ASSERT_NE(runs, nullptr);
  // Expected ends for run connections. 10 elements stay a run with count 10, 3 become one vector,
  // 1 becomes one scalar, and 0 keeps the scalar type with count 0.
  const struct {
    int count;
    const Descriptor* from;
    const Descriptor* to;
    int rebuiltCount;
  } rows[] = {{10, typeOf<LargeArray<Quantized::SignedFastSaturated>>(), typeOf<LargeArray<F64>>(), 10},
              {3, typeOf<Vector<Quantized::SignedFastSaturated, 3>>(), typeOf<Vector<F64, 3>>(), 1},
              {1, typeOf<Quantized::SignedFastSaturated>(), typeOf<F64>(), 1},
              {0, typeOf<Quantized::SignedFastSaturated>(), typeOf<F64>(), 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.count);
    ConnectionPoint f;
    // The points carry the scalar type and a bare count, and go straight to the run creator, so
    // the narrowing to a vector or scalar must come from the rebuild.
    f.instance = Instance(words.data(), typeOf<Quantized::SignedFastSaturated>());
    f.instanceExtraData = extra;
    f.numDataPoint = row.count;
    ConnectionPoint t;
    t.instance = Instance(values.data(), typeOf<F64>());
    t.numDataPoint = row.count;
    std::unique_ptr<Connection> c(runs->createConnection(f, t, *scaleBy(2.0), group));
    ASSERT_NE(c, nullptr);
    const ConnectionPoint rf = c->rebuildDataPointFrom();
    const ConnectionPoint rt = c->rebuildDataPointTo();
    EXPECT_EQ(rf.instance.descriptor, row.from);
    EXPECT_EQ(rt.instance.descriptor, row.to);
    EXPECT_EQ(rf.numDataPoint, row.rebuiltCount);
    EXPECT_EQ(rt.numDataPoint, row.rebuiltCount);
    EXPECT_EQ(rf.itemDescriptor, typeOf<Quantized::SignedFastSaturated>());
    EXPECT_EQ(rf.instance.instance, words.data());
  }

  List<ConnectionPoint> froms;
  List<ConnectionPoint> tos;
  froms.pushBackItem(wordsPoint<Quantized::SignedFastSaturated>(words.data(), extra, 1));
  tos.pushBackItem(doublesPoint(values.data(), 1));
  std::unique_ptr<Connection> merged(ConnectionFactory::createConsolidatedConnections(froms, tos, *scaleBy(0.5), group));
  ASSERT_NE(merged, nullptr);
  // A consolidated connection has no single source or destination to give back, even with one
  // entry, so both ends are empty. The modifier is common to all entries and can still be rebuilt.
  EXPECT_FALSE(merged->rebuildDataPointFrom().hasData());
  EXPECT_EQ(merged->rebuildDataPointFrom().instance.descriptor, nullptr);
  EXPECT_EQ(merged->rebuildDataPointTo().numDataPoint, 0);
  EXPECT_EQ(merged->rebuildModifier()->getUniqueKey(), scaleBy(0.5)->getUniqueKey());
}

// ---- crossed keys ----

TEST_F(UnquantizingConnections, CrossedKeysReadTheNaturalWordAndRebuildTheNaturalType) {
  VornNumeric::forEachType<VornNumeric::QuantizerPolicies>([this]<class Q>() {
    SCOPED_TRACE(policyName<Q>());
    typedef Quantized::CrossedValue<Q> Crossed;
    for (const bool vector : {false, true}) {
      ASSERT_NE(creatorOf(vector ? typeOf<Vector<Crossed, 2>>() : typeOf<Crossed>(), vector ? typeOf<Vector<F64, 2>>() : typeOf<F64>(),
                          Modifiers::Scale::getClassDescriptor()),
                nullptr);
    }
    const Parameters p = usualParameters<Q>();
    // Both words have the top bit set, which is where a signed and an unsigned reading differ:
    // 0xFFFF is -1 or 65535.
    U16 words[2] = {0xFFFF, 0x8001};
    double values[2] = {0, 0};
    std::unique_ptr<Connection> c(ConnectionFactory::createConnection(wordsPoint<Crossed>(words, extraDataOf<Q>(p), 2),
                                                                      doublesPoint(values, 2), *noModifier(), group));
    ASSERT_NE(c, nullptr);
    c->doTransfer();
    EXPECT_EQ(values[0], unquantized<Q>(p, 0xFFFF));
    EXPECT_EQ(values[1], unquantized<Q>(p, 0x8001));
    // The crossed type is not kept: a point rebuilt from this connection names the natural word
    // type and would be looked up under the natural key.
    EXPECT_EQ(c->rebuildDataPointFrom().instance.descriptor, (typeOf<Vector<Quantized::NaturalValue<Q>, 2>>()));
  });
  // Signed Fast over an unsigned word reads all bits set as -1.
  U16 word = 0xFFFF;
  double value = 0;
  std::unique_ptr<Connection> c(ConnectionFactory::createConnection(
      wordsPoint<TypedQuantizedValue<BQ::Signed::Fast, U16>>(&word, extraDataOf<BQ::Signed::Fast>({127, -128, 8, 0}), 1),
      doublesPoint(&value, 1), *noModifier(), group));
  ASSERT_NE(c, nullptr);
  c->doTransfer();
  EXPECT_EQ(value, -1.0);
  EXPECT_EQ(c->rebuildDataPointFrom().instance.descriptor, typeOf<Quantized::SignedFast>());
}

// Counts the keys that must exist and probes some that must not, so both a lost registration and
// an overly broad one show up.
TEST_F(UnquantizingConnections, TheRegistrationEntersNaturalAndCrossedKeysOnly) {
  int keys = 0;
  VornNumeric::forEachType<VornNumeric::QuantizerPolicies>([&]<class Q>() {
    for (const Descriptor* m : {Modifiers::None::getClassDescriptor(), Modifiers::Scale::getClassDescriptor()}) {
      // Each comparison adds 1 when a creator is found. The four lines take the scalar with both
      // word types, the natural vector of four and the crossed run.
      keys += creatorOf(typeOf<Quantized::NaturalValue<Q>>(), typeOf<F64>(), m) != nullptr;
      keys += creatorOf(typeOf<Quantized::CrossedValue<Q>>(), typeOf<F64>(), m) != nullptr;
      keys += creatorOf(typeOf<Vector<Quantized::NaturalValue<Q>, 4>>(), typeOf<Vector<F64, 4>>(), m) != nullptr;
      keys += creatorOf(typeOf<LargeArray<Quantized::CrossedValue<Q>>>(), typeOf<LargeArray<F64>>(), m) != nullptr;
    }
    // Neighbouring keys that must stay empty: the Copy modifier, a destination of F32, and a
    // vector of three into a vector of two.
    EXPECT_EQ(creatorOf(typeOf<Quantized::NaturalValue<Q>>(), typeOf<F64>(), Modifiers::Copy::getClassDescriptor()), nullptr);
    EXPECT_EQ(creatorOf(typeOf<Quantized::NaturalValue<Q>>(), typeOf<F32>(), Modifiers::None::getClassDescriptor()), nullptr);
    EXPECT_EQ(creatorOf(typeOf<Vector<Quantized::NaturalValue<Q>, 3>>(), typeOf<Vector<F64, 2>>(), Modifiers::None::getClassDescriptor()),
              nullptr);
  });
  // 6 policies, 2 modifiers and 4 probed shapes: 48 keys.
  EXPECT_EQ(keys, 6 * 2 * 4);
  ConnectionFactory::CreatorBase* const natural =
      creatorOf(typeOf<Quantized::UnsignedFast>(), typeOf<F64>(), Modifiers::None::getClassDescriptor());
  ConnectionFactory::CreatorBase* const crossed =
      creatorOf(typeOf<TypedQuantizedValue<BQ::Unsigned::Fast, I16>>(), typeOf<F64>(), Modifiers::None::getClassDescriptor());
  ASSERT_NE(natural, nullptr);
  ASSERT_NE(crossed, nullptr);
  EXPECT_NE(natural, crossed);
  // Two creator objects of one class: the crossed key has its own entry but runs the same code as
  // the natural one.
  EXPECT_EQ(typeid(*natural), typeid(*crossed));
  ConnectionFactory::registerAllDataTypes();
  // The same pointer after a second registration: the entry was neither replaced nor made anew, so
  // a creator fetched earlier stays the registered one.
  EXPECT_EQ(creatorOf(typeOf<Quantized::UnsignedFast>(), typeOf<F64>(), Modifiers::None::getClassDescriptor()), natural);
}

// ---- extra data from its text ----

TEST_F(UnquantizingConnections, ExtraDataReadFromItsJsonTextConvertsAsGetDataPointsDoes) {
  VornNumeric::forEachType<VornNumeric::QuantizerPolicies>([this]<class Q>() {
    SCOPED_TRACE(policyName<Q>());
    const Parameters p = usualParameters<Q>();
    const SharedPtr<DataPoint::ExtraData> made = extraDataOf<Q>(p);
    const Descriptor* d = TypedQuantizedValueExtraData<Q>::getClassDescriptor();
    String json;
    ASSERT_EQ(d->get(Instance(made.get(), d), Instance(&json, typeOf<String>())), STATUS_SUCCESS);
    // Starts from default-constructed extra data, so whatever the conversion needs has to come
    // from the text.
    SharedPtr<DataPoint::ExtraData> decoded(new TypedQuantizedValueExtraData<Q>());
    ASSERT_EQ(d->set(Instance(decoded.get(), d), Instance(&json, typeOf<String>())), STATUS_SUCCESS);
    std::vector<U16> words(65536);
    for (int i = 0; i < 65536; ++i) words[static_cast<size_t>(i)] = static_cast<U16>(i);
    std::vector<double> fromMade(65536, 0.0);
    // Filled with 1.0 where the other buffer holds 0.0: if neither connection wrote an element,
    // the two would still differ and the comparison would fail.
    std::vector<double> fromText(65536, 1.0);
    std::unique_ptr<Connection> a(ConnectionFactory::createConnection(
        wordsPoint<Quantized::NaturalValue<Q>>(words.data(), made, 65536), doublesPoint(fromMade.data(), 65536), *noModifier(), group));
    std::unique_ptr<Connection> b(ConnectionFactory::createConnection(
        wordsPoint<Quantized::NaturalValue<Q>>(words.data(), decoded, 65536), doublesPoint(fromText.data(), 65536), *noModifier(), group));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    a->doTransfer();
    b->doTransfer();
    EXPECT_EQ(std::memcmp(fromMade.data(), fromText.data(), fromMade.size() * sizeof(double)), 0);
  });
}

// ---- the optimizer ----

TEST_F(UnquantizingConnections, TheOptimizerMergesConnectionsOfOnePairWhateverTheirBitFields) {
  U16 words[3] = {0x0AB0, 0x0AB0, 0x0AB0};
  double single[3] = {0, 0, 0};
  double merged[3] = {0, 0, 0};
  const Parameters fields[3] = {{15, 0, 4, 4}, {255, 0, 8, 4}, {3, 0, 2, 8}};
  List<Connection*> list;
  for (int i = 0; i < 3; ++i) {
    const SharedPtr<DataPoint::ExtraData> extra = extraDataOf<BQ::Unsigned::Accurate>(fields[i]);
    // The unmerged reference: the same word, field and modifier, written to a separate array, so
    // that merged results can be compared with single ones.
    std::unique_ptr<Connection> alone(ConnectionFactory::createConnection(wordsPoint<Quantized::UnsignedAccurate>(&words[i], extra, 1),
                                                                          doublesPoint(&single[i], 1), *scaleBy(2.0), group));
    ASSERT_NE(alone, nullptr);
    alone->doTransfer();
    // A raw pointer, unlike the reference above, because the optimizer works on the list and may
    // replace its members.
    Connection* const member = ConnectionFactory::createConnection(wordsPoint<Quantized::UnsignedAccurate>(&words[i], extra, 1),
                                                                   doublesPoint(&merged[i], 1), *scaleBy(2.0), group);
    ASSERT_NE(member, nullptr);
    // Takes a reference on behalf of the list before the optimizer sees the member.
    member->increment();
    list.pushBackItem(member);
  }
  ConnectionsOptimizer::optimize(list);
  ASSERT_EQ(list.getCount(), 1);
  // Three connections became one, and its empty source end marks it as the consolidated form.
  EXPECT_FALSE(list[0]->rebuildDataPointFrom().hasData());
  list[0]->doTransfer();
  // From 0x0AB0, 4 bits at offset 4 give 0xB = 11, 8 bits at 4 give 0xAB = 171 and 2 bits at 8
  // give 0xA & 3 = 2. Each step is 1, and Scale doubles the result.
  EXPECT_EQ(single[0], 2.0 * 11.0);
  EXPECT_EQ(single[1], 2.0 * 171.0);
  EXPECT_EQ(single[2], 2.0 * 2.0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(merged[i], single[i]) << i;
  // The list holds raw pointers and does not delete the merged connection, so the test does.
  delete list[0];
}

}  // namespace
