// Fuzz target: the datagrams that reach the UDP medium's receive socket, handed one by one to
// the function the receive thread feeds from the socket, with the medium set up for real (its
// socket, its thread and two receive links of different sizes). After each datagram the loop's
// receive takes the packet its link expects when one waits, as the next step would.
//
// This process is logical node 1 (127.0.0.1); nodes 2 (127.0.0.2, 24 bytes each way) and 3
// (127.0.0.3, 100 bytes received) are the peers. Each input is a list of datagrams, each
// {u8 sender, u16 length, length bytes}: the low two bits of the sender pick the peer's address
// and port, the same address from another port, another address, or this subsystem's own
// socket; bit 2 names node 3 instead of node 2. The medium is set up once; every input starts
// with both receive links as the set-up leaves them (empty slots, packet 1 expected), and ends
// early once a link's three slots all hold packets it does not expect yet.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "links/commrt.h"
#include "links/commrt_handles.h"
#include "links/commrt_media.h"
#include "links/commrt_udp.h"
#include "platform/base/PlatformLog.h"
#include "rtcore/command_line.h"
#include "os/vorn_semaphores.h"

namespace {

constexpr uint16_t kPeerPort = 40002;  // the port the node table gives both peers
constexpr int kDatagramsMax = 8;
constexpr uint32_t kBytes[2] = {24, 100};  // nodes 2 and 3

void quiet(void*, VornPlatform::LogKind, const char*) {}

// Sends go nowhere: a retry request answered is looked up and copied all the same.
ssize_t swallow(int, const void*, size_t length, const sockaddr_in*) { return static_cast<ssize_t>(length); }

uint8_t gOut[2][128];
uint8_t gIn[2][128];
CommRtLink gSendLink = {};
CommRtLink gRecvLinks[2] = {};
CommRtBlkList* gRecvBlocks[2] = {};

CommRtBlkList* blocksOf(uint8_t* data, uint32_t bytes) {
  CommRtBlkList* blocks = CommRtBlkList_New(1);
  blocks->block[0] = {data, bytes};
  blocks->total = bytes;
  return blocks;
}

void registerLinks() {
  VornPlatform::setLogSink(quiet, nullptr);
  setenv("nODE_mAP_lOG_nAME", "1 hostA 2 hostB 3 hostC", 1);
  setenv("nODE_mAP_nAME_iPaDDR", "hostA 127.0.0.1 hostB 127.0.0.2 hostC 127.0.0.3", 1);
  unsetenv("COMMRT_UDP_VERBOSE");
  VornLogicalNode = 1;
  CommRtUdp_SetSendFunction(swallow);
  CommRtBlkList* send = blocksOf(gOut[0], kBytes[0]);
  CommRtSendInit(&gSendLink, 2, send);
  std::free(send);
  for (int i = 0; i < 2; ++i) {
    gRecvBlocks[i] = blocksOf(gIn[i], kBytes[i]);
    CommRtRecvInit(&gRecvLinks[i], 2 + i, gRecvBlocks[i]);
  }
}

CommRtUdpLink* recordOf(uint16_t peer) {
  void* first = nullptr;
  CommRtXferFn routine = nullptr;
  return CommRtRecvPrepUdp(peer, &first, &routine) == 0 ? static_cast<CommRtUdpLink*>(first) : nullptr;
}

// True when every slot of the link holds a packet: a further one would make the receive thread
// wait about 20 ms for a free slot (a path of its own tests), so the input ends there.
bool slotsFull(const CommRtUdpLink* record) {
  for (const CommRtUdpSlot& slot : record->slot) {
    if (VornSemGetValue(&slot.full) == 0) return false;
  }
  return true;
}

// True when a slot holds the packet the link expects: the loop's receive then takes it at once.
bool expectedWaits(const CommRtUdpLink* record) {
  for (const CommRtUdpSlot& slot : record->slot) {
    CommRtUdpHeader header;
    std::memcpy(&header, slot.buffer, sizeof header);
    if (VornSemGetValue(&slot.full) > 0 && header.number == record->packetCounter) return true;
  }
  return false;
}

sockaddr_in sender(uint8_t choice, uint16_t ownPort) {
  sockaddr_in from = {};
  from.sin_family = AF_INET;
  const char* address = (choice & 4) != 0 ? "127.0.0.3" : "127.0.0.2";
  uint16_t port = kPeerPort;
  switch (choice & 3) {
    case 1:
      port = kPeerPort + 1;
      break;
    case 2:
      address = "127.0.0.9";
      break;
    case 3:
      address = "127.0.0.1";
      port = ownPort;
      break;
    default:
      break;
  }
  inet_pton(AF_INET, address, &from.sin_addr);
  from.sin_port = htons(port);
  return from;
}

// The receive side as the set-up leaves it: zeroed slots free to be written, nothing arrived,
// the first packet awaited (its number set by the preparation).
void freshReceiveSide(CommRtUdpLink* record, uint16_t peer) {
  for (CommRtUdpSlot& slot : record->slot) {
    while (VornSemTryWait(&slot.full) == 0) {
    }
    while (VornSemTryWait(&slot.free) == 0) {
    }
    VornSemPost(&slot.free);
    std::memset(slot.buffer, 0, record->dataLength + COMMRT_UDP_OVERHEAD);
  }
  while (VornSemTryWait(&record->arrival) == 0) {
  }
  record->readSlot = 0;
  record->storeSlot = 0;
  record->firstPacket = 1;
  record->highest.store(0);
  void* first = nullptr;
  CommRtXferFn routine = nullptr;
  CommRtRecvPrepUdp(peer, &first, &routine);
}

struct Medium {
  uint16_t port = 0;
  CommRtUdpLink* records[2] = {};
  bool ready = false;
};

Medium setUpMedium() {
  registerLinks();
  Medium medium;
  if (CommRtInitUdp(pSends, pRecvs, &medium.port) != 0) return medium;
  // Both peers' ports, as the initial handshake hands them over: {count; {node, port, 6 bytes}}.
  uint8_t table[2 + 2 * 10] = {};
  const uint16_t entries[5] = {2, 2, kPeerPort, 3, kPeerPort};
  std::memcpy(table, &entries[0], 2);
  std::memcpy(table + 2, &entries[1], 4);
  std::memcpy(table + 12, &entries[3], 4);
  CommRtUdpSetNodeAddresses(table);
  // Two packets sent to node 2, so a retry request finds copies 1 and 2.
  void* sendRecord = nullptr;
  CommRtXferFn sendRoutine = nullptr;
  CommRtSendPrepUdp(2, &sendRecord, &sendRoutine);
  CommRtBlkList* sendBlocks = CommRtLink_Blocks(&gSendLink);
  CommRtSendUdp(sendRecord, sendBlocks, nullptr);
  CommRtSendUdp(sendRecord, sendBlocks, nullptr);
  medium.records[0] = recordOf(2);
  medium.records[1] = recordOf(3);
  medium.ready = medium.records[0] != nullptr && medium.records[1] != nullptr;
  return medium;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Medium medium = setUpMedium();
  if (!medium.ready) return 0;
  for (int i = 0; i < 2; ++i) freshReceiveSide(medium.records[i], static_cast<uint16_t>(2 + i));

  size_t offset = 0;
  for (int count = 0; count < kDatagramsMax && offset + 3 <= size; ++count) {
    const uint8_t choice = data[offset];
    uint16_t length = 0;
    std::memcpy(&length, data + offset + 1, sizeof length);
    offset += 3;
    if (length > size - offset) length = static_cast<uint16_t>(size - offset);
    // A copy of its own, so a read past the datagram is a finding.
    uint8_t* datagram = static_cast<uint8_t*>(std::malloc(length > 0 ? length : 1));
    if (length > 0) std::memcpy(datagram, data + offset, length);
    offset += length;
    CommRtUdp_HandleDatagram(datagram, length, sender(choice, medium.port));
    std::free(datagram);
    bool full = false;
    for (int i = 0; i < 2; ++i) {
      if (expectedWaits(medium.records[i])) CommRtRecvUdp(medium.records[i], gRecvBlocks[i], nullptr);
      full = full || slotsFull(medium.records[i]);
    }
    if (full) break;
  }
  return 0;
}
