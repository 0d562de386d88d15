#include "network/http/NetworkStream.h"

#include <cstring>
#include <sys/socket.h>

#include "platform/base/Log.h"
#include "platform/base/MonotonicDeadline.h"

NetworkStream::NetworkStream(int receiveSize, int sendSize)
    : mReceivedSize(0), mReceivePosition(0), mSendUsed(0), mSendFailed(false), mPeerClosed(false) {
  mReceiveBytes.setCount(receiveSize);
  mSendBytes.setCount(sendSize);
}

void NetworkStream::waitData(int timeOutMs, bool& available) {
  if (!socket.isOpen()) {
    Log::dev("No data available because socket is closed");
    available = false;
    return;
  }
  if (getSize() > 0) {
    available = true;
    return;
  }
  if (socket.waitForData(available, timeOutMs) != STATUS_SUCCESS) available = false;
}

bool NetworkStream::fill() {
  mReceivedSize = 0;
  mReceivePosition = 0;
  int waitMs = READ_WAIT_MS;
  bool untilDeadline = false;
  if (mReadDeadlineNs != 0) {
    const long long leftNs = mReadDeadlineNs - MonotonicDeadline::nowNs();
    if (leftNs <= 0) {
      mDeadlinePassed = true;
      return false;
    }
    const long long leftMs = (leftNs + 999999LL) / 1000000LL;
    if (leftMs < waitMs) {
      waitMs = static_cast<int>(leftMs);
      untilDeadline = true;
    }
  }
  bool available = false;
  waitData(waitMs, available);
  if (!available) {
    // A wait that the deadline cut short ended at the deadline.
    if (untilDeadline) mDeadlinePassed = true;
    return false;
  }
  const int n = socket.read(mReceiveBytes.getBegin(), mReceiveBytes.getCount());
  if (n <= 0) {
    mPeerClosed = true;
    return false;
  }
  mReceivedSize = n;
  return true;
}

int NetworkStream::read(void* buffer, int size) {
  if (buffer == nullptr || size < 0) return -1;
  if (size == 0) return 0;
  if (getSize() == 0 && !fill()) return 0;
  const int n = static_cast<int>(getSize()) < size ? static_cast<int>(getSize()) : size;
  std::memcpy(buffer, mReceiveBytes.getBegin() + mReceivePosition, static_cast<size_t>(n));
  mReceivePosition += n;
  return n;
}

int NetworkStream::write(const void* data, int size) {
  if (mSendFailed || size < 0 || (data == nullptr && size > 0)) return -1;
  const Byte* p = static_cast<const Byte*>(data);
  int left = size;
  while (left > 0) {
    const int room = mSendBytes.getCount() - mSendUsed;
    const int n = left < room ? left : room;
    std::memcpy(mSendBytes.getBegin() + mSendUsed, p, static_cast<size_t>(n));
    mSendUsed += n;
    p += n;
    left -= n;
    if (mSendUsed == mSendBytes.getCount() && flush() != STATUS_SUCCESS) return -1;
  }
  return size;
}

Status NetworkStream::flush() {
  if (mSendFailed) return STATUS_FAILURE;
  if (mSendUsed == 0) return STATUS_SUCCESS;
  const int used = mSendUsed;
  mSendUsed = 0;
  if (socket.write(mSendBytes.getBegin(), used) != used) {
    mSendFailed = true;
    return STATUS_FAILURE;
  }
  return STATUS_SUCCESS;
}

void NetworkStream::close() {
  socket.close();
  mReceivedSize = 0;
  mReceivePosition = 0;
  mSendUsed = 0;
  mSendFailed = false;
  mPeerClosed = false;
  mReadDeadlineNs = 0;
  mDeadlinePassed = false;
}

void NetworkStream::interrupt() {
  const int fd = socket.getHandle();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}
