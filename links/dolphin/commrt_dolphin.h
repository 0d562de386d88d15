// Dolphin SCI medium (number 11): links between subsystems on hosts joined by SCI adapters. The
// sender writes each packet straight into a segment that the receiver exports, through the
// adapters' remote-memory copy; the receiver polls its own segment for the packet it expects.
//
// The SCI user library is loaded at run time ("$SCIHOME/lib/libsisci.so"). Set-up finds the
// adapters and the nodes they reach, publishes them through the control process, learns each
// peer's SCI node id from the peer's record, creates and exports this side's segments, connects
// to the peers' and checks each link with a test block. A segment holds 100 slots: slot 0 the
// test block, slots 1 to 99 the packets, each its data followed by its u32 number; a receiver
// that does not see the number it expects within 6 step periods reports the packet lost.
#pragma once

#include <cstddef>
#include <cstdint>

#include "links/commrt.h"
#include "links/commrt_media.h"
#include "platform/sisci/sisci_api.h"

inline constexpr int COMMRT_DOLPHIN_MAX_ADAPTERS = 3;
inline constexpr int COMMRT_DOLPHIN_MAX_LINKS = 255;  // per adapter
inline constexpr uint32_t COMMRT_DOLPHIN_SLOTS = 100;
inline constexpr uint32_t COMMRT_DOLPHIN_LAST_PACKET = 99;
inline constexpr uint32_t COMMRT_DOLPHIN_SLOT_UNIT = 128;
inline constexpr uint32_t COMMRT_DOLPHIN_TEST_MAGIC = 9876;
inline constexpr int COMMRT_DOLPHIN_RECV_LOG = 100;

struct CommRtDolphinAdapter {
  uint32_t activeLinks;
  int32_t logicalNode;  // this subsystem's
  int32_t localNodeId;  // the adapter's SCI node id
  int32_t adapterNumber;
  struct {
    int32_t remoteNodeId;
    uint8_t unused[4];
  } link[COMMRT_DOLPHIN_MAX_LINKS];
};

struct CommRtDolphinCards {
  uint32_t count;
  CommRtDolphinAdapter adapter[COMMRT_DOLPHIN_MAX_ADAPTERS];
};

// One item of the start-up record (after its u32 count): a link that an adapter of the publisher
// reaches.
struct __attribute__((packed)) CommRtDolphinItem {
  int32_t logicalNode;   // of the publisher
  int32_t localNodeId;   // the publisher's adapter
  int32_t remoteNodeId;  // reachable from that adapter
};
static_assert(sizeof(CommRtDolphinItem) == 12);

// The medium's record of one link (the first argument of its transfers).
struct CommRtDolphinLink {
  int32_t direction;  // 1 send, 0 receive
  SciHandle localSegment;
  uint32_t localSegmentId;
  SciHandle localMap;
  uint8_t* localAddress;
  SciHandle descriptor;
  SciHandle remoteSegment;  // send side
  uint32_t remoteSegmentId;
  SciHandle remoteMap;      // send side
  volatile uint8_t* remoteAddress;
  SciHandle sequence;       // send side: copies with the error check
  int sequenceStatus;
  int32_t remoteNodeId;     // the peer's SCI node id
  int32_t thisNode;
  int32_t peer;
  int32_t adapter;          // this host's adapter that reaches the peer
  uint32_t segmentSize;     // slot size x 100
  uint32_t slotUnits;       // slot size in units of 128 bytes
  uint32_t packetCounter;   // last packet sent or expected, 1 to 99
  uint32_t lastReceived;
  uint8_t* buffer;          // of the segment's size: packets are built or copied here
  CommRtBlkList* blocks;
  uint32_t dataLength;      // the block list's total
  uint32_t slotSize;
  bool localAvailable;      // the local segment was made available (and must be withdrawn)
  bool copyFailureReported;
};

struct CommRtDolphinTable {
  int32_t count;
  CommRtDolphinLink* record;
};

// Slot size in units of 128 bytes for a link's data: room for the data and its 4-byte number.
inline constexpr uint32_t CommRtDolphin_SlotUnits(uint32_t dataLength) {
  return dataLength / COMMRT_DOLPHIN_SLOT_UNIT + (dataLength % COMMRT_DOLPHIN_SLOT_UNIT > 124 ? 2 : 1);
}
inline constexpr uint32_t CommRtDolphin_SegmentSize(uint32_t dataLength) {
  return CommRtDolphin_SlotUnits(dataLength) * COMMRT_DOLPHIN_SLOT_UNIT * COMMRT_DOLPHIN_SLOTS;
}
// The ids of a link's two segments from its sending and receiving logical nodes: the receiver's
// (which the sender writes) and the sender's own.
void CommRtDolphin_SegmentIds(int sender, int receiver, uint32_t* receiverSegment, uint32_t* senderSegment);

// The extra function of the information exchange: takes every subsystem's start-up record
// ({u16 count; records}), sets up the segments and checks every link. Sets *done to 0.
int DolphinExtraInitFunc(const uint8_t* answer, uint32_t answerLength, int* done);

// The transfer routines (medium record, unused, the link's buffer).
int CommRtSendDolphin(void* record, void* second, void* buffer);
int CommRtRecvDolphin(void* record, void* second, void* buffer);

// Segment callbacks handed to the library; the argument is the segment's id.
uint32_t remoteSegment_cb(void* argument, SciHandle segment, uint32_t reason, uint32_t nodeId, uint32_t adapter,
                          sci_error_t error);
uint32_t localSegment_cb(void* argument, SciHandle segment, uint32_t reason, uint32_t nodeId, uint32_t adapter,
                         sci_error_t error);

// The medium's state, for tests (null tables before set-up).
const CommRtDolphinTable* CommRtDolphin_SendTable();
const CommRtDolphinTable* CommRtDolphin_RecvTable();
const CommRtDolphinCards* CommRtDolphin_Cards();

// How long set-up waits for a peer's segment, sequence or test block.
inline constexpr int COMMRT_DOLPHIN_SETUP_TIMEOUT_S = 15;
inline constexpr int COMMRT_DOLPHIN_SETUP_TIMEOUT_DEBUG_S = 600;  // VORN_DEBUG "ON"
// A receive waits this many step periods for its packet; a send retries a failed copy as long.
inline constexpr int COMMRT_DOLPHIN_STEP_PERIODS = 6;
