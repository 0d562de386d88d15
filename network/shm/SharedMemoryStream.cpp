#include "network/shm/SharedMemoryStream.h"

#include <algorithm>
#include <cstring>

#include "platform/base/MonotonicDeadline.h"
#include "platform/base/Thread.h"

SharedMemoryStream::SharedMemoryStream()
    : mClosed(true), packet(nullptr), mReadPosition(nullptr), mReadEnd(nullptr), mWritten(0) {}

SharedMemoryStream::~SharedMemoryStream() { close(); }

void SharedMemoryStream::prepare() {
  buffer.setCount(PAGE_SIZE);
  mWritten = 0;
  packet = nullptr;
  mReadPosition = mReadEnd = nullptr;
  mClosed.store(false);
}

Status SharedMemoryStream::create(const Guid& guid) {
  if (mQueue.create(guid) != STATUS_SUCCESS) return STATUS_FAILURE;
  prepare();
  return STATUS_SUCCESS;
}

Status SharedMemoryStream::open(const Guid& guid) {
  if (mQueue.open(guid) != STATUS_SUCCESS) return STATUS_FAILURE;
  prepare();
  return STATUS_SUCCESS;
}

Status SharedMemoryStream::initialize() {
  prepare();
  return STATUS_SUCCESS;
}

void SharedMemoryStream::close() {
  // The reader's packet is forgotten by the reader's own next call: close may come from
  // another thread.
  if (mClosed.exchange(true)) return;
  mQueue.close();
}

bool SharedMemoryStream::isOpen() const { return !mClosed.load() && mQueue.isOpen(); }

bool SharedMemoryStream::hasData() { return mQueue.canRead(); }

bool SharedMemoryStream::hasUnreadData() {
  if (mClosed.load()) return false;
  if (packet != nullptr) {
    if (mReadPosition != mReadEnd) return true;
    clearPacket();
  }
  return mQueue.canRead();
}

bool SharedMemoryStream::waitData(int ms) {
  if (mClosed.load()) return false;
  if (packet != nullptr) return hasData();
  return mQueue.waitForData(ms);
}

bool SharedMemoryStream::pollData(long long pollNs) {
  const long long deadline = MonotonicDeadline::nowNs() + pollNs;
  for (;;) {
    if (hasUnreadData()) return true;
    if (!isOpen() || MonotonicDeadline::nowNs() >= deadline) return false;
    Thread::yield();
  }
}

Status SharedMemoryStream::requestPage(U64, Byte*& page, Byte*& begin, Byte*& end, bool readOnly) {
  packet = nullptr;
  if (!readOnly) {
    page = begin = buffer.getBegin();
    end = begin + buffer.getCount();
    return STATUS_SUCCESS;
  }
  Packet* next = mClosed.load() ? nullptr : mQueue.getNextReadItem(-1);
  if (next == nullptr) {
    page = begin = end = nullptr;
    return 1;  // no page: the ring is closed
  }
  packet = next;
  page = begin = next->data;
  end = next->data + (next->amount == 0 ? PACKET_SIZE : next->amount);
  return STATUS_SUCCESS;
}

Status SharedMemoryStream::returnPage(Byte* page, bool dirty) {
  if (dirty) return returnPartialPage(page, page + buffer.getCount(), true);
  clearPacket();
  return STATUS_SUCCESS;
}

Status SharedMemoryStream::returnPartialPage(Byte* page, Byte* end, bool dirty) {
  if (!dirty) {
    clearPacket();
    return STATUS_SUCCESS;
  }
  long long left = end - page;
  if (left <= 0) return STATUS_SUCCESS;
  Queue::Use use(mQueue);  // the slots stay mapped while they are filled
  if (!use) return STATUS_FAILURE;
  const Byte* from = page;
  while (left > 0) {
    Packet* slot = mQueue.getNextWriteItem(-1);
    if (slot == nullptr) return STATUS_FAILURE;  // closed: the rest is dropped
    const int chunk = static_cast<int>(std::min<long long>(left, PACKET_SIZE));
    slot->amount = static_cast<uint8_t>(chunk == PACKET_SIZE ? 0 : chunk);
    std::memcpy(slot->data, from, static_cast<size_t>(chunk));
    mQueue.postWriteItem();
    from += chunk;
    left -= chunk;
  }
  return STATUS_SUCCESS;
}

void SharedMemoryStream::clearPacket() {
  mQueue.releaseReadItem();
  packet = nullptr;
  mReadPosition = mReadEnd = nullptr;
}

int SharedMemoryStream::read(void* destination, int size) {
  if (size <= 0) return 0;
  Queue::Use use(mQueue);  // the packet stays mapped while it is read
  if (!use || mClosed.load()) {
    packet = nullptr;
    mReadPosition = mReadEnd = nullptr;
    return 0;
  }
  if (packet == nullptr || mReadPosition == mReadEnd) {
    if (packet != nullptr) clearPacket();
    Byte* page = nullptr;
    if (requestPage(0, page, mReadPosition, mReadEnd, true) != STATUS_SUCCESS) return 0;
  }
  const int n = static_cast<int>(std::min<long long>(size, mReadEnd - mReadPosition));
  std::memcpy(destination, mReadPosition, static_cast<size_t>(n));
  mReadPosition += n;
  return n;
}

int SharedMemoryStream::write(const void* data, int size) {
  if (size < 0 || mClosed.load() || buffer.getCount() != PAGE_SIZE) return -1;
  const Byte* from = static_cast<const Byte*>(data);
  int copied = 0;
  while (copied < size) {
    const int n = std::min(size - copied, PAGE_SIZE - mWritten);
    std::memcpy(buffer.getBegin() + mWritten, from + copied, static_cast<size_t>(n));
    mWritten += n;
    copied += n;
    if (mWritten == PAGE_SIZE) {
      mWritten = 0;
      if (returnPage(buffer.getBegin(), true) != STATUS_SUCCESS) return -1;
    }
  }
  return size;
}

Status SharedMemoryStream::flush() {
  const int written = mWritten;
  mWritten = 0;
  return returnPartialPage(buffer.getBegin(), buffer.getBegin() + written, true);
}
