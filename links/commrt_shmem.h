// Shared-memory medium (number 4): links between two subsystem processes of one host. Every
// link (one direction between two logical nodes) has its own POSIX segment
// "S<sender>_R<receiver>_<instance>_<load>_mem": a 48-byte header and one data buffer, used as
// a one-slot mailbox. A side that polls (high-performance mode) spins on a flag of the header;
// any other side waits on a process-shared semaphore of the header; the signalling side
// signals the way its partner waits.
//
// Set-up order: the lower-numbered node creates the segment, initialises flags and semaphores
// and writes the data size last (release); the opener waits for the data size (acquire) and
// never writes the flags, so nothing the creator's side already did is undone. The creator
// holds a lock on its segment while it lives, so an opener passes over a segment left by a run
// that ended without closing its links.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "links/commrt.h"
#include "os/vorn_semaphores.h"

struct CommRtShmSegment {
  std::atomic<uint32_t> dataSize;  // written last by the creator: the segment is ready
  uint32_t unused4;
  VornSem avail;                   // posted when data was written for a waiting receiver
  VornSem done;                    // posted when data was read for a waiting sender
  std::atomic<int32_t> ready;      // 1: data written for a polling receiver
  std::atomic<int32_t> free;       // 1: the buffer may be written by a polling sender
};
static_assert(sizeof(CommRtShmSegment) == 48);
static_assert(offsetof(CommRtShmSegment, avail) == 8);
static_assert(offsetof(CommRtShmSegment, done) == 24);
static_assert(offsetof(CommRtShmSegment, ready) == 40);
static_assert(offsetof(CommRtShmSegment, free) == 44);
static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<int32_t>::is_always_lock_free);

inline constexpr size_t COMMRT_SHM_HEADER_SIZE = 48;
inline constexpr size_t COMMRT_SHM_EXTRA_SIZE = 56;  // header and 8 unused bytes behind the data

// The medium's record of one link (the first argument of its transfers).
struct CommRtShmLink {
  int32_t peer;       // as stored in the link record
  int32_t flagMode;   // both sides poll flags
  CommRtShmSegment* segment;
  VornSem* avail;     // null in flag mode
  VornSem* done;
  int32_t handle;     // descriptor of the segment
  uint8_t monitoring;
  uint8_t* waitStartStamp;  // the link record's stamps (unaligned words of the shared memory)
  uint8_t* dataInStamp;
  size_t mappedSize;
  int32_t sender;     // the node numbers of the segment's name
  int32_t receiver;
};

struct CommRtShmTable {
  int32_t count;
  CommRtShmLink* record;
};

int CommRtInitShmem(CommRtLinkTable* sendTable, CommRtLinkTable* recvTable);
int CommRtSendPrepShmem(uint16_t peer, void** firstArgOut, CommRtXferFn* routineOut);
int CommRtRecvPrepShmem(uint16_t peer, void** firstArgOut, CommRtXferFn* routineOut);
int CommRtBufPrepShmem(void* record, CommRtBlkList* blocks, int direction, void** secondArgOut, void** thirdArgOut);
int CommRtCloseShmem();

// The transfer routines (medium record, block list, data area) -> 0 or 4 (stopped); 5 when the
// partner has not answered within the transfer time-out. The first mode is this side's.
int SendShmemUhpToUhp(void* record, void* blocks, void* data);
int SendShmemUhpToNonUhp(void* record, void* blocks, void* data);
int SendShmemNonUhpToUhp(void* record, void* blocks, void* data);
int SendShmemNonUhpToNonUhp(void* record, void* blocks, void* data);
int RecvUhpFromUhpWithMonitoring(void* record, void* blocks, void* data);
int RecvUhpFromUhpWithoutMonitoring(void* record, void* blocks, void* data);
int RecvUhpFromNonUhpWithMonitoring(void* record, void* blocks, void* data);
int RecvUhpFromNonUhpWithoutMonitoring(void* record, void* blocks, void* data);
int RecvNonUhpFromUhpWithMonitoring(void* record, void* blocks, void* data);
int RecvNonUhpFromUhpWithoutMonitoring(void* record, void* blocks, void* data);
int RecvNonUhpFromNonUhpWithMonitoring(void* record, void* blocks, void* data);
int RecvNonUhpFromNonUhpWithoutMonitoring(void* record, void* blocks, void* data);

// The medium's tables (null before set-up), for tests and the close.
const CommRtShmTable* CommRtShmem_SendTable();
const CommRtShmTable* CommRtShmem_RecvTable();

// How long a transfer waits for its partner before it fails: long enough for any status
// period and any pause of a healthy peer; a dead peer ends the run with an error.
inline constexpr int COMMRT_SHM_TRANSFER_TIMEOUT_S = 60;
inline constexpr int COMMRT_SHM_TRANSFER_TIMEOUT_DEBUG_S = 600;  // VORN_DEBUG "ON"
