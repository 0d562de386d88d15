#include "infrastructure/MasterRoot.h"

#include <new>

#include "framework/pointers/PushConnectionsManager.h"
#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/AcquisitionSources.h"
#include "infrastructure/CollectionTypes.h"
#include "infrastructure/services/Services.h"
#include "network/http/HttpServer.h"
#include "network/http/NotificationCenter.h"
#include "network/remote/RemoteObjectsManager.h"
#include "network/shm/SharedMemoryServer.h"
#include "platform/base/File.h"
#include "platform/base/Log.h"
#include "platform/base/Memory.h"
#include "platform/base/NetworkInterfaceManager.h"

#define VORN_MASTERROOT_SOURCE "Common/Infrastructure/MasterRoot"

namespace {

// A server made through the tracked allocator under its class name.
template <class T, class... Arguments>
T* createTracked(const char* tag, Arguments... arguments) {
  void* memory = createNew(sizeof(T), 1, tag, VORN_MASTERROOT_SOURCE, __LINE__);
  return memory != nullptr ? new (memory) T(arguments...) : nullptr;
}

// The text logged at that level with the root's full name for "%0".
void logName(int level, const char* format, const Name& name) {
  const StringizerOf<String> fullName{name.getFullName()};
  const Stringizer* const arguments[] = {&fullName};
  Log::logFormat(level, format, 1, arguments);
}

// Whether the calling thread drains a deferred-delegates queue (its own or a handed-off one).
bool onProcessorThread() {
  Thread* const current = Thread::getCurrentThread();
  return current != nullptr && current->getAsCircularProcessor() != nullptr;
}

}  // namespace

// ---- MasterRoot ----

const bool MasterRoot::registrator = MasterRoot::getClassDescriptor() != nullptr;

MasterRoot::MasterRoot()
    : state(0),
      acquisitionSources(nullptr),
      corvaneWebServerPort(-1),
      id(Guid::getNew()),
      simulationIsRunning(false),
      mShutdownThread(*this) {
  (void)setName(Name("root"));
  // Without its thread no deferred command would ever run: said at once, not found by a hang.
  if (deferredDelegates.startAutoProcessing() != STATUS_SUCCESS) {
    Log::error("The root's deferred-commands thread did not start: deferred commands will not run");
  }
  (void)NodeSession::getClassDescriptor();
  acquisitionSources = new AcquisitionSources();
  RemoteObjectsManager::registerSearch();
}

MasterRoot::~MasterRoot() {
  // An owner that never shut the root down still gets its threads stopped and its tree freed.
  if (!isShutDown()) MasterRoot::shutdown();
  delete acquisitionSources;
  acquisitionSources = nullptr;
}

const Descriptor* MasterRoot::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* MasterRoot::getClassDescriptor() {
  return ClassDescriptor<MasterRoot>::get("MasterRoot", &RootObjects::getClassDescriptor, [](Descriptor& d) {
    d.addField("services", VORN_FIELD_PLACE(MasterRoot, services))->transient = 1;
    if (Field* field = d.addField("state", VORN_FIELD_PLACE(MasterRoot, state))) {
      field->transient = 1;
      field->setCustomSetter<I32, MasterRoot>(&MasterRoot::setState);
    }
    d.addField("id", VORN_FIELD_PLACE(MasterRoot, id))->transient = 1;
    d.addField("nodeSessions", VORN_FIELD_PLACE(MasterRoot, nodeSessions))->transient = 1;
    d.addField("signalBlocks", VORN_FIELD_PLACE(MasterRoot, signalBlocks))->transient = 1;
    describeSessionMethods(d);
  });
}

void MasterRoot::onUnload() {
  delete acquisitionSources;
  acquisitionSources = nullptr;
}

Service* MasterRoot::getServiceInstance(const String& name) {
  Services* const registry = services.edit();
  return registry != nullptr ? registry->getService(name) : nullptr;
}

const Services* MasterRoot::getServices() const { return services.get(); }

Services* MasterRoot::getServices() { return services.edit(); }

const PushConnectionsManager* MasterRoot::getPushConnectionsManager() const { return pushConnectionsManager.get(); }

PushConnectionsManager* MasterRoot::getPushConnectionsManager() { return pushConnectionsManager.edit(); }

Vorn::SharedPtr<HttpServer> MasterRoot::getHttpServer() const {
  std::lock_guard<std::mutex> held(mServersLock);
  return httpServer;
}

NotificationCenter* MasterRoot::getNotificationCenter() {
  if (!notificationCenter) makeNotificationCenter();
  return notificationCenter.edit();
}

void MasterRoot::makeNotificationCenter() {
  NotificationCenter* const center = createChildObject<NotificationCenter>(Name("NotificationCenter"));
  notificationCenter = center;
  // The process's dirty notices go to the listeners of this centre.
  Object::setDirtyNoticeSink(&NotificationCenter::sendDirtyNotice, center);
}

void MasterRoot::getNodeSessionsParameters(int& first, int& count) const {
  first = SessionNodesHttpPortFirst;
  count = SessionNodesHttpPortCount;
}

void MasterRoot::setupNodeSessions() {
  int first = 0;
  int count = 0;
  getNodeSessionsParameters(first, count);
  nodeSessions.initialize(this, first, count);
}

Status MasterRoot::initialize(int port) {
  const List<String> addresses = NetworkInterfaceManager::edit()->getPublicIpList();
  if (port == 0) port = getHttpPort();
  const int namedPort = HttpServer::portToBind(port);

  // The name carries the first address; the root owns every public address with its port.
  mOwnerEntries.setEmpty();
  for (const String* address = addresses.getBegin(); address != addresses.getEnd(); ++address) {
    mOwnerEntries.pushBackItem(String::format("%0:%1", *address, namedPort));
  }
  if (mOwnerEntries.getCount() == 0) mOwnerEntries.pushBackItem(String::format("127.0.0.1:%0", namedPort));
  // A centre made before keeps its object; its entry is made again under the root's new name
  // (the old one must go first: the renamed root no longer owns the old name).
  NotificationCenter* const earlier = notificationCenter.get();
  if (earlier != nullptr) removeObject(earlier);
  (void)setName(Name(String::format("%0/resources/root", mOwnerEntries[0])));
  (void)addObject(this);
  if (earlier != nullptr) {
    (void)earlier->setName(Name("NotificationCenter"));
  } else {
    makeNotificationCenter();
  }

  setupNodeSessions();
  if (initializeWebServer(port) != STATUS_SUCCESS) return STATUS_FAILURE;
  pushConnectionsManager = PushConnectionsManager::create(this);
  if (initializeSharedMemoryServer() != STATUS_SUCCESS) return STATUS_FAILURE;
  // A root whose services did not all load still serves its tree; the registry logged what failed.
  (void)initializeServices();
  // Clients come last: their commands run on the deferred-delegates thread, and until here this
  // thread still changes the tree (a node registering at once would join the root's links with
  // the services step). Those that came early wait in the backlog.
  const Vorn::SharedPtr<HttpServer> server = getHttpServer();
  if (!server->isRunning() &&
      server->acceptClients(this, &deferredDelegates, getPushConnectionsManager()) != STATUS_SUCCESS) {
    return Log::report(STATUS_FAILURE, "httpServer->acceptClients(this, &deferredDelegates, pushConnectionsManager)",
                       __PRETTY_FUNCTION__, VORN_MASTERROOT_SOURCE, __LINE__);
  }

  logName(Log::INFORMATION, "Root initialized: %0", name);
  setStateValue(1);
  return STATUS_SUCCESS;
}

Status MasterRoot::initializeWebServer(int port) {
  if (getHttpServer()) return STATUS_SUCCESS;
  if (port == 0) port = getHttpPort();
  Vorn::SharedPtr<HttpServer> server(createTracked<HttpServer>("HttpServer", 1, 2));
  if (!server) return STATUS_FAILURE;
  if (!server->isInitialized() && server->initialize(port) != STATUS_SUCCESS) return STATUS_FAILURE;
  // A port that is only bound can be bound again by another process (both reuse addresses), so
  // two processes starting at once would both become masters on 2525. Listening holds it from
  // here on; clients wait in the backlog until the server accepts them.
  if (server->getSocketServer().start(HttpServer::BACKLOG) != STATUS_SUCCESS) return STATUS_FAILURE;
  std::lock_guard<std::mutex> held(mServersLock);
  httpServer = server;
  return STATUS_SUCCESS;
}

void MasterRoot::releaseWebServer() {
  Vorn::SharedPtr<HttpServer> server;
  {
    std::lock_guard<std::mutex> held(mServersLock);
    server = std::move(httpServer);
  }
  if (server) server->shutdown();
}

Status MasterRoot::initializeSharedMemoryServer() {
  if (sharedMemoryServer) return STATUS_SUCCESS;
  SharedMemoryServer* const server = createTracked<SharedMemoryServer>("SharedMemoryServer");
  if (server == nullptr) return STATUS_FAILURE;
  sharedMemoryServer = server;
  server->initialize(this, &deferredDelegates, Link<PushConnectionsManager>(getPushConnectionsManager()));
  return STATUS_SUCCESS;
}

Status MasterRoot::initializeServices() {
  Services* const registry = createChildObject<Services>(Name("services"));
  registry->transient = 1;
  services = registry;
  return registry->initialize(false);
}

Status MasterRoot::setState(const I32& value) {
  if (value != 2) return STATUS_FAILURE;
  I32 expected = 1;
  if (!std::atomic_ref<I32>(state).compare_exchange_strong(expected, 2)) return STATUS_FAILURE;
  if (!onProcessorThread()) {
    shutdown();
    return STATUS_SUCCESS;
  }
  // The command that asked runs on the thread that shutdown joins: it answers first.
  mShutdownThreadStarted.store(true, std::memory_order_release);
  if (mShutdownThread.start(Thread::DEFAULT_STACK) != STATUS_SUCCESS) {
    mShutdownThreadStarted.store(false, std::memory_order_release);
    setStateValue(1);
    return Log::report(STATUS_FAILURE, "mShutdownThread.start()", __PRETTY_FUNCTION__, VORN_MASTERROOT_SOURCE,
                       __LINE__);
  }
  return STATUS_SUCCESS;
}

int MasterRoot::ShutdownThread::body() {
  mRoot.shutdown();
  return 0;
}

void MasterRoot::shutdown() {
  const bool onShutdownThread = Thread::getCurrentThread() == &mShutdownThread;
  if (mShutdownThreadStarted.load(std::memory_order_acquire) && !onShutdownThread) (void)mShutdownThread.join();
  // A remote write that came while another shutdown runs: that one waits for this thread.
  if (onShutdownThread && isShutDown()) return;
  std::unique_lock<std::mutex> once(mShutdownLock);
  if (mShutDown.exchange(true)) return;

  Log::debug("\n\nMasterRoot shutdown!");
  Vorn::SharedPtr<HttpServer> server;
  {
    std::lock_guard<std::mutex> held(mServersLock);
    server = std::move(httpServer);
  }
  if (server) {
    server->shutdown();
    server = nullptr;
  }
  if (sharedMemoryServer) {
    sharedMemoryServer->shutdown();
    sharedMemoryServer = nullptr;
  }
  nodeSessions.uninitialize();
  getDelegates().stopAutoProcessing();
  getDelegates().joinAutoProcessing();
  setStateValue(0);
  closedEvent.setSignal();
  // The centre goes with the tree: notices sent from here on reach no one.
  if (NotificationCenter* const center = notificationCenter.get()) Object::removeDirtyNoticeSink(center);

  Log::debug("Objects destruction");
  deleteAllObjects();
  Log::debug("Objects are deleted\nNothing should happen after this action");
  // A remote write of "state" 2 that ran until the deferred delegates stopped may have started
  // the shutdown thread: it finds the root shut down, and ends before the owner may destroy it.
  once.unlock();
  if (mShutdownThreadStarted.load(std::memory_order_acquire) && !onShutdownThread) (void)mShutdownThread.join();
}

void MasterRoot::onModelResume(void* root) {
  static_cast<MasterRoot*>(root)->simulationIsRunning.store(true, std::memory_order_release);
}

void MasterRoot::onModelPause(void* root) {
  static_cast<MasterRoot*>(root)->simulationIsRunning.store(false, std::memory_order_release);
}

void MasterRoot::saveInfosToFile() {
  const Path folder = Linux::getProcessFolder();
  const Path path = folder.isEmpty() ? Path("root.info") : Path::join(folder, "root.info");
  {
    File probe(path, File::WRITE);
    if (!probe.isOpen()) return;
  }
  if (File::writeLines(path, mOwnerEntries) != STATUS_SUCCESS) {
    Log::error("root.info: %0 could not be written", String(path));
  }
}

// ---- StandaloneRoot ----

const bool StandaloneRoot::registrator = StandaloneRoot::getClassDescriptor() != nullptr;

StandaloneRoot::StandaloneRoot() = default;

StandaloneRoot::StandaloneRoot(int port) { (void)initialize(port); }

StandaloneRoot::~StandaloneRoot() {
  uninitialize();
  // The tree goes with its root: the push-connections manager, "shared_memory" and what the
  // owner put under it.
  deleteAllObjects();
}

const Descriptor* StandaloneRoot::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* StandaloneRoot::getClassDescriptor() {
  return ClassDescriptor<StandaloneRoot>::get("StandaloneRoot", &RootObjects::getClassDescriptor, [](Descriptor&) {});
}

Status StandaloneRoot::initialize(int port) {
  httpServer = new HttpServer(1, 2);
  sharedMemoryServer = new SharedMemoryServer();
  if (deferredDelegates.startAutoProcessing() != STATUS_SUCCESS) {
    return Log::report(STATUS_FAILURE, "deferredDelegates.startAutoProcessing()", __PRETTY_FUNCTION__,
                       VORN_MASTERROOT_SOURCE, __LINE__);
  }
  // Bound first: the name carries the port the system chose for 0, and 80 for a negative one.
  if (httpServer->initialize(port) != STATUS_SUCCESS) return STATUS_FAILURE;
  (void)setName(Name(String::format("%0:%1/resources/root", NetworkInterfaceManager::edit()->getFirstPublicIp(),
                              httpServer->getPort())));
  (void)addObject(this);
  pushConnectionsManager = PushConnectionsManager::create(this);
  sharedMemoryServer->initialize(this, &deferredDelegates, pushConnectionsManager);
  if (httpServer->acceptClients(this, &deferredDelegates, pushConnectionsManager.edit()) != STATUS_SUCCESS) {
    return Log::report(STATUS_FAILURE, "httpServer->acceptClients(this, &deferredDelegates, pushConnectionsManager)",
                       __PRETTY_FUNCTION__, VORN_MASTERROOT_SOURCE, __LINE__);
  }
  logName(Log::PLAIN, "StandaloneRoot initialized: %0", name);
  return STATUS_SUCCESS;
}

void StandaloneRoot::uninitialize() {
  if (sharedMemoryServer) {
    sharedMemoryServer->shutdown();
    sharedMemoryServer = nullptr;
  }
  if (httpServer) {
    httpServer->shutdown();
    httpServer = nullptr;
  }
  if (pushConnectionsManager) {
    pushConnectionsManager.edit()->uninitialize();
    pushConnectionsManager = nullptr;
  }
  deferredDelegates.stopAutoProcessing();
  deferredDelegates.joinAutoProcessing();
}

int StandaloneRoot::getPort() const { return httpServer ? httpServer->getPort() : -1; }
