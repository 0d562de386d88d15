/*
 * Exercises the fixed-step timing engine on tables that the caller owns. The stepping tests first
 * initialize the engine, then pass the timingData handle it returns to the update functions and
 * record the slow rate's hits as a string, one character per base step. Multitasking and
 * single-tasking updates must give the same hit pattern, although they leave the slow task's time
 * at different points. The other tests cover refused start times and too many rates.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <string>

#include "platform/simulink/rt_sim.h"

namespace {

// Hits start at 0 and the step kind at minor, the opposite of what a successful start sets, so the
// tests can tell that the engine wrote them.
struct Tables {
  real_T sampleTimes[2] = {5e-05, 1e-3};
  real_T offsetTimes[2] = {0.0, 0.0};
  int_T sampleHits[2] = {0, 0};
  int_T perTaskSampleHits[4] = {0, 0, 0, 0};
  SimTimeStep simTimeStep = MINOR_TIME_STEP;
  void* timingData = nullptr;
};

const char* init(Tables& t, int_T numSampleTimes, real_T tStart) {
  return rt_SimInitTimingEngine(numSampleTimes, 5e-05, t.sampleTimes, t.offsetTimes, t.sampleHits, t.perTaskSampleHits,
                                tStart, &t.simTimeStep, &t.timingData);
}

TEST(TimingEngine, ZeroStartTimeMarksEveryTaskHit) {
  Tables t;
  ASSERT_EQ(init(t, 2, 0.0), nullptr);
  EXPECT_EQ(t.simTimeStep, MAJOR_TIME_STEP);
  EXPECT_EQ(t.sampleHits[0], 1);
  EXPECT_EQ(t.sampleHits[1], 1);
  for (int_T hit : t.perTaskSampleHits) EXPECT_EQ(hit, 1);
  ASSERT_NE(t.timingData, nullptr);
  auto* data = static_cast<RtSimTimingData*>(t.timingData);
  EXPECT_EQ(data->numSampleTimes, 2);
  // The pointers are equal, so the engine works on the caller's array and not on a copy; the array
  // has to outlive the engine's use of it.
  EXPECT_EQ(data->sampleTimes, t.sampleTimes);
  EXPECT_EQ(data->stepSize, 5e-05);
}

TEST(TimingEngine, AnyStartTimeButZeroFailsWithTheMessage) {
  // 1e-9 shows that there is no tolerance around zero, and NAN that a value which compares unequal
  // to everything is refused too.
  const real_T starts[] = {1e-9, -1.0, 5e-05, NAN};
  for (real_T start : starts) {
    Tables t;
    const char* message = init(t, 1, start);
    ASSERT_NE(message, nullptr) << start;
    EXPECT_EQ(std::string(message),
              "Start time must be zero for real-time systems.  For non-zero start times you must use the Simulink "
              "solver module");
    EXPECT_EQ(t.timingData, nullptr) << "a failed start leaves the model's timing untouched";
    EXPECT_EQ(t.sampleHits[0], 0);
  }
  Tables negativeZero;
  EXPECT_EQ(init(negativeZero, 1, -0.0), nullptr) << "-0.0 is zero";
}

TEST(TimingEngine, FixedStepHasNoVariableHit) { EXPECT_EQ(rt_SimGetNextSampleHit(), -1.0); }

// Two rates, 1 ms and 4 ms: the slower task hits at every fourth base step, from step 0.
struct TwoRates {
  real_T sampleTimes[2] = {1e-3, 4e-3};
  real_T offsetTimes[2] = {0.0, 0.0};
  int_T sampleHits[2] = {0, 0};
  int_T perTaskSampleHits[4] = {0, 0, 0, 0};
  real_T t[2] = {0.0, 0.0};
  SimTimeStep simTimeStep = MINOR_TIME_STEP;
  void* timingData = nullptr;
};

TEST(TimingEngine, MultitaskingHitsEachRateOncePerPeriodAndMovesEachTasksTime) {
  TwoRates r;
  ASSERT_EQ(rt_SimInitTimingEngine(2, 1e-3, r.sampleTimes, r.offsetTimes, r.sampleHits, r.perTaskSampleHits, 0.0,
                                   &r.simTimeStep, &r.timingData),
            nullptr);
  std::string hits;
  for (int step = 0; step < 9; ++step) {
    // Each call yields the hits of the current step, so the first one reports step 0, and returns
    // the time of the following base step.
    const real_T next = rt_SimUpdateDiscreteEvents(2, r.timingData, r.sampleHits, r.perTaskSampleHits);
    EXPECT_DOUBLE_EQ(next, (step + 1) * 1e-3) << step;
    EXPECT_EQ(r.sampleHits[0], 1);
    EXPECT_EQ(r.perTaskSampleHits[1], r.sampleHits[1]) << "the base task sees the slower one's hit";
    hits += r.sampleHits[1] != 0 ? '1' : '.';
    rt_SimUpdateDiscreteTaskTime(r.t, r.timingData, 0);
    // The slow task's time moves only on its own hits. Steps 0, 4 and 8 give three moves of 4 ms,
    // hence 12 ms at the end, against nine moves of 1 ms for the base task.
    if (r.sampleHits[1] != 0) rt_SimUpdateDiscreteTaskTime(r.t, r.timingData, 1);
  }
  EXPECT_EQ(hits, "1...1...1");
  EXPECT_DOUBLE_EQ(r.t[0], 9e-3);
  EXPECT_DOUBLE_EQ(r.t[1], 12e-3) << "the slow task's time is that of its next hit";
}

TEST(TimingEngine, SingleTaskingGivesTheHitsOfTheNextStep) {
  TwoRates r;
  ASSERT_EQ(rt_SimInitTimingEngine(2, 1e-3, r.sampleTimes, r.offsetTimes, r.sampleHits, r.perTaskSampleHits, 0.0,
                                   &r.simTimeStep, &r.timingData),
            nullptr);
  // Step 0 takes its hits from the initialization, since each update below gives those of the step
  // after it. One character here and eight from the loop make nine steps.
  std::string hits = r.sampleHits[1] != 0 ? "1" : ".";
  for (int step = 0; step < 8; ++step) {
    rt_SimUpdateDiscreteTaskSampleHits(2, r.timingData, r.sampleHits, r.t);
    hits += r.sampleHits[1] != 0 ? '1' : '.';
  }
  EXPECT_EQ(hits, "1...1...1");
  // The time of the hit at step 8 itself, not of the one after it as in the multitasking test.
  EXPECT_DOUBLE_EQ(r.t[1], 8e-3);
}

TEST(TimingEngine, RefusesMoreSampleTimesThanItHolds) {
  Tables t;
  // The arrays in Tables have two entries, so the count has to be refused before the engine walks
  // them.
  EXPECT_STREQ(init(t, RT_SIM_MAX_SAMPLE_TIMES + 1, 0.0), RT_SIM_TOO_MANY_RATES_MSG);
}

}  // namespace
