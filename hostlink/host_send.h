// The host send interface: carries out the send descriptors of the target-request handler.
// Host sends go over the second TCP connection, which the host opens to the target's send port
// (accepted only when asked to), each followed by the host's one-byte acknowledgement; file
// operations act on local files. Host sends and file writes each run on the send thread (the
// default) or directly in the main loop (SEND_TO_HOST / SEND_TO_FILE = "main_thread").
#pragma once

#include <atomic>
#include <cstdint>

#include "hostlink/client_server.h"
#include "hostlink/target_comm.h"
#include "os/vorn_semaphores.h"
#include "platform/base/LogGate.h"

inline constexpr int VORN_SEND_QUEUE_CAPACITY = 10000;
inline constexpr int VORN_SEND_LOCAL_BUFFER = 1440;
inline constexpr int VORN_SEND_MAX_PIECES = 3;
inline constexpr int VORN_SEND_ERROR_TEXT_SIZE = 1025;
inline constexpr int VORN_OPEN_FILE_PATH_SIZE = 4096;
inline constexpr int VORN_SEND_ACK_LIMIT_MS = 7000;  // a host that does not acknowledge is dropped

enum : int32_t { VORN_DEST_HOST = 0, VORN_DEST_FILE = 1 };
enum : int32_t { VORN_FILE_OPEN = 0, VORN_FILE_WRITE = 1, VORN_FILE_SEEK = 2, VORN_FILE_FLUSH = 3, VORN_FILE_CLOSE = 4 };
// VORN_OPEN_REPLACE writes the file under a temporary name (the path and ".part") that the close
// renames to the path once every write and the close succeeded: a file that could not be written
// whole is never found under its name. Its failure leaves the frame's file handle at
// VORN_FILE_FAILED until the next open, for the producer to read after the release.
enum : int32_t { VORN_OPEN_WRITE = 0, VORN_OPEN_APPEND = 1, VORN_OPEN_KEEP = 2, VORN_OPEN_REPLACE = 3 };
inline constexpr int32_t VORN_FILE_FAILED = -1;

struct SendPiece {
  int32_t offset;  // from the frame's message area
  int32_t length;
};

// One chunk of a message for the host, or one file operation (64 bytes).
struct SendDescriptor {
  int32_t destination;       // 0 host, 1 file
  uint8_t row;               // client kind
  uint8_t frame;             // selects the buffer of the row
  uint8_t release;           // after completion the frame's released count grows by one
  uint8_t pieceCount;        // 0 to 3
  SendPiece pieces[VORN_SEND_MAX_PIECES];
  std::atomic<uint8_t> pending;  // set by the producer, cleared when carried out
  uint8_t freesSlot;         // added: the last chunk of a client message gives its slot back
  uint8_t reserved[2];
  int32_t threshold;         // file: print threshold of the open and close messages
  union {
    int32_t headerOffset;    // host: offset of the stored header in the message area
    int32_t operation;       // file: 0 open, 1 write, 2 seek, 3 flush, 4 close
  };
  union {
    int32_t headerLength;    // host: length of the header part
    int32_t openMode;        // file open: 0 "wb", 1 "a+t", 2 keep the open file, 3 replace whole
  };
  union {
    int32_t headerPresent;   // host: header present flag
    int32_t seekOffset;      // file seek: offset
  };
  union {
    int32_t chunkNumber;     // host: value for the chunk-number field
    int32_t seekOrigin;      // file seek: origin (SEEK_SET, SEEK_CUR, SEEK_END)
  };
  int32_t totalLength;       // host: total length sent
  uint8_t lastChunk;         // host: value for the last-chunk field
  uint8_t reserved2[3];
};
static_assert(sizeof(SendDescriptor) == 64);

// The producer's words (the loop's) and the send thread's words sit on lines of their own.
struct SendQueue {
  int32_t capacity;                 // 10000 on the thread record, 1 on the main-loop record
  SendDescriptor* descriptors;
  alignas(64) std::atomic<int32_t> writeIndex;
  std::atomic<int32_t> writtenCount;
  alignas(64) std::atomic<int32_t> readIndex;
  std::atomic<int32_t> takenCount;
};

struct OpenedFile {
  char path[VORN_OPEN_FILE_PATH_SIZE];
  uint8_t mode;    // 'b' written, 'a' appended
  int32_t kind;
};
static_assert(sizeof(OpenedFile) == 4104);

struct SendRowBuffers {
  uint8_t registered;
  uint8_t* frames[CS_MAX_FRAMES];
  // Added: the kind's count of queued messages, lowered once a message is out, so a
  // producer never writes into a slot that is still being sent.
  std::atomic<int32_t>* queued;
};

struct SendQueueRecord {
  uint8_t direct;                  // 1: main-loop record, descriptors carried out at once
  std::atomic<int32_t> wakeUp;     // producers add 1 per queued descriptor
  std::atomic<int32_t> handled;    // the send thread adds 1 per wake-up it consumed
  SendRowBuffers rows[CS_NB_KINDS];
  uint8_t* localBuffer;
  int32_t localCapacity;
  int (*done)();
  OpenedFile* openedFiles;
  int32_t openedCapacity;
  int32_t openedCount;
  SendQueue* queues[2];            // by priority
  // Added to the record: the idle thread waits on a doorbell (one wait slice at most) that
  // producers and connection requests ring while it sleeps.
  VornSem doorbell;
  std::atomic<uint8_t> sleeping;
};

// Counts one descriptor or request for the send thread and wakes it.
void VornHostSend_Wake(SendQueueRecord* record);
// Wakes the send thread for a connection step (sendConnectPending set before): it acts at once
// instead of at the end of its sleep.
void VornHostSend_RingConnection();

enum : int32_t { VORN_SEND_LISTEN = 0, VORN_SEND_CONNECT = 1, VORN_SEND_SEND = 2 };

struct TcpSendContext {
  char address[16];
  char port[16];
  int32_t listening;
  int32_t connected;
  int32_t stop;
  int listenSocket;
  int connSocket;
  std::atomic<int32_t> errorCode;  // 0, 5, 14
  char errorText[VORN_SEND_ERROR_TEXT_SIZE];
  TargetCommLink* link;
  const uint8_t* data;
  int32_t length;
  int32_t ackExpected;
  int32_t state;
  std::atomic<int32_t> portNumber;
  int32_t ackLimitMs;
  uint8_t lastConnected;           // connection state last looked at by the host send
  uint8_t reaccept;                // after a failed connection, take the next one unasked
  VornLogGate refusals;            // refused peers of this listener, logged at most once a second
};

struct HostSendSettings {
  int32_t hostThreadLocation;  // 1 send thread, 0 main loop
  int32_t fileThreadLocation;
  int32_t protocolType;        // 1 TCP, 2 none
  uint16_t* sendPort;          // where the port is published
  uint8_t extendedTimeout;
  SendQueueRecord** records;   // [0] main loop, [1] thread
};

struct HostSendInterface {
  int32_t hostThreadLocation;
  int32_t fileThreadLocation;
  int32_t protocolType;
  TcpSendContext tcp;
  std::atomic<uint8_t> stopRequest;
  std::atomic<uint8_t> threadExited;
  SendQueueRecord** records;
  TargetCommLink* link;
  uint16_t* sendPort;
  uint8_t extendedTimeout;
  uint8_t threadStarted;
  uint8_t tcpReady;
  uint64_t thread;
};

int VornHostSend_Init(const HostSendSettings* settings);  // 1 success, 0 failure
void VornHostSend_Close();
long SendThread_Start(int priority);  // thread id or -1
int SendThread_Stop(int seconds);
int VornHostSend_Loop(int row);
HostSendInterface* VornHostSend_Interface();

// Interface 0 is the main-loop record, 1 the thread record. A null descriptor runs a connection
// step only.
int VornToHost_Request(int row, int interfaceIndex, int count, void* out, SendDescriptor* descriptor);
int VornToFile_Request(int row, int interfaceIndex, int count, void* out, SendDescriptor* descriptor);
int VornToHost_Connect();
void VornToHost_Close();
void VornToFile_Close();
int VornToHost_Init(int interfaceIndex);
int VornToHost_GetTcpPort();
int VornToHost_LastErr(char* text);
int VornToFile_Init();
int IsTcpSendDone();

// The TCP sender.
int TcpSendInit(TcpSendContext* context, TargetCommLink* link);
int TcpSendStart(TcpSendContext* context);
int SendTcpRequest(TcpSendContext* context);
void TcpSendStop(TcpSendContext* context);
void TcpSend(TcpSendContext* context);
