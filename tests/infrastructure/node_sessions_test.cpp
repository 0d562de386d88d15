// The master's node-session registry: grants from the port range, confirmation, the monitor's
// passes on a clock the tests move on, the take-over of live sessions from a real helper
// process, and the grant's scan of the range.
#include <nlohmann/json.hpp>

#include "framework/reflection/Descriptor.h"
#include "framework/reflection/Instance.h"
#include "platform/base/Socket.h"
#include "tests/infrastructure/node_sessions_support.h"

namespace {

using VornTest::descending;
using VornTest::NodeSessionsTest;
using VornTest::portsOf;

constexpr int kFirst = MasterRoot::SessionNodesHttpPortFirst;
constexpr int kCount = MasterRoot::SessionNodesHttpPortCount;

std::string text(const String& value) { return std::string(value.get(), static_cast<size_t>(value.getCount())); }

// A process id that no process has: a child that ended and was reaped.
int endedProcessId() {
  VornTest::ChildProcess child({"/bin/true"});
  EXPECT_EQ(child.wait(std::chrono::seconds(10)), 0);
  return child.pid();
}

TEST_F(NodeSessionsTest, AFreeRangeIsListedHighToLowAndItsLowestPortIsGrantedFirst) {
  registry().initialize(&root, kFirst, kCount);
  EXPECT_EQ(portsOf(registry().getAvailablePorts()), descending(kFirst, kCount));
  EXPECT_TRUE(registry().getUnavailablePorts().getCount() == 0);

  NodeSession* session = registerProcess(getpid());
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->httpPort, kFirst);
  EXPECT_EQ(text(session->getName().getFullName()), "root/sessions/" + text(session->id.toString()));
  EXPECT_EQ(root.getObject(session->getName()), session);
  EXPECT_TRUE(session->transient);
  EXPECT_EQ(session->processId, getpid());
  EXPECT_EQ(text(session->processPath), "/opt/node/bin/subsystem");
  EXPECT_EQ(session->creationTime.getSeconds(), clock.getCurrentSeconds());
  ASSERT_EQ(registry().getPendingSessions().getCount(), 1);
  EXPECT_EQ(registry().getPendingSessions()[0].get(), session);
  EXPECT_EQ(registry().getActiveSessions().getCount(), 0);

  EXPECT_EQ(validate(session), STATUS_SUCCESS);
  EXPECT_EQ(registry().getPendingSessions().getCount(), 0);
  ASSERT_EQ(registry().getActiveSessions().getCount(), 1);
  EXPECT_EQ(registry().getActiveSessions()[0].get(), session);
  // A session that is active already validates again.
  EXPECT_EQ(validate(session), STATUS_SUCCESS);
  EXPECT_EQ(registry().getActiveSessions().getCount(), 1);

  NodeSession* next = registerProcess(getpid());
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->httpPort, kFirst + 1);
  EXPECT_EQ(registry().getAvailablePorts().getCount(), kCount - 2);
}

TEST_F(NodeSessionsTest, ARegistrationThatCannotBeGrantedLeavesRegistryAndTreeUnchanged) {
  // One port, held: nothing can be granted once the process is known.
  VornTest::PortHolder holder(kFirst);
  registry().initialize(&root, kFirst, 1);
  const int ended = endedProcessId();
  const Integer objects = root.getItems().getCount();
  for (const int processId : {0, -1, ended, static_cast<int>(getpid())}) {
    SCOPED_TRACE(processId);
    EXPECT_EQ(registerProcess(processId), nullptr);
    EXPECT_EQ(registry().getPendingSessions().getCount(), 0);
    EXPECT_EQ(portsOf(registry().getUnavailablePorts()), std::vector<int>{kFirst});
    EXPECT_EQ(registry().getAvailablePorts().getCount(), 0);
    EXPECT_EQ(root.getItems().getCount(), objects);  // the abandoned session left the tree
  }
}

TEST_F(NodeSessionsTest, ASessionWithoutRegistryDoesNotValidate) {
  NodeSession session;
  EXPECT_EQ(session.validate(), STATUS_FAILURE);
  EXPECT_EQ(registry().validateSession(nullptr), STATUS_FAILURE);
}

TEST_F(NodeSessionsTest, WithNothingToWatchTheMonitorWaitsWithoutLimitAndStopsAtOnce) {
  registry().initialize(&root, kFirst, kCount);
  settle();
  EXPECT_EQ(clock.lastTimeout(), -1);
  // A registration wakes it, and from then on it passes every 15 s.
  const int before = clock.waits();
  ASSERT_NE(registerProcess(getpid()), nullptr);
  ASSERT_TRUE(clock.waitForWaits(before));
  EXPECT_EQ(clock.lastTimeout(), NodeSessions::MONITOR_PERIOD_MS);

  settle();
  NodeSessions idle;
  const int idleBefore = clock.waits();
  idle.initialize(&root, 26100, 2);
  ASSERT_TRUE(clock.waitForWaits(idleBefore));
  EXPECT_EQ(clock.lastTimeout(), -1);
  const auto start = std::chrono::steady_clock::now();
  idle.uninitialize();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(idle.monitor.isRunning());
}

TEST_F(NodeSessionsTest, AnUnconfirmedSessionIsDroppedAfterSixtySecondsAndItsPortWaitsUntilItBindsAgain) {
  registry().initialize(&root, kFirst, kCount);
  NodeSession* session = registerProcess(getpid());
  ASSERT_NE(session, nullptr);
  const Name name = session->getName();
  passAfter(59);
  EXPECT_EQ(registry().getPendingSessions().getCount(), 1);  // not yet: more than 60 s are needed

  // The node binds its port meanwhile and keeps it.
  VornTest::PortHolder node(kFirst);
  passAfter(15);
  EXPECT_EQ(registry().getPendingSessions().getCount(), 0);
  EXPECT_EQ(portsOf(registry().getUnavailablePorts()), std::vector<int>{kFirst});
  EXPECT_TRUE(goneFromTree(name));
  passAfter(15);
  EXPECT_EQ(portsOf(registry().getUnavailablePorts()), std::vector<int>{kFirst});

  node.release();
  passAfter(15);
  EXPECT_EQ(registry().getUnavailablePorts().getCount(), 0);
  EXPECT_EQ(portsOf(registry().getAvailablePorts()).back(), kFirst);
  NodeSession* again = registerProcess(getpid());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->httpPort, kFirst);
}

TEST_F(NodeSessionsTest, AConfirmationThatComesAfterTheDropIsRefusedAndTheSessionStillGoes) {
  registry().initialize(&root, kFirst, kCount);
  NodeSession* session = registerProcess(getpid());
  ASSERT_NE(session, nullptr);
  const Name name = session->getName();
  // The deferred thread is held while the monitor's pass that drops the session and then a
  // confirmation queue up: the confirmation, which runs before the deletion, finds it dropped.
  settle();  // the registration's own pass is done
  Event parked;
  Event release;
  std::thread holder([&] {
    VornTest::DeferredCall::run(root.getDelegates(), [&] {
      parked.setSignal();
      EXPECT_EQ(release.waitForSignal(20000), STATUS_SUCCESS);
    });
  });
  ASSERT_EQ(parked.waitForSignal(20000), STATUS_SUCCESS);
  const auto queuedUp = [&](Integer count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (root.getDelegates().getCount() < count && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return root.getDelegates().getCount() >= count;
  };
  const int before = clock.waits();
  clock.advance(75);
  EXPECT_TRUE(queuedUp(1)) << "the pass";
  Status confirmed = STATUS_SUCCESS;
  bool found = false;
  std::thread confirmation([&] {
    VornTest::DeferredCall::run(root.getDelegates(), [&] {
      NodeSession* named = static_cast<NodeSession*>(root.editObject(name));
      found = named != nullptr;
      if (found) confirmed = named->validate();
    });
  });
  EXPECT_TRUE(queuedUp(2)) << "the confirmation";
  release.setSignal();
  confirmation.join();
  holder.join();
  ASSERT_TRUE(clock.waitForWaits(before));
  EXPECT_TRUE(found);
  EXPECT_EQ(confirmed, STATUS_FAILURE);
  EXPECT_EQ(registry().getActiveSessions().getCount(), 0);
  EXPECT_TRUE(goneFromTree(name));
}

// A dropped session that is assigned the state of one the registry never dropped stays dropped:
// the mark says what became of the session itself.
TEST_F(NodeSessionsTest, ASessionAssignedFromAnotherKeepsItsOwnDropMark) {
  registry().initialize(&root, kFirst, kCount);
  NodeSession* session = registerProcess(getpid());
  ASSERT_NE(session, nullptr);
  const Name name = session->getName();
  settle();
  Event parked;
  Event release;
  std::thread holder([&] {
    VornTest::DeferredCall::run(root.getDelegates(), [&] {
      parked.setSignal();
      (void)release.waitForSignal(20000);
    });
  });
  ASSERT_EQ(parked.waitForSignal(20000), STATUS_SUCCESS);
  const int before = clock.waits();
  const auto queuedUp = [&](Integer count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (root.getDelegates().getCount() < count && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return root.getDelegates().getCount() >= count;
  };
  clock.advance(75);  // the pass that drops the unconfirmed session waits behind the holder
  EXPECT_TRUE(queuedUp(1)) << "the pass";
  Status assigned = STATUS_FAILURE;
  Status confirmed = STATUS_SUCCESS;
  std::thread confirmation([&] {
    VornTest::DeferredCall::run(root.getDelegates(), [&] {
      NodeSession* dropped = static_cast<NodeSession*>(root.editObject(name));
      if (dropped == nullptr) return;
      // The same place in the tree, and a session the registry knows nothing against.
      NodeSession fresh;
      (void)fresh.setName(dropped->getName());
      fresh.parent = dropped->parent;
      fresh.owner = &registry();
      assigned = NodeSession::getClassDescriptor()->set(Instance(dropped), Instance(&fresh));
      confirmed = dropped->validate();
    });
  });
  EXPECT_TRUE(queuedUp(2)) << "the assignment";
  release.setSignal();
  confirmation.join();
  holder.join();
  ASSERT_TRUE(clock.waitForWaits(before));
  EXPECT_EQ(assigned, STATUS_SUCCESS);
  EXPECT_EQ(confirmed, STATUS_FAILURE);
  EXPECT_EQ(registry().getActiveSessions().getCount(), 0);
  EXPECT_TRUE(goneFromTree(name));
}

TEST_F(NodeSessionsTest, TheSessionOfAnEndedProcessGivesItsPortBackInTheNextPassAndItIsGrantedNext) {
  registry().initialize(&root, kFirst, kCount);
  VornTest::ChildProcess node({"/bin/sleep", "60"});
  NodeSession* ending = registerProcess(node.pid());
  NodeSession* staying = registerProcess(getpid());
  ASSERT_NE(ending, nullptr);
  ASSERT_NE(staying, nullptr);
  // Read before the validations, which go through the delegates thread that later deletes the
  // session: the process's end that triggers the deletion is a hand-over the sanitizer cannot see.
  const Name name = ending->getName();
  ASSERT_EQ(ending->httpPort, kFirst);
  ASSERT_EQ(validate(ending), STATUS_SUCCESS);
  ASSERT_EQ(validate(staying), STATUS_SUCCESS);

  node.kill();
  passAfter(15);
  ASSERT_EQ(registry().getActiveSessions().getCount(), 1);
  EXPECT_EQ(registry().getActiveSessions()[0].get(), staying);
  EXPECT_EQ(portsOf(registry().getAvailablePorts()).back(), kFirst);
  EXPECT_TRUE(goneFromTree(name));
  NodeSession* next = registerProcess(getpid());
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->httpPort, kFirst);
}

// Accepts one connection on port, reads the request and closes without an answer.
class SilentServer {
 public:
  explicit SilentServer(int port) {
    EXPECT_EQ(mServer.initialize(port), STATUS_SUCCESS);
    EXPECT_EQ(mServer.start(4), STATUS_SUCCESS);
    mThread = std::thread([this] {
      Socket peer;
      if (mServer.serve(peer, 20000) != STATUS_SUCCESS) return;
      bool ready = false;
      EXPECT_EQ(peer.waitForData(ready, 5000), STATUS_SUCCESS);
      char buffer[1024];
      if (ready) (void)peer.read(buffer, sizeof buffer);
      peer.close();
    });
  }
  ~SilentServer() {
    mThread.join();
    mServer.close();
  }

 private:
  Server mServer;
  std::thread mThread;
};

TEST_F(NodeSessionsTest, ANewMasterTakesOverTheLiveSessionsOfTheRangeAndListsSilentPortsUnavailable) {
  std::vector<std::string> published;
  auto live = startHelper({"session", "25260"}, "port (\\d+) id ([0-9A-F-]+)\n", &published);
  auto bare = startHelper({"standalone", "25280"}, "port (\\d+)\n");
  ASSERT_TRUE(live && bare);
  ASSERT_EQ(published[0], "25260");

  // The published session is JSON that a parser of its own reads back.
  const auto answer = client(25260)->Get("/resources/root/remote_session?format=json");
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200);
  const nlohmann::json document = nlohmann::json::parse(answer->body);
  const std::string parsed = document.dump();
  EXPECT_NE(parsed.find(published[1]), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("\"httpPort\":25260"), std::string::npos) << parsed;
  EXPECT_EQ(parsed.find("creationTime"), std::string::npos) << parsed;

  VornTest::PortHolder bound(25270);  // connections are refused
  VornTest::LogCapture log;
  {
    SilentServer silent(25290);
    registry().initialize(&root, kFirst, kCount);
  }

  ASSERT_EQ(registry().getActiveSessions().getCount(), 1);
  NodeSession* taken = registry().getActiveSessions()[0].get();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(text(taken->id.toString()), published[1]);
  EXPECT_EQ(taken->httpPort, 25260);
  EXPECT_EQ(taken->processId, live->pid());
  EXPECT_EQ(taken->owner, &registry());
  EXPECT_EQ(text(taken->getName().getShortName()), published[1]);
  EXPECT_NE(text(taken->getName().getFullName()).find("sessions/" + published[1]), std::string::npos);
  EXPECT_EQ(root.getObject(taken->getName()), taken);
  EXPECT_EQ(portsOf(registry().getUnavailablePorts()), (std::vector<int>{25290, 25280, 25270}));
  EXPECT_EQ(registry().getAvailablePorts().getCount(), kCount - 4);
  EXPECT_EQ(registry().getPendingSessions().getCount(), 0);

  // Only the peer that dropped the request is reported, with its check.
  EXPECT_EQ(log.count("Check failed"), 1u);
  EXPECT_TRUE(log.contains("httpClient.getContent(resultCode, &buffer), function Status "
                           "NodeSessions::getSessionRootSession(int, NodeSession *&), file "
                           "Common/Infrastructure/NodeSessions, line 244"));

  // The taken-over session goes when its process ends.
  live->signal(SIGTERM);
  ASSERT_EQ(live->wait(std::chrono::seconds(20)), 0) << live->output();
  passAfter(15);
  EXPECT_EQ(registry().getActiveSessions().getCount(), 0);
  // Its port is listed again (the silent ports freed in the same pass come after it).
  const std::vector<int> available = portsOf(registry().getAvailablePorts());
  EXPECT_NE(std::find(available.begin(), available.end(), 25260), available.end());
}

// A port held by a listener that takes connections and never answers: the scan asks it with
// its short wait, so the master's start-up is not held up by it.
TEST_F(NodeSessionsTest, AListenerThatNeverAnswersHoldsTheStartUpScanOnlyForItsShortWait) {
  constexpr int squatted = kFirst + 7;
  Server squatter;  // the kernel accepts into the backlog; nothing is ever read or written
  ASSERT_EQ(squatter.initialize(squatted), STATUS_SUCCESS);
  ASSERT_EQ(squatter.start(4), STATUS_SUCCESS);
  const auto began = std::chrono::steady_clock::now();
  registry().initialize(&root, kFirst, kCount);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
  EXPECT_EQ(portsOf(registry().getUnavailablePorts()), std::vector<int>{squatted});
  EXPECT_EQ(registry().getAvailablePorts().getCount(), kCount - 1);
  squatter.close();
}

TEST_F(NodeSessionsTest, WithNoPortListedTheGrantScansUpwardAndSkipsBusyAndGrantedPorts) {
  constexpr int first = 25300;
  VornTest::PortHolder holders[4] = {VornTest::PortHolder(first), VornTest::PortHolder(first + 1),
                                     VornTest::PortHolder(first + 2), VornTest::PortHolder(first + 3)};
  registry().initialize(&root, first, 4);
  EXPECT_EQ(registry().getAvailablePorts().getCount(), 0);
  EXPECT_EQ(portsOf(registry().getUnavailablePorts()), descending(first, 4));
  settle();

  holders[1].release();
  holders[3].release();
  const int before = clock.waits();
  NodeSession* scanned = registerProcess(getpid());
  ASSERT_NE(scanned, nullptr);
  EXPECT_EQ(scanned->httpPort, first + 1);
  ASSERT_TRUE(clock.waitForWaits(before));
  // The granted port left the list of unavailable ports, so the pass that the registration asked
  // for did not list it again although its session's process has not bound it yet; the other
  // free one is listed.
  EXPECT_EQ(portsOf(registry().getUnavailablePorts()), (std::vector<int>{first + 2, first}));
  EXPECT_EQ(portsOf(registry().getAvailablePorts()), std::vector<int>{first + 3});

  NodeSession* listed = registerProcess(getpid());
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->httpPort, first + 3);
  // Both free ports are held by sessions whose processes have not bound them yet.
  EXPECT_EQ(registerProcess(getpid()), nullptr);
  EXPECT_EQ(registry().getPendingSessions().getCount(), 2);
}

}  // namespace
