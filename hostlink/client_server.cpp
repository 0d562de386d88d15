#include "hostlink/client_server.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "hostlink/target_request.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "platform/base/vorn_clock.h"

int32_t CS_CLIENT_MAX_QUEUE[CS_NB_DATA_KINDS] = {2005, 5, 2, 5, 5, 1};

int16_t CS_ModelIdTable[CS_MAX_MODELS];
uint16_t CS_NbClientsTable[CS_MAX_MODELS];
uint16_t CS_NbModels = 0;

namespace {

bool gModelTablesReady = false;
CS_MainMem* gMainMem[CS_MAX_MODELS] = {};  // one client slot per model in this system

// Ring entries owed because a ring was full, per kind and frame, and their sum, which the
// consumer reads first on every pass: with nothing owed (the rule) the retry is one load. Each
// producer raises its entry before the sum, so a sum seen non-zero shows the entry behind it.
std::atomic<int32_t> gOwed[CS_NB_KINDS][CS_MAX_FRAMES];
alignas(64) std::atomic<int32_t> gOwedTotal{0};

template <typename T>
std::atomic_ref<T> shared(T& word) {
  return std::atomic_ref<T>(word);
}

void printBounded(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printBounded(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  VornPrintText(text);
}

void reportFullRing() { VornPrintText("*** Please report request buffer FULL\n"); }

int32_t currentStep() { return static_cast<int32_t>(VornActualStep_Count()); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Rings. The write count is the claim: a producer reserves position (count mod 10000) with a
// compare-and-swap, writes the argument and then publishes the row. The consumer takes a
// position only once its row is published and marks it unpublished again when done.

void CS_RingInit(CS_RequestRing* ring) {
  for (auto& entry : ring->entries) {
    entry.argument = 0;
    shared(entry.row).store(CS_RING_UNPUBLISHED, std::memory_order_relaxed);
  }
  shared(ring->writeIndex).store(0);
  shared(ring->readIndex).store(0);
  shared(ring->writeCount).store(0);
  shared(ring->readCount).store(0, std::memory_order_release);
}

int CS_RingPush(CS_RequestRing* ring, int32_t row, int32_t argument) {
  auto writeCount = shared(ring->writeCount);
  auto readCount = shared(ring->readCount);
  uint32_t claimed = static_cast<uint32_t>(writeCount.load(std::memory_order_acquire));
  for (;;) {
    const uint32_t taken = static_cast<uint32_t>(readCount.load(std::memory_order_acquire));
    if (claimed - taken >= static_cast<uint32_t>(CS_RING_SIZE)) return -7;
    int32_t expected = static_cast<int32_t>(claimed);
    if (writeCount.compare_exchange_weak(expected, static_cast<int32_t>(claimed + 1), std::memory_order_acq_rel)) break;
    claimed = static_cast<uint32_t>(expected);
  }
  CS_RingEntry& entry = ring->entries[claimed % CS_RING_SIZE];
  shared(entry.argument).store(argument, std::memory_order_relaxed);
  shared(entry.row).store(row == CS_RING_UNPUBLISHED ? -1 : row, std::memory_order_release);
  // The write index follows the count (layout fidelity); re-checked so concurrent pushes settle.
  for (;;) {
    const uint32_t count = static_cast<uint32_t>(writeCount.load(std::memory_order_acquire));
    shared(ring->writeIndex).store(static_cast<int32_t>(count % CS_RING_SIZE), std::memory_order_relaxed);
    if (static_cast<uint32_t>(writeCount.load(std::memory_order_acquire)) == count) break;
  }
  return 0;
}

int CS_RingPop(CS_RequestRing* ring, int32_t* row, int32_t* argument) {
  const uint32_t taken = static_cast<uint32_t>(shared(ring->readCount).load(std::memory_order_relaxed));
  const uint32_t claimed = static_cast<uint32_t>(shared(ring->writeCount).load(std::memory_order_acquire));
  const uint32_t pending = claimed - taken;
  if (pending == 0) return 0;
  if (pending > static_cast<uint32_t>(CS_RING_SIZE)) {
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true)) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "Request ring counts out of range (write %u, read %u)", claimed, taken);
    }
    return -1;
  }
  CS_RingEntry& entry = ring->entries[taken % CS_RING_SIZE];
  const int32_t published = shared(entry.row).load(std::memory_order_acquire);
  if (published == CS_RING_UNPUBLISHED) return 0;
  *row = published;
  *argument = shared(entry.argument).load(std::memory_order_relaxed);
  shared(entry.row).store(CS_RING_UNPUBLISHED, std::memory_order_relaxed);
  shared(ring->readIndex).store(static_cast<int32_t>((taken + 1) % CS_RING_SIZE), std::memory_order_relaxed);
  shared(ring->readCount).store(static_cast<int32_t>(taken + 1), std::memory_order_release);
  return 1;
}

int CS_RingPending(const CS_RequestRing* ring) {
  auto* mutableRing = const_cast<CS_RequestRing*>(ring);
  const uint32_t taken = static_cast<uint32_t>(shared(mutableRing->readCount).load(std::memory_order_acquire));
  const uint32_t claimed = static_cast<uint32_t>(shared(mutableRing->writeCount).load(std::memory_order_acquire));
  const uint32_t pending = claimed - taken;
  return pending > static_cast<uint32_t>(CS_RING_SIZE) ? 0 : static_cast<int>(pending);
}

int CS_PushRequest(CS_RequestRing* lowRing, int kind, int frame) {
  if (lowRing == nullptr || kind < 0 || kind >= CS_NB_KINDS || frame < 0 || frame >= CS_MAX_FRAMES) return -1;
  if (CS_RingPush(lowRing + TR_GetClientPriority(kind), kind, frame) == 0) return 0;
  reportFullRing();
  gOwed[kind][frame].fetch_add(1, std::memory_order_acq_rel);
  gOwedTotal.fetch_add(1, std::memory_order_acq_rel);
  return -7;
}

namespace {

[[gnu::noinline]] int retryOwed(CS_RequestRing* lowRing) {
  int stillOwed = 0;
  for (int kind = 0; kind < CS_NB_KINDS; ++kind) {
    for (int frame = 0; frame < CS_MAX_FRAMES; ++frame) {
      std::atomic<int32_t>& owed = gOwed[kind][frame];
      while (owed.load(std::memory_order_acquire) > 0) {
        if (CS_RingPush(lowRing + TR_GetClientPriority(kind), kind, frame) != 0) break;
        owed.fetch_sub(1, std::memory_order_acq_rel);
        gOwedTotal.fetch_sub(1, std::memory_order_acq_rel);
      }
      stillOwed += owed.load(std::memory_order_acquire);
    }
  }
  return stillOwed;
}

}  // namespace

// The walk is out of line, so the pass with nothing owed costs the one load.
int CS_RetryOwedRequests(CS_RequestRing* lowRing) {
  if (lowRing == nullptr) return CS_OwedRequests();
  if (gOwedTotal.load(std::memory_order_acquire) == 0) return 0;
  return retryOwed(lowRing);
}

int CS_OwedRequests() {
  int owed = 0;
  for (auto& kind : gOwed)
    for (auto& frame : kind) owed += frame.load(std::memory_order_acquire);
  return owed;
}

int CS_QueueLength(int kind) {
  if (kind >= 0 && kind < CS_NB_DATA_KINDS) return CS_CLIENT_MAX_QUEUE[kind] > 0 ? CS_CLIENT_MAX_QUEUE[kind] : 1;
  return 1;
}

int TR_GetClientPriority(int kind) { return kind >= 0 && kind < CS_FIRST_ACQ_KIND ? 1 : 0; }

// ---------------------------------------------------------------------------------------------
// Model tables

int CS_SetMainMemory(uint16_t model, uint16_t slot, CS_MainMem* memory) {
  if (!gModelTablesReady) {
    for (int i = 0; i < CS_MAX_MODELS; ++i) {
      CS_ModelIdTable[i] = -1;
      CS_NbClientsTable[i] = 1;
    }
    CS_NbModels = 0;
    gModelTablesReady = true;
  }
  if (model >= CS_MAX_MODELS || slot != 0) return -1;  // one client slot per model in this system
  if (CS_ModelIdTable[model] < 0) {
    if (CS_NbModels >= CS_MAX_MODELS) return 12;
    CS_ModelIdTable[model] = static_cast<int16_t>(CS_NbModels++);
    CS_NbClientsTable[model] = 1;
  }
  CS_MainMem*& entry = gMainMem[CS_ModelIdTable[model]];
  if (entry != nullptr && entry != memory) {
    printBounded("CS_SetMainMemory: overlaying pointer (was 0x%lx, new is 0x%lx), freeing old\n",
                 reinterpret_cast<unsigned long>(entry), reinterpret_cast<unsigned long>(memory));
    delete entry;
  }
  entry = memory;
  return 0;
}

CS_MainMem* CS_GetMainMemory(uint16_t model, uint16_t slot) {
  if (!gModelTablesReady || model >= CS_MAX_MODELS) return nullptr;
  if (CS_ModelIdTable[model] < 0 || slot >= CS_NbClientsTable[model]) return nullptr;
  return gMainMem[CS_ModelIdTable[model]];
}

void CS_ResetMainMemory() {
  for (auto*& memory : gMainMem) {
    if (memory == nullptr) continue;
    for (int kind = 0; kind < CS_NB_KINDS; ++kind) CS_FreeBuffer(memory, kind);
    delete memory;
    memory = nullptr;
  }
  gModelTablesReady = false;
  CS_NbModels = 0;
  for (auto& kind : gOwed)
    for (auto& frame : kind) frame.store(0);
  gOwedTotal.store(0);
}

// ---------------------------------------------------------------------------------------------
// Clients

namespace {

// Steps 4 to 8 of sizing: a new zeroed buffer cut into frames.
int allocateBuffer(CS_Client* client, CS_MainMem* memory) {
  const int kind = client->kind;
  CS_ClientHeader* header = &memory->headers[kind];
  header->dataSize = client->dataSize;
  CS_FreeBuffer(memory, kind);
  const size_t size = static_cast<size_t>(client->dataSize) + CS_BUFFER_EXTRA;
  // Frames start on 8-byte boundaries (their control block holds counters that other threads
  // change atomically); the padding keeps the last frame inside the buffer.
  auto* buffer = static_cast<uint8_t*>(std::calloc(1, size + CS_FRAME_ALIGN));
  if (buffer == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Unable to allocate %d bytes of memory for client #%d", client->dataSize, kind);
    memory->allocatedSize[kind] = 0;
    header->dataSize = 0;
    header->frameCount = 0;
    return -8;
  }
  memory->allocatedSize[kind] = static_cast<int32_t>(size);
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "DATA MEM allocated: %d bytes for client %d", static_cast<int>(size), kind);
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "(One extra signal for Write to File)");

  const int frames = client->frameCount;
  header->frameCount = frames;
  for (int f = 0; f < frames; ++f) {
    CS_FrameRecord& record = header->frames[f];
    record.index = f;
    record.frameSize = client->dataSize / frames;
    record.offset = f * (record.frameSize + CS_BUFFER_EXTRA / frames);
    record.startOffset = 0;
    record.start = buffer + CS_FrameStart(size, f, frames);
    client->frames[f] = record.start;
    memory->framePointers[kind][f] = record.start;
  }
  for (int f = frames; f < CS_MAX_FRAMES; ++f) {
    header->frames[f] = CS_FrameRecord{};
    client->frames[f] = nullptr;
    memory->framePointers[kind][f] = nullptr;
  }
  VornTargetRequest_SetClientBuf(0, kind);
  VornTargetRequest_SetClientBuf(1, kind);
  return 0;
}

}  // namespace

void CS_FreeBuffer(CS_MainMem* memory, int kind) {
  if (memory == nullptr || kind < 0 || kind >= CS_NB_KINDS) return;
  if (memory->allocatedSize[kind] > 0) std::free(memory->framePointers[kind][0]);
  memory->allocatedSize[kind] = 0;
  memory->framePointers[kind][0] = nullptr;
  memory->framePointers[kind][1] = nullptr;
}

int CS_SetBufferSize(CS_Client* client, CS_MainMem* memory) {
  if (client == nullptr || client->kind < 0 || client->kind >= CS_NB_KINDS) return -1;
  if (client->frameCount < 1 || client->frameCount > CS_MAX_FRAMES || client->dataSize < 0) return -1;
  if (memory == nullptr) memory = client->mainMem;
  if (memory == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Internal error: Main memory must be set before call of CS_SetBufferSize.");
    return -8;
  }
  CS_ClientHeader* header = &memory->headers[client->kind];
  if (client->dataSize == header->dataSize) {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "Same memory size (%d) requested!", client->dataSize);
    return 0;
  }
  if (header->active == 0) {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "SetBufferSize: Nothing to do! (NONE ACTIVE CONNECTION)");
    return 0;
  }
  return allocateBuffer(client, memory);
}

int CS_Register(uint16_t model, int slot, CS_Client* client, int allocate) {
  if (client == nullptr || client->kind < 0 || client->kind >= CS_NB_KINDS || model >= CS_MAX_MODELS) return -1;
  if (client->frameCount < 1 || client->frameCount > CS_MAX_FRAMES) return -1;
  if (slot < 0) return -1;
  CS_MainMem* memory = CS_GetMainMemory(model, static_cast<uint16_t>(slot));
  if (memory == nullptr) return -1;
  client->mainMem = memory;
  client->mainMemCopy = memory;
  CS_ClientHeader* header = &memory->headers[client->kind];
  client->header = header;
  header->kind = client->kind;
  header->frameCount = client->frameCount;
  client->state = 1;
  header->active = 1;
  client->ring = memory->lowRing != nullptr ? memory->lowRing + TR_GetClientPriority(client->kind) : nullptr;
  if (allocate != 0 && CS_SetBufferSize(client, memory) != 0) return -12;
  return 0;
}

namespace {

// Queueing: the message is `head` (its i16 at 2 the kind, its i32 at 35 the stored length)
// followed by `bodyLength` bytes of `body`, both copied once into the next slot.
int queueMessage(uint8_t* head, uint32_t headLength, const void* body, uint32_t bodyLength, CS_Client* client) {
  int16_t kind = 0;
  if (head != nullptr) std::memcpy(&kind, head + 2, sizeof kind);
  if (client == nullptr || client->header == nullptr || client->mainMem == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Client %d: not connected to shared memory.", kind);
    return -8;
  }
  if (head == nullptr || (bodyLength > 0 && body == nullptr)) return -1;
  CS_ClientHeader* header = client->header;
  const int queueLength = CS_QueueLength(client->kind);
  const int32_t queued = header->queued.load(std::memory_order_acquire);
  if (queued >= queueLength) {
    VORN_INFO(VORN_LEVEL_ALWAYS, "Client %d: buffer full. %d request waiting (max request queue=%d)", client->kind,
              queued, queueLength);
    return -7;
  }
  const int frame = header->currentFrame;
  if (frame < 0 || frame >= header->frameCount || header->frames[frame].start == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Client %d: invalid current frame %d.", client->kind, frame);
    return -1;
  }
  const CS_FrameRecord& record = header->frames[frame];
  const int slotSize = CS_SlotCapacity(record.frameSize, queueLength);
  int32_t length;
  std::memcpy(&length, head + 35, sizeof length);
  if (length < 39 || length > slotSize || static_cast<uint64_t>(length) != uint64_t{headLength} + bodyLength) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Client %d: message of %d bytes does not fit its slot of %d bytes.", client->kind,
               length, slotSize);
    return -1;
  }
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Send data request for client %d (Queue=%d)", client->kind, queued + 1);

  const uint16_t headerLength = 39;
  std::memcpy(head, &headerLength, sizeof headerLength);
  const int32_t step = currentStep();
  std::memcpy(head + 31, &step, sizeof step);

  uint8_t* destination = record.start + CS_FRAME_CONTROL_SIZE + CS_SlotOffset(record.frameSize, header->writeSlot, queueLength);
  std::memcpy(destination, head, headLength);
  if (bodyLength > 0) std::memcpy(destination + headLength, body, bodyLength);
  header->writeSlot = (header->writeSlot + 1) % queueLength;
  header->queued.fetch_add(1, std::memory_order_acq_rel);

  CS_PushRequest(client->mainMem->lowRing, client->kind, frame);
  return 0;
}

}  // namespace

int CS_RequestSendData(void* message, CS_Client* client) {
  auto* bytes = static_cast<uint8_t*>(message);
  int32_t length = 0;
  if (bytes != nullptr) std::memcpy(&length, bytes + 35, sizeof length);
  return queueMessage(bytes, length > 0 ? static_cast<uint32_t>(length) : 0, nullptr, 0, client);
}

int CS_RequestSendDataParts(void* head, uint32_t headLength, const void* body, uint32_t bodyLength,
                            CS_Client* client) {
  return queueMessage(static_cast<uint8_t*>(head), headLength, body, bodyLength, client);
}

int CS_InitWait(const int32_t* flag, int n) {
  if (flag == nullptr) return -1;
  for (int check = 0; check <= n; ++check) {
    if (std::atomic_ref<int32_t>(*const_cast<int32_t*>(flag)).load(std::memory_order_acquire) == 1) return 0;
    if (check < n) VornClock_SleepMs(1000);
  }
  return -1;
}
