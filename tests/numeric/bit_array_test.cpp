// Bit arrays: the kind and descriptor of a point, masks and ranges over the four word widths,
// the allocation of extra data, the class descriptors of the extra data and their operations
// (JSON text written by the real serializer and read back by it and by Python's json module).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/reflection/Descriptors.h"
#include "framework/reflection/Field.h"
#include "framework/reflection/InstanceText.h"
#include "numeric/BitArray.h"
#include "platform/base/Memory.h"
#include "tests/framework/reflection_support.h"
#include "tests/numeric/json_peer.h"

namespace {

using Vorn::DataPoint::QueryResult;
using VornNumeric::BitArrayWordTypes;
using VornNumeric::forEachType;

template <class W>
constexpr unsigned widthOf = 8 * sizeof(W);

// Spells the word type as the class names do, so that "TypedBitArray<BitArray::Full," +
// wordName<U16>() + ">" can be compared with the descriptor's own name.
template <class W>
const char* wordName() {
  if constexpr (sizeof(W) == 1) return "U8";
  if constexpr (sizeof(W) == 2) return "U16";
  if constexpr (sizeof(W) == 4) return "U32";
  return "U64";
}

// Gives null when the point is of the other kind or has another word width, which is how the tests
// tell full from partial. The pointer is borrowed: it is valid only while the point, or another
// holder, keeps the extra data.
template <class Tag, class W>
const TypedBitArrayExtraData<Tag, W>* extraOf(const QueryResult& point) {
  return dynamic_cast<const TypedBitArrayExtraData<Tag, W>*>(point.instanceExtraData.get());
}

// ---- kind, descriptor, result ----

TEST(BitArrayPoint, TheWholeWordIsFullAndEveryOtherRunPartial) {
  // The lambda runs once per word type. A failed ASSERT returns from the lambda alone, so the
  // other widths are still tested, and the trace names the width at fault.
  forEachType<BitArrayWordTypes>([]<class W>() {
    SCOPED_TRACE(wordName<W>());
    const unsigned w = widthOf<W>;
    struct Row {
      unsigned nbBits, offset;
      bool full;
    };
    // Only a count of w at offset 0 covers the whole word. The same count at offset 1 is partial,
    // as are an empty run, one bit and w - 1 bits.
    for (const Row& row : {Row{w, 0, true}, Row{w, 1, false}, Row{0, 0, false}, Row{1, 0, false}, Row{w - 1, 0, false}}) {
      SCOPED_TRACE(std::to_string(row.nbBits) + " bits at " + std::to_string(row.offset));
      // A recognisable pattern, compared again below: making a point must not change the word.
      W word = static_cast<W>(0xA5);
      const QueryResult point = BitArray::getDataPoint(word, row.nbBits, row.offset);
      const std::string tag = row.full ? "BitArray::Full" : "BitArray::Partial";
      ASSERT_NE(point.instance.descriptor, nullptr);
      EXPECT_EQ(std::string(point.instance.descriptor->getClassName().get()),
                "TypedBitArray<" + tag + "," + wordName<W>() + ">");
      EXPECT_TRUE(point.instance.descriptor->isADescriptor(Descriptors::get("BitArray")));
      EXPECT_EQ(point.instance.descriptor->getSuperclass(), Descriptors::get("BitArray"));
      // The point refers to the caller's word itself and holds no copy, so the word has to outlive
      // it.
      EXPECT_EQ(point.instance.instance, &word);
      EXPECT_EQ(point.group, nullptr);
      EXPECT_EQ(point.numDataPoint, 1);
      EXPECT_EQ(word, static_cast<W>(0xA5));
      if (row.full) {
        // The extra parentheses keep the macro from splitting its arguments at the comma of the
        // template list.
        EXPECT_NE((extraOf<BitArray::Full, W>(point)), nullptr);
        EXPECT_EQ(point.instance.descriptor, (TypedBitArray<BitArray::Full, W>::getDescriptor()));
      } else {
        EXPECT_NE((extraOf<BitArray::Partial, W>(point)), nullptr);
        EXPECT_EQ(point.instance.descriptor, (TypedBitArray<BitArray::Partial, W>::getDescriptor()));
      }
      // The descriptors answer every reflection question with the defaults.
      EXPECT_EQ(point.instance.descriptor->getTypeSize(), 0u);
      EXPECT_EQ(point.instance.descriptor->createInstance(), nullptr);
      EXPECT_FALSE(point.instance.descriptor->canBinarize());
    }
  });
}

TEST(BitArrayPoint, EqualArgumentsGiveOneDescriptorAndTwoExtraData) {
  // Counts are taken before and compared as differences, because other tests in the same process
  // allocate under the same tags.
  const Memory::TagStatistics partialBefore = Memory::getTagStatistics("Partial BitArray Extra data");
  const Memory::TagStatistics fullBefore = Memory::getTagStatistics("Full BitArray Extra data");
  U32 word = 0;
  const QueryResult a = BitArray::getDataPoint(word, 5, 3);
  const QueryResult b = BitArray::getDataPoint(word, 5, 3);
  const QueryResult c = BitArray::getDataPoint(word, 32, 0);
  // The descriptor belongs to the class and is shared; the extra data belongs to the call. Hence
  // two partial allocations for a and b and one full allocation for c, whose 32 bits at offset 0
  // fill the U32.
  EXPECT_EQ(a.instance.descriptor, b.instance.descriptor);
  EXPECT_NE(a.instanceExtraData.get(), b.instanceExtraData.get());
  EXPECT_NE(a.instance.descriptor, c.instance.descriptor);
  EXPECT_EQ(Memory::getTagStatistics("Partial BitArray Extra data").allocations, partialBefore.allocations + 2);
  EXPECT_EQ(Memory::getTagStatistics("Full BitArray Extra data").allocations, fullBefore.allocations + 1);
}

TEST(BitArrayPoint, TheWordSelectorTakesTheNarrowestWordThatHoldsTheType) {
  // Checked at compile time, so a wrong choice stops the build. The size decides and the word is
  // unsigned: bool gives U8, I32 gives U32, F64 gives U64, and a 16-byte type has no word at all.
  static_assert(std::is_same_v<BitArray::TypeSelector<bool>::Result, U8>);
  static_assert(std::is_same_v<BitArray::TypeSelector<char>::Result, U8>);
  static_assert(std::is_same_v<BitArray::TypeSelector<short>::Result, U16>);
  static_assert(std::is_same_v<BitArray::TypeSelector<I32>::Result, U32>);
  static_assert(std::is_same_v<BitArray::TypeSelector<F64>::Result, U64>);
  static_assert(std::is_same_v<BitArray::TypeSelector<unsigned __int128>::Result, BitArray::InvalidType>);
  SUCCEED();
}

// ---- masks and ranges ----

struct RunRow {
  unsigned width, nbBits, offset;
  // Bits outside the run are 1 and those inside it 0: three bits at offset 2 of a U8 clear 0x1C,
  // which leaves 0xE3. Rows for a full point hold 0 here, as such a point has no mask.
  U64 mask;
  // Both ends are inclusive, so end is begin + nbBits - 1.
  int begin, end;
};

// W has to be the type of row.width bits; the switch in the calling test sees to that.
template <class W>
void checkRun(const RunRow& row) {
  W word = 0;
  const QueryResult point = BitArray::getDataPoint(word, row.nbBits, row.offset);
  const auto* bits = dynamic_cast<const BaseBitArrayExtraData*>(point.instanceExtraData.get());
  ASSERT_NE(bits, nullptr);
  // No row expects -7, so a value that getRange() leaves unwritten shows up. 0 or -1 would not do,
  // because both occur as expected results.
  int begin = -7, end = -7, maxSize = -7;
  bits->getRange(begin, end, maxSize);
  EXPECT_EQ(begin, row.begin);
  EXPECT_EQ(end, row.end);
  EXPECT_EQ(maxSize, static_cast<int>(row.width));
  if (const auto* partial = extraOf<BitArray::Partial, W>(point)) {
    // Widened to U64 so that one table can hold the masks of all four widths.
    EXPECT_EQ(static_cast<U64>(partial->mask), row.mask);
    EXPECT_EQ(partial->nbBits, row.nbBits);
    EXPECT_EQ(partial->bitsOffset, row.offset);
  } else {
    EXPECT_EQ(row.mask, 0u) << "a full point has no mask";
  }
}

TEST(BitArrayRun, MasksAndRangesOverTheFourWidths) {
  // Example: four bits at offset 12 of a U16 clear 0xF000, leaving 0x0FFF and the range 12 to 15.
  // The range is not clipped to the word: four bits at offset 6 of a U8 give 6 to 9, although only
  // bits 6 and 7 are cleared.
  const RunRow rows[] = {
      // Full words: no mask, bits 0 to W - 1.
      {8, 8, 0, 0, 0, 7},
      {16, 16, 0, 0, 0, 15},
      {32, 32, 0, 0, 0, 31},
      {64, 64, 0, 0, 0, 63},
      // Runs inside the word.
      {8, 3, 2, 0xE3, 2, 4},
      {16, 4, 12, 0x0FFF, 12, 15},
      {32, 1, 31, 0x7FFFFFFF, 31, 31},
      {64, 1, 31, ~(U64(1) << 31), 31, 31},
      {64, 8, 40, ~(U64(0xFF) << 40), 40, 47},
      {64, 63, 1, 0x1, 1, 63},
      // A whole word's count at an offset is partial and reaches past the word.
      {8, 8, 1, 0x01, 1, 8},
      {16, 16, 1, 0x0001, 1, 16},
      {32, 32, 1, 0x00000001, 1, 32},
      {64, 64, 1, 0x1, 1, 64},
      // An empty run: every bit in the mask, the end below the begin.
      {8, 0, 0, 0xFF, 0, -1},
      {16, 0, 5, 0xFFFF, 5, 4},
      {64, 0, 0, ~U64(0), 0, -1},
      // Past the word: only the bits inside it are masked.
      {8, 4, 6, 0x3F, 6, 9},
      {8, 2, 8, 0xFF, 8, 9},
      {32, 3, 200, 0xFFFFFFFF, 200, 202},
  };
  for (const RunRow& row : rows) {
    SCOPED_TRACE(std::to_string(row.width) + ": " + std::to_string(row.nbBits) + " bits at " + std::to_string(row.offset));
    // Turns the width known at run time into the template argument; 64 takes the default.
    switch (row.width) {
      case 8: checkRun<U8>(row); break;
      case 16: checkRun<U16>(row); break;
      case 32: checkRun<U32>(row); break;
      default: checkRun<U64>(row); break;
    }
  }
}

// Every pair of count and offset up to past the word: under the sanitizers this shows that no
// shift reaches the word's width; the mask is checked against a bit-by-bit reference.
TEST(BitArrayRun, EveryCountAndOffsetUpToPastTheWordMasksBitByBit) {
  forEachType<BitArrayWordTypes>([]<class W>() {
    const unsigned w = widthOf<W>;
    // Going to w + 1 in both loops covers the word's exact width and one past it, the values at
    // which a plain shift by the count or the offset would be undefined.
    for (unsigned nbBits = 0; nbBits <= w + 1; ++nbBits) {
      for (unsigned offset = 0; offset <= w + 1; ++offset) {
        W word = 0;
        const QueryResult point = BitArray::getDataPoint(word, nbBits, offset);
        U64 expected = 0;
        for (unsigned bit = 0; bit < w; ++bit) {
          // Example: w = 8, nbBits = 9, offset = 7. Bits 0 to 6 lie before the run and are set,
          // bit 7 lies inside it, so 0x7F is expected. The shift stays below 64 because bit is
          // less than w.
          if (bit < offset || bit >= offset + nbBits) expected |= U64(1) << bit;
        }
        int begin = 0, end = 0, maxSize = 0;
        static_cast<const BaseBitArrayExtraData*>(point.instanceExtraData.get())->getRange(begin, end, maxSize);
        if (const auto* partial = extraOf<BitArray::Partial, W>(point)) {
          ASSERT_EQ(static_cast<U64>(partial->mask), expected) << w << ": " << nbBits << " bits at " << offset;
          ASSERT_EQ(begin, static_cast<int>(offset));
          ASSERT_EQ(end, static_cast<int>(offset + nbBits) - 1);
        } else {
          // Extra data that is not partial is accepted only for the whole word at offset 0.
          ASSERT_TRUE(nbBits == w && offset == 0);
          ASSERT_EQ(end, static_cast<int>(w) - 1);
        }
      }
    }
  });
}

TEST(BitArrayRun, AHugeCountEndsWithoutOverflow) {
  U16 word = 0;
  // In 32 bits the sum of the two arguments wraps to 0xFFFFFFFE, so a range check on the plain sum
  // would be misled. The run starts far past the 16-bit word, and the mask must therefore keep
  // every bit. begin and end are read but not compared.
  const QueryResult point = BitArray::getDataPoint(word, 0xFFFFFFFFu, 0xFFFFFFFFu);
  int begin = 0, end = 0, maxSize = 0;
  static_cast<const BaseBitArrayExtraData*>(point.instanceExtraData.get())->getRange(begin, end, maxSize);
  EXPECT_EQ(maxSize, 16);
  EXPECT_EQ((extraOf<BitArray::Partial, U16>(point)->mask), 0xFFFF);
}

// ---- class descriptors of the extra data ----

TEST(BitArrayExtraData, ClassNamesSuperclassAndFields) {
  forEachType<BitArrayWordTypes>([]<class W>() {
    SCOPED_TRACE(wordName<W>());
    const std::string word = wordName<W>();
    typedef TypedBitArrayExtraData<BitArray::Partial, W> Partial;
    typedef TypedBitArrayExtraData<BitArray::Full, W> Full;
    const Partial partial;
    const Full full;
    const Descriptor* p = partial.getDescriptor();
    const Descriptor* f = full.getDescriptor();
    ASSERT_NE(p, nullptr);
    ASSERT_NE(f, nullptr);
    // The record's virtual answer and the static class function must lead to the same object,
    // since descriptors are compared by address.
    EXPECT_EQ(p, Partial::getClassDescriptor());
    // The two names are not built alike: the partial class leaves out its tag, the full class
    // spells it out. The texts below carry these names, so a change would make stored texts
    // unreadable.
    EXPECT_EQ(std::string(p->getClassName().get()), "TypedBitArrayExtraData<" + word + ">");
    EXPECT_EQ(std::string(f->getClassName().get()), "TypedBitArrayExtraData<BitArray::Full," + word + ">");
    EXPECT_EQ(Descriptors::get(p->getClassName()), p);
    for (const Descriptor* d : {p, f}) {
      EXPECT_EQ(d->getSuperclass(), Vorn::DataPoint::ExtraData::getClassDescriptor());
      EXPECT_TRUE(d->structureType);
      EXPECT_TRUE(d->isGenericDescriptor());
    }
    // A full record has nothing to store, which is why its text holds an empty object.
    EXPECT_EQ(f->getFields().getCount(), 0);
    ASSERT_EQ(p->getFields().getCount(), 3);
    // The order matters: fields are read by position here, and the texts list their members in the
    // same order. The mask takes the word's type, while the two counts are U32 for each width.
    const char* names[] = {"bitsOffset", "mask", "nbBits"};
    const char* types[] = {"U32", word.c_str(), "U32"};
    for (int i = 0; i < 3; ++i) {
      const auto* item = p->getFields().getIterator(i);
      EXPECT_STREQ(item->index.get(), names[i]);
      // Has to stop the lambda, as the next line goes through this pointer.
      ASSERT_NE(item->value.getType(), nullptr);
      EXPECT_STREQ(item->value.getType()->getClassName().get(), types[i]);
    }
    // A point's extra data reports the same class.
    W value = 0;
    EXPECT_EQ(BitArray::getDataPoint(value, 1, 0).instanceExtraData->getDescriptor(), p);
  });
}

TEST(BitArrayExtraData, CreatedRecordsAreZeroAndDeletingNullDoesNothing) {
  const Descriptor* d = TypedBitArrayExtraData<BitArray::Partial, U64>::getClassDescriptor();
  // createInstance() returns an untyped pointer, so the cast must name exactly the class the
  // descriptor stands for. The record is the caller's until the same descriptor's deleteInstance()
  // takes it back.
  auto* record = static_cast<TypedBitArrayExtraData<BitArray::Partial, U64>*>(d->createInstance());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->mask, 0u);
  EXPECT_EQ(record->nbBits, 0u);
  EXPECT_EQ(record->bitsOffset, 0u);
  d->deleteInstance(record);
  d->deleteInstance(nullptr);
  const Descriptor* f = TypedBitArrayExtraData<BitArray::Full, U8>::getClassDescriptor();
  // Even a record without fields is a real object with an address, not null.
  void* full = f->createInstance();
  EXPECT_NE(full, nullptr);
  f->deleteInstance(full);
}

// ---- get and set ----

class BitArrayExtraDataText : public ::testing::Test {
 protected:
  typedef TypedBitArrayExtraData<BitArray::Partial, U16> Partial16;

  // Fills a record directly, without getDataPoint(), so the mask need not fit the count and
  // offset.
  static Partial16 partial(U16 mask, Natural nbBits, Natural offset) {
    Partial16 record;
    record.mask = mask;
    record.nbBits = nbBits;
    record.bitsOffset = offset;
    return record;
  }
  static std::string textOf(const Descriptor* d, void* record) {
    // Starts with other content, so a get that appends or leaves the text alone is noticed.
    String text("stale");
    EXPECT_EQ(d->get(Instance(record, d), VornTest::of(text)), STATUS_SUCCESS);
    return text.get();
  }
  static void expectFields(const Partial16& record, U16 mask, Natural nbBits, Natural offset) {
    EXPECT_EQ(record.mask, mask);
    EXPECT_EQ(record.nbBits, nbBits);
    EXPECT_EQ(record.bitsOffset, offset);
  }

  const Descriptor* d = Partial16::getClassDescriptor();
};

// What peers read: the names and member order are frozen here.
TEST_F(BitArrayExtraDataText, GoldenTextsOfAFullAndAPartialRecord) {
  TypedBitArrayExtraData<BitArray::Full, U8> full;
  EXPECT_EQ(textOf(full.getDescriptor(), &full), "[  {\"version\":1},  {\"TypedBitArrayExtraData<BitArray::Full,U8>\":{}  }]");
  // Four bits at offset 4 clear 0x00F0, so the mask is 0xFF0F, written as decimal 65295.
  Partial16 record = partial(0xFF0F, 4, 4);
  EXPECT_EQ(textOf(d, &record), "[  {\"version\":1},  {\"TypedBitArrayExtraData<U16>\":{\"bitsOffset\":4,\"mask\":65295,\"nbBits\":4}  }]");
  TypedBitArrayExtraData<BitArray::Partial, U64> wide;
  // Only bit 40 is clear: 2^64 - 1 - 2^40 = 18446742974197923839. A double cannot hold this value
  // exactly, so the digits show that the mask is written as an integer.
  wide.mask = ~U64(0) ^ (U64(1) << 40);
  wide.nbBits = 1;
  wide.bitsOffset = 40;
  EXPECT_EQ(textOf(wide.getDescriptor(), &wide),
            "[  {\"version\":1},  {\"TypedBitArrayExtraData<U64>\":{\"bitsOffset\":40,\"mask\":18446742974197923839,\"nbBits\":1}  }]");
}

TEST_F(BitArrayExtraDataText, APythonJsonParserReadsTheTexts) {
  TypedBitArrayExtraData<BitArray::Full, U32> full;
  Partial16 record = partial(0x00FF, 8, 8);
  TypedBitArrayExtraData<BitArray::Partial, U64> wide;
  // The mask of a run holding only bit 63: 2^63 - 1, again beyond what a double holds exactly.
  wide.mask = ~U64(0) >> 1;
  wide.nbBits = 1;
  wide.bitsOffset = 63;
  const std::vector<std::string> read =
      VornTest::readJsonWithPython({textOf(full.getDescriptor(), &full), textOf(d, &record), textOf(wide.getDescriptor(), &wide)});
  ASSERT_EQ(read.size(), 3u);
  // The texts come back in Python's spelling, with a space after each colon and comma, and without
  // the version element.
  EXPECT_EQ(read[0], "{\"TypedBitArrayExtraData<BitArray::Full,U32>\": {}}");
  EXPECT_EQ(read[1], "{\"TypedBitArrayExtraData<U16>\": {\"bitsOffset\": 8, \"mask\": 255, \"nbBits\": 8}}");
  EXPECT_EQ(read[2], "{\"TypedBitArrayExtraData<U64>\": {\"bitsOffset\": 63, \"mask\": 9223372036854775807, \"nbBits\": 1}}");
}

TEST_F(BitArrayExtraDataText, AWrittenRecordReadsBackIntoAFreshOne) {
  forEachType<BitArrayWordTypes>([]<class W>() {
    SCOPED_TRACE(wordName<W>());
    W word = 0;
    // The top three bits of each word: offset 5 for a U8, 61 for a U64.
    const QueryResult point = BitArray::getDataPoint(word, 3, static_cast<unsigned>(widthOf<W> - 3));
    // A reference into the point's extra data, so the point must stay in scope until the
    // comparison.
    const auto& source = *extraOf<BitArray::Partial, W>(point);
    const Descriptor* type = source.getDescriptor();
    String text;
    ASSERT_EQ(type->get(Instance(&source, type), VornTest::of(text)), STATUS_SUCCESS);
    // A created record starts with zeros, so whatever matches the source afterwards came from the
    // text.
    void* fresh = type->createInstance();
    ASSERT_EQ(type->set(Instance(fresh, type), VornTest::of(text)), STATUS_SUCCESS);
    const auto* copy = static_cast<const TypedBitArrayExtraData<BitArray::Partial, W>*>(fresh);
    EXPECT_EQ(copy->mask, source.mask);
    EXPECT_EQ(copy->nbBits, source.nbBits);
    EXPECT_EQ(copy->bitsOffset, source.bitsOffset);
    type->deleteInstance(fresh);
  });
}

TEST_F(BitArrayExtraDataText, GetWithANullSourceEmptiesTheText) {
  String text("stale");
  // A null record is no error: the call succeeds and leaves an empty text in place of the old one.
  EXPECT_EQ(d->get(Instance(static_cast<void*>(nullptr), d), VornTest::of(text)), STATUS_SUCCESS);
  EXPECT_TRUE(text.isEmpty());
}

TEST_F(BitArrayExtraDataText, SetAndGetAnswerByTheOtherSide) {
  TypedBitArrayExtraData<BitArray::Full, U16> full16;
  TypedBitArrayExtraData<BitArray::Partial, U8> partial8;
  partial8.mask = 0x0F;
  partial8.nbBits = 4;
  partial8.bitsOffset = 4;
  const Partial16 same = partial(0x00FF, 8, 8);
  String fullText;
  EXPECT_EQ(full16.getDescriptor()->get(Instance(&full16, full16.getDescriptor()), VornTest::of(fullText)), STATUS_SUCCESS);
  // A bare object without the version element that get writes; set must accept this form as well.
  String sameText("{\"TypedBitArrayExtraData<U16>\":{\"bitsOffset\":8,\"mask\":255,\"nbBits\":8}}");
  String unknownText("{\"TypedBitArrayExtraData<U12>\":{\"bitsOffset\":8,\"mask\":255,\"nbBits\":8}}");
  String cutText("{\"TypedBitArrayExtraData<U16>\":{\"bitsOffset\":8,\"mask\":");
  String empty;
  I32 number = 5;
  struct Row {
    const char* what;
    Instance source;
    Status status;
    bool copied;
  };
  // Two successes differ: an empty text succeeds without changing the target, a matching source
  // succeeds and overwrites it. A source of another kind or word width fails and must leave each
  // field as it was.
  const Row rows[] = {
      {"empty text", VornTest::of(empty), STATUS_SUCCESS, false},
      {"text naming the full type", VornTest::of(fullText), STATUS_FAILURE, false},
      {"text naming no type", VornTest::of(unknownText), STATUS_FAILURE, false},
      {"text of the same type", VornTest::of(sameText), STATUS_SUCCESS, true},
      {"full record", Instance(&full16, full16.getDescriptor()), STATUS_FAILURE, false},
      {"record of another word", Instance(&partial8, partial8.getDescriptor()), STATUS_FAILURE, false},
      {"record of the same type", Instance(&same, d), STATUS_SUCCESS, true},
      {"a number", VornTest::of(number), STATUS_FAILURE, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new target per row keeps one row's result out of the next. Its count of 8 equals that of
    // the sources, so the mask and the offset are what tell a copy from none.
    Partial16 target = partial(0xF00F, 8, 4);
    EXPECT_EQ(d->set(Instance(&target, d), row.source), row.status);
    if (row.copied) {
      expectFields(target, 0x00FF, 8, 8);
    } else {
      expectFields(target, 0xF00F, 8, 4);
    }
  }
  // A text cut short: the members read before the cut are assigned, the others kept.
  Partial16 cut = partial(0xF00F, 8, 4);
  (void)d->set(Instance(&cut, d), VornTest::of(cutText));
  // In the cut text bitsOffset comes first and is complete, so it turns from 4 into 8. The mask
  // has lost its value and nbBits is missing, so 0xF00F and 8 remain.
  expectFields(cut, 0xF00F, 8, 8);
  // No record to decode into: nothing is written anywhere.
  (void)d->set(Instance(static_cast<void*>(nullptr), d), VornTest::of(sameText));
  // A full record copies nothing and succeeds.
  TypedBitArrayExtraData<BitArray::Full, U16> other;
  EXPECT_EQ(full16.getDescriptor()->set(Instance(&full16, full16.getDescriptor()), Instance(&other, other.getDescriptor())),
            STATUS_SUCCESS);
  // get writes only into a String.
  Partial16 source = partial(1, 2, 3);
  EXPECT_EQ(d->get(Instance(&source, d), VornTest::of(number)), STATUS_FAILURE);
  EXPECT_EQ(number, 5);
  String field("kept");
  for (const char* name : {"mask", "nbBits", "bitsOffset"}) {
    // Single fields cannot be read or written as text through the descriptor; both calls fail and
    // leave their targets alone, as checked after the loop.
    EXPECT_EQ(d->getValue(d->getField(String(name)), &source, field), STATUS_FAILURE);
    EXPECT_EQ(d->setValue(d->getField(String(name)), &source, String("9")), STATUS_FAILURE);
  }
  EXPECT_EQ(field, "kept");
  expectFields(source, 1, 2, 3);
}

// A copy keeps the target's own count: a shared record assigned from another stays alive as long
// as its own holders.
TEST_F(BitArrayExtraDataText, CopyKeepsTheTargetsReferenceCount) {
  U16 word = 0;
  QueryResult a = BitArray::getDataPoint(word, 4, 0);
  const QueryResult b = BitArray::getDataPoint(word, 8, 8);
  // A second holder of the record that set() is about to overwrite, whereas the source record in b
  // has just one.
  Vorn::SharedPtr<Vorn::DataPoint::ExtraData> second = a.instanceExtraData;
  // extraOf() returns a pointer to const; the record itself is not const, so it may be written
  // through the cast.
  auto* target = const_cast<Partial16*>(extraOf<BitArray::Partial, U16>(a));
  EXPECT_EQ(d->set(Instance(target, d), Instance(extraOf<BitArray::Partial, U16>(b), d)), STATUS_SUCCESS);
  expectFields(*target, 0x00FF, 8, 8);
  // Drops one of the target's two holders. Had the copy taken over the source's count of one, the
  // record would be freed here while second still points to it.
  a = QueryResult();
  expectFields(*static_cast<const Partial16*>(second.get()), 0x00FF, 8, 8);
}

}  // namespace
