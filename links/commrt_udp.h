// UDP medium (number 5): links between subsystems on different hosts over UDP/IPv4. Every packet
// is numbered per link; a sender keeps its last three packets so that it can send one again
// when the receiver asks; a receive thread stores arriving packets into three slots per link
// and the receiving side takes them in number order, asking for a missing packet when later
// ones arrive first or when none arrives for a while.
//
// One socket per subsystem, bound at its node-map address to a port chosen by the system, sends
// and receives: its port is the one the subsystem publishes, so a receiver can accept a packet
// only from the node-map address and the published port of the node it claims to come from.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>

#include "links/commrt.h"
#include "os/vorn_semaphores.h"

enum : uint16_t {
  COMMRT_UDP_DATA = 0,
  COMMRT_UDP_RETRY = 1,
  COMMRT_UDP_STOP = 2,
};

struct __attribute__((packed)) CommRtUdpHeader {
  uint16_t zero;
  uint16_t node;    // the sending subsystem's logical node
  uint16_t code;
  uint16_t unused;
  uint32_t length;  // data bytes (0 in retry requests and stop packets)
  uint32_t number;  // the packet's number on its link; in a retry request the number asked for
};
static_assert(sizeof(CommRtUdpHeader) == 16);

inline constexpr uint32_t COMMRT_UDP_OVERHEAD = 19;   // header and three pad bytes
inline constexpr uint32_t COMMRT_UDP_MAX_DATA = 1459;  // a 1478-byte packet
inline constexpr int COMMRT_UDP_SLOTS = 3;

// Each slot on cache lines of its own: the receive thread fills one while the loop empties another.
struct alignas(64) CommRtUdpSlot {
  uint8_t* buffer;  // data length + 19 bytes
  VornSem full;     // receive side: a packet waits in the slot
  VornSem free;     // receive side: the slot may be overwritten
};

// The words that the loop writes every step and those that the receive thread writes for every
// packet lie on cache lines apart, so neither side's writes slow the other's reads.
struct CommRtUdpLink {
  // Written by the loop.
  alignas(64) uint16_t readSlot;     // receive side: where the next search starts
  uint16_t firstPacket;              // receive side: 1 until the first delivery
  uint32_t packetCounter;            // send: last number sent; receive: next number expected
  // Set up once, read by both.
  uint32_t dataLength;
  uint32_t peerAddress;              // network order, from the node map
  std::atomic<uint16_t> peerPort;    // network order; 0 until the node table gave it
  uint16_t peer;                     // the link's peer as stored
  uint16_t realPeer;                 // the logical node it stands for
  uint8_t monitoring;
  uint8_t* waitStartStamp;           // the link record's stamps (unaligned words)
  uint8_t* dataInStamp;
  // Written by the receive thread (receive side) or the sender (send side).
  alignas(64) uint16_t storeSlot;    // receive side: where the thread stores first; send side: the next copy
  std::atomic<uint32_t> highest;     // receive side: highest number the thread has seen
  alignas(64) VornSem arrival;       // receive side: posted once per stored packet
  alignas(64) VornSem copyLock;      // send side: the three copies, between sender and thread
  CommRtUdpSlot slot[COMMRT_UDP_SLOTS];
};

struct CommRtUdpTable {
  int32_t count;
  CommRtUdpLink* record;
};

// The transfer routines: (medium record, block list, unused) -> 0; the receive 4 when stopped,
// 11 when the peer does not answer its retry requests, 5 on a failed wait.
int CommRtSendUdp(void* record, void* blocks, void* unused);
int CommRtRecvUdp(void* record, void* blocks, void* unused);

// The sendto the medium uses: replaceable for the tests of the send retries (null restores).
using CommRtUdpSendFn = ssize_t (*)(int socket, const void* data, size_t length, const sockaddr_in* to);
void CommRtUdp_SetSendFunction(CommRtUdpSendFn send);

// What the receive thread does with one datagram of `length` bytes from `from`: a retry request
// is answered, a data packet stored in a slot of its link, anything else dropped with a warning.
// True when it is this subsystem's own stop packet at close, which ends the thread. Fed from the
// socket by the thread, and from memory by the packet fuzz target.
bool CommRtUdp_HandleDatagram(const uint8_t* datagram, size_t length, const sockaddr_in& from);

// Set-up state for tests.
const CommRtUdpTable* CommRtUdp_SendTable();
const CommRtUdpTable* CommRtUdp_RecvTable();
uint16_t CommRtUdp_ReceivePort();  // host order, 0 without receive links
bool CommRtUdp_ThreadRunning();

// How long a receive retries by time before asking again; a receive gives up after the
// transfer time-out of the shared-memory medium (a dead peer ends the run with an error).
inline constexpr int COMMRT_UDP_RETRY_INTERVAL_MS = 20;
