/*
 * Turns a name owned by another process of this machine into a pointer that works over shared
 * memory. A search enters through the static callback and ends in getSharedMemoryPtr, which checks
 * host, port and path, reuses or opens the communication for the owner, asks the other process for
 * the object's full name and only then fills the pointer. The cache, the server name and the
 * delegates are shared state under mLock. registerSearch supplies the name and the delegates, so
 * it belongs before the first lookup.
 */
#include "network/shm/SharedMemoryObjectsManager.h"

#include "framework/pointers/ObjectPtrsManager.h"
#include "network/remote/RemoteObjectsManager.h"
#include "network/shm/ObjectPtrSharedMemory.h"

Global<SharedMemoryObjectsManager>& SharedMemoryObjectsManager::sharedMemoryObjectsManager() {
  static Global<SharedMemoryObjectsManager> global("SharedMemoryObjectsManager");
  return global;
}

bool SharedMemoryObjectsManager::sharedMemoryPointerSearch(const Name& name, ObjectPtr& pointer) {
  return sharedMemoryObjectsManager().get()->getSharedMemoryPtr(name, pointer);
}

void SharedMemoryObjectsManager::registerSearch(const String& serverName, DeferredDelegates* delegates) {
  // The return comes before initialize, so a later call leaves the first caller's server name and
  // delegates in place.
  if (ObjectPtrsManager::hasCallback(ObjectPtrsManager::Protocol::MEMORY)) return;
  sharedMemoryObjectsManager().get()->initialize(serverName, delegates);
  ObjectPtrsManager::registerSearchCallback(
      ObjectPtrsManager::SearchCallback(&SharedMemoryObjectsManager::sharedMemoryPointerSearch),
      ObjectPtrsManager::Protocol::MEMORY);
}

void SharedMemoryObjectsManager::initialize(const String& serverName, DeferredDelegates* delegates) {
  LockHolder hold(mLock);
  mServerName = serverName;
  mDelegates = delegates;
}

Vorn::SharedPtr<SharedMemoryCommunication> SharedMemoryObjectsManager::findCommunication(const String& owner) {
  LockHolder hold(mLock);
  // An owner whose last strong reference went still has its entry: lock() then gives an empty
  // pointer, as for an owner never seen.
  const Integer index = clients.findIndexOf(owner);
  return index >= 0 ? clients.getValueAt(index).lock() : Vorn::SharedPtr<SharedMemoryCommunication>();
}

bool SharedMemoryObjectsManager::askName(SharedMemoryCommunication& communication, const String& address,
                                         Name& fullName) {
  List<String> command;
  command.pushBackItem(String("get"));
  command.pushBackItem(address);
  command.pushBackItem(String("name"));
  String reply;
  const Status status = communication.getClient().callCommand(command, reply);
  // A success status alone is not enough: a reply holding this text at any position counts as a
  // miss.
  if (status != STATUS_SUCCESS || reply.indexOf("object not found: ") >= 0) return false;
  // The server writes the name as a value of type Name; a JSON String is taken too, another
  // value (a number, an object) is no name.
  return RemoteObjectsManager::decodeNameAnswer(reply, fullName) && fullName.getFullName().getCount() > 0;
}

bool SharedMemoryObjectsManager::getSharedMemoryPtr(const Name& name, ObjectPtr& pointer) {
  LockHolder hold(mLock);
  const String host = name.getOwnerHost();
  if (host != mServerName && host != String("127.0.0.1")) return false;  // not a process of this machine
  const String owner = name.getOwnerName();
  const Integer port = name.getOwnerHostPort();
  const String path = name.getObjectPath();
  // The path is appended straight after the port below, so it has to bring its own slash: host h,
  // port 8080 and path /a/b give h:8080/a/b. The count is tested before the first character is
  // read.
  if (port <= 0 || path.getCount() == 0 || path.get()[0] != '/') return false;

  // The other process names its objects by this machine's host, as the local root does.
  const String server = mServerName.getCount() > 0 ? mServerName : host;
  Vorn::SharedPtr<SharedMemoryCommunication> communication;
  const Integer index = clients.findIndexOf(owner);
  if (index >= 0) communication = clients.getValueAt(index).lock();
  if (communication && !communication->canCommunicate()) return false;

  // Empty for a new owner and for one whose pointers have all gone; both get a new communication,
  // and its entry is written over the expired one.
  if (!communication) {
    Vorn::SharedPtr<SharedMemoryCommunication> fresh(new SharedMemoryCommunication(mDelegates));
    if (fresh->connect(static_cast<int>(port)) != STATUS_SUCCESS) {
      // Unreachable for the life of the process: the invalid one keeps its entry alive.
      Vorn::SharedPtr<SharedMemoryCommunication> invalid(new InvalidSharedMemoryCommunication(mDelegates));
      invalidClients.pushBackItem(invalid);
      clients[owner] = invalid;
      return false;
    }
    List<String> probe;
    probe.pushBackItem(String("get"));
    probe.pushBackItem(String::format("%0:%1/resources/root", server, port));
    probe.pushBackItem(String("name"));
    String ignored;
    // The probe tests the channel, not the root object: its text is ignored and any status but
    // STATUS_FAILURE will do.
    if (fresh->getClient().callCommand(probe, ignored) == STATUS_FAILURE) return false;  // not cached: tried again
    clients[owner] = fresh;
    communication = fresh;
  }

  Name fullName;
  // When this fails on a communication opened just now, no pointer holds it: it ends on return and
  // leaves an expired entry.
  if (!askName(*communication, String::format("%0:%1%2", server, port, path), fullName)) return false;
  pointer = ObjectPtr(new ObjectPtrSharedMemory(communication, fullName));
  return true;
}
