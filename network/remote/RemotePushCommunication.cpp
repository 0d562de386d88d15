#include "network/remote/RemotePushCommunication.h"

#include "platform/base/Log.h"

RemotePushCommunication::RemotePushCommunication() : connected(false), mComm(HttpProtocol::V2) {}

RemotePushCommunication::~RemotePushCommunication() { disconnect(); }

bool RemotePushCommunication::getIsConnected() const {
  std::lock_guard<std::mutex> hold(mLock);
  return connected;
}

void RemotePushCommunication::closeStream() {
  mDataWriter.reset();
  if (mComm.isConnected()) mComm.disconnect();
  connected = false;
}

Status RemotePushCommunication::connect(const String& host, Integer port) {
  std::lock_guard<std::mutex> hold(mLock);
  if (connected) return STATUS_SUCCESS;
  if (mComm.isConnected()) return STATUS_FAILURE;
  if (mComm.connect(host, port) != STATUS_SUCCESS) return STATUS_FAILURE;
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
