// The high-performance mode of a thread: pinned, real-time scheduling where the system allows
// it, everything given back on leaving; a refusal of the policy warns once for the process.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "platform/base/Thread.h"
#include "tests/support/test_support.h"

namespace {

cpu_set_t affinity() {
  cpu_set_t set;
  CPU_ZERO(&set);
  (void)pthread_getaffinity_np(pthread_self(), sizeof set, &set);
  return set;
}

int firstAllowedCpu() {
  const cpu_set_t set = affinity();
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) return cpu;
  }
  return -1;
}

int policyOf() {
  int policy = -1;
  sched_param parameters{};
  (void)pthread_getschedparam(pthread_self(), &policy, &parameters);
  return policy;
}

TEST(HighPerformanceMode, EnteringPinsAndLeavingGivesEverythingBack) {
  std::thread([] {
    const int cpu = firstAllowedCpu();
    ASSERT_GE(cpu, 0);
    const cpu_set_t before = affinity();
    const int policyBefore = policyOf();
    Thread::leaveHighPerformanceMode();  // not in it: nothing
    EXPECT_FALSE(Thread::isInHighPerformanceMode());
    ASSERT_EQ(Thread::enterHighPerformanceMode(cpu), STATUS_SUCCESS);
    EXPECT_TRUE(Thread::isInHighPerformanceMode());
    const cpu_set_t pinned = affinity();
    EXPECT_EQ(CPU_COUNT(&pinned), 1);
    EXPECT_TRUE(CPU_ISSET(cpu, &pinned));
    // Entered twice, left once: the state of before the first enter comes back.
    ASSERT_EQ(Thread::enterHighPerformanceMode(cpu), STATUS_SUCCESS);
    Thread::leaveHighPerformanceMode();
    EXPECT_FALSE(Thread::isInHighPerformanceMode());
    const cpu_set_t after = affinity();
    EXPECT_TRUE(CPU_EQUAL(&after, &before));
    EXPECT_EQ(policyOf(), policyBefore);
  }).join();
}

TEST(HighPerformanceMode, AProcessorThatCannotBeHadLeavesTheThreadAsItWas) {
  std::thread([] {
    const cpu_set_t before = affinity();
    EXPECT_EQ(Thread::enterHighPerformanceMode(-1), STATUS_FAILURE);
    EXPECT_EQ(Thread::enterHighPerformanceMode(CPU_SETSIZE), STATUS_FAILURE);
    EXPECT_FALSE(Thread::isInHighPerformanceMode());
    const cpu_set_t after = affinity();
    EXPECT_TRUE(CPU_EQUAL(&after, &before));
  }).join();
}

// In a child without the right to real-time scheduling: each thread is still pinned, and the
// refusal is said once whatever the number of threads that enter.
int enterWithoutTheRight() {
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 10;
  const rlimit none{0, 0};
  if (setrlimit(RLIMIT_RTPRIO, &none) != 0) return 11;
  const int cpu = firstAllowedCpu();
  VornTest::LogCapture log;
  for (int round = 0; round < 3; ++round) {
    bool pinned = false;
    int policy = -1;
    std::thread([&] {
      const bool entered = Thread::enterHighPerformanceMode(cpu) == STATUS_SUCCESS;
      const cpu_set_t set = affinity();
      pinned = entered && CPU_COUNT(&set) == 1;
      policy = policyOf();
      Thread::leaveHighPerformanceMode();
    }).join();
    if (!pinned) return 12;
    if (policy == SCHED_FIFO) return 13;
  }
  if (log.count("real-time scheduling is refused") != 1) return 14;
  for (const VornTest::LogCapture::Entry& entry : log.entries()) {
    if (entry.kind != VornPlatform::LogKind::Warning) return 15;
  }
  return 0;
}

TEST(HighPerformanceModeDeathTest, ARefusedPolicyWarnsOnceAndTheThreadRunsPinned) {
  EXPECT_EXIT(std::_Exit(enterWithoutTheRight()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
