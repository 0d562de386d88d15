/*
 * Opens a push connection into another process and sends lists of values through it.
 * openSharedMemoryPushConnection asks the other process's manager for a connection object and an
 * id, connects the push channel, and hands the results to a new PushConnectionSharedMemory.
 * pushData then turns a list into one frame tagged with that id, while close() goes to the remote
 * object by a call, not through the channel.
 */
#include "network/shm/PushConnectionSharedMemory.h"

#include "framework/collections/CollectionDescriptors.h"
#include "framework/pointers/ObjectPtrsManager.h"
#include "framework/objects/Link.h"
#include "network/shm/ObjectPtrSharedMemory.h"
#include "platform/base/Check.h"

namespace {

constexpr const char* kSourcePath = "Common/Network/SharedMemory/PushConnectionSharedMemory";

}  // namespace

PushConnectionSharedMemory::PushConnectionSharedMemory(const ObjectPtr& connection, unsigned int pushId,
                                                       const Vorn::SharedPtr<SharedMemoryCommunication>& communication,
                                                       const Descriptor* type)
    : connected(true), mConnection(connection), mPushId(pushId), mDescriptor(type), mRemoteComm(communication) {
  VORN_ASSERT(mDescriptor != nullptr && mDescriptor->canBinarize(), kSourcePath);
}

PushConnectionSharedMemory::~PushConnectionSharedMemory() { close(); }

void PushConnectionSharedMemory::close() {
  // The destructor comes here again after an explicit close. connected is cleared before the
  // remote call, so the second pass stops at this test.
  if (!connected) return;
  connected = false;
  if (mConnection) (void)(*mConnection).call(String("close"));
}

Status PushConnectionSharedMemory::pushData(const InstanceList& values) {
  // Tested before connected, so an empty list succeeds even on a closed connection.
  if (values.getCount() == 0) return STATUS_SUCCESS;
  // The other process ends the whole channel at a frame for a connection it closed.
  if (!connected) return STATUS_FAILURE;
  // mFrame is a member rebuilt by each push, so two pushes on one connection must not overlap.
  if (mFrame.build(mPushId, values, mDescriptor) != STATUS_SUCCESS) return STATUS_FAILURE;
  return mRemoteComm->getPushClient().send(mFrame);
}

PushConnection* openSharedMemoryPushConnection(ObjectPtrSharedMemory& pointer, const String& name,
                                               const Descriptor* type) {
  // Values without a binary form cannot travel on the channel: refused before anything is asked.
  if (type == nullptr || !type->canBinarize()) return nullptr;
  const Name& fullName = pointer.getName();
  // An owner name "a/b" gives "a/b/resources/root/push_connections_manager".
  const String managerName = String::format("%0/resources/root/push_connections_manager", fullName.getOwnerName());
  const ObjectPtr manager = ObjectPtrsManager::getPointer(Name(managerName), ObjectPtrsManager::Protocol::ALL);
  if (!manager) return nullptr;
  ObjectPtr connection;
  unsigned int pushId = 0;
  const Status opened = (*manager).call(String("openConnection"), fullName, name, Link<Descriptor>(type), &connection, &pushId);
  // A call that did not fail can still bring back no object, so both are tested before connection
  // is used.
  if (opened == STATUS_FAILURE || !connection) return nullptr;
  const Vorn::SharedPtr<SharedMemoryCommunication>& communication = pointer.getCommunication();
  if (communication->connectPushCommunication() != STATUS_SUCCESS) {
    // Nothing will push into the other process's connection: it is closed rather than left open.
    (void)(*connection).call(String("close"));
    return nullptr;
  }
  // Nothing here keeps the new object: its release falls to whoever receives the pointer.
  return new PushConnectionSharedMemory(connection, pushId, communication, type);
}
