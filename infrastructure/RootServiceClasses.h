// The root, session and service classes in one list: each with the name its descriptor registers
// under, the registered name of its superclass (null for the value classes, which have none)
// and whether its descriptor copies one instance into another.
//
// A class that owns a thread, a server, a registry or a loaded library is never copied: its
// copy assignment stays deleted and its descriptor's set from an instance answers -1. Where a
// copy exists, the destination keeps its own locks, events, threads and making state.
//
//   #define EACH(Type, name, superclass, copy) ...
//   VORN_ROOT_SERVICE_CLASSES(EACH)
//
// RootServiceClasses.cpp checks at compile time that every class's copy is what the list says.
#pragma once

#define VORN_ROOT_SERVICE_CLASSES(EACH)                                                       \
  EACH(NodeSession, "NodeSession", "Object", Copied)                                          \
  EACH(NodeSessions, "NodeSessions", nullptr, Refused)                                        \
  EACH(SignalBlock, "SignalBlock", "Object", Copied)                                          \
  EACH(SignalBlocks, "SignalBlocks", nullptr, Copied)                                         \
  EACH(SessionRoot, "SessionRoot", "MasterRoot", Refused)                                     \
  EACH(StandaloneRoot, "StandaloneRoot", "RootObjects", Refused)                              \
  EACH(Service, "Service", "Object", Copied)                                                  \
  EACH(ServiceInfo, "ServiceInfo", nullptr, Copied)                                           \
  EACH(Plugin, "Plugin", "Object", Refused)                                                   \
  EACH(Services, "Services", "Object", Refused)                                               \
  EACH(ServiceLauncherSettings, "ServiceLauncherSettings", "Object", Copied)                  \
  EACH(Simulation, "Simulation", "Parametrizable", Copied)                                    \
  EACH(ChildApplication::Server, "ChildApplication::Server", "Object", Copied)                \
  EACH(ChildApplication::Client, "ChildApplication::Client", "Object", Copied)                \
  EACH(Vorn::DeferredQueueProcessor, "Vorn::DeferredQueueProcessor", "Service", Refused)      \
  EACH(ParameterDefinition, "ParameterDefinition", "Object", Copied)                          \
  EACH(MasterRoot, "MasterRoot", "RootObjects", Refused)

namespace RootServiceClasses {

// What a class's descriptor does with set from another instance.
enum class Copy { Copied, Refused };

}  // namespace RootServiceClasses
