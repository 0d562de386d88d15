// The real-time link layer: the medium-neutral layer through which the subsystems of a
// distributed model exchange memory blocks every step. The run time registers one send and one
// receive link per peer, each with the blocks it carries; CommRtInit chooses a medium per link,
// lets every medium set itself up, meets the other subsystems through the control process and
// prepares one transfer routine per link. A transfer is then one indirect call, thinned out by
// the link's decimation.
//
// Link records live in the real-time shared memory (rtcore/commrt_link.h) and hold 4-byte
// handles of this process (links/commrt_handles.h) where the layout has a pointer word; block
// lists, link tables and multi-receive lists are heap records of this process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rtcore/commrt_link.h"

// Medium numbers.
inline constexpr uint16_t COMMRT_MEDIUM_SHMEM = 4;       // same host
inline constexpr uint16_t COMMRT_MEDIUM_UDP = 5;         // "UDP/IP"
inline constexpr uint16_t COMMRT_MEDIUM_OHCI = 6;        // IEEE 1394, the default
inline constexpr uint16_t COMMRT_MEDIUM_USER = 7;        // a registered user library
inline constexpr uint16_t COMMRT_MEDIUM_TESSEL = 8;      // no medium in this layer
inline constexpr uint16_t COMMRT_MEDIUM_INFINIBAND = 9;  // no medium in this layer
inline constexpr uint16_t COMMRT_MEDIUM_SCI = 11;        // Dolphin SCI
inline constexpr int COMMRT_MEDIUM_SLOTS = 12;  // tables indexed by medium number

// A transfer: (first, second, third argument) -> 0 on success.
using CommRtXferFn = int (*)(void* first, void* second, void* third);

struct CommRtBlock {
  void* address;    // in this process's memory
  uint32_t length;  // bytes
};

// The memory pieces a link carries, concatenated in list order. One allocation of
// CommRtBlkList_Size(count) bytes.
struct CommRtBlkList {
  uint16_t count;
  uint32_t total;  // sum of the lengths
  CommRtBlock block[];
};

struct CommRtLinkTable {
  uint16_t count;
  uint32_t total;  // sum of the links' block-list totals
  CommRtLink* link[];
};

// Per-step receive list: one link table per medium.
struct CommRtMultiRecvList {
  uint16_t count;
  CommRtLinkTable* table[];
};

// A link's data is its blocks concatenated in list order: gathered into data before a send,
// scattered back into the blocks after a receive.
inline void CommRtBlkList_Gather(const CommRtBlkList* blocks, uint8_t* data) {
  for (uint16_t i = 0; i < blocks->count; ++i) {
    std::memcpy(data, blocks->block[i].address, blocks->block[i].length);
    data += blocks->block[i].length;
  }
}
inline void CommRtBlkList_Scatter(const CommRtBlkList* blocks, const uint8_t* data) {
  for (uint16_t i = 0; i < blocks->count; ++i) {
    std::memcpy(blocks->block[i].address, data, blocks->block[i].length);
    data += blocks->block[i].length;
  }
}

inline constexpr size_t CommRtBlkList_Size(size_t count) {
  return offsetof(CommRtBlkList, block) + count * sizeof(CommRtBlock);
}
inline constexpr size_t CommRtLinkTable_Size(size_t count) {
  return offsetof(CommRtLinkTable, link) + count * sizeof(CommRtLink*);
}
inline constexpr size_t CommRtMultiRecvList_Size(size_t count) {
  return offsetof(CommRtMultiRecvList, table) + count * sizeof(CommRtLinkTable*);
}

// A user-supplied medium (number 7): five functions, in this order.
struct CommRtUserLayer {
  int (*init)(CommRtLinkTable* sendTable, CommRtLinkTable* recvTable);
  int (*close)();
  int (*recvPrep)(uint16_t peer, void** firstArgument, CommRtXferFn* routine);
  int (*sendPrep)(uint16_t peer, void** firstArgument, CommRtXferFn* routine);
  // direction 0 receive, 1 send.
  int (*bufPrep)(void* firstArgument, CommRtBlkList* blocks, int direction, void** secondArgument,
                 void** thirdArgument);
};

// Process-wide tables of the layer.
extern CommRtLinkTable* pSends;  // all send links, in registration order
extern CommRtLinkTable* pRecvs;  // all receive links
extern CommRtLinkTable* pSendLists[COMMRT_MEDIUM_SLOTS];  // by medium, built by CommRtInit
extern CommRtLinkTable* pRecvLists[COMMRT_MEDIUM_SLOTS];
extern CommRtUserLayer* pUserCommRtLayer;

// The shared-memory links poll flags instead of waiting on semaphores (set by the main-loop
// start-up from the high-performance mode and "POLLING_COMMRT").
extern int VornCommrtPollingMode;

// Registration, before CommRtInit: appends blocks (not taken over) to the link's list, clears
// its decimation, stores the peer and enters the link into pSends / pRecvs. 0 or 12.
int CommRtSendInit(CommRtLink* link, int peer, const CommRtBlkList* blocks);
int CommRtRecvInit(CommRtLink* link, int peer, const CommRtBlkList* blocks);

// Chooses the media, sets them up, meets the other subsystems and prepares every link. The UDP
// medium writes its receive port (0 without one) through udpPortOut. 0; 12 no memory; 5 a
// medium's set-up or the information exchange failed; 22 unsupported medium; else the first
// preparation failure. A failure always leaves an error raised, so the run stops.
int CommRtInit(uint16_t defaultMedium, uint16_t* udpPortOut);

// One transfer without decimation: the routine's result; 5 for a link without a routine (never
// prepared, or closed).
int CommRtTransfer(const CommRtLink* link);
// One transfer with decimation: the routine's result, 0 when skipped.
int CommRtSend(CommRtLink* link);
int CommRtRecv(CommRtLink* link);
// The per-step receive over every link of the list; the first non-zero result, else 0.
int CommRtMultiRecv(const CommRtMultiRecvList* list);

// Hands the node table of the initial handshake {u16 count; count x 10-byte entries} to the UDP
// medium. Always 0.
int CommRtSetNodeAddresses(const void* addresses);

// Closes the media: shared memory, IEEE 1394, Dolphin, UDP, then the user library. Links that
// were prepared fail with 5 from then on; the tables stay.
void CommRtClose();

// Registers a user-supplied medium, before CommRtInit: 0, 12 no memory, 22 a null pointer.
int VnCommRtRegister(const CommRtUserLayer* functions);

// Appends blocks to *listRef (creating the list when null), merges neighbours in list order
// that touch, and stores the list back. 0 or 12.
int CommRtBlkListAppendList(const CommRtBlkList* blocks, CommRtBlkList** listRef);

// A new block list of count zeroed blocks (count 0 allowed), null without memory. Free with
// std::free.
CommRtBlkList* CommRtBlkList_New(uint16_t count);

// The logical node a stored peer number stands for: a number above logNodeMax (the highest
// real-time logical node, runtime/startup.h) that is not a node of the model is a second link
// to number - logNodeMax.
int CommRtRealPeer(int peer);

// Test support: every table freed and cleared, the user library forgotten, the media closed.
void CommRt_Reset();
