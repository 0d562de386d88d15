// The simulated SCI fabric behind the stand-in library: one POSIX shared memory, named by the
// setting VORN_SISCI_FABRIC, that every process of a test maps. It lists the segments that the
// processes created, keyed by (node id, segment id); each segment's bytes are a shared memory of
// their own, which the creator maps locally and a connected peer maps as its remote segment.
// The adapters of a process (number, local node id, the node ids it reaches) come from
// VORN_SISCI_ADAPTERS: "0:8=12,16;1:72" is adapter 0 with id 8 reaching 12 and 16, adapter 1 with
// id 72 reaching nobody.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace VornSisci {

inline constexpr uint32_t kMaxSegments = 256;
inline constexpr size_t kMemoryNameSize = 96;

struct FabricSegment {
  std::atomic<uint32_t> generation;  // raised whenever the entry is taken or given up
  std::atomic<uint32_t> available;   // peers may connect
  uint32_t inUse;
  int32_t ownerPid;
  uint32_t nodeId;                   // the adapter's id once prepared, 0 before
  uint32_t segmentId;
  uint32_t size;
  uint32_t adapter;
  uint32_t lastConnector;            // node id of the last peer that connected
  char memoryName[kMemoryNameSize];  // the segment's bytes
};

struct Fabric {
  std::atomic<uint32_t> state;  // 0 new, 1 being set up, 2 ready
  uint32_t serial;              // names the segments' memories
  pthread_mutex_t lock;         // process-shared, robust: a crashed holder does not block the others
  FabricSegment segment[kMaxSegments];
};

// Maps the fabric (creating it when it does not exist): null on failure.
Fabric* Fabric_Open(const char* name);
void Fabric_Close(Fabric* fabric);
// The fabric's name from VORN_SISCI_FABRIC, or the default.
std::string Fabric_Name();

// Holds the fabric's lock while it lives.
class FabricLock {
 public:
  explicit FabricLock(Fabric* fabric);
  ~FabricLock();
  FabricLock(const FabricLock&) = delete;
  FabricLock& operator=(const FabricLock&) = delete;

 private:
  Fabric* mFabric;
};

// An entry in use whose creator still runs (the caller holds the lock).
bool Fabric_Live(const FabricSegment& segment);
// The entry of a live prepared segment, or -1 (the caller holds the lock).
int Fabric_Find(Fabric* fabric, uint32_t nodeId, uint32_t segmentId);
// Gives up the entries of processes that ended without removing them (the caller holds the lock).
void Fabric_Reclaim(Fabric* fabric);

// Test support: the segments that the process pid holds in the named fabric.
struct SegmentView {
  uint32_t nodeId;
  uint32_t segmentId;
  uint32_t size;
  bool available;
};
std::vector<SegmentView> Fabric_SegmentsOf(const char* name, int pid);

// One adapter of this process, from VORN_SISCI_ADAPTERS.
struct Adapter {
  uint32_t number;
  uint32_t localId;
  std::vector<uint32_t> reaches;
};
// False when the text is malformed.
bool Adapters_Parse(const char* text, std::vector<Adapter>* adapters);

}  // namespace VornSisci
