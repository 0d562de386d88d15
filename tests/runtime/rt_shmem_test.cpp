/*
 * Checks how the subsystem's shared memory is created and removed and how the watchdog process
 * tied to it is configured, started and stopped. The first tests feed environment values and root
 * paths to the pure lookups; the fixture tests then run RT_Init and RT_Stop against real shared
 * memory, and some fork a real child. The memory pointer and handle pass by address, so both calls
 * change the fixture's own copies. Settings travel through process-wide environment variables and
 * globals, which is why the fixture resets them around its tests.
 */
#include "rtcore/rt_shmem.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "rtcore/child_registry.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "runtime/signals.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

// The watchdog, another process, stores into this plain field while the test polls it. The atomic
// view makes each load a real read of the mapping, where an ordinary read in a loop could be kept
// in a register.
std::atomic_ref<int32_t> word(int32_t& value) { return std::atomic_ref<int32_t>(value); }

void clearWatchdogEnvironment() {
  for (const char* name : {"WATCHDOG", "WATCHDOG_TIMEOUT", "ENABLE_WATCHDOG", "REDHAWK_CORVANE_ROOT"}) unsetenv(name);
}

TEST(RtWatchdogSettings, FollowTheThreeVariables) {
  struct Case {
    const char* watchdog;
    const char* timeout;
    const char* enable;
    // Passed as an argument, not read from the environment: with 1 and no variable set the
    // watchdog is off and its time-out is 0.
    int noDataLoss;
    int enabled;
    int timeoutMs;
    const char* warning;
  };
  // The two texts differ only in WATCH_DOG and WATCHDOG, which tells whether WATCHDOG or
  // WATCHDOG_TIMEOUT held the bad value.
  const char* kWatchDogWarning = "Invalid WATCH_DOG delay. Setting to default value: 5000 ms.";
  const char* kTimeoutWarning = "Invalid WATCHDOG delay. Setting to default value: 5000 ms.";
  // On/off and time-out are separate results. OFF followed by ENABLE_WATCHDOG=ON gives enabled 1
  // but leaves the time-out at 0, while a valid WATCHDOG_TIMEOUT replaces that 0, as 3000 does. A
  // rejected number falls back to 5000 and keeps the watchdog enabled.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, 0, 1, 5000, nullptr},
      {"OFF", nullptr, nullptr, 0, 0, 0, nullptr},
      {"ON", nullptr, nullptr, 0, 1, 5000, nullptr},
      {"2500", nullptr, nullptr, 0, 1, 2500, nullptr},
      {"abc", nullptr, nullptr, 0, 1, 5000, kWatchDogWarning},
      {"0", nullptr, nullptr, 0, 1, 5000, kWatchDogWarning},
      {"-5", nullptr, nullptr, 0, 1, 5000, kWatchDogWarning},
      {"off", nullptr, nullptr, 0, 1, 5000, kWatchDogWarning},  // comparisons are exact
      {nullptr, "2000", nullptr, 0, 1, 2000, nullptr},
      {nullptr, "0", nullptr, 0, 1, 5000, kTimeoutWarning},
      {"ON", "-1", nullptr, 0, 1, 5000, kTimeoutWarning},
      {"OFF", nullptr, "ON", 0, 1, 0, nullptr},
      {"OFF", "3000", "yes", 0, 1, 3000, nullptr},
      {"ON", nullptr, "OFF", 0, 0, 0, nullptr},
      {nullptr, nullptr, nullptr, 1, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    // A null field means "not set", so values left by the row before must go first.
    clearWatchdogEnvironment();
    if (c.watchdog != nullptr) setenv("WATCHDOG", c.watchdog, 1);
    if (c.timeout != nullptr) setenv("WATCHDOG_TIMEOUT", c.timeout, 1);
    if (c.enable != nullptr) setenv("ENABLE_WATCHDOG", c.enable, 1);
    VornTest::LogCapture log;
    RtWatchdogSettings settings = RT_WatchdogSettingsFromEnvironment(c.noDataLoss);
    std::string label = std::string(c.watchdog ? c.watchdog : "-") + "/" + (c.timeout ? c.timeout : "-") + "/" +
                        (c.enable ? c.enable : "-");
    EXPECT_EQ(settings.enabled, c.enabled) << label;
    EXPECT_EQ(settings.timeoutMs, c.timeoutMs) << label;
    if (c.warning != nullptr) {
      // An assertion rather than an expectation, because entry 0 is read next.
      ASSERT_EQ(log.entries().size(), 1u) << label;
      EXPECT_EQ(log.entries()[0].kind, VornPlatform::LogKind::Warning);
      EXPECT_EQ(log.entries()[0].text, c.warning) << label;
    } else {
      EXPECT_TRUE(log.entries().empty()) << label;
    }
  }
}

TEST(RtWatchdogPath, IsBuiltUnderThePlatformRoot) {
  struct Case {
    const char* root;
    const char* path;
  };
  // A trailing slash is not doubled, and an empty root yields the bare file name with no leading
  // slash.
  const Case cases[] = {
      {"Automatic", "/usr/corvane/common/bin/watchdog"},
      {"automatic", "/usr/corvane/common/bin/watchdog"},
      {"AUTOMATIC", "/usr/corvane/common/bin/watchdog"},
      {"/opt/corvane", "/opt/corvane/common/bin/watchdog"},
      {"/opt/corvane/", "/opt/corvane/common/bin/watchdog"},
      {"", "watchdog"},
  };
  for (const Case& c : cases) {
    char path[512];
    RT_WatchdogPath(c.root, path, sizeof path);
    EXPECT_STREQ(path, c.path) << c.root;
  }
}

class RtMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    // Also removes the platform root, so a test gets a watchdog child only if it sets a root
    // itself.
    clearWatchdogEnvironment();
    VornErrorState_Reset();
    mName = VornTest::uniqueName("RT_tarn_1_sm_model_");
  }
  void TearDown() override {
    // RT_Stop nulls the pointer, so a test that has already stopped the memory, or never got one,
    // skips this.
    if (mMemory != nullptr) RT_Stop(&mMemory, &mHandle);
    VornChildren_Reset();
    global_print_level = VORN_LEVEL_ALWAYS;
  }
  bool memoryExists() const {
    // Opened without O_CREAT, so the probe cannot create the object it looks for.
    int fd = shm_open(("/" + mName).c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    close(fd);
    return true;
  }
  bool waitForWatchdogPid(int pid) {
    // 1000 tries of 5 ms give the watchdog at least 5 seconds to write its id.
    for (int i = 0; i < 1000; ++i) {
      if (word(mMemory->watchdogPid).load() == pid) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  std::string mName;
  RtShMem* mMemory = nullptr;
  int mHandle = 0;
};

// The kernel separates the arguments in this file with NUL bytes, hence the split on them. For a
// process that is gone the result is empty.
std::vector<std::string> commandLineOf(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
  std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::stringstream stream(all);
  std::string argument;
  while (std::getline(stream, argument, '\0')) arguments.push_back(argument);
  return arguments;
}

TEST_F(RtMemory, IsCreatedWithItsDocumentedFields) {
  setenv("WATCHDOG", "OFF", 1);
  // The level is process-wide; TearDown puts it back.
  global_print_level = VORN_LEVEL_DEBUG_INIT;
  VornTest::LogCapture log;
  RT_Init(mName.c_str(), &mMemory, &mHandle);
  ASSERT_NE(mMemory, nullptr);
  EXPECT_GT(mHandle, 0);
  struct stat info;
  ASSERT_EQ(fstat(mHandle, &info), 0);
  // Pins the size of the mapping in bytes: a layout change that alters it fails here.
  EXPECT_EQ(info.st_size, 27564);
  EXPECT_EQ(mMemory->newStep, 1);
  EXPECT_EQ(mMemory->word9764, 24);
  EXPECT_EQ(mMemory->watchdogEnabled, 0);
  EXPECT_EQ(mMemory->loopEnded, 0);
  EXPECT_EQ(mMemory->stepCounter, 0.0);
  // The accessor must return the address inside the mapping, not that of a copy.
  EXPECT_EQ(RtShMem_StepCounter(mMemory), &mMemory->stepCounter);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_STREQ(mMemory->workingDir, cwd);
  EXPECT_STREQ(RT_MemoryName(), mName.c_str());
  EXPECT_EQ(RT_WatchdogChildPid(), 0);
  EXPECT_TRUE(log.contains("Shared memory RT created"));
  EXPECT_TRUE(log.contains("WATCHDOG disabled."));
  EXPECT_EQ(VornErrorStatus, 0);

  RT_Stop(&mMemory, &mHandle);
  EXPECT_EQ(mMemory, nullptr);
  EXPECT_EQ(mHandle, 0);
  EXPECT_FALSE(memoryExists());
}

TEST_F(RtMemory, TheModelNodeListComesFromTheNodeMap) {
  setenv("WATCHDOG", "OFF", 1);
  // Number and host alternate. The numbers are kept in the order of the text, 3, 1, 2, without
  // sorting, and the next entry stays 0.
  setenv("nODE_mAP_lOG_nAME", "3 hostA 1 hostA 2 hostB", 1);
  RT_Init(mName.c_str(), &mMemory, &mHandle);
  const VornLogicalNodeList& nodes = RT_ModelNodeList();
  EXPECT_EQ(nodes.node[0], 3);
  EXPECT_EQ(nodes.node[1], 1);
  EXPECT_EQ(nodes.node[2], 2);
  EXPECT_EQ(nodes.node[3], 0);
  // The fixture's clean-up does not cover this variable.
  unsetenv("nODE_mAP_lOG_nAME");
}

TEST_F(RtMemory, WithoutAPlatformRootThereIsNoWatchdog) {
  VornTest::LogCapture log;
  RT_Init(mName.c_str(), &mMemory, &mHandle);
  ASSERT_NE(mMemory, nullptr);
  EXPECT_EQ(mMemory->watchdogEnabled, 0);
  EXPECT_EQ(RT_WatchdogChildPid(), 0);
  EXPECT_TRUE(log.contains("Cannot find Watchdog executable file. Watchdog will be disabled"));
  EXPECT_TRUE(log.contains("WATCHDOG disabled."));
}

TEST_F(RtMemory, TheWatchdogStartsWithTheNameAndTimeOutAndStopsWithTheMemory) {
  setenv("REDHAWK_CORVANE_ROOT", VORN_TEST_PLATFORM_ROOT, 1);
  setenv("WATCHDOG_TIMEOUT", "2000", 1);
  RT_Init(mName.c_str(), &mMemory, &mHandle);
  ASSERT_NE(mMemory, nullptr);
  EXPECT_EQ(mMemory->watchdogEnabled, 1);
  const int child = RT_WatchdogChildPid();
  ASSERT_GT(child, 0);
  EXPECT_EQ(VornChildren_Watchdog(), child);
  // The child's id is known right after the fork, when its command line may still be the test's
  // own. Once the watchdog has written its id, the exec is done and the arguments can be compared.
  ASSERT_TRUE(waitForWatchdogPid(child));
  EXPECT_EQ(commandLineOf(child), (std::vector<std::string>{std::string(VORN_TEST_PLATFORM_ROOT) +
                                                                "/common/bin/watchdog",
                                                            mName, "2000"}));
  // The start semaphore is shared with the watchdog's process.
  EXPECT_NE(mMemory->watchdogStart.shared, 0u);
  // Still 0: nothing has posted the start yet.
  EXPECT_EQ(VornSemGetValue(&mMemory->watchdogStart), 0);

  RT_Stop(&mMemory, &mHandle);
  EXPECT_FALSE(memoryExists());
  // Signal 0 only asks whether the process exists. An ended but unreaped child would still count
  // as existing, so a failure here shows the reaping too.
  EXPECT_NE(kill(child, 0), 0);  // ended and reaped
  EXPECT_EQ(VornChildren_Watchdog(), 0);
}

TEST_F(RtMemory, TheWatchdogsDeathStopsTheSubsystem) {
  VornSetSignalHandlers();
  setenv("REDHAWK_CORVANE_ROOT", VORN_TEST_PLATFORM_ROOT, 1);
  setenv("WATCHDOG", "100", 1);
  RT_Init(mName.c_str(), &mMemory, &mHandle);
  ASSERT_NE(mMemory, nullptr);
  ASSERT_TRUE(waitForWatchdogPid(RT_WatchdogChildPid()));
  // Shows that a stop seen later was not already pending before the start was posted.
  EXPECT_EQ(TestStop(), 0);
  // The run starts, and the execution loop never shows a sign of life.
  ASSERT_EQ(VornSemPost(&mMemory->watchdogStart), 0);
  bool stopped = false;
  // Up to 600 waits of 5 ms, about 3 seconds, against a time-out of 100 ms.
  for (int i = 0; i < 600 && !stopped; ++i) {
    stopped = TestStop() == 1;
    if (!stopped) std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(stopped);
  VornSignals_Reset();
}

TEST_F(RtMemory, AChildThatCannotRunTheWatchdogSaysSoAndEnds) {
  // The directory is empty, so the exec fails with errno 2, no such file.
  VornTest::TempDir root;
  setenv("REDHAWK_CORVANE_ROOT", root.path().c_str(), 1);
  // The child writes to the process's standard output: catch it in a file.
  std::string captured = root.file("stdout");
  // Text buffered earlier must reach the real output now; otherwise it would land in the file, and
  // the forked child would inherit a copy of it.
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  int file = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0);
  dup2(file, STDOUT_FILENO);
  RT_Init(mName.c_str(), &mMemory, &mHandle);
  int status = -1;
  // The child has to end before the file is read, or its message could be missing.
  int waited = VornChildren_Wait(RT_WatchdogChildPid(), 5000, &status);
  fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(file);
  // Asserted only after the output is restored, since a failure returns at once and would leave it
  // redirected.
  ASSERT_EQ(waited, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 127);
  std::ifstream text(captured);
  std::string all((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("Internal error : execl(), errno = 2\n"), std::string::npos) << all;
  EXPECT_NE(mMemory, nullptr);  // start-up goes on
  EXPECT_EQ(VornErrorStatus, 0);
}

TEST_F(RtMemory, StoppingBeforeTheWatchdogWroteItsIdSendsNoSignal) {
  VornTest::TempDir root;
  std::string bin = root.path() + "/common/bin";
  ASSERT_EQ(system(("mkdir -p " + bin).c_str()), 0);
  {
    std::ofstream script(bin + "/watchdog");
    // Stands in for a watchdog that runs but never writes its id into the memory.
    script << "#!/bin/sh\nwhile true; do sleep 0.05; done\n";
  }
  chmod((bin + "/watchdog").c_str(), 0755);
  setenv("REDHAWK_CORVANE_ROOT", root.path().c_str(), 1);
  RT_Init(mName.c_str(), &mMemory, &mHandle);
  const int child = RT_WatchdogChildPid();
  ASSERT_GT(child, 0);
  std::this_thread::sleep_for(100ms);
  RT_Stop(&mMemory, &mHandle);
  EXPECT_FALSE(memoryExists());
  std::this_thread::sleep_for(200ms);
  int status = 0;
  // A poll result of 0 means the child has not ended. RT_Stop left it alone, so the test must kill
  // and reap it itself.
  EXPECT_EQ(VornChildren_Poll(child, &status), 0);  // still running: no SIGINT was sent
  kill(child, SIGKILL);
  EXPECT_EQ(VornChildren_Wait(child, 5000, &status), 0);
}

TEST_F(RtMemory, AMemoryThatCannotBeCreatedRaisesErrorOne) {
  // Far beyond the 255 bytes Linux allows for a file name, so creating the memory fails.
  std::string tooLong(5000, 'r');
  VornTest::LogCapture log;
  // A non-null start value proves that RT_Init itself clears the pointer on failure. If it stayed,
  // TearDown would hand this bogus address to RT_Stop.
  mMemory = reinterpret_cast<RtShMem*>(0x1);
  RT_Init(tooLong.c_str(), &mMemory, &mHandle);
  EXPECT_EQ(mMemory, nullptr);
  EXPECT_TRUE(log.contains("RT_Init: Cannot create shared memory RT"));
  EXPECT_EQ(VornErrorStatus, 1);
  EXPECT_STREQ(VornSourceError, "RT_Init");
}

}  // namespace
