// The child registry and the stop request under concurrent use: threads start, list, wait for
// and forget children while the SIGCHLD handler reaps them on whichever thread it lands.
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "rtcore/child_registry.h"
#include "runtime/signals.h"

namespace {

// Sixty children start from four threads at once, and each has to come back through Wait with the
// code it left with.
TEST(ChildrenConcurrency, EveryChildIsReapedOnceWithItsOwnStatus) {
  VornSignals_Reset();
  VornChildren_Reset();
  VornSetSignalHandlers();
  constexpr int kThreads = 4;
  constexpr int kChildrenPerThread = 15;
  std::atomic<int> mismatches{0};
  std::atomic<int> timeouts{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kChildrenPerThread; ++i) {
        // The codes run from 0 to 59 without a repeat, so a status handed to the wrong pid cannot
        // match: thread 2, child 3 exits with 33.
        const int code = (t * kChildrenPerThread + i) % 200;
        const pid_t pid = fork();
        // _exit skips the exit handlers and stdio buffers copied from the parent.
        if (pid == 0) _exit(code);
        ASSERT_GT(pid, 0);
        // The child may already have exited here, so registration can come after its SIGCHLD.
        ASSERT_EQ(VornChildren_Register(pid, VORN_CHILD_PROCESS), 0);
        int status = -1;
        if (VornChildren_Wait(pid, 10000, &status) != 0) {
          ++timeouts;
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != code) {
          ++mismatches;
        }
        EXPECT_EQ(VornChildren_Forget(pid), 0);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(timeouts.load(), 0);
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(GBLbuf[0].load(), 0);  // none of them was the watchdog
  VornSignals_Reset();
  VornChildren_Reset();
}

TEST(ChildrenConcurrency, TheStopRequestIsSeenByEveryPollingThread) {
  VornSignals_Reset();
  VornSetSignalHandlers();
  std::atomic<int> stopped{0};
  std::vector<std::thread> pollers;
  for (int t = 0; t < 3; ++t) {
    pollers.emplace_back([&] {
      // The count bounds the wait: an unseen request leaves stopped below 3 instead of hanging
      // join.
      for (int i = 0; i < 5000000 && TestStop() == 0; ++i) std::this_thread::yield();
      if (TestStop() == 1) ++stopped;
    });
  }
  // The signal goes to the process, so a poller or the main thread may run the handler.
  kill(getpid(), SIGTERM);
  for (std::thread& poller : pollers) poller.join();
  EXPECT_EQ(stopped.load(), 3);
  VornSignals_Reset();
}

}  // namespace
