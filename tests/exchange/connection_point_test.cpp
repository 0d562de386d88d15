// Connection points: the regrouping of selected elements into a single value, a vector or a
// large array at the first selected element, the narrowing of bit fields to a word that holds
// them inside the original word, and the synthetic id of a point.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "exchange/datapoints/ConnectionPoint.h"
#include "framework/reflection/Descriptors.h"
#include "numeric/BitArray.h"
#include "numeric/LargeArray.h"
#include "numeric/Vector.h"
#include "tests/exchange/exchange_fixture.h"

namespace {

using ExchangeTest::nameOf;
using ExchangeTest::pointOver;
using ExchangeTest::text;
using Vorn::ConnectionPoint;
using Vorn::DataPoint::QueryResult;
// An open upper bound: it selects up to the last element, or up to the last bit when given as the
// end of a bit field.
constexpr int END = DataPointInfo::END;

TEST(ConnectionPointTest, RegroupsTheSelectedElements) {
  // The number of selected elements decides the type: one keeps the element type, two to four
  // become a vector, five or more a large array. With 10 elements p[6:end] selects 6 to 9, four of
  // them, hence Vector<F64,4>; p[4:end] selects six and becomes a large array.
  const struct {
    const char* id;
    Integer elements;
    const char* type;
    // A vector counts as one object whatever its size, while a large array counts its elements:
    // p[1:4] gives 1, p[1:5] gives 5.
    Integer count;
    int firstElement;
  } rows[] = {
      {"p[7]", 10, "F64", 1, 7},
      {"p[3:4]", 10, "Vector<F64,2>", 1, 3},
      {"p[2:4]", 10, "Vector<F64,3>", 1, 2},
      {"p[1:4]", 10, "Vector<F64,4>", 1, 1},
      {"p[1:5]", 10, "Vorn::LargeArray<F64>", 5, 1},
      {"p[0:end]", 10, "Vorn::LargeArray<F64>", 10, 0},
      {"p[4:end]", 10, "Vorn::LargeArray<F64>", 6, 4},
      {"p[6:end]", 10, "Vector<F64,4>", 1, 6},
      {"p", 10, "Vorn::LargeArray<F64>", 10, 0},
      {"p", 3, "Vector<F64,3>", 1, 0},
      {"p", 1, "F64", 1, 0},
  };
  double values[10] = {};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.id) + " of " + std::to_string(row.elements));
    const ConnectionPoint point(DataPointInfo(String(row.id)), pointOver(values, row.elements));
    EXPECT_EQ(nameOf(point.instance.descriptor), row.type);
    // The registered type, not one of the same name made here.
    EXPECT_EQ(point.instance.descriptor, Descriptors::get(String(row.type)));
    EXPECT_EQ(point.numDataPoint, row.count);
    // The point starts at the first selected element, so later code needs no index: p[2:4] begins
    // at values + 2.
    EXPECT_EQ(point.instance.instance, values + row.firstElement);
    // The element type is kept beside the regrouped one, also where both are the same.
    EXPECT_EQ(nameOf(point.itemDescriptor), "F64");
  }
}

TEST(ConnectionPointTest, VectorsAndLargeArraysAreFlattenedFirst) {
  Vector<double, 3> vector{};
  // One vector is taken apart into three doubles, and those regroup into the same vector type.
  const ConnectionPoint whole(DataPointInfo(String("v")), pointOver(&vector, 1));
  EXPECT_EQ(nameOf(whole.instance.descriptor), "Vector<F64,3>");
  EXPECT_EQ(whole.numDataPoint, 1);
  EXPECT_EQ(nameOf(whole.itemDescriptor), "F64");

  // The index counts doubles and not vectors: v[1] is the second item of the only vector, not a
  // second vector behind it.
  const ConnectionPoint second(DataPointInfo(String("v[1]")), pointOver(&vector, 1));
  EXPECT_EQ(nameOf(second.instance.descriptor), "F64");
  EXPECT_EQ(second.instance.instance, &vector.items[1]);

  short shorts[8] = {};
  // The type is that of the large array, but the address is its first short and the count 8 its
  // number of elements.
  const QueryResult array(Instance(shorts, DescriptorHelper<Vorn::LargeArray<short>>::getDescriptor()), nullptr, nullptr, 8);
  const ConnectionPoint pair(DataPointInfo(String("a[5:6]")), array);
  EXPECT_EQ(nameOf(pair.instance.descriptor), "Vector<I16,2>");
  EXPECT_EQ(pair.instance.instance, shorts + 5);
  // Without a range all eight are selected, too many for a vector, so the large array stays.
  const ConnectionPoint all(DataPointInfo(String("a")), array);
  EXPECT_EQ(nameOf(all.instance.descriptor), "Vorn::LargeArray<I16>");
  EXPECT_EQ(all.numDataPoint, 8);
}

TEST(ConnectionPointTest, ARegroupedTypeThatIsNotRegisteredGivesNoType) {
  unsigned char words[20] = {};
  // An item of this type takes two bytes, so the 20 bytes hold 10 items and item 1 starts at words
  // + 2.
  const QueryResult point(Instance(words, ExchangeTest::unregroupedType()), nullptr, nullptr, 10);
  const ConnectionPoint three(DataPointInfo(String("w[1:3]")), point);
  // Only the type is lost. The address and the count are still worked out as for a vector of
  // three, so a caller has to check the descriptor before using the point.
  EXPECT_EQ(three.instance.descriptor, nullptr);
  EXPECT_EQ(three.instance.instance, words + 2);
  EXPECT_EQ(three.numDataPoint, 1);
  EXPECT_EQ(three.itemDescriptor, ExchangeTest::unregroupedType());
  const ConnectionPoint six(DataPointInfo(String("w[0:5]")), point);
  EXPECT_EQ(six.instance.descriptor, nullptr);
  // Six elements count as a large array does, although its type is missing here too.
  EXPECT_EQ(six.numDataPoint, 6);
  // A single element needs no regrouped type, so this one keeps its own.
  const ConnectionPoint one(DataPointInfo(String("w[4]")), point);
  EXPECT_EQ(one.instance.descriptor, ExchangeTest::unregroupedType());
}

TEST(ConnectionPointTest, APointWithoutDataIsLeftAsGiven) {
  QueryResult missing(Instance(static_cast<void*>(nullptr), DescriptorHelper<double>::getDescriptor()), nullptr, nullptr, 10);
  const ConnectionPoint point(DataPointInfo(String("p[2:4]")), missing);
  // The range 2 to 4 is not applied without an address: the type stays F64, the count stays 10
  // instead of becoming 1, and no item type is set.
  EXPECT_EQ(point.instance.descriptor, DescriptorHelper<double>::getDescriptor());
  EXPECT_EQ(point.numDataPoint, 10);
  EXPECT_EQ(point.itemDescriptor, nullptr);

  const ConnectionPoint empty;
  EXPECT_FALSE(empty.hasData());
  EXPECT_EQ(empty.numDataPoint, 0);
  EXPECT_EQ(empty.group, nullptr);
  EXPECT_FALSE(empty.instanceExtraData);
}

// Tells when it is destroyed.
class TracedExtraData : public Vorn::DataPoint::ExtraData {
 public:
  // The flag belongs to the caller and must outlive this object, whose destructor writes to it.
  explicit TracedExtraData(bool* destroyed) : mDestroyed(destroyed) {}
  ~TracedExtraData() override { *mDestroyed = true; }
  bool* mDestroyed;
};

TEST(ConnectionPointTest, SharesTheExtraDataAndReleasesItOnSet) {
  double values[4] = {};
  // Declared before the points that share the extra data: locals are destroyed in reverse order,
  // so the flag is still there when the last holder goes.
  bool destroyed = false;
  ConnectionPoint point;
  {
    // This result gives up its share at the end of the block; from then on the point alone keeps
    // the extra data alive.
    QueryResult traced = pointOver(values, 4);
    traced.instanceExtraData = new TracedExtraData(&destroyed);
    point.set(traced, true, 1, 2);
    EXPECT_EQ(point.instanceExtraData.get(), traced.instanceExtraData.get());
  }
  EXPECT_FALSE(destroyed);

  // The same point moved to another buffer keeps type, count, item type and extra data.
  double other[4] = {};
  // The new address is taken as it stands. The earlier selection is not added to it again, so the
  // point begins exactly at other + 1.
  const ConnectionPoint moved(point, other + 1);
  EXPECT_EQ(moved.instance.instance, other + 1);
  EXPECT_EQ(moved.instance.descriptor, point.instance.descriptor);
  EXPECT_EQ(moved.numDataPoint, point.numDataPoint);
  EXPECT_EQ(moved.itemDescriptor, point.itemDescriptor);
  EXPECT_EQ(moved.instanceExtraData.get(), point.instanceExtraData.get());

  // With false the bounds 0 and 0 select nothing in particular, so all four values are taken and
  // regroup into a vector.
  point.set(pointOver(values, 4), false, 0, 0);
  EXPECT_FALSE(destroyed);  // moved still holds it
  EXPECT_EQ(nameOf(point.instance.descriptor), "Vector<F64,4>");
}

TEST(ConnectionPointTest, ExtractsThePointAsADummyOfItsElementCount) {
  double values[10] = {};
  QueryResult source = pointOver(values, 10);
  source.instanceExtraData = new Vorn::DataPoint::ExtraData();
  // Elements 2 to 9 are eight, so this is a large array with a count of 8.
  const ConnectionPoint many(DataPointInfo(String("p[2:9]")), source);
  DataPointInfo id;
  QueryResult result;
  many.extractDataPoint(id, result);
  // The range starts again from 0, because the address handed out is already that of element 2;
  // keeping 2 to 9 would skip two elements twice.
  EXPECT_EQ(text(id.mId), "__dummy[0:7]");
  EXPECT_TRUE(id.isArrayItem);
  EXPECT_EQ(id.mFirstIndex, 0);
  EXPECT_EQ(id.mLastIndex, 7);
  EXPECT_EQ(result.instance, many.instance);
  EXPECT_EQ(result.numDataPoint, 8);
  EXPECT_EQ(result.instanceExtraData.get(), source.instanceExtraData.get());

  const ConnectionPoint one(DataPointInfo(String("p[3]")), source);
  // The id and the result are used again on purpose: the range left by the large array has to be
  // cleared.
  one.extractDataPoint(id, result);
  EXPECT_EQ(text(id.mId), "__dummy");
  EXPECT_FALSE(id.isArrayItem);
  const ConnectionPoint vector(DataPointInfo(String("p[3:5]")), source);
  // Three elements in one vector are a single object, so its id has no range either.
  vector.extractDataPoint(id, result);
  EXPECT_EQ(text(id.mId), "__dummy");
}

// ---- bit fields ----

// A word of every supported width, its bit-array point, and where a narrowed field lies in it.
class BitFieldTest : public ::testing::Test {
 protected:
  // The width picks one of the four words, nbBits and offset the field inside it. The address is
  // noted in mAt, so word() follows the latest call.
  QueryResult wordPoint(int width, unsigned nbBits, unsigned offset) {
    switch (width) {
      case 8: mAt = &mWord8; return BitArray::getDataPoint(mWord8, nbBits, offset);
      case 16: mAt = &mWord16; return BitArray::getDataPoint(mWord16, nbBits, offset);
      case 32: mAt = &mWord32; return BitArray::getDataPoint(mWord32, nbBits, offset);
      default: mAt = &mWord64; return BitArray::getDataPoint(mWord64, nbBits, offset);
    }
  }
  // The bytes of the word of the last point made.
  unsigned char* word() { return static_cast<unsigned char*>(mAt); }

  // The first bit, last bit and word width of a bit-field point; -1s without bit-array extra data.
  static std::tuple<int, int, int> rangeOf(const QueryResult& point) {
    // The cast gives null both for missing extra data and for extra data of another kind, and the
    // range then stays at -1.
    const auto* bits = dynamic_cast<const BaseBitArrayExtraData*>(point.instanceExtraData.get());
    int first = -1;
    int last = -1;
    int width = -1;
    if (bits != nullptr) bits->getRange(first, last, width);
    return {first, last, width};
  }

  // The points keep the addresses of these words, which as members live until the test ends.
  unsigned char mWord8 = 0;
  unsigned short mWord16 = 0;
  unsigned int mWord32 = 0;
  unsigned long long mWord64 = 0;
  void* mAt = nullptr;
};

TEST_F(BitFieldTest, NarrowsToTheSmallestWordInsideTheOriginalOne) {
  // Bits 20 to 27 begin in byte 2 at its bit 4 and end in byte 3, so they need 16 bits from byte
  // 2, with offset 4. Bits 24 to 47 are three bytes and take 32 bits from byte 3, up to bit 55 of
  // 64. Bits 40 to 63 can't do that: 32 bits from byte 5 would reach bit 71, so the word starts at
  // byte 4 with offset 8.
  const struct {
    int width;
    int begin;
    int end;
    int byte;
    int narrowedWidth;
    int offset;
  } rows[] = {
      {8, 2, 4, 0, 8, 2},
      {16, 9, 15, 1, 8, 1},
      {16, 4, 11, 0, 16, 4},
      {32, 8, 15, 1, 8, 0},
      {32, 20, 27, 2, 16, 4},
      {64, 16, 31, 2, 16, 0},
      {64, 60, 63, 7, 8, 4},
      {64, 24, 47, 3, 32, 0},
      // Three bytes round up to 32 bits: from their own first byte the word would pass the end
      // of the original one, so it starts lower with a larger offset.
      {32, 8, 31, 0, 32, 8},
      {32, 12, 27, 0, 32, 12},
      {64, 40, 63, 4, 32, 8},
      {64, 8, 55, 0, 64, 8},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.width) + ": " + std::to_string(row.begin) + " to " + std::to_string(row.end));
    // The field covers the whole word, so each row narrows from all its bits.
    const QueryResult full = wordPoint(row.width, static_cast<unsigned>(row.width), 0);
    const ConnectionPoint point(full, true, row.begin, row.end);
    ASSERT_NE(point.instance.descriptor, nullptr);
    EXPECT_TRUE(point.instance.descriptor->isADescriptor(Descriptors::get(String("BitArray"))));
    // The item type remembers the bit-array type of the original word, not that of the narrowed
    // one.
    EXPECT_EQ(point.itemDescriptor, full.instance.descriptor);
    EXPECT_EQ(point.numDataPoint, 1);
    // Byte n holds the bits from 8 * n on, which is so where the least significant byte is stored
    // first.
    EXPECT_EQ(point.instance.instance, word() + row.byte);
    const auto [first, last, width] = rangeOf(point);
    EXPECT_EQ(width, row.narrowedWidth);
    EXPECT_EQ(first, row.offset);
    // The length stays the same, only the start moves: bits 20 to 27 become 4 to 11.
    EXPECT_EQ(last, row.offset + row.end - row.begin);
    // The same bits of the word, and nothing past it.
    EXPECT_EQ(8 * row.byte + first, row.begin);
    // Reading or writing the narrowed word must not touch memory behind the original: for bits 40
    // to 63 it ends at 4 * 8 + 32 = 64, exactly the end.
    EXPECT_LE(row.byte * 8 + width, row.width);
  }
}

TEST_F(BitFieldTest, TheFieldItIsAlreadyStaysUnchanged) {
  // The bounds are those of the field in each row: 8 bits from offset 4 are bits 4 to 11, 40 bits
  // from 12 are 12 to 51, and END in a 32-bit word means bit 31.
  const struct {
    int width;
    unsigned nbBits;
    unsigned offset;
    int begin;
    int end;
  } rows[] = {{8, 8, 0, 0, 7}, {16, 16, 0, 0, 15}, {32, 32, 0, 0, 31}, {64, 64, 0, 0, 63},
              {32, 32, 0, 0, END}, {16, 8, 4, 4, 11}, {64, 40, 12, 12, 51}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.width) + ": " + std::to_string(row.begin));
    const QueryResult field = wordPoint(row.width, row.nbBits, row.offset);
    const ConnectionPoint point(field, true, row.begin, row.end);
    EXPECT_EQ(point.instance, field.instance);
    // The same extra data object and not an equal one, so nothing is rebuilt when there is nothing
    // to narrow.
    EXPECT_EQ(point.instanceExtraData.get(), field.instanceExtraData.get());
  }
}

TEST_F(BitFieldTest, APartialFieldNarrowsFromItsWordsBits) {
  // Bits 4 to 11 of a 16-bit word, asked for bits 8 to 11: the word's second byte.
  const QueryResult field = wordPoint(16, 8, 4);
  // The bounds count from the word's bit 0 and not from the start of the field, which has only
  // eight bits; 8 to 11 are its upper four.
  const ConnectionPoint point(field, true, 8, 11);
  EXPECT_EQ(point.instance.instance, word() + 1);
  // In the second byte the same bits are 0 to 3 of an 8-bit word.
  EXPECT_EQ(rangeOf(point), std::make_tuple(0, 3, 8));

  // The whole point of a field is the field.
  const ConnectionPoint whole(DataPointInfo(String("b")), field);
  EXPECT_EQ(whole.instance, field.instance);
  EXPECT_EQ(whole.itemDescriptor, field.instance.descriptor);
}

}  // namespace
