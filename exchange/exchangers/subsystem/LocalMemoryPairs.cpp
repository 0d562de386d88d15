/*
 * Keeps the fixed table through which the two ends of a local-memory pair find and watch each
 * other. The master claims an entry and passes on handles, resolve turns such a handle back into
 * the entry, and attachSlave makes the second end a holder. From then on each end asks peerState
 * about the other while it waits, until both have called release. The holder count decides when an
 * entry is free, the generation tells its successive uses apart, and the reader count keeps a
 * manager from going away while the other side looks at it.
 */
#include "exchange/exchangers/subsystem/LocalMemoryPairs.h"

#include "exchange/SyncExchangerManager.h"
#include "platform/base/Log.h"
#include "platform/base/Memory.h"
#include "platform/base/Thread.h"

namespace LocalMemoryPairs {

namespace {

Pair* table() {
  static Pair pairs[kCapacity];
  return pairs;
}

void clearRecord(Sync& record) {
  (void)record.dataReady.exchange(0);
  (void)record.dataAvailable.exchange(0);
  record.dataReadyWake.clearSignal();
  record.dataAvailableWake.clearSignal();
}

void clearRecord(AsyncSync& record) {
  (void)record.readDone.exchange(0);
  (void)record.writeDone.exchange(0);
  (void)record.firstWriteDone.exchange(0);
  record.readDoneWake.clearSignal();
  record.writeDoneWake.clearSignal();
  record.firstWriteDoneWake.clearSignal();
}

}  // namespace

Pair& at(Integer index) { return table()[index]; }

Integer claim(SyncExchangerManager* masterManager, Form form) {
  for (Integer index = 0; index < kCapacity; ++index) {
    Pair& pair = table()[index];
    int expected = 0;
    // Moving holders from 0 to 1 reserves the entry in one atomic step, so two masters claiming at
    // once end up with different entries. The fields below are reset only after that.
    if (!pair.holders.compare_exchange_strong(expected, 1)) continue;
    // Handles made for the entry's previous pair stop resolving from here on.
    pair.generation.fetch_add(1);
    clearRecord(pair.records[0]);
    clearRecord(pair.records[1]);
    clearRecord(pair.asyncRecords[0]);
    clearRecord(pair.asyncRecords[1]);
    pair.form = static_cast<int>(form);
    pair.active[0] = false;
    pair.active[1] = false;
    pair.attached[1] = false;
    pair.managers[1] = nullptr;
    pair.expectedClient = nullptr;
    pair.managers[0] = masterManager;
    pair.attached[0] = true;
    return index;
  }
  Log::error("LocalMemoryExchanger : all %0 local memory pairs of the process are in use", kCapacity);
  return -1;
}

// Generation 3, index 5 and side 1 give 0x0003000B; resolve shifts out the side bit, masks to 15
// bits and gets 5 back.
U32 makeHandle(Integer index, int side) {
  const U32 generation = table()[index].generation.load() & 0xFFFFu;
  return (generation << 16) | (static_cast<U32>(index) << 1) | static_cast<U32>(side & 1);
}

Pair* resolve(U32 handle, Integer& index, int& side) {
  const U32 position = (handle >> 1) & 0x7FFFu;
  // The 15 bits can name more entries than the table has, so the range is checked before indexing.
  // kNoHandle fails here too, with position 0x7FFF.
  if (position >= static_cast<U32>(kCapacity)) return nullptr;
  Pair& pair = table()[position];
  if (pair.holders.load() == 0 || (pair.generation.load() & 0xFFFFu) != (handle >> 16)) return nullptr;
  index = static_cast<Integer>(position);
  side = static_cast<int>(handle & 1u);
  return &pair;
}

void attachSlave(Integer index, SyncExchangerManager* slaveManager) {
  Pair& pair = table()[index];
  // Counted first, so that the entry outlives a master that leaves from now on.
  pair.holders.fetch_add(1);
  pair.managers[1] = slaveManager;
  pair.attached[1] = true;
  pair.expectedClient = nullptr;
}

void watch(Integer index, int side, SyncExchangerManager* manager) {
  Pair& pair = table()[index];
  // The manager it replaces is still alive: a reader done with it or not is safe either way.
  pair.managers[side] = manager;
}

void release(Integer index, int side, List<void*>* masterPages) {
  Pair& pair = table()[index];
  pair.attached[side] = false;
  pair.managers[side] = nullptr;
  // A reader that loaded the manager before it was cleared is done with it before this returns.
  while (pair.readers.load() != 0) Thread::yield();
  if (masterPages != nullptr) {
    std::lock_guard<std::mutex> held(pair.buffersLock);
    pair.orphanPages.pushBackItems(*masterPages);
    // The entry owns the pages now; an emptied list keeps the caller from releasing them a second
    // time.
    masterPages->clear();
  }
  // Only the side that brings the count from 1 to 0 goes on to free the pages.
  if (pair.holders.fetch_sub(1) != 1) return;
  std::lock_guard<std::mutex> held(pair.buffersLock);
  for (Integer i = 0; i < pair.orphanPages.getCount(); ++i) Memory::release(pair.orphanPages[i]);
  pair.orphanPages.clear();
  pair.buffers.clear();
}

// A slave that has not joined yet also reads as GONE, and a side attached without a manager counts
// as RUNNING.
PeerState peerState(Integer index, int side) {
  Pair& pair = table()[index];
  const int other = 1 - side;
  if (!pair.attached[other].load()) return PeerState::GONE;
  pair.readers.fetch_add(1);
  PeerState state = PeerState::RUNNING;
  if (const SyncExchangerManager* const manager = pair.managers[other].load()) {
    if (!manager->mStarted.load()) {
      state = pair.active[other].load() ? PeerState::STOPPED : PeerState::NOT_STARTED;
    } else if (manager->mRunning.get() == 0) {
      state = PeerState::PAUSED;
    }
  }
  pair.readers.fetch_sub(1);
  return state;
}

}  // namespace LocalMemoryPairs
