// Quantizer arithmetic: one table per policy of the cases that pin it down (truncation, wrap,
// saturation, halves, sign extension, fields at the top of the word, inputs past 2^31, NaN), and
// a property test over random configurations within the limits against a reference written
// here from the formulas, in exact integer arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "numeric/QuantizedValue.h"

namespace {

namespace BQ = BinaryQuantizer;

// Checks quantize and unquantize against hand-worked words, then against a second implementation
// over random configurations. Each path goes from a Config through built to a record. The table
// tests compare the record's results with literals, while the random test makes a Reference from
// the same Config and asks the policy's Model for the expected result. The models read their
// scales from the record under test, so checkScales has to confirm those scales first.
template <class Q>
using Record = typename Q::template Quantizer<NaturalWord<Q>>;

// The parameters are in the order of Config's members, with the maximum before the minimum. The
// record is not zeroed first, so its content is whatever buildData and its own constructor set.
template <class Q>
Record<Q> built(Natural nbBits, F64 maximum, F64 minimum, Natural bitsOffset) {
  Record<Q> record;
  record.buildData(nbBits, maximum, minimum, bitsOffset);
  return record;
}

// Holds any combination, valid or not; the tests of the limits rely on that. In a braced row the
// second number is the maximum, so {8, 255.0, 0.0, 0} runs from 0 to 255.
struct Config {
  Natural nbBits;
  F64 maximum, minimum;
  Natural bitsOffset;
};

struct QuantizeRow {
  Config config;
  // The content of the word before the call. It matters because the Accurate policies keep the
  // bits outside their field, while the others overwrite the whole word.
  U16 before;
  F64 input;
  U16 after;
};

struct UnquantizeRow {
  Config config;
  U16 word;
  F64 value;
};

template <class Q>
void checkQuantize(const QuantizeRow& row) {
  const Record<Q> record = built<Q>(row.config.nbBits, row.config.maximum, row.config.minimum, row.config.bitsOffset);
  // Signed policies work on I16. The casts here and in the comparison keep the 16 bits, so 0xFFFF
  // goes in as -1 and the tables can be written in unsigned hex for every policy.
  auto word = static_cast<typename Record<Q>::BinaryType>(row.before);
  record.quantize(row.input, word);
  EXPECT_EQ(static_cast<U16>(word), row.after) << row.input << " from 0x" << std::hex << row.before;
}

template <class Q>
void checkUnquantize(const UnquantizeRow& row) {
  const Record<Q> record = built<Q>(row.config.nbBits, row.config.maximum, row.config.minimum, row.config.bitsOffset);
  // No row expects this value, so an unquantize that writes nothing fails.
  double value = -12345.0;
  record.unquantize(static_cast<typename Record<Q>::BinaryType>(row.word), value);
  // Allows a few units in the last place, because multiplying by a rounded inverse need not give
  // the literal exactly.
  EXPECT_DOUBLE_EQ(value, row.value) << "0x" << std::hex << row.word;
}

const double kNaN = std::nan("");

TEST(QuantizerArithmetic, UnsignedFastTruncatesAndWraps) {
  // The scale is 255 / 255 = 1, so an input reads directly as a step number.
  const Config byte{8, 255.0, 0.0, 0};
  // Only the low bits of the truncated number are kept: 256 becomes 0 and -1.5 becomes -1, so
  // 0xFF. 2147483653 is 2^31 + 5 and gives 5. With the range -10 to 10 the scale is 12.75, so an
  // input of 0 lands on 127.5 and truncates to 0x7F.
  for (const QuantizeRow& row : {
           QuantizeRow{byte, 0xFFFF, 7.9, 0x0007},        QuantizeRow{byte, 0xFFFF, 255.0, 0x00FF},
           QuantizeRow{byte, 0xFFFF, 256.0, 0x0000},      QuantizeRow{byte, 0xFFFF, -0.5, 0x0000},
           QuantizeRow{byte, 0xFFFF, -1.5, 0x00FF},       QuantizeRow{byte, 0xFFFF, kNaN, 0x0000},
           QuantizeRow{byte, 0, 2147483653.0, 0x0005},    QuantizeRow{byte, 0, 5e9, 0x0000},
           QuantizeRow{{8, 10.0, -10.0, 0}, 0, 0.0, 0x007F}, QuantizeRow{{1, 1.0, 0.0, 0}, 0, 0.99, 0},
           QuantizeRow{{1, 1.0, 0.0, 0}, 0, 1.0, 1},      QuantizeRow{{1, 1.0, 0.0, 0}, 0, 2.0, 0},
           QuantizeRow{{16, 65535.0, 0.0, 0}, 0, 65535.0, 0xFFFF}, QuantizeRow{{16, 65535.0, 0.0, 0}, 0, 65536.0, 0},
       }) {
    checkQuantize<BQ::Unsigned::Fast>(row);
  }
  // unquantize reads the whole word and not just the 8-bit field: 0x0107 is 263, beyond the
  // configured maximum.
  for (const UnquantizeRow& row : {UnquantizeRow{byte, 0x0107, 263.0}, UnquantizeRow{byte, 0x00FF, 255.0}}) {
    checkUnquantize<BQ::Unsigned::Fast>(row);
  }
  double value = 0;
  built<BQ::Unsigned::Fast>(8, 10.0, -10.0, 0).unquantize(U16(0x007F), value);
  // The input 0 does not come back as 0: 127 * 20 / 255 - 10 is about -0.0392, since truncation
  // lost half a step.
  EXPECT_NEAR(value, -0.0392, 1e-4);
}

TEST(QuantizerArithmetic, UnsignedFastSaturatedStopsAtTheEnds) {
  const Config byte{8, 255.0, 0.0, 0};
  // Saturation only affects inputs beyond the limits; inside them the value is still truncated, so
  // 254.9 gives 0xFE. NaN is neither above nor below a limit and ends as 0. At 16 bits, 0.5 *
  // 65535 is 32767.5, which gives 0x7FFF.
  for (const QuantizeRow& row : {
           QuantizeRow{byte, 0xFFFF, 300.0, 0x00FF}, QuantizeRow{byte, 0xFFFF, -5.0, 0x0000},
           QuantizeRow{byte, 0xFFFF, 255.0, 0x00FF}, QuantizeRow{byte, 0xFFFF, 254.9, 0x00FE},
           QuantizeRow{byte, 0xFFFF, 1e10, 0x00FF},  QuantizeRow{byte, 0xFFFF, kNaN, 0x0000},
           QuantizeRow{{16, 1.0, 0.0, 0}, 0, 1.0, 0xFFFF}, QuantizeRow{{16, 1.0, 0.0, 0}, 0, 0.5, 0x7FFF},
       }) {
    checkQuantize<BQ::Unsigned::FastSaturated>(row);
  }
  // Reading does not saturate: 0x0180 is 384, although the maximum is 255.
  checkUnquantize<BQ::Unsigned::FastSaturated>({byte, 0x0180, 384.0});
}

TEST(QuantizerArithmetic, UnsignedAccurateRoundsAndKeepsTheOtherBits) {
  // Four bits at offset 4 are the third hex digit of the word, and the scale is 1, so each row
  // changes just that digit.
  const Config nibble{4, 15.0, 0.0, 4};
  // Adding 0.5 before truncation rounds halves up: 7.5 becomes 8 and turns 0xABCD into 0xAB8D,
  // while 7.4 stays 7. In the one-bit row 0.5 rounds to 1 and sets bit 15.
  for (const QuantizeRow& row : {
           QuantizeRow{nibble, 0xABCD, 7.6, 0xAB8D}, QuantizeRow{nibble, 0xABCD, 7.5, 0xAB8D},
           QuantizeRow{nibble, 0xABCD, 7.4, 0xAB7D}, QuantizeRow{nibble, 0xABCD, 20.0, 0xABFD},
           QuantizeRow{nibble, 0xABCD, -3.0, 0xAB0D}, QuantizeRow{nibble, 0xABCD, kNaN, 0xAB0D},
           QuantizeRow{nibble, 0xABCD, 5e9, 0xABFD},
           // A field that ends at bit 15.
           QuantizeRow{{4, 15.0, 0.0, 12}, 0x0ABC, 9.0, 0x9ABC},
           QuantizeRow{{16, 65535.0, 0.0, 0}, 0x1234, 0.5, 0x0001},
           QuantizeRow{{1, 1.0, 0.0, 15}, 0x7FFF, 0.5, 0xFFFF},
       }) {
    checkQuantize<BQ::Unsigned::Accurate>(row);
  }
  // Here the field is cut out before scaling: 0xAB8D gives 8, and the neighbouring digits play no
  // part.
  for (const UnquantizeRow& row : {UnquantizeRow{nibble, 0xAB8D, 8.0}, UnquantizeRow{{4, 15.0, 0.0, 12}, 0x9ABC, 9.0},
                                   UnquantizeRow{{16, 65535.0, 0.0, 0}, 0xFFFF, 65535.0}}) {
    checkUnquantize<BQ::Unsigned::Accurate>(row);
  }
}

TEST(QuantizerArithmetic, SignedFastScalesByTheMinimumAndExtendsTheSign) {
  // The maximum is 0 because this policy's scale ignores it: 32768 / 10 = 3276.8 follows from the
  // minimum alone.
  const Config word{16, 0.0, -10.0, 0};
  const Config byte{8, 0.0, -1.0, 0};
  // 5 * 3276.8 is 16384, or 0x4000. The input 10 gives 32768, whose 16 bits are the same 0x8000
  // that -10 produces, since nothing saturates. In the 8-bit rows -0.5 * 128 is -64, stored as
  // 0x00C0 with the bits above the field cleared.
  for (const QuantizeRow& row : {
           QuantizeRow{word, 0, 5.0, 0x4000},      QuantizeRow{word, 0, -2.5, 0xE000},
           QuantizeRow{word, 0, -10.0, 0x8000},    QuantizeRow{word, 0, 10.0, 0x8000},
           QuantizeRow{byte, 0xFFFF, -0.5, 0x00C0}, QuantizeRow{byte, 0xFFFF, 0.5, 0x0040},
           QuantizeRow{byte, 0xFFFF, kNaN, 0x0000}, QuantizeRow{{1, 0.0, -1.0, 0}, 0, -1.0, 0x0001},
           QuantizeRow{{1, 0.0, -1.0, 0}, 0, 0.5, 0x0000},
           // Past 2^31 the truncation gives -2^31, whose low bits are 0.
           QuantizeRow{{16, 0.0, -1.0, 0}, 0x1234, 70000.0, 0x0000},
       }) {
    checkQuantize<BQ::Signed::Fast>(row);
  }
  // 0x00C0 has its sign bit, bit 7, set and extends to -64, hence -0.5. In 0x0140 bit 7 is clear,
  // so the whole word counts: 320 / 128 is 2.5.
  for (const UnquantizeRow& row : {
           UnquantizeRow{word, 0x4000, 5.0}, UnquantizeRow{word, 0x8000, -10.0}, UnquantizeRow{byte, 0x00C0, -0.5},
           UnquantizeRow{byte, 0x0040, 0.5}, UnquantizeRow{{1, 0.0, -1.0, 0}, 0x0001, -1.0},
           // A clear sign bit leaves the word as it is, bits above the field included.
           UnquantizeRow{byte, 0x0140, 2.5},
       }) {
    checkUnquantize<BQ::Signed::Fast>(row);
  }
}

TEST(QuantizerArithmetic, SignedFastSaturatedStopsAtTheLargestValueTheFieldHolds) {
  const Record<BQ::Signed::FastSaturated> record = built<BQ::Signed::FastSaturated>(16, 3.0, -10.0, 0);
  // The limit is 32767 / 3276.8 and not the 3.0 passed in: the scale follows from the minimum, and
  // the field reaches that far on the positive side.
  EXPECT_EQ(record.max, 9.99969482421875);
  const Record<BQ::Signed::FastSaturated> byte = built<BQ::Signed::FastSaturated>(8, 5.0, -1.0, 0);
  EXPECT_EQ(byte.maxBits, 127);
  EXPECT_EQ(byte.minBits, 128);
  EXPECT_EQ(byte.max, 0.9921875);
  // 3.5 lies above the configured 3.0 and is still converted: 11468.8 truncates to 0x2CCC. 9.9999
  // is above record.max and stops at 0x7FFF.
  for (const QuantizeRow& row : {
           QuantizeRow{{16, 3.0, -10.0, 0}, 0, 3.5, 0x2CCC},   QuantizeRow{{16, 3.0, -10.0, 0}, 0, 9.9999, 0x7FFF},
           QuantizeRow{{16, 3.0, -10.0, 0}, 0, -11.0, 0x8000}, QuantizeRow{{8, 5.0, -1.0, 0}, 0xFFFF, -2.0, 0x0080},
           QuantizeRow{{8, 5.0, -1.0, 0}, 0xFFFF, kNaN, 0x0000}, QuantizeRow{{8, 5.0, -1.0, 0}, 0, 1e12, 0x007F},
       }) {
    checkQuantize<BQ::Signed::FastSaturated>(row);
  }
  checkUnquantize<BQ::Signed::FastSaturated>({{8, 5.0, -1.0, 0}, 0x0080, -1.0});
}

TEST(QuantizerArithmetic, SignedAccurateScalesEachSideAndRoundsAwayFromZero) {
  const Config byte{8, 0.5, -1.0, 0};
  const Record<BQ::Signed::Accurate> record = built<BQ::Signed::Accurate>(8, 0.5, -1.0, 0);
  // Each side has its own scale: 127 / 0.5 = 254 above zero and 128 / 1 = 128 below, so both ends
  // of an uneven range reach the ends of the field.
  EXPECT_EQ(record.rangeKPos, 254.0);
  EXPECT_EQ(record.rangeKNeg, 128.0);
  // The mask covers the bits above the 8-bit field, for extending the sign. A 16-bit field has
  // none above it, which gives the 0 checked next.
  EXPECT_EQ(static_cast<U16>(record.negMask), 0xFF00);
  EXPECT_EQ(built<BQ::Signed::Accurate>(16, 1.0, -1.0, 0).negMask, 0);
  // Both scales are 1 here, so the rounding is plain to see: 32.5 becomes 33 and -32.5 becomes
  // -33, or 0xDF.
  const Config unit{8, 127.0, -128.0, 0};
  // -0.25 * 128 is -32, or 0xE0, and 0.25 * 254 is 63.5, which rounds to 64. At offset 4 the same
  // 0xE0 turns 0xF00F into 0xFE0F, and the outer digits stay. NaN writes a zero field but still
  // keeps the other bits, hence 0xFF00.
  for (const QuantizeRow& row : {
           QuantizeRow{byte, 0, 0.0, 0x0000},    QuantizeRow{byte, 0, 0.5, 0x007F},   QuantizeRow{byte, 0, -1.0, 0x0080},
           QuantizeRow{byte, 0, -0.25, 0x00E0},  QuantizeRow{byte, 0, 0.25, 0x0040},  QuantizeRow{byte, 0, 2.0, 0x007F},
           QuantizeRow{byte, 0, -3.0, 0x0080},   QuantizeRow{byte, 0xFF00, kNaN, 0xFF00},
           QuantizeRow{{8, 0.5, -1.0, 4}, 0xF00F, -0.25, 0xFE0F},
           QuantizeRow{unit, 0, 32.5, 33},       QuantizeRow{unit, 0, -32.5, 0x00DF}, QuantizeRow{unit, 0, 32.4, 32},
           QuantizeRow{unit, 0, -32.4, 0x00E0},
           // A field that ends at bit 15.
           QuantizeRow{{8, 127.0, -128.0, 8}, 0x00FF, -1.0, 0xFFFF}, QuantizeRow{{8, 127.0, -128.0, 8}, 0x00FF, 5.0, 0x05FF},
           QuantizeRow{{16, 1.0, -1.0, 0}, 0, -1.0, 0x8000},
       }) {
    checkQuantize<BQ::Signed::Accurate>(row);
  }
  // 0.25 was stored as 64 and comes back as 64 / 254, about 0.252: the round trip is only as exact
  // as one step.
  for (const UnquantizeRow& row : {
           UnquantizeRow{byte, 0x007F, 0.5}, UnquantizeRow{byte, 0x0080, -1.0}, UnquantizeRow{byte, 0x00E0, -0.25},
           UnquantizeRow{byte, 0x0040, 64.0 / 254.0}, UnquantizeRow{{8, 0.5, -1.0, 4}, 0xFE0F, -0.25},
           UnquantizeRow{{8, 127.0, -128.0, 8}, 0xFFFF, -1.0}, UnquantizeRow{{16, 1.0, -1.0, 0}, 0x8000, -1.0},
       }) {
    checkUnquantize<BQ::Signed::Accurate>(row);
  }
}

// Records outside the limits, as buildData makes them or as a peer's text may fill them, still
// compute without undefined behaviour (the sanitizers watch this test).
TEST(QuantizerArithmetic, ConfigurationsOutsideTheLimitsStayDefined) {
  // Bit counts of 40 and offsets of 4000 exceed the width of the integers being shifted, equal
  // limits divide by zero, and the infinite limits give an infinite span. {8, 1.0, 0.0, 0} is out
  // of bounds only for the signed policies, which need a negative minimum.
  const Config bad[] = {{0, 1.0, 0.0, 0},    {17, 1.0, 0.0, 0},  {40, 1.0, 0.0, 0},   {8, 1.0, 1.0, 0},
                        {8, 0.0, 1.0, 0},    {8, 1.0, 0.0, 31},  {8, 1.0, 0.0, 4000}, {16, 1.0, 0.0, 1},
                        {8, 1.0, 0.0, 0},    {8, 0.0, 0.0, 0},   {0xFFFFFFFF, kNaN, kNaN, 0xFFFFFFFF},
                        {8, HUGE_VAL, -HUGE_VAL, 8}};
  for (const Config& c : bad) {
    for (double input : {0.0, -1.0, 1.0, kNaN, 1e300, -1e300}) {
      VornNumeric::forEachType<VornNumeric::QuantizerPolicies>([&]<class Q>() {
        const Record<Q> record = built<Q>(c.nbBits, c.maximum, c.minimum, c.bitsOffset);
        typename Record<Q>::BinaryType word = 0x5A5A;
        record.quantize(input, word);
        double value = 0;
        // Reads back the word that quantize just left, whatever it is. No result is compared.
        record.unquantize(word, value);
      });
    }
  }
  SUCCEED();
}

TEST(QuantizerLimits, OneHelperStatesThem) {
  struct Row {
    Config config;
    // Policies with the same rules share a flag: unsignedFast also serves for FastSaturated.
    bool unsignedFast, unsignedAccurate, signedFast, signedAccurate;
  };
  // Eight bits at offset 9 would end past bit 15, which only the Accurate policies refuse, as the
  // others do not use the offset. Equal limits of -1 leave the unsigned policies no span, while
  // Signed::Fast needs just a negative minimum. From -1e308 to 1e308 the difference overflows to
  // infinity, but the signed policies divide by each limit separately.
  const Row rows[] = {
      {{8, 1.0, 0.0, 0}, true, true, false, false},    {{8, 1.0, -1.0, 8}, true, true, true, true},
      {{8, 1.0, -1.0, 9}, true, false, true, false},   {{16, 1.0, -1.0, 0}, true, true, true, true},
      {{0, 1.0, -1.0, 0}, false, false, false, false}, {{17, 1.0, -1.0, 0}, false, false, false, false},
      {{8, -1.0, -1.0, 0}, false, false, true, false}, {{8, 0.0, -1.0, 0}, true, true, true, false},
      {{8, kNaN, -1.0, 0}, false, false, false, false}, {{8, 1e308, -1e308, 0}, false, false, true, true},
  };
  for (const Row& row : rows) {
    const Config& c = row.config;
    SCOPED_TRACE(std::to_string(c.nbBits) + " bits, " + std::to_string(c.maximum) + " .. " + std::to_string(c.minimum) +
                 " at " + std::to_string(c.bitsOffset));
    EXPECT_EQ(isValidQuantizerConfiguration<BQ::Unsigned::Fast>(c.nbBits, c.maximum, c.minimum, c.bitsOffset), row.unsignedFast);
    EXPECT_EQ(isValidQuantizerConfiguration<BQ::Unsigned::FastSaturated>(c.nbBits, c.maximum, c.minimum, c.bitsOffset),
              row.unsignedFast);
    EXPECT_EQ(isValidQuantizerConfiguration<BQ::Unsigned::Accurate>(c.nbBits, c.maximum, c.minimum, c.bitsOffset),
              row.unsignedAccurate);
    EXPECT_EQ(isValidQuantizerConfiguration<BQ::Signed::Fast>(c.nbBits, c.maximum, c.minimum, c.bitsOffset), row.signedFast);
    EXPECT_EQ(isValidQuantizerConfiguration<BQ::Signed::Accurate>(c.nbBits, c.maximum, c.minimum, c.bitsOffset),
              row.signedAccurate);
  }
}

// ---- the reference: the formulas in exact integer arithmetic ----

typedef __int128 Wide;

// The truncation of x as the conversions define it: toward zero into 32 bits, -2^31 for NaN and
// out of range (signed); for unsigned, values from 2^31 shifted down and back, 0 past 2^32 and for
// NaN, 2^31 below -2^31.
Wide truncSigned(double x) {
  // The test is written as a negation so that NaN, which fails both comparisons, takes this branch
  // too. The lower bound is one below -2^31 because -2147483648.9 still truncates to -2^31.
  if (!(x > -2147483649.0L && x < 2147483648.0L)) return -(Wide(1) << 31);
  return static_cast<Wide>(std::trunc(x));
}
// Wide is broad enough for 2^32 and for negative intermediate values, so the wrap can be written
// as ordinary arithmetic.
Wide truncUnsigned(double x) {
  if (std::isnan(x) || x >= 4294967296.0) return 0;
  if (x <= -2147483649.0) return Wide(1) << 31;
  const Wide t = static_cast<Wide>(std::trunc(x));
  // Adds 2^32 to a negative number to get its unsigned 32-bit pattern: -1.5 truncates to -1 and
  // becomes 4294967295, whose low 8 bits are 0xFF.
  return t < 0 ? t + (Wide(1) << 32) : t;
}

struct Reference {
  // R is the largest field value and H the weight of the sign bit: for 8 bits 255 and 128.
  Wide R, H;
  Config c;
  // nbBits must be at least 1, or the shift for H would be negative. The random test asserts that
  // the configuration is valid before it gets here.
  explicit Reference(const Config& config) : R((Wide(1) << config.nbBits) - 1), H(Wide(1) << (config.nbBits - 1)), c(config) {}

  // The n-bit pattern of v (any integer) at bit 0.
  Wide field(Wide v) const { return ((v % (R + 1)) + (R + 1)) % (R + 1); }
  // The word with the field's bits replaced, every other bit kept.
  U16 merge(U16 word, Wide value, Natural offset) const {
    // Subtracts the old field and adds the new one, without masks. With 4 bits at offset 4, 0xABCD
    // loses 0xC0 and becomes 0xAB0D; a value of 8 then makes it 0xAB8D.
    const Wide cleared = Wide(word) - (((Wide(word) >> offset) % (R + 1)) << offset);
    return static_cast<U16>(cleared + (field(value) << offset));
  }
  // The n-bit field read as a two's-complement number.
  Wide signedField(Wide f) const { return f >= H ? f - (R + 1) : f; }
};

// Left without a definition, so a policy that has no specialization fails to compile instead of
// going unchecked.
template <class Q>
struct Model;

template <>
struct Model<BQ::Unsigned::Fast> {
  // The previous word is an unnamed parameter because this policy replaces all 16 bits.
  static U16 quantize(const Reference& ref, const Record<BQ::Unsigned::Fast>& r, double v, U16) {
    return static_cast<U16>(ref.field(truncUnsigned((v - r.min) * r.rangeK)));
  }
  static double unquantize(const Reference&, const Record<BQ::Unsigned::Fast>& r, U16 word) {
    return static_cast<double>(word) * r.rangeKinv + r.min;
  }
};

template <>
struct Model<BQ::Unsigned::FastSaturated> {
  static U16 quantize(const Reference& ref, const Record<BQ::Unsigned::FastSaturated>& r, double v, U16) {
    // The comparisons are strict, so the maximum itself goes through the formula, where a product
    // that rounds just below R truncates to R - 1. NaN passes both tests and becomes 0 in
    // truncUnsigned.
    if (v > ref.c.maximum) return static_cast<U16>(ref.R);
    if (v < ref.c.minimum) return 0;
    return static_cast<U16>(ref.field(truncUnsigned((v - r.min) * r.rangeK)));
  }
  static double unquantize(const Reference&, const Record<BQ::Unsigned::FastSaturated>& r, U16 word) {
    return static_cast<double>(word) * r.rangeKinv + r.min;
  }
};

template <>
struct Model<BQ::Unsigned::Accurate> {
  static U16 quantize(const Reference& ref, const Record<BQ::Unsigned::Accurate>& r, double v, U16 word) {
    Wide f;
    if (v > ref.c.maximum) {
      f = ref.R;
    } else if (v < ref.c.minimum) {
      f = 0;
    } else {
      // Inside the limits the scaled value is not negative, so adding 0.5 and truncating rounds
      // halves up.
      f = truncUnsigned((v - r.min) * r.rangeK + 0.5);
    }
    return ref.merge(word, f, ref.c.bitsOffset);
  }
  static double unquantize(const Reference& ref, const Record<BQ::Unsigned::Accurate>& r, U16 word) {
    // Shifting brings the field to bit 0, and field() then drops the bits above it.
    return static_cast<double>(ref.field(Wide(word) >> ref.c.bitsOffset)) * r.rangeKinv + r.min;
  }
};

template <>
struct Model<BQ::Signed::Fast> {
  static U16 quantize(const Reference& ref, const Record<BQ::Signed::Fast>& r, double v, U16) {
    // There is no minimum to subtract: zero maps to zero. field() turns a negative number into its
    // pattern, for 8 bits -64 into 256 - 64 = 0xC0.
    return static_cast<U16>(ref.field(truncSigned(v * r.rangeK)));
  }
  static double unquantize(const Reference& ref, const Record<BQ::Signed::Fast>& r, U16 word) {
    return static_cast<double>(extended(ref, word)) * r.rangeKinv;
  }
  // A set sign bit sets every bit above the field; a clear one leaves the word as it is. Then the
  // word as a 16-bit two's-complement number.
  static Wide extended(const Reference& ref, U16 word) {
    Wide w = word;
    // For 8 bits, 0xC0 has its sign bit set, so 65536 - 256 is added, giving 0xFFC0, or -64 after
    // the next line. For 16 bits the added part is 0.
    if ((w >> (ref.c.nbBits - 1)) % 2 == 1) w = ref.field(w) + (65536 - (ref.R + 1));
    return w >= 32768 ? w - 65536 : w;
  }
};

template <>
struct Model<BQ::Signed::FastSaturated> {
  static U16 quantize(const Reference& ref, const Record<BQ::Signed::FastSaturated>& r, double v, U16) {
    // Compares with the record's own max, which buildData derives from the minimum, and not with
    // the configured maximum as the unsigned model does.
    if (v > r.max) return static_cast<U16>(ref.H - 1);
    if (v < ref.c.minimum) return static_cast<U16>(ref.H);
    return static_cast<U16>(ref.field(truncSigned(v * r.rangeK)));
  }
  static double unquantize(const Reference& ref, const Record<BQ::Signed::FastSaturated>& r, U16 word) {
    // Reads exactly as Signed::Fast does; the two policies differ only in writing.
    return static_cast<double>(Model<BQ::Signed::Fast>::extended(ref, word)) * r.rangeKinv;
  }
};

template <>
struct Model<BQ::Signed::Accurate> {
  static U16 quantize(const Reference& ref, const Record<BQ::Signed::Accurate>& r, double v, U16 word) {
    Wide f;
    if (v > ref.c.maximum) {
      f = ref.H - 1;
    } else if (v < ref.c.minimum) {
      // A negative number is fine here, as merge reduces it to its pattern: -128 becomes 0x80 for
      // 8 bits.
      f = -ref.H;
    } else if (v >= 0.0) {
      f = static_cast<I16>(truncSigned(v * r.rangeKPos + 0.5));
    } else {
      // Subtracting 0.5 before truncating toward zero rounds negative halves away from zero. NaN
      // fails every comparison above and arrives here too: truncSigned gives -2^31, and the cast
      // to I16 keeps its low 16 bits, which are 0.
      f = static_cast<I16>(truncSigned(v * r.rangeKNeg - 0.5));
    }
    return ref.merge(word, f, ref.c.bitsOffset);
  }
  static double unquantize(const Reference& ref, const Record<BQ::Signed::Accurate>& r, U16 word) {
    const Wide f = ref.signedField(ref.field(Wide(word) >> ref.c.bitsOffset));
    // The sign of the stored field selects the inverse that matches the scale used for writing.
    return static_cast<double>(f) * (f < 0 ? r.rangeKNegInv : r.rangeKPosInv);
  }
};

// The record's scales and masks are the formulas' (the models read the scales from it).
template <class R>
void checkScales(const Reference& ref, const R& r) {
  const double R_ = static_cast<double>(ref.R), H = static_cast<double>(ref.H);
  const Config& c = ref.c;
  EXPECT_EQ(Wide(r.rangeBits), ref.R);
  // This branch has to come first: the record of Signed::Accurate also has I16 as its BinaryType
  // and would otherwise be taken for one with a single rangeK.
  if constexpr (requires { r.rangeKPos; }) {
    // Exact comparison works because both sides divide the same two doubles once. A rearranged
    // formula in buildData could differ in the last bit and fail here.
    EXPECT_EQ(r.rangeKPos, (H - 1) / c.maximum);
    EXPECT_EQ(r.rangeKNeg, H / -c.minimum);
    // One bit has no positive side: its scale is 0, and so is its inverse (never 0 times infinity).
    EXPECT_EQ(r.rangeKPosInv, r.rangeKPos != 0 ? 1.0 / r.rangeKPos : 0.0);
    EXPECT_EQ(r.rangeKNegInv, 1.0 / r.rangeKNeg);
    EXPECT_EQ(Wide(r.signBitMask), ref.H);
  } else if constexpr (std::is_same_v<typename R::BinaryType, I16>) {
    EXPECT_EQ(r.rangeK, H / -c.minimum);
    EXPECT_EQ(r.rangeKinv, 1.0 / r.rangeK);
  } else {
    // The unsigned scale uses the whole span and the full R, since no bit is spent on a sign.
    EXPECT_EQ(r.rangeK, R_ / (c.maximum - c.minimum));
    EXPECT_EQ(r.rangeKinv, 1.0 / r.rangeK);
  }
}

template <class Q>
Config randomConfig(std::mt19937_64& random) {
  std::uniform_int_distribution<Natural> bits(1, 16);
  std::uniform_real_distribution<double> magnitude(1e-3, 1e4);
  Config c;
  c.nbBits = bits(random);
  // Only Accurate policies place the field above bit 0. The upper bound of 16 - nbBits lets it end
  // at bit 15 at the latest; a 16-bit field always gets 0.
  c.bitsOffset = Q::isAccurate ? std::uniform_int_distribution<Natural>(0, 16 - c.nbBits)(random) : 0;
  if (Q::isSigned) {
    // The magnitude is at least 1e-3, so the minimum stays negative and the maximum positive, as
    // the signed limits require. In the unsigned case it keeps the span from being zero.
    c.minimum = -magnitude(random);
    c.maximum = magnitude(random);
  } else {
    c.minimum = std::uniform_real_distribution<double>(-1e4, 1e4)(random);
    c.maximum = c.minimum + magnitude(random);
  }
  return c;
}

TEST(QuantizerArithmetic, EveryPolicyFollowsTheFormulasOverRandomConfigurations) {
  // The fixed seed makes a failure repeatable with the same standard library. All policies draw
  // from this one engine, so an extra draw shifts the values of everything after it.
  std::mt19937_64 random(20261227);
  VornNumeric::forEachType<VornNumeric::QuantizerPolicies>([&random]<class Q>() {
    for (int configuration = 0; configuration < 400; ++configuration) {
      const Config c = randomConfig<Q>(random);
      // Guards what follows, since Reference and the models assume a configuration within the
      // limits.
      ASSERT_TRUE(isValidQuantizerConfiguration<Q>(c.nbBits, c.maximum, c.minimum, c.bitsOffset));
      const Reference ref(c);
      const Record<Q> record = built<Q>(c.nbBits, c.maximum, c.minimum, c.bitsOffset);
      checkScales(ref, record);
      const double span = c.maximum - c.minimum;
      // Reaches one span beyond each limit, so about a third of the inputs lie inside the range
      // and the rest exercise saturation or wrapping.
      std::uniform_real_distribution<double> near(c.minimum - span, c.maximum + span);
      std::uniform_int_distribution<unsigned> words(0, 0xFFFF);
      for (int i = 0; i < 60; ++i) {
        double input = near(random);
        // The first six rounds replace the drawn input with fixed cases: NaN, both limits, the
        // middle and two huge values. The draw has already taken place, so every round starts from
        // the same kind of sequence.
        if (i == 0) input = std::nan("");
        if (i == 1) input = c.maximum;
        if (i == 2) input = c.minimum;
        if (i == 3) input = (c.maximum + c.minimum) / 2;
        if (i == 4) input = 1e12;
        if (i == 5) input = -1e12;
        // A random starting word shows whether the bits outside the field are kept or overwritten
        // as the policy requires.
        const U16 before = static_cast<U16>(words(random));
        auto word = static_cast<typename Record<Q>::BinaryType>(before);
        record.quantize(input, word);
        ASSERT_EQ(static_cast<U16>(word), Model<Q>::quantize(ref, record, input, before))
            << c.nbBits << " bits at " << c.bitsOffset << ", " << c.minimum << " .. " << c.maximum << ": " << input;
        // A fresh word instead of the one just written, so reading also meets bits above the field
        // that quantize would not have left there.
        const U16 other = static_cast<U16>(words(random));
        double value = 0;
        record.unquantize(static_cast<typename Record<Q>::BinaryType>(other), value);
        // Compared without tolerance, so the model has to multiply by the inverse and add the
        // minimum in the same order as the record does.
        ASSERT_EQ(value, Model<Q>::unquantize(ref, record, other)) << std::hex << other;
      }
    }
  });
}

}  // namespace
