#include "links/commrt_shmem.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <x86intrin.h>

#include "links/commrt_handles.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/node_map.h"
#include "rtcore/print.h"
#include "rtcore/stop_request.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_comm_util.h"
#include "os/vorn_wait_notice.h"
#include "os/vorn_sys.h"

namespace {

constexpr uint64_t kRetryMs = 200;
constexpr uint64_t kNsPerMs = 1000000u;
constexpr uint64_t kNsPerS = 1000000000u;
constexpr uint32_t kSpinsPerClockCheck = 1u << 16;
constexpr uint64_t kWaitSliceNs = 100 * kNsPerMs;
constexpr size_t kNameSize = 128;

struct ShmemState {
  CommRtShmTable send;
  CommRtShmTable recv;
  bool setUp;
  bool debugTimeouts;  // VORN_DEBUG "ON", read at set-up: the per-step waits never look at the environment
  // The deadline of the waits for a partner that has not answered since it was set; 0 once a
  // wait was answered. A dead partner is so given one transfer time-out in all, not one for each
  // of the waits (send, then receive) that follow one another.
  uint64_t deadlineNs;
};
ShmemState gShm = {};

bool debugTimeouts() { return gShm.debugTimeouts; }

uint64_t setUpBudgetMs() { return debugTimeouts() ? 600000u : 15000u; }

int transferTimeoutS() {
  return debugTimeouts() ? COMMRT_SHM_TRANSFER_TIMEOUT_DEBUG_S : COMMRT_SHM_TRANSFER_TIMEOUT_S;
}

void raise(int code, const char* source) { ERROR_STATUS(code, source); }

void formatName(char* name, int sender, int receiver, const char* suffix) {
  std::snprintf(name, kNameSize, "S%d_R%d_%lu_%lu_%s", sender, receiver, VornInstanceId, VornLoadId, suffix);
}

// The node numbers of a link's segment name: (this node, peer) when sending, (peer, this node)
// when receiving; a second link adds logNodeMax on this side so that both ends agree.
void segmentNodes(int peer, bool sending, int* sender, int* receiver) {
  const int real = CommRtRealPeer(peer);
  const int self = VornLogicalNode;
  if (sending) {
    *sender = self;
    *receiver = peer;
  } else if (real != peer) {
    *sender = real;
    *receiver = self + (peer - real);
  } else {
    *sender = peer;
    *receiver = self;
  }
}

// An opened segment is usable once its object has its size (the creator sizes it right after
// creating it) and its creator has published the data size.
bool objectSized(int descriptor, size_t* objectSize) {
  struct stat info = {};
  if (VornSys_Fstat(descriptor, &info) != 0 || info.st_size < static_cast<off_t>(COMMRT_SHM_HEADER_SIZE)) return false;
  *objectSize = static_cast<size_t>(info.st_size);
  return true;
}

int createSegment(CommRtShmLink* record, const char* name, uint32_t size) {
  int descriptor = 0;
  void* address = VornShMemInit(name, size + COMMRT_SHM_EXTRA_SIZE, &descriptor, 1);
  if (address == MAP_FAILED) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtInitShmem : cannot create shared memory named %s, size %lu.", name,
               static_cast<unsigned long>(size));
    raise(1, "CommRtInitShmem");
    return 5;
  }
  record->segment = static_cast<CommRtShmSegment*>(address);
  record->handle = descriptor;
  record->mappedSize = size + COMMRT_SHM_EXTRA_SIZE;
  // Held as long as the descriptor is open, dropped by the kernel when this process ends: it
  // tells the opener that the segment is this run's, not the leftover of one that ended.
  flock(descriptor, LOCK_EX | LOCK_NB);
  CommRtShmSegment* segment = record->segment;
  segment->ready.store(0, std::memory_order_relaxed);
  segment->free.store(1, std::memory_order_relaxed);
  if (record->flagMode == 0) {
    char semaphoreName[kNameSize];
    formatName(semaphoreName, record->sender, record->receiver, "avail");
    VnSemInit(&segment->avail, semaphoreName, 0);
    formatName(semaphoreName, record->sender, record->receiver, "done");
    VnSemInit(&segment->done, semaphoreName, 1);
  }
  segment->dataSize.store(size, std::memory_order_release);  // the segment is ready
  return 0;
}

// A segment whose creator holds no lock on it is left from a run that ended without closing
// its links; this run's creator replaces it. A file system without locks proves nothing.
bool leftOver(int descriptor) {
  if (flock(descriptor, LOCK_SH | LOCK_NB) != 0) return false;
  flock(descriptor, LOCK_UN);
  return true;
}

// Maps the segment once its creator has sized it: a probe of the header gives the object's
// size, then the mapping covers what this side needs or, when the object is smaller, the whole
// object (the size checks then refuse the link before any data is touched).
bool mapExisting(CommRtShmLink* record, const char* name, uint32_t size, size_t* objectSize) {
  int descriptor = 0;
  void* probe = VornShMemInit(name, COMMRT_SHM_HEADER_SIZE, &descriptor, 0);
  if (probe == MAP_FAILED) return false;
  const bool sized = objectSized(descriptor, objectSize) && !leftOver(descriptor);
  VornCloseMemoryEx(name, probe, COMMRT_SHM_HEADER_SIZE, 0);
  VornSys_Close(descriptor);
  if (!sized) return false;
  const size_t wanted = size + COMMRT_SHM_EXTRA_SIZE;
  const size_t mapped = *objectSize < wanted ? *objectSize : wanted;
  void* address = VornShMemInit(name, mapped, &descriptor, 0);
  if (address == MAP_FAILED) return false;
  record->segment = static_cast<CommRtShmSegment*>(address);
  record->handle = descriptor;
  record->mappedSize = mapped;
  return true;
}

int openSegment(CommRtShmLink* record, const char* name, uint32_t size, bool sending) {
  const uint64_t budgetMs = setUpBudgetMs();
  size_t objectSize = 0;
  for (uint64_t waitedMs = 0; !mapExisting(record, name, size, &objectSize); waitedMs += kRetryMs) {
    if (waitedMs >= budgetMs || VornOs_StopRequested()) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtInitShmem : could not open shared memory %s", name);
      raise(1, "CommRtInitShmem");
      return 5;
    }
    VornClock_SleepMs(kRetryMs);
  }

  // The data size is the creator's ready signal; the sender also needs it to be its own size.
  CommRtShmSegment* segment = record->segment;
  for (uint64_t waitedMs = 0;; waitedMs += kRetryMs) {
    const uint32_t found = segment->dataSize.load(std::memory_order_acquire);
    const bool fits = found != 0 && found + COMMRT_SHM_EXTRA_SIZE <= objectSize;
    if (fits && (!sending || found == size)) return 0;
    if (waitedMs >= budgetMs || VornOs_StopRequested()) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtInitShmem : opening shared memory %s initialized to length %lu, need %lu",
                 name, static_cast<unsigned long>(found), static_cast<unsigned long>(size));
      raise(1, "CommRtInitShmem");
      return 5;
    }
    VornClock_SleepMs(kRetryMs);
  }
}

int setUpTable(CommRtShmTable* table, const CommRtLinkTable* links, bool sending) {
  table->record = static_cast<CommRtShmLink*>(std::calloc(links->count, sizeof(CommRtShmLink)));
  if (table->record == nullptr) {
    raise(23, "CommRtInitShmem");
    return 5;
  }
  const int self = VornLogicalNode;
  const int selfUhp = GetUhpSettingForLogicalNode(self);
  for (uint16_t i = 0; i < links->count; ++i) {
    CommRtLink* link = links->link[i];
    CommRtShmLink* record = &table->record[table->count++];
    record->peer = link->peer;
    record->monitoring = link->monitoring;
    record->waitStartStamp = reinterpret_cast<uint8_t*>(link) + offsetof(CommRtLink, waitStartStamp);
    record->dataInStamp = reinterpret_cast<uint8_t*>(link) + offsetof(CommRtLink, dataInStamp);
    segmentNodes(link->peer, sending, &record->sender, &record->receiver);
    char name[kNameSize];
    formatName(name, record->sender, record->receiver, "mem");
    const CommRtBlkList* blocks = CommRtLink_Blocks(link);
    const uint32_t size = blocks != nullptr ? blocks->total : 0;

    const int partner = CommRtRealPeer(link->peer);
    record->flagMode = VornCommrtPollingMode != 0 || (selfUhp != 0 && GetUhpSettingForLogicalNode(partner) != 0);
    const int result =
        self < partner ? createSegment(record, name, size) : openSegment(record, name, size, sending);
    if (result != 0) return result;
    VORN_INFO(VORN_LEVEL_DEBUG_ALL, sending ? "useFlag %d to send to logical node %d" : "useFlag %d to recv from logical node %d",
              record->flagMode, static_cast<int>(link->peer));
    if (record->flagMode == 0) {
      record->avail = &record->segment->avail;
      record->done = &record->segment->done;
    }
  }
  return 0;
}

CommRtShmLink* findRecord(CommRtShmTable* table, uint16_t peer) {
  for (int32_t i = 0; i < table->count; ++i) {
    if (table->record[i].peer == peer && table->record[i].segment != nullptr) return &table->record[i];
  }
  return nullptr;
}

struct RoutineChoice {
  const char* name;
  CommRtXferFn routine;
};

RoutineChoice sendRoutine(const CommRtShmLink* record, bool selfUhp, bool peerUhp) {
  if (record->flagMode != 0) return {"SendShmemUhpToUhp", SendShmemUhpToUhp};
  if (selfUhp) return {"SendShmemUhpToNonUhp", SendShmemUhpToNonUhp};
  if (peerUhp) return {"SendShmemNonUhpToUhp", SendShmemNonUhpToUhp};
  return {"SendShmemNonUhpToNonUhp", SendShmemNonUhpToNonUhp};
}

RoutineChoice recvRoutine(const CommRtShmLink* record, bool selfUhp, bool peerUhp) {
  const bool monitoring = record->monitoring != 0;
  if (record->flagMode != 0) {
    return monitoring ? RoutineChoice{"RecvUhpFromUhpWithMonitoring", RecvUhpFromUhpWithMonitoring}
                      : RoutineChoice{"RecvUhpFromUhpWithoutMonitoring", RecvUhpFromUhpWithoutMonitoring};
  }
  if (selfUhp) {
    return monitoring ? RoutineChoice{"RecvUhpFromNonUhpWithMonitoring", RecvUhpFromNonUhpWithMonitoring}
                      : RoutineChoice{"RecvUhpFromNonUhpWithoutMonitoring", RecvUhpFromNonUhpWithoutMonitoring};
  }
  if (peerUhp) {
    return monitoring ? RoutineChoice{"RecvNonUhpFromUhpWithMonitoring", RecvNonUhpFromUhpWithMonitoring}
                      : RoutineChoice{"RecvNonUhpFromUhpWithoutMonitoring", RecvNonUhpFromUhpWithoutMonitoring};
  }
  return monitoring ? RoutineChoice{"RecvNonUhpFromNonUhpWithMonitoring", RecvNonUhpFromNonUhpWithMonitoring}
                    : RoutineChoice{"RecvNonUhpFromNonUhpWithoutMonitoring", RecvNonUhpFromNonUhpWithoutMonitoring};
}

int prepare(CommRtShmTable* table, uint16_t peer, void** firstArgOut, CommRtXferFn* routineOut, bool sending) {
  const char* source = sending ? "CommRtSendPrepShmem" : "CommRtRecvPrepShmem";
  CommRtShmLink* record = findRecord(table, peer);
  if (record == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "%s : cannot find logical node %d.", source, static_cast<int>(peer));
    raise(14, source);
    return 22;
  }
  const bool selfUhp = GetUhpSettingForLogicalNode(VornLogicalNode) != 0;
  const bool peerUhp = GetUhpSettingForLogicalNode(CommRtRealPeer(peer)) != 0;
  const RoutineChoice choice = sending ? sendRoutine(record, selfUhp, peerUhp) : recvRoutine(record, selfUhp, peerUhp);
  VORN_INFO(VORN_LEVEL_DEBUG_ALL, sending ? "%s: using %s to send to logical node %d" : "%s: using %s to receive from logical node %d",
            source, choice.name, static_cast<int>(peer));
  *firstArgOut = record;
  *routineOut = choice.routine;
  return 0;
}

void closeTable(CommRtShmTable* table, int* result) {
  for (int32_t i = 0; i < table->count; ++i) {
    CommRtShmLink* record = &table->record[i];
    if (record->segment == nullptr) continue;
    char name[kNameSize];
    formatName(name, record->sender, record->receiver, "mem");
    if (record->handle > 0) VornSys_Close(record->handle);
    record->handle = 0;
    *result = VornCloseMemory(name, record->segment, record->mappedSize);
    record->segment = nullptr;
  }
  std::free(table->record);
  table->record = nullptr;
  table->count = 0;
}

// Waiting for the partner. The spinning side tests the stop flag on every turn and the clock
// now and then; the waiting side wakes from its semaphore on a stop.
int timedOut(const char* source, int peer) {
  VORN_ERROR(VORN_LEVEL_ALWAYS, "%s: no answer from logical node %d within %d s", source, peer, transferTimeoutS());
  raise(31, source);
  return 5;
}

bool stopRequested() { return GBLbuf[0].load(std::memory_order_relaxed) == 1; }

uint64_t sharedDeadline(uint64_t now) {
  if (gShm.deadlineNs == 0) gShm.deadlineNs = now + static_cast<uint64_t>(transferTimeoutS()) * kNsPerS;
  return gShm.deadlineNs;
}

void answered() { gShm.deadlineNs = 0; }

// Beside the time-out: a partner that does not answer (not started, or stopped) is named while
// the wait lasts.
void noticeWait(VornWaitNotice* notice, const char* source, int peer) {
  int waitedS = 0;
  if (!VornWaitNotice_Due(notice, &waitedS)) return;
  VORN_INFO(VORN_LEVEL_ALWAYS, "%s: waiting for logical node %d (%d s of %d s)", source, peer, waitedS,
            transferTimeoutS());
}

// The flags keep the meaning a peer expects of them: each side clears the flag it waited on, so
// the header's line goes back and forth more than the data alone would need; the margin is won
// in how the lines are fetched. A transfer touches the header's line (the flags and the data's
// first 16 bytes; the segment starts a page) and the data's next lines. Asked for together, their misses overlap instead of following one
// another; beyond a few lines the copy streams well enough on its own.
constexpr size_t kLineSize = 64;
constexpr size_t kPrefetchedDataBytes = 256;

size_t prefetchEnd(uint32_t total) {
  return COMMRT_SHM_HEADER_SIZE + (total < kPrefetchedDataBytes ? total : kPrefetchedDataBytes);
}

// For the sender: each line comes over once, owned, rather than read first (the flag) and then
// taken again to be written. prefetchw is a no-op on processors that lack it.
inline void prefetchForWrite(const CommRtShmSegment* segment, uint32_t total) {
  const auto* base = reinterpret_cast<const char*>(segment);
  for (size_t offset = 0; offset < prefetchEnd(total); offset += kLineSize) {
    asm volatile("prefetchw %0" : : "m"(*(base + offset)));
  }
}

// For the receiver once the ready flag is seen: the header's line is here already.
inline void prefetchForRead(const CommRtShmSegment* segment, uint32_t total) {
  const auto* base = reinterpret_cast<const char*>(segment);
  for (size_t offset = kLineSize; offset < prefetchEnd(total); offset += kLineSize) {
    __builtin_prefetch(base + offset, 0, 3);
  }
}

int spinFor(std::atomic<int32_t>& flag, const char* source, int peer) {
  uint32_t spins = 0;
  uint64_t deadline = 0;
  VornWaitNotice notice;
  while (flag.load(std::memory_order_acquire) == 0) {
    if (stopRequested()) {
      VORN_WARNING(VORN_LEVEL_DEBUG_ALL, "%s returns EINTR", source);
      return 4;
    }
    _mm_pause();
    if (++spins % kSpinsPerClockCheck != 0) continue;
    const uint64_t now = VornClock_NowNs();
    if (deadline == 0) deadline = sharedDeadline(now);
    if (now >= deadline) return timedOut(source, peer);
    noticeWait(&notice, source, peer);
  }
  flag.store(0, std::memory_order_relaxed);
  if (deadline != 0) answered();
  return 0;
}

// retryInterrupted: an interrupted wait without a stop request waits again (the receive side).
// The kernel wait is cut into slices so that the time-out follows the run time's clock.
int semWait(VornSem* semaphore, const char* source, int peer, bool retryInterrupted) {
  if (VornSemTryWait(semaphore) == 0) return 0;
  const uint64_t deadline = sharedDeadline(VornClock_NowNs());
  VornWaitNotice notice;
  for (;;) {
    if (VornClock_NowNs() >= deadline) return timedOut(source, peer);
    if (VornSemTimedWait(semaphore, kWaitSliceNs) == 0) {
      answered();
      return 0;
    }
    if (errno == ETIMEDOUT) {
      if (VornClock_NowNs() >= deadline) return timedOut(source, peer);
      noticeWait(&notice, source, peer);
      continue;
    }
    if (errno == EINTR && retryInterrupted && !stopRequested()) continue;
    VORN_WARNING(VORN_LEVEL_DEBUG_ALL, "%s returns EINTR", source);
    return 4;
  }
}

inline void stamp(uint8_t* word) {
  const uint64_t now = __rdtsc();
  std::memcpy(word, &now, sizeof now);
}

template <bool SelfUhp, bool PeerUhp>
int sendShmem(void* first, void* second, void* third) {
  auto* record = static_cast<CommRtShmLink*>(first);
  CommRtShmSegment* segment = record->segment;
  constexpr const char* kSource = "CommRtSendShmem";
  const auto* blocks = static_cast<const CommRtBlkList*>(second);
  if (SelfUhp) prefetchForWrite(segment, blocks->total);
  const int result = SelfUhp ? spinFor(segment->free, kSource, record->peer)
                             : semWait(record->done, kSource, record->peer, false);
  if (result != 0) return result;
  CommRtBlkList_Gather(blocks, static_cast<uint8_t*>(third));
  if (PeerUhp) {
    segment->ready.store(1, std::memory_order_release);
  } else {
    VornSemPost(record->avail);
  }
  return 0;
}

template <bool SelfUhp, bool PeerUhp, bool Monitoring>
int recvShmem(void* first, void* second, void* third) {
  auto* record = static_cast<CommRtShmLink*>(first);
  CommRtShmSegment* segment = record->segment;
  constexpr const char* kSource = "CommRtRecvShmem";
  if (Monitoring) stamp(record->waitStartStamp);
  const int result = SelfUhp ? spinFor(segment->ready, kSource, record->peer)
                             : semWait(record->avail, kSource, record->peer, true);
  if (result != 0) return result;
  const auto* blocks = static_cast<const CommRtBlkList*>(second);
  if (SelfUhp) prefetchForRead(segment, blocks->total);
  if (Monitoring) stamp(record->dataInStamp);
  CommRtBlkList_Scatter(blocks, static_cast<const uint8_t*>(third));
  if (PeerUhp) {
    segment->free.store(1, std::memory_order_release);
  } else {
    VornSemPost(record->done);
  }
  return 0;
}

}  // namespace

int CommRtInitShmem(CommRtLinkTable* sendTable, CommRtLinkTable* recvTable) {
  if (gShm.setUp) CommRtCloseShmem();
  gShm.setUp = true;
  gShm.deadlineNs = 0;
  const char* debug = std::getenv("VORN_DEBUG");
  gShm.debugTimeouts = debug != nullptr && std::strcmp(debug, "ON") == 0;
  if (VornCommrtPollingMode != 0) VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Using UHP mode for RT comm by shared memory");
  if (sendTable != nullptr) {
    const int result = setUpTable(&gShm.send, sendTable, true);
    if (result != 0) return result;
  }
  if (recvTable != nullptr) {
    const int result = setUpTable(&gShm.recv, recvTable, false);
    if (result != 0) return result;
  }
  return 0;
}

int CommRtSendPrepShmem(uint16_t peer, void** firstArgOut, CommRtXferFn* routineOut) {
  return prepare(&gShm.send, peer, firstArgOut, routineOut, true);
}

int CommRtRecvPrepShmem(uint16_t peer, void** firstArgOut, CommRtXferFn* routineOut) {
  return prepare(&gShm.recv, peer, firstArgOut, routineOut, false);
}

int CommRtBufPrepShmem(void* first, CommRtBlkList* blocks, int /*direction*/, void** secondArgOut,
                       void** thirdArgOut) {
  auto* record = static_cast<CommRtShmLink*>(first);
  const uint32_t total = blocks != nullptr ? blocks->total : 0;
  const uint32_t size = record->segment->dataSize.load(std::memory_order_acquire);
  if (total > size) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtBufPrepShmem : need buffer of %lu, but %lu were allocated.",
               static_cast<unsigned long>(total), static_cast<unsigned long>(size));
    raise(2, "CommRtBufPrepShmem");
    return 7;
  }
  *secondArgOut = blocks;
  *thirdArgOut = reinterpret_cast<uint8_t*>(record->segment) + COMMRT_SHM_HEADER_SIZE;
  return 0;
}

int CommRtCloseShmem() {
  int result = 0;
  closeTable(&gShm.send, &result);
  closeTable(&gShm.recv, &result);
  gShm.setUp = false;
  return result;
}

const CommRtShmTable* CommRtShmem_SendTable() { return gShm.send.record != nullptr ? &gShm.send : nullptr; }
const CommRtShmTable* CommRtShmem_RecvTable() { return gShm.recv.record != nullptr ? &gShm.recv : nullptr; }

int SendShmemUhpToUhp(void* r, void* b, void* d) { return sendShmem<true, true>(r, b, d); }
int SendShmemUhpToNonUhp(void* r, void* b, void* d) { return sendShmem<true, false>(r, b, d); }
int SendShmemNonUhpToUhp(void* r, void* b, void* d) { return sendShmem<false, true>(r, b, d); }
int SendShmemNonUhpToNonUhp(void* r, void* b, void* d) { return sendShmem<false, false>(r, b, d); }
int RecvUhpFromUhpWithMonitoring(void* r, void* b, void* d) { return recvShmem<true, true, true>(r, b, d); }
int RecvUhpFromUhpWithoutMonitoring(void* r, void* b, void* d) { return recvShmem<true, true, false>(r, b, d); }
int RecvUhpFromNonUhpWithMonitoring(void* r, void* b, void* d) { return recvShmem<true, false, true>(r, b, d); }
int RecvUhpFromNonUhpWithoutMonitoring(void* r, void* b, void* d) { return recvShmem<true, false, false>(r, b, d); }
int RecvNonUhpFromUhpWithMonitoring(void* r, void* b, void* d) { return recvShmem<false, true, true>(r, b, d); }
int RecvNonUhpFromUhpWithoutMonitoring(void* r, void* b, void* d) { return recvShmem<false, true, false>(r, b, d); }
int RecvNonUhpFromNonUhpWithMonitoring(void* r, void* b, void* d) { return recvShmem<false, false, true>(r, b, d); }
int RecvNonUhpFromNonUhpWithoutMonitoring(void* r, void* b, void* d) {
  return recvShmem<false, false, false>(r, b, d);
}
