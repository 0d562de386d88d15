// SharedMemoryServer: the server end of the same-machine shared-memory transport. The root
// creates one, holds it through a Vorn::SharedPtr and initialises it: the server publishes the
// reflected object "shared_memory" under the root, whose method "connect" opens a session. A
// session is two rings named by new Guids (the client writes requests into the Tx ring and reads
// replies from the Rx ring) and one SharedMemoryConnection thread, which reads each request,
// runs it as a text command on the root's deferred delegates and writes the reply
// (SharedMemoryRequestParser.h for the framing), or in push mode hands the pushed values to the
// root's push-connections manager.
//
// A session is pending from "connect" until its client has opened both rings (or, at most
// SharedCircularQueueBase::ACCEPT_TIMEOUT_MS later, the session ends). Pending sessions hold
// their rings and threads for nothing, so they are bounded: at most MAX_PENDING_PER_PEER for one
// client (the address "connect" came from, CallOrigin.h; 0 for this process and its sessions) and
// MAX_PENDING in all; beyond either, "connect" answers -1 with "TooManyPendingSessions".
//
// A session ends when its client closes its rings or dies (the rings' monitors close them) and
// when the server shuts down. shutdown() closes every session and waits (at most
// SHUTDOWN_WAIT_MS, logged) until their threads have unregistered, so none of them uses the
// delegates or the push-connections manager after the root goes on to delete them. The server
// lives until its last strong reference goes: the root's or a session's.
//
// Access: the rings are POSIX shared memory of mode 0660 and their monitors accept loopback
// peers only; the object "shared_memory" is reached through the root's own access rule. An
// allowed peer has full control of the object tree.
//
// Threads: "connect" runs on the root's deferred-delegates thread (a remote call) or on a local
// caller's; initialize and shutdown on the root's thread. The id counter is one atomic word that
// every server of the process draws from. mConnectionsLock guards the set of connections, the
// running check of "connect" with the creation and insertion of its connection, shutdown's walk
// and a connection's removal.
#pragma once

#include <atomic>

#include "framework/objects/Link.h"
#include "framework/objects/Object.h"
#include "framework/system/LessThan.h"
#include "framework/system/ListSet.h"
#include "framework/system/SharedPtr.h"
#include "network/shm/SharedMemoryRequestParser.h"
#include "network/shm/SharedMemoryStream.h"
#include "platform/base/Atomic.h"
#include "platform/base/BinaryStream.h"
#include "platform/base/Guid.h"
#include "platform/base/Lock.h"
#include "platform/base/Thread.h"

class DeferredDelegates;
class PushConnectionsManager;
class SharedMemoryConnection;

class SharedMemoryServer : public Vorn::RefCounted {
 public:
  static constexpr int MINIMUM_PROTOCOL_VERSION = 1;
  static constexpr int MAXIMUM_PROTOCOL_VERSION = 1;
  static constexpr int THREAD_STACK = 0x100000;
  static constexpr long long SHUTDOWN_WAIT_MS = 2000;
  static constexpr int MAX_PENDING_PER_PEER = 8;
  static constexpr int MAX_PENDING = 32;

  // The published object "shared_memory": it refers to the server weakly, so "connect" fails
  // once the server is gone.
  class Manager : public Object {
   public:
    Manager() = default;
    Manager(const Manager&) = default;
    // The Object part, then the weak reference.
    Manager& operator=(const Manager&) = default;
    const Descriptor* getDescriptor() const override;
    ~Manager() override = default;

    // Opens a session: its id and the Guids of its two rings. -1 with "InvalidProtocol" in
    // errorCode for a version outside the server's range, with "TooManyPendingSessions" when the
    // caller or all callers hold as many pending sessions as allowed; -1 with an empty text when
    // the server is gone or stopped, or a ring cannot be made (the id taken is then lost).
    Status connect(int protocolVersion, unsigned int* id, Guid* queueTxId, Guid* queueRxId, String* errorCode);
    // The range of protocol versions: 1 to 1.
    Status getSupportedProtocol(int* minimum, int* maximum);
    void initialize(SharedMemoryServer* server);

    // "SharedMemoryServer::Manager" (superclass "Object", structure type, no field): the methods
    // "connect" and "getSupportedProtocol", in this order.
    static const Descriptor* getClassDescriptor();
    static const bool registrator;

   private:
    Vorn::WeakPtr<SharedMemoryServer> mServer;
  };

  SharedMemoryServer();
  // Runs shutdown; the sessions delete themselves.
  ~SharedMemoryServer() override;
  SharedMemoryServer(const SharedMemoryServer&) = delete;
  SharedMemoryServer& operator=(const SharedMemoryServer&) = delete;

  // Publishes "shared_memory" under owner (the root) and registers the MEMORY search once per
  // process. The server must be held through a Vorn::SharedPtr already. Called once.
  void initialize(const Object* owner, DeferredDelegates* delegates, Link<PushConnectionsManager> pushConnectionManager);
  // A new id and a new session (the second half of "connect", for a local caller) for the
  // call's origin; with refused (when given) true when the pending sessions were at their bound.
  Status createNewConnection(unsigned int& id, Guid& queueTxId, Guid& queueRxId, bool* refused = nullptr);
  // The sessions whose client has not opened both rings yet, in all and of one origin.
  Integer getPendingCount() const;
  Integer getPendingCount(uint32_t origin) const;
  // Takes the connection out of the set; nothing when it is not there.
  void unregisterConnection(SharedMemoryConnection* connection);
  // Stops the server for good: "connect" fails from now on, every session is closed and waited
  // for. Nothing when it is stopped already.
  void shutdown();

  bool isRunning() const { return mRunning.get() == 1; }
  DeferredDelegates* getDelegates() const { return mDelegates; }
  // Null without one, and once the server has shut down.
  PushConnectionsManager* getPushConnectionsManager() const { return mPushManager.load(std::memory_order_acquire); }
  // The sessions listed now.
  Integer getConnectionCount() const;

 private:
  DeferredDelegates* mDelegates;
  Link<PushConnectionsManager> mPushConnectionManager;  // touched on the root's thread only
  ListSet<SharedMemoryConnection*, LessThan<SharedMemoryConnection*>> mConnections;
  mutable Lock mConnectionsLock;
  Atomic mRunning;
  // What the link designates, for the session threads (which must not touch the link itself).
  std::atomic<PushConnectionsManager*> mPushManager;
  Lock mShutdownLock;  // one shutdown at a time

  static std::atomic<unsigned int> nextId;  // shared by every server of the process, from 1
};

// One session on the server: a self-deleting thread over the two streams.
class SharedMemoryConnection : public Thread {
 public:
  explicit SharedMemoryConnection(SharedMemoryServer* server);
  // Closes both streams (when still open) and drops the reference to the server last.
  ~SharedMemoryConnection() override;
  SharedMemoryConnection(const SharedMemoryConnection&) = delete;
  SharedMemoryConnection& operator=(const SharedMemoryConnection&) = delete;

  // Makes both rings and starts the thread, which from then on owns the object; false (the
  // streams closed) when a ring cannot be made or the thread cannot start. The id is not kept.
  bool create(unsigned int id);
  // The client that asked for it (CallOrigin.h), and whether it has opened both rings yet.
  uint32_t getOrigin() const { return mOrigin; }
  bool isPending() const;
  // Closes both streams: the thread wakes, ends its session and deletes the object. From any
  // thread.
  void close();

  const Guid& getQueueTxId() const { return mQueueTxId; }
  const Guid& getQueueRxId() const { return mQueueRxId; }

  template <class Parser>
  Status executeParser(PacketFlags::Type flags) {
    return Parser::execute(mServer, flags, &mRequestReader, &mResponseWriter);
  }

 protected:
  int body() override;

 private:
  Vorn::SharedPtr<SharedMemoryServer> mServer;
  const uint32_t mOrigin;
  Guid mQueueTxId;
  Guid mQueueRxId;
  SharedMemoryStream mStreamTx;
  SharedMemoryStream mStreamRx;
  Reader mRequestReader;
  Writer mResponseWriter;
};
