// Two processes of a node, each with the process root every executable publishes at start-up
// (HTTP and shared-memory servers): a connections file of process A names the manager of the
// core "peer" of process B (this program started again in the peer's role), and the loading of
// the file, the factory, the remote calls, the link-up and the registrations all run across the
// processes over the shared-memory object pointers; then a model signal of A reaches a model
// parameter of B every step, and one of B a parameter of A.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "exchange/SimCore.h"
#include "exchange/SyncExchangerManager.h"
#include "exchange/adapter/SyncExchangerConnections.h"
#include "exchange/exchangers/subsystem/SharedMemoryExchanger.h"
#include "framework/pointers/ObjectPtrsManager.h"
#include "infrastructure/GlobalRoot.h"
#include "platform/base/NetworkInterfaceManager.h"
#include "tests/exchange/subsystem_pair.h"
#include "tests/infrastructure/deferred_call.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kRoleVariable = "VORN_SHM_NODE_ROLE";
constexpr auto kBound = 30s;
constexpr int kSteps = 1000;

// Notes what its parameter "p_in" holds at each step, and writes its step count to "s_out".
class NodeModel : public ExchangeTest::PointModel {
 public:
  NodeModel() {
    values["p_in"] = 0.0;
    values["s_out"] = 0.0;
  }
  void step() override {
    const double seen = values["p_in"];
    if (steps > 0 && seen != last + 1.0) ++gaps;
    if (steps == 0) first = seen;
    last = seen;
    ++steps;
    values["s_out"] = static_cast<double>(steps);
  }
  int steps = 0;
  int gaps = 0;
  double first = -1.0;
  double last = -1.0;
};

// A line from standard input, waiting at most the bound.
bool readLine(std::string& line) {
  const auto end = std::chrono::steady_clock::now() + kBound;
  line.clear();
  while (std::chrono::steady_clock::now() < end) {
    pollfd ready = {0, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char c = 0;
    if (read(0, &c, 1) != 1) return false;
    if (c == '\n') return true;
    line.push_back(c);
  }
  return false;
}

TEST(SharedMemoryNodePeer, DISABLED_Role) {
  const char* const role = std::getenv(kRoleVariable);
  ASSERT_NE(role, nullptr) << "runs only as the peer of a node test";
  const ThreadModes::Type mode = std::string(role) == "UHP" ? ThreadModes::UHP : ThreadModes::NON_UHP;
  Vorn::SharedPtr<BaseGlobalRoot> handle = GlobalRoot::initialize();
  ASSERT_TRUE(handle);
  NodeModel model;
  SimCore core;
  ASSERT_EQ(core.initialize(&model, ThreadMode(mode), String("peer")), STATUS_SUCCESS);
  std::printf("peer ready %s\n", core.getSyncExchangerManager()->name.getFullName().get());
  std::fflush(stdout);
  std::string line;
  int status = 2;
  if (readLine(line) && line == "go") {
    core.initializeRun();
    for (int i = 0; i < kSteps; ++i) core.executeLoop();
    core.getSyncExchangerManager()->endSimulation();
    std::printf("peer done: steps %d, first %g, last %g, gaps %d\n", model.steps, model.first, model.last, model.gaps);
    status = model.steps == kSteps && model.gaps == 0 && model.last >= kSteps - 1 ? 0 : 1;
  }
  std::fflush(stdout);
  std::_Exit(status);
}

std::unique_ptr<VornTest::ChildProcess> startPeer(const char* mode) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  return std::make_unique<VornTest::ChildProcess>(
      std::vector<std::string>{self, "--gtest_also_run_disabled_tests", "--gtest_filter=SharedMemoryNodePeer.DISABLED_Role"},
      std::map<std::string, std::string>{{kRoleVariable, mode}, {"VORN_TEST_SHARED_SHM", "1"}, {"VORN_TEST_SHARED_NET", "1"}},
      "", true);
}

struct NodeModes {
  const char* name;
  ThreadModes::Type a;
  const char* b;
  bool (*isMaster)(Vorn::SyncExchanger*);
};

template <class V>
bool is(Vorn::SyncExchanger* exchanger) {
  return dynamic_cast<SharedMemoryExchanger<V>*>(exchanger) != nullptr;
}

class SharedMemoryNode : public ::testing::TestWithParam<NodeModes> {};

TEST_P(SharedMemoryNode, AModelSignalOfOneProcessReachesAParameterOfTheOtherEachStep) {
  const NodeModes& modes = GetParam();
  if (!VornTest::hasPrivateShm()) GTEST_SKIP() << "needs the private /dev/shm and network of a root test process";
  Vorn::SharedPtr<BaseGlobalRoot> handle = GlobalRoot::initialize();
  ASSERT_TRUE(handle);
  std::unique_ptr<VornTest::ChildProcess> peer = startPeer(modes.b);
  std::vector<std::string> groups;
  ASSERT_TRUE(peer->waitForMatch("peer ready (\\S+)\n", kBound, &groups)) << peer->output();
  const Name peerManager(String(groups[0].c_str()));

  NodeModel model;
  auto mainCore = std::make_unique<SimCore>();
  ASSERT_EQ(mainCore->initialize(&model, ThreadMode(modes.a), String()), STATUS_SUCCESS);
  SyncExchangerManager& manager = *mainCore->getSyncExchangerManager();
  ASSERT_NE(manager.name.getOwnerName(), peerManager.getOwnerName()) << "two roots of their own";
  // The connections file of A's model folder: one record naming B's manager, a signal of A into
  // a parameter of B and one of B back into a parameter of A.
  VornTest::TempDir folder;
  {
    std::ofstream file(folder.file("connections.vorn"));
    file << "VORN-1.0 Object\nList<SyncExchangerConnections> {\n  item {\n    id {\n      subsystem\n      "
         << ExchangeTest::text(peerManager.getOwnerName()) << "\n      peer\n    }\n"
         << "    inputs {\n      item {\n        dataInProcess=p_in\n        dataInExchanger=s_out\n      }\n    }\n"
         << "    outputs {\n      item {\n        dataInProcess=s_out\n        dataInExchanger=p_in\n      }\n    }\n"
         << "  }\n}\n";
  }
  BaseSimCoreAdapter adapter(&manager);
  ASSERT_EQ(adapter.loadSyncExchangerConnections(Path(folder.file("connections.vorn").c_str()), "text"), STATUS_SUCCESS)
      << peer->output();
  Vorn::SyncExchanger* const exchanger = ExchangeTest::onlyExchanger(manager);
  ASSERT_NE(exchanger, nullptr);
  EXPECT_TRUE(modes.isMaster(exchanger));
  ASSERT_TRUE(peer->writeInput("go\n"));
  mainCore->initializeRun();
  for (int i = 0; i < kSteps; ++i) mainCore->executeLoop();
  manager.endSimulation();
  EXPECT_EQ(peer->wait(kBound), 0) << peer->output();
  EXPECT_NE(peer->output().find("peer done: steps 1000"), std::string::npos) << peer->output();
  EXPECT_EQ(model.steps, kSteps);
  EXPECT_EQ(model.gaps, 0) << "first " << model.first << ", last " << model.last;
  EXPECT_GE(model.last, kSteps - 1);
  EXPECT_FALSE(dynamic_cast<BaseSharedMemoryExchanger*>(exchanger)->hasFailed());
  // While the root serves, its tree changes on its deferred thread, where remote calls reach it.
  EXPECT_TRUE(VornTest::DeferredCall::run(handle->getAsRoot()->getDelegates(), [&mainCore] { mainCore.reset(); }));
}

INSTANTIATE_TEST_SUITE_P(
    ModePairs, SharedMemoryNode,
    ::testing::Values(NodeModes{"UhpUhp", ThreadModes::UHP, "UHP", &is<SharedMemoryExchangerUhpToUhp>},
                      NodeModes{"NonUhpNonUhp", ThreadModes::NON_UHP, "NON_UHP", &is<SharedMemoryExchangerNonUhpToNonUhp>}),
    [](const ::testing::TestParamInfo<NodeModes>& info) { return std::string(info.param.name); });

}  // namespace
