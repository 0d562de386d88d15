// The concrete roots of a process's object tree.
//
// MasterRoot owns everything through which its tree is reached and served: the deferred-
// delegates thread on which every remote command runs (started by the constructor), the
// services, the node-session registry, the HTTP server, the shared-memory server, the push-
// connections manager, the notification centre and the registries of signal blocks and
// acquisition sources. initialize brings them up in a fixed order: the name
// "<address>:<port>/resources/root", the notification centre, the node sessions, the HTTP
// server's port, the push-connections manager, the shared-memory server, the services, then the
// HTTP server starts accepting clients (the tree is whole, and no remote command runs while this
// thread still changes it). shutdown tears them down again: HTTP server, shared-memory
// server, node-session monitor, deferred delegates, then the tree.
//
// A remote write of "state" 2 runs on the deferred-delegates thread, which shutdown stops and
// joins: such a shutdown runs on a thread of the root's own, and the command answers at once.
// shutdown is idempotent and waits for that thread, so an owner's later shutdown does nothing
// twice. shutdown must not be called on the deferred-delegates thread itself.
//
// StandaloneRoot serves a tree over HTTP and shared memory on a port given to it, without
// services or node sessions.
#pragma once

#include <atomic>
#include <mutex>

#include "framework/objects/Link.h"
#include "framework/processing/DeferredDelegates.h"
#include "framework/system/SharedPtr.h"
#include "infrastructure/BaseMasterRoot.h"
#include "infrastructure/NodeSessions.h"
#include "infrastructure/SignalBlocks.h"
#include "platform/base/Event.h"
#include "platform/base/Guid.h"
#include "platform/base/Thread.h"

class AcquisitionSources;
class ObjectPtr;
class HttpServer;
class NotificationCenter;
class PushConnectionsManager;
class Services;
class SharedMemoryServer;

class MasterRoot : public BaseMasterRoot {
 public:
  static constexpr int MasterNodeHttpPort = 2525;
  static constexpr int SessionNodesHttpPortFirst = 25250;
  static constexpr int SessionNodesHttpPortCount = 100;

  // Named "root", with the deferred-delegates thread running, an empty acquisition-source
  // registry and the REMOTE object search registered.
  MasterRoot();
  MasterRoot(const MasterRoot&) = delete;
  MasterRoot& operator=(const MasterRoot&) = delete;
  const Descriptor* getDescriptor() const override;
  // Does not shut down: the owner does that first.
  ~MasterRoot() override;
  void onUnload() override;

  // ---- Root ----
  Event& getClosedEvent() override { return closedEvent; }
  // Null without services.
  Service* getServiceInstance(const String& name) override;
  DeferredDelegates& getDelegates() override { return deferredDelegates; }
  const DeferredDelegates& getDelegates() const override { return deferredDelegates; }
  const Services* getServices() const override;
  Services* getServices() override;
  const AcquisitionSources& getAcquisitionSources() const override { return *acquisitionSources; }
  AcquisitionSources& getAcquisitionSources() override { return *acquisitionSources; }
  const SignalBlocks& getSignalBlocks() const override { return signalBlocks; }
  SignalBlocks& getSignalBlocks() override { return signalBlocks; }
  void SetCorvaneWebServerPort(int port) override { corvaneWebServerPort = port; }
  const PushConnectionsManager* getPushConnectionsManager() const override;
  PushConnectionsManager* getPushConnectionsManager() override;
  // Empty before initialize, after shutdown and while the server is being destroyed.
  Vorn::SharedPtr<HttpServer> getHttpServer() const override;
  // Made on first use when initialize has not made one.
  NotificationCenter* getNotificationCenter() override;
  bool isSimulationRunning() const override { return simulationIsRunning.load(std::memory_order_acquire); }
  // "root.info" beside the executable: one line "<address>:<port>" per address of the root's name.
  void saveInfosToFile() override;

  // ---- BaseMasterRoot ----
  // 0 (state 1) or -1 when the HTTP port cannot be bound or the server cannot accept clients.
  // port 0: getHttpPort().
  Status initialize(int port) override;
  void shutdown() override;

  // ---- MasterRoot ----
  virtual int getMasterNodeHttpPort() const { return MasterNodeHttpPort; }
  virtual void getNodeSessionsParameters(int& first, int& count) const;
  virtual void setupNodeSessions();
  virtual int getHttpPort() const { return getMasterNodeHttpPort(); }
  // Keeps a server made before; 0 once it exists.
  virtual Status initializeSharedMemoryServer();
  // The "services" registry under the root, its plug-ins identified and the autorun ones started.
  virtual Status initializeServices();
  // Binds and holds the HTTP port (0: getHttpPort(); negative: 80) without accepting clients
  // (they wait in the backlog); keeps a server made before. -1 when the port cannot be held.
  Status initializeWebServer(int port);
  // Shuts the HTTP server down and drops it (nothing without one); the next initializeWebServer
  // binds again.
  void releaseWebServer();

  // ---- node sessions (remote methods of "MasterRoot") ----
  // A new pending session for the process, with a granted port: session points at it, and
  // description receives it as one line of JSON with the version head. -1 when the process
  // cannot be opened, no port is free or the description cannot be written.
  Status registerNodeSession(const Path& processPath, int processId, ObjectPtr* session, String* description);
  // The full names under which the object called name exists: the master's own first, then
  // each active session's where it is found, in set order. Always 0.
  Status searchObjectOverSessions(const String& name, List<String>* found);

  I32 getState() const { return __atomic_load_n(&state, __ATOMIC_ACQUIRE); }
  // 2 on a root in state 1 shuts it down (see above) and answers 0; anything else -1.
  Status setState(const I32& value);

  // The events "ModelResumed" and "ModelPaused" of the exchange core, with the root as argument.
  static void onModelResume(void* root);
  static void onModelPause(void* root);

  // The owner entries of the root's name, "<address>:<port>", one per public address.
  const List<String>& getOwnerEntries() const { return mOwnerEntries; }

  // "MasterRoot" (superclass "RootObjects"): "services", "state" (through setState), "id",
  // "nodeSessions", "signalBlocks", all transient.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  // ---- members, in this order ----
  DeferredDelegates deferredDelegates;
  Link<Services> services;
  NodeSessions nodeSessions;
  Event closedEvent;
  I32 state;
  Link<PushConnectionsManager> pushConnectionsManager;
  Vorn::SharedPtr<HttpServer> httpServer;
  Vorn::SharedPtr<SharedMemoryServer> sharedMemoryServer;
  SignalBlocks signalBlocks;
  AcquisitionSources* acquisitionSources;
  Link<NotificationCenter> notificationCenter;
  int corvaneWebServerPort;
  Guid id;
  std::atomic<bool> simulationIsRunning;

 protected:
  // Whether shutdown has run (or runs now) on this root.
  bool isShutDown() const { return mShutDown.load(std::memory_order_acquire); }

 private:
  // Runs shutdown() for a remote write of "state".
  class ShutdownThread : public Thread {
   public:
    explicit ShutdownThread(MasterRoot& root) : mRoot(root) {}
    ~ShutdownThread() override { (void)join(); }

   protected:
    int body() override;

   private:
    MasterRoot& mRoot;
  };

  // The two node-session methods, described after the fields.
  static void describeSessionMethods(Descriptor& descriptor);
  // The notification centre under the root, named "NotificationCenter", installed as the sink
  // of the process's dirty notices (Object::setDirtyNoticeSink) until the shutdown.
  void makeNotificationCenter();
  void setStateValue(I32 value) { std::atomic_ref<I32>(state).store(value); }

  List<String> mOwnerEntries;
  mutable std::mutex mServersLock;  // httpServer, which other threads read
  ShutdownThread mShutdownThread;
  std::atomic<bool> mShutdownThreadStarted{false};
  std::mutex mShutdownLock;  // one shutdown at a time
  std::atomic<bool> mShutDown{false};
};

class StandaloneRoot : public RootObjects {
 public:
  StandaloneRoot();
  // StandaloneRoot(), then initialize(port), whose status is dropped.
  explicit StandaloneRoot(int port);
  StandaloneRoot(const StandaloneRoot&) = delete;
  StandaloneRoot& operator=(const StandaloneRoot&) = delete;
  const Descriptor* getDescriptor() const override;
  // uninitialize(), then the tree is deleted.
  ~StandaloneRoot() override;

  // Serves the tree: named "<first public address>:<bound port>/resources/root" (port 0 lets
  // the system choose, a negative one is 80). -1 when the port cannot be bound.
  Status initialize(int port);
  // Stops the servers and the deferred-delegates thread; again, nothing.
  void uninitialize();

  // The port the HTTP server is bound to; -1 before initialize.
  int getPort() const;

  // "StandaloneRoot" (superclass "RootObjects"): no fields.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  // ---- members, in this order ----
  DeferredDelegates deferredDelegates;
  Link<PushConnectionsManager> pushConnectionsManager;
  Vorn::SharedPtr<HttpServer> httpServer;
  Vorn::SharedPtr<SharedMemoryServer> sharedMemoryServer;
};
