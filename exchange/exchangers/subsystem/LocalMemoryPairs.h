// LocalMemoryPairs: the process-wide table of local-memory pairs. The master of a pair claims an
// entry; the entry holds the two synchronisation records of the pair (of the synchronous form or
// of the asynchronous one, LocalMemoryAsyncExchanger.h, as the master claimed it), the buffers the master
// reserved for it, and what each side may watch of the other while it waits (is the other side
// still there, has its manager been stopped or paused).
//
// Nothing else crosses between the two sides by value: the link data are handles of the two
// records and the connection data the index of a buffer. A handle is
//   bits 16..31  the entry's generation (the low 16 bits), bumped at every claim
//   bits 1..15   the entry's index
//   bit 0        the side: 0 the master's record, 1 the slave's
// so a handle of another pair, or of an entry since given to another pair, resolves to nothing.
//
// An entry lives as long as either side: the master's pages are handed to the entry when the
// master goes first, and released with it, so the slave never steps on freed memory.
//
// Threads: claim, link, buffers and release run on the threads that set exchangers up; the
// records and the watch run on the two stepping threads (atomics only, no lock).
#pragma once

#include <atomic>
#include <mutex>

#include "platform/base/Atomic.h"
#include "platform/base/Event.h"
#include "platform/base/List.h"

class SyncExchangerManager;

namespace LocalMemoryPairs {

// One side's record of its traffic. The state is in the two words, for every variant; the two
// events only wake a side that blocks on them (the NON_UHP pair), so a flag set before the other
// side waits is kept in its word, and a stopping side can take a flag back by compare-and-swap.
struct Sync {
  Atomic dataReady;
  Atomic dataAvailable;
  Event dataReadyWake;
  Event dataAvailableWake;
};
static_assert(sizeof(Atomic) == 128, "each flag in a 128-byte block of its own");

// One side's record in the asynchronous form: "not reading", "not writing" and "has written
// once". As above, the words hold the state and the events only wake a blocked side.
struct AsyncSync {
  Atomic readDone;
  Atomic writeDone;
  Atomic firstWriteDone;
  Event readDoneWake;
  Event writeDoneWake;
  Event firstWriteDoneWake;
};

// Which records a pair's two ends use: both ends must agree.
enum class Form : int { SYNCHRONOUS = 0, ASYNCHRONOUS = 1 };

// What one side sees of the other while it waits.
enum class PeerState { RUNNING, PAUSED, NOT_STARTED, STOPPED, GONE };

constexpr Integer kCapacity = 256;
constexpr U32 kNoHandle = 0xFFFFFFFFu;

class Pair {
 public:
  Sync records[2];
  AsyncSync asyncRecords[2];
  // Set by the master's claim.
  std::atomic<int> form{0};
  std::atomic<U32> generation{0};
  // Sides that hold the entry: 0 free.
  std::atomic<int> holders{0};
  std::atomic<bool> attached[2] = {false, false};
  // The side has run a handshake: only then does its stopped manager end the other's wait.
  std::atomic<bool> active[2] = {false, false};
  // Each side's manager, read by the other side under the count of readers; null without one.
  std::atomic<SyncExchangerManager*> managers[2] = {nullptr, nullptr};
  std::atomic<int> readers{0};
  // The client that may take the link data (set by the master just before it sends them).
  std::atomic<const void*> expectedClient{nullptr};
  // The buffers reserved for the pair, by index; the master's pages once the master is gone.
  std::mutex buffersLock;
  List<void*> buffers;
  List<void*> orphanPages;
};

// A free entry made the master's (records cleared, the master's manager watched, the form its
// ends use): its index, -1 when the table is full (logged).
Integer claim(SyncExchangerManager* masterManager, Form form);
Pair& at(Integer index);
U32 makeHandle(Integer index, int side);
// The entry a handle names while its pair holds it, with the side; null for any other handle.
Pair* resolve(U32 handle, Integer& index, int& side);
// The slave joins the pair.
void attachSlave(Integer index, SyncExchangerManager* slaveManager);
// The manager whose stepping the other side watches for side: the one that steps it, when that
// is not the manager that made it (the owner's end of a slave link).
void watch(Integer index, int side, SyncExchangerManager* manager);
// The side leaves: the other side stops watching it; the master's pages pass to the entry. The
// last side to leave frees the entry and what it holds.
void release(Integer index, int side, List<void*>* masterPages);
// The other side's state, seen from side.
PeerState peerState(Integer index, int side);

}  // namespace LocalMemoryPairs
