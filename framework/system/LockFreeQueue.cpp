#include "framework/system/LockFreeQueue.h"

#include <climits>
#include <sched.h>

#include "platform/base/Memory.h"

namespace LockFreeQueueData {

namespace {

// Fetches the line at address in the state for writing, so that the write to come needs no
// second transfer. PREFETCHW is a no-operation on processors without it.
inline void prefetchForWrite(const void* address) { asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(address))); }

// Each change of a link word raises its tag; the tag of a node's own link only ever grows,
// whichever queue or free list the node passes through.
Link nextVersion(const std::atomic<Link>& word, U32 index) {
  return makeLink(index, linkTag(word.load(std::memory_order_relaxed)) + 1);
}

// How long the consumer waits for a dropping producer to leave (a few atomic steps normally).
constexpr int kConsumerSpins = 1024;

}  // namespace

// ---- free list ----

namespace {
// How often a taker that finds both stacks empty looks again while another taker is moving a
// chain over (a few atomic steps normally).
constexpr int kMoveSpins = 128;
}  // namespace

FreeList::FreeList(const NodeArena& arena)
    : mArena(&arena), mSingleTaker(false), mArenaPadding{}, mReturned(makeLink(kNoNode, 0)), mReturnedCount(0),
      mReturnedPadding{}, mTaken(makeLink(kNoNode, 0)), mTakenCount(0), mMoving(0), mTakenPadding{} {}

void FreeList::push(U32 node) {
  NodeHeader* header = mArena->getNode(node);
  // Counted first, so that the count never falls below zero while a taker overtakes this push.
  mReturnedCount.fetch_add(1, std::memory_order_relaxed);
  Link top = mReturned.load(std::memory_order_acquire);
  for (;;) {
    const U32 below = linkIndex(top);
    header->next.store(nextVersion(header->next, below), std::memory_order_relaxed);
    // Read from a node that may be taken meanwhile: then the swap below fails on the tag.
    if (below == kNoNode) {
      header->chainLast.store(node, std::memory_order_relaxed);
      header->chainLength.store(1, std::memory_order_relaxed);
    } else {
      const NodeHeader* under = mArena->getNode(below);
      header->chainLast.store(under->chainLast.load(std::memory_order_relaxed), std::memory_order_relaxed);
      header->chainLength.store(under->chainLength.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    if (mReturned.compare_exchange_weak(top, makeLink(node, linkTag(top) + 1), std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
      return;
    }
  }
}

U32 FreeList::takeReturned(Integer& count) {
  Link top = mReturned.load(std::memory_order_acquire);
  while (linkIndex(top) != kNoNode) {
    // Swapped only if top is unchanged, and with it the chain's last node and length.
    const NodeHeader* header = mArena->getNode(linkIndex(top));
    const U32 length = header->chainLength.load(std::memory_order_relaxed);
    if (mReturned.compare_exchange_weak(top, makeLink(kNoNode, linkTag(top) + 1), std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
      count = static_cast<Integer>(length);
      return linkIndex(top);
    }
  }
  return kNoNode;
}

U32 FreeList::popSingle() {
  // Only this thread changes mTaken and its count: plain loads and stores.
  const Link top = mTaken.load(std::memory_order_relaxed);
  U32 node = linkIndex(top);
  if (node != kNoNode) {
    const Link next = mArena->getNode(node)->next.load(std::memory_order_relaxed);
    mTaken.store(makeLink(linkIndex(next), linkTag(top) + 1), std::memory_order_relaxed);
    mTakenCount.store(mTakenCount.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    return node;
  }
  Integer count = 0;
  node = takeReturned(count);
  if (node == kNoNode) return kNoNode;
  if (count > 1) {
    // The chain's last node already ends in no node: it was pushed onto an empty stack.
    mTakenCount.store(mTakenCount.load(std::memory_order_relaxed) + count - 1, std::memory_order_relaxed);
    mTaken.store(makeLink(linkIndex(mArena->getNode(node)->next.load(std::memory_order_relaxed)), linkTag(top) + 1),
                 std::memory_order_relaxed);
  }
  mReturnedCount.fetch_sub(count, std::memory_order_relaxed);
  return node;
}

U32 FreeList::pop() {
  if (mSingleTaker) return popSingle();
  int spins = 0;
  Link top = mTaken.load(std::memory_order_acquire);
  for (;;) {
    const U32 node = linkIndex(top);
    if (node != kNoNode) {
      // The node may be taken by another thread meanwhile: its memory stays a node, and the tag
      // of mTaken makes the swap below fail.
      const Link next = mArena->getNode(node)->next.load(std::memory_order_acquire);
      if (mTaken.compare_exchange_weak(top, makeLink(linkIndex(next), linkTag(top) + 1), std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
        mTakenCount.fetch_sub(1, std::memory_order_relaxed);
        return node;
      }
      continue;
    }
    // Our stack is empty: take the whole returned chain, keep its first node and link the rest in.
    mMoving.fetch_add(1, std::memory_order_acq_rel);
    Integer count = 0;
    const U32 first = takeReturned(count);
    if (first != kNoNode) {
      NodeHeader* header = mArena->getNode(first);
      if (count > 1) {
        const U32 rest = linkIndex(header->next.load(std::memory_order_relaxed));
        NodeHeader* last = mArena->getNode(header->chainLast.load(std::memory_order_relaxed));
        mTakenCount.fetch_add(count - 1, std::memory_order_relaxed);
        Link taken = mTaken.load(std::memory_order_acquire);
        for (;;) {
          last->next.store(nextVersion(last->next, linkIndex(taken)), std::memory_order_relaxed);
          if (mTaken.compare_exchange_weak(taken, makeLink(rest, linkTag(taken) + 1), std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
            break;
          }
        }
      }
      mReturnedCount.fetch_sub(count, std::memory_order_relaxed);
      mMoving.fetch_sub(1, std::memory_order_acq_rel);
      return first;
    }
    const bool othersMoving = mMoving.fetch_sub(1, std::memory_order_acq_rel) > 1;
    top = mTaken.load(std::memory_order_acquire);
    if (linkIndex(top) != kNoNode) continue;
    // Another taker holds a chain on its way in: wait for it a short, bounded time.
    if (!othersMoving || ++spins > kMoveSpins) return kNoNode;
    __builtin_ia32_pause();
    top = mTaken.load(std::memory_order_acquire);
  }
}

Integer FreeList::getCount() const {
  const Integer returned = mReturnedCount.load(std::memory_order_relaxed);
  const Integer taken = mTakenCount.load(std::memory_order_relaxed);
  return (returned > 0 ? returned : 0) + (taken > 0 ? taken : 0);
}

// ---- batches ----

void BatchStack::push(U32 first, Integer count) {
  NodeHeader* head = mArena->getNode(first);
  head->batchCount = static_cast<U32>(count);
  mCount.fetch_add(count, std::memory_order_relaxed);
  Link top = mTop.load(std::memory_order_acquire);
  for (;;) {
    head->batchNext.store(linkIndex(top), std::memory_order_relaxed);
    if (mTop.compare_exchange_weak(top, makeLink(first, linkTag(top) + 1), std::memory_order_acq_rel,
                                   std::memory_order_acquire)) {
      return;
    }
  }
}

U32 BatchStack::pop(Integer& count) {
  Link top = mTop.load(std::memory_order_acquire);
  for (;;) {
    const U32 first = linkIndex(top);
    if (first == kNoNode) return kNoNode;
    const U32 next = mArena->getNode(first)->batchNext.load(std::memory_order_acquire);
    if (mTop.compare_exchange_weak(top, makeLink(next, linkTag(top) + 1), std::memory_order_acq_rel,
                                   std::memory_order_acquire)) {
      count = static_cast<Integer>(mArena->getNode(first)->batchCount);
      mCount.fetch_sub(count, std::memory_order_relaxed);
      return first;
    }
  }
}

// ---- thread caches ----

namespace {

// The free nodes one thread keeps of one arena, chained through next.
struct CacheSlot {
  NodeArena* arena = nullptr;
  U32 first = kNoNode;
  Integer count = 0;
};

constexpr int kCacheSlots = 8;  // node types a thread keeps nodes of at once

// Splits off the first n nodes of a chain; returns the node after them.
U32 skip(const NodeArena& arena, U32 first, Integer n) {
  U32 node = first;
  for (Integer i = 0; i < n; ++i) node = linkIndex(arena.getNode(node)->next.load(std::memory_order_relaxed));
  return node;
}

void flushSlot(CacheSlot& slot) {
  if (slot.arena != nullptr && slot.count > 0) slot.arena->giveBatch(slot.first, slot.count);
  slot.first = kNoNode;
  slot.count = 0;
}

// Plain data with a constant initialiser and no destructor: it stays usable until the thread's
// storage goes, so queues destroyed late (static objects at exit) still find it.
struct ThreadCache {
  CacheSlot slots[kCacheSlots];
  int nextEviction = 0;
  bool armed = false;   // the flusher below has been set up for this thread
  bool closed = false;  // the thread is ending: nodes go straight to their arenas

  void flushAll() {
    for (CacheSlot& slot : slots) flushSlot(slot);
  }

  CacheSlot& slotFor(NodeArena* arena) {
    for (CacheSlot& slot : slots) {
      if (slot.arena == arena) return slot;
    }
    for (CacheSlot& slot : slots) {
      if (slot.arena == nullptr) {
        slot.arena = arena;
        return slot;
      }
    }
    CacheSlot& evicted = slots[nextEviction];
    nextEviction = (nextEviction + 1) % kCacheSlots;
    flushSlot(evicted);
    evicted.arena = arena;
    return evicted;
  }
};

constinit thread_local ThreadCache tCache;

// Gives the thread's nodes back when the thread ends.
struct CacheFlusher {
  CacheFlusher() {}
  ~CacheFlusher() {
    tCache.flushAll();
    tCache.closed = true;
  }
  bool inUse = false;
};

thread_local CacheFlusher tFlusher;

// The calling thread's slot for arena; null once the thread is ending.
CacheSlot* cacheFor(NodeArena* arena) {
  if (tCache.closed) return nullptr;
  if (!tCache.armed) {
    tCache.armed = true;
    tFlusher.inUse = true;  // first use: constructs it, so its destructor runs at thread end
  }
  return &tCache.slotFor(arena);
}

}  // namespace

// ---- arena ----

namespace {
// The slot segments that made nodes and live queues need (see NodeArena).
U64 segmentsFor(U64 nodes, U32 queues) {
  return (nodes + kSegmentSlots - 1) / kSegmentSlots + static_cast<U64>(queues) * NodeArena::kSegmentsPerQueue;
}
}  // namespace

NodeArena::NodeArena(MemSize nodeSize, InitializeNode initialize)
    : mNodeSize(nodeSize), mInitialize(initialize), mNodeCount(0), mSegmentsPadding{}, mFree(*this), mFreePadding{},
      mQueues(0), mSerials(0), mFreeSerials(nullptr), mFreeSerialCount(0), mFreeSerialRoom(0) {
  for (std::atomic<unsigned char*>& segment : mSegments) segment.store(nullptr, std::memory_order_relaxed);
}

bool NodeArena::addQueue(U64& serial) {
  (void)mGrowLock.acquire(-1);
  ++mQueues;
  bool added = ensureSegments();
  if (added && mFreeSerialCount == 0 && mSerials == mFreeSerialRoom) {
    // Room to take back every serial handed out, so that a queue's end never allocates.
    const U64 room = mFreeSerialRoom < 16 ? 16 : 2 * mFreeSerialRoom;
    U64* grown = room <= kSerials ? static_cast<U64*>(createNew(sizeof(U64), static_cast<int>(room),
                                                                "LockFreeQueue serials", VORN_LOCKFREEQUEUE_SOURCE,
                                                                __LINE__))
                                  : nullptr;
    if (grown != nullptr) {
      if (mFreeSerials != nullptr) Memory::release(mFreeSerials);  // empty: nothing to copy
      mFreeSerials = grown;
      mFreeSerialRoom = room;
    }
    added = grown != nullptr;
  }
  if (!added) {
    --mQueues;
    mGrowLock.release();
    return false;
  }
  serial = mFreeSerialCount > 0 ? mFreeSerials[--mFreeSerialCount] : ++mSerials;
  mGrowLock.release();
  return true;
}

void NodeArena::removeQueue(U64 serial) {
  (void)mGrowLock.acquire(-1);
  --mQueues;  // its segments stay made, for the queues and nodes to come
  mFreeSerials[mFreeSerialCount++] = serial;
  mGrowLock.release();
}

bool NodeArena::ensureSegments() {
  const U64 wanted = segmentsFor(mNodeCount.load(std::memory_order_relaxed), mQueues);
  return wanted <= 0xFFFFFFFFu && mSegmentStore.ensure(static_cast<U32>(wanted));
}

U32 NodeArena::allocate() {
  CacheSlot* slot = cacheFor(this);
  if (slot == nullptr) {
    Integer count = 0;
    const U32 node = takeBatch(count);
    if (node != kNoNode && count > 1) giveBatch(linkIndex(getNode(node)->next.load(std::memory_order_relaxed)), count - 1);
    return node;
  }
  if (slot->count == 0) {
    slot->first = takeBatch(slot->count);
    if (slot->first == kNoNode) {
      slot->count = 0;
      return kNoNode;
    }
  }
  const U32 node = slot->first;
  slot->first = linkIndex(getNode(node)->next.load(std::memory_order_relaxed));
  // The next node's line, mostly last written by the thread that freed it, comes meanwhile.
  if (--slot->count > 0) prefetchForWrite(getNode(slot->first));
  return node;
}

void NodeArena::release(U32 node) {
  CacheSlot* slot = cacheFor(this);
  NodeHeader* header = getNode(node);
  header->next.store(nextVersion(header->next, slot != nullptr ? slot->first : kNoNode), std::memory_order_relaxed);
  if (slot == nullptr) {
    giveBatch(node, 1);
    return;
  }
  slot->first = node;
  if (++slot->count == 2 * kBatch) {
    // Keep one batch, give the other back.
    const U32 kept = skip(*this, slot->first, kBatch);
    giveBatch(kept, kBatch);
    slot->count = kBatch;
  }
}

void NodeArena::flushThreadCache() { tCache.flushAll(); }

U32 NodeArena::takeBatch(Integer& count) {
  for (;;) {
    const U32 first = mFree.pop(count);
    if (first != kNoNode) return first;
    if (!grow()) return kNoNode;
  }
}

bool NodeArena::grow() {
  (void)mGrowLock.acquire(-1);
  // The stack itself, not its count: the count runs ahead of it while a thread that may not be
  // scheduled for a while is between the two, and waiting for that thread has no bound.
  if (!mFree.isEmpty()) {  // another thread has just grown the arena
    mGrowLock.release();
    return true;
  }
  int segment = 0;
  while (segment < kSegments && mSegments[segment].load(std::memory_order_relaxed) != nullptr) ++segment;
  const U64 count = static_cast<U64>(kFirstSegmentNodes) << segment;
  // One node more than needed, so the segment can start on a 128-byte boundary.
  if (segment == kSegments || count + 1 > static_cast<U64>(INT_MAX)) {
    mGrowLock.release();
    return false;
  }
  // The slot segments these nodes may fill first: once a node is out, pushing it never allocates.
  const U64 wanted = segmentsFor(mNodeCount.load(std::memory_order_relaxed) + count, mQueues);
  if (wanted > 0xFFFFFFFFu || !mSegmentStore.ensure(static_cast<U32>(wanted))) {
    mGrowLock.release();
    return false;
  }
  void* memory = createNew(static_cast<unsigned>(mNodeSize), static_cast<int>(count + 1), "LockFreeQueue nodes",
                           VORN_LOCKFREEQUEUE_SOURCE, __LINE__);
  if (memory == nullptr) {
    mGrowLock.release();
    return false;
  }
  const MemSize address = reinterpret_cast<MemSize>(memory);
  unsigned char* base = static_cast<unsigned char*>(memory) + ((128 - address % 128) % 128);
  const U32 first = (kFirstSegmentNodes << segment) - kFirstSegmentNodes;
  for (U64 i = 0; i < count; ++i) {
    void* place = base + i * mNodeSize;
    mInitialize(place);
    NodeHeader* header = static_cast<NodeHeader*>(place);
    header->index = first + static_cast<U32>(i);
    // Chained in batches: each node to the next, the last of a batch to none.
    const bool lastOfBatch = (i + 1) % kBatch == 0;
    header->next.store(makeLink(lastOfBatch ? kNoNode : first + static_cast<U32>(i) + 1, 0),
                       std::memory_order_relaxed);
    header->batchNext.store(kNoNode, std::memory_order_relaxed);
    header->batchCount = 0;
  }
  // Published before any of its nodes is handed out: whoever holds an index sees the segment.
  mSegments[segment].store(base, std::memory_order_release);
  mNodeCount.fetch_add(static_cast<U32>(count), std::memory_order_acq_rel);
  for (U64 batch = count / kBatch; batch-- > 0;) mFree.push(first + static_cast<U32>(batch * kBatch), kBatch);
  mGrowLock.release();
  return true;
}

// ---- consumer gate ----

void ConsumerGate::checkEnter() {
#ifndef NDEBUG
  const bool oneConsumerAtATime = mState.exchange(kConsumer, std::memory_order_acquire) == kFree;
  VORN_ASSERT(oneConsumerAtATime, VORN_LOCKFREEQUEUE_SOURCE);
#endif
}

void ConsumerGate::checkLeave() {
#ifndef NDEBUG
  mState.store(kFree, std::memory_order_release);
#endif
}

bool ConsumerGate::enterConsumer() {
  for (int spin = 0; spin < kConsumerSpins; ++spin) {
    U32 expected = kFree;
    if (mState.compare_exchange_weak(expected, kConsumer, std::memory_order_acquire, std::memory_order_relaxed)) {
      return true;
    }
#ifndef NDEBUG
    const bool oneConsumerAtATime = expected != kConsumer;
    VORN_ASSERT(oneConsumerAtATime, VORN_LOCKFREEQUEUE_SOURCE);
#endif
    __builtin_ia32_pause();
  }
  return false;
}

bool ConsumerGate::enterDropper() {
  U32 expected = kFree;
  return mState.compare_exchange_strong(expected, kDropper, std::memory_order_acquire, std::memory_order_relaxed);
}

// ---- segments ----

namespace {

constexpr U64 kSegmentMask = kSegmentSlots - 1;
// How many values ahead of the one it takes the consumer fetches the node: far enough that the
// node's line arrives before it is needed, near enough that its slot is mostly written already.
constexpr U32 kPrefetchAhead = 8;

// The states of a segment's number word.
inline U64 linkedNumber(U64 number) { return (number << 1) | 1; }
inline U64 unmarkedNumber(U64 number) { return number << 1; }
inline bool isLinked(U64 word) { return (word & 1) != 0; }
// A ticket's slot in its segment. With several producers neighbouring tickets, mostly of
// different producers, lie on different lines, so that producers writing them at the same moment
// do not share one; one producer writes them in order, so that a line passes to the consumer once
// for its 16 slots, not once per slot.
inline U32 slotOf(U64 ticket, bool singleProducer) {
  const U32 i = static_cast<U32>(ticket & kSegmentMask);
  return singleProducer ? i : ((i & 7) << 4) | (i >> 3);
}

// A segment reached through the next word of its predecessor numbered number - 1 is linked even
// before its appender marks it: mark it, so that readers holding its index may trust it. False
// when it is not that segment any more (passed by the consumer and taken again since).
bool markLinked(Segment* segment, U64 number) {
  U64 word = segment->number.load(std::memory_order_acquire);
  if (word == unmarkedNumber(number)) {
    if (segment->number.compare_exchange_strong(word, linkedNumber(number), std::memory_order_acq_rel,
                                                std::memory_order_acquire)) {
      return true;
    }
  }
  return word == linkedNumber(number);
}

// How often a push that finds no free segment for its ticket looks again before it gives its
// processor away between looks (a producer that lost the race to append holds one a moment).
constexpr int kSegmentWaitSpins = 64;

}  // namespace

Segment::Segment() : number(0), next(makeLink(kNoNode, 0)), freeNext(kNoNode), headerPadding{} {
  for (std::atomic<U32>& slot : slots) slot.store(kNoNode, std::memory_order_relaxed);
}

static_assert(sizeof(Segment) % kApart == 0, "segments keep their slots on lines of their own");

SegmentStore::SegmentStore() : mMade(0), mChunksPadding{}, mFree(makeLink(kNoNode, 0)) {
  for (std::atomic<unsigned char*>& chunk : mChunks) chunk.store(nullptr, std::memory_order_relaxed);
}

U32 SegmentStore::take() {
  Link top = mFree.load(std::memory_order_acquire);
  while (linkIndex(top) != kNoNode) {
    // The segment may be taken by another thread meanwhile: the tag makes the swap fail.
    const U32 below = at(linkIndex(top))->freeNext.load(std::memory_order_acquire);
    if (mFree.compare_exchange_weak(top, makeLink(below, linkTag(top) + 1), std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
      return linkIndex(top);
    }
  }
  return kNoNode;
}

void SegmentStore::give(U32 index) {
  Segment* segment = at(index);
  Link top = mFree.load(std::memory_order_acquire);
  for (;;) {
    segment->freeNext.store(linkIndex(top), std::memory_order_relaxed);
    if (mFree.compare_exchange_weak(top, makeLink(index, linkTag(top) + 1), std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
      return;
    }
  }
}

bool SegmentStore::ensure(U32 count) {
  while (getCount() < count) {
    int chunk = 0;
    while (chunk < kChunks && mChunks[chunk].load(std::memory_order_relaxed) != nullptr) ++chunk;
    const U64 added = static_cast<U64>(kFirstChunkSegments) << chunk;
    // kApart - 16 bytes more than needed, so that the chunk can start on a kApart boundary.
    const U64 bytes = added * sizeof(Segment) + kApart - 16;
    if (chunk == kChunks || bytes > static_cast<U64>(INT_MAX)) return false;
    // Never released: a producer may read a spent segment at any later time.
    void* memory = createNew(static_cast<unsigned>(bytes), 1, "LockFreeQueue segments", VORN_LOCKFREEQUEUE_SOURCE,
                             __LINE__);
    if (memory == nullptr) return false;
    const MemSize address = reinterpret_cast<MemSize>(memory);
    unsigned char* base = static_cast<unsigned char*>(memory) + ((kApart - address % kApart) % kApart);
    for (U64 i = 0; i < added; ++i) new (base + i * sizeof(Segment)) Segment();
    // Published before any of its segments is handed out: whoever holds an index sees the chunk.
    mChunks[chunk].store(base, std::memory_order_release);
    const U32 first = (kFirstChunkSegments << chunk) - kFirstChunkSegments;
    mMade.fetch_add(static_cast<U32>(added), std::memory_order_acq_rel);
    for (U64 i = added; i-- > 0;) give(first + static_cast<U32>(i));
  }
  return true;
}

// ---- queue ----

namespace {
// A free segment of the arena's store, waiting a moment for one on its way back (see append).
U32 takeSegment(SegmentStore& store) {
  U32 fresh = store.take();
  for (int spins = 0; fresh == kNoNode; ++spins) {
    if (spins < kSegmentWaitSpins) {
      __builtin_ia32_pause();
    } else {
      sched_yield();
    }
    fresh = store.take();
  }
  return fresh;
}
}  // namespace

QueueCore::QueueCore(NodeArena& arena)
    : mLeadPadding{}, mArena(&arena), mSingleProducer(false), mSerial(0), mFirstNumber(0), mArenaPadding{}, mTaken(0),
      mHeadSegment(kNoNode), mHead(nullptr), mHeadNumber(0), mSentinel(kNoNode), mGate(), mHeadPadding{}, mTickets(0),
      mTailHint(kNoNode), mProducerInside(0), mTailPadding{} {
  U64 serial = 0;
  const bool added = arena.addQueue(serial);
  mSentinel = arena.allocate();
  // Without its sentinel and segments a queue cannot exist; createNew has logged why.
  VORN_ASSERT(added && mSentinel != kNoNode, VORN_LOCKFREEQUEUE_SOURCE);
  mSerial = serial;
  mFirstNumber = serial << kNumberShift;
  mHeadNumber = mFirstNumber;
  const U32 first = takeSegment(arena.getSegments());
  mHead = at(first);
  mHead->number.store(linkedNumber(mFirstNumber), std::memory_order_release);
  mHeadSegment.store(first, std::memory_order_release);
  mTailHint.store(first, std::memory_order_release);
}

QueueCore::~QueueCore() {
  // No push is under way: the chain from the consumer's segment on is this queue's alone.
  U32 index = mHeadSegment.load(std::memory_order_acquire);
  while (index != kNoNode) {
    Segment* segment = at(index);
    const U32 following = linkIndex(segment->next.load(std::memory_order_acquire));
    recycle(segment, index);
    index = following;
  }
  mArena->release(mSentinel);
  mArena->removeQueue(mSerial);
}

void QueueCore::enqueue(U32 node) {
  U64 ticket = 0;
  if (mSingleProducer) {
#ifndef NDEBUG
    const bool oneProducerAtATime = mProducerInside.exchange(1, std::memory_order_acquire) == 0;
    VORN_ASSERT(oneProducerAtATime, VORN_LOCKFREEQUEUE_SOURCE);
#endif
    ticket = mTickets.load(std::memory_order_relaxed);
    mTickets.store(ticket + 1, std::memory_order_relaxed);
  } else {
    // Orders this push after every push that returned before it started.
    ticket = mTickets.fetch_add(1, std::memory_order_acq_rel);
  }
  Segment* segment = findSegment(ticket);
  // The publication: the node's value was written before this store.
  segment->slots[slotOf(ticket, mSingleProducer)].store(node, std::memory_order_release);
#ifndef NDEBUG
  if (mSingleProducer) mProducerInside.store(0, std::memory_order_release);
#endif
}

Segment* QueueCore::findSegment(U64 ticket) {
  const U64 wanted = segmentOf(ticket);
  // Mostly the newest segment. A segment that holds an untaken ticket is not recycled, so one
  // found numbered `wanted` stays this segment until this push has written its slot.
  Segment* segment = at(mTailHint.load(std::memory_order_acquire));
  if (segment->number.load(std::memory_order_acquire) == linkedNumber(wanted)) return segment;
  return walkTo(wanted);
}

Segment* QueueCore::walkTo(U64 wanted) {
  for (;;) {
    // Start at a linked segment of this queue not past the wanted one: the hint, else the
    // consumer's (which is never past an untaken ticket). Either may be passed and recycled,
    // even into another queue, while we look: the consumer has moved on then, and the next look
    // starts further on.
    U32 index = mTailHint.load(std::memory_order_acquire);
    Segment* segment = at(index);
    U64 word = segment->number.load(std::memory_order_acquire);
    if (!isLinked(word) || !isOurs(word >> 1) || (word >> 1) > wanted) {
      index = mHeadSegment.load(std::memory_order_acquire);
      segment = at(index);
      word = segment->number.load(std::memory_order_acquire);
      if (!isLinked(word) || !isOurs(word >> 1) || (word >> 1) > wanted) {
        __builtin_ia32_pause();
        continue;
      }
    }
    U64 number = word >> 1;
    while (number < wanted) {
      const Link next = segment->next.load(std::memory_order_acquire);
      // The link belongs to segment `number` only if the segment was not recycled meanwhile: a
      // recycling clears the number before it changes the link.
      if (segment->number.load(std::memory_order_acquire) != word) break;
      U32 following = linkIndex(next);
      if (following == kNoNode) following = append(segment, next, number + 1);
      if (following == kNoNode) break;
      Segment* nextSegment = at(following);
      if (!markLinked(nextSegment, number + 1)) break;
      segment = nextSegment;
      index = following;
      ++number;
      word = linkedNumber(number);
    }
    if (number != wanted) continue;
    advanceHint(index, wanted);
    return segment;
  }
}

U32 QueueCore::append(Segment* last, Link next, U64 wanted) {
  // The arena holds segments for all values of all its queues: when none is free, another
  // producer is appending this one with the last free segment, or gives it back having lost the
  // race to append.
  SegmentStore& store = mArena->getSegments();
  U32 fresh = store.take();
  for (int spins = 0; fresh == kNoNode; ++spins) {
    const Link now = last->next.load(std::memory_order_acquire);
    if (now != next) return linkIndex(now);
    if (spins < kSegmentWaitSpins) {
      __builtin_ia32_pause();
    } else {
      sched_yield();
    }
    fresh = store.take();
  }
  Segment* segment = at(fresh);
  segment->number.store(unmarkedNumber(wanted), std::memory_order_relaxed);
  Link expected = next;
  // Fails when another producer appended first or `last` was recycled: either changed its link.
  if (last->next.compare_exchange_strong(expected, makeLink(fresh, linkTag(next) + 1), std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
    markLinked(segment, wanted);
    return fresh;
  }
  segment->number.store(0, std::memory_order_relaxed);
  store.give(fresh);
  return linkIndex(expected);
}

void QueueCore::advanceHint(U32 index, U64 wanted) {
  U32 hint = mTailHint.load(std::memory_order_acquire);
  while (hint != index) {
    const U64 word = at(hint)->number.load(std::memory_order_acquire);
    if (isLinked(word) && isOurs(word >> 1) && (word >> 1) >= wanted) return;  // another push got further
    if (mTailHint.compare_exchange_weak(hint, index, std::memory_order_acq_rel, std::memory_order_acquire)) return;
  }
}

void QueueCore::recycle(Segment* segment, U32 index) {
  // The number first: whoever reads the link changed below then finds the number changed too.
  segment->number.store(0, std::memory_order_relaxed);
  segment->next.store(nextVersion(segment->next, kNoNode), std::memory_order_release);
  for (std::atomic<U32>& slot : segment->slots) slot.store(kNoNode, std::memory_order_relaxed);
  mArena->getSegments().give(index);
}

U32 QueueCore::dequeue(U32& valueNode) {
  const U64 position = mTaken.load(std::memory_order_relaxed);
  if (segmentOf(position) != mHeadNumber) {
    // Every slot of the consumer's segment is taken: on to the next one once it is linked.
    const Link next = mHead->next.load(std::memory_order_acquire);
    if (linkIndex(next) == kNoNode) return kNoNode;
    Segment* spent = mHead;
    const U32 spentIndex = mHeadSegment.load(std::memory_order_relaxed);
    mHead = at(linkIndex(next));
    ++mHeadNumber;
    (void)markLinked(mHead, mHeadNumber);
    mHeadSegment.store(linkIndex(next), std::memory_order_release);
    recycle(spent, spentIndex);
  }
  const U32 offset = static_cast<U32>(position & kSegmentMask);
  const U32 node = mHead->slots[slotOf(position, mSingleProducer)].load(std::memory_order_acquire);
  if (node == kNoNode) return kNoNode;
  if (offset + kPrefetchAhead < kSegmentSlots) {
    // For writing: the node's value is read here and its link written when it leaves.
    const U32 ahead = mHead->slots[slotOf(position + kPrefetchAhead, mSingleProducer)].load(std::memory_order_acquire);
    if (ahead != kNoNode) prefetchForWrite(mArena->getNode(ahead));
  }
  mTaken.store(position + 1, std::memory_order_release);
  const U32 leaving = mSentinel;
  mSentinel = node;
  valueNode = node;
  return leaving;
}

Integer QueueCore::getCount() const {
  // Taken first: it can only have moved on less than the tickets read after it.
  const U64 taken = mTaken.load(std::memory_order_acquire);
  const U64 drawn = mTickets.load(std::memory_order_acquire);
  return drawn > taken ? static_cast<Integer>(drawn - taken) : 0;
}

bool QueueCore::isEmpty() const {
  const U64 position = mTaken.load(std::memory_order_acquire);
  if (mTickets.load(std::memory_order_acquire) == position) return true;
  // A ticket is drawn: empty while its slot is unwritten (a push half-way), as a pop finds it.
  const Segment* segment = at(mHeadSegment.load(std::memory_order_acquire));
  const U64 word = segment->number.load(std::memory_order_acquire);
  const U64 wanted = segmentOf(position);
  if (word == linkedNumber(wanted - 1)) {
    // The consumer's segment is spent; the ticket lies in the next one.
    const U32 following = linkIndex(segment->next.load(std::memory_order_acquire));
    if (segment->number.load(std::memory_order_acquire) != word) return false;  // the consumer moved on
    if (following == kNoNode) return true;
    segment = at(following);
  } else if (word != linkedNumber(wanted)) {
    return false;  // the consumer moved on: it found values
  }
  const bool unwritten = segment->slots[slotOf(position, mSingleProducer)].load(std::memory_order_acquire) == kNoNode;
  return unwritten && mTaken.load(std::memory_order_acquire) == position;
}

}  // namespace LockFreeQueueData
