/*
 * Runs the model glue functions against a small hand-built SimStruct instead of a generated model.
 * The accessor tests set fields and read them back through the functions, or compare raw bytes at
 * fixed offsets. The snapshot tests restore from a saved image and check that scalars arrive while
 * pointers keep their live values. Hooks and allocator are global settings, so the fixture puts
 * them back after each test.
 */
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "platform/simulink/rt_nonfinite.h"
#include "rtcore/model_glue.h"

namespace {

// A small fixture model: one sample time, two block outputs, three parameters, a 16-byte
// DWork whose bytes 4-11 are a pointer slot.
struct FixtureModel {
  SimStruct record{};
  real_T blockIO[2] = {};
  real_T params[3] = {1.0, 2.0, 3.0};
  unsigned char dwork[16] = {};
  real_T sampleTimes[1] = {1e-3};
  real_T offsetTimes[1] = {0.0};
  int_T sampleHits[1] = {1};
  int_T perTaskSampleHits[1] = {1};
  real_T contStates[1] = {};
  // The record is filled with pointers into this same object, so a copied FixtureModel would still
  // point at the arrays of the first one. Use it in place.
  FixtureModel() {
    SimStruct* m = &record;
    m->modelName = "fixture_model";
    m->timing.stepSize = 1e-3;
    m->timing.stepSize0 = 1e-3;
    m->timing.tFinal = -1.0;
    // The time pointer leads into the timing image itself, which is why writing tBase changes what
    // Vorn_rtmGetT returns.
    m->timingPtrs.t = ssTimingImageTime(m);
    m->timingPtrs.timingData = this;
    m->stInfo.sampleTimes = sampleTimes;
    m->stInfo.offsetTimes = offsetTimes;
    m->stInfo.sampleHits = sampleHits;
    m->stInfo.perTaskSampleHits = perTaskSampleHits;
    m->solverInfo.solverName = "FixedStepDiscrete";
    m->solverInfo.fixedStepSizePtr = &m->timing.stepSize;
    // The stop time is reached through this pointer, so Vorn_rtsiSetSolverStopTime ends up writing
    // timing.nextHitTime.
    m->solverInfo.solverStopTimePtr = &m->timing.nextHitTime;
    m->modelData.blockIO = blockIO;
    m->modelData.defaultParam = params;
    m->modelData.dwork = dwork;
    m->modelData.contStates = contStates;
    m->sizes.numSampleTimes = 1;
    m->sizes.numBlockIO = 2;
    m->sizes.numBlockParams = 3;
    m->sizes.numContStates = 0;
    // The four counts 4 to 7 differ from each other, so an accessor that reads a neighbouring
    // field fails its test.
    m->sizes.in.numInputPorts = 4;
    m->sizes.out.numOutputPorts = 5;
    m->sizes.numNonsampledZCs = 6;
    m->sizes.numSFcnParams = 7;
  }
};

// Each pair is an offset and a length: bytes 0-3 and 12-15. The pointer slot between them is left
// out, and the lengths add up to the 8 that VornSnapshot_Copy_DWork returns.
const VornByteRange kFixtureScalars[] = {{0, 4}, {12, 4}};
const VornModelHooks kFixtureHooks = {nullptr, nullptr, nullptr, kFixtureScalars, 2};

class ModelGlueTest : public ::testing::Test {
 protected:
  // Null takes out the test's hooks and failing allocator, which would otherwise stay in force for
  // the tests that follow.
  void TearDown() override {
    VornModel_SetHooks(nullptr);
    VornModelGlue_SetAllocator(nullptr);
  }
  FixtureModel fixture;
  SimStruct* m = &fixture.record;
};

TEST_F(ModelGlueTest, AccessorsReachTheRecord) {
  m->timing.tBase = 0.5;
  EXPECT_STREQ(Vorn_rtsiGetSolverName(m), "FixedStepDiscrete");
  EXPECT_EQ(Vorn_rtsiGetFixedStepSize(m), 1e-3);
  EXPECT_EQ(Vorn_rtmGetRTWSolverInfo(m), &m->solverInfo);
  Vorn_rtsiSetSolverStopTime(m, -1.0);
  EXPECT_EQ(m->timing.nextHitTime, -1.0);
  EXPECT_EQ(Vorn_rtmGetT(m), 0.5);
  EXPECT_EQ(Vorn_rtmGetTPtr(m), ssTimingImageTime(m));
  Vorn_rtmSetT(m, 9.0);
  EXPECT_EQ(Vorn_rtmGetT(m), 0.5) << "time follows the clock tick only";
  EXPECT_EQ(Vorn_rtmGetTimingData(m), &fixture);
  EXPECT_EQ(Vorn_rtmGetSampleHitPtr(m), fixture.sampleHits);
  EXPECT_EQ(Vorn_rtmGetPerTaskSampleHitsPtr(m), fixture.perTaskSampleHits);
  EXPECT_EQ(Vorn_rtmGetNumSampleTimes(m), 1);
  EXPECT_EQ(Vorn_rtmGetSampleTime(m, 0), 1e-3);
  EXPECT_EQ(Vorn_rtmGetNumBlockParams(m), 3);
  EXPECT_EQ(Vorn_rtmGetNumBlockIO(m), 2);
  EXPECT_EQ(Vorn_rtmGetBlockIO(m), fixture.blockIO);
  EXPECT_EQ(Vorn_rtmGetDefaultParam(m), fixture.params);
  EXPECT_EQ(Vorn_rtmGetDWork(m), fixture.dwork);
  EXPECT_EQ(Vorn_rtmGetContStates(m), fixture.contStates);
  EXPECT_EQ(Vorn_rtmGetdX(m), nullptr);
  EXPECT_EQ(Vorn_rtmGetNumContStates(m), 0);
  EXPECT_EQ(Vorn_rtmGetNumU(m), 4);
  EXPECT_EQ(Vorn_rtmGetNumY(m), 5);
  EXPECT_EQ(Vorn_rtmGetNumNonSampledZCs(m), 6);
  EXPECT_EQ(Vorn_rtmGetNumSFcnParams(m), 7);
  EXPECT_EQ(Vorn_rtmGetErrorStatus(m), nullptr);
  static const char kError[] = "broken";
  m->errorStatus = kError;
  // Both sides are char pointers, so this compares addresses: the accessor hands out the stored
  // pointer, not a copy of the text.
  EXPECT_EQ(Vorn_rtmGetErrorStatus(m), kError);
}

TEST_F(ModelGlueTest, FlagsAreTheBytesOfTheImages) {
  // Different values for the three cache and state flags show up a swap between the neighbouring
  // bytes 40, 41 and 42.
  Vorn_rtmSetZCCacheNeedsReset(m, 1);
  Vorn_rtmSetDerivCacheNeedsReset(m, 2);
  Vorn_rtmSetBlkStateChange(m, 3);
  Vorn_rtmSetStopRequested(m, 1);
  const auto* modelData = static_cast<const unsigned char*>(Vorn_GetModelDataPtr(m));
  EXPECT_EQ(modelData[40], 1);
  EXPECT_EQ(modelData[41], 2);
  EXPECT_EQ(modelData[42], 3);
  EXPECT_EQ(static_cast<const unsigned char*>(Vorn_GetTimingPtr(m))[60], 1);
  EXPECT_EQ(Vorn_rtmGetZCCacheNeedsReset(m), 1);
  EXPECT_EQ(Vorn_rtmGetDerivCacheNeedsReset(m), 2);
  EXPECT_EQ(Vorn_rtmGetBlkStateChange(m), 3);
  EXPECT_EQ(Vorn_rtmGetStopRequested(m), 1);
}

TEST_F(ModelGlueTest, ImageSizes) {
  // The sizes are written as plain numbers so that adding or resizing a field of an image fails
  // here. Snapshot images are read by byte offset, so their layout must not shift.
  EXPECT_EQ(Vorn_GetSizesSize(), 80);
  EXPECT_EQ(Vorn_GetModelDataSize(), 48);
  EXPECT_EQ(Vorn_rtmGetModelDataSize(), 48);
  EXPECT_EQ(Vorn_GetTimingSize(), 124);
  EXPECT_EQ(Vorn_rtmGetTimingDataSize(), 124);
  EXPECT_EQ(Vorn_GetSizesPtr(m), &m->sizes);
  const auto* sizes = static_cast<const int32_t*>(Vorn_GetSizesPtr(m));
  // The index counts 4-byte integers: 5 * 4 = 20.
  EXPECT_EQ(sizes[5], 1) << "number of sample times at offset 20";
  EXPECT_EQ(sizes[7], 2) << "block outputs at offset 28";
  EXPECT_EQ(sizes[8], 3) << "block parameters at offset 32";
}

// The caller owns each returned name and releases it with free. Writing to one copy must change
// neither the other copy nor the model's own name.
TEST_F(ModelGlueTest, ModelNameIsAFreshCopyEachCall) {
  char* first = Vorn_rtmGetModelName(m);
  char* second = Vorn_rtmGetModelName(m);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(first, "fixture_model");
  EXPECT_NE(first, second);
  EXPECT_NE(first, m->modelName);
  first[0] = 'X';
  EXPECT_STREQ(second, "fixture_model");
  std::free(first);
  std::free(second);
}

// Stands in for an allocator that has run out of memory.
void* failingAllocator(size_t) { return nullptr; }

TEST_F(ModelGlueTest, CopyTimingDataCopiesTheImage) {
  m->timing.clockTick0 = 77;
  m->timing.tBase = 0.077;
  void* copy = reinterpret_cast<void*>(1);
  ASSERT_EQ(Vorn_rtmCopyTimingData(m, &copy), 1);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::memcmp(copy, &m->timing, 124), 0);
  // The copy belongs to the caller, like the model name.
  std::free(copy);
}

TEST_F(ModelGlueTest, AllocationFailureIsReported) {
  VornModelGlue_SetAllocator(failingAllocator);
  // Starts as a non-null dummy, so the null check below proves that the failing call cleared the
  // output itself.
  void* copy = reinterpret_cast<void*>(1);
  EXPECT_EQ(Vorn_rtmCopyTimingData(m, &copy), -1);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(Vorn_rtmGetModelName(m), nullptr);
}

// A restore must bring back the scalars and skip the pointer words, because pointers from a saved
// run mean nothing in the current one. The saved image therefore holds real values in the scalar
// ranges and 0xA5 everywhere else.
TEST_F(ModelGlueTest, TimingRestoreCopiesScalarsAndKeepsPointers) {
  // The saved image: every byte set, so a copied pointer word would show.
  unsigned char saved[124];
  std::memset(saved, 0xA5, sizeof saved);
  ssTimingImage values{};
  values.stepSize = 2e-3;
  // Close to the 32-bit limit and paired with a non-zero high word, so both halves of the tick
  // count have to be restored.
  values.clockTick0 = 0xFFFFFFF0U;
  values.clockTickH0 = 3;
  values.stepSize0 = 2e-3;
  values.tStart = 0.0;
  values.tFinal = 10.0;
  values.timeOfLastOutput = 4.5;
  values.simTimeStep = MAJOR_TIME_STEP;
  values.stopRequested = 1;
  values.tBase = 123.25;
  values.nextHitTime = -1.0;
  values.numSampleTimes = 1;
  values.firstInitCondFlag = 5;
  values.rateTaskCounter = 6;
  values.spare0 = 7;
  values.spare1 = 8;
  // Offset and length of the scalar parts: bytes 0-47, 56-60 and 88-123. Together 48 + 5 + 36 =
  // 89, the byte count expected from the restore. Bytes 48-55 and 61-87 keep the 0xA5 fill.
  const size_t scalarFields[][2] = {{0, 48}, {56, 5}, {88, 36}};
  for (const auto& field : scalarFields) {
    std::memcpy(saved + field[0], reinterpret_cast<const unsigned char*>(&values) + field[0], field[1]);
  }
  // Keeps the record as it was, for comparing the skipped bytes after the restore.
  SimStruct before = *m;
  EXPECT_EQ(VornSnapshot_Copy_TimingData(saved, m), 89);
  EXPECT_EQ(m->timing.stepSize, 2e-3);
  EXPECT_EQ(m->timing.clockTick0, 0xFFFFFFF0U);
  EXPECT_EQ(m->timing.clockTickH0, 3U);
  EXPECT_EQ(m->timing.tFinal, 10.0);
  EXPECT_EQ(m->timing.timeOfLastOutput, 4.5);
  EXPECT_EQ(m->timing.stopRequested, 1);
  EXPECT_EQ(m->timing.spare1, 8);
  EXPECT_EQ(Vorn_rtmGetT(m), 123.25) << "the time is restored with the ticks";
  // Pointer words and padding of the image stay as they were; the live pointers are untouched.
  const auto* image = reinterpret_cast<const unsigned char*>(&m->timing);
  const auto* old = reinterpret_cast<const unsigned char*>(&before.timing);
  // The two comparisons cover exactly the gaps between the scalar ranges: 48 + 8 = 56 and 61 + 27
  // = 88.
  EXPECT_EQ(std::memcmp(image + 48, old + 48, 8), 0);
  EXPECT_EQ(std::memcmp(image + 61, old + 61, 27), 0);
  EXPECT_EQ(Vorn_rtmGetTPtr(m), ssTimingImageTime(m));
  EXPECT_EQ(Vorn_rtmGetTimingData(m), &fixture);
  EXPECT_EQ(Vorn_rtmGetSampleHitPtr(m), fixture.sampleHits);
  EXPECT_EQ(m->solverInfo.fixedStepSizePtr, &m->timing.stepSize);
}

TEST_F(ModelGlueTest, ModelDataRestoreCopiesOnlyTheFlags) {
  unsigned char saved[48];
  std::memset(saved, 0x5A, sizeof saved);
  saved[40] = 1;
  saved[41] = 0;
  saved[42] = 1;
  // Live 1 against saved 0: the restore must be able to clear a flag as well as set one.
  m->modelDataImage.derivCacheNeedsReset = 1;
  EXPECT_EQ(VornSnapshot_Copy_ModelData(saved, m), 3);
  EXPECT_EQ(Vorn_rtmGetZCCacheNeedsReset(m), 1);
  EXPECT_EQ(Vorn_rtmGetDerivCacheNeedsReset(m), 0);
  EXPECT_EQ(Vorn_rtmGetBlkStateChange(m), 1);
  // The pointer words of the image were zero from the start. A restore of the whole 48 bytes would
  // have left 0x5A in them.
  EXPECT_EQ(m->modelDataImage.blockIO, 0U);
  EXPECT_EQ(m->modelDataImage.dwork, 0U);
  EXPECT_EQ(Vorn_rtmGetBlockIO(m), fixture.blockIO);
  EXPECT_EQ(Vorn_rtmGetDWork(m), fixture.dwork);
}

TEST_F(ModelGlueTest, DWorkRestoreCopiesTheModelsScalarRanges) {
  VornModel_SetHooks(&kFixtureHooks);
  unsigned char saved[16];
  // Gives the bytes 0x10 to 0x1F, all different and none equal to the 0xEE of the live block, so a
  // byte copied to the wrong place is noticed.
  for (int i = 0; i < 16; ++i) saved[i] = static_cast<unsigned char>(0x10 + i);
  unsigned char live[16];
  std::memset(live, 0xEE, sizeof live);
  EXPECT_EQ(VornSnapshot_Copy_DWork(saved, live), 8);
  for (int i = 0; i < 16; ++i) {
    bool scalar = i < 4 || (i >= 12 && i < 16);
    EXPECT_EQ(live[i], scalar ? saved[i] : 0xEE) << "byte " << i;
  }
}

// No hooks are set here, so no scalar ranges are known. The restore then returns 0 and leaves the
// live block alone instead of copying it whole.
TEST_F(ModelGlueTest, DWorkRestoreWithoutAModelCopiesNothing) {
  unsigned char saved[4] = {1, 2, 3, 4};
  unsigned char live[4] = {};
  EXPECT_EQ(VornSnapshot_Copy_DWork(saved, live), 0);
  EXPECT_EQ(live[0], 0);
}

TEST(ModelGlueNonFinite, LocalInitSetsTheDoubleConstants) {
  // Cleared first, so the values checked below must come from the call.
  rtInf = rtMinusInf = rtNaN = 0.0;
  rtNaNF = 0.0F;
  localrt_InitInfAndNaN();
  // Bit patterns are compared because a NaN is unequal even to itself, so an ordinary comparison
  // of rtNaN would fail.
  EXPECT_EQ(std::bit_cast<uint64_t>(rtInf), 0x7FF0000000000000ULL);
  EXPECT_EQ(std::bit_cast<uint64_t>(rtMinusInf), 0xFFF0000000000000ULL);
  EXPECT_EQ(std::bit_cast<uint64_t>(rtNaN), 0x7FFFFFFFFFFFFFFFULL);
  EXPECT_EQ(rtNaNF, 0.0F) << "the single-precision constants are the model's";
}

}  // namespace
