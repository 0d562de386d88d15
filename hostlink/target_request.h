// Target requests: at the end of every main-loop pass the handler takes up to ten entries of
// the request rings (high priority first) and turns each into a send descriptor (one chunk of a
// message, or one file operation) for the send interface: system messages whole, client
// messages in chunks of 1400 body bytes, acquisition frames out of their circular value area,
// MAT files and local files written on the host's behalf.
#pragma once

#include <cstdint>

#include "hostlink/sys_ctrl.h"

struct SendQueueRecord;

struct TargetRequestSettings {
  SysCtrlShm* sysCtrl;
  void* rtShm;                 // real-time shared memory (not used here)
  uint16_t* sendPort;          // where the send port is published
  uint8_t* initProc;           // not used here
  int32_t protocolType;        // 1 TCP (VornHostSendType), 2 none
  int32_t hostThreadLocation;  // 1 send thread, 0 main loop
  int32_t fileThreadLocation;
  int32_t threadPriority;      // 11 simulation mode, 10 real-time mode
  uint8_t autoRun;
  uint8_t extendedTimeout;
  int32_t cpuMHz;
  void* rtShmAgain;
};

extern int VornHostSendType;  // protocol of the send side, initially 1 (TCP)

// Transfer state of one frame of one row.
struct ChunkTransferState {
  int32_t total;          // body length to send in total (stored length - 39)
  int32_t limit;          // -1 for client messages
  int32_t chunkNumber;
  int32_t sent;           // body bytes sent
  int32_t dataOffset;     // acquisition: value bytes of the frame sent so far
  int32_t chunkSize;
  uint8_t more;
  uint8_t last;
  uint8_t started;        // cleared when a transfer starts
  uint8_t headerSent;
  int32_t readPosition;   // acquisition: read position in the circular value area
  int32_t chunkCounter;   // acquisition: chunk number across the requests of one frame
  int32_t spare;
  int32_t phase;          // local-file sequence: 0 open, 1 write, 4 close
};

// Acquisition frames: the message lies 4096 bytes into the frame's message area; the frame
// itself (header, signal ids, values) follows the 46 bytes of the message head.
inline constexpr int VORN_ACQ_MESSAGE_OFFSET = 4096;
inline constexpr int VORN_ACQ_MESSAGE_HEAD = 46;
inline constexpr int VORN_ACQ_FRAME_OFFSET = CS_FRAME_CONTROL_SIZE + VORN_ACQ_MESSAGE_OFFSET + VORN_ACQ_MESSAGE_HEAD;
inline constexpr int VORN_ACQ_FRAME_HEADER = 26;
inline constexpr int VORN_ACQ_DATA_COMMAND = 62;
static_assert(VORN_ACQ_FRAME_OFFSET == 4462);

// MAT level-4 header {type, rows, columns, imaginary, name length}.
inline constexpr int VORN_MAT4_HEADER_SIZE = 20;

int VornTargetRequest_Init(TargetRequestSettings* settings);
int VornTargetRequest_FinishInit();
// 3 nothing pending, 11 ten entries handled, 14 no handler, 16 busy (entry put back), or the
// first non-zero result of an entry; 0 when limit is neither -1 nor positive.
int VornTargetRequest_Handle(int limit = -1, void* unused = nullptr);

// Runs the target-request handling with 1 ms sleeps between rounds until *released differs
// from *done, then adds 1 to *done: 0. The wait is bounded: -1 after timeoutMs (a message is
// printed) or when the process is stopping, and *done is left as it was.
inline constexpr int VORN_REQUEST_DONE_TIMEOUT_MS = 30000;
int VornWaitForRequestDone(int32_t* released, int32_t* done, int timeoutMs = VORN_REQUEST_DONE_TIMEOUT_MS);
void VornTargetRequest_Close();
// 0; 22 for a kind above 35 or an interface above 1; 2 when that interface is not used.
int VornTargetRequest_SetClientBuf(int interfaceIndex, int kind);
// Announces the next file of a list again (notification 30); -1 when none is left.
int VornSendSysFiles(SendQueueRecord* list);
// The port the send side listens on (0 before it listens).
int VornGetTargetRequestPort();
