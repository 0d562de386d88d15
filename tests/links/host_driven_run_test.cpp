// A master and a slave of the example model started by the launcher stand-in and driven by a
// loopback host: they meet through the control process, build their status links, shake hands,
// and the host's commands to the master (execute, pause, reset) drive both. Once over shared
// memory on one host, once over UDP between two loopback "hosts" through a lossy proxy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "node/hosttool/host_link.h"
#include "node/hosttool/host_messages.h"
#include "platform/ohcisim/ohci_sim.h"
#include "platform/pcisim/pci_world.h"
#include "tests/support/host_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using VornHostTool::SystemMessage;

using Ports = VornTest::SubsystemPorts;

// The host side of one subsystem: both connections, and the system messages it receives.
class Host {
 public:
  bool connect(int requestPort, int sendPort) {
    if (!mRequests.connect("127.0.0.1", requestPort) || !mSends.connect("127.0.0.1", sendPort)) return false;
    mReceiver = std::make_unique<VornTest::HostReceiver>(mSends);
    mRequests.startKeepAlive(1000);
    return true;
  }
  ~Host() { mRequests.stopKeepAlive(); }
  VornHostTool::RequestLink& requests() { return mRequests; }

  // The first system message with command and origin (0 answer, -1 notification) in time.
  bool wait(int command, int origin, std::chrono::milliseconds timeout = 20s) {
    return mReceiver != nullptr && mReceiver->wait(command, origin, nullptr, 0, timeout);
  }

 private:
  VornHostTool::RequestLink mRequests;
  VornHostTool::SendLink mSends;
  std::unique_ptr<VornTest::HostReceiver> mReceiver;  // ends before the link it reads
};

class HostDrivenRun : public VornTest::DaemonRegistryTest {
 protected:
  std::unique_ptr<VornTest::ChildProcess> launch(const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {VORN_TEST_LAUNCHER, "--mode", "1", "--timeout", "90", "--instance", mInstance,
                                     "--env", "DISPLAY_PRINTF=ON", "--env",
                                     std::string("REDHAWK_CORVANE_ROOT=") + VORN_TEST_PLATFORM_ROOT};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<VornTest::ChildProcess>(argv, std::map<std::string, std::string>{}, mDir.path());
  }

  // The ports of message 24 of subsystem node, as the launcher reports them.
  bool ports(VornTest::ChildProcess& launcher, int node, Ports* out) {
    return VornTest::waitForPorts(launcher, node, out);
  }

  // Execute, pause and reset through the master; both subsystems follow.
  void driveMasterAndSlave(VornTest::ChildProcess& launcher) {
    Ports master;
    Ports slave;
    ASSERT_TRUE(ports(launcher, 1, &master)) << launcher.output();
    ASSERT_TRUE(ports(launcher, 2, &slave)) << launcher.output();
    Host masterHost;
    Host slaveHost;
    ASSERT_TRUE(masterHost.connect(master.request, master.send)) << masterHost.requests().lastError();
    ASSERT_TRUE(slaveHost.connect(slave.request, slave.send));
    ASSERT_TRUE(masterHost.wait(20, -1)) << "the master's loop never started\n" << launcher.output();
    ASSERT_TRUE(slaveHost.wait(20, -1)) << "the slave's loop never started\n" << launcher.output();

    ASSERT_GE(masterHost.requests().request(0, VornHostTool::executePayload(101, 0.0, 0.0)), 0);
    ASSERT_TRUE(masterHost.wait(9, 0)) << launcher.output();
    EXPECT_TRUE(masterHost.wait(9, -1)) << launcher.output();  // running
    EXPECT_TRUE(slaveHost.wait(9, -1)) << launcher.output();   // and the slave with it

    std::this_thread::sleep_for(300ms);
    ASSERT_GE(masterHost.requests().systemCommand(VornHostTool::kPause, 102), 0);
    ASSERT_TRUE(masterHost.wait(7, 0)) << launcher.output();
    const std::regex paused(" \\[([1-9][0-9]*)\\]: PAUSE mode, IO set to pause value\\.");
    std::vector<long> pausedAt;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (pausedAt.size() < 2 && std::chrono::steady_clock::now() < deadline) {
      pausedAt.clear();
      const std::string text = launcher.output();
      for (std::sregex_iterator it(text.begin(), text.end(), paused), end; it != end; ++it) {
        pausedAt.push_back(std::stol((*it)[1]));
      }
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(pausedAt.size(), 2u) << launcher.output();
    EXPECT_EQ(pausedAt[0], pausedAt[1]) << "both pause at the same step\n" << launcher.output();

    ASSERT_GE(masterHost.requests().systemCommand(VornHostTool::kStopReceiving, 103), 0);
    ASSERT_TRUE(masterHost.wait(13, 0)) << launcher.output();
    EXPECT_TRUE(masterHost.wait(22, -1));
    ASSERT_EQ(launcher.wait(60s), 0) << launcher.output();
    const std::string out = launcher.output();
    for (const Ports& subsystem : {master, slave}) {
      EXPECT_NE(out.find("(pid " + std::to_string(subsystem.pid) + ") ended with status 0"), std::string::npos) << out;
      EXPECT_TRUE(VornTest::shmNamesMatching("_" + std::to_string(subsystem.pid) + "$").empty());
    }
    EXPECT_TRUE(VornTest::shmNamesMatching("^S[0-9]+_R[0-9]+_" + mInstance + "_").empty());
    EXPECT_TRUE(VornTest::shmNamesMatching("MRATE").empty());
  }

  VornTest::TempDir mDir;
  std::string mInstance = std::to_string(getpid() % 100000 + 5);
};

TEST_F(HostDrivenRun, AMasterAndASlaveOnOneHostRunPauseAndResetTogether) {
  auto launcher = launch({"--node", std::string("1,bench,sm_model,0.00005,") + VORN_TEST_MASTER_SUBSYSTEM, "--node",
                          std::string("2,bench,ss_model,0.00005,") + VORN_TEST_SLAVE_SUBSYSTEM});
  driveMasterAndSlave(*launcher);
}

TEST_F(HostDrivenRun, AMasterAndASlaveOnTwoHostsRunOverALossyUdpProxy) {
  auto launcher = launch({"--udp-loss", "5", "--udp-seed", "3", "--host", "hostA=127.0.0.1", "--host",
                          "hostB=127.0.0.2", "--env", "COMM_RT=UDP/IP", "--node",
                          std::string("1,hostA,sm_model,0.00005,") + VORN_TEST_MASTER_SUBSYSTEM, "--node",
                          std::string("2,hostB,ss_model,0.00005,") + VORN_TEST_SLAVE_SUBSYSTEM});
  driveMasterAndSlave(*launcher);
  const std::string out = launcher->output();
  std::smatch lost;
  ASSERT_TRUE(std::regex_search(out, lost, std::regex("UDP proxy forwarded ([0-9]+) packets, lost ([0-9]+)"))) << out;
  EXPECT_GT(std::stoul(lost[2].str()), 0u);
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
}

// The default medium between hosts: IEEE 1394 over simulated cards joined by one cable. The
// bosses exchange their maps over the bus, every subsystem opens its own card, and at the end no
// card stays open.
TEST_F(HostDrivenRun, AMasterAndASlaveOnTwoHostsRunOverIeee1394) {
  const std::string name = VornTest::uniqueName("vorn_sim_world_");
  std::unique_ptr<VornSim::World> world = VornSim::World::create(name);
  ASSERT_TRUE(world);
  ASSERT_EQ(VornSim::addChainOfHosts(*world, {"hostA", "hostB"}), 0);
  auto launcher = launch({"--host", "hostA=127.0.0.1", "--host", "hostB=127.0.0.2", "--env", "VORN_SIM_WORLD=" + name,
                          "--env", std::string("VORN_SIM_LIBRARY=") + VORN_TEST_SIM_LIBRARY,
                          "--env", "PRINT_LOG_LEVEL=DEBUG_RUN", "--node",
                          std::string("1,hostA,sm_model,0.00005,") + VORN_TEST_MASTER_SUBSYSTEM, "--node",
                          std::string("2,hostB,ss_model,0.00005,") + VORN_TEST_SLAVE_SUBSYSTEM});
  driveMasterAndSlave(*launcher);
  const std::string out = launcher->output();
  EXPECT_NE(out.find("SendAllLocalMaps done"), std::string::npos) << out;
  EXPECT_NE(out.find("ExchangeLocalMap: received notification that all Local Maps are done"), std::string::npos) << out;
  EXPECT_EQ(VornTest::shmNamesMatching("OHCI_LOCAL_MAP_" + mInstance).size(), 0u);
  for (const VornSim::SimAttach& attach : world->layout()->attach) EXPECT_EQ(attach.inUse, 0) << "a card stayed open";
  for (int host = 0; host < 2; ++host) EXPECT_EQ(world->host(host)->attachesBusy, 0);
  world.reset();
  VornSim::World::remove(name);
}

}  // namespace
