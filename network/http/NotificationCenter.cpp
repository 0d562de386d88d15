#include "network/http/NotificationCenter.h"

#include "framework/pointers/ObjectPtrsManager.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/TypedMethod.h"
#include "network/http/HttpClientCommunication.h"
#include "platform/base/Log.h"
#include "platform/base/PeerRule.h"

#define VORN_NOTIFICATION_CENTER_SOURCE "Common/Framework/NotificationCenter"

const bool NotificationCenter::registrator = NotificationCenter::getClassDescriptor() != nullptr;

namespace {

ObjectPtr pointerTo(const String& listenerUrl) {
  return ObjectPtrsManager::getPointer(Name(listenerUrl), ObjectPtrsManager::Protocol::ALL);
}

// Whether the host that owns the name is one that may connect to this process. A name without
// owner is of this process: nothing is sent to it (the broadcast counts it as unreachable).
bool ownerIsAllowed(const Name& name) {
  if (!name.hasOwner()) return true;
  const String host = name.getOwnerHostIp();
  in_addr address{};
  if (host.isEmpty() || !VornAddress_Resolve(host.get(), &address)) return false;
  return VornPeer_IsAllowed(address.s_addr) != 0;
}

Status refuseListener(const Name& name) {
  Log::error("NotificationCenter: listener %0 refused: its host may not connect to this process", name);
  return STATUS_FAILURE;
}

bool staysInTarget(unsigned char c) {
  switch (c) {
    case ' ':
    case '"':
    case '#':
    case '%':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
      return false;
    default:
      return c > 0x20 && c < 0x7f;
  }
}

}  // namespace

NotificationCenter::NotificationCenter() {
  if (deferredDelegates.startAutoProcessing() != STATUS_SUCCESS) {
    (void)Log::report(STATUS_FAILURE, "start()", __PRETTY_FUNCTION__, VORN_NOTIFICATION_CENTER_SOURCE, __LINE__);
  }
}

NotificationCenter::~NotificationCenter() {
  // A centre installed as the sink of dirty notices is no longer reached once it goes.
  Object::removeDirtyNoticeSink(this);
  {
    std::lock_guard<std::mutex> hold(mListenersLock);
    mlisteners = List<ObjectPtr>();
  }
  stopProcessing();
}

const Descriptor* NotificationCenter::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* NotificationCenter::getClassDescriptor() {
  return ClassDescriptor<NotificationCenter>::get("NotificationCenter", &Object::getClassDescriptor, [](Descriptor& d) {
    MethodBuilder builder;
    builder.create(&NotificationCenter::addListener);
    d.addMethod("addListener", builder);
    builder.create(&NotificationCenter::removeListener);
    d.addMethod("removeListener", builder);
  });
}

void NotificationCenter::stopProcessing() {
  if (mStopped) return;
  mStopped = true;
  deferredDelegates.stopAutoProcessing();
  deferredDelegates.joinAutoProcessing();
}

void NotificationCenter::onUnload() {
  Log::debug("..Unloading Notification Center..");
  stopProcessing();
}

Status NotificationCenter::addListener(const String& listenerUrl) {
  // Looking a remote object up reaches out to its host: one that may not connect here is never
  // contacted, and neither is one named by the object found.
  const Name asked(listenerUrl);
  if (!ownerIsAllowed(asked)) return refuseListener(asked);
  const ObjectPtr listener = pointerTo(listenerUrl);
  if (!listener) return STATUS_FAILURE;
  const Name& name = listener.ptrInterface->getName();
  if (!ownerIsAllowed(name)) return refuseListener(name);
  std::lock_guard<std::mutex> hold(mListenersLock);
  for (Integer i = 0; i < mlisteners.getCount(); ++i) {
    if (mlisteners[i].ptrInterface->getName() == name) return STATUS_FAILURE;
  }
  mlisteners.pushBackItem(listener);
  return STATUS_SUCCESS;
}

Status NotificationCenter::removeListener(const String& listenerUrl) {
  // Such a listener was never added, and its host is not to be contacted.
  if (!ownerIsAllowed(Name(listenerUrl))) return STATUS_FAILURE;
  const ObjectPtr listener = pointerTo(listenerUrl);
  if (!listener) return STATUS_FAILURE;
  const Name& name = listener.ptrInterface->getName();
  std::lock_guard<std::mutex> hold(mListenersLock);
  for (Integer i = 0; i < mlisteners.getCount(); ++i) {
    if (mlisteners[i].ptrInterface->getName() == name) {
      mlisteners.lessItems(mlisteners.getBegin() + i, 1);
      return STATUS_SUCCESS;
    }
  }
  return STATUS_FAILURE;
}

List<Name> NotificationCenter::getListenerNames() const {
  List<Name> names;
  std::lock_guard<std::mutex> hold(mListenersLock);
  for (Integer i = 0; i < mlisteners.getCount(); ++i) {
    names.pushBackItem(mlisteners[i].ptrInterface ? mlisteners[i].ptrInterface->getName() : Name());
  }
  return names;
}

bool NotificationCenter::buildTarget(const String& commandUrl, String& target) {
  static const char kHex[] = "0123456789ABCDEF";
  target = "http://";
  for (int i = 0; i < commandUrl.getCount(); ++i) {
    const unsigned char c = static_cast<unsigned char>(commandUrl[i]);
    if (c < 0x20 || c == 0x7f) return false;
    if (staysInTarget(c)) {
      target.append(static_cast<char>(c));
    } else {
      target.append('%').append(kHex[c >> 4]).append(kHex[c & 15]);
    }
  }
  return true;
}

Status NotificationCenter::putMessageToListeners(const String& commandUrl, const String& content) {
  String target;
  if (!buildTarget(commandUrl, target)) return STATUS_FAILURE;
  // The pass works on a copy: connecting to listeners takes time, and the tree's thread may add
  // or remove listeners meanwhile.
  List<ObjectPtr> listeners;
  {
    std::lock_guard<std::mutex> hold(mListenersLock);
    listeners = mlisteners;
  }
  Status result = STATUS_SUCCESS;
  List<Name> gone;
  List<const ObjectPtr::Interface*> invalid;
  for (Integer i = 0; i < listeners.getCount(); ++i) {
    const ObjectPtr& listener = listeners[i];
    if (!listener) {
      invalid.pushBackItem(listener.ptrInterface.get());
      continue;
    }
    const Name name = listener.ptrInterface->getName();
    const Integer port = name.getOwnerHostPort();
    const String host = name.getOwnerHostIp();
    if (port <= 0 || host.isEmpty()) {
      result = STATUS_FAILURE;
      continue;
    }
    HttpClientCommunication connection(HttpProtocol::V2);
    if (connection.connect(host, port, CONNECT_TIMEOUT_MS) != STATUS_SUCCESS) {
      gone.pushBackItem(name);
      result = STATUS_FAILURE;
      continue;
    }
    // Sent once: neither the head's nor the body's status is looked at, and no reply is read.
    (void)connection.sendCommand(String("PUT"), target, content.getCount(), HttpClientCommunication::Headers());
    (void)connection.msgWriter.writeItems(content.get(), content.getCount());
    (void)connection.disconnect();
  }
  if (gone.getCount() > 0 || invalid.getCount() > 0) {
    std::lock_guard<std::mutex> hold(mListenersLock);
    for (Integer i = mlisteners.getCount() - 1; i >= 0; --i) {
      const ObjectPtr& listener = mlisteners[i];
      bool remove = false;
      for (Integer k = 0; k < invalid.getCount() && !remove; ++k) remove = listener.ptrInterface.get() == invalid[k];
      for (Integer k = 0; k < gone.getCount() && !remove; ++k) {
        remove = listener && listener.ptrInterface->getName() == gone[k];
      }
      if (remove) mlisteners.lessItems(mlisteners.getBegin() + i, 1);
    }
  }
  return result;
}

Status NotificationCenter::sendDirtyNotice(void* center, const String& commandUrl, const String& content) {
  return center != nullptr ? static_cast<NotificationCenter*>(center)->putMessageToListeners(commandUrl, content)
                           : STATUS_FAILURE;
}
