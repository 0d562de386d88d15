// Host requests: the host sends framed requests over TCP to the request port (an i32 client id
// 0 to 5, a u32 payload length, the payload), the target answers each with one byte and queues
// it; the main loop hands one request per pass to the handler of its client.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

inline constexpr int VORN_HOST_CLIENTS = 6;
inline constexpr int VORN_HOST_QUEUE_SIZE = 16384;
inline constexpr int VORN_HOST_HEADER_SIZE = 8;
// The shortest system request (client 0): four bytes, the command code, the 16-bit request id.
inline constexpr uint32_t VORN_SYS_REQUEST_HEAD_SIZE = 7;

// The header's fields as they lie in the receive buffer: native order, any alignment.
inline int32_t VornHostReq_ReadI32(const uint8_t* bytes) {
  int32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}
inline uint32_t VornHostReq_ReadU32(const uint8_t* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

enum : int {
  VORN_CLIENT_SYSTEM = 0,
  VORN_CLIENT_PARAMETERS = 1,
  VORN_CLIENT_SNAPSHOT = 2,
  VORN_CLIENT_PROBE = 3,
  VORN_CLIENT_SIGNALS = 4,
  VORN_CLIENT_BLOBS = 5,
};

// A handler gets its client data, the payload and the payload's length (from the header); its
// result is reported, never fatal to the link.
using HostRequestHandler = int (*)(void* clientData, void* payload, uint32_t length);

struct HostRequestClient {
  uint32_t clientId;
  HostRequestHandler handler;
  void* clientData;
};

// By client id, the record of that client (null until the run time binds them:
// VornHostRequest_SetBuffers).
extern HostRequestClient* handlerDataList[VORN_HOST_CLIENTS];
extern HostRequestClient sysData, paramData, snapData, probeData, sigData, blobsData;

struct HostRequestSettings {
  int32_t protocolType;    // 1 TCP, 2 none
  int32_t threadLocation;  // 1 receive thread, 0 main loop
  int32_t threadPriority;  // 12 simulation mode, 11 real-time mode
  uint8_t autoRun;         // start-up does not wait for the host
  uint8_t extendedTimeout; // VORN_DEBUG=ON: longer waits, no silence check
  uint8_t* loopStarted;    // set by the execution loop (written and read with std::atomic_ref)
  int32_t cpuMHz;
};

extern int VornHostRecvType;  // protocol of the request side, initially 1 (TCP)

// The queue of received requests: a non-null slot is a queued request (a pointer at its header,
// which stays in the receive buffer until handled). The receive side writes at the write slot
// and refuses an occupied one; the main loop handles the read slot, advances it, then clears
// the handled slot. The main loop's word and the receive side's word sit on lines of their own.
struct VnHostReqIf {
  std::atomic<uint8_t*>* slots;
  int32_t entryCount;
  alignas(64) std::atomic<int32_t> readSlot;
  alignas(64) int32_t writeSlot;
};

int VornHostRequest_Init(HostRequestSettings* settings);
int VornGetHostRequestPort();
int VornHostRequest_FinishInit();
// 14 no interface, 11 nothing queued, 22 invalid client id, 4 handler missing; otherwise the
// result of the receive poll in main-loop mode, 0 in thread mode.
int VornHostRequest_Handle(int limit = -1, void* unused = nullptr);
int VornHostRequest_IsPending();
void VornHostRequest_Close();

// The queue of the current interface (null when none); for tests and diagnostics.
VnHostReqIf* VornHostRequest_Queue();
