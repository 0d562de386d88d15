// NotificationCenter: the listeners of the process, each an object pointer (usually to an object
// of another process), and the broadcast that tells all of them about an event with one HTTP
// "PUT" each, on a connection of its own, without reading a reply. The one event of the system is
// the dirty notice: an object's full name and "/ObjectDirty", with an empty body.
//
// Listeners come and go through the reflected methods "addListener" and "removeListener" (they
// run on the tree's thread); a listener is taken only when the host that owns its name may
// connect to this process (loopback, the launcher's host, VORN_ALLOWED_PEERS), so a peer cannot
// turn the centre against other machines. The list is guarded by a mutex, since a broadcast runs
// on the thread that set an object dirty. Each connection to a listener waits at most
// CONNECT_TIMEOUT_MS; a listener that refuses is forgotten, one without host or port stays.
//
// The centre owns a queue of deferred delegates with a thread of its own, started by the
// constructor and stopped by onUnload and the destructor.
#pragma once

#include <mutex>

#include "framework/objects/Object.h"
#include "framework/pointers/ObjectPtr.h"
#include "framework/processing/DeferredDelegates.h"
#include "platform/base/List.h"

class NotificationCenter : public Object {
 public:
  static constexpr int CONNECT_TIMEOUT_MS = 500;

  // Starts the delegates' thread; a failed start is reported and leaves the centre without it.
  NotificationCenter();
  // Stops being the sink of dirty notices (when it is), releases the listeners, then stops the
  // thread as onUnload does.
  ~NotificationCenter() override;
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  const Descriptor* getDescriptor() const override;
  // Logs "..Unloading Notification Center.." and returns once the thread has ended.
  void onUnload() override;

  // The object that the url names (searched through every protocol), appended: -1 when it is
  // not found, the host that owns its name may not connect to this process, or a listener of
  // that name is there already.
  Status addListener(const String& listenerUrl);
  // The listener of the name that the url resolves to, removed: -1 when the url resolves to
  // nothing or no listener has that name.
  Status removeListener(const String& listenerUrl);
  // One "PUT http://<commandUrl>" with content as its body to every listener, in order. 0 when
  // every listener was reached; -1 when one had no host or port (it stays), refused the
  // connection (it is forgotten) or when commandUrl holds a control character (nothing sent).
  // Listeners whose object is gone are forgotten without changing the result.
  Status putMessageToListeners(const String& commandUrl, const String& content);

  DeferredDelegates& getDelegates() { return deferredDelegates; }
  // The names of the listeners, in order.
  List<Name> getListenerNames() const;

  // The sink of dirty notices (Object::setDirtyNoticeSink) that sends them through a centre.
  static Status sendDirtyNotice(void* center, const String& commandUrl, const String& content);

  // "NotificationCenter" (superclass "Object"): the methods "addListener" and "removeListener".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

 private:
  // The request target: "http://" and the path, with the bytes a target cannot hold encoded as
  // "%XX"; false for a path with a control character.
  static bool buildTarget(const String& commandUrl, String& target);
  void stopProcessing();

  mutable std::mutex mListenersLock;
  List<ObjectPtr> mlisteners;
  DeferredDelegates deferredDelegates;
  bool mStopped = false;
};
