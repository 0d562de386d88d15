// RemotePushCommunication: the push stream of this process to one server of the HTTP API, shared
// by every push connection to that server. "PUT /push/" opens it; once the server answered 200
// the connection carries nothing but frames (framework/pointers/PushStream.h) and nothing is
// read back from it.
//
// Frames reach the stream whole (PushFrame): a frame is handed over only once it is complete,
// and a stream whose write failed is disconnected, since it may then hold part of a frame that
// would make the server misread every later one; the next push connection opened to the server
// opens the stream again.
//
// Bounded: a write that the server does not take within the send time-out fails (a server that
// stopped reading would otherwise hold every push to it for good).
//
// A lock keeps frames of connections pushed from different threads from interleaving, and the
// opening from racing with them.
#pragma once

#include <memory>
#include <mutex>

#include "network/http/HttpClientCommunication.h"
#include "network/remote/PushFrame.h"

class RemotePushCommunication {
 public:
  RemotePushCommunication();
  // Disconnects.
  ~RemotePushCommunication();
  RemotePushCommunication(const RemotePushCommunication&) = delete;
  RemotePushCommunication& operator=(const RemotePushCommunication&) = delete;

  // 0 at once when connected; else opens the stream to host:port. -1, with the stream closed,
  // when the socket, the request or its answer fails, or the answer is not 200.
  Status connect(const String& host, Integer port);
  // Closes the stream; nothing when it is not connected.
  void disconnect();
  bool getIsConnected() const;
  // How long a write may wait for the server to take its bytes (RESPONSE_TIMEOUT_MS unless set;
  // 0 or less: no limit), for the stream open now and every later one. A frame that waited
  // longer fails, and the stream is disconnected.
  void setSendTimeOut(int milliseconds);

  // The whole frame onto the stream, flushed. -1 when not connected, and when the write failed
  // (the stream is then disconnected).
  Status send(const PushFrame& frame);

 private:
  // Under mLock.
  void closeStream();

  mutable std::mutex mLock;
  bool connected;
  HttpClientCommunication mComm;
  std::unique_ptr<Writer> mDataWriter;  // over mComm's network stream while connected
  int mSendTimeOutMs;
};
