// The rate threads of real-time multitasking: the release of the sub-rates with its overrun
// count, and whole runs of the two-rate model in this process (real time on the operating-system
// timer, default scheduling), with its thread or with the communication thread computing it.
#include "runtime/rate_threads.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/PlatformCores.h"
#include "platform/simulink/rt_sim.h"
#include "runtime/callbacks.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/rt_shmem.h"
#include "rtcore/run_settings.h"
#include "runtime/cpu_topology.h"
#include "runtime/exec_loop.h"
#include "runtime/shutdown.h"
#include "runtime/signals.h"
#include "runtime/startup.h"
#include "tests/runtime/multitasking_fixture.h"
#include "tests/support/simulated_cpuset.h"
#include "tests/support/test_support.h"

namespace {

// --- the release ---------------------------------------------------------------------------------

class RateRelease : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    VornErrorState_Reset();
    NUMST = 3;
    FIRST_TID = 0;
    VornActualStep = &mStep;
    VornNbOverrun = 0;
    ASSERT_EQ(VornRateSet_Init(&mSet, NUMST + 1, GetParam()), 0);
    mBase = VornRateSet_Context(&mSet, 0);
  }
  void TearDown() override {
    VornRateSet_Close(&mSet);
    std::free(Overrun);
    Overrun = nullptr;
    VornStopOnOverrun = 0;
    VornNbOverrun = -1;
    NUMST = 1;
    FIRST_TID = -1;
    VornErrorState_Reset();
  }
  // A base step at which only task 1 has a hit.
  void releaseTaskOne() {
    mStep += 1.0;
    const int hits[] = {1, 1, 0};
    VornRateThreads_Release(&mBase, hits);
  }

  double mStep = 0.0;
  VornRateSet mSet{};
  VornLoopContext mBase{};
};

TEST_P(RateRelease, ABusySubRateCountsAnOverrunAndIsReleasedAgain) {
  VornLoopContext task = VornRateSet_Context(&mSet, 1);
  releaseTaskOne();
  EXPECT_EQ(VornNbOverrun, 0) << "the first release finds the task done";
  releaseTaskOne();  // the task has not taken its first release yet
  EXPECT_EQ(VornNbOverrun, 1);
  EXPECT_EQ(VornLastOverrunStep, 2.0);
  // Both releases are there to be taken; the task without a hit is never released.
  EXPECT_EQ(VornRateTask_WaitGo(&task, 1), 0);
  EXPECT_EQ(VornRateTask_WaitGo(&task, 1), 0);
  EXPECT_NE(VornRateTask_TryDone(&mBase, 1), 0);
  EXPECT_EQ(VornRateTask_TryDone(&mBase, 2), 0) << "task 2 had no hit: its done was left";
  VornRateTask_PostDone(&task, 1);
  releaseTaskOne();
  EXPECT_EQ(VornNbOverrun, 1) << "a finished task is released without an overrun";
}

TEST_P(RateRelease, OverrunsBeyondTheMaximumAreNeitherCountedNorRecorded) {
  VornStopOnOverrun = 3;
  Overrun = static_cast<VornOverrunRecord*>(std::calloc(3, sizeof(VornOverrunRecord)));
  for (int i = 0; i < 6; ++i) releaseTaskOne();  // the task never runs: 5 overruns happen
  EXPECT_EQ(VornNbOverrun, 3);
  EXPECT_EQ(Overrun[0].step, 2.0);
  EXPECT_EQ(Overrun[2].step, 4.0);
  EXPECT_EQ(VornLastOverrunStep, 4.0);
  // Without a maximum every overrun counts, none is recorded.
  VornStopOnOverrun = 0;
  releaseTaskOne();
  EXPECT_EQ(VornNbOverrun, 4);
  EXPECT_EQ(VornLastOverrunStep, 7.0);
}

INSTANTIATE_TEST_SUITE_P(HandShakes, RateRelease, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param != 0 ? std::string("CounterPairs") : std::string("Semaphores");
                         });

// --- overruns counted on two threads ----------------------------------------------------------

// The base rate's clock wait and the release of the sub-rates count overruns on their own
// threads: each call claims an index of its own, so none is lost and no record is overwritten.
TEST(OverrunCount, TwoThreadsCountingAtOnceLoseNoOverrunAndOverwriteNoRecord) {
  constexpr int kPerThread = 1000000;
  VornStopOnOverrun = 2 * kPerThread + 1;
  Overrun = static_cast<VornOverrunRecord*>(std::calloc(static_cast<size_t>(VornStopOnOverrun), sizeof(VornOverrunRecord)));
  ASSERT_NE(Overrun, nullptr);
  VornNbOverrun = 0;
  std::latch start(2);
  auto count = [&](int first) {
    start.arrive_and_wait();
    for (int i = 0; i < kPerThread; ++i) VornOverrun_Count(static_cast<double>(first + i + 1));
  };
  std::thread base(count, 0);
  std::thread subRate(count, kPerThread);
  base.join();
  subRate.join();
  EXPECT_EQ(VornNbOverrun, 2 * kPerThread);
  std::vector<double> steps;
  steps.reserve(2 * kPerThread);
  for (int i = 0; i < 2 * kPerThread; ++i) steps.push_back(Overrun[i].step);
  std::sort(steps.begin(), steps.end());
  int misplaced = 0;
  for (int i = 0; i < 2 * kPerThread; ++i) misplaced += steps[i] != static_cast<double>(i + 1) ? 1 : 0;
  EXPECT_EQ(misplaced, 0) << "every overrun keeps a record of its own step";
  // One more reaches the maximum; beyond it nothing is counted.
  VornOverrun_Count(-1.0);
  VornOverrun_Count(-2.0);
  EXPECT_EQ(VornNbOverrun, VornStopOnOverrun);
  EXPECT_EQ(Overrun[2 * kPerThread].step, -1.0);
  std::free(Overrun);
  Overrun = nullptr;
  VornStopOnOverrun = 0;
  VornNbOverrun = -1;
}

// --- whole runs ----------------------------------------------------------------------------------

const char* gFailing = "";
pthread_t failingStarter(VornThreadRoutine routine, void* argument, int priority, int policy) {
  const bool subRate = routine == rt_SubRateInitClose;
  if (std::string(gFailing) == (subRate ? "subrate" : "baserate")) {
    errno = EAGAIN;
    return VORN_INVALID_THREAD;
  }
  return VnBeginJoinableThread(routine, argument, priority, policy);
}

void highPerformanceMultiTasking(SimStruct* model, VornContStateUpdate update, VornTaskTimeUpdate taskTime,
                                 VornNextHit nextHit) {
  VornLocalUhpMode = 1;
  VornMultiTasking(model, update, taskTime, nextHit);
}

using VornTest::MultiTaskingRun;
using VornTest::threadGone;

TEST_F(MultiTaskingRun, TheSubRateThreadRunsOnceEveryFourBaseStepsInStep) {
  VornTest::LogCapture log;
  run(10000);
  EXPECT_EQ(VornErrorStatus, 0);
  EXPECT_EQ(mModel.baseSteps(), 10000);
  // The release at the last hit may meet the stop before the thread takes it.
  EXPECT_GE(mModel.subRateRuns(), 2499 - std::max(VornNbOverrun, 0)) << VornNbOverrun << " overruns";
  EXPECT_LE(mModel.subRateRuns(), 2500);
  EXPECT_EQ(mModel.outOfStep(), 0);
  EXPECT_TRUE(log.contains("Running subRate every 0.004000s at priority=0, thread_id = "));
  EXPECT_TRUE(log.contains("Running baseRate/Comm every 0.001000s at priority 0, thread_id="));

  // Each rate on its CPU: the subsystem's, then the next one; the run's threads have ended.
  const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  const TwoRateModel::ThreadNote base = mModel.note(0);
  const TwoRateModel::ThreadNote subRate = mModel.note(1);
  ASSERT_TRUE(base.noted && subRate.noted);
  EXPECT_EQ(base.thread, self);
  EXPECT_NE(subRate.thread, self);
  const int cpu = VornCpus_AssignedCpu();
  ASSERT_GE(cpu, 0);
  EXPECT_EQ(base.cpus, 1u << cpu);
  EXPECT_EQ(subRate.cpus, 1u << ((cpu + 1) % VornNumCpus));
  // Without a priority every thread keeps the process's scheduling.
  EXPECT_EQ(base.policy, SCHED_OTHER);
  EXPECT_EQ(subRate.policy, SCHED_OTHER);
  EXPECT_TRUE(threadGone(subRate.thread));
  EXPECT_FALSE(log.contains("did not end"));
}

TEST_F(MultiTaskingRun, TheSubRateOfTheCommunicationPeriodRunsOnTheCallingThread) {
  VornTest::LogCapture log;
  run(2000, 4);
  EXPECT_EQ(VornErrorStatus, 0);
  // The communication thread sees the stop time at its own steps, one in four base steps.
  // A late communication step lets the base rate run one more period per overrun.
  const long steps = mModel.baseSteps();
  EXPECT_GE(steps, 2000);
  EXPECT_LT(steps, 2004 + 4L * std::max(VornNbOverrun, 0)) << VornNbOverrun << " overruns";
  // It computes the rate at every hit; a hit that found it late is an overrun and may be left
  // untaken at the stop.
  EXPECT_LE(mModel.subRateRuns(), (steps + 3) / 4);
  EXPECT_GE(mModel.subRateRuns(), (steps + 3) / 4 - std::max(VornNbOverrun, 0)) << VornNbOverrun << " overruns";
  EXPECT_EQ(mModel.outOfStep(), 0);
  EXPECT_FALSE(log.contains("Running subRate every")) << "no sub-rate thread";
  EXPECT_TRUE(log.contains("Running baseRate every 0.001000s at priority 0, thread_id="));
  EXPECT_TRUE(log.contains("Running subRate/Comm every 0.004000s at priority 0, thread_id="));
  const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  EXPECT_EQ(mModel.note(1).thread, self);
  EXPECT_NE(mModel.note(0).thread, self);
  EXPECT_TRUE(threadGone(mModel.note(0).thread));
}

TEST_F(MultiTaskingRun, CounterPairsGiveTheSameSchedule) {
  VornMainLoopOps ops = *VornMainLoop_DefaultOps();
  ops.multiTasking = highPerformanceMultiTasking;
  VornMainLoop_SetOps(&ops);
  run(2000);
  EXPECT_EQ(VornErrorStatus, 0);
  EXPECT_EQ(mModel.baseSteps(), 2000);
  // Each release that found the sub-rate still busy counted an overrun and may be left untaken at
  // the stop, like the last one.
  EXPECT_GE(mModel.subRateRuns(), 499 - std::max(VornNbOverrun, 0)) << VornNbOverrun << " overruns";
  EXPECT_LE(mModel.subRateRuns(), 500);
  EXPECT_EQ(mModel.outOfStep(), 0);
  EXPECT_TRUE(mModel.note(1).counterPairs);
}

TEST_F(MultiTaskingRun, ASubRateOnACpuThatIsRefusedRunsUnpinned) {
  // The last CPU a thread may be pinned to: its next one is refused. A run confined to some CPUs
  // (taskset) may still pin a thread past them, so this asks the kernel rather than the affinity.
  auto canPin = [](int cpu) {
    bool pinned = false;
    std::thread([&] {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      pinned = sched_setaffinity(0, sizeof one, &one) == 0;
    }).join();
    return pinned;
  };
  int highest = -1;
  for (int cpu = 30; cpu >= 0 && highest < 0; --cpu) {
    if (canPin(cpu) && !canPin(cpu + 1)) highest = cpu;
  }
  ASSERT_GE(highest, 0) << "no CPU to pin to below 31";
  // The shield lists one CPU more than this machine has; the subsystem gets the last real one.
  char cpus[16];
  std::snprintf(cpus, sizeof cpus, "0-%d", highest + 1);
  VornTest::SimulatedCpuset cpuset(cpus);
  VornPlatformCores assignment = {};
  assignment.count = 1;
  assignment.cores[0] = highest;
  VornPlatformCores_Override(&assignment);
  VornTest::LogCapture log;
  run(400);
  const unsigned long refused = 1ul << (highest + 1);
  char message[128];
  std::snprintf(message, sizeof message, "rt_SubRateInitClose: could not assign subrate (OS thread %d) to CPU mask 0x%lx",
                static_cast<int>(mModel.note(1).thread), refused);
  EXPECT_TRUE(log.contains(message)) << message;
  EXPECT_NE(mModel.note(1).cpus, refused);
  EXPECT_EQ(mModel.note(0).cpus, 1u << highest);
  EXPECT_GE(mModel.subRateRuns(), 99);
}

struct CreationFailure {
  const char* failing;
  int commRate;
  const char* message;
};

class RateThreadCreation : public MultiTaskingRun, public ::testing::WithParamInterface<CreationFailure> {};

TEST_P(RateThreadCreation, FailsWithErrorTwentySixAndNoStep) {
  gFailing = GetParam().failing;
  VornRateThreads_SetStarter(failingStarter);
  VornTest::LogCapture log;
  run(400, GetParam().commRate);
  EXPECT_TRUE(log.contains(GetParam().message)) << GetParam().message;
  EXPECT_EQ(VornErrorStatus, 26);
  EXPECT_STREQ(VornSourceError, "VornMultiTasking");
  char text[VORN_ERROR_MSG_SIZE];
  FindErrorString(26, text);
  EXPECT_STREQ(text, "BEGIN_THREAD error ");
  EXPECT_EQ(mModel.baseSteps(), 0) << "no step runs";
}

INSTANTIATE_TEST_SUITE_P(Threads, RateThreadCreation,
                         ::testing::Values(CreationFailure{"subrate", 0, "_beginthread ERROR !"},
                                           CreationFailure{"baserate", 4, "_beginthread ERROR:11 !"}),
                         [](const ::testing::TestParamInfo<CreationFailure>& info) {
                           return std::string(info.param.failing);
                         });

TEST_F(MultiTaskingRun, WithoutTheTimingFunctionsTheRatesCannotRun) {
  ASSERT_EQ(mBench.init({"0.001", "1", "1", "0", "1", "2", "127.0.0.1:0"}, 0, 2, mModel.record()), 0);
  VornTest::LogCapture log;
  SimStruct* record = mModel.record();
  VornMainLoop(&record, VornTest::noContinuousStates, nullptr, nullptr);
  VornClose(&record);
  EXPECT_EQ(VornErrorStatus, 2);
  EXPECT_STREQ(VornSourceError, "VornMultiTasking");
  EXPECT_TRUE(log.contains("no task time update or next-hit function"));
  EXPECT_EQ(mModel.baseSteps(), 0);
}

}  // namespace
