// ServiceInfo: the declaration of one service of a plug-in, and the state of its instance. A
// declaration is idle (not activated, no instance), then attempted ("activated" set), with an
// instance or without one; an attempt that made no instance is not repeated until "activated"
// is written false and then true.
//
// The fields are read and written under the lock of the registry above the plug-in (when there
// is one): remote writes of "activated" run on the command thread while start-up requests
// services. The plug-in's own code (createInstance, the service's initialize()) runs without
// it; meanwhile the declaration is being made, and requests from other threads wait for that
// attempt (at most two minutes), while the thread that makes it gets no instance from a request
// of the same service.
#pragma once

#include <mutex>
#include <thread>

#include "framework/objects/Link.h"
#include "infrastructure/services/Service.h"
#include "platform/base/String.h"

class Plugin;
class Services;

class ServiceInfo {
 public:
  // A service name given as characters, for look-ups that must not allocate.
  struct Key {
    const char* text;
    int count;
  };

  ServiceInfo() = default;
  explicit ServiceInfo(const String& serviceName) : service(serviceName) {}
  // Whole, making state included: the plug-in's set relocates its declarations by copying.
  ServiceInfo(const ServiceInfo& other) = default;
  // The declaration and its instance link; the destination's making state is its own, since
  // the thread that makes an instance finishes it on the declaration it began with.
  ServiceInfo& operator=(const ServiceInfo& other);

  // True on the first call only.
  bool onGet();
  // The instance; without one, an attempt (initializeInstance(preloadOnly)) and its result.
  Service* get(bool preloadOnly);
  Service* getInstance() const { return instance.get(); }
  bool getActivated() const { return activated; }

  // The setter of the reflected field "activated"; 0 unless refused. Without a plug-in nothing
  // happens. true: initializeInstance(false). false on an activated declaration: its instance
  // (if any) is deleted, every link to it emptied, and the declaration is idle again; but an
  // instance that a request already handed out, or one still being made, is kept, the write
  // refused (-1) and logged, since its callers hold it by address.
  Status setActivated(const bool& value);

  // Nothing when activated. Otherwise sets "activated", has the plug-in make the instance,
  // names it under the plug-in (not persistent), initialises it unless preloadOnly (its result
  // is not examined) and links it as the instance. The plug-in's code runs without the
  // registry's lock, unless the caller holds it.
  void initializeInstance(bool preloadOnly);
  // When activated: the instance (if any) deleted and every link to it emptied; then idle.
  // Nothing (logged) while the instance is being made.
  void uninitializeInstance();

  // "ServiceInfo" (no superclass): "service", "description", "category", "visible", "autorun",
  // "instance" and "activated" (written through setActivated).
  static const Descriptor* getClassDescriptor();
  const Descriptor* getDescriptor() const { return getClassDescriptor(); }

  // ---- members, in this order ----

  String service;  // the sort key within the plug-in
  String category;
  String description;
  bool visible = true;
  bool autorun = false;
  bool firstGet = true;
  String className;  // kept with the declaration, not used here
  Link<Service> instance;
  bool activated = false;
  Plugin* plugin = nullptr;  // not owned

 private:
  // The instance deleted and every link to it emptied; activated cleared. Lock held.
  void releaseInstance();
  // Lock held: returns once no other thread is making the instance, or (logged) when that
  // outlasts the wait. The lock is let go while waiting.
  void waitWhileMade(Services* registry, std::unique_lock<std::recursive_mutex>& held);

  bool mMaking = false;
  std::thread::id mMaker;
};

// Declarations are ordered by service name in byte order.
bool operator<(const ServiceInfo& one, const ServiceInfo& other);
bool operator<(const ServiceInfo& one, const ServiceInfo::Key& key);
bool operator<(const ServiceInfo::Key& key, const ServiceInfo& one);

// The text of a declaration: the JSON text of its reflected fields, as its descriptor writes it
// (or "[ServiceInfo]" should the descriptor refuse). The characters appended to text, which is
// not cleared first.
int valueToString(const ServiceInfo& value, String& text);
