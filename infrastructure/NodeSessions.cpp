#include "infrastructure/NodeSessions.h"

#include "framework/processing/DeferredDelegates.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/TypedMethod.h"
#include "framework/serialization/JsonDecoder.h"
#include "framework/serialization/Loaders.h"
#include "infrastructure/CollectionTypes.h"
#include "infrastructure/Root.h"
#include "network/http/HttpClientCommunication.h"
#include "platform/base/Log.h"
#include "platform/base/Socket.h"
#include "platform/base/Stream.h"
#include "platform/base/WallClock.h"

#define VORN_NODESESSIONS_SOURCE "Common/Infrastructure/NodeSessions"

namespace {

// Removes the session from the tree it is registered in, and deletes it.
void deleteSession(NodeSession* session) {
  if (Objects* const root = session->getRoot()) {
    root->deleteObject(session);
  } else {
    delete session;
  }
}

}  // namespace

// ---- NodeSession ----

const bool NodeSession::registrator = NodeSession::getClassDescriptor() != nullptr;

NodeSession::NodeSession() {
  transient = 1;
  // A session is linked from the registry's monitor, from the root's deferred thread and by any
  // thread that takes a copy of the registry's lists: its ring changes under the shared lock.
  shareLinks();
}

NodeSession::NodeSession(const NodeSession& other)
    : Object(other),
      id(other.id),
      creationTime(other.creationTime),
      httpPort(other.httpPort),
      processPath(other.processPath),
      processId(other.processId),
      process(other.process),
      owner(other.owner) {}

NodeSession& NodeSession::operator=(const NodeSession& other) {
  if (this == &other) return *this;
  Object::operator=(other);
  id = other.id;
  creationTime = other.creationTime;
  httpPort = other.httpPort;
  processPath = other.processPath;
  processId = other.processId;
  process = other.process;
  owner = other.owner;
  return *this;
}

const Descriptor* NodeSession::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* NodeSession::getClassDescriptor() {
  return ClassDescriptor<NodeSession>::get("NodeSession", &Object::getClassDescriptor, [](Descriptor& d) {
    d.addField("id", VORN_FIELD_PLACE(NodeSession, id));
    d.addField("httpPort", VORN_FIELD_PLACE(NodeSession, httpPort));
    d.addField("processPath", VORN_FIELD_PLACE(NodeSession, processPath));
    d.addField("processId", VORN_FIELD_PLACE(NodeSession, processId));
    MethodBuilder validate;
    validate.create(&NodeSession::validate);
    d.addMethod("validate", validate);
  });
}

Status NodeSession::validate() {
  if (owner == nullptr) return STATUS_FAILURE;
  return owner->validateSession(this);
}

// ---- NodeSessions::Monitor ----

NodeSessions::Monitor::Monitor() : running(0), stopping(false, false), restarting(false, false) {}

NodeSessions::Monitor::~Monitor() { stop(); }

void NodeSessions::Monitor::initialize(const Root* owningRoot, NodeSessions* sessions) {
  root = owningRoot;
  nodeSessions = sessions;
}

Status NodeSessions::Monitor::start(int firstPort, int portCount) {
  first = firstPort;
  count = portCount;
  running.exchange(1);
  if (Thread::start(MONITOR_STACK) != STATUS_SUCCESS) {
    running.exchange(0);
    return Log::report(STATUS_FAILURE, "start(0x100000)", __PRETTY_FUNCTION__, VORN_NODESESSIONS_SOURCE, __LINE__);
  }
  return STATUS_SUCCESS;
}

void NodeSessions::Monitor::stop() {
  if (running.exchange(0) == 0) return;
  stopping.setSignal();
  (void)join();
}

int NodeSessions::Monitor::body() {
  (void)Thread::setCore(0);  // a machine that does not give core 0 runs the monitor anywhere
  Event* const events[] = {&stopping, &restarting};
  while (running.get() != 0) {
    long long timeout = -1;
    {
      LockHolder held(nodeSessions->mLock);
      if (nodeSessions->isWatching()) timeout = MONITOR_PERIOD_MS;
    }
    const Integer fired = WallClock::get().waitForFirst(events, 2, timeout);
    if (fired == 0) break;
    nodeSessions->passOnRootThread();
  }
  return 0;
}

// ---- NodeSessions ----

const bool NodeSessions::registrator = NodeSessions::getClassDescriptor() != nullptr;

NodeSessions::NodeSessions() { monitor.initialize(nullptr, this); }

NodeSessions::~NodeSessions() { uninitialize(); }

const Descriptor* NodeSessions::getClassDescriptor() {
  return ClassDescriptor<NodeSessions>::get("NodeSessions", nullptr, [](Descriptor& d) {
    d.addField("activeSessions", VORN_FIELD_PLACE(NodeSessions, activeSessions))->transient = 1;
    d.addField("pendingSessions", VORN_FIELD_PLACE(NodeSessions, pendingSessions))->transient = 1;
  });
}

void NodeSessions::initialize(Root* root, int first, int count) {
  {
    LockHolder held(mLock);
    mRoot = root;
    monitor.initialize(root, this);
    availablePorts.setCapacity(count);
    unavailablePorts.setCapacity(count);
    for (int port = first + count - 1; port >= first; --port) {
      if (testPortAvailable(port)) {
        availablePorts.pushBackItem(port);
      } else if (!tryAsSessionRoot(root, port)) {
        unavailablePorts.pushBackItem(port);
      }
    }
    _first = first;
    _count = count;
    monitor.first = first;
    monitor.count = count;
  }
  // Without its monitor the registry still grants and confirms; ended sessions just stay listed.
  if (monitor.start(first, count) != STATUS_SUCCESS) {
    Log::error("Node sessions: the monitor of ports %0 to %1 did not start; ended sessions stay listed", first,
               first + count - 1);
  }
}

NodeSession* NodeSessions::createNew(const Object* root, const Path& processPath, int processId) {
  LockHolder held(mLock);
  const Guid guid = Guid::getNew();
  NodeSession* session = new NodeSession();
  session->parent = root;
  (void)session->setName(Name(String::format("sessions/%0", guid)));
  session->id = guid;
  session->processId = processId;
  session->processPath = processPath;
  session->owner = this;
  session->creationTime = DateTime::getCurrent();
  int port = 0;
  if (session->process.open(processId) != STATUS_SUCCESS || getNextPortAvailable(port) != STATUS_SUCCESS) {
    deleteSession(session);
    return nullptr;
  }
  session->httpPort = port;
  pendingSessions.insertItem(Link<NodeSession>(session));
  monitor.restart();
  return session;
}

Status NodeSessions::validateSession(NodeSession* session) {
  if (session == nullptr) return STATUS_FAILURE;
  LockHolder held(mLock);
  if (session->owner != this || session->mDropped) return STATUS_FAILURE;
  const Link<NodeSession> link(session);
  const Integer pending = pendingSessions.findIndexOf(link);
  if (pending >= 0) pendingSessions.data.lessItems(pendingSessions.data.getIterator(pending), 1);
  activeSessions.insertItem(link);
  monitor.restart();
  return STATUS_SUCCESS;
}

Status NodeSessions::getNextPortAvailable(int& port) {
  // Granted from the end: the start-up scan lists the range from the top down, so the lowest
  // port goes first, and a port given back is the next one granted.
  while (availablePorts.getCount() > 0) {
    const int candidate = availablePorts.getBackItem();
    availablePorts.lessItems(availablePorts.getEnd() - 1, 1);
    if (testPortAvailable(candidate)) {
      port = candidate;
      return STATUS_SUCCESS;
    }
  }
  // Nothing listed: the first port of the range that binds and where nothing answers. A port
  // that a session holds may not be bound yet by its process: it is not granted twice.
  for (int candidate = _first; candidate < _first + _count; ++candidate) {
    if (isHeld(candidate) || !testPortAvailable(candidate)) continue;
    if (!answersOnLoopback(candidate)) {
      // Granted: a session holds it now, so it is in no list.
      unavailablePorts.removeValues(candidate, 1);
      port = candidate;
      return STATUS_SUCCESS;
    }
  }
  return STATUS_FAILURE;
}

bool NodeSessions::testPortAvailable(int port) {
  Server server;
  const bool bound = server.initialize(port) == STATUS_SUCCESS;
  server.close();
  return bound;
}

bool NodeSessions::tryAsSessionRoot(Root* root, int port) {
  NodeSession* session = nullptr;
  if (getSessionRootSession(port, session) != STATUS_SUCCESS) return false;
  session->parent = root;
  (void)session->setName(Name(String::format("/sessions/%0", session->id)));
  if (session->process.open(session->processId) != STATUS_SUCCESS) {
    deleteSession(session);
    return false;
  }
  session->owner = this;
  activeSessions.insertItem(Link<NodeSession>(session));
  return true;
}

bool NodeSessions::answersOnLoopback(int port) {
  HttpClientCommunication httpClient(HttpProtocol::V2);
  httpClient.setResponseTimeOut(SCAN_TIMEOUT_MS);
  if (httpClient.connect(String("127.0.0.1"), port, SCAN_TIMEOUT_MS) != STATUS_SUCCESS) return false;
  int resultCode = 0;
  String reply;
  return httpClient.sendCommand(String("GET"), String("/protocol"), 0, HttpClientCommunication::Headers()) ==
             STATUS_SUCCESS &&
         httpClient.getContent(resultCode, reply) == STATUS_SUCCESS;
}

Status NodeSessions::getSessionRootSession(int port, NodeSession*& session) {
  HttpClientCommunication httpClient(HttpProtocol::V2);
  httpClient.setResponseTimeOut(SCAN_TIMEOUT_MS);
  if (httpClient.connect(String("127.0.0.1"), port, SCAN_TIMEOUT_MS) != STATUS_SUCCESS) return STATUS_FAILURE;
  String reply;
    if (httpClient.sendCommand(String("GET"), String("/resources/root/remote_session"), 0,
                             HttpClientCommunication::Headers()) != STATUS_SUCCESS) {
    return Log::report(STATUS_FAILURE, "httpClient.sendCommand(\"GET\", \"/resources/root/remote_session\")",
                       "Status NodeSessions::getSessionRootSession(int, NodeSession *&)", VORN_NODESESSIONS_SOURCE,
                       242);
  }
  int resultCode = 0;
  if (httpClient.getContent(resultCode, reply) != STATUS_SUCCESS) {
    return Log::report(STATUS_FAILURE, "httpClient.getContent(resultCode, &buffer)",
                       "Status NodeSessions::getSessionRootSession(int, NodeSession *&)", VORN_NODESESSIONS_SOURCE,
                       244);
  }
  if (resultCode != 200) return STATUS_FAILURE;
  StringStream stream(&reply);
  const NodeSession* decoded = ObjectLoader::loadFromStream<NodeSession, JsonDecoder>(&stream);
  if (decoded == nullptr) return STATUS_FAILURE;
  session = const_cast<NodeSession*>(decoded);
  (void)httpClient.disconnect();
  return STATUS_SUCCESS;
}

void NodeSessions::monitoring() { runPass(); }

void NodeSessions::runPass() {
  List<DroppedSession> dropped;
  {
    LockHolder held(mLock);
    // Cleared before the pass: a registration after this point asks for another pass.
    monitor.restarting.clearSignal();
    cleanSessionsRegistering(dropped);
    cleanSessions(dropped);
    cleanClosedPorts();
  }
  deleteDropped(dropped);
}

void NodeSessions::cleanSessionsRegistering(List<DroppedSession>& dropped) {
  dropSessions(pendingSessions, unavailablePorts, dropped, [](const NodeSession& session, DateTime now) {
    return DateTime::getDeltaSeconds(session.creationTime, now) <= VALIDATION_DELAY_S;
  });
}

void NodeSessions::cleanSessions(List<DroppedSession>& dropped) {
  dropSessions(activeSessions, availablePorts, dropped,
               [](const NodeSession& session, DateTime) { return session.process.getIsRunning(); });
}

void NodeSessions::dropSessions(SessionSet& set, List<int>& ports, List<DroppedSession>& dropped,
                                bool (*keep)(const NodeSession& session, DateTime now)) {
  const DateTime now = DateTime::getCurrent();
  for (Integer i = 0; i < set.getCount();) {
    NodeSession* const session = set.data[i].get();
    if (session != nullptr && keep(*session, now)) {
      ++i;
      continue;
    }
    if (session != nullptr) {
      session->mDropped = true;
      ports.pushBackItem(session->httpPort);
      dropped.pushBackItem(DroppedSession{session, session->getName()});
    }
    set.data.lessItems(set.data.getIterator(i), 1);
  }
}

void NodeSessions::cleanClosedPorts() {
  for (Integer i = 0; i < unavailablePorts.getCount();) {
    const int port = unavailablePorts[i];
    if (!testPortAvailable(port)) {
      ++i;
      continue;
    }
    unavailablePorts.lessItems(unavailablePorts.getIterator(i), 1);
    availablePorts.pushBackItem(port);
  }
}

bool NodeSessions::isWatching() const {
  return activeSessions.getCount() != 0 || pendingSessions.getCount() != 0 || unavailablePorts.getCount() != 0;
}

bool NodeSessions::isHeld(int port) const {
  for (const SessionSet* set : {&pendingSessions, &activeSessions}) {
    for (const Link<NodeSession>* link = set->getBegin(); link != set->getEnd(); ++link) {
      if (link->get() != nullptr && link->get()->httpPort == port) return true;
    }
  }
  return false;
}

namespace {

// Deletes dropped sessions on the deferred-delegates thread, between two remote commands. Only
// their addresses and names travel: no link to them is made or undone on another thread than
// the one that deletes them. A session that something else deleted meanwhile is not found.
class DeleteSessions : public DeferredDelegate {
 public:
  DeleteSessions(Objects* root, const List<DroppedSession>& sessions) : mRoot(root), mSessions(sessions) {}
  void exec() override {
    for (const DroppedSession* dropped = mSessions.getBegin(); dropped != mSessions.getEnd(); ++dropped) {
      if (mRoot->getObject(dropped->name) == dropped->session) mRoot->deleteObject(dropped->session);
    }
    setCompleted();
  }

 private:
  Objects* mRoot;
  List<DroppedSession> mSessions;
};

}  // namespace

void NodeSessions::deleteDropped(const List<DroppedSession>& dropped) {
  if (dropped.getCount() == 0) return;
  if (mRoot == nullptr) {
    // A registry that was never initialised: its caller's thread owns the tree.
    for (const DroppedSession* each = dropped.getBegin(); each != dropped.getEnd(); ++each) deleteSession(each->session);
    return;
  }
  DeleteSessions* later = new DeleteSessions(mRoot, dropped);
  if (mRoot->getDelegates().addItem(later) != STATUS_SUCCESS) {
    // The root shuts down: its tree goes with every session in it.
    later->abandon();
    delete later;
  }
}

namespace {

// A monitor pass on the root's deferred-delegates thread: the sets' links stand in the rings of
// the sessions, which that thread changes (a remote registration hands out a pointer to its new
// session), and a pass moves the links of every session after one it drops.
class MonitorPass : public DeferredDelegate {
 public:
  explicit MonitorPass(NodeSessions& sessions) : mSessions(sessions) { disableAutoDelete(); }
  void exec() override {
    mSessions.monitoring();
    setCompleted();
  }

 private:
  NodeSessions& mSessions;
};

}  // namespace

void NodeSessions::passOnRootThread() {
  if (mRoot == nullptr) {
    monitoring();
    return;
  }
  MonitorPass* const pass = new MonitorPass(*this);
  if (mRoot->getDelegates().addItem(pass) != STATUS_SUCCESS) {
    // The root shuts down: nothing is watched any more.
    pass->abandon();
    delete pass;
    return;
  }
  // A pass that has not begun is given up when the monitor is stopped or the thread stays busy
  // too long; the next one comes with the next wake-up. Once begun it is short (bind tests).
  long long waited = 0;
  while (pass->waitForComplete(PASS_POLL_MS) != STATUS_SUCCESS) {
    waited += PASS_POLL_MS;
    const bool giveUp = monitor.running.get() == 0 || waited >= PASS_WAIT_MS;
    if (giveUp && pass->abandon()) {
      // Still queued: the processing thread deletes it without running it.
      if (monitor.running.get() != 0) Log::error("node sessions: a monitor pass did not start within %0 ms", waited);
      return;
    }
  }
  delete pass;
}

void NodeSessions::uninitialize() { monitor.stop(); }

List<int> NodeSessions::getAvailablePorts() const {
  LockHolder held(mLock);
  return availablePorts;
}

List<int> NodeSessions::getUnavailablePorts() const {
  LockHolder held(mLock);
  return unavailablePorts;
}

List<Link<NodeSession>> NodeSessions::getActiveSessions() const {
  LockHolder held(mLock);
  return activeSessions.data;
}

List<Link<NodeSession>> NodeSessions::getPendingSessions() const {
  LockHolder held(mLock);
  return pendingSessions.data;
}
