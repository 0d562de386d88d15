// The example model started for real by the launcher stand-in, with the node registry of the
// daemon, the watchdog of the platform root, and a loopback host on both ports: the launcher gets
// the ports (message 24), the host connects to both and drives the run to its reset.
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "node/hosttool/host_link.h"
#include "node/hosttool/host_messages.h"
#include "tests/support/host_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using VornHostTool::SystemMessage;

using VornTest::HostReceiver;

using VornTest::Launcher;

class FullStart : public VornTest::DaemonRegistryTest {
 protected:
  Launcher launch(const char* executable, const char* mode = "2", std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {VORN_TEST_LAUNCHER, "--mode", mode, "--timeout", "60", "--env", "DISPLAY_PRINTF=ON",
                                     "--env", std::string("REDHAWK_CORVANE_ROOT=") + VORN_TEST_PLATFORM_ROOT};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("--node");
    argv.push_back(std::string("1,bench,sm_model,0.00005,") + executable);
    return Launcher(new VornTest::ChildProcess(argv, std::map<std::string, std::string>{}, modelDir()));
  }

  // The ports of message 24, as the launcher reports them.
  bool ports(VornTest::ChildProcess& launcher, int* pid, int* requestPort, int* sendPort) {
    VornTest::SubsystemPorts subsystem;
    const bool reported = VornTest::waitForPorts(launcher, 1, &subsystem);
    *pid = subsystem.pid;
    *requestPort = subsystem.request;
    *sendPort = subsystem.send;
    return reported;
  }

  // The subsystems start their asynchronous process from the launcher's directory.
  std::string modelDir() {
    if (symlink(VORN_TEST_QORLINK, mDir.file("Qorlink").c_str()) != 0 && errno != EEXIST) ADD_FAILURE() << "no Qorlink";
    return mDir.path();
  }

  VornTest::TempDir mDir;
};

TEST_F(FullStart, TheHostConnectsToBothPortsAndDrivesTheRunToItsReset) {
  auto launcher = launch(TARN_1_SM_EXECUTABLE);
  int pid = 0, requestPort = 0, sendPort = 0;
  ASSERT_TRUE(ports(*launcher, &pid, &requestPort, &sendPort)) << launcher->output();

  VornHostTool::RequestLink requests;
  ASSERT_TRUE(requests.connect("127.0.0.1", requestPort)) << requests.lastError();
  VornHostTool::SendLink sends;
  ASSERT_TRUE(sends.connect("127.0.0.1", sendPort)) << sends.lastError();
  HostReceiver host(sends);
  requests.startKeepAlive(1000);

  ASSERT_TRUE(host.wait(20, -1)) << "the execution loop never started\n" << launcher->output();
  SystemMessage answer;
  ASSERT_GE(requests.request(0, VornHostTool::executePayload(101, 0.0, 0.0)), 0);
  ASSERT_TRUE(host.wait(9, 0, &answer)) << launcher->output();
  EXPECT_EQ(answer.marker, 101);
  EXPECT_EQ(answer.value, 0);
  EXPECT_TRUE(host.wait(9, -1));  // the model runs

  std::this_thread::sleep_for(300ms);
  ASSERT_GE(requests.systemCommand(VornHostTool::kPause, 102), 0);
  ASSERT_TRUE(host.wait(7, 0, &answer)) << launcher->output();
  EXPECT_EQ(answer.marker, 102);
  // The loop prints the pause after the answer goes out, and the run began with a pause of its
  // own at step 0: wait for the one at a later step.
  std::vector<std::string> paused;
  ASSERT_TRUE(launcher->waitForMatch(" \\[([1-9][0-9]*)\\]: PAUSE mode, IO set to pause value\\.", 10s, &paused))
      << launcher->output();
  const long pausedAt = std::stol(paused[0]);

  ASSERT_GE(requests.systemCommand(VornHostTool::kModelInfo, 103), 0);
  ASSERT_TRUE(host.wait(17, 0, &answer));
  EXPECT_EQ(answer.modelState, 7);  // paused

  ASSERT_GE(requests.systemCommand(VornHostTool::kSingleStep, 104), 0);
  ASSERT_TRUE(host.wait(10, 0, &answer));
  EXPECT_EQ(answer.marker, 104);
  const std::string stepped = " [" + std::to_string(pausedAt + 1) + "]: SINGLE STEP mode, IO set to run value.";
  EXPECT_TRUE(launcher->waitForOutput(stepped, 10s)) << launcher->output();

  ASSERT_GE(requests.systemCommand(VornHostTool::kStopReceiving, 105), 0);
  ASSERT_TRUE(host.wait(13, 0, &answer)) << launcher->output();
  EXPECT_EQ(answer.marker, 105);
  EXPECT_TRUE(host.wait(22, -1));  // reset done
  requests.stopKeepAlive();

  ASSERT_EQ(launcher->wait(60s), 0) << launcher->output();
  const std::string out = launcher->output();
  EXPECT_NE(out.find("subsystem 1 (pid " + std::to_string(pid) + ") ended with status 0"), std::string::npos) << out;
  EXPECT_NE(out.find("subsystem 1 announced"), std::string::npos) << out;
  EXPECT_NE(out.find("]: Reset"), std::string::npos) << out;
  EXPECT_EQ(out.find("Timed out waiting for send to finish."), std::string::npos) << "a clean shutdown\n" << out;
  EXPECT_TRUE(VornTest::shmNamesContaining("_" + std::to_string(pid)).empty());
  EXPECT_TRUE(VornTest::shmNamesContaining("MRATE").empty());
  EXPECT_TRUE(VornTest::shmNamesContaining("CORVANE").empty());  // the registry goes with its last subsystem
}

// A run that the model stops (its stop time): the shutdown sends notification 14 and everything
// still queued before the host connections close.
TEST_F(FullStart, AStopAskedByTheModelReachesTheHostBeforeTheLinksClose) {
  auto launcher = launch(TARN_1_SM_EXECUTABLE, "1");
  int pid = 0, requestPort = 0, sendPort = 0;
  ASSERT_TRUE(ports(*launcher, &pid, &requestPort, &sendPort)) << launcher->output();
  VornHostTool::RequestLink requests;
  ASSERT_TRUE(requests.connect("127.0.0.1", requestPort)) << requests.lastError();
  VornHostTool::SendLink sends;
  ASSERT_TRUE(sends.connect("127.0.0.1", sendPort)) << sends.lastError();
  HostReceiver host(sends);
  ASSERT_TRUE(host.wait(20, -1)) << launcher->output();
  ASSERT_GE(requests.request(0, VornHostTool::executePayload(7, 0.01, 0.0)), 0);  // 200 steps
  EXPECT_TRUE(host.wait(14, -1)) << launcher->output();
  EXPECT_TRUE(host.wait(22, -1));
  ASSERT_EQ(launcher->wait(60s), 0) << launcher->output();
  const std::string out = launcher->output();
  EXPECT_NE(out.find(" [200]: STOP asked by the model."), std::string::npos) << out;
  EXPECT_EQ(out.find("Timed out waiting for send to finish."), std::string::npos) << "a clean shutdown\n" << out;
  EXPECT_TRUE(VornTest::shmNamesContaining("_" + std::to_string(pid)).empty());
}

TEST_F(FullStart, AnErrorRaisedEarlyIsReportedOnlyOnceTheHostIsConnected) {
  auto launcher = launch(VORN_TEST_FAILING_SUBSYSTEM, "1", {"--env", "VORN_TEST_FAIL=setTargetTopology"});
  int pid = 0, requestPort = 0, sendPort = 0;
  ASSERT_TRUE(ports(*launcher, &pid, &requestPort, &sendPort)) << launcher->output();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(launcher->output().find("Error code 35"), std::string::npos) << "reported before the host came";

  VornHostTool::RequestLink requests;
  ASSERT_TRUE(requests.connect("127.0.0.1", requestPort)) << requests.lastError();
  VornHostTool::SendLink sends;
  ASSERT_TRUE(sends.connect("127.0.0.1", sendPort)) << sends.lastError();
  HostReceiver host(sends);
  ASSERT_EQ(launcher->wait(60s), 1) << launcher->output();
  const std::string out = launcher->output();
  EXPECT_NE(out.find("Stopping simulation."), std::string::npos) << out;
  EXPECT_NE(out.find("VornInit: Error code 35"), std::string::npos) << out;
  EXPECT_NE(out.find("VornInit error \n"), std::string::npos) << out;
  EXPECT_NE(out.find("ended with status 1"), std::string::npos) << out;
  EXPECT_TRUE(VornTest::shmNamesContaining("_" + std::to_string(pid)).empty());
}

TEST_F(FullStart, AStopRequestEndsTheWaitForTheHost) {
  auto launcher = launch(TARN_1_SM_EXECUTABLE, "1");
  int pid = 0, requestPort = 0, sendPort = 0;
  ASSERT_TRUE(ports(*launcher, &pid, &requestPort, &sendPort)) << launcher->output();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(pid, SIGINT), 0);
  ASSERT_EQ(launcher->wait(30s), 1) << launcher->output();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);  // not the 60 s of the accept wait
  const std::string out = launcher->output();
  EXPECT_NE(out.find("RECV: error connecting to host"), std::string::npos) << out;
  EXPECT_NE(out.find("ended with status 1"), std::string::npos) << out;
  EXPECT_TRUE(VornTest::shmNamesContaining("_" + std::to_string(pid)).empty());
}

// A field of /proc/PID/status in kB ("VmLck", "VmRSS"), or -1.
long statusKb(int pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Every real-time mode keeps the subsystem's pages resident from its start-up on (a page fault in
// a step is a missed deadline), the timer mode too; a plain simulation locks nothing.
TEST_F(FullStart, EveryRealTimeModeLocksTheMemoryOfTheRunningSubsystem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the address and thread sanitizers make mlockall a no-op in the executable they build";
#endif
  rlimit limit = {};
  ASSERT_EQ(getrlimit(RLIMIT_MEMLOCK, &limit), 0);
  if (geteuid() != 0 && limit.rlim_cur != RLIM_INFINITY) GTEST_SKIP() << "this user may not lock its memory";
  // The tests' own DEBUG_MAIN_PROC=ON (default scheduling for the subsystems they start) is
  // taken back where a case is about a real-time run; the loop's priority is only set once a
  // host has connected, and none does here.
  const std::vector<std::string> realTime = {"--env", "DEBUG_MAIN_PROC=OFF"};
  const struct {
    const char* name;
    const char* mode;
    std::vector<std::string> extra;
    bool locked;
  } cases[] = {
      {"hardware-synchronised", "0", realTime, true},
      {"operating-system timer", "2", realTime, true},
      {"simulation at high priority", "1", {"--env", "DEBUG_MAIN_PROC=OFF", "--env", "SIMULATION_HIGH_PRIO=ON"}, true},
      {"plain simulation", "1", realTime, false},
      {"operating-system timer, main process under a debugger", "2", {"--env", "DEBUG_MAIN_PROC=ON"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto launcher = launch(TARN_1_SM_EXECUTABLE, c.mode, c.extra);
    int pid = 0, requestPort = 0, sendPort = 0;
    ASSERT_TRUE(ports(*launcher, &pid, &requestPort, &sendPort)) << launcher->output();
    const long locked = statusKb(pid, "VmLck");
    const long resident = statusKb(pid, "VmRSS");
    ASSERT_GT(resident, 0);
    if (c.locked) {
      // Current and future pages: everything resident is locked, and more (mappings not touched yet).
      EXPECT_GE(locked, resident) << launcher->output();
    } else {
      EXPECT_EQ(locked, 0) << launcher->output();
    }
    EXPECT_EQ(launcher->output().find("cannot be locked"), std::string::npos) << launcher->output();
    ASSERT_EQ(kill(pid, SIGINT), 0);
    ASSERT_EQ(launcher->wait(30s), 1) << launcher->output();
  }
}

}  // namespace
