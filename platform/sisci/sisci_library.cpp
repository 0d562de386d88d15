// The stand-in SCI user library (lib/libsisci.so): the calls the SCI link medium makes, over the
// simulated fabric of sisci_fabric.h. Its test knobs, read by SCIInitialize:
//   VORN_SISCI_INIT_ERROR=CODE        SCIInitialize fails with CODE
//   VORN_SISCI_DROP_COPY=N            the N-th copy of this process (SCIMemCpy) reports success
//                                     but moves nothing
//   VORN_SISCI_TRANSIENT_COPY=N:K     the N-th copy fails K times with the transient error first
//   VORN_SISCI_CHECK_SEQUENCE=3,2,... the results SCICheckSequence gives first, in order
// and VornSisci_FireCallbacks(reason, ...) calls every segment callback of this process.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/sisci/sisci_api.h"
#include "platform/sisci/sisci_fabric.h"

using namespace VornSisci;

namespace {

// Errors of this stand-in beyond those the medium knows by number.
constexpr sci_error_t kNoSuchSegment = 0x40000b02;
constexpr sci_error_t kNotAvailable = 0x40000b03;
constexpr sci_error_t kSegmentExists = SCI_ERROR_SEGMENT_EXISTS;
constexpr sci_error_t kNoLink = 0x40000b05;
constexpr sci_error_t kNoSuchAdapter = 0x40000b06;
constexpr sci_error_t kNoMemory = 0x40000b07;
constexpr sci_error_t kNotInitialised = 0x40000b08;

constexpr uint32_t kFlagErrorCheck = 0x80;
constexpr uint32_t kFlagUseCallback = 0x1;
constexpr uint32_t kQueryAdapter = 2;
constexpr uint32_t kQueryAdapterCardType = 1;

enum class Kind : uint32_t { kDescriptor = 1, kLocalSegment, kRemoteSegment, kLocalMap, kRemoteMap, kSequence };

}  // namespace

struct SciObject {
  Kind kind;
  SciObject* owner = nullptr;  // map: its segment; sequence: its map
  // Segments.
  int entry = -1;
  uint32_t generation = 0;
  uint32_t segmentId = 0;
  uint32_t nodeId = 0;
  uint32_t size = 0;
  uint32_t adapter = 0;
  SciCallback callback = nullptr;
  void* callbackArgument = nullptr;
  char memoryName[kMemoryNameSize] = {};
  int maps = 0;
  // Maps.
  uint8_t* address = nullptr;
  uint32_t mapSize = 0;
  uint32_t mapOffset = 0;
};

namespace {

struct Library {
  std::mutex mutex;
  int initialised = 0;  // SCIInitialize calls not yet ended by SCITerminate
  Fabric* fabric = nullptr;
  std::vector<Adapter> adapters;
  std::unordered_set<SciObject*> live;
  uint64_t copiesDone = 0;
  uint64_t dropCopy = 0;
  uint64_t transientCopy = 0;
  uint32_t transientLeft = 0;
  std::deque<int> checkResults;
};
Library gLibrary;

void set(sci_error_t* error, sci_error_t value) {
  if (error != nullptr) *error = value;
}

SciObject* valid(SciHandle handle, Kind kind) {
  return handle != nullptr && gLibrary.live.count(handle) != 0 && handle->kind == kind ? handle : nullptr;
}

SciObject* make(Kind kind) {
  auto* object = new SciObject;
  object->kind = kind;
  gLibrary.live.insert(object);
  return object;
}

void destroy(SciObject* object) {
  gLibrary.live.erase(object);
  delete object;
}

const Adapter* adapterOf(uint32_t number) {
  for (const Adapter& adapter : gLibrary.adapters) {
    if (adapter.number == number) return &adapter;
  }
  return nullptr;
}

bool reaches(const Adapter& adapter, uint32_t nodeId) {
  for (uint32_t reached : adapter.reaches) {
    if (reached == nodeId) return true;
  }
  return false;
}

uint64_t numberSetting(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::strtoull(text, nullptr, 0) : 0;
}

void readKnobs() {
  gLibrary.copiesDone = 0;
  gLibrary.dropCopy = numberSetting("VORN_SISCI_DROP_COPY");
  gLibrary.transientCopy = 0;
  gLibrary.transientLeft = 0;
  if (const char* text = std::getenv("VORN_SISCI_TRANSIENT_COPY")) {
    unsigned long long copy = 0;
    unsigned failures = 0;
    if (std::sscanf(text, "%llu:%u", &copy, &failures) == 2) {
      gLibrary.transientCopy = copy;
      gLibrary.transientLeft = failures;
    }
  }
  gLibrary.checkResults.clear();
  if (const char* text = std::getenv("VORN_SISCI_CHECK_SEQUENCE")) {
    for (const char* cursor = text; *cursor != '\0';) {
      char* end = nullptr;
      const long value = std::strtol(cursor, &end, 10);
      if (end == cursor) break;
      gLibrary.checkResults.push_back(static_cast<int>(value));
      cursor = *end == ',' ? end + 1 : end;
    }
  }
}

// The entry of a segment the handle names, if it is still the same segment.
FabricSegment* entryOf(const SciObject* segment) {
  if (segment->entry < 0 || gLibrary.fabric == nullptr) return nullptr;
  FabricSegment& entry = gLibrary.fabric->segment[segment->entry];
  return entry.generation.load(std::memory_order_acquire) == segment->generation ? &entry : nullptr;
}

// Maps bytes of a segment's memory.
uint8_t* mapMemory(const char* name, uint32_t offset, uint32_t size) {
  const int fd = shm_open(name, O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  const long page = sysconf(_SC_PAGESIZE);
  const uint32_t start = offset - offset % static_cast<uint32_t>(page);
  void* address = mmap(nullptr, size + (offset - start), PROT_READ | PROT_WRITE, MAP_SHARED, fd, start);
  close(fd);
  return address == MAP_FAILED ? nullptr : static_cast<uint8_t*>(address) + (offset - start);
}

void unmapMemory(uint8_t* address, uint32_t offset, uint32_t size) {
  const long page = sysconf(_SC_PAGESIZE);
  const uint32_t lead = offset % static_cast<uint32_t>(page);
  munmap(address - lead, size + lead);
}

#ifndef VORN_SISCI_WITHOUT_MEMCPY
// Ascending, each word released, so a reader that acquires a word sees every byte before it.
void releaseCopy(uint8_t* destination, const uint8_t* source, uint32_t size) {
  uint32_t i = 0;
  if ((reinterpret_cast<uintptr_t>(destination) & 7u) == 0) {
    for (; i + 8 <= size; i += 8) {
      uint64_t word;
      std::memcpy(&word, source + i, sizeof word);
      std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(destination + i)).store(word, std::memory_order_release);
    }
  }
  for (; i < size; ++i) std::atomic_ref<uint8_t>(destination[i]).store(source[i], std::memory_order_release);
}
#endif

void mapInto(SciObject* segment, Kind kind, SciHandle* map, uint32_t offset, uint32_t size, sci_error_t* error,
             uint8_t** address) {
  if (map == nullptr || size == 0 || offset > segment->size || size > segment->size - offset) {
    return set(error, SCI_ERROR_ILLEGAL_PARAMETER);
  }
  uint8_t* bytes = mapMemory(segment->memoryName, offset, size);
  if (bytes == nullptr) return set(error, kNoMemory);
  SciObject* object = make(kind);
  object->owner = segment;
  object->address = bytes;
  object->mapOffset = offset;
  object->mapSize = size;
  segment->maps += 1;
  *map = object;
  *address = bytes;
  set(error, SCI_ERROR_OK);
}

// A callback with a node id and the segment's adapter.
uint32_t call(const SciObject* segment, uint32_t reason, uint32_t nodeId) {
  return segment->callback(segment->callbackArgument, const_cast<SciObject*>(segment), reason, nodeId, segment->adapter,
                           SCI_ERROR_OK);
}

}  // namespace

// The exported names are the library's; the C++ names stay ordinary.
#define SISCI_EXPORT(name) __asm__("_SISCI_PUBLIC_FUNC_MT_" #name) __attribute__((visibility("default")))

extern "C" {

void sciInitialize(uint32_t, sci_error_t* error) SISCI_EXPORT(SCIInitialize);
void sciTerminate() SISCI_EXPORT(SCITerminate);
void sciOpen(SciHandle*, uint32_t, sci_error_t*) SISCI_EXPORT(SCIOpen);
void sciClose(SciHandle, uint32_t, sci_error_t*) SISCI_EXPORT(SCIClose);
void sciConnectSegment(SciHandle, SciHandle*, uint32_t, uint32_t, uint32_t, SciCallback, void*, uint32_t, uint32_t,
                       sci_error_t*) SISCI_EXPORT(SCIConnectSegment);
void sciDisconnectSegment(SciHandle, uint32_t, sci_error_t*) SISCI_EXPORT(SCIDisconnectSegment);
volatile void* sciMapRemoteSegment(SciHandle, SciHandle*, uint32_t, uint32_t, void*, uint32_t, sci_error_t*)
    SISCI_EXPORT(SCIMapRemoteSegment);
void* sciMapLocalSegment(SciHandle, SciHandle*, uint32_t, uint32_t, void*, uint32_t, sci_error_t*)
    SISCI_EXPORT(SCIMapLocalSegment);
void sciUnmapSegment(SciHandle, uint32_t, sci_error_t*) SISCI_EXPORT(SCIUnmapSegment);
void sciCreateSegment(SciHandle, SciHandle*, uint32_t, uint32_t, SciCallback, void*, uint32_t, sci_error_t*)
    SISCI_EXPORT(SCICreateSegment);
void sciPrepareSegment(SciHandle, uint32_t, uint32_t, sci_error_t*) SISCI_EXPORT(SCIPrepareSegment);
void sciRemoveSegment(SciHandle, uint32_t, sci_error_t*) SISCI_EXPORT(SCIRemoveSegment);
void sciSetSegmentAvailable(SciHandle, uint32_t, uint32_t, sci_error_t*) SISCI_EXPORT(SCISetSegmentAvailable);
void sciSetSegmentUnavailable(SciHandle, uint32_t, uint32_t, sci_error_t*) SISCI_EXPORT(SCISetSegmentUnavailable);
void sciCreateMapSequence(SciHandle, SciHandle*, uint32_t, sci_error_t*) SISCI_EXPORT(SCICreateMapSequence);
void sciRemoveSequence(SciHandle, uint32_t, sci_error_t*) SISCI_EXPORT(SCIRemoveSequence);
int sciStartSequence(SciHandle, uint32_t, sci_error_t*) SISCI_EXPORT(SCIStartSequence);
int sciCheckSequence(SciHandle, uint32_t, sci_error_t*) SISCI_EXPORT(SCICheckSequence);
int sciProbeNode(SciHandle, uint32_t, uint32_t, uint32_t, sci_error_t*) SISCI_EXPORT(SCIProbeNode);
void sciGetLocalNodeId(uint32_t, uint32_t*, uint32_t, sci_error_t*) SISCI_EXPORT(SCIGetLocalNodeId);
#ifndef VORN_SISCI_WITHOUT_MEMCPY
void sciMemCpy(SciHandle, const void*, SciHandle, uint32_t, uint32_t, uint32_t, sci_error_t*) SISCI_EXPORT(SCIMemCpy);
#endif
void sciQuery(uint32_t, void*, uint32_t, sci_error_t*) __asm__("_SISCI_PUBLIC_FUNC_ST_SCIQuery")
    __attribute__((visibility("default")));
// Test support: calls every segment callback of this process with reason; their results go to
// results (room for room of them); the number of callbacks made.
uint32_t VornSisci_FireCallbacks(uint32_t reason, uint32_t* results, uint32_t room)
    __attribute__((visibility("default")));

#define SISCI_CONSTANT(name, value) \
  __attribute__((visibility("default"))) extern const uint32_t name __asm__("_SISCI_PUBLIC_CONST_" #name); \
  const uint32_t name = value
SISCI_CONSTANT(SCI_Q_ADAPTER_CARD_TYPE, kQueryAdapterCardType);
SISCI_CONSTANT(SCI_Q_ADAPTER, kQueryAdapter);
SISCI_CONSTANT(SCI_INFINITE_TIMEOUT, 0xffffffffu);
SISCI_CONSTANT(SCI_FLAG_ERROR_CHECK, kFlagErrorCheck);
SISCI_CONSTANT(SCI_FLAG_USE_CALLBACK, kFlagUseCallback);

void sciInitialize(uint32_t, sci_error_t* error) {
  std::lock_guard<std::mutex> lock(gLibrary.mutex);
  const uint64_t injected = numberSetting("VORN_SISCI_INIT_ERROR");
  if (injected != 0) return set(error, static_cast<sci_error_t>(injected));
  if (gLibrary.initialised == 0) {
    if (!Adapters_Parse(std::getenv("VORN_SISCI_ADAPTERS"), &gLibrary.adapters)) {
      return set(error, SCI_ERROR_ILLEGAL_PARAMETER);
    }
    gLibrary.fabric = Fabric_Open(Fabric_Name().c_str());
    if (gLibrary.fabric == nullptr) return set(error, kNoMemory);
    readKnobs();
  }
  gLibrary.initialised += 1;
  set(error, SCI_ERROR_OK);
}

// The library stays usable until every SCIInitialize has its SCITerminate.
void sciTerminate() {
  std::lock_guard<std::mutex> lock(gLibrary.mutex);
  if (gLibrary.initialised == 0 || --gLibrary.initialised > 0) return;
  Fabric_Close(gLibrary.fabric);
  gLibrary.fabric = nullptr;
}

void sciOpen(SciHandle* descriptor, uint32_t, sci_error_t* error) {
  std::lock_guard<std::mutex> lock(gLibrary.mutex);
  if (gLibrary.initialised == 0) return set(error, kNotInitialised);
  if (descriptor == nullptr) return set(error, SCI_ERROR_ILLEGAL_PARAMETER);
  *descriptor = make(Kind::kDescriptor);
  set(error, SCI_ERROR_OK);
}

void sciClose(SciHandle descriptor, uint32_t, sci_error_t* error) {
  std::lock_guard<std::mutex> lock(gLibrary.mutex);
  SciObject* object = valid(descriptor, Kind::kDescriptor);
  if (object == nullptr) return set(error, SCI_ERROR_ILLEGAL_PARAMETER);
  destroy(object);
  set(error, SCI_ERROR_OK);
}

void sciGetLocalNodeId(uint32_t adapter, uint32_t* nodeId, uint32_t, sci_error_t* error) {
  std::lock_guard<std::mutex> lock(gLibrary.mutex);
  if (gLibrary.initialised == 0) return set(error, kNotInitialised);
  if (nodeId == nullptr) return set(error, SCI_ERROR_ILLEGAL_PARAMETER);
  const Adapter* found = adapterOf(adapter);
  if (found == nullptr) return set(error, kNoSuchAdapter);
  *nodeId = found->localId;
  set(error, SCI_ERROR_OK);
}

int sciProbeNode(SciHandle descriptor, uint32_t adapter, uint32_t nodeId, uint32_t, sci_error_t* error) {
  std::lock_guard<std::mutex> lock(gLibrary.mutex);
  if (valid(descriptor, Kind::kDescriptor) == nullptr) {
    set(error, SCI_ERROR_ILLEGAL_PARAMETER);
    return 0;
  }
  const Adapter* found = adapterOf(adapter);
  if (found == nullptr) {
    set(error, kNoSuchAdapter);
    return 0;
  }
  const bool answers = reaches(*found, nodeId);
  set(error, answers ? SCI_ERROR_OK : kNoLink);
  return answers ? 1 : 0;
}

void sciCreateSegment(SciHandle descriptor, SciHandle* segment, uint32_t segmentId, uint32_t size,
                      SciCallback callback, void* callbackArgument, uint32_t, sci_error_t* error) {
  std::lock_guard<std::mutex> lock(gLibrary.mutex);
  if (valid(descriptor, Kind::kDescriptor) == nullptr || segment == nullptr || size == 0) {
    return set(error, SCI_ERROR_ILLEGAL_PARAMETER);
  }
  if (gLibrary.fabric == nullptr) return set(error, kNotInitialised);
  Fabric* fabric = gLibrary.fabric;
  FabricLock fabricLock(fabric);
  Fabric_Reclaim(fabric);
  for (const Adapter& adapter : gLibrary.adapters) {
    if (Fabric_Find(fabric, adapter.localId, segmentId) >= 0) return set(error, kSegmentExists);
  }
  int free = -1;
  for (uint32_t i = 0; i < kMaxSegments && free < 0; ++i) {
    if (fabric->segment[i].inUse == 0) free = static_cast<int>(i);
  }
  if (free < 0) return set(error, kNoMemory);
  char name[kMemoryNameSize];
  std::snprintf(name, sizeof name, "%s_%d_%u", Fabric_Name().c_str(), static_cast<int>(getpid()), ++fabric->serial);
  const int fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
  if (fd < 0) return set(error, kNoMemory);
  const bool sized = ftruncate(fd, size) == 0;
  close(fd);
  if (!sized) {
    shm_unlink(name);
    return set(error, kNoMemory);
  }
  FabricSegment& entry = fabric->segment[free];
  entry.inUse = 1;
  entry.ownerPid = static_cast<int32_t>(getpid());
  entry.nodeId = 0;
  entry.segmentId = segmentId;
  entry.size = size;
  entry.adapter = 0;
  entry.lastConnector = 0;
  std::snprintf(entry.memoryName, sizeof entry.memoryName, "%s", name);
  entry.available.store(0, std::memory_order_release);
  SciObject* object = make(Kind::kLocalSegment);
  object->entry = free;
  object->generation = entry.generation.fetch_add(1, std::memory_order_acq_rel) + 1;
  object->segmentId = segmentId;
  object->size = size;
  object->callback = callback;
  object->callbackArgument = callbackArgument;
  std::snprintf(object->memoryName, sizeof object->memoryName, "%s", name);
  *segment = object;
  set(error, SCI_ERROR_OK);
}

void sciPrepareSegment(SciHandle segment, uint32_t adapter, uint32_t, sci_error_t* error) {
  std::lock_guard<std::mutex> lock(gLibrary.mutex);
  SciObject* object = valid(segment, Kind::kLocalSegment);
  const Adapter* found = adapterOf(adapter);
  if (object == nullptr || found == nullptr) return set(error, SCI_ERROR_ILLEGAL_PARAMETER);
  if (gLibrary.fabric == nullptr) return set(error, kNotInitialised);
  FabricLock fabricLock(gLibrary.fabric);
  FabricSegment* entry = entryOf(object);
  if (entry == nullptr) return set(error, kNoSuchSegment);
  const int other = Fabric_Find(gLibrary.fabric, found->localId, object->segmentId);
  if (other >= 0 && other != object->entry) return set(error, kSegmentExists);
  entry->nodeId = found->localId;
  entry->adapter = adapter;
  object->nodeId = found->localId;
  object->adapter = adapter;
  set(error, SCI_ERROR_OK);
}

void* sciMapLocalSegment(SciHandle segment, SciHandle* map, uint32_t offset, uint32_t size, void*, uint32_t,
                         sci_error_t* error) {
  std::lock_guard<std::mutex> lock(gLibrary.mutex);
  SciObject* object = valid(segment, Kind::kLocalSegment);
  if (object == nullptr) {
    set(error, SCI_ERROR_ILLEGAL_PARAMETER);
    return nullptr;
  }
  uint8_t* address = nullptr;
  mapInto(object, Kind::kLocalMap, map, offset, size, error, &address);
  return address;
}

void sciSetSegmentAvailable(SciHandle segment, uint32_t adapter, uint32_t, sci_error_t* error) {
  std::lock_guard<std::mutex> lock(gLibrary.mutex);
  SciObject* object = valid(segment, Kind::kLocalSegment);
  if (object == nullptr || object->nodeId == 0 || object->adapter != adapter) {
    return set(error, SCI_ERROR_ILLEGAL_PARAMETER);
  }
  FabricSegment* entry = entryOf(object);
  if (entry == nullptr) return set(error, kNoSuchSegment);
  entry->available.store(1, std::memory_order_release);
  set(error, SCI_ERROR_OK);
}

void sciSetSegmentUnavailable(SciHandle segment, uint32_t adapter, uint32_t, sci_error_t* error) {
  std::lock_guard<std::mutex> lock(gLibrary.mutex);
  SciObject* object = valid(segment, Kind::kLocalSegment);
  if (object == nullptr || object->adapter != adapter) return set(error, SCI_ERROR_ILLEGAL_PARAMETER);
  FabricSegment* entry = entryOf(object);
  if (entry == nullptr) return set(error, kNoSuchSegment);
  entry->available.store(0, std::memory_order_release);
  set(error, SCI_ERROR_OK);
}

void sciRemoveSegment(SciHandle segment, uint32_t, sci_error_t* error) {
  std::lock_guard<std::mutex> lock(gLibrary.mutex);
  SciObject* object = valid(segment, Kind::kLocalSegment);
  if (object == nullptr || object->maps != 0) return set(error, SCI_ERROR_ILLEGAL_PARAMETER);
  if (gLibrary.fabric != nullptr) {
    FabricLock fabricLock(gLibrary.fabric);
    if (FabricSegment* entry = entryOf(object)) {
      entry->available.store(0, std::memory_order_release);
      entry->generation.fetch_add(1, std::memory_order_acq_rel);
      entry->inUse = 0;
    }
  }
  shm_unlink(object->memoryName);
  destroy(object);
  set(error, SCI_ERROR_OK);
}

void sciConnectSegment(SciHandle descriptor, SciHandle* segment, uint32_t nodeId, uint32_t segmentId,
                       uint32_t adapter, SciCallback callback, void* callbackArgument, uint32_t, uint32_t,
                       sci_error_t* error) {
  std::lock_guard<std::mutex> lock(gLibrary.mutex);
  const Adapter* found = adapterOf(adapter);
  if (valid(descriptor, Kind::kDescriptor) == nullptr || segment == nullptr || found == nullptr) {
    return set(error, SCI_ERROR_ILLEGAL_PARAMETER);
  }
  if (!reaches(*found, nodeId)) return set(error, kNoLink);
  if (gLibrary.fabric == nullptr) return set(error, kNotInitialised);
  FabricLock fabricLock(gLibrary.fabric);
  const int index = Fabric_Find(gLibrary.fabric, nodeId, segmentId);
  if (index < 0) return set(error, kNoSuchSegment);
  FabricSegment& entry = gLibrary.fabric->segment[index];
  if (entry.available.load(std::memory_order_acquire) == 0) return set(error, kNotAvailable);
  entry.lastConnector = found->localId;
  SciObject* object = make(Kind::kRemoteSegment);
  object->entry = index;
  object->generation = entry.generation.load(std::memory_order_acquire);
  object->segmentId = segmentId;
  object->nodeId = nodeId;
  object->size = entry.size;
  object->adapter = adapter;
  object->callback = callback;
  object->callbackArgument = callbackArgument;
  std::snprintf(object->memoryName, sizeof object->memoryName, "%s", entry.memoryName);
  *segment = object;
  set(error, SCI_ERROR_OK);
}

void sciDisconnectSegment(SciHandle segment, uint32_t, sci_error_t* error) {
  std::lock_guard<std::mutex> lock(gLibrary.mutex);
  SciObject* object = valid(segment, Kind::kRemoteSegment);
  if (object == nullptr || object->maps != 0) return set(error, SCI_ERROR_ILLEGAL_PARAMETER);
  destroy(object);
  set(error, SCI_ERROR_OK);
}

volatile void* sciMapRemoteSegment(SciHandle segment, SciHandle* map, uint32_t offset, uint32_t size, void*,
                                   uint32_t, sci_error_t* error) {
  std::lock_guard<std::mutex> lock(gLibrary.mutex);
  SciObject* object = valid(segment, Kind::kRemoteSegment);
  if (object == nullptr) {
    set(error, SCI_ERROR_ILLEGAL_PARAMETER);
    return nullptr;
  }
  if (entryOf(object) == nullptr) {
    set(error, kNoSuchSegment);
    return nullptr;
  }
  uint8_t* address = nullptr;
  mapInto(object, Kind::kRemoteMap, map, offset, size, error, &address);
  return address;
}

void sciUnmapSegment(SciHandle map, uint32_t, sci_error_t* error) {
  std::lock_guard<std::mutex> lock(gLibrary.mutex);
  SciObject* object = valid(map, Kind::kLocalMap);
  if (object == nullptr) object = valid(map, Kind::kRemoteMap);
  if (object == nullptr) return set(error, SCI_ERROR_ILLEGAL_PARAMETER);
  for (SciObject* other : gLibrary.live) {
    if (other->kind == Kind::kSequence && other->owner == object) return set(error, SCI_ERROR_ILLEGAL_PARAMETER);
  }
  unmapMemory(object->address, object->mapOffset, object->mapSize);
  object->owner->maps -= 1;
  destroy(object);
  set(error, SCI_ERROR_OK);
}

void sciCreateMapSequence(SciHandle map, SciHandle* sequence, uint32_t, sci_error_t* error) {
  std::lock_guard<std::mutex> lock(gLibrary.mutex);
  SciObject* object = valid(map, Kind::kRemoteMap);
  if (object == nullptr || sequence == nullptr) return set(error, SCI_ERROR_ILLEGAL_PARAMETER);
  SciObject* created = make(Kind::kSequence);
  created->owner = object;
  *sequence = created;
  set(error, SCI_ERROR_OK);
}

void sciRemoveSequence(SciHandle sequence, uint32_t, sci_error_t* error) {
  std::lock_guard<std::mutex> lock(gLibrary.mutex);
  SciObject* object = valid(sequence, Kind::kSequence);
  if (object == nullptr) return set(error, SCI_ERROR_ILLEGAL_PARAMETER);
  destroy(object);
  set(error, SCI_ERROR_OK);
}

int sciStartSequence(SciHandle sequence, uint32_t, sci_error_t* error) {
  std::lock_guard<std::mutex> lock(gLibrary.mutex);
  if (valid(sequence, Kind::kSequence) == nullptr) {
    set(error, SCI_ERROR_ILLEGAL_PARAMETER);
    return SCI_SEQUENCE_NOT_FOUND;
  }
  set(error, SCI_ERROR_OK);
  return SCI_SEQUENCE_OK;
}

int sciCheckSequence(SciHandle sequence, uint32_t, sci_error_t* error) {
  std::lock_guard<std::mutex> lock(gLibrary.mutex);
  if (valid(sequence, Kind::kSequence) == nullptr) {
    set(error, SCI_ERROR_ILLEGAL_PARAMETER);
    return SCI_SEQUENCE_NOT_FOUND;
  }
  set(error, SCI_ERROR_OK);
  if (gLibrary.checkResults.empty()) return SCI_SEQUENCE_OK;
  const int result = gLibrary.checkResults.front();
  gLibrary.checkResults.pop_front();
  return result;
}

#ifndef VORN_SISCI_WITHOUT_MEMCPY
void sciMemCpy(SciHandle sequence, const void* source, SciHandle map, uint32_t offset, uint32_t size, uint32_t flags,
               sci_error_t* error) {
  std::lock_guard<std::mutex> lock(gLibrary.mutex);
  SciObject* object = valid(map, Kind::kRemoteMap);
  const bool checked = (flags & kFlagErrorCheck) != 0;
  if (object == nullptr || source == nullptr || (checked && valid(sequence, Kind::kSequence) == nullptr) ||
      offset > object->mapSize || size > object->mapSize - offset) {
    return set(error, SCI_ERROR_ILLEGAL_PARAMETER);
  }
  const FabricSegment* entry = entryOf(object->owner);
  if (entry == nullptr) return set(error, kNoSuchSegment);
  if (entry->available.load(std::memory_order_acquire) == 0) return set(error, kNotAvailable);
  const uint64_t number = gLibrary.copiesDone + 1;
  if (number == gLibrary.transientCopy && gLibrary.transientLeft > 0) {
    gLibrary.transientLeft -= 1;
    return set(error, SCI_ERROR_TRANSFER_FAILED);
  }
  gLibrary.copiesDone = number;
  if (number != gLibrary.dropCopy) {
    releaseCopy(object->address + offset, static_cast<const uint8_t*>(source), size);
  }
  set(error, SCI_ERROR_OK);
}
#endif

void sciQuery(uint32_t command, void* data, uint32_t, sci_error_t* error) {
  std::lock_guard<std::mutex> lock(gLibrary.mutex);
  if (command != kQueryAdapter || data == nullptr) return set(error, SCI_ERROR_ILLEGAL_PARAMETER);
  *static_cast<uint32_t*>(data) = static_cast<uint32_t>(gLibrary.adapters.size());
  set(error, SCI_ERROR_OK);
}

uint32_t VornSisci_FireCallbacks(uint32_t reason, uint32_t* results, uint32_t room) {
  std::vector<std::pair<const SciObject*, uint32_t>> targets;
  {
    std::lock_guard<std::mutex> lock(gLibrary.mutex);
    for (const SciObject* object : gLibrary.live) {
      if ((object->kind != Kind::kLocalSegment && object->kind != Kind::kRemoteSegment) || object->callback == nullptr) {
        continue;
      }
      uint32_t nodeId = object->nodeId;
      if (object->kind == Kind::kLocalSegment && gLibrary.fabric != nullptr) {
        FabricLock fabricLock(gLibrary.fabric);
        if (const FabricSegment* entry = entryOf(object)) nodeId = entry->lastConnector;
      }
      targets.emplace_back(object, nodeId);
    }
  }
  // Called without the library's lock, as the adapters' events would be.
  uint32_t count = 0;
  for (const auto& [object, nodeId] : targets) {
    const uint32_t result = call(object, reason, nodeId);
    if (count < room && results != nullptr) results[count] = result;
    ++count;
  }
  return count;
}

}  // extern "C"
