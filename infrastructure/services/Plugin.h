// Plugin: one plug-in library of the services folder, and the services it declares. The
// plug-in object has the registry (Services) as its parent and the plug-in name as its name;
// the instances of its services are its children. Destroying it neither unloads the library nor
// deletes the instances: both may still be in use, and the tree owns the instances.
#pragma once

#include <mutex>

#include "framework/system/ListSet.h"
#include "infrastructure/services/PluginInterface.h"
#include "infrastructure/services/ServiceInfo.h"
#include "platform/base/DateTime.h"
#include "platform/base/Path.h"
#include "platform/base/Posix.h"

class Services;

class Plugin : public Object {
 public:
  typedef ListSet<ServiceInfo, LessThan<ServiceInfo>> ServiceSet;

  // Transient: a plug-in is found in the folder, never stored.
  Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  const Descriptor* getDescriptor() const override;
  ~Plugin() override = default;

  // Loads the library once and calls its "initialize"; takes the short name as innerName and
  // the "createInstance" entry. -1 (logged) for an empty path, a library that does not load, no
  // "initialize" or an "initialize" that answers -1.
  Status loadLib();
  // loadLib (-1 when it fails), then an instance made, not initialised, for every declaration
  // without one; 0.
  Status preload();
  // Unloads the library; the result is not examined.
  void unload();

  // The instance of the declared service name: loadLib (null when it fails), the declaration
  // (null, firstGet untouched, when there is none), firstGet from its onGet(), then the
  // existing instance or a new attempt's. Null when no instance could be made.
  Service* getService(const String& name, bool& firstGet);
  Service* getService(const ServiceInfo::Key& name, bool& firstGet);
  // A new instance from "createInstance", attached to nothing; null when loadLib fails, the
  // entry is missing or it answers -1.
  Service* createServiceInstance(const String& name);
  // The declaration of that name, null when undeclared. Valid until the next registerService.
  ServiceInfo* getServiceInfo(const String& name);
  ServiceInfo* getServiceInfo(const ServiceInfo::Key& name);

  // libPath, and libFileTime from the file's modification time.
  void setLibPath(const Path& path);
  // loadLib, "getServicesInfos" with this plug-in, then updateInfos; -1 when the load fails,
  // the entry is missing or it answers -1.
  Status getInfos();
  // Points every declaration at this plug-in.
  void updateInfos();
  // A copy inserted at its sorted place; a declaration of that name already present stays.
  void registerService(const ServiceInfo& info);
  // An initialised instance for each declaration with autorun, in order.
  void startAutorun();
  void setVersion(const String& text) { version = text; }

  // The registry above this plug-in, null when its parent is none.
  Services* getRegistry() const;
  // The registry's lock held (nothing without a registry).
  std::unique_lock<std::recursive_mutex> lockRegistry() const;

  // "Plugin" (superclass "Object"): "libFileTime", "services" and "version".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  // ---- members, in this order ----

  String innerName;
  String version;
  Path libPath;
  DateTime libFileTime;
  Posix::Lib lib;
  ServiceSet services;
  VORNPLUGIN_CREATE_SERVICE createInstanceFct = nullptr;
};
