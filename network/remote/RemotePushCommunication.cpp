#include "network/remote/RemotePushCommunication.h"

#include <sys/socket.h>
#include <sys/time.h>

#include "platform/base/Log.h"

namespace {

// A server that stops reading would otherwise hold a push, and every later push to that server
// behind the lock, for good once the socket's buffers are full. 0 or less: no limit.
void limitSendWait(Socket& socket, int milliseconds) {
  if (!socket.isOpen()) return;
  timeval limit{};
  if (milliseconds > 0) {
    limit.tv_sec = milliseconds / 1000;
    limit.tv_usec = (milliseconds % 1000) * 1000;
  }
  (void)setsockopt(socket.getHandle(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

}  // namespace

RemotePushCommunication::RemotePushCommunication()
    : connected(false), mComm(HttpProtocol::V2), mSendTimeOutMs(HttpClientCommunication::RESPONSE_TIMEOUT_MS) {}

void RemotePushCommunication::setSendTimeOut(int milliseconds) {
  std::lock_guard<std::mutex> hold(mLock);
  mSendTimeOutMs = milliseconds;
  if (connected) limitSendWait(mComm.networkStream.socket, mSendTimeOutMs);
}

RemotePushCommunication::~RemotePushCommunication() { disconnect(); }

bool RemotePushCommunication::getIsConnected() const {
  std::lock_guard<std::mutex> hold(mLock);
  return connected;
}

void RemotePushCommunication::closeStream() {
  mDataWriter.reset();
  if (mComm.isConnected()) (void)mComm.disconnect();
  connected = false;
}

Status RemotePushCommunication::connect(const String& host, Integer port) {
  std::lock_guard<std::mutex> hold(mLock);
  if (connected) return STATUS_SUCCESS;
  if (mComm.isConnected()) return STATUS_FAILURE;
  if (mComm.connect(host, port) != STATUS_SUCCESS) return STATUS_FAILURE;
  limitSendWait(mComm.networkStream.socket, mSendTimeOutMs);
  if (mComm.sendCommand(String("PUT"), String("/push/"), 0, HttpClientCommunication::Headers()) != STATUS_SUCCESS) {
    closeStream();
    return STATUS_FAILURE;
  }
  int code = -1;
  int length = 0;
  if (mComm.getResponse(code, length) != STATUS_SUCCESS) {
    Log::dev("getContent: getResponse failed");
    closeStream();
    return STATUS_FAILURE;
  }
  String body;
  if (mComm.getContentString(length, body) != STATUS_SUCCESS || code != 200) {
    closeStream();
    return STATUS_FAILURE;
  }
  mDataWriter = std::make_unique<Writer>(&mComm.networkStream);
  connected = true;
  return STATUS_SUCCESS;
}

void RemotePushCommunication::disconnect() {
  std::lock_guard<std::mutex> hold(mLock);
  if (connected) closeStream();
}

Status RemotePushCommunication::send(const PushFrame& frame) {
  std::lock_guard<std::mutex> hold(mLock);
  if (!connected) return STATUS_FAILURE;
  if (frame.writeTo(*mDataWriter) == STATUS_SUCCESS) return STATUS_SUCCESS;
  closeStream();
  return STATUS_FAILURE;
}
