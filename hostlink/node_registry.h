// The node-wide registry of loaded subsystems: one POSIX shared memory "CORVANE" per node, owned
// by the target daemon, in which every subsystem process of the node enters itself. Its lock
// ("CORVANESEM", 16 bytes at offset 12) is our process-shared VornSem, used by the daemon too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/vorn_semaphores.h"

inline constexpr char VORN_NODE_SHMEM_NAME[] = "CORVANE";
inline constexpr char VORN_NODE_SHMEM_SEM_NAME[] = "CORVANESEM";
inline constexpr int32_t VORN_NODE_SHMEM_VERSION = 4;
inline constexpr int VORN_NODE_ENTRIES_PER_CPU = 20;
inline constexpr size_t VORN_NODE_TEXT_SIZE = 4096;
inline constexpr int VORN_NODE_LOCK_WAIT_MS = 5000;

struct NodeShMemEntry {
  uint8_t inUse;                     // 1 while registered
  uint8_t unused1[3];
  int32_t pid;
  int32_t companionPid;              // 0 when none
  int32_t zero12;
  uint16_t targetRequestPort;        // send port
  uint16_t hostRequestPort;          // receive port
  uint16_t udpRecvPort;              // UDP receive port of the real-time links, 0 without
  uint16_t unused22;
  int32_t simulationMode;
  int32_t logicalNode;
  int32_t modelState;                // host-visible model state (3, 7, 8)
  int32_t instanceId;                // 0 in auto-run mode
  int32_t loadId;                    // ours: the load id of the command line
  char originalModelName[VORN_NODE_TEXT_SIZE];
  char originalModelPath[VORN_NODE_TEXT_SIZE];
  char lastLoaderMachineName[VORN_NODE_TEXT_SIZE];
  char subsystemName[VORN_NODE_TEXT_SIZE];
  int32_t runInstanceId;             // ours: the command line's instance id (also in auto-run mode)
  uint8_t loopStarted;               // execution loop started
  uint8_t checkCompanion;            // check the companion process for liveness
  uint8_t unused16434[58];
  uint8_t daemonReserved;            // the target daemon's
  char originalProjectPath[VORN_NODE_TEXT_SIZE];
  char lastLoaderUserName[VORN_NODE_TEXT_SIZE];
  uint8_t unused24685[3];
};
static_assert(sizeof(NodeShMemEntry) == 24688);
static_assert(offsetof(NodeShMemEntry, pid) == 4);
static_assert(offsetof(NodeShMemEntry, targetRequestPort) == 16);
static_assert(offsetof(NodeShMemEntry, hostRequestPort) == 18);
static_assert(offsetof(NodeShMemEntry, udpRecvPort) == 20);
static_assert(offsetof(NodeShMemEntry, simulationMode) == 24);
static_assert(offsetof(NodeShMemEntry, modelState) == 32);
static_assert(offsetof(NodeShMemEntry, instanceId) == 36);
static_assert(offsetof(NodeShMemEntry, originalModelName) == 44);
static_assert(offsetof(NodeShMemEntry, originalModelPath) == 4140);
static_assert(offsetof(NodeShMemEntry, lastLoaderMachineName) == 8236);
static_assert(offsetof(NodeShMemEntry, subsystemName) == 12332);
static_assert(offsetof(NodeShMemEntry, loadId) == 40);
static_assert(offsetof(NodeShMemEntry, runInstanceId) == 16428);
static_assert(offsetof(NodeShMemEntry, loopStarted) == 16432);
static_assert(offsetof(NodeShMemEntry, checkCompanion) == 16433);
static_assert(offsetof(NodeShMemEntry, daemonReserved) == 16492);
static_assert(offsetof(NodeShMemEntry, originalProjectPath) == 16493);
static_assert(offsetof(NodeShMemEntry, lastLoaderUserName) == 20589);

// The header; N x 20 entries follow it, then 12 zero bytes. Entries through NodeShMem_Entry.
struct NodeShMem {
  int32_t version;         // layout version, 4
  int32_t count;           // number of registered subsystems
  int32_t daemonReserved;  // the target daemon's
  VornSem semaphore;       // "CORVANESEM", value 1 when free
};
static_assert(sizeof(NodeShMem) == 28);
static_assert(offsetof(NodeShMem, semaphore) == 12);

inline constexpr size_t VORN_NODE_SHMEM_PER_CPU = VORN_NODE_ENTRIES_PER_CPU * sizeof(NodeShMemEntry);
static_assert(VORN_NODE_SHMEM_PER_CPU == 493760);
inline constexpr size_t VORN_NODE_SHMEM_FIXED = sizeof(NodeShMem) + 12;

inline NodeShMemEntry* NodeShMem_Entry(NodeShMem* memory, int index) {
  return reinterpret_cast<NodeShMemEntry*>(reinterpret_cast<char*>(memory) + sizeof(NodeShMem) +
                                           static_cast<size_t>(index) * sizeof(NodeShMemEntry));
}

// The registry of this node: N x 20 entries and N x 493760 + 40 bytes, N = processors of the node.
int GetCorvaneShMemSize(int* size, int* entries);

// Creates the registry unless it exists (version 4 when version is negative): 0, or -1.
int CreateVornSharedMem(NodeShMem** memory, int* handle, VornSem** semaphore, int version);
// 1 when the registry can be opened, else 0.
int VornSharedMem_DoExist();
// Enters this process: 0 registered; 1 an environment text is missing (still registered);
// 2 the registry stayed locked; 3 no free entry; 4 wrong layout version; -1 no registry.
int InitVornSharedMem(NodeShMem** memory, NodeShMemEntry** entry, int* handle, VornSem** semaphore);
// Writes what identifies the subsystem into its own entry (logical node, instance and load ids
// and subsystem name), under the registry's lock, unless a live process of the node already
// runs that subsystem: 0 claimed; 1 it runs already (its process id in holderPid, the entry is
// left as it was); 2 the registry stayed locked.
int VornSharedMem_ClaimSubsystem(NodeShMem* memory, int handle, NodeShMemEntry* own, int32_t logicalNode,
                                 int32_t instanceId, int32_t loadId, const char* subsystemName, int32_t* holderPid);
// 0 every registered process was dead: their entries (and their real-time and system-control
// memories) were cleared and the registry kept for the next; -2 live ones remain; 1 the
// registry cannot be opened.
int CheckVornSharedMem();
// 0 the entry was removed and others remain; 2 otherwise; 1 the registry cannot be opened.
int CloseVornSharedMem(int pid, int ignored, int companionPid);
// 0 (version 4), 2 missing or other version, 22 when the second opening fails.
int VornSharedMem_Open(NodeShMem** memory, int* handle, VornSem** semaphore);
// 0 found, 1 not found, -1 no registry (name receives "CORVANE"). The registry stays mapped
// through memory and handle when found.
int findSubsysCorvane(int pid, NodeShMemEntry** entry, char* name, NodeShMem** memory, int* handle);

// Unmaps a registry mapped by the functions above and closes its descriptor.
void VornSharedMem_Unmap(NodeShMem* memory, int handle);
// Number of entries of an opened registry, from the size of the object behind its descriptor
// (the daemon that created it may count its processors differently); 0 for a malformed size.
int VornSharedMem_EntryCount(int handle);
// Removes the registry's name (daemon stand-in, tests): 0, or -1 with errno.
int VornSharedMem_Remove();
