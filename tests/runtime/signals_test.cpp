/*
 * Raises real signals and ends real child processes to check what the handlers record: the stop
 * request in GBLbuf[0], the rate threads' flag baseSig and the last ended child in pidChildDied.
 * TestStop is the run's view of the stop request, and the child registry decides which children
 * the SIGCHLD handler may reap. The ChildRegistryTest cases use that registry without any handler,
 * where polling and waiting must find a child's end themselves. Handlers, flags and the registry
 * are process-wide, so the fixture resets them before and after each test.
 */
#include "runtime/signals.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "rtcore/child_registry.h"
#include "rtcore/print.h"
#include "rtcore/status_words.h"
#include "platform/base/vorn_clock.h"
#include "tests/support/test_support.h"

namespace {

// A child that sleeps sleepMs, then exits with code (or waits for a signal when sleepMs < 0).
pid_t spawnChild(int code, int sleepMs) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (sleepMs < 0) {
      // pause returns when a handler has run, and a child forked after VornSetSignalHandlers
      // inherits the handlers, so it has to go back to waiting.
      for (;;) pause();
    }
    if (sleepMs > 0) usleep(static_cast<useconds_t>(sleepMs) * 1000u);
    // _exit skips the exit handlers and stdio buffers copied from the test program, which would
    // otherwise run or be written twice.
    _exit(code);
  }
  return pid;
}

// Waits (bounded) until condition holds.
template <typename Condition>
bool waitFor(Condition condition, int timeoutMs = 5000) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < limit) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One last look after the limit, for a condition that came true during the final sleep.
  return condition();
}

// True once the child has exited (without reaping it).
bool isZombie(pid_t pid) {
  siginfo_t info = {};
  // WNOWAIT leaves the child to be reaped later. With WNOHANG a running child also gives 0, but
  // si_pid stays 0, so the pid is compared as well.
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

class SignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VornSignals_Reset();
    VornChildren_Reset();
    global_print_level = VORN_LEVEL_ALWAYS;
    // The watchdog's end stops a running model but not one in reset, so the tests start from the
    // running state.
    VornExecState = VORN_EXEC_RUNNING;
  }
  void TearDown() override {
    VornSignals_Reset();
    VornChildren_Reset();
    global_print_level = VORN_LEVEL_ALWAYS;
    VornExecState = VORN_EXEC_PAUSED;
  }
};

struct TerminationCase {
  int signal;
  const char* text;
  friend void PrintTo(const TerminationCase& c, std::ostream* os) { *os << "signal " << c.signal; }
};

class TerminationSignalTest : public SignalsTest, public ::testing::WithParamInterface<TerminationCase> {};

TEST_P(TerminationSignalTest, SetsTheStopRequestAndPrintsOneWarningPerSignalAtLevel3) {
  VornSetSignalHandlers();
  global_print_level = VORN_LEVEL_DEBUG_INIT;
  VornTest::LogCapture log;
  ASSERT_EQ(TestStop(), 0);
  // raise returns after the handler has run in this thread, so the two signals cannot merge into
  // one. The flag stays at 1 while the warnings count both.
  raise(GetParam().signal);
  raise(GetParam().signal);
  EXPECT_EQ(GBLbuf[0].load(), 1);
  EXPECT_EQ(TestStop(), 1);
  EXPECT_EQ(log.count(GetParam().text), 2u);
  EXPECT_EQ(log.entries().at(0).kind, VornPlatform::LogKind::Warning);
  EXPECT_EQ(TestStop(), 1);  // stays set, nothing printed again
  EXPECT_EQ(log.count(GetParam().text), 2u);
}

// The texts contain Linux signal numbers, and SIGUSR1 has a wording of its own.
INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalTest,
                         ::testing::Values(TerminationCase{SIGTERM, "Receiving signal 15. Stopping!\n"},
                                           TerminationCase{SIGHUP, "Receiving signal 1. Stopping!\n"},
                                           TerminationCase{SIGINT, "Receiving signal 2. Stopping!\n"},
                                           TerminationCase{SIGUSR1, "Receiving user signal 10. Stopping!\n"}),
                         [](const auto& info) { return "Signal" + std::to_string(info.param.signal); });

TEST_F(SignalsTest, AtTheDefaultLevelTheHandlersPrintNothing) {
  VornSetSignalHandlers();
  VornTest::LogCapture log;
  raise(SIGTERM);
  EXPECT_EQ(TestStop(), 1);
  EXPECT_TRUE(log.entries().empty());
}

TEST_F(SignalsTest, Usr2EndsTheRateThreadsWithoutStoppingTheRun) {
  VornSetSignalHandlers();
  raise(SIGUSR2);
  EXPECT_EQ(baseSig.load(), 1);
  EXPECT_EQ(TestStop(), 0);
}

TEST_F(SignalsTest, TheOsLayerWaitsSeeTheStopRequest) {
  EXPECT_EQ(VornOs_StopRequested(), 0);  // installed with the stop request itself
  // Sets the flag without a signal, to show that the OS layer reads the same stop request as the
  // run.
  GBLbuf[0] = 1;
  EXPECT_EQ(VornOs_StopRequested(), 1);
}

TEST_F(SignalsTest, TheTimerSignalIsBlockedFromTheStart) {
  sigset_t mask;  // before any handler is installed: blocked at static initialisation
  // With a null new set the call changes nothing and just reads the current mask.
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_EQ(sigismember(&mask, SIGALRM), 1);
}

TEST_F(SignalsTest, AForkedChildCanUnblockTheTimerSignalForTheProgramItRuns) {
  VornSetSignalHandlers();
  const pid_t pid = fork();
  if (pid == 0) {
    // A blocked signal stays blocked across exec, so a child has to unblock it before it starts
    // another program.
    VornSignals_UnblockTimerSignal();
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    // The child's assertions would not reach the parent's test result, so the exit code carries
    // the answer: 0 for unblocked, 1 for still blocked.
    _exit(sigismember(&mask, SIGALRM) == 0 ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_EQ(sigismember(&mask, SIGALRM), 1);  // still blocked here
}

TEST_F(SignalsTest, TheTimerSignalIsBlockedHereAndInLaterThreads) {
  VornSetSignalHandlers();
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_EQ(sigismember(&mask, SIGALRM), 1);
  int inThread = -1;
  // A thread takes its mask from its creator, so blocking before any thread starts covers the
  // later ones as well.
  std::thread([&] {
    sigset_t threadMask;
    pthread_sigmask(SIG_BLOCK, nullptr, &threadMask);
    inThread = sigismember(&threadMask, SIGALRM);
  }).join();
  EXPECT_EQ(inThread, 1);
}

TEST_F(SignalsTest, TheWatchdogsEndStopsTheRunWithItsWarning) {
  VornSetSignalHandlers();
  global_print_level = VORN_LEVEL_DEBUG_INIT;
  VornTest::LogCapture log;
  // The 20 ms normally leave time to list the child before it ends. An end before the listing is a
  // case of its own further down.
  const pid_t watchdog = spawnChild(0, 20);
  ASSERT_EQ(VornChildren_Register(watchdog, VORN_CHILD_WATCHDOG), 0);
  ASSERT_TRUE(waitFor([] { return GBLbuf[0].load() == 1; }));
  EXPECT_EQ(pidChildDied.load(), watchdog);
  EXPECT_EQ(TestStop(), 1);
  EXPECT_TRUE(log.contains("WATCHDOG (" + std::to_string(watchdog) + ") is gone. Stopping!"));
  int status = -1;
  // The handler has already dealt with the end, yet the registry still hands out the exit status.
  EXPECT_EQ(VornChildren_Wait(watchdog, 1000, &status), 0);
  EXPECT_TRUE(WIFEXITED(status));
}

TEST_F(SignalsTest, TheWatchdogsEndDuringAResetDoesNotStopTheRun) {
  VornSetSignalHandlers();
  // Set before the child exists, so its end cannot be seen in the running state.
  VornExecState = VORN_EXEC_RESET;
  const pid_t watchdog = spawnChild(0, 0);
  ASSERT_EQ(VornChildren_Register(watchdog, VORN_CHILD_WATCHDOG), 0);
  EXPECT_EQ(VornChildren_Wait(watchdog, 5000, nullptr), 0);
  EXPECT_EQ(GBLbuf[0].load(), 0);
  // The end is still recorded; the reset just keeps it from becoming a stop request.
  EXPECT_EQ(pidChildDied.load(), watchdog);
}

TEST_F(SignalsTest, AnotherListedChildsEndIsReapedAndChangesNothingElse) {
  VornSetSignalHandlers();
  // This watchdog waits for a signal, so the other child's end is the first one the handler sees.
  const pid_t watchdog = spawnChild(0, -1);
  ASSERT_EQ(VornChildren_Register(watchdog, VORN_CHILD_WATCHDOG), 0);
  const pid_t other = spawnChild(3, 0);
  ASSERT_EQ(VornChildren_Register(other, VORN_CHILD_PROCESS), 0);
  int status = -1;
  ASSERT_TRUE(waitFor([&] { return VornChildren_Poll(other, &status) == 1; }));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(GBLbuf[0].load(), 0);
  EXPECT_EQ(pidChildDied.load(), other);

  // The watchdog's end replaces the other child in pidChildDied and stops the run.
  kill(watchdog, SIGKILL);
  ASSERT_TRUE(waitFor([] { return GBLbuf[0].load() == 1; }));
  EXPECT_EQ(pidChildDied.load(), watchdog);
}

TEST_F(SignalsTest, ChildrenThatAreNotListedAreLeftToTheirOwner) {
  VornSetSignalHandlers();
  const pid_t pid = spawnChild(7, 0);
  ASSERT_TRUE(waitFor([&] { return isZombie(pid); }));
  // Runs the handler once more while the child is surely a zombie. A handler that reaped any child
  // would make the waitpid below fail.
  raise(SIGCHLD);  // whatever the handler does, the child stays ours to wait for
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(GBLbuf[0].load(), 0);
}

TEST_F(SignalsTest, AWatchdogThatEndedBeforeItWasListedStillStopsTheRun) {
  VornSetSignalHandlers();
  const pid_t watchdog = spawnChild(0, 0);
  // By now the child ended while it was not yet listed, so its SIGCHLD cannot be relied on to
  // report it. Registering has to look for itself.
  ASSERT_TRUE(waitFor([&] { return isZombie(watchdog); }));
  ASSERT_EQ(VornChildren_Register(watchdog, VORN_CHILD_WATCHDOG), 0);
  // Checked without waiting: the stop request must be set by the time the registration returns.
  EXPECT_EQ(GBLbuf[0].load(), 1);
  EXPECT_EQ(VornChildren_Poll(watchdog, nullptr), 1);
}

TEST_F(SignalsTest, ChildrenThatEndedBeforeTheHandlerWasInstalledAreReapedByTheInstall) {
  const pid_t watchdog = spawnChild(0, -1);
  ASSERT_EQ(VornChildren_Register(watchdog, VORN_CHILD_WATCHDOG), 0);
  kill(watchdog, SIGKILL);
  ASSERT_TRUE(waitFor([&] { return isZombie(watchdog); }));
  // The end came while no handler was installed, and no further signal will announce it, so the
  // installation has to go through the listed children.
  VornSetSignalHandlers();
  EXPECT_EQ(GBLbuf[0].load(), 1);
}

// Blocks poll their process on every step: with the handler installed a poll is a read of the
// registry, checked in a child that the kernel kills at its first system call but exit.
TEST_F(SignalsTest, WithTheHandlerAPollCallsTheKernelForNothingAndSeesTheEndOnceSignalled) {
  VornSetSignalHandlers();
  const pid_t running = spawnChild(0, -1);
  ASSERT_EQ(VornChildren_Register(running, VORN_CHILD_PROCESS), 0);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' own run time calls the kernel.
#else
  const pid_t strict = fork();
  ASSERT_GE(strict, 0);
  if (strict == 0) {
    // Strict mode allows read, write, exit and sigreturn. glibc's _exit uses exit_group, which
    // would get the child killed, hence the direct SYS_exit. Code 2 means the mode could not be
    // set.
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0) syscall(SYS_exit, 2);
    int polls = 0;
    // Each of the 1000 polls must answer 0, for still running; a single other answer leaves the
    // sum short and gives exit code 3.
    for (int i = 0; i < 1000; ++i) polls += VornChildren_Poll(running, nullptr) == 0 ? 1 : 0;
    syscall(SYS_exit, polls == 1000 ? 0 : 3);
  }
  int status = -1;
  ASSERT_EQ(waitpid(strict, &status, 0), strict);
  EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  if (WIFEXITED(status)) {
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
#endif
  kill(running, SIGKILL);
  int end = -1;
  // A child that was just killed is not seen as ended until its SIGCHLD has been handled, so the
  // poll is repeated.
  ASSERT_TRUE(waitFor([&] { return VornChildren_Poll(running, &end) == 1; }));
  EXPECT_TRUE(WIFSIGNALED(end));
  EXPECT_EQ(VornChildren_Forget(running), 0);
}

// The registry on its own, without the SIGCHLD handler.
class ChildRegistryTest : public SignalsTest {};

TEST_F(ChildRegistryTest, RefusesBadArgumentsDuplicatesAndAFullTable) {
  EXPECT_EQ(VornChildren_Register(0, VORN_CHILD_PROCESS), 22);
  EXPECT_EQ(VornChildren_Register(-5, VORN_CHILD_PROCESS), 22);
  // The pid is valid here; the unknown kind 7 is what gets refused.
  EXPECT_EQ(VornChildren_Register(getpid(), 7), 22);
  // Pids that are not our children: the registry only lists them (waitpid finds nothing).
  const pid_t base = getpid();
  for (int i = 0; i < VORN_CHILDREN_MAX; ++i) EXPECT_EQ(VornChildren_Register(base + 1000 + i, VORN_CHILD_PROCESS), 0);
  // The table is full, yet the answer is 17 for a duplicate and not 16 for no room, so duplicates
  // are looked for first.
  EXPECT_EQ(VornChildren_Register(base + 1000, VORN_CHILD_PROCESS), 17);
  EXPECT_EQ(VornChildren_Register(base + 5000, VORN_CHILD_PROCESS), 16);
  EXPECT_EQ(VornChildren_Forget(base + 1000), 0);
  EXPECT_EQ(VornChildren_Forget(base + 1000), 22);
  // One forgotten entry frees one place, which the pid refused above can now take.
  EXPECT_EQ(VornChildren_Register(base + 5000, VORN_CHILD_PROCESS), 0);
}

TEST_F(ChildRegistryTest, WaitTimesOutOnARunningChildAndReportsHowItEnded) {
  const pid_t pid = spawnChild(0, -1);
  ASSERT_EQ(VornChildren_Register(pid, VORN_CHILD_PROCESS), 0);
  // 4 reports that the time ran out. The child stays listed, and the poll after it still answers
  // 0.
  EXPECT_EQ(VornChildren_Wait(pid, 20, nullptr), 4);
  EXPECT_EQ(VornChildren_Poll(pid, nullptr), 0);
  // SIGTERM ends the child because no handlers are installed in this test. A child with inherited
  // handlers would carry on in its pause loop, and the tests that install them use SIGKILL.
  kill(pid, SIGTERM);
  int status = 0;
  EXPECT_EQ(VornChildren_Wait(pid, 5000, &status), 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  // A pid that is not listed is refused with 22, while a poll after Forget answers -1.
  EXPECT_EQ(VornChildren_Wait(pid + 100000, 10, nullptr), 22);
  EXPECT_EQ(VornChildren_Forget(pid), 0);
  EXPECT_EQ(VornChildren_Poll(pid, nullptr), -1);
}

TEST_F(ChildRegistryTest, TheWatchdogIsKnownUntilForgotten) {
  EXPECT_EQ(VornChildren_Watchdog(), 0);
  const pid_t pid = spawnChild(0, 0);
  ASSERT_EQ(VornChildren_Register(pid, VORN_CHILD_WATCHDOG), 0);
  EXPECT_EQ(VornChildren_Watchdog(), pid);
  EXPECT_EQ(VornChildren_Wait(pid, 5000, nullptr), 0);
  // Ending and being waited for do not remove the entry; the pid stays known until Forget, after
  // which 0 again means no watchdog.
  EXPECT_EQ(VornChildren_Watchdog(), pid);
  EXPECT_EQ(VornChildren_Forget(pid), 0);
  EXPECT_EQ(VornChildren_Watchdog(), 0);
}

}  // namespace
