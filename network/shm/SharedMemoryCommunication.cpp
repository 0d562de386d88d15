#include "network/shm/SharedMemoryCommunication.h"

SharedMemoryCommunication::SharedMemoryCommunication(DeferredDelegates* delegates)
    : mPort(0),
      mSharedMemoryClient(delegates, SharedMemoryClient::CURRENT_PROTOCOL),
      mPushClient(delegates) {}

SharedMemoryCommunication::~SharedMemoryCommunication() {
  mPushClient.disconnect();
  mSharedMemoryClient.disconnect();
}

Status SharedMemoryCommunication::connect(int port) {
  mPort = port;
  return mSharedMemoryClient.connect(port);
}

Status SharedMemoryCommunication::connectPushCommunication() {
  LockHolder hold(mPushLock);
  if (mPushClient.isConnected()) return STATUS_SUCCESS;
  if (!canCommunicate()) return STATUS_FAILURE;
  return mPushClient.connect(mPort);
}
