#include "rtcore/run_options.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>

#include "rtcore/print.h"
#include "tests/runtime/scoped_env.h"
#include "tests/support/test_support.h"

namespace {

using Env = std::map<std::string, std::string>;

class RunOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override { global_print_level = VORN_LEVEL_ALWAYS; }
  void TearDown() override { global_print_level = VORN_LEVEL_ALWAYS; }
  VornRunOptions read(const Env& env, int print = 0) {
    for (const auto& [name, value] : env) mEnv.set(name, value);
    VornRunOptions options;
    VornRunOptions_Read(&options, print);
    return options;
  }
  ScopedEnv mEnv{kRunOptionVariables};
};

TEST_F(RunOptionsTest, WithNothingSetEveryOptionHasItsDefault) {
  VornTest::LogCapture log;
  const VornRunOptions o = read({}, 1);
  EXPECT_EQ(o.printLevel, 4);
  EXPECT_EQ(o.simulationHighPrio, 0);
  EXPECT_EQ(o.diskSpaceCheck, 0);
  EXPECT_EQ(o.fileDescMax, 4096);
  EXPECT_EQ(o.debugTimeouts, 0);
  EXPECT_EQ(o.autoRun, 0);
  EXPECT_EQ(o.monitoring, 0);
  EXPECT_EQ(o.monitoringDisplayOnPause, 0);
  EXPECT_EQ(o.monitoringDisplayOnReset, 0);
  EXPECT_EQ(o.monitoringLogStep, 10);
  EXPECT_EQ(o.monitoringDisplayMode, 3);
  EXPECT_EQ(o.recvInMainThread, 0);
  EXPECT_EQ(o.sendInMainThread, 0);
  EXPECT_EQ(o.fileInMainThread, 0);
  EXPECT_EQ(o.linkType, 6);
  EXPECT_EQ(o.stopTime, 0.0);
  EXPECT_EQ(o.pauseTime, 0.0);
  EXPECT_EQ(o.snapshotEnabled, 1);
  EXPECT_EQ(o.stopOnOverrun, 0);
  EXPECT_EQ(o.delayStopPauseOnOverrun, 0);
  EXPECT_EQ(o.onOverrunAction, 1);
  EXPECT_EQ(o.nbStepWithoutOverruns, 10);
  EXPECT_EQ(o.timingOutput, 0);
  EXPECT_EQ(o.callAcq, 1);
  EXPECT_EQ(o.pauseSleepMs, 10);
  EXPECT_EQ(o.messagePrecisionFactor, 0);
  EXPECT_EQ(o.displayPrintf, -1);
  // At the default level the reading itself says nothing.
  EXPECT_TRUE(log.entries().empty());
  const VornRunOptions defaults = VornRunOptions_Defaults();
  EXPECT_EQ(defaults.linkType, o.linkType);
  EXPECT_EQ(defaults.pauseSleepMs, o.pauseSleepMs);
}

struct OptionCase {
  const char* name;
  Env env;
  std::function<int(const VornRunOptions&)> field;
  int expected;
  friend void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }
};

class RunOptionRuleTest : public RunOptionsTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(RunOptionRuleTest, ReadsAsTheTableSays) { EXPECT_EQ(GetParam().field(read(GetParam().env)), GetParam().expected); }

int printLevel(const VornRunOptions& o) { return o.printLevel; }
int fileDesc(const VornRunOptions& o) { return o.fileDescMax; }
int linkType(const VornRunOptions& o) { return o.linkType; }
int stopOnOverrun(const VornRunOptions& o) { return o.stopOnOverrun; }
int delay(const VornRunOptions& o) { return o.delayStopPauseOnOverrun; }
int action(const VornRunOptions& o) { return o.onOverrunAction; }
int withoutOverruns(const VornRunOptions& o) { return o.nbStepWithoutOverruns; }
int pauseSleep(const VornRunOptions& o) { return o.pauseSleepMs; }
int callAcq(const VornRunOptions& o) { return o.callAcq; }
int logStep(const VornRunOptions& o) { return o.monitoringLogStep; }
int displayMode(const VornRunOptions& o) { return o.monitoringDisplayMode; }
int monitoring(const VornRunOptions& o) { return o.monitoring; }
int displayPause(const VornRunOptions& o) { return o.monitoringDisplayOnPause * 10 + o.monitoringDisplayOnReset; }
int autoRun(const VornRunOptions& o) { return o.autoRun; }
int debug(const VornRunOptions& o) { return o.debugTimeouts; }
int threads(const VornRunOptions& o) { return o.recvInMainThread * 100 + o.sendInMainThread * 10 + o.fileInMainThread; }
int snapshot(const VornRunOptions& o) { return o.snapshotEnabled; }
int timing(const VornRunOptions& o) { return o.timingOutput; }
int display(const VornRunOptions& o) { return o.displayPrintf; }
int disk(const VornRunOptions& o) { return o.diskSpaceCheck * 10000 + o.diskSpaceLimitMb; }
int precision(const VornRunOptions& o) { return o.messagePrecisionFactor; }
int highPrio(const VornRunOptions& o) { return o.simulationHighPrio; }

INSTANTIATE_TEST_SUITE_P(
    Table, RunOptionRuleTest,
    ::testing::Values(
        OptionCase{"LevelDebugInit", {{"PRINT_LOG_LEVEL", "DEBUG_INIT"}}, printLevel, 3},
        OptionCase{"LevelDebugAll", {{"PRINT_LOG_LEVEL", "DEBUG_ALL"}}, printLevel, 1},
        OptionCase{"LevelLowerCase", {{"PRINT_LOG_LEVEL", "debug_all"}}, printLevel, 4},
        OptionCase{"HighPrio", {{"SIMULATION_HIGH_PRIO", "on"}}, highPrio, 1},
        OptionCase{"DiskDigits", {{"FREE_DISK_SPACE_LIMIT", "500"}}, disk, 10500},
        OptionCase{"DiskLetters", {{"FREE_DISK_SPACE_LIMIT", "500MB"}}, disk, 0},
        OptionCase{"DiskEmpty", {{"FREE_DISK_SPACE_LIMIT", ""}}, disk, -10000},
        OptionCase{"FilesSet", {{"VORN_FILE_DESC_MAX", "8192"}}, fileDesc, 8192},
        OptionCase{"FilesZero", {{"VORN_FILE_DESC_MAX", "0"}}, fileDesc, 0},
        OptionCase{"FilesMinusOne", {{"VORN_FILE_DESC_MAX", "-1"}}, fileDesc, 0},
        OptionCase{"FilesEmpty", {{"VORN_FILE_DESC_MAX", ""}}, fileDesc, 0},
        OptionCase{"DebugOn", {{"VORN_DEBUG", "ON"}}, debug, 1},
        OptionCase{"DebugLowerCase", {{"VORN_DEBUG", "on"}}, debug, 0},
        OptionCase{"AutoRun", {{"VoRnAuToRuN", "RECONNECT"}}, autoRun, 1},
        OptionCase{"AutoRunLowerCase", {{"VoRnAuToRuN", "reconnect"}}, autoRun, 0},
        OptionCase{"Monitoring", {{"MONITORING", "On"}}, monitoring, 1},
        OptionCase{"MonitoringBlock", {{"MONITORING_BLOCK", "ON"}}, monitoring, 1},
        OptionCase{"MonitoringOther", {{"MONITORING", "YES"}}, monitoring, 0},
        OptionCase{"DisplayPause", {{"MONITORING_DISPLAY", "pause"}}, displayPause, 10},
        OptionCase{"DisplayReset", {{"MONITORING_DISPLAY", "RESET"}}, displayPause, 1},
        OptionCase{"DisplayAll", {{"MONITORING_DISPLAY", "All"}}, displayPause, 11},
        OptionCase{"LogStep", {{"MONITORING_LOGSTEP", "25"}}, logStep, 25},
        OptionCase{"LogStepZero", {{"MONITORING_LOGSTEP", "0"}}, logStep, 10},
        OptionCase{"DisplayMode2", {{"MONITORING_DISPLAY_MODE", "2"}}, displayMode, 2},
        OptionCase{"DisplayMode1", {{"MONITORING_DISPLAY_MODE", "1"}}, displayMode, 3},
        OptionCase{"DisplayMode4", {{"MONITORING_DISPLAY_MODE", "4"}}, displayMode, 3},
        OptionCase{"MainThreads",
                   {{"RECV_FROM_HOST", "MAIN_THREAD"}, {"SEND_TO_HOST", "main_thread"}, {"SEND_TO_FILE", "Main_Thread"}},
                   threads, 111},
        OptionCase{"Threads", {{"RECV_FROM_HOST", "thread"}}, threads, 0},
        OptionCase{"LinkUdp", {{"COMM_RT", "UDP/IP"}}, linkType, 5},
        OptionCase{"LinkInfiniband", {{"COMM_RT", "INFINIBAND"}}, linkType, 9},
        OptionCase{"LinkSci", {{"COMM_RT", "SCI"}}, linkType, 11},
        OptionCase{"LinkTessel", {{"COMM_RT", "TESSEL"}}, linkType, 8},
        OptionCase{"LinkOhci", {{"COMM_RT", "OHCI"}}, linkType, 6},
        OptionCase{"LinkLowerCase", {{"COMM_RT", "udp/ip"}}, linkType, 6},
        OptionCase{"SnapshotOff", {{"SNAPSHOT", "off"}}, snapshot, 0},
        OptionCase{"SnapshotOn", {{"SNAPSHOT", "ON"}}, snapshot, 1},
        OptionCase{"MaxOverruns", {{"MAX_OVERRUNS", "3"}}, stopOnOverrun, 3},
        OptionCase{"MaxOverrunsNegative", {{"MAX_OVERRUNS", "-4"}}, stopOnOverrun, 0},
        OptionCase{"DetectOff", {{"DETECT_OVERRUNS", "OFF"}, {"ACTION_AFTER_N_OVERRUNS", "5"}}, stopOnOverrun, -1},
        OptionCase{"DetectOffLowerCase", {{"DETECT_OVERRUNS", "off"}, {"MAX_OVERRUNS", "2"}}, stopOnOverrun, 2},
        OptionCase{"DetectOffNoDelay", {{"DETECT_OVERRUNS", "OFF"}, {"DELAY_STOP_PAUSE_OVERRUNS", "5"}}, delay, 0},
        OptionCase{"DetectOffActionZero", {{"DETECT_OVERRUNS", "OFF"}, {"ACTION_ON_OVERRUNS", "0"}}, stopOnOverrun, -1},
        OptionCase{"ActionAfterWins", {{"MAX_OVERRUNS", "3"}, {"ACTION_AFTER_N_OVERRUNS", "7"}}, stopOnOverrun, 7},
        OptionCase{"ActionAfterNegative", {{"MAX_OVERRUNS", "3"}, {"ACTION_AFTER_N_OVERRUNS", "-2"}}, stopOnOverrun, 0},
        OptionCase{"ActionZeroClearsCount", {{"MAX_OVERRUNS", "3"}, {"ACTION_ON_OVERRUNS", "0"}}, stopOnOverrun, 0},
        OptionCase{"ActionPause", {{"ACTION_ON_OVERRUNS", "2"}}, action, 2},
        OptionCase{"ActionNegative", {{"ACTION_ON_OVERRUNS", "-3"}}, action, 1},
        OptionCase{"Delay", {{"DELAY_STOP_PAUSE_OVERRUNS", "5"}}, delay, 5},
        OptionCase{"DelayNegative", {{"DELAY_STOP_PAUSE_OVERRUNS", "-5"}}, delay, 0},
        OptionCase{"WithoutOverruns", {{"NB_STEP_WITHOUT_OVERRUNS", "0"}}, withoutOverruns, 0},
        OptionCase{"WithoutOverrunsNegative", {{"NB_STEP_WITHOUT_OVERRUNS", "-1"}}, withoutOverruns, 10},
        OptionCase{"TimingOutput", {{"TIMING_OUTP", "on"}}, timing, 1},
        OptionCase{"NoAcqOn", {{"NO_ACQ", "on"}}, callAcq, 0},
        OptionCase{"NoAcqOne", {{"NO_ACQ", "1"}}, callAcq, 0},
        OptionCase{"NoAcqUhp", {{"NO_ACQ", "uhp"}}, callAcq, 2},
        OptionCase{"NoAcqOther", {{"NO_ACQ", "OFF"}}, callAcq, 1},
        OptionCase{"PauseSleep100", {{"MODEL_PAUSE_SLEEP", "100"}}, pauseSleep, 100},
        OptionCase{"PauseSleep1", {{"MODEL_PAUSE_SLEEP", "1"}}, pauseSleep, 1},
        OptionCase{"PauseSleep0", {{"MODEL_PAUSE_SLEEP", "0"}}, pauseSleep, 10},
        OptionCase{"PauseSleep101", {{"MODEL_PAUSE_SLEEP", "101"}}, pauseSleep, 10},
        OptionCase{"Precision", {{"MSG_PRECISION_FACTOR", "4"}}, precision, 4},
        OptionCase{"PrecisionText", {{"MSG_PRECISION_FACTOR", "fast"}}, precision, 0},
        OptionCase{"DisplayOff", {{"DISPLAY_PRINTF", "oFf"}}, display, 0},
        OptionCase{"DisplayOther", {{"DISPLAY_PRINTF", "YES"}}, display, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct MessageCase {
  const char* name;
  Env env;
  std::vector<std::string> messages;  // in order
  friend void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }
};

class RunOptionMessageTest : public RunOptionsTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(RunOptionMessageTest, PrintsTheReadingsMessages) {
  global_print_level = VORN_LEVEL_DEBUG_INIT;
  VornTest::LogCapture log;
  read(GetParam().env, 1);
  std::vector<std::string> texts;
  for (const std::string& text : log.texts()) {
    if (text.find("Model stop time has been set to Inf") == std::string::npos &&
        text.find("Model pause time has been set to Inf") == std::string::npos) {
      texts.push_back(text.substr(text.find(": ") != std::string::npos ? text.find(": ") + 2 : 0));
    }
  }
  EXPECT_EQ(texts, GetParam().messages);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunOptionMessageTest,
    ::testing::Values(
        MessageCase{"UnknownLink",
                    {{"COMM_RT", "udp/ip"}},
                    {"Real-time communication link type (udp/ip) not compatible with the target platform",
                     "Using default real-time communication link type"}},
        MessageCase{"StopAndPause",
                    {{"MODEL_STOP_TIME", "2.5"}, {"MODEL_PAUSE_TIME", "1"}},
                    {"Model stop time has been set to 2.500000 s", "Model pause time has been set to 1.000000 s"}},
        MessageCase{"PauseNotBeforeStop",
                    {{"MODEL_STOP_TIME", "1"}, {"MODEL_PAUSE_TIME", "1"}},
                    {"Model stop time has been set to 1.000000 s", "Model pause time has been set to 1.000000 s",
                     "Model pause time (1.000000 s) is greater than model stop time (1.000000 s). It will be ignored"}},
        MessageCase{"Snapshot", {{"SNAPSHOT", "OFF"}}, {"Snapshot disabled."}},
        MessageCase{"NoAcq", {{"NO_ACQ", "ON"}}, {"No call to the function VornAcq_Data() will be made."}},
        MessageCase{"PauseSleepInvalid",
                    {{"MODEL_PAUSE_SLEEP", "0"}},
                    {"Invalid value (0 ms). Sleep value during PAUSE mode should be greater or equal to 1 ms and "
                     "should be less or equal than 100 ms."}},
        MessageCase{"PauseSleepValid", {{"MODEL_PAUSE_SLEEP", "100"}}, {"Dravik will sleep for 100 ms during PAUSE mode."}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunOptionsTest, StopTimeUnsetPrintsInfAtLevel3Only) {
  VornTest::LogCapture log;
  read({}, 1);
  EXPECT_FALSE(log.contains("Model stop time"));
  global_print_level = VORN_LEVEL_DEBUG_INIT;
  read({}, 1);
  EXPECT_TRUE(log.contains("Model stop time has been set to Inf"));
  EXPECT_TRUE(log.contains("Model pause time has been set to Inf"));
}

TEST_F(RunOptionsTest, APauseTimeNotBeforeTheStopTimeIsDropped) {
  EXPECT_EQ(read({{"MODEL_STOP_TIME", "1.0"}, {"MODEL_PAUSE_TIME", "1.5"}}).pauseTime, 0.0);
  const VornRunOptions o = read({{"MODEL_STOP_TIME", "1.0"}, {"MODEL_PAUSE_TIME", "0.25"}});
  EXPECT_EQ(o.stopTime, 1.0);
  EXPECT_EQ(o.pauseTime, 0.25);
  EXPECT_EQ(read({{"MODEL_STOP_TIME", "0"}, {"MODEL_PAUSE_TIME", "3"}}).pauseTime, 3.0);
}

TEST_F(RunOptionsTest, WithoutPrintingNothingIsPrinted) {
  global_print_level = VORN_LEVEL_DEBUG_ALL;
  VornTest::LogCapture log;
  read({{"COMM_RT", "bad"}, {"SNAPSHOT", "OFF"}, {"NO_ACQ", "1"}, {"MODEL_PAUSE_SLEEP", "500"}}, 0);
  EXPECT_TRUE(log.entries().empty());
}

}  // namespace
