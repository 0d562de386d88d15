/*
 * Feeds hand-built host requests to VornSystemCtrl_Recv and checks the globals that show the
 * outcome: ButtonCommand for the state change asked for, gLastSysCmd for the recorded command and
 * its error, gSysFeedbackSent for whether an answer is still owed. An accepted execute stays owed
 * until UpdateStatusGlobal carries out the change, while other commands can be answered at once.
 * Later tests cover the wait for a released request and the step minimum under the
 * operating-system timer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "hostlink/sys_ctrl.h"
#include "hostlink/target_request.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "runtime/host_request_handlers.h"
#include "runtime/multirate.h"
#include "runtime/status_merge.h"
#include "tests/support/test_support.h"

namespace {

// A client-0 payload: bytes 0-3 unused, the code, the request id, then the command's fields.
std::vector<uint8_t> systemRequest(uint8_t code, uint16_t requestId) {
  // Seven bytes are the whole header: the code sits at byte 4 and the id at bytes 5-6. The id goes
  // in by memcpy because offset 5 is not aligned for a uint16_t.
  std::vector<uint8_t> bytes(7, 0);
  bytes[4] = code;
  std::memcpy(&bytes[5], &requestId, 2);
  return bytes;
}
template <typename T>
void append(std::vector<uint8_t>& bytes, T value) {
  // The old size is the offset of the new field, so it is taken before the resize. The argument's
  // type fixes the width: 4 bytes for a float, 8 for a double.
  const size_t at = bytes.size();
  bytes.resize(at + sizeof value);
  std::memcpy(&bytes[at], &value, sizeof value);
}
// The payload is 7 + 4 + 8 + 8 = 27 bytes, with the stop time at byte 11 and the pause time at
// byte 19.
std::vector<uint8_t> executeRequest(uint16_t requestId, double stopTime, double pauseTime) {
  auto bytes = systemRequest(9, requestId);
  append<float>(bytes, 0.0f);  // bytes 7-10 are not read
  append(bytes, stopTime);
  append(bytes, pauseTime);
  return bytes;
}
std::vector<uint8_t> timeInfoRequest(uint16_t requestId, double stopTime, double pauseTime) {
  auto bytes = systemRequest(32, requestId);
  append(bytes, stopTime);
  append(bytes, pauseTime);
  return bytes;
}
std::vector<uint8_t> stepRequest(uint16_t requestId, float step) {
  auto bytes = systemRequest(8, requestId);
  append(bytes, step);
  return bytes;
}

int send(std::vector<uint8_t> bytes) {
  return VornSystemCtrl_Recv(nullptr, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

class SystemCommands : public ::testing::Test {
 protected:
  // Tests with several cases call this again between them, to start from a paused model with no
  // feedback owed. A global that is not set here has to be restored by the test that changes it.
  void SetUp() override {
    VornErrorState_Reset();
    VornStatus_Init();
    ButtonCommand = 0;
    nbSubSys = 1;
    VornMaster = 1;
    gLastSysCmd = {};
    gSysFeedbackSent = 1;
    modelStopTime = 0.0;
    modelPauseTime = 0.0;
    calcStep = 0.001;
    speedFactor = 1;
    global_print_level = VORN_LEVEL_DEBUG_INIT;
  }
  void TearDown() override { global_print_level = VORN_LEVEL_ALWAYS; }
  void running() { VornExecState = lastVornExecState = VORN_EXEC_RUNNING; }
};

// What each command does in a given state: the message, ButtonCommand, whether it is recorded
// and whether its feedback goes out at once (gSysFeedbackSent back to 1) or waits for the state
// change (0).
TEST_F(SystemCommands, EveryCodeInEveryFittingAndUnfittingState) {
  const struct {
    uint8_t code;
    bool isRunning;
    const char* message;
    int button;
    bool recorded;
    int feedbackSent;
  } cases[] = {
      {7, true, "SYS_PAUSE Command", 2, true, 0},
      {7, false, "PAUSE command ignored. Model is already paused.", 0, true, 1},
      {9, false, "SYS_EXECUTE Command", 1, true, 0},
      {9, true, "CONTINUE command ignored. Model is not paused.", 0, true, 1},
      {10, false, "SYS_SINGLE_STEP Command", 3, true, 0},
      {10, true, "SINGLE_STEP command ignored. Model is not paused.", 0, true, 1},
      {11, false, "SYS_TRIM Command ignored: KALDOR is not supported anymore.", 0, true, 0},
      {12, false, "SYS_SET_TIME_VECTOR Command ignored: KALDOR is not supported anymore.", 0, true, 0},
      {13, true, "SYS_RESET Command", 5, true, 0},
      {16, true, nullptr, 0, true, 1},
      {17, true, "SYS_INFOS Command", 0, false, 1},
      {32, true, "SYS_TIME_INFO Command", 0, true, 1},
      {99, true, "Invalid system control command received: 99", 0, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << int(c.code) << (c.isRunning ? " running" : " paused"));
    SetUp();
    if (c.isRunning) running();
    VornTest::LogCapture log;
    std::vector<uint8_t> request = c.code == 9    ? executeRequest(41, 0.0, 0.0)
                                   : c.code == 32 ? timeInfoRequest(41, 0.0, 0.0)
                                                  : systemRequest(c.code, 41);
    // The return value is 0 in each case, even for ignored commands and the unknown code 99, so
    // the outcome has to be read from the globals.
    EXPECT_EQ(send(request), 0);
    if (c.message != nullptr) {
      EXPECT_TRUE(log.contains(c.message));
    }
    EXPECT_EQ(ButtonCommand, c.button);
    EXPECT_EQ(gLastSysCmd.command, c.recorded ? c.code : 0);
    EXPECT_EQ(gLastSysCmd.requestId, c.recorded ? 41 : 0);
    EXPECT_EQ(gSysFeedbackSent, c.feedbackSent);
  }
}

TEST_F(SystemCommands, DisconnectRecordsNothing) {
  global_print_level = VORN_LEVEL_DEBUG_ALL;
  VornTest::LogCapture log;
  // Filled beforehand with command 16 and id 7, so that an overwrite by request 14 with id 3 would
  // show.
  gLastSysCmd = {16, 0, 7};
  EXPECT_EQ(send(systemRequest(14, 3)), 0);
  EXPECT_TRUE(log.contains("Received disconnect request from host."));
  EXPECT_EQ(gLastSysCmd.command, 16);
  EXPECT_EQ(gLastSysCmd.requestId, 7);
}

TEST_F(SystemCommands, ExecuteTakesOnlyTheTimesAboveZero) {
  EXPECT_EQ(send(executeRequest(1, 0.0, 2.5)), 0);
  EXPECT_EQ(modelStopTime, 0.0);
  EXPECT_EQ(modelPauseTime, 2.5);
  SetUp();
  EXPECT_EQ(send(timeInfoRequest(1, 12.0, -1.0)), 0);
  EXPECT_EQ(modelStopTime, 12.0);
  EXPECT_EQ(modelPauseTime, 0.0);
}

TEST_F(SystemCommands, SlaveExecuteTakesTheTimesButFollowsTheMaster) {
  VornMaster = 0;
  EXPECT_EQ(send(executeRequest(5, 3.0, 1.0)), 0);
  EXPECT_EQ(ButtonCommand, 0);
  EXPECT_EQ(modelStopTime, 3.0);
  EXPECT_EQ(modelPauseTime, 1.0);
  EXPECT_EQ(gSysFeedbackSent, 0);
}

TEST_F(SystemCommands, StepSizeIsRoundedToWholeMicroseconds) {
  // As a double, 5e-05f is not exactly 0.00005. Without the rounding to 50 us the exact comparison
  // below would fail.
  EXPECT_EQ(send(stepRequest(2, 5e-05f)), 0);
  EXPECT_EQ(calcStep, 0.00005);
  EXPECT_EQ(gLastSysCmd.error, 0);
  EXPECT_EQ(gSysFeedbackSent, 1);

  speedFactor = 0;  // treated as 1
  EXPECT_EQ(send(stepRequest(3, 0.0002f)), 0);
  EXPECT_EQ(calcStep, 0.0002);
  speedFactor = 4;
  EXPECT_EQ(send(stepRequest(3, 0.0002f)), 0);
  EXPECT_EQ(calcStep, 0.0008);
}

// Not positive, not a number, or too long for the loop's whole-microsecond step, under the
// model's own clock and under a clock paced by data alike.
TEST_F(SystemCommands, StepSizeThatIsNotPositiveOrTooLongIsRefused) {
  // SetUp does not reset the clock type, so it is restored at the end. The checks are EXPECTs,
  // which carry on after a failure, so that line is reached.
  const int32_t savedClock = subSysInfo.typeOfClock;
  for (int32_t clock : {MRATE_CLOCK_OWN, MRATE_CLOCK_BOSS}) {
    for (float step : {0.0f, -0.001f, 3000.0f, 1e10f, std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::quiet_NaN()}) {
      SCOPED_TRACE(testing::Message() << "clock " << clock << " step " << step);
      subSysInfo.typeOfClock = clock;
      calcStep = 0.001;
      // The refusal is in the recorded error, not in the return value. 3000 s is 3,000,000,000 us,
      // above the signed 32-bit maximum of 2,147,483,647, while the 2000 s accepted further down
      // is 2,000,000,000 us, below it.
      EXPECT_EQ(send(stepRequest(2, step)), 0);
      EXPECT_EQ(calcStep, 0.001);
      EXPECT_EQ(gLastSysCmd.error, 22);
    }
  }
  // The longest step that still fits is taken.
  EXPECT_EQ(send(stepRequest(3, 2000.0f)), 0);
  EXPECT_EQ(calcStep, 2000.0);
  EXPECT_EQ(gLastSysCmd.error, 0);
  subSysInfo.typeOfClock = savedClock;
}

TEST_F(SystemCommands, ShortPayloadsAreRefusedWithError22) {
  VornTest::LogCapture log;
  auto head = systemRequest(9, 8);
  // Four bytes end just before the code at byte 4, so there is no command to read.
  EXPECT_EQ(VornSystemCtrl_Recv(nullptr, head.data(), 4), 22);
  EXPECT_EQ(VornSystemCtrl_Recv(nullptr, nullptr, 0), 22);
  EXPECT_EQ(ButtonCommand, 0);

  // An execute without its two times: answered at once with error 22, the state untouched.
  auto shortExecute = executeRequest(8, 1.0, 2.0);
  // Twenty bytes hold the whole stop time (bytes 11-18) but only the first byte of the pause time.
  // The stop time must still not be taken, so a cut request has no partial effect.
  EXPECT_EQ(VornSystemCtrl_Recv(nullptr, shortExecute.data(), 20), 22);
  EXPECT_EQ(ButtonCommand, 0);
  EXPECT_EQ(modelStopTime, 0.0);
  EXPECT_EQ(gLastSysCmd.command, 9);
  EXPECT_EQ(gLastSysCmd.error, 22);
  EXPECT_EQ(gSysFeedbackSent, 1);
  EXPECT_TRUE(log.contains("too short"));
}

// A command answered at once while a state command's feedback is still owed gets its answer,
// and the state command still gets its own with the state change.
TEST_F(SystemCommands, AnAnswerGivenAtOnceLeavesTheOwedFeedbackOwed) {
  const struct {
    std::vector<uint8_t> request;
    const char* answered;  // its feedback line, when the code is logged
  } cases[] = {
      {systemRequest(16, 42), nullptr},
      {timeInfoRequest(42, 0.0, 0.0), "Sending feedback request for system control (cmd 32)"},
      {stepRequest(42, -1.0f), "Sending feedback request for system control (cmd 8)"},
      {systemRequest(7, 42), "Sending feedback request for system control (cmd 7)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << int(c.request[4]));
    SetUp();
    // This execute has id 77 and the request after it id 42, so a record overwritten by the second
    // would show.
    EXPECT_EQ(send(executeRequest(77, 0.0, 0.0)), 0);
    ASSERT_EQ(gSysFeedbackSent, 0);
    VornTest::LogCapture log;
    EXPECT_EQ(send(c.request), 0);
    if (c.answered != nullptr) {
      EXPECT_TRUE(log.contains(c.answered));
    }
    EXPECT_EQ(gSysFeedbackSent, 0);
    EXPECT_EQ(gLastSysCmd.command, 9);
    EXPECT_EQ(gLastSysCmd.requestId, 77);
    // Even the refused step of -1 s must not leave its error 22 here, or the execute would appear
    // to have failed.
    EXPECT_EQ(gLastSysCmd.error, 0);
    // The merge carries out the pending execute, and that state change releases the feedback still
    // owed to command 9.
    UpdateStatusGlobal(&StatusLocal, nullptr);
    EXPECT_EQ(VornExecState, VORN_EXEC_RUNNING);
    EXPECT_TRUE(log.contains("Sending feedback request for system control (cmd 9)"));
    EXPECT_EQ(gSysFeedbackSent, 1);
  }
}

TEST_F(SystemCommands, ExecuteWhilePausedRunsAtTheNextMerge) {
  EXPECT_EQ(send(executeRequest(77, 0.0, 0.0)), 0);
  EXPECT_EQ(ButtonCommand, 1);
  EXPECT_EQ(gSysFeedbackSent, 0);
  UpdateStatusGlobal(&StatusLocal, nullptr);
  EXPECT_EQ(VornExecState, VORN_EXEC_RUNNING);
  EXPECT_EQ(gSysFeedbackSent, 1);  // the feedback went with the state change
  EXPECT_EQ(ButtonCommand, 0);
}

}  // namespace

#include "runtime/signals.h"
#include "tests/os/fake_clock.h"

namespace {

TEST(WaitForRequestDone, CountsTheRequestOnceTheSenderReleasedIt) {
  FakeClock clock;
  int32_t released = 3;
  int32_t done = 2;
  // With 3 released and 2 done a request is already waiting, so the call raises done to 3 and
  // returns without sleeping.
  EXPECT_EQ(VornWaitForRequestDone(&released, &done), 0);
  EXPECT_EQ(done, 3);
  EXPECT_TRUE(clock.sleeps().empty());
}

TEST(WaitForRequestDone, GivesUpAfterItsTimeOut) {
  FakeClock clock;
  VornTest::LogCapture log;
  int32_t released = 4;
  int32_t done = 4;
  EXPECT_EQ(VornWaitForRequestDone(&released, &done, 50), -1);
  EXPECT_EQ(done, 4);
  // The round brackets make fifty entries of 1: the wait sleeps 1 ms at a time, so a 50 ms
  // time-out takes fifty sleeps.
  EXPECT_EQ(clock.sleepsMs(), std::vector<uint64_t>(50, 1));
  EXPECT_TRUE(log.contains("VornWaitForRequestDone: request not done after 50 ms"));
}

TEST(WaitForRequestDone, EndsWhenTheProcessStops) {
  FakeClock clock;
  VornSignals_Reset();
  // A 1 here stands for the stop and is noticed before the first sleep. The reset at the end
  // matters because a value left behind could end a later test's wait.
  GBLbuf[0].store(1);
  int32_t released = 0;
  int32_t done = 0;
  EXPECT_EQ(VornWaitForRequestDone(&released, &done), -1);
  EXPECT_TRUE(clock.sleeps().empty());
  VornSignals_Reset();
}

}  // namespace

#include "runtime/sync_os.h"

namespace {

// Under the operating-system timer (clock type 3) the step must be at least 20 us.
TEST_F(SystemCommands, StepBelowTheSoftwareTimerMinimumIsRefused) {
  VornSyncOsRecord record = {};
  VornSyncOsRecord* savedRecord = sync_OS_ld;
  const int32_t savedClock = subSysInfo.typeOfClock;
  // The local record has polling at 0, so the 20 us minimum applies. The saved pointer must be put
  // back before the test returns, or the global would point at a dead local.
  sync_OS_ld = &record;
  VornSyncOS = 1;
  subSysInfo.typeOfClock = MRATE_CLOCK_BOSS;
  VornTest::LogCapture log;

  EXPECT_EQ(send(stepRequest(4, 1.5e-05f)), 0);
  EXPECT_EQ(calcStep, 0.001);
  EXPECT_EQ(gLastSysCmd.error, 22);
  EXPECT_EQ(gSysFeedbackSent, 1);
  EXPECT_TRUE(log.contains("Could not set the Step size to 0.000015 s"));

  // 2e-05 s is exactly the minimum of 20 us and is taken, while the 15 us above was refused.
  // Success also clears the recorded error.
  EXPECT_EQ(send(stepRequest(5, 2e-05f)), 0);
  EXPECT_EQ(calcStep, 0.00002);
  EXPECT_EQ(gLastSysCmd.error, 0);

  sync_OS_ld = savedRecord;
  subSysInfo.typeOfClock = savedClock;
  VornSyncOS = 0;
}

}  // namespace
