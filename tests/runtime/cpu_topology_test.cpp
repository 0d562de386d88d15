/*
 * Checks which CPU each subsystem of a computer gets and what follows from it: shields, memory
 * locking, scheduling priority and the CPUs left to the framework's threads. Tests describe a
 * target through environment variables, a simulated set of CPUs and an optional platform
 * assignment, then call place(), which computes the topology into global variables. Those globals,
 * the error status and the log are compared. The last tests go on to raise and drop the shields of
 * a run, one of them with two processes that have to meet at a barrier.
 */
#include "runtime/cpu_topology.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/PlatformCores.h"
#include "platform/base/Thread.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "runtime/exec_loop.h"
#include "os/vorn_cpus.h"
#include "runtime/startup.h"
#include "tests/runtime/scoped_env.h"
#include "tests/support/simulated_cpuset.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kPlacementVariables = {
    "nODE_mAP_lOG_nAME", "nODE_mAP_lOG_sUBsYSnAME", "nODE_mAP_lOG_eXEnAME", "DISABLE_INT", "NO_MULTIPLE_CORE_ASSIGNATION",
    "CPU_ASSIGNMENT",    "DEBUG_MAIN_PROC",         "USER_MAIN_PRIORITY"};

// The topology lives in globals, so both SetUp and TearDown put them back. Mode, node and platform
// assignment have to be set before place() is called, because it computes everything in one go.
class CpuTopology : public ::testing::Test {
 protected:
  void SetUp() override {
    VornCommandLine_Reset();
    VornErrorState_Reset();
    VornCpuTopology_Reset();
    VornLogicalNode = 1;
    // Gives 70000 to 79999 by process id, so that test processes running side by side rarely share
    // an instance: pid 12345 becomes 72345.
    VornInstanceId = 70000 + static_cast<unsigned long>(getpid() % 10000);
    // One rate and a first task id of -1 stand for a single-rate model; the multi-rate tests use a
    // higher count together with 0.
    NUMST = 1;
    FIRST_TID = -1;
    desiredAlgo = desiredPrio = 0;
    std::snprintf(MODEL_NAME, sizeof MODEL_NAME, "%s", "fixture_1_sm_model");
    global_print_level = VORN_LEVEL_ALWAYS;
  }
  void TearDown() override {
    // The assignment is process-wide and would otherwise decide the placement in the following
    // tests.
    VornPlatformCores_Override(nullptr);
    VornCpuTopology_Reset();
    VornErrorState_Reset();
    VornCommandLine_Reset();
    // Left at 1 by a run that was not ended, this would keep prints from appearing in later tests.
    VornIntDisabled = 0;
    NUMST = 1;
    FIRST_TID = -1;
  }

  // The topology on a target whose shield lists cpus.
  int place(const char* cpus) {
    // The CPUs have to be listed before the two queries below, which read the count and the
    // highest number from them. The two differ when numbers are missing: "2" is one CPU with the
    // number 2.
    mCpus.setCpus(cpus);
    VornNumCpus = VnGetNumCpus();
    VornHighestCpu = VnHighestCpuNum();
    return _set_target_topology(VornHighestCpu);
  }
  // The map is indexed by the position of a subsystem on its computer, not by node number; count
  // must stay within the array.
  std::vector<int> cpuMap(int count) const { return std::vector<int>(_assignedCpuMap, _assignedCpuMap + count); }
  // The platform's choice: count subsystems on the computer with these cores.
  void platformAssigns(std::vector<int> cores, int highPerformance = 0) {
    // Zeroed first, so result stays 0, which means success; the test of a failing platform sets it
    // to -1.
    VornPlatformCores assignment = {};
    assignment.count = static_cast<int>(cores.size());
    for (size_t i = 0; i < cores.size(); ++i) assignment.cores[i] = cores[i];
    assignment.highPerformance = highPerformance;
    VornPlatformCores_Override(&assignment);
  }

  ScopedEnv mEnv{kPlacementVariables};
  VornTest::SimulatedCpuset mCpus{"0-3"};
};

TEST_F(CpuTopology, SixtyFourCpusAreNotSupported) {
  VornTest::LogCapture log;
  // The argument is a highest CPU number, as in place(), so the limit can be tried without listing
  // that many CPUs.
  EXPECT_EQ(_set_target_topology(64), 1);
  EXPECT_TRUE(log.contains("Number of CPU not supported."));
  EXPECT_EQ(VornErrorStatus, 35);
  EXPECT_STREQ(VornSourceError, "VornInit");
  VornErrorState_Reset();
  EXPECT_EQ(place("0-3"), 0);
  EXPECT_EQ(VornErrorStatus, 0);
}

// NO_MULTIPLE_CORE_ASSIGNATION: the subsystems of this computer in node-map order.
struct ManualCase {
  const char* name;
  const char* cpus;
  // Pairs of node number and host. Only nodes on the host of this process take part, so the
  // expected map can be shorter than the list.
  const char* hosts;
  const char* subsystems;
  // Executable names, matched without regard to case ("E2" selects e2), or "on" for all
  // subsystems.
  const char* disableInt;  // null: unset
  // Pairs of subsystem name and CPU. With sm_model and sm_modelb present, "sm_mod 3" fits both and
  // is dropped, "SM_MODELB 2" matches as a whole and "ss_o 3" as the only prefix. The first
  // subsystem then gets CPU 1 by default, which gives {1, 2, 3}.
  const char* assignment;  // CPU_ASSIGNMENT, null: unset
  // The map covers the whole computer, so a process can be refused for another node: in
  // UhpOnCpuZero it is node 2, while the bad pair belongs to node 1.
  int node;
  int result;
  // -1 marks a subsystem without a CPU, as happens when a refusal stops the placing part way.
  std::vector<int> map;
  const char* message;  // the error, with code 35
};

class ManualAssignment : public CpuTopology, public ::testing::WithParamInterface<ManualCase> {};

TEST_P(ManualAssignment, FollowsTheRulesOfTheComputer) {
  const ManualCase& c = GetParam();
  mEnv.set("NO_MULTIPLE_CORE_ASSIGNATION", "1");
  mEnv.set("nODE_mAP_lOG_nAME", c.hosts);
  mEnv.set("nODE_mAP_lOG_eXEnAME", "1 e1 2 e2 3 e3 4 e4");
  mEnv.set("nODE_mAP_lOG_sUBsYSnAME", c.subsystems);
  if (c.disableInt != nullptr) mEnv.set("DISABLE_INT", c.disableInt);
  if (c.assignment != nullptr) mEnv.set("CPU_ASSIGNMENT", c.assignment);
  VornLogicalNode = c.node;
  VornTest::LogCapture log;
  EXPECT_EQ(place(c.cpus), c.result);
  // Compared after a refusal too, since the entries placed before the error stay in the map.
  EXPECT_EQ(cpuMap(static_cast<int>(c.map.size())), c.map);
  if (c.message != nullptr) {
    EXPECT_TRUE(log.contains(c.message)) << c.message;
    EXPECT_EQ(VornErrorStatus, 35);
  } else {
    EXPECT_EQ(VornErrorStatus, 0);
  }
}

const char* const kFourOnA = "1 hostA 2 hostA 3 hostA 4 hostA";
const char* const kSubsystems = "1 sm_a 2 ss_b 3 ss_c 4 ss_d";

// Without explicit pairs, UHP subsystems are placed first, from CPU 1 upwards, then the ordinary
// ones, with CPU 0 last. In TwoUhpTwoOrdinary, nodes 2 and 4 take CPUs 1 and 2, node 1 gets 3 and
// node 3 gets 0: {3, 1, 0, 2}. CPU 0 is not given to a UHP subsystem, so with four of them on CPUs
// 0 to 3 the last finds no place.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManualAssignment,
    ::testing::Values(
        ManualCase{"TwoUhpTwoOrdinary", "0-3", kFourOnA, kSubsystems, "e2 e4", nullptr, 1, 0, {3, 1, 0, 2}, nullptr},
        ManualCase{"OneCpuForAll", "2", "1 hostA 2 hostA 3 hostA", kSubsystems, nullptr, nullptr, 1, 0, {2, 2, 2},
                   nullptr},
        ManualCase{"UhpOnOneCpu", "2", "1 hostA 2 hostA", kSubsystems, "E2", nullptr, 1, 1, {2, -1},
                   "UHP mode is not supported on uniprocessor system."},
        ManualCase{"PairsOfAnotherComputerAreSkipped", "0-3", "1 hostA 2 hostB 3 hostA", kSubsystems, nullptr,
                   "ss_b 3 sm_a 2", 1, 0, {2, 1}, nullptr},
        ManualCase{"UnavailableCore", "0-3", kFourOnA, kSubsystems, nullptr, "ss_c 9", 1, 1, {-1, -1, -1, -1},
                   "Subsystem manually assigned to unavailable core (9): configuration not supported."},
        ManualCase{"UhpOnCpuZero", "0-3", kFourOnA, kSubsystems, "e1", "sm_a 0", 2, 1, {0, -1, -1, -1},
                   "Subsystem manually assigned to cpu 0 in uhp mode: configuration not supported."},
        ManualCase{"NamesMatchWholeOrByAUniquePrefix", "0-3", "1 hostA 2 hostA 3 hostA",
                   "1 sm_model 2 sm_modelb 3 ss_other", nullptr, "sm_mod 3 SM_MODELB 2 ss_o 3", 1, 0, {1, 2, 3}, nullptr},
        ManualCase{"MoreUhpSubsystemsThanCores", "0-3", kFourOnA, kSubsystems, "on", nullptr, 1, 1, {1, 2, 3, -1},
                   "The number of subsystems in UHP mode on the target is greater than the number of available cores: "
                   "configuration not supported."}),
    [](const ::testing::TestParamInfo<ManualCase>& info) { return info.param.name; });

TEST_F(CpuTopology, AnUhpSubsystemLocksItsMemoryAndARefusalIsOnlyAWarning) {
  mEnv.set("NO_MULTIPLE_CORE_ASSIGNATION", "");
  mEnv.set("nODE_mAP_lOG_nAME", "1 hostA 2 hostA");
  mEnv.set("nODE_mAP_lOG_eXEnAME", "1 e1 2 e2");
  mEnv.set("DISABLE_INT", "e2");
  // This process is the subsystem that e2 names, so VornDisableInt has to be 1 here.
  VornLogicalNode = 2;
  // The attempt is still recorded, so the test can tell a refused lock from one that was never
  // tried.
  mCpus.refuseMemoryLock(EPERM);
  VornTest::LogCapture log;
  EXPECT_EQ(place("0-3"), 0);
  EXPECT_EQ(VornDisableInt, 1);
  EXPECT_EQ(mCpus.memoryLocks().size(), 1u);
  EXPECT_TRUE(log.contains("cannot be locked")) << log.texts().size();
  EXPECT_EQ(VornErrorStatus, 0);
}

TEST_F(CpuTopology, EveryRealTimeRunLocksItsMemoryOnceAndAPlainSimulationNever) {
  const struct {
    int simulation;
    int syncOs;
    const char* debugMain;
    size_t locks;
  } cases[] = {
      {1, 0, nullptr, 0},  // plain simulation
      {1, 1, nullptr, 1},  // paced by the operating-system timer
      {0, 0, nullptr, 1},  // hardware-synchronised
      {0, 0, "ON", 0},     // main process under a debugger
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.simulation) + " " + std::to_string(c.syncOs));
    VornCpuTopology_Reset();
    // The record of locks grows over the cases, so only the entries added after this point belong
    // to the current one.
    const size_t before = mCpus.memoryLocks().size();
    VornSimulationMode = c.simulation;
    VornSyncOS = c.syncOs;
    if (c.debugMain != nullptr) {
      mEnv.set("DEBUG_MAIN_PROC", c.debugMain);
    } else {
      mEnv.unset("DEBUG_MAIN_PROC");
    }
    EXPECT_EQ(place("0-3"), 0);
    // Held in one variable because both iterators below have to come from the same vector.
    const std::vector<int> locks = mCpus.memoryLocks();
    EXPECT_EQ(std::vector<int>(locks.begin() + static_cast<long>(before), locks.end()),
              std::vector<int>(c.locks, MCL_CURRENT | MCL_FUTURE));
  }
}

TEST_F(CpuTopology, UhpModeNeedsASynchronisedRun) {
  // The high-performance flag of the platform asks for UHP mode by itself; DISABLE_INT is not set
  // here.
  platformAssigns({1}, 1);
  VornSimulationMode = 1;
  VornTest::LogCapture log;
  EXPECT_EQ(place("0-3"), 1);
  EXPECT_TRUE(log.contains(
      "Model execution must be set to Synchronized mode (Hardware or Software) to enable UHP mode."));
  EXPECT_EQ(VornErrorStatus, 35);
  // The operating-system timer synchronises the simulation.
  VornErrorState_Reset();
  // The mode is still 1; only the timer makes the difference between refusal and success.
  VornSyncOS = 1;
  EXPECT_EQ(place("0-3"), 0);
  EXPECT_EQ(VornDisableInt, 1);
}

struct RatesCase {
  int uhp;
  int subsystems;
  const char* cpus;
  int numSampleTimes;
  std::vector<const char*> messages;  // empty: accepted
};

// In UHP mode the rates need one CPU more than their number: three rates are refused on three CPUs
// and accepted on four. Two subsystems with several rates are refused in both modes, except in the
// last case, where the computer has a single CPU.
TEST_F(CpuTopology, SeveralRatesNeedTheirOwnComputerAndInUhpModeACpuEach) {
  const char* const again = "Run this model on multiple computers or set the model's tasking mode to SingleTasking";
  const RatesCase cases[] = {
      {1, 2, "0-3", 2, {"Multiple subsystems with multiple rates on the same computer is not supported in UHP mode.", again}},
      {1, 1, "0-2", 3, {"There are not enough active CPUs (3) on this computer to run 3 rates in UHP mode"}},
      {1, 1, "0-3", 3, {}},
      {0, 2, "0-3", 2, {"Multiple subsystems with multiple rates on the same computer is not supported.", again}},
      {0, 2, "1", 2, {}},
  };
  for (const RatesCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.uhp) + " " + std::to_string(c.subsystems) + " " + c.cpus);
    VornErrorState_Reset();
    VornCpuTopology_Reset();
    // Round brackets matter here: this is a list of that many entries, all 1, not a list of two
    // numbers. Only the number of subsystems counts for these checks.
    platformAssigns(std::vector<int>(static_cast<size_t>(c.subsystems), 1), c.uhp);
    NUMST = c.numSampleTimes;
    FIRST_TID = 0;
    VornTest::LogCapture log;
    EXPECT_EQ(place(c.cpus), c.messages.empty() ? 0 : 1);
    for (const char* message : c.messages) EXPECT_TRUE(log.contains(message)) << message;
    EXPECT_EQ(VornErrorStatus, c.messages.empty() ? 0 : 35);
  }
}

TEST_F(CpuTopology, TheMainThreadRunsAtTheHighestFifoPriorityUnlessSimulatingOrDebugging) {
  // The limits are read from the system and the expected texts are built from them, so the test
  // does not depend on fixed priorities.
  const int minimum = sched_get_priority_min(SCHED_FIFO);
  const int maximum = sched_get_priority_max(SCHED_FIFO);
  char accepted[128];
  std::snprintf(accepted, sizeof accepted, "User has specified a custom priority. Main priority will be set to %d.",
                maximum);
  char refused[160];
  std::snprintf(refused, sizeof refused,
                "Invalid range for specified main priority (%d). It must be > %d and < %d. It will be ignored.",
                minimum, minimum, maximum);
  // The maximum itself is accepted with a message, the minimum is refused and replaced by the
  // maximum, and a value between them, such as 50, is used as it is. "OFF" counts as not
  // debugging. A null message means that the log is not checked.
  const struct {
    int simulation;
    int syncOs;
    const char* debugMain;
    std::string userPriority;
    int algo;
    int prio;
    const char* message;
  } cases[] = {
      {1, 0, nullptr, "", SCHED_OTHER, 0, nullptr},
      {0, 0, "on", "", SCHED_OTHER, 0, nullptr},
      {1, 1, nullptr, "", SCHED_FIFO, maximum, nullptr},
      {0, 0, nullptr, "", SCHED_FIFO, maximum, nullptr},
      {0, 0, "OFF", "50", SCHED_FIFO, 50, nullptr},
      {0, 0, nullptr, std::to_string(maximum), SCHED_FIFO, maximum, accepted},
      {0, 0, nullptr, std::to_string(minimum), SCHED_FIFO, maximum, refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.simulation) + " " + c.userPriority);
    VornSimulationMode = c.simulation;
    VornSyncOS = c.syncOs;
    if (c.debugMain != nullptr) {
      mEnv.set("DEBUG_MAIN_PROC", c.debugMain);
    } else {
      mEnv.unset("DEBUG_MAIN_PROC");
    }
    if (!c.userPriority.empty()) {
      mEnv.set("USER_MAIN_PRIORITY", c.userPriority);
    } else {
      mEnv.unset("USER_MAIN_PRIORITY");
    }
    VornTest::LogCapture log;
    EXPECT_EQ(place("0-3"), 0);
    EXPECT_EQ(desiredAlgo, c.algo);
    EXPECT_EQ(desiredPrio, c.prio);
    if (c.message != nullptr) {
      EXPECT_TRUE(log.contains(c.message)) << c.message;
    }
  }
}

TEST_F(CpuTopology, UhpAndRealTimeCpusGetTheirShields) {
  mEnv.set("nODE_mAP_lOG_nAME", "1 hostA 2 hostA");
  mEnv.set("nODE_mAP_lOG_eXEnAME", "1 e1 2 e2");
  mEnv.set("DISABLE_INT", "e2");
  platformAssigns({1, 2});
  VornTest::LogCapture log;
  ASSERT_EQ(place("0-3"), 0);
  ASSERT_NE(_pShieldOptions, nullptr);
  // One entry per CPU: CPU 1 runs the ordinary real-time subsystem and gets 2, CPU 2 runs e2 in
  // UHP mode and gets 7, and CPUs 0 and 3 get nothing.
  EXPECT_EQ(std::vector<int>(_pShieldOptions, _pShieldOptions + 4), (std::vector<int>{0, 2, 7, 0}));
  // Bit n stands for CPU n. 0x4 is CPU 2 alone, shielded from interrupts and timers; 0x6 adds CPU
  // 1, which is shielded from processes only.
  EXPECT_EQ(intShieldedCpuMask, 0x4u);
  EXPECT_EQ(procShieldedCpuMask, 0x6u);
  EXPECT_EQ(timerShieldedCpuMask, 0x4u);
  EXPECT_EQ(doShieldMask, 0x6u);
  EXPECT_EQ(fullUhpOptions, 0);
  EXPECT_TRUE(log.contains("model fixture_1_sm_model assigned to logical cpu 1"));

  // In a plain simulation only the UHP CPU is shielded.
  VornCpuTopology_Reset();
  VornSimulationMode = 1;
  ASSERT_EQ(place("0-3"), 0);
  EXPECT_EQ(std::vector<int>(_pShieldOptions, _pShieldOptions + 4), (std::vector<int>{0, 0, 7, 0}));
}

TEST_F(CpuTopology, CoresCoveringEveryCpuGiveTheFullUhpOptionsAndNoShieldOptions) {
  platformAssigns({0, 1});
  ASSERT_EQ(place("0-1"), 0);
  EXPECT_EQ(fullUhpOptions, 3);
  // The table is a null pointer in this case, so code that reads it has to check for that first.
  EXPECT_EQ(_pShieldOptions, nullptr);
}

// The framework's threads get the CPUs that neither a loop of the computer's subsystems nor a
// shield holds; with none left, CPU 0 (mask 0).
TEST_F(CpuTopology, TheFrameworkGetsTheCpusNoLoopOrShieldHolds) {
  // The masks have bit n for CPU n. Loops on 1 and 2 leave 0 and 3, which is 0x9; one loop on 1
  // leaves 0, 2 and 3, which is 0xD. Three rates starting at CPU 1 hold 1, 2 and 3, so of six CPUs
  // 0, 4 and 5 remain, which is 0x31.
  const struct {
    const char* what;
    std::vector<int> cores;
    const char* cpus;
    int simulation;
    int numSampleTimes;
    U64 framework;
  } cases[] = {
      {"two real-time loops of four CPUs", {1, 2}, "0-3", 0, 1, 0x9u},
      {"one simulated loop", {1}, "0-3", 1, 1, 0xDu},
      {"the rates of a real-time loop shield the CPUs after its own", {1}, "0-5", 0, 3, 0x31u},
      {"every CPU holds a loop", {0, 1}, "0-1", 0, 1, 0x0u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VornCpuTopology_Reset();
    // The node map names as many subsystems of this computer as the platform assigns cores.
    mEnv.set("nODE_mAP_lOG_nAME", c.cores.size() > 1 ? "1 hostA 2 hostA" : "1 hostA");
    VornSimulationMode = c.simulation;
    NUMST = c.numSampleTimes;
    FIRST_TID = c.numSampleTimes > 1 ? 0 : -1;
    platformAssigns(c.cores);
    ASSERT_EQ(place(c.cpus), 0);
    EXPECT_EQ(Thread::getFrameworkCores(), c.framework);
  }
  VornCpuTopology_Reset();
  // The mask is kept in Thread, outside the topology's own globals, so the reset has to clear it
  // there as well.
  EXPECT_EQ(Thread::getFrameworkCores(), 0u);
}

TEST_F(CpuTopology, TheRatesOfAMultiRateSubsystemShieldTheCpusAfterItsOwn) {
  // Three rates starting at CPU 1 take 1, 2 and 3. A fourth would need CPU 0, which keeps its 0.
  // In UHP mode the same CPUs get 7 instead of 2.
  const struct {
    int uhp;
    int numSampleTimes;
    std::vector<int> options;
  } cases[] = {
      {0, 3, {0, 2, 2, 2}},
      {0, 4, {0, 2, 2, 2}},  // as many rates as CPUs: CPU 0 stays unshielded
      {1, 3, {0, 7, 7, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.numSampleTimes);
    VornCpuTopology_Reset();
    if (c.uhp != 0) {
      mEnv.set("DISABLE_INT", "on");
    } else {
      mEnv.unset("DISABLE_INT");
    }
    platformAssigns({1}, c.uhp);
    NUMST = c.numSampleTimes;
    FIRST_TID = 0;
    // UHP gets a fifth CPU here, but only the entries of the first four are compared.
    ASSERT_EQ(place(c.uhp != 0 ? "0-4" : "0-3"), 0);
    EXPECT_EQ(std::vector<int>(_pShieldOptions, _pShieldOptions + 4), c.options);
  }
}

TEST_F(CpuTopology, ThePlatformFailingToAssignLeavesTheTopologyUnused) {
  VornPlatformCores assignment = {};
  assignment.result = -1;
  VornPlatformCores_Override(&assignment);
  VornTest::LogCapture log;
  EXPECT_EQ(place("0-3"), 1);
  // The failure shows in the return value alone: no error code is set and nothing is logged, so a
  // caller has to look at the result.
  EXPECT_EQ(VornErrorStatus, 0);
  EXPECT_TRUE(log.texts().empty());
  EXPECT_EQ(VornCpus_AssignedCpu(), -1);
}

// The stand-in of the platform: index on the computer modulo the CPUs the process started with.
TEST_F(CpuTopology, ThePlatformGivesTheNthCpuByIndexOnTheComputer) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  std::vector<int> usable;
  // The real CPUs of the test process are used, as it may be confined to a few of them.
  for (int cpu = 0; cpu < 32; ++cpu) {
    if (CPU_ISSET(cpu, &set)) usable.push_back(cpu);
  }
  ASSERT_FALSE(usable.empty());
  mEnv.set("nODE_mAP_lOG_nAME", "1 hostA 2 hostB 3 hostA 4 hostA 5 hostA");
  // Node 4 is the third of nodes 1, 3, 4 and 5 on hostA, so its index is 2; node 2 on hostB is not
  // counted. With usable CPUs 0 and 1, the map is 0, 1, 0, 1 and this node gets CPU 0.
  VornLogicalNode = 4;
  // The simulated list is wide enough to hold whichever real CPUs were found above.
  ASSERT_EQ(place("0-31"), 0);
  EXPECT_EQ(VornGetLocalNodeCount(), 4);
  std::vector<int> expected;
  for (size_t i = 0; i < 4; ++i) expected.push_back(usable[i % usable.size()]);
  EXPECT_EQ(cpuMap(4), expected);
  EXPECT_EQ(VornCpus_AssignedCpu(), expected[2]);
  EXPECT_EQ(VornIsHighPerformanceModeEnabled(), 0);
  EXPECT_EQ(VornAssignCores(9), -1);
}

// --- shields of a run ---------------------------------------------------------------------------

int firstUsableCpu() {
  cpu_set_t set;
  // Cleared first, so a failing query leaves an empty set and the function returns 0.
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  for (int cpu = 0; cpu < 32; ++cpu) {
    if (CPU_ISSET(cpu, &set)) return cpu;
  }
  return 0;
}

TEST_F(CpuTopology, AnUhpCpuIsShieldedForTheRunAndUnshieldedAfterIt) {
  // Adding 1 keeps the number above 0, the CPU that the manual rules refuse for UHP mode.
  const int cpu = firstUsableCpu() + 1;
  mEnv.set("nODE_mAP_lOG_nAME", "1 hostA");
  mEnv.set("nODE_mAP_lOG_eXEnAME", "1 e1");
  mEnv.set("DISABLE_INT", "e1");
  platformAssigns({cpu}, 1);
  ASSERT_EQ(place("0-31"), 0);
  // Has to come before the shields are raised, since their timer setting is read back from the
  // folder of this CPU.
  mCpus.makeCpuFolders(cpu);

  VornTest::LogCapture log;
  _disable_interrupts();
  EXPECT_EQ(UhpInitDone, 1);
  EXPECT_EQ(VornIntDisabled, 1) << "prints are dropped on an interrupt-shielded CPU";
  uint32_t bound = 0;
  EXPECT_EQ(VnGetAssignedCpuMask(&bound), 0);
  // One bit: the process is now bound to its own CPU and to no other.
  EXPECT_EQ(bound, 1u << cpu);
  EXPECT_EQ(mCpus.timerCancel(cpu), "1");
  // No shared-memory object with this name is left once the shields are up.
  EXPECT_TRUE(VornTest::shmNamesContaining("VN_CPUU_SYNC_").empty());

  _enable_interrupts();
  EXPECT_EQ(UhpInitDone, 0);
  EXPECT_EQ(VornIntDisabled, 0);
  EXPECT_EQ(mCpus.timerCancel(cpu), "0");
  EXPECT_TRUE(log.contains("UHP mode disabled"));
  EXPECT_FALSE(log.contains("when shielding masked CPUs"));
  // Without a run the shields are taken down all the same.
  std::filesystem::remove(mCpus.root() + "/cpu" + std::to_string(cpu) + "/cpuset.ltmrs_cancel");
  // The file was removed just before, so the "0" read next can only have been written by this
  // call, although UhpInitDone was already 0.
  _enable_interrupts();
  EXPECT_EQ(mCpus.timerCancel(cpu), "0");
}

// Two subsystems of one computer, each in its own process, shield at each execute: the second
// execute, after a pause, meets at the barrier again.
TEST_F(CpuTopology, TwoSubsystemsOfAComputerMeetAgainAfterAPause) {
  mEnv.set("nODE_mAP_lOG_nAME", "1 hostA 2 hostA");
  platformAssigns({-1, -1});
  // Mapped as shared before the fork, so both processes write to the same two numbers; ordinary
  // memory would be copied for the child.
  auto* leftMs = static_cast<int64_t*>(
      mmap(nullptr, 2 * sizeof(int64_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(leftMs, MAP_FAILED);
  auto now = [] {
    // On Linux the steady clock is common to all processes, so the times of the two can be
    // compared.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  const pid_t slave = fork();
  if (slave == 0) {
    VornLogicalNode = 2;
    // Assertions in the child would not reach the parent's test result, so failures travel as exit
    // codes: 2 for the placing, 3 for the shields.
    if (place("0-3") != 0) _exit(2);
    _disable_interrupts();
    _enable_interrupts();
    std::this_thread::sleep_for(300ms);  // the second execute comes late here
    // Taken before the child enters the second barrier, whereas the parent notes its time after
    // leaving it. If the parent waited, its time cannot be the smaller one; equal milliseconds are
    // allowed.
    leftMs[1] = now();
    _disable_interrupts();
    _exit(UhpInitDone == 1 ? 0 : 3);
  }
  ASSERT_EQ(place("0-3"), 0);
  VornTest::LogCapture log;
  _disable_interrupts();
  _enable_interrupts();
  // If anything of the first meeting were still counted as present, the parent would get through
  // here about 300 ms before the child arrives.
  _disable_interrupts();
  leftMs[0] = now();
  int status = -1;
  ASSERT_EQ(waitpid(slave, &status, 0), slave);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_GE(leftMs[0], leftMs[1]) << "the boss went on before the other subsystem arrived";
  EXPECT_FALSE(log.contains("when shielding masked CPUs"));
  munmap(leftMs, 2 * sizeof(int64_t));
}

}  // namespace
