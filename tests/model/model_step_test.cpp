/*
 * Steps the example model in process and checks its block outputs, clock words, stop request,
 * snapshot copies and allocation count. The state is global: before each test the fixture fetches
 * the model, registers its hooks and runs MdlStart. The tests then drive it with Vorn_OneStep, or
 * in one case with MdlOutputs alone, and read the results from tarn_1_sm_model_B. A test that sets
 * Constant_Value writes 0.0 back at its end, since tests in the same process share it.
 */
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "model/tarn_1_sm/tarn_1_sm_model.h"
#include "runtime/model_step.h"
#include "tests/support/test_support.h"

namespace {

class ModelStepping : public ::testing::Test {
 protected:
  void SetUp() override {
    model = tarn_1_sm_model();
    VornModel_SetHooks(&tarn_1_sm_model_hooks);
    MdlStart();
  }
  void TearDown() override { VornModel_SetHooks(nullptr); }
  SimStruct* model = nullptr;
};

// Pulse n (the n-th outputs pass, from 0): the amplitude during the first `width` samples of
// each period.
real_T expectedPulse(long n, long period, long width, real_T amplitude) { return n % period < width ? amplitude : 0.0; }

// Outputs belong to the sample before the clock moves: step n shows pulse n, yet time already
// reads (n + 1) * 5e-05. The totals follow from the periods: 5000 / 10 = 500, and two full periods
// of 2000 give 1200 high samples, to which samples 4000 to 4599 add 600, so 1800.
TEST_F(ModelStepping, PulsesAndTimeFollowTheSamples) {
  const auto& B = tarn_1_sm_model_B;
  long pulse1High = 0;
  long pulse2High = 0;
  for (long n = 0; n < 5000; ++n) {
    Vorn_OneStep(model);
    ASSERT_EQ(B.PulseGenerator, expectedPulse(n, 10, 1, 1.0)) << "step " << n;
    ASSERT_EQ(B.PulseGenerator1, expectedPulse(n, 2000, 600, 5.0)) << "step " << n;
    ASSERT_EQ(Vorn_rtmGetT(model), static_cast<real_T>(n + 1) * 5e-05) << "step " << n;
    pulse1High += B.PulseGenerator != 0.0;
    pulse2High += B.PulseGenerator1 != 0.0;
  }
  EXPECT_EQ(pulse1High, 500);
  EXPECT_EQ(pulse2High, 1800);
  EXPECT_EQ(model->timing.clockTick0, 5000U);
  EXPECT_EQ(model->timing.clockTickH0, 0U);
  EXPECT_EQ(Vorn_rtmGetStopRequested(model), 0) << "a zero constant never stops the model";
  EXPECT_EQ(Vorn_rtmGetErrorStatus(model), nullptr);
  EXPECT_EQ(B.Sum, 0.0);
}

// Time comes from both words, as (high * 2^32 + low) * 5e-05. From 4294967294 the second step
// wraps the low word to 0 and must raise the high word, or time would fall back to 0.
TEST_F(ModelStepping, ClockTickCarriesIntoTheHighWord) {
  model->timing.clockTick0 = 0xFFFFFFFEU;
  Vorn_OneStep(model);
  EXPECT_EQ(model->timing.clockTick0, 0xFFFFFFFFU);
  EXPECT_EQ(model->timing.clockTickH0, 0U);
  EXPECT_EQ(Vorn_rtmGetT(model), 4294967295.0 * 5e-05);
  Vorn_OneStep(model);
  EXPECT_EQ(model->timing.clockTick0, 0U);
  EXPECT_EQ(model->timing.clockTickH0, 1U);
  EXPECT_EQ(Vorn_rtmGetT(model), 4294967296.0 * 5e-05);
  Vorn_OneStep(model);
  EXPECT_EQ(Vorn_rtmGetT(model), 4294967297.0 * 5e-05);
}

TEST_F(ModelStepping, NonZeroConstantAsksToStopAfterTheFirstOutputs) {
  const real_T constants[] = {1.5, -1e-300, NAN};
  for (real_T constant : constants) {
    // A fresh start clears the stop request left by the previous constant. Both -1e-300 and NaN
    // compare unequal to zero, so a tolerance or a greater-than test in the model would fail here.
    SetUp();
    tarn_1_sm_model_P.Constant_Value = constant;
    EXPECT_EQ(Vorn_rtmGetStopRequested(model), 0);
    MdlOutputs(0);
    EXPECT_EQ(Vorn_rtmGetStopRequested(model), 1) << constant;
  }
  tarn_1_sm_model_P.Constant_Value = 0.0;
}

// The delay puts out the previous step's sum: 0 + 2 = 2, then 2 + 2 = 4.
TEST_F(ModelStepping, UnitDelayFeedsTheSumBack) {
  tarn_1_sm_model_P.Constant_Value = 2.0;
  Vorn_OneStep(model);
  EXPECT_EQ(tarn_1_sm_model_B.UnitDelay, 0.0);
  EXPECT_EQ(tarn_1_sm_model_B.Sum, 2.0);
  Vorn_OneStep(model);
  EXPECT_EQ(tarn_1_sm_model_B.UnitDelay, 2.0);
  EXPECT_EQ(tarn_1_sm_model_B.Sum, 4.0);
  tarn_1_sm_model_P.Constant_Value = 0.0;
}

TEST_F(ModelStepping, SnapshotRestoreRewindsTheModelAndKeepsItsPointers) {
  for (int n = 0; n < 705; ++n) Vorn_OneStep(model);
  unsigned char dwork[48];
  unsigned char timing[124];
  unsigned char modelData[48];
  std::memcpy(dwork, Vorn_rtmGetDWork(model), sizeof dwork);
  std::memcpy(timing, Vorn_GetTimingPtr(model), sizeof timing);
  std::memcpy(modelData, Vorn_GetModelDataPtr(model), sizeof modelData);
  // The pointer slots of the images are words written as 0.
  for (int i = 8; i < 20; ++i) EXPECT_EQ(dwork[i], 0) << "DWork byte " << i;
  for (int i = 64; i < 88; ++i) EXPECT_EQ(timing[i], 0) << "timing byte " << i;
  for (int i = 0; i < 40; ++i) EXPECT_EQ(modelData[i], 0) << "model data byte " << i;

  std::vector<real_T> expected;
  for (int n = 0; n < 50; ++n) {
    Vorn_OneStep(model);
    // The weights keep the two pulses apart: 0, 5, 10 and 15 stand for the four combinations. Here
    // expected[5] is 10, from sample 710.
    expected.push_back(tarn_1_sm_model_B.PulseGenerator1 + 10.0 * tarn_1_sm_model_B.PulseGenerator);
  }
  for (int n = 0; n < 900; ++n) Vorn_OneStep(model);

  // Live pointers, noted before the restore. The images hold 0 in their pointer slots, so copying
  // every byte back would wipe them.
  real_T* tPtr = Vorn_rtmGetTPtr(model);
  SimStruct* send = model->sFunctions.childSfunctions[TARN_SFCN_SEND];
  void** pWork = ssGetPWork(send);
  EXPECT_EQ(VornSnapshot_Copy_DWork(dwork, Vorn_rtmGetDWork(model)), 36);
  EXPECT_EQ(VornSnapshot_Copy_TimingData(timing, model), 89);
  EXPECT_EQ(VornSnapshot_Copy_ModelData(modelData, model), 3);

  EXPECT_EQ(Vorn_rtmGetT(model), 705 * 5e-05);
  EXPECT_EQ(model->timing.clockTick0, 705U);
  EXPECT_EQ(Vorn_rtmGetTPtr(model), tPtr);
  EXPECT_EQ(ssGetPWork(send), pWork);
  EXPECT_EQ(std::memcmp(Vorn_rtmGetDWork(model), dwork, sizeof dwork), 0);
  for (int n = 0; n < 50; ++n) {
    Vorn_OneStep(model);
    EXPECT_EQ(tarn_1_sm_model_B.PulseGenerator1 + 10.0 * tarn_1_sm_model_B.PulseGenerator, expected[n]) << n;
  }
}

TEST_F(ModelStepping, StepAllocatesNothing) {
  Vorn_OneStep(model);
  // Direct calls to the operator functions can't be optimised away as a new-expression can, so the
  // probe shows that the counter works before an unchanged count is relied on.
  uint64_t probe = VornTest::allocationCount();
  ::operator delete(::operator new(16));
  ASSERT_GT(VornTest::allocationCount(), probe) << "the allocation counter must see allocations";
  uint64_t before = VornTest::allocationCount();
  for (int n = 0; n < 10000; ++n) Vorn_OneStep(model);
  EXPECT_EQ(VornTest::allocationCount(), before);
}

}  // namespace
