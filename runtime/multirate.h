// The multirate memory of the subsystems of one host ("MRATE_<model>_<instance>_<load>") and the
// clock election: every subsystem describes itself in a record, the records of all subsystems are
// exchanged through the control process, and each subsystem runs the same election to learn which
// subsystem clocks which, and the status sample time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtcore/status_words.h"  // VornStatusDecimation, the status period that the election derives
#include "os/vorn_semaphores.h"

inline constexpr int MRATE_NODE_SLOTS = 65;  // logical nodes 0 to 64
inline constexpr int MRATE_NAME_SIZE = 100;

// typeOfClock values.
enum : int32_t {
  MRATE_CLOCK_OWN = 1,           // paced by its data
  MRATE_CLOCK_BOSS_HOST = 2,     // on the boss's host, with I/O, clocked by the boss
  MRATE_CLOCK_BOSS = 3,          // the clock of the model
  MRATE_CLOCK_OTHER_HOST = 4,    // on another host, clocked by that host's clock
  MRATE_CLOCK_HOST = 5,          // the clock of another host
  MRATE_CLOCK_UNSYNCABLE = 6,    // a host clock that cannot be synchronised
};

#pragma pack(push, 4)
struct SubSysRateLink {
  int32_t peer;
  double period;
};
static_assert(sizeof(SubSysRateLink) == 12);

struct SubSysRateInfo {
  int32_t numCpus;
  int32_t logicalNode;
  int32_t subsysOnHost;        // subsystems of the model on the same host
  uint32_t hostAddress;        // IPv4, network order
  uint8_t mark;                // used by the election, 0 when sent
  uint8_t IO;                  // execute-I/O callbacks are registered
  uint8_t hostIO;              // some subsystem of the host has IO (set by the election)
  uint8_t zero19;
  double subSysSampleTime;     // seconds
  uint8_t VnSyncHard;          // a step-wait source is registered
  uint8_t softSyncEnabled;
  uint8_t zero30[2];
  int32_t uhp;                 // this subsystem runs in UHP mode
  int32_t hostUhpAll;          // whole host in UHP (set by the election)
  int32_t hostUhpAny;          // some subsystem of the host in UHP (set by the election)
  SubSysRateLink recvLinks[MRATE_NODE_SLOTS];
  SubSysRateLink sendLinks[MRATE_NODE_SLOTS];
  int32_t recvLinkCount;
  int32_t sendLinkCount;
  uint8_t waitTimerUhp;        // VornWaitTimerUHP of the subsystem
  uint8_t commSyncable;        // this host can be synchronised by communication (election)
  uint8_t zero1614[2];
  int32_t typeOfClock;         // 1 when sent; the points during the election
  int32_t clockFactor;         // steps of the clocking subsystem per step of this one
  int32_t skip;                // stored copy only: the clock factor
  char clockName[MRATE_NAME_SIZE];  // the clocking subsystem
  char name[MRATE_NAME_SIZE];       // this subsystem
  uint8_t clockSem[16];        // stored copy only: a VornSem (MRate_ClockSem), process-shared, initial 0
  int32_t zero1844;            // stored copy only
};

struct MRateShMem {
  int32_t attachCount;         // first meeting
  int32_t readyCount;          // second meeting
  int32_t hostUhpAll;          // this subsystem's whole-host UHP word
  int32_t modelUhpAny;         // OR of the UHP words of all records
  int32_t NeedSync;            // another subsystem waits on this one's clock
  double StatusST;             // status sample time, seconds
  SubSysRateInfo records[MRATE_NODE_SLOTS];  // index = logical node; slot 0 holds the ready word
  VornSem semaphore;           // "MRateShMemSem", guards the two counts
};
#pragma pack(pop)

static_assert(sizeof(SubSysRateInfo) == 1848);
static_assert(offsetof(SubSysRateInfo, subSysSampleTime) == 20);
static_assert(offsetof(SubSysRateInfo, VnSyncHard) == 28);
static_assert(offsetof(SubSysRateInfo, uhp) == 32);
static_assert(offsetof(SubSysRateInfo, recvLinks) == 44);
static_assert(offsetof(SubSysRateInfo, sendLinks) == 824);
static_assert(offsetof(SubSysRateInfo, recvLinkCount) == 1604);
static_assert(offsetof(SubSysRateInfo, waitTimerUhp) == 1612);
static_assert(offsetof(SubSysRateInfo, typeOfClock) == 1616);
static_assert(offsetof(SubSysRateInfo, clockFactor) == 1620);
static_assert(offsetof(SubSysRateInfo, skip) == 1624);
static_assert(offsetof(SubSysRateInfo, clockName) == 1628);
static_assert(offsetof(SubSysRateInfo, name) == 1728);
static_assert(offsetof(SubSysRateInfo, clockSem) == 1828);
static_assert(offsetof(SubSysRateInfo, zero1844) == 1844);
static_assert(sizeof(MRateShMem) == 120164);
static_assert(offsetof(MRateShMem, StatusST) == 20);
static_assert(offsetof(MRateShMem, records) == 28);
static_assert(offsetof(MRateShMem, semaphore) == 120148);

// The record is copied by value (exchange, subSysInfo), so its semaphore slot is plain bytes.
static_assert(sizeof(VornSem) == sizeof(SubSysRateInfo::clockSem));
inline VornSem* MRate_ClockSem(SubSysRateInfo* record) { return reinterpret_cast<VornSem*>(record->clockSem); }

// This subsystem's record of the multirate memory; its typeOfClock is the clock of the loop
// (1, paced by data, when there is no multirate memory).
extern SubSysRateInfo subSysInfo;
extern MRateShMem* VornMRateMem;  // the multirate memory of this host, or null
// Some subsystem waits for its timer in UHP mode.
extern int VornWaitTimerUHP;
// Synchronised I/Os run once data has been received (a host clock synchronised by communication).
extern int TrigIOAtReception;
// Software synchronisation of this subsystem; nothing in this executable enables it.
extern int bSoftSyncEnabled;

// Meets the other subsystems of the host in the memory "/" + name, exchanges the records through
// the control process, runs the election and stores this subsystem's record: 0, 5 failure,
// 12 no memory. memOut receives the mapping (null when it cannot be mapped).
int VornSubSysRateInit(const char* name, MRateShMem** memOut, int* handleOut, int logicalNode,
                       double subSysSampleTime, double baseStep, int uhp);
// Unmaps the memory and removes its name, then closes the descriptor.
void VornSubSysRateClose(const char* name, MRateShMem** memRef, int* handleRef);
// Hooks of the execution loop where one subsystem clocks another on the same host: no effect.
void TrigSubSys();
void VornWaitForShMem();

// The election over a record set, as every subsystem runs it (the inputs of the process-wide
// settings are passed in so that it can be tested on its own).
struct MRateElectionInput {
  SubSysRateInfo* records;  // the record set; updated in place
  int count;
  int self;                 // index of this subsystem's record
  int masterNode;           // logical node of the master (first of the node map), 0 when unknown
  double baseStep;
  int syncOs;               // VornSyncOS
  int simulationMode;       // VornSimulationMode
};
struct MRateElectionResult {
  int result;               // 0, or 5 with the error state set
  int needSync;
  int hostUhpAll;           // this subsystem's whole-host UHP word
  int modelUhpAny;
  double statusSampleTime;
  int trigIoAtReception;
  int boss;                 // index of the boss record, -1 without election
};
MRateElectionResult VornMRate_Elect(const MRateElectionInput& input);
