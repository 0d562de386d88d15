// ObjectPtrsManager: turns a name into an ObjectPtr by asking the search callbacks that the
// transports register per protocol: LOCAL (the root of this process), REMOTE (HTTP), MEMORY
// (shared-memory rings). One manager per process, the named global "ObjectPtrsManager".
//
// getPointer first rewrites the name: a leading "http://" is dropped, and an owner host that is
// "localhost" or an address 127.0.0.x becomes the machine's first public address (port and path
// kept), so that a loopback name is searched as this machine's. Then the callbacks are asked in
// ascending protocol value, those outside the mask passed over, until one answers true.
//
// A mutex guards the callbacks; getPointer works on a copy taken under it, so a registration
// during a search (the HTTP server registers REMOTE on its own thread) does not disturb the walk,
// and the callbacks, which may block, run on the caller's thread without the mutex.
#pragma once

#include "framework/pointers/ObjectPtr.h"
#include "framework/system/Global.h"
#include "framework/system/LessThan.h"
#include "framework/system/ListMap.h"
#include "platform/base/Delegate.h"
#include "platform/base/Mutex.h"

class ObjectPtrsManager {
 public:
  struct Protocol {
    enum Type : U32 { LOCAL = 1, REMOTE = 2, MEMORY = 4, ALL = 255 };
  };
  // Given a name, fills the pointer and answers true when its protocol found the object.
  typedef Delegate<bool(const Name&, ObjectPtr&)> SearchCallback;
  typedef ListMap<Protocol::Type, SearchCallback, LessThan<Protocol::Type>> CallbackMap;

  ObjectPtrsManager() = default;
  ObjectPtrsManager(const ObjectPtrsManager&) = delete;
  ObjectPtrsManager& operator=(const ObjectPtrsManager&) = delete;

  // Registers callback under exactly this protocol value, unless one is there (the first stays).
  static void registerSearchCallback(const SearchCallback& callback, Protocol::Type protocol);
  // Whether a callback is registered under exactly this value (ALL matches only 255).
  static bool hasCallback(Protocol::Type protocol);
  // Forgets the callback of this protocol when it is exactly callback (bound to the same object
  // and member); another registration stays. A root leaving the process calls it.
  static void unregisterSearchCallback(const SearchCallback& callback, Protocol::Type protocol);
  // Forgets every callback (a new root of the object tree starts so).
  static void clearCallbacks();
  // A copy of the callbacks.
  static CallbackMap getCallbacks();
  // The object of that name through the protocols of the mask; an empty pointer when no
  // callback found it.
  static ObjectPtr getPointer(const Name& name, Protocol::Type protocols);

  // The access object of the process's manager, made on first call.
  static Global<ObjectPtrsManager>& manager();

 private:
  static ObjectPtrsManager& instance() { return *manager().get(); }

  mutable Posix::Mutex mLock;
  CallbackMap callbacks;
};
