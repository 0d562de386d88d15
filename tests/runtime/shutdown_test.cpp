/*
 * Closes real start-ups of this process and checks which operations VornClose calls, in which
 * order, what the host is told and what is left behind. The Shutdown fixture goes through VornInit
 * and VornMainLoop with an execution loop that returns at once, then installs a recording
 * operations table, so opsScript holds the calls of the close alone. Tests script results or
 * replace operations before they call VornClose. The SysLogDump tests do without the fixture and
 * call VornSysLogDump directly. Run state is process-wide, so what a test leaves set would reach
 * the next one.
 */
#include "runtime/shutdown.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hostlink/snapshots.h"
#include "hostlink/sys_ctrl.h"
#include "rtcore/error_state.h"
#include "rtcore/monitoring.h"
#include "rtcore/rt_shmem.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "runtime/exec_loop.h"
#include "runtime/host_request_handlers.h"
#include "runtime/main_loop.h"
#include "runtime/signals.h"
#include "runtime/startup.h"
#include "tests/os/fake_clock.h"
#include "tests/runtime/run_sequence_fixture.h"

namespace {

using VornTest::opsScript;

// Starts from a copy of the default table, so an operation that is not wrapped here keeps its
// default. The recorded names are the ones the order test compares, so a new shutdown operation
// has to be added both here and in that list.
VornShutdownOps recordedShutdownOps() {
  VornShutdownOps ops = *VornShutdown_DefaultOps();
  VORN_RECORD_OP(ops, VornShutdownOps, monitoringDisplayBuffer, VornShutdown_DefaultOps);
  VORN_RECORD_OP(ops, VornShutdownOps, systemFeedback, VornShutdown_DefaultOps);
  VORN_RECORD_OP(ops, VornShutdownOps, systemNotify, VornShutdown_DefaultOps);
  VORN_RECORD_OP(ops, VornShutdownOps, freeInfoRegister, VornShutdown_DefaultOps);
  VORN_RECORD_OP(ops, VornShutdownOps, subSysRateClose, VornShutdown_DefaultOps);
  VORN_RECORD_OP(ops, VornShutdownOps, printOverrunMsg, VornShutdown_DefaultOps);
  VORN_RECORD_OP(ops, VornShutdownOps, parameterClose, VornShutdown_DefaultOps);
  VORN_RECORD_OP(ops, VornShutdownOps, commRtClose, VornShutdown_DefaultOps);
  VORN_RECORD_OP(ops, VornShutdownOps, monitoringCloseLogger, VornShutdown_DefaultOps);
  VORN_RECORD_OP(ops, VornShutdownOps, blobsClose, VornShutdown_DefaultOps);
  VORN_RECORD_OP(ops, VornShutdownOps, acqCloseAll, VornShutdown_DefaultOps);
  VORN_RECORD_OP(ops, VornShutdownOps, targetRequestHandle, VornShutdown_DefaultOps);
  VORN_RECORD_OP(ops, VornShutdownOps, hostRequestClose, VornShutdown_DefaultOps);
  VORN_RECORD_OP(ops, VornShutdownOps, targetRequestClose, VornShutdown_DefaultOps);
  VORN_RECORD_OP(ops, VornShutdownOps, closeSharedMem, VornShutdown_DefaultOps);
  VORN_RECORD_OP(ops, VornShutdownOps, rtStop, VornShutdown_DefaultOps);
  VORN_RECORD_OP(ops, VornShutdownOps, systemCtrlStop, VornShutdown_DefaultOps);
  return ops;
}

// A process after a complete start-up and main loop (the execution loop a fake), then a shutdown
// with its calls recorded.
class Shutdown : public ::testing::Test {
 protected:
  // A fatal assertion in here ends this method but not the test that called it, which is why
  // callers wrap the call in ASSERT_NO_FATAL_FAILURE. Empty arguments select the bench's defaults,
  // a lone master in simulation mode.
  void start(std::vector<std::string> arguments = {}) {
    ASSERT_EQ(mBench.init(arguments), 0);
    VornMainLoopOps loop = *VornMainLoop_DefaultOps();
    // With a loop that returns at once, the test itself chooses the VornExecState that the close
    // will find.
    loop.executionMainLoop = [](VornLoopContext*) {};
    VornMainLoop_SetOps(&loop);
    VornMainLoop(mBench.recordRef(), nullptr, nullptr, nullptr);
    // The table is a local of this method, so it is taken out again before it goes out of scope.
    VornMainLoop_SetOps(nullptr);
    // Drops the calls recorded during start-up; the shutdown's calls are then compared from an
    // empty list.
    opsScript().clear();
    mOps = recordedShutdownOps();
    VornShutdown_SetOps(&mOps);
  }
  void TearDown() override {
    VornShutdown_SetOps(nullptr);
    // Closes for a test that ended before its own VornClose. A completed close leaves both
    // pointers null and is not repeated. The default operations are put back first, so scripted
    // answers cannot disturb this clean-up.
    if (memRT != nullptr || sysMem != nullptr) VornClose(mBench.recordRef());
  }

  VornTest::RunSequenceEnvironment mBench;
  VornShutdownOps mOps{};
};

TEST_F(Shutdown, ReleasesEverythingInItsFixedOrder) {
  // Real time: the overrun summary.
  ASSERT_NO_FATAL_FAILURE(start({"0.00005", "1", "1", "0", "1", "2", "127.0.0.1:0"}));
  // An enabled logger with displayOnReset makes the close call monitoringDisplayBuffer, the first
  // entry of the expected list. It lives on the stack, so the former pointer is put back straight
  // after the close.
  MonLogger logger = {};
  logger.enabled = 1;
  logger.displayOnReset = 1;
  MonLogger* savedLogger = pMonLogger;
  pMonLogger = &logger;
  // A model stop sends a notification, so the list below has systemNotify and no systemFeedback.
  VornExecState = VORN_EXEC_MODEL_STOP;
  EXPECT_NE(acquisitionService, nullptr);
  EXPECT_NE(parameterService, nullptr);
  EXPECT_NE(parameterServiceCallback, nullptr);
  VornTest::LogCapture log;
  EXPECT_EQ(VornClose(mBench.recordRef()), 0);
  pMonLogger = savedLogger;
  // The service handles go: they belong to the root, released before the close.
  EXPECT_EQ(acquisitionService, nullptr);
  EXPECT_EQ(parameterService, nullptr);
  EXPECT_EQ(parameterServiceCallback, nullptr);
  // The order carries dependencies: targetRequestHandle drains what is pending before both request
  // links close, and systemCtrlStop comes last, after the operations that may still report to the
  // host.
  const std::vector<std::string> expected = {
      "monitoringDisplayBuffer", "systemNotify",       "freeInfoRegister", "subSysRateClose",
      "printOverrunMsg",         "parameterClose",     "commRtClose",      "monitoringCloseLogger",
      "blobsClose",              "acqCloseAll",        "targetRequestHandle", "hostRequestClose",
      "targetRequestClose",      "closeSharedMem",     "rtStop",           "systemCtrlStop",
  };
  EXPECT_EQ(opsScript().calls, expected);
  EXPECT_EQ(VornExecState, VORN_EXEC_RESET);
  EXPECT_EQ(memRT, nullptr);
  EXPECT_EQ(sysMem, nullptr);
  EXPECT_EQ(VornNodeEntry, nullptr);
  EXPECT_EQ(sampleTimeInterval, nullptr);
  // The system-control, real-time and multirate memories are gone, and the node registry with
  // its last subsystem.
  EXPECT_TRUE(VornTest::shmNamesContaining(std::to_string(getpid())).empty());
  EXPECT_TRUE(VornTest::shmNamesContaining("MRATE").empty());
  EXPECT_TRUE(VornTest::shmNamesContaining("CORVANE").empty());
}

TEST_F(Shutdown, ThePlainSimulationHasNoOverrunSummary) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(VornClose(mBench.recordRef()), 0);
  EXPECT_FALSE(opsScript().called("printOverrunMsg"));
  EXPECT_FALSE(opsScript().called("monitoringDisplayBuffer"));
}

// The snapshot's image lies in the system-control memory that the close releases: a snapshot
// asked afterwards (a later run of the process steps before its own start-up) finds no client
// instead of writing into a mapping that is gone.
TEST_F(Shutdown, LeavesNoSnapshotIntoTheReleasedMemory) {
  ASSERT_NO_FATAL_FAILURE(start());
  // A precondition: with snapshots disabled from the start, the failed snapshot below would prove
  // nothing about the close.
  ASSERT_EQ(snapshotEnabled, 1);
  EXPECT_EQ(VornClose(mBench.recordRef()), 0);
  VornTest::LogCapture log;
  EXPECT_EQ(VornSnapshot_Take(*mBench.recordRef(), 1, 0), VORN_SNAP_FAILED);
  EXPECT_TRUE(log.contains("SNAPSHOT: not initialized; snapshot not taken"));
  // Clears the process-wide status so that the failed snapshot does not carry over into a later
  // test.
  statusSnapshot = 0;
}

// The host learns how the run ended: a reset gets its feedback, a stop asked by the model
// notification 14, every other end notification 15.
struct HostTold {
  std::vector<int> notifications;
  int feedbacks = 0;
  int feedbackOwed = -1;  // gSysFeedbackSent as the feedback found it
};
// At file level because the capture functions are plain functions without a context argument to
// reach the test through.
HostTold gTold;
int captureNotify(int code, int, const char*, int marker) {
  // Checked inside the capture, so each notification is covered and not just the last.
  EXPECT_EQ(marker, 1);
  gTold.notifications.push_back(code);
  return 0;
}
int captureFeedback(const char*) {
  gTold.feedbacks++;
  // Sampled during the call, since the value after the close would not show what the feedback
  // itself found.
  gTold.feedbackOwed = gSysFeedbackSent;
  return 0;
}

struct EndRow {
  int32_t state;
  int notification;  // 0: none
};

class ShutdownEnd : public Shutdown, public ::testing::WithParamInterface<EndRow> {};

TEST_P(ShutdownEnd, TellsTheHostHowTheRunEnded) {
  const EndRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(start());
  // The rows run in one process, so the counts of the row before have to go.
  gTold = {};
  // A copy of the recording table: only the two host messages are captured, the other operations
  // run as in the other tests.
  VornShutdownOps ops = mOps;
  ops.systemNotify = captureNotify;
  ops.systemFeedback = captureFeedback;
  VornShutdown_SetOps(&ops);
  gLastSysCmd = {VORN_SYS_RESET, 22, 77};  // the host's reset, as the handler recorded it
  VornExecState = row.state;
  VornTest::LogCapture log;
  VornClose(mBench.recordRef());
  if (row.notification != 0) {
    EXPECT_EQ(gTold.notifications, std::vector<int>{row.notification});
    EXPECT_EQ(gTold.feedbacks, 0);
  } else {
    EXPECT_TRUE(gTold.notifications.empty());
    EXPECT_EQ(gTold.feedbacks, 1);
    EXPECT_EQ(gTold.feedbackOwed, 0);
    EXPECT_EQ(gLastSysCmd.command, VORN_SYS_RESET);
    EXPECT_EQ(gLastSysCmd.error, 0);
    EXPECT_EQ(gLastSysCmd.requestId, 77);  // the host's reset keeps its request id
  }
  EXPECT_FALSE(log.contains("not expected"));  // the watchdog did not end
}

INSTANTIATE_TEST_SUITE_P(States, ShutdownEnd,
                         ::testing::Values(EndRow{VORN_EXEC_RESET, 0}, EndRow{VORN_EXEC_MODEL_STOP, 14},
                                           EndRow{VORN_EXEC_STOP, 15}, EndRow{VORN_EXEC_PAUSED, 15},
                                           EndRow{VORN_EXEC_RUNNING, 15}),
                         [](const ::testing::TestParamInfo<EndRow>& info) {
                           // Names each case by its state number, so VORN_EXEC_RUNNING, which is
                           // 3, shows up as State3.
                           return "State" + std::to_string(info.param.state);
                         });

TEST_F(Shutdown, AnUnexpectedStateAfterTheWatchdogEndedIsWarnedAbout) {
  // Replaces the bench's "OFF". Both variables must be set before start, because the start-up is
  // what launches the watchdog.
  mBench.env().set("WATCHDOG", "100");
  mBench.env().set("REDHAWK_CORVANE_ROOT", VORN_TEST_PLATFORM_ROOT);
  ASSERT_NO_FATAL_FAILURE(start());
  // Released by the main-loop start-up, the watchdog ends when no loop sets the alive flag.
  for (int waited = 0; waited < 5000 && TestStop() == 0; waited += 10) usleep(10000);
  ASSERT_NE(TestStop(), 0);
  // Once the watchdog has ended, a state that still says running is the unexpected one; the
  // warning prints its number.
  VornExecState = VORN_EXEC_RUNNING;
  VornTest::LogCapture log;
  VornClose(mBench.recordRef());
  EXPECT_TRUE(log.contains("Model state (3) not expected"));
}

TEST_F(Shutdown, DrainsTheTargetRequestsUntilNothingIsLeft) {
  ASSERT_NO_FATAL_FAILURE(start());
  FakeClock clock;
  // Traced: 11 goes on at once, 16 means busy and sleeps, 0 goes on, 16 sleeps again, 11 goes on
  // and 3 ends the drain. That makes six calls and two sleeps of 100 ms, which the fake clock
  // records.
  opsScript().sequences["targetRequestHandle"] = {11, 16, 0, 16, 11, 3};
  VornClose(mBench.recordRef());
  EXPECT_EQ(opsScript().counts["targetRequestHandle"], 6);
  EXPECT_EQ(clock.sleepsMs(), (std::vector<uint64_t>{100, 100}));  // after each busy answer
  EXPECT_LT(opsScript().indexOf("targetRequestHandle"), opsScript().indexOf("hostRequestClose"));
}

TEST_F(Shutdown, TheDrainIsBoundedWhenTheLinkStaysBusy) {
  ASSERT_NO_FATAL_FAILURE(start());
  FakeClock clock;
  opsScript().fake("targetRequestHandle", 16);
  VornTest::LogCapture log;
  VornClose(mBench.recordRef());
  // 30000 ms at 100 ms a sleep gives 300 sleeps, and one more call finds the time used up: 301
  // calls.
  EXPECT_EQ(opsScript().counts["targetRequestHandle"], VORN_CLOSE_DRAIN_TIMEOUT_MS / VORN_CLOSE_BUSY_SLEEP_MS + 1);
  EXPECT_TRUE(log.contains("still pending after 30000 ms"));
  // Giving up on the drain must not cut the close short; the last operation is still reached.
  EXPECT_TRUE(opsScript().called("systemCtrlStop"));
}

// A failed start-up leaves "<model>.dump" with the print texts that never reached the host.
TEST(SysLogDump, SavesTheQueuedPrintTextsInOrder) {
  VornTest::RunSequenceEnvironment bench;
  std::snprintf(MODEL_NAME, sizeof MODEL_NAME, "%s", "dumped_1_sm_model");
  const std::string name = "VN_TR_SYS_dumped_" + std::to_string(getpid());
  // Creates just the system-control memory that holds the request queue, without a whole start-up.
  // The pid in the name keeps parallel test processes apart.
  ASSERT_EQ(VornSystemCtrl_Init(name.c_str(), &sysMem, &sysMem_hd, 1000), 0);
  SysRequestRecord print = {};
  // Command 5 marks a print request; the 9 below is another kind, which the dump takes out but
  // does not write.
  print.head.head.command = 5;
  SysRequestRecord notification = {};
  notification.head.head.command = 9;
  const char first[] = "first text\n";
  const char second[] = "second text\n";
  // sizeof counts the terminating null, so 12 bytes are queued for 11 characters. The content
  // compared below has no null between the texts, so the dump must leave it out.
  ASSERT_EQ(CS_RequestSysSendData(first, sizeof first, &print), 0);
  ASSERT_EQ(CS_RequestSysSendData("not a print", 12, &notification), 0);
  ASSERT_EQ(CS_RequestSysSendData(nullptr, 0, &print), 0);  // a print without text
  ASSERT_EQ(CS_RequestSysSendData(second, sizeof second, &print), 0);
  // With a mask of 0 the file gets exactly the mode the dump asks for. Under a common mask of 022,
  // a request for 0666 would also end as 0644 and go unnoticed.
  const mode_t savedMask = umask(0);
  VornSysLogDump();
  umask(savedMask);
  struct stat status = {};
  ASSERT_EQ(stat(bench.dir().file("dumped_1_sm_model.dump").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);  // a file of the process, whatever the umask
  std::ifstream file(bench.dir().file("dumped_1_sm_model.dump"));
  ASSERT_TRUE(file.good());
  std::stringstream content;
  content << file.rdbuf();
  EXPECT_EQ(content.str(), "first text\nsecond text\n");
  // Four requests went in: two texts, one notification and one empty print. The read position
  // counts the skipped ones too.
  EXPECT_EQ(sysMem->readSlot, 4);  // every queued request was taken out
  VornSystemCtrl_Stop(&sysMem, &sysMem_hd);
}

TEST(SysLogDump, DoesNothingWithoutTheSystemControlMemory) {
  VornTest::RunSequenceEnvironment bench;
  std::snprintf(MODEL_NAME, sizeof MODEL_NAME, "%s", "dumped_1_sm_model");
  sysMem = nullptr;
  VornSysLogDump();
  // The name is set, so a dump written despite the null memory would be found here.
  EXPECT_FALSE(std::ifstream(bench.dir().file("dumped_1_sm_model.dump")).good());
}

}  // namespace
