/*
 * Tests the CPU masks, page touching and locking, I/O privilege and the barrier between processes,
 * partly against the real kernel and partly against a SimulatedCpuset that records what is asked
 * of it. A mask has 32 bits, with CPU n in bit n % 32, and the helpers derive usable bits from the
 * calling thread's affinity. Tests that bind the thread run in fixtures that restore it. Barrier
 * tests mostly fork participants that write their times into a shared mapping, which the parent
 * compares after reaping them. Each barrier test adds the process id to a base of its own, so
 * tests of one run never share a barrier name.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/vorn_clock.h"
#include "os/vorn_cpus.h"
#include "tests/os/fake_clock.h"
#include "tests/support/simulated_cpuset.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

// Folds the calling thread's affinity into 32 bits: CPU 40 sets bit 40 % 32 = 8, the same bit as
// CPU 8. Pid 0 means the calling thread, so the result shrinks once that thread is bound; read it
// before binding when the starting set is needed.
uint32_t foldedAffinity() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  uint32_t mask = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) mask |= 1u << (cpu % 32);
  }
  return mask;
}

// The CPUs this process may use, lowest first.
std::vector<int> allowedCpus() {
  std::vector<int> cpus;
  // The entries are folded bit numbers from 0 to 31, so `1u << cpu` is always defined for them.
  const uint32_t mask = foldedAffinity();
  for (int cpu = 0; cpu < 32; ++cpu) {
    if ((mask & (1u << cpu)) != 0) cpus.push_back(cpu);
  }
  return cpus;
}

// A CPU bit this process may not use (0 when it may use all 32).
uint32_t outsideCpu() {
  // The affinity is read anew on each pass, so call this before binding the thread: afterwards it
  // would return a bit the process may in fact use.
  for (int cpu = 31; cpu >= 0; --cpu) {
    if ((foldedAffinity() & (1u << cpu)) == 0) return 1u << cpu;
  }
  return 0;
}

// The suites whose tests bind the test's thread to CPUs: each gives the thread its affinity back,
// so the next test starts with the process's.
class KeepsAffinity : public ::testing::Test {
 protected:
  // Pid 0 is the calling thread, and the fixture and test body run on the same one. A failed read
  // here skips the body, so no test binds the thread without a saved affinity.
  void SetUp() override { ASSERT_EQ(sched_getaffinity(0, sizeof mAffinity, &mAffinity), 0); }
  void TearDown() override { EXPECT_EQ(sched_setaffinity(0, sizeof mAffinity, &mAffinity), 0); }

 private:
  cpu_set_t mAffinity;
};
// Empty subclasses give each suite its own name while sharing the save and restore.
class PhysicalCpus : public KeepsAffinity {};
class Affinity : public KeepsAffinity {};
class CpuBarrier : public KeepsAffinity {};

// Stop callbacks for the barrier: a nonzero answer ends a wait, zero lets it go on until everyone
// arrives or time runs out.
int stopAlways() { return 1; }
int stopNever() { return 0; }

TEST(CpuList, ParsesRangesAndStopsAtTheFirstBadItem) {
  // "0-3,6" gives 0x0F | 0x40 = 0x4F. A bad item ends the parse but keeps what came before:
  // "1,32,2" yields just bit 1, because 32 is out of range and the 2 is never reached. A range
  // that is partly out of bounds is dropped whole, so "30-33" gives 0 and not bits 30 and 31.
  const struct {
    const char* text;
    uint32_t mask;
  } cases[] = {
      {"0-3,6", 0x4F},        {"0-3,6\n", 0x4F},     {"5", 0x20},           {"0-31", 0xFFFFFFFFu},
      {"2-1", 0x0},           {"0,2-1,5", 0x1},      {"1,32,2", 0x2},       {"30-33", 0x0},
      {"3\n7", 0x8},          {"1,,2", 0x2},         {"x1", 0x0},           {"1-", 0x0},
      {"4, 5", 0x10},         {"", 0x0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VnParseCpuList(c.text, static_cast<int>(std::string(c.text).size())), c.mask) << '"' << c.text << '"';
  }
  // Only the first 64 bytes of the file are read: a list is cut there like at its end.
  EXPECT_EQ(VnParseCpuList("1,2", 1), 0x2u);
}

TEST_F(PhysicalCpus, ComeFromTheShieldsCpusetAndAreKeptOnceKnown) {
  VornTest::SimulatedCpuset cpuset("0-3,6");
  uint32_t mask = 0;
  EXPECT_EQ(VnGetPhysCpuMask(&mask), 0x4Fu);
  EXPECT_EQ(mask, 0x4Fu);
  // 0x4F has five bits set, the top one being bit 6.
  EXPECT_EQ(VnGetNumCpus(), 5);
  EXPECT_EQ(VnHighestCpuNum(), 6);
  // Kept: a later change of the file is not seen.
  std::ofstream(cpuset.root() + "/cpuset.cpus") << "1\n";
  EXPECT_EQ(VnGetPhysCpuMask(nullptr), 0x4Fu);
}

TEST_F(PhysicalCpus, WithoutTheCpusetTheStartAffinityIsUsedAndNotKept) {
  // Taken before the bind below, since foldedAffinity() would afterwards show one CPU only.
  const uint32_t start = foldedAffinity();
  VornTest::SimulatedCpuset cpuset(nullptr);
  EXPECT_EQ(VnGetPhysCpuMask(nullptr), start);
  // Binding this thread to one CPU (as start-up does with the main thread) changes nothing.
  ASSERT_EQ(VnAssignCpuMask(1u << allowedCpus().front()), 0);
  EXPECT_EQ(VnGetPhysCpuMask(nullptr), start);
  EXPECT_EQ(VnGetNumCpus(), __builtin_popcount(start));
  // Not kept: a cpuset that appears later is read.
  std::ofstream(cpuset.root() + "/cpuset.cpus") << "2-3\n";
  // CPUs 2 and 3 are 0x4 | 0x8 = 0xC.
  EXPECT_EQ(VnGetPhysCpuMask(nullptr), 0xCu);
  // A list that gives no CPU is as good as none.
  cpuset.setCpus("x");
  EXPECT_EQ(VnGetPhysCpuMask(nullptr), start);
}

TEST_F(PhysicalCpus, AMachineWithCpusFromThirtyTwoUpIsWarnedOnceThatTheMasksFoldThem) {
  // The warning is given once, so the reset comes first to keep earlier calls from having used it
  // up.
  VnCpus_Reset();
  EXPECT_GE(VnHighestSystemCpuNum(), 0);
  {
    VornTest::LogCapture log;
    // CPU 31 still has a bit of its own, so there is nothing to warn about.
    VnWarnFoldedCpus(31);
    EXPECT_TRUE(log.entries().empty());
  }
  VornTest::LogCapture log;
  VnWarnFoldedCpus(40);
  VnWarnFoldedCpus(40);
  // A higher number after the first warning adds no second one. The text checked below keeps the
  // 40, whose fold is 40 - 32 = 8.
  VnWarnFoldedCpus(63);
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(log.entries()[0].kind, VornPlatform::LogKind::Warning);
  EXPECT_TRUE(log.contains("CPU 40 is the highest of this machine")) << log.entries()[0].text;
  EXPECT_TRUE(log.contains("CPUs 32 to 40 are not told apart from CPUs 0 to 8")) << log.entries()[0].text;
  VnCpus_Reset();
}

TEST_F(Affinity, BindsTheCallingThreadAndReadsItBack) {
  const std::vector<int> cpus = allowedCpus();
  const uint32_t one = 1u << cpus.back();
  ASSERT_EQ(VnAssignCpuMask(one), 0);
  uint32_t mask = 0;
  EXPECT_EQ(VnGetAssignedCpuMask(&mask), 0);
  EXPECT_EQ(mask, one);
  // Another thread keeps its own affinity.
  std::thread([one] {
    uint32_t own = 0;
    EXPECT_EQ(VnGetAssignedCpuMask(&own), 0);
    EXPECT_EQ(own, one);  // inherited from its creator
    EXPECT_EQ(VnAssignCpuMask(foldedAffinity()), 0);
  }).join();
  // Read again after the join, to show that the other thread's calls left this thread's binding
  // alone.
  EXPECT_EQ(VnGetAssignedCpuMask(&mask), 0);
  EXPECT_EQ(mask, one);
}

TEST_F(Affinity, RefusedOrEmptyMasksGiveTwentyTwo) {
  // 22 is EINVAL on Linux, returned as the result itself.
  EXPECT_EQ(VnAssignCpuMask(0), 22);
  // When all 32 bits are usable there is no mask the kernel would refuse, so this half is left
  // out.
  if (outsideCpu() != 0) {
    EXPECT_EQ(VnAssignCpuMask(outsideCpu()), 22);
  }
}

TEST(PageAll, TouchesItsBlocksAndRefusesMoreBlocksThanAQuarterOfTheStack) {
  // A stack of 0 means the default 64 KiB. The heap counts in whole 64 KiB blocks, so 65535 bytes
  // add none. In the last row one stack block and two heap blocks make three, above 8 / 4 = 2, and
  // the call must fail before it allocates anything.
  const struct {
    int stack;
    int heap;
    int result;
    uint64_t blocks;
  } cases[] = {
      {0, 0, 0, 1},            // 64 KiB of stack, one block
      {0, 3 * 65536, 0, 4},
      {0, 65535, 0, 1},
      {8, 65536, 0, 2},        // two blocks, a quarter of 8 bytes is 2
      {8, 2 * 65536, 22, 0},   // three blocks are too many
  };
  for (const auto& c : cases) {
    const uint64_t before = VornTest::allocationCount();
    EXPECT_EQ(page_all(c.stack, c.heap), c.result) << c.stack << " " << c.heap;
    // The counter is compared only where it sees malloc calls; the result is checked either way.
    if (VornTest::countsMalloc()) {
      EXPECT_EQ(VornTest::allocationCount() - before, c.blocks) << c.stack << " " << c.heap;
    }
  }
}

TEST(PageAll, LockAllLocksCurrentAndFuturePagesFirst) {
  VornTest::SimulatedCpuset cpuset("0");
  EXPECT_EQ(lock_all(0, 0), 0);
  // Both flags must come in one call, not in two.
  EXPECT_EQ(cpuset.memoryLocks(), (std::vector<int>{MCL_CURRENT | MCL_FUTURE}));
  cpuset.refuseMemoryLock(EPERM);
  EXPECT_EQ(lock_all(0, 0), EPERM);
  // A refused attempt is recorded too.
  EXPECT_EQ(cpuset.memoryLocks().size(), 2u);
}

TEST(IoPrivilege, IsRaisedThroughTheMachineAndPortsAreWrittenThere) {
  VornTest::SimulatedCpuset cpuset("0");
  EXPECT_EQ(VnInitIOAccess(), 0);
  cpuset.refuseIoPrivilege(EPERM);
  // Failure here is -1 with the reason in errno, unlike lock_all, which returns the error number.
  EXPECT_EQ(VnInitIOAccess(), -1);
  EXPECT_EQ(errno, EPERM);
  // Both attempts ask for level 3, the highest x86 I/O privilege level, the refused one included.
  EXPECT_EQ(cpuset.ioPrivilegeLevels(), (std::vector<int>{3, 3}));
  EXPECT_EQ(VnInitPortAccess(), 0);
  VnWritePort(0x378, 4);
  EXPECT_EQ(cpuset.portWrites(), (std::vector<std::pair<uint16_t, uint8_t>>{{0x378, 4}}));
  EXPECT_EQ(VnUhpOnOff(1), 0);
}

// --- the barrier ---------------------------------------------------------------------------------

std::string barrierName(unsigned long instance) {
  char name[64];
  VnCpuBarrierName(instance, name, sizeof name);
  return name;
}

// The steady clock counts from the same origin in every process of a Linux machine, so times taken
// in different children can be compared.
uint64_t monotonicMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// One participant's report. It lies in a MAP_SHARED mapping, so the child's writes reach the
// parent, which reads them after the child has exited.
struct Arrival {
  uint64_t startMs;
  uint64_t doneMs;
  int result;
};

// A participant in its own process: waits delayMs, calls the barrier, reports into the shared
// slot and exits with the barrier's result.
pid_t participant(Arrival* slot, unsigned long instance, int count, int boss, int delayMs, uint32_t mask) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  // Taken just before the call, so it is never later than the real arrival.
  slot->startMs = monotonicMs();
  slot->result = VnLockMaskedCpus(count, mask, instance, stopNever, boss, 0, 0, 0, 0);
  slot->doneMs = monotonicMs();
  // _exit skips the exit handlers and stdio flush that the child inherited from the test process.
  // The status carries 8 bits, enough for the results 0, 4 and 22.
  _exit(slot->result);
}

// Polls for about ten seconds (1000 times 10 ms). Returns the exit code, 128 for a child ended by
// a signal, or -1 after killing and reaping one that never finished.
int waitExit(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

TEST_F(CpuBarrier, ThreeProcessesLeaveTogetherOnceTheLastArrivesAndTheNameIsGone) {
  const unsigned long instance = 40000 + static_cast<unsigned long>(getpid() % 10000);
  auto* slots = static_cast<Arrival*>(
      mmap(nullptr, 3 * sizeof(Arrival), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(slots, MAP_FAILED);
  const std::vector<int> cpus = allowedCpus();
  // The boss comes second, the last one 300 ms after the first.
  const pid_t early = participant(&slots[0], instance, 3, 0, 0, 1u << cpus[0]);
  // The modulo reuses CPUs when fewer than three are allowed.
  const pid_t boss = participant(&slots[1], instance, 3, 1, 100, 1u << cpus[1 % cpus.size()]);
  const pid_t late = participant(&slots[2], instance, 3, 0, 300, 1u << cpus[2 % cpus.size()]);
  EXPECT_EQ(waitExit(early), 0);
  EXPECT_EQ(waitExit(boss), 0);
  EXPECT_EQ(waitExit(late), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(slots[i].result, 0) << i;
    // The last participant starts 300 ms after the first, so anyone who left early would show a
    // smaller time.
    EXPECT_GE(slots[i].doneMs, slots[2].startMs) << "participant " << i << " left before the last arrived";
  }
  EXPECT_TRUE(VornTest::shmNamesContaining(barrierName(instance)).empty());
  munmap(slots, 3 * sizeof(Arrival));
}

TEST_F(CpuBarrier, TheBossReplacesABarrierLeftByADeadRun) {
  const unsigned long instance = 50000 + static_cast<unsigned long>(getpid() % 10000);
  // A dead run's barrier: its boss arrived and was killed while it waited.
  const pid_t dead = fork();
  if (dead == 0) _exit(VnLockMaskedCpus(2, 0, instance, stopNever, 1, 0, 0, 0, 0));
  // The kill must come after the barrier's name exists, or nothing would be left behind to
  // replace; this waits up to a second for it.
  for (int i = 0; i < 500 && VornTest::shmNamesContaining(barrierName(instance)).empty(); ++i) {
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_FALSE(VornTest::shmNamesContaining(barrierName(instance)).empty());
  kill(dead, SIGKILL);
  ASSERT_EQ(waitExit(dead), 128);
  auto* slots = static_cast<Arrival*>(
      mmap(nullptr, 2 * sizeof(Arrival), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  const pid_t boss = participant(&slots[0], instance, 2, 1, 0, 0);
  const pid_t other = participant(&slots[1], instance, 2, 0, 150, 0);
  EXPECT_EQ(waitExit(boss), 0);
  EXPECT_EQ(waitExit(other), 0);
  // Had the old arrival counted, the new boss would have seen two and left about 150 ms before the
  // other one started.
  EXPECT_GE(slots[0].doneMs, slots[1].startMs) << "the boss counted the dead run's arrival";
  munmap(slots, 2 * sizeof(Arrival));
}

TEST_F(CpuBarrier, AStopEndsEveryWaitWithFour) {
  const unsigned long instance = 60000 + static_cast<unsigned long>(getpid() % 10000);
  // A participant without its boss, and a boss whose others never come.
  EXPECT_EQ(VnLockMaskedCpus(2, 0, instance, stopAlways, 0, 0, 0, 0, 0), 4);
  EXPECT_EQ(VnLockMaskedCpus(2, 0, instance, stopAlways, 1, 0, 0, 0, 0), 4);
  // A boss that is stopped removes its name as well.
  EXPECT_TRUE(VornTest::shmNamesContaining(barrierName(instance)).empty());
}

TEST_F(CpuBarrier, WaitsEndAfterThirtySecondsOrFiveMinutesWithTheDebugSwitch) {
  const unsigned long instance = 61000 + static_cast<unsigned long>(getpid() % 10000);
  const struct {
    const char* debug;
    uint64_t limitS;
  } cases[] = {{nullptr, 30}, {"on", 300}};
  for (const auto& c : cases) {
    if (c.debug != nullptr) setenv("VORN_DEBUG", c.debug, 1);
    for (int boss : {0, 1}) {
      // Sleeps on this clock return at once and only advance its time, so five minutes pass
      // without real waiting. Each case gets a fresh one.
      FakeClock clock;
      VornTest::LogCapture log;
      const uint64_t start = clock.nowNs();
      EXPECT_EQ(VnLockMaskedCpus(2, 0, instance, stopNever, boss, 0, 0, 0, 0), 4);
      const uint64_t waited = clock.nowNs() - start;
      EXPECT_GE(waited, c.limitS * 1000000000ull) << boss;
      // The limit may be overrun by less than 5 ms, a few polls of 1 ms.
      EXPECT_LT(waited, c.limitS * 1000000000ull + 5000000ull) << boss;
      EXPECT_EQ(clock.sleeps().front(), 1000000u) << "polled every millisecond";
      EXPECT_EQ(log.entries().size(), 1u);
      EXPECT_TRUE(log.contains(barrierName(instance))) << (log.texts().empty() ? "" : log.texts()[0]);
    }
    // Unset again so that later tests get the thirty-second limit.
    unsetenv("VORN_DEBUG");
  }
}

TEST_F(CpuBarrier, TheShieldsOfTheMaskedCpuGoUpAndComeDownThroughTheCpuset) {
  VornTest::SimulatedCpuset cpuset("0-31");
  const int cpu = allowedCpus().back();
  cpuset.makeCpuFolders(cpu);
  const uint32_t mask = 1u << cpu;
  const unsigned long instance = 62000 + static_cast<unsigned long>(getpid() % 10000);

  // With a count of 1 the boss alone completes the barrier, so the call goes straight through to
  // the shields.
  ASSERT_EQ(VnLockMaskedCpus(1, mask, instance, stopNever, 1, mask, mask, mask, mask), 0);
  uint32_t bound = 0;
  EXPECT_EQ(VnGetAssignedCpuMask(&bound), 0);
  EXPECT_EQ(bound, mask);
  EXPECT_EQ(cpuset.timerCancel(cpu), "1");
  // Raised to 3 for the work, then lowered to 0 again.
  EXPECT_EQ(cpuset.ioPrivilegeLevels(), (std::vector<int>{3, 0}));

  EXPECT_EQ(VnUnlockMaskedCpus(mask, mask, mask, mask), 0);
  EXPECT_EQ(cpuset.timerCancel(cpu), "0");
  EXPECT_EQ(cpuset.ioPrivilegeLevels(), (std::vector<int>{3, 0, 3, 0}));

  // While the timing pulses keep the privilege, it is never lowered.
  VnKeepIOPrivilege(1);
  EXPECT_EQ(VnUnlockMaskedCpus(0, 0, mask, 0), 0);
  // The new entry is a 3 with no 0 behind it.
  EXPECT_EQ(cpuset.ioPrivilegeLevels(), (std::vector<int>{3, 0, 3, 0, 3}));
  // Masks that miss the thread's CPU touch nothing.
  EXPECT_EQ(VnUnlockMaskedCpus(0, 0, ~mask, ~mask), 0);
  EXPECT_EQ(cpuset.ioPrivilegeLevels().size(), 5u);
  EXPECT_EQ(cpuset.timerCancel(cpu), "0");
}

TEST_F(CpuBarrier, ACpuIsPreparedOncePerProcess) {
  VornTest::SimulatedCpuset cpuset("0-31");
  const std::vector<int> cpus = allowedCpus();
  const uint32_t first = 1u << cpus.front();
  const unsigned long instance = 63000 + static_cast<unsigned long>(getpid() % 10000);
  // A count of 1 is complete at once, leaving the preparation of the CPU as the point of this
  // call.
  ASSERT_EQ(VnLockMaskedCpus(1, first, instance, stopNever, 1, 0, 0, 0, 0), 0);
  // Another thread meeting on the same CPU is not bound again.
  std::thread([&] {
    ASSERT_EQ(VnAssignCpuMask(foldedAffinity()), 0);
    EXPECT_EQ(VnLockMaskedCpus(1, first, instance, stopNever, 1, 0, 0, 0, 0), 0);
    uint32_t own = 0;
    EXPECT_EQ(VnGetAssignedCpuMask(&own), 0);
    EXPECT_EQ(own, foldedAffinity());
  }).join();
}

TEST_F(CpuBarrier, AParticipantThatCannotBindStillArrives) {
  const uint32_t outside = outsideCpu();
  if (outside == 0) GTEST_SKIP() << "every CPU is usable here";
  const unsigned long instance = 64000 + static_cast<unsigned long>(getpid() % 10000);
  auto* slots = static_cast<Arrival*>(
      mmap(nullptr, 2 * sizeof(Arrival), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  const pid_t boss = participant(&slots[0], instance, 2, 1, 0, 0);
  // Binding to this CPU is refused with 22, yet the arrival must still count, or the boss would
  // wait for a second one until its time ran out.
  const pid_t unbound = participant(&slots[1], instance, 2, 0, 50, outside);
  EXPECT_EQ(waitExit(boss), 0) << "the boss was left waiting";
  EXPECT_EQ(waitExit(unbound), 22);
  // Ten seconds is well under the thirty-second limit, so a pass means the boss was released and
  // did not time out.
  EXPECT_LT(slots[0].doneMs - slots[0].startMs, 10000u);
  munmap(slots, 2 * sizeof(Arrival));
}

}  // namespace
