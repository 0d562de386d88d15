/*
 * Checks how the step loop is paced in its two forms, a POSIX timer that raises SIGALRM and a
 * polling loop that reads the clock. The timer tests run in real time and bound the elapsed time
 * loosely, while the polling waits run on a SteppingClock, where periods can be counted exactly.
 * Much of the state is process-wide, so set-up and tear-down both reset it. A waiting test sets up
 * the record, gives the period, waits, and then reads the overrun counter.
 */
#include "runtime/sync_os.h"

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "runtime/callbacks.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "runtime/exec_loop.h"
#include "runtime/multirate.h"
#include "platform/base/vorn_clock.h"
#include "runtime/signals.h"
#include "tests/support/test_support.h"

namespace {

using Strings = std::vector<std::string>;

// A clock for the polling form: every reading moves time on by one tick, so a spin ends, and a
// test can jump it forward to stand for a step's work.
class SteppingClock {
 public:
  // The table carries this object as its context, so code that reads the installed clock changes
  // mNow here. The destructor must uninstall the table before the object goes away.
  explicit SteppingClock(uint64_t tickNs) : mTick(tickNs), mOps{&SteppingClock::now, &SteppingClock::sleep, this} {
    VornClock_Set(&mOps);
  }
  ~SteppingClock() { VornClock_Set(nullptr); }
  SteppingClock(const SteppingClock&) = delete;
  SteppingClock& operator=(const SteppingClock&) = delete;

  void advance(uint64_t ns) { mNow += ns; }
  uint64_t peek() const { return mNow; }

 private:
  static uint64_t now(void* context) {
    auto* self = static_cast<SteppingClock*>(context);
    self->mNow += self->mTick;
    return self->mNow;
  }
  static void sleep(void* context, uint64_t ns) { static_cast<SteppingClock*>(context)->mNow += ns; }
  uint64_t mTick;
  VornClockOps mOps;
  uint64_t mNow = 1'000'000'000;
};

class SyncOsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VornSyncOS_Reset();
    VornCallbacks_Reset();
    VornCommandLine_Reset();
    VornErrorState_Reset();
    global_print_level = VORN_LEVEL_ALWAYS;
    mSavedStep = VornActualStep;
    // The step number is read through a pointer, so a test picks the current step by assigning
    // mStep. Tear-down puts the old pointer back because mStep dies with the fixture.
    VornActualStep = &mStep;
    mStep = 100.0;
    VornStopOnOverrun = 0;
    VornNbOverrun = 0;
    VornLastOverrunStep = 0.0;
    Overrun = nullptr;
    gNbStepWithoutOverruns = 10;
    VornStatusDecimation = 1;
  }
  void TearDown() override {
    VornClose_sync_OS(&mRecord);
    // A timer signal still pending would land in the next test's wait.
    sigset_t timer;
    sigemptyset(&timer);
    sigaddset(&timer, SIGALRM);
    const timespec now = {0, 0};
    // The zero time-out makes each call a poll: it takes a pending SIGALRM or fails at once, which
    // ends the loop.
    while (sigtimedwait(&timer, nullptr, &now) == SIGALRM) {
    }
    VornActualStep = mSavedStep;
    VornSyncOS_Reset();
    VornCallbacks_Reset();
    VornCommandLine_Reset();
    VornErrorState_Reset();
    VornCalculationStep = 0.0;
    VornCalculationStep_us = 0;
    VornNbOverrun = -1;
    Overrun = nullptr;
    global_print_level = VORN_LEVEL_ALWAYS;
  }
  VornSyncOsRecord mRecord = {};
  double mStep = 0.0;
  double* mSavedStep = nullptr;
};

TEST_F(SyncOsTest, StepSizeCheckRefusesBelow20UsOnlyOnTheTimer) {
  VornSyncOS = 1;
  VornTest::LogCapture log;
  // The minimum is inclusive: 15 us gives -1 and three messages, 20 us gives 1 and logs nothing.
  // The calls after that each lift one condition of the check, and a shorter step passes.
  EXPECT_EQ(VornCheckStepSize(&mRecord, 15), -1);
  EXPECT_EQ(log.texts(), (Strings{"Could not set the Step size to 0.000015 s",
                                  "Step size must be superior or equal to 20 us in Software synchronized mode",
                                  "Use Hardware synchronized mode , UHP mode or adjust the Step size of the model\n"}));
  EXPECT_EQ(log.entries()[0].kind, VornPlatform::LogKind::Error);
  log.clear();
  EXPECT_EQ(VornCheckStepSize(&mRecord, 20), 1);
  mRecord.polling = 1;
  EXPECT_EQ(VornCheckStepSize(&mRecord, 15), 1);
  mRecord.polling = 0;
  EXPECT_EQ(VornCheckStepSize(nullptr, 15), 1);  // no timer record: not the clock
  VornSyncOS = 0;
  EXPECT_EQ(VornCheckStepSize(&mRecord, 1), 1);
  EXPECT_TRUE(log.entries().empty());
}

TEST_F(SyncOsTest, PollingSetUpRegistersTheWaitAndPauseCallbacks) {
  global_print_level = VORN_LEVEL_DEBUG_ALL;
  VornTest::LogCapture log;
  mRecord.polling = 1;
  mRecord.period = 55.0;
  VornInit_sync_OS(&mRecord);
  EXPECT_TRUE(log.contains("Registered CB_WaitForTimer_sync_Polling"));
  EXPECT_EQ(IOSync, 1);
  EXPECT_EQ(mRecord.period, 0.0);
  EXPECT_EQ(mRecord.timerCreated, 0);
  mStep = 42.0;
  CB_VornPause();
  EXPECT_EQ(OSLastPause, 42.0);
}

TEST_F(SyncOsTest, ASecondSynchronisationSourceRaisesError5) {
  Register_CB_WaitForTimer(nullptr, [](void*) {});
  mRecord.polling = 1;
  VornInit_sync_OS(&mRecord);
  EXPECT_EQ(VornErrorStatus, 5);
  EXPECT_STREQ(VornSourceError, "VornInit_sync_OS");
}

// A timer that cannot be had (no signal may be queued for this user) fails the set-up with the
// error state; the loop would otherwise pace every step by the wait's one-second time-out.
TEST_F(SyncOsTest, ATimerThatCannotBeCreatedRaisesError5AndRegistersNoWait) {
  rlimit saved = {};
  ASSERT_EQ(getrlimit(RLIMIT_SIGPENDING, &saved), 0);
  // On Linux a POSIX timer reserves a queued signal when it is created, so a soft limit of 0 makes
  // timer_create fail. Keeping the hard limit lets the process raise the soft limit again.
  rlimit none = {0, saved.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_SIGPENDING, &none), 0);
  VornTest::LogCapture log;
  VornInit_sync_OS(&mRecord);
  setrlimit(RLIMIT_SIGPENDING, &saved);
  EXPECT_EQ(mRecord.timerCreated, 0);
  EXPECT_EQ(VornErrorStatus, 5);
  EXPECT_STREQ(VornSourceError, "VornInit_sync_OS");
  EXPECT_NE(std::string(VornErrorMsg).find("timer_create failed"), std::string::npos) << VornErrorMsg;
  EXPECT_TRUE(log.contains("The operating-system timer cannot pace the step: timer_create failed"));
  EXPECT_EQ(Register_CB_WaitForTimer(nullptr, [](void*) {}), 0) << "no wait callback was registered";
}

TEST_F(SyncOsTest, TimerSetUpBlocksTheSignalAndArmsOnAStepChange) {
  global_print_level = VORN_LEVEL_DEBUG_INIT;
  VornTest::LogCapture log;
  VornInit_sync_OS(&mRecord);
  EXPECT_TRUE(log.contains("Clock resolution is "));
  ASSERT_EQ(mRecord.timerCreated, 1);
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_EQ(sigismember(&mask, SIGALRM), 1);
  // savedMask holds the mask from before the block, so SIGALRM must be missing there although the
  // thread's current mask has it.
  EXPECT_EQ(sigismember(&mRecord.savedMask, SIGALRM), 0);

  VornCalculationStep_us = 500;
  VornSetSyncOS(&mRecord);
  EXPECT_TRUE(log.contains("timer time is set to 500 us"));
  EXPECT_EQ(mRecord.period, 500.0);
  EXPECT_EQ(mRecord.programmed, 1);
  itimerspec armed = {};
  ASSERT_EQ(timer_gettime(mRecord.timer, &armed), 0);
  EXPECT_EQ(armed.it_interval.tv_sec, 0);
  EXPECT_EQ(armed.it_interval.tv_nsec, 500000);

  log.clear();
  VornSetSyncOS(&mRecord);  // unchanged: nothing happens
  EXPECT_TRUE(log.entries().empty());

  // A period of a second and more is split into seconds and nanoseconds.
  VornCalculationStep_us = 2500000;
  // 2,500,000 us is 2 s and 500,000,000 ns. Left whole in tv_nsec it would exceed the limit of
  // 999,999,999, and timer_settime would fail with EINVAL.
  VornSetSyncOS(&mRecord);
  EXPECT_FALSE(log.contains("timer_settime error"));
  ASSERT_EQ(timer_gettime(mRecord.timer, &armed), 0);
  EXPECT_EQ(armed.it_interval.tv_sec, 2);
  EXPECT_EQ(armed.it_interval.tv_nsec, 500000000);
}

TEST_F(SyncOsTest, PollingProgrammingOnlyRecordsThePeriod) {
  global_print_level = VORN_LEVEL_DEBUG_RUN;
  VornTest::LogCapture log;
  mRecord.polling = 1;
  VornCalculationStep_us = 100;
  VornSetSyncOS(&mRecord);
  EXPECT_EQ(mRecord.resolution, 100);
  EXPECT_EQ(mRecord.period, 100.0);
  EXPECT_TRUE(log.contains("clk_res = 100 us"));
  EXPECT_TRUE(log.contains("clk_res_factor = 1"));
}

TEST_F(SyncOsTest, TimerWaitEndsOnTheSignalAndCountsALateStep) {
  VornInit_sync_OS(&mRecord);
  VornCalculationStep_us = 2000;
  VornSetSyncOS(&mRecord);
  const uint64_t start = VornClock_SystemNowNs();
  // Being interrupted by SIGALRM is the normal end of this wait, hence -1 with EINTR. The 900 ms
  // bound tells it from a wait that ran into its time-out.
  EXPECT_EQ(CB_WaitForTimer_sync_OS(&mRecord), -1);
  EXPECT_EQ(errno, EINTR);
  EXPECT_LT(VornClock_SystemNowNs() - start, 900'000'000u);  // not the 1 s time-out
  EXPECT_EQ(VornNbOverrun, 0);

  // A step four periods long: the signal is pending at the next wait.
  VornClock_SystemSleepNs(8'000'000);
  mStep = 150.0;
  EXPECT_EQ(CB_WaitForTimer_sync_OS(&mRecord), -1);
  // SIGALRM is a standard signal and does not queue, so the four expiries within 8 ms leave one
  // pending signal and count as one overrun.
  EXPECT_EQ(VornNbOverrun, 1);
  EXPECT_EQ(VornLastOverrunStep, 150.0);

  // Within the guard after a pause it is not counted.
  CB_Pause_sync_OS(&mRecord);
  // The pause was noted at step 150 and the guard is 10 x 1 = 10 steps, so a late step 155 lies
  // inside it and the counter stays at 1.
  mStep = 155.0;
  VornClock_SystemSleepNs(8'000'000);
  EXPECT_EQ(CB_WaitForTimer_sync_OS(&mRecord), -1);
  EXPECT_EQ(VornNbOverrun, 1);
}

TEST_F(SyncOsTest, TheTimerWaitIsTheRegisteredCallback) {
  VornInit_sync_OS(&mRecord);
  VornCalculationStep_us = 1000;
  VornSetSyncOS(&mRecord);
  const uint64_t start = VornClock_SystemNowNs();
  for (int i = 0; i < 5; ++i) CB_VornWaitForTimer();
  const uint64_t elapsed = VornClock_SystemNowNs() - start;
  // Five periods of 1 ms take about 5 ms. The lower bound leaves room for a first period already
  // partly gone, and the upper one is shorter than a single time-out.
  EXPECT_GE(elapsed, 3'000'000u);
  EXPECT_LT(elapsed, 900'000'000u);
}

TEST_F(SyncOsTest, PollingSkipsMissedPeriodsAfterAnOverrun) {
  SteppingClock clock(1000);  // 1 us per reading
  mRecord.polling = 1;
  VornInit_sync_OS(&mRecord);
  VornCalculationStep = 100e-6;
  const uint64_t period = 100000;

  CB_VornWaitForTimer();  // restart: returns at once
  const uint64_t base = clock.peek();
  CB_VornWaitForTimer();  // first deadline: two periods on
  EXPECT_GE(clock.peek() - base, 2 * period);
  // The slack of 3000 ns is three clock readings, since the loop can notice the deadline only when
  // it reads the clock.
  EXPECT_LT(clock.peek() - base, 2 * period + 3000);
  EXPECT_EQ(VornNbOverrun, 0);

  // The step runs 3.5 periods past its deadline (3 periods): one overrun, and the wait ends at
  // the deadline 4 periods on.
  clock.advance(period + period * 7 / 2);
  // Time now stands at about 2 + 4.5 = 6.5 periods after base, while the deadline was at 3. The
  // next point of the old grid still ahead is 7, so the wait ends there.
  CB_VornWaitForTimer();
  EXPECT_EQ(VornNbOverrun, 1);
  EXPECT_GE(clock.peek() - base, 7 * period);
  EXPECT_LT(clock.peek() - base, 7 * period + 3000);

  // The next step keeps the grid.
  CB_VornWaitForTimer();
  EXPECT_EQ(VornNbOverrun, 1);
  EXPECT_GE(clock.peek() - base, 8 * period);
  EXPECT_LT(clock.peek() - base, 8 * period + 3000);
}

TEST_F(SyncOsTest, PollingRestartsItsTimeBaseAndGuardAfterAPause) {
  SteppingClock clock(1000);
  mRecord.polling = 1;
  VornInit_sync_OS(&mRecord);
  VornCalculationStep = 100e-6;
  CB_VornWaitForTimer();
  CB_VornWaitForTimer();

  mStep = 500.0;
  // Makes the next wait start a new time base. Measured on the old one, the 10 ms pause would look
  // like 100 missed periods of 0.1 ms.
  CB_VornPause();  // the pause callback of the timer
  clock.advance(10'000'000);  // a long pause
  CB_VornWaitForTimer();  // new time base: no overrun for the pause itself
  EXPECT_EQ(VornNbOverrun, 0);

  // A late step within gNbStepWithoutOverruns x VornStatusDecimation steps of the pause.
  gNbStepWithoutOverruns = 5;
  VornStatusDecimation = 2;
  // The guard is 5 x 2 = 10 steps and includes its end: 510 - 500 = 10 is excused, 511 - 500 = 11
  // is counted. Each 1 ms advance spans ten periods, so both steps are late.
  mStep = 510.0;
  clock.advance(1'000'000);
  CB_VornWaitForTimer();
  EXPECT_EQ(VornNbOverrun, 0);
  mStep = 511.0;
  clock.advance(1'000'000);
  CB_VornWaitForTimer();
  EXPECT_EQ(VornNbOverrun, 1);
  EXPECT_EQ(VornLastOverrunStep, 511.0);
}

TEST_F(SyncOsTest, OverrunsBeyondTheStopCountAreNeitherCountedNorRecorded) {
  SteppingClock clock(1000);
  mRecord.polling = 1;
  VornInit_sync_OS(&mRecord);
  VornCalculationStep = 100e-6;
  // The array is exactly as long as VornStopOnOverrun, so a record for a fourth overrun would fall
  // outside it. Steps 200 to 204 are all late, but counting ends at 3, with step 202.
  VornOverrunRecord records[3] = {};
  Overrun = records;
  VornStopOnOverrun = 3;
  CB_VornWaitForTimer();
  for (int i = 0; i < 5; ++i) {
    mStep = 200.0 + i;
    clock.advance(1'000'000);
    CB_VornWaitForTimer();
  }
  EXPECT_EQ(VornNbOverrun, 3);
  EXPECT_EQ(VornLastOverrunStep, 202.0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i].step, 200.0 + i);
    EXPECT_EQ(records[i].zero, 0.0);
  }
}

TEST_F(SyncOsTest, AnOverrunBeforeCountingStartsWritesNoRecord) {
  SteppingClock clock(1000);
  mRecord.polling = 1;
  VornInit_sync_OS(&mRecord);
  VornCalculationStep = 100e-6;
  VornOverrunRecord records[2] = {{-7.0, -7.0}, {-7.0, -7.0}};
  Overrun = records;
  VornStopOnOverrun = 2;
  // From -1 the first overrun only brings the counter to 0. The fill value -7 would reveal a
  // record written for it.
  VornNbOverrun = -1;
  CB_VornWaitForTimer();
  clock.advance(1'000'000);
  CB_VornWaitForTimer();
  EXPECT_EQ(VornNbOverrun, 0);
  EXPECT_EQ(records[0].step, -7.0);
}

TEST_F(SyncOsTest, MonitoringKeepsTheTimeOfTheLastTimerEvent) {
  mon_sync_hdl_start = 0;
  clock_handler(SIGALRM);
  EXPECT_EQ(mon_sync_hdl_start, 0u);
  G_MONITORING_ON = 1;
  clock_handler(SIGALRM);
  EXPECT_NE(mon_sync_hdl_start, 0u);
}

}  // namespace
