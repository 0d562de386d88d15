// NetworkStream: the byte stream over one TCP socket that both ends of the HTTP API read and write
// through TextReader and Writer. It reads and writes whole pages: a 32768-byte receive buffer
// refilled by one read of what the socket holds, and a 32768-byte send buffer sent when it is
// full and, at a flush, for its used part.
//
// A read that finds the receive buffer empty waits at most READ_WAIT_MS for the socket; a peer
// silent that long (or gone) reads as the end of the stream, so a request cut off in the middle
// ends instead of holding its connection. A read deadline, when set, ends the stream the same way
// once it has passed, however the bytes trickle in before it: a whole request is read within it.
//
// One thread uses a stream at a time; interrupt() alone may come from another thread.
#pragma once

#include "platform/base/List.h"
#include "platform/base/Socket.h"
#include "platform/base/Stream.h"

class NetworkStream : public StreamProvider {
 public:
  static constexpr int PAGE_SIZE = 32768;
  static constexpr int READ_WAIT_MS = 1000;

  NetworkStream(int receiveSize = PAGE_SIZE, int sendSize = PAGE_SIZE);
  ~NetworkStream() override = default;
  NetworkStream(const NetworkStream&) = delete;
  NetworkStream& operator=(const NetworkStream&) = delete;

  // What the receive buffer holds, at most size bytes, refilled when empty; 0 at the end.
  int read(void* buffer, int size) override;
  // Into the send buffer; a full buffer is sent as one page. -1 once a send failed.
  int write(const void* data, int size) override;
  // Sends the used part of the send buffer.
  Status flush() override;

  // Whether data can be read within timeOutMs (-1: no limit): buffered bytes count at once; a
  // closed socket, a failed wait or the time running out give false.
  void waitData(int timeOutMs, bool& available);
  // Bytes left in the receive buffer.
  S64 getSize() const { return mReceivedSize - mReceivePosition; }
  bool canSeek() const { return false; }
  // Whether a read found the socket at its end (the peer closed, or the socket failed or was
  // interrupted): no more data will come.
  bool isPeerClosed() const { return mPeerClosed; }
  void close();
  // From any thread: ends a wait or read in progress (the socket reads as closed) without
  // releasing the descriptor, which stays the owner's to close.
  void interrupt();
  // Reads that need the socket after deadlineNs (MonotonicDeadline's clock; 0: none) find the end.
  void setReadDeadline(long long deadlineNs) {
    mReadDeadlineNs = deadlineNs;
    mDeadlinePassed = false;
  }
  // Whether a read found the deadline passed since it was set.
  bool isDeadlinePassed() const { return mDeadlinePassed; }

  Socket socket;

 private:
  bool fill();

  List<Byte> mReceiveBytes;
  List<Byte> mSendBytes;
  int mReceivedSize;
  int mReceivePosition;
  int mSendUsed;
  bool mSendFailed;
  bool mPeerClosed;
  long long mReadDeadlineNs = 0;
  bool mDeadlinePassed = false;
};
