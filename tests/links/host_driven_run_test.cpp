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

#include "hostlink/node_registry.h"
#include "platform/target/hosttool/host_link.h"
#include "platform/target/hosttool/host_messages.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using VornHostTool::SystemMessage;

std::vector<std::string> shmNames(const std::regex& pattern) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
    const std::string name = entry.path().filename().string();
    if (std::regex_search(name, pattern)) names.push_back(name);
  }
  return names;
}

// The host side of one subsystem: both connections, and the system messages it receives.
class Host {
 public:
  bool connect(int requestPort, int sendPort) {
    if (!mRequests.connect("127.0.0.1", requestPort) || !mSends.connect("127.0.0.1", sendPort)) return false;
    mThread = std::thread([this] { run(); });
    mRequests.startKeepAlive(1000);
    return true;
  }
  ~Host() {
    mRequests.stopKeepAlive();
    mStop = true;
    if (mThread.joinable()) mThread.join();
  }
  VornHostTool::RequestLink& requests() { return mRequests; }

  // The first system message with command and origin (0 answer, -1 notification) in time.
  bool wait(int command, int origin, std::chrono::milliseconds timeout = 20s) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, timeout, [&] {
      for (const SystemMessage& message : mMessages) {
        if (message.command == command && message.origin == origin) return true;
      }
      return false;
    });
  }

 private:
  void run() {
    VornHostTool::Reassembler reassembler;
    while (!mStop) {
      VornHostTool::Chunk chunk;
      if (!mSends.readChunk(&chunk, 100)) {
        if (mSends.lastError() == "timeout") continue;
        return;
      }
      VornHostTool::Message message;
      SystemMessage system;
      if (reassembler.add(chunk, &message) && message.kind == 0 && VornHostTool::decodeSystem(message, &system)) {
        std::lock_guard<std::mutex> lock(mMutex);
        mMessages.push_back(system);
        mChanged.notify_all();
      }
    }
  }

  VornHostTool::RequestLink mRequests;
  VornHostTool::SendLink mSends;
  std::atomic<bool> mStop{false};
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<SystemMessage> mMessages;
  std::thread mThread;
};

struct Ports {
  int pid = 0;
  int request = 0;
  int send = 0;
};

class HostDrivenRun : public ::testing::Test {
 protected:
  void SetUp() override {
    NodeShMem* memory = nullptr;
    int handle = 0;
    ASSERT_EQ(CreateVornSharedMem(&memory, &handle, nullptr, -1), 0);  // as the daemon does
    VornSharedMem_Unmap(memory, handle);
  }
  void TearDown() override { VornSharedMem_Remove(); }

  std::unique_ptr<VornTest::ChildProcess> launch(const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {VORN_TEST_LAUNCHER, "--mode", "1", "--timeout", "90", "--instance", mInstance,
                                     "--env", "DISPLAY_PRINTF=ON", "--env",
                                     std::string("REDHAWK_CORVANE_ROOT=") + VORN_TEST_PLATFORM_ROOT};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<VornTest::ChildProcess>(argv, std::map<std::string, std::string>{}, mDir.path());
  }

  // The ports of message 24 of subsystem node, as the launcher reports them.
  bool ports(VornTest::ChildProcess& launcher, int node, Ports* out) {
    const std::regex line("control: subsystem " + std::to_string(node) +
                          " pid ([0-9]+) host-request port ([0-9]+) target-request port ([0-9]+)\n");
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string text = launcher.output();
      std::smatch match;
      if (std::regex_search(text, match, line)) {
        *out = {std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3])};
        return out->request > 0 && out->send > 0;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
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
      EXPECT_TRUE(shmNames(std::regex("_" + std::to_string(subsystem.pid) + "$")).empty());
    }
    EXPECT_TRUE(shmNames(std::regex("^S[0-9]+_R[0-9]+_" + mInstance + "_")).empty());
    EXPECT_TRUE(shmNames(std::regex("MRATE")).empty());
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

}  // namespace
