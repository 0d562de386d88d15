// The master and standalone roots: the order in which they come up and go down, the servers they
// serve with, "state" and its remote write, "root.info", and their descriptors.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "framework/pointers/PushConnectionsManager.h"
#include "framework/processing/DeferredDelegates.h"
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/Field.h"
#include "infrastructure/AcquisitionSources.h"
#include "infrastructure/MasterRoot.h"
#include "infrastructure/services/Services.h"
#include "network/http/HttpServer.h"
#include "network/http/NotificationCenter.h"
#include "network/shm/SharedMemoryServer.h"
#include "platform/base/Log.h"
#include "platform/base/Socket.h"
#include "tests/infrastructure/deferred_call.h"
#include "tests/infrastructure/fixed_ports.h"

namespace {

using VornTest::LogCapture;

std::string text(const String& value) { return std::string(value.get(), static_cast<size_t>(value.getCount())); }

std::vector<std::string> texts(const List<String>& values) {
  std::vector<std::string> out;
  for (const String* value = values.getBegin(); value != values.getEnd(); ++value) out.push_back(text(*value));
  return out;
}

class MasterRootTest : public VornTest::FixedPortsTest {
 protected:
  const Object* child(const MasterRoot& root, const char* relative) const {
    return root.getObject(Name(String(root.getName().getFullName()).append("/").append(relative)));
  }
  // The developer lines (shutdown's) are logged only while the developer log is on.
  void TearDown() override {
    Log::setDeveloperLogEnabled(false);
    FixedPortsTest::TearDown();
  }
};

// A root whose services step runs while a client of its own port, which came early, waits for
// an answer: whether the answer came while the start-up still built the tree is noted.
class EarlyClientRoot : public MasterRoot {
 public:
  ~EarlyClientRoot() override {
    if (mClient.joinable()) mClient.join();
  }
  Status initializeServices() override {
    mClient = std::thread([this] {
      httplib::Client http("127.0.0.1", 2525);
      http.set_connection_timeout(5);
      http.set_read_timeout(20);
      const auto answer = http.Get("/resources/root/NotificationCenter?format=json");
      mStatus.store(answer ? answer->status : -1);
    });
    for (int i = 0; i < 50 && mStatus.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    answeredDuringStartUp = mStatus.load() != 0;
    return MasterRoot::initializeServices();
  }

  std::thread mClient;
  std::atomic<int> mStatus{0};
  bool answeredDuringStartUp = false;
};

TEST_F(MasterRootTest, AClientThatComesDuringTheStartUpIsServedOnceTheRootIsUp) {
  EarlyClientRoot root;
  ASSERT_EQ(root.initialize(0), STATUS_SUCCESS);
  EXPECT_FALSE(root.answeredDuringStartUp) << "a remote command ran while the start-up still changed the tree";
  root.mClient.join();
  EXPECT_EQ(root.mStatus.load(), 200);
  root.shutdown();
}

TEST_F(MasterRootTest, InitializeOnPortZeroNamesTheRootForEachAddressAndServesItsChildren) {
  setAddresses({"10.77.0.1", "10.77.0.2"});
  LogCapture log;
  MasterRoot root;
  ASSERT_EQ(root.initialize(0), STATUS_SUCCESS);
  EXPECT_EQ(text(root.getName().getFullName()), "10.77.0.1:2525/resources/root");
  EXPECT_EQ(texts(root.getOwnerEntries()), (std::vector<std::string>{"10.77.0.1:2525", "10.77.0.2:2525"}));
  EXPECT_EQ(root.getState(), 1);
  for (const char* name : {"NotificationCenter", "push_connections_manager", "shared_memory", "services"}) {
    EXPECT_NE(child(root, name), nullptr) << name;
  }
  ASSERT_NE(root.getServices(), nullptr);
  EXPECT_TRUE(root.getServices()->transient);
  EXPECT_EQ(static_cast<const Object*>(root.getPushConnectionsManager()), child(root, "push_connections_manager"));
  EXPECT_EQ(static_cast<const Object*>(root.getNotificationCenter()), child(root, "NotificationCenter"));
  // The master's registry has the session range.
  if (mPrivate) {
    EXPECT_EQ(root.nodeSessions.getAvailablePorts().getCount(), 100);
  }

  const auto entries = log.entries();
  const auto logged = std::find_if(entries.begin(), entries.end(), [](const LogCapture::Entry& entry) {
    return entry.text.find("Root initialized: 10.77.0.1:2525/resources/root") != std::string::npos;
  });
  ASSERT_NE(logged, entries.end());
  EXPECT_EQ(logged->kind, VornPlatform::LogKind::Info);

  // HTTP clients are served, and the shared-memory server that sessions connect to runs.
  auto http = client(2525);
  const auto centre = http->Get("/resources/root/NotificationCenter?format=json");
  ASSERT_TRUE(centre);
  EXPECT_EQ(centre->status, 200);
  const auto memory = http->Get("/resources/root/shared_memory?format=json");
  ASSERT_TRUE(memory);
  EXPECT_NE(memory->body.find("SharedMemoryServer::Manager"), std::string::npos) << memory->body;
  ASSERT_TRUE(root.sharedMemoryServer);
  EXPECT_TRUE(root.sharedMemoryServer->isRunning());
  root.shutdown();
}

TEST_F(MasterRootTest, InitializeOnAGivenPortNamesAndBindsThatPort) {
  MasterRoot root;
  ASSERT_EQ(root.initialize(26010), STATUS_SUCCESS);
  EXPECT_EQ(text(root.getName().getFullName()), "127.0.0.1:26010/resources/root");
  ASSERT_TRUE(root.getHttpServer());
  EXPECT_EQ(root.getHttpServer()->getPort(), 26010);
  const auto answer = client(26010)->Get("/resources/root/services?format=json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  root.shutdown();
}

TEST_F(MasterRootTest, APortAlreadyBoundFailsTheInitialization) {
  VornTest::PortHolder holder(2525, true);
  MasterRoot root;
  EXPECT_EQ(root.initialize(0), STATUS_FAILURE);
  EXPECT_EQ(root.getState(), 0);
  EXPECT_FALSE(root.getHttpServer());
  root.shutdown();
  EXPECT_TRUE(root.getClosedEvent().isSignalled());
}

TEST_F(MasterRootTest, SecondServerCallsKeepTheServersMadeFirst) {
  MasterRoot root;
  ASSERT_EQ(root.initialize(26011), STATUS_SUCCESS);
  const HttpServer* web = root.getHttpServer().get();
  const SharedMemoryServer* memory = root.sharedMemoryServer.get();
  EXPECT_EQ(root.initializeWebServer(26012), STATUS_SUCCESS);
  EXPECT_EQ(root.initializeSharedMemoryServer(), STATUS_SUCCESS);
  EXPECT_EQ(root.getHttpServer().get(), web);
  EXPECT_EQ(root.sharedMemoryServer.get(), memory);
  EXPECT_EQ(root.getHttpServer()->getPort(), 26011);
  root.shutdown();
}

TEST_F(MasterRootTest, ANotificationCentreMadeBeforeInitializeIsKeptAndFoundUnderTheNewName) {
  MasterRoot root;
  NotificationCenter* early = root.getNotificationCenter();
  ASSERT_NE(early, nullptr);
  EXPECT_EQ(root.getNotificationCenter(), early);
  ASSERT_EQ(root.initialize(26013), STATUS_SUCCESS);
  EXPECT_EQ(root.getNotificationCenter(), early);
  EXPECT_EQ(child(root, "NotificationCenter"), static_cast<const Object*>(early));
  root.shutdown();
}

// A listener of another process, here an HTTP server of its own (cpp-httplib): it answers the
// lookup of its name and records the notices it is sent.
class NoticeListener {
 public:
  NoticeListener() {
    mServer.Get("/", [](const httplib::Request&, httplib::Response& response) { response.set_content("", "text/html"); });
    mServer.Get("/resources/listener&name", [this](const httplib::Request&, httplib::Response& response) {
      const nlohmann::json answer = nlohmann::json::array({{{"version", 1}}, {{"Name", name()}}});
      response.set_content(answer.dump(), "text/html");
    });
    mServer.Put(R"(.*)", [this](const httplib::Request& request, httplib::Response& response) {
      {
        std::lock_guard<std::mutex> hold(mLock);
        mPuts.push_back(request.path);
      }
      mChanged.notify_all();
      response.set_content("", "text/html");
    });
    mPort = mServer.bind_to_any_port("127.0.0.1");
    mThread = std::thread([this] { mServer.listen_after_bind(); });
  }
  ~NoticeListener() {
    mServer.stop();
    mThread.join();
  }
  std::string name() const { return "127.0.0.1:" + std::to_string(mPort) + "/resources/listener"; }
  // The first notice whose target ends with suffix, waited for at most 10 s; empty when none came.
  std::string noticeEndingWith(const std::string& suffix) {
    std::unique_lock<std::mutex> hold(mLock);
    std::string found;
    mChanged.wait_for(hold, std::chrono::seconds(10), [&] {
      for (const std::string& path : mPuts) {
        if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
          found = path;
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  httplib::Server mServer;
  int mPort = 0;
  std::thread mThread;
  std::mutex mLock;
  std::condition_variable mChanged;
  std::vector<std::string> mPuts;
};

TEST_F(MasterRootTest, AListenerRegisteredOverHttpIsToldWhenAnObjectOfTheTreeIsSetDirty) {
  MasterRoot root;
  ASSERT_EQ(root.initialize(0), STATUS_SUCCESS);
  NoticeListener listener;
  const nlohmann::json arguments = nlohmann::json::array({{{"version", 1}}, {{"List<String>", {listener.name()}}}});
  const auto added = client(2525)->Patch("/resources/root/NotificationCenter!addListener", "json:" + arguments.dump(),
                                         "text/plain");
  ASSERT_TRUE(added);
  ASSERT_EQ(added->status, 200) << added->body;
  Object* motor = nullptr;
  ASSERT_TRUE(VornTest::DeferredCall::run(root.getDelegates(), [&] { motor = root.createChildObject<Object>(Name("motor")); }));
  ASSERT_NE(motor, nullptr);
  EXPECT_EQ(motor->doSetObjectAsDirty(Link<Object>(motor)), STATUS_SUCCESS);
  const std::string notice = listener.noticeEndingWith("/root/motor/ObjectDirty");
  EXPECT_EQ(notice, "http://" + text(motor->getName().getFullName()) + "/ObjectDirty");
  root.shutdown();
  // The centre went with the tree: nothing is sent any more.
  Object orphan(String("orphan"));
  EXPECT_EQ(orphan.doSetObjectAsDirty(Link<Object>(&orphan)), STATUS_FAILURE);
}

TEST_F(MasterRootTest, ShutdownStopsTheServersDeletesTheTreeSignalsAndFreesThePort) {
  Log::setDeveloperLogEnabled(true);
  MasterRoot root;
  ASSERT_EQ(root.initialize(0), STATUS_SUCCESS);
  const Object* centre = child(root, "NotificationCenter");
  ASSERT_NE(centre, nullptr);
  LogCapture log;
  root.shutdown();
  const std::vector<std::string> lines = log.texts();
  const auto at = [&](const std::string& fragment) {
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
             return line.find(fragment) != std::string::npos;
           }) - lines.begin();
  };
  const auto shutdown = at("\n\nMasterRoot shutdown!");
  const auto destruction = at("Objects destruction");
  const auto deleted = at("Objects are deleted\nNothing should happen after this action");
  ASSERT_LT(deleted, static_cast<long>(lines.size()));
  EXPECT_LT(shutdown, destruction);
  EXPECT_LT(destruction, deleted);
  EXPECT_EQ(root.getState(), 0);
  EXPECT_TRUE(root.getClosedEvent().isSignalled());
  EXPECT_FALSE(root.getHttpServer());
  EXPECT_FALSE(root.sharedMemoryServer);
  EXPECT_FALSE(root.nodeSessions.monitor.isRunning());
  EXPECT_TRUE(root.getDelegates().getProcessor().isClosed());
  EXPECT_EQ(root.getItems().getCount(), 0);
  EXPECT_EQ(root.getServices(), nullptr);
  EXPECT_TRUE(NodeSessions::testPortAvailable(2525));
  // Nothing runs twice.
  log.clear();
  root.shutdown();
  EXPECT_EQ(log.count("MasterRoot shutdown!"), 0u);
}

TEST_F(MasterRootTest, ARemoteWriteOfStateTwoIsAnsweredAndShutsTheRootDown) {
  Log::setDeveloperLogEnabled(true);
  LogCapture log;
  MasterRoot root;
  ASSERT_EQ(root.initialize(0), STATUS_SUCCESS);
  auto http = client(2525);
  const auto answer = http->Put("/resources/root&state", "2", "text/plain");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200) << answer->body;
  ASSERT_EQ(root.getClosedEvent().waitForSignal(20000), STATUS_SUCCESS);
  EXPECT_EQ(root.getState(), 0);
  EXPECT_EQ(root.setState(2), STATUS_FAILURE);
  // The owner's own shutdown waits for the one that ran and does nothing more.
  root.shutdown();
  EXPECT_EQ(log.count("MasterRoot shutdown!"), 1u);
  EXPECT_TRUE(NodeSessions::testPortAvailable(2525));
}

// A root whose shutdown, when a remote write of "state" runs it on the root's own thread, takes
// a while and notes when it is done.
class SlowRemoteShutdownRoot : public MasterRoot {
 public:
  void shutdown() override {
    const bool remote = std::this_thread::get_id() != mOwner;
    if (remote) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    MasterRoot::shutdown();
    if (remote) remoteDone.store(true);
  }
  bool shuttingDown() const { return isShutDown(); }

  const std::thread::id mOwner = std::this_thread::get_id();
  std::atomic<bool> remoteDone{false};
};

TEST_F(MasterRootTest, ARemoteWriteOfStateTwoDuringTheOwnersShutdownIsDoneWhenThatShutdownReturns) {
  SlowRemoteShutdownRoot root;
  ASSERT_EQ(root.initialize(0), STATUS_SUCCESS);
  // The write runs on the root's thread once the owner's shutdown has begun, as one that came
  // just before the server stopped would.
  Status written = STATUS_FAILURE;
  Event running;
  std::thread remote([&] {
    EXPECT_TRUE(VornTest::DeferredCall::run(root.getDelegates(), [&] {
      running.setSignal();
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!root.shuttingDown() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
      written = root.setState(2);
    }));
  });
  EXPECT_EQ(running.waitForSignal(20000), STATUS_SUCCESS);
  root.shutdown();
  EXPECT_TRUE(root.remoteDone.load()) << "the shutdown thread outlives the owner's shutdown, and so the root";
  remote.join();
  EXPECT_EQ(written, STATUS_SUCCESS);
  EXPECT_EQ(root.getState(), 0);
  // Not destroyed under a thread still in it, whatever the outcome.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!root.remoteDone.load() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST_F(MasterRootTest, StateChangesOnlyFromOneToTwo) {
  MasterRoot root;
  EXPECT_EQ(root.setState(2), STATUS_FAILURE);  // not initialised
  ASSERT_EQ(root.initialize(26014), STATUS_SUCCESS);
  for (const I32 value : {0, 1, 3, -1}) {
    EXPECT_EQ(root.setState(value), STATUS_FAILURE) << value;
    EXPECT_EQ(root.getState(), 1);
  }
  EXPECT_EQ(root.setState(2), STATUS_SUCCESS);
  EXPECT_EQ(root.getState(), 0);
  EXPECT_TRUE(root.getClosedEvent().isSignalled());
  EXPECT_EQ(root.setState(2), STATUS_FAILURE);
}

// A write of the reflected field goes through the same member.
TEST_F(MasterRootTest, WritingTheStateFieldShutsDownOnceFromOne) {
  MasterRoot root;
  const Field* const state = MasterRoot::getClassDescriptor()->getField("state");
  ASSERT_EQ(root.initialize(26014), STATUS_SUCCESS);
  EXPECT_EQ(state->set(Instance(&root), I32(3)), STATUS_FAILURE);
  EXPECT_EQ(root.getState(), 1);
  EXPECT_EQ(state->set(Instance(&root), I32(2)), STATUS_SUCCESS);
  EXPECT_EQ(root.getState(), 0);
  EXPECT_TRUE(root.getClosedEvent().isSignalled());
  EXPECT_EQ(state->set(Instance(&root), I32(2)), STATUS_FAILURE);
}

TEST_F(MasterRootTest, BeforeInitializeTheRootHasNoServicesNoServerAndFollowsTheModel) {
  MasterRoot root;
  EXPECT_EQ(text(root.getName().getFullName()), "root");
  EXPECT_EQ(root.getServiceInstance(String("Parameters/ParametersService")), nullptr);
  EXPECT_EQ(root.getServices(), nullptr);
  EXPECT_FALSE(root.getHttpServer());
  EXPECT_EQ(root.getState(), 0);
  EXPECT_FALSE(root.id.isNull());
  EXPECT_EQ(root.corvaneWebServerPort, -1);
  root.SetCorvaneWebServerPort(8080);
  EXPECT_EQ(root.corvaneWebServerPort, 8080);
  EXPECT_EQ(root.getAcquisitionSources().getItems().getCount(), 0);
  EXPECT_FALSE(root.isSimulationRunning());
  MasterRoot::onModelResume(&root);
  EXPECT_TRUE(root.isSimulationRunning());
  MasterRoot::onModelPause(&root);
  EXPECT_FALSE(root.isSimulationRunning());
}

TEST_F(MasterRootTest, RootInfoBesideTheProgramHoldsOneLinePerAddress) {
  // A copy of the helper in a folder of its own: the file lands beside that copy.
  VornTest::TempDir folder;
  const std::string program = folder.file("helper");
  std::filesystem::copy_file(VORN_INFRA_HELPER, program);
  auto helper = startHelper({"root-info", "26015", "10.77.0.1", "10.77.0.2"}, "saved\n", nullptr, program);
  ASSERT_TRUE(helper);
  ASSERT_EQ(helper->wait(std::chrono::seconds(30)), 0) << helper->output();
  std::ifstream file(folder.file("root.info"));
  std::stringstream content;
  content << file.rdbuf();
  EXPECT_EQ(content.str(), "10.77.0.1:26015\n10.77.0.2:26015\n");
}

TEST_F(MasterRootTest, AStandaloneRootServesOnAPortTheSystemChoseAndUninitializesInOrder) {
  Log::setDeveloperLogEnabled(true);
  LogCapture log;
  StandaloneRoot root;
  ASSERT_EQ(root.initialize(0), STATUS_SUCCESS);
  const int port = root.getPort();
  ASSERT_GT(port, 0);
  EXPECT_EQ(text(root.getName().getFullName()), "127.0.0.1:" + std::to_string(port) + "/resources/root");
  EXPECT_TRUE(log.contains("StandaloneRoot initialized: 127.0.0.1:" + std::to_string(port) + "/resources/root"));
  auto http = client(port);
  const auto manager = http->Get("/resources/root/push_connections_manager?format=json");
  ASSERT_TRUE(manager);
  EXPECT_EQ(manager->status, 200);
  const auto memory = http->Get("/resources/root/shared_memory?format=json");
  ASSERT_TRUE(memory);
  EXPECT_NE(memory->body.find("SharedMemoryServer::Manager"), std::string::npos) << memory->body;
  EXPECT_TRUE(root.sharedMemoryServer->isRunning());
  root.uninitialize();
  EXPECT_FALSE(root.httpServer);
  EXPECT_FALSE(root.sharedMemoryServer);
  EXPECT_FALSE(root.pushConnectionsManager);
  EXPECT_TRUE(root.deferredDelegates.getProcessor().isClosed());
  EXPECT_EQ(root.getPort(), -1);
  EXPECT_TRUE(NodeSessions::testPortAvailable(port));
  root.uninitialize();
}

TEST_F(MasterRootTest, AStandaloneRootOnANegativePortServesOnPortEighty) {
  if (!mPrivate) GTEST_SKIP() << "port 80 only in a network of our own (needs root)";
  StandaloneRoot root(-1);
  EXPECT_EQ(root.getPort(), 80);
  EXPECT_EQ(text(root.getName().getFullName()), "127.0.0.1:80/resources/root");
}

TEST_F(MasterRootTest, AStandaloneRootOnABusyPortFails) {
  VornTest::PortHolder holder(0);
  StandaloneRoot root;
  EXPECT_EQ(root.initialize(holder.port()), STATUS_FAILURE);
  EXPECT_EQ(root.getPort(), -1);
}

// ---- the session methods as other processes call them ----

// "run" by text on the root's own thread, as the remote access runs it: a registration hands
// back the new pending session and its one-line description, the session's own "validate"
// confirms it, and a search lists where an object is found.
TEST_F(MasterRootTest, TheSessionMethodsCalledByTextThroughRunRunTheirMembers) {
  MasterRoot root;
  ASSERT_EQ(root.initialize(0), STATUS_SUCCESS);
  const std::string self = text(root.getName().getFullName());
  const auto run = [&](const std::string& line, std::string& answer) {
    String out;
    const Status status = DeferredCommands::run(&root.getDelegates(), String(line.c_str()), out);
    answer = text(out);
    return status;
  };

  std::string answer;
  const std::string pid = std::to_string(getpid());
  ASSERT_EQ(run("run " + self + " registerNodeSession /opt/vorn/bin/subsystem " + pid + " any any", answer),
            STATUS_SUCCESS)
      << answer;
  std::istringstream lines(answer);
  std::string status, session, description;
  std::getline(lines, status);
  std::getline(lines, session);
  std::getline(lines, description);
  EXPECT_EQ(status, "0") << answer;
  ASSERT_EQ(session.rfind("2>", 0), 0u) << answer;
  ASSERT_EQ(description.rfind("3>", 0), 0u) << answer;
  const nlohmann::json described = nlohmann::json::parse(description.substr(2));
  ASSERT_TRUE(described.is_array() && described.size() == 2) << description;
  EXPECT_EQ(described[1].at("NodeSession").at("processPath"), "/opt/vorn/bin/subsystem");
  EXPECT_EQ(described[1].at("NodeSession").at("processId"), getpid());
  ASSERT_EQ(root.nodeSessions.getPendingSessions().getCount(), 1);
  const NodeSession* const pending = root.nodeSessions.getPendingSessions()[0].get();
  ASSERT_NE(pending, nullptr);
  const std::string sessionName = text(pending->getName().getFullName());
  EXPECT_EQ(session.substr(2), sessionName) << answer;

  // The session named in the answer confirms itself by its own method.
  ASSERT_EQ(run("run " + sessionName + " validate", answer), STATUS_SUCCESS) << answer;
  EXPECT_EQ(answer, "0\n");
  EXPECT_EQ(root.nodeSessions.getPendingSessions().getCount(), 0);
  EXPECT_EQ(root.nodeSessions.getActiveSessions().getCount(), 1);

  // The master's own object is found; the session's port serves nothing, so it adds none. What
  // arrives for the output does not seed it.
  ASSERT_EQ(run("run " + self + " searchObjectOverSessions NotificationCenter [stale entries]", answer),
            STATUS_SUCCESS)
      << answer;
  EXPECT_EQ(answer, "0\n1>[127.0.0.1:2525/resources/root/NotificationCenter]\n");
  ASSERT_EQ(run("run " + self + " searchObjectOverSessions nothing_of_that_name __output__", answer), STATUS_SUCCESS);
  EXPECT_EQ(answer, "0\n1>[]\n");

  // A process that cannot be opened: -1, no session, nothing granted.
  ASSERT_EQ(run("run " + self + " registerNodeSession /opt/vorn/bin/gone 2147483632 any any", answer),
            STATUS_SUCCESS);
  EXPECT_EQ(answer.rfind("-1\n", 0), 0u) << answer;
  EXPECT_EQ(root.nodeSessions.getPendingSessions().getCount(), 0);
  // A wrong argument count is refused before the member runs.
  EXPECT_EQ(run("run " + self + " registerNodeSession /opt/vorn/bin/subsystem", answer), STATUS_FAILURE);
  EXPECT_EQ(root.nodeSessions.getPendingSessions().getCount(), 0);
  root.shutdown();
}

// ---- descriptors ----

struct ExpectedField {
  const char* name;
  const char* type;
};

struct ExpectedClass {
  const char* name;
  const char* superclass;  // null: none
  std::vector<ExpectedField> fields;
  std::vector<const char*> methods;
};

TEST(InfrastructureRootDescriptors, MatchTheirTables) {
  const ExpectedClass table[] = {
      {"MasterRoot",
       "RootObjects",
       {{"services", "Link<Services>"},
        {"state", "I32"},
        {"id", "Guid"},
        {"nodeSessions", "NodeSessions"},
        {"signalBlocks", "SignalBlocks"}},
       {"registerNodeSession", "searchObjectOverSessions"}},
      {"SessionRoot", "MasterRoot", {{"nodeSession", "Link<NodeSession>"}}, {}},
      {"StandaloneRoot", "RootObjects", {}, {}},
      {"NodeSession",
       "Object",
       {{"id", "Guid"}, {"httpPort", "I32"}, {"processPath", "Path"}, {"processId", "I32"}},
       {"validate"}},
      {"NodeSessions",
       nullptr,
       {{"activeSessions", "ListSet<Link<NodeSession>>"}, {"pendingSessions", "ListSet<Link<NodeSession>>"}},
       {}},
      {"AcquisitionSources", "Object", {{"items", "ListMap<String,Link<Vorn::AcquisitionSource>>"}}, {}},
  };
  for (const ExpectedClass& expected : table) {
    SCOPED_TRACE(expected.name);
    const Descriptor* descriptor = Descriptors::get(String(expected.name));
    ASSERT_NE(descriptor, nullptr);
    if (expected.superclass == nullptr) {
      EXPECT_EQ(descriptor->getSuperclass(), nullptr);
    } else {
      ASSERT_NE(descriptor->getSuperclass(), nullptr);
      EXPECT_EQ(text(descriptor->getSuperclass()->getClassName()), expected.superclass);
    }
    ASSERT_EQ(descriptor->getFields().getCount(), static_cast<Integer>(expected.fields.size()));
    for (const ExpectedField& field : expected.fields) {
      const Field* found = descriptor->getField(String(field.name));
      ASSERT_NE(found, nullptr) << field.name;
      ASSERT_NE(found->getType(), nullptr);
      EXPECT_EQ(text(found->getType()->getClassName()), field.type) << field.name;
      // Every field of the roots and the registries is transient; a session's travel.
      const std::string owner = expected.name;
      EXPECT_EQ(found->transient != 0, owner != "NodeSession") << field.name;
    }
    ASSERT_EQ(descriptor->getMethods().getCount(), static_cast<Integer>(expected.methods.size()));
    for (const char* method : expected.methods) EXPECT_NE(descriptor->getMethod(String(method)), nullptr);
  }
  // "state" writes go through its setter.
  EXPECT_NE(Descriptors::get(String("MasterRoot"))->getField(String("state"))->getSetCallback(), nullptr);
}

}  // namespace
