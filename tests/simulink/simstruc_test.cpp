/*
 * Checks the model record's binary layout and the accessors that work on it. Errors and stop
 * requests set on a block have to arrive in the root record, and the time has to be read through a
 * pointer into the timing image. The parameter tests feed arrays of doubles, row count and column
 * count first and then the values, to the text, scalar and dimension readers.
 */
#include <cstddef>
#include <cstring>
#include <limits>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/simulink/simstruc.h"

namespace {

// A model record with one block whose error status reaches the model, as the generated code
// lays them out.
struct Family {
  SimStruct root{};
  SimStruct block{};
  RTWSfcnInfo info{};
  ssBlkInfo2 blkInfo2{};
  Family() {
    // The block reaches the root by two links: this error pointer, found through blkInfo2 and
    // info, and parent. No stop pointer is set in info, which leaves parent as the route for a
    // stop request.
    info.errorStatusPtr = &root.errorStatus;
    blkInfo2.rtwSfcnInfo = &info;
    block.blkInfo.blkInfo2 = &blkInfo2;
    block.parent = &root;
  }
};

TEST(SimStruct, ImagesKeepTheirLayout) {
  EXPECT_EQ(sizeof(ssSizes), 80u);
  EXPECT_EQ(sizeof(ssModelDataImage), 48u);
  EXPECT_EQ(sizeof(ssTimingImage), 124u);
  EXPECT_EQ(offsetof(ssTimingImage, clockTick0), 8u);
  EXPECT_EQ(offsetof(ssTimingImage, clockTickH0), 12u);
  EXPECT_EQ(offsetof(ssTimingImage, tFinal), 32u);
  EXPECT_EQ(offsetof(ssTimingImage, nextHitTime), 96u);
  EXPECT_EQ(offsetof(ssTimingImage, spare1), 120u);
  EXPECT_EQ(offsetof(ssModelDataImage, derivCacheNeedsReset), 41u);
  EXPECT_EQ(offsetof(ssModelDataImage, blkStateChange), 42u);
  // tBase lies 88 bytes into the image, a multiple of 8, so it is aligned only if the image itself
  // starts on a multiple of 8.
  EXPECT_EQ(offsetof(SimStruct, timing) % 8, 0u) << "the time inside the image must be aligned";
}

TEST(SimStruct, BlockErrorLandsInTheModel) {
  Family f;
  EXPECT_EQ(ssGetErrorStatus(&f.block), nullptr);
  static const char kMessage[] = "block failed";
  ssSetErrorStatus(&f.block, kMessage);
  // For character pointers EXPECT_EQ compares addresses, so a copy with equal text would fail
  // here.
  EXPECT_EQ(f.root.errorStatus, kMessage) << "only the pointer is kept";
  EXPECT_EQ(ssGetErrorStatus(&f.root), kMessage);
  EXPECT_EQ(ssGetErrorStatus(&f.block), kMessage);
  EXPECT_EQ(f.block.errorStatus, nullptr);
}

TEST(SimStruct, BlockStopRequestLandsInTheModel) {
  Family f;
  ssSetStopRequested(&f.block, 1);
  EXPECT_EQ(f.root.timing.stopRequested, 1);
  EXPECT_EQ(ssGetRootSS(&f.block), &f.root);
}

TEST(SimStruct, TimePointerReachesTheImage) {
  SimStruct m{};
  m.timingPtrs.t = ssTimingImageTime(&m);
  m.timing.tBase = 0.25;
  EXPECT_EQ(ssGetT(&m), 0.25);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(ssGetTPtr(&m)) - reinterpret_cast<unsigned char*>(&m.timing), 88);
}

// A parameter as the model stores it: rows, columns, values.
std::vector<real_T> textParameter(const std::vector<real_T>& codes, real_T rows = 1.0) {
  // Three codes in one row give {1, 3, 97, 98, 99}.
  std::vector<real_T> p = {rows, static_cast<real_T>(codes.size()) / rows};
  p.insert(p.end(), codes.begin(), codes.end());
  return p;
}

// size is the buffer's capacity with the terminator included; result is 0 when the text fits and 1
// when it is cut short.
struct TextCase {
  std::vector<real_T> parameter;
  int_T size;
  const char* expected;
  int_T result;
};

TEST(SimStruct, TextParametersReadAsStrings) {
  // The expected texts fit adding one half, truncating and keeping the low byte: 105.4 gives 105
  // (i), 97.5 gives 98 (b), 321 gives 65 (A), and -191 becomes -190, whose low byte is 66 (B). A
  // zero byte ends the text, so the 33 after it is not read.
  const TextCase cases[] = {
      {{1.0, 0.0}, 10, "", 0},
      {textParameter({97, 98, 99}), 10, "abc", 0},
      {textParameter({97, 98, 99}), 4, "abc", 0},
      {textParameter({97, 98, 99}), 3, "ab", 1},
      {textParameter({72, 105.4, 0, 33}), 10, "Hi", 0},
      {textParameter({97.5, 321}), 10, "bA", 0},
      // Codes that are no character codes read as the processor's conversion gives them.
      {textParameter({-191.0, 97}), 10, "Ba", 0},
      {textParameter({4294967393.0, 97}), 10, "", 0},
  };
  for (const auto& c : cases) {
    char buffer[16];
    // Filling with a visible character exposes a missing terminator in the string comparison.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(rt_mxGetString(buffer, c.parameter.data(), c.size), c.result) << c.expected;
    EXPECT_STREQ(buffer, c.expected);
  }
  // A capacity of one holds just the terminator, so the text counts as cut short.
  char one[1] = {'x'};
  EXPECT_EQ(rt_mxGetString(one, textParameter({97}).data(), 1), 1);
  EXPECT_EQ(one[0], '\0');
}

TEST(SimStruct, NumericParametersReadTheirFirstValue) {
  const real_T matrix[] = {1.0, 3.0, 7.5, 8.0, 9.0};
  EXPECT_EQ(mxGetM(matrix), 1);
  EXPECT_EQ(mxGetN(matrix), 3);
  EXPECT_EQ(mxGetNumberOfElements(matrix), 3u);
  EXPECT_EQ(mxGetScalar(matrix), 7.5);
  EXPECT_EQ(mxGetPr(matrix), matrix + 2);
  // There is no value behind the two dimensions, so the scalar has to come from the count and not
  // from a read past the array.
  const real_T empty[] = {1.0, 0.0};
  EXPECT_EQ(mxGetScalar(empty), 0.0);
}

// Dimensions come from the model's doubles: one that is no count is an empty dimension.
TEST(SimStruct, DimensionsThatAreNoCountsAreEmpty) {
  const real_T nan = std::numeric_limits<real_T>::quiet_NaN();
  const real_T inf = std::numeric_limits<real_T>::infinity();
  // Fractions are cut towards zero (2.9 gives 2, -0.5 gives 0). Negative, NaN, infinite and too
  // large values give 0, while 2147483647, the largest int, is still kept.
  const struct {
    real_T rows;
    real_T columns;
    int_T m;
    int_T n;
  } cases[] = {{-1.0, 3.0, 0, 3}, {nan, 2.0, 0, 2}, {2.0, inf, 2, 0}, {1e300, 1.0, 0, 1}, {-inf, -0.5, 0, 0},
               {2147483647.0, 1.0, 2147483647, 1}, {2.9, 1.0, 2, 1}};
  for (const auto& c : cases) {
    const real_T parameter[] = {c.rows, c.columns, 5.0};
    EXPECT_EQ(mxGetM(parameter), c.m) << c.rows;
    EXPECT_EQ(mxGetN(parameter), c.n) << c.columns;
    EXPECT_EQ(mxGetNumberOfElements(parameter), static_cast<size_t>(c.m) * static_cast<size_t>(c.n));
  }
  char buffer[4];
  // Three codes are present, but zero rows make zero elements, so the result is an empty text that
  // counts as complete.
  const real_T negative[] = {-1.0, 3.0, 97.0, 98.0, 99.0};
  EXPECT_EQ(rt_mxGetString(buffer, negative, 4), 0);
  EXPECT_STREQ(buffer, "");
}

}  // namespace
