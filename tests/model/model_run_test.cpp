// The example model's executable, run for real as a child process: auto-run start-ups, stops by
// stop time and by signal, real time on the operating-system timer, and the start-up failures of
// main. Every child runs in this test's private /dev/shm and its own working directory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hostlink/node_registry.h"
#include "os/vorn_print_queue.h"
#include "rtcore/rt_shmem.h"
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

// The example model starts its asynchronous process from its working directory: the run's
// directory holds it, so the process ends with the run and its region goes.
std::string modelDir(const VornTest::TempDir& dir) {
  EXPECT_EQ(symlink(VORN_TEST_QORLINK, dir.file("Qorlink").c_str()), 0);
  return dir.path();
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
                                 modelDir(dir));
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

// The run sequence sets the floating-point mode before anything else: the step, a thread started
// during the run and main after it all flush subnormals and round to nearest.
TEST(ModelRun, EveryThreadOfARunFlushesSubnormalsAndRoundsToNearest) {
  VornTest::TempDir dir;
  VornTest::ChildProcess child(command(VORN_TEST_FAILING_SUBSYSTEM, kLoneMaster),
                               autoRun({{"MODEL_STOP_TIME", "0.01"}, {"VORN_TEST_FAIL", "fpuMode"}}), modelDir(dir));
  ASSERT_EQ(child.wait(60s), 0) << child.output();
  const std::string out = child.output();
  for (const char* where : {"at the first step", "of a thread started by the step", "of main after the run"}) {
    const std::string line = std::string("fpu mode ") + where + ": ftz 1 daz 1 rounding 0 subnormal product 0\n";
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  }
}

// The I/O privilege for the timing pulses is not granted here: the run goes on without pulses
// instead of dying at its first write to the port.
TEST(ModelRun, TimingPulsesWithoutPortAccessAreTurnedOffAndTheRunCompletes) {
  VornTest::TempDir dir;
  VornTest::ChildProcess child(command(TARN_1_SM_EXECUTABLE, kLoneMaster),
                               autoRun({{"MODEL_STOP_TIME", "0.01"}, {"TIMING_OUTP", "ON"}}), modelDir(dir));
  ASSERT_EQ(child.wait(60s), 0) << child.output();
  const std::string out = child.output();
  EXPECT_NE(out.find("TIMING_OUTP is ignored"), std::string::npos) << out;
  EXPECT_NE(out.find(" [200]: Reset"), std::string::npos) << out;
  expectNothingLeft(child.pid());
}

TEST(ModelRun, AStopRequestEndsARunWithoutStopTimeCleanly) {
  VornTest::TempDir dir;
  VornTest::ChildProcess child(command(TARN_1_SM_EXECUTABLE, kLoneMaster), autoRun(), modelDir(dir));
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
                               modelDir(dir));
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
  VornTest::ChildProcess child(argv, autoRun({{"MODEL_STOP_TIME", "0.1"}}), modelDir(dir));
  ASSERT_EQ(child.wait(30s), 1) << child.output();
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
  VornTest::ChildProcess first(command(TARN_1_SM_EXECUTABLE, kLoneMaster), autoRun(), modelDir(dir));
  ASSERT_TRUE(first.waitForOutput("RUN mode, IO set to run value.", 30s)) << first.output();
  VornTest::TempDir otherDir;
  VornTest::ChildProcess second(command(TARN_1_SM_EXECUTABLE, kLoneMaster), autoRun(), modelDir(otherDir));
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

// The real-time memory's field at `offset` of the run of process `pid` (0 when it cannot be read).
template <typename T>
T realTimeField(int pid, size_t offset) {
  T value = {};
  const std::vector<std::string> names = VornTest::shmNamesContaining("RT_tarn_1_sm_model_" + std::to_string(pid));
  if (names.size() != 1) return value;
  const int memory = shm_open(("/" + names[0]).c_str(), O_RDONLY, 0);
  if (memory < 0) return value;
  if (pread(memory, &value, sizeof value, static_cast<off_t>(offset)) != static_cast<ssize_t>(sizeof value)) value = {};
  close(memory);
  return value;
}

// A child whose standard output and error go into a pipe that the test reads only when it wants
// to, as a terminal that stopped reading; the child is killed with its group at the end.
class UnreadChild {
 public:
  UnreadChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
              const std::string& directory) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    mRead = ends[0];
    std::vector<std::string> entries;
    for (char** variable = environ; *variable != nullptr; ++variable) entries.emplace_back(*variable);
    for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& arg : args) argp.push_back(arg.data());
    argp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (posix_spawn(&mPid, argp[0], &actions, &attributes, argp.data(), envp.data()) != 0) mPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(ends[1]);
  }
  ~UnreadChild() {
    if (mPid > 0 && !mReaped) {
      kill(-mPid, SIGKILL);
      waitpid(mPid, nullptr, 0);
    }
    if (mRead >= 0) close(mRead);
  }
  UnreadChild(const UnreadChild&) = delete;
  UnreadChild& operator=(const UnreadChild&) = delete;

  int pid() const { return mPid; }
  // Reads what is in the pipe until it stays empty for `quiet`, ends, or `quiet` has passed ten
  // times over (the child may never stop writing).
  void drain(std::chrono::milliseconds quiet) {
    char buffer[65536];
    const auto end = std::chrono::steady_clock::now() + 10 * quiet;
    while (std::chrono::steady_clock::now() < end) {
      pollfd entry = {mRead, POLLIN, 0};
      if (poll(&entry, 1, static_cast<int>(quiet.count())) <= 0) return;
      const ssize_t n = read(mRead, buffer, sizeof buffer);
      if (n <= 0) return;
      mOutput.append(buffer, static_cast<size_t>(n));
    }
  }
  // Exit status, or -1 when the child has not ended within the time-out; reads the pipe meanwhile.
  int wait(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      drain(10ms);
      int status = 0;
      if (waitpid(mPid, &status, WNOHANG) == mPid) {
        mReaped = true;
        drain(100ms);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return -1;
  }
  const std::string& output() const { return mOutput; }
  // Whether the pipe is as good as full: less room than one atomic write (PIPE_BUF) is left.
  bool pipeIsFull() const {
    int queued = 0;
    const int capacity = fcntl(mRead, F_GETPIPE_SZ);
    return capacity > 0 && ioctl(mRead, FIONREAD, &queued) == 0 && queued > capacity - PIPE_BUF;
  }
  bool waitForAFullPipe(std::chrono::milliseconds timeout) const {
    for (const auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
      if (pipeIsFull()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

 private:
  pid_t mPid = -1;
  int mRead = -1;
  bool mReaped = false;
  std::string mOutput;
};

// Standard output is a pipe that nobody reads while the model prints a line at every step of
// 50 us on the operating-system timer. Once the pipe is full the print queue's writer is blocked
// and its ring of VORN_PRINT_QUEUE_SLOTS lines fills within as many steps: a loop held up by its
// output stops there for good, so the run must go on well past that many steps with the pipe
// still full; the lines it had to drop are counted once the pipe is read again. How fast the
// steps go while the output is blocked is measured in bench/bench_print.cpp.
TEST(ModelRun, AnUnreadStandardOutputNeverStallsTheSteps) {
  VornTest::TempDir dir;
  std::vector<std::string> arguments = kLoneMaster;
  arguments[5] = "2";
  UnreadChild child(command(VORN_TEST_FAILING_SUBSYSTEM, arguments), autoRun({{"VORN_TEST_FAIL", "printEachStep"}}),
                    modelDir(dir));
  ASSERT_GT(child.pid(), 0);
  ASSERT_TRUE(child.waitForAFullPipe(60s)) << "the run never filled its output";
  const double blockedAt = realTimeField<double>(child.pid(), offsetof(RtShMem, stepCounter));
  const double wanted = blockedAt + 4.0 * VORN_PRINT_QUEUE_SLOTS;
  double steps = blockedAt;
  for (const auto end = std::chrono::steady_clock::now() + 60s; steps < wanted && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(20ms);
    steps = realTimeField<double>(child.pid(), offsetof(RtShMem, stepCounter));
  }
  EXPECT_GE(steps, wanted) << "the loop stopped stepping while its output was not read (" << blockedAt
                           << " steps when the pipe was full)";
  EXPECT_TRUE(child.pipeIsFull()) << "the output was read meanwhile: the steps prove nothing";
  child.drain(200ms);
  kill(child.pid(), SIGINT);
  ASSERT_EQ(child.wait(60s), 0) << child.output().substr(0, 2000);
  const std::string& out = child.output();
  std::smatch dropped;
  ASSERT_TRUE(std::regex_search(out, dropped, std::regex("(\\d+) print lines dropped"))) << "no count of dropped lines";
  EXPECT_GT(std::stoi(dropped[1]), 0);
  expectNothingLeft(child.pid());
}

// A run that ends on an error is a failed run: status 1, as its launcher and scripts expect.
TEST(ModelRun, ARunThatEndsOnAnErrorExitsWithStatusOne) {
  const struct {
    const char* name;
    const char* step;
    const char* mode;
    std::map<std::string, std::string> environment;
    const char* report;
  } cases[] = {
      {"UDP links in auto-run mode", "0.00005", "1",
       {{"COMM_RT", "UDP/IP"}, {"nODE_mAP_lOG_nAME", "1 benchA 2 benchB"},
        {"nODE_mAP_nAME_iPaDDR", "benchA 127.0.0.1 benchB 127.0.0.2"}},
       "Error code 35"},
      {"a step the model refuses in real time", "0.001", "2", {}, "Error code 42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VornTest::TempDir dir;
    std::vector<std::string> arguments = kLoneMaster;
    arguments[0] = c.step;
    arguments[5] = c.mode;
    std::map<std::string, std::string> environment = c.environment;
    environment["MODEL_STOP_TIME"] = "0.01";
    VornTest::ChildProcess child(command(TARN_1_SM_EXECUTABLE, arguments), autoRun(environment), modelDir(dir));
    ASSERT_EQ(child.wait(30s), 1) << child.output();
    EXPECT_NE(child.output().find(c.report), std::string::npos) << child.output();
    expectNothingLeft(child.pid());
  }
}

// A watchdog that ends stops the run, and such a run failed.
TEST(ModelRun, ARunStoppedByItsWatchdogExitsWithStatusOne) {
  VornTest::TempDir dir;
  VornTest::ChildProcess child(command(TARN_1_SM_EXECUTABLE, kLoneMaster),
                               autoRun({{"WATCHDOG", "ON"}, {"REDHAWK_CORVANE_ROOT", VORN_TEST_PLATFORM_ROOT}}),
                               modelDir(dir));
  ASSERT_TRUE(child.waitForOutput("RUN mode, IO set to run value.", 30s)) << child.output();
  int32_t watchdog = 0;
  for (int i = 0; i < 100 && watchdog <= 0; ++i) {
    watchdog = realTimeField<int32_t>(child.pid(), offsetof(RtShMem, watchdogPid));
    if (watchdog <= 0) std::this_thread::sleep_for(50ms);
  }
  ASSERT_GT(watchdog, 0) << child.output();
  ASSERT_EQ(kill(watchdog, SIGKILL), 0);
  ASSERT_EQ(child.wait(30s), 1) << child.output();
  expectNothingLeft(child.pid());
}

// A subsystem killed with SIGKILL leaves its registry entry and memories behind: the next start
// on the node clears them, keeps the registry and runs.
TEST(ModelRun, TheNextStartAfterAKilledSubsystemRunsAndClearsWhatItLeft) {
  VornTest::TempDir dir;
  int killedPid = 0;
  {
    VornTest::ChildProcess killed(command(TARN_1_SM_EXECUTABLE, kLoneMaster), autoRun(), modelDir(dir));
    ASSERT_TRUE(killed.waitForOutput("RUN mode, IO set to run value.", 30s)) << killed.output();
    killedPid = killed.pid();
    kill(-killed.pid(), SIGKILL);  // with its group: the asynchronous process too
    ASSERT_EQ(killed.wait(30s), 128 + SIGKILL);
  }
  ASSERT_FALSE(VornTest::shmNamesContaining("_" + std::to_string(killedPid)).empty()) << "the kill left memories";
  VornTest::TempDir nextDir;
  VornTest::ChildProcess next(command(TARN_1_SM_EXECUTABLE, kLoneMaster), autoRun({{"MODEL_STOP_TIME", "0.01"}}),
                              modelDir(nextDir));
  ASSERT_EQ(next.wait(60s), 0) << next.output();
  EXPECT_NE(next.output().find("]: Reset"), std::string::npos) << next.output();
  const std::vector<std::string> left = VornTest::shmNamesMatching("^(RT|VN_TR_SYS)_.*_" + std::to_string(killedPid) + "$");
  EXPECT_TRUE(left.empty()) << left.front();
  expectNothingLeft(next.pid());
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
    VornTest::ChildProcess child(command(TARN_1_SM_EXECUTABLE, arguments), autoRun(), modelDir(dir));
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
  VornTest::ChildProcess child(command(TARN_1_SM_EXECUTABLE, kLoneMaster), autoRun(), modelDir(dir));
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
                               modelDir(dir));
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
                               modelDir(dir));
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
