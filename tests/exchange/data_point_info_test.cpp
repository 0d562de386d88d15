// Data point ids: the parse of the selection, the three printed forms, cuts and sub-points, and
// the element count of a selection on a point.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "exchange/datapoints/DataPointInfo.h"
#include "tests/exchange/exchange_fixture.h"

namespace {

using ExchangeTest::text;
using Range = std::pair<int, int>;
constexpr int END = DataPointInfo::END;

std::vector<Range> rangesOf(const DataPointInfo& info) {
  std::vector<Range> ranges;
  for (Integer i = 0; i < info.mSubPoints.getCount(); ++i) ranges.emplace_back(info.mSubPoints[i].begin, info.mSubPoints[i].end);
  return ranges;
}

struct ParseRow {
  const char* id;
  const char* baseId;
  bool isArrayItem;
  int first;
  int last;
  std::vector<Range> ranges;
  DataPointInfo::DataPointProviders::Type provider;
};

constexpr auto MODEL = DataPointInfo::DataPointProviders::MODEL;
constexpr auto DRIVER = DataPointInfo::DataPointProviders::DRIVER_INTERFACE;

const ParseRow kParseRows[] = {
    {"root/signal", "root/signal", false, 0, 0, {}, MODEL},
    {"sig[3]", "sig", true, 3, 3, {{3, 3}}, MODEL},
    {"sig[2:5]", "sig", true, 2, 5, {{2, 5}}, MODEL},
    {"sig[2:end]", "sig", true, 2, END, {{2, END}}, MODEL},
    // Only the three characters after ":" are compared.
    {"sig[2:endless]", "sig", true, 2, END, {{2, END}}, MODEL},
    {"sig[0:1,4]", "sig", true, 0, 4, {{0, 1}, {4, 4}}, MODEL},
    {"sig[0:3 5:6]", "sig", true, 0, 6, {{0, 3}, {5, 6}}, MODEL},
    // ", " is two separators: the item between them has no digits and reads as 0.
    {"sig[1, 2]", "sig", true, 0, 2, {{1, 1}, {0, 0}, {2, 2}}, MODEL},
    {"sig[]", "sig", true, 0, 0, {{0, 0}}, MODEL},
    {"sig[5:2]", "sig", true, END, -1, {}, MODEL},
    {"sig[2:e]", "sig", true, END, -1, {}, MODEL},
    {"sig[99999999999]", "sig", true, END, -1, {}, MODEL},
    {"sig[3", "sig", true, END, -1, {}, MODEL},
    // What follows the last ']' selects nothing.
    {"sig[2] x", "sig", true, 2, 2, {{2, 2}}, MODEL},
    {"sig[2:3]x,7 8", "sig", true, 2, 3, {{2, 3}}, MODEL},
    {"sig]3[", "sig]3", true, END, -1, {}, MODEL},
    {"a[1]/b[2:3]", "a[1]/b", true, 2, 3, {{2, 3}}, MODEL},
    {"node/DriverInterface/in[2]", "node/DriverInterface/in[2]", false, 0, 0, {}, DRIVER},
    {"node/DriverInterface/out", "node/DriverInterface/out", false, 0, 0, {}, DRIVER},
};

TEST(DataPointInfoTest, ParsesTheSelectionGrammar) {
  for (const ParseRow& row : kParseRows) {
    SCOPED_TRACE(row.id);
    const DataPointInfo info{String(row.id)};
    EXPECT_EQ(text(info.mId), row.id);
    EXPECT_EQ(text(info.mBaseId), row.baseId);
    EXPECT_EQ(info.isArrayItem, row.isArrayItem);
    EXPECT_EQ(info.mFirstIndex, row.first);
    EXPECT_EQ(info.mLastIndex, row.last);
    EXPECT_EQ(rangesOf(info), row.ranges);
    EXPECT_EQ(info.mPoviderType, row.provider);
  }
}

TEST(DataPointInfoTest, FormatsARangeInThreeForms) {
  const struct {
    int begin;
    int end;
    const char* id;
  } rows[] = {{3, 3, "b[3]"}, {2, END, "b[2:end]"}, {2, 5, "b[2:5]"}, {END, END, "b[2147483647]"}};
  for (const auto& row : rows) EXPECT_EQ(text(DataPointInfo::reformatId(String("b"), row.begin, row.end)), row.id);
}

TEST(DataPointInfoTest, ACutIsOneRangeOfTheSamePoint) {
  const DataPointInfo open{String("sig[2:end]")};
  const DataPointInfo closed(open, 2, 5);
  EXPECT_EQ(text(closed.mId), "sig[2:5]");
  EXPECT_EQ(text(closed.mBaseId), "sig");
  EXPECT_TRUE(closed.isArrayItem);
  EXPECT_EQ(rangesOf(closed), (std::vector<Range>{{2, 5}}));
  EXPECT_EQ(text(DataPointInfo(open, 4, END).mId), "sig[4:end]");

  // A point without selection becomes an array item; a driver interface keeps its provider.
  const DataPointInfo driver{String("x/DriverInterface/in")};
  const DataPointInfo cut(driver, 1, 1);
  EXPECT_TRUE(cut.isArrayItem);
  EXPECT_EQ(text(cut.mId), "x/DriverInterface/in[1]");
  EXPECT_EQ(cut.mPoviderType, DRIVER);
}

TEST(DataPointInfoTest, SubPointsAreOneIdPerRange) {
  List<DataPointInfo> parts;
  DataPointInfo(String("sig[0:1,4,6:end]")).getSubPoints(parts);
  ASSERT_EQ(parts.getCount(), 3);
  const char* ids[] = {"sig[0:1]", "sig[4]", "sig[6:end]"};
  const Range ranges[] = {{0, 1}, {4, 4}, {6, END}};
  for (Integer i = 0; i < 3; ++i) {
    EXPECT_EQ(text(parts[i].mId), ids[i]);
    EXPECT_EQ(text(parts[i].mBaseId), "sig");
    EXPECT_TRUE(parts[i].isArrayItem);
    EXPECT_EQ(Range(parts[i].mFirstIndex, parts[i].mLastIndex), ranges[i]);
    EXPECT_TRUE(parts[i].mSubPoints.isEmpty());
  }

  List<DataPointInfo> whole;
  DataPointInfo(String("root/signal")).getSubPoints(whole);
  ASSERT_EQ(whole.getCount(), 1);
  EXPECT_EQ(text(whole[0].mId), "root/signal");
  EXPECT_EQ(text(whole[0].mBaseId), "root/signal");
  EXPECT_FALSE(whole[0].isArrayItem);
  EXPECT_EQ(whole[0].mFirstIndex, 0);
  EXPECT_EQ(whole[0].mLastIndex, 0);
}

TEST(DataPointInfoTest, CountsTheElementsItSelectsOnAPoint) {
  const struct {
    const char* id;
    Integer elements;
    Integer count;
  } rows[] = {
      {"s", 10, 10},       {"s[2:4]", 10, 3},   {"s[2:end]", 10, 8},  {"s[9]", 10, 1},      {"s[9:end]", 10, 1},
      {"s[10]", 10, -1},   {"s[0:10]", 10, -1}, {"s[10:end]", 10, -1}, {"s[5:2]", 10, -1},  {"s[0]", 0, -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(DataPointInfo(String(row.id)).getElementCount(row.elements), row.count);
  }
}

}  // namespace
