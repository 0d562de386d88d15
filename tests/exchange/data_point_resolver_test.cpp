// Resolution of the two ends of a connection: pairing by element count range by range, refusals,
// and vectors and bit arrays seen as their elements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/datapoints/ConnectionPoint.h"
#include "exchange/datapoints/DataPointResolver.h"
#include "framework/reflection/BitDescriptor.h"
#include "numeric/BitArray.h"
#include "numeric/Vector.h"
#include "tests/exchange/exchange_fixture.h"

namespace {

using ExchangeTest::nameOf;
using ExchangeTest::pointOver;
using ExchangeTest::text;
using Vorn::DataPoint::QueryResult;

struct Side {
  const char* id;
  Integer elements;
};

// "master|slave" per pair, or "-1".
std::vector<std::string> resolved(const char* masterId, const QueryResult& master, const char* slaveId,
                                  const QueryResult& slave) {
  DataPointsResolver resolver;
  if (resolver.resolve(DataPointInfo(String(masterId)), master, DataPointInfo(String(slaveId)), slave) != 0) return {"-1"};
  std::vector<std::string> pairs;
  for (Integer i = 0; i < resolver.mItems.getCount(); ++i) {
    pairs.push_back(text(resolver.mItems[i].masterDataPointInfo.mId) + "|" + text(resolver.mItems[i].slaveDataPointInfo.mId));
  }
  return pairs;
}

struct PairRow {
  Side master;
  Side slave;
  std::vector<std::string> pairs;
};

const PairRow kPairRows[] = {
    {{"m", 4}, {"s", 4}, {"m|s"}},
    {{"m[0:9]", 10}, {"s[0:3,4:9]", 10}, {"m[0:3]|s[0:3]", "m[4:9]|s[4:9]"}},
    {{"m[2:end]", 10}, {"s[0:7]", 8}, {"m[2:end]|s[0:7]"}},
    {{"m[0:2]", 10}, {"s[1,3,5]", 10}, {"m[0]|s[1]", "m[1]|s[3]", "m[2]|s[5]"}},
    // Ranges of different lengths on both sides pair until both are used up.
    {{"m[0:4,5:9]", 10}, {"s[0:1,2:9]", 10}, {"m[0:1]|s[0:1]", "m[2:4]|s[2:4]", "m[5:9]|s[5:9]"}},
    {{"m[0:3,7:end]", 10}, {"s[0:6]", 7}, {"m[0:3]|s[0:3]", "m[7:end]|s[4:6]"}},
    // A whole point split over the other side's ranges.
    {{"m", 10}, {"s[0:3,4:9]", 10}, {"m[0:3]|s[0:3]", "m[4:9]|s[4:9]"}},
    {{"m[0:3,4:9]", 10}, {"s", 10}, {"m[0:3]|s[0:3]", "m[4:9]|s[4:9]"}},
    // Refused: unequal counts, indexes at or past the count, leftovers, malformed selections.
    {{"m[0:9]", 10}, {"s", 4}, {"-1"}},
    {{"m[10]", 10}, {"s[0]", 1}, {"-1"}},
    {{"m[0:10]", 11}, {"s[0:10]", 10}, {"-1"}},
    {{"m[0,9]", 10}, {"s[0:9]", 10}, {"-1"}},
    {{"m[0:3,12]", 20}, {"s[0:4]", 10}, {"m[0:3]|s[0:3]", "m[12]|s[4]"}},
    {{"m[0:3,12]", 10}, {"s[0:4]", 10}, {"-1"}},
    {{"m[5:2]", 10}, {"s[0]", 10}, {"-1"}},
    {{"m[3", 10}, {"s[3]", 10}, {"-1"}},
    {{"m", 0}, {"s", 0}, {"-1"}},
};

TEST(DataPointsResolverTest, PairsSidesElementRangeByElementRange) {
  double master[20] = {};
  double slave[20] = {};
  for (const PairRow& row : kPairRows) {
    SCOPED_TRACE(std::string(row.master.id) + " / " + row.slave.id);
    EXPECT_EQ(resolved(row.master.id, pointOver(master, row.master.elements), row.slave.id,
                       pointOver(slave, row.slave.elements)),
              row.pairs);
  }
}

TEST(DataPointsResolverTest, ASideWithoutDataIsRefused) {
  double values[4] = {};
  const QueryResult missing;
  EXPECT_EQ(resolved("m", missing, "s", pointOver(values, 4)), std::vector<std::string>{"-1"});
  EXPECT_EQ(resolved("m", pointOver(values, 4), "s", missing), std::vector<std::string>{"-1"});
}

TEST(DataPointsResolverTest, ResolvedQueryResultsShareTheExtraData) {
  double values[4] = {};
  QueryResult master = pointOver(values, 4);
  master.instanceExtraData = new Vorn::DataPoint::ExtraData();
  DataPointsResolver resolver;
  ASSERT_EQ(resolver.resolve(DataPointInfo(String("m")), master, DataPointInfo(String("s")), pointOver(values, 4)), 0);
  EXPECT_EQ(resolver.mMasterDataPointInstance.instanceExtraData.get(), master.instanceExtraData.get());
  EXPECT_EQ(resolver.mMasterDataPointInstance.instance, master.instance);
  EXPECT_EQ(resolver.mMasterDataPointInstance.numDataPoint, 4);
}

// ---- vectors ----

TEST(DataPointsResolverTest, AVectorIsItsElements) {
  Vector<double, 3> vector{};
  double values[10] = {};
  const QueryResult point = pointOver(&vector, 1);
  const QueryResult row = pointOver(values, 10);
  EXPECT_EQ(resolved("v", point, "s[0:2]", row), std::vector<std::string>{"v[0:2]|s[0:2]"});
  EXPECT_EQ(resolved("v[1]", point, "s[4]", row), std::vector<std::string>{"v[1]|s[4]"});
  EXPECT_EQ(resolved("v[3]", point, "s[4]", row), std::vector<std::string>{"-1"});
  EXPECT_EQ(resolved("v", point, "s[0:3]", row), std::vector<std::string>{"-1"});

  DataPointsResolver resolver;
  ASSERT_EQ(resolver.resolve(DataPointInfo(String("v")), point, DataPointInfo(String("s[0:2]")), row), 0);
  EXPECT_EQ(nameOf(resolver.mMasterDataPointInstance.instance.descriptor), "F64");
  EXPECT_EQ(resolver.mMasterDataPointInstance.numDataPoint, 3);
  EXPECT_EQ(resolver.mMasterDataPointInstance.instance.instance, &vector);
  // The process side's connection point is the vector again.
  const Vorn::ConnectionPoint end(resolver.mItems[0].masterDataPointInfo, resolver.mMasterDataPointInstance);
  EXPECT_EQ(nameOf(end.instance.descriptor), "Vector<F64,3>");
  EXPECT_EQ(end.instance.instance, &vector);
}

// ---- bit arrays ----

class BitArrayResolution : public ::testing::Test {
 protected:
  // Bits 4 to 7 of a 16-bit word.
  QueryResult field() { return BitArray::getDataPoint<unsigned short>(mWord, 4, 4); }

  unsigned short mWord = 0;
  unsigned char mBits[16] = {};
};

TEST_F(BitArrayResolution, OneSelectedBitIsAPointOfItsOwn) {
  const struct {
    const char* id;
    int byte;
    int position;
  } rows[] = {{"b[3]", 0, 7}, {"b[0]", 0, 4}, {"b[9]", 1, 5}, {"b[11]", 1, 7}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    DataPointsResolver resolver;
    ASSERT_EQ(resolver.resolve(DataPointInfo(String(row.id)), field(), DataPointInfo(String("s[2]")),
                               pointOver(mBits, 16)),
              0);
    const QueryResult& bit = resolver.mMasterDataPointInstance;
    EXPECT_EQ(bit.instance.instance, reinterpret_cast<unsigned char*>(&mWord) + row.byte);
    EXPECT_EQ(bit.instance.descriptor, PositionedBitDescriptor::getPositionDescriptor(row.position));
    EXPECT_EQ(bit.numDataPoint, 1);
    EXPECT_FALSE(bit.instanceExtraData);
    EXPECT_EQ(bit.group, nullptr);
    ASSERT_EQ(resolver.mItems.getCount(), 1);
    EXPECT_EQ(text(resolver.mItems[0].masterDataPointInfo.mId), "b");
    EXPECT_FALSE(resolver.mItems[0].masterDataPointInfo.isArrayItem);
  }
}

TEST_F(BitArrayResolution, ABitOutsideItsWordIsRefused) {
  // Bit 4 + 12 would be the first bit of the byte after the word.
  EXPECT_EQ(resolved("b[12]", field(), "s[2]", pointOver(mBits, 16)), std::vector<std::string>{"-1"});
}

TEST_F(BitArrayResolution, AFieldWithoutSelectionIsItsBitsAndARangeCountsFromBitZero) {
  EXPECT_EQ(resolved("b", field(), "s[0:3]", pointOver(mBits, 16)), std::vector<std::string>{"b[4:7]|s[0:3]"});
  EXPECT_EQ(resolved("b[0:15]", field(), "s", pointOver(mBits, 16)), std::vector<std::string>{"b[0:15]|s"});
  EXPECT_EQ(resolved("b[0:16]", field(), "s", pointOver(mBits, 17)), std::vector<std::string>{"-1"});

  DataPointsResolver resolver;
  ASSERT_EQ(resolver.resolve(DataPointInfo(String("b")), field(), DataPointInfo(String("s[0:3]")), pointOver(mBits, 16)),
            0);
  EXPECT_EQ(resolver.mMasterDataPointInstance.numDataPoint, 16);
  EXPECT_TRUE(resolver.mMasterDataPointInstance.instanceExtraData);
}

}  // namespace
