// SharedMemoryStream: one shared ring of packets used as a one-way byte stream. The writer's
// bytes collect in a 4096-byte page that is cut into packets of at most 256 bytes when it is
// full or flushed; the reader is handed each packet in place in shared memory, so reading
// copies only into the reader's own destination. Items may span two packets.
//
// One thread writes into a stream and one reads from it; close() may come from another thread
// (the ring's own close protocol wakes a reader or writer that waits).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "network/shm/SharedCircularQueue.h"
#include "platform/base/List.h"
#include "platform/base/Stream.h"

class SharedMemoryStream : public StreamProvider {
 public:
  static constexpr int QUEUE_SIZE = 10240;
  static constexpr int PACKET_SIZE = 256;
  static constexpr int PAGE_SIZE = 4096;

  // One ring slot: the payload, then the count of valid bytes (0 means all 256).
  struct Packet {
    Byte data[PACKET_SIZE];
    uint8_t amount;
  };

  typedef SharedCircularQueue<Packet, QUEUE_SIZE, NamedEventPosix> Queue;

  SharedMemoryStream();
  ~SharedMemoryStream() override;
  SharedMemoryStream(const SharedMemoryStream&) = delete;
  SharedMemoryStream& operator=(const SharedMemoryStream&) = delete;

  // The server side creates the ring, the client side opens it; STATUS_FAILURE leaves the
  // stream closed.
  Status create(const Guid& guid);
  Status open(const Guid& guid);
  // Prepares the page without a ring (for a stream that is never connected).
  Status initialize();
  void close();

  bool isOpen() const;
  bool hasData();
  // For a reader that goes through read(): whether a read finds bytes without waiting (bytes
  // left in the packet being read, or a further packet). An exhausted packet is released, so
  // that waitData then waits for the next one. The reader's thread only.
  bool hasUnreadData();
  // Waits at most ms for readable data: false at once when a side closed the ring.
  bool waitData(int ms);
  // Looks for readable data for at most pollNs before a blocking wait, yielding between looks
  // (the writer may share this thread's CPU): data that comes within microseconds (a reply) is
  // then taken without a futex wait and its wake-up, and the writer skips its wake. False when
  // none came in time or the ring closed. The reader's thread only.
  bool pollData(long long pollNs);

  // The next packet to read (readOnly, waiting for one; 1 and null pointers when the ring is
  // closed) or the page to write into (always the same buffer). position is not used.
  Status requestPage(U64 position, Byte*& page, Byte*& begin, Byte*& end, bool readOnly);
  // A written page (dirty) goes out as packets; a read page releases its packet.
  Status returnPage(Byte* page, bool dirty);
  // Written: the bytes from page to end go out. STATUS_FAILURE when the ring closed first: the
  // bytes that did not fit are dropped.
  Status returnPartialPage(Byte* page, Byte* end, bool dirty);
  void clearPacket();

  bool canSeek() const { return false; }
  S64 getSize() const { return -1; }

  // The byte-stream side for Reader and Writer: read waits for a packet and gives 0 once the
  // ring is closed; write fills the page and sends it when full; flush sends what is written.
  int read(void* buffer, int size) override;
  int write(const void* data, int size) override;
  Status flush() override;

  Queue& getQueue() { return mQueue; }
  const Queue& getQueue() const { return mQueue; }

 private:
  void prepare();

  std::atomic<bool> mClosed;
  Queue mQueue;
  Packet* packet;     // the packet handed to the reader, in shared memory
  List<Byte> buffer;  // the write page
  Byte* mReadPosition;
  Byte* mReadEnd;
  int mWritten;  // bytes of the write page filled
};

static_assert(sizeof(SharedMemoryStream::Packet) == 257 && offsetof(SharedMemoryStream::Packet, amount) == 256);
static_assert(sizeof(SharedMemoryStream::Queue::Data) == 2631712, "the ring's segment");
static_assert(offsetof(SharedMemoryStream::Queue::Data, data) == 0);
static_assert(offsetof(SharedMemoryStream::Queue::Data, control) == 0x282800);
static_assert(offsetof(SharedMemoryStream::Queue::Data, control) + offsetof(SharedRingControl, tail) == 0x282804);
static_assert(offsetof(SharedMemoryStream::Queue::Data, control) + offsetof(SharedRingControl, state) == 0x282808);
static_assert(offsetof(SharedMemoryStream::Queue::Data, control) + offsetof(SharedRingControl, socketPort) == 0x28280C);
static_assert(offsetof(SharedMemoryStream::Queue::Data, control) + offsetof(SharedRingControl, consumerWaiting) ==
              0x282810);
static_assert(offsetof(SharedMemoryStream::Queue::Data, control) +
                  offsetof(SharedRingControl, consumerWaitingOwner) ==
              0x282814);
static_assert(offsetof(SharedMemoryStream::Queue::Data, control) + offsetof(SharedRingControl, producerWaiting) ==
              0x282818);
static_assert(offsetof(SharedMemoryStream::Queue::Data, control) +
                  offsetof(SharedRingControl, producerWaitingOwner) ==
              0x28281C);
