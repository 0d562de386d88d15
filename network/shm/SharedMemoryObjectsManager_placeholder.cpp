// Placeholder until shared-memory object pointers exist: the MEMORY search finds nothing, so
// names of other processes of this machine are not reached over shared memory.
#include "network/shm/SharedMemoryObjectsManager.h"

#include "framework/pointers/ObjectPtrsManager.h"

bool SharedMemoryObjectsManager::sharedMemoryPointerSearch(const Name&, ObjectPtr&) { return false; }

void SharedMemoryObjectsManager::registerSearch(const String&, DeferredDelegates*) {
  if (ObjectPtrsManager::hasCallback(ObjectPtrsManager::Protocol::MEMORY)) return;
  ObjectPtrsManager::registerSearchCallback(
      ObjectPtrsManager::SearchCallback(&SharedMemoryObjectsManager::sharedMemoryPointerSearch),
      ObjectPtrsManager::Protocol::MEMORY);
}
