// SessionRoot: the root of a process that takes part in its machine's node sessions. At start-up
// it runs the election: the process that binds the master port 2525 becomes the master and keeps
// the registry of the machine's other processes; every other process asks the master for a
// session, serves its tree on the port granted, confirms the session ("validate") and publishes
// it under its root as "remote_session". A node outlives its master: the next master takes it
// over from its published session.
//
// The master really holds 2525: a node whose confirmation failed shuts its server (bound to the
// granted port) down before it tries 2525 or asks again, so it never serves as master on a node
// port and its next grant binds its own port.
//
// The election's sleeps go through the installed WallClock, so tests run its failure path in
// seconds.
#pragma once

#include "framework/objects/Link.h"
#include "infrastructure/MasterRoot.h"

class ObjectPtr;

class SessionRoot : public MasterRoot {
 public:
  // How long the election tries.
  static constexpr int ELECTION_CYCLES = 30;
  static constexpr int REGISTRATION_ATTEMPTS = 4;
  static constexpr int VALIDATION_TRIES = 5;
  static constexpr int REGISTRATION_RETRY_MS = 250;
  static constexpr int VALIDATION_RETRY_MS = 50;

  // Session mode, port 2525, no session.
  SessionRoot();
  ~SessionRoot() override;
  const Descriptor* getDescriptor() const override;

  // The election, then MasterRoot::initialize(port), then the session published. -1 when
  // neither master nor node session could be had, or the root did not come up.
  Status initialize(int port) override;
  void shutdown() override;
  // Nothing on a node; the registry's start-up scan and monitor on the master.
  void setupNodeSessions() override;
  // 2525 on the master, the granted port on a node.
  int getHttpPort() const override { return httpPort; }

  // Master (session null) or node session (session its description from the master), else -1
  // after every cycle failed.
  Status determineSessionOrNode(NodeSession*& session);
  // One request to the master for a session: master receives the pointer to the new session on
  // the master, session its decoded description (owned by the caller).
  Status registerSessionOnMasterNode(ObjectPtr& master, NodeSession*& session);
  // The session under this root as "remote_session".
  void setNodeSession(NodeSession* session);

  // "SessionRoot" (superclass "MasterRoot"): "nodeSession", transient.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  // Binds and listens on the master port; false when another process holds it.
  virtual bool registerAsVornRoot();

  // ---- members, in this order ----
  bool sessionMode;
  int httpPort;
  Link<NodeSession> nodeSession;

 private:
  // One registration attempt: a grant, then up to VALIDATION_TRIES binds and confirmations.
  Status registerOnce(NodeSession*& session);
};
