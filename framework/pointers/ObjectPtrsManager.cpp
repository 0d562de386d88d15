/*
 * Resolves names by walking a map of search callbacks on one process-wide manager, reached through
 * instance(). The functions that touch the shared map hold its mutex just for that step.
 * getPointer rewrites the name with searchedName and then walks the copy that getCallbacks
 * returns.
 */
#include "framework/pointers/ObjectPtrsManager.h"

#include "platform/base/NetworkInterfaceManager.h"

namespace {

// Whether the owner host names this machine through loopback, as a whole: "localhost" or
// "127.0.0.<n>" (so "localhostname" and 127.1.0.1 are searched as they are).
bool isLoopbackHost(const Name& name) {
  if (!name.hasOwner()) return false;
  const String host = name.getOwnerHost();
  return host == "localhost" || host.beginsWith("127.0.0.");
}

Name searchedName(const Name& given) {
  Name name = given;
  const String& full = name.getFullName();
  // The seven characters of the scheme go first, so that the loopback test below sees the host at
  // the start of the name.
  if (full.beginsWith("http://")) name = Name(full.getSubString(7));
  if (isLoopbackHost(name)) {
    const String ip = NetworkInterfaceManager::edit()->getFirstPublicIp();
    name = Name(String::format("%0:%1%2", ip, name.getOwnerHostPort(), name.getObjectPath()));
  }
  return name;
}

}  // namespace

Global<ObjectPtrsManager>& ObjectPtrsManager::manager() {
  // A local static is initialised once, on first use, even when several threads arrive together.
  static Global<ObjectPtrsManager> holder("ObjectPtrsManager");
  return holder;
}

void ObjectPtrsManager::registerSearchCallback(const SearchCallback& callback, Protocol::Type protocol) {
  ObjectPtrsManager& self = instance();
  (void)self.mLock.acquire();
  if (self.callbacks.findItem(protocol) == self.callbacks.getEnd()) self.callbacks.insertItem(protocol, callback);
  self.mLock.release();
}

bool ObjectPtrsManager::hasCallback(Protocol::Type protocol) {
  ObjectPtrsManager& self = instance();
  (void)self.mLock.acquire();
  const bool found = self.callbacks.findItem(protocol) != self.callbacks.getEnd();
  self.mLock.release();
  return found;
}

void ObjectPtrsManager::unregisterSearchCallback(const SearchCallback& callback, Protocol::Type protocol) {
  ObjectPtrsManager& self = instance();
  (void)self.mLock.acquire();
  const Integer i = self.callbacks.findIndexOf(protocol);
  // Comparing the stored callback protects a newer registration: an owner that leaves after its
  // callback was cleared and replaced removes nothing.
  if (i >= 0 && self.callbacks.getValueAt(i).data == callback.data) self.callbacks.removeItemAt(i);
  self.mLock.release();
}

void ObjectPtrsManager::clearCallbacks() {
  ObjectPtrsManager& self = instance();
  (void)self.mLock.acquire();
  self.callbacks = CallbackMap();
  self.mLock.release();
}

ObjectPtrsManager::CallbackMap ObjectPtrsManager::getCallbacks() {
  ObjectPtrsManager& self = instance();
  (void)self.mLock.acquire();
  CallbackMap copy(self.callbacks);
  self.mLock.release();
  return copy;
}

ObjectPtr ObjectPtrsManager::getPointer(const Name& given, Protocol::Type protocols) {
  ObjectPtr result;
  const Name name = searchedName(given);
  const CallbackMap walked = getCallbacks();
  for (Integer i = 0; i < walked.getCount(); ++i) {
    const auto* entry = walked.getIterator(i);
    // A bitwise test: a mask of 5 admits LOCAL (1) and MEMORY (4), while REMOTE (2) gives 0 and is
    // passed over.
    if ((static_cast<U32>(entry->index) & static_cast<U32>(protocols)) == 0) continue;
    if (entry->value(name, result)) break;
  }
  return result;
}
