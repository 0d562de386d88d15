// PushConnectionRemote: a push connection into a field of an object of another process, reached
// over HTTP. The server's connection object (made by its "openConnection") names the field; each
// pushData writes one frame with that connection's id onto the server's shared push stream.
// One thread pushes through a connection at a time (its frame buffer is its own); connections
// to one server may push from different threads.
#pragma once

#include "framework/pointers/ObjectPtr.h"
#include "framework/pointers/PushConnection.h"
#include "network/remote/PushFrame.h"
#include "network/remote/RemoteCommunication.h"

class PushConnectionRemote : public PushConnection {
 public:
  // connection is the server's connection object and pushId its id; type must have a binary
  // form (a programming error otherwise: the process stops).
  PushConnectionRemote(const ObjectPtr& connection, Natural pushId, const Vorn::SharedPtr<RemoteCommunication>& remoteComm,
                       const Descriptor* type);
  // Closes.
  ~PushConnectionRemote() override;
  PushConnectionRemote(const PushConnectionRemote&) = delete;
  PushConnectionRemote& operator=(const PushConnectionRemote&) = delete;

  // Calls "close" on the server's connection object once; its result is not looked at.
  void close() override;
  bool isConnected() const { return connected; }
  Natural getPushId() const { return mPushId; }

 protected:
  // One frame of the values: 0 for an empty list (nothing written). -1 when the connection was
  // closed, for values of another type than the connection's, or one that does not binarize
  // (nothing written, the stream stays usable), and when the stream fails (it is then
  // disconnected).
  Status pushData(const InstanceList& data) override;

 private:
  bool connected;
  ObjectPtr mConnection;
  Natural mPushId;
  const Descriptor* mDescriptor;
  Vorn::SharedPtr<RemoteCommunication> mRemoteComm;
  PushFrame mFrame;
};
