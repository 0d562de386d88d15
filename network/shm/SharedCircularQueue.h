// SharedCircularQueue<T, N, NamedEventPosix>: a one-way ring of N fixed-size slots in a POSIX
// shared-memory segment named from a Guid, shared by two processes of this machine: one creates
// it, the other opens it; one writes, the other reads. It holds at most N - 1 items. Two named
// events wake a reader that waits for data ("<guid>__avail") and a writer that waits for room
// ("<guid>__ready"). Beside the ring the two sides keep a loopback TCP connection, the monitor:
// when one side closes the ring or its process dies, the other side's monitor closes its own
// handle and wakes every waiter, so no thread stays blocked on a dead peer.
//
// Across the processes no lock is used: only the reader writes head, only the writer tail, each
// side sets and clears its own waiting flag; all of them are lock-free atomics on the mapped
// words. Every head or tail read from the segment is checked: one outside the ring (a broken
// peer) closes the ring with an error, and nothing outside the segment is touched. A peer that
// cuts the segment short (ftruncate) closes the ring too: the mapping is guarded
// (SharedMemoryPosix), so this side reads zeros, not a fault, and sees the cut.
//
// The creator reserves the segment's memory before mapping it: a full /dev/shm fails the create
// with an error instead of a fault at the first access.
//
// Names: the creator removes the segment and both event names when it closes; a side whose
// monitor saw the peer die without closing removes them too (also when this side was closing
// at the time), so nothing is left in /dev/shm.
//
// In this process: one thread at a time reads and one writes; close() may come from any thread
// and waits (at most CLOSE_WAIT_MS) until the users of this process and the waiting flags of
// both processes have left, before it unmaps the segment.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/base/Atomic.h"
#include "platform/base/Event.h"
#include "platform/base/Guid.h"
#include "platform/base/Lock.h"
#include "platform/base/SharedMemoryPosix.h"
#include "platform/base/Socket.h"
#include "platform/base/Thread.h"

// The words after the slots of a ring segment. Padding is zero and never used.
struct SharedRingControl {
  int32_t head;                  // next slot to read; written by the reader only
  int32_t tail;                  // next slot to write; written by the writer only
  uint8_t state;                 // 1 while open; 0 once a side with a connected monitor closed it
  uint8_t padding0[3];
  int32_t socketPort;            // the creator's monitor listens here on 127.0.0.1
  uint8_t consumerWaiting;       // 1 while the reader waits for the avail event
  uint8_t padding1[3];
  int32_t consumerWaitingOwner;  // its process id, 0 when none
  uint8_t producerWaiting;       // 1 while the writer waits for the ready event
  uint8_t padding2[3];
  int32_t producerWaitingOwner;
};

static_assert(sizeof(SharedRingControl) == 32 && alignof(SharedRingControl) == 4);
static_assert(offsetof(SharedRingControl, head) == 0 && offsetof(SharedRingControl, tail) == 4 &&
              offsetof(SharedRingControl, state) == 8 && offsetof(SharedRingControl, socketPort) == 12 &&
              offsetof(SharedRingControl, consumerWaiting) == 16 &&
              offsetof(SharedRingControl, consumerWaitingOwner) == 20 &&
              offsetof(SharedRingControl, producerWaiting) == 24 &&
              offsetof(SharedRingControl, producerWaitingOwner) == 28);
static_assert(std::atomic_ref<int32_t>::is_always_lock_free && std::atomic_ref<uint8_t>::is_always_lock_free,
              "the ring's words are shared between processes: their atomics must be lock-free");

// The ring without its slot type: the segment, the events, the monitor and the close protocol.
class SharedCircularQueueBase {
 public:
  static constexpr long long ACCEPT_TIMEOUT_MS = 10000;  // an opener that never comes
  // ACCEPT_TIMEOUT_MS, or what the tests' VORN_TEST_TIMEOUTS gives "shm_accept".
  static long long acceptTimeoutMs();
  static constexpr long long CLOSE_WAIT_MS = 2000;       // waiters leaving after the wake-up
  static constexpr int CLOSE_POLL_MS = 10;
  static constexpr char CLOSE_BYTE = 'C';

  class BaseMonitor;
  class MonitorServer;
  class MonitorClient;

  SharedCircularQueueBase(int slotSize, int capacity, unsigned segmentSize, unsigned controlOffset);
  virtual ~SharedCircularQueueBase();
  SharedCircularQueueBase(const SharedCircularQueueBase&) = delete;
  SharedCircularQueueBase& operator=(const SharedCircularQueueBase&) = delete;

  Status create(const Guid& guid);
  Status open(const Guid& guid);
  // Closes this side once; harmless when closed already.
  void close();

  bool isOpen() const;
  bool canRead();
  bool waitForData(int timeout);
  bool waitItemsToRead(int timeout);

  // The free slot at tail after waiting for room; null when the ring closed or the wait failed.
  void* getNextWriteSlot(int timeout);
  void postWriteItem();
  // The slot at head after waiting for data; null when the ring closed or the wait failed.
  void* getNextReadSlot(int timeout);
  void releaseReadItem();

  const Guid& getGuid() const { return mMemory.getId(); }
  bool isMapped() const { return mMemory.getBuffer() != nullptr; }
  SharedRingControl* getControl() const { return mControl; }

  // Whether the other process has opened the ring (the creator's monitor accepted it).
  bool isPeerAttached() const;

  // Keeps the segment mapped while it lives: close() waits for it. A use that finds the ring
  // closing is false and must touch nothing. A ring found broken meanwhile is closed when the
  // thread's outermost use ends.
  class Use {
   public:
    explicit Use(SharedCircularQueueBase& queue);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    explicit operator bool() const { return mEntered; }

   private:
    SharedCircularQueueBase& mQueue;
    bool mEntered;
  };

 protected:
  Byte* slotAt(int32_t index) const { return mSlots + static_cast<MemSize>(index) * static_cast<MemSize>(mSlotSize); }

 private:
  friend class BaseMonitor;

  Status initialize(const Guid& guid, BaseMonitor* monitor, bool create);
  // head or tail read from the segment, checked; -1 (and the ring marked broken) when outside.
  int32_t loadIndex(int32_t& word);
  int32_t nextIndex(int32_t index) const { return index + 1 == mCapacity ? 0 : index + 1; }
  bool openUnderUse() const;
  bool waitForRoom(int timeout);
  // The slot at tail (writing) or head (reading) once the ring has room or data.
  void* nextSlot(bool writing, int timeout);
  void markBroken(const char* what, int32_t value);
  // The close of the monitor thread: the peer closed (peerDied false) or its process ended.
  void closeFromMonitor(bool peerDied);
  void closeLocked();
  void waitForWaitersAndUsers();
  void removeNames();

  const int mSlotSize;
  const int mCapacity;
  const unsigned mSegmentSize;
  const unsigned mControlOffset;

  SharedMemoryPosix mMemory;
  NamedEventPosix* mAvailableEvent;
  NamedEventPosix* mReadyEvent;
  BaseMonitor* mMonitor;
  std::atomic<bool> mClosing;
  Lock mClosingLock;
  std::atomic<int> mUsers;    // Use scopes of this process's threads
  mutable std::atomic<bool> mBroken;  // a bad head or tail was seen, or the segment cut short
  SharedRingControl* mControl;
  Byte* mSlots;
  int32_t mOwnPid;
};

// The monitor thread of one side. The first party that moves mClosing from 0 to 1 stops it;
// the monitor thread never joins itself.
class SharedCircularQueueBase::BaseMonitor : public Thread {
 public:
  static constexpr int THREAD_STACK = 0x100000;

  explicit BaseMonitor(SharedCircularQueueBase* owner);
  ~BaseMonitor() override;

  virtual Status startMonitor() { return STATUS_SUCCESS; }
  // Sends the close byte to the peer.
  virtual void stopMonitor();
  virtual void uninitialize() {}

  // The local stop, once: sends the close byte, waits for the thread, closes the sockets.
  // False when another party (the monitor thread itself) had stopped it.
  bool close();
  bool isConnected() const { return mConnected.load(std::memory_order_acquire); }
  // After the thread ended: the peer's end of the connection closed without the close byte.
  bool peerEndedWithoutClosing() const { return mPeerGone.load(std::memory_order_acquire); }

 protected:
  int body() override;
  // Waits for the thread unless it is the calling one or was waited for already.
  void joinThread();

  SharedCircularQueueBase* mOwner;
  std::atomic<bool> mConnected;
  Atomic mClosing;
  std::atomic<bool> mStopRequested;
  std::atomic<bool> mSentClose;
  std::atomic<bool> mPeerGone{false};
  Socket mSocket;

 private:
  // After the close byte went out, how long the thread waits for the peer's answer.
  static constexpr long long ANSWER_WAIT_MS = 2000;
  bool mJoined = false;  // touched by the threads that stop the monitor, never by the monitor thread
};

class SharedCircularQueueBase::MonitorServer : public BaseMonitor {
 public:
  explicit MonitorServer(SharedCircularQueueBase* owner) : BaseMonitor(owner) {}
  ~MonitorServer() override;
  // Listens on 127.0.0.1, on a port of the system's choice.
  Status initialize();
  int getListenPort() const { return mServer.getPort(); }
  Status startMonitor() override;
  void stopMonitor() override;
  void uninitialize() override;

 private:
  Server mServer;
};

class SharedCircularQueueBase::MonitorClient : public BaseMonitor {
 public:
  explicit MonitorClient(SharedCircularQueueBase* owner) : BaseMonitor(owner) {}
  ~MonitorClient() override;
  Status initialize(int port);
  void uninitialize() override;
};

// The typed ring: the segment is Data, the slots T.
template <class T, int N, class EventType>
class SharedCircularQueue : public SharedCircularQueueBase {
  static_assert(std::is_same_v<EventType, NamedEventPosix>, "the ring between processes waits on named events");
  static_assert(std::is_trivially_copyable_v<T> && alignof(T) == 1, "slots are bytes in the segment");

 public:
  struct Data {
    T data[N];
    SharedRingControl control;
  };
  static_assert(offsetof(Data, control) % 4 == 0, "the control words are aligned");

  SharedCircularQueue()
      : SharedCircularQueueBase(static_cast<int>(sizeof(T)), N, static_cast<unsigned>(sizeof(Data)),
                                static_cast<unsigned>(offsetof(Data, control))) {}
  ~SharedCircularQueue() override = default;

  Data* getSharedData() const { return isMapped() ? reinterpret_cast<Data*>(slotAt(0)) : nullptr; }
  T* getNextWriteItem(int timeout) { return static_cast<T*>(getNextWriteSlot(timeout)); }
  T* getNextReadItem(int timeout) { return static_cast<T*>(getNextReadSlot(timeout)); }
};
