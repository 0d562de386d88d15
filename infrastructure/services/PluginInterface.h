// What a service plug-in library exports, under plain C names, and what the registry calls:
//
//   "initialize"        after every successful load of the library; -1 rejects the load
//   "getServicesInfos"  once when the plug-in is identified; it declares the services
//                       (Plugin::registerService, Plugin::setVersion); -1 rejects the plug-in
//   "createInstance"    when a declared service needs an instance: a new Service, or null for
//                       none, through the out-parameter; -1 means no instance
//
// A plug-in links no framework library: it resolves the framework from the executable, which
// exports its symbols, so both share one descriptor registry and one object tree.
#pragma once

#include "platform/base/Status.h"

class Plugin;
class Service;
class String;

// The result of a plug-in entry: one integer, -1 for failure.
struct ApiStatus {
  ApiStatus(Status status = STATUS_SUCCESS) : value(status) {}
  operator Status() const { return Status(value); }

  I32 value;
};

static_assert(sizeof(ApiStatus) == 4);

typedef ApiStatus (*VORNPLUGIN_INIT)(Plugin* plugin);
typedef ApiStatus (*VORNPLUGIN_GET_SERVICES_INFOS)(Plugin* plugin);
typedef ApiStatus (*VORNPLUGIN_CREATE_SERVICE)(const String& name, Service** service);

namespace PluginApi {
inline constexpr const char* kInitialize = "initialize";
inline constexpr const char* kGetServicesInfos = "getServicesInfos";
inline constexpr const char* kCreateInstance = "createInstance";
}  // namespace PluginApi
