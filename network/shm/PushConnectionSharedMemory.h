// PushConnectionSharedMemory: a push connection into a field of an object of another process of
// this machine. The other process's connection object (made by its "openConnection") names the
// field; each pushData writes one frame with that connection's id onto the push channel of the
// communication to that process, which every push connection to it shares. Frames reach the
// channel only whole (PushFrame.h), one at a time.
#pragma once

#include "framework/pointers/ObjectPtr.h"
#include "framework/pointers/PushConnection.h"
#include "network/remote/PushFrame.h"
#include "network/shm/SharedMemoryCommunication.h"

class PushConnectionSharedMemory : public PushConnection {
 public:
  // connection is the other process's connection object and pushId its id; type must have a
  // binary form (a programming error otherwise: the process stops).
  PushConnectionSharedMemory(const ObjectPtr& connection, unsigned int pushId,
                             const Vorn::SharedPtr<SharedMemoryCommunication>& communication, const Descriptor* type);
  // Closes.
  ~PushConnectionSharedMemory() override;
  PushConnectionSharedMemory(const PushConnectionSharedMemory&) = delete;
  PushConnectionSharedMemory& operator=(const PushConnectionSharedMemory&) = delete;

  // Calls "close" on the other process's connection object once; its result is not looked at.
  void close() override;
  bool isConnected() const { return connected; }
  unsigned int getPushId() const { return mPushId; }

 protected:
  // One frame of the values: 0 for an empty list (nothing written). -1 for values of another
  // type than the connection's, or one that does not binarize (nothing written, the channel stays
  // in step), when the connection is closed (nothing written) and when the channel did not take
  // it.
  Status pushData(const InstanceList& values) override;

 private:
  bool connected;
  ObjectPtr mConnection;
  unsigned int mPushId;
  const Descriptor* mDescriptor;
  Vorn::SharedPtr<SharedMemoryCommunication> mRemoteComm;
  PushFrame mFrame;
};
