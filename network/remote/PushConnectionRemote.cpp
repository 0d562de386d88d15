#include "network/remote/PushConnectionRemote.h"

#include "platform/base/Check.h"

namespace {

constexpr const char* kSourcePath = "Common/Network/Remote/PushConnectionRemote";

}  // namespace

PushConnectionRemote::PushConnectionRemote(const ObjectPtr& connection, Natural pushId,
                                           const Vorn::SharedPtr<RemoteCommunication>& remoteComm,
                                           const Descriptor* type)
    : connected(true), mConnection(connection), mPushId(pushId), mDescriptor(type), mRemoteComm(remoteComm) {
  VORN_ASSERT(mDescriptor->canBinarize(), kSourcePath);
}

PushConnectionRemote::~PushConnectionRemote() { close(); }

void PushConnectionRemote::close() {
  if (!connected) return;
  connected = false;
  if (mConnection) (void)(*mConnection).call("close");
}

Status PushConnectionRemote::pushData(const InstanceList& data) {
  if (data.getCount() == 0) return STATUS_SUCCESS;
  // The server ends the whole push stream, for every connection on it, at a frame for a
  // connection it closed.
  if (!connected) return STATUS_FAILURE;
  if (mFrame.build(mPushId, data, mDescriptor) != STATUS_SUCCESS) return STATUS_FAILURE;
  return mRemoteComm->getPushClient().send(mFrame);
}
