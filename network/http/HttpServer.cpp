#include "network/http/HttpServer.h"

#include <algorithm>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>

#include "framework/objects/Objects.h"
#include "framework/pointers/PushConnectionsManager.h"
#include "framework/collections/CollectionDescriptors.h"
#include "network/http/HttpRequestParser.h"
#include "network/remote/RemoteObjectsManager.h"
#include "platform/base/CallOrigin.h"
#include "platform/base/Log.h"
#include "platform/base/MonotonicDeadline.h"
#include "platform/base/NetworkInterfaceManager.h"

#define VORN_HTTP_SERVER_SOURCE "Common/Network/Http/Server/HttpServer"

namespace {

constexpr const char* kNotImplemented =
    "HTTP/1.1 501 Method Not Implemented\r\nServer: VornHttpServer/1.0\r\nContent-Type: text/html\r\n"
    "Content-Length: 0\r\n\r\n";
constexpr const char* kUnavailable =
    "HTTP/1.1 503 Service Unavailable\r\nServer: VornHttpServer/1.0\r\nContent-Type: text/html\r\n"
    "Content-Length: 0\r\nConnection: close\r\n\r\n";
// How long a new connection thread waits to be told that its start returned.
constexpr long long kStartGateMs = 10000;
// After a failed accept that is not the server's end: a pause, so a persistent failure (no file
// descriptors left) does not spin.
constexpr int kAcceptRetryMs = 10;

}  // namespace

// ---- HttpServer ----

HttpServer::HttpServer(int minimum, int maximum, long long firstDataMs, long long idleMs, long long requestMs)
    : Thread(false),
      objects(nullptr),
      delegates(nullptr),
      port(-1),
      clients(0),
      ready(0),
      running(0),
      minimumProtocolVersion(minimum),
      maximumProtocolVersion(maximum),
      mFirstDataMs(firstDataMs),
      mIdleMs(idleMs),
      mRequestMs(requestMs) {
  // Every request becomes a List<String> command.
  (void)DescriptorHelper<List<String>>::getDescriptor();
}

HttpServer::~HttpServer() {
  shutdown();
  if (isStarted()) (void)join();
}

Status HttpServer::initialize(Integer portNumber) {
  port = portToBind(portNumber);
  if (server.initialize(port) != STATUS_SUCCESS) {
    port = -1;
    return STATUS_FAILURE;
  }
  port = server.getPort();
  name = String::format("%0:%1", NetworkInterfaceManager::edit()->getFirstPublicIp(), port);
  return STATUS_SUCCESS;
}

Status HttpServer::acceptClients(Objects* root, DeferredDelegates* queue, PushConnectionsManager* manager) {
  objects = root;
  delegates = queue;
  pushConnectionsManager = manager;
  if (port < 0) return STATUS_FAILURE;
  RemoteObjectsManager::registerSearch();
  running = 1;
  ready = 0;
  if (start(STACK_SIZE) != STATUS_SUCCESS) {
    running = 0;
    return Log::report(STATUS_FAILURE, "start()", __PRETTY_FUNCTION__, VORN_HTTP_SERVER_SOURCE, __LINE__);
  }
  // Short polls first: the thread listens within microseconds, and a root's start-up should not
  // take a whole 50 ms poll for it.
  for (int pollUs = 50; ready.get() == 0; pollUs = std::min(2 * pollUs, 50000)) Thread::sleepMicro(pollUs);
  return running.get() == 1 ? STATUS_SUCCESS : STATUS_FAILURE;
}

PushConnectionsManager* HttpServer::getPushConnectionsManager() const { return pushConnectionsManager.get(); }

int HttpServer::body() {
  (void)Thread::setCore(0);  // a machine without core 0 for us runs the thread where it is
  if (server.start(BACKLOG) != STATUS_SUCCESS) {
    running = 0;
    ready = 1;
    return -1;
  }
  ready = 1;
  while (running.get() == 1) {
    auto* connection = new HttpConnection(Vorn::SharedPtr<HttpServer>(this));
    if (server.serve(connection->mNetworkStream.socket) != STATUS_SUCCESS) {
      delete connection;
      if (running.get() == 1) Thread::sleep(kAcceptRetryMs);
      continue;
    }
    bool full = false;
    if (!addConnection(connection, &full)) {
      if (!full) {  // the server stopped meanwhile
        delete connection;
        break;
      }
      // Every slot runs a request: the client hears so at once rather than waiting unanswered.
      (void)connection->mNetworkStream.socket.write(kUnavailable, static_cast<int>(std::char_traits<char>::length(kUnavailable)));
      delete connection;
      continue;
    }
    if (connection->start(STACK_SIZE) != STATUS_SUCCESS) {
      removeConnection(connection);
      delete connection;
      continue;
    }
    connection->mStarted.setSignal();  // from here on the thread owns the connection
  }
  return 0;
}

bool HttpServer::addConnection(HttpConnection* connection, bool* full) {
  if (full != nullptr) *full = false;
  std::unique_lock<std::mutex> hold(mConnectionsLock);
  if (running.get() != 1) return false;
  if (mConnections.getCount() - mEvicting >= MAX_CONNECTIONS) {
    HttpConnection* const victim = evictionCandidate();
    if (victim == nullptr) {
      if (full != nullptr) *full = true;
      return false;
    }
    // Its thread sees its socket at the end and leaves; the slot is the new client's.
    victim->mEvicted.store(true);
    ++mEvicting;
    victim->mNetworkStream.interrupt();
  }
  // The threads of closed connections may still be ending: a short wait for them, bounded.
  const auto roomForThread = [this] { return mConnections.getCount() < MAX_CONNECTIONS + EVICTION_SLACK || running.get() != 1; };
  if (!roomForThread()) mConnectionsChanged.wait_for(hold, std::chrono::milliseconds(EVICTION_WAIT_MS), roomForThread);
  if (running.get() != 1) return false;
  if (mConnections.getCount() >= MAX_CONNECTIONS + EVICTION_SLACK) {
    if (full != nullptr) *full = true;
    return false;
  }
  mConnections.pushBackItem(connection);
  return true;
}

HttpConnection* HttpServer::evictionCandidate() const {
  // The connection that has waited for its client the longest: idle since its last answer (or
  // its accept), or reading a request that is still coming. One that runs a route is kept.
  HttpConnection* chosen = nullptr;
  long long chosenSince = 0;
  for (Integer i = 0; i < mConnections.getCount(); ++i) {
    HttpConnection* const connection = mConnections[i];
    if (connection->mEvicted.load()) continue;
    const long long since = connection->mState.load() == HttpConnection::WAITING ? connection->mWaitingSinceNs.load()
                                                                                : connection->mReadingSinceNs.load();
    if (since != 0 && (chosen == nullptr || since < chosenSince)) {
      chosen = connection;
      chosenSince = since;
    }
  }
  return chosen;
}

void HttpServer::removeConnection(HttpConnection* connection) {
  std::lock_guard<std::mutex> hold(mConnectionsLock);
  for (Integer i = 0; i < mConnections.getCount(); ++i) {
    if (mConnections[i] == connection) {
      mConnections.lessItems(mConnections.getBegin() + i, 1);
      if (connection->mEvicted.load()) --mEvicting;
      break;
    }
  }
  mConnectionsChanged.notify_all();
}

bool HttpServer::beginRouting() {
  std::lock_guard<std::mutex> hold(mConnectionsLock);
  if (running.get() != 1) return false;
  ++mRoutes;
  return true;
}

void HttpServer::endRouting() {
  std::lock_guard<std::mutex> hold(mConnectionsLock);
  --mRoutes;
  mConnectionsChanged.notify_all();
}

int HttpServer::getConnectionCount() const {
  std::lock_guard<std::mutex> hold(mConnectionsLock);
  return mConnections.getCount();
}

void HttpServer::interruptConnections() {
  std::lock_guard<std::mutex> hold(mConnectionsLock);
  for (Integer i = 0; i < mConnections.getCount(); ++i) {
    HttpConnection* const connection = mConnections[i];
    // running was cleared before: a connection that still reads WAITING here sees it cleared
    // before it waits, or is woken by this.
    if (connection->mState.load() != HttpConnection::SERVING) connection->mNetworkStream.interrupt();
  }
  mConnectionsChanged.notify_all();
}

void HttpServer::shutdown() {
  std::lock_guard<std::mutex> once(mShutdownLock);
  if (running.get() != 1) return;
  running = 0;
  server.close();
  mConnectionsChanged.notify_all();
  if (isStarted() && Thread::getCurrentThread() != this) (void)join();
  interruptConnections();
  {
    std::unique_lock<std::mutex> hold(mConnectionsLock);
    const bool ended = mConnectionsChanged.wait_for(hold, std::chrono::milliseconds(SHUTDOWN_WAIT_MS),
                                                    [this] { return mConnections.getCount() == 0; });
    if (!ended) {
      Log::error("HttpServer %0: %1 connection(s) still serving a request after %2 ms", name, mConnections.getCount(),
                 SHUTDOWN_WAIT_MS);
    }
    // A connection still reading its request routes nothing now; one being routed works on what
    // the owner frees after this returns, so it is waited for (its own waits are bounded).
    while (!mConnectionsChanged.wait_for(hold, std::chrono::milliseconds(SHUTDOWN_WAIT_MS),
                                         [this] { return mRoutes == 0; })) {
      Log::error("HttpServer %0: %1 request(s) still being routed; the shutdown waits for them", name, mRoutes);
    }
  }
  releasePushConnectionsManager();
}

void HttpServer::releasePushConnectionsManager() {
  PushConnectionsManager* const manager = pushConnectionsManager.edit();
  pushConnectionsManager = nullptr;
  if (manager == nullptr) return;
  manager->uninitialize();
  if (objects != nullptr) objects->removeObject(manager);
  delete manager;
}

// ---- HttpConnection ----

HttpConnection::HttpConnection(const Vorn::SharedPtr<HttpServer>& server)
    : Thread(true),
      mHttpServer(server),
      mRequestReader(&mNetworkStream),
      mResponseWriter(&mNetworkStream),
      mProtocolVersion(HttpProtocol::UNKNOWN),
      mState(WAITING),
      mWaitingSinceNs(MonotonicDeadline::nowNs()),
      mReadingSinceNs(0),
      mEvicted(false) {}

HttpConnection::~HttpConnection() {
  (void)mResponseWriter.flushBuffer();
  mNetworkStream.close();
}

int HttpConnection::body() {
  if (mStarted.waitForSignal(kStartGateMs) == STATUS_SUCCESS) {
    (void)Thread::setCore(0);
    serve();
  }
  HttpServer* const server = mHttpServer.get();
  if (server != nullptr) server->removeConnection(this);
  delete this;  // drops the server reference last
  return 0;
}

void HttpConnection::serve() {
  HttpServer* const server = mHttpServer.get();
  if (server == nullptr) return;
  // What the requests run, here or on the root's thread, runs on this client's behalf.
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  const uint32_t address =
      getpeername(mNetworkStream.socket.getHandle(), reinterpret_cast<sockaddr*>(&peer), &length) == 0 ? peer.sin_addr.s_addr : 0;
  const CallOrigin::Scope origin(address);
  bool available = false;
  // A client that sends nothing in time is dropped without an answer.
  mNetworkStream.waitData(static_cast<int>(server->getFirstDataMs()), available);
  if (!available) return;
  for (bool first = true;; first = false) {
    if (!first) mWaitingSinceNs.store(MonotonicDeadline::nowNs());
    mState.store(WAITING);
    if (server->running.get() != 1 || mEvicted.load()) return;
    // A pipelined request may already wait in the reader.
    if (!mRequestReader.hasBuffered()) {
      mNetworkStream.waitData(static_cast<int>(server->getIdleMs()), available);
      if (!available) return;
    }
    mState.store(SERVING);
    if (server->running.get() != 1 || mEvicted.load()) return;
    const long long begun = MonotonicDeadline::nowNs();
    mReadingSinceNs.store(begun);
    mNetworkStream.setReadDeadline(begun + server->getRequestMs() * 1000000LL);
    HttpRequestParser parser(mHttpServer, &mRequestReader, &mResponseWriter, mProtocolVersion);
    parser.setConnection(this);
    const Status done = parser.doRequest();
    requestRead();
    if (done == STATUS_FAILURE) {
      const String answer(kNotImplemented);
      (void)mResponseWriter.writeItems(answer.get(), answer.getCount());
    }
    // The answer is flushed even when the server stopped meanwhile: the client gets it.
    (void)mResponseWriter.flushBuffer();
    if (parser.mustClose() || mState.load() == STREAMING) return;
    // The client went: its socket would read as ready, and at its end, for ever.
    if (mNetworkStream.isPeerClosed()) return;
  }
}

void HttpConnection::requestRead() {
  mReadingSinceNs.store(0);
  mNetworkStream.setReadDeadline(0);
}
