/*
 * Runs the watchdog program against a real-time memory that the test creates, with the test in the
 * subsystem's part. Apart from signals the two sides meet only in that memory: the watchdog writes
 * its pid there, and the test posts the start semaphore, sets the alive flag or marks the loop as
 * ended. The tests wait for the pid before they act, and the exit status tells how the watchdog
 * ended.
 */
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

#include "rtcore/rt_shmem.h"
#include "os/vorn_comm_util.h"
#include "os/vorn_semaphores.h"
#include "tests/support/test_support.h"
#include "tests/node/settled_output.h"

namespace {

using namespace std::chrono_literals;

// The words are plain integers shared with another process; atomic access keeps the compiler from
// caching a value or dropping a store.
std::atomic_ref<int32_t> word(int32_t& value) { return std::atomic_ref<int32_t>(value); }

// A real-time memory as a subsystem creates it, for the watchdog to open.
class Watchdog : public ::testing::Test {
 protected:
  void SetUp() override {
    mName = VornTest::uniqueName("RT_watchdog_");
    void* address = VornShMemInit(mName.c_str(), sizeof(RtShMem), nullptr, 1);
    ASSERT_NE(address, MAP_FAILED);
    mMemory = static_cast<RtShMem*>(address);
    mMemory->watchdogEnabled = 1;
    ASSERT_EQ(VnSemInit(&mMemory->watchdogStart, "watchdogStart", 0), 0);
  }
  void TearDown() override {
    // TearDown runs even when SetUp stopped at a failed ASSERT, and then mMemory can still be
    // null.
    if (mMemory != nullptr) VornCloseMemoryEx(mName.c_str(), mMemory, sizeof(RtShMem), 1);
  }

  std::unique_ptr<VornTest::ChildProcess> start(const std::string& timeoutMs) {
    return std::make_unique<VornTest::ChildProcess>(std::vector<std::string>{VORN_TEST_WATCHDOG, mName, timeoutMs});
  }

  bool waitForPid(int pid) {
    // Up to 1000 * 5 ms, about 5 s. Comparing with the child's own pid ignores any other value in
    // the word.
    for (int i = 0; i < 1000; ++i) {
      if (word(mMemory->watchdogPid).load() == pid) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  std::string mName;
  RtShMem* mMemory = nullptr;
};

TEST_F(Watchdog, WritesItsPidAndEndsOnSigint) {
  auto watchdog = start("5000");
  ASSERT_TRUE(waitForPid(watchdog->pid()));
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(watchdog->running());  // waiting for the start semaphore
  watchdog->signal(SIGINT);
  EXPECT_EQ(watchdog->wait(5s), 0);
}

TEST_F(Watchdog, AnAliveSubsystemKeepsItWatchingAndSilenceEndsItWithStatusOne) {
  // The time-out is far above the steps' spacing, so a loaded machine that holds this thread
  // back for a while is not taken for a hung subsystem.
  auto watchdog = start("600");
  ASSERT_TRUE(waitForPid(watchdog->pid()));
  ASSERT_EQ(VornSemPost(&mMemory->watchdogStart), 0);
  const auto stepsEnd = std::chrono::steady_clock::now() + 2s;  // beyond several time-outs
  // Sets the flag about every 10 ms, some 60 times per time-out. The last store leaves it at 1, so
  // the watchdog must notice the lack of new stores, not a 0.
  while (std::chrono::steady_clock::now() < stepsEnd) {
    word(mMemory->aliveFlag).store(1);
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(watchdog->running()) << watchdog->output();
  // The subsystem hangs: the watchdog ends within about one time-out.
  EXPECT_EQ(watchdog->wait(5s), 1);
  EXPECT_TRUE(watchdog->waitForOutput("no sign of life from " + mName + " for 600 ms", 5s)) << watchdog->output();
}

TEST_F(Watchdog, EndsWhenTheMainLoopHasEnded) {
  auto watchdog = start("150");
  ASSERT_TRUE(waitForPid(watchdog->pid()));
  // The start semaphore is not posted here: the end must be noticed while the watchdog still waits
  // to begin.
  word(mMemory->loopEnded).store(1);
  EXPECT_EQ(watchdog->wait(3s), 0);
}

TEST_F(Watchdog, AZeroTimeOutWatchesNothingButTheEnd) {
  auto watchdog = start("0");
  ASSERT_TRUE(waitForPid(watchdog->pid()));
  ASSERT_EQ(VornSemPost(&mMemory->watchdogStart), 0);
  // Started, and without a single sign of life, yet it must keep running.
  std::this_thread::sleep_for(400ms);
  EXPECT_TRUE(watchdog->running());
  watchdog->signal(SIGINT);
  EXPECT_EQ(watchdog->wait(3s), 0);
}

TEST_F(Watchdog, EndsWhenTheSubsystemIsGone) {
  // The shell plays the subsystem: it starts the watchdog and ends.
  VornTest::ChildProcess shell({"/bin/sh", "-c", std::string("\"$0\" \"$1\" 5000 & sleep 0.3"), VORN_TEST_WATCHDOG, mName});
  ASSERT_EQ(shell.wait(5s), 0);
  int pid = word(mMemory->watchdogPid).load();
  ASSERT_GT(pid, 0);
  bool ended = false;
  // Polls for about 3 s, less than the 5000 ms time-out, so the time-out cannot be what ends it.
  for (int i = 0; i < 600 && !ended; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    ended = !(stat >> field >> field >> field) || field == "Z";
    if (!ended) std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(ended);
}

TEST_F(Watchdog, RefusesBadArgumentsAndAMissingMemory) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
  };
  // The first four rows fail on their arguments with 2; the last is well formed and fails with 1
  // because the memory does not exist.
  const Case cases[] = {
      {{}, 2}, {{"name"}, 2}, {{"name", "12x"}, 2}, {{"name", "-5"}, 2}, {{"RT_no_such_memory", "100"}, 1}};
  for (const Case& c : cases) {
    std::vector<std::string> argv = {VORN_TEST_WATCHDOG};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    VornTest::ChildProcess watchdog(argv);
    EXPECT_EQ(watchdog.wait(5s), c.status) << watchdog.output();
  }
}

}  // namespace
