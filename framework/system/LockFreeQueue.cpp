#include "framework/system/LockFreeQueue.h"

#include <climits>

#include "platform/base/Memory.h"

namespace LockFreeQueueData {

namespace {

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

NodeArena::NodeArena(MemSize nodeSize, InitializeNode initialize)
    : mNodeSize(nodeSize), mInitialize(initialize), mNodeCount(0), mSegmentsPadding{}, mFree(*this), mFreePadding{} {
  for (std::atomic<unsigned char*>& segment : mSegments) segment.store(nullptr, std::memory_order_relaxed);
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
  --slot->count;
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

// ---- queue ----

QueueCore::QueueCore(NodeArena& arena)
    : mLeadPadding{}, mArena(&arena), mSingleProducer(false), mArenaPadding{}, mHead(makeLink(kNoNode, 0)), mGate(),
      mHeadPadding{}, mTail(makeLink(kNoNode, 0)), mAppended(0), mProducerInside(0), mTailPadding{} {
  const U32 sentinel = arena.allocate();
  // Without its first node a queue cannot exist; createNew has logged why.
  VORN_ASSERT(sentinel != kNoNode, VORN_LOCKFREEQUEUE_SOURCE);
  NodeHeader* header = arena.getNode(sentinel);
  header->next.store(nextVersion(header->next, kNoNode), std::memory_order_relaxed);
  mHead.store(makeLink(sentinel, 0), std::memory_order_release);
  mTail.store(makeLink(sentinel, 0), std::memory_order_release);
}

QueueCore::~QueueCore() {
  mArena->release(linkIndex(mHead.load(std::memory_order_acquire)));
}

void QueueCore::enqueue(U32 node) {
  NodeHeader* header = mArena->getNode(node);
  header->next.store(nextVersion(header->next, kNoNode), std::memory_order_relaxed);
  if (mSingleProducer) {
#ifndef NDEBUG
    const bool oneProducerAtATime = mProducerInside.exchange(1, std::memory_order_acquire) == 0;
    VORN_ASSERT(oneProducerAtATime, VORN_LOCKFREEQUEUE_SOURCE);
#endif
    const Link tail = mTail.load(std::memory_order_relaxed);
    mTail.store(makeLink(node, 0), std::memory_order_relaxed);
    mAppended.store(mAppended.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // The publication: the value and the node's link were written before this store.
    NodeHeader* last = mArena->getNode(linkIndex(tail));
    last->next.store(nextVersion(last->next, node), std::memory_order_release);
#ifndef NDEBUG
    mProducerInside.store(0, std::memory_order_release);
#endif
    return;
  }
  // The node is the tail from here on; the one it replaced stays a node of this queue until it
  // is linked to this one (the consumer cannot pass an unlinked node), so the link below always
  // writes into a live node. The exchange orders this push after the one before it.
  const Link previous = mTail.exchange(makeLink(node, 0), std::memory_order_acq_rel);
  mAppended.fetch_add(1, std::memory_order_relaxed);
  NodeHeader* last = mArena->getNode(linkIndex(previous));
  // The publication: the value and the node's link were written before this store.
  last->next.store(nextVersion(last->next, node), std::memory_order_release);
}

U32 QueueCore::dequeue(U32& valueNode) {
  const Link head = mHead.load(std::memory_order_acquire);
  const U32 first = linkIndex(head);
  const Link next = mArena->getNode(first)->next.load(std::memory_order_acquire);
  if (linkIndex(next) == kNoNode) return kNoNode;
  // Only the one consumer moves the head. The node that leaves is not the tail: a node is the
  // tail before it is linked, so a linked successor means the tail has moved on.
  mHead.store(makeLink(linkIndex(next), linkTag(head) + 1), std::memory_order_release);
  valueNode = linkIndex(next);
  return first;
}

Integer QueueCore::getCount() const {
  // mAppended counts the nodes ever appended, the head's tag those ever taken. Head first: it
  // can only have moved on less than the count read after it.
  const U32 taken = linkTag(mHead.load(std::memory_order_acquire));
  const U32 appended = mAppended.load(std::memory_order_acquire);
  const Integer count = static_cast<Integer>(appended - taken);
  return count > 0 ? count : 0;
}

bool QueueCore::isEmpty() const {
  const Link head = mHead.load(std::memory_order_acquire);
  return linkIndex(mArena->getNode(linkIndex(head))->next.load(std::memory_order_acquire)) == kNoNode;
}

}  // namespace LockFreeQueueData
