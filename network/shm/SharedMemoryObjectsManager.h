// SharedMemoryObjectsManager: the MEMORY search of object pointers, which resolves a name owned by
// another process of this machine to a pointer that reaches it over shared-memory sessions. The
// shared-memory server registers it when it starts and no MEMORY search is registered.
#pragma once

#include "framework/pointers/ObjectPtr.h"
#include "platform/base/String.h"

class DeferredDelegates;

class SharedMemoryObjectsManager {
 public:
  // Fills pointer with the object of that name and answers true when it was found.
  static bool sharedMemoryPointerSearch(const Name& name, ObjectPtr& pointer);
  // Unless a MEMORY search is registered: gives the process's manager the server's name (the
  // owner host of the root) and delegates, and registers sharedMemoryPointerSearch under MEMORY.
  static void registerSearch(const String& serverName, DeferredDelegates* delegates);
};
