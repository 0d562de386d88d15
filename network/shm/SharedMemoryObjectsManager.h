// SharedMemoryObjectsManager: the MEMORY search of object pointers. A name owned by another
// process of this machine ("127.0.0.1:<port>/..." or this machine's own host) resolves to an
// ObjectPtrSharedMemory over the one SharedMemoryCommunication to that process. The cache holds
// communications weakly, keyed by owner: the pointers own them, and the lookup after the last
// pointer went opens a new one. An owner that could not be reached is kept as an
// InvalidSharedMemoryCommunication for the life of the process, and every later lookup for it
// fails at once.
//
// One lookup at a time for the whole process (mLock), its handshake and exchanges included; the
// client's bounded waits bound how long a dead process holds the others up.
#pragma once

#include "framework/pointers/ObjectPtr.h"
#include "framework/system/Global.h"
#include "framework/system/LessThan.h"
#include "framework/system/ListMap.h"
#include "framework/system/SharedPtr.h"
#include "network/shm/SharedMemoryCommunication.h"
#include "platform/base/Lock.h"
#include "platform/base/String.h"

class DeferredDelegates;

class SharedMemoryObjectsManager {
 public:
  typedef ListMap<String, Vorn::WeakPtr<SharedMemoryCommunication>, LessThan<String>> Clients;

  SharedMemoryObjectsManager() : mDelegates(nullptr) {}
  SharedMemoryObjectsManager(const SharedMemoryObjectsManager&) = delete;
  SharedMemoryObjectsManager& operator=(const SharedMemoryObjectsManager&) = delete;

  // Fills pointer with the object of that name and answers true when it was found.
  static bool sharedMemoryPointerSearch(const Name& name, ObjectPtr& pointer);
  // Unless a MEMORY search is registered: gives the process's manager the server's name (the
  // owner host of the root) and delegates, and registers sharedMemoryPointerSearch under MEMORY.
  static void registerSearch(const String& serverName, DeferredDelegates* delegates);
  // The named global "SharedMemoryObjectsManager".
  static Global<SharedMemoryObjectsManager>& sharedMemoryObjectsManager();

  // Sets the server's name and the delegates only.
  void initialize(const String& serverName, DeferredDelegates* delegates);
  // True when pointer now designates the named object over shared memory; false leaves it.
  bool getSharedMemoryPtr(const Name& name, ObjectPtr& pointer);
  // The communication cached for the owner, when it is alive.
  Vorn::SharedPtr<SharedMemoryCommunication> findCommunication(const String& owner);

 private:
  // The lookup of the object's name on the communication; false when it failed or the object
  // does not exist there.
  static bool askName(SharedMemoryCommunication& communication, const String& address, Name& fullName);

  Clients clients;
  String mServerName;
  DeferredDelegates* mDelegates;
  List<Vorn::SharedPtr<SharedMemoryCommunication>> invalidClients;
  Lock mLock;
};
