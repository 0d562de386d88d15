// A shared-memory server under a root with its delegates and push-connections manager, for the
// session tests and the session benchmark's server process.
#pragma once

#include "framework/objects/Objects.h"
#include "framework/pointers/ObjectPtr.h"
#include "framework/pointers/PushConnectionsManager.h"
#include "framework/processing/DeferredDelegates.h"
#include "network/shm/SharedMemoryServer.h"

namespace VornTest {

// The ring Guids of a session and how "connect" answered.
struct SessionIds {
  Status status = STATUS_FAILURE;
  unsigned int id = 0;
  Guid tx;
  Guid rx;
  String error;
};

// A root (of type Root, constructed first) with running delegates, a push-connections manager
// and an initialised server; the destructor shuts the server down and empties the tree.
template <class Root>
class ServerBenchOf {
 public:
  typedef SessionIds Session;

  ServerBenchOf() : root(String("root")) {
    (void)delegates.startAutoProcessing();
    push = PushConnectionsManager::create(&root);
    server = new SharedMemoryServer();
    server->initialize(&root, &delegates, Link<PushConnectionsManager>(push));
  }
  ~ServerBenchOf() {
    if (server) server->shutdown();
    server = nullptr;
    delegates.stopAutoProcessing();
    delegates.joinAutoProcessing();
    // The tree owns them: the push connections first (children of the manager), then the rest.
    while (push->mConnections.getCount() > 0) {
      PushConnectionsManager::Connection* connection = push->mConnections.getValueAt(0).get();
      push->mConnections.removeItemAt(0);
      if (connection != nullptr) root.deleteObject(connection);
    }
    root.deleteObject(push);
    if (SharedMemoryServer::Manager* published = manager()) root.deleteObject(published);
  }
  ServerBenchOf(const ServerBenchOf&) = delete;
  ServerBenchOf& operator=(const ServerBenchOf&) = delete;

  SharedMemoryServer::Manager* manager() {
    const Object* published = root.getObject(Name("root/shared_memory"));
    return published != nullptr ? const_cast<SharedMemoryServer::Manager*>(published->getAs<SharedMemoryServer::Manager>())
                                : nullptr;
  }

  // "connect" through the reflected method, as a caller of the object reaches it.
  Session connect(int version = 1) {
    Session session;
    const ObjectRef reference(*manager());
    session.status = reference.call(String("connect"), version, &session.id, &session.tx, &session.rx, &session.error);
    return session;
  }

  Root root;
  DeferredDelegates delegates;
  PushConnectionsManager* push;
  Vorn::SharedPtr<SharedMemoryServer> server;
};

typedef ServerBenchOf<Objects> ServerBench;

}  // namespace VornTest
