/*
 * Checks how a process turns its command line and environment variables into run settings: the
 * arguments, the simulation mode, the output switches, the disk-space limit and monitoring.
 * Results land in global variables, so the fixture resets them around a test, which then sets its
 * inputs, calls the step directly and compares the globals and the captured log texts. Silencing
 * of standard output is tried in a forked child that reports back through pipes. Monitoring runs
 * mostly against a table of fake steps, which has to be installed before the monitoring mode is
 * set.
 */
#include "rtcore/command_line.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "rtcore/error_state.h"
#include "rtcore/monitoring.h"
#include "rtcore/print.h"
#include "rtcore/run_settings.h"
#include "runtime/monitoring_setup.h"
#include "os/vorn_file_utils.h"
#include "runtime/startup.h"
#include "tests/os/fake_clock.h"
#include "tests/runtime/scoped_env.h"
#include "tests/support/test_support.h"

namespace {

using Strings = std::vector<std::string>;

// The reset runs on both sides of a test: before it, so that the zero checks mean "not stored",
// and after it, so that nothing reaches other suites in the same process.
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VornCommandLine_Reset();
    global_print_level = VORN_LEVEL_ALWAYS;
  }
  void TearDown() override {
    VornCommandLine_Reset();
    global_print_level = VORN_LEVEL_ALWAYS;
  }
  // Takes the strings by value because argv needs writable characters that live until the call
  // returns. No null pointer closes the array, so argc is its only bound.
  static int parse(Strings args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    return _parse_args(static_cast<int>(argv.size()), argv.data());
  }
  // Index 0 is the program name; step, node, instance, load, master, mode and address follow at 1
  // to 7. Tests replace a single entry by that index.
  static Strings valid() { return {"tarn_1_sm", "5e-05", "2", "77", "0", "1", "2", "127.0.0.1:4000"}; }
  ScopedEnv mEnv{kRunOptionVariables};
};

TEST_F(CommandLineTest, SevenValidArgumentsAreStored) {
  VornTest::LogCapture log;
  Strings args = valid();
  args[1] = "5e-05 ";  // trailing blanks are fine
  EXPECT_EQ(parse(args), 0);
  EXPECT_TRUE(log.entries().empty());
  EXPECT_DOUBLE_EQ(calcStep, 5e-05);
  EXPECT_DOUBLE_EQ(initialCalcStep, 5e-05);
  EXPECT_EQ(VornLogicalNode, 2);
  EXPECT_EQ(VornInstanceId, 77u);
  EXPECT_EQ(VornLoadId, 0u);  // a load id of 0 is accepted
  EXPECT_EQ(VornMaster, 1);
  EXPECT_EQ(VornSimulationMode, 2);
}

// The limit is the largest int, 2 147 483 647 microseconds. The table of bad arguments holds the
// other side: 2148 seconds would be 2 148 000 000.
TEST_F(CommandLineTest, AStepUpToTheLoopsWholeMicrosecondsIsAccepted) {
  Strings args = valid();
  args[1] = "2147";  // 2 147 000 000 us still fits an int
  EXPECT_EQ(parse(args), 0);
  EXPECT_DOUBLE_EQ(calcStep, 2147.0);
}

TEST_F(CommandLineTest, AWrongArgumentCountListsEveryArgument) {
  VornTest::LogCapture log;
  Strings args = valid();
  args.push_back("stray");
  EXPECT_EQ(parse(args), 1);
  const auto entries = log.entries();
  // One error line, nine argument lines (program name, seven arguments and the stray one) and the
  // usage line.
  ASSERT_EQ(entries.size(), 11u);
  EXPECT_EQ(entries[0].text, "Invalid number of arguments received");
  EXPECT_EQ(entries[0].kind, VornPlatform::LogKind::Error);
  for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(entries[i + 1].text, "Arg #" + std::to_string(i) + " = " + args[i] + "\n");
  // Then one line that names the seven arguments and their ranges.
  EXPECT_EQ(entries[10].kind, VornPlatform::LogKind::Info);
  // rfind with position 0 can only match at the start, so this is a prefix test; the end of the
  // usage line is left open.
  EXPECT_EQ(entries[10].text.rfind("Usage: tarn_1_sm STEP NODE INSTANCE LOAD MASTER MODE ADDRESS (STEP seconds > 0, "
                                   "NODE 1 to 64, INSTANCE >= 1, LOAD >= 0, MASTER 1 or 0, MODE 0 real time",
                                   0),
            0u)
      << entries[10].text;
  // The step in the list was valid, yet nothing is stored once the count is wrong.
  EXPECT_EQ(calcStep, 0.0);
}

struct BadArgument {
  const char* name;
  // Position in argv, which is also the number printed in the "Argument #" line.
  int index;
  const char* value;
  // Compared as a whole text, so the blank that ends the simulation mode messages counts.
  const char* message;
  // GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
  // bytes of the struct.
  friend void PrintTo(const BadArgument& c, std::ostream* os) { *os << c.name; }
};

class BadArgumentTest : public CommandLineTest, public ::testing::WithParamInterface<BadArgument> {};

TEST_P(BadArgumentTest, IsRefusedWithItsMessageAndLeavesTheVariablesAlone) {
  VornTest::LogCapture log;
  Strings args = valid();
  // The other arguments stay valid, so the single message can only come from this one.
  args[GetParam().index] = GetParam().value;
  EXPECT_EQ(parse(args), 1);
  ASSERT_EQ(log.entries().size(), 3u);
  EXPECT_EQ(log.entries()[0].kind, VornPlatform::LogKind::Error);
  EXPECT_EQ(log.entries()[0].text, GetParam().message);
  // Beside it the text as typed (the value read may look valid, "5e-05s" reads as 5e-05) and
  // the usage line.
  EXPECT_EQ(log.entries()[1].text,
            "Argument #" + std::to_string(GetParam().index) + " as typed: '" + GetParam().value + "'");
  EXPECT_EQ(log.entries()[2].text.rfind("Usage: tarn_1_sm STEP NODE", 0), 0u);
  // Holds for a bad later argument too: NodeZero comes with a good step of 5e-05, and calcStep is
  // still 0. Storing has to wait until the checks have passed.
  EXPECT_EQ(calcStep, 0.0);
  EXPECT_EQ(VornLogicalNode, 0);
  EXPECT_EQ(VornInstanceId, 0u);
  EXPECT_EQ(VornErrorStatus, 0);  // no error code: start-up just returns
}

// The messages carry the number that was read, not the text: "2x" reports 2 and "fast" reports 0.
// A negative instance or load is reported as 0. LoadNegative and LoadText show that the value
// alone cannot decide, since a plain load of 0 is accepted but these texts are not.
INSTANTIATE_TEST_SUITE_P(
    Arguments, BadArgumentTest,
    ::testing::Values(BadArgument{"StepWithUnit", 1, "5e-05s", "Invalid argument: calc step = 5.000000e-05"},
                      BadArgument{"StepZero", 1, "0", "Invalid argument: calc step = 0.000000e+00"},
                      BadArgument{"StepNegative", 1, "-1", "Invalid argument: calc step = -1.000000e+00"},
                      BadArgument{"StepText", 1, "fast", "Invalid argument: calc step = 0.000000e+00"},
                      // Steps whose whole microseconds do not fit the loop's int.
                      BadArgument{"StepTooLarge", 1, "2148", "Invalid argument: calc step = 2.148000e+03"},
                      BadArgument{"StepHuge", 1, "1e300", "Invalid argument: calc step = 1.000000e+300"},
                      BadArgument{"StepInfinite", 1, "inf", "Invalid argument: calc step = inf"},
                      BadArgument{"NodeZero", 2, "0", "Invalid argument: Logical node = 0"},
                      BadArgument{"NodeAbove64", 2, "65", "Invalid argument: Logical node = 65"},
                      BadArgument{"NodeNegative", 2, "-2", "Invalid argument: Logical node = -2"},
                      BadArgument{"NodeTrailing", 2, "2x", "Invalid argument: Logical node = 2"},
                      BadArgument{"InstanceZero", 3, "0", "Invalid argument: instance ID = 0"},
                      BadArgument{"InstanceNegative", 3, "-1", "Invalid argument: instance ID = 0"},
                      BadArgument{"InstanceTwoNumbers", 3, "5 7", "Invalid argument: instance ID = 5"},
                      BadArgument{"LoadNegative", 4, " -3", "Invalid argument: VornLoadId = 0"},
                      BadArgument{"LoadText", 4, "x", "Invalid argument: VornLoadId = 0"},
                      BadArgument{"MasterTrailing", 5, "1a", "Invalid argument: VornMaster = 1"},
                      BadArgument{"ModeFraction", 6, "2.5", "Invalid argument: simulation mode= 2 "},
                      BadArgument{"ModeEmpty", 6, "", "Invalid argument: simulation mode= 0 "}),
    [](const auto& info) { return std::string(info.param.name); });

// Argument 2 becomes mode 0 with VornSyncOS at 1, while 3 and 4 both become mode 1, of which only
// 3 is announced. Numbers outside 0 to 4, such as 7 and -1, pass through unchanged. argVornSimMode
// keeps the argument as it was before this mapping.
TEST_F(CommandLineTest, SimulationModes) {
  struct Case {
    int argument;
    int mode;
    int syncOs;
    Strings messages;
  };
  for (const Case& c : {Case{0, 0, 0, {}}, Case{1, 1, 0, {}}, Case{2, 0, 1, {}},
                        Case{3, 1, 0, {"Simulation without data loss is no longer supported.", "Switching to simulation mode."}},
                        Case{4, 1, 0, {}}, Case{7, 7, 0, {}}, Case{-1, -1, 0, {}}}) {
    SCOPED_TRACE(c.argument);
    // Without the reset, the VornSyncOS of 1 from argument 2 could show up in the case of argument
    // 3, which expects 0.
    VornCommandLine_Reset();
    VornTest::LogCapture log;
    VornSimulationMode = c.argument;
    _set_simulation_mode();
    EXPECT_EQ(argVornSimMode, c.argument);
    EXPECT_EQ(VornSimulationMode, c.mode);
    EXPECT_EQ(VornSyncOS, c.syncOs);
    EXPECT_EQ(VornSimulationHighPrio, 0);
    EXPECT_EQ(log.texts(), c.messages);
  }
}

TEST_F(CommandLineTest, HighPrioritySimulation) {
  VornTest::LogCapture log;
  mEnv.set("SIMULATION_HIGH_PRIO", "on");
  VornSimulationMode = 0;
  _set_simulation_mode();
  EXPECT_EQ(VornSimulationHighPrio, 0);  // only for mode 1
  VornSimulationMode = 1;
  _set_simulation_mode();
  EXPECT_EQ(VornSimulationHighPrio, 1);
  // A single text after two calls: the call in mode 0 said nothing.
  EXPECT_EQ(log.texts(), (Strings{"Simulation with high priority."}));
}

// These switches match capitals exactly: "reconnect" and "On" leave the three flags at 0,
// "RECONNECT" and "ON" set them to 1. DISPLAY_PRINTF differs, as "oFf" works there.
TEST_F(CommandLineTest, AutoRunDebugAndPrecisionSwitches) {
  mEnv.set("VoRnAuToRuN", "reconnect");
  mEnv.set("VORN_DEBUG", "On");
  _set_auto_run_mode();
  _set_debug_flag();
  EXPECT_EQ(VornAutoRunMode, 0);
  EXPECT_EQ(VornAutoStart, 0);
  EXPECT_EQ(VornTimeoutExt, 0);
  mEnv.set("VoRnAuToRuN", "RECONNECT");
  mEnv.set("VORN_DEBUG", "ON");
  mEnv.set("MSG_PRECISION_FACTOR", "8");
  _set_auto_run_mode();
  _set_debug_flag();
  VornSetMessagePrecisionFactor();
  EXPECT_EQ(VornAutoRunMode, 1);
  EXPECT_EQ(VornAutoStart, 1);
  EXPECT_EQ(VornTimeoutExt, 1);
  EXPECT_EQ(VornMessagePrecisionFactor, 8);
  // Unsetting the variable has to bring the factor back to 0 and not keep the 8 of the call
  // before.
  mEnv.unset("MSG_PRECISION_FACTOR");
  VornSetMessagePrecisionFactor();
  EXPECT_EQ(VornMessagePrecisionFactor, 0);
}

// Runs VornEnableDisablePrintf in a child whose output goes to a pipe; returns what reached the
// pipe and the log texts, and whether standard input reads as empty afterwards.
struct PrintfRun {
  std::string output;
  // The captured texts of the child, one per line, followed by its stdin marker. They travel
  // through a pipe because a capture in the parent cannot see what the child logs.
  std::string log;
  bool stdinAtEnd;
};

// Collects until the writers have closed the pipe or a read fails, and returns true then. It
// returns false after ten seconds, with out holding what arrived so far.
bool readAll(int fd, std::string* out) {
  char buffer[4096];
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < limit) {
    pollfd p = {fd, POLLIN, 0};
    // Covers both the 100 ms timeout and an error such as an interrupted call; either way the
    // deadline is looked at again.
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return true;
    out->append(buffer, static_cast<size_t>(n));
  }
  return false;
}

// The switch may replace descriptors 0, 1 and 2 of the whole process, so it runs in a child; in
// the test process it would swallow the output of the test runner as well.
PrintfRun runPrintfSwitch(int release) {
  int output[2];
  int messages[2];
  int input[2];
  if (pipe(output) != 0 || pipe(messages) != 0 || pipe(input) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(output[1], 1);
    dup2(output[1], 2);
    dup2(input[0], 0);  // a pipe that never ends: reading it would block unless redirected
    close(output[0]);
    close(messages[0]);
    std::string log;
    {
      VornTest::LogCapture capture;
      VornEnableDisablePrintf(release);
      for (const std::string& text : capture.texts()) log += text + "\n";
    }
    std::printf("out-visible\n");
    // Output to a pipe is fully buffered and _exit does not flush it. Without this line the text
    // would never arrive, and the test for silence would pass for the wrong reason.
    std::fflush(stdout);
    std::fprintf(stderr, "err-visible\n");
    pollfd p = {0, POLLIN, 0};
    char c;
    // /dev/null is readable at once and gives 0 bytes. On the original pipe, empty with its write
    // end still open, poll returns 0 and the read is skipped, so the child does not block.
    const bool atEnd = poll(&p, 1, 0) == 1 && read(0, &c, 1) == 0;
    log += atEnd ? "stdin-at-end\n" : "stdin-open\n";
    // This pipe has its own descriptor, so the report arrives even when 1 and 2 lead to /dev/null.
    ssize_t ignored = write(messages[1], log.data(), log.size());
    (void)ignored;
    _exit(0);
  }
  // End of file comes only when no writer is left, so the parent has to give up its own write ends
  // before reading.
  close(output[1]);
  close(messages[1]);
  PrintfRun run = {};
  // The child holds output[1] until it exits, so this read normally lasts as long as the child
  // does. Its report must therefore fit into the buffer of the messages pipe, which is read only
  // afterwards.
  readAll(output[0], &run.output);
  readAll(messages[0], &run.log);
  close(output[0]);
  close(messages[0]);
  close(input[0]);
  close(input[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.stdinAtEnd = run.log.find("stdin-at-end") != std::string::npos;
  return run;
}

// With the variable unset, the release argument decides: 0 keeps the output, and 1 silences it in
// the next test. A value such as YES wins over a release of 1. Nothing is redirected in these
// cases, so no child is needed.
TEST_F(CommandLineTest, StandardOutputStaysVisible) {
  struct Case {
    const char* display;  // null: unset
    int release;
  };
  for (const Case& c : {Case{nullptr, 0}, Case{"YES", 1}, Case{"on", 0}}) {
    SCOPED_TRACE(c.display != nullptr ? c.display : "unset");
    if (c.display != nullptr) mEnv.set("DISPLAY_PRINTF", c.display); else mEnv.unset("DISPLAY_PRINTF");
    VornTest::LogCapture log;
    VornEnableDisablePrintf(c.release);
    EXPECT_EQ(displayPrintfEnabled, 1);
    EXPECT_EQ(log.texts(), (Strings{"Display of standard output is enabled"}));
  }
}

TEST_F(CommandLineTest, StandardOutputIsSilenced) {
  struct Case {
    const char* display;
    int release;
  };
  // OFF silences in either build and in any mix of capitals; the last case relies on release
  // alone.
  for (const Case& c : {Case{"OFF", 0}, Case{"oFf", 1}, Case{nullptr, 1}}) {
    SCOPED_TRACE(c.display != nullptr ? c.display : "unset");
    if (c.display != nullptr) mEnv.set("DISPLAY_PRINTF", c.display); else mEnv.unset("DISPLAY_PRINTF");
    // Set before the fork so that the child starts with the raised level and its redirection
    // messages can be looked for.
    global_print_level = VORN_LEVEL_DEBUG_ALL;
    const PrintfRun run = runPrintfSwitch(c.release);
    EXPECT_EQ(run.output.find("out-visible"), std::string::npos);
    EXPECT_EQ(run.output.find("err-visible"), std::string::npos);
    EXPECT_NE(run.log.find("Display of standard output will be disabled"), std::string::npos);
    EXPECT_NE(run.log.find("Standard output has been redirected to /dev/null"), std::string::npos);
    EXPECT_NE(run.log.find("Standard error has been redirected to /dev/null"), std::string::npos);
    EXPECT_NE(run.log.find("Standard input has been redirected to /dev/null"), std::string::npos);
    EXPECT_TRUE(run.stdinAtEnd);
  }
}

TEST_F(CommandLineTest, DiskSpaceLimit) {
  VornTest::TempDir dir;
  std::snprintf(originalModelPath, sizeof originalModelPath, "%s", dir.path().c_str());
  const int freeMb = VornUtils_Int_GetCurrentFreeDiskSpace(originalModelPath);
  ASSERT_GT(freeMb, 0);
  // The real disk is measured, and other programs may free space meanwhile. The margin keeps the
  // limit out of reach: 5000 MB free gives a limit of 105000.
  const std::string above = std::to_string(freeMb + 100000);

  VornTest::LogCapture log;
  _check_disk_space();  // unset: no check
  mEnv.set("FREE_DISK_SPACE_LIMIT", above + "MB");
  _check_disk_space();  // not digits only: ignored silently
  mEnv.set("FREE_DISK_SPACE_LIMIT", "1");
  _check_disk_space();  // enough room
  EXPECT_TRUE(log.entries().empty());

  // Set but empty is not the same as unset: it gives a warning, where unset and "MB" stay silent.
  mEnv.set("FREE_DISK_SPACE_LIMIT", "");
  _check_disk_space();
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(log.entries()[0].kind, VornPlatform::LogKind::Warning);
  EXPECT_EQ(log.entries()[0].text, "Can not process environment variable (bad format)\nFREE_DISK_SPACE_LIMIT = ");
  log.clear();

  mEnv.set("FREE_DISK_SPACE_LIMIT", above);
  _check_disk_space();
  ASSERT_EQ(log.entries().size(), 1u);
  // Only the start is compared, because the free space that follows may have changed since it was
  // measured.
  EXPECT_EQ(log.entries()[0].text.rfind("Target disk space below " + above + " Mo(s) : ", 0), 0u) << log.entries()[0].text;
  log.clear();

  // The limit is still the one that has just warned, so silence here comes from the unreadable
  // folder.
  std::snprintf(originalModelPath, sizeof originalModelPath, "%s", dir.file("missing/deeper").c_str());
  _check_disk_space();  // free space unreadable: nothing
  EXPECT_TRUE(log.entries().empty());
  originalModelPath[0] = '\0';
}

TEST_F(CommandLineTest, TargetInformation) {
  std::snprintf(MODEL_NAME, sizeof MODEL_NAME, "%s", "tarn_1_sm_model");
  // The buffer is as large as the struct and is read back through it, so the expected line follows
  // the library's own version and build texts.
  char version[sizeof(DravikVersionInfo)];
  GetDravikVersionInfo(version);
  const DravikVersionInfo* info = reinterpret_cast<const DravikVersionInfo*>(version);
  const std::string versionLine =
      std::string("libVornR2013A.a : ") + info->libraryVersion + " (build = " + info->build + ")";
  // A speed of 1000 MHz is reported as the assumed value, with a warning. A single CPU gets no
  // line about active CPUs, unlike the four further down.
  cpuSpeedMhz = 1000;
  VornNumCpus = 1;
  {
    VornTest::LogCapture log;
    _print_target_info(0, 1, version);
    EXPECT_EQ(log.texts(), (Strings{"Error evaluating cpu Speed. CPU speed assumed to be 1000 MHz",
                                    "Model 'tarn_1_sm_model' compiled in RELEASE mode.", versionLine}));
    EXPECT_EQ(log.entries()[0].kind, VornPlatform::LogKind::Warning);
  }
  cpuSpeedMhz = 2400;
  VornNumCpus = 4;
  {
    VornTest::LogCapture log;
    _print_target_info(1, 0, version);
    EXPECT_EQ(log.texts(), (Strings{"Model 'tarn_1_sm_model' compiled in DEBUG mode.", "4 CPUs active on this Computer",
                                    versionLine}));
    // The measured speed is printed only from this level on; the exact list above, taken at the
    // lower level, does not have it.
    global_print_level = VORN_LEVEL_DEBUG_INIT;
    log.clear();
    _print_target_info(1, 0, version);
    EXPECT_TRUE(log.contains("Calculated cpu speed = 2400 MHz"));
  }
  cpuSpeedMhz = 1000;
  VornNumCpus = 1;
  MODEL_NAME[0] = '\0';
}

// Monitoring set-up with its steps replaced by fakes whose results a test chooses.
struct FakeMonitoring {
  // The return codes of the four steps, 0 for success. They are static because the table below
  // holds plain function pointers, which cannot carry an object.
  static inline int logger = 0, analyzer = 0, probes = 0, controller = 0;
  // Shared by the four fakes, so 4 after a run means that it went through to the controller, and 0
  // that it never began.
  static inline int calls = 0;
  static inline MonLoggerSettings settings = {};
  static int initLogger(MonLoggerSettings s) {
    // Kept so that a test can look at what the caller passed to the first step.
    settings = s;
    ++calls;
    return logger;
  }
  static int initAnalyzer(MonLogger*) { ++calls; return analyzer; }
  static int registerProbes() { ++calls; return probes; }
  static int initController(MonLogger*) { ++calls; return controller; }
  static constexpr VornMonitoringOps ops = {initLogger, initAnalyzer, registerProbes, initController};
};

class MonitoringTest : public CommandLineTest {
 protected:
  void SetUp() override {
    // The base reset comes first, so the settings made below are not touched by it; TearDown goes
    // the other way round.
    CommandLineTest::SetUp();
    // Static results outlive a test, so a failure code left by one would make the next fail at
    // that step.
    FakeMonitoring::logger = FakeMonitoring::analyzer = FakeMonitoring::probes = FakeMonitoring::controller = 0;
    FakeMonitoring::calls = 0;
    VornMonitoringSetup_Reset();
    VornCommandLine_SetMonitoringOps(&FakeMonitoring::ops);
    mEnv.set("MONITORING", "on");
    VornLogicalNode = 1;
  }
  void TearDown() override {
    VornMonitoringSetup_Reset();
    CommandLineTest::TearDown();
  }
};

// The two compute ids are set even when monitoring is off, while the logger pointer stays null and
// no step is called.
TEST_F(MonitoringTest, OffByDefaultWithTheComputeIdsSet) {
  mEnv.unset("MONITORING");
  _set_monitoring_mode();
  EXPECT_EQ(G_MONITORING_ON, 0);
  EXPECT_EQ(pMonLogger, nullptr);
  EXPECT_EQ(mon_major_compute_id, 12);
  EXPECT_EQ(mon_minor_compute_id, 13);
  EXPECT_EQ(FakeMonitoring::calls, 0);
}

TEST_F(MonitoringTest, OnPassesTheSettingsAndTheDisplayOptions) {
  mEnv.set("MONITORING_DISPLAY", "all");
  // A log step of 0 is not taken over: the logger ends up with 10.
  mEnv.set("MONITORING_LOGSTEP", "0");
  mEnv.set("MONITORING_DISPLAY_MODE", "2");
  std::snprintf(originalModelName, sizeof originalModelName, "%s", "tarn");
  // Any master value but 0 should reach the logger as 1; the 5 makes that visible.
  VornMaster = 5;
  VornLoadId = 9;
  VornInstanceId = 4;
  VornTimeoutExt = 1;
  VornTest::LogCapture log;
  _set_monitoring_mode();
  EXPECT_TRUE(log.contains("Monitoring is enabled"));
  EXPECT_EQ(G_MONITORING_ON, 1);
  ASSERT_EQ(pMonLogger, VornCommandLine_MonitoringLogger());
  EXPECT_EQ(pMonLogger->enabled, 1);
  EXPECT_EQ(pMonLogger->displayOnPause, 1);
  EXPECT_EQ(pMonLogger->displayOnReset, 1);
  EXPECT_EQ(pMonLogger->logStep, 10);
  EXPECT_EQ(pMonLogger->displayMode, 2);
  EXPECT_EQ(FakeMonitoring::calls, 4);
  const MonLoggerSettings& s = FakeMonitoring::settings;
  EXPECT_EQ(s.logger, pMonLogger);
  // The test sets no node map, so the subsystem counts as the first and only one on its machine.
  EXPECT_EQ(s.firstOfMachine, 1);
  EXPECT_EQ(s.subsysOnMachine, 1);
  EXPECT_EQ(s.subsysOfModel, nbSubSys);
  EXPECT_EQ(s.cpuMhz, cpuSpeedMhz);
  EXPECT_EQ(s.logicalNode, 1);
  EXPECT_EQ(s.master, 1);
  EXPECT_EQ(s.timeoutExt, 1);
  EXPECT_EQ(s.loadId, 9);
  EXPECT_EQ(s.instanceId, 4);
  EXPECT_STREQ(s.modelName, "tarn");
  originalModelName[0] = '\0';
}

TEST_F(MonitoringTest, ASubsystemThatIsNotTheBossWaitsForIt) {
  // The map is a list of node and host pairs. Node 2 shares hostA with node 1, so it is second on
  // the machine and not its boss.
  mEnv.set("nODE_mAP_lOG_nAME", "1 hostA 2 hostA");
  VornLogicalNode = 2;
  FakeClock clock;
  _set_monitoring_mode();
  // The wait is a single sleep of 500 ms, recorded by the fake clock.
  EXPECT_EQ(clock.sleepsMs(), (std::vector<uint64_t>{500}));
  EXPECT_EQ(FakeMonitoring::settings.firstOfMachine, 0);
  EXPECT_EQ(FakeMonitoring::settings.subsysOnMachine, 2);
  mEnv.unset("nODE_mAP_lOG_nAME");
}

// Logger code 2 is the exception to the test's name: it gives two warnings and monitoring stays
// on. The other codes switch it off with a single warning that carries the number.
TEST_F(MonitoringTest, EachFailingStepTurnsMonitoringOffWithItsWarning) {
  struct Case {
    // Points at the static result of the step that is to fail, so one loop body serves all four
    // steps.
    int* result;
    int value;
    Strings warnings;
    int stillOn;
  };
  for (const Case& c : {Case{&FakeMonitoring::logger, 2,
                             {"Monitoring init: synchronization hardware needed but not found!",
                              "Monitoring values from different nodes will not be synchronised."},
                             1},
                        Case{&FakeMonitoring::logger, 5, {"Init logger error 5. The Monitoring will be disabled"}, 0},
                        Case{&FakeMonitoring::analyzer, 3, {"Init analyzer error 3. The Monitoring will be disabled"}, 0},
                        Case{&FakeMonitoring::probes, 4, {"Probes registration error 4. The Monitoring will be disabled"}, 0},
                        Case{&FakeMonitoring::controller, 6, {"Init controller error 6, The Monitoring will be disabled"}, 0}}) {
    SCOPED_TRACE(c.warnings.front());
    // All results go back to 0 before one is set; otherwise the logger's 5 would still stop the
    // run in the analyzer case.
    FakeMonitoring::logger = FakeMonitoring::analyzer = FakeMonitoring::probes = FakeMonitoring::controller = 0;
    *c.result = c.value;
    // The first case leaves monitoring on, and a leftover 1 must not be taken for the outcome of a
    // later case.
    G_MONITORING_ON = 0;
    VornTest::LogCapture log;
    _set_monitoring_mode();
    Strings warnings;
    for (const auto& entry : log.entries()) {
      // Other kinds of entry, such as the notice that monitoring is enabled, are left out of the
      // comparison.
      if (entry.kind == VornPlatform::LogKind::Warning) warnings.push_back(entry.text);
    }
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(G_MONITORING_ON, c.stillOn);
    EXPECT_EQ(VornCommandLine_MonitoringLogger()->enabled, c.stillOn);
  }
}

TEST_F(MonitoringTest, TheLoggerOfTheProcessRegistersItsInternalProbes) {
  // Null takes the fakes away, so the process's own steps run and the probe count comes from real
  // registration.
  VornCommandLine_SetMonitoringOps(nullptr);
  global_print_level = VORN_LEVEL_DEBUG_INIT;
  VornTest::LogCapture log;
  _set_monitoring_mode();
  EXPECT_EQ(G_MONITORING_ON, 1);
  ASSERT_EQ(pMonLogger, VornCommandLine_MonitoringLogger());
  EXPECT_EQ(pMonLogger->nbProbes, 22u);
  EXPECT_TRUE(log.contains("Done registering 22 internal probes."));
  EXPECT_FALSE(log.contains("will be disabled"));
}

}  // namespace
