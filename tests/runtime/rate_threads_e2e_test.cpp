// The two-rate model as a real subsystem under the launcher stand-in, driven by a loopback host:
// execute, pause, execute and reset, with its sub-rate in a thread of its own or computed by the
// communication thread. The schedule resumes after the pause and the process ends cleanly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <map>
#include <memory>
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

using VornTest::Launcher;

class TwoRateSubsystem : public VornTest::DaemonRegistryTest, public ::testing::WithParamInterface<int> {
 protected:
  Launcher launch() {
    std::vector<std::string> argv = {VORN_TEST_LAUNCHER, "--mode", "2", "--timeout", "60", "--env", "DISPLAY_PRINTF=ON",
                                     "--env", "DEBUG_MAIN_PROC=ON", "--env",
                                     std::string("REDHAWK_CORVANE_ROOT=") + VORN_TEST_PLATFORM_ROOT, "--env",
                                     "VORN_TEST_COMM_RATE=" + std::to_string(GetParam()), "--node",
                                     std::string("1,bench,sm_model,0.001,") + VORN_TEST_TWO_RATE_SUBSYSTEM};
    return Launcher(new VornTest::ChildProcess(argv, std::map<std::string, std::string>{}, mDir.path()));
  }
  VornTest::TempDir mDir;
};

TEST_P(TwoRateSubsystem, RunsPausesRunsAgainAndEndsEveryThreadAtTheReset) {
  auto launcher = launch();
  VornTest::SubsystemPorts ports;
  ASSERT_TRUE(VornTest::waitForPorts(*launcher, 1, &ports)) << launcher->output();
  VornHostTool::RequestLink requests;
  ASSERT_TRUE(requests.connect("127.0.0.1", ports.request)) << requests.lastError();
  VornHostTool::SendLink sends;
  ASSERT_TRUE(sends.connect("127.0.0.1", ports.send)) << sends.lastError();
  VornTest::HostReceiver host(sends);
  requests.startKeepAlive(1000);
  ASSERT_TRUE(host.wait(20, -1)) << "the loop never started\n" << launcher->output();

  VornHostTool::SystemMessage answer;
  ASSERT_GE(requests.request(0, VornHostTool::executePayload(101, 0.0, 0.0)), 0);
  ASSERT_TRUE(host.wait(9, 0, &answer)) << launcher->output();
  EXPECT_EQ(answer.value, 0);
  EXPECT_TRUE(host.wait(9, -1)) << "the model runs\n" << launcher->output();
  std::this_thread::sleep_for(300ms);
  ASSERT_GE(requests.systemCommand(VornHostTool::kPause, 102), 0);
  ASSERT_TRUE(host.wait(7, 0)) << launcher->output();
  std::vector<std::string> paused;
  ASSERT_TRUE(launcher->waitForMatch(" \\[([1-9][0-9]*)\\]: PAUSE mode, IO set to pause value\\.", 10s, &paused))
      << launcher->output();
  const long pausedAt = std::stol(paused[0]);

  ASSERT_GE(requests.request(0, VornHostTool::executePayload(103, 0.0, 0.0)), 0);
  ASSERT_TRUE(host.wait(9, 0, nullptr, 1)) << "the second execute\n" << launcher->output();
  std::this_thread::sleep_for(300ms);
  ASSERT_GE(requests.systemCommand(VornHostTool::kStopReceiving, 104), 0);
  ASSERT_TRUE(host.wait(13, 0)) << launcher->output();
  requests.stopKeepAlive();
  ASSERT_EQ(launcher->wait(30s), 0) << launcher->output();

  const std::string out = launcher->output();
  std::smatch summary;
  ASSERT_TRUE(std::regex_search(out, summary,
                                std::regex("two-rate run: base steps ([0-9]+), sub-rate runs ([0-9]+), out of step ([0-9]+), "
                                           "overruns (-?[0-9]+)")))
      << out;
  const long steps = std::stol(summary[1]);
  const long runs = std::stol(summary[2]);
  const long overruns = std::max(std::stol(summary[4]), 0L);
  // A loaded machine may step slower than real time: any step after the pause shows the resume.
  EXPECT_GT(steps, pausedAt) << "the schedule went on after the pause\n" << out;
  // Each release that met a busy sub-rate counted an overrun and may be left untaken at the stop.
  const long hits = (steps + 3) / 4;
  EXPECT_GE(runs, hits - 1 - overruns) << out;
  EXPECT_LE(runs, hits) << out;
  EXPECT_EQ(std::stol(summary[3]), 0) << out;
  EXPECT_EQ(out.find("did not end"), std::string::npos) << out;
  EXPECT_EQ(out.find("when shielding masked CPUs"), std::string::npos) << out;
  EXPECT_EQ(out.find("could not assign"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Rates, TwoRateSubsystem, ::testing::Values(0, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("SubRateThread") : std::string("SubRateOnTheCommThread");
                         });

}  // namespace
