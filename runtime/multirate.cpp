/*
 * Brings the subsystems of one host together in shared memory and settles which subsystem clocks
 * which. Initialisation attaches the memory, waits for the expected subsystems, gathers the
 * records of the model, runs the election on a private copy of them and stores this process's own
 * result. A second meeting then holds everyone until all results of the host are stored. The
 * election is deterministic, so processes that hold the same records reach the same answer without
 * further messages. The close function must see the memory still mapped and its descriptor open,
 * because both help decide whether the name may be removed.
 */
#include "runtime/multirate.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/callbacks.h"
#include "rtcore/command_line.h"
#include "rtcore/control_process.h"
#include "rtcore/error_state.h"
#include "rtcore/node_map.h"
#include "rtcore/print.h"
#include "rtcore/rt_shmem.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_comm_util.h"
#include "os/vorn_wait_notice.h"
#include "os/vorn_cpus.h"
#include "os/vorn_sys.h"

// Also raised during initialisation when any gathered record has its waitTimerUhp set, so it can
// become 1 in a process that did not ask for it.
int VornWaitTimerUHP = 0;
MRateShMem* VornMRateMem = nullptr;
SubSysRateInfo subSysInfo;
int TrigIOAtReception = 0;
int bSoftSyncEnabled = 0;

namespace {

// Without a multirate memory the subsystem is paced by its data.
const bool kClockDefault = (subSysInfo.typeOfClock = MRATE_CLOCK_OWN, true);

constexpr char kSource[] = "VornSubSysRateInit";
// Seconds. Sample times arrive as doubles from different processes, so equality is tested within
// this margin.
constexpr double kSameTime = 1e-7;
// Serves both as the award for running at the base step and as the threshold that a boss must
// reach.
constexpr int kBossPoints = 500;
constexpr int kMeetingSleepMs = 100;
constexpr int kCreatorHeadStartMs = 200;

// The base of all waiting limits here: one unit for the semaphore and the second meeting, two
// units for the first meeting, and the number of attempts to open the memory.
int patienceSeconds() {
  const char* debug = std::getenv("VORN_DEBUG");
  return debug != nullptr && std::strcmp(debug, "ON") == 0 ? 90 : 30;
}

// The counts and the ready word sit in memory that other processes change at the same time, so
// they are accessed as atomics. The packing of 4 still gives these 32-bit words the alignment that
// atomic_ref needs.
std::atomic_ref<int32_t> word(int32_t& value) { return std::atomic_ref<int32_t>(value); }
// The creator's process id, written last once the memory and its semaphore are set up.
std::atomic_ref<int32_t> readyWord(MRateShMem* memory) { return word(memory->records[0].zero1844); }

bool sameTime(double a, double b) { return std::fabs(a - b) < kSameTime; }

// Cuts a longer name to 99 characters and always terminates it; a null source gives an empty name.
void copyName(char* destination, const char* source) {
  std::snprintf(destination, MRATE_NAME_SIZE, "%s", source != nullptr ? source : "");
}

// ---- The election ----

struct Points {
  // Kept apart rather than summed at once so that the debug line can show where a total comes
  // from.
  int parts[8];
  int total;
};

// Reads hostUhpAll, so setHostFlags must have run over the records before. With a base step of
// 0.001, a subsystem at 0.001 starts with 500 points and one at 0.004 with 75 / 4 = 18; beyond 75
// steps the division gives 0.
Points pointsOf(const SubSysRateInfo& record, const MRateElectionInput& input) {
  Points points = {};
  if (sameTime(record.subSysSampleTime, input.baseStep)) {
    points.parts[0] = kBossPoints;
  } else {
    // Rounds to the nearest step count, and the correction below keeps the result at 1 or more, so
    // the division by it cannot be by zero.
    long steps = std::lround(record.subSysSampleTime / input.baseStep);
    if (steps < 1) {
      VORN_WARNING(VORN_LEVEL_ALWAYS, "%s: sample time %f of %s is below the base step %f; counted as one step",
                   kSource, record.subSysSampleTime, record.name, input.baseStep);
      steps = 1;
    }
    points.parts[0] = static_cast<int>(75 / steps);
  }
  points.parts[1] = record.hostUhpAll != 0 ? 5 : 0;
  points.parts[2] = record.uhp != 0 ? 5 : 0;
  points.parts[3] = record.IO != 0 ? 6 : 0;
  points.parts[4] = record.numCpus >= 2 ? record.numCpus : 0;
  points.parts[5] = record.subsysOnHost >= 2 ? 2 * record.subsysOnHost : 0;
  // The 999 and the 1000 points need opposite settings of syncOs and simulationMode, so one
  // election can award just one kind. Either lifts a subsystem over the boss threshold even when
  // it does not run at the base step.
  points.parts[6] = record.softSyncEnabled != 0 && (input.syncOs == 1 || input.simulationMode == 2) ? 999 : 0;
  points.parts[7] = record.VnSyncHard != 0 && input.syncOs != 1 && input.simulationMode == 0 ? 1000 : 0;
  for (int part : points.parts) points.total += part;
  return points;
}

// The record with the most points among those accepted; ties go to the smaller logical node.
template <typename Accept>
int bestRecord(const MRateElectionInput& input, const std::vector<int>& points, Accept accept) {
  int best = -1;
  for (int i = 0; i < input.count; ++i) {
    if (!accept(i)) continue;
    // The tie rule makes the winner independent of the order in which the records arrived. With
    // equal points, logical node 2 beats logical node 5 wherever they stand in the set.
    if (best < 0 || points[i] > points[best] ||
        (points[i] == points[best] && input.records[i].logicalNode < input.records[best].logicalNode)) {
      best = i;
    }
  }
  return best;
}

int factorOf(double sampleTime, double clockTime) { return static_cast<int>(std::lround(sampleTime / clockTime)); }

// Compares each record with all records of the same host address. A record always matches itself,
// so the "all" answer never comes from an empty set.
void setHostFlags(const MRateElectionInput& input, MRateElectionResult* result) {
  SubSysRateInfo* records = input.records;
  for (int i = 0; i < input.count; ++i) {
    bool all = true;
    bool any = false;
    for (int j = 0; j < input.count; ++j) {
      if (records[j].hostAddress != records[i].hostAddress) continue;
      all = all && records[j].uhp != 0;
      any = any || records[j].uhp != 0;
    }
    // UHP on all subsystems is not enough; the host must also have at least as many subsystems as
    // CPUs. Three UHP subsystems on a host with 4 CPUs give 0, four give 1.
    records[i].hostUhpAll = all && records[i].subsysOnHost >= records[i].numCpus ? 1 : 0;
    records[i].hostUhpAny = any ? 1 : 0;
    if (records[i].uhp != 0) result->modelUhpAny = 1;
  }
  result->hostUhpAll = records[input.self].hostUhpAll;
}

// Puts the detailed code in the error state while the caller gets the general 5, so a failing step
// can return this call directly.
int fail(MRateElectionResult* result, int code) {
  ERROR_STATUS(code, kSource);
  result->result = 5;
  return 5;
}

// Boss, boss host and other hosts: the clock types, factors and clock names.
int assignClocks(const MRateElectionInput& input, MRateElectionResult* result) {
  SubSysRateInfo* records = input.records;
  // The totals are needed until the last host is handled, while typeOfClock, which carries them
  // too, is overwritten record by record. The choice of a host clock therefore reads this vector.
  std::vector<int> points(static_cast<size_t>(input.count));
  for (int i = 0; i < input.count; ++i) {
    Points p = pointsOf(records[i], input);
    points[static_cast<size_t>(i)] = p.total;
    // Temporary use of the field: once a boss is found, each record gets a real clock type below.
    // If no boss is found, the points stay in the records.
    records[i].typeOfClock = p.total;
    VORN_INFO(VORN_LEVEL_DEBUG_RUN, "%s have %d points (%d+%d+%d+%d+%d+%d+%d+%d)", records[i].name, p.total,
              p.parts[0], p.parts[1], p.parts[2], p.parts[3], p.parts[4], p.parts[5], p.parts[6], p.parts[7]);
  }
  // Without the threshold the best of several slow subsystems would win, and no clock would tick
  // at the base step or come from a synchronisation source.
  const int boss = bestRecord(input, points, [&](int i) { return points[static_cast<size_t>(i)] >= kBossPoints; });
  if (boss < 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS,
               "Invalid model: At least 1 subsystem (SM or SS) must have the same sampleTime as the original model. (%f)",
               input.baseStep);
    return fail(result, 42);
  }
  result->boss = boss;
  SubSysRateInfo& chief = records[boss];
  chief.typeOfClock = MRATE_CLOCK_BOSS;
  copyName(chief.clockName, chief.name);
  if (chief.VnSyncHard != 0 && input.syncOs != 1 && input.simulationMode == 0 && chief.uhp != 0 &&
      chief.waitTimerUhp == 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Hardware synchronized currently not supported on a UHP node");
    return fail(result, 35);
  }
  // A boss chosen for its synchronisation points can be slower than others. With a boss at 0.002,
  // a subsystem with I/O at 0.001 would need a tick between two boss ticks, so the model is
  // refused.
  for (int i = 0; i < input.count; ++i) {
    if (records[i].IO != 0 && records[i].subSysSampleTime < chief.subSysSampleTime - kSameTime) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "Invalid model: The VnSync block must be in the fastest subsystem with I/O. (%f)",
                 records[i].subSysSampleTime);
      return fail(result, 42);
    }
  }
  for (int i = 0; i < input.count; ++i) {
    SubSysRateInfo& record = records[i];
    if (i == boss || record.hostAddress != chief.hostAddress) continue;
    record.clockFactor = factorOf(record.subSysSampleTime, chief.subSysSampleTime);
    copyName(record.clockName, chief.name);
    // A subsystem without I/O on the boss's host stays paced by its data, although its factor and
    // clock name are filled in as well.
    record.typeOfClock = record.IO != 0 ? MRATE_CLOCK_BOSS_HOST : MRATE_CLOCK_OWN;
    // Each process runs this for itself, so the flag is raised in the process whose clock is
    // waited on, not in the ones that wait.
    if (record.IO != 0 && boss == input.self) result->needSync = 1;
  }
  for (int i = 0; i < input.count; ++i) {
    const uint32_t host = records[i].hostAddress;
    if (host == chief.hostAddress) continue;
    bool first = true;  // each host once, at its first record
    for (int j = 0; j < i; ++j) first = first && records[j].hostAddress != host;
    if (!first) continue;
    uint8_t hostIO = 0;
    for (int j = 0; j < input.count; ++j) {
      if (records[j].hostAddress == host && records[j].IO != 0) hostIO = 1;
    }
    // No threshold applies here: a host away from the boss needs a clock of its own however few
    // points it has. The host comes from an existing record, so a match is certain.
    const int clock = bestRecord(input, points, [&](int j) { return records[j].hostAddress == host; });
    SubSysRateInfo& hostClock = records[clock];
    for (int j = 0; j < input.count; ++j) {
      SubSysRateInfo& record = records[j];
      if (record.hostAddress != host) continue;
      record.hostIO = hostIO;
      if (j == clock) continue;
      record.typeOfClock = MRATE_CLOCK_OTHER_HOST;
      // Members count in steps of their host clock, and the host clock counts in steps of the
      // boss. With the boss at 0.001, the host clock at 0.002 and a member at 0.004, both factors
      // are 2.
      record.clockFactor = factorOf(record.subSysSampleTime, hostClock.subSysSampleTime);
      copyName(record.clockName, hostClock.name);
      if (clock == input.self) result->needSync = 1;
    }
    // Set after the loop, which skips this record; its factor and name refer to the boss, unlike
    // those of the members.
    hostClock.typeOfClock = MRATE_CLOCK_HOST;
    hostClock.clockFactor = factorOf(hostClock.subSysSampleTime, chief.subSysSampleTime);
    copyName(hostClock.clockName, chief.name);
  }
  return 0;
}

int indexOfNode(const MRateElectionInput& input, int node) {
  for (int i = 0; i < input.count; ++i) {
    if (input.records[i].logicalNode == node) return i;
  }
  return -1;
}

// Yields the slowest period found among the links of the reference record and the sample times of
// all records. Steps of 0.001 and 0.002 with a link of 0.010 at the reference give 0.010.
double statusSampleTime(const MRateElectionInput& input) {
  int reference = indexOfNode(input, 1);
  if (reference < 0) reference = indexOfNode(input, input.masterNode);  // a model without logical node 1
  if (reference < 0) reference = input.self;
  const SubSysRateInfo& record = input.records[reference];
  double status = record.subSysSampleTime;
  // The second bound keeps the index inside the link array whatever count the record carries.
  for (int k = 0; k < record.recvLinkCount && k < MRATE_NODE_SLOTS; ++k) {
    if (record.recvLinks[k].period > status) status = record.recvLinks[k].period;
  }
  for (int k = 0; k < record.sendLinkCount && k < MRATE_NODE_SLOTS; ++k) {
    if (record.sendLinks[k].period > status) status = record.sendLinks[k].period;
  }
  if (input.count > 1) {
    for (int i = 0; i < input.count; ++i) {
      if (input.records[i].subSysSampleTime > status) status = input.records[i].subSysSampleTime;
    }
  }
  return status;
}

// A subsystem clocked on another host: can its host clock follow the boss's data?
int checkHostClock(const MRateElectionInput& input, MRateElectionResult* result) {
  SubSysRateInfo* records = input.records;
  SubSysRateInfo& self = records[input.self];
  // The boss and the subsystems on its host have other clock types by now and leave here, so the
  // rest deals with remote hosts.
  if (self.typeOfClock != MRATE_CLOCK_OTHER_HOST && self.typeOfClock != MRATE_CLOCK_HOST) return 0;
  int clock = input.self;
  if (self.typeOfClock == MRATE_CLOCK_OTHER_HOST) {
    for (int i = 0; i < input.count; ++i) {
      if (records[i].hostAddress == self.hostAddress && records[i].typeOfClock == MRATE_CLOCK_HOST) clock = i;
    }
  }
  SubSysRateInfo& hostClock = records[clock];
  const int bossNode = records[result->boss].logicalNode;
  // Three ways to qualify: no I/O on the host, a host clock that steps at the status period, or a
  // link that brings data directly from the boss at every step of the host clock.
  bool syncable = hostClock.hostIO == 0 || sameTime(hostClock.subSysSampleTime, result->statusSampleTime);
  for (int k = 0; !syncable && k < hostClock.recvLinkCount && k < MRATE_NODE_SLOTS; ++k) {
    syncable = hostClock.recvLinks[k].peer == bossNode && sameTime(hostClock.recvLinks[k].period, hostClock.subSysSampleTime);
  }
  hostClock.commSyncable = syncable ? 1 : 0;
  if (!syncable) {
    hostClock.typeOfClock = MRATE_CLOCK_UNSYNCABLE;
    if (clock == input.self) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "The I/O on this computer cannot be synchronized by communication.");
      VORN_ERROR(VORN_LEVEL_ALWAYS, "This subsystem sample rate is faster than the status exchange rate (%.6f sec)",
                 result->statusSampleTime);
      VORN_ERROR(VORN_LEVEL_ALWAYS, "You must connect an external clock to this subSystem.");
      VORN_ERROR(VORN_LEVEL_ALWAYS, "Currently not supported.");
      return fail(result, 35);
    }
    // The failure is reported by the process that owns the host clock, when it runs the same
    // check. This process carries on with its own clock type unchanged.
    return 0;
  }
  if (self.IO != 0) {
    result->trigIoAtReception = 1;
    VORN_WARNING(VORN_LEVEL_ALWAYS, "Synchronized I/Os will be executed once data has been received.");
  }
  // Arrival of data now paces this host, so its clock and the members it would have clocked all
  // become data-paced. That leaves nobody waiting on this subsystem, hence needSync is cleared.
  hostClock.typeOfClock = MRATE_CLOCK_OWN;
  for (int i = 0; i < input.count; ++i) {
    if (records[i].hostAddress == hostClock.hostAddress && records[i].typeOfClock == MRATE_CLOCK_OTHER_HOST) {
      records[i].typeOfClock = MRATE_CLOCK_OWN;
    }
  }
  result->needSync = 0;
  return 0;
}

// ---- The memory and its two meetings ----

bool stopped() { return VornOs_StopRequested() != 0; }

// A new shared memory object has length zero until it is sized, and a mapping of it can exist
// before that.
bool fullySized(int handle) {
  struct stat info;
  return VornSys_Fstat(handle, &info) == 0 && static_cast<size_t>(info.st_size) >= sizeof(MRateShMem);
}

// Maps the memory: the creator makes it afresh, the others wait for the creator's ready word.
MRateShMem* attachMemory(const char* name, bool creator, int patience, int* handleOut) {
  if (creator) {
    void* address = VornShMemInit(name, sizeof(MRateShMem), handleOut, 1);
    if (address == MAP_FAILED) return nullptr;
    auto* memory = static_cast<MRateShMem*>(address);
    VnSemInit(&memory->semaphore, "MRateShMemSem", 1);
    // The release store comes after the semaphore set-up and pairs with the acquire load of the
    // others: whoever sees the process id also sees a usable semaphore.
    readyWord(memory).store(static_cast<int32_t>(getpid()), std::memory_order_release);
    return memory;
  }
  // One attempt polls for up to a second, 10 times 100 ms, and a further second passes before the
  // next attempt. A limit of 30 can therefore take about a minute.
  for (int attempt = 0; attempt < patience && !stopped(); ++attempt) {
    if (attempt > 0) VornClock_SleepMs(1000);
    int handle = -1;
    void* address = VornShMemInit(name, sizeof(MRateShMem), &handle, 0);
    if (address == MAP_FAILED) continue;
    auto* memory = static_cast<MRateShMem*>(address);
    // A memory whose creator is gone is a leftover of an earlier run; the creator replaces it.
    for (int waited = 0; waited < 1000; waited += kMeetingSleepMs) {
      // Until the creator has sized the object, touching the mapping would raise SIGBUS.
      if (!fullySized(handle)) {
        VornClock_SleepMs(kMeetingSleepMs);
        continue;
      }
      int32_t creatorPid = readyWord(memory).load(std::memory_order_acquire);
      if (creatorPid > 0 && testOneProc(creatorPid) != 0) {
        *handleOut = handle;
        return memory;
      }
      // A process id that is set but no longer alive will not change in this mapping, so polling
      // on is pointless.
      if (creatorPid > 0) break;
      VornClock_SleepMs(kMeetingSleepMs);
    }
    // The mapping stays tied to the old object even after the name leads to a new one, so the next
    // attempt has to open the name again.
    VornSys_Munmap(address, sizeof(MRateShMem));
    VornSys_Close(handle);
  }
  return nullptr;
}

// Adds one to a count under the memory's semaphore: false when the semaphore cannot be taken.
bool countIn(MRateShMem* memory, int32_t& count, int patience) {
  if (VornWait(&memory->semaphore, patience * 1000) != 0) return false;
  // Atomic although the semaphore is held, because the waiting loops read the counts without
  // taking it.
  word(count).fetch_add(1);
  VornSemPost(&memory->semaphore);
  return true;
}

// Beside the silent wait: which subsystems of this host are expected, so that one that never
// comes (a node map that names it, but nobody started it) is seen at once.
void reportAttachWait(MRateShMem* memory, int logicalNode, int expected, int waitedS, int limitS) {
  int nodes[VORN_MAX_LOGICAL_NODE + 1] = {};
  const int count = GetLogicalNodeListAssignedToSamePhysNode(logicalNode, nodes);
  char list[(VORN_MAX_LOGICAL_NODE + 1) * 4] = "";
  size_t used = 0;
  // snprintf returns the length it wanted to write, so the position can pass the end of the
  // buffer; the loop condition is checked before it is used again.
  for (int i = 0; i < count && used < sizeof list; ++i) {
    if (nodes[i] == logicalNode) continue;
    used += static_cast<size_t>(std::snprintf(list + used, sizeof list - used, " %d", nodes[i]));
  }
  VORN_INFO(VORN_LEVEL_ALWAYS,
            "VornSubSysRateInit: logical node %d waits for the other subsystems of its host (logical node%s), "
            "%d of %d arrived (%d s of %d s)",
            logicalNode, list, static_cast<int>(word(memory->attachCount).load()), expected,
            waitedS, limitS);
}

// The limit is twice the patience, 60 s or 180 s in debug mode, and adds up the sleeps rather than
// reading a clock. A complete count succeeds even when a stop has been requested, as it is tested
// first.
bool waitForAttachCount(MRateShMem* memory, int logicalNode, int expected, int patience) {
  VornWaitNotice notice;
  for (int counted = 0; word(memory->attachCount).load() < expected; counted += kMeetingSleepMs) {
    if (counted >= patience * 2000 || stopped()) return false;
    int waitedS = 0;
    if (VornWaitNotice_Due(&notice, &waitedS)) reportAttachWait(memory, logicalNode, expected, waitedS, patience * 2);
    VornClock_SleepMs(kMeetingSleepMs);
  }
  return true;
}

// Unlike the first meeting this measures elapsed time and allows the patience once, since the
// others have already arrived and just have their election to finish.
bool waitForReadyCount(MRateShMem* memory, int expected, int patience) {
  const uint64_t start = VornClock_NowNs();
  while (word(memory->readyCount).load() < expected) {
    if (VornClock_NowNs() - start > static_cast<uint64_t>(patience) * 1000000000u || stopped()) return false;
    VornClock_SleepMs(kMeetingSleepMs);
  }
  return true;
}

void buildOwnRecord(SubSysRateInfo* record, int logicalNode, double sampleTime, int uhp) {
  // The whole record is sent as raw bytes, so reserved fields must not carry stack contents. It
  // also starts both link counts at 0, which copyLinkPeriods relies on.
  std::memset(record, 0, sizeof *record);
  record->numCpus = VnGetNumCpus();
  record->logicalNode = logicalNode;
  record->subsysOnHost = NumSubsysAssignedToSamePhysNode(logicalNode);
  record->hostAddress = GetBinIpAddrFromLogNode(logicalNode);
  record->IO = ExecuteIO != 0 ? 1 : 0;
  record->subSysSampleTime = sampleTime;
  record->VnSyncHard = IOSync != 0 ? 1 : 0;
  record->softSyncEnabled = bSoftSyncEnabled != 0 ? 1 : 0;
  record->uhp = uhp;
  record->waitTimerUhp = VornWaitTimerUHP != 0 ? 1 : 0;
  // These two values remain in force when no election is held.
  record->typeOfClock = MRATE_CLOCK_OWN;
  record->clockFactor = 1;
  copyName(record->name, GetSubSysNameFromLogNode(logicalNode));
}

// The periods of the links in use, from this subsystem's real-time memory.
bool copyLinkPeriods(SubSysRateInfo* record) {
  void* address = VornShMemInit(RT_MemoryName(), sizeof(RtShMem), nullptr, 0);
  if (address == MAP_FAILED) return false;
  const auto* rt = static_cast<const RtShMem*>(address);
  // Links in use are packed to the front of the arrays with their node as peer, so the position in
  // the array is not the node number. RT_NODE_SLOTS must not exceed the array size,
  // MRATE_NODE_SLOTS.
  for (int node = 0; node < RT_NODE_SLOTS; ++node) {
    if (rt->recv[node].inUse != 0) record->recvLinks[record->recvLinkCount++] = {node, rt->recv[node].link.period};
    if (rt->send[node].inUse != 0) record->sendLinks[record->sendLinkCount++] = {node, rt->send[node].link.period};
  }
  VornSys_Munmap(address, sizeof(RtShMem));
  return true;
}

// The records of all subsystems through the control process: 0, 5 or 12.
int exchangeRecords(const SubSysRateInfo& own, std::vector<SubSysRateInfo>* records) {
  const CommRtInfoRecord head = {static_cast<uint16_t>(sizeof(SubSysRateInfo)), static_cast<uint16_t>(own.logicalNode),
                                 COMMRT_INFO_GATHER};
  // One block holds the header followed directly by the record, the same layout that the entries
  // of the answer have.
  auto* published = static_cast<uint8_t*>(std::malloc(sizeof head + sizeof own));
  if (published == nullptr) {
    ERROR_STATUS(23, kSource);
    return 12;
  }
  std::memcpy(published, &head, sizeof head);
  std::memcpy(published + sizeof head, &own, sizeof own);
  uint8_t* answer = nullptr;
  uint32_t length = 0;
  int sent = SendCommrtExtraInfo(COMMRT_INFO_GATHER, published, &answer, &length);
  std::free(published);
  // Lack of memory keeps its own code 12; other failures of the exchange become 5.
  if (sent != 0) return sent == 12 ? 12 : 5;

  int result = 0;
  uint16_t count = 0;
  // The answer starts with a 16-bit count, and the entries follow without padding. They may
  // therefore be unaligned, which is why they are copied out with memcpy instead of being read
  // through a pointer.
  size_t offset = sizeof count;
  if (length < sizeof count) {
    result = 5;
  } else {
    std::memcpy(&count, answer, sizeof count);
  }
  for (uint16_t n = 0; result == 0 && n < count; ++n) {
    CommRtInfoRecord head = {};
    if (offset + sizeof head > length) {
      result = 5;
      break;
    }
    std::memcpy(&head, answer + offset, sizeof head);
    offset += sizeof head;
    // The length must match exactly, so a subsystem built with another record layout is refused
    // rather than misread. The second test keeps the copy within the received bytes.
    if (head.length != sizeof(SubSysRateInfo) || offset + head.length > length) {
      result = 5;
      break;
    }
    SubSysRateInfo record;
    std::memcpy(&record, answer + offset, sizeof record);
    offset += head.length;
    // Accepts nodes 1 to 64; slot 0 of the memory is reserved for the ready word.
    if (record.logicalNode < 1 || record.logicalNode >= MRATE_NODE_SLOTS) {
      result = 5;
      break;
    }
    records->push_back(record);
  }
  std::free(answer);
  if (result != 0) {
    // The entries before the bad one are already in the vector, so its size is the zero-based
    // position of the bad entry.
    VORN_ERROR(VORN_LEVEL_ALWAYS, "%s: invalid multirate record %u of %u from the control process", kSource,
               static_cast<unsigned>(records->size()), static_cast<unsigned>(count));
    ERROR_STATUS(22, kSource);
  }
  return result;
}

void printClock(const MRateShMem* memory, const SubSysRateInfo& own, const char* bossName) {
  if (memory->NeedSync != 0) VORN_INFO(VORN_LEVEL_DEBUG_INIT, "otherSubSysNeedSync");
  if (memory->hostUhpAll != 0) VORN_INFO(VORN_LEVEL_DEBUG_INIT, "PC in UHP because all subsys are in UHP");
  if (own.typeOfClock != MRATE_CLOCK_OWN) {
    VORN_INFO(VORN_LEVEL_DEBUG_INIT, "BossClk : %s", bossName);
    if (own.typeOfClock == MRATE_CLOCK_BOSS_HOST) {
      VORN_INFO(VORN_LEVEL_DEBUG_INIT, "%s internally Clocked by %s at every %d step", own.name, own.clockName,
                own.clockFactor);
    } else if (own.typeOfClock == MRATE_CLOCK_OTHER_HOST) {
      VORN_INFO(VORN_LEVEL_DEBUG_INIT, "%s externally Clocked by %s at every %d step", own.name, own.clockName,
                own.clockFactor);
    }
  }
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Status sample time: %f", memory->StatusST);
}

}  // namespace

// The host flags come first because the points use them, and the status period comes before the
// host clock check that compares against it. Without an election the clock types stay as sent and
// boss stays -1, but the flags and the status period are still derived.
MRateElectionResult VornMRate_Elect(const MRateElectionInput& input) {
  MRateElectionResult result = {0, 0, 0, 0, 0.0, 0, -1};
  setHostFlags(input, &result);
  const bool elect = input.syncOs == 1 || input.simulationMode != 1;
  if (elect && assignClocks(input, &result) != 0) return result;
  result.statusSampleTime = statusSampleTime(input);
  if (elect && checkHostClock(input, &result) != 0) return result;
  return result;
}

// Returns 0, 5 or 12. A failure after the mapping leaves the memory attached and handed out
// through memOut and handleOut, so the caller still has to close it.
int VornSubSysRateInit(const char* name, MRateShMem** memOut, int* handleOut, int logicalNode,
                       double subSysSampleTime, double baseStep, int uhp) {
  if (memOut != nullptr) *memOut = nullptr;
  // Both steps are divisors later on, and the node is an index into the records, where 0 would hit
  // the slot of the ready word.
  if (logicalNode < 1 || logicalNode >= MRATE_NODE_SLOTS || subSysSampleTime <= 0.0 || baseStep <= 0.0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "%s: invalid logical node %d or step (%f, base %f)", kSource, logicalNode,
               subSysSampleTime, baseStep);
    ERROR_STATUS(22, kSource);
    return 5;
  }
  const int patience = patienceSeconds();
  const bool creator = IsBossOfMachine(logicalNode) != 0;
  int handle = 0;
  MRateShMem* memory = attachMemory(name, creator, patience, &handle);
  if (memory == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornSubSysRateInit: Cannot %s shared memory MRate", creator ? "create" : "open");
    ERROR_STATUS(1, kSource);
    return 5;
  }
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Shared memory MRate %s", creator ? "created" : "opened");
  if (memOut != nullptr) *memOut = memory;
  if (handleOut != nullptr) *handleOut = handle;
  if (!creator) VornClock_SleepMs(kCreatorHeadStartMs);

  const int onHost = NumSubsysAssignedToSamePhysNode(logicalNode);
  // Counting in comes before waiting; the other way round, the subsystems would wait for each
  // other until the limit.
  if (!countIn(memory, memory->attachCount, patience) || !waitForAttachCount(memory, logicalNode, onHost, patience)) return 5;

  SubSysRateInfo own;
  buildOwnRecord(&own, logicalNode, subSysSampleTime, uhp);
  if (!copyLinkPeriods(&own)) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornSubSysRateInit: Cannot open shared memory RT");
    ERROR_STATUS(1, kSource);
    return 5;
  }

  std::vector<SubSysRateInfo> records;
  // With a single subsystem or in auto-run mode the election sees just this record, and the
  // control process is not asked.
  if (VnGetNumSubSys() == 1 || VornAutoRunMode != 0) {
    records.push_back(own);
  } else {
    int exchanged = exchangeRecords(own, &records);
    if (exchanged != 0) return exchanged;
  }
  int self = -1;
  // The answer may list the records in any order, so the own record is found by its logical node.
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].logicalNode == logicalNode) self = static_cast<int>(i);
    if (records[i].waitTimerUhp != 0) VornWaitTimerUHP = 1;
  }
  if (self < 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "%s: the record of logical node %d is missing from the exchange", kSource, logicalNode);
    ERROR_STATUS(22, kSource);
    return 5;
  }

  const VornLogicalNodeList& nodes = RT_ModelNodeList();
  // Holds a pointer into the vector, which must not grow from here on. The election writes its
  // results into these records, and the code below reads them back.
  MRateElectionInput input = {records.data(), static_cast<int>(records.size()), self, nodes.node[0], baseStep,
                              VornSyncOS, VornSimulationMode};
  MRateElectionResult elected = VornMRate_Elect(input);
  // Stored before the result is checked, so the UHP words are present even when the election
  // fails.
  memory->hostUhpAll = elected.hostUhpAll;
  memory->modelUhpAny = elected.modelUhpAny;
  if (elected.result != 0) return elected.result;
  memory->NeedSync = elected.needSync;
  memory->StatusST = elected.statusSampleTime;
  // Adding 0.5 rounds to the nearest whole number of steps: a status period of 0.010 at a step of
  // 0.002 gives 5.
  VornStatusDecimation = static_cast<int>(0.5 + elected.statusSampleTime / subSysSampleTime);
  if (elected.trigIoAtReception != 0) TrigIOAtReception = 1;

  SubSysRateInfo& slot = memory->records[logicalNode];
  // Each process writes just the slot of its own node, so the copy needs no lock. It also
  // overwrites the semaphore bytes of the slot, so the semaphore has to be set up afterwards.
  std::memcpy(&slot, &records[static_cast<size_t>(self)], sizeof slot);
  const bool elect = VornSyncOS == 1 || VornSimulationMode != 1;
  if (elect && slot.typeOfClock != MRATE_CLOCK_OWN) {
    if (uhp == 0) VnSemInit(MRate_ClockSem(&slot), "MRateClockSem", 0);
    slot.zero1844 = 0;
    slot.skip = slot.clockFactor;
  }

  // Counted after the slot is complete: when this meeting ends, the clock records and semaphores
  // of all subsystems on the host can be used.
  if (!countIn(memory, memory->readyCount, patience) || !waitForReadyCount(memory, onHost, patience)) return 5;
  const char* bossName = elected.boss >= 0 ? records[static_cast<size_t>(elected.boss)].name : "";
  printClock(memory, slot, bossName);
  return 0;
}

// Only the memory this process created, or one whose creator died, and only while the name still
// leads to it, is removed: a live process's memory under the same name is never taken from it.
bool removableByUs(const char* name, MRateShMem* memory, int handle) {
  if (name == nullptr) return false;
  const int32_t creator = readyWord(memory).load(std::memory_order_acquire);
  // A live creator other than this process ends the matter. A dead creator, or a ready word still
  // at 0, goes on to the identity check.
  if (creator != static_cast<int32_t>(getpid()) && creator > 0 && testOneProc(creator) != 0) return false;
  struct stat own;
  if (handle <= 0 || VornSys_Fstat(handle, &own) != 0) return false;
  int current = -1;
  void* again = VornShMemInit(name, sizeof(MRateShMem), &current, 0);
  if (again == MAP_FAILED) return false;
  struct stat named;
  // Device and inode identify the object itself. If the name was removed and created again, the
  // inode differs and the newer memory is left alone.
  const bool same = VornSys_Fstat(current, &named) == 0 && named.st_ino == own.st_ino && named.st_dev == own.st_dev;
  VornSys_Munmap(again, sizeof(MRateShMem));
  VornSys_Close(current);
  return same;
}

void VornSubSysRateClose(const char* name, MRateShMem** memRef, int* handleRef) {
  if (memRef != nullptr && *memRef != nullptr) {
    // Decided before unmapping, because the check reads the ready word in the mapping and compares
    // the open descriptor.
    const bool remove = removableByUs(name, *memRef, handleRef != nullptr ? *handleRef : 0);
    VornCloseMemoryEx(name, *memRef, sizeof(MRateShMem), remove ? 1 : 0);
    *memRef = nullptr;
  }
  // Closed last for the same reason. Both references are cleared, so a second call finds nothing
  // left to release.
  if (handleRef != nullptr && *handleRef != 0) {
    VornSys_Close(*handleRef);
    *handleRef = 0;
  }
}

void TrigSubSys() {}
void VornWaitForShMem() {}
