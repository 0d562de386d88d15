// SharedMemoryCommunication: this process's pair of shared-memory channels to one process of the
// machine (the one whose HTTP server listens on mPort): the command channel, connected once, and
// the push channel, opened by the first push connection. Shared by every shared-memory object
// pointer and push connection to that process, and ended with the last of them. It is never
// reconnected: once the other process went away every exchange on it fails.
//
// InvalidSharedMemoryCommunication stands for a process that could not be reached: it cannot
// communicate and is never connected.
#pragma once

#include "framework/system/SharedPtr.h"
#include "network/shm/SharedMemoryClient.h"

class SharedMemoryCommunication : public Vorn::RefCounted {
 public:
  explicit SharedMemoryCommunication(DeferredDelegates* delegates);
  // Ends the push channel, then the command channel.
  ~SharedMemoryCommunication() override;
  SharedMemoryCommunication(const SharedMemoryCommunication&) = delete;
  SharedMemoryCommunication& operator=(const SharedMemoryCommunication&) = delete;

  // Remembers the port, then connects the command channel.
  Status connect(int port);
  // 0 when the push channel is open already, else its connection to mPort.
  Status connectPushCommunication();
  virtual bool canCommunicate() const { return true; }

  int getPort() const { return mPort; }
  SharedMemoryClient& getClient() { return mSharedMemoryClient; }
  SharedMemoryPushCommunication& getPushClient() { return mPushClient; }

 private:
  int mPort;
  SharedMemoryClient mSharedMemoryClient;
  SharedMemoryPushCommunication mPushClient;
  Lock mPushLock;  // two first push connections from two threads open one channel
};

class InvalidSharedMemoryCommunication : public SharedMemoryCommunication {
 public:
  explicit InvalidSharedMemoryCommunication(DeferredDelegates* delegates) : SharedMemoryCommunication(delegates) {}
  bool canCommunicate() const override { return false; }
};
