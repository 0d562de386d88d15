// Client/server buffers: every producer of data for the host is a client of one kind. A kind has
// a data buffer cut into frames (and each frame into message slots), a header in the main memory
// and a request ring (in the system-control shared memory) through which the target-request
// handler learns that a message or frame is ready.
//
// Kinds: 0 system control, 1 probe control, 2 parameters, 3 snapshots, 4 return signals,
// 5 blobs, 6 to 35 acquisition groups. Kinds 0 to 5 use the high-priority ring, 6 to 35 the
// low-priority one. Functions of this layer return 0 or a negative code: -1 bad argument,
// -7 queue full, -8 not registered or no memory, -12 sizing failed during registration.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

inline constexpr int CS_NB_KINDS = 36;
inline constexpr int CS_NB_DATA_KINDS = 6;       // kinds with a queue length of their own
inline constexpr int CS_FIRST_ACQ_KIND = 6;
inline constexpr int CS_MAX_MODELS = 253;        // model indices 0 to 252
inline constexpr int CS_MAX_FRAMES = 2;
inline constexpr int CS_RING_SIZE = 10000;
inline constexpr int CS_BUFFER_EXTRA = 642;      // bytes added to every kind's buffer
inline constexpr int CS_FRAME_CONTROL_SIZE = 320;  // head of every frame, owned by the sender

// Queue length per kind 0 to 5; entry 0 is set from VORN_PRINT_MAX by the system-control memory.
extern int32_t CS_CLIENT_MAX_QUEUE[CS_NB_DATA_KINDS];

// ---------------------------------------------------------------------------------------------
// Request rings (in shared memory; layout fixed): 10000 entries {row, argument}, then the write
// index, read index, write count and read count. Many producers (threads of this process and
// attached processes) claim positions atomically; one consumer (the target-request handler).
// An entry whose row is CS_RING_UNPUBLISHED has been claimed but not yet written.
struct CS_RingEntry {
  int32_t row;       // client kind; negative rows are skipped by the consumer
  int32_t argument;  // data clients: frame index
};
struct CS_RequestRing {
  CS_RingEntry entries[CS_RING_SIZE];
  int32_t writeIndex;
  int32_t readIndex;
  int32_t writeCount;
  int32_t readCount;
};
static_assert(sizeof(CS_RingEntry) == 8);
static_assert(sizeof(CS_RequestRing) == 80016);
static_assert(offsetof(CS_RequestRing, writeIndex) == 80000);
static_assert(offsetof(CS_RequestRing, readCount) == 80012);

inline constexpr int32_t CS_RING_UNPUBLISHED = INT32_MIN;

void CS_RingInit(CS_RequestRing* ring);
// 0, or -7 when the ring is full (write count - read count has reached 10000).
int CS_RingPush(CS_RequestRing* ring, int32_t row, int32_t argument);
// 1 and the entry when one is published; 0 when the ring is empty or its oldest entry is still
// being written; -1 when the counts read back from the ring are out of range (reported once).
int CS_RingPop(CS_RequestRing* ring, int32_t* row, int32_t* argument);
int CS_RingPending(const CS_RequestRing* ring);  // entries claimed and not yet taken (0 on bad counts)
// True when nothing was claimed since the last take: the consumer's test before a pop.
inline bool CS_RingIdle(CS_RequestRing* ring) {
  return std::atomic_ref<int32_t>(ring->writeCount).load(std::memory_order_acquire) ==
         std::atomic_ref<int32_t>(ring->readCount).load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// Frame record of a kind's header. The acquisition names the producer words as in its frames.
struct CS_FrameRecord {
  uint8_t* start;          // frame start (its first 320 bytes are the frame control block)
  int32_t index;           // frame index that goes into a send request
  int32_t targetCommand;   // 0 send to the host, 1 open MAT file, 2 MAT frame, 3 close, 4 local file
  int32_t frameSize;       // data size / frame count: the capacity of the message area
  int32_t fileArea;        // producer word (acquisition: file area of a file slot)
  int32_t frameLength;     // producer word (acquisition: frame length)
  int32_t valueLength;     // filled by the producer (acquisition: low-water length of a request)
  int32_t startOffset;     // 0 at sizing; handed to the transfer state when the frame is taken
  int32_t offset;          // index x (frame size + 642 / frame count)
  int32_t producerWord;
};

// Client header of a kind (39 words on i386; the frame start is a pointer here).
struct CS_ClientHeader {
  int32_t kind;
  int32_t active;          // set by CS_Register
  int32_t dataSize;
  int32_t triggerMode;     // acquisition: trigger-mode byte sent with a frame
  int32_t frameCount;
  int32_t currentFrame;    // where the next message goes
  CS_FrameRecord frames[CS_MAX_FRAMES];
  int32_t producer[10];    // acquisition: [0] MAT column count, [1] signal count, [2..9] name
  int32_t writeSlot;
  int32_t readSlot;
  std::atomic<int32_t> queued;  // messages queued and not yet sent
};

// The name of a MAT-file variable lies in producer words 2 to 9 (32 bytes).
inline char* CS_HeaderName(CS_ClientHeader* header) { return reinterpret_cast<char*>(&header->producer[2]); }
inline constexpr int CS_HEADER_NAME_SIZE = 32;

// Main memory: one per model and client slot, allocated and owned by the target-request layer.
struct CS_MainMem {
  int32_t unused[3];
  int32_t allocatedSize[CS_NB_KINDS];  // data size + 642 when a buffer exists, else 0
  CS_ClientHeader headers[CS_NB_KINDS];
  CS_RequestRing* lowRing;             // the high-priority ring is lowRing + 1
  uint8_t* framePointers[CS_NB_KINDS][CS_MAX_FRAMES];
};

// The record a producer keeps for its kind.
struct CS_Client {
  int32_t state;          // 1 once registered
  int32_t kind;           // 0 to 35
  CS_MainMem* mainMem;
  CS_MainMem* mainMemCopy;
  CS_ClientHeader* header;
  int32_t dataSize;       // requested data size in bytes
  int32_t spare;
  int32_t frameCount;
  CS_RequestRing* ring;   // the ring of the kind's priority
  uint8_t* frames[CS_MAX_FRAMES];
};

// Model tables (process globals).
extern int16_t CS_ModelIdTable[CS_MAX_MODELS];
extern uint16_t CS_NbClientsTable[CS_MAX_MODELS];
extern uint16_t CS_NbModels;

// 0, -1 (model above 252 or an unusable slot), 12 (no memory). Takes ownership of memory; an
// occupied slot is replaced and its old memory freed.
int CS_SetMainMemory(uint16_t model, uint16_t slot, CS_MainMem* memory);
// The memory, or null for a model above 252 or a slot beyond the model's count.
CS_MainMem* CS_GetMainMemory(uint16_t model, uint16_t slot);
// Forgets every model and frees their main memories and buffers (the target-request layer's close).
void CS_ResetMainMemory();

int CS_Register(uint16_t model, int slot, CS_Client* client, int allocate);
int CS_SetBufferSize(CS_Client* client, CS_MainMem* memory);
// Frees the kind's buffer (the target-request layer's close).
void CS_FreeBuffer(CS_MainMem* memory, int kind);
// Queues a message (its i16 at offset 2 is the kind, its i32 at offset 35 the stored length).
int CS_RequestSendData(void* message, CS_Client* client);
// The same for a message given in two parts: head (the stored header and what follows it, whose
// i32 at 35 is headLength + bodyLength) and body, each copied once into the slot. The first u16
// and the step number are written into head too.
int CS_RequestSendDataParts(void* head, uint32_t headLength, const void* body, uint32_t bodyLength,
                            CS_Client* client);
// 0 when *flag becomes 1 within n + 1 checks one second apart, else -1.
int CS_InitWait(const int32_t* flag, int n);

// Frame f of a buffer of `size` bytes begins at f x size / frame count, rounded up to 8 bytes.
inline constexpr size_t CS_FRAME_ALIGN = 8;
inline size_t CS_FrameStart(size_t size, int frame, int frames) {
  const size_t exact = static_cast<size_t>(frame) * size / static_cast<size_t>(frames);
  return (exact + CS_FRAME_ALIGN - 1) & ~(CS_FRAME_ALIGN - 1);
}

// Message slot s of a frame begins s x frame size / queue length bytes into its message area.
inline size_t CS_SlotOffset(int frameSize, int slot, int queueLength) {
  return static_cast<size_t>(static_cast<int64_t>(slot) * frameSize / queueLength);
}
inline int CS_SlotCapacity(int frameSize, int queueLength) { return frameSize / queueLength; }

int CS_QueueLength(int kind);       // CS_CLIENT_MAX_QUEUE for 0 to 5, 1 for acquisition kinds
int TR_GetClientPriority(int kind);  // 1 for kinds 0 to 5, 0 for 6 to 35

// Pushes onto the ring of the kind's priority; when the ring is full the entry is remembered and
// pushed again by CS_RetryOwedRequests, so a queued message is never stranded.
int CS_PushRequest(CS_RequestRing* lowRing, int kind, int frame);
// Pushes the entries owed because a ring was full; returns how many are still owed.
int CS_RetryOwedRequests(CS_RequestRing* lowRing);
int CS_OwedRequests();
