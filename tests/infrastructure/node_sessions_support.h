// The registry's tests: a master root (not initialised) whose registry they drive, on a wall
// clock that they move on.
#pragma once

#include <chrono>
#include <thread>
#include <unistd.h>

#include "infrastructure/MasterRoot.h"
#include "infrastructure/NodeSessions.h"
#include "tests/infrastructure/deferred_call.h"
#include "tests/infrastructure/fixed_ports.h"
#include "tests/infrastructure/manual_clock.h"

namespace VornTest {

inline std::vector<int> portsOf(const List<int>& ports) {
  return std::vector<int>(ports.getBegin(), ports.getEnd());
}

inline std::vector<int> descending(int first, int count) {
  std::vector<int> ports;
  for (int port = first + count - 1; port >= first; --port) ports.push_back(port);
  return ports;
}

class NodeSessionsTest : public FixedPortsTest {
 public:
  NodeSessions& registry() { return root.nodeSessions; }

  // A registration and a confirmation, each on the root's deferred-delegates thread as the
  // remote calls run.
  NodeSession* registerProcess(int processId) {
    NodeSession* session = nullptr;
    EXPECT_TRUE(DeferredCall::run(root.getDelegates(), [&] {
      session = registry().createNew(&root, Path("/opt/node/bin/subsystem"), processId);
    }));
    return session;
  }
  Status validate(NodeSession* session) {
    Status status = STATUS_FAILURE;
    EXPECT_TRUE(DeferredCall::run(root.getDelegates(), [&] { status = session->validate(); }));
    return status;
  }

  // Whether the tree still holds an object of that name, waited for (deletions run on the
  // root's deferred-delegates thread).
  bool goneFromTree(const Name& name) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (root.getObject(name) != nullptr) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // Waits until the root's monitor waits with no pass asked for.
  void settle() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (clock.inWait() == 0 || registry().monitor.restarting.isSignalled()) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "the monitor did not settle";
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // Moves the clock on and waits for the monitor's pass that this starts.
  void passAfter(long long seconds) {
    settle();
    const int before = clock.waits();
    clock.advance(seconds);
    ASSERT_TRUE(clock.waitForWaits(before)) << "no pass after " << seconds << " s";
  }

  ManualClock clock;  // before the root: the monitor waits on it until the root goes
  MasterRoot root;
};

}  // namespace VornTest
