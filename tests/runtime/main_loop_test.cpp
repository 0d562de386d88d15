/*
 * Drives VornMainLoop on a started test subsystem and checks the order of its start-up, its
 * handling of failing services, its choice of clock, how it splits parameters and rates, and
 * whether it enters the execution loop or the rate threads. The services are reached through a
 * table of operations, wrapped here so that opsScript() logs a call and can replace its result.
 * start() clears the script and fakes both loops, so a test adjusts fakes, sizes or sample times
 * after it and then calls runMainLoop(). The outcome is read from the script, the log and
 * process-wide variables.
 */
#include "runtime/main_loop.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include <string>
#include <vector>

#include "links/commrt.h"
#include "runtime/callbacks.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/model_glue.h"
#include "rtcore/rt_shmem.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "runtime/host_request_handlers.h"
#include "runtime/multirate.h"
#include "runtime/shutdown.h"
#include "runtime/signals.h"
#include "runtime/startup.h"
#include "runtime/status_links.h"
#include "runtime/node_handshake.h"
#include "runtime/sync_os.h"
#include "tests/runtime/run_sequence_fixture.h"
#include "tests/support/simulated_cpuset.h"

namespace {

using VornTest::opsScript;

// Starts from the default table, so an operation that is not wrapped here still has its real
// function. The member's spelling is the key for calls and fakes in opsScript(), so a fake has to
// use exactly this name.
VornMainLoopOps recordedMainLoopOps() {
  VornMainLoopOps ops = *VornMainLoop_DefaultOps();
  VORN_RECORD_OP(ops, VornMainLoopOps, monitoringFinishCtrlInit, VornMainLoop_DefaultOps);
  VORN_RECORD_OP(ops, VornMainLoopOps, monitoringFinishLoggerInit, VornMainLoop_DefaultOps);
  VORN_RECORD_OP(ops, VornMainLoopOps, acqMonitoringInit, VornMainLoop_DefaultOps);
  VORN_RECORD_OP(ops, VornMainLoopOps, acqMemInit, VornMainLoop_DefaultOps);
  VORN_RECORD_OP(ops, VornMainLoopOps, acqSynchronize, VornMainLoop_DefaultOps);
  VORN_RECORD_OP(ops, VornMainLoopOps, probeCtrlInit, VornMainLoop_DefaultOps);
  VORN_RECORD_OP(ops, VornMainLoopOps, blobsMemInit, VornMainLoop_DefaultOps);
  VORN_RECORD_OP(ops, VornMainLoopOps, subSysRateInit, VornMainLoop_DefaultOps);
  VORN_RECORD_OP(ops, VornMainLoopOps, snapshotInit, VornMainLoop_DefaultOps);
  VORN_RECORD_OP(ops, VornMainLoopOps, parameterInit, VornMainLoop_DefaultOps);
  VORN_RECORD_OP(ops, VornMainLoopOps, signalsAlloc, VornMainLoop_DefaultOps);
  VORN_RECORD_OP(ops, VornMainLoopOps, hostRequestSetBuffers, VornMainLoop_DefaultOps);
  VORN_RECORD_OP(ops, VornMainLoopOps, lienMasterSlave, VornMainLoop_DefaultOps);
  VORN_RECORD_OP(ops, VornMainLoopOps, commRtInit, VornMainLoop_DefaultOps);
  VORN_RECORD_OP(ops, VornMainLoopOps, initMultiRecvLists, VornMainLoop_DefaultOps);
  VORN_RECORD_OP(ops, VornMainLoopOps, waitAllNodeOk, VornMainLoop_DefaultOps);
  VORN_RECORD_OP(ops, VornMainLoopOps, executionMainLoop, VornMainLoop_DefaultOps);
  VORN_RECORD_OP(ops, VornMainLoopOps, multiTasking, VornMainLoop_DefaultOps);
  return ops;
}

// A started subsystem whose main loop runs with its calls recorded; the execution loop itself is
// a recording fake unless a test lets the real one run.
class MainLoop : public ::testing::Test {
 protected:
  void start(std::vector<std::string> arguments = {}, int firstTaskId = -1, int numSampleTimes = 1) {
    ASSERT_EQ(mBench.init(arguments, firstTaskId, numSampleTimes), 0);
    // Clearing comes after init, so calls logged during it do not end up in a test's expected
    // list.
    opsScript().clear();
    mOps = recordedMainLoopOps();
    VornMainLoop_SetOps(&mOps);
    opsScript().fake("executionMainLoop", 0);
    opsScript().fake("multiTasking", 0);
  }
  // Without a fake the wrapper still logs the call, then passes it to the default function.
  void runRealLoop() { opsScript().fakes.erase("executionMainLoop"); }
  void runMainLoop() { VornMainLoop(mBench.recordRef(), nullptr, nullptr, nullptr); }
  void TearDown() override {
    VornMainLoop_SetOps(nullptr);
    // The memory pointers tell whether the subsystem is still open, since a test may have closed
    // it itself.
    if (memRT != nullptr || sysMem != nullptr) VornClose(mBench.recordRef());
    VornCallbacks_Reset();
  }

  VornTest::RunSequenceEnvironment mBench;
  VornMainLoopOps mOps{};
};

// Logs to the same list as the operations, so the place of a callback among them can be checked.
// The user data is the text to log.
void noteCall(void* name) { opsScript().calls.push_back(static_cast<const char*>(name)); }

TEST_F(MainLoop, FinishesTheStartUpInItsFixedOrder) {
  // Callback data is a plain void*, which a string literal does not convert to, hence the arrays.
  // They are static because the registrations last until TearDown, after this body has returned.
  static char afterInitZero[] = "afterInit(0)";
  static char afterInitStep[] = "afterInit(step)";
  static char closeZero[] = "close(0)";
  static char closeStep[] = "close(step)";
  Register_CB_Init(afterInitZero, noteCall, 1, 0.0);
  Register_CB_Init(afterInitStep, noteCall, 1, 5e-05);
  Register_CB_Close(closeZero, noteCall, 1, 0.0);
  Register_CB_Close(closeStep, noteCall, 1, 5e-05);
  start();
  VornTest::LogCapture log;
  runMainLoop();
  const std::vector<std::string> expected = {
      "monitoringFinishCtrlInit", "monitoringFinishLoggerInit", "acqMonitoringInit", "acqMemInit",
      "acqSynchronize",           "probeCtrlInit",              "blobsMemInit",      "afterInit(0)",
      "afterInit(step)",          "subSysRateInit",             "snapshotInit",      "parameterInit",
      "signalsAlloc",             "hostRequestSetBuffers",      "lienMasterSlave",   "commRtInit",
      "initMultiRecvLists",       "waitAllNodeOk",              "executionMainLoop", "close(0)",
      "close(step)",
  };
  // Comparing whole lists fails on an extra, missing or moved call alike; multiTasking must not
  // appear.
  EXPECT_EQ(opsScript().calls, expected);
  EXPECT_EQ(VornErrorStatus, 0);
  EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_RATE), 1u);
  EXPECT_EQ(VornUpdateSkipCount, VornStatusDecimation);
  ASSERT_NE(VornMRateMem, nullptr);
  EXPECT_EQ(subSysInfo.typeOfClock, MRATE_CLOCK_OWN);  // no election in plain simulation
  EXPECT_TRUE(log.contains("SubSystem step size = 0.000050 sec. Status updated at every 1 local step."));
  EXPECT_TRUE(log.contains("Non real-time SingleTasking mode."));
  EXPECT_TRUE(log.contains("The model contains 1 sample times."));
  EXPECT_TRUE(log.contains("Base sample time = 0.000050"));
  EXPECT_TRUE(log.contains(" [0]: Reset"));
  EXPECT_EQ(memRT->loopEnded, 1);
  EXPECT_EQ(nbSampleTime, 0);
  EXPECT_DOUBLE_EQ(BaseSampleTime, 5e-05);
}

// A failing service records its error and the start-up goes on: the handshake still happens, with
// the stop state in the status words, so that every subsystem stops together.
struct ServiceFailureRow {
  // Has to match a wrapped operation. It also ends the test's name, so it must be unique in the
  // table and made of letters, digits or underscores.
  const char* call;
  long result;
  int code;
  const char* message;
};

class MainLoopServiceFailure : public MainLoop, public ::testing::WithParamInterface<ServiceFailureRow> {};

TEST_P(MainLoopServiceFailure, RecordsItsErrorAndStopsEverySubsystemAtTheHandshake) {
  const ServiceFailureRow& row = GetParam();
  start();
  opsScript().fake(row.call, row.result);
  uint32_t stateAtHandshake = 99;
  // Read inside the fake because the state matters at the moment of the handshake; by the end the
  // loop may have changed it.
  opsScript().fake("waitAllNodeOk", 0, [&] { stateAtHandshake = VornStatus_Get(StatusRequest, VORN_STATUS_STATE); });
  // The zero step count checked below means something only if the real loop was free to run the
  // model.
  runRealLoop();
  VornTest::LogCapture log;
  runMainLoop();
  EXPECT_EQ(VornErrorStatus, row.code);
  EXPECT_STREQ(VornSourceError, "VornMainLoop");
  if (row.message != nullptr) {
    EXPECT_TRUE(log.contains(row.message)) << row.message;
  }
  EXPECT_EQ(stateAtHandshake, VORN_STATE_STOP);
  EXPECT_EQ(VornExecState, VORN_EXEC_STOP);
  EXPECT_TRUE(opsScript().called("executionMainLoop"));
  // The stop and its error are reported once, before the loop's stop pass.
  EXPECT_EQ(log.count("Stopping simulation."), 1u);
  EXPECT_EQ(log.count("VornMainLoop: Error code " + std::to_string(row.code)), 1u);
  EXPECT_EQ(*VornActualStep, 0.0);  // the model never ran
  // The start-up went on: every later step ran, the failing one only once.
  EXPECT_EQ(opsScript().counts[row.call], 1) << row.call;
  for (const char* call : {"monitoringFinishCtrlInit", "monitoringFinishLoggerInit", "acqMonitoringInit", "acqMemInit",
                           "acqSynchronize", "probeCtrlInit", "blobsMemInit", "subSysRateInit", "snapshotInit",
                           "parameterInit", "signalsAlloc", "hostRequestSetBuffers", "lienMasterSlave",
                           "commRtInit", "initMultiRecvLists", "waitAllNodeOk"}) {
    EXPECT_TRUE(opsScript().called(call)) << call;
  }
}

// The codes name a group, not a service: 36 for monitoring, 30 for acquisition and probe, 49 for
// the snapshot, 23 for parameters and signals, which the message then tells apart. The results
// have both signs, as a positive one such as probeCtrlInit's 7 counts as a failure too.
INSTANTIATE_TEST_SUITE_P(
    Table, MainLoopServiceFailure,
    ::testing::Values(ServiceFailureRow{"monitoringFinishCtrlInit", -1, 36, nullptr},
                      ServiceFailureRow{"monitoringFinishLoggerInit", -1, 36, nullptr},
                      ServiceFailureRow{"acqMonitoringInit", -4, 36, nullptr},
                      ServiceFailureRow{"acqMemInit", 1, 30, nullptr},
                      ServiceFailureRow{"acqSynchronize", -2, 30, nullptr},
                      ServiceFailureRow{"probeCtrlInit", 7, 30, nullptr},
                      ServiceFailureRow{"snapshotInit", -1, 49, nullptr},
                      ServiceFailureRow{"parameterInit", -12, 23, "Please report parameters allocation error"},
                      ServiceFailureRow{"signalsAlloc", 12, 23, "Please report signals allocation error"}),
    [](const ::testing::TestParamInfo<ServiceFailureRow>& info) { return std::string(info.param.call); });

TEST_F(MainLoop, WithoutAMultirateMemoryTheSubsystemIsPacedByItsData) {
  start();
  // With this non-zero result VornMRateMem stays null, and the step size line that the ordered run
  // above prints is missing.
  opsScript().fake("subSysRateInit", 5);
  VornTest::LogCapture log;
  runMainLoop();
  EXPECT_EQ(subSysInfo.typeOfClock, MRATE_CLOCK_OWN);
  EXPECT_EQ(VornMRateMem, nullptr);
  EXPECT_FALSE(log.contains("SubSystem step size"));
  EXPECT_EQ(sync_OS_ld, nullptr);
}

TEST_F(MainLoop, TheOperatingSystemTimerClocksSimulationModeTwo) {
  // The sixth argument is the simulation mode; 2 selects the software timer, which does not poll
  // unless FREE_RUNNING is set.
  start({"0.00005", "1", "1", "0", "1", "2", "127.0.0.1:0"});
  VornTest::LogCapture log;
  runMainLoop();
  EXPECT_EQ(VornErrorStatus, 0);
  ASSERT_NE(sync_OS_ld, nullptr);
  EXPECT_EQ(sync_OS_ld->polling, 0);
  EXPECT_TRUE(log.contains("Synchronized with  software timer."));
  EXPECT_TRUE(log.contains("Real-time SingleTasking mode."));
}

TEST_F(MainLoop, FreeRunningMakesTheTimerPoll) {
  mBench.env().set("FREE_RUNNING", "on");
  start({"0.00005", "1", "1", "0", "1", "2", "127.0.0.1:0"});
  VornTest::LogCapture log;
  runMainLoop();
  ASSERT_NE(sync_OS_ld, nullptr);
  EXPECT_EQ(sync_OS_ld->polling, 1);
  EXPECT_TRUE(log.contains("Synchronized with polling  software timer."));
}

TEST_F(MainLoop, AHardwareTimerNeedsASynchronisingBlock) {
  // Mode 0 asks for a hardware timer, and nothing here registers a block to drive it, so the
  // start-up ends in error 2. VornExecState reaches stop although the execution loop is faked, so
  // it is set outside that loop.
  start({"0.00005", "1", "1", "0", "1", "0", "127.0.0.1:0"});
  VornTest::LogCapture log;
  runMainLoop();
  EXPECT_EQ(VornErrorStatus, 2);
  EXPECT_TRUE(log.contains("You should add an VnSync block if you want to synchronize with hardware timer"));
  EXPECT_EQ(VornExecState, VORN_EXEC_STOP);
}

TEST_F(MainLoop, TheParameterVectorIsCutIntoPages) {
  start();
  // Byte size and count are changed together, as 20000 * 8 bytes matches 20000 doubles and so
  // gives no warning. Pages of 8121 values make two full ones, 16242 values, and a last one with
  // 3758.
  vornSizeRTP = 20000 * 8;
  mBench.model().record()->sizes.numBlockParams = 20000;
  VornTest::LogCapture log;
  runMainLoop();
  EXPECT_EQ(VornMaxParamsValues, 8121u);
  EXPECT_EQ(VornNumParamsValues, 8121u);
  EXPECT_EQ(VornNumParamsPages, 3u);
  EXPECT_EQ(VornNumParamsLastPageValues, 20000u - 2u * 8121u);
  EXPECT_FALSE(log.contains("Some of the model parameters are not double."));
  // A process-wide size that FixtureModel's destructor does not restore, so it is put back to keep
  // it out of later tests.
  vornSizeRTP = 0;
}

TEST_F(MainLoop, ParametersThatAreNotDoublesAreWarnedAbout) {
  start();
  // 804 bytes are 100 doubles and four bytes over, which no count of doubles can match.
  vornSizeRTP = 100 * 8 + 4;
  VornTest::LogCapture log;
  runMainLoop();
  EXPECT_TRUE(log.contains("Some of the model parameters are not double. Parameter modification may not work properly."));
  vornSizeRTP = 0;
}

TEST_F(MainLoop, SupplementarySampleTimesAreTheSlowerRates) {
  start({}, -1, 3);
  double sampleTimes[3] = {5e-05, 2e-04, 0.0};
  mBench.model().record()->stInfo.sampleTimes = sampleTimes;
  VornTest::LogCapture log;
  runMainLoop();
  EXPECT_TRUE(log.contains("The model contains 3 sample times."));
  ASSERT_EQ(nbSampleTime, 1);  // the base rate and the zero period are not supplementary
  EXPECT_DOUBLE_EQ(sampleTimeInterval[0], 2e-04);
}

struct TaskingRow {
  // -1 gives single tasking, 0 multitasking.
  int firstTaskId;
  const char* mode;
  const char* message;
  const char* call;
};

class MainLoopTasking : public MainLoop, public ::testing::WithParamInterface<TaskingRow> {};

TEST_P(MainLoopTasking, RunsTheLoopOrTheRateThreads) {
  const TaskingRow& row = GetParam();
  start({"0.00005", "1", "1", "0", "1", row.mode, "127.0.0.1:0"}, row.firstTaskId, 2);
  double sampleTimes[2] = {5e-05, 1e-04};
  mBench.model().record()->stInfo.sampleTimes = sampleTimes;
  VornTest::LogCapture log;
  runMainLoop();
  EXPECT_TRUE(log.contains(row.message)) << row.message;
  EXPECT_TRUE(opsScript().called(row.call));
  EXPECT_EQ(opsScript().called("executionMainLoop") + opsScript().called("multiTasking"), 1);
}

// Rate threads need both multitasking and real time; multitasking in mode 1 stays in the execution
// loop on one thread.
INSTANTIATE_TEST_SUITE_P(
    Modes, MainLoopTasking,
    ::testing::Values(TaskingRow{-1, "1", "Non real-time SingleTasking mode.", "executionMainLoop"},
                      TaskingRow{-1, "2", "Real-time SingleTasking mode.", "executionMainLoop"},
                      TaskingRow{0, "1", "Non real-time MultiTasking mode (Single Thread).", "executionMainLoop"},
                      TaskingRow{0, "2", "Real-time MultiTasking mode (Multi Thread).", "multiTasking"}),
    [](const ::testing::TestParamInfo<TaskingRow>& info) { return "Case" + std::to_string(info.index); });

// "POLLING_COMMRT" asks the links to poll when the machine has enough processors: in simulation
// as many as subsystems, in real time more.
TEST_F(MainLoop, LinkPollingNeedsEnoughProcessors) {
  // One processor for one subsystem is the boundary case: 1 >= 1 lets simulation poll, while 1 > 1
  // fails in real time and leaves polling at 0 with a warning.
  VornTest::SimulatedCpuset cpus("0");
  mBench.env().set("POLLING_COMMRT", "On");
  const struct {
    const char* mode;
    int polling;
    const char* warning;
  } cases[] = {
      {"1", 1, nullptr},
      {"2", 0, "Ignoring RT comm UHP mode because there are not enough CPUs (1) on this machine for the 1 real-time subsystems"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    start({"0.00005", "1", "1", "0", "1", c.mode, "127.0.0.1:0"});
    VornTest::LogCapture log;
    runMainLoop();
    EXPECT_EQ(VornCommrtPollingMode, c.polling);
    if (c.warning != nullptr) {
      EXPECT_TRUE(log.contains(c.warning)) << c.warning;
    }
    // Each round is a full start-up, so the state that a test normally leaves to TearDown is
    // cleared here, along with the error and command-line state that would carry over into the
    // next round.
    VornClose(mBench.recordRef());
    VornCallbacks_Reset();
    VornErrorState_Reset();
    VornCommandLine_Reset();
  }
}

TEST_F(MainLoop, TheWatchdogRunsBelowTheModelAndStartsWatchingBeforeTheRun) {
  // Set before start(), since the watchdog process already exists when start() returns.
  mBench.env().set("WATCHDOG", "200");  // a silent loop is noticed after 200 ms
  mBench.env().set("REDHAWK_CORVANE_ROOT", VORN_TEST_PLATFORM_ROOT);
  start();
  const int watchdog = RT_WatchdogChildPid();
  // getpriority takes 0 as the calling process, so a missing watchdog would otherwise yield this
  // test's own priority.
  ASSERT_GT(watchdog, 0);
  bool stopped = false;
  int priority = 0;
  // Runs in place of the model's loop, so the priority and the stop are seen while the run is
  // under way. Checking every 10 ms for up to 5 s leaves ample room beyond the 200 ms timeout and
  // ends as soon as TestStop reports a stop.
  opsScript().fake("executionMainLoop", 0, [&] {
    errno = 0;
    priority = getpriority(PRIO_PROCESS, static_cast<id_t>(watchdog));
    // A loop that never sets the alive flag: once released, the watchdog ends and stops the run.
    for (int waited = 0; waited < 5000 && !stopped; waited += 10) {
      stopped = TestStop() != 0;
      if (!stopped) usleep(10000);
    }
  });
  runMainLoop();
  EXPECT_EQ(priority, 19);  // 30 asked, the kernel's lowest
  EXPECT_TRUE(stopped) << "the watchdog was never released";
}

}  // namespace
