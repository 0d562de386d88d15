#include "infrastructure/SessionRoot.h"

#include "framework/pointers/ObjectPtr.h"
#include "framework/pointers/ObjectPtrsManager.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/serialization/JsonDecoder.h"
#include "framework/serialization/Loaders.h"
#include "infrastructure/CollectionTypes.h"
#include "network/http/HttpServer.h"
#include "platform/base/Log.h"
#include "platform/base/Path.h"
#include "platform/base/Stream.h"
#include "platform/base/WallClock.h"

const bool SessionRoot::registrator = SessionRoot::getClassDescriptor() != nullptr;

SessionRoot::SessionRoot() : sessionMode(true), httpPort(MasterNodeHttpPort) {}

SessionRoot::~SessionRoot() = default;

const Descriptor* SessionRoot::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* SessionRoot::getClassDescriptor() {
  return ClassDescriptor<SessionRoot>::get("SessionRoot", &MasterRoot::getClassDescriptor, [](Descriptor& d) {
    d.addField("nodeSession", VORN_FIELD_PLACE(SessionRoot, nodeSession))->transient = 1;
  });
}

Status SessionRoot::initialize(int port) {
  Log::debug("Begin initialization");
  NodeSession* session = nullptr;
  if (determineSessionOrNode(session) == STATUS_FAILURE) {
    delete session;
    Log::debug("Fail to connect ot VornNode");
    return STATUS_FAILURE;
  }
  if (MasterRoot::initialize(port) == STATUS_FAILURE) {
    delete session;
    Log::debug("Fail to initialize");
    return STATUS_FAILURE;
  }
  if (session != nullptr) setNodeSession(session);
  Log::debug("Initialization done");
  return STATUS_SUCCESS;
}

void SessionRoot::shutdown() { MasterRoot::shutdown(); }

void SessionRoot::setupNodeSessions() {
  if (sessionMode) return;
  int first = 0;
  int count = 0;
  getNodeSessionsParameters(first, count);
  nodeSessions.initialize(this, first, count);
}

bool SessionRoot::registerAsVornRoot() {
  // A server left on a granted port would make this a master on a node port.
  const bool elsewhere = [this] {
    const Vorn::SharedPtr<HttpServer> server = getHttpServer();
    return server && server->getPort() != getMasterNodeHttpPort();
  }();
  if (elsewhere) releaseWebServer();
  if (initializeWebServer(getMasterNodeHttpPort()) == STATUS_FAILURE) return false;
  // Bound is not won: two processes may bind 2525 while neither listens, and the one that
  // listened second would fail only once it accepts clients, ending its start-up. Listening
  // now settles it; the loser registers with the winner.
  const Vorn::SharedPtr<HttpServer> server = getHttpServer();
  if (server && server->getSocketServer().start(HttpServer::BACKLOG) == STATUS_SUCCESS) return true;
  releaseWebServer();
  return false;
}

Status SessionRoot::determineSessionOrNode(NodeSession*& session) {
  for (int cycle = 0; cycle < ELECTION_CYCLES; ++cycle) {
    if (registerAsVornRoot()) {
      Log::debug("Initialized as VornRoot");
      sessionMode = false;
      httpPort = getMasterNodeHttpPort();
      // A description from an attempt that failed is no session of the master.
      delete session;
      session = nullptr;
      return STATUS_SUCCESS;
    }
    for (int attempt = 0; attempt < REGISTRATION_ATTEMPTS; ++attempt) {
      if (registerOnce(session) == STATUS_SUCCESS) return STATUS_SUCCESS;
    }
  }
  return STATUS_FAILURE;
}

Status SessionRoot::registerOnce(NodeSession*& session) {
  Log::debug("Begin to register on VornRoot");
  ObjectPtr master;
  NodeSession* granted = nullptr;
  if (registerSessionOnMasterNode(master, granted) == STATUS_FAILURE || !master) {
    delete granted;
    Log::debug("Unable to register on VornRoot");
    WallClock::get().sleep(REGISTRATION_RETRY_MS);
    return STATUS_FAILURE;
  }
  delete session;
  session = granted;
  httpPort = granted->httpPort;
  for (int attempt = 0; attempt < VALIDATION_TRIES; ++attempt) {
    if (initializeWebServer(0) == STATUS_FAILURE) {
      Log::debug("Unable to initialize web server");
    } else if ((*master).call("validate") != STATUS_FAILURE) {
      Log::debug("Registered on VornRoot");
      return STATUS_SUCCESS;
    } else {
      Log::debug("Unable to validate session");
    }
    WallClock::get().sleep(VALIDATION_RETRY_MS);
  }
  // The next grant binds its own port, and 2525 is tried without this one held.
  releaseWebServer();
  return STATUS_FAILURE;
}

Status SessionRoot::registerSessionOnMasterNode(ObjectPtr& master, NodeSession*& session) {
  const Path processPath = Linux::getProcessFilename();
  const int processId = Posix::getProcessId();
  const Name masterName(String::format("127.0.0.1:%0/resources/root", getMasterNodeHttpPort()));
  const ObjectPtr masterRoot = ObjectPtrsManager::getPointer(masterName, ObjectPtrsManager::Protocol::ALL);
  if (!masterRoot) return STATUS_FAILURE;
  String description;
  if ((*masterRoot).call("registerNodeSession", processPath, processId, &master, &description) == STATUS_FAILURE) {
    return STATUS_FAILURE;
  }
  StringStream stream(&description, 1024);
  const NodeSession* decoded = ObjectLoader::loadFromStream<NodeSession, JsonDecoder>(&stream);
  if (decoded == nullptr) return STATUS_FAILURE;
  session = const_cast<NodeSession*>(decoded);
  return STATUS_SUCCESS;
}

void SessionRoot::setNodeSession(NodeSession* session) {
  session->parent = this;
  (void)session->setName(Name("remote_session"));
  nodeSession = session;
}
