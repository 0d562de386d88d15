// HttpServer: the embedded HTTP server of the object tree. One accept thread owns the listening
// socket; every accepted client gets a connection thread of its own (HttpConnection) that serves
// its requests one after the other on the same connection (keep-alive) until the client goes, is
// idle too long or the server stops.
//
// Who may connect: the base library's Server accepts only allowed peers (loopback, the launcher's
// host, VORN_ALLOWED_PEERS); a refused peer is closed at once and logged. The API has no login of
// its own: an allowed peer has full control of the object tree.
//
// The server is reference counted: it is held through Vorn::SharedPtr (its owner and every live
// connection), and its owner calls shutdown() before letting it go. What a request routes into
// (the root's container, its delegates, the push-connections manager) belongs to the owner, who
// frees it once shutdown() returns: a request is routed only inside the server's routing gate,
// which shutdown() closes. shutdown() stops the accept loop, closes idle connections and push
// streams at once, lets a request that is being routed write and flush its answer, waits for the
// connection threads (at most SHUTDOWN_WAIT_MS, logged when they do not end), then for every
// route still running (their own waits are bounded; logged every SHUTDOWN_WAIT_MS), and only then
// releases the push-connections manager. A request read whole after the gate closed is answered
// 503 with "Connection: close" and routed nowhere.
//
// Bounded waits: a client's first request must begin within the first-data time-out (1000 ms), an
// idle connection closes after the idle time-out (900000 ms), a read in mid-request waits at most
// NetworkStream::READ_WAIT_MS, and a whole request (head and body) must arrive within the request
// time-out (REQUEST_MS) however its bytes trickle in, or it is answered 408 and closed.
//
// Slots: MAX_CONNECTIONS connection threads serve at once. A client that comes when they are
// taken is never left waiting in the backlog: its slot is made by closing the connection that
// has waited for its client the longest, idle (for its next request, or its first) or reading a
// request that is still coming; kept-alive idle ones and slow ones thus go first, the oldest
// first. When none can be closed (every one runs a route) the client is answered 503 at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "framework/objects/Link.h"
#include "framework/system/LessThan.h"
#include "framework/system/ListMap.h"
#include "framework/system/SharedPtr.h"
#include "network/http/HttpProtocol.h"
#include "network/http/NetworkStream.h"
#include "platform/base/Atomic.h"
#include "platform/base/BinaryStream.h"
#include "platform/base/Event.h"
#include "platform/base/Socket.h"
#include "platform/base/Thread.h"

class DeferredDelegates;
class HttpConnection;
class Objects;
class PushConnectionsManager;

// One parsed request as the route table receives it.
struct HttpRequestParts {
  typedef ListMap<String, String, LessThan<String>> Params;

  String method;
  String type;
  String url;
  Params params;
  String body;
  String rest;
  String format;
};

class HttpServer : public Thread, public Vorn::RefCounted {
 public:
  static constexpr int BACKLOG = 256;
  static constexpr int MAX_CONNECTIONS = 256;
  static constexpr int STACK_SIZE = 0x100000;
  static constexpr long long FIRST_DATA_MS = 1000;
  static constexpr long long IDLE_MS = 900000;
  static constexpr long long REQUEST_MS = 10000;
  // Threads beyond the limit while the connections closed for new ones end, and how long a new
  // client waits for them at most before it is answered 503.
  static constexpr int EVICTION_SLACK = 32;
  static constexpr long long EVICTION_WAIT_MS = 200;
  static constexpr long long SHUTDOWN_WAIT_MS = 2000;

  // Routes a request before the route table does (tests): STATUS_SUCCESS when it answered,
  // STATUS_FAILURE for a 501, NOT_ROUTED to let the table route it.
  static constexpr Integer NOT_ROUTED = 1;
  typedef Status (*RouteSeam)(void* context, const HttpRequestParts& request, Writer* writer);

  // Serves the API versions minimumProtocolVersion to maximumProtocolVersion.
  HttpServer(int minimumProtocolVersion, int maximumProtocolVersion, long long firstDataMs = FIRST_DATA_MS,
             long long idleMs = IDLE_MS, long long requestMs = REQUEST_MS);
  ~HttpServer() override;
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds every local address on the port (a negative one means 80; 0 lets the system choose)
  // and names the server "<first public address>:<bound port>". -1, port -1, when binding fails.
  Status initialize(Integer portNumber);
  // Keeps the root's container, delegates and push-connections manager, registers the REMOTE
  // search when none is, and starts the accept thread; 0 once it listens, -1 when the server is
  // not bound, the thread does not start or listening fails.
  Status acceptClients(Objects* objects, DeferredDelegates* delegates, PushConnectionsManager* pushConnectionsManager);
  bool isInitialized() const { return port != -1; }
  // See above. Does nothing when the server does not run.
  void shutdown();

  const String& getName() const { return name; }
  Server& getSocketServer() { return server; }
  Objects* getObjects() const { return objects; }
  DeferredDelegates* getDelegates() const { return delegates; }
  PushConnectionsManager* getPushConnectionsManager() const;
  int getPort() const { return port; }
  bool isRunning() const { return running.get() != 0; }
  int getMinimumProtocolVersion() const { return minimumProtocolVersion; }
  int getMaximumProtocolVersion() const { return maximumProtocolVersion; }
  long long getFirstDataMs() const { return mFirstDataMs; }
  long long getIdleMs() const { return mIdleMs; }
  long long getRequestMs() const { return mRequestMs; }
  // The connection threads that run now.
  int getConnectionCount() const;
  // The routing gate: true, and the route counted until endRouting, while the server runs; false
  // once shutdown() began (the request must not be routed).
  bool beginRouting();
  void endRouting();

  void setRouteSeam(RouteSeam seam, void* context) {
    mRouteSeam = seam;
    mRouteContext = context;
  }
  RouteSeam getRouteSeam(void*& context) const {
    context = mRouteContext;
    return mRouteSeam;
  }
  // The port that initialize binds for a requested one.
  static int portToBind(Integer requested) { return requested < 0 ? 80 : requested; }

  // ---- members, in this order ----

  Server server;
  String name;
  Objects* objects;
  DeferredDelegates* delegates;
  I32 port;
  I32 clients;
  Atomic ready;
  Atomic running;
  Link<PushConnectionsManager> pushConnectionsManager;
  const Integer minimumProtocolVersion;
  const Integer maximumProtocolVersion;

 protected:
  int body() override;

 private:
  friend class HttpConnection;

  // The registry of live connections, which shutdown() interrupts and waits for. At the limit a
  // connection is closed to make room (see above); false, with nothing added, when none could be
  // or the server stopped (*full tells which).
  bool addConnection(HttpConnection* connection, bool* full = nullptr);
  // Under mConnectionsLock: the connection to close for a new one, or null.
  HttpConnection* evictionCandidate() const;
  void removeConnection(HttpConnection* connection);
  // Closes every connection that waits for a request or streams; returns the count left.
  void interruptConnections();
  void releasePushConnectionsManager();

  const long long mFirstDataMs;
  const long long mIdleMs;
  const long long mRequestMs;
  RouteSeam mRouteSeam = nullptr;
  void* mRouteContext = nullptr;
  mutable std::mutex mConnectionsLock;
  std::condition_variable mConnectionsChanged;
  List<HttpConnection*> mConnections;
  int mEvicting = 0;  // connections closed for new ones whose threads have not ended yet
  int mRoutes = 0;  // requests being routed, under mConnectionsLock
  std::mutex mShutdownLock;  // one shutdown at a time
};

// One client's thread: waits for a request, lets the parser read, route and answer it, flushes,
// and waits again. Self-deleting: the object goes when its thread ends.
class HttpConnection : public Thread {
 public:
  // What the connection does now, read by shutdown() to choose whom to close at once.
  enum State : int { WAITING = 0, SERVING = 1, STREAMING = 2 };

  explicit HttpConnection(const Vorn::SharedPtr<HttpServer>& server);
  ~HttpConnection() override;
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // A push stream marks itself: shutdown() closes it at once like an idle connection.
  void setStreaming(bool streaming) { mState.store(streaming ? STREAMING : SERVING); }
  NetworkStream& getNetworkStream() { return mNetworkStream; }
  // The request has been read whole: its route runs without the request time-out.
  void requestRead();

 protected:
  int body() override;

 private:
  friend class HttpServer;
  void serve();

  Vorn::SharedPtr<HttpServer> mHttpServer;
  NetworkStream mNetworkStream;
  TextReader mRequestReader;
  Writer mResponseWriter;
  HttpProtocol::Version mProtocolVersion;
  std::atomic<int> mState;
  // For the choice of a connection to close at the limit (MonotonicDeadline's clock): since when
  // it waits for a request, and since when it reads one (0 when it reads none).
  std::atomic<long long> mWaitingSinceNs;
  std::atomic<long long> mReadingSinceNs;
  std::atomic<bool> mEvicted;
  Event mStarted;  // set once start() has returned: the thread may then delete the object
};
