/*
 * Runs the execution loop in-process on a fixture model and checks step counts, log lines and
 * final states. Unless a test sets VornAutoStart or presets the run state, the loop starts paused,
 * and the during-pause callback plays the host by sending commands from gScript on chosen paused
 * passes. A run ends through a scripted reset, a stop or pause time, a model stop or error, or the
 * overrun policy. Loop, callbacks and tests share process-wide globals, so the set-up must put
 * them back before a run, and tests with several cases call it again for each one.
 */
#include "runtime/exec_loop.h"
#include "runtime/main_loop.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "infrastructure/parameters/ParametersBridge.h"
#include "runtime/callbacks.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/monitoring.h"
#include "rtcore/print.h"
#include "rtcore/rt_shmem.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "runtime/host_request_handlers.h"
#include "runtime/multirate.h"
#include "runtime/signals.h"
#include "tests/hostlink/host_request_fixture.h"
#include "tests/os/fake_clock.h"
#include "tests/runtime/exec_loop_fixture.h"
#include "tests/runtime/fixture_model.h"
#include "tests/runtime/scoped_env.h"
#include "tests/infrastructure/service_fields.h"
#include "tests/support/test_support.h"

namespace {

// Host commands sent from inside the loop, as the dispatcher would hand them over.
void sendSystemCommand(uint8_t code) {
  // The command is a 27-byte block with the code in byte 4 and zeros elsewhere. The codes used
  // here are 9 for execute, 10 for single step and 13 for reset.
  std::vector<uint8_t> bytes(27, 0);
  bytes[4] = code;
  VornSystemCtrl_Recv(nullptr, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// A during-pause callback that plays a script: the command to send on the n-th paused pass.
struct PauseScript {
  // Passes count from 1. {{1, 9}, {3, 13}} executes on the first paused pass, leaves the second
  // alone and resets on the third.
  std::vector<std::pair<int, uint8_t>> commands;
  int pass = 0;
  std::vector<double> pausedAt;  // the step counter on each paused pass
};
PauseScript gScript;
void duringPause(void*) {
  // Counted before the script is searched, so the first paused pass matches entries numbered 1.
  gScript.pass++;
  gScript.pausedAt.push_back(*VornActualStep);
  for (const auto& [pass, code] : gScript.commands) {
    if (pass == gScript.pass) sendSystemCommand(code);
  }
}

// A wait-for-timer callback that injects overruns at the given step counts.
std::set<long> gOverrunSteps;
int gWaits = 0;
// Stands in for the timer and reports overruns through the same globals the loop's policy reads.
// The count stops at a positive maximum; with a maximum of 0 or less it goes on rising.
void fakeTimerWait(void*) {
  gWaits++;
  const long step = static_cast<long>(*VornActualStep);
  if (gOverrunSteps.count(step) != 0 && (VornStopOnOverrun <= 0 || VornNbOverrun < VornStopOnOverrun)) {
    VornLastOverrunStep = *VornActualStep;
    VornNbOverrun++;
  }
}

class ExecLoop : public VornTest::ExecLoopTest {
 protected:
  VornTest::QuietHostRequests hostRequests;  // a quiet host: nothing to dispatch
  VornTest::QuietTarget target;              // nothing for the host is ever pending
  void SetUp() override {
    // Must come first: the base set-up resets the callback table, which would drop the
    // during-pause callback registered below.
    VornTest::ExecLoopTest::SetUp();
    VornSyncOS = 0;
    nbSampleTime = 0;
    VornStopOnOverrun = 0;
    VornDelayStopPauseOnOverrun = 0;
    // Action 1 aborts the run and 2 pauses it; neither applies while the maximum above is 0.
    VornOnOverrunAction = 1;
    VornNbOverrun = -1;
    VornLastOverrunStep = 0.0;
    bVornAskResetOverruns = 0;
    gPauseSleepMs = 10;
    gScript = {};
    gOverrunSteps.clear();
    gWaits = 0;
    Register_CB_DuringPause(nullptr, duringPause);
  }

  // Returns when the loop has ended, so the test must arrange the end beforehand, through the
  // script, stopAfter, a stop time, an error or a preset state.
  void run(FixtureModel& model) { runLoop(model); }

  // Index of the first log line that contains fragment, or -1.
  static long lineOf(const VornTest::LogCapture& log, const std::string& fragment) {
    // A missing line gives -1, which compares as earlier than a found one. Order checks therefore
    // first assert that the earlier line was found.
    const auto texts = log.texts();
    for (size_t i = 0; i < texts.size(); ++i) {
      if (texts[i].find(fragment) != std::string::npos) return static_cast<long>(i);
    }
    return -1;
  }

  // Keeps the sleeps asked for by paused passes, for tests that check their number and length.
  FakeClock mClock;
};

TEST_F(ExecLoop, StopTimeEndsAfterExactlyTheStepsThatReachIt) {
  FixtureModel model;
  // At 50 us a step, 0.01 s is reached after 0.01 / 5e-05 = 200 steps.
  modelStopTime = 0.01;
  gScript.commands = {{1, 9}};  // execute
  VornTest::LogCapture log;
  run(model);
  EXPECT_EQ(model.steps(), 200);
  EXPECT_EQ(*VornActualStep, 200.0);
  const long detected = lineOf(log, " [200]: Stop Simulation detected.");
  const long asked = lineOf(log, " [200]: STOP asked by the model.");
  ASSERT_GE(detected, 0);
  EXPECT_GT(asked, detected);
  // A stop time ends in the model-stop state, whereas a model error or an overrun abort ends in
  // VORN_EXEC_STOP.
  EXPECT_EQ(VornExecState, VORN_EXEC_MODEL_STOP);
  EXPECT_EQ(GBLbuf[0].load(), 1);
  EXPECT_EQ(memRT->aliveFlag, 1);
}

TEST_F(ExecLoop, PauseTimePausesAtItsStep) {
  FixtureModel model;
  // 0.005 / 5e-05 = 100 steps.
  modelPauseTime = 0.005;
  gScript.commands = {{1, 9}, {3, 13}};  // execute, then reset on the second paused pass after it
  VornTest::LogCapture log;
  run(model);
  EXPECT_EQ(model.steps(), 100);
  ASSERT_GE(gScript.pausedAt.size(), 2u);
  // Entry 0 is the pause before the run, at step 0; entry 1 is the first paused pass after the
  // pause time took effect.
  EXPECT_EQ(gScript.pausedAt[1], 100.0);
  EXPECT_GE(lineOf(log, " [100]: PAUSE mode, IO set to pause value."), 0);
  EXPECT_EQ(VornExecState, VORN_EXEC_RESET);
}

TEST_F(ExecLoop, SingleStepRunsOneStatusPeriodThenPauses) {
  FixtureModel model;
  // A single step covers a whole status period, so a decimation of 4 gives four model steps before
  // the loop pauses again at step 4.
  VornStatusDecimation = 4;
  VornUpdateSkipCount = 4;
  gScript.commands = {{1, 10}, {2, 13}};  // single step, then reset
  VornTest::LogCapture log;
  run(model);
  EXPECT_EQ(model.steps(), 4);
  // This line is logged for each of the four steps, unlike the pause line, which is logged once on
  // entering the pause.
  EXPECT_EQ(log.count("SINGLE STEP mode, IO set to run value."), 4u);
  ASSERT_EQ(gScript.pausedAt.size(), 2u);
  EXPECT_EQ(gScript.pausedAt[1], 4.0);
}

TEST_F(ExecLoop, RunningStepCallsInTheirOrder) {
  FixtureModel model;
  model.stopAfter(1);
  // The callbacks are lambdas without captures, which can still reach a variable of static
  // storage.
  static FixtureModel* fixture = nullptr;
  fixture = &model;
  Register_CB_PreExecute(nullptr, [](void*) { fixture->note("pre"); }, 10, 0.0);
  Register_CB_PostExecute(nullptr, [](void*) { fixture->note("post"); }, 10, 0.0);
  gScript.commands = {{1, 9}};
  run(model);
  const std::vector<std::string> expected = {"pre",     "beforeStep", "outputs",          "afterStep", "updateSR",
                                             "acqData", "acqUpdate",  "parametersUpdate", "update",    "post"};
  std::vector<std::string> running(model.calls().begin(), model.calls().end());
  // Calls recorded before the first running step are skipped, so the comparison starts at the
  // pre-execute callback.
  auto first = std::find(running.begin(), running.end(), "pre");
  ASSERT_NE(first, running.end());
  EXPECT_EQ(std::vector<std::string>(first, first + static_cast<long>(expected.size())), expected);
}

TEST_F(ExecLoop, PausedPassesSleepAndServeTheParameterService) {
  FixtureModel model;
  const auto* service = static_cast<const Service*>(getParameterService());
  ASSERT_NE(service, nullptr);
  // Compared as a difference, because the service may already have been updated before this test.
  const U64 updatesBefore = VornTest::serviceField(service, "updateCount");
  parameterServiceCallback = getParameterUpdateCallback();
  // The reset arrives on the fifth paused pass, and that pass still sleeps and updates the
  // service: five of both, with no model step.
  gScript.commands = {{5, 13}};
  VornTest::LogCapture log;
  run(model);
  parameterServiceCallback = nullptr;
  EXPECT_EQ(model.steps(), 0);
  EXPECT_EQ(log.count("PAUSE mode, IO set to pause value."), 1u);  // entered once
  // Parentheses matter here: five elements of 10 ms. Braces would make a vector of the two values
  // 5 and 10.
  EXPECT_EQ(mClock.sleepsMs(), std::vector<uint64_t>(5, 10));
  EXPECT_EQ(VornTest::serviceField(service, "updateCount"), updatesBefore + 5u);
  EXPECT_EQ(VornTest::serviceField(service, "lastUpdateTime"), 50u);  // time 0 plus one step
}

TEST_F(ExecLoop, AutoStartScalesTheStepByTheTimeFactor) {
  FixtureModel model;
  model.stopAfter(3);
  ScopedEnv env;
  env.set("TimeFactor", "2");
  // Auto start runs the model without an execute command, so no script is needed. The loop clears
  // the flag, as the last check shows.
  VornAutoStart = 1;
  VornTest::LogCapture log;
  run(model);
  EXPECT_EQ(model.steps(), 3);
  // 5e-05 s times the factor 2 is 1e-04 s, which must show alike in the global, the run-time
  // memory and the microsecond value.
  EXPECT_DOUBLE_EQ(calcStep, 1e-04);
  EXPECT_DOUBLE_EQ(memRT->calculationStep, 1e-04);
  EXPECT_EQ(VornCalculationStep_us, 100);
  EXPECT_TRUE(log.contains("SYS_CALC_STEP = 0.000100"));
  EXPECT_EQ(VornAutoStart, 0);
}

TEST_F(ExecLoop, AutoStartWithoutOrWithABadTimeFactorKeepsTheStep) {
  // Covers an unset variable, zero, text, a finite number that is too large, and infinity. All of
  // them fall back to factor 1 with a warning that quotes the value, if there is one.
  const struct {
    const char* value;
    const char* warning;
  } cases[] = {
      {nullptr, "AutoRun Mode: timeFactor env var not found. Setting to default (1)."},
      {"0", "AutoRun Mode: invalid TimeFactor (0). Setting to default (1)."},
      {"abc", "AutoRun Mode: invalid TimeFactor (abc). Setting to default (1)."},
      {"1e12", "AutoRun Mode: invalid TimeFactor (1e12). Setting to default (1)."},
      {"inf", "AutoRun Mode: invalid TimeFactor (inf). Setting to default (1)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    // The framework runs the set-up once per test, so every case repeats it to get a zero step
    // counter and the 50 us step back.
    SetUp();
    FixtureModel model;
    model.stopAfter(1);
    ScopedEnv env;
    if (c.value != nullptr) {
      env.set("TimeFactor", c.value);
    } else {
      // Removed explicitly, since the environment of the test process could already hold the
      // variable.
      env.unset("TimeFactor");
    }
    VornAutoStart = 1;
    VornTest::LogCapture log;
    run(model);
    EXPECT_EQ(model.steps(), 1);
    EXPECT_DOUBLE_EQ(calcStep, 5e-05);
    EXPECT_TRUE(log.contains(c.warning));
  }
}

// The first running pass gives the loop's thread the desired priority once; a thread that
// already had a real-time priority reports a successful change as such.
struct PriorityCase {
  // The first pair is what the thread starts with, the second what the loop is asked to apply.
  int startPolicy;
  int startPriority;
  int policy;
  int priority;
  const char* text;
  // When the change is refused, this is the starting policy, since the thread keeps it.
  int policyAfter;
};

// GoogleTest finds this overload by argument lookup and prints the expected log text in place of
// the raw bytes of the struct.
void PrintTo(const PriorityCase& c, std::ostream* out) { *out << c.text; }

class DesiredPriority : public ExecLoop, public ::testing::WithParamInterface<PriorityCase> {};

TEST_P(DesiredPriority, FirstRunningPassAppliesTheDesiredPriority) {
  const PriorityCase& c = GetParam();
  FixtureModel model;
  model.stopAfter(2);
  gScript.commands = {{1, 9}};
  desiredPrio = c.priority;
  desiredAlgo = c.policy;
  VornTest::LogCapture log;
  bool started = false;
  int policyAfter = -1;
  sched_param after = {};
  // The loop gets a thread of its own, so that the policy change does not stay on the thread that
  // runs the other tests.
  std::thread loop([&] {
    const sched_param start = {c.startPriority};
    // Without the privilege for a real-time policy this returns an error; the loop is then not run
    // and started stays false.
    if (pthread_setschedparam(pthread_self(), c.startPolicy, &start) != 0) return;
    started = true;
    run(model);
    pthread_getschedparam(pthread_self(), &policyAfter, &after);
  });
  // The join also orders the memory accesses: started, policyAfter and after are plain variables
  // written by the thread and read below.
  loop.join();
  desiredAlgo = 0;
  if (!started) {
    // The loop clears the desired priority when it handles it. It did not run here, so the value
    // would pass on to the next test.
    desiredPrio = 0;
    GTEST_SKIP() << "this process may not give a thread the real-time policy it starts with (" << c.startPolicy
                 << ", priority " << c.startPriority << "): run as root or with CAP_SYS_NICE";
  }
  EXPECT_EQ(model.steps(), 2);
  EXPECT_EQ(log.count(c.text), 1u);
  EXPECT_EQ(log.count("priority"), 1u);  // once, not on every running pass
  EXPECT_EQ(desiredPrio, 0);
  EXPECT_EQ(policyAfter, c.policyAfter);
  if (c.policyAfter == SCHED_FIFO) {
    EXPECT_EQ(after.sched_priority, c.priority);
  }
}

// The second case starts from SCHED_OTHER, which needs no privilege, and asks for a policy number
// that does not exist, so the change fails and the error text is expected.
INSTANTIATE_TEST_SUITE_P(ExecLoop, DesiredPriority,
                         ::testing::Values(PriorityCase{SCHED_FIFO, 10, SCHED_FIFO, 20, "Main priority set to 20", SCHED_FIFO},
                                           PriorityCase{SCHED_OTHER, 0, 12345, 5, "Error setting main priority to 5",
                                                        SCHED_OTHER}),
                         [](const ::testing::TestParamInfo<PriorityCase>& info) {
                           // The name depends on policyAfter alone. GoogleTest requires unique
                           // names within a suite, so a further case needs a name of its own here.
                           return info.param.policyAfter == SCHED_FIFO ? std::string("FromRealTime")
                                                                       : std::string("WithAnUnknownPolicy");
                         });

TEST_F(ExecLoop, ModelErrorStopsTheRun) {
  FixtureModel model;
  // The run ends with the failing step: five steps are counted and the error line carries [5].
  model.failAt(5, "block exploded");
  VornAutoStart = 1;
  VornTest::LogCapture log;
  run(model);
  EXPECT_EQ(model.steps(), 5);
  EXPECT_TRUE(log.contains(" [5]: Simulink error detected : 'block exploded'"));
  EXPECT_TRUE(log.contains("Stopping simulation."));
  EXPECT_EQ(VornExecState, VORN_EXEC_STOP);
}

// Without an error, the text depends on the role: alone, master of others, or slave. With an
// error, a slave must not claim that the master asked for the stop.
TEST_F(ExecLoop, StopStateReportsWhoStopsAndTheError) {
  const struct {
    int subsystems;
    int master;
    int error;
    const char* stopText;
    const char* errorText;
  } cases[] = {
      {1, 1, 0, "Stopping simulation.", nullptr},
      {2, 1, 0, "Master requests slave(s) to stop simulation.", nullptr},
      {2, 0, 0, "Received stop simulation request from the Master.", nullptr},
      // A slave stopped by its own error asked the master for nothing: it says what happened.
      {2, 0, 31, "Lost contact with the Master: stopping simulation.", "Timer: Error code 31"},
      {2, 0, 20, "Stopping simulation.", "Timer: Error code 20 (Overruns detected )"},
      {1, 1, 20, "Stopping simulation.", "Timer: Error code 20 (Overruns detected )"},
      {1, 1, 37, "Stopping simulation.", "Error code 37 from Timer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stopText);
    // Also clears the error recorded by the previous case, which would otherwise change the text
    // expected next.
    SetUp();
    FixtureModel model;
    nbSubSys = c.subsystems;
    VornMaster = c.master;
    if (c.error != 0) ERROR_STATUS(c.error, "Timer");
    // Starts the loop directly in the stop state, so it reports and ends without a model step or a
    // script.
    VornExecState = lastVornExecState = VORN_EXEC_STOP;
    VornTest::LogCapture log;
    run(model);
    EXPECT_EQ(model.steps(), 0);
    EXPECT_TRUE(log.contains(c.stopText));
    if (c.error != 0) {
      EXPECT_FALSE(log.contains("Received stop simulation request from the Master."));
    }
    if (c.errorText != nullptr) {
      EXPECT_TRUE(log.contains(c.errorText));
    }
    EXPECT_EQ(GBLbuf[0].load(), 1);
  }
}

TEST_F(ExecLoop, StopRequestBeforeTheLoopEndsItAtOnce) {
  FixtureModel model;
  // Raises the stop flag that the loop itself leaves at 1 after a run. Set after the set-up, it
  // ends the loop before even one paused pass.
  GBLbuf[0].store(1);
  run(model);
  EXPECT_EQ(gScript.pass, 0);
  EXPECT_EQ(model.steps(), 0);
}

// The overrun policy acts on the real-time clock's running passes: the fake timer counts an
// overrun at steps 10, 20 and 30; the maximum is 3.
class OverrunPolicy : public ExecLoop {
 protected:
  void SetUp() override {
    ExecLoop::SetUp();
    // With simulation mode off and the boss clock, running passes call the wait-for-timer
    // callback, where the overruns are injected.
    VornSimulationMode = 0;
    subSysInfo.typeOfClock = MRATE_CLOCK_BOSS;
    Register_CB_WaitForTimer(nullptr, fakeTimerWait);
    gOverrunSteps = {10, 20, 30};
    VornStopOnOverrun = 3;
  }
};

TEST_F(OverrunPolicy, PauseActionPausesAndResetsTheCount) {
  FixtureModel model;
  VornOnOverrunAction = 2;
  gScript.commands = {{1, 9}, {2, 13}};
  VornTest::LogCapture log;
  run(model);
  // The third overrun, at step 30, brings the count to the maximum of 3, and the loop pauses with
  // the counter at 31.
  EXPECT_EQ(model.steps(), 31);
  ASSERT_EQ(gScript.pausedAt.size(), 2u);
  EXPECT_EQ(gScript.pausedAt[1], 31.0);
  const long reached = lineOf(log, "The maximum number of overruns has been reached.");
  ASSERT_GE(reached, 0);
  EXPECT_EQ(lineOf(log, "Model will be paused and number of overruns will be resetted."), reached + 1);
  // The total is already 0 because the count has been reset by the time it is printed.
  EXPECT_TRUE(log.contains("Total of 0 Overrun detected."));
  EXPECT_EQ(VornNbOverrun, 0);
  EXPECT_EQ(bVornAskResetOverruns, 0);
  EXPECT_EQ(VornErrorStatus, 0);
}

TEST_F(OverrunPolicy, DelayPostponesTheActionByItsPasses) {
  FixtureModel model;
  VornOnOverrunAction = 2;
  VornDelayStopPauseOnOverrun = 5;
  gScript.commands = {{1, 9}, {2, 13}};
  run(model);
  ASSERT_EQ(gScript.pausedAt.size(), 2u);
  // Without a delay the pause comes at 31; five passes of delay move it to 36.
  EXPECT_EQ(gScript.pausedAt[1], 36.0);
  EXPECT_EQ(VornDelayStopPauseOnOverrun, 0);
}

TEST_F(OverrunPolicy, SpentDelayIsNotRestoredForTheNextMaximum) {
  FixtureModel model;
  VornOnOverrunAction = 2;
  VornDelayStopPauseOnOverrun = 2;
  // Overruns at 10, 20 and 30 reach the maximum once. The pause resets the count, so those at 40,
  // 50 and 60 reach it again.
  gOverrunSteps = {10, 20, 30, 40, 50, 60};
  gScript.commands = {{1, 9}, {2, 9}, {3, 13}};
  run(model);
  ASSERT_EQ(gScript.pausedAt.size(), 3u);
  EXPECT_EQ(gScript.pausedAt[1], 33.0);  // two passes of delay
  EXPECT_EQ(gScript.pausedAt[2], 61.0);  // at once the second time
}

TEST_F(OverrunPolicy, AbortRecordsError20FromTheTimer) {
  FixtureModel model;
  VornOnOverrunAction = 1;
  VornTest::LogCapture log;
  gScript.commands = {{1, 9}};
  run(model);
  // The abort takes effect at the same point as the pause action, after 31 steps, but ends the
  // loop with error 20.
  EXPECT_EQ(model.steps(), 31);
  EXPECT_EQ(VornErrorStatus, 20);
  EXPECT_STREQ(VornSourceError, "Timer");
  const long aborting = lineOf(log, "Aborting real-time simulation.");
  ASSERT_GE(aborting, 0);
  EXPECT_GT(lineOf(log, "Timer: Error code 20 (Overruns detected )"), aborting);
  EXPECT_EQ(VornExecState, VORN_EXEC_STOP);
}

TEST_F(OverrunPolicy, NoActionBelowTheMaximumOrWithoutAMaximum) {
  // 0 means no maximum, and 4 is one more than the three injected overruns.
  for (int maximum : {0, 4}) {
    SCOPED_TRACE(maximum);
    // Calls the set-up of OverrunPolicy, which sets a maximum of 3, so the case's own value must
    // be assigned after it.
    SetUp();
    FixtureModel model;
    VornStopOnOverrun = maximum;
    VornOnOverrunAction = 1;
    model.stopAfter(40);
    gScript.commands = {{1, 9}};
    run(model);
    EXPECT_EQ(model.steps(), 40);
    EXPECT_EQ(VornErrorStatus, 0);
    // Set-up leaves the count at -1, and three increments from there would give 2. Expecting 3
    // relies on the loop bringing the count to 0 before step 10.
    EXPECT_EQ(VornNbOverrun, 3);
    // One wait per running step; the paused pass at the start does not wait.
    EXPECT_EQ(gWaits, 40);
  }
}

TEST_F(OverrunPolicy, SimulationModeNeverWaitsOrActs) {
  FixtureModel model;
  // Undoes the fixture's real-time mode; the callback stays registered, yet must not be called.
  VornSimulationMode = 1;
  model.stopAfter(40);
  gScript.commands = {{1, 9}};
  run(model);
  EXPECT_EQ(gWaits, 0);
  EXPECT_EQ(VornErrorStatus, 0);
}

// The loop reads whether the logger runs once a pass: a running pass with the logger on stamps
// its slots in the pass's order; with it off, none.
uint64_t gStampCounter = 0;
// Counts up from 1 in place of a clock, so a stamp of 0 means the slot was not written, and a
// larger stamp means a later one.
uint64_t nextStamp() { return ++gStampCounter; }

class LoopStamps : public ExecLoop {
 protected:
  // The stamps of three running steps with a logger of the internal probes.
  std::vector<double> stampsOfARun(uint8_t enabled) {
    // The logger and its stamps are locals of this function, so the global pointer must be put
    // back before they go out of scope.
    MonLogger* const saved = pMonLogger;
    MonLogger logger = {};
    std::vector<double> stamps(2 * VORN_MON_INTERNAL_PROBES, 0.0);
    logger.enabled = enabled;
    logger.nbProbes = VORN_MON_INTERNAL_PROBES;
    logger.stamps = stamps.data();
    pMonLogger = &logger;
    gStampCounter = 0;
    VornMonitoring_SetCounter(nextStamp);
    FixtureModel model;
    model.stopAfter(3);
    gScript.commands = {{1, 9}};
    run(model);
    VornMonitoring_SetCounter(nullptr);
    pMonLogger = saved;
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and cannot be used
    // in a function that returns one.
    EXPECT_EQ(model.steps(), 3);
    return stamps;
  }
  // Of a running pass: the running state, the pre-execute callbacks, the post-execute callbacks
  // and the end of the step. Every pass stamps the host request and the target request.
  static constexpr size_t kRunning[] = {30, 22, 23, 28, 29, 31};
  // Listed in the order of time, which is not the order of slot numbers: 20 and 21 are stamped
  // before 18 and 19.
  static constexpr size_t kEveryPass[] = {20, 21, 18, 19};
};

TEST_F(LoopStamps, ARunningPassStampsTheLoopsSlotsInItsOrder) {
  const std::vector<double> stamps = stampsOfARun(1);
  for (size_t i = 0; i < std::size(kRunning); ++i) {
    SCOPED_TRACE(kRunning[i]);
    EXPECT_GT(stamps[kRunning[i]], 0.0);
    if (i > 0) {
      EXPECT_LT(stamps[kRunning[i - 1]], stamps[kRunning[i]]);
    }
  }
  for (const size_t slot : kEveryPass) EXPECT_GT(stamps[slot], 0.0) << slot;
  EXPECT_LT(stamps[20], stamps[21]);
  EXPECT_LT(stamps[21], stamps[18]);
  EXPECT_LT(stamps[18], stamps[19]);
}

TEST_F(LoopStamps, WithTheLoggerOffNothingIsStamped) {
  const std::vector<double> stamps = stampsOfARun(0);
  for (const size_t slot : kRunning) EXPECT_EQ(stamps[slot], 0.0) << slot;
  for (const size_t slot : kEveryPass) EXPECT_EQ(stamps[slot], 0.0) << slot;
  // With the logger off, the counter itself is not read either.
  EXPECT_EQ(gStampCounter, 0u);
}

TEST_F(ExecLoop, RunningPassesAllocateNothing) {
  FixtureModel model;
  // The fixture's record of calls grows with the run, and its allocations would be counted with
  // the loop's.
  model.setRecording(false);
  model.stopAfter(2000);
  static uint64_t atStart = 0;
  static uint64_t atEnd = 0;
  model.onOutputs = [](long step) {
    // Counting from step 100 to step 1900 keeps start-up and stopping out of the window and covers
    // 1800 steps.
    if (step == 100) atStart = VornTest::allocationCount();
    if (step == 1900) atEnd = VornTest::allocationCount();
  };
  gScript.commands = {{1, 9}};
  run(model);
  // Shows that both marks were passed; a run that ended early could leave both counts at 0 and
  // pass the check below.
  ASSERT_EQ(model.steps(), 2000);
  EXPECT_EQ(atEnd - atStart, 0u);
}

}  // namespace

namespace {

int gCloseCalls = 0;

TEST_F(ExecLoop, MainLoopEntryRunsTheLoopAndTheCloseHooks) {
  FixtureModel model(5e-05, 300);
  // A size in bytes: the loop's entry derives 300 parameter values from 300 doubles.
  vornSizeRTP = 300 * sizeof(double);
  // The rate expected below is the model's 5e-05 s over this 2.5e-05 s, which is 2.
  initialCalcStep = 2.5e-05;
  VornStatusDecimation = 3;
  gCloseCalls = 0;
  Register_CB_Close(nullptr, [](void*) { gCloseCalls++; }, 1, 0.0);
  // Adds 10 where the other hook adds 1, so the total of 11 shows that both ran once.
  Register_CB_Close(nullptr, [](void*) { gCloseCalls += 10; }, 1, 5e-05);
  gScript.commands = {{1, 13}};
  VornTest::LogCapture log;
  SimStruct* record = model.record();
  VornMainLoop(&record, nullptr, nullptr, nullptr);
  EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_RATE), 2u);
  EXPECT_EQ(VornNumParamsValues, 300u);
  EXPECT_NE(pVornRecvParameterData, nullptr);
  EXPECT_TRUE(log.contains("Non real-time SingleTasking mode."));
  EXPECT_TRUE(log.contains(" [0]: Reset"));
  EXPECT_EQ(memRT->loopEnded, 1);
  EXPECT_EQ(gCloseCalls, 11);
  VornParameter_Close();
  // Set by this test and not by the fixture, so it is put back by hand.
  vornSizeRTP = 0;
}


TEST_F(ExecLoop, RateFactorIsAtLeastOne) {
  FixtureModel model(5e-05, 10);
  // 5e-05 / 1e-04 gives 0.5, which is raised to the smallest rate factor, 1.
  initialCalcStep = 1e-04;
  gScript.commands = {{1, 13}};
  VornTest::LogCapture log;
  SimStruct* record = model.record();
  VornMainLoop(&record, nullptr, nullptr, nullptr);
  EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_RATE), 1u);
  EXPECT_TRUE(log.contains("rate factor set to 1"));
  VornParameter_Close();
}


// A change that arrives while the model runs is applied after the step whose merge chose it.
TEST_F(ExecLoop, ParameterChangeIsAppliedAtTheNextUpdateStep) {
  FixtureModel model(5e-05, 50);
  VornParameter_SetPages(50);
  // This test enters the loop directly, not through VornMainLoop, so it sets up the parameter
  // pages and the receive buffer itself before the run.
  ASSERT_EQ(VornParameter_Init(), 0);
  model.stopAfter(20);
  model.onOutputs = [](long step) {
    if (step != 10) return;
    // The message is a 30-byte header, then offset and size as two 32-bit integers, then the
    // value: 30 + 8 + 8 = 46 bytes. The code lies at byte 0 and the three counts start at byte 2.
    std::vector<uint8_t> bytes(30, 0);
    const int16_t code = 49;
    const int32_t counts[3] = {1, 1, 1};  // one subsystem, one parameter, one value
    std::memcpy(&bytes[0], &code, 2);
    // Copied bytewise because offset 2 is not aligned for 32-bit integers.
    std::memcpy(&bytes[2], counts, sizeof counts);
    // Offset 7 with size 1 addresses params()[7], checked after the run.
    const int32_t offsetAndSize[2] = {7, 1};
    const double value = 3.25;
    bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(offsetAndSize),
                 reinterpret_cast<const uint8_t*>(offsetAndSize) + sizeof offsetAndSize);
    bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&value), reinterpret_cast<const uint8_t*>(&value) + 8);
    VornParameter_Recv(pVornRecvParameterData, bytes.data(), static_cast<uint32_t>(bytes.size()));
  };
  gScript.commands = {{1, 9}};
  VornTest::LogCapture log;
  run(model);
  EXPECT_EQ(model.params()[7], 3.25);
  // The change arrives during the outputs of step 10 and is reported as applied at step 11, well
  // before the stop after 20 steps.
  EXPECT_TRUE(log.contains(" [11]: 1 parameter(s) updated."));
  EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_PARAM), VORN_PHASE_IDLE);
  VornParameter_Close();
}

}  // namespace
