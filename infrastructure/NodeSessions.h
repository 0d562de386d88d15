// Node sessions: the master's registry of the other processes of its machine. Each registered
// process is a NodeSession under the root ("sessions/<guid>"), granted an HTTP port of the
// range 25250 to 25349; it is pending until the process confirms it ("validate") and active
// afterwards. The monitor thread drops pending sessions that stay unconfirmed for more than
// 60 s (their port is then unavailable until it can be bound again) and active sessions whose
// process has ended (their port is free again at once). A new master takes over the live
// sessions of an earlier one: at start-up it asks every busy port of the range for its
// published session (GET "/resources/root/remote_session").
//
// A dropped session, and one that createNew gives up, is deleted from the tree: a dropped one on
// the root's deferred-delegates thread, where every remote command on it runs, so no command
// sees it go mid-call. A dropped session no longer validates.
//
// Threads: createNew, validate and the remote commands run on the root's deferred-delegates
// thread, and so do the passes: the monitor's thread waits for the time of a pass and hands it
// to that thread, since the sets' links stand in the rings of the sessions, which only that
// thread changes. mLock guards the two sets, the two port lists and each session's dropped mark.
// The monitor waits on the installed WallClock (WallClock.h).
#pragma once

#include "framework/objects/Link.h"
#include "framework/objects/Object.h"
#include "framework/system/LessThan.h"
#include "framework/system/ListSet.h"
#include "platform/base/Atomic.h"
#include "platform/base/DateTime.h"
#include "platform/base/Event.h"
#include "platform/base/Guid.h"
#include "platform/base/Lock.h"
#include "platform/base/Path.h"
#include "platform/base/Posix.h"
#include "platform/base/Thread.h"

class NodeSessions;
class Root;

class NodeSession : public Object {
 public:
  // Transient from the start: a session never goes into a saved tree. Its links may be made
  // and dropped on any thread (Object::shareLinks).
  NodeSession();
  // Member by member, but the registry's drop mark stays each session's own: it is written
  // under the owner's lock and says what became of this session, not of the source.
  NodeSession(const NodeSession& other);
  NodeSession& operator=(const NodeSession& other);
  const Descriptor* getDescriptor() const override;
  ~NodeSession() override = default;

  // The process confirms its registration: the session becomes active (also one that was not
  // pending). -1 without owner, and for a session the registry has dropped.
  Status validate();

  // "NodeSession" (superclass "Object"): "id", "httpPort", "processPath", "processId", then the
  // method "validate".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  // ---- members, in this order ----
  Guid id;
  DateTime creationTime;
  I32 httpPort = 0;
  Path processPath;
  I32 processId = 0;
  Process process;
  NodeSessions* owner = nullptr;

 private:
  friend class NodeSessions;
  bool mDropped = false;  // under the owner's lock
};

// A session the monitor dropped, on its way out of the tree.
struct DroppedSession {
  NodeSession* session;
  Name name;
};

class NodeSessions {
 public:
  typedef ListSet<Link<NodeSession>, LessThan<Link<NodeSession>>> SessionSet;

  static constexpr long long MONITOR_PERIOD_MS = 15000;  // the pass period while anything is watched
  static constexpr S64 VALIDATION_DELAY_S = 60;          // a pending session older than this is dropped
  static constexpr int MONITOR_STACK = 0x100000;
  static constexpr long long PASS_POLL_MS = 50;       // how often a waiting monitor sees a stop
  static constexpr long long PASS_WAIT_MS = 120000;   // a pass not begun by then is given up
  // How long the scan of the range waits for a process on a loopback port to accept and to
  // answer: a process of this machine answers at once, and the scan holds the registry's lock.
  static constexpr int SCAN_TIMEOUT_MS = 1000;

  class Monitor : public Thread {
   public:
    Monitor();
    ~Monitor() override;
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    void initialize(const Root* root, NodeSessions* nodeSessions);
    // Keeps the range, sets running and starts the thread; STATUS_FAILURE when it cannot start.
    Status start(int first, int count);
    // An immediate pass.
    void restart() { restarting.setSignal(); }
    // Ends the thread at once and joins it; nothing when it does not run.
    void stop();

    // ---- members, in this order ----
    int first = 0;
    int count = 0;
    Atomic running;
    Event stopping;
    Event restarting;
    const Root* root = nullptr;
    NodeSessions* nodeSessions = nullptr;

   protected:
    int body() override;
  };

  NodeSessions();
  // Stops the monitor.
  ~NodeSessions();
  // Holds a thread and a lock: a registry is never copied.
  NodeSessions(const NodeSessions&) = delete;
  NodeSessions& operator=(const NodeSessions&) = delete;

  // The master's start-up: every port of the range from the highest down is free (listed
  // available), held by a live session that is taken over, or unavailable; then the monitor
  // starts. Registrations arriving meanwhile wait for the scan.
  void initialize(Root* root, int first, int count);
  // A new pending session "sessions/<guid>" under root for the process, with a granted port;
  // null, with the registry unchanged, when the process cannot be opened or no port is free.
  NodeSession* createNew(const Object* root, const Path& processPath, int processId);
  // NodeSession::validate on this registry.
  Status validateSession(NodeSession* session);
  // The next port to grant (see the source); STATUS_FAILURE when there is none.
  Status getNextPortAvailable(int& port);
  // Whether a listening socket of this process could bind the port now.
  static bool testPortAvailable(int port);
  // Takes over the session that the process on port publishes: active under root as
  // "/sessions/<id>". False when nothing there publishes a session of a live process.
  bool tryAsSessionRoot(Root* root, int port);
  // The session that the process on port publishes, decoded (the caller owns it).
  Status getSessionRootSession(int port, NodeSession*& session);
  // Whether an HTTP server of the API answers on the loopback port within SCAN_TIMEOUT_MS.
  static bool answersOnLoopback(int port);
  // One cleaning pass under mLock, on the calling thread; the dropped sessions are then deleted
  // from the tree.
  void monitoring();
  // monitoring() on the root's deferred-delegates thread, waited for (here without a root).
  void passOnRootThread();
  // Stops the monitor; the sets and lists stay.
  void uninitialize();

  // ---- for the root's descriptor and for watching the registry ----
  static const Descriptor* getClassDescriptor();
  const Descriptor* getDescriptor() const { return getClassDescriptor(); }
  static const bool registrator;
  // Copies taken under mLock.
  List<int> getAvailablePorts() const;
  List<int> getUnavailablePorts() const;
  List<Link<NodeSession>> getActiveSessions() const;
  List<Link<NodeSession>> getPendingSessions() const;

  // ---- members, in this order ----
  SessionSet activeSessions;
  SessionSet pendingSessions;
  List<int> availablePorts;
  List<int> unavailablePorts;
  Monitor monitor;
  mutable Lock mLock;
  int _first = 0;
  int _count = 0;

 private:
  // The three cleaning steps of a pass, under mLock; dropped sessions are appended to dropped.
  void cleanSessionsRegistering(List<DroppedSession>& dropped);
  void cleanSessions(List<DroppedSession>& dropped);
  void cleanClosedPorts();
  // Drops each session of the set that keep refuses: marked, its port appended to ports.
  void dropSessions(SessionSet& set, List<int>& ports, List<DroppedSession>& dropped,
                    bool (*keep)(const NodeSession& session, DateTime now));
  // A pass under mLock, then the deletion of what it dropped.
  void runPass();
  // Whether anything is watched (under mLock).
  bool isWatching() const;
  // Whether a pending or active session holds the port (under mLock).
  bool isHeld(int port) const;
  // Deletes the dropped sessions on the root's deferred-delegates thread (or here without root).
  void deleteDropped(const List<DroppedSession>& dropped);

  Root* mRoot = nullptr;
};
