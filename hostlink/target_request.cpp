#include "hostlink/target_request.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

#include "hostlink/host_send.h"
#include "rtcore/byte_cursor.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "rtcore/rtmain_print.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_sys.h"

int VornHostSendType = 1;

namespace {

constexpr int kEntriesPerCall = 10;
constexpr int kResetCountdown = 5;
constexpr int kFileChunk = VORN_MSG_CHUNK_BODY_MAX;
constexpr int kAcqHeadInArea = VORN_ACQ_MESSAGE_OFFSET;                       // stored header of a frame
constexpr int kAcqFrameInArea = VORN_ACQ_FRAME_OFFSET - CS_FRAME_CONTROL_SIZE;  // the frame itself
constexpr int kAcqHeadExtra = VORN_ACQ_MESSAGE_HEAD - VORN_MSG_HEADER_SIZE;     // index, size, trigger mode

enum : int32_t { kPhaseOpen = 0, kPhaseWrite = 1, kPhaseClose = 4 };

struct TargetRequestContext {
  SysCtrlShm* sys;
  void* rt;
  CS_MainMem* mainMem;
  uint16_t* sendPort;
  uint8_t extendedTimeout;
  uint8_t autoRun;
  int32_t protocolType;
  int32_t hostLocation;
  int32_t fileLocation;
  uint8_t used[2];   // [0] main loop, [1] thread
  uint8_t ready[2];
  SendQueueRecord* records[2];
  ChunkTransferState transfer[CS_NB_KINDS][CS_MAX_FRAMES];
  int32_t currentFrame[CS_NB_KINDS];
  int32_t priority[CS_NB_KINDS];
  CS_RequestRing* ring[CS_NB_KINDS];
  int32_t resetInProgress;
  int32_t feedbackCountdown;
  int32_t filesAnnounced;
  // Added to the record: the system slots passed by the sender and their count.
  int32_t sysVisited;
  int32_t sysSlots;
  int32_t acqMaterialSent[CS_NB_KINDS][CS_MAX_FRAMES];
};

TargetRequestContext* gContext = nullptr;

template <typename T>
std::atomic_ref<T> shared(T& word) {
  return std::atomic_ref<T>(word);
}

// Through the print facility: a terminal that does not read must never stall the loop.
void writeStdout(const char* text) { VornPrintText(text); }

int32_t currentStep() { return static_cast<int32_t>(VornActualStep_Count()); }

SendQueueRecord* hostRecord() { return gContext->records[gContext->hostLocation]; }
SendQueueRecord* fileRecord() { return gContext->records[gContext->fileLocation]; }

// ---------------------------------------------------------------------------------------------
// Descriptors

// The descriptor at the queue's write index when it and the `ahead` - 1 behind it are free.
SendDescriptor* reserve(SendQueueRecord* record, int priority, int ahead) {
  if (record == nullptr || record->queues[priority] == nullptr) return nullptr;
  SendQueue* queue = record->queues[priority];
  const int32_t write = queue->writeIndex.load(std::memory_order_relaxed);
  if (record->direct != 0) return record->done == nullptr || record->done() != 0 ? &queue->descriptors[write] : nullptr;
  if (ahead > queue->capacity) return nullptr;
  for (int k = 0; k < ahead; ++k) {
    if (queue->descriptors[(write + k) % queue->capacity].pending.load(std::memory_order_acquire) != 0) return nullptr;
  }
  return &queue->descriptors[write];
}

void clearDescriptor(SendDescriptor* descriptor, int destination, int row, int frame) {
  descriptor->destination = destination;
  descriptor->row = static_cast<uint8_t>(row);
  descriptor->frame = static_cast<uint8_t>(frame);
  descriptor->release = 0;
  descriptor->freesSlot = 0;
  descriptor->pieceCount = 0;
  for (auto& piece : descriptor->pieces) piece = {0, 0};
  descriptor->threshold = row == 0 ? 0 : (row < CS_FIRST_ACQ_KIND ? 3 : 4);
  descriptor->headerOffset = 0;
  descriptor->headerLength = 0;
  descriptor->headerPresent = 0;
  descriptor->chunkNumber = 0;
  descriptor->totalLength = 0;
  descriptor->lastChunk = 0;
}

void addPiece(SendDescriptor* descriptor, int32_t offset, int32_t length) {
  if (length <= 0 || descriptor->pieceCount >= VORN_SEND_MAX_PIECES) return;
  descriptor->pieces[descriptor->pieceCount++] = {offset, length};
}

// Hands a filled descriptor over: the main-loop record carries it out at once, the thread
// record counts it and wakes the thread.
void commit(SendQueueRecord* record, int priority, SendDescriptor* descriptor) {
  SendQueue* queue = record->queues[priority];
  descriptor->pending.store(1, std::memory_order_release);
  queue->writeIndex.store((queue->writeIndex.load(std::memory_order_relaxed) + 1) % queue->capacity,
                          std::memory_order_relaxed);
  const int interfaceIndex = record == gContext->records[1] ? 1 : 0;
  if (record->direct == 0) {
    queue->writtenCount.fetch_add(1, std::memory_order_acq_rel);
    VornHostSend_Wake(record);
  } else if (descriptor->destination == VORN_DEST_HOST) {
    VornToHost_Request(descriptor->row, interfaceIndex, 1, nullptr, descriptor);
  } else {
    VornToFile_Request(descriptor->row, interfaceIndex, 1, nullptr, descriptor);
  }
}

// A file operation on the file interface (the descriptor must have been reserved).
void fileOperation(int priority, int row, int frame, int operation, int argument, int release) {
  SendQueueRecord* record = fileRecord();
  SendDescriptor* descriptor = reserve(record, priority, 1);
  if (descriptor == nullptr) return;
  clearDescriptor(descriptor, VORN_DEST_FILE, row, frame);
  descriptor->operation = operation;
  descriptor->openMode = operation == VORN_FILE_OPEN ? argument : 0;
  descriptor->seekOffset = 0;
  descriptor->seekOrigin = SEEK_SET;
  descriptor->release = static_cast<uint8_t>(release);
  commit(record, priority, descriptor);
}

void fileWrite(int priority, int row, int frame, int32_t offset, int32_t length, int32_t offset2, int32_t length2,
               int release) {
  SendQueueRecord* record = fileRecord();
  SendDescriptor* descriptor = reserve(record, priority, 1);
  if (descriptor == nullptr) return;
  clearDescriptor(descriptor, VORN_DEST_FILE, row, frame);
  descriptor->operation = VORN_FILE_WRITE;
  addPiece(descriptor, offset, length);
  addPiece(descriptor, offset2, length2);
  descriptor->release = static_cast<uint8_t>(release);
  commit(record, priority, descriptor);
}

// True when `count` file descriptors (and `hostCount` host descriptors) can be queued at once.
bool roomFor(int priority, int hostCount, int fileCount) {
  if (hostRecord() == fileRecord()) return reserve(hostRecord(), priority, hostCount + fileCount) != nullptr;
  return (hostCount == 0 || reserve(hostRecord(), priority, hostCount) != nullptr) &&
         (fileCount == 0 || reserve(fileRecord(), priority, fileCount) != nullptr);
}

void putBack(int row, int frame) { CS_PushRequest(gContext->mainMem->lowRing, row, frame); }

// ---------------------------------------------------------------------------------------------
// System messages (row 0)

// What the sender finds in a system slot. Producers claim slots of a round-robin queue, so a
// slot can be claimed while it still holds the previous round's message, complete and already
// sent. The sender marks every slot it passes (the stored last-chunk byte, which the send sets
// to 1 anyway) and the producer clears that mark after clearing the ready byte: a slot that is
// ready and marked is one whose new producer has not begun to write it.
enum SlotState { kSlotWriting, kSlotComplete, kSlotPassed };

SlotState systemSlotState(SysMsgHeader* header) {
  if (shared(header->ready).load(std::memory_order_seq_cst) == 0) return kSlotWriting;
  if (shared(header->head.lastChunk).load(std::memory_order_seq_cst) != 0) return kSlotPassed;
  // Ready again after the mark was seen cleared: the ready byte is the new producer's.
  return shared(header->ready).load(std::memory_order_seq_cst) != 0 ? kSlotComplete : kSlotWriting;
}

void passSystemSlot(int slot, bool release) {
  shared(VornSystemCtrl_SlotHeader(gContext->sys, slot)->head.lastChunk).store(1, std::memory_order_release);
  shared(gContext->sys->readSlot).store((slot + 1) % gContext->sysSlots, std::memory_order_release);
  gContext->sysVisited = static_cast<int32_t>(static_cast<uint32_t>(gContext->sysVisited) + 1u);  // wraps as the counts do
  if (release) shared(gContext->sys->frameControl.releasedCount).fetch_add(1, std::memory_order_acq_rel);
}

int TR_SendSysData(int backlog) {
  SysCtrlShm* sys = gContext->sys;
  auto notSent = [&](int result) {
    if (backlog != 0) {
      shared(sys->backlog).fetch_add(1, std::memory_order_acq_rel);
    } else {
      putBack(0, 0);
    }
    return result;
  };
  // An entry with no claimed slot behind it (a producer that raced with a given-up mark) is spent.
  const int32_t taken = shared(sys->frameControl.takenCount).load(std::memory_order_acquire);
  if (VornSystemCtrl_CountsApart(taken, gContext->sysVisited) <= 0) return 0;
  int slot = shared(sys->readSlot).load(std::memory_order_acquire);
  if (slot < 0 || slot >= gContext->sysSlots) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "System control: read slot %d out of range (0 to %d)", slot, gContext->sysSlots - 1);
    slot = 0;
  }
  SysMsgHeader* header = VornSystemCtrl_SlotHeader(sys, slot);
  SlotState state = systemSlotState(header);
  // A mark seen on a passed slot is the previous round's: its new producer clears it.
  if (state != kSlotPassed && shared(header->givenUp).load(std::memory_order_acquire) != 0) {
    passSystemSlot(slot, true);
    return notSent(0);
  }
  if (state != kSlotComplete) {
    const int32_t waits = ++sys->waitCounter;
    if (waits == 1) {  // one line per slot waited for, not one per pass
      char line[80];
      std::snprintf(line, sizeof line, "______System ctrl: wait %d before lock\n", waits);
      writeStdout(line);
    }
    if (waits < 10) return notSent(16);
    sys->waitCounter = 0;
    shared(header->givenUp).store(1, std::memory_order_seq_cst);
    state = systemSlotState(header);
    if (state != kSlotComplete) {
      writeStdout("______System ctrl: frame locked\n");
      // A producer that has not begun to write would leave the slot passed for ever: pass it now.
      if (state == kSlotPassed) passSystemSlot(slot, true);
      return notSent(0);
    }
    shared(header->givenUp).store(0, std::memory_order_release);  // completed just in time
  }
  sys->waitCounter = 0;
  const int32_t total = header->head.chunkLength;
  const int32_t textLength = header->head.dataLength;
  if (total < VORN_MSG_STORED_HEADER_SIZE || total > VORN_SYS_SLOT_SIZE || textLength < 0 ||
      textLength > VORN_SYS_TEXT_MAX) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "System control: slot %d holds a message of bad length %d; skipped", slot, total);
    passSystemSlot(slot, true);
    return notSent(0);
  }
  const int command = header->head.command;
  const bool print = command == VORN_SYSMSG_PRINT && textLength > 1;
  if (!roomFor(1, 1, print ? 2 : 0)) return notSent(16);

  const int32_t offset = slot * VORN_SYS_SLOT_SIZE;
  SendDescriptor* descriptor = reserve(hostRecord(), 1, 1);
  clearDescriptor(descriptor, VORN_DEST_HOST, 0, 0);
  descriptor->headerOffset = offset;
  descriptor->headerLength = total;
  descriptor->headerPresent = 1;
  descriptor->chunkNumber = 0;
  descriptor->lastChunk = 1;
  descriptor->totalLength = total;
  descriptor->release = print ? 0 : 1;
  // Only a reset or a shutdown under way starts the reset state: the feedback of a reset that
  // was done, or the model-stop or shutdown notification; not an answer that merely carries such
  // a code (an unknown command 15 is answered with its own code and an error).
  const bool notification = header->head.origin == -1;
  if ((command == 13 && !notification && header->head.value == 0) || ((command == 14 || command == 15) && notification)) {
    gContext->resetInProgress = 1;
  }
  passSystemSlot(slot, false);
  commit(hostRecord(), 1, descriptor);
  if (print) {
    // The text goes to the system log too (without its zero byte); the slot is free after that.
    fileWrite(1, 0, 0, offset + VORN_MSG_STORED_HEADER_SIZE, textLength - 1, 0, 0, 0);
    fileOperation(1, 0, 0, VORN_FILE_FLUSH, 0, 1);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Data clients (rows 1 to 5)

int TR_SendClientData(int row) {
  CS_ClientHeader* header = &gContext->mainMem->headers[row];
  const int frame = gContext->currentFrame[row];
  const CS_FrameRecord& record = header->frames[frame];
  ChunkTransferState& transfer = gContext->transfer[row][frame];
  const int queueLength = CS_QueueLength(row);
  const int32_t slotOffset = static_cast<int32_t>(CS_SlotOffset(record.frameSize, header->readSlot, queueLength));
  const uint8_t* message = record.start + CS_FRAME_CONTROL_SIZE + slotOffset;
  if (transfer.more == 0) {
    const int32_t stored = VornBytes_Load<int32_t>(message + VORN_MSG_OFF_LENGTH);
    if (stored < VORN_MSG_HEADER_SIZE || stored > CS_SlotCapacity(record.frameSize, queueLength)) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "Client %d: queued message of bad length %d; skipped", row, stored);
      if (header->queued.load() > 0) header->queued.fetch_sub(1, std::memory_order_acq_rel);
      header->readSlot = (header->readSlot + 1) % queueLength;
      return 0;
    }
    transfer.total = stored - VORN_MSG_HEADER_SIZE;
    transfer.limit = -1;
    transfer.chunkNumber = 0;
    transfer.sent = 0;
    transfer.chunkSize = 0;
  }
  const int32_t size = std::min(VORN_MSG_CHUNK_BODY_MAX, transfer.total - transfer.sent);
  const bool more = size == VORN_MSG_CHUNK_BODY_MAX && transfer.sent + VORN_MSG_CHUNK_BODY_MAX < transfer.total;
  SendDescriptor* descriptor = reserve(hostRecord(), 1, 1);
  if (descriptor == nullptr) {
    putBack(row, frame);
    return 16;
  }
  clearDescriptor(descriptor, VORN_DEST_HOST, row, frame);
  descriptor->headerOffset = slotOffset;
  descriptor->headerLength = VORN_MSG_HEADER_SIZE;
  descriptor->headerPresent = 1;
  descriptor->chunkNumber = transfer.chunkNumber;
  descriptor->lastChunk = more ? 0 : 1;
  descriptor->totalLength = VORN_MSG_HEADER_SIZE + size;
  descriptor->release = more ? 0 : 1;
  descriptor->freesSlot = more ? 0 : 1;  // the slot is free once the last chunk is out
  addPiece(descriptor, slotOffset + VORN_MSG_HEADER_SIZE + transfer.sent, size);
  transfer.chunkSize = size;
  transfer.sent += size;
  ++transfer.chunkNumber;
  transfer.more = more ? 1 : 0;
  transfer.last = more ? 0 : 1;
  if (!more) header->readSlot = (header->readSlot + 1) % queueLength;
  commit(hostRecord(), 1, descriptor);
  if (more) putBack(row, frame);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Acquisition frames (rows 6 to 35, target command 0)

// Bytes of one frame buffer of a row.
int32_t frameBufferSize(int row) {
  const CS_ClientHeader& header = gContext->mainMem->headers[row];
  const int32_t allocated = gContext->mainMem->allocatedSize[row];
  return header.frameCount > 0 ? allocated / header.frameCount : 0;
}

int TR_SendAcqData(int row) {
  CS_ClientHeader* header = &gContext->mainMem->headers[row];
  const int frame = gContext->currentFrame[row];
  CS_FrameRecord& record = header->frames[frame];
  ChunkTransferState& transfer = gContext->transfer[row][frame];
  int32_t& materialSent = gContext->acqMaterialSent[row][frame];
  uint8_t* area = record.start + CS_FRAME_CONTROL_SIZE;
  const uint8_t* frameBytes = area + kAcqFrameInArea;

  const int32_t ids = VornBytes_Load<uint16_t>(frameBytes + 8);
  const int32_t frameHeader = VORN_ACQ_FRAME_HEADER + 8 * ids;
  const int32_t valueArea = record.frameLength - frameHeader;
  if (valueArea <= 0 || VORN_ACQ_FRAME_OFFSET + record.frameLength > frameBufferSize(row) || record.valueLength < 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Acquisition group %d: frame of %d bytes (%d ids) does not fit its buffer; dropped",
               row - CS_FIRST_ACQ_KIND + 1, record.frameLength, ids);
    transfer = ChunkTransferState{};
    materialSent = 0;
    shared(reinterpret_cast<FrameControlBlock*>(record.start)->releasedCount).fetch_add(1);
    return 0;
  }
  const int32_t material = kAcqHeadExtra + frameHeader;
  if (transfer.more == 0) {
    if (transfer.dataOffset == 0 && transfer.headerSent == 0 && materialSent == 0) {
      // A new frame: the transfer header before it, and the reading starts at the oldest value.
      TargetMsgHeader head = {};
      head.headerLength = VORN_MSG_HEADER_SIZE;
      head.kind = static_cast<int16_t>(row);
      head.command = VORN_ACQ_DATA_COMMAND;
      head.stepNumber = currentStep();
      std::memcpy(area + kAcqHeadInArea, &head, sizeof head);
      VornBytes_Store<int16_t>(area + kAcqHeadInArea + 39, static_cast<int16_t>(record.index));
      VornBytes_Store<int32_t>(area + kAcqHeadInArea + 41, record.frameLength);
      area[kAcqHeadInArea + 45] = static_cast<uint8_t>(header->triggerMode);
      transfer.readPosition = record.startOffset >= 0 && record.startOffset < valueArea ? record.startOffset : 0;
      transfer.chunkCounter = 0;
    }
    const int32_t values = std::min(record.valueLength, valueArea - transfer.dataOffset);
    transfer.total = values + (material - materialSent);
    transfer.limit = values;
    transfer.sent = 0;
  }
  const int32_t size = std::min(VORN_MSG_CHUNK_BODY_MAX, transfer.total - transfer.sent);
  const int32_t headerPart = std::min(material - materialSent, size);
  const int32_t values = size - headerPart;
  const bool frameDone = transfer.dataOffset + values >= valueArea;
  const bool requestDone = transfer.sent + size >= transfer.total;

  SendDescriptor* descriptor = reserve(hostRecord(), 0, 1);
  if (descriptor == nullptr) {
    putBack(row, frame);
    return 16;
  }
  clearDescriptor(descriptor, VORN_DEST_HOST, row, frame);
  descriptor->headerOffset = kAcqHeadInArea;
  descriptor->headerPresent = 1;
  if (materialSent == 0) {
    descriptor->headerLength = VORN_MSG_HEADER_SIZE + headerPart;  // the material follows the header
  } else {
    descriptor->headerLength = VORN_MSG_HEADER_SIZE;
    addPiece(descriptor, kAcqHeadInArea + VORN_MSG_HEADER_SIZE + materialSent, headerPart);
  }
  const int32_t valuesAt = kAcqFrameInArea + frameHeader;
  const int32_t first = std::min(values, valueArea - transfer.readPosition);
  addPiece(descriptor, valuesAt + transfer.readPosition, first);
  addPiece(descriptor, valuesAt, values - first);
  descriptor->chunkNumber = transfer.chunkCounter;
  descriptor->lastChunk = frameDone ? 1 : 0;
  descriptor->totalLength = VORN_MSG_HEADER_SIZE + size;
  descriptor->release = frameDone ? 1 : 0;

  ++transfer.chunkCounter;
  transfer.sent += size;
  transfer.chunkSize = size;
  materialSent += headerPart;
  if (materialSent >= material) transfer.headerSent = 1;
  transfer.readPosition = (transfer.readPosition + values) % valueArea;
  transfer.dataOffset += values;
  if (frameDone) {
    if (header->queued.load(std::memory_order_acquire) > 0) header->queued.fetch_sub(1, std::memory_order_acq_rel);
    transfer = ChunkTransferState{};
    materialSent = 0;
  } else {
    transfer.more = requestDone ? 0 : 1;
  }
  commit(hostRecord(), 0, descriptor);
  if (!frameDone && !requestDone) putBack(row, frame);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Files

int32_t nameLength(CS_ClientHeader* header) {
  return static_cast<int32_t>(strnlen(CS_HeaderName(header), CS_HEADER_NAME_SIZE - 1));
}

// The 20-byte level-4 header and the name at the start of the frame's message area.
int32_t putMatHeader(int row, int frame) {
  CS_ClientHeader* header = &gContext->mainMem->headers[row];
  uint8_t* area = header->frames[frame].start + CS_FRAME_CONTROL_SIZE;
  const int32_t length = nameLength(header);
  const int32_t fields[5] = {0, header->producer[1], header->producer[0], 0, length + 1};
  std::memcpy(area, fields, sizeof fields);
  std::memcpy(area + VORN_MAT4_HEADER_SIZE, CS_HeaderName(header), static_cast<size_t>(length));
  area[VORN_MAT4_HEADER_SIZE + length] = '\0';
  return VORN_MAT4_HEADER_SIZE + length + 1;
}

void TR_WriteMatFile_Header(int row, int frame, int release) {
  fileWrite(TR_GetClientPriority(row), row, frame, 0, putMatHeader(row, frame), 0, 0, release);
}
void TR_SeekFile(int row, int frame) { fileOperation(TR_GetClientPriority(row), row, frame, VORN_FILE_SEEK, 0, 0); }
void TR_CloseFile(int row, int frame) { fileOperation(TR_GetClientPriority(row), row, frame, VORN_FILE_CLOSE, 0, 1); }

int TR_WriteMatFile_Frame(int row) {
  CS_ClientHeader* header = &gContext->mainMem->headers[row];
  const int frame = gContext->currentFrame[row];
  const CS_FrameRecord& record = header->frames[frame];
  ChunkTransferState& transfer = gContext->transfer[row][frame];
  const int32_t chunk = record.frameLength;
  const int32_t rows = header->producer[1];
  const int32_t chunks = chunk > 0 ? record.fileArea / chunk : 0;
  if (rows <= 0 || chunk <= 0 || chunk % (rows * 8) != 0 || chunks <= 0 ||
      VORN_ACQ_FRAME_OFFSET + record.fileArea + 4 * chunks > frameBufferSize(row)) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Acquisition group %d: file frame of %d bytes does not fit (%d rows); dropped",
               row - CS_FIRST_ACQ_KIND + 1, chunk, rows);
    shared(reinterpret_cast<FrameControlBlock*>(record.start)->releasedCount).fetch_add(1);
    return 0;
  }
  if (transfer.readPosition < 0 || transfer.readPosition + chunk > record.fileArea) transfer.readPosition = 0;
  const uint8_t* area = record.start + CS_FRAME_CONTROL_SIZE;
  const int32_t index = transfer.readPosition / chunk;
  uint32_t oldest = VornBytes_Load<uint32_t>(area + kAcqFrameInArea + record.fileArea + 4 * index);
  if (oldest >= static_cast<uint32_t>(chunk) || oldest % 8 != 0) oldest = 0;
  const int32_t at = kAcqFrameInArea + transfer.readPosition;
  if (reserve(fileRecord(), 0, 1) == nullptr) {
    putBack(row, frame);
    return 16;
  }
  fileWrite(0, row, frame, at + static_cast<int32_t>(oldest), chunk - static_cast<int32_t>(oldest), at,
            static_cast<int32_t>(oldest), 1);
  header->producer[0] += chunk / (rows * 8);
  transfer.sent += chunk;
  if (header->queued.load(std::memory_order_acquire) > 0) header->queued.fetch_sub(1, std::memory_order_acq_rel);
  transfer.readPosition += chunk;
  if (record.fileArea - transfer.readPosition < chunk) transfer.readPosition = 0;
  return 0;
}

// A local file (snapshots): open, then the frame in chunks each followed by a flush, then close;
// written under a temporary name that the close renames, so that only a whole file has the name.
int TR_LocalFile(int row) {
  const int frame = gContext->currentFrame[row];
  const int priority = TR_GetClientPriority(row);
  const CS_FrameRecord& record = gContext->mainMem->headers[row].frames[frame];
  ChunkTransferState& transfer = gContext->transfer[row][frame];
  const int32_t length = std::min(record.frameLength > 0 ? record.frameLength : record.frameSize, record.frameSize);
  if (!roomFor(priority, 0, 2)) {
    putBack(row, frame);
    return 16;
  }
  switch (transfer.phase) {
    case kPhaseOpen:
      fileOperation(priority, row, frame, VORN_FILE_OPEN, VORN_OPEN_REPLACE, 0);
      transfer.sent = 0;
      transfer.more = 1;
      transfer.phase = kPhaseWrite;
      break;
    case kPhaseWrite: {
      const int32_t size = std::min(kFileChunk, length - transfer.sent);
      fileWrite(priority, row, frame, transfer.sent, size, 0, 0, 0);
      fileOperation(priority, row, frame, VORN_FILE_FLUSH, 0, 0);
      transfer.sent += size;
      if (transfer.sent >= length) transfer.phase = kPhaseClose;
      break;
    }
    default:
      fileOperation(priority, row, frame, VORN_FILE_CLOSE, 0, 1);
      transfer = ChunkTransferState{};
      if (gContext->mainMem->headers[row].queued.load() > 0) gContext->mainMem->headers[row].queued.fetch_sub(1);
      return 0;  // the file is complete: nothing more to come for this entry
  }
  putBack(row, frame);
  return 0;
}

int TR_ProcessRequest(int row) {
  CS_ClientHeader* header = &gContext->mainMem->headers[row];
  const int frame = gContext->currentFrame[row];
  const int command = header->frames[frame].targetCommand;
  const int priority = TR_GetClientPriority(row);
  switch (command) {
    case 0:
      return row < CS_FIRST_ACQ_KIND ? TR_SendClientData(row) : TR_SendAcqData(row);
    case 1:
      if (!roomFor(priority, 0, 2)) break;
      header->producer[0] = 0;
      gContext->transfer[row][frame].readPosition = 0;
      fileOperation(priority, row, frame, VORN_FILE_OPEN, VORN_OPEN_WRITE, 0);
      TR_WriteMatFile_Header(row, frame, 1);
      return 0;
    case 2:
      return TR_WriteMatFile_Frame(row);
    case 3:
      if (!roomFor(priority, 0, 3)) break;
      if (header->queued.load(std::memory_order_acquire) > 0) {
        VORN_WARNING(VORN_LEVEL_ALWAYS, "Please report proccess warning 1 (%d)", row);
      }
      TR_SeekFile(row, frame);
      TR_WriteMatFile_Header(row, frame, 0);
      TR_CloseFile(row, frame);
      return 0;
    case 4:
      return TR_LocalFile(row);
    default:
      VORN_ERROR(VORN_LEVEL_ALWAYS, "Internal error: invalid target command %d.", command);
      return 0;
  }
  putBack(row, frame);
  return 16;
}

// ---------------------------------------------------------------------------------------------
// Handling

// Both low rings without an entry.
bool lowRingsIdle() {
  CS_RequestRing* low = gContext->mainMem->lowRing;
  return CS_RingIdle(low + 1) && CS_RingIdle(low);
}

// 1 and the entry, or 0 when none is left (a negative row of the low ring ends the call).
int nextEntry(int32_t* row, int32_t* argument) {
  CS_RequestRing* low = gContext->mainMem->lowRing;
  if (lowRingsIdle()) return 0;
  if (CS_RingPop(low + 1, row, argument) == 1 && *row >= 0) return 1;
  if (CS_RingPop(low, row, argument) == 1 && *row >= 0) return 1;
  return 0;
}

// A frame whose message, file sequence or acquisition frame is partly carried out.
bool inProgress(int row, int frame) {
  const ChunkTransferState& transfer = gContext->transfer[row][frame];
  return transfer.more != 0 || transfer.dataOffset > 0 || gContext->acqMaterialSent[row][frame] > 0;
}

int handleEntry(int32_t row, int32_t argument) {
  if (row >= CS_NB_KINDS) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Target request: entry for client %d out of range; skipped", row);
    return 0;
  }
  if (row == 0) return TR_SendSysData(0);
  CS_ClientHeader* header = &gContext->mainMem->headers[row];
  if (header->frameCount <= 0 || header->frames[0].start == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Target request: client %d has no buffer; entry skipped", row);
    return 0;
  }
  if (argument < 0 || argument >= header->frameCount) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Target request: frame %d of client %d out of range; skipped", argument, row);
    return 0;
  }
  const int current = gContext->currentFrame[row];
  if (inProgress(row, current) && argument != current) {
    // The other frame waits until this one is out, so a frame's chunks stay together on the
    // wire and each entry drives its own frame.
    putBack(row, argument);
    return 0;
  }
  gContext->currentFrame[row] = argument;
  return TR_ProcessRequest(row);
}

void countDownReset() {
  if (gContext->resetInProgress == 0) return;
  if (gContext->feedbackCountdown <= 0) {
    VornSendSysAsyncFeedback(VORN_SYSMSG_RESET_PROGRESS);
    gContext->feedbackCountdown = kResetCountdown;
  } else {
    --gContext->feedbackCountdown;
  }
}

// Entries owed because a ring was full go in again; a send side polled from the main loop runs
// the connection steps asked of it.
void serviceOwed() {
  CS_RetryOwedRequests(gContext->mainMem->lowRing);
  // A producer that saw the host link not ready yet may count its message as backlog after the
  // start-up has sent the backlog (or gave up on it): such messages become ring entries here.
  SysCtrlShm* sys = gContext->sys;
  if (shared(sys->hostLinkReady).load(std::memory_order_acquire) != 0) {
    while (sys->backlogHandled < shared(sys->backlog).load(std::memory_order_acquire)) {
      ++sys->backlogHandled;
      putBack(0, 0);
    }
  }
  uint16_t* owed = VornSystemCtrl_OwedWord(gContext->sys);
  if (owed == nullptr) return;
  auto word = shared(*owed);
  while (word.load(std::memory_order_acquire) > 0 && CS_RingPush(gContext->mainMem->lowRing + 1, 0, 0) == 0) {
    word.fetch_sub(static_cast<uint16_t>(1), std::memory_order_acq_rel);
  }
}

void serviceConnection() {
  HostSendInterface* send = VornHostSend_Interface();
  if (send == nullptr || send->link == nullptr || send->hostThreadLocation != 0) return;
  // Read before it is taken: the main loop polls at every step, and the exchange alone would
  // be a locked write of the word at every step while nothing is pending.
  std::atomic<uint8_t>& pending = send->link->sendConnectPending;
  if ((pending.load(std::memory_order_relaxed) != 0 && pending.exchange(0, std::memory_order_acq_rel) != 0) ||
      (send->tcp.reaccept != 0 && send->tcp.connected == 0)) {
    VornToHost_Request(0, 0, -1, nullptr, nullptr);
  }
}

// The entries' loop, out of line: the idle pass of every step returns before it.
[[gnu::noinline]] int handleEntriesLoop(int limit) {
  for (int i = 0; i < limit; ++i) {
    countDownReset();
    int32_t row = 0, argument = 0;
    if (nextEntry(&row, &argument) == 0) return 3;
    const int result = handleEntry(row, argument);
    if (result != 0) return result;
  }
  return 11;
}

int handleEntries(int limit) {
  serviceConnection();
  serviceOwed();
  // What the loop's first turn does when there is no reset to count down and no entry.
  if (gContext->resetInProgress == 0 && lowRingsIdle()) return 3;
  return handleEntriesLoop(limit);
}

bool queueBusy(SendQueueRecord* record, int priority) {
  if (record == nullptr || record->direct != 0 || record->queues[priority] == nullptr) return false;
  SendQueue* queue = record->queues[priority];
  return queue->writtenCount.load(std::memory_order_acquire) != queue->takenCount.load(std::memory_order_acquire);
}

uint64_t limitNs() { return (gContext->extendedTimeout != 0 ? 300000ull : 30000ull) * 1000000ull; }

// Waiting for the send thread to carry out what was queued is real time, whatever clock is
// installed (a test's clock that only moves on request would end these waits at once).
uint64_t threadNowNs() { return VornClock_SystemNowNs(); }
void threadSleepMs(uint64_t ms) { VornClock_SystemSleepNs(ms * 1000000ull); }

SendQueue* newQueue(int capacity) {
  auto* queue = new (std::nothrow) SendQueue{};
  if (queue == nullptr) return nullptr;
  queue->capacity = capacity;
  queue->descriptors = new (std::nothrow) SendDescriptor[static_cast<size_t>(capacity)];
  if (queue->descriptors == nullptr) {
    delete queue;
    return nullptr;
  }
  for (int i = 0; i < capacity; ++i) queue->descriptors[i].pending.store(0, std::memory_order_relaxed);
  return queue;
}

void freeQueues(SendQueueRecord* record) {
  if (record == nullptr) return;
  for (auto*& queue : record->queues) {
    if (queue == nullptr) continue;
    delete[] queue->descriptors;
    delete queue;
    queue = nullptr;
  }
}

int prepareRecord(int index, int priority) {
  SendQueueRecord* record = gContext->records[index];
  record->direct = index == 0 ? 1 : 0;
  VnSemInit(&record->doorbell, nullptr, 0);
  const int capacity = index == 0 ? 1 : VORN_SEND_QUEUE_CAPACITY;
  for (auto*& queue : record->queues) {
    queue = newQueue(capacity);
    if (queue == nullptr) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "Error allocating %d bytes of memory",
                 static_cast<int>(sizeof(SendDescriptor)) * capacity);
      return 12;
    }
  }
  if (index == 1 && SendThread_Start(priority) == -1) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Error starting Send Thread");
    return 10;
  }
  gContext->ready[index] = 1;
  return 0;
}

void registerRowZero() {
  auto* block = reinterpret_cast<uint8_t*>(&gContext->sys->frameControl);
  for (int i = 0; i < 2; ++i) {
    SendQueueRecord* record = gContext->records[i];
    if (record == nullptr || gContext->used[i] == 0) continue;
    record->rows[0] = {1, {block, block}, nullptr};
  }
}

// Waits until the file and host queues of the high priority have been carried out; at start-up
// a stop of the process ends the wait, at shutdown (the process is stopping) it does not.
bool waitSendsDone(uint64_t limit, bool endOnStop = false) {
  const uint64_t start = threadNowNs();
  while (queueBusy(hostRecord(), 1) || queueBusy(fileRecord(), 1)) {
    if (threadNowNs() - start >= limit || (endOnStop && VornOs_StopRequested() != 0)) return false;
    threadSleepMs(100);
  }
  return true;
}

void closeOpenFiles() {
  const uint64_t start = threadNowNs();
  for (int row = 1; row < CS_NB_KINDS; ++row) {
    CS_ClientHeader* header = &gContext->mainMem->headers[row];
    for (int frame = 0; frame < header->frameCount && frame < CS_MAX_FRAMES; ++frame) {
      uint8_t* start_ = header->frames[frame].start;
      if (start_ == nullptr || reinterpret_cast<FrameControlBlock*>(start_)->fileHandle <= 0) continue;
      const int priority = TR_GetClientPriority(row);
      const int needed = row >= CS_FIRST_ACQ_KIND ? 3 : 1;
      while (!roomFor(priority, 0, needed) && threadNowNs() - start < 1000000000ull) threadSleepMs(100);
      const int saved = gContext->currentFrame[row];
      gContext->currentFrame[row] = frame;
      if (row >= CS_FIRST_ACQ_KIND) {
        TR_SeekFile(row, frame);
        TR_WriteMatFile_Header(row, frame, 0);
      }
      TR_CloseFile(row, frame);
      gContext->currentFrame[row] = saved;
    }
  }
}

void purgeThread() {
  SendQueueRecord* record = gContext->records[1];
  const uint64_t start = threadNowNs();
  for (int priority = 1; priority >= 0; --priority) {
    VORN_INFO(VORN_LEVEL_DEBUG_RUN, "Purging target requests priority %d ...", priority);
    while (queueBusy(record, priority) && threadNowNs() - start < limitNs()) {
      handleEntries(kEntriesPerCall);
      threadSleepMs(10);
    }
    VORN_INFO(VORN_LEVEL_DEBUG_RUN, "Done purging target requests priority %d.", priority);
  }
}

void announceDone() {
  VORN_INFO(VORN_LEVEL_ALWAYS, "Reset done");
  VornSendSysAsyncFeedback(VORN_SYSMSG_RESET_DONE);
  gContext->resetInProgress = 0;
  const uint64_t start = threadNowNs();
  for (;;) {
    const int result = handleEntries(kEntriesPerCall);
    if (result != 0 && result != 11 && result != 16) break;
    if (threadNowNs() - start >= limitNs()) break;
    threadSleepMs(100);
  }
}

}  // namespace

int VornTargetRequest_SetClientBuf(int interfaceIndex, int kind) {
  if (kind < 0 || kind >= CS_NB_KINDS || interfaceIndex < 0 || interfaceIndex > 1) return 22;
  if (gContext == nullptr || gContext->used[interfaceIndex] == 0 || gContext->records[interfaceIndex] == nullptr) return 2;
  SendRowBuffers& row = gContext->records[interfaceIndex]->rows[kind];
  if (kind == 0) {
    auto* block = reinterpret_cast<uint8_t*>(&gContext->sys->frameControl);
    row = {1, {block, block}, nullptr};
  } else {
    row = {1, {gContext->mainMem->framePointers[kind][0], gContext->mainMem->framePointers[kind][1]},
           &gContext->mainMem->headers[kind].queued};
  }
  return 0;
}

int VornGetTargetRequestPort() { return VornToHost_GetTcpPort() > 0 ? VornToHost_GetTcpPort() : 0; }

int VornSendSysFiles(SendQueueRecord* list) {
  if (gContext == nullptr || list == nullptr) return -1;
  // The list belongs to the file interface: read it only once its queues are carried out.
  if (queueBusy(list, 0) || queueBusy(list, 1) || gContext->filesAnnounced >= list->openedCount) return -1;
  const OpenedFile& file = list->openedFiles[gContext->filesAnnounced++];
  VornSendFileName(file.path, static_cast<char>(file.mode), file.kind);
  return 0;
}

int VornTargetRequest_Init(TargetRequestSettings* settings) {
  VORN_TRACE_FUNCTION();
  if (gContext != nullptr) VornTargetRequest_Close();
  gContext = new (std::nothrow) TargetRequestContext{};
  if (gContext == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornTargetRequest_Init: error allocating %d bytes of memory",
               static_cast<int>(sizeof(TargetRequestContext)));
    return 12;
  }
  auto fail = [](int code) {
    VornTargetRequest_Close();
    return code;
  };
  gContext->feedbackCountdown = kResetCountdown;
  gContext->sys = settings->sysCtrl;
  gContext->rt = settings->rtShm;
  gContext->sendPort = settings->sendPort;
  gContext->extendedTimeout = settings->extendedTimeout;
  gContext->autoRun = settings->autoRun;
  gContext->protocolType = settings->protocolType;
  gContext->hostLocation = settings->hostThreadLocation;
  gContext->fileLocation = settings->fileThreadLocation;
  if (settings->hostThreadLocation > 1 || settings->fileThreadLocation > 1 || settings->hostThreadLocation < 0 ||
      settings->fileThreadLocation < 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornTargetRequest_Init: invalid thread location");
    return fail(22);
  }
  if (settings->sysCtrl == nullptr || (gContext->sysSlots = VornSystemCtrl_SlotCount(settings->sysCtrl)) <= 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornTargetRequest_Init: no usable system-control memory");
    return fail(22);
  }
  gContext->used[0] = settings->hostThreadLocation == 0 || settings->fileThreadLocation == 0;
  gContext->used[1] = settings->hostThreadLocation == 1 || settings->fileThreadLocation == 1;
  for (int i = 0; i < 2; ++i) {
    if (i == 0 && gContext->used[0] == 0) continue;
    gContext->records[i] = new (std::nothrow) SendQueueRecord{};
    if (gContext->records[i] == nullptr) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "VornTargetRequest_Init: error allocating %d bytes pf memory",
                 static_cast<int>(sizeof(SendQueueRecord)));
      return fail(12);
    }
  }
  HostSendSettings send = {settings->hostThreadLocation, settings->fileThreadLocation, settings->protocolType,
                           settings->sendPort, settings->extendedTimeout, gContext->records};
  if (VornHostSend_Init(&send) == 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornTargetRequest_Init: error initializing send interface");
    return fail(32);
  }
  gContext->mainMem = new (std::nothrow) CS_MainMem{};
  if (gContext->mainMem == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornTargetRequest_Init: cannot allocate %d bytes for main memory",
               static_cast<int>(sizeof(CS_MainMem)));
    return fail(12);
  }
  gContext->mainMem->lowRing = &gContext->sys->lowRing;
  for (int row = 0; row < CS_NB_KINDS; ++row) {
    gContext->priority[row] = TR_GetClientPriority(row);
    gContext->ring[row] = gContext->mainMem->lowRing + gContext->priority[row];
    gContext->mainMem->headers[row].kind = row;
  }
  if (CS_SetMainMemory(0, 0, gContext->mainMem) != 0 || CS_GetMainMemory(0, 0) != gContext->mainMem) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornTargetRequest_Init: Main memory has already been initialized");
    delete gContext->mainMem;
    gContext->mainMem = nullptr;
    return fail(12);
  }
  registerRowZero();
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Requests to host will be sent from %s", settings->hostThreadLocation == 1 ? "thread" : "main");
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Requests to file will be sent from %s", settings->fileThreadLocation == 1 ? "thread" : "main");
  for (int location : {settings->hostThreadLocation, settings->fileThreadLocation}) {
    if (gContext->ready[location] != 0) continue;
    const int error = prepareRecord(location, settings->threadPriority);
    if (error != 0) return fail(error);
  }
  // Print texts of the system messages also go to the system log file.
  fileOperation(1, 0, 0, VORN_FILE_OPEN, VORN_OPEN_APPEND, 0);
  return 0;
}

int VornTargetRequest_FinishInit() {
  if (gContext == nullptr) return 0;
  SysCtrlShm* sys = gContext->sys;
  if (gContext->autoRun != 0) {
    shared(sys->hostLinkReady).store(1, std::memory_order_release);
    // No host to wait for: the messages kept so far are sent as soon as one connects.
    while (sys->backlogHandled < shared(sys->backlog).load()) {
      ++sys->backlogHandled;
      putBack(0, 0);
    }
    return 1;
  }
  const int connected = VornToHost_Connect();
  shared(sys->hostLinkReady).store(1, std::memory_order_release);
  if (connected == 0) return 0;
  const uint64_t start = threadNowNs();
  while (sys->backlogHandled < shared(sys->backlog).load(std::memory_order_acquire) &&
         threadNowNs() - start < limitNs()) {
    ++sys->backlogHandled;
    if (TR_SendSysData(1) == 16) threadSleepMs(10);
  }
  if (gContext->used[1] != 0 && !waitSendsDone(limitNs(), true)) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornTargetRequest_FinishInit: timed out waiting for send to finish");
    return 0;
  }
  return 1;
}

int VornTargetRequest_Handle(int limit, void*) {
  if (gContext == nullptr || gContext->mainMem == nullptr) return 14;
  if (limit != -1 && limit <= 0) return 0;
  return handleEntries(limit == -1 || limit > kEntriesPerCall ? kEntriesPerCall : limit);
}

void VornTargetRequest_Close() {
  if (gContext == nullptr) return;
  if (gContext->mainMem != nullptr && gContext->ready[gContext->hostLocation] != 0 &&
      gContext->ready[gContext->fileLocation] != 0) {
    // 1. Drain, announcing the opened files again while nothing else is pending.
    const uint64_t start = threadNowNs();
    for (;;) {
      const int result = handleEntries(kEntriesPerCall);
      if (result == 16) {
        threadSleepMs(10);
      } else if (result != 0 && result != 11) {
        // The list is read once the file interface has carried out what it holds; a busy send
        // thread only postpones the next announcement.
        if (queueBusy(fileRecord(), 0) || queueBusy(fileRecord(), 1)) {
          threadSleepMs(10);
        } else if (VornSendSysFiles(fileRecord()) != 0) {
          break;
        }
      }
      if (threadNowNs() - start >= limitNs()) break;
    }
    // 2. Files still open are completed and closed (once the file interface is idle).
    waitSendsDone(1000000000ull);
    for (int i = 0; i < 10 && queueBusy(fileRecord(), 0); ++i) threadSleepMs(100);
    closeOpenFiles();
    // 3. Purge, tell the host the reset is done, stop the thread.
    if (gContext->used[1] != 0) {
      purgeThread();
      announceDone();
      const uint64_t start = threadNowNs();
      bool done = waitSendsDone(limitNs());
      while (done && queueBusy(gContext->records[1], 0)) {
        if (threadNowNs() - start >= limitNs()) done = false;
        threadSleepMs(100);
      }
      if (!done) writeStdout("Timed out waiting for send to finish.\n");
      SendThread_Stop(static_cast<int>(limitNs() / 1000000000ull));
    } else {
      announceDone();
    }
  } else if (gContext->ready[1] != 0) {
    SendThread_Stop(10);
  }
  // 4. Connection, send interface, records, buffers.
  VornToHost_Close();
  VornToFile_Close();
  VornHostSend_Close();
  if (gContext->sys != nullptr && gContext->sys->frameControl.fileHandle > 0) {
    VornSys_Close(gContext->sys->frameControl.fileHandle);
    gContext->sys->frameControl.fileHandle = 0;
  }
  for (auto*& record : gContext->records) {
    freeQueues(record);
    delete record;
    record = nullptr;
  }
  if (gContext->mainMem != nullptr) CS_ResetMainMemory();
  delete gContext;
  gContext = nullptr;
}

int VornWaitForRequestDone(int32_t* released, int32_t* done, int timeoutMs) {
  if (released == nullptr || done == nullptr) return -1;
  std::atomic_ref<int32_t> releasedCount(*released);
  std::atomic_ref<int32_t> doneCount(*done);
  for (int waited = 0; releasedCount.load() == doneCount.load(); ++waited) {
    if (waited >= timeoutMs || VornOs_StopRequested() != 0) {
      RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "VornWaitForRequestDone: request not done after %d ms", waited);
      return -1;
    }
    VornTargetRequest_Handle(-1, nullptr);
    VornClock_SleepMs(1);
  }
  doneCount.fetch_add(1);
  return 0;
}
