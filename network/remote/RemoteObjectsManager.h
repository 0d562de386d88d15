// RemoteObjectsManager: the REMOTE search of object pointers, which resolves a name owned by
// another process's HTTP server to a remote pointer. The HTTP server registers it when it starts
// accepting clients and no REMOTE search is registered.
#pragma once

#include "framework/pointers/ObjectPtr.h"

class RemoteObjectsManager {
 public:
  // Fills pointer with the remote object of that name and answers true when it was found.
  static bool remotePointerSearch(const Name& name, ObjectPtr& pointer);
  // Registers remotePointerSearch under REMOTE unless a search is registered there.
  static void registerSearch();
};
