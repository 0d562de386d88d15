// The placement of a subsystem on its computer and the shields of its run. Placement errors
// raise code 35 (23 when memory runs out) with their message and make the topology unusable;
// shielding errors are warnings and the run goes on unshielded.
#include "runtime/cpu_topology.h"

#include <sched.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostlink/sys_ctrl.h"
#include "platform/base/PlatformCores.h"
#include "platform/base/Thread.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/node_map.h"
#include "rtcore/print.h"
#include "rtcore/rt_shmem.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "runtime/exec_loop.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_cpus.h"
#include "runtime/signals.h"
#include "runtime/startup.h"

// Indexed by a subsystem's position among those placed on this computer, not by its node number.
// Placement first fills it with -1, so a slot without a CPU gives an empty mask in cpuBit and is
// ignored by setShieldOption.
int _assignedCpuMap[VORN_CPU_MAP_SLOTS] = {};
int _indexAssignedToPhysNode = 0;
int VornDisableInt = 0;
// Bit 1 waits for the ready byte before shielding and sends notification 18 at the end; bit 2
// locks the current CPU through VnUhpOnOff. Placement sets both when the loops hold every physical
// CPU, and then builds no shield table.
int fullUhpOptions = 0;
// Set as the last act of _disable_interrupts, even after a shielding warning, so that
// _enable_interrupts knows whether to undo the whole sequence or just drop the shields.
int UhpInitDone = 0;
// One entry per CPU from 0 to the highest, each a sum of the kShield bits. Owned here: freed and
// rebuilt by each _set_shielding_options, and null until the first one.
int* _pShieldOptions = nullptr;
uint32_t intShieldedCpuMask = 0;
uint32_t procShieldedCpuMask = 0;
uint32_t timerShieldedCpuMask = 0;
uint32_t doShieldMask = 0;

namespace {

constexpr char kSource[] = "VornInit";
constexpr int kShieldInterrupts = 1;
constexpr int kShieldProcesses = 2;
constexpr int kShieldTimer = 4;
constexpr int kUhpCpu = kShieldInterrupts | kShieldProcesses | kShieldTimer;
constexpr int kRealTimeCpu = kShieldProcesses;
constexpr int kReadyWaits = 10;
constexpr uint64_t kReadyWaitMs = 100;
constexpr uint64_t kCpuZeroSettleMs = 20;

// Returns 1 so that a caller can raise the code and report failure in one statement.
int fail(int code) {
  ERROR_STATUS(code, kSource);
  return 1;
}

// Not the opposite of realTime(): a simulation at high priority is neither. It gets SCHED_FIFO
// from chooseScheduling, but its CPU is not shielded unless UHP asks for it.
bool plainSimulation() { return VornSimulationMode != 0 && VornSimulationHighPrio == 0 && VornSyncOS == 0; }
bool realTime() { return VornSyncOS != 0 || VornSimulationMode == 0; }
bool multiRate() { return FIRST_TID != -1; }
// Meaningful only when multiRate() holds, since FIRST_TID is -1 otherwise. With NUMST 4 and
// FIRST_TID 1 there are 3 rates.
int rates() { return NUMST - FIRST_TID; }

// A CPU outside 0 to 31 gives 0, which keeps the shift defined and lets the -1 of an unassigned
// slot pass through the masks without effect.
uint32_t cpuBit(int cpu) { return cpu >= 0 && cpu < 32 ? 1u << cpu : 0u; }

// Steps 6 and 7 of the placement: UHP needs a synchronised run; several rates need their own
// computer, and in UHP mode one CPU per rate.
int checkRunConstraints(int localSubsystems) {
  // Reads VornDisableInt, so both placement paths must have settled that flag before they call
  // this check.
  if (VornDisableInt != 0 && plainSimulation()) {
    VORN_ERROR(VORN_LEVEL_ALWAYS,
               "Model execution must be set to Synchronized mode (Hardware or Software) to enable UHP mode.");
    return fail(35);
  }
  if (!multiRate()) return 0;
  if (VornDisableInt != 0) {
    if (localSubsystems > 1) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "Multiple subsystems with multiple rates on the same computer is not supported in UHP mode.");
      VORN_ERROR(VORN_LEVEL_ALWAYS, "Run this model on multiple computers or set the model's tasking mode to SingleTasking");
      return fail(35);
    }
    // One CPU has to remain beyond those of the rates: with 4 CPUs, 3 rates pass and 4 are
    // refused.
    if (rates() >= VornNumCpus) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "There are not enough active CPUs (%d) on this computer to run %d rates in UHP mode",
                 VornNumCpus, rates());
      return fail(35);
    }
    return 0;
  }
  if (VornNumCpus > 1 && localSubsystems > 1) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Multiple subsystems with multiple rates on the same computer is not supported.");
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Run this model on multiple computers or set the model's tasking mode to SingleTasking");
    return fail(35);
  }
  return 0;
}

bool memoryLocked = false;

// mlockall of current and future pages; a refusal leaves the run going, unlocked.
void lockProcessMemory() {
  // Records the attempt, not its success, so a refused lock is neither tried again nor warned
  // about twice in the same set-up.
  memoryLocked = true;
  const int result = lock_all(0, 0);
  if (result != 0) {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "The memory of the process cannot be locked (error %d %s); it runs unlocked.",
                 result, std::strerror(result));
  }
}

// Step 11: the main thread's scheduling.
void chooseScheduling() {
  // Only the choice is made here, in desiredAlgo and desiredPrio. DEBUG_MAIN_PROC=ON, in any case,
  // keeps even a real-time run on the ordinary scheduler, and _set_target_topology then skips its
  // real-time page lock.
  const char* debugMain = std::getenv("DEBUG_MAIN_PROC");
  if (plainSimulation() || (debugMain != nullptr && strcasecmp(debugMain, "ON") == 0)) {
    desiredAlgo = SCHED_OTHER;
    desiredPrio = 0;
    return;
  }
  const int minimum = sched_get_priority_min(SCHED_FIFO);
  const int maximum = sched_get_priority_max(SCHED_FIFO);
  desiredAlgo = SCHED_FIFO;
  desiredPrio = maximum;
  const char* user = std::getenv("USER_MAIN_PRIORITY");
  if (user == nullptr) return;
  // Text that is not a number reads as 0, which fails the range test, so the maximum chosen above
  // stays in force.
  const int value = std::atoi(user);
  if (value > minimum && value <= maximum) {
    desiredPrio = value;
    VORN_INFO(VORN_LEVEL_ALWAYS, "User has specified a custom priority. Main priority will be set to %d.", value);
  } else {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "Invalid range for specified main priority (%d). It must be > %d and < %d. It will be ignored.",
                 value, minimum, maximum);
  }
}

// --- manual assignment (NO_MULTIPLE_CORE_ASSIGNATION) -------------------------------------------

struct LocalSubsystems {
  // The arrays run in parallel with _assignedCpuMap: index i is the same subsystem in all of them.
  int count;
  int nodes[VORN_NODE_LIST_MAX];
  int uhp[VORN_NODE_LIST_MAX];
  bool assigned[VORN_NODE_LIST_MAX];
};

// The node of a CPU_ASSIGNMENT name: the subsystem of that name ignoring case, else the one
// subsystem whose name begins with it; 0 when none or several do.
int nodeOfSubsystemName(const char* name) {
  // The whole list is scanned before a prefix counts, so an exact name wins wherever it stands.
  // With subsystems ctrl_a and ctrl_b, "ctrl" matches two and gives 0, while "ctrl_a" gives its
  // own node.
  const VornLogicalNodeList all = GetAllLogicalNodesOfModel();
  const size_t length = std::strlen(name);
  int prefixNode = 0;
  int prefixMatches = 0;
  for (int i = 0; i < VORN_NODE_LIST_MAX && all.node[i] != 0; ++i) {
    const char* subsystem = GetSubSysNameFromLogNode(all.node[i]);
    if (subsystem == nullptr) continue;
    if (strcasecmp(subsystem, name) == 0) return all.node[i];
    if (strncasecmp(subsystem, name, length) == 0) {
      prefixNode = all.node[i];
      ++prefixMatches;
    }
  }
  return prefixMatches == 1 ? prefixNode : 0;
}

int indexOnComputer(const LocalSubsystems& local, int node) {
  for (int i = 0; i < local.count; ++i) {
    if (local.nodes[i] == node) return i;
  }
  return -1;
}

void assign(LocalSubsystems& local, int index, int cpu, uint32_t* assignedMask) {
  // Keeps the map, the mask and the assigned flag in step; the later passes skip a subsystem by
  // its flag alone. Several subsystems may be given the same CPU.
  _assignedCpuMap[index] = cpu;
  *assignedMask |= cpuBit(cpu);
  local.assigned[index] = true;
}

// Step 4: the pairs of CPU_ASSIGNMENT that name subsystems of this computer. 0 or 1.
int applyManualPairs(LocalSubsystems& local, uint32_t physical, uint32_t* uhpMask, uint32_t* assignedMask) {
  const char* text = std::getenv("CPU_ASSIGNMENT");
  if (text == nullptr) return 0;
  // strtok_r writes into the text it splits, and the string from getenv belongs to the
  // environment, so a copy is split and freed on the single way out of the loop.
  char* copy = strdup(text);
  if (copy == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Bad memory allocation (string duplication error %d)", errno);
    return fail(23);
  }
  int result = 0;
  char* state = nullptr;
  // Each turn takes two words, a name and its CPU: "engine 2 brake 3" is two pairs. The CPU word
  // is consumed before the name is looked up, so skipping a pair leaves the next one aligned.
  for (char* name = strtok_r(copy, " \t\n", &state); name != nullptr; name = strtok_r(nullptr, " \t\n", &state)) {
    const char* cpuText = strtok_r(nullptr, " \t\n", &state);
    char* end = nullptr;
    const long cpu = cpuText != nullptr ? std::strtol(cpuText, &end, 10) : -1;
    // The whole word must be a number: "2x" leaves end on the x and is refused. A missing CPU word
    // also counts as no number and is reported as core -1.
    const bool number = cpuText != nullptr && end != cpuText && *end == '\0';
    const int index = indexOnComputer(local, nodeOfSubsystemName(name));
    // An unknown or ambiguous name arrives here as node 0 and is skipped in the same way, without
    // a message.
    if (index < 0) continue;  // a subsystem of another computer
    // The range is tested on the long before the cast, so a huge value cannot wrap into a valid
    // CPU number.
    const int core = number && cpu >= 0 && cpu < 32 ? static_cast<int>(cpu) : -1;
    if (core < 0 || (physical & cpuBit(core)) == 0) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "Subsystem manually assigned to unavailable core (%d): configuration not supported.",
                 number ? static_cast<int>(cpu) : -1);
      result = fail(35);
      break;
    }
    assign(local, index, core, assignedMask);
    if (local.uhp[index] != 0) *uhpMask |= cpuBit(core);
    VORN_INFO(VORN_LEVEL_DEBUG_ALL, "Subsystem %s manually assigned to CPU %d", name, core);
    if (local.uhp[index] != 0 && core == 0) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "Subsystem manually assigned to cpu 0 in uhp mode: configuration not supported.");
      result = fail(35);
      break;
    }
  }
  std::free(copy);
  return result;
}

// Wraps to 0 after the highest CPU, and the placement passes read 0 as "none left". With highest
// CPU 3 the sequence from 1 is 1, 2, 3, 0.
int nextCandidate(int candidate, int highestCpu) { return (candidate + 1) % (highestCpu + 1); }

// Step 5: the UHP subsystems left take CPUs from 1 on, one each.
int assignUhpSubsystems(LocalSubsystems& local, int highestCpu, uint32_t physical, uint32_t* uhpMask,
                        uint32_t* assignedMask) {
  // On a computer whose highest CPU is 0 this gives 0 at once, so the search starts exhausted
  // instead of testing a CPU that does not exist.
  int candidate = 1 % (highestCpu + 1);
  for (int i = 0; i < local.count; ++i) {
    if (local.uhp[i] == 0 || local.assigned[i]) continue;
    while (candidate != 0 && (physical & cpuBit(candidate)) == 0) candidate = nextCandidate(candidate, highestCpu);
    // CPU 0 is never handed to a UHP subsystem, so running out of the CPUs above it is an error
    // and not a reason to share.
    if (candidate == 0) {
      VORN_ERROR(VORN_LEVEL_ALWAYS,
                 "The number of subsystems in UHP mode on the target is greater than the number of available cores: "
                 "configuration not supported.");
      return fail(35);
    }
    if ((*uhpMask & cpuBit(candidate)) == 0) {
      assign(local, i, candidate, assignedMask);
      *uhpMask |= cpuBit(candidate);
    }
    candidate = nextCandidate(candidate, highestCpu);
  }
  return 0;
}

// Step 6: the others take the CPUs left from 1 on, then all share CPU 0.
int assignOtherSubsystems(LocalSubsystems& local, int highestCpu, uint32_t physical, uint32_t uhpMask,
                          uint32_t* assignedMask) {
  int candidate = 1 % (highestCpu + 1);
  for (int i = 0; i < local.count; ++i) {
    if (local.assigned[i]) continue;
    // Skips CPUs that are not physically present and those held by UHP subsystems, which must not
    // be shared. With CPUs 0 to 3, CPU 2 in UHP and four subsystems to place, they get CPUs 1, 3,
    // 0 and 0.
    while (candidate != 0 && ((physical & cpuBit(candidate)) == 0 || (uhpMask & cpuBit(candidate)) != 0)) {
      candidate = nextCandidate(candidate, highestCpu);
    }
    if (candidate != 0) {
      assign(local, i, candidate, assignedMask);
      candidate = nextCandidate(candidate, highestCpu);
      continue;
    }
    // From here on the candidate stays 0, so every remaining subsystem comes this way and lands on
    // CPU 0, unless UHP holds it.
    if ((uhpMask & 1u) != 0) {
      VORN_ERROR(VORN_LEVEL_ALWAYS,
                 "The number of subsystems on the target is greater than the number of available cores: configuration "
                 "not supported.");
      return fail(35);
    }
    assign(local, i, 0, assignedMask);
  }
  return 0;
}

// --- shielding ----------------------------------------------------------------------------------

bool isBoss() { return IsBossOfMachine(VornLogicalNode) != 0; }

int shieldOptionsOf(int cpu) {
  // A missing table reads as no shield. That is the case when the loops hold every CPU and the
  // table was never built.
  if (_pShieldOptions == nullptr || cpu < 0 || cpu > VornHighestCpu) return 0;
  return _pShieldOptions[cpu];
}

void setShieldOption(int cpu, int highestCpu, int options) {
  // Writes outside the table are dropped, which covers both an unassigned slot (-1) and a CPU
  // above the highest.
  if (cpu >= 0 && cpu <= highestCpu) _pShieldOptions[cpu] = options;
}

// The ready byte of the real-time memory, which another process of the node may set.
void waitForReadyByte() {
  if (memRT == nullptr) return;
  // The byte can change from outside this process, so it is read atomically at each turn. After 10
  // waits of 100 ms, about a second, the run goes on even if it is still 0.
  std::atomic_ref<uint8_t> ready(memRT->readyByte);
  for (int i = 0; i < kReadyWaits && ready.load() == 0; ++i) VornClock_SleepMs(kReadyWaitMs);
}

void unshield(const char* warning) {
  // The warning is a format that must take exactly one integer, the error number. Only the boss of
  // the machine passes the combined mask; the others pass 0, as they did when locking.
  const int result = VnUnlockMaskedCpus(isBoss() ? doShieldMask : 0, procShieldedCpuMask, intShieldedCpuMask,
                                        timerShieldedCpuMask);
  if (result != 0) VORN_WARNING(VORN_LEVEL_ALWAYS, warning, result);
}

}  // namespace

int VornCpus_AssignedCpu() {
  // -1 stands for no CPU, both for an index outside the map and for a slot that placement left
  // empty.
  if (_indexAssignedToPhysNode < 0 || _indexAssignedToPhysNode >= VORN_CPU_MAP_SLOTS) return -1;
  return _assignedCpuMap[_indexAssignedToPhysNode];
}

int _set_subSys_cpu_affinity(int highestCpu, uint32_t* uhpMask, uint32_t* assignedMask) {
  *uhpMask = 0;
  *assignedMask = 0;
  LocalSubsystems local = {};
  local.count = GetLogicalNodeListAssignedToSamePhysNode(VornLogicalNode, local.nodes);
  for (int i = 0; i < local.count; ++i) {
    local.uhp[i] = GetUhpSettingForLogicalNode(local.nodes[i]);
    // Only this process's own subsystem turns UHP on for the run; a neighbour's setting just
    // affects which CPUs are taken. It must be known before checkRunConstraints.
    if (local.nodes[i] == VornLogicalNode && local.uhp[i] != 0) VornDisableInt = 1;
  }
  const uint32_t physical = VnGetPhysCpuMask(nullptr);

  if (VornNumCpus <= 1) {
    // All subsystems share the lowest physical CPU: mask 0x4 gives CPU 2. The test for 0 is needed
    // because __builtin_ctz is undefined for it.
    const int cpu = physical != 0 ? __builtin_ctz(physical) : 0;
    for (int i = 0; i < local.count; ++i) {
      if (local.uhp[i] != 0) {
        VORN_ERROR(VORN_LEVEL_ALWAYS, "UHP mode is not supported on uniprocessor system.");
        return fail(35);
      }
      _assignedCpuMap[i] = cpu;
    }
    *assignedMask |= cpuBit(cpu);
    return 0;
  }

  if (checkRunConstraints(local.count) != 0) return 1;
  // The order matters: manual choices come first, UHP subsystems then take CPUs of their own, and
  // the others fill what is left, sharing CPU 0 if they must.
  if (applyManualPairs(local, physical, uhpMask, assignedMask) != 0) return 1;
  if (assignUhpSubsystems(local, highestCpu, physical, uhpMask, assignedMask) != 0) return 1;
  return assignOtherSubsystems(local, highestCpu, physical, *uhpMask, assignedMask);
}

int _set_shielding_options(int highestCpu) {
  std::free(_pShieldOptions);
  _pShieldOptions = static_cast<int*>(std::calloc(static_cast<size_t>(highestCpu) + 1, sizeof(int)));
  if (_pShieldOptions == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Bad memory allocation (calloc error %d)", errno);
    return fail(23);
  }
  int nodes[VORN_NODE_LIST_MAX];
  const int count = GetLogicalNodeListAssignedToSamePhysNode(VornLogicalNode, nodes);
  if (count == 0) return 1;
  for (int i = 0; i < count; ++i) {
    if (GetUhpSettingForLogicalNode(nodes[i]) != 0) {
      // Relies on _assignedCpuMap being filled, and on the node list having the same order as when
      // the CPUs were assigned.
      setShieldOption(_assignedCpuMap[i], highestCpu, kUhpCpu);
    } else if (realTime()) {
      setShieldOption(_assignedCpuMap[i], highestCpu, kRealTimeCpu);
    }
  }

  const int own = VornCpus_AssignedCpu();
  if (multiRate() && own >= 0 && VornNumCpus > 0) {
    if (VornDisableInt != 0) {
      // The extra rates take the CPUs that follow the subsystem's own, wrapping around: own CPU 2,
      // 4 CPUs and 3 rates shield CPUs 3 and 0. The count starts at 1 because the own CPU belongs
      // to the loop above.
      for (int k = 1; k < rates(); ++k) setShieldOption((own + k) % VornNumCpus, highestCpu, kUhpCpu);
    } else if (realTime()) {
      for (int k = 0; k < rates(); ++k) setShieldOption((own + k) % VornNumCpus, highestCpu, kRealTimeCpu);
      // With as many rates as CPUs, every one would be closed to other processes; CPU 0 is opened
      // again so that they have somewhere to run.
      if (rates() == VornNumCpus) _pShieldOptions[0] = 0;
    }
  }

  intShieldedCpuMask = procShieldedCpuMask = timerShieldedCpuMask = 0;
  // Turns the per-CPU options into one mask per kind. CPU 1 in real time and CPU 2 in UHP give
  // interrupts 0x4, processes 0x6 and timer 0x4, hence doShieldMask 0x6.
  for (int cpu = 0; cpu <= highestCpu && cpu < 32; ++cpu) {
    if ((_pShieldOptions[cpu] & kShieldInterrupts) != 0) intShieldedCpuMask |= 1u << cpu;
    if ((_pShieldOptions[cpu] & kShieldProcesses) != 0) procShieldedCpuMask |= 1u << cpu;
    if ((_pShieldOptions[cpu] & kShieldTimer) != 0) timerShieldedCpuMask |= 1u << cpu;
  }
  doShieldMask = intShieldedCpuMask | procShieldedCpuMask | timerShieldedCpuMask;
  return 0;
}

// The framework's threads (those that pin themselves to core 0) go to the CPUs that no loop of
// this computer's subsystems holds and no shield keeps for real time; with none left they share
// CPU 0, as every thread did before. Every subsystem of the computer finds the same CPUs.
namespace {
void placeFrameworkThreads(uint32_t loops, int highestCpu) {
  // Needs the shield table, so it runs after _set_shielding_options. With CPUs 0 to 3, a loop on
  // CPU 2 and a shield on CPU 3, the framework threads get mask 0x3.
  uint32_t framework = VnGetPhysCpuMask(nullptr) & ~loops;
  for (int cpu = 0; cpu <= highestCpu && cpu < 32; ++cpu) {
    if (shieldOptionsOf(cpu) != 0) framework &= ~(1u << cpu);
  }
  Thread::setFrameworkCores(framework);
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Framework threads on CPU mask 0x%x", framework != 0 ? framework : 1u);
}
}  // namespace

int _set_target_topology(int highestCpu) {
  _indexAssignedToPhysNode = NthAssignedToPhysNode(VornLogicalNode);
  if (highestCpu >= 64) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Number of CPU not supported.");
    return fail(35);
  }
  for (int& cpu : _assignedCpuMap) cpu = -1;

  uint32_t cores = 0;
  // Both branches must leave the map filled, the mask of loop CPUs in cores and VornDisableInt
  // settled, because everything after them depends on these three.
  if (std::getenv("NO_MULTIPLE_CORE_ASSIGNATION") != nullptr) {
    uint32_t uhpMask = 0;
    if (_set_subSys_cpu_affinity(highestCpu, &uhpMask, &cores) != 0) return 1;
    if (VornDisableInt != 0) lockProcessMemory();
  } else {
    if (VornAssignCores(VornLogicalNode) < 0) return 1;
    cores = VornSetAssignedCores(_assignedCpuMap);
    // Has to come before checkRunConstraints, whose limits on rates and subsystems differ in UHP
    // mode.
    if (VornIsHighPerformanceModeEnabled() != 0) VornDisableInt = 1;
    if (checkRunConstraints(VornGetLocalNodeCount()) != 0) return 1;
  }

  VORN_INFO(VORN_LEVEL_ALWAYS, "model %s assigned to logical cpu %u", MODEL_NAME,
            static_cast<unsigned>(VornCpus_AssignedCpu()));
  // When the loops occupy every physical CPU, shielding single ones is replaced by the full
  // sequence of _disable_interrupts, and the next line skips the table.
  if (cores == VnGetPhysCpuMask(nullptr)) fullUhpOptions |= 3;
  if (fullUhpOptions == 0 && _set_shielding_options(highestCpu) != 0) return 1;
  placeFrameworkThreads(cores, highestCpu);
  chooseScheduling();
  // Every real-time run keeps its pages resident: a page fault in a step is a missed deadline.
  if (desiredAlgo == SCHED_FIFO && !memoryLocked) lockProcessMemory();
  return 0;
}

// Runs after _set_target_topology, whose masks, options and assigned CPU it applies. Failures only
// warn, so the run starts even when a shield is refused.
void _disable_interrupts() {
  if ((fullUhpOptions & 1) != 0) waitForReadyByte();
  std::fflush(stdout);
  VnInitIOAccess();

  const int cpu = VornCpus_AssignedCpu();
  const uint32_t mask = cpuBit(cpu);
  const int participants = NumSubsysAssignedToSamePhysNode(VornLogicalNode);
  // Each subsystem of the computer passes its own CPU and the number of participants, but only the
  // boss passes the mask of CPUs to shield.
  const int result = VnLockMaskedCpus(participants, mask, VornInstanceId, TestStop, isBoss() ? 1 : 0,
                                      isBoss() ? doShieldMask : 0, procShieldedCpuMask, intShieldedCpuMask,
                                      timerShieldedCpuMask);
  if (result != 0) VORN_WARNING(VORN_LEVEL_ALWAYS, "Error %d when shielding masked CPUs", result);
  // True only for a loop on CPU 0, which gets 20 ms to settle after the lock; any other CPU goes
  // on at once.
  if (mask == 1u) VornClock_SleepMs(kCpuZeroSettleMs);

  if ((fullUhpOptions & 2) != 0) {
    const int locked = VnUhpOnOff(1);
    if (locked != 0) VORN_WARNING(VORN_LEVEL_ALWAYS, "Error %d when locking current CPU", locked);
    VornIntDisabled_Set(1);
  }
  // Covers the run without full options, where the interrupt shield of the own CPU comes from the
  // table.
  if ((shieldOptionsOf(cpu) & kShieldInterrupts) != 0) VornIntDisabled_Set(1);
  UhpInitDone = 1;
}

void _enable_interrupts() {
  // Reached when _disable_interrupts never completed or this was already called: the shields are
  // still dropped, but no CPU lock is undone and no notification is sent.
  if (UhpInitDone == 0) {
    unshield("Error %d when unshielding masked CPUs (force)");
    return;
  }
  // Cleared before the undoing starts, so a further call takes the short path above.
  UhpInitDone = 0;
  std::atomic_ref<int>(VornUhpState).store(0);
  VornIntDisabled_Set(0);
  // Undoes the start in reverse: first the lock on the current CPU, which was taken last, then the
  // shields.
  if ((fullUhpOptions & 2) != 0) {
    const int unlocked = VnUhpOnOff(0);
    if (unlocked != 0) VORN_WARNING(VORN_LEVEL_ALWAYS, "Error %d when unlocking current CPU", unlocked);
  }
  unshield("Error %d when unshielding masked CPUs");
  if (VornDisableInt != 0) VORN_INFO(VORN_LEVEL_ALWAYS, "UHP mode disabled");
  if ((fullUhpOptions & 1) != 0) VornSystemCtrl_Notify(18, 0, nullptr, 1);
}

// Returns the state to that of a fresh process, with the map at 0 and not at -1. Pages already
// locked stay locked; only the flag is cleared, so the next set-up may lock again.
void VornCpuTopology_Reset() {
  memoryLocked = false;
  for (int& cpu : _assignedCpuMap) cpu = 0;
  _indexAssignedToPhysNode = 0;
  VornDisableInt = fullUhpOptions = UhpInitDone = 0;
  std::free(_pShieldOptions);
  _pShieldOptions = nullptr;
  intShieldedCpuMask = procShieldedCpuMask = timerShieldedCpuMask = doShieldMask = 0;
  Thread::setFrameworkCores(0);
}
