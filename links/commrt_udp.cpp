/*
 * Carries fixed-size numbered packets between logical nodes over one UDP socket and repairs loss
 * by asking the sender again. A send gathers the blocks, keeps a copy in the link's slots and
 * transmits; a receive scatters the packet whose number it expects and requests a repeat when that
 * one is missing. A receive thread, started when there are receive links, fills the receive slots
 * and answers repeat requests from the send copies. Both sides meet in gUdp through semaphores and
 * atomics. Set-up comes first, then the prep calls and transfers, and the close joins the thread
 * before it frees the buffers.
 */
#include "links/commrt_udp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <pthread.h>
#include <sched.h>
#include <strings.h>
#include <unistd.h>
#include <x86intrin.h>

#include "links/commrt_handles.h"
#include "links/commrt_media.h"
#include "links/commrt_shmem.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/node_map.h"
#include "rtcore/print.h"
#include "rtcore/status_words.h"
#include "rtcore/stop_request.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_comm.h"
#include "os/vorn_sys.h"

namespace {

constexpr uint64_t kNsPerMs = 1000000u;
constexpr uint64_t kNsPerS = 1000000000u;
// Failures 1 to 50 of one send are retried at once; from the 51st on, each retry is preceded by a
// 1 ms sleep.
constexpr int kImmediateSendAttempts = 51;
// The 2500th failure ends the send, so a blocked send sleeps 2449 times 1 ms, about two and a half
// seconds, before it reports an error.
constexpr int kSendAttemptsMax = 2500;
// Compared with "greater than" before a request goes out, so one receive sends eleven counted
// requests and gives up when a twelfth would be due.
constexpr int kRetriesMax = 10;
constexpr uint64_t kArrivalSpinNs = 300000;
// One pass sleeps 1 ms, so the receive thread waits about 20 ms for a slot before it drops a
// packet. It reads no other datagram during that time.
constexpr int kStorePasses = 20;
constexpr int kCopyLockSpins = 100;
constexpr uint64_t kCopyLockSleepNs = 20000;
constexpr int kThreadEndWaitMs = 1500;
// A peer asks for a lost packet again every retry interval; the close answers until the asks
// have been quiet for this long, so a peer that lost the last packet of a run still gets it.
constexpr uint64_t kCloseQuietNs = 250 * kNsPerMs;
constexpr uint16_t kTableEntriesMax = 65;  // one per logical node 0 to 64
// 16000 bytes as the platform asks, at least what the C library allows; the sanitizers need
// more for their own bookkeeping.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kThreadStackWanted = 256 * 1024;
#else
constexpr size_t kThreadStackWanted = 16000;
#endif
// The larger of the wanted size and the C library's minimum. A sysconf result of zero or less
// means no known minimum, and the wanted size is used.
size_t threadStack() {
  const long minimum = sysconf(_SC_THREAD_STACK_MIN);
  return minimum > 0 && static_cast<size_t>(minimum) > kThreadStackWanted ? static_cast<size_t>(minimum)
                                                                           : kThreadStackWanted;
}

// The default for gSend. The length is passed on as it stands and the result is that of the system
// call, so callers must handle both a short count and -1 with errno.
ssize_t systemSend(int socket, const void* data, size_t length, const sockaddr_in* to) {
  return VornSys_SendTo(socket, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(to), sizeof *to);
}

// Shared by the thread that runs the transfers and the receive thread. The tables are laid out
// before the thread starts and released after it is joined, so their shape needs no lock; what
// changes in between goes through semaphores or atomics. sendBuffer belongs to the sending side
// and recvBuffer to the receive thread.
struct UdpState {
  CommRtUdpTable send;
  CommRtUdpTable recv;
  int socket;                   // sends and receives; 0 when closed
  uint32_t boundAddress;        // network order; 0 when bound to every address
  uint16_t port;                // network order; 0 without receive links
  uint8_t* sendBuffer;
  uint8_t* recvBuffer;
  size_t recvBufferSize;
  pthread_t thread;
  // Says that a join is still owed, and is touched by the starting and closing side only.
  // threadRunning is different: the thread clears it itself when it leaves, possibly long before
  // the join.
  bool threadStarted;
  std::atomic<bool> threadRunning;
  std::atomic<int> udpSig;      // 0 while the receive thread may run
  std::atomic<uint64_t> lastRepeatNs;  // system clock of the last retry request answered
  bool setUp;
  bool verbose;
  int transferTimeoutS;         // VORN_DEBUG "ON" at set-up lengthens it
};
UdpState gUdp = {};
// Used for data packets and retry traffic. The stop packet bypasses it and goes through
// systemSend.
CommRtUdpSendFn gSend = systemSend;

// Writes into the caller's buffer and returns it, so the call can stand inside a message's
// argument list. The text lives as long as that buffer.
const char* dotted(uint32_t address, char* text, size_t size) {
  in_addr value = {address};
  if (inet_ntop(AF_INET, &value, text, static_cast<socklen_t>(size)) == nullptr) std::snprintf(text, size, "?");
  return text;
}

// The code and source go to the error state, while the caller gets 5 whatever the code was. Set-up
// passes that 5 straight up.
int fail(int code, const char* source) {
  ERROR_STATUS(code, source);
  return 5;
}

// The node's address from the node map, dotted or a host name: 0 and the message when it has
// none or it cannot be resolved.
uint32_t addressOf(int node) {
  const char* text = GetIpAddrFromLogNode(node);
  if (text == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtInitUdp: cannot get IP address of logical node %d.", node);
    return 0;
  }
  in_addr value = {};
  // A dotted address is taken as it is and needs no name lookup; a text that does not parse goes
  // to the resolver, limited to IPv4, where the first result is used.
  if (inet_pton(AF_INET, text, &value) == 1) return value.s_addr;
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(text, nullptr, &hints, &found) != 0 || found == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtInitUdp: could not resolve IP address %s", text);
    return 0;
  }
  const uint32_t address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return address;
}

// Works on a half-built table too: count covers just the records that were begun, and a slot
// without a buffer holds null, which free accepts. Clearing the table afterwards makes a second
// call harmless.
void freeTable(CommRtUdpTable* table) {
  for (int32_t i = 0; i < table->count; ++i) {
    for (CommRtUdpSlot& slot : table->record[i].slot) std::free(slot.buffer);
  }
  std::free(table->record);
  *table = {};
}

// The receive thread must have ended before this runs, since it writes into recvBuffer and the
// slots without checking that they still exist.
void freeAll() {
  freeTable(&gUdp.send);
  freeTable(&gUdp.recv);
  std::free(gUdp.sendBuffer);
  std::free(gUdp.recvBuffer);
  gUdp.sendBuffer = nullptr;
  gUdp.recvBuffer = nullptr;
  gUdp.recvBufferSize = 0;
}

// Builds one record per link, with all its slot buffers, and raises *largest to the biggest data
// length so the caller can size its shared buffer. On failure it returns at once and leaves what
// it has built in the table, for freeAll to release at the close.
int setUpTable(CommRtUdpTable* table, const CommRtLinkTable* links, bool receiving, uint32_t* largest) {
  const size_t bytes = static_cast<size_t>(links->count) * sizeof(CommRtUdpLink);
  table->record = bytes != 0 ? static_cast<CommRtUdpLink*>(std::aligned_alloc(alignof(CommRtUdpLink), bytes)) : nullptr;
  if (table->record == nullptr && bytes != 0) return fail(23, "CommRtInitUdp");
  // The zeros matter: they make unset slot buffers null for freeTable, peerPort 0 for "not known
  // yet", and the slot indexes and packet numbers start at 0.
  if (bytes != 0) std::memset(static_cast<void*>(table->record), 0, bytes);
  for (uint16_t i = 0; i < links->count; ++i) {
    CommRtLink* link = links->link[i];
    // The count goes up before the record is filled, so that a failure further down still leaves
    // this record within reach of freeTable.
    CommRtUdpLink* record = &table->record[table->count++];
    const CommRtBlkList* blocks = CommRtLink_Blocks(link);
    record->dataLength = blocks != nullptr ? blocks->total : 0;
    record->peer = link->peer;
    // Kept beside peer because the two serve different lookups: the prep calls search by peer,
    // while arriving datagrams and the port table are matched by realPeer.
    record->realPeer = static_cast<uint16_t>(CommRtRealPeer(link->peer));
    record->monitoring = link->monitoring;
    // These point into the caller's link, so the links must stay in place for as long as receives
    // run. A monitored receive writes its time stamps through them.
    record->waitStartStamp = reinterpret_cast<uint8_t*>(link) + offsetof(CommRtLink, waitStartStamp);
    record->dataInStamp = reinterpret_cast<uint8_t*>(link) + offsetof(CommRtLink, dataInStamp);
    for (CommRtUdpSlot& slot : record->slot) {
      // Zeroed so that an unused slot reads as packet number 0. Real packets are numbered from 1,
      // so an empty slot cannot be mistaken for a stored one.
      slot.buffer = static_cast<uint8_t*>(std::calloc(1, record->dataLength + COMMRT_UDP_OVERHEAD));
      if (slot.buffer == nullptr) return fail(23, "CommRtInitUdp");
      // On a receive link the two semaphores form a hand-over: free at 1 lets the receive thread
      // fill the slot, full at 1 lets the receive read it. Send links leave both alone and guard
      // their slots with copyLock.
      VnSemInit(&slot.full, nullptr, 0);
      VnSemInit(&slot.free, nullptr, 1);
    }
    VnSemInit(&record->copyLock, nullptr, 1);
    VnSemInit(&record->arrival, nullptr, 0);
    // Set until the first delivery on a receive link. Meanwhile a wake-up that does not deliver is
    // not counted as a retry, as the peer may simply not have started.
    record->firstPacket = receiving ? 1 : 0;
    record->peerAddress = addressOf(record->realPeer);
    if (record->peerAddress == 0) return fail(14, "CommRtInitUdp");
    if (record->dataLength > COMMRT_UDP_MAX_DATA) {
      if (receiving) {
        VORN_ERROR(VORN_LEVEL_ALWAYS,
                   "CommRtInitUdp: size of packet received from logical node %hu (%lu bytes) is bigger than max size "
                   "allowed by UDP (%lu bytes).\n\tReduce number of signals or use another communication medium.\n",
                   record->peer, static_cast<unsigned long>(record->dataLength),
                   static_cast<unsigned long>(COMMRT_UDP_MAX_DATA));
      } else {
        VORN_ERROR(VORN_LEVEL_ALWAYS,
                   "CommRtInitUdp: size of packet sent to logical node %d (%lu bytes) is bigger than max size allowed "
                   "by UDP (%lu bytes).\n\tReduce number of signals or use another communication medium.\n",
                   static_cast<int>(record->peer), static_cast<unsigned long>(record->dataLength),
                   static_cast<unsigned long>(COMMRT_UDP_MAX_DATA));
      }
      return fail(10, "CommRtInitUdp");
    }
    if (record->dataLength > *largest) *largest = record->dataLength;
  }
  return 0;
}

// The subsystem's socket, bound at its node-map address when that address is one of this host,
// else at every address (one warning).
int openSocket(bool receiving) {
  const char* own = GetIpAddrFromLogNode(VornLogicalNode);
  char ownAddress[64] = "";
  if (own != nullptr) std::snprintf(ownAddress, sizeof ownAddress, "%s", own);
  uint16_t port = 0;
  int socket = -1;
  if (ownAddress[0] != '\0') {
    socket = VornOpenUdpSock(ownAddress, &port);
    if (socket >= 0) {
      // The address the name resolved to, as bound: the stop packet goes there.
      sockaddr_in bound = {};
      socklen_t length = sizeof bound;
      if (VornSys_GetSockName(socket, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
        gUdp.boundAddress = bound.sin_addr.s_addr;
      }
    } else {
      VORN_WARNING(VORN_LEVEL_ALWAYS, "CommRtInitUdp: cannot bind to %s, the address of logical node %d; using every address",
                   ownAddress, VornLogicalNode);
    }
  }
  if (socket < 0) socket = receiving ? VornOpenUdpSock("0.0.0.0", &port) : VornOpenUdpSock(nullptr, nullptr);
  if (socket < 0) return -1;
  // VornOpenUdpSock reports the port in host order, and it is kept in network order so that it
  // compares directly with sin_port.
  gUdp.port = receiving ? htons(port) : 0;
  return socket;
}

// Keeps ordinary signals off the receive thread so that other threads take them. Signals raised by
// a thread's own fault stay open, because blocking them would leave the behaviour at such a fault
// undefined.
void blockAsynchronousSignals() {
  sigset_t signals;
  sigfillset(&signals);
  for (int synchronous : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT}) sigdelset(&signals, synchronous);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

// Matches on realPeer, the node number that packets carry in their header. Null means there is no
// link with that node in this table.
CommRtUdpLink* findRecord(CommRtUdpTable* table, int node) {
  for (int32_t i = 0; i < table->count; ++i) {
    if (table->record[i].realPeer == node) return &table->record[i];
  }
  return nullptr;
}

// The node number in a header is only a claim, so the datagram's source must agree with it. Until
// the peer's port is known (0) the address alone decides; after that both must match.
bool fromPeer(const CommRtUdpLink& record, const sockaddr_in& from) {
  if (from.sin_addr.s_addr != record.peerAddress) return false;
  const uint16_t port = record.peerPort.load(std::memory_order_acquire);
  return port == 0 || from.sin_port == port;
}

sockaddr_in peerAddressOf(const CommRtUdpLink& record) {
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = record.peerAddress;
  // The acquire pairs with the release in CommRtUdpSetNodeAddresses, which may store the port
  // while the receive thread is already running. Address and port are both in network order.
  to.sin_port = record.peerPort.load(std::memory_order_acquire);
  return to;
}

// The lock is held only for one copy or one send of a copy. A waiter that finds it taken sleeps
// rather than yields: the receive thread runs one real-time priority above the loop, and a yield
// would never give a preempted holder on the same processor its turn to release it.
void lock(VornSem* copyLock) {
  for (int tries = 0; VornSemTryWait(copyLock) != 0; ++tries) {
    if (tries < kCopyLockSpins) {
      _mm_pause();
    } else {
      VornClock_SystemSleepNs(kCopyLockSleepNs);
    }
  }
}

// Warnings about what arrives on the socket name the real sender and come at most once a second
// per kind, with the count of those held back: a peer (or anyone) sending garbage must not flood
// the log. Only the receive thread warns here.
enum UdpWarning {
  kUnknownRetryNode,
  kRetryImpostor,
  kUnknownDataNode,
  kDataImpostor,
  kBadLength,
  kTooShort,
  kStopIgnored,
  kUnknownCode,
  kUdpWarningKinds
};

// One gate per kind of warning. lastNs at 0 means nothing has been printed yet, so the first
// warning of a kind passes at once.
struct WarningGate {
  uint64_t lastNs;
  uint32_t heldBack;
};
WarningGate gWarningGates[kUdpWarningKinds] = {};

void udpWarning(UdpWarning kind, const sockaddr_in& from, const char* format, ...) __attribute__((format(printf, 3, 4)));
// For example, with warnings of one kind at 0, 0.2, 0.5 and 1.3 s, the first is printed, the next
// two only raise heldBack, and the last is printed with "2 more like it". The count is reported
// with the next warning that passes, not by a timer.
void udpWarning(UdpWarning kind, const sockaddr_in& from, const char* format, ...) {
  WarningGate& gate = gWarningGates[kind];
  const uint64_t now = VornClock_SystemNowNs();
  if (gate.lastNs != 0 && now - gate.lastNs < kNsPerS) {
    ++gate.heldBack;
    return;
  }
  gate.lastNs = now;
  char text[400];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  char sender[32];
  if (gate.heldBack != 0) {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "%s (sent from %s:%d; %u more like it in the last second)", text,
                 dotted(from.sin_addr.s_addr, sender, sizeof sender), ntohs(from.sin_port), gate.heldBack);
  } else {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "%s (sent from %s:%d)", text, dotted(from.sin_addr.s_addr, sender, sizeof sender),
                 ntohs(from.sin_port));
  }
  gate.heldBack = 0;
}

// Copies the header out instead of casting the pointer, so the byte buffer need not meet the
// header's alignment.
uint32_t numberIn(const uint8_t* packet) {
  CommRtUdpHeader header;
  std::memcpy(&header, packet, sizeof header);
  return header.number;
}

// Runs on the receive thread and resends a stored packet byte for byte, so the peer sees the same
// number as the first time. Only the last COMMRT_UDP_SLOTS packets are held; a request for an
// older one, or for one not sent yet, is logged and gets no answer.
void answerRetry(const CommRtUdpHeader& request, const sockaddr_in& from) {
  CommRtUdpLink* record = findRecord(&gUdp.send, request.node);
  if (record == nullptr) {
    udpWarning(kUnknownRetryNode, from,
               "CommRtRecvUdpThread: got request to repeat last transmission to unknown logical node %d",
               static_cast<int>(request.node));
    return;
  }
  if (!fromPeer(*record, from)) {
    udpWarning(kRetryImpostor, from, "CommRtRecvUdpThread: retry request claims logical node %d, dropped",
               static_cast<int>(request.node));
    return;
  }
  // Held across the search and the send, because CommRtSendUdp could otherwise overwrite the slot
  // with a newer packet while it is being transmitted.
  lock(&record->copyLock);
  const uint8_t* copy = nullptr;
  for (const CommRtUdpSlot& slot : record->slot) {
    // Number 0 is ruled out because slots that have not been used read as 0 and would match such a
    // request.
    if (numberIn(slot.buffer) == request.number && request.number != 0) copy = slot.buffer;
  }
  if (copy != nullptr) {
    const sockaddr_in to = peerAddressOf(*record);
    gSend(gUdp.socket, copy, record->dataLength + COMMRT_UDP_OVERHEAD, &to);
    // answerLateRetries watches this time: each repeat pushes the end of the quiet period back at
    // close.
    gUdp.lastRepeatNs.store(VornClock_SystemNowNs());
    VORN_INFO(VORN_LEVEL_DEBUG_ALL, "CommRtRecvUdpThread: repeated transmission %lu to logical node %hu as requested",
              static_cast<unsigned long>(request.number), record->peer);
  } else {
    VORN_INFO(VORN_LEVEL_DEBUG_ALL,
              "CommRtRecvUdpThread: repeat requested but data not available (requested = %lu, stored = %lu, %lu)",
              static_cast<unsigned long>(request.number), static_cast<unsigned long>(numberIn(record->slot[0].buffer)),
              static_cast<unsigned long>(numberIn(record->slot[1].buffer)));
  }
  VornSemPost(&record->copyLock);
}

// Starts at storeSlot and goes once round the ring. A slot returned here has its free count taken,
// so it belongs to the caller until the receive side posts free again; -1 means every slot still
// holds an unread packet.
int takeFreeSlot(CommRtUdpLink* record) {
  for (int i = 0; i < COMMRT_UDP_SLOTS; ++i) {
    const int slot = (record->storeSlot + i) % COMMRT_UDP_SLOTS;
    if (VornSemTryWait(&record->slot[slot].free) == 0) {
      if (gUdp.verbose && slot != record->storeSlot) {
        VORN_INFO(VORN_LEVEL_DEBUG_ALL,
                  "CommRtRecvUdpThread: curr store buf %hu occupied, storing in %d instead, recvd from logical node %hu",
                  record->storeSlot, slot, record->peer);
      }
      return slot;
    }
    if (gUdp.verbose) VORN_INFO(VORN_LEVEL_DEBUG_ALL, "CommRtRecvUdpThread: buffer %d occupied", slot);
  }
  return -1;
}

// Runs on the receive thread and puts one checked data packet into a slot. Packets out of order
// and repeats are stored as well, since searchSlots decides what to keep. A packet that finds no
// slot is dropped, and the receive then asks for it again.
void storeData(const CommRtUdpHeader& header, const uint8_t* datagram, size_t received, const sockaddr_in& from) {
  CommRtUdpLink* record = findRecord(&gUdp.recv, header.node);
  if (record == nullptr) {
    udpWarning(kUnknownDataNode, from, "CommRtRecvUdpThread: received packet from unknown logical node %d",
               static_cast<int>(header.node));
    return;
  }
  if (!fromPeer(*record, from)) {
    udpWarning(kDataImpostor, from, "CommRtRecvUdpThread: packet claims logical node %d, dropped",
               static_cast<int>(header.node));
    return;
  }
  // The slot holds the link's data length and the header: anything else is never copied.
  if (header.length != record->dataLength || received < sizeof header + record->dataLength) {
    udpWarning(kBadLength, from,
               "CommRtRecvUdpThread: packet %lu from logical node %hu carries %lu data bytes in %lu received, the link "
               "has %lu; dropped",
                 static_cast<unsigned long>(header.number), record->peer, static_cast<unsigned long>(header.length),
                 static_cast<unsigned long>(received), static_cast<unsigned long>(record->dataLength));
    return;
  }
  // Serves the messages about order here; what the receive accepts next depends on packetCounter
  // instead.
  const uint32_t highest = record->highest.load(std::memory_order_relaxed);
  if (gUdp.verbose) {
    VORN_INFO(VORN_LEVEL_DEBUG_ALL,
              "CommRtRecvUdpThread: received packet #%lu, expected packet #%lu, curr read buf %hu, curr store buf %hu, "
              "log node %hu",
              static_cast<unsigned long>(header.number), static_cast<unsigned long>(highest + 1),
              __atomic_load_n(&record->readSlot, __ATOMIC_RELAXED), record->storeSlot, record->peer);
  }
  if (header.number != highest + 1) {
    VORN_INFO(VORN_LEVEL_DEBUG_ALL, "CommRtRecvUdpThread: out of sequence packet, expecting %lu, got %lu from logical node %hu",
              static_cast<unsigned long>(highest + 1), static_cast<unsigned long>(header.number), record->peer);
  }
  if (header.number > highest) record->highest.store(header.number, std::memory_order_relaxed);

  int slot = takeFreeSlot(record);
  if (slot < 0 && gUdp.verbose) {
    VORN_INFO(VORN_LEVEL_DEBUG_ALL, "CommRtRecvUdpThread: all bufs occupied, waiting for buf %d", record->storeSlot);
  }
  // A set udpSig cuts the wait short, so that a close need not sit through the remaining passes.
  for (int pass = 0; slot < 0 && pass < kStorePasses && gUdp.udpSig.load() == 0; ++pass) {
    VornClock_SystemSleepNs(kNsPerMs);  // this thread keeps off the run time's clock, which tests replace
    slot = takeFreeSlot(record);
  }
  if (slot < 0) {
    VORN_INFO(VORN_LEVEL_DEBUG_ALL, "RecvUdpThread got %lu bytes from node %hu, timedout because buffer not ready, packet %lu",
              static_cast<unsigned long>(received), record->peer, static_cast<unsigned long>(header.number));
    return;
  }
  CommRtUdpSlot& target = record->slot[slot];
  // takeFreeSlot has taken one count already. This drains any further ones, so the slot cannot be
  // handed out again while its packet is unread.
  while (VornSemTryWait(&target.free) == 0) {
  }
  const size_t slotSize = record->dataLength + COMMRT_UDP_OVERHEAD;
  // The datagram may carry more bytes than the link's slot holds, so the copy stops at the slot
  // size. The check on received above guarantees that the header and all data are there.
  std::memcpy(target.buffer, datagram, received < slotSize ? received : slotSize);
  // The order counts: the bytes first, then full, then arrival. A receive woken by arrival must
  // find the full slot, and one that takes full must find the whole packet.
  VornSemPost(&target.full);
  VornSemPost(&record->arrival);
  record->storeSlot = static_cast<uint16_t>((slot + 1) % COMMRT_UDP_SLOTS);
  if (gUdp.verbose) {
    VORN_INFO(VORN_LEVEL_DEBUG_ALL, "CommRtRecvUdpThread: stored packet %lu in buf %d (curr store now %hu)",
              static_cast<unsigned long>(header.number), slot, record->storeSlot);
  }
}

// The stop packet comes from this subsystem's own socket.
bool fromSelf(const sockaddr_in& from) {
  const uint32_t own = gUdp.boundAddress != 0 ? gUdp.boundAddress : htonl(INADDR_LOOPBACK);
  return from.sin_addr.s_addr == own && from.sin_port == gUdp.port;
}

}  // namespace

// Sorts one datagram by its code and returns true only for a valid stop packet, which tells the
// receive thread to end. Bad input of other kinds is reported through udpWarning and dropped, and
// the thread goes on.
bool CommRtUdp_HandleDatagram(const uint8_t* datagram, size_t received, const sockaddr_in& from) {
  // The socket cuts a longer datagram to the receive buffer.
  if (received > gUdp.recvBufferSize) received = gUdp.recvBufferSize;
  CommRtUdpHeader header;
  if (received < sizeof header) {
    udpWarning(kTooShort, from, "CommRtRecvUdpThread: datagram of %ld bytes is too short, dropped",
               static_cast<long>(received));
    return false;
  }
  std::memcpy(&header, datagram, sizeof header);
  switch (header.code) {
    case COMMRT_UDP_STOP:
      // udpSig must be set already, which is why stopThread stores it before it sends the packet.
      // A stop that arrives earlier changes nothing.
      if (gUdp.udpSig.load() != 0 && header.node == VornLogicalNode && fromSelf(from)) {
        VORN_INFO(VORN_LEVEL_DEBUG_INIT, "CommRtRecvUdpThread: done");
        return true;
      }
      if (!fromSelf(from)) udpWarning(kStopIgnored, from, "CommRtRecvUdpThread: stop packet ignored");
      return false;
    case COMMRT_UDP_RETRY:
      answerRetry(header, from);
      return false;
    case COMMRT_UDP_DATA:
      storeData(header, datagram, received, from);
      return false;
    default:
      udpWarning(kUnknownCode, from, "CommRtRecvUdpThread: unknown packet code received from logical node %d",
                 static_cast<int>(header.node));
      return false;
  }
}

namespace {

// Reads datagrams until udpSig is set, a stop packet arrives or the socket fails. Every way out
// clears threadRunning, which answerLateRetries polls.
void* receiveThread(void*) {
  blockAsynchronousSignals();
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "CommRtRecvUdpThread receiving on port %d", ntohs(gUdp.port));
  while (gUdp.udpSig.load() == 0) {
    sockaddr_in from = {};
    socklen_t fromLength = sizeof from;
    // Not restarted here: a signal ends the thread once the close has asked it to.
    const ssize_t received = VornSys_Calls()->recvfrom(gUdp.socket, gUdp.recvBuffer, gUdp.recvBufferSize, 0,
                                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (received < 0) {
      // An interrupted call is simply repeated while nobody has asked for the end. Other errors
      // set udpSig, so that the close does not wait for late retries that no thread would answer.
      if (errno == EINTR && gUdp.udpSig.load() == 0) continue;
      if (errno == EINTR) {
        VORN_INFO(VORN_LEVEL_DEBUG_INIT, "CommRtRecvUdpThread killed: errno = %d", errno);
      } else {
        VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtRecvUdpThread : receive error, errno = %d", errno);
      }
      gUdp.udpSig.store(1);
      break;
    }
    // An empty datagram also gives 0, so the result alone does not mean a shutdown; without udpSig
    // it goes on to the handler and is dropped as too short.
    if (gUdp.udpSig.load() != 0 && received == 0) break;  // the socket was shut down at close
    if (CommRtUdp_HandleDatagram(gUdp.recvBuffer, static_cast<size_t>(received), from)) {
      gUdp.threadRunning.store(false);
      return nullptr;
    }
  }
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "CommRtRecvUdpThread : exit (normal)");
  gUdp.threadRunning.store(false);
  return nullptr;
}

// One priority above the starting thread, round-robin; where the kernel refuses the policy the
// thread runs with the default one.
int startReceiveThread() {
  int policy = SCHED_OTHER;
  sched_param own = {};
  const int current = pthread_getschedparam(pthread_self(), &policy, &own) == 0 ? own.sched_priority : 10;
  // For example, a starting thread with the usual priority 0 gives 1, and on Linux one at the
  // round-robin maximum of 99 gives 100, which is cut back to 99.
  int priority = current + 1;
  const int maximum = sched_get_priority_max(SCHED_RR);
  if (priority > maximum) priority = maximum;
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "CommRtUdpThread  priority set %d -> %d", current, priority);

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, threadStack());
  // Without the explicit setting a new thread takes over its creator's scheduling, and the policy
  // and priority set below would be ignored.
  pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
  pthread_attr_setschedpolicy(&attributes, SCHED_RR);
  sched_param parameters = {};
  parameters.sched_priority = priority;
  pthread_attr_setschedparam(&attributes, &parameters);
  // Set before the thread exists. Setting it after pthread_create could overwrite the false stored
  // by a thread that has already ended.
  gUdp.threadRunning.store(true);
  int error = pthread_create(&gUdp.thread, &attributes, receiveThread, nullptr);
  if (error == EPERM) {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "CommRtInitUdp: SCHED_RR priority %d refused; CommRtRecvUdpThread runs with the "
                                    "default policy", priority);
    // With inheritance the refused policy and priority in the attributes no longer count, so the
    // second attempt needs no extra rights.
    pthread_attr_setinheritsched(&attributes, PTHREAD_INHERIT_SCHED);
    error = pthread_create(&gUdp.thread, &attributes, receiveThread, nullptr);
  }
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    gUdp.threadRunning.store(false);
    VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtInitUdp: Error starting thread CommRtRecvUdpThread (%s)", std::strerror(error));
    return fail(26, "CommRtInitUdp");
  }
  gUdp.threadStarted = true;
  return 0;
}

// Opens the socket, builds the tables and buffers, and starts the thread last, when everything it
// reads is in place. An error returns at once without cleaning up; gUdp.setUp is already true by
// then, so CommRtCloseUdp can release what was made.
int setUp(CommRtLinkTable* sendTable, CommRtLinkTable* recvTable, uint16_t* udpPortOut) {
  for (WarningGate& gate : gWarningGates) gate = {};
  const char* verbose = std::getenv("COMMRT_UDP_VERBOSE");
  gUdp.verbose = verbose != nullptr && strcasecmp(verbose, "ON") == 0;
  const char* debug = std::getenv("VORN_DEBUG");
  gUdp.transferTimeoutS = debug != nullptr && std::strcmp(debug, "ON") == 0 ? COMMRT_SHM_TRANSFER_TIMEOUT_DEBUG_S
                                                                             : COMMRT_SHM_TRANSFER_TIMEOUT_S;
  // Comes before the first step that can fail, so that the VornCleanup in CommRtCloseUdp has its
  // counterpart after a failed set-up too.
  VornStartup();
  const bool receiving = recvTable != nullptr && recvTable->count != 0;
  gUdp.socket = openSocket(receiving);
  if (gUdp.socket < 0) {
    // 0 stands for "no socket" throughout, so the -1 of a failed open must not stay behind.
    gUdp.socket = 0;
    VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtInitUdp: error opening UDP socket");
    return fail(10, "CommRtInitUdp");
  }
  uint32_t largestSend = 0;
  if (sendTable != nullptr) {
    const int result = setUpTable(&gUdp.send, sendTable, false, &largestSend);
    if (result != 0) return result;
  }
  const size_t sendSize = sendTable != nullptr ? largestSend + 20 : 0;
  if (sendSize != 0) {
    // One buffer for all send links, sized for the largest of them. Two sends must therefore not
    // run at the same time.
    gUdp.sendBuffer = static_cast<uint8_t*>(std::calloc(1, sendSize));
    if (gUdp.sendBuffer == nullptr) return fail(23, "CommRtInitUdp");
  }
  if (receiving) {
    uint32_t largestRecv = 0;
    const int result = setUpTable(&gUdp.recv, recvTable, true, &largestRecv);
    if (result != 0) return result;
    gUdp.recvBufferSize = largestRecv + 20;
    gUdp.recvBuffer = static_cast<uint8_t*>(std::calloc(1, gUdp.recvBufferSize));
    if (gUdp.recvBuffer == nullptr) return fail(23, "CommRtInitUdp");
    // An earlier close leaves udpSig at 1, and the thread would leave its loop at once if it were
    // not cleared before the start.
    gUdp.udpSig.store(0);
    gUdp.lastRepeatNs.store(0);
    const int started = startReceiveThread();
    if (started != 0) return started;
  }
  if (udpPortOut != nullptr) *udpPortOut = ntohs(gUdp.port);
  return 0;
}

// Send counters start at 0 and go up with each packet, so a counter other than 0 means that a peer
// may still ask for a repeat.
bool sentAnything() {
  for (int32_t i = 0; i < gUdp.send.count; ++i) {
    if (gUdp.send.record[i].packetCounter != 0) return true;
  }
  return false;
}

// Only the receive thread answers retry requests, and the peers may still miss this
// subsystem's last packets (the one that ends the run, above all): keep it answering until no
// request has been answered for a while, bounded by the thread's end wait.
void answerLateRetries() {
  if (!gUdp.threadStarted || !gUdp.threadRunning.load() || gUdp.udpSig.load() != 0 || !sentAnything()) return;
  const uint64_t start = VornClock_SystemNowNs();
  const uint64_t end = start + static_cast<uint64_t>(kThreadEndWaitMs) * kNsPerMs;
  for (;;) {
    const uint64_t now = VornClock_SystemNowNs();
    const uint64_t repeated = gUdp.lastRepeatNs.load();
    // The quiet period counts from the last answered request or from the start, whichever is
    // later. With no request the wait ends after 250 ms; a repeat at 200 ms extends it to 450 ms,
    // and 1500 ms is the limit in any case.
    const uint64_t quietSince = repeated > start ? repeated : start;
    // The receive thread may store a time later than the now read above. The test for now >
    // quietSince keeps the unsigned subtraction from wrapping to a huge value and ending the wait
    // early.
    if (now >= end || (now > quietSince && now - quietSince >= kCloseQuietNs)) return;
    if (!gUdp.threadRunning.load() || gUdp.udpSig.load() != 0) return;
    VornClock_SystemSleepNs(kNsPerMs);  // off the run time's clock, which tests replace
  }
}

void closeSocket() {
  if (gUdp.socket > 0) VornCloseUdpSock(gUdp.socket);
  gUdp.socket = 0;
}

// The thread ends on its stop packet; a thread that does not is woken by shutting its socket
// down. Joining is bounded by both.
void stopThread() {
  if (!gUdp.threadStarted) return;
  gUdp.udpSig.store(1);
  CommRtUdpHeader stop = {0, static_cast<uint16_t>(VornLogicalNode), COMMRT_UDP_STOP, 0, 0, 0};
  uint8_t packet[COMMRT_UDP_OVERHEAD] = {};
  std::memcpy(packet, &stop, sizeof stop);
  sockaddr_in self = {};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = gUdp.boundAddress != 0 ? gUdp.boundAddress : htonl(INADDR_LOOPBACK);
  self.sin_port = gUdp.port;
  systemSend(gUdp.socket, packet, sizeof packet, &self);
  // pthread_timedjoin_np takes an absolute CLOCK_REALTIME time. The 1500 ms split into 1 s and
  // 500000000 ns; starting at 700000000 ns that makes 1200000000, which is carried over to 2 s and
  // 200000000 ns.
  timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += kThreadEndWaitMs / 1000;
  deadline.tv_nsec += (kThreadEndWaitMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  if (pthread_timedjoin_np(gUdp.thread, nullptr, &deadline) != 0) {
    VornSys_Shutdown(gUdp.socket, SHUT_RDWR);
    pthread_join(gUdp.thread, nullptr);
  }
  gUdp.threadStarted = false;
}

// futures counts the slots with later packets seen during one search. It is a full count only when
// delivered is false, because a delivery ends the search early.
struct Search {
  bool delivered;
  int futures;
};

// Takes the expected packet from the slots, keeps the later ones and drops the earlier ones.
Search searchSlots(CommRtUdpLink* record, const CommRtBlkList* blocks) {
  Search result = {false, 0};
  const uint32_t expected = record->packetCounter;
  for (int i = 0; i < COMMRT_UDP_SLOTS; ++i) {
    const int slot = (record->readSlot + i) % COMMRT_UDP_SLOTS;
    CommRtUdpSlot& candidate = record->slot[slot];
    if (VornSemTryWait(&candidate.full) != 0) continue;
    const uint32_t number = numberIn(candidate.buffer);
    if (number == expected) {
      // The data goes straight from the slot into the blocks. Free is posted only afterwards,
      // since from that moment the receive thread may overwrite the buffer.
      CommRtBlkList_Scatter(blocks, candidate.buffer + sizeof(CommRtUdpHeader));
      VornSemPost(&candidate.free);
      record->packetCounter = expected + 1;
      record->firstPacket = 0;
      // Atomic because the receive thread reads it for its messages.
      __atomic_store_n(&record->readSlot, static_cast<uint16_t>((slot + 1) % COMMRT_UDP_SLOTS), __ATOMIC_RELAXED);
      result.delivered = true;
      return result;
    }
    if (number > expected) {
      // Gives back the count just taken, so that a later search finds the packet again. Free stays
      // at 0, which keeps the receive thread away from the slot.
      VornSemPost(&candidate.full);
      ++result.futures;
      if (gUdp.verbose) {
        VORN_INFO(VORN_LEVEL_DEBUG_ALL,
                  "CommRtRecvUdp: received out of sequence packet (future) from logical node %hu: saving packet for "
                  "later (expecting %lu  got %lu)",
                  record->peer, static_cast<unsigned long>(expected), static_cast<unsigned long>(number));
      }
    } else {
      VornSemPost(&candidate.free);
      if (gUdp.verbose) {
        VORN_INFO(VORN_LEVEL_DEBUG_ALL,
                  "CommRtRecvUdp: received out of sequence packet (past) from logical node %hu: dropping packet "
                  "(expecting %lu  got %lu)",
                  record->peer, static_cast<unsigned long>(expected), static_cast<unsigned long>(number));
      }
    }
  }
  return result;
}

// With three later packets in the slots the missing one has no room: the highest one goes.
void freeHighest(CommRtUdpLink* record) {
  int highestSlot = -1;
  uint32_t highestNumber = 0;
  for (int slot = 0; slot < COMMRT_UDP_SLOTS; ++slot) {
    const uint32_t number = numberIn(record->slot[slot].buffer);
    if (highestSlot < 0 || number > highestNumber) {
      highestSlot = slot;
      highestNumber = number;
    }
  }
  if (VornSemTryWait(&record->slot[highestSlot].full) != 0) return;
  VornSemPost(&record->slot[highestSlot].free);
  VORN_INFO(VORN_LEVEL_DEBUG_ALL, "CommRtRecvUdp: freeing buffer %d, had packet %lu, currently at buf %hu", highestSlot,
            static_cast<unsigned long>(highestNumber), record->readSlot);
}

// Names the expected packet by its number. The request goes out once and may itself be lost, so
// the caller's loop has to repeat it.
void sendRetryRequest(CommRtUdpLink* record) {
  const CommRtUdpHeader request = {0, static_cast<uint16_t>(VornLogicalNode), COMMRT_UDP_RETRY, 0, 0,
                                   record->packetCounter};
  uint8_t packet[COMMRT_UDP_OVERHEAD] = {};
  std::memcpy(packet, &request, sizeof request);
  const sockaddr_in to = peerAddressOf(*record);
  gSend(gUdp.socket, packet, sizeof packet, &to);
  char text[32];
  VORN_INFO(VORN_LEVEL_DEBUG_ALL,
            "CommRtRecvUdp: timeout waiting for packet %lu from logical node %hu, sending retry request to %s:%hu",
            static_cast<unsigned long>(record->packetCounter), record->peer, dotted(to.sin_addr.s_addr, text, sizeof text),
            ntohs(to.sin_port));
}

// Stores the processor's time stamp counter, not nanoseconds. The copy writes eight bytes and
// needs no particular alignment of the word.
inline void stamp(uint8_t* word) {
  const uint64_t now = __rdtsc();
  std::memcpy(word, &now, sizeof now);
}

// A packet usually arrives within a fraction of a millisecond: a spin of up to 0.3 ms spares the
// two wake-ups of a sleep in the kernel; then the wait sleeps for the rest of the interval.
int waitForArrival(CommRtUdpLink* record) {
  const uint64_t spinUntil = VornClock_SystemNowNs() + kArrivalSpinNs;
  do {
    if (VornSemTryWait(&record->arrival) == 0) return 0;
    for (int i = 0; i < 64; ++i) _mm_pause();
  } while (VornClock_SystemNowNs() < spinUntil && GBLbuf[0].load(std::memory_order_relaxed) == 0);
  return VornSemTimedWait(&record->arrival, COMMRT_UDP_RETRY_INTERVAL_MS * kNsPerMs);
}

// Ends a receive for good: error 31 goes to the error state and the caller gets 11.
int giveUp(const CommRtUdpLink* record) {
  VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtRecvUdp: timeout waiting for packet from logical node %hu expired, Stopping.",
             record->peer);
  ERROR_STATUS(31, "CommRtRecvUdp");
  return 11;
}

// Read once at set-up: the receive runs every step and never looks at the environment.
int transferTimeoutS() { return gUdp.transferTimeoutS; }

}  // namespace

// Null restores the system send. The pointer is a plain variable that the receive thread reads
// too, so change it while no thread is running.
void CommRtUdp_SetSendFunction(CommRtUdpSendFn send) { gSend = send != nullptr ? send : systemSend; }

// Null before set-up, after the close and when there are no links of this direction.
const CommRtUdpTable* CommRtUdp_SendTable() { return gUdp.send.record != nullptr ? &gUdp.send : nullptr; }
const CommRtUdpTable* CommRtUdp_RecvTable() { return gUdp.recv.record != nullptr ? &gUdp.recv : nullptr; }
uint16_t CommRtUdp_ReceivePort() { return ntohs(gUdp.port); }
bool CommRtUdp_ThreadRunning() { return gUdp.threadRunning.load(); }

int CommRtInitUdp(CommRtLinkTable* sendTable, CommRtLinkTable* recvTable, uint16_t* udpPortOut) {
  // A second call, or one without any table, returns 0 and leaves *udpPortOut untouched.
  if (gUdp.setUp || (sendTable == nullptr && recvTable == nullptr)) return 0;
  gUdp.setUp = true;  // a failed set-up is released by the close
  return setUp(sendTable, recvTable, udpPortOut);
}

// Finds the record by peer and hands it out as the first argument of the later CommRtSendUdp
// calls. The pointer is valid until the close. An unknown peer gives 22.
int CommRtSendPrepUdp(uint16_t peer, void** firstArgOut, CommRtXferFn* routineOut) {
  CommRtUdpLink* record = nullptr;
  for (int32_t i = 0; i < gUdp.send.count && record == nullptr; ++i) {
    if (gUdp.send.record[i].peer == peer) record = &gUdp.send.record[i];
  }
  if (record == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtSendPrepUdp : cannot find logical node %d.", static_cast<int>(peer));
    ERROR_STATUS(14, "CommRtSendPrepUdp");
    return 22;
  }
  // The send raises the counter before use, so the first packet is number 1, the number that
  // CommRtRecvPrepUdp makes the other side expect.
  record->packetCounter = 0;
  *firstArgOut = record;
  *routineOut = CommRtSendUdp;
  return 0;
}

int CommRtRecvPrepUdp(uint16_t peer, void** firstArgOut, CommRtXferFn* routineOut) {
  CommRtUdpLink* record = nullptr;
  for (int32_t i = 0; i < gUdp.recv.count && record == nullptr; ++i) {
    if (gUdp.recv.record[i].peer == peer) record = &gUdp.recv.record[i];
  }
  if (record == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtRecvPrepUdp : cannot find logical node %d.", static_cast<int>(peer));
    ERROR_STATUS(14, "CommRtRecvPrepUdp");
    return 22;
  }
  record->packetCounter = 1;
  *firstArgOut = record;
  *routineOut = CommRtRecvUdp;
  return 0;
}

// Checks the block list against the record before a transfer uses it, because gather and scatter
// run without a length check of their own here. A null list counts as 0 bytes; the direction makes
// no difference.
int CommRtBufPrepUdp(void* first, CommRtBlkList* blocks, int /*direction*/, void** secondArgOut, void** thirdArgOut) {
  const auto* record = static_cast<const CommRtUdpLink*>(first);
  const uint32_t total = blocks != nullptr ? blocks->total : 0;
  if (total > record->dataLength) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtBufPrepUdp : need buffer of %lu, but %lu were allocated.",
               static_cast<unsigned long>(total), static_cast<unsigned long>(record->dataLength));
    ERROR_STATUS(2, "CommRtBufPrepUdp");
    return 7;
  }
  *secondArgOut = blocks;
  *thirdArgOut = nullptr;
  return 0;
}

// Returns 0 once the whole datagram is accepted by the socket, which does not mean that it
// arrived: the peer has to ask if it is missing. The link's full data length is sent even when the
// block list is shorter.
int CommRtSendUdp(void* first, void* second, void*) {
  auto* record = static_cast<CommRtUdpLink*>(first);
  const auto* blocks = static_cast<const CommRtBlkList*>(second);
  CommRtBlkList_Gather(blocks, gUdp.sendBuffer + sizeof(CommRtUdpHeader));
  record->packetCounter++;
  const CommRtUdpHeader header = {0, static_cast<uint16_t>(VornLogicalNode), COMMRT_UDP_DATA, 0, record->dataLength,
                                  record->packetCounter};
  std::memcpy(gUdp.sendBuffer, &header, sizeof header);
  const size_t length = record->dataLength + COMMRT_UDP_OVERHEAD;
  // The copy is stored before the first send, so a request for this packet can be answered from
  // then on. Moving round the ring overwrites the oldest copy. The lock is released before
  // sending, which uses sendBuffer and not the slot.
  lock(&record->copyLock);
  std::memcpy(record->slot[record->storeSlot].buffer, gUdp.sendBuffer, length);
  record->storeSlot = static_cast<uint16_t>((record->storeSlot + 1) % COMMRT_UDP_SLOTS);
  VornSemPost(&record->copyLock);

  const sockaddr_in to = peerAddressOf(*record);
  for (int failed = 0;;) {
    const ssize_t sent = gSend(gUdp.socket, gUdp.sendBuffer, length, &to);
    if (sent == static_cast<ssize_t>(length)) {
      if (failed > 1) {
        VORN_INFO(VORN_LEVEL_DEBUG_RUN, "CommRtSendUdp: took %d tries to send to logical node %d", failed,
                  static_cast<int>(record->peer));
      }
      return 0;
    }
    const int error = sent < 0 ? errno : 0;
    // A short count or ENOSPC is treated as passing and tried again with the whole packet. Other
    // errors end the loop at the first failure.
    if (sent >= 0 || error == ENOSPC) {
      ++failed;
      if (failed == kImmediateSendAttempts) {
        VORN_WARNING(VORN_LEVEL_DEBUG_RUN, "Over 50 tries sending message to logical node %d", static_cast<int>(record->peer));
      }
      if (failed < kSendAttemptsMax) {
        if (failed >= kImmediateSendAttempts) VornClock_SleepMs(1);
        continue;
      }
    }
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Couldn't send message to logical node %d\nData length = %lu",
               static_cast<int>(record->peer), static_cast<unsigned long>(length));
    ERROR_STATUS(22, "CommRtSendUdp");
    // The caller gets the errno of a hard error, but 5 when the attempts ran out on short counts
    // or ENOSPC.
    return error != 0 && error != ENOSPC ? error : 5;
  }
}

// Returns 0 when the expected packet is in the blocks, 4 on a stop request, 11 on giving up and 5
// on a failed wait. If 8 arrives while 7 is expected, 8 stays in its slot, 7 is requested, and the
// next call finds 8 without waiting.
int CommRtRecvUdp(void* first, void* second, void*) {
  auto* record = static_cast<CommRtUdpLink*>(first);
  const auto* blocks = static_cast<const CommRtBlkList*>(second);
  int retries = 0;
  const uint64_t deadline = VornClock_NowNs() + static_cast<uint64_t>(transferTimeoutS()) * kNsPerS;
  for (;;) {
    // A packet may wait in its slot whose arrival was counted by an earlier receive.
    if (searchSlots(record, blocks).delivered) {
      // The packet was found without waiting, so its arrival count is taken here if it is still
      // there. Otherwise the next wait would return at once for a packet already used.
      VornSemTryWait(&record->arrival);
      return 0;
    }
    if (record->monitoring == 1) stamp(record->waitStartStamp);
    const int waited = waitForArrival(record);
    // Saved directly after the wait, before later calls can change errno.
    const int waitError = errno;
    if (record->monitoring == 1) stamp(record->dataInStamp);
    // A stop request wins even if a packet has just arrived. Setting udpSig also makes
    // answerLateRetries return at once, so the close does not wait for quiet.
    if (GBLbuf[0].load(std::memory_order_relaxed) == 1) {
      gUdp.udpSig.store(1);
      VORN_INFO(VORN_LEVEL_DEBUG_ALL, "CommRtRecvUdp returns EINTR");
      return 4;
    }
    if (waited != 0 && waitError == ETIMEDOUT) {
      // Nothing arrived: the packet, or the last one the peer sent, may be lost. Asking costs
      // the peer nothing when it has not sent it yet, so these requests are not counted.
      if (VornClock_NowNs() >= deadline) return giveUp(record);
      // The packet may have been stored between the end of the wait and this point, and a second
      // look spares a needless request.
      const Search found = searchSlots(record, blocks);
      if (found.delivered) return 0;
      if (found.futures == COMMRT_UDP_SLOTS) freeHighest(record);
      sendRetryRequest(record);
      continue;
    }
    if (waited != 0) {
      // A reset is expected to break the wait, so it is only logged and leaves the error state
      // alone.
      if (VornExecState == VORN_EXEC_RESET) {
        VORN_INFO(VORN_LEVEL_DEBUG_RUN,
                  "CommRtRecvUdp: was blocked on MultiReceive (from logical node %hu) during Reset command", record->peer);
        return 5;
      }
      VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtRecvUdp: error waiting for packet from logical node %hu", record->peer);
      ERROR_STATUS(17, "CommRtRecvUdp");
      return 5;
    }
    const Search found = searchSlots(record, blocks);
    if (found.delivered) return 0;
    if (found.futures == COMMRT_UDP_SLOTS) freeHighest(record);  // room for the missing one
    if (record->firstPacket != 0) {  // the peer may start late, but not later than the time-out
      if (VornClock_NowNs() >= deadline) return giveUp(record);
      continue;
    }
    // Reached when something arrived but not the expected packet. Only these requests are counted,
    // and the count starts afresh with each receive.
    if (retries > kRetriesMax) return giveUp(record);
    sendRetryRequest(record);
    ++retries;
  }
}

// Reads a count of 16 bits followed by entries of 10 bytes, with the node at offset 2 + 10 * i and
// the port two bytes further: entry 1 has them at 12 and 14. The rest of an entry is not used.
// Values are in host order and copied out, so the table needs no alignment.
int CommRtUdpSetNodeAddresses(const void* table) {
  if (table == nullptr || !gUdp.setUp) return 0;
  const auto* bytes = static_cast<const uint8_t*>(table);
  uint16_t count = 0;
  std::memcpy(&count, bytes, sizeof count);
  // Limits how far the table is read, whatever count it states.
  if (count > kTableEntriesMax) count = kTableEntriesMax;
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t node = 0;
    uint16_t port = 0;
    std::memcpy(&node, bytes + 2 + 10 * i, sizeof node);
    std::memcpy(&port, bytes + 4 + 10 * i, sizeof port);
    for (CommRtUdpTable* records : {&gUdp.send, &gUdp.recv}) {
      for (int32_t r = 0; r < records->count; ++r) {
        CommRtUdpLink& record = records->record[r];
        if (record.realPeer != node) continue;
        // From here on packets to this node go to the given port, and fromPeer accepts only that
        // source port unless it is 0.
        record.peerPort.store(htons(port), std::memory_order_release);
        if (records == &gUdp.send) {
          VORN_INFO(VORN_LEVEL_DEBUG_ALL, "CommRtUdpSetNodeAddresses: send to node %hu will use port %d", node,
                    static_cast<int>(port));
        }
      }
    }
  }
  return 0;
}

// Also releases a set-up that failed half-way, and does nothing when there was none. Afterwards
// CommRtInitUdp may be called again.
void CommRtCloseUdp() {
  if (!gUdp.setUp) return;
  // Has to come before udpSig is set, because the receive thread stops answering once it sees the
  // flag. The thread is then joined before the socket is closed and the buffers are freed, as it
  // uses both.
  answerLateRetries();
  gUdp.udpSig.store(1);
  if (gUdp.socket > 0) stopThread();
  closeSocket();
  freeAll();
  VornCleanup();
  gUdp.port = 0;
  gUdp.boundAddress = 0;
  gUdp.setUp = false;
}
