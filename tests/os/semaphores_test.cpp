/*
 * Checks the semaphore calls by their results: for VornWait, 0 means taken, 1 timed out, 2 stopped
 * and 3 no semaphore. Tests of poll steps run under a FakeClock and compare the sleeps it
 * recorded, while tests that need a post or a stop from another thread or process use real time
 * and delay that event by 20 or 30 ms so that the wait normally starts first. The process-shared
 * tests place the semaphore in shared memory before they fork. The last test drives a wait notice
 * through a minute of fake time.
 */
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "os/vorn_comm_util.h"
#include "os/vorn_semaphores.h"
#include "os/vorn_wait_notice.h"
#include "tests/os/fake_clock.h"
#include "tests/support/test_support.h"

namespace {

TEST(Semaphores, NullSemaphoreGivesThreeSilently) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(VornWait(nullptr, 10), 3);
  EXPECT_EQ(VornWaitRT(nullptr, 10), 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Semaphores, InitRefusesValuesBeyondTheMaximum) {
  VornSem semaphore;
  // One above the maximum is the smallest value that must be refused. The same object is
  // initialised again below, so a refused call has to leave it usable.
  EXPECT_EQ(VnSemInit(&semaphore, nullptr, VORN_SEM_VALUE_MAX + 1u), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(VnSemInit(&semaphore, "named", 2), 0);
  EXPECT_EQ(VornSemGetValue(&semaphore), 2);
}

// Holds the whole sequence of sleeps expected for one timeout; order and count both matter in the
// comparison.
struct PollCase {
  int timeoutMs;
  std::vector<uint64_t> sleepsMs;
};

TEST(Semaphores, VornWaitPollsInTheDocumentedSteps) {
  // The step grows with the timeout and the sleeps add up to it exactly: 12 ms gives 5 + 5 + 2,
  // the last step cut to what remains, and 10000 ms gives 20 steps of 500. Zero means one try and
  // no sleep.
  const PollCase cases[] = {
      {0, {}},
      {12, {5, 5, 2}},
      {1000, std::vector<uint64_t>(10, 100)},
      {10000, std::vector<uint64_t>(20, 500)},
  };
  for (const auto& c : cases) {
    FakeClock clock;
    VornSem semaphore;
    VnSemInit(&semaphore, nullptr, 0);
    EXPECT_EQ(VornWait(&semaphore, c.timeoutMs), 1) << c.timeoutMs;
    EXPECT_EQ(clock.sleepsMs(), c.sleepsMs) << c.timeoutMs;
  }
}

TEST(Semaphores, VnLocalTimeWaitUsesFiveMillisecondSteps) {
  FakeClock clock;
  VornSem semaphore;
  VnSemInit(&semaphore, nullptr, 0);
  EXPECT_EQ(VnLocalTimeWait(&semaphore, 0), 1);
  EXPECT_TRUE(clock.sleeps().empty());
  EXPECT_EQ(VnLocalTimeWait(&semaphore, 12), 1);
  EXPECT_EQ(clock.sleepsMs(), (std::vector<uint64_t>{5, 5, 2}));
}

TEST(Semaphores, VornWaitRTTriesTwiceForZero) {
  FakeClock clock;
  VornSem semaphore;
  VnSemInit(&semaphore, nullptr, 0);
  EXPECT_EQ(VornWaitRT(&semaphore, 0), 1);
  // These values are nanoseconds, unlike those of sleepsMs(): one pause of 10 µs between the two
  // tries.
  EXPECT_EQ(clock.sleeps(), (std::vector<uint64_t>{10000}));
}

TEST(Semaphores, FreeSemaphoreIsTakenAtOnce) {
  VornSem semaphore;
  VnSemInit(&semaphore, nullptr, 1);
  // Each successful wait brings the value from 1 back to 0, so a post has to come before the next
  // one. Without the last post, the wait with -1 would have no timeout to end it.
  EXPECT_EQ(VnLocalTimeWait(&semaphore, 0), 0);
  EXPECT_EQ(VornSemGetValue(&semaphore), 0);
  VornSemPost(&semaphore);
  EXPECT_EQ(VornWait(&semaphore, 0), 0);
  VornSemPost(&semaphore);
  EXPECT_EQ(VornWaitRT(&semaphore, 0), 0);
  VornSemPost(&semaphore);
  EXPECT_EQ(VornWait(&semaphore, -1), 0);
}

TEST(Semaphores, PostDuringTimedWaitIsTakenAtTheNextPoll) {
  VornSem semaphore;
  VnSemInit(&semaphore, nullptr, 0);
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    VornSemPost(&semaphore);
  });
  EXPECT_EQ(VornWait(&semaphore, 5000), 0);
  // The thread holds a reference to the semaphore, so it must end before the semaphore leaves
  // scope.
  poster.join();
}

TEST(Semaphores, BlockingWaitWakesOnPost) {
  VornSem semaphore;
  VnSemInit(&semaphore, nullptr, 0);
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    VornSemPost(&semaphore);
  });
  EXPECT_EQ(VornSemWaitBlocking(&semaphore), 0);
  poster.join();
  // The blocking wait used up the single post, so this one must run out. It reports that as -1
  // with errno, not as the 1 that VornWait returns.
  EXPECT_EQ(VornSemTimedWait(&semaphore, 10'000'000), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
}

// Atomic because the stopper thread sets it while the waiting thread reads it through testStop.
std::atomic<int> gStop{0};
int testStop() { return gStop.load(); }

TEST(Semaphores, BlockingWaitEndsWhenTheProcessStops) {
  VornSem semaphore;
  VnSemInit(&semaphore, nullptr, 0);
  // The flag is still 1 after a run, so a repeated run in the same process would stop at once
  // without this.
  gStop = 0;
  VornOs_SetStopTest(testStop);
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gStop = 1;
  });
  testing::internal::CaptureStdout();
  EXPECT_EQ(VornWait(&semaphore, -1), 2);
  std::string printed = testing::internal::GetCapturedStdout();
  stopper.join();
  // The stop test is process-wide and gStop is still 1, so later waits would end early if it
  // stayed installed.
  VornOs_SetStopTest(nullptr);
  EXPECT_NE(printed.find(": VornWait: Wait Failed."), std::string::npos) << printed;
  // Position 0 means that the output starts with the name of the source file that printed it.
  EXPECT_EQ(printed.find("vorn_semaphores.cpp"), 0u) << printed;
}

TEST(Semaphores, ProcessSharedSemaphorePostedByAChild) {
  std::string name = VornTest::uniqueName("vorn_sem_test_");
  int fd = -1;
  auto* semaphore = static_cast<VornSem*>(VornShMemInit(name.c_str(), sizeof(VornSem), &fd, 1));
  ASSERT_NE(semaphore, MAP_FAILED);
  // Initialised before the fork, because the child posts without initialising.
  ASSERT_EQ(VnSemInit(semaphore, "test", 0), 0);
  pid_t child = fork();
  if (child == 0) {
    // The child maps the memory again by name instead of using the inherited mapping, so the post
    // crosses two separate mappings.
    auto* mapped = static_cast<VornSem*>(VornShMemInit(name.c_str(), sizeof(VornSem), nullptr, 0));
    if (mapped == MAP_FAILED) _exit(2);
    usleep(20000);
    // _exit keeps the child from running the exit handlers and flushing the output buffers it
    // inherited from the test runner.
    _exit(VornSemPost(mapped) == 0 ? 0 : 1);
  }
  EXPECT_EQ(VornWait(semaphore, 5000), 0);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(fd);
  EXPECT_EQ(VornCloseMemory(name.c_str(), semaphore, sizeof(VornSem)), 0);
}

TEST(Semaphores, ProcessSharedBlockingWaitAcrossProcesses) {
  std::string name = VornTest::uniqueName("vorn_sem_test_");
  auto* semaphore = static_cast<VornSem*>(VornShMemInit(name.c_str(), sizeof(VornSem), nullptr, 1));
  ASSERT_NE(semaphore, MAP_FAILED);
  VnSemInit(semaphore, "test", 0);
  pid_t child = fork();
  if (child == 0) {
    // Here the child posts through the mapping it inherited, which fork keeps at the same address.
    usleep(20000);
    _exit(VornSemPost(semaphore) == 0 ? 0 : 1);
  }
  EXPECT_EQ(VornSemTimedWait(semaphore, 5'000'000'000), 0);
  int status = 0;
  waitpid(child, &status, 0);
  VornCloseMemory(name.c_str(), semaphore, sizeof(VornSem));
}

}  // namespace

namespace {

// A wait that never ends says so after 2 s, then ever less often, never more than every 10 s.
TEST(WaitNotice, PacesTheLinesOfALongWait) {
  FakeClock clock;
  VornWaitNotice notice;
  std::vector<int> dueAt;
  for (int tenths = 0; tenths <= 600; ++tenths) {
    int waitedS = -1;
    if (VornWaitNotice_Due(&notice, &waitedS)) dueAt.push_back(waitedS);
    clock.advance(100000000u);
  }
  // The gaps are 4, 8 and then 10 s: 2, 6, 14, 24 and so on to 54. The next line would fall at 64
  // s, after the loop's last call at 60 s.
  EXPECT_EQ(dueAt, (std::vector<int>{2, 6, 14, 24, 34, 44, 54}));
}

}  // namespace
