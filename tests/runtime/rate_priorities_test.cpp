// The priorities of the rate threads under a real-time policy: the base rate at the main
// priority, each further task one below the one before. Needs the right to real-time policies
// (root); the threads block between their steps, so the short runs take no CPU from others.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include "tests/runtime/multitasking_fixture.h"

namespace {

class RatePriorities : public VornTest::MultiTaskingRun {
 protected:
  void SetUp() override {
    MultiTaskingRun::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "real-time policies need root";
    mBench.env().unset("DEBUG_MAIN_PROC");
    mBench.env().set("USER_MAIN_PRIORITY", "50");
  }
};

TEST_F(RatePriorities, TheSubRateRunsOnePriorityBelowTheBaseRate) {
  run(400);
  const TwoRateModel::ThreadNote base = mModel.note(0);
  const TwoRateModel::ThreadNote subRate = mModel.note(1);
  ASSERT_TRUE(base.noted && subRate.noted);
  EXPECT_EQ(base.policy, SCHED_FIFO);
  EXPECT_EQ(base.priority, 50);
  EXPECT_EQ(subRate.policy, SCHED_FIFO);
  EXPECT_EQ(subRate.priority, 49);
}

TEST_F(RatePriorities, TheCommunicationThreadRunsAtThePriorityOfItsTask) {
  run(400, 4);
  const TwoRateModel::ThreadNote base = mModel.note(0);
  const TwoRateModel::ThreadNote comm = mModel.note(1);
  ASSERT_TRUE(base.noted && comm.noted);
  EXPECT_EQ(base.policy, SCHED_FIFO);
  EXPECT_EQ(base.priority, 50);
  EXPECT_EQ(comm.policy, SCHED_FIFO);
  EXPECT_EQ(comm.priority, 49);
}

}  // namespace
