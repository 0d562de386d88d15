// Placeholder until remote object pointers exist: the REMOTE search finds nothing, so names of
// other processes resolve to empty pointers.
#include "framework/pointers/ObjectPtrsManager.h"
#include "network/remote/RemoteObjectsManager.h"

bool RemoteObjectsManager::remotePointerSearch(const Name&, ObjectPtr&) { return false; }

void RemoteObjectsManager::registerSearch() {
  if (ObjectPtrsManager::hasCallback(ObjectPtrsManager::Protocol::REMOTE)) return;
  ObjectPtrsManager::registerSearchCallback(ObjectPtrsManager::SearchCallback(&RemoteObjectsManager::remotePointerSearch),
                                            ObjectPtrsManager::Protocol::REMOTE);
}
