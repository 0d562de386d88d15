// The example model's executable, run for real as a child process: auto-run start-ups, stops by
// stop time and by signal, real time on the operating-system timer, and the start-up failures of
// main. Every child runs in this test's private /dev/shm and its own working directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hostlink/node_registry.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kLoneMaster = {"0.00005", "1", "1", "0", "1", "1", "127.0.0.1:0"};

// What every child gets: auto-run, visible output, no watchdog.
std::map<std::string, std::string> autoRun(std::map<std::string, std::string> extra = {}) {
  std::map<std::string, std::string> environment = {
      {"VoRnAuToRuN", "RECONNECT"}, {"DISPLAY_PRINTF", "ON"}, {"WATCHDOG", "OFF"}};
  for (const auto& [name, value] : extra) environment[name] = value;
  return environment;
}

std::vector<std::string> command(const char* executable, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {executable};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

// Nothing of the run is left: no memory named after the process, no multirate memory, no registry.
void expectNothingLeft(int pid) {
  const std::vector<std::string> left = VornTest::shmNamesContaining("_" + std::to_string(pid));
  EXPECT_TRUE(left.empty()) << left.front();
  EXPECT_TRUE(VornTest::shmNamesContaining("MRATE").empty());
  EXPECT_TRUE(VornTest::shmNamesContaining("CORVANE").empty());
}

std::string fileText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

TEST(ModelRun, AnAutoRunWithAStopTimeRunsExactlyItsStepsAndLeavesNothing) {
  const struct {
    const char* stopTime;
    const char* steps;
  } cases[] = {{"0.01", "200"}, {"0.2", "4000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stopTime);
    VornTest::TempDir dir;
    VornTest::ChildProcess child(command(TARN_1_SM_EXECUTABLE, kLoneMaster), autoRun({{"MODEL_STOP_TIME", c.stopTime}}),
                                 dir.path());
    ASSERT_EQ(child.wait(60s), 0) << child.output();
    const std::string out = child.output();
    const std::string at = std::string(" [") + c.steps + "]: ";
    for (const std::string& line :
         {std::string("Non real-time SingleTasking mode."),
          std::string(" [0]: PAUSE mode, IO set to pause value."), std::string(" [1]: RUN mode, IO set to run value."),
          at + "Stop Simulation detected.", at + "STOP asked by the model.", at + "Reset"}) {
      EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    expectNothingLeft(child.pid());
  }
}

// The I/O privilege for the timing pulses is not granted here: the run goes on without pulses
// instead of dying at its first write to the port.
TEST(ModelRun, TimingPulsesWithoutPortAccessAreTurnedOffAndTheRunCompletes) {
  VornTest::TempDir dir;
  VornTest::ChildProcess child(command(TARN_1_SM_EXECUTABLE, kLoneMaster),
                               autoRun({{"MODEL_STOP_TIME", "0.01"}, {"TIMING_OUTP", "ON"}}), dir.path());
  ASSERT_EQ(child.wait(60s), 0) << child.output();
  const std::string out = child.output();
  EXPECT_NE(out.find("TIMING_OUTP is ignored"), std::string::npos) << out;
  EXPECT_NE(out.find(" [200]: Reset"), std::string::npos) << out;
  expectNothingLeft(child.pid());
}

TEST(ModelRun, AStopRequestEndsARunWithoutStopTimeCleanly) {
  VornTest::TempDir dir;
  VornTest::ChildProcess child(command(TARN_1_SM_EXECUTABLE, kLoneMaster), autoRun(), dir.path());
  ASSERT_TRUE(child.waitForOutput("RUN mode, IO set to run value.", 30s)) << child.output();
  child.signal(SIGINT);
  ASSERT_EQ(child.wait(30s), 0) << child.output();
  EXPECT_NE(child.output().find("]: Reset"), std::string::npos) << child.output();
  expectNothingLeft(child.pid());
}

TEST(ModelRun, RealTimeOnTheOperatingSystemTimerRunsAtTheModelStep) {
  VornTest::TempDir dir;
  std::vector<std::string> arguments = kLoneMaster;
  arguments[5] = "2";
  const auto start = std::chrono::steady_clock::now();
  VornTest::ChildProcess child(command(TARN_1_SM_EXECUTABLE, arguments), autoRun({{"MODEL_STOP_TIME", "0.1"}}),
                               dir.path());
  ASSERT_EQ(child.wait(60s), 0) << child.output();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const std::string out = child.output();
  EXPECT_GE(elapsed, 100ms);  // 2000 steps of 50 us
  for (const char* line : {"Synchronized with  software timer.", "Real-time SingleTasking mode.",
                           "Synchronized step size = 50 us.", " [2000]: Reset", "\t\tTotal of "}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  expectNothingLeft(child.pid());
}

// Without a timer (no signal may be queued for the user) the run must not go on at one step a
// second: it stops at once with error 5 and the reason.
TEST(ModelRun, ATimerThatCannotBeCreatedStopsTheRunAtOnce) {
  VornTest::TempDir dir;
  std::vector<std::string> argv = {"/bin/bash", "-c", "ulimit -i 0 && exec \"$0\" \"$@\"", TARN_1_SM_EXECUTABLE};
  std::vector<std::string> arguments = kLoneMaster;
  arguments[5] = "2";
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  VornTest::ChildProcess child(argv, autoRun({{"MODEL_STOP_TIME", "0.1"}}), dir.path());
  ASSERT_NE(child.wait(30s), -1) << child.output();
  const std::string out = child.output();
  EXPECT_NE(out.find("The operating-system timer cannot pace the step: timer_create failed"), std::string::npos) << out;
  EXPECT_NE(out.find("Error code 5"), std::string::npos) << out;
  EXPECT_EQ(out.find("Synchronized with  software timer."), std::string::npos) << out;
  EXPECT_EQ(out.find("RUN mode"), std::string::npos) << out;
  expectNothingLeft(child.pid());
}

// A second start of a running subsystem (same logical node, instance and load) is refused before
// it creates anything, and the running one keeps its memories to the end.
TEST(ModelRun, ASecondStartOfARunningSubsystemIsRefusedAndTheFirstRunsOn) {
  VornTest::TempDir dir;
  VornTest::ChildProcess first(command(TARN_1_SM_EXECUTABLE, kLoneMaster), autoRun(), dir.path());
  ASSERT_TRUE(first.waitForOutput("RUN mode, IO set to run value.", 30s)) << first.output();
  VornTest::TempDir otherDir;
  VornTest::ChildProcess second(command(TARN_1_SM_EXECUTABLE, kLoneMaster), autoRun(), otherDir.path());
  ASSERT_EQ(second.wait(30s), 1) << second.output();
  const std::string refusal = "of logical node 1 (instance 1, load 0) already runs on this node in process " +
                              std::to_string(first.pid());
  EXPECT_NE(second.output().find(refusal), std::string::npos) << second.output();
  EXPECT_TRUE(VornTest::shmNamesContaining("_" + std::to_string(second.pid())).empty());
  EXPECT_FALSE(VornTest::shmNamesContaining("MRATE").empty()) << "the running subsystem lost its memory";
  EXPECT_TRUE(first.running());
  first.signal(SIGINT);
  ASSERT_EQ(first.wait(30s), 0) << first.output();
  expectNothingLeft(first.pid());
}

TEST(ModelRun, ABadCommandLineIsAStartUpFailureThatLeavesOnlyItsDump) {
  const std::vector<std::vector<std::string>> cases = {
      {"0.00005", "1", "1"},
      {"abc", "1", "1", "0", "1", "1", "127.0.0.1:0"},
      {"0.00005", "0", "1", "0", "1", "1", "127.0.0.1:0"},
      {"0.00005", "1", "-5", "0", "1", "1", "127.0.0.1:0"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments[0] + " " + arguments[1]);
    VornTest::TempDir dir;
    VornTest::ChildProcess child(command(TARN_1_SM_EXECUTABLE, arguments), autoRun(), dir.path());
    ASSERT_EQ(child.wait(30s), 1) << child.output();
    EXPECT_NE(child.output().find("VornInit error \n"), std::string::npos) << child.output();
    EXPECT_EQ(child.output().find("PAUSE mode"), std::string::npos) << "no loop after a failed start-up";
    EXPECT_TRUE(std::filesystem::exists(dir.file("tarn_1_sm_model.dump")));
    expectNothingLeft(child.pid());
  }
}

TEST(ModelRun, ARegistryOfAnotherLayoutStopsTheStartUp) {
  NodeShMem* memory = nullptr;
  int handle = 0;
  ASSERT_EQ(CreateVornSharedMem(&memory, &handle, nullptr, 3), 0);
  VornSharedMem_Unmap(memory, handle);
  VornTest::TempDir dir;
  VornTest::ChildProcess child(command(TARN_1_SM_EXECUTABLE, kLoneMaster), autoRun(), dir.path());
  ASSERT_EQ(child.wait(30s), 1) << child.output();
  const std::string out = child.output();
  EXPECT_NE(out.find("VornInit: CORVANE shared memory not found (err 4)"), std::string::npos) << out;
  EXPECT_NE(out.find("VornInit error \n"), std::string::npos) << out;
  EXPECT_TRUE(VornTest::shmNamesContaining("_" + std::to_string(child.pid())).empty());
  VornSharedMem_Remove();
}

// A block that fails to start: the loop never runs, yet terminate, the adapter's release and the
// shutdown do, and the process returns 0; the block's text is reported once.
TEST(ModelRun, ABlockThatFailsToStartSkipsTheLoopButNotTheShutdown) {
  VornTest::TempDir dir;
  VornTest::ChildProcess child(command(VORN_TEST_FAILING_SUBSYSTEM, kLoneMaster), autoRun({{"VORN_TEST_FAIL", "blockStart"}}),
                               dir.path());
  ASSERT_EQ(child.wait(30s), 0) << child.output();
  const std::string out = child.output();
  EXPECT_NE(out.find("ERROR:    Simulink block initialization error."), std::string::npos) << out;
  EXPECT_NE(out.find("ERROR:    'send block cannot start'"), std::string::npos) << out;
  EXPECT_NE(out.find("Simulink icon initialization error.\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("ERROR:    send block cannot start"), std::string::npos) << "reported twice\n" << out;
  EXPECT_EQ(out.find("PAUSE mode"), std::string::npos) << "the loop ran\n" << out;
  expectNothingLeft(child.pid());  // the shutdown ran
}

// The failure table of the start-up, through main: each failure prints its text, "VornInit error"
// on standard error, exits 1 without running the model, leaves the queued prints in the dump and
// nothing else behind.
struct MainFailureRow {
  const char* call;
  const char* text;
};

class MainFailure : public ::testing::TestWithParam<MainFailureRow> {};

TEST_P(MainFailure, ExitsWithStatusOneAndTheDumpOfItsQueuedPrints) {
  const MainFailureRow& row = GetParam();
  VornTest::TempDir dir;
  VornTest::ChildProcess child(command(VORN_TEST_FAILING_SUBSYSTEM, kLoneMaster), autoRun({{"VORN_TEST_FAIL", row.call}}),
                               dir.path());
  ASSERT_EQ(child.wait(30s), 1) << child.output();
  const std::string out = child.output();
  EXPECT_NE(out.find(row.text), std::string::npos) << row.text << "\n" << out;
  EXPECT_NE(out.find("VornInit error \n"), std::string::npos) << out;
  EXPECT_EQ(out.find("PAUSE mode"), std::string::npos) << out;
  EXPECT_EQ(fileText(dir.file("tarn_1_sm_model.dump")), "queued before the failure\n");
  expectNothingLeft(child.pid());
}

INSTANTIATE_TEST_SUITE_P(
    Table, MainFailure,
    ::testing::Values(
        MainFailureRow{"exchangeInitialize", "VornInit: Error code 24 (Unable to access the sync exchanger manager)"},
        MainFailureRow{"getAcquisitionService", "VornInit: Error code 24 (Unable to access the acquisition service)"},
        MainFailureRow{"acqInit", "Error starting acquisition process"},
        MainFailureRow{"getParameterService", "VornInit: Error code 24 (Unable to access the parameter service)"},
        MainFailureRow{"blobsInitialize", "Error initializing blobs control"},
        MainFailureRow{"hostRequestInit", "Host request: initialisation error 32"},
        MainFailureRow{"hostRequestFinishInit", "RECV: error connecting to host"},
        MainFailureRow{"targetRequestFinishInit", "SEND: error connecting to host"},
        MainFailureRow{"initSharedMem", "VornInit: CORVANE shared memory not found (err 4)"},
        MainFailureRow{"setTargetTopology", "VornInit: Error code 35"}),
    [](const ::testing::TestParamInfo<MainFailureRow>& info) { return std::string(info.param.call); });

}  // namespace
