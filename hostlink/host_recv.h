// The receiving end of the host request link: a TCP listener on an ephemeral port, one host
// connection at a time, the framing of requests into one receive buffer (requests lie there
// contiguously, a payload never straddles the buffer end), one acknowledgement byte per
// request, and the detection of a lost or silent host. It runs on its own thread or is polled
// from the main loop.
#pragma once

#include <atomic>
#include <cstdint>

#include "hostlink/host_request.h"
#include "hostlink/target_comm.h"
#include "platform/base/LogGate.h"

inline constexpr int VORN_RECV_BUFFER_SIZE = 128 * 1024 + 1;
inline constexpr int VORN_RECV_ERROR_TEXT_SIZE = 1025;
inline constexpr uint64_t VORN_RECV_SILENCE_LIMIT_US = 7000000;

// States of the four regions of the receiver machine.
enum : int32_t {
  VORN_RECV_SYNC = 0,
  VORN_RECV_CONNECT = 1,
  VORN_RECV_HEADER = 2,
  VORN_RECV_DATA = 3,
};

struct TcpRecvContext {
  uint8_t buffer[VORN_RECV_BUFFER_SIZE];
  char address[16];
  char port[16];
  uint32_t remaining;          // payload bytes of the current request still to come
  uint8_t* writePtr;
  uint8_t* endPtr;             // first byte behind the buffer
  int32_t available;           // bytes available to the reads
  int32_t reported;            // bytes reported by the last socket test
  int32_t headerExpected;
  int32_t headerReceived;
  int32_t listening;
  int32_t connected;
  std::atomic<int32_t> stop;
  int listenSocket;
  int connSocket;
  uint8_t extendedTimeout;
  uint8_t silenceActive;
  uint8_t* loopStarted;
  int32_t cpuMHz;
  double silenceUs;            // time since the last data, microseconds
  uint64_t clockNow;           // monotonic clock, nanoseconds
  uint64_t clockSilenceStart;
  std::atomic<int32_t> errorCode;  // 0, 5 input/output, 12 no memory, 14 internal
  char errorText[VORN_RECV_ERROR_TEXT_SIZE];
  uint16_t headerSize;
  uint8_t* currentHeader;
  VnHostReqIf* queue;
  TargetCommLink* link;
  int32_t state;               // the region the machine is in
  // Added to the record: how the socket test waits and what the last poll achieved.
  uint8_t mainLoopMode;        // 1: socket tests never wait for data
  std::atomic<int32_t> portNumber;  // published once listening
  const std::atomic<uint8_t>* abortWait;  // a set byte ends the socket test's waits early
  int32_t lastReadCount;       // bytes taken by the last read of a payload (the ack byte)
  uint8_t progressed;          // the last poll moved at least one byte
  // The first bytes of a header that came without the rest: taken off the socket, so that an end
  // of stream or a silence behind them is seen as with any other incomplete request.
  uint8_t partialHeader[VORN_HOST_HEADER_SIZE];
  int32_t partialCount;
  VornLogGate refusals;        // refused peers of this listener, logged at most once a second
};

struct HostRecvInterface {
  int32_t protocolType;
  VnHostReqIf* queue;
  TcpRecvContext tcp;
  std::atomic<uint8_t> stopRequest;
  std::atomic<uint8_t> threadExited;
  uint8_t* loopStarted;
  TargetCommLink* link;
  uint8_t threadStarted;
  uint64_t thread;             // pthread_t of the receive thread
};

struct HostRecvSettings {
  int32_t protocolType;
  VnHostReqIf* queue;
  uint8_t* loopStarted;
};

// Receive interface.
int VornHostRecv_Init(const HostRecvSettings* settings);  // 1 success, 0 failure
void VornHostRecv_Close();
int VornFromHost_Init(int mainLoop, int cpuMHz, int extendedTimeout, uint8_t* loopStarted);
long RecvThread_Start(int priority, int cpuMHz, int extendedTimeout, uint8_t* loopStarted);  // 0 or -1
int RecvThread_Stop(int seconds);
int VornFromHost_Connect();
int VornFromHost_Request();
int VornFromHost_Port();
int VornFromHost_LastErr(char* text);
void VornFromHost_TimeoutReset();
int VornFromHost_Close();
HostRecvInterface* VornHostRecv_Interface();  // null when none

// The TCP receiver machine.
int TcpRecvInit(TcpRecvContext* context, VnHostReqIf* queue, TargetCommLink* link, int cpuMHz, int extendedTimeout,
                uint8_t* loopStarted);
int TcpRecvStart(TcpRecvContext* context);
int GetTcpRequest(TcpRecvContext* context);  // one poll: the receiver's error code
void TcpRecvStop(TcpRecvContext* context);
void TcpRecv(TcpRecvContext* context);       // resets the machine, sockets untouched
// Frees the pointer array that TcpRecvInit allocated for the queue.
void TcpRecvFreeQueue(VnHostReqIf* queue);

// The connection-change step shared by the thread loop, VornFromHost_Request and _Connect.
void VornFromHost_ConnectionChange(TargetCommLink* link, const uint8_t* loopStarted);
