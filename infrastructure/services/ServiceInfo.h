// ServiceInfo: the declaration of one service of a plug-in, and the state of its instance. A
// declaration is idle (not activated, no instance), then attempted ("activated" set), with an
// instance or without one; an attempt that made no instance is not repeated until "activated"
// is written false and then true.
//
// Calls that make or delete instances hold the lock of the registry above the plug-in (when
// there is one): remote writes of "activated" run on the command thread while start-up
// requests services.
#pragma once

#include "framework/objects/Link.h"
#include "infrastructure/services/Service.h"
#include "platform/base/String.h"

class Plugin;

class ServiceInfo {
 public:
  // A service name given as characters, for look-ups that must not allocate.
  struct Key {
    const char* text;
    int count;
  };

  ServiceInfo() = default;
  explicit ServiceInfo(const String& serviceName) : service(serviceName) {}

  // True on the first call only.
  bool onGet();
  // The instance; without one, an attempt (initializeInstance(preloadOnly)) and its result.
  Service* get(bool preloadOnly);
  Service* getInstance() const { return instance.get(); }
  bool getActivated() const { return activated; }

  // The setter of the reflected field "activated"; 0 unless refused. Without a plug-in nothing
  // happens. true: initializeInstance(false). false on an activated declaration: its instance
  // (if any) is deleted, every link to it emptied, and the declaration is idle again; but an
  // instance that a request already handed out is kept, the write refused (-1) and logged,
  // since its callers hold it by address.
  Status setActivated(const bool& value);

  // Nothing when activated. Otherwise sets "activated", has the plug-in make the instance,
  // names it under the plug-in (not persistent), initialises it unless preloadOnly (its result
  // is not examined) and links it as the instance.
  void initializeInstance(bool preloadOnly);
  // When activated: the instance (if any) deleted and every link to it emptied; then idle.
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
  // The instance deleted and every link to it emptied; activated cleared.
  void releaseInstance();
};

// Declarations are ordered by service name in byte order.
bool operator<(const ServiceInfo& one, const ServiceInfo& other);
bool operator<(const ServiceInfo& one, const ServiceInfo::Key& key);
bool operator<(const ServiceInfo::Key& key, const ServiceInfo& one);
