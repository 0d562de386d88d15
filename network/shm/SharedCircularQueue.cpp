/*
 * Moves fixed-size items one way between two processes through indices and flags in a mapped
 * segment, and brings both sides down together. A writer takes the slot at tail, fills it and
 * posts it; a reader takes the slot at head and releases it; each then signals the other's event
 * if its waiting flag is set. These steps run inside a Use, which close() waits out before it
 * unmaps. A monitor thread per handle watches a loopback socket and closes the handle when the
 * peer closes or ends. Local close and monitor race for the monitor's mClosing, and the winner
 * does the stopping.
 */
#include "network/shm/SharedCircularQueue.h"

#include <cerrno>
#include <cstring>
#include <signal.h>
#include <unistd.h>

#include "platform/base/Log.h"
#include "platform/base/MonotonicDeadline.h"
#include "platform/base/vorn_test_timeouts.h"

namespace {

// Uses of any ring by this thread, so a ring found broken is closed when the outermost ends.
thread_local int tUseDepth = 0;

// Sequential consistency carries the wake-up protocol. A waiter stores its flag and then loads the
// indices; the other side stores its index and then loads the flag. In one total order at least
// one of them sees the other's store, so a wake-up is not lost between the two. Weaker ordering
// would allow both to miss.
int32_t loadWord(int32_t& word) { return std::atomic_ref<int32_t>(word).load(std::memory_order_seq_cst); }
void storeWord(int32_t& word, int32_t value) { std::atomic_ref<int32_t>(word).store(value, std::memory_order_seq_cst); }
uint8_t loadFlag(uint8_t& flag) { return std::atomic_ref<uint8_t>(flag).load(std::memory_order_seq_cst); }
void storeFlag(uint8_t& flag, uint8_t value) { std::atomic_ref<uint8_t>(flag).store(value, std::memory_order_seq_cst); }

long long nowMs() { return MonotonicDeadline::nowNs() / 1000000LL; }

// Signal 0 delivers nothing and just probes the process. Only ESRCH counts as gone: a process that
// may not be signalled still exists. Pid 0, the mark for no owner, is excluded because kill would
// take it as the caller's process group.
bool processIsGone(int32_t pid) { return pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

String eventName(const Guid& guid, const char* suffix) {
  String name(guid.uuid);
  name.append(suffix);
  return name;
}

}  // namespace

// ---- the ring -----------------------------------------------------------------------------------

SharedCircularQueueBase::SharedCircularQueueBase(int slotSize, int capacity, unsigned segmentSize,
                                                 unsigned controlOffset)
    : mSlotSize(slotSize),
      mCapacity(capacity),
      mSegmentSize(segmentSize),
      mControlOffset(controlOffset),
      mAvailableEvent(nullptr),
      mReadyEvent(nullptr),
      mMonitor(nullptr),
      mClosing(false),
      mUsers(0),
      mBroken(false),
      mControl(nullptr),
      mSlots(nullptr),
      mOwnPid(static_cast<int32_t>(getpid())) {}

// close() may find that the monitor thread closed the ring first, and then does not wait for that
// thread. Deleting the monitor does, so the thread cannot use this object after its members are
// destroyed.
SharedCircularQueueBase::~SharedCircularQueueBase() {
  close();
  delete mMonitor;  // joins its thread
  mMonitor = nullptr;
}

SharedCircularQueueBase::Use::Use(SharedCircularQueueBase& queue) : mQueue(queue), mEntered(false) {
  // Paired with close(): either this use sees the ring closing, or close() sees the use.
  queue.mUsers.fetch_add(1, std::memory_order_seq_cst);
  // A refused use takes its count back at once and leaves tUseDepth alone; mEntered stays false,
  // so the destructor undoes nothing twice.
  if (queue.mControl == nullptr || queue.mClosing.load(std::memory_order_seq_cst)) {
    queue.mUsers.fetch_sub(1, std::memory_order_seq_cst);
    return;
  }
  mEntered = true;
  ++tUseDepth;
}

SharedCircularQueueBase::Use::~Use() {
  if (!mEntered) return;
  mQueue.mUsers.fetch_sub(1, std::memory_order_seq_cst);
  // The count is given back before close(), which waits for mUsers to reach 0. Closing inside a
  // nested use would make the thread wait for its own outer use until CLOSE_WAIT_MS ran out.
  if (--tUseDepth == 0 && mQueue.mBroken.load(std::memory_order_acquire)) mQueue.close();
}

Status SharedCircularQueueBase::create(const Guid& guid) {
  if (mControl != nullptr || mClosing.load()) return STATUS_FAILURE;  // a handle is attached once
  mMemory.createName(guid);
  if (mMemory.doCreate(mSegmentSize) != STATUS_SUCCESS) {
    Log::error("shared ring %0: its %1 bytes of shared memory cannot be had (%2)", guid, mSegmentSize,
               String(std::strerror(mMemory.getLastError())));
    return STATUS_FAILURE;
  }
  mSlots = static_cast<Byte*>(mMemory.getBuffer());
  // The control words follow the slots: with 8 slots of 128 bytes they start at byte 1024.
  mControl = reinterpret_cast<SharedRingControl*>(mSlots + mControlOffset);
  MonitorServer* monitor = new MonitorServer(this);
  if (monitor->initialize() != STATUS_SUCCESS) {
    Log::error("shared ring %0: its monitor cannot listen on 127.0.0.1", guid);
    delete monitor;
    // mMonitor and both events are still null here, so this close skips the monitor and the
    // waiting and just unmaps the segment.
    close();
    return STATUS_FAILURE;
  }
  return initialize(guid, monitor, true);
}

Status SharedCircularQueueBase::open(const Guid& guid) {
  if (mControl != nullptr || mClosing.load()) return STATUS_FAILURE;
  mMemory.createName(guid);
  if (mMemory.doOpen(mSegmentSize) != STATUS_SUCCESS) return STATUS_FAILURE;
  mSlots = static_cast<Byte*>(mMemory.getBuffer());
  mControl = reinterpret_cast<SharedRingControl*>(mSlots + mControlOffset);
  const int32_t port = loadWord(mControl->socketPort);
  MonitorClient* monitor = new MonitorClient(this);
  // The port comes from the other process's memory, so its range is checked before use. A 0 means
  // that the creator has not stored its port yet.
  if (port <= 0 || port > 65535 || monitor->initialize(port) != STATUS_SUCCESS) {
    Log::error("shared ring %0: no monitor answers on 127.0.0.1 port %1", guid, port);
    delete monitor;
    close();
    return STATUS_FAILURE;
  }
  return initialize(guid, monitor, false);
}

Status SharedCircularQueueBase::initialize(const Guid& guid, BaseMonitor* monitor, bool create) {
  if (create) {
    // A new segment reads as zeros: only the words that differ are written.
    storeWord(mControl->socketPort, static_cast<MonitorServer*>(monitor)->getListenPort());
    // Both sides need this 1: openUnderUse refuses a ring whose state is anything else.
    storeFlag(mControl->state, 1);
  }
  mAvailableEvent = new NamedEventPosix(eventName(guid, "__avail"), create);
  mReadyEvent = new NamedEventPosix(eventName(guid, "__ready"), create);
  if (!mAvailableEvent->isValid() || !mReadyEvent->isValid()) {
    Log::error("shared ring %0: its events cannot be %1", guid, create ? "created" : "opened");
    // Both pointers are nulled before close(), which then neither signals nor waits. The monitor
    // is deleted here because mMonitor does not hold it yet; a client monitor is already
    // connected, so its deletion still sends the creator the close byte.
    delete mAvailableEvent;
    mAvailableEvent = nullptr;
    delete mReadyEvent;
    mReadyEvent = nullptr;
    delete monitor;
    close();
    if (create) removeNames();  // an event that was made before the other failed
    return STATUS_FAILURE;
  }
  // Started last: everything it may close exists, the monitor itself included.
  mMonitor = monitor;
  if (monitor->start(BaseMonitor::THREAD_STACK) != STATUS_SUCCESS) {
    Log::error("shared ring %0: its monitor thread cannot start", guid);
    // Cleared first, so that close() does not reach the deleted monitor.
    mMonitor = nullptr;
    delete monitor;
    close();
    return STATUS_FAILURE;
  }
  return STATUS_SUCCESS;
}

void SharedCircularQueueBase::markBroken(const char* what, int32_t value) {
  // The exchange lets one thread log the error. The ring is just marked here, since the callers
  // are inside a use; the end of the outermost use closes it.
  if (!mBroken.exchange(true)) {
    Log::error("shared ring %0: %1 %2 is outside the ring; the ring is closed", mMemory.getId(), what, value);
  }
}

int32_t SharedCircularQueueBase::loadIndex(int32_t& word) {
  // Read once into a local, so the value that was checked is the value used, even if the other
  // process changes the word meanwhile. With a capacity of 8, 0 to 7 pass; 8 or -1 marks the ring
  // broken, and callers stop on the -1 returned.
  const int32_t value = loadWord(word);
  if (value >= 0 && value < mCapacity) return value;
  markBroken(&word == &mControl->head ? "head" : "tail", value);
  return -1;
}

bool SharedCircularQueueBase::openUnderUse() const {
  // Looked at before state: a cut segment reads as zeros, so state would be 0 and the cut would
  // pass for an ordinary close. The caller must hold a Use, since the control words are read
  // below.
  if (mMemory.wasCut()) {
    // The other process cut the segment short: what this side reads now are zero pages.
    if (!mBroken.exchange(true)) {
      Log::error("shared ring %0: the other process cut its shared memory short; the ring is closed", mMemory.getId());
    }
    return false;
  }
  return !mClosing.load(std::memory_order_acquire) && !mBroken.load(std::memory_order_acquire) &&
         loadFlag(mControl->state) == 1;
}

// Stays true after the peer has left, because nothing resets mConnected; isOpen() tells whether
// the ring still works.
bool SharedCircularQueueBase::isPeerAttached() const { return mMonitor != nullptr && mMonitor->isConnected(); }

bool SharedCircularQueueBase::isOpen() const {
  // The use changes mUsers, hence the cast. When it is the thread's outermost use and the ring is
  // found broken, its end also closes the ring.
  Use use(const_cast<SharedCircularQueueBase&>(*this));
  return use && openUnderUse();
}

bool SharedCircularQueueBase::canRead() {
  Use use(*this);
  if (!use || !openUnderUse()) return false;
  const int32_t head = loadIndex(mControl->head);
  const int32_t tail = loadIndex(mControl->tail);
  return head >= 0 && tail >= 0 && head != tail;
}

// ---- writing ----

bool SharedCircularQueueBase::waitForRoom(int timeout) {
  // The owner is stored before the flag and cleared after it, so a set flag comes with the pid
  // that waitForWaitersAndUsers needs to recognise a dead waiter.
  storeWord(mControl->producerWaitingOwner, mOwnPid);
  storeFlag(mControl->producerWaiting, 1);
  // Room made between the caller's look and the flag is seen here; its signal, if any, is taken.
  const int32_t head = loadIndex(mControl->head);
  const int32_t tail = loadIndex(mControl->tail);
  bool woken = true;
  // One slot stays empty to tell full from empty. With a capacity of 8, head 0 and tail 7,
  // nextIndex(7) is 0, which equals head: 7 items are in and the ring is full. A bad index takes
  // neither branch, and the final openUnderUse then returns false.
  if (head >= 0 && tail >= 0 && nextIndex(tail) != head) {
    (void)mReadyEvent->waitForSignal(0);
  } else if (head >= 0 && tail >= 0) {
    woken = mReadyEvent->waitForSignal(timeout) == STATUS_SUCCESS;
  }
  storeFlag(mControl->producerWaiting, 0);
  storeWord(mControl->producerWaitingOwner, 0);
  // True means that looking again is worthwhile, not that room is certain; nextSlot tests the
  // indices again.
  return woken && openUnderUse();
}

// The use inside this call ends before the pointer is returned. The caller has to hold its own Use
// while it fills the slot, or a close() from another thread can unmap it.
void* SharedCircularQueueBase::getNextWriteSlot(int timeout) { return nextSlot(true, timeout); }

void SharedCircularQueueBase::postWriteItem() {
  Use use(*this);
  if (!use) return;
  const int32_t head = loadIndex(mControl->head);
  const int32_t tail = loadIndex(mControl->tail);
  if (head < 0 || tail < 0) return;
  const int32_t next = nextIndex(tail);
  // Storing tail hands the slot to the reader, so the item must be complete by now. At capacity 8,
  // tail 7 moves to 0. On a full ring tail stays put: moving it onto head would make all items
  // vanish, as equal indices mean empty.
  if (next != head) storeWord(mControl->tail, next);
  if (loadFlag(mControl->consumerWaiting) == 1) mAvailableEvent->setSignal();
}

// ---- reading ----

bool SharedCircularQueueBase::waitItemsToRead(int timeout) {
  Use use(*this);
  if (!use || !openUnderUse()) return false;
  // Mirrors waitForRoom: owner, flag, then a second look at the indices, so an item posted just
  // before the flag was set is found without waiting.
  storeWord(mControl->consumerWaitingOwner, mOwnPid);
  storeFlag(mControl->consumerWaiting, 1);
  Thread::yield();
  const int32_t head = loadIndex(mControl->head);
  const int32_t tail = loadIndex(mControl->tail);
  bool woken = true;
  if (head < 0 || tail < 0) {
    woken = false;
  } else if (openUnderUse() && head != tail) {
    (void)mAvailableEvent->waitForSignal(0);  // takes the writer's signal, if it gave one: not a failed wait
  } else {
    // closeLocked signals this event too, so waking does not prove that there is data; the
    // openUnderUse below turns a close into false.
    woken = mAvailableEvent->waitForSignal(timeout) == STATUS_SUCCESS;
  }
  storeFlag(mControl->consumerWaiting, 0);
  storeWord(mControl->consumerWaitingOwner, 0);
  return woken && openUnderUse();
}

void* SharedCircularQueueBase::getNextReadSlot(int timeout) { return nextSlot(false, timeout); }

void* SharedCircularQueueBase::nextSlot(bool writing, int timeout) {
  Use use(*this);
  if (!use) return nullptr;
  while (openUnderUse()) {
    const int32_t head = loadIndex(mControl->head);
    const int32_t tail = loadIndex(mControl->tail);
    if (head < 0 || tail < 0) return nullptr;
    // With head and tail both 2, a reader finds nothing and waits, while a writer gets slot 2.
    // Neither index moves until the item is posted or released, so asking again before that
    // returns the same slot.
    if (writing ? nextIndex(tail) != head : head != tail) return slotAt(writing ? tail : head);
    // The timeout bounds one wait, not the whole call: a wake-up that brings no room or data
    // starts a new wait of full length.
    if (!(writing ? waitForRoom(timeout) : waitItemsToRead(timeout))) return nullptr;
  }
  return nullptr;
}

void SharedCircularQueueBase::releaseReadItem() {
  Use use(*this);
  if (!use) return;
  const int32_t head = loadIndex(mControl->head);
  const int32_t tail = loadIndex(mControl->tail);
  if (head < 0 || tail < 0) return;
  // Moving head gives the slot back to the writer, so the reader must be done with its bytes. An
  // empty ring is left alone, or head would pass tail and old slots would read as new items.
  if (head != tail) storeWord(mControl->head, nextIndex(head));
  if (loadFlag(mControl->producerWaiting) == 1) mReadyEvent->setSignal();
}

bool SharedCircularQueueBase::waitForData(int timeout) {
  Use use(*this);
  if (!use || !openUnderUse()) return false;
  for (;;) {
    const int32_t head = loadIndex(mControl->head);
    const int32_t tail = loadIndex(mControl->tail);
    if (head < 0 || tail < 0) return false;
    // Items left in a ring that has closed are not reported.
    if (head != tail) return openUnderUse();
    // An empty ring: a writer that missed its wake-up is released first.
    if (loadFlag(mControl->producerWaiting) == 1) mReadyEvent->setSignal();
    if (!waitItemsToRead(timeout)) return false;
  }
}

// ---- closing ----

void SharedCircularQueueBase::close() {
  (void)mClosingLock.acquire(-1);
  // mClosing is set under the lock and never cleared, so a second caller waits for the first close
  // to finish and then does nothing, and a closed handle cannot be attached again.
  if (!mClosing.load()) closeLocked();
  mClosingLock.release();
}

void SharedCircularQueueBase::closeFromMonitor(bool peerDied) {
  (void)mClosingLock.acquire(-1);
  if (!mClosing.load()) {
    if (mControl != nullptr && isMapped()) {
      // A dead or closing peer no longer clears its own flags.
      if (loadWord(mControl->consumerWaitingOwner) != mOwnPid) storeFlag(mControl->consumerWaiting, 0);
      if (loadWord(mControl->producerWaitingOwner) != mOwnPid) storeFlag(mControl->producerWaiting, 0);
    }
    if (peerDied) {
      Log::info("shared ring %0: the other process ended without closing it", mMemory.getId());
      removeNames();
    }
    closeLocked();
  } else if (peerDied) {
    // A local close came first but did not see the end: the dead creator's names still go.
    removeNames();
  }
  mClosingLock.release();
}

void SharedCircularQueueBase::closeLocked() {
  // Set before mUsers is read, so that a use which the wait below does not count is turned away.
  // The order after it matters too: tell the peer, wake the waiters, let them leave, and then
  // delete the events and unmap the memory they use.
  mClosing.store(true, std::memory_order_seq_cst);
  if (mControl == nullptr || !isMapped()) return;
  if (mMonitor != nullptr) {
    if (mMonitor->isConnected()) storeFlag(mControl->state, 0);
    // The peer died while this side was closing: nobody else removes its names.
    if (mMonitor->close() && mMonitor->peerEndedWithoutClosing()) removeNames();
  }
  // A handle whose set-up failed has no events: nobody of this process can wait on it.
  if (mAvailableEvent != nullptr && mReadyEvent != nullptr) {
    mAvailableEvent->setSignal();
    mReadyEvent->setSignal();
    waitForWaitersAndUsers();
  }
  delete mReadyEvent;
  mReadyEvent = nullptr;
  delete mAvailableEvent;
  mAvailableEvent = nullptr;
  mMemory.close();  // the creator's close removes the segment's name
}

void SharedCircularQueueBase::waitForWaitersAndUsers() {
  const long long deadline = nowMs() + CLOSE_WAIT_MS;
  for (;;) {
    // The close goes on when no use is left and both flags are 0. The flags are shared, so a
    // waiter in the other process holds it up as well, for at most 2000 ms in steps of 10 ms.
    bool busy = mUsers.load(std::memory_order_seq_cst) != 0;
    struct {
      uint8_t& flag;
      int32_t& owner;
    } flags[2] = {{mControl->consumerWaiting, mControl->consumerWaitingOwner},
                  {mControl->producerWaiting, mControl->producerWaitingOwner}};
    for (auto& each : flags) {
      if (loadFlag(each.flag) == 0) continue;
      // A process that ended while waiting can never clear its flag, so it is cleared for it. An
      // owner of 0 does not count as gone and keeps the loop busy.
      if (processIsGone(loadWord(each.owner))) {
        storeFlag(each.flag, 0);
      } else {
        busy = true;
      }
    }
    if (!busy) return;
    if (nowMs() >= deadline) {
      Log::warning("shared ring: a waiter has not left after the close; the ring is closed without it");
      return;
    }
    Thread::sleep(CLOSE_POLL_MS);
  }
}

void SharedCircularQueueBase::removeNames() {
  // Removing a POSIX name leaves existing mappings usable, so this may run before the segment is
  // unmapped. Results are ignored because the other side may have removed the names already.
  const Guid& guid = mMemory.getId();
  (void)SharedMemoryPosix::remove(guid);
  (void)NamedEventPosix::remove(eventName(guid, "__avail"));
  (void)NamedEventPosix::remove(eventName(guid, "__ready"));
}

// ---- monitors -----------------------------------------------------------------------------------

SharedCircularQueueBase::BaseMonitor::BaseMonitor(SharedCircularQueueBase* owner)
    : Thread(false), mOwner(owner), mConnected(false), mClosing(0), mStopRequested(false), mSentClose(false) {}

SharedCircularQueueBase::BaseMonitor::~BaseMonitor() { joinThread(); }

void SharedCircularQueueBase::BaseMonitor::joinThread() {
  // A thread joining itself would never return, and a second join of the same thread is not
  // allowed; mJoined lets close() and the destructors all call this.
  if (isStarted() && !mJoined && getCurrentThread() != this && join() == STATUS_SUCCESS) mJoined = true;
}

void SharedCircularQueueBase::BaseMonitor::stopMonitor() {
  // mSentClose is set only when the byte went out; without it body() does not wait for an answer.
  if (isConnected() && mSocket.write(&CLOSE_BYTE, 1) == 1) mSentClose.store(true);
}

bool SharedCircularQueueBase::BaseMonitor::close() {
  // Losing this exchange means that the monitor thread is closing the ring and may be waiting for
  // mClosingLock, which the caller can hold. Returning without a join keeps the two from waiting
  // for each other.
  if (mClosing.compare_and_swap(1, 0) != 0) return false;
  mStopRequested.store(true);
  stopMonitor();
  joinThread();
  // After the join, because the thread reads these sockets until it ends.
  uninitialize();
  return true;
}

int SharedCircularQueueBase::BaseMonitor::body() {
  (void)Thread::setCore(0);  // refused where the process may not use core 0
  bool connected = false;
  bool orderly = false;
  bool socketEnded = false;  // the connection ended by itself, not by the bounded answer wait
  if (startMonitor() == STATUS_SUCCESS) {
    mConnected.store(true, std::memory_order_release);
    connected = true;
    long long answerDeadline = -1;
    for (;;) {
      bool ready = false;
      // The wait is cut into 100 ms steps so that a local stop request is noticed even when the
      // peer sends nothing.
      if (mSocket.waitForData(ready, 100) != STATUS_SUCCESS) {
        socketEnded = true;
        break;
      }
      if (ready) {
        char byte = 0;
        // A peer that closes sends the byte, so orderly becomes true. A peer that died sends none:
        // the wait or this read fails, orderly stays false, and it is taken as dead.
        orderly = mSocket.read(&byte, 1) == 1 && byte == CLOSE_BYTE;
        socketEnded = true;
        break;
      }
      if (mStopRequested.load()) {
        // A local close: the peer's answer ends the wait; without one, the wait is bounded.
        if (!mSentClose.load()) break;
        if (answerDeadline < 0) answerDeadline = nowMs() + ANSWER_WAIT_MS;
        if (nowMs() >= answerDeadline) break;
      }
    }
  }
  // A peer that is merely slow to answer leaves socketEnded false and is not counted as gone.
  // Stored before the thread ends, so closeLocked can read it after the join.
  mPeerGone.store(connected && socketEnded && !orderly, std::memory_order_release);
  // Winning means that no local close has stopped the monitor, so this thread closes the ring.
  // After a loss the local close does the rest, and this thread must not wait for the lock that it
  // holds.
  if (mClosing.compare_and_swap(1, 0) == 0) {
    stopMonitor();  // the answer lets a closing peer finish
    uninitialize();
    mOwner->closeFromMonitor(connected && !orderly);
  }
  return 0;
}

// The thread ends before the sockets it uses are destroyed, whoever stopped it.
SharedCircularQueueBase::MonitorServer::~MonitorServer() {
  close();
  joinThread();
}

Status SharedCircularQueueBase::MonitorServer::initialize() {
  if (mServer.initializeLoopback(0) != STATUS_SUCCESS) return STATUS_FAILURE;
  return mServer.start(1);
}

long long SharedCircularQueueBase::acceptTimeoutMs() { return VornTestTimeout_Ms("shm_accept", ACCEPT_TIMEOUT_MS); }

Status SharedCircularQueueBase::MonitorServer::startMonitor() {
  // Runs on the monitor thread, so create() does not wait for the opener. On failure body() never
  // counts as connected, and the ring is closed without the peer being reported dead.
  if (mServer.serve(mSocket, acceptTimeoutMs()) == STATUS_SUCCESS) return STATUS_SUCCESS;
  if (!mStopRequested.load()) Log::warning("shared ring: no process opened the ring in time; it is closed");
  return STATUS_FAILURE;
}

void SharedCircularQueueBase::MonitorServer::stopMonitor() {
  BaseMonitor::stopMonitor();
  // With no connection there is nobody to send the byte to, and the thread may sit in serve() for
  // up to ACCEPT_TIMEOUT_MS.
  if (!isConnected()) mServer.close();  // wakes an accept that still waits
}

void SharedCircularQueueBase::MonitorServer::uninitialize() {
  mSocket.close();
  mServer.close();
}

SharedCircularQueueBase::MonitorClient::~MonitorClient() {
  close();
  joinThread();
}

Status SharedCircularQueueBase::MonitorClient::initialize(int port) {
  // Connects on the thread that calls open(), so a creator that does not answer fails the open
  // itself. The inherited startMonitor then has nothing left to do.
  if (mSocket.open("127.0.0.1", port) != STATUS_SUCCESS) return STATUS_FAILURE;
  mConnected.store(true, std::memory_order_release);  // before its thread runs: a close may come first
  return STATUS_SUCCESS;
}

void SharedCircularQueueBase::MonitorClient::uninitialize() { mSocket.close(); }
