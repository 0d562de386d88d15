// RemoteObjectsManager: the REMOTE search of object pointers. A name "host:port/path" owned by
// another process's HTTP server resolves to an ObjectPtrRemote bound to the one shared
// RemoteCommunication of that server. The cache holds connections weakly: the pointers own
// them, and the next resolution after the last pointer went connects anew (the key stays).
//
// Resolutions run one at a time for the whole process, network exchanges included; the command
// client's bounded waits bound how long a dead server holds the others up.
#pragma once

#include "framework/pointers/ObjectPtr.h"
#include "framework/system/Global.h"
#include "framework/system/LessThan.h"
#include "framework/system/ListMap.h"
#include "network/remote/RemoteCommunication.h"
#include "platform/base/Lock.h"

class RemoteObjectsManager {
 public:
  typedef ListMap<String, Vorn::WeakPtr<RemoteCommunication>, LessThan<String>> Clients;

  RemoteObjectsManager() = default;
  RemoteObjectsManager(const RemoteObjectsManager&) = delete;
  RemoteObjectsManager& operator=(const RemoteObjectsManager&) = delete;

  // Fills pointer with the remote object of that name and answers true when it was found.
  static bool remotePointerSearch(const Name& name, ObjectPtr& pointer);
  // Registers remotePointerSearch under REMOTE unless a search is registered there.
  static void registerSearch();
  // The process's manager, the named global "RemoteObjectsManager".
  static Global<RemoteObjectsManager>& remoteObjectsManager();

  // True when pointer now designates the remote object; false leaves pointer untouched.
  bool getRemotePtr(const Name& name, ObjectPtr& pointer);
  // Whether a connection is cached under the owner name, alive or not.
  bool hasKey(const String& owner);
  // The answer to a name request ("&name" here, "get ... name" over shared memory): true only
  // for a JSON value of type Name or String, which then is name.
  static bool decodeNameAnswer(const String& answer, Name& name);

 private:
  // The server's full name of the object at path ("&name" read remotely); false on failure.
  static bool askName(RemoteCommunication& client, const String& path, String& output);

  Clients clients;
  Lock mLock;
};
