// Root: the abstract root of one process's object tree, through which every part of the process
// reaches the services, the deferred-delegates queue, the registries of signal blocks and
// acquisition sources, the push-connections manager, the HTTP server and the notification
// centre that hang from it. The master, session and standalone roots implement it. No fields
// and no class descriptor of its own.
#pragma once

#include "framework/commands/RootObjects.h"
#include "framework/system/SharedPtr.h"
#include "infrastructure/services/Service.h"

class AcquisitionSources;
class DeferredDelegates;
class Event;
class HttpServer;
class NotificationCenter;
class PushConnectionsManager;
class Services;
class SignalBlocks;

class Root : public RootObjects {
 public:
  Root() = default;
  ~Root() override = default;

  // ---- virtual operations, in slot order after RootObjects' ----

  // Signalled once the root has shut down.
  virtual Event& getClosedEvent() = 0;
  // The service of that path ("<plug-in>/<service>"), null when there is none.
  virtual Service* getServiceInstance(const String& name) = 0;
  virtual DeferredDelegates& getDelegates() = 0;
  virtual const DeferredDelegates& getDelegates() const = 0;
  virtual const Services* getServices() const = 0;
  virtual Services* getServices() = 0;
  virtual const AcquisitionSources& getAcquisitionSources() const = 0;
  virtual AcquisitionSources& getAcquisitionSources() = 0;
  virtual const SignalBlocks& getSignalBlocks() const = 0;
  virtual SignalBlocks& getSignalBlocks() = 0;
  virtual void SetCorvaneWebServerPort(int port) = 0;
  virtual const PushConnectionsManager* getPushConnectionsManager() const = 0;
  virtual PushConnectionsManager* getPushConnectionsManager() = 0;
  // A new strong reference to the server, empty when there is none.
  virtual Vorn::SharedPtr<HttpServer> getHttpServer() const = 0;
  virtual NotificationCenter* getNotificationCenter() = 0;
  virtual bool isSimulationRunning() const = 0;
  virtual void saveInfosToFile() = 0;

  // The service of that path when it is a T (its class or a base class of it is T's), ready
  // for writing; null for an unknown path or a service of another class.
  template <class T>
  T* getService(const String& name) {
    Service* const service = getServiceInstance(name);
    return service != nullptr ? static_cast<T*>(service->editAsObject(T::getClassDescriptor())) : nullptr;
  }
};
