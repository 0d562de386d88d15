#include "hostlink/host_send.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <new>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hostlink/host_tcp.h"
#include "hostlink/host_thread.h"
#include "hostlink/sys_ctrl.h"
#include "hostlink/target_msg.h"
#include "rtcore/print.h"
#include "platform/base/PeerRule.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_comm.h"
#include "os/vorn_sys.h"

namespace {

HostSendInterface* gSend = nullptr;

constexpr int kNoSocket = VORN_HOST_NO_SOCKET;
constexpr int kSliceMs = VORN_HOST_WAIT_SLICE_MS;
constexpr uint64_t kSliceNs = static_cast<uint64_t>(kSliceMs) * 1000000u;

void syncLink(TcpSendContext* context) {
  if (context->link == nullptr) return;
  const uint8_t connected = context->connected != 0 ? 1 : 0;
  if (context->link->sendConnected.load(std::memory_order_relaxed) != connected) {
    context->link->sendConnected.store(connected, std::memory_order_release);
    context->link->sendChanged.store(1, std::memory_order_release);
  }
}

void closeConnection(TcpSendContext* context) {
  if (context->connSocket > 0) VornTerminateSend(context->connSocket);
  context->connSocket = kNoSocket;
  context->connected = 0;
  context->state = VORN_SEND_CONNECT;
  syncLink(context);
}

// A connection that failed (no acknowledgement, a failed send) is closed at once; the next
// host connection to the send port is then taken without waiting for the receive side.
void failConnection(TcpSendContext* context) {
  closeConnection(context);
  context->reaccept = 1;
}

// The pending connection if its peer may connect (refused peers are closed and logged).
int acceptPeer(TcpSendContext* context) {
  char peer[INET_ADDRSTRLEN];
  int socket = HostTcp_AcceptPeer(context->listenSocket, peer, sizeof peer);
  if (socket != VORN_HOST_PEER_REFUSED) return socket;
  uint32_t heldBack = 0;
  if (VornLogGate_Due(&context->refusals, &heldBack)) {
    char text[192];
    VornPeer_FormatRefusal(text, sizeof text, "SEND: connection", peer, heldBack);
    VORN_WARNING(VORN_LEVEL_ALWAYS, "%s", text);
  }
  return 0;
}

void TcpSendAcceptConnection(TcpSendContext* context, int waitMs) {
  if (context->connected != 0) {
    HostTcp_SetError(context, 14, "Internal error: cannot connect when already connected");
    return;
  }
  // A refused peer is closed and the wait goes on for an allowed host until its end; a stop of
  // the process ends it.
  const uint64_t start = VornClock_NowNs();
  const uint64_t limit = static_cast<uint64_t>(waitMs > 0 ? waitMs : 0) * 1000000u;
  int socket = 0;
  for (;;) {
    const uint64_t waited = VornClock_NowNs() - start;
    const int left = waited >= limit ? 0 : static_cast<int>((limit - waited) / 1000000u);
    if (!HostTcp_PendingWithin(context->listenSocket, left, nullptr)) return;
    socket = acceptPeer(context);
    if (socket != 0) break;
    if (left == 0) return;
  }
  if (socket < 0) {
    HostTcp_SetError(context, 5, "Error accepting connection.");
    return;
  }
  context->connSocket = socket;
  context->connected = 1;
  if (context->link != nullptr) {
    uint32_t generation = context->link->sendGeneration.load(std::memory_order_relaxed) + 1;
    if (generation == 0) generation = 1;
    context->link->sendGeneration.store(generation, std::memory_order_release);  // before sendConnected
  }
  context->reaccept = 0;
  HostTcp_ClearError(context);
  context->state = VORN_SEND_SEND;
  syncLink(context);
}

// Whether a drop of the current send connection is asked for (a drop of an older one is not).
bool dropAsked(const TcpSendContext* context) {
  if (context->link == nullptr) return false;
  const uint32_t meant = context->link->sendDropRequest.load(std::memory_order_acquire);
  return meant != 0 && meant == context->link->sendGeneration.load(std::memory_order_relaxed);
}

// The host's one-byte acknowledgement, waited for in 100 ms slices and at most ackLimitMs.
void TcpSendRecvAck(TcpSendContext* context) {
  const uint64_t start = VornClock_NowNs();
  for (;;) {
    if (dropAsked(context)) return;
    int ready = VornRecvAvailLenWait(context->connSocket, kSliceMs);
    if (ready > 0) {
      uint8_t ack = 0;
      if (VornReceiveND(context->connSocket, 1, &ack) == 1) return;
      context->connSocket = kNoSocket;  // closed by the socket layer
      HostTcp_SetError(context, 5, "Error receiving acknowledgement from host");
      failConnection(context);
      return;
    }
    if (ready < 0) {
      HostTcp_SetError(context, 5, "Connection lost while waiting for the acknowledgement");
      failConnection(context);
      return;
    }
    // Bounded by the limit alone: at shutdown (the process is stopping) the last messages still
    // wait for their acknowledgements.
    if (VornClock_NowNs() - start >= static_cast<uint64_t>(context->ackLimitMs) * 1000000u) {
      HostTcp_SetError(context, 5, "No acknowledgement from host within %d ms; connection dropped", context->ackLimitMs);
      VORN_ERROR(VORN_LEVEL_ALWAYS, "SEND: no acknowledgement from host within %d ms; connection dropped",
                 context->ackLimitMs);
      failConnection(context);
      return;
    }
  }
}

void TcpSendData(TcpSendContext* context) {
  int sent = VornSend(context->connSocket, context->length, context->data);
  if (sent != context->length) {
    if (sent == -1) context->connSocket = kNoSocket;  // closed by the socket layer
    HostTcp_SetError(context, 5, "Error sending %d bytes of data", context->length);
    failConnection(context);
    return;
  }
  if (context->ackExpected != 0) TcpSendRecvAck(context);
}

// End of every reaction: a drop request closes the connection.
void TcpSendRecvSync(TcpSendContext* context) {
  if (context->link == nullptr) return;
  // Taken in one step: a drop asked for after a separate load would be cleared unseen. A drop of
  // an older connection than the current one is spent without effect.
  const uint32_t meant = context->link->sendDropRequest.exchange(0, std::memory_order_acq_rel);
  if (meant != 0 && context->connected != 0 && meant == context->link->sendGeneration.load(std::memory_order_relaxed)) {
    closeConnection(context);
  }
}

}  // namespace

void TcpSend(TcpSendContext* context) {
  context->state = context->connected != 0 ? VORN_SEND_SEND : (context->listening != 0 ? VORN_SEND_CONNECT : VORN_SEND_LISTEN);
  context->data = nullptr;
  context->length = 0;
}

int TcpSendInit(TcpSendContext* context, TargetCommLink* link) {
  context->listening = 0;
  context->listenSocket = kNoSocket;
  context->connSocket = kNoSocket;
  context->connected = 0;
  context->stop = 0;
  context->data = nullptr;
  context->length = 0;
  context->ackExpected = 0;
  context->errorCode.store(0);
  context->errorText[0] = '\0';
  context->link = link;
  context->ackLimitMs = VORN_SEND_ACK_LIMIT_MS;
  context->reaccept = 0;
  std::snprintf(context->address, sizeof context->address, "0.0.0.0");
  std::snprintf(context->port, sizeof context->port, "0");
  if (link != nullptr) {
    link->sendConnected.store(0);
    link->sendChanged.store(0);
    link->sendDropRequest.store(0);
    link->sendConnectRequest.store(0);
  }
  context->state = VORN_SEND_LISTEN;
  if (VornStartup() != 0) {
    HostTcp_SetError(context, 5, "Could not initialize IP");
    return 5;
  }
  return 0;
}

int TcpSendStart(TcpSendContext* context) {
  const int error = HostTcp_Listen(context);
  if (error == 0) context->state = VORN_SEND_CONNECT;
  return error;
}

int SendTcpRequest(TcpSendContext* context) {
  if (context->connected == 0) {
    context->state = VORN_SEND_CONNECT;
    if (context->listening == 0) {
      HostTcp_SetError(context, 14, "Internal error: cannot connect when not listening");
    } else if (context->link != nullptr && context->link->sendConnectRequest.exchange(0) != 0) {
      TcpSendAcceptConnection(context, context->link->sendAcceptWaitMs);
    } else if (context->reaccept != 0) {
      TcpSendAcceptConnection(context, 0);
    }
  }
  // Data that arrives with a new connection goes out on it.
  if (context->connected != 0) {
    context->state = VORN_SEND_SEND;
    if (!dropAsked(context) && !HostTcp_HasError(context) && context->data != nullptr) TcpSendData(context);
  }
  TcpSendRecvSync(context);
  context->data = nullptr;
  context->length = 0;
  return context->errorCode.load(std::memory_order_acquire);
}

void TcpSendStop(TcpSendContext* context) {
  closeConnection(context);
  if (context->listenSocket > 0) VornTerminateSend(context->listenSocket);
  context->listenSocket = kNoSocket;
  context->listening = 0;
  context->state = VORN_SEND_LISTEN;
}

// ---------------------------------------------------------------------------------------------
// Send interface

namespace {

SendQueueRecord* recordOf(int interfaceIndex) {
  if (gSend == nullptr || gSend->records == nullptr || interfaceIndex < 0 || interfaceIndex > 1) return nullptr;
  return gSend->records[interfaceIndex];
}

// The frame buffer of a descriptor's row: its first 320 bytes are the frame control block.
uint8_t* frameOf(SendQueueRecord* record, const SendDescriptor* descriptor) {
  if (record == nullptr || descriptor->row >= CS_NB_KINDS || descriptor->frame >= CS_MAX_FRAMES) return nullptr;
  const SendRowBuffers& row = record->rows[descriptor->row];
  return row.registered != 0 ? row.frames[descriptor->frame] : nullptr;
}

void finish(SendQueueRecord* record, uint8_t* frame, SendDescriptor* descriptor) {
  if (descriptor->release != 0 && frame != nullptr) {
    auto* block = reinterpret_cast<FrameControlBlock*>(frame);
    std::atomic_ref<int32_t>(block->releasedCount).fetch_add(1, std::memory_order_acq_rel);
  }
  if (descriptor->freesSlot != 0 && record != nullptr && descriptor->row < CS_NB_KINDS) {
    std::atomic<int32_t>* queued = record->rows[descriptor->row].queued;
    int32_t count = queued != nullptr ? queued->load(std::memory_order_acquire) : 0;
    while (count > 0 && !queued->compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
    }
  }
  descriptor->pending.store(0, std::memory_order_release);
}

// A new or lost send connection: logged, and a new one is greeted with the working directory.
void reportConnectionChange(TcpSendContext* context) {
  if (context->connected == context->lastConnected) return;
  context->lastConnected = static_cast<uint8_t>(context->connected);
  if (context->connected != 0) {
    char directory[VORN_OPEN_FILE_PATH_SIZE];
    if (getcwd(directory, sizeof directory) != nullptr) VornSendPathNotification(directory);
    VORN_INFO(VORN_LEVEL_ALWAYS, "SEND: connection to host established");
  } else {
    VORN_INFO(VORN_LEVEL_ALWAYS, "SEND: connection to host closed");
  }
}

bool growLocalBuffer(SendQueueRecord* record, int32_t size) {
  if (size <= record->localCapacity) return true;
  char text[80];
  std::snprintf(text, sizeof text, "please report: local buf resize %u -> %lu\n",
                static_cast<unsigned>(record->localCapacity), static_cast<unsigned long>(size));
  VornPrintText(text);
  auto* grown = static_cast<uint8_t*>(std::realloc(record->localBuffer, static_cast<size_t>(size)));
  if (grown == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornToHost_Request: error allocating %lu bytes of memory", static_cast<unsigned long>(size));
    return false;
  }
  record->localBuffer = grown;
  record->localCapacity = size;
  return true;
}

void copyPath(const FrameControlBlock* block, char* path) {
  std::memcpy(path, block->path, VORN_SYS_PATH_SIZE);
  path[VORN_SYS_PATH_SIZE - 1] = '\0';
}

void rememberOpened(SendQueueRecord* record, const char* path, uint8_t mode, int32_t kind) {
  if (record->openedCount == record->openedCapacity) {
    auto* grown = static_cast<OpenedFile*>(
        std::realloc(record->openedFiles, sizeof(OpenedFile) * static_cast<size_t>(record->openedCapacity + 10)));
    if (grown == nullptr) return;
    record->openedFiles = grown;
    record->openedCapacity += 10;
  }
  OpenedFile& entry = record->openedFiles[record->openedCount++];
  std::snprintf(entry.path, sizeof entry.path, "%s", path);
  entry.mode = mode;
  entry.kind = kind;
}

bool writeAllTo(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t written = VornSys_Write(fd, data, size);
    if (written < 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// The name a file of VORN_OPEN_REPLACE is written under until its close.
void partPath(const char* path, char* part, size_t size) { std::snprintf(part, size, "%s.part", path); }

// The host hears of a file that failed as of any print, with the reason.
void reportFileFailure(const char* format, const char* path, int error) {
  char text[VORN_SYS_PATH_SIZE + 200];
  std::snprintf(text, sizeof text, format, path, std::strerror(error));
  VORN_ERROR(VORN_LEVEL_ALWAYS, "%s", text);
  VornSystemCtrl_Notify(VORN_SYSMSG_PRINT, 0, text, 1);
}

// The frames whose open file is written whole under a temporary name (VORN_OPEN_REPLACE): the
// file interface's own table, touched by its one thread only (a snapshot at a time uses it).
constexpr int kWholeFiles = 8;
const FrameControlBlock* gWholeFiles[kWholeFiles] = {};

bool replacesWhole(const FrameControlBlock* block) {
  for (const FrameControlBlock* each : gWholeFiles) {
    if (each == block) return true;
  }
  return false;
}

bool markWhole(const FrameControlBlock* block, bool whole) {
  for (const FrameControlBlock*& each : gWholeFiles) {
    if (each == (whole ? nullptr : block)) {
      each = whole ? block : nullptr;
      return true;
    }
  }
  return !whole;
}

void fileOpen(SendQueueRecord* record, FrameControlBlock* block, const SendDescriptor* descriptor) {
  char path[VORN_SYS_PATH_SIZE];
  copyPath(block, path);
  const bool append = descriptor->openMode == VORN_OPEN_APPEND;
  const bool replace = descriptor->openMode == VORN_OPEN_REPLACE;
  if (descriptor->openMode != VORN_OPEN_KEEP || block->fileHandle <= 0) {
    if (block->fileHandle > 0) VornSys_Close(block->fileHandle);
    markWhole(block, false);
    const int flags = append ? (O_RDWR | O_CREAT | O_APPEND) : (O_RDWR | O_CREAT | O_TRUNC);
    char part[VORN_SYS_PATH_SIZE + 8];
    partPath(path, part, sizeof part);
    int fd = path[0] != '\0' ? VornSys_Open(replace ? part : path, flags | O_CLOEXEC, 0644) : -1;
    const int error = fd < 0 ? (path[0] != '\0' ? errno : ENOENT) : 0;
    if (fd == 0) {  // handle 0 means "no file"
      fd = VornSys_Fcntl(0, F_DUPFD_CLOEXEC, 1);
      VornSys_Close(0);
    }
    block->fileHandle = fd > 0 ? fd : (replace ? VORN_FILE_FAILED : 0);
    if (fd <= 0) {
      // A file that did not open is never announced as open.
      reportFileFailure("Cannot open file %s (%s)", path, error);
      return;
    }
    if (replace && !markWhole(block, true)) {
      VornSys_Close(fd);
      block->fileHandle = VORN_FILE_FAILED;
      VornSys_Unlink(part);
      reportFileFailure("Cannot open file %s (%s)", path, EMFILE);
      return;
    }
  }
  const uint8_t letter = append ? 'a' : 'b';
  rememberOpened(record, path, letter, block->fileKind);
  VornSendFileName(path, static_cast<char>(letter), block->fileKind);
  if (descriptor->threshold >= global_print_level) VornPrintDebug(VORN_KIND_INFO, "", "Open file done (%s)", path);
}

// An acquisition file cut short by a failed write is made true: its MAT header counts the whole
// columns it holds, and what follows the last of them is cut. False when not even its header is
// whole (the file is then removed).
bool truncateToWholeColumns(int fd) {
  int32_t header[5];
  struct stat info {};
  if (VornSys_PRead(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
      VornSys_Fstat(fd, &info) != 0) {
    return false;
  }
  const int64_t rows = header[1];
  const int64_t start = static_cast<int64_t>(sizeof header) + header[4];
  if (rows <= 0 || header[4] < 0 || info.st_size < start) return false;
  const int32_t columns = static_cast<int32_t>((info.st_size - start) / (rows * 8));
  return VornSys_Ftruncate(fd, static_cast<off_t>(start + static_cast<int64_t>(columns) * rows * 8)) == 0 &&
         VornSys_PWrite(fd, &columns, sizeof columns, 8) == static_cast<ssize_t>(sizeof columns);
}

// A write failed: the file's writing stops here (its later writes, seeks and close find no file),
// with one line and a message to the host. An acquisition file keeps the columns it holds under
// a true header; a file written whole under a temporary name is removed and marks the failure.
void stopFailedFile(FrameControlBlock* block, const SendDescriptor* descriptor, int error) {
  char path[VORN_SYS_PATH_SIZE];
  copyPath(block, path);
  const int fd = block->fileHandle;
  if (replacesWhole(block)) {
    char part[VORN_SYS_PATH_SIZE + 8];
    partPath(path, part, sizeof part);
    VornSys_Close(fd);
    VornSys_Unlink(part);
    markWhole(block, false);
    block->fileHandle = VORN_FILE_FAILED;
    reportFileFailure("Error writing file %s (%s): it is not written", path, error);
    VornSendClosedFileName(path);
    return;
  }
  if (descriptor->row >= CS_FIRST_ACQ_KIND) {
    if (truncateToWholeColumns(fd)) {
      reportFileFailure("Error writing file %s (%s): its writing is stopped, the file keeps the samples written", path,
                        error);
    } else {
      VornSys_Unlink(path);
      reportFileFailure("Error writing file %s (%s): its writing is stopped and the file removed", path, error);
    }
  } else {
    reportFileFailure("Error writing file %s (%s): its writing is stopped", path, error);
  }
  VornSys_Close(fd);
  block->fileHandle = 0;
  VornSendClosedFileName(path);
}

void fileClose(FrameControlBlock* block, const SendDescriptor* descriptor) {
  char path[VORN_SYS_PATH_SIZE];
  copyPath(block, path);
  const bool replace = replacesWhole(block);
  // A file written whole goes to the disk before it takes its name.
  int error = replace && VornSys_Fsync(block->fileHandle) != 0 ? errno : 0;
  if (VornSys_Close(block->fileHandle) != 0 && error == 0) error = errno;
  block->fileHandle = 0;
  if (replace) {
    char part[VORN_SYS_PATH_SIZE + 8];
    partPath(path, part, sizeof part);
    if (error == 0 && VornSys_Rename(part, path) != 0) error = errno;
    markWhole(block, false);
    if (error != 0) {
      VornSys_Unlink(part);
      block->fileHandle = VORN_FILE_FAILED;
      reportFileFailure("Error writing file %s (%s): it is not written", path, error);
    }
  } else if (error != 0) {
    reportFileFailure("Error closing file %s (%s): its end may be lost", path, error);
  }
  if (descriptor->threshold >= global_print_level) VornPrintDebug(VORN_KIND_INFO, "", "Close file done (%s)", path);
  VornSendClosedFileName(path);
}

}  // namespace

HostSendInterface* VornHostSend_Interface() { return gSend; }

// Wakes the send thread without counting a descriptor: a connection request or a stop, which
// the thread looks for before it sleeps.
void ringDoorbell(SendQueueRecord* record) {
  if (record != nullptr && record->sleeping.load(std::memory_order_seq_cst) != 0) VornSemPost(&record->doorbell);
}

void VornHostSend_RingConnection() {
  if (gSend != nullptr && gSend->records != nullptr) ringDoorbell(gSend->records[1]);
}

void VornHostSend_Wake(SendQueueRecord* record) {
  if (record == nullptr) return;
  record->wakeUp.fetch_add(1, std::memory_order_seq_cst);
  ringDoorbell(record);
}

int IsTcpSendDone() { return 1; }

int VornToHost_Request(int, int interfaceIndex, int, void*, SendDescriptor* descriptor) {
  if (gSend == nullptr) return 2;
  if (gSend->protocolType != 1 && gSend->protocolType != 2) return 3;
  TcpSendContext* tcp = &gSend->tcp;
  if (descriptor == nullptr) {
    if (gSend->protocolType != 1) return 0;
    SendTcpRequest(tcp);
    reportConnectionChange(tcp);
    return tcp->errorCode.load(std::memory_order_acquire);
  }
  if (descriptor->pending.load(std::memory_order_acquire) == 0) return 0;
  SendQueueRecord* record = recordOf(interfaceIndex);
  uint8_t* frame = frameOf(record, descriptor);
  if (gSend->protocolType == 2 || frame == nullptr) {
    finish(record, frame, descriptor);
    return 0;
  }
  if (!growLocalBuffer(record, descriptor->totalLength)) {
    finish(record, frame, descriptor);  // not sent; the producer must not wait for it
    return 12;
  }
  uint8_t* area = frame + CS_FRAME_CONTROL_SIZE;
  uint8_t* header = area + descriptor->headerOffset;
  if (descriptor->headerPresent != 0) {
    std::memcpy(header + VORN_MSG_OFF_CHUNK_NUMBER, &descriptor->chunkNumber, sizeof(int32_t));
    // Atomic: in a system slot this byte is also the sender's mark, which producers change.
    std::atomic_ref<uint8_t>(header[VORN_MSG_OFF_LAST_CHUNK]).store(descriptor->lastChunk, std::memory_order_relaxed);
    std::memcpy(header + VORN_MSG_OFF_LENGTH, &descriptor->totalLength, sizeof(int32_t));
  }
  if (descriptor->pieceCount == 0) {
    tcp->data = header;
    tcp->length = descriptor->headerLength;
  } else {
    int32_t used = 0;
    std::memcpy(record->localBuffer, header, static_cast<size_t>(descriptor->headerLength));
    used = descriptor->headerLength;
    for (int i = 0; i < descriptor->pieceCount && i < VORN_SEND_MAX_PIECES; ++i) {
      const SendPiece& piece = descriptor->pieces[i];
      if (used + piece.length > record->localCapacity) break;
      std::memcpy(record->localBuffer + used, area + piece.offset, static_cast<size_t>(piece.length));
      used += piece.length;
    }
    tcp->data = record->localBuffer;
    tcp->length = used;
  }
  tcp->ackExpected = 1;
  SendTcpRequest(tcp);
  finish(record, frame, descriptor);
  reportConnectionChange(tcp);
  return tcp->errorCode.load(std::memory_order_acquire);
}

int VornToFile_Request(int, int interfaceIndex, int, void*, SendDescriptor* descriptor) {
  if (gSend == nullptr) return 2;
  if (descriptor == nullptr || descriptor->pending.load(std::memory_order_acquire) == 0) return 0;
  SendQueueRecord* record = recordOf(interfaceIndex);
  uint8_t* frame = frameOf(record, descriptor);
  if (frame == nullptr) {
    finish(record, frame, descriptor);
    return 0;
  }
  auto* block = reinterpret_cast<FrameControlBlock*>(frame);
  const uint8_t* area = frame + CS_FRAME_CONTROL_SIZE;
  if (descriptor->operation == VORN_FILE_OPEN) {
    fileOpen(record, block, descriptor);
  } else if (block->fileHandle > 0) {
    switch (descriptor->operation) {
      case VORN_FILE_WRITE:
        for (int i = 0; i < descriptor->pieceCount && i < VORN_SEND_MAX_PIECES && block->fileHandle > 0; ++i) {
          const SendPiece& piece = descriptor->pieces[i];
          if (piece.length > 0 && !writeAllTo(block->fileHandle, area + piece.offset, static_cast<size_t>(piece.length))) {
            stopFailedFile(block, descriptor, errno);
          }
        }
        break;
      case VORN_FILE_SEEK:
        if (VornSys_Lseek(block->fileHandle, descriptor->seekOffset, descriptor->seekOrigin) < 0) {
          stopFailedFile(block, descriptor, errno);
        }
        break;
      case VORN_FILE_FLUSH:
        break;  // writes go straight to the file
      case VORN_FILE_CLOSE:
        fileClose(block, descriptor);
        break;
      default:
        break;
    }
  }
  finish(record, frame, descriptor);
  return 0;
}

int VornToHost_Connect() {
  if (gSend == nullptr || gSend->link == nullptr || gSend->protocolType != 1) return 0;
  TargetCommLink* link = gSend->link;
  if (link->sendConnected.load(std::memory_order_acquire) != 0) return 1;
  link->sendConnectRequest.store(1, std::memory_order_release);
  if (link->sendPolled.load(std::memory_order_acquire) != 0) {
    VornToHost_Request(0, 0, -1, nullptr, nullptr);
  } else {
    link->sendConnectPending.store(1, std::memory_order_seq_cst);  // ordered before the sleeping check
    ringDoorbell(gSend->records[1]);
    HostTcp_AwaitConnected(link->sendConnected, link->sendAcceptWaitMs, gSend->threadExited);
  }
  return link->sendConnected.load(std::memory_order_acquire);
}

void VornToHost_Close() {
  if (gSend == nullptr || gSend->protocolType != 1 || gSend->hostThreadLocation != 0) return;
  closeConnection(&gSend->tcp);
}

void VornToFile_Close() {
  if (gSend == nullptr || gSend->records == nullptr) return;
  for (int i = 0; i < 2; ++i) {
    SendQueueRecord* record = gSend->records[i];
    if (record == nullptr) continue;
    std::free(record->openedFiles);
    record->openedFiles = nullptr;
    record->openedCapacity = 0;
    record->openedCount = 0;
  }
}

int VornToHost_Init(int) { return gSend != nullptr ? 1 : 0; }
int VornToFile_Init() { return gSend != nullptr ? 1 : 0; }

int VornToHost_GetTcpPort() {
  if (gSend == nullptr || gSend->protocolType != 1) return -1;
  return gSend->tcp.portNumber.load(std::memory_order_acquire);
}

int VornToHost_LastErr(char* text) {
  if (gSend == nullptr) return 0;
  return HostTcp_LastError(&gSend->tcp, text, VORN_SEND_ERROR_TEXT_SIZE);
}

int VornHostSend_Init(const HostSendSettings* settings) {
  if (gSend != nullptr) return 0;
  HostSendInterface* send = nullptr;
  const int error = VornHostLink_NewInterface(&send);
  if (error == 12) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornHostSend_Init: error allocating %d bytes of memory",
               static_cast<int>(sizeof(HostSendInterface)));
  } else if (error != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornHostSend_Init: error initializing target comm send");
  }
  if (error != 0) return 0;
  send->hostThreadLocation = settings->hostThreadLocation;
  send->fileThreadLocation = settings->fileThreadLocation;
  send->protocolType = settings->protocolType;
  send->records = settings->records;
  send->sendPort = settings->sendPort;
  send->extendedTimeout = settings->extendedTimeout;
  send->threadExited.store(1);
  send->tcp.listenSocket = kNoSocket;
  send->tcp.connSocket = kNoSocket;
  TargetCommLink* link = send->link;
  const bool polled = settings->hostThreadLocation == 0;
  link->sendPolled.store(polled ? 1 : 0);
  link->sendRequest = polled ? VornToHost_Request : nullptr;
  link->sendAcceptWaitMs = settings->extendedTimeout != 0 ? 300000 : 15000;

  SendQueueRecord* hostRecord = settings->records[polled ? 0 : 1];
  if (hostRecord != nullptr) {
    hostRecord->localBuffer = static_cast<uint8_t*>(std::malloc(VORN_SEND_LOCAL_BUFFER));
    if (hostRecord->localBuffer == nullptr) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "VornHostSend_Init: error allocating %d bytes of memory", VORN_SEND_LOCAL_BUFFER);
      TargetComm_Close();
      delete send;
      return 0;
    }
    hostRecord->localCapacity = VORN_SEND_LOCAL_BUFFER;
  }
  if (polled && settings->records[0] != nullptr) settings->records[0]->done = IsTcpSendDone;

  if (settings->protocolType == 1) {
    // The listener exists from here on (on the thread too), so its port can be published at once.
    if (TcpSendInit(&send->tcp, link) != 0 || TcpSendStart(&send->tcp) != 0) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "VornHostSend_Init: %s", send->tcp.errorText);
      if (hostRecord != nullptr) {
        std::free(hostRecord->localBuffer);
        hostRecord->localBuffer = nullptr;
        hostRecord->localCapacity = 0;
      }
      TargetComm_Close();
      delete send;
      return 0;
    }
    send->tcpReady = 1;
    if (settings->sendPort != nullptr) *settings->sendPort = static_cast<uint16_t>(send->tcp.portNumber.load());
  } else if (settings->protocolType != 2) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornToHost_Init: Protocol type %d not supported.", settings->protocolType);
    TargetComm_Close();
    delete send;
    return 0;
  }
  gSend = send;
  return 1;
}

void VornHostSend_Close() {
  if (gSend == nullptr) return;
  if (gSend->threadStarted != 0 && gSend->threadExited.load(std::memory_order_acquire) == 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornHostSend_Close: send thread did not stop; its memory is kept");
    gSend = nullptr;
    return;
  }
  if (gSend->tcpReady != 0) TcpSendStop(&gSend->tcp);
  for (int i = 0; i < 2 && gSend->records != nullptr; ++i) {
    SendQueueRecord* record = gSend->records[i];
    if (record == nullptr) continue;
    std::free(record->localBuffer);
    record->localBuffer = nullptr;
    record->localCapacity = 0;
  }
  TargetComm_Close();
  delete gSend;
  gSend = nullptr;
}

namespace {

// One descriptor of a queue, carried out on the thread record (interface 1).
bool takeOne(SendQueue* queue) {
  if (queue == nullptr) return false;
  if (queue->writtenCount.load(std::memory_order_acquire) == queue->takenCount.load(std::memory_order_relaxed)) {
    return false;
  }
  const int32_t read = queue->readIndex.load(std::memory_order_relaxed);
  SendDescriptor* descriptor = &queue->descriptors[read];
  if (descriptor->destination == VORN_DEST_HOST) {
    VornToHost_Request(descriptor->row, 1, 1, nullptr, descriptor);
  } else {
    VornToFile_Request(descriptor->row, 1, 1, nullptr, descriptor);
  }
  queue->readIndex.store((read + 1) % queue->capacity, std::memory_order_relaxed);
  queue->takenCount.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

void* HostSendThread(void*) {
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Send Thread started");
  VornHostSend_Loop(0);
  return nullptr;
}

}  // namespace

int VornHostSend_Loop(int) {
  HostSendInterface* send = gSend;
  SendQueueRecord* record = send->records[1];
  TargetCommLink* link = send->link;
  const bool polledHost = link->sendPolled.load() != 0;
  // Every count of wakeUp stands for one queued descriptor; connection requests and the stop
  // are flags, looked at before each sleep, so a wake-up never finds nothing to do.
  auto stopping = [&] { return send->stopRequest.load(std::memory_order_acquire) != 0; };
  for (;;) {
    uint64_t lastLook = VornClock_SystemNowNs();  // the doorbell's clock, not a test's
    while (record->wakeUp.load(std::memory_order_acquire) == record->handled.load(std::memory_order_relaxed)) {
      if (stopping()) break;
      if (!polledHost && link->sendConnectPending.exchange(0, std::memory_order_acq_rel) != 0) {
        VornToHost_Request(0, 1, -1, nullptr, nullptr);
        continue;
      }
      // Idle, the thread sleeps on its doorbell for one slice at a time instead of polling: every
      // reason to wake (a descriptor, a connection request, the stop) rings it.
      record->sleeping.store(1, std::memory_order_seq_cst);
      if (record->wakeUp.load(std::memory_order_seq_cst) == record->handled.load(std::memory_order_relaxed) &&
          !stopping() && link->sendConnectPending.load(std::memory_order_seq_cst) == 0 &&
          VornSemTimedWait(&record->doorbell, kSliceNs) != 0 && errno == EINTR) {
        VornClock_SystemSleepNs(1000000u);  // the process is stopping: the wait no longer blocks
      }
      record->sleeping.store(0, std::memory_order_seq_cst);
      // A host that reconnects after a failed connection rings nothing: it is looked for once a slice.
      const uint64_t now = VornClock_SystemNowNs();
      if (now - lastLook < kSliceNs) continue;
      lastLook = now;
      if (!polledHost && send->tcp.reaccept != 0 && send->tcp.connected == 0) {
        VornToHost_Request(0, 1, -1, nullptr, nullptr);
      }
    }
    if (stopping()) break;
    record->handled.fetch_add(1, std::memory_order_acq_rel);
    if (!takeOne(record->queues[1]) && !takeOne(record->queues[0])) {
      VornPrintText("*** Handle target request loop: please report internal error 1\n");
    }
  }
  for (int priority = 1; priority >= 0; --priority) {
    for (int i = 0; record->queues[priority] != nullptr && i < record->queues[priority]->capacity; ++i) {
      if (!takeOne(record->queues[priority])) break;
    }
  }
  if (!polledHost && send->tcp.connected != 0) {
    link->sendDropRequest.store(link->sendGeneration.load(std::memory_order_acquire), std::memory_order_release);
    VornToHost_Request(0, 1, -1, nullptr, nullptr);
  }
  send->threadExited.store(1, std::memory_order_release);
  return 0;
}

long SendThread_Start(int priority) {
  if (gSend == nullptr) return -1;
  int error = VornHostLink_StartInterfaceThread(gSend, HostSendThread, nullptr, priority);
  if (error != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "SendThread_Start failed in creating thread (errno %d)", error);
    return -1;
  }
  return static_cast<long>(gSend->thread);
}

int SendThread_Stop(int seconds) {
  if (gSend == nullptr || gSend->threadStarted == 0) return 1;
  gSend->stopRequest.store(1, std::memory_order_release);
  ringDoorbell(gSend->records[1]);
  const int exited = VornHostLink_AwaitThread(gSend->threadExited, gSend->thread, seconds);
  if (exited != 0) {
    gSend->threadStarted = 0;
    if (gSend->hostThreadLocation == 1 && gSend->tcpReady != 0) {
      TcpSendStop(&gSend->tcp);
      gSend->tcpReady = 0;
    }
    VornToFile_Close();
  }
  return exited;
}
