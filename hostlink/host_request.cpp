#include "hostlink/host_request.h"

#include <cstring>
#include <new>

#include "hostlink/host_recv.h"
#include "rtcore/print.h"
#include "platform/base/vorn_clock.h"

int VornHostRecvType = 1;

HostRequestClient sysData, paramData, snapData, probeData, sigData, blobsData;
HostRequestClient* handlerDataList[VORN_HOST_CLIENTS] = {};

namespace {

// The request interface record and the queue it points at.
struct HostRequestInterface {
  uint8_t extendedTimeout;
  uint8_t autoRun;
  int32_t threadLocation;
  VnHostReqIf* queue;
  VnHostReqIf queueRecord;
};

HostRequestInterface* gRequest = nullptr;

int fail(int code) {
  VornHostRequest_Close();
  return code;
}

// Waits for the receive thread's listener: 0, 4 time-out, 10 receiver error.
int waitForPort(int limitMs) {
  const uint64_t start = VornClock_NowNs();
  for (;;) {
    char text[VORN_RECV_ERROR_TEXT_SIZE];
    int error = VornFromHost_LastErr(text);
    if (error != 0) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "Recv Host error %d : %s", error, text);
      return 10;
    }
    if (VornFromHost_Port() > 0) return 0;
    if (VornClock_NowNs() - start >= static_cast<uint64_t>(limitMs) * 1000000u) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "Timed out waiting for Recv Host Port.");
      return 4;
    }
    VornClock_SleepMs(10);
  }
}

}  // namespace

VnHostReqIf* VornHostRequest_Queue() { return gRequest != nullptr ? gRequest->queue : nullptr; }

int VornHostRequest_Init(HostRequestSettings* settings) {
  VORN_TRACE_FUNCTION();
  if (gRequest != nullptr) VornHostRequest_Close();
  gRequest = new (std::nothrow) HostRequestInterface{};
  if (gRequest == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Error allocating %d bytes of memory", static_cast<int>(sizeof(HostRequestInterface)));
    return 12;
  }
  gRequest->extendedTimeout = settings->extendedTimeout;
  gRequest->autoRun = settings->autoRun;
  gRequest->threadLocation = settings->threadLocation;
  gRequest->queue = &gRequest->queueRecord;
  if (settings->threadLocation > 1 || settings->threadLocation < 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "host request: invalid thread location");
    return fail(22);
  }

  HostRecvSettings recvSettings = {settings->protocolType, gRequest->queue, settings->loopStarted};
  if (VornHostRecv_Init(&recvSettings) == 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Host request: receive interface initialisation failed");
    return fail(32);
  }
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Requests from host will be received from %s",
            settings->threadLocation == 1 ? "thread" : "main");

  if (settings->threadLocation == 0) {
    int error = VornFromHost_Init(1, settings->cpuMHz, settings->extendedTimeout, settings->loopStarted);
    return error != 0 ? fail(error) : 0;
  }
  if (RecvThread_Start(settings->threadPriority, settings->cpuMHz, settings->extendedTimeout, settings->loopStarted) ==
      -1) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Error starting Recv Thread");
    return fail(10);
  }
  if (settings->protocolType == 1) {
    int error = waitForPort(settings->extendedTimeout != 0 ? 60000 : 5000);
    if (error != 0) return fail(error);
  }
  return 0;
}

int VornGetHostRequestPort() { return VornFromHost_Port(); }

int VornHostRequest_FinishInit() {
  if (gRequest == nullptr) return 0;
  int connected = 1;
  if (gRequest->autoRun == 0) connected = VornFromHost_Connect();
  VornFromHost_TimeoutReset();
  return connected != 0 || gRequest->autoRun != 0 ? 1 : 0;
}

namespace {

// Dispatches the request of the read slot and gives the slot back; out of line, so a pass with
// nothing received costs only the test of the slot.
[[gnu::noinline]] int dispatchRequest(VnHostReqIf* queue, int32_t read, uint8_t* request, int result) {
  const int32_t clientId = VornHostReq_ReadI32(request);
  const uint32_t length = VornHostReq_ReadU32(request + 4);
  if (clientId < 0 || clientId >= VORN_HOST_CLIENTS) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "handleReq: received invalid client id %d.", clientId);
    result = 22;
  } else if (handlerDataList[clientId] == nullptr || handlerDataList[clientId]->handler == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "handleReq: client %d handler not initialized. Please report error.", clientId);
    result = 4;
  } else {
    HostRequestClient* client = handlerDataList[clientId];
    if (client->handler(client->clientData, request + VORN_HOST_HEADER_SIZE, length) != 0) {
      VORN_INFO(VORN_LEVEL_DEBUG_RUN, "handleReq: client %d : interpreting function failed.", clientId);
    }
  }
  // Every request gives its slot back, handled or refused, so the link never stalls. The read
  // slot moves first: the receive side reads a null slot under an unchanged read slot as empty.
  queue->readSlot.store((read + 1) % queue->entryCount, std::memory_order_release);
  queue->slots[read].store(nullptr, std::memory_order_release);
  return result;
}

}  // namespace

int VornHostRequest_Handle(int, void*) {
  if (gRequest == nullptr) return 14;
  int result = 0;
  if (gRequest->threadLocation == 0) result = VornFromHost_Request();

  VnHostReqIf* queue = gRequest->queue;
  if (queue->slots == nullptr) return 11;
  const int32_t read = queue->readSlot.load(std::memory_order_relaxed);
  uint8_t* request = queue->slots[read].load(std::memory_order_acquire);
  if (request == nullptr) return 11;
  return dispatchRequest(queue, read, request, result);
}

int VornHostRequest_IsPending() {
  if (gRequest == nullptr || gRequest->queue->slots == nullptr) return 0;
  VnHostReqIf* queue = gRequest->queue;
  return queue->slots[queue->readSlot.load(std::memory_order_relaxed)].load(std::memory_order_acquire) != nullptr ? 1
                                                                                                              : 0;
}

void VornHostRequest_Close() {
  if (gRequest != nullptr && gRequest->threadLocation == 1) RecvThread_Stop(gRequest->extendedTimeout != 0 ? 300 : 10);
  VornFromHost_Close();
  HostRecvInterface* recv = VornHostRecv_Interface();
  const bool threadGone = recv == nullptr || recv->threadStarted == 0;
  VornHostRecv_Close();
  if (gRequest != nullptr) {
    if (threadGone) {
      TcpRecvFreeQueue(gRequest->queue);
      delete gRequest;
    }
    gRequest = nullptr;
  }
  for (auto& entry : handlerDataList) entry = nullptr;
}
