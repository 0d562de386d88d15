// Registrations and confirmations from several clients while the monitor passes (each one asks
// for a pass): every port is granted once, and what the monitor drops afterwards leaves the tree
// while registrations go on. As the remote calls do, they run on the root's deferred-delegates
// thread, which the clients' threads post them to.
#include <atomic>
#include <memory>
#include <set>
#include <thread>

#include "framework/pointers/ObjectPtr.h"
#include "tests/infrastructure/node_sessions_support.h"

namespace {

using VornTest::NodeSessionsTest;

// One registration, confirmed when asked; the port granted, -1 for none, -2 when the
// confirmation failed.
int registration(NodeSessionsTest& test, bool confirm) {
  NodeSession* const session = test.registerProcess(getpid());
  if (session == nullptr) return -1;
  const int port = session->httpPort;  // read before the confirmation: a dropped one goes
  return !confirm || test.validate(session) == STATUS_SUCCESS ? port : -2;
}

TEST_F(NodeSessionsTest, RegistrationsDuringMonitorPassesGrantEachPortOnceAndDropCleanly) {
  constexpr int kThreads = 4;
  constexpr int kEach = 12;
  registry().initialize(&root, MasterRoot::SessionNodesHttpPortFirst, MasterRoot::SessionNodesHttpPortCount);

  std::vector<std::vector<int>> granted(kThreads);
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Every other session is confirmed; the rest stay pending.
        const int port = registration(*this, i % 2 == 0);
        if (port < 0) {
          refused.fetch_add(1);
          continue;
        }
        granted[t].push_back(port);
      }
    });
  }
  // More passes while they register (the clock stands still: nothing is dropped yet).
  std::atomic<bool> done{false};
  std::thread ticker([&] {
    while (!done.load()) {
      registry().monitor.restart();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (std::thread& thread : threads) thread.join();
  done.store(true);
  ticker.join();

  EXPECT_EQ(refused.load(), 0);
  std::set<int> ports;
  for (const std::vector<int>& each : granted) ports.insert(each.begin(), each.end());
  EXPECT_EQ(ports.size(), static_cast<size_t>(kThreads * kEach));

  // Pending sessions that were registered more than 60 s ago go; the confirmed ones stay.
  passAfter(61);
  EXPECT_EQ(registry().getPendingSessions().getCount(), 0);
  EXPECT_EQ(registry().getActiveSessions().getCount(), kThreads * kEach / 2);
  EXPECT_EQ(registry().getUnavailablePorts().getCount() + registry().getAvailablePorts().getCount(),
            MasterRoot::SessionNodesHttpPortCount - kThreads * kEach / 2);
  // New registrations meanwhile the dropped ones leave the tree.
  for (int i = 0; i < kEach; ++i) EXPECT_GT(registration(*this, false), 0);
  settle();
}

// Searches over the sessions run on the root's thread while the monitor drops sessions whose
// process ended: the sets the monitor changes are never shared with the search.
TEST_F(NodeSessionsTest, SearchesWhileTheMonitorDropsEndedSessionsShareNothingWithIt) {
  constexpr int kNodes = 6;
  registry().initialize(&root, MasterRoot::SessionNodesHttpPortFirst, MasterRoot::SessionNodesHttpPortCount);
  std::vector<std::unique_ptr<VornTest::ChildProcess>> nodes;
  for (int i = 0; i < kNodes; ++i) {
    nodes.push_back(std::make_unique<VornTest::ChildProcess>(std::vector<std::string>{"/bin/sleep", "60"}));
    NodeSession* const session = registerProcess(nodes.back()->pid());
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(validate(session), STATUS_SUCCESS);
  }

  std::atomic<bool> done{false};
  std::atomic<int> searches{0};
  std::thread searcher([&] {
    while (!done.load()) {
      List<String> found;
      ASSERT_TRUE(VornTest::DeferredCall::run(root.getDelegates(), [&] {
        EXPECT_EQ(root.searchObjectOverSessions(String("nothing_here"), &found), STATUS_SUCCESS);
      }));
      searches.fetch_add(1);
    }
  });
  for (auto& node : nodes) {
    const int before = searches.load();
    while (searches.load() < before + 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    node->kill();
    ASSERT_NE(node->wait(std::chrono::seconds(30)), -1);
    passAfter(15);
  }
  done.store(true);
  searcher.join();
  EXPECT_EQ(registry().getActiveSessions().getCount(), 0);
  settle();
}

// Registrations, as the master's remote method makes them (a pointer to the new session handed
// back), while the monitor drops older sessions that were never confirmed from the same set.
TEST_F(NodeSessionsTest, RegistrationsWhileTheMonitorDropsUnconfirmedSessionsShareNothingWithIt) {
  constexpr int kRounds = 6;
  constexpr int kEach = 8;
  registry().initialize(&root, MasterRoot::SessionNodesHttpPortFirst, MasterRoot::SessionNodesHttpPortCount);
  int granted = 0;
  for (int round = 0; round < kRounds; ++round) {
    // The previous round's sessions are older than 60 s: the pass each registration asks for
    // drops them while the new ones are handed out.
    clock.advance(61);
    for (int i = 0; i < kEach; ++i) {
      ObjectPtr session;
      String description;
      Status status = STATUS_FAILURE;
      ASSERT_TRUE(VornTest::DeferredCall::run(root.getDelegates(), [&] {
        status = root.registerNodeSession(Path("/opt/node/bin/subsystem"), static_cast<int>(getpid()), &session,
                                          &description);
        session = ObjectPtr();
      }));
      if (status == STATUS_SUCCESS) ++granted;
    }
  }
  EXPECT_EQ(granted, kRounds * kEach);
  passAfter(61);
  EXPECT_EQ(registry().getPendingSessions().getCount(), 0);
  settle();
}

}  // namespace
