// The real-time shared memory of one subsystem process ("RT_<model>_<pid>"): the per-node link
// entries and node lists of the real-time links, the step counter, and the words shared with
// the watchdog process, which opens the memory by the name it is given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtcore/commrt_link.h"
#include "rtcore/node_map.h"
#include "os/vorn_semaphores.h"

inline constexpr int RT_NODE_SLOTS = 65;  // logical nodes 0 to 64
inline constexpr int RT_NODE_LIST_MAX = 64;
inline constexpr size_t RT_WORKING_DIR_SIZE = 4096;

// Entry per peer logical node; the link record is its last 53 bytes.
struct __attribute__((packed)) RtNodeEntry {
  uint32_t inUse;           // a link to this peer is registered
  uint32_t sendBeforeRecv;  // send entries: data send link registered before any data receive link
  uint32_t sendOrder;       // send entries: order of the data send link's registration (1, 2, ...)
  uint32_t statusSend;      // send entries: the link carries status words
  uint32_t statusRecv;      // receive entries: the link carries status words
  CommRtLink link;
};
static_assert(sizeof(RtNodeEntry) == 73);
static_assert(offsetof(RtNodeEntry, link) == 20);

struct RtNodeList {
  uint32_t count;
  uint32_t nodes[RT_NODE_LIST_MAX];
};
static_assert(sizeof(RtNodeList) == 260);

struct RtMasterList {
  uint32_t count;
  uint32_t node;
};
static_assert(sizeof(RtMasterList) == 8);

// 4-byte packing keeps the record at its 27564 bytes; the doubles still sit on 8-byte offsets.
#pragma pack(push, 4)
struct RtShMem {
  RtNodeEntry recv[RT_NODE_SLOTS];  // index = peer logical node
  RtNodeEntry send[RT_NODE_SLOTS];
  uint8_t unused9490[2];
  int32_t newStep;                  // 1 at creation, set by the execution loop at each step
  int32_t stepSendNodes[RT_NODE_SLOTS];
  int32_t stepSendCount;
  int32_t ioRealTime;               // OR of IORealTime, for the watchdog
  int32_t word9764;                 // 24 at creation, for the watchdog
  double calculationStep;           // seconds
  double stepCounter;               // VornActualStep points here
  uint32_t recvListAll;             // handles valid in this process only
  uint32_t recvListStatus;
  RtNodeList dataSendNodes;
  RtNodeList statusOnlyNodes;
  RtNodeList slaveNodes;
  RtMasterList masterNodes;
  RtNodeList statusNodes;
  RtNodeList forwardNodes;
  int32_t dataSendCount;
  int32_t dataRecvCount;
  int32_t loopEnded;                // 1 when the main loop has ended
  int32_t aliveFlag;                // set to 1 by the execution loop, cleared by the watchdog
  int32_t watchdogEnabled;
  int32_t watchdogPid;              // written by the watchdog
  VornSem watchdogStart;            // posted once by the main loop before the run
  int32_t ioSync;                   // OR of IOSync, for the watchdog
  int32_t unused11144;
  int32_t commRate;                 // communication rate factor of a lone multitasking subsystem
  uint8_t unused11152[12310];
  uint16_t defaultMedium;           // real-time link type from COMM_RT
  uint8_t readyByte;                // written by another process that opens this memory
  uint8_t unused23465;
  char workingDir[RT_WORKING_DIR_SIZE];
  uint8_t unused27562[2];
};
#pragma pack(pop)

static_assert(sizeof(RtShMem) == 27564);
static_assert(offsetof(RtShMem, send) == 4745);
static_assert(offsetof(RtShMem, newStep) == 9492);
static_assert(offsetof(RtShMem, stepSendNodes) == 9496);
static_assert(offsetof(RtShMem, stepSendCount) == 9756);
static_assert(offsetof(RtShMem, ioRealTime) == 9760);
static_assert(offsetof(RtShMem, word9764) == 9764);
static_assert(offsetof(RtShMem, calculationStep) == 9768);
static_assert(offsetof(RtShMem, stepCounter) == 9776);
static_assert(offsetof(RtShMem, recvListAll) == 9784);
static_assert(offsetof(RtShMem, dataSendNodes) == 9792);
static_assert(offsetof(RtShMem, statusOnlyNodes) == 10052);
static_assert(offsetof(RtShMem, slaveNodes) == 10312);
static_assert(offsetof(RtShMem, masterNodes) == 10572);
static_assert(offsetof(RtShMem, statusNodes) == 10580);
static_assert(offsetof(RtShMem, forwardNodes) == 10840);
static_assert(offsetof(RtShMem, dataSendCount) == 11100);
static_assert(offsetof(RtShMem, loopEnded) == 11108);
static_assert(offsetof(RtShMem, aliveFlag) == 11112);
static_assert(offsetof(RtShMem, watchdogEnabled) == 11116);
static_assert(offsetof(RtShMem, watchdogPid) == 11120);
static_assert(offsetof(RtShMem, watchdogStart) == 11124);
static_assert(offsetof(RtShMem, ioSync) == 11140);
static_assert(offsetof(RtShMem, commRate) == 11148);
static_assert(offsetof(RtShMem, defaultMedium) == 23462);
static_assert(offsetof(RtShMem, readyByte) == 23464);
static_assert(offsetof(RtShMem, workingDir) == 23466);
static_assert(offsetof(RtShMem, stepCounter) % 8 == 0 && offsetof(RtShMem, calculationStep) % 8 == 0);

// The step counter as a plain double pointer (VornActualStep); its offset is 8-byte aligned.
inline double* RtShMem_StepCounter(RtShMem* memory) {
  return reinterpret_cast<double*>(reinterpret_cast<char*>(memory) + offsetof(RtShMem, stepCounter));
}

// Watchdog settings as RT_Init decides them from the environment.
struct RtWatchdogSettings {
  int enabled;
  int timeoutMs;
};

// Creates the memory "/" + name (zero-filled, 27564 bytes), fills its fixed words and the
// model's node list, decides and starts the watchdog. Failures set the error state.
void RT_Init(const char* name, RtShMem** memOut, int* handleOut);
// Stops the watchdog (SIGINT to the process RT_Init started), unmaps and removes the memory,
// closes the descriptor; clears both references.
void RT_Stop(RtShMem** memRef, int* handleRef);

// The no-data-loss simulation mode, which this executable no longer offers (always 0).
extern int VornNoDataLoss;

// The model's logical nodes as RT_Init read them from the node map.
const VornLogicalNodeList& RT_ModelNodeList();
// The name given to RT_Init (empty before), for the modules that open the memory by name.
const char* RT_MemoryName();
// The watchdog's process id as fork returned it; 0 when none was started.
int RT_WatchdogChildPid();

// The watchdog decision from WATCHDOG, WATCHDOG_TIMEOUT and ENABLE_WATCHDOG (warnings printed).
RtWatchdogSettings RT_WatchdogSettingsFromEnvironment(int noDataLoss);
// The watchdog executable under a platform root ("Automatic" ignoring case: "/usr/corvane/").
void RT_WatchdogPath(const char* root, char* path, size_t size);
