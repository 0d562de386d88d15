#include "hostlink/host_recv.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include "hostlink/host_send.h"
#include "hostlink/host_tcp.h"
#include "hostlink/host_thread.h"
#include "rtcore/print.h"
#include "platform/base/PeerRule.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_comm.h"

namespace {

HostRecvInterface* gRecv = nullptr;

constexpr int kWaitSliceMs = VORN_HOST_WAIT_SLICE_MS;
constexpr int kNoSocket = VORN_HOST_NO_SOCKET;

bool loopHasStarted(const uint8_t* flag) {
  return flag != nullptr && std::atomic_ref<uint8_t>(*const_cast<uint8_t*>(flag)).load(std::memory_order_acquire) != 0;
}

bool waitAborted(const TcpRecvContext* context) {
  return (context->abortWait != nullptr && context->abortWait->load(std::memory_order_acquire) != 0) ||
         VornOs_StopRequested() != 0;
}

// The link state follows the receiver; every change is flagged for the connection-change step.
void syncLink(TcpRecvContext* context) {
  if (context->link == nullptr) return;
  uint8_t connected = context->connected != 0 ? 1 : 0;
  if (context->link->recvConnected.load(std::memory_order_relaxed) != connected) {
    context->link->recvConnected.store(connected, std::memory_order_release);
    context->link->recvChanged.store(1, std::memory_order_release);
  }
}

void closeConnection(TcpRecvContext* context) {
  if (context->connSocket > 0) VornTerminateReceive(context->connSocket);
  context->connSocket = kNoSocket;
  context->connected = 0;
  context->silenceActive = 0;
}

// The framing waits for a header again; where requests are written is the caller's choice.
void resetFraming(TcpRecvContext* context) {
  context->headerExpected = 1;
  context->headerReceived = 0;
  context->partialCount = 0;
  context->remaining = 0;
  context->available = 0;
  context->reported = 0;
  context->currentHeader = nullptr;
}

// A request that was being received when the connection ended gives its space back.
void abandonRequest(TcpRecvContext* context) {
  if (context->headerExpected == 0 && context->currentHeader != nullptr) context->writePtr = context->currentHeader;
  resetFraming(context);
}

// The host lost here owns the send connection that stands now: the drop names it, so a send
// connection that a next host makes meanwhile is kept.
void requestSendDrop(TargetCommLink* link) {
  link->sendDropRequest.store(link->sendGeneration.load(std::memory_order_acquire), std::memory_order_release);
}

void dropHost(TcpRecvContext* context) {
  closeConnection(context);
  abandonRequest(context);
  if (context->link != nullptr && context->link->sendConnected.load(std::memory_order_acquire) != 0) {
    requestSendDrop(context->link);
  }
  syncLink(context);
}

void restartSilence(TcpRecvContext* context) {
  if (context->extendedTimeout == 0 && loopHasStarted(context->loopStarted)) {
    context->silenceActive = 1;
    context->clockSilenceStart = VornClock_NowNs();
  }
}

// Bytes readable on the connection: now (main loop) or within the data wait (thread), waited
// in slices so that a stop is seen quickly. Negative: the connection is lost.
int testConnection(TcpRecvContext* context) {
  if (context->mainLoopMode != 0) return VornRecvAvailLen(context->connSocket);
  const int waitMs = context->link != nullptr ? context->link->recvDataWaitMs : 7000;
  const uint64_t start = VornClock_NowNs();
  for (;;) {
    int count = VornRecvAvailLenWait(context->connSocket, std::min(waitMs, kWaitSliceMs));
    if (count != 0) return count;
    if (waitAborted(context)) return 0;
    if (VornClock_NowNs() - start >= static_cast<uint64_t>(waitMs) * 1000000u) return 0;
  }
}

// 1 when a connection is pending on the listener within the accept wait.
int testListener(TcpRecvContext* context) {
  const int waitMs = context->link != nullptr ? context->link->recvAcceptWaitMs : 0;
  return HostTcp_PendingWithin(context->listenSocket, waitMs, context->abortWait) ? 1 : 0;
}

// [SYNC]
int TcpRecvTestSocket(TcpRecvContext* context) {
  context->state = VORN_RECV_SYNC;
  if (context->listening == 0) {
    HostTcp_SetError(context, 14, "Internal error: cannot test socket when listen not done yet");
    return 0;
  }
  if (HostTcp_HasError(context) && context->connected != 0) {
    closeConnection(context);
    abandonRequest(context);
    syncLink(context);
  }
  if (context->connected == 0) return testListener(context);

  context->clockNow = VornClock_NowNs();
  int count = testConnection(context);
  context->reported = count > 0 ? count : 0;
  if (count > 0) {
    restartSilence(context);
  } else if (count < 0) {
    dropHost(context);
  } else if (context->silenceActive != 0) {
    context->clockNow = VornClock_NowNs();
    context->silenceUs = static_cast<double>(context->clockNow - context->clockSilenceStart) / 1000.0;
    if (context->silenceUs > static_cast<double>(VORN_RECV_SILENCE_LIMIT_US)) {
      VORN_WARNING(VORN_LEVEL_ALWAYS, "RECV: no data from host for %.1f s, connection dropped",
                   context->silenceUs / 1e6);
      dropHost(context);
    }
  }
  syncLink(context);
  return 0;
}

// The pending connection, if its peer may connect: the socket, 0 when there is none (or the
// peer was refused: closed at once and logged, no error), -1 when the accept failed.
int acceptPeer(TcpRecvContext* context) {
  char peer[INET_ADDRSTRLEN];
  int socket = HostTcp_AcceptPeer(context->listenSocket, peer, sizeof peer);
  if (socket != VORN_HOST_PEER_REFUSED) return socket;
  uint32_t heldBack = 0;
  if (VornLogGate_Due(&context->refusals, &heldBack)) {
    char text[192];
    VornPeer_FormatRefusal(text, sizeof text, "RECV: connection", peer, heldBack);
    VORN_WARNING(VORN_LEVEL_ALWAYS, "%s", text);
  }
  return 0;
}

// [CONNECT]
void TcpRecvAcceptConnection(TcpRecvContext* context) {
  context->state = VORN_RECV_CONNECT;
  if (context->connected != 0) {
    HostTcp_SetError(context, 14, "Internal error: cannot connect when already connected");
    return;
  }
  if (context->listening == 0) {
    HostTcp_SetError(context, 14, "Internal error: cannot connect when not listening");
    return;
  }
  int socket = acceptPeer(context);
  if (socket == 0) return;
  if (socket < 0) {
    HostTcp_SetError(context, 5, "Error accepting connection.");
    return;
  }
  abandonRequest(context);
  context->connSocket = socket;
  context->connected = 1;
  HostTcp_ClearError(context);
  restartSilence(context);
  syncLink(context);
}

void GetNbSyncBytes(TcpRecvContext* context) {
  context->state = VORN_RECV_CONNECT;
  context->available = context->reported;
}

// The oldest queued request, or null when the queue is empty. The main loop advances the read
// slot before it clears the handled slot, so a null slot under an unchanged read slot is empty.
uint8_t* oldestRequest(const TcpRecvContext* context) {
  VnHostReqIf* queue = context->queue;
  for (;;) {
    int32_t read = queue->readSlot.load(std::memory_order_acquire);
    uint8_t* oldest = queue->slots[read].load(std::memory_order_acquire);
    if (oldest != nullptr) return oldest;
    if (queue->readSlot.load(std::memory_order_acquire) == read) return nullptr;
  }
}

uint8_t* placeHeader(TcpRecvContext* context) {
  uint8_t* const begin = context->buffer;
  uint8_t* const end = context->endPtr;
  uint8_t* oldest = oldestRequest(context);
  if (oldest == nullptr) {
    context->writePtr = begin;
    return begin;
  }
  if (oldest < context->writePtr) {
    if (end - context->writePtr >= VORN_HOST_HEADER_SIZE) return context->writePtr;
    if (oldest == begin) return nullptr;
    context->writePtr = begin;
  }
  if (context->writePtr < oldest && oldest - context->writePtr >= VORN_HOST_HEADER_SIZE) return context->writePtr;
  return nullptr;
}

void moveHeaderToStart(TcpRecvContext* context) {
  std::memmove(context->buffer, context->currentHeader, VORN_HOST_HEADER_SIZE);
  context->currentHeader = context->buffer;
  context->writePtr = context->buffer + VORN_HOST_HEADER_SIZE;
}

// Where the next read of the payload goes: the whole remaining payload must fit in one piece.
uint8_t* placePayload(TcpRecvContext* context) {
  const uint64_t remaining = context->remaining;
  uint8_t* const begin = context->buffer;
  uint8_t* const end = context->endPtr;
  uint8_t* oldest = oldestRequest(context);
  if (oldest == nullptr || oldest < context->currentHeader) {
    if (static_cast<uint64_t>(end - context->writePtr) >= remaining) return context->writePtr;
    if (context->writePtr != context->currentHeader + VORN_HOST_HEADER_SIZE) return nullptr;
    if (oldest == nullptr) {
      moveHeaderToStart(context);
      return context->writePtr;
    }
    if (oldest - begin <= VORN_HOST_HEADER_SIZE) return nullptr;
    moveHeaderToStart(context);
  }
  if (static_cast<uint64_t>(oldest - context->writePtr) >= remaining) return context->writePtr;
  return nullptr;
}

bool receiveExact(TcpRecvContext* context, int size, uint8_t* destination) {
  int received = VornReceive(context->connSocket, size, destination);
  if (received == size) return true;
  context->connSocket = kNoSocket;  // the socket layer closed it
  HostTcp_SetError(context, 5, "Error receiving %d bytes of data", size);
  return false;
}

void queueRequest(TcpRecvContext* context) {
  VnHostReqIf* queue = context->queue;
  std::atomic<uint8_t*>& slot = queue->slots[queue->writeSlot];
  if (slot.load(std::memory_order_acquire) != nullptr) {
    context->writePtr = context->currentHeader;
    HostTcp_SetError(context, 14, "Internal error: request list full. Request dropped.");
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Internal error: request list full. Request dropped.");
    return;
  }
  slot.store(context->currentHeader, std::memory_order_release);
  queue->writeSlot = (queue->writeSlot + 1) % queue->entryCount;
}

void completeRequest(TcpRecvContext* context) {
  context->headerExpected = 1;
  context->headerReceived = 0;
  uint8_t ack = static_cast<uint8_t>(context->lastReadCount & 0xff);
  int sent = VornSend(context->connSocket, 1, &ack);
  if (sent != 1) {
    if (sent == -1) context->connSocket = kNoSocket;
    HostTcp_SetError(context, 5, "Error sending ack (%d)", context->lastReadCount);
  }
  const uint8_t* header = context->currentHeader;
  const uint32_t length = VornHostReq_ReadU32(header + 4);
  // Only a request that its handler takes may change the link: a shorter one is refused there.
  if (VornHostReq_ReadI32(header) == 0 && length >= VORN_SYS_REQUEST_HEAD_SIZE) {
    const uint8_t command = header[VORN_HOST_HEADER_SIZE + 4];
    if (command == 13) {
      context->stop.store(1, std::memory_order_release);
      if (context->link != nullptr) context->link->stop.store(1, std::memory_order_release);
    } else if (command == 14) {
      closeConnection(context);
      if (context->link != nullptr) requestSendDrop(context->link);
      syncLink(context);
    }
  }
  queueRequest(context);
  context->currentHeader = nullptr;
  context->state = VORN_RECV_HEADER;
}

// A request that can never fit the buffer is refused by dropping the connection; the receiver
// stays ready for the next one, so the link does not stall.
void refuseOversize(TcpRecvContext* context, int32_t clientId, uint32_t length) {
  VORN_ERROR(VORN_LEVEL_ALWAYS,
             "RECV: request of %u bytes for client %d exceeds the receive buffer (%d bytes); connection dropped "
             "(error 5)",
             length, clientId, VORN_RECV_BUFFER_SIZE - VORN_HOST_HEADER_SIZE);
  context->writePtr = context->currentHeader;
  context->headerExpected = 0;  // lets dropHost give the header's space back
  dropHost(context);
}

// The first bytes of a header that has not fully arrived are taken into the context.
bool takePartialHeader(TcpRecvContext* context) {
  const int size = context->available;
  if (!receiveExact(context, size, context->partialHeader + context->partialCount)) return false;
  context->partialCount += size;
  context->available -= size;
  context->reported -= size;
  return true;
}

// [HEADER]
bool TcpReceiveHeader(TcpRecvContext* context) {
  context->state = VORN_RECV_HEADER;
  const int missing = VORN_HOST_HEADER_SIZE - context->partialCount;
  if (context->available < missing) return takePartialHeader(context);
  uint8_t* destination = placeHeader(context);
  if (destination == nullptr) return false;
  std::memcpy(destination, context->partialHeader, static_cast<size_t>(context->partialCount));
  if (!receiveExact(context, missing, destination + context->partialCount)) return false;
  context->partialCount = 0;
  context->currentHeader = destination;
  context->writePtr = destination + VORN_HOST_HEADER_SIZE;
  context->remaining = VornHostReq_ReadU32(destination + 4);
  context->available -= missing;
  context->reported -= missing;
  context->headerExpected = 0;
  context->headerReceived = 1;
  context->lastReadCount = 0;
  context->state = VORN_RECV_DATA;
  if (static_cast<uint64_t>(context->remaining) + VORN_HOST_HEADER_SIZE > VORN_RECV_BUFFER_SIZE) {
    refuseOversize(context, VornHostReq_ReadI32(destination), context->remaining);
    return true;
  }
  if (context->remaining == 0) completeRequest(context);
  return true;
}

// [DATA]
bool TcpReceiveData(TcpRecvContext* context) {
  context->state = VORN_RECV_DATA;
  const int size = static_cast<int>(std::min<uint64_t>(context->remaining, static_cast<uint64_t>(context->available)));
  uint8_t* destination = placePayload(context);
  if (destination == nullptr) return false;
  if (!receiveExact(context, size, destination)) return false;
  context->writePtr = destination + size;
  context->remaining -= static_cast<uint32_t>(size);
  context->available -= size;
  context->reported -= size;
  context->lastReadCount = size;
  if (context->remaining == 0) completeRequest(context);
  return true;
}

bool canContinue(const TcpRecvContext* context) {
  return !HostTcp_HasError(context) && context->connected != 0 && context->stop.load(std::memory_order_relaxed) == 0;
}

}  // namespace

void TcpRecv(TcpRecvContext* context) {
  context->state = VORN_RECV_SYNC;
  resetFraming(context);
  context->writePtr = context->buffer;
}

int TcpRecvInit(TcpRecvContext* context, VnHostReqIf* queue, TargetCommLink* link, int cpuMHz, int extendedTimeout,
                uint8_t* loopStarted) {
  context->listenSocket = kNoSocket;
  context->connSocket = kNoSocket;
  context->listening = 0;
  context->connected = 0;
  context->stop.store(0);
  context->endPtr = context->buffer + VORN_RECV_BUFFER_SIZE;
  std::snprintf(context->address, sizeof context->address, "0.0.0.0");
  std::snprintf(context->port, sizeof context->port, "0");
  context->portNumber.store(0);
  context->headerSize = VORN_HOST_HEADER_SIZE;
  context->errorCode.store(0);
  context->errorText[0] = '\0';
  context->silenceActive = 0;
  context->extendedTimeout = extendedTimeout != 0 ? 1 : 0;
  context->loopStarted = loopStarted;
  context->cpuMHz = cpuMHz;
  context->queue = queue;
  context->link = link;

  TcpRecvFreeQueue(queue);
  queue->slots = new (std::nothrow) std::atomic<uint8_t*>[VORN_HOST_QUEUE_SIZE];
  if (queue->slots == nullptr) {
    HostTcp_SetError(context, 12, "Could not allocate %lu bytes of memory.",
             static_cast<unsigned long>(sizeof(std::atomic<uint8_t*>) * VORN_HOST_QUEUE_SIZE));
    return 12;
  }
  for (int i = 0; i < VORN_HOST_QUEUE_SIZE; ++i) queue->slots[i].store(nullptr, std::memory_order_relaxed);
  queue->readSlot.store(0);
  queue->writeSlot = 0;
  queue->entryCount = VORN_HOST_QUEUE_SIZE;

  if (link != nullptr) {
    link->recvConnected.store(0);
    link->recvChanged.store(0);
    link->stop.store(0);
    link->sendDropRequest.store(0);
  }
  if (VornStartup() != 0) {
    HostTcp_SetError(context, 5, "Could not initialize IP");
    return 5;
  }
  TcpRecv(context);
  return 0;
}

int TcpRecvStart(TcpRecvContext* context) { return HostTcp_Listen(context); }

int GetTcpRequest(TcpRecvContext* context) {
  context->progressed = 0;
  if (context->stop.load(std::memory_order_relaxed) != 0) return context->errorCode.load();
  const bool wasConnected = context->connected != 0;
  const bool pending = TcpRecvTestSocket(context) != 0;
  if (context->listening == 0) return context->errorCode.load();

  if (context->connected != 0 && wasConnected) {
    GetNbSyncBytes(context);
  } else if (context->connected == 0 && pending) {
    TcpRecvAcceptConnection(context);
    return context->errorCode.load();
  }

  while (canContinue(context)) {
    bool moved = false;
    if (context->headerExpected != 0) {
      if (context->available > 0) moved = TcpReceiveHeader(context);
    } else if (context->available > 0) {
      moved = TcpReceiveData(context);
    }
    if (!moved) break;
    context->progressed = 1;
  }
  return context->errorCode.load();
}

void TcpRecvStop(TcpRecvContext* context) {
  closeConnection(context);
  if (context->listenSocket > 0) VornTerminateReceive(context->listenSocket);
  context->listenSocket = kNoSocket;
  context->listening = 0;
  if (context->link != nullptr) context->link->recvConnected.store(0);
}

void TcpRecvFreeQueue(VnHostReqIf* queue) {
  if (queue == nullptr) return;
  delete[] queue->slots;
  queue->slots = nullptr;
}

void VornFromHost_ConnectionChange(TargetCommLink* link, const uint8_t* loopStarted) {
  if (link == nullptr || link->recvChanged.exchange(0, std::memory_order_acq_rel) == 0) return;
  const uint8_t recvConnected = link->recvConnected.load(std::memory_order_acquire);
  const uint8_t sendConnected = link->sendConnected.load(std::memory_order_acquire);
  const bool lost = recvConnected == 0 && sendConnected != 0 && link->sendDropRequest.load() != 0;
  const bool joined = recvConnected != 0 && sendConnected == 0 && loopHasStarted(loopStarted);
  if (lost || joined) {
    link->sendConnectRequest.store(recvConnected, std::memory_order_release);
    // The send function is called directly only from the main loop; a receive thread leaves the
    // connection step to the main loop's next target-request pass.
    if (link->sendPolled.load(std::memory_order_acquire) != 0 && link->recvPolled.load(std::memory_order_acquire) != 0 &&
        link->sendRequest != nullptr) {
      link->sendRequest(0, 0, -1, nullptr, nullptr);
    } else {
      // The idle send thread sleeps on its doorbell: ring it so the step runs now, before a next
      // host can connect while the old send connection still stands.
      // seq_cst: against the thread's own check of this flag after it marks itself sleeping.
      link->sendConnectPending.store(1, std::memory_order_seq_cst);
      VornHostSend_RingConnection();
    }
  }
  VORN_INFO(VORN_LEVEL_ALWAYS, "%s",
            recvConnected != 0 ? "RECV: connection to host established" : "RECV: connection to host closed");
}

// ---------------------------------------------------------------------------------------------
// Receive interface

HostRecvInterface* VornHostRecv_Interface() { return gRecv; }

int VornHostRecv_Init(const HostRecvSettings* settings) {
  if (gRecv != nullptr) return 0;
  HostRecvInterface* recv = nullptr;
  const int error = VornHostLink_NewInterface(&recv);
  if (error == 12) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornHostRecv_Init: error allocating %d bytes of memory",
               static_cast<int>(sizeof(HostRecvInterface)));
  } else if (error != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornHostRecv_Init: error initializing target comm recv");
  }
  if (error != 0) return 0;
  recv->protocolType = settings->protocolType;
  recv->queue = settings->queue;
  recv->loopStarted = settings->loopStarted;
  recv->tcp.listenSocket = kNoSocket;
  recv->tcp.connSocket = kNoSocket;
  gRecv = recv;
  return 1;
}

void VornHostRecv_Close() {
  if (gRecv == nullptr) return;
  if (gRecv->threadStarted != 0 && gRecv->threadExited.load(std::memory_order_acquire) == 0) {
    // The thread still runs on this record; leaving it allocated is the only safe choice.
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornHostRecv_Close: receive thread did not stop; its memory is kept");
    gRecv = nullptr;
    return;
  }
  TargetComm_Close();
  delete gRecv;
  gRecv = nullptr;
}

namespace {

int setUp(int mainLoop, int cpuMHz, int extendedTimeout, uint8_t* loopStarted) {
  if (gRecv == nullptr || gRecv->link == nullptr) return 22;
  gRecv->link->recvPolled.store(mainLoop != 0 ? 1 : 0);
  gRecv->link->recvAcceptWaitMs = 60000;
  gRecv->link->recvDataWaitMs = 7000;
  if (gRecv->protocolType == 2) return 0;
  if (gRecv->protocolType != 1) return 3;
  TcpRecvContext* tcp = &gRecv->tcp;
  tcp->mainLoopMode = mainLoop != 0 ? 1 : 0;
  tcp->abortWait = mainLoop != 0 ? nullptr : &gRecv->stopRequest;
  int error = TcpRecvInit(tcp, gRecv->queue, gRecv->link, cpuMHz, extendedTimeout, loopStarted);
  if (error == 0) error = TcpRecvStart(tcp);
  return error;
}

void* HostRecvThread(void* argument) {
  auto* recv = static_cast<HostRecvInterface*>(argument);
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Recv Thread started");
  // A set-up that failed (no listener) is the first error: it ends the thread untouched, so the
  // start-up reports it rather than what a poll without a listener would make of it.
  int error = recv->tcp.errorCode.load(std::memory_order_acquire);
  for (; error == 0;) {
    if (recv->stopRequest.load(std::memory_order_acquire) != 0 || recv->link->stop.load(std::memory_order_acquire) != 0)
      break;
    if (recv->protocolType == 1) {
      error = GetTcpRequest(&recv->tcp);
      if (error != 0) {
        VORN_INFO(VORN_LEVEL_ALWAYS, " *--* Received request error %s", recv->tcp.errorText);
        break;
      }
    } else if (recv->protocolType == 2) {
      VornClock_SystemSleepNs(100000000u);
      continue;
    } else {
      error = 3;
      HostTcp_SetError(&recv->tcp, 3, "Protocol type %d not supported.", recv->protocolType);
      break;
    }
    VornFromHost_ConnectionChange(recv->link, recv->loopStarted);
    // Bytes are pending but cannot be taken yet (part of a header, or no room until the main
    // loop handles requests): do not spin on them.
    if (recv->tcp.progressed == 0 && recv->tcp.connected != 0 && recv->tcp.reported > 0) VornClock_SystemSleepNs(1000000u);
  }
  if (error != 0) VORN_ERROR(VORN_LEVEL_ALWAYS, "Recv Thread exit, err %d : %s", error, recv->tcp.errorText);
  recv->threadExited.store(1, std::memory_order_release);  // last access to the record
  return nullptr;
}

}  // namespace

int VornFromHost_Init(int mainLoop, int cpuMHz, int extendedTimeout, uint8_t* loopStarted) {
  if (gRecv == nullptr || gRecv->link == nullptr) return 22;
  if (gRecv->protocolType != 1 && gRecv->protocolType != 2) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornFromHost_Init: Protocol type %d not supported.", gRecv->protocolType);
    return 3;
  }
  return setUp(mainLoop, cpuMHz, extendedTimeout, loopStarted);
}

long RecvThread_Start(int priority, int cpuMHz, int extendedTimeout, uint8_t* loopStarted) {
  if (gRecv == nullptr || gRecv->link == nullptr) return -1;
  if (gRecv->protocolType == 1 || gRecv->protocolType == 2) setUp(0, cpuMHz, extendedTimeout, loopStarted);
  int error = VornHostLink_StartInterfaceThread(gRecv, HostRecvThread, gRecv, priority);
  if (error != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "RecvThread_Start failed in creating thread (errno %d)", error);
    return -1;
  }
  return static_cast<long>(gRecv->thread);
}

int RecvThread_Stop(int seconds) {
  if (gRecv == nullptr) return 1;
  if (gRecv->threadStarted == 0) return 1;
  gRecv->stopRequest.store(1, std::memory_order_release);
  const int exited = VornHostLink_AwaitThread(gRecv->threadExited, gRecv->thread, seconds);
  if (exited != 0) {
    gRecv->threadStarted = 0;
    if (gRecv->protocolType == 1) TcpRecvStop(&gRecv->tcp);
  }
  return exited;
}

int VornFromHost_Request() {
  if (gRecv == nullptr) return 2;
  if (gRecv->protocolType == 2) return 0;
  if (gRecv->protocolType != 1) return 3;
  int error = GetTcpRequest(&gRecv->tcp);
  if (error != 0) VORN_INFO(VORN_LEVEL_ALWAYS, " *--* Received request error %s", gRecv->tcp.errorText);
  // The change step also runs after an error: a connection that the error ended must reach the
  // send side and the log.
  VornFromHost_ConnectionChange(gRecv->link, gRecv->loopStarted);
  return error;
}

int VornFromHost_Connect() {
  if (gRecv == nullptr || gRecv->link == nullptr) return 0;
  TargetCommLink* link = gRecv->link;
  if (link->recvConnected.load(std::memory_order_acquire) != 0) return 1;
  if (gRecv->protocolType != 1) return 0;
  if (gRecv->tcp.mainLoopMode == 0) {
    HostTcp_AwaitConnected(link->recvConnected, link->recvAcceptWaitMs, gRecv->threadExited);
  } else {
    VornFromHost_Request();
  }
  return link->recvConnected.load(std::memory_order_acquire);
}

int VornFromHost_Port() {
  if (gRecv == nullptr || gRecv->protocolType == 2) return -1;
  if (gRecv->protocolType != 1) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornFromHost_Port: Protocol type %d not supported.", gRecv->protocolType);
    return -1;
  }
  return gRecv->tcp.portNumber.load(std::memory_order_acquire);
}

int VornFromHost_LastErr(char* text) {
  if (gRecv == nullptr) return 0;
  return HostTcp_LastError(&gRecv->tcp, text, VORN_RECV_ERROR_TEXT_SIZE);
}

void VornFromHost_TimeoutReset() {
  if (gRecv == nullptr || gRecv->link == nullptr) return;
  if (gRecv->tcp.mainLoopMode != 0) gRecv->link->recvAcceptWaitMs = 0;
}

int VornFromHost_Close() {
  if (gRecv == nullptr) return 0;
  if (gRecv->protocolType == 1) {
    if (gRecv->threadStarted == 0) TcpRecvStop(&gRecv->tcp);
    return 0;
  }
  return gRecv->protocolType == 2 ? 0 : 3;
}
