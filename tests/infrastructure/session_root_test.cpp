// The election of a machine's master and the node sessions, between real processes (the helper
// in its "global-root" mode) in a network of this test alone, on a wall clock the test moves.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "infrastructure/GlobalRoot.h"
#include "infrastructure/SessionRoot.h"
#include "network/http/HttpServer.h"
#include "platform/base/Log.h"
#include "platform/base/WallClock.h"
#include "tests/infrastructure/deferred_call.h"
#include "tests/infrastructure/fixed_ports.h"
#include "tests/infrastructure/manual_clock.h"
#include "tests/support/death_support.h"

namespace {

using VornTest::ChildProcess;

// A helper process of the machine: its role, port and pid once it printed them.
struct Process {
  std::unique_ptr<ChildProcess> child;
  std::string role;
  int port = 0;
  int pid = 0;

  // Ends the helper by closing its input; its exit status, -1 on time-out.
  int end() {
    child->closeInput();
    return child->wait(std::chrono::seconds(30));
  }
};

class SessionRootTest : public VornTest::FixedPortsTest {
 protected:
  void SetUp() override {
    FixedPortsTest::SetUp();
    Log::setDeveloperLogEnabled(true);
  }
  void TearDown() override {
    Log::setDeveloperLogEnabled(false);
    FixedPortsTest::TearDown();
  }

  static Process startProcess() {
    Process process;
    process.child = std::make_unique<ChildProcess>(std::vector<std::string>{VORN_INFRA_HELPER, "global-root"},
                                                   std::map<std::string, std::string>{{"PRINT_LOG_LEVEL", "DEBUG_ALL"}},
                                                   "", true);
    std::vector<std::string> groups;
    if (!process.child->waitForMatch("role (\\w+) port (\\d+) pid (\\d+)\n", std::chrono::seconds(60), &groups)) {
      ADD_FAILURE() << "the helper did not come up: " << process.child->output();
      return process;
    }
    process.role = groups[0];
    process.port = std::stoi(groups[1]);
    process.pid = std::stoi(groups[2]);
    return process;
  }

  static SessionRoot* rootOf(const Vorn::SharedPtr<BaseGlobalRoot>& handle) {
    return static_cast<SessionRoot*>(handle->getAsRoot());
  }

  static const NodeSession* activeSessionOf(SessionRoot* root, int pid) {
    const List<Link<NodeSession>> sessions = root->nodeSessions.getActiveSessions();
    for (const Link<NodeSession>* each = sessions.getBegin(); each != sessions.getEnd(); ++each) {
      if (each->get() != nullptr && (*each)->processId == pid) return each->get();
    }
    return nullptr;
  }

  // Runs the call on the root's deferred-delegates thread, where the remote calls run.
  static bool onRootThread(SessionRoot* root, std::function<void()> call) {
    return VornTest::DeferredCall::run(root->getDelegates(), std::move(call));
  }

  static std::vector<int> ports(const List<int>& list) { return std::vector<int>(list.getBegin(), list.getEnd()); }

  VornTest::ManualClock clock;  // before every root: its monitor waits on it
};

TEST_F(SessionRootTest, TheFirstProcessBecomesTheMasterWithItsRegistryScannedAndItsMonitorRunning) {
  VornTest::LogCapture log;
  Vorn::SharedPtr<BaseGlobalRoot> handle = GlobalRoot::initialize();
  ASSERT_TRUE(handle);
  SessionRoot* const root = rootOf(handle);
  EXPECT_EQ(GlobalRoot::get(), root);
  EXPECT_FALSE(root->sessionMode);
  EXPECT_EQ(root->getHttpPort(), 2525);
  ASSERT_TRUE(root->getHttpServer());
  EXPECT_EQ(root->getHttpServer()->getPort(), 2525);
  EXPECT_FALSE(root->nodeSession);
  EXPECT_EQ(root->nodeSessions.getAvailablePorts().getCount(), 100);
  EXPECT_EQ(root->nodeSessions.monitor.running.get(), 1);
  EXPECT_EQ(root->getState(), 1);
  const std::vector<std::string> texts = log.texts();
  const std::vector<std::string> expected = {"Begin initialization", "Initialized as VornRoot", "Initialization done"};
  auto at = texts.begin();
  for (const std::string& text : expected) {
    at = std::find(at, texts.end(), text);
    EXPECT_NE(at, texts.end()) << text;
  }

  // A second start-up shares the root without owning it.
  Vorn::SharedPtr<BaseGlobalRoot> shared = GlobalRoot::initialize();
  ASSERT_TRUE(shared);
  EXPECT_NE(shared.get(), handle.get());
  EXPECT_EQ(shared->getAsRoot(), root);
  shared = nullptr;
  EXPECT_EQ(root->getState(), 1);

  handle = nullptr;
  EXPECT_EQ(GlobalRoot::get(), nullptr);
}

// Two processes that start at once: the first to bind 2525 holds it even before it accepts
// clients, so the other one is no second master, and a node's granted port is held from its bind.
TEST_F(SessionRootTest, ARootThatBoundThePortHoldsItBeforeItAcceptsClients) {
  SessionRoot first;
  SessionRoot second;
  ASSERT_TRUE(first.registerAsVornRoot());
  EXPECT_FALSE(first.getHttpServer()->isRunning()) << "bound only, not accepting yet";
  EXPECT_FALSE(second.registerAsVornRoot()) << "a second master on 2525";
  EXPECT_FALSE(second.getHttpServer());
  EXPECT_FALSE(NodeSessions::testPortAvailable(2525));

  ASSERT_EQ(second.initializeWebServer(25250), STATUS_SUCCESS);
  EXPECT_FALSE(NodeSessions::testPortAvailable(25250)) << "a granted port bound by its node is busy";
  second.shutdown();
  first.shutdown();
}

TEST_F(SessionRootTest, TwoProcessesStartedAtOnceGiveOneMasterAndOneNode) {
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int i = 0; i < 2; ++i) {
    children.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{VORN_INFRA_HELPER, "global-root"},
                                                      std::map<std::string, std::string>{}, "", true));
  }
  std::vector<std::string> roles;
  for (const auto& child : children) {
    std::vector<std::string> groups;
    ASSERT_TRUE(child->waitForMatch("role (\\w+) port (\\d+) pid (\\d+)\n", std::chrono::seconds(60), &groups))
        << child->output();
    roles.push_back(groups[0]);
  }
  std::sort(roles.begin(), roles.end());
  EXPECT_EQ(roles, (std::vector<std::string>{"master", "node"}));
  for (const auto& child : children) {
    EXPECT_TRUE(child->running()) << child->output();
    child->closeInput();
    EXPECT_EQ(child->wait(std::chrono::seconds(30)), 0);
  }
}

TEST_F(SessionRootTest, ASecondProcessRegistersServesItsGrantedPortAndPublishesItsSession) {
  Vorn::SharedPtr<BaseGlobalRoot> handle = GlobalRoot::initialize();
  ASSERT_TRUE(handle);
  SessionRoot* const master = rootOf(handle);
  Process node = startProcess();
  ASSERT_EQ(node.role, "node");
  EXPECT_EQ(node.port, 25250);
  EXPECT_TRUE(node.child->waitForOutput("Registered on VornRoot", std::chrono::seconds(5)));

  const NodeSession* const session = activeSessionOf(master, node.pid);
  ASSERT_NE(session, nullptr) << "validated";
  EXPECT_EQ(session->httpPort, node.port);
  EXPECT_EQ(master->nodeSessions.getPendingSessions().getCount(), 0);

  const auto answer = client(node.port)->Get("/resources/root/remote_session?format=json");
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200);
  const nlohmann::json published = nlohmann::json::parse(answer->body).at("NodeSession");
  EXPECT_EQ(published.at("httpPort"), node.port);
  EXPECT_EQ(published.at("processId"), node.pid);
  EXPECT_EQ(published.at("processPath"), VORN_INFRA_HELPER);
  EXPECT_EQ(published.at("id"), session->id.toString().get());

  // A confirmation that comes again keeps the session active.
  Status again = STATUS_FAILURE;
  ASSERT_TRUE(onRootThread(master, [&] { again = const_cast<NodeSession*>(session)->validate(); }));
  EXPECT_EQ(again, STATUS_SUCCESS);
  EXPECT_NE(activeSessionOf(master, node.pid), nullptr);

  EXPECT_EQ(node.end(), 0);
}

// Processes that start together may all bind 2525 before any listens: one becomes the master,
// the others register with it, and none ends its start-up with -1.
TEST_F(SessionRootTest, ProcessesStartedTogetherElectOneMasterAndRegisterTheOthers) {
  constexpr int kProcesses = 4;
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int i = 0; i < kProcesses; ++i) {
    children.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{VORN_INFRA_HELPER, "global-root"},
                                                      std::map<std::string, std::string>{}, "", true));
  }
  int masters = 0;
  std::vector<int> nodePorts;
  std::vector<bool> isMaster;
  for (auto& child : children) {
    std::vector<std::string> groups;
    ASSERT_TRUE(child->waitForMatch("role (\\w+) port (\\d+) pid (\\d+)\n", std::chrono::seconds(60), &groups))
        << child->output();
    isMaster.push_back(groups[0] == "master");
    if (isMaster.back()) {
      ++masters;
      EXPECT_EQ(groups[1], "2525");
    } else {
      nodePorts.push_back(std::stoi(groups[1]));
    }
  }
  EXPECT_EQ(masters, 1);
  std::sort(nodePorts.begin(), nodePorts.end());
  EXPECT_EQ(std::adjacent_find(nodePorts.begin(), nodePorts.end()), nodePorts.end()) << "one port per node";
  for (const int port : nodePorts) EXPECT_TRUE(port >= 25250 && port <= 25349) << port;
  // The nodes first, then the master.
  for (const bool master : {false, true}) {
    for (int i = 0; i < kProcesses; ++i) {
      if (isMaster[static_cast<size_t>(i)] != master) continue;
      children[static_cast<size_t>(i)]->closeInput();
      EXPECT_EQ(children[static_cast<size_t>(i)]->wait(std::chrono::seconds(30)), 0) << children[static_cast<size_t>(i)]->output();
    }
  }
}

TEST_F(SessionRootTest, ARegistrationIsDescribedInOneLineOfJsonWithTheVersionHead) {
  Vorn::SharedPtr<BaseGlobalRoot> handle = GlobalRoot::initialize();
  ASSERT_TRUE(handle);
  SessionRoot* const master = rootOf(handle);
  ObjectPtr session;
  String description;
  Status registered = STATUS_FAILURE;
  ASSERT_TRUE(onRootThread(master, [&] {
    registered = master->registerNodeSession(Path("/opt/vorn/bin/subsystem"), static_cast<int>(getpid()), &session,
                                             &description);
  }));
  ASSERT_EQ(registered, STATUS_SUCCESS);
  ASSERT_TRUE(session);
  const std::string text = description.get();
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  const nlohmann::json document = nlohmann::json::parse(text);
  ASSERT_TRUE(document.is_array()) << text;
  ASSERT_EQ(document.size(), 2u) << "linked objects are not exported: " << text;
  EXPECT_EQ(document[0], nlohmann::json({{"version", 1}}));
  const nlohmann::json& described = document[1].at("NodeSession");
  EXPECT_EQ(described.at("httpPort"), 25250);
  EXPECT_EQ(described.at("processId"), getpid());
  EXPECT_EQ(described.at("processPath"), "/opt/vorn/bin/subsystem");
  EXPECT_EQ(master->nodeSessions.getPendingSessions().getCount(), 1);
}

TEST_F(SessionRootTest, ARegistrationForAProcessThatCannotBeOpenedChangesNothing) {
  Vorn::SharedPtr<BaseGlobalRoot> handle = GlobalRoot::initialize();
  ASSERT_TRUE(handle);
  SessionRoot* const master = rootOf(handle);
  const std::vector<int> available = ports(master->nodeSessions.getAvailablePorts());
  ObjectPtr session;
  String description;
  Status registered = STATUS_SUCCESS;
  ASSERT_TRUE(onRootThread(master, [&] {
    registered = master->registerNodeSession(Path("/opt/vorn/bin/gone"), 0x7ffffff0, &session, &description);
  }));
  EXPECT_EQ(registered, STATUS_FAILURE);
  EXPECT_FALSE(session);
  EXPECT_EQ(ports(master->nodeSessions.getAvailablePorts()), available);
  EXPECT_EQ(master->nodeSessions.getPendingSessions().getCount(), 0);
}

TEST_F(SessionRootTest, ANodeThatEndsGivesItsPortBackWithinOneMonitorPass) {
  Vorn::SharedPtr<BaseGlobalRoot> handle = GlobalRoot::initialize();
  ASSERT_TRUE(handle);
  SessionRoot* const master = rootOf(handle);
  Process node = startProcess();
  ASSERT_EQ(node.role, "node");
  ASSERT_NE(activeSessionOf(master, node.pid), nullptr);
  EXPECT_EQ(node.end(), 0);

  // Once the monitor waits with no pass asked for, 15 s on the clock are one pass.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (clock.inWait() == 0 || master->nodeSessions.monitor.restarting.isSignalled()) {
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "the monitor did not settle";
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const int before = clock.waits();
  clock.advance(15);
  ASSERT_TRUE(clock.waitForWaits(before));
  EXPECT_EQ(activeSessionOf(master, node.pid), nullptr);
  const std::vector<int> available = ports(master->nodeSessions.getAvailablePorts());
  ASSERT_FALSE(available.empty());
  EXPECT_EQ(available.back(), node.port) << "granted next";
}

TEST_F(SessionRootTest, ALaterMasterTakesTheLiveNodesOverAndANodeOutlivesItsMaster) {
  Process first = startProcess();
  ASSERT_EQ(first.role, "master");
  EXPECT_EQ(first.port, 2525);
  Process node = startProcess();
  ASSERT_EQ(node.role, "node");
  EXPECT_EQ(first.end(), 0);

  EXPECT_TRUE(node.child->running());
  const auto answer = client(node.port)->Get("/resources/root/remote_session?format=json");
  ASSERT_TRUE(answer) << "the node serves without its master";
  EXPECT_EQ(answer->status, 200);

  Vorn::SharedPtr<BaseGlobalRoot> handle = GlobalRoot::initialize();
  ASSERT_TRUE(handle);
  SessionRoot* const master = rootOf(handle);
  EXPECT_FALSE(master->sessionMode);
  const NodeSession* const session = activeSessionOf(master, node.pid);
  ASSERT_NE(session, nullptr) << "taken over";
  EXPECT_EQ(session->httpPort, node.port);
  const std::string name = session->name.toString().get();
  EXPECT_NE(name.find("/sessions/" + std::string(session->id.toString().get())), std::string::npos) << name;
  EXPECT_EQ(node.child->output().find("Begin to register on VornRoot"),
            node.child->output().rfind("Begin to register on VornRoot"))
      << "the node registered once";
  EXPECT_EQ(node.end(), 0);
}

TEST_F(SessionRootTest, ASearchListsTheMasterFirstThenTheSessionsWhereTheObjectIsAndSkipsUnreachableOnes) {
  Vorn::SharedPtr<BaseGlobalRoot> handle = GlobalRoot::initialize();
  ASSERT_TRUE(handle);
  SessionRoot* const master = rootOf(handle);
  Process a = startProcess();
  Process b = startProcess();
  ASSERT_EQ(a.role, "node");
  ASSERT_EQ(b.role, "node");

  std::vector<std::string> inSetOrder;
  const List<Link<NodeSession>> sessions = master->nodeSessions.getActiveSessions();
  for (const Link<NodeSession>* each = sessions.getBegin(); each != sessions.getEnd(); ++each) {
    inSetOrder.push_back("127.0.0.1:" + std::to_string((*each)->httpPort) + "/resources/root/");
  }
  ASSERT_EQ(inSetOrder.size(), 2u);

  const auto search = [&](const char* name) {
    List<String> found;
    Status searched = STATUS_FAILURE;
    EXPECT_TRUE(onRootThread(master, [&] { searched = master->searchObjectOverSessions(String(name), &found); }));
    EXPECT_EQ(searched, STATUS_SUCCESS);
    std::vector<std::string> names;
    for (const String* each = found.getBegin(); each != found.getEnd(); ++each) names.push_back(each->get());
    return names;
  };
  EXPECT_EQ(search("NotificationCenter"),
            (std::vector<std::string>{"127.0.0.1:2525/resources/root/NotificationCenter",
                                      inSetOrder[0] + "NotificationCenter", inSetOrder[1] + "NotificationCenter"}));
  EXPECT_EQ(search("remote_session"),
            (std::vector<std::string>{inSetOrder[0] + "remote_session", inSetOrder[1] + "remote_session"}));
  EXPECT_TRUE(search("nothing_of_that_name").empty());

  // A session whose process died and that no pass has dropped yet is not reachable.
  b.child->kill();
  ASSERT_NE(b.child->wait(std::chrono::seconds(30)), -1);
  const std::string stillThere = "127.0.0.1:" + std::to_string(a.port) + "/resources/root/remote_session";
  EXPECT_EQ(search("remote_session"), std::vector<std::string>{stillThere});
  EXPECT_EQ(a.end(), 0);
}

// 2525 held by a program that closes every connection, and no master anywhere.
class ElectionFailureTest : public SessionRootTest {
 protected:
  void SetUp() override {
    SessionRootTest::SetUp();
    mCloser = std::make_unique<ChildProcess>(std::vector<std::string>{VORN_INFRA_HELPER, "closer", "2525"},
                                             std::map<std::string, std::string>{}, "", true);
    ASSERT_TRUE(mCloser->waitForOutput("listening", std::chrono::seconds(30))) << mCloser->output();
  }
  void TearDown() override {
    mCloser->closeInput();
    mCloser->wait(std::chrono::seconds(30));
    SessionRootTest::TearDown();
  }
  std::unique_ptr<ChildProcess> mCloser;
};

TEST_F(ElectionFailureTest, TheElectionGivesUpAfterItsThirtyCyclesWithItsTexts) {
  VornTest::LogCapture log;
  SessionRoot root;
  NodeSession* session = nullptr;
  EXPECT_EQ(root.determineSessionOrNode(session), STATUS_FAILURE);
  EXPECT_EQ(session, nullptr);
  EXPECT_TRUE(root.sessionMode);
  EXPECT_FALSE(root.getHttpServer()) << "no server left on any port";
  EXPECT_EQ(log.count("Begin to register on VornRoot"), 120u);
  EXPECT_EQ(log.count("Unable to register on VornRoot"), 120u);
  EXPECT_EQ(log.count("Initialized as VornRoot"), 0u);
  EXPECT_EQ(clock.sleeps(), 120) << "a 250 ms pause after each failed attempt";
  root.shutdown();
}

TEST_F(ElectionFailureTest, AFailedStartUpEndsTheProcessWithMinusOne) {
  // The fixture's threads are running: a forked child that starts threads of its own would
  // inherit their locks, so the child runs the program afresh.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(VornTest::runReportingToStderr([] {
                Log::setDeveloperLogEnabled(true);
                GlobalRoot::initialize();
                std::fprintf(stderr, "returned\n");
                std::exit(0);
              }),
              ::testing::ExitedWithCode(255),
              "Fail to connect ot VornNode\n(.|\n)*FATAL ERROR : Unable to initialize global root");
}

}  // namespace

namespace {

// A master on 2525 in a process of its own (the helper's "refusing-master" mode) that grants a
// new port from 25260 up on every registration and refuses the given number of confirmations.
class RefusingMasterTest : public SessionRootTest {
 protected:
  void startMaster(int refusals) {
    mMaster = std::make_unique<ChildProcess>(
        std::vector<std::string>{VORN_INFRA_HELPER, "refusing-master", std::to_string(refusals)},
        std::map<std::string, std::string>{}, "", true);
    ASSERT_TRUE(mMaster->waitForOutput("listening", std::chrono::seconds(30))) << mMaster->output();
  }
  void TearDown() override {
    if (mMaster) {
      mMaster->closeInput();
      mMaster->wait(std::chrono::seconds(30));
    }
    SessionRootTest::TearDown();
  }
  size_t masterSaw(const std::string& fragment) const {
    const std::string output = mMaster->output();
    size_t count = 0;
    for (size_t at = output.find(fragment); at != std::string::npos; at = output.find(fragment, at + 1)) ++count;
    return count;
  }

  std::unique_ptr<ChildProcess> mMaster;
};

TEST_F(RefusingMasterTest, ANodeWhoseConfirmationFailsNeverServesAsMasterOnANodePortAndLetsItsGrantGo) {
  constexpr int kRefusals = 4 * 5;  // every try of one whole cycle of attempts
  startMaster(kRefusals);
  VornTest::LogCapture log;
  SessionRoot node;
  NodeSession* session = nullptr;
  ASSERT_EQ(node.determineSessionOrNode(session), STATUS_SUCCESS) << mMaster->output();
  std::unique_ptr<NodeSession> owned(session);

  // A whole cycle refused, then 2525 tried again and still held: the node asked once more.
  // (The master's last line may reach this process after the node's answer.)
  EXPECT_TRUE(mMaster->waitForOutput("validate " + std::to_string(kRefusals + 1) + " ", std::chrono::seconds(30)));
  EXPECT_EQ(masterSaw("validate "), static_cast<size_t>(kRefusals + 1));
  EXPECT_EQ(log.count("Unable to validate session"), static_cast<size_t>(kRefusals));
  EXPECT_EQ(log.count("Initialized as VornRoot"), 0u);
  EXPECT_EQ(masterSaw("held 0"), 0u) << "each grant is served while it is confirmed: " << mMaster->output();
  EXPECT_EQ(masterSaw("kept 0"), static_cast<size_t>(kRefusals + 1))
      << "a refused grant's port is let go: " << mMaster->output();

  EXPECT_TRUE(node.sessionMode);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->httpPort, 25260 + 4);
  EXPECT_EQ(node.getHttpPort(), session->httpPort);
  ASSERT_TRUE(node.getHttpServer());
  EXPECT_EQ(node.getHttpServer()->getPort(), session->httpPort);
  node.shutdown();
}

TEST_F(RefusingMasterTest, ANodeRefusedUntilItsMasterEndsBecomesTheMasterOn2525) {
  startMaster(1000000);
  // Real pauses between the attempts: the master ends long before the election would give up.
  WallClock::install(nullptr);
  SessionRoot node;
  NodeSession* session = nullptr;
  Status elected = STATUS_SUCCESS;
  std::thread election([&] { elected = node.determineSessionOrNode(session); });
  const bool refused = mMaster->waitForOutput("validate 1 ", std::chrono::seconds(30));
  mMaster->closeInput();
  EXPECT_EQ(mMaster->wait(std::chrono::seconds(30)), 0);
  election.join();
  WallClock::install(&clock);
  ASSERT_TRUE(refused) << mMaster->output();

  EXPECT_EQ(elected, STATUS_SUCCESS);
  EXPECT_FALSE(node.sessionMode);
  EXPECT_EQ(session, nullptr);
  EXPECT_EQ(node.getHttpPort(), 2525);
  ASSERT_TRUE(node.getHttpServer());
  EXPECT_EQ(node.getHttpServer()->getPort(), 2525);
  node.shutdown();
}

}  // namespace
