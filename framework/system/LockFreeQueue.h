// Lock-free first-in first-out queues of small values, between threads that must not block.
//
// LockFreeQueue<T>: unbounded; any number of threads push, one thread at a time pops (asserted
// in debug builds). LockFreeQueueRT<T, Pool>: never allocates in push or pop; its nodes come
// from a pool filled in advance by setCapacity, and a push that finds the pool empty takes the
// oldest queued node instead (that value is lost).
//
// Values are copied in and out bit for bit (T is trivially copyable); a queue of pointers does
// not own the pointed objects.
//
// Memory: every node of LockFreeQueue<T> comes from one arena per node type. The arena never
// returns node memory to the heap: a node is only ever a free node or a node of some queue of
// that type, so a thread that still reads a node another thread has just recycled reads valid
// memory. Shared words that threads swap are 64-bit words of a 32-bit index and a 32-bit version
// tag, and every change of a word raises its tag, so a compare-and-swap never succeeds on a word
// that changed and changed back (no ABA).
//
// The order: a push draws a ticket with one fetch-and-add, which never fails however many
// threads push at once (a compare-and-swap would go round again for every push that came in
// between), and writes its node's index into the ticket's slot. Slots lie in segments of 128,
// which the node arena makes with its nodes and its queues share: a queue takes one when its
// tickets reach it and gives it back once the consumer has passed it, and the arena always holds
// enough for every node to be queued, so a push never allocates. The consumer
// reads the slots in ticket order, 16 to a cache line, and fetches the nodes a few values ahead:
// reaching each node through the one before would cost it one miss after another. It never waits
// for a producer that stopped half-way: until that producer writes its slot, the queue answers
// empty from there on (the values behind it wait, in order).
//
// Nodes reach threads through small per-thread caches filled and emptied a batch at a time, so
// the pushing threads and the consumer that frees their nodes rarely meet on one word. The
// count is the tickets drawn less the tickets taken.
//
// The algorithm is in LockFreeQueue.cpp, compiled once; the templates only add the value copies.
#pragma once

#include <atomic>
#include <cstring>
#include <new>
#include <type_traits>

#include "platform/base/BasicTypes.h"
#include "platform/base/Check.h"
#include "platform/base/Lock.h"
#include "platform/base/Status.h"

#define VORN_LOCKFREEQUEUE_SOURCE "Common/System/LockFreeQueue"

namespace LockFreeQueueData {

// A link word: node index in the low 32 bits, version tag in the high 32 bits.
typedef U64 Link;
constexpr U32 kNoNode = 0xFFFFFFFFu;

inline constexpr U32 linkIndex(Link link) { return static_cast<U32>(link); }
inline constexpr U32 linkTag(Link link) { return static_cast<U32>(link >> 32); }
inline constexpr Link makeLink(U32 index, U32 tag) { return (static_cast<U64>(tag) << 32) | index; }

static_assert(std::atomic<Link>::is_always_lock_free, "link words are swapped without a lock");

// How far apart the words lie that different threads write, and those that every thread reads:
// the processor fetches 64-byte lines in aligned pairs, so words on neighbouring lines still pass
// between the caches of their writers (and readers) as if they shared one. 128 bytes apart, two
// words never fall in one pair, whatever the alignment of the object that holds them.
constexpr int kApart = 128;

// What the type-independent code touches of a node.
struct NodeHeader {
  std::atomic<Link> next;       // a free list's or a thread cache's next free node
  U32 index;                    // this node's place in its arena
  std::atomic<U32> batchNext;   // a free batch's head: the head of the next free batch
  U32 batchCount;               // a free batch's head: the nodes in its batch
  // A free list's chain of returned nodes: the last node and the length of the chain from this
  // node down, so that the whole chain moves on at once.
  std::atomic<U32> chainLast;
  std::atomic<U32> chainLength;
};

template <class T>
struct Data {
  T value;
};

// The value padded so that a node's header and value fill 128 bytes: neighbouring nodes never
// share a cache line (nor the line pair that the prefetcher fetches together). N is the size of
// the header and the value.
template <class T, int N, bool Padded = (N < 128)>
struct DataPadded : Data<T> {
  char padding[128 - N];
};
template <class T, int N>
struct DataPadded<T, N, false> : Data<T> {};

class NodeArena;

// Free nodes one by one, between the threads that return them and those that take them (the
// pool of a real-time queue: its consumer returns, its producers take). Nodes are returned onto
// one lock-free stack and taken from another; a taker that finds its stack empty moves the whole
// returned chain over in one swap. So the two sides touch each other's word once per chain, not
// once per node, and neither pays for the other's cache line on every value.
class FreeList {
 public:
  explicit FreeList(const NodeArena& arena);
  FreeList(const FreeList&) = delete;
  FreeList& operator=(const FreeList&) = delete;

  void push(U32 node);
  U32 pop();  // kNoNode when empty
  // From now on one thread at a time takes (returning stays open to all): takes need no
  // compare-and-swap then.
  void setSingleTaker() { mSingleTaker = true; }

  Integer getCount() const;
  bool isEmpty() const {
    return linkIndex(mTaken.load(std::memory_order_acquire)) == kNoNode &&
           linkIndex(mReturned.load(std::memory_order_acquire)) == kNoNode &&
           mMoving.load(std::memory_order_acquire) == 0;
  }

 private:
  // A whole returned chain, or kNoNode; count set to its length.
  U32 takeReturned(Integer& count);
  U32 popSingle();

  // Read by both sides on every operation; each side's words kApart from them and each other.
  // Nothing precedes a real-time queue's pool but its queue's own padding.
  const NodeArena* mArena;
  bool mSingleTaker;
  [[maybe_unused]] char mArenaPadding[kApart];
  // The returning side's stack and count.
  std::atomic<Link> mReturned;
  std::atomic<Integer> mReturnedCount;
  [[maybe_unused]] char mReturnedPadding[kApart];
  // The taking side's stack and count, and the chains taken off mReturned and not yet linked in.
  std::atomic<Link> mTaken;
  std::atomic<Integer> mTakenCount;
  std::atomic<U32> mMoving;
  [[maybe_unused]] char mTakenPadding[kApart];
};

// Free batches of nodes: a lock-free stack of chains, each taken or given back whole.
class BatchStack {
 public:
  explicit BatchStack(const NodeArena& arena) : mArena(&arena), mTop(makeLink(kNoNode, 0)), mCount(0) {}
  BatchStack(const BatchStack&) = delete;
  BatchStack& operator=(const BatchStack&) = delete;

  // count nodes chained through next from first (the chain's end is found by its count).
  void push(U32 first, Integer count);
  // The first node of a batch and its count; kNoNode when empty.
  U32 pop(Integer& count);

  Integer getCount() const { return mCount.load(std::memory_order_relaxed); }
  bool isEmpty() const { return linkIndex(mTop.load(std::memory_order_acquire)) == kNoNode; }

 private:
  const NodeArena* mArena;
  std::atomic<Link> mTop;
  std::atomic<Integer> mCount;  // nodes in all batches
};

// The ticket queue's segments: node indexes in arrival order, kSegmentSlots to a segment, in a
// chain from the consumer's segment to the newest. Segments belong to the node arena and pass
// between its queues. A segment's slots lie in lines of their own,
// 16 indexes to a line, so the consumer reads the order of many values with one line and fetches
// their nodes ahead instead of reaching each node through the one before.
constexpr int kSegmentShift = 7;
constexpr U32 kSegmentSlots = 1u << kSegmentShift;
// Segment numbers: a queue's serial times kNumbersPerQueue, plus its segments counted from 0
// (2^40 segments of 128 tickets: a queue drawing 10^7 tickets a second runs 400 years).
constexpr int kNumberShift = 40;
constexpr U64 kNumbersPerQueue = 1ull << kNumberShift;
constexpr U64 kSerials = (1ull << (63 - kNumberShift)) - 1;  // live queues of one arena at most

struct Segment {
  Segment();

  // (n << 1) | 1 while the segment is linked into a queue's chain as segment n; n << 1 between
  // its link and the mark of it; 0 while free. A queue's numbers carry its serial in their top
  // bits and count its segments below (the first holds tickets 0 to kSegmentSlots - 1), so a
  // number names one segment of one queue. Whoever holds a stale index checks this word before
  // trusting the segment.
  std::atomic<U64> number;
  std::atomic<Link> next;        // the segment after this one, tag raised on every change
  std::atomic<U32> freeNext;     // in the free stack: the free segment below
  [[maybe_unused]] char headerPadding[kApart - 2 * sizeof(U64) - sizeof(U32)];
  std::atomic<U32> slots[kSegmentSlots];  // node indexes by ticket; kNoNode until written
};

// The segments of one node arena's queues: memory in chunks of 1, 2, 4, ... segments, kept
// until the process ends, so that a producer which still holds the index of a segment the
// consumer has passed reads a segment (checked by its number), never freed memory.
class SegmentStore {
 public:
  SegmentStore();
  SegmentStore(const SegmentStore&) = delete;
  SegmentStore& operator=(const SegmentStore&) = delete;

  Segment* at(U32 index) const {
    const U32 v = index + kFirstChunkSegments;
    const int chunk = 31 - __builtin_clz(v) - kFirstChunkShift;
    const U32 offset = v - (kFirstChunkSegments << chunk);
    return reinterpret_cast<Segment*>(mChunks[chunk].load(std::memory_order_acquire) +
                                      static_cast<MemSize>(offset) * sizeof(Segment));
  }

  // A free segment (number 0, no next, every slot kNoNode); kNoNode when none is free. Never
  // allocates. A segment given back must be free.
  U32 take();
  void give(U32 index);
  // Grows until the store holds at least count segments; false when memory has run out. One
  // caller at a time (the arena's growth lock).
  bool ensure(U32 count);
  U32 getCount() const { return mMade.load(std::memory_order_acquire); }

 private:
  static constexpr int kFirstChunkShift = 0;
  static constexpr U32 kFirstChunkSegments = 1u << kFirstChunkShift;
  static constexpr int kChunks = 32 - kFirstChunkShift;

  std::atomic<unsigned char*> mChunks[kChunks];
  std::atomic<U32> mMade;
  [[maybe_unused]] char mChunksPadding[kApart];
  std::atomic<Link> mFree;  // stack of free segments, tag raised on every change
};

// Node memory of one node type: segments of 64, 128, 256, ... nodes, allocated on demand and
// kept until the process ends. Node i lives in segment s where i + 64 has its top bit at 6 + s.
//
// Each thread keeps a few free nodes of each arena it uses, taken from and given back to the
// arena's stack of free batches a batch at a time: pushing threads and the consumer that frees
// their nodes then seldom meet on the same word. A thread's nodes go back when it ends, or
// with flushThreadCache().
//
// The arena also holds the slot segments of its queues, made as it makes nodes: one for every
// kSegmentSlots nodes and kSegmentsPerQueue for every queue alive. A node is in one queue at a
// time, so the values queued or on their way in all queues together never need more, and a push
// never allocates: the memory for its place comes with its node.
class NodeArena {
 public:
  typedef void (*InitializeNode)(void* node);
  static constexpr Integer kBatch = 32;

  NodeArena(MemSize nodeSize, InitializeNode initialize);
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;

  // A free node; kNoNode when memory has run out.
  U32 allocate();
  void release(U32 node);

  // Gives the calling thread's free nodes of every arena back.
  static void flushThreadCache();

  NodeHeader* getNode(U32 index) const {
    const U32 v = index + kFirstSegmentNodes;
    const int segment = 31 - __builtin_clz(v) - kFirstSegmentShift;
    const U32 offset = v - (kFirstSegmentNodes << segment);
    unsigned char* base = mSegments[segment].load(std::memory_order_acquire);
    return reinterpret_cast<NodeHeader*>(base + static_cast<MemSize>(offset) * mNodeSize);
  }

  // Free nodes in the arena's stack (not those kept by threads), and all nodes made.
  Integer getFreeCount() const { return mFree.getCount(); }
  U32 getNodeCount() const { return mNodeCount.load(std::memory_order_acquire); }

  // For the thread caches: a whole batch, or kNoNode; and a batch's return.
  U32 takeBatch(Integer& count);
  void giveBatch(U32 first, Integer count) { mFree.push(first, count); }

  // Segments for one more queue (false when memory has run out); the queue's serial, distinct
  // from that of every other live queue of the arena, comes back in serial. And the queue's end,
  // which frees its serial for the next queue (an ended queue's segments hold none of its numbers).
  bool addQueue(U64& serial);
  void removeQueue(U64 serial);
  SegmentStore& getSegments() { return mSegmentStore; }
  // The segments a queue keeps beside those its values pay for: the consumer's spent one, the one
  // partly filled at either end, and those producers racing to append hold for a moment.
  static constexpr U32 kSegmentsPerQueue = 3;

 private:
  static constexpr int kFirstSegmentShift = 6;
  static constexpr U32 kFirstSegmentNodes = 1u << kFirstSegmentShift;
  static constexpr int kSegments = 32 - kFirstSegmentShift;

  bool grow();
  // The segments the made nodes and the live queues need, made (under mGrowLock).
  bool ensureSegments();

  // Read on every access to a node; the free batches, which every thread changes a batch at a
  // time, kApart from them.
  const MemSize mNodeSize;
  const InitializeNode mInitialize;
  std::atomic<unsigned char*> mSegments[kSegments];
  std::atomic<U32> mNodeCount;
  [[maybe_unused]] char mSegmentsPadding[kApart];
  BatchStack mFree;
  [[maybe_unused]] char mFreePadding[kApart];
  Lock mGrowLock;  // one thread adds a segment (of nodes or slots) or a queue at a time
  U32 mQueues;     // live queues (under mGrowLock)
  U64 mSerials;    // serials handed out so far (under mGrowLock)
  // The serials of ended queues, room for all handed out (under mGrowLock).
  U64* mFreeSerials;
  U64 mFreeSerialCount;
  U64 mFreeSerialRoom;
  SegmentStore mSegmentStore;
};

// Guards the consuming end. A plain queue only checks, in debug builds, that no two threads
// take values at once. A real-time queue also lets a pushing thread take the oldest node when
// its pool is empty; the gate serialises that with the consumer without ever blocking either:
// both only try to enter, for a short bounded time.
class ConsumerGate {
 public:
  ConsumerGate() : mState(kFree) {}

  void checkEnter();  // debug builds: stops the process when another consumer is inside
  void checkLeave();

  bool enterConsumer();  // false when a dropping producer stays inside too long
  bool enterDropper();   // false when anyone is inside
  void leave() { mState.store(kFree, std::memory_order_release); }

 private:
  static constexpr U32 kFree = 0;
  static constexpr U32 kConsumer = 1;
  static constexpr U32 kDropper = 2;
  std::atomic<U32> mState;
};

// The queue itself over node indexes. A push draws a ticket, its place in the order, with one
// fetch-and-add that never fails however many threads push at once, and writes its node's index
// into the ticket's slot (the publication). The consumer takes the slots in ticket order; a slot
// not yet written ends the queue for now, as a producer that stopped half-way leaves it: the
// values behind it wait, in order. Taken values stay in their node until the next take (the
// node is the queue's sentinel meanwhile), so they are read in place.
class QueueCore {
 public:
  explicit QueueCore(NodeArena& arena);  // takes the sentinel and the first segment from the arena
  QueueCore(const QueueCore&) = delete;
  QueueCore& operator=(const QueueCore&) = delete;
  ~QueueCore();  // the queue must be empty: returns the sentinel and its segments

  // Links node (owned by the caller) at the tail. Never allocates; waits only in the moment
  // when producers racing to append a segment hold the arena's last free ones.
  void enqueue(U32 node);
  // From now on one thread at a time pushes (checked in debug builds): a ticket is then drawn
  // with plain stores.
  void setSingleProducer() { mSingleProducer = true; }
  // Unlinks the oldest value. Returns the node that leaves the queue (the old sentinel) and
  // sets valueNode to the node that holds the value (the new sentinel, still in the queue: the
  // value stays valid until the next pop). kNoNode when the queue is empty. One caller at a time.
  U32 dequeue(U32& valueNode);

  Integer getCount() const;
  bool isEmpty() const;
  // The segments of the queue's arena, free or in some queue.
  U32 getSegmentCount() const { return mArena->getSegments().getCount(); }

  NodeArena& getArena() const { return *mArena; }
  ConsumerGate& getGate() { return mGate; }

 private:
  Segment* findSegment(U64 ticket);
  Segment* walkTo(U64 wanted);
  // Links a fresh segment numbered `wanted` after segment `last`, whose next word was `next`
  // (no segment). The segment now after `last`, or kNoNode when `last` has changed meanwhile.
  U32 append(Segment* last, Link next, U64 wanted);
  void advanceHint(U32 index, U64 wanted);
  void recycle(Segment* segment, U32 index);
  Segment* at(U32 index) const { return mArena->getSegments().at(index); }
  // The number of the segment that holds ticket, and whether a number is one of this queue's.
  U64 segmentOf(U64 ticket) const { return mFirstNumber + (ticket >> kSegmentShift); }
  bool isOurs(U64 number) const { return number - mFirstNumber < kNumbersPerQueue; }

  // What every push and pop reads; then the consumer's words (its place, its segment and the
  // gate, which a dropping producer takes only when the pool is empty), then the producers'
  // (the ticket counter and the newest segment's index), each kApart from the others and from
  // whatever lies around the queue. Tickets drawn less tickets taken is the count.
  [[maybe_unused]] char mLeadPadding[kApart];
  NodeArena* mArena;
  bool mSingleProducer;
  U64 mSerial;
  U64 mFirstNumber;  // the serial's first segment number
  [[maybe_unused]] char mArenaPadding[kApart];
  std::atomic<U64> mTaken;         // tickets taken
  std::atomic<U32> mHeadSegment;   // the index of the consumer's segment, for other threads
  Segment* mHead;                  // the consumer's segment and its number
  U64 mHeadNumber;
  U32 mSentinel;
  ConsumerGate mGate;
  [[maybe_unused]] char mHeadPadding[kApart];
  std::atomic<U64> mTickets;       // tickets drawn
  std::atomic<U32> mTailHint;      // a segment at or before the newest: where pushes look first
  std::atomic<U32> mProducerInside;  // debug builds: a second single producer stops the process
  [[maybe_unused]] char mTailPadding[kApart];
};

}  // namespace LockFreeQueueData

template <class T>
class LockFreeQueue {
  static_assert(std::is_trivially_copyable_v<T>, "values are copied in and out bit for bit");

 public:
  struct Node : LockFreeQueueData::NodeHeader {
    LockFreeQueueData::DataPadded<T, static_cast<int>(sizeof(LockFreeQueueData::NodeHeader) + sizeof(T))> data;
  };

  LockFreeQueue() : mCore(getArena()) {}
  LockFreeQueue(const LockFreeQueue&) = delete;
  LockFreeQueue& operator=(const LockFreeQueue&) = delete;
  // Runs when no other thread uses the queue: remaining values are dropped, their nodes freed.
  virtual ~LockFreeQueue() { clear(); }

  virtual bool isFull() const { return false; }
  virtual Integer getCount() const { return mCore.getCount(); }
  // Appends a copy; false only when no node can be allocated.
  virtual bool pushItem(const T& item) {
    Node* node = createNode();
    if (node == nullptr) return false;
    std::memcpy(static_cast<void*>(&node->data.value), &item, sizeof(T));
    mCore.enqueue(node->index);
    return true;
  }
  // Takes the oldest value; false (item untouched) when the queue is empty.
  virtual bool popItem(T& item) {
    mCore.getGate().checkEnter();
    U32 valueNode = LockFreeQueueData::kNoNode;
    const U32 leaving = mCore.dequeue(valueNode);
    if (leaving != LockFreeQueueData::kNoNode) {
      std::memcpy(static_cast<void*>(&item), &nodeAt(valueNode)->data.value, sizeof(T));
    }
    mCore.getGate().checkLeave();
    if (leaving == LockFreeQueueData::kNoNode) return false;
    getArena().release(leaving);
    return true;
  }

  bool isEmpty() const { return mCore.isEmpty(); }

  // The same on whole nodes, without allocating or freeing. A node taken with dequeue holds the
  // value and belongs to the caller, who enqueues it on a queue of the same type or frees it.
  bool enqueue(Node* node) {
    mCore.enqueue(node->index);
    return true;
  }
  bool dequeue(Node*& node) {
    mCore.getGate().checkEnter();
    const bool taken = dequeueUnchecked(node);
    mCore.getGate().checkLeave();
    return taken;
  }

  // Pops until empty; the count must then be zero. Through the virtual pop, so that a real-time
  // queue takes its consumer's way and keeps its nodes in its pool.
  void clear() {
    T item{};
    while (popItem(item)) {
    }
    const Integer size = mCore.getCount();
    VORN_ASSERT(size == 0, VORN_LOCKFREEQUEUE_SOURCE);
  }

  // Node memory: a free node of this type (value zero-initialised on first use), or null when
  // memory has run out; and its return.
  static Node* createNode() {
    const U32 index = getArena().allocate();
    return index != LockFreeQueueData::kNoNode ? nodeAt(index) : nullptr;
  }
  static void destroyNode(Node* node) {
    if (node != nullptr) getArena().release(node->index);
  }
  // Gives the free nodes that the calling thread keeps back to their arenas.
  static void flushThreadCache() { LockFreeQueueData::NodeArena::flushThreadCache(); }

  static LockFreeQueueData::NodeArena& getArena() {
    // Never destroyed: queues in other static objects may outlive any order of destruction.
    alignas(LockFreeQueueData::NodeArena) static unsigned char storage[sizeof(LockFreeQueueData::NodeArena)];
    static LockFreeQueueData::NodeArena* arena =
        new (storage) LockFreeQueueData::NodeArena(sizeof(Node), &initializeNode);
    return *arena;
  }

 protected:
  static Node* nodeAt(U32 index) { return static_cast<Node*>(getArena().getNode(index)); }

  // Dequeue for callers that guard the consuming end themselves.
  bool dequeueUnchecked(Node*& node) {
    U32 valueNode = LockFreeQueueData::kNoNode;
    const U32 leaving = mCore.dequeue(valueNode);
    if (leaving == LockFreeQueueData::kNoNode) return false;
    node = nodeAt(leaving);
    std::memcpy(static_cast<void*>(&node->data.value), &nodeAt(valueNode)->data.value, sizeof(T));
    return true;
  }

  LockFreeQueueData::QueueCore mCore;

 private:
  template <class U>
  friend class GrowButMissPool;

  static void initializeNode(void* memory) { new (memory) Node(); }
};

// The node pool policy of LockFreeQueueRT: grows only through setCapacity; when the pool is
// empty a push takes the oldest queued node, so the newest values stay and the oldest are missed.
template <class T>
class GrowButMissPool {
 public:
  typedef typename LockFreeQueue<T>::Node Node;

  GrowButMissPool() : mQueue(nullptr), mMemoryPool(nullptr) {}

  void initialize(LockFreeQueue<T>* queue, LockFreeQueueData::FreeList* memoryPool) {
    mQueue = queue;
    mMemoryPool = memoryPool;
  }

  // A free node, else the oldest queued node (its value dropped, or first copied to *displaced
  // when displaced is given, with *wasDisplaced set); false when neither can be had now: before
  // any setCapacity, or while the consumer is inside and keeps the pool empty.
  bool acquire(Node*& node, T* displaced = nullptr, bool* wasDisplaced = nullptr) {
    LockFreeQueueData::QueueCore& core = mQueue->mCore;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      U32 index = mMemoryPool->pop();
      if (index == LockFreeQueueData::kNoNode && core.getGate().enterDropper()) {
        U32 valueNode = LockFreeQueueData::kNoNode;
        index = core.dequeue(valueNode);
        // The value is read inside the gate: once out, the consumer may recycle its node.
        if (index != LockFreeQueueData::kNoNode && displaced != nullptr) {
          const Node* holder = static_cast<const Node*>(core.getArena().getNode(valueNode));
          std::memcpy(static_cast<void*>(displaced), &holder->data.value, sizeof(T));
          *wasDisplaced = true;
        }
        core.getGate().leave();
        // An empty queue: the pool is the only source left (a pop may just have refilled it).
        if (index == LockFreeQueueData::kNoNode) index = mMemoryPool->pop();
        if (index == LockFreeQueueData::kNoNode) return false;
      }
      if (index != LockFreeQueueData::kNoNode) {
        node = static_cast<Node*>(core.getArena().getNode(index));
        return true;
      }
      // The consumer is inside and about to return a node to the pool.
      __builtin_ia32_pause();
    }
    return false;
  }
  void release(Node*& node) {
    mMemoryPool->push(node->index);
    node = nullptr;
  }
  // One more free node: the only allocation.
  bool pushNew() {
    Node* node = LockFreeQueue<T>::createNode();
    if (node == nullptr) return false;
    mMemoryPool->push(node->index);
    return true;
  }

 private:
  static constexpr int kAttempts = 64;

  LockFreeQueue<T>* mQueue;
  LockFreeQueueData::FreeList* mMemoryPool;
};

template <class T, class Pool = GrowButMissPool<T>>
class LockFreeQueueRT : public LockFreeQueue<T> {
  typedef LockFreeQueue<T> Base;

 public:
  typedef typename Base::Node Node;

  LockFreeQueueRT() : memoryPool(Base::getArena()), memoryPoolManager(), mPoolPadding{} {
    memoryPoolManager.initialize(this, &memoryPool);
  }
  // Frees the pool's nodes, then the base part frees the queued ones.
  ~LockFreeQueueRT() override {
    for (U32 node = memoryPool.pop(); node != LockFreeQueueData::kNoNode; node = memoryPool.pop()) {
      Base::getArena().release(node);
    }
  }

  // True when the pool has no free node: the next push drops the oldest value.
  bool isFull() const override { return memoryPool.isEmpty(); }

  // A promise, before the first push, that one thread at a time pushes (a sample buffer's one
  // writer): pushes then take no compare-and-swap and never wait for the consumer's cache lines.
  void setSingleProducer() {
    this->mCore.setSingleProducer();
    memoryPool.setSingleTaker();
  }

  bool pushItem(const T& item) override { return push(item, nullptr, nullptr); }
  // The same; when the oldest value gives way, it is copied to displaced and wasDisplaced set
  // (false otherwise), so that the caller can settle what that value stood for.
  bool pushItem(const T& item, T& displaced, bool& wasDisplaced) {
    wasDisplaced = false;
    return push(item, &displaced, &wasDisplaced);
  }

  bool popItem(T& item) override {
    LockFreeQueueData::ConsumerGate& gate = this->mCore.getGate();
    if (!gate.enterConsumer()) return false;
    U32 valueNode = LockFreeQueueData::kNoNode;
    const U32 leaving = this->mCore.dequeue(valueNode);
    if (leaving != LockFreeQueueData::kNoNode) {
      std::memcpy(static_cast<void*>(&item), &Base::nodeAt(valueNode)->data.value, sizeof(T));
    }
    gate.leave();
    if (leaving == LockFreeQueueData::kNoNode) return false;
    Node* node = Base::nodeAt(leaving);
    memoryPoolManager.release(node);
    return true;
  }

  // Adds free nodes until the queued values and the free nodes number capacity; never removes
  // any. The only operation that allocates (set-up, not the real-time path).
  Status setCapacity(int capacity) {
    const int missing = capacity - this->getCount() - memoryPool.getCount();
    for (int i = 0; i < missing; ++i) {
      if (!memoryPoolManager.pushNew()) return STATUS_FAILURE;
    }
    return STATUS_SUCCESS;
  }
  // The queued values plus the free nodes.
  Integer getCapacity() const { return this->getCount() + memoryPool.getCount(); }
  Integer getFreeCount() const { return memoryPool.getCount(); }

 private:
  bool push(const T& item, T* displaced, bool* wasDisplaced) {
    Node* node = nullptr;
    if (!memoryPoolManager.acquire(node, displaced, wasDisplaced)) return false;
    std::memcpy(static_cast<void*>(&node->data.value), &item, sizeof(T));
    this->mCore.enqueue(node->index);
    return true;
  }

  LockFreeQueueData::FreeList memoryPool;
  Pool memoryPoolManager;
  // Every push and pop reads the pool policy: kApart from what the queue's owner keeps after it.
  [[maybe_unused]] char mPoolPadding[LockFreeQueueData::kApart];
};
