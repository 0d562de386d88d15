// The monitoring logger and analyzer over a counter that the test drives: probe registration,
// stamps, the cycle close, the analysis of hand-built stamps, the display of the history and the
// machine's shared time base between two processes.
#include "runtime/monitoring_analyzer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "rtcore/command_line.h"
#include "rtcore/print.h"
#include "rtcore/run_settings.h"
#include "runtime/exec_loop.h"
#include "runtime/model_step.h"
#include "runtime/monitoring_setup.h"
#include "runtime/startup.h"
#include "runtime/sync_os.h"
#include "tests/runtime/fixture_model.h"
#include "tests/runtime/scoped_env.h"
#include "tests/support/sys_calls.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

uint64_t gNow = 0;
uint64_t gTick = 0;  // added to gNow at each read
uint64_t testCounter() {
  const uint64_t now = gNow;
  gNow += gTick;
  return now;
}

class Monitoring : public ::testing::Test {
 protected:
  void SetUp() override {
    mSavedLogger = pMonLogger;
    mSavedLevel = global_print_level;
    global_print_level = VORN_LEVEL_ALWAYS;
    mSavedOverruns = VornNbOverrun;
    mEnv.unset("nODE_mAP_lOG_nAME");
    mEnv.unset("nODE_mAP_lOG_sUBsYSnAME");
    gNow = 1000;
    gTick = 0;
    VornMonitoring_SetCounter(testCounter);
    mLogger.enabled = 1;
    mLogger.logStep = 10;
    mLogger.displayMode = 3;
  }
  void TearDown() override {
    pMonLogger = &mLogger;
    VornMonitoring_CloseLogger();
    VornMonitoring_SetCounter(nullptr);
    pMonLogger = mSavedLogger;
    global_print_level = mSavedLevel;
    VornNbOverrun = mSavedOverruns;
    mon_sync_hdl_start = 0;
  }
  MonLoggerSettings lone() {
    MonLoggerSettings settings = {};
    settings.logger = &mLogger;
    settings.firstOfMachine = 1;
    settings.subsysOnMachine = 1;
    settings.subsysOfModel = 1;
    settings.cpuMhz = 1;
    settings.logicalNode = 1;
    settings.master = 1;
    return settings;
  }
  // A lone subsystem's logger with its internal probes, counting 1 tick per microsecond.
  void initLone(MonLoggerSettings settings) {
    ASSERT_EQ(VornMonitoring_InitLogger(settings), 0);
    ASSERT_EQ(VornMonitoring_InitAnalyzer(&mLogger), 0);
    ASSERT_EQ(VornMonitoring_RegisterInternalProbes(), 0);
  }
  void initLone() { initLone(lone()); }
  void finish() {
    ASSERT_EQ(VornMonitoring_FinishLoggerInit(), 0);
    mLogger.cpuMHz = 1.0;
    mLogger.cpuRef = 0;
    mLogger.startOffset = 0.0;
  }
  std::string nameOf(uint32_t probe) const { return mLogger.names + probe * VORN_MON_NAME_SIZE; }
  double* stats(uint32_t probe) { return mLogger.stats + probe * VORN_MON_STATS; }
  void setProbe(double* stamps, int probe, double start, double stop) {
    stamps[2 * probe] = start;
    stamps[2 * probe + 1] = stop;
  }

  MonLogger mLogger = {};
  MonLogger* mSavedLogger = nullptr;
  int mSavedLevel = 0;
  int mSavedOverruns = 0;
  ScopedEnv mEnv;
};

TEST_F(Monitoring, TheInternalProbesComeFirstInTheirOrder) {
  global_print_level = VORN_LEVEL_DEBUG_INIT;
  VornTest::LogCapture log;
  initLone();
  const std::vector<std::string> expected = {
      "Sync Handler Jitter", "Synchronized IOs", "Status Update", "Data Acquisition", "New Data Acquisition",
      "Signals Change", "User Blobs", "Send Status", "Multi-Receive", "Handle target requests",
      "Handle host requests", "Pre-execution computation time", "Major computation time", "Minor computation time",
      "Post-execution computation time", "Execution Cycle", "Total Step Size", "Idle wait for clock",
      "Idle wait for comm", "Idle wait for io", "Total idle", "Number of Overruns"};
  ASSERT_EQ(mLogger.nbProbes, expected.size());
  for (uint32_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(nameOf(i), expected[i]);
    EXPECT_EQ(mLogger.acquired[i], i == 16 ? 0 : 1) << expected[i];
  }
  std::string packed;
  for (const std::string& name : expected) packed += name + '\0';
  ASSERT_EQ(mLogger.packedNamesSize, static_cast<int32_t>(packed.size()));
  EXPECT_EQ(std::string(mLogger.packedNames, packed.size()), packed);
  EXPECT_TRUE(log.contains("Registering internal probes ..."));
  EXPECT_TRUE(log.contains("Done registering 22 internal probes."));
  EXPECT_EQ(mLogger.nbCommProbes, 0);
}

// The peers' send and receive probes follow, the master's first on a slave, never twice.
TEST_F(Monitoring, ThePeersPairsFollowTheMastersFirstOnASlave) {
  mEnv.set("nODE_mAP_lOG_nAME", "1 hostA 2 hostA 3 hostB");
  mEnv.set("nODE_mAP_lOG_sUBsYSnAME", "1 sm_ctrl 2 ss_plant 3 ss_io");
  struct Row {
    int node;
    uint8_t master;
    std::vector<std::string> pairs;
    std::vector<int> sendIds;  // per node 1 to 3
  } rows[] = {
      {1, 1, {"Send_RT to ss_plant", "Recv_RT from ss_plant", "Send_RT to ss_io", "Recv_RT from ss_io"}, {0, 22, 24}},
      {3, 0, {"Send_RT to sm_ctrl", "Recv_RT from sm_ctrl", "Send_RT to ss_plant", "Recv_RT from ss_plant"}, {22, 24, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.node);
    MonLoggerSettings settings = lone();
    settings.logicalNode = row.node;
    settings.master = row.master;
    VornTest::LogCapture log;
    initLone(settings);
    ASSERT_EQ(mLogger.nbProbes, 26u);
    EXPECT_EQ(mLogger.nbCommProbes, 4);
    EXPECT_EQ(mLogger.nodeSlots, 4);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(nameOf(22 + i), row.pairs[i]);
    for (int node = 1; node <= 3; ++node) {
      EXPECT_EQ(mLogger.sendRtProbe[node], row.sendIds[node - 1]) << node;
      EXPECT_EQ(mLogger.recvRtProbe[node], row.sendIds[node - 1] == 0 ? 0 : row.sendIds[node - 1] + 1) << node;
      const uint16_t probe = VornMonitoring_NodeProbe(node, false);
      EXPECT_EQ(probe, row.sendIds[node - 1] == 0 ? VORN_MON_NO_PROBE : row.sendIds[node - 1]);
    }
    EXPECT_FALSE(log.contains("will be registered only once"));
    pMonLogger = &mLogger;
    VornMonitoring_CloseLogger();
    mLogger.enabled = 1;
  }
}

TEST_F(Monitoring, RegistrationRules) {
  initLone();
  const std::string longest(255, 'n');
  struct Row {
    std::string name;
    bool null;
    int result;  // -100: the next id
    const char* message;
  } rows[] = {
      {"Major computation time", false, -1, "Monitoring: event \"Major computation time\" will be registered only once."},
      {longest, false, -100, nullptr},
      {std::string(256, 'm'), false, -4, "is too long. Maximum is 256 characters"},
      {"", false, -2, "Invalid event name. Event names cannot be NULL or empty!"},
      {"", true, -2, "Invalid event name. Event names cannot be NULL or empty!"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name.substr(0, 30));
    VornTest::LogCapture log;
    const int expected = row.result == -100 ? static_cast<int>(mLogger.nbProbes) : row.result;
    EXPECT_EQ(VornMonitoring_Register(row.null ? nullptr : row.name.c_str(), 1), expected);
    if (row.message != nullptr) {
      EXPECT_TRUE(log.contains(row.message));
    }
  }
  EXPECT_EQ(VornMonitoring_GetProbeId(longest.c_str()), 22);

  // I/O-event probes: 128 at most.
  for (int i = 0; i < 128; ++i) {
    const std::string name = "board ex1_wait " + std::to_string(i);
    ASSERT_GE(VornMonitoring_Register(name.c_str(), 1), 0) << i;
  }
  EXPECT_EQ(mLogger.nbIoEventProbes, 128);
  EXPECT_EQ(mLogger.ioEventProbes[0], 23);
  {
    VornTest::LogCapture log;
    EXPECT_EQ(VornMonitoring_Register("board ex1_wait 128", 1), -1);
    EXPECT_TRUE(log.contains("Maximum number of event for Corvane IO event has been reached"));
  }
  EXPECT_GE(VornMonitoring_Register("ordinary probe", 1), 0) << "other names are still taken";

  finish();
  VornTest::LogCapture log;
  EXPECT_EQ(VornMonitoring_Register("late", 1), -3);
  EXPECT_TRUE(log.contains("Cannot register event \"late\". It is too late!"));
  mLogger.enabled = 0;
  EXPECT_EQ(VornMonitoring_Register("off", 1), -1);
}

TEST_F(Monitoring, ProbeIdsAndTheEndOfTheSetUp) {
  initLone();
  EXPECT_EQ(VornMonitoring_GetProbeId("Multi-Receive"), 8);
  EXPECT_EQ(VornMonitoring_GetProbeId("Number of Overruns"), 21);
  EXPECT_EQ(VornMonitoring_GetProbeId("Multi-Receiv"), 0xFFFF);
  EXPECT_EQ(VornMonitoring_GetProbeId("no such probe"), 0xFFFF);
  EXPECT_EQ(VornMonitoring_GetProbeId(nullptr), 0xFFFF);
  ASSERT_EQ(VornMonitoring_Register("user probe", 1), 22);

  global_print_level = VORN_LEVEL_DEBUG_INIT;
  VornTest::LogCapture log;
  ASSERT_EQ(VornMonitoring_FinishLoggerInit(), 0);
  EXPECT_TRUE(log.contains("Acq source memory created for monitoring, 23 probes, 46 signals"));
  EXPECT_TRUE(log.contains("Monitoring Logger initialization completed."));
  EXPECT_EQ(mLogger.stampsSize, 16 * 23);
  EXPECT_NE(mLogger.stamps, nullptr);
  EXPECT_NE(mLogger.stampsCopy, nullptr);
  EXPECT_NE(mLogger.history, nullptr);
  EXPECT_NE(mLogger.stats, nullptr) << "allocated before the run, not at the first display";
  EXPECT_EQ(mLogger.historyIndex, 0);

  mLogger.enabled = 0;
  EXPECT_EQ(VornMonitoring_GetProbeId("Multi-Receive"), 0xFFFF) << "a logger that is off has no probes";
}

TEST_F(Monitoring, StampsStoreTheCounterOnlyForTheLoggersProbes) {
  initLone();
  finish();
  gNow = 5000;
  EXPECT_EQ(VornMonitoring_LogStart(12), 5000u);
  gNow = 5600;
  EXPECT_EQ(VornMonitoring_LogStop(12), 5600u);
  EXPECT_EQ(mLogger.stamps[24], 5000.0);
  EXPECT_EQ(mLogger.stamps[25], 5600.0);

  gNow = 7000;
  EXPECT_EQ(VornMonitoring_LogStart(22), 7000u) << "past the probes: the counter, nothing stored";
  EXPECT_EQ(VornMonitoring_LogStop(0xFFFF), 7000u);
  EXPECT_EQ(VornMonitoring_LogStart(0x10000 + 12), 7000u) << "the id is taken as 16 bits";
  EXPECT_EQ(mLogger.stamps[24], 7000.0);

  VornMonitoring_Stamp(30);
  VornMonitoring_Value(42, 5e-5);
  VornMonitoring_Stamp(44);  // beyond the 44 slots
  EXPECT_EQ(mLogger.stamps[30], 7000.0);
  EXPECT_EQ(mLogger.stamps[42], 5e-5);

  // With the logger off the counter is not read at all (each read costs a step dearly): 0.
  mLogger.enabled = 0;
  gNow = 9000;
  gTick = 1;
  EXPECT_EQ(VornMonitoring_LogStart(12), 0u);
  EXPECT_EQ(VornMonitoring_LogStop(12), 0u);
  VornMonitoring_Stamp(30);
  EXPECT_EQ(gNow, 9000u) << "the counter was read with the logger off";
  EXPECT_EQ(mLogger.stamps[24], 7000.0);
  EXPECT_EQ(mLogger.stamps[25], 5600.0);
  EXPECT_EQ(mLogger.stamps[30], 7000.0);
  pMonLogger = nullptr;
  EXPECT_EQ(VornMonitoring_LogStart(12), 0u);
  EXPECT_EQ(gNow, 9000u);
  pMonLogger = &mLogger;
  mLogger.enabled = 1;
  EXPECT_EQ(VornMonitoring_LogStart(12), 9000u) << "on again: the counter";
  EXPECT_EQ(mLogger.stamps[24], 9000.0);
  gTick = 0;
}

TEST_F(Monitoring, TheCycleCloseCopiesKeepsAndClearsTheStamps) {
  mEnv.set("nODE_mAP_lOG_nAME", "1 hostA 2 hostA");
  mEnv.set("nODE_mAP_lOG_sUBsYSnAME", "1 sm_ctrl 2 ss_plant");
  initLone();
  finish();
  double* s = mLogger.stamps;
  for (int slot = 0; slot < 2 * 24; ++slot) s[slot] = 100.0 + slot;
  VornNbOverrun = 3;
  mon_sync_hdl_start = 777;
  gNow = 9000;
  mLogger.historyIndex = 10;  // wraps to the first buffer
  VornMonitoring_CloseCycle(VORN_MON_CYCLE_AFTER_WAIT);

  const double* copy = mLogger.stampsCopy;
  EXPECT_EQ(copy[32], 133.0) << "the previous cycle stamp";
  EXPECT_EQ(copy[33], 9000.0);
  EXPECT_EQ(copy[35], 777.0) << "the timer event";
  EXPECT_EQ(copy[43], 3.0);
  EXPECT_EQ(copy[4], 104.0) << "copied before the clear";
  EXPECT_EQ(mLogger.historyIndex, 1);
  EXPECT_EQ(std::memcmp(mLogger.history, copy, 48 * sizeof(double)), 0);
  for (int slot : {4, 5, 14, 15, 16, 17, 44, 45, 46, 47}) EXPECT_EQ(s[slot], 0.0) << slot;
  for (int slot : {2, 3, 12, 13, 24, 25}) EXPECT_EQ(s[slot], 100.0 + slot) << slot;
  EXPECT_EQ(s[0], 777.0) << "the jitter: the timer event to the end of the wait";
  EXPECT_EQ(s[1], 9000.0);

  gNow = 9500;
  VornMonitoring_CloseCycle(VORN_MON_CYCLE_OWN_CLOCK);
  EXPECT_EQ(s[32], 9000.0);
  EXPECT_EQ(s[33], 9500.0);
  EXPECT_EQ(s[35], 777.0);
  EXPECT_EQ(s[0], 0.0);
  EXPECT_EQ(s[1], 0.0);
  VornNbOverrun = 9;
  gNow = 9900;
  VornMonitoring_CloseCycle(VORN_MON_CYCLE_NON_REAL_TIME);
  EXPECT_EQ(s[33], 9900.0);
  EXPECT_EQ(s[43], 3.0) << "no overrun count without real time";
  EXPECT_EQ(mLogger.historyIndex, 3);
}

// Hand-built stamps of one step: the durations, the idle times and the overruns.
class Analyzer : public Monitoring {
 protected:
  void SetUp() override {
    Monitoring::SetUp();
    initLone();
    ASSERT_EQ(VornMonitoring_Register("io ex1_wait", 1), 22);
    finish();
    mLogger.analyzeAll = 1;
    mLogger.resetStats = 1;
  }
  double duration(uint32_t probe) { return stats(probe)[VORN_MON_STAT_DURATION]; }
};

TEST_F(Analyzer, DurationsIdleTimesAndOverruns) {
  double* s = mLogger.stamps;
  mLogger.cpuMHz = 2.0;
  mLogger.cpuRef = 1000;
  mLogger.startOffset = 50.0;
  setProbe(s, VORN_MON_MAJOR_COMPUTATION, 3000, 3400);  // 200 us, of which the I/O event's 30
  setProbe(s, 22, 3100, 3160);
  setProbe(s, VORN_MON_SYNC_JITTER, 1000, 1020);        // 10 us
  setProbe(s, VORN_MON_TOTAL_STEP_SIZE, 2000, 2300);    // 150 us
  setProbe(s, VORN_MON_IDLE_CLOCK, 1500, 1540);         // 20 us
  setProbe(s, VORN_MON_IDLE_COMM, 1600, 1610);          // 5 us
  setProbe(s, VORN_MON_EXECUTION_CYCLE, 2000, 2200);    // 100 us
  // A stop below its start: the counter wrapped between them.
  setProbe(s, VORN_MON_MINOR_COMPUTATION, 18446744073709547520.0, 904.0);
  s[42] = 1e-4;  // the calculation step: 100 us
  s[43] = 0;

  ASSERT_EQ(VornMonitoring_Analyze(&mLogger), 0);
  EXPECT_EQ(duration(VORN_MON_MINOR_COMPUTATION), 2500.0) << "5000 ticks across the wrap";
  EXPECT_EQ(duration(22), 30.0);
  EXPECT_EQ(duration(VORN_MON_MAJOR_COMPUTATION), 170.0) << "less the I/O event";
  EXPECT_EQ(duration(VORN_MON_IDLE_IO), 30.0);
  EXPECT_EQ(stats(VORN_MON_IDLE_IO)[VORN_MON_STAT_START], 1e-6);
  EXPECT_EQ(duration(VORN_MON_TOTAL_IDLE), 20.0 + 5.0 + 30.0) << "no new overrun: the waits";
  EXPECT_EQ(stats(VORN_MON_MAJOR_COMPUTATION)[VORN_MON_STAT_START], (3000.0 - 1000.0) / 2.0 + 50.0);
  EXPECT_EQ(stats(VORN_MON_HOST_REQUESTS)[VORN_MON_STAT_START], 0.0) << "a stamp never written";

  s[43] = 1;  // the count rose: the step took 150 us of a 100 us step
  ASSERT_EQ(VornMonitoring_Analyze(nullptr), 0) << "null: the last logger given";
  EXPECT_DOUBLE_EQ(duration(VORN_MON_TOTAL_IDLE), 100.0 + 10.0 - 150.0);
  EXPECT_EQ(duration(VORN_MON_OVERRUNS), 1.0);
  EXPECT_EQ(mLogger.lastOverruns, 1);
  EXPECT_EQ(duration(VORN_MON_EXECUTION_CYCLE), 100.0);

  s[43] = -1;  // overruns not counted
  ASSERT_EQ(VornMonitoring_Analyze(&mLogger), 0);
  EXPECT_EQ(duration(VORN_MON_TOTAL_IDLE), 55.0);
  EXPECT_EQ(duration(VORN_MON_EXECUTION_CYCLE), 100.0 - 55.0) << "the cycle loses the idle time";

  mLogger.cpuMHz = 0.0;
  ASSERT_EQ(VornMonitoring_Analyze(&mLogger), 0);
  EXPECT_EQ(duration(VORN_MON_MINOR_COMPUTATION), 0.0) << "no speed, no durations";

  double* saved = mLogger.stats;
  mLogger.stats = nullptr;
  EXPECT_EQ(VornMonitoring_Analyze(&mLogger), -1);
  mLogger.stats = saved;
}

TEST_F(Analyzer, MinimumMaximumAndMeanOverAHundredSteps) {
  double* s = mLogger.stamps;
  std::vector<double> durations;
  for (int step = 0; step < 100; ++step) {
    const double ticks = 100.0 + static_cast<double>((step * 37) % 101);
    durations.push_back(ticks);
    setProbe(s, VORN_MON_PRE_EXECUTION, 1e6 + step * 1000.0, 1e6 + step * 1000.0 + ticks);
    ASSERT_EQ(VornMonitoring_Analyze(&mLogger), 0);
  }
  double sum = 0.0, low = durations[0], high = durations[0];
  for (double d : durations) {
    sum += d;
    low = std::min(low, d);
    high = std::max(high, d);
  }
  const double* pre = stats(VORN_MON_PRE_EXECUTION);
  EXPECT_EQ(mLogger.nbAnalyzed, 100);
  EXPECT_EQ(pre[VORN_MON_STAT_MIN], low);
  EXPECT_EQ(pre[VORN_MON_STAT_MAX], high);
  EXPECT_DOUBLE_EQ(pre[VORN_MON_STAT_MEAN], sum / 100.0);
  EXPECT_EQ(pre[VORN_MON_STAT_SUM], sum);

  mLogger.resetStats = 1;
  setProbe(s, VORN_MON_PRE_EXECUTION, 0, 7);
  ASSERT_EQ(VornMonitoring_Analyze(&mLogger), 0);
  EXPECT_EQ(mLogger.nbAnalyzed, 1) << "a reset starts the statistics again";
  EXPECT_EQ(pre[VORN_MON_STAT_MIN], 7.0);
  EXPECT_EQ(pre[VORN_MON_STAT_MAX], 7.0);
  EXPECT_EQ(pre[VORN_MON_STAT_MEAN], 7.0);
}

// Ten history buffers, the next to show the eighth: buffers 7, 8, 9, 0 ... 6.
class Display : public Monitoring {
 protected:
  void SetUp() override {
    Monitoring::SetUp();
    initLone();
    ASSERT_EQ(VornMonitoring_Register("user probe", 1), 22);
    finish();
    const size_t slots = 2 * mLogger.nbProbes;
    for (int b = 0; b < 10; ++b) {
      double* h = mLogger.history + b * slots;
      mLogger.historySteps[b] = 100 + b;
      setProbe(h, VORN_MON_MAJOR_COMPUTATION, 2e6, 2e6 + 40 + b);  // 2 s, 40 + b us
      setProbe(h, 22, 3e6, 3e6 + 5);
      h[43] = 2;
    }
    mLogger.historyIndex = 7;
  }
  std::vector<std::string> shown(const VornTest::LogCapture& log, const std::string& prefix) {
    std::vector<std::string> lines;
    for (const std::string& text : log.texts()) {
      if (text.rfind(prefix, 0) == 0) lines.push_back(text);
    }
    return lines;
  }
};

TEST_F(Display, TheHistoryIsShownFromTheNextBufferOn) {
  VornTest::LogCapture log;
  ASSERT_EQ(VornMonitoring_DisplayBuffer(&mLogger), 0);
  std::vector<std::string> expected;
  for (int b : {7, 8, 9, 0, 1, 2, 3, 4, 5, 6}) expected.push_back("========== Step [" + std::to_string(100 + b) + "] ==========");
  EXPECT_EQ(shown(log, "=========="), expected);
  const std::vector<std::string> major = shown(log, "Major computation time:");
  ASSERT_EQ(major.size(), 10u);
  EXPECT_EQ(major[0], "Major computation time:\n\t\tstart = 2.000000000, stop = 2.000047000, duration = 47.000");
  EXPECT_EQ(major[9], "Major computation time:\n\t\tstart = 2.000000000, stop = 2.000046000, duration = 46.000");
  // The idle probes carry their mark as start; the statistics come with the last buffer only.
  EXPECT_EQ(shown(log, "Total idle:").size(), 10u);
  const std::vector<std::string> statistics = shown(log, "\tmin = ");
  EXPECT_EQ(statistics.size(), 4u) << "the major computation, the two idle probes and the user probe";
  EXPECT_NE(std::find(statistics.begin(), statistics.end(), "\tmin = 40.000, max = 49.000, mean = 44.500"),
            statistics.end());
  EXPECT_EQ(shown(log, " Number of Overruns: 2\n").size(), 10u);
  EXPECT_EQ(shown(log, "user probe:").size(), 10u);
  EXPECT_EQ(mLogger.historyIndex, 7) << "round to where it began";
  EXPECT_EQ(mLogger.analyze, 1);
  EXPECT_EQ(mLogger.analyzeAll, 1);
}

TEST_F(Display, UserModeShowsTheUserProbesOnly) {
  mLogger.displayMode = 2;
  VornTest::LogCapture log;
  ASSERT_EQ(VornMonitoring_DisplayBuffer(&mLogger), 0);
  EXPECT_EQ(shown(log, "user probe:").size(), 10u);
  EXPECT_TRUE(shown(log, "Major computation time:").empty());
  EXPECT_TRUE(shown(log, "Total idle:").empty());
  EXPECT_EQ(shown(log, " Number of Overruns: 2\n").size(), 10u);
  EXPECT_EQ(VornMonitoring_DisplayBuffer(nullptr), -1);
}

TEST_F(Monitoring, StepsWithMonitoringOnAllocateNothing) {
  FixtureModel model;
  model.setRecording(false);
  VornStepHooks hooks = *VornStep_CurrentHooks();  // the fixture's, with the real stamps
  hooks.monitoringLogStart = VornMonitoring_LogStart;
  hooks.monitoringLogStop = VornMonitoring_LogStop;
  VornStep_SetHooks(&hooks);
  mon_major_compute_id = VORN_MON_MAJOR_COMPUTATION;
  mon_minor_compute_id = VORN_MON_MINOR_COMPUTATION;
  initLone();
  finish();
  VornMonitoring_SetCounter(nullptr);
  ASSERT_EQ(VornMonitoring_DisplayBuffer(&mLogger), 0);  // from here on every cycle is analysed
  ASSERT_EQ(mLogger.analyze, 1);
  Vorn_OneStep(model.record());
  VornMonitoring_CloseCycle(VORN_MON_CYCLE_AFTER_WAIT);
  const uint64_t probe = VornTest::allocationCount();
  ::operator delete(::operator new(16));
  ASSERT_GT(VornTest::allocationCount(), probe) << "the allocation counter must see allocations";
  const uint64_t before = VornTest::allocationCount();
  for (int n = 0; n < 5000; ++n) {
    VornMonitoring_Stamp(30);
    Vorn_OneStep(model.record());
    VornMonitoring_Stamp(31);
    VornMonitoring_CloseCycle(VORN_MON_CYCLE_AFTER_WAIT);
  }
  EXPECT_EQ(VornTest::allocationCount(), before);
  EXPECT_GT(mLogger.nbAnalyzed, 5000);
  EXPECT_GT(mLogger.stampsCopy[25], mLogger.stampsCopy[24]) << "the major computation was stamped";
  VornStep_SetHooks(nullptr);
  mon_major_compute_id = mon_minor_compute_id = 0;
}

TEST_F(Monitoring, TheCounterTestPrintsFiftyReads) {
  const int savedSpeed = cpuSpeedMhz;
  cpuSpeedMhz = 100;
  gTick = 300;
  VornTest::LogCapture log;
  MON_LOG_TEST();
  cpuSpeedMhz = savedSpeed;
  EXPECT_TRUE(log.contains("Cpu speed MHz = 100.000\n"));
  EXPECT_TRUE(log.contains(" 0 - duree = 300, (3) (0)\n"));
  EXPECT_TRUE(log.contains("49 - duree = 300, (3) (0)\n"));
  EXPECT_EQ(log.count("duree"), 50u);
}

// ---------------------------------------------------------------------------------------------
// The machine's time base

class MachineTimeBase : public Monitoring {
 protected:
  void SetUp() override {
    Monitoring::SetUp();
    mModel = VornTest::uniqueName("mon");
  }
  void TearDown() override {
    Monitoring::TearDown();
    shm_unlink(memoryPath().c_str());
  }
  std::string memoryPath() const { return "/VN_MONIT_" + mModel + "_4_2"; }
  MonLoggerSettings firstOfTwo() {
    MonLoggerSettings settings = lone();
    settings.subsysOnMachine = 2;
    settings.subsysOfModel = 2;
    settings.cpuMhz = 1000;
    settings.instanceId = 4;
    settings.loadId = 2;
    std::snprintf(settings.modelName, sizeof settings.modelName, "%s", mModel.c_str());
    return settings;
  }
  std::string mModel;
};

TEST_F(MachineTimeBase, TheSecondSubsystemTakesItsOffsetFromTheFirstsReference) {
  ASSERT_EQ(VornMonitoring_InitLogger(firstOfTwo()), 0);
  ASSERT_FALSE(VornTest::shmNamesContaining("VN_MONIT_" + mModel + "_4_2").empty());
  ASSERT_EQ(VornMonitoring_RegisterInternalProbes(), 0);
  gNow = 2000000;
  ASSERT_EQ(VornMonitoring_SyncLogger(), 0);
  EXPECT_EQ(mLogger.cpuRef, 2000000u);
  EXPECT_EQ(mLogger.cpuMHz, 1000.0);

  // The peer's counter reads 3 000 500 ticks: 1000.5 us after the reference.
  VornTest::ChildProcess peer({VORN_TEST_MONITORING_PEER, mModel, "4", "2", "3000500"});
  ASSERT_TRUE(peer.waitForOutput("init 0", 20s)) << peer.output();
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(peer.waitForOutput("offset", 0ms)) << "no offset before the reference is published";
  ASSERT_EQ(VornMonitoring_StartLogger(), 0);
  ASSERT_EQ(peer.wait(20s), 0) << peer.output();
  EXPECT_NE(peer.output().find("start 0 offset 1000 speed 1000 reference 3000500"), std::string::npos) << peer.output();

  VornMonitoring_CloseLogger();
  EXPECT_TRUE(VornTest::shmNamesContaining("VN_MONIT_" + mModel).empty()) << "the first subsystem removes it";
}

TEST_F(MachineTimeBase, AMemoryLeftBehindTurnsMonitoringOff) {
  const int fd = shm_open(memoryPath().c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  VornTest::LogCapture log;
  EXPECT_EQ(VornMonitoring_InitLogger(firstOfTwo()), 7);
  EXPECT_TRUE(log.contains("Monitoring start: synchronization memory already exists!"));

  // Through the set-up of the run modes: monitoring turns off with the result.
  VornCommandLine_Reset();
  mEnv.set("MONITORING", "ON");
  mEnv.set("nODE_mAP_lOG_nAME", "1 hostA 2 hostA");
  VornLogicalNode = 1;
  const int savedSubsystems = nbSubSys;
  nbSubSys = 2;
  VornInstanceId = 4;
  VornLoadId = 2;
  std::snprintf(originalModelName, sizeof originalModelName, "%s", mModel.c_str());
  log.clear();
  _set_monitoring_mode();
  EXPECT_TRUE(log.contains("Init logger error 7. The Monitoring will be disabled"));
  EXPECT_EQ(G_MONITORING_ON, 0);
  nbSubSys = savedSubsystems;
  originalModelName[0] = '\0';
  VornMonitoringSetup_Reset();
  VornCommandLine_Reset();
}

TEST_F(MachineTimeBase, AMemoryThatCannotBeSizedIsReportedAndRemoved) {
  VornTest::ScopedSysCalls calls;
  calls.calls().ftruncate = [](int, off_t) {
    errno = ENOSPC;
    return -1;
  };
  calls.install();
  VornTest::LogCapture log;
  EXPECT_EQ(VornMonitoring_InitLogger(firstOfTwo()), 12);
  EXPECT_TRUE(log.contains("Monitoring start: cannot create memory!"));
  EXPECT_TRUE(VornTest::shmNamesContaining("VN_MONIT_" + mModel).empty());
}

}  // namespace
