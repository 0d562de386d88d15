/*
 * Opens, runs and ends the server side of shared-memory sessions. A call of connect goes through
 * the published object's weak reference to createNewConnection, which checks the bounds, makes two
 * rings and starts a thread that owns its session object. That thread hands requests to the
 * parsers until its request ring closes or the server stops, then unregisters and deletes itself.
 * Callers, session threads and shutdown share the set of connections under mConnectionsLock. Each
 * session holds the server strongly, so the server outlives its sessions.
 */
#include "network/shm/SharedMemoryServer.h"

#include <arpa/inet.h>

#include "framework/pointers/PushConnectionsManager.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/TypedMethod.h"
#include "network/shm/SharedMemoryObjectsManager.h"
#include "platform/base/CallOrigin.h"
#include "platform/base/Log.h"
#include "platform/base/LogGate.h"
#include "platform/base/MonotonicDeadline.h"

std::atomic<unsigned int> SharedMemoryServer::nextId{1};

// ---- the published object ----

const bool SharedMemoryServer::Manager::registrator = SharedMemoryServer::Manager::getClassDescriptor() != nullptr;

const Descriptor* SharedMemoryServer::Manager::getDescriptor() const { return getClassDescriptor(); }

// The static registrator calls this during static initialisation, so no Manager object is needed
// for the descriptor to be built.
const Descriptor* SharedMemoryServer::Manager::getClassDescriptor() {
  return ClassDescriptor<Manager>::get("SharedMemoryServer::Manager", &Object::getClassDescriptor, [](Descriptor& d) {
    MethodBuilder connect;
    connect.create(&Manager::connect);
    d.addMethod("connect", connect);
    MethodBuilder range;
    range.create(&Manager::getSupportedProtocol);
    d.addMethod("getSupportedProtocol", range);
  });
}

void SharedMemoryServer::Manager::initialize(SharedMemoryServer* server) {
  // The server is held by its owner already: this temporary reference does not end it.
  mServer = Vorn::SharedPtr<SharedMemoryServer>(server);
}

Status SharedMemoryServer::Manager::connect(int protocolVersion, unsigned int* id, Guid* queueTxId, Guid* queueRxId,
                                            String* errorCode) {
  errorCode->clear();
  // Concurrent callers each lock their own copy: lock() writes the weak pointer.
  Vorn::WeakPtr<SharedMemoryServer> weak = mServer;
  // Held until the method returns, so the server cannot be destroyed while createNewConnection
  // works on it.
  const Vorn::SharedPtr<SharedMemoryServer> server = weak.lock();
  if (!server) return STATUS_FAILURE;
  // Both ends are included: with the range 1 to 1, version 1 passes while 0 and 2 are turned away.
  if (protocolVersion < MINIMUM_PROTOCOL_VERSION || protocolVersion > MAXIMUM_PROTOCOL_VERSION) {
    errorCode->set("InvalidProtocol");
    return STATUS_FAILURE;
  }
  bool refused = false;
  const Status status = server->createNewConnection(*id, *queueTxId, *queueRxId, &refused);
  // createNewConnection returns the same status for every failure; this flag alone tells the full
  // bound from a stopped server or a ring that cannot be made.
  if (refused) errorCode->set("TooManyPendingSessions");
  return status;
}

Status SharedMemoryServer::Manager::getSupportedProtocol(int* minimum, int* maximum) {
  *minimum = MINIMUM_PROTOCOL_VERSION;
  *maximum = MAXIMUM_PROTOCOL_VERSION;
  return STATUS_SUCCESS;
}

// ---- the server ----

SharedMemoryServer::SharedMemoryServer() : mDelegates(nullptr), mRunning(1), mPushManager(nullptr) {}

// The last reference can be a session's, so this may run on that session's thread, inside its
// delete this. The session has unregistered by then, so shutdown does not wait for the thread it
// runs on.
SharedMemoryServer::~SharedMemoryServer() { shutdown(); }

void SharedMemoryServer::initialize(const Object* owner, DeferredDelegates* delegates,
                                    Link<PushConnectionsManager> pushConnectionManager) {
  mDelegates = delegates;
  mPushConnectionManager = pushConnectionManager;
  // Session threads read this copy, not the link; the release store pairs with the acquire load in
  // getPushConnectionsManager.
  mPushManager.store(mPushConnectionManager.get(), std::memory_order_release);
  // Without an owner nothing is published and no search is registered, but a local caller can
  // still use createNewConnection.
  if (owner == nullptr) return;
  Manager* const manager = owner->createChildObject<Manager>(Name("shared_memory"));
  if (manager != nullptr) manager->initialize(this);
  SharedMemoryObjectsManager::registerSearch(owner->getName().getOwnerHost(), delegates);
}

Status SharedMemoryServer::createNewConnection(unsigned int& id, Guid& queueTxId, Guid& queueRxId, bool* refused) {
  if (refused != nullptr) *refused = false;
  // Taken before the lock and every check, so a failed call leaves a gap in the ids. Relaxed order
  // is enough: the ids only have to differ, and no other data is published through the counter.
  id = nextId.fetch_add(1, std::memory_order_relaxed);
  // Has to be read on the calling thread; the connection's constructor reads it there too, and
  // that stored value is what later calls count.
  const uint32_t origin = CallOrigin::current();
  // The lock covers the running check, the bound, the creation and the insertion: a session that
  // ends at once removes itself only after it was listed, and shutdown never misses one.
  LockHolder hold(mConnectionsLock);
  if (!isRunning()) return STATUS_FAILURE;
  Integer pending = 0;
  Integer pendingOfOrigin = 0;
  for (Integer i = 0; i < mConnections.getCount(); ++i) {
    const SharedMemoryConnection* const each = mConnections.data[i];
    if (!each->isPending()) continue;
    ++pending;
    if (each->getOrigin() == origin) ++pendingOfOrigin;
  }
  // An origin with 7 pending sessions still gets its eighth, and the ninth is refused. Once 32 are
  // pending in all, even an origin with none is refused.
  if (pending >= MAX_PENDING || pendingOfOrigin >= MAX_PENDING_PER_PEER) {
    static VornLogGate refusals;
    uint32_t heldBack = 0;
    if (VornLogGate_Due(&refusals, &heldBack)) {
      char address[INET_ADDRSTRLEN] = "this process";
      // Origin 0 keeps the preset text, as it means this process and is no address to print.
      if (origin != 0) inet_ntop(AF_INET, &origin, address, sizeof address);
      const int perPeer = MAX_PENDING_PER_PEER;
      const int inAll = MAX_PENDING;
      Log::warning(String::format("SharedMemoryServer: connect from %0 refused: %1 sessions of it and %2 in all are not "
                                  "opened yet (at most %3 and %4); %5 more refused since the last such line",
                                  String(address), pendingOfOrigin, pending, perPeer, inAll, heldBack)
                       .get());
    }
    if (refused != nullptr) *refused = true;
    return STATUS_FAILURE;
  }
  SharedMemoryConnection* const connection = new SharedMemoryConnection(this);
  // A false answer means no thread runs, so the object is still this method's to delete. After
  // true the thread owns it.
  if (!connection->create(id)) {
    delete connection;
    return STATUS_FAILURE;
  }
  mConnections.insertItem(connection);
  // The session may be ending already, yet the object is still there: its thread must pass
  // unregisterConnection before it deletes itself, and that needs the lock held here.
  queueTxId = connection->getQueueTxId();
  queueRxId = connection->getQueueRxId();
  return STATUS_SUCCESS;
}

void SharedMemoryServer::unregisterConnection(SharedMemoryConnection* connection) {
  LockHolder hold(mConnectionsLock);
  const Integer found = mConnections.findIndexOf(connection);
  if (found >= 0) mConnections.data.lessItems(mConnections.data.getBegin() + found, 1);
}

Integer SharedMemoryServer::getConnectionCount() const {
  LockHolder hold(mConnectionsLock);
  return mConnections.getCount();
}

Integer SharedMemoryServer::getPendingCount() const {
  LockHolder hold(mConnectionsLock);
  Integer pending = 0;
  for (Integer i = 0; i < mConnections.getCount(); ++i) pending += mConnections.data[i]->isPending() ? 1 : 0;
  return pending;
}

Integer SharedMemoryServer::getPendingCount(uint32_t origin) const {
  LockHolder hold(mConnectionsLock);
  Integer pending = 0;
  for (Integer i = 0; i < mConnections.getCount(); ++i) {
    const SharedMemoryConnection* const each = mConnections.data[i];
    pending += each->isPending() && each->getOrigin() == origin ? 1 : 0;
  }
  return pending;
}

void SharedMemoryServer::shutdown() {
  // A second caller waits here until the first has finished its wait for the sessions, then finds
  // the server stopped and returns.
  LockHolder once(mShutdownLock);
  if (!isRunning()) return;
  {
    // Released before the wait below, because each session needs this lock to unregister. While it
    // is held, no listed connection can delete itself under the loop.
    LockHolder hold(mConnectionsLock);
    mRunning = 0;
    for (Integer i = 0; i < mConnections.getCount(); ++i) mConnections.data[i]->close();
  }
  // A session in mid-command waits for the delegates first; none is joined (each deletes
  // itself), but none may still reach the delegates or the push manager once this returns.
  const long long deadline = MonotonicDeadline::after(SHUTDOWN_WAIT_MS);
  Integer left = getConnectionCount();
  timespec remaining;
  // Polls the count, as the threads cannot be joined: with 5 ms sleeps and a limit of 2000 ms that
  // is about 400 looks at most.
  while (left > 0 && MonotonicDeadline::left(deadline, &remaining)) {
    Thread::sleep(5);
    left = getConnectionCount();
  }
  if (left > 0) {
    Log::error("SharedMemoryServer: %0 session(s) still running %1 ms after shutdown", left, SHUTDOWN_WAIT_MS);
  }
  mPushManager.store(nullptr, std::memory_order_release);
  mPushConnectionManager = nullptr;
}

// ---- one session ----

SharedMemoryConnection::SharedMemoryConnection(SharedMemoryServer* server)
    : Thread(true),
      mServer(server),
      mOrigin(CallOrigin::current()),
      mQueueTxId(String("00000000-0000-0000-0000-000000000000")),
      mQueueRxId(String("00000000-0000-0000-0000-000000000000")),
      mRequestReader(&mStreamTx),
      mResponseWriter(&mStreamRx) {}

// The writer is closed first because it works on mStreamRx. After a normal session body() has
// closed all three already, so these are repeated calls.
SharedMemoryConnection::~SharedMemoryConnection() {
  (void)mResponseWriter.close();
  mStreamRx.close();
  mStreamTx.close();
}

bool SharedMemoryConnection::create(unsigned int) {
  if (!mServer) return false;  // a server in its destruction takes no new reference
  mQueueTxId = Guid::getNew();
  mQueueRxId = Guid::getNew();
  // When the Tx ring fails, the Rx ring is never tried; close() is then called on both streams all
  // the same.
  if (mStreamTx.create(mQueueTxId) != STATUS_SUCCESS || mStreamRx.create(mQueueRxId) != STATUS_SUCCESS) {
    close();
    return false;
  }
  // The client opens the rings once "connect" has answered: the thread starts before it.
  if (start(SharedMemoryServer::THREAD_STACK) != STATUS_SUCCESS) {
    Log::error("SharedMemoryServer: a session thread cannot start");
    close();
    return false;
  }
  return true;
}

// One ring is not enough: a client that has opened only the Tx ring still counts against the
// bounds.
bool SharedMemoryConnection::isPending() const {
  return !(mStreamTx.getQueue().isPeerAttached() && mStreamRx.getQueue().isPeerAttached());
}

// Deletes nothing: the object goes with its thread, or in createNewConnection when no thread was
// started.
void SharedMemoryConnection::close() {
  mStreamTx.close();
  mStreamRx.close();
}

int SharedMemoryConnection::body() {
  (void)Thread::setCore(0);  // refused where the process may not use core 0: the thread runs anywhere
  // Stays valid up to delete this, since mServer holds a strong reference until then.
  SharedMemoryServer& server = *mServer;
  // The outer loop waits for bytes; the inner one serves the requests that are already in the
  // ring, without a new wait.
  while (SharedMemoryRequestParserHelper::waitData(&mStreamTx, server)) {
    while (server.isRunning()) {
      unsigned char flags = 0;
      if (mRequestReader.readItem(flags) != STATUS_SUCCESS) break;
      // The push bit is tested first, so flags 192 (128 + 64) enter push mode and are not taken as
      // a disconnect. Flags 0 and 1 reach the command parser.
      if ((flags & PacketFlags::SWITCH_PUSH) != 0) {
        (void)executeParser<SharedMemoryPushRequestParser>(static_cast<PacketFlags::Type>(flags));
      } else if ((flags & PacketFlags::DISCONNECT_REQUEST) != 0) {
        // The count byte goes too, so it is never taken for the flags of a further request.
        unsigned char count = 0;
        (void)mRequestReader.readItem(count);
        // Leaves the inner loop only; the session ends when waitData finds the ring closed or the
        // server stopped.
        break;
      } else {
        (void)executeParser<SharedMemoryCallRequestParser>(static_cast<PacketFlags::Type>(flags));
      }
      if (!mStreamTx.hasUnreadData()) break;
    }
    Thread::yield();
  }
  close();
  (void)mResponseWriter.close();
  // Has to follow the last request: once the set is empty, shutdown stops waiting and the root may
  // delete the delegates and the push manager.
  server.unregisterConnection(this);
  delete this;  // the reference to the server goes last
  // The object is gone by now, so nothing after the delete may touch a member.
  return 0;
}
