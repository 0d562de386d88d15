// The example model driven by the host tool as a user drives it: the launcher starts tarn_1_sm,
// vorn_hosttool connects to both ports and runs its actions; what the tool prints and the files
// the subsystem writes are checked.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/host_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

class HostToolRoad : public VornTest::DaemonRegistryTest {
 protected:
  // Starts the example model under the launcher and returns once its ports are known.
  void start() {
    if (symlink(VORN_TEST_QORLINK, mDir.file("Qorlink").c_str()) != 0 && errno != EEXIST) FAIL() << "no Qorlink";
    mLauncher = VornTest::Launcher(new VornTest::ChildProcess(
        {VORN_TEST_LAUNCHER, "--mode", "2", "--timeout", "60", "--env", "DISPLAY_PRINTF=ON", "--env",
         std::string("REDHAWK_CORVANE_ROOT=") + VORN_TEST_PLATFORM_ROOT, "--node",
         std::string("1,bench,sm_model,0.00005,") + TARN_1_SM_EXECUTABLE},
        std::map<std::string, std::string>{}, mDir.path()));
    ASSERT_TRUE(VornTest::waitForPorts(*mLauncher, 1, &mPorts)) << mLauncher->output();
  }
  // Runs the tool with the actions against the model; its exit status.
  int tool(const std::vector<std::string>& actions, std::string* output, std::chrono::seconds limit = 60s) {
    std::vector<std::string> argv = {VORN_HOSTTOOL, "--request-port", std::to_string(mPorts.request), "--send-port",
                                     std::to_string(mPorts.send), "--keep-alive", "1000"};
    argv.insert(argv.end(), actions.begin(), actions.end());
    VornTest::ChildProcess child(argv, {}, mDir.path());
    const int status = child.wait(limit);
    *output = child.output();
    return status;
  }
  bool exists(const std::string& name) {
    struct stat info {};
    return stat(mDir.file(name).c_str(), &info) == 0;
  }

  VornTest::TempDir mDir;
  VornTest::Launcher mLauncher;
  VornTest::SubsystemPorts mPorts;
};

// Every snapshot request is answered and the tool goes on: a restore while the model runs is
// refused at once, the take writes NAME_1.snap and the restore of the same NAME finds it, a
// restore of a file that is not there fails with the target's reason.
TEST_F(HostToolRoad, SnapshotsAreTakenAndRestoredByTheSameNameAndEveryRequestIsAnswered) {
  start();
  std::string output;
  const auto begun = std::chrono::steady_clock::now();
  const int status = tool({"expect", "20", "20000", "execute", "sleep", "300", "snapshot-restore", "s1", "pause",
                           "expect", "7", "5000", "snapshot-take", "s1", "snapshot-take", "s1", "snapshot-restore",
                           "s1", "snapshot-restore", "nothing", "reset", "expect", "22", "10000"},
                          &output);
  const auto took = std::chrono::steady_clock::now() - begun;
  ASSERT_EQ(status, 0) << output << mLauncher->output();
  EXPECT_LT(took, 10s) << "no request waited for an answer that does not come\n" << output;
  EXPECT_NE(output.find("Snapshot not restored because the model is running. Pause it first."), std::string::npos)
      << output;
  EXPECT_NE(output.find("Snapshot successfully taken."), std::string::npos) << output;
  EXPECT_NE(output.find("Snapshot successfully restored."), std::string::npos) << output;
  EXPECT_NE(output.find("An error occurs while taking or restoring a snapshot."), std::string::npos) << output;
  EXPECT_TRUE(exists("s1_1.snap")) << "a second take of s1 writes the same file";
  EXPECT_FALSE(exists("s1_2.snap"));
  EXPECT_NE(mLauncher->output().find("Cannot open snapshot file.  FILENAME = " + mDir.file("nothing_1.snap")),
            std::string::npos)
      << mLauncher->output();
  EXPECT_EQ(mLauncher->wait(30s), 0) << mLauncher->output();
}

// The parameters read back by name, a change applied and read again, and its effect: a non-zero
// Constant_Value makes the model ask for its own stop, which reaches the host.
TEST_F(HostToolRoad, AParameterChangedByNameTakesEffect) {
  start();
  std::string output;
  ASSERT_EQ(tool({"--parameters", TARN_1_SM_PARAMETERS, "expect", "20", "20000", "params", "param",
                  "PulseGenerator_Amp", "4", "params", "execute", "sleep", "200", "param", "Constant_Value", "1",
                  "expect", "14", "10000"},
                 &output),
            0)
      << output << mLauncher->output();
  const size_t before = output.find("  PulseGenerator_Amp = 1 (real)");
  const size_t after = output.find("  PulseGenerator_Amp = 4 (real)");
  ASSERT_NE(before, std::string::npos) << output;
  ASSERT_NE(after, std::string::npos) << output;
  EXPECT_LT(before, after);
  EXPECT_NE(output.find("parameters: 249 values in 1 page(s), 249 block parameters"), std::string::npos) << output;
  EXPECT_NE(output.find("  SFunction2_P9 = \"send message 1\" (text)"), std::string::npos) << output;
  EXPECT_NE(output.find("  SFunction2_P9_Size = [1 14] (size)"), std::string::npos) << output;
  EXPECT_NE(output.find("Successfully updated model parameters"), std::string::npos) << output;
  EXPECT_NE(output.find("system 14 (shutdown (model stop))"), std::string::npos) << output;
  EXPECT_EQ(mLauncher->wait(30s), 0) << mLauncher->output();
  EXPECT_NE(mLauncher->output().find("]: STOP asked by the model."), std::string::npos) << mLauncher->output();
}

// The monitoring group describes its probes and the tool goes on; a describe of another group is
// refused by the tool with the reason, before anything reaches the subsystem.
TEST_F(HostToolRoad, OnlyTheMonitoringGroupIsAskedForItsDescription) {
  start();
  std::string output;
  ASSERT_EQ(tool({"expect", "20", "20000", "probe", "1", "describe"}, &output), 2) << output;
  EXPECT_NE(output.find("describe is the monitoring group's alone: \"probe 25 describe\""), std::string::npos) << output;
  EXPECT_EQ(output.find("connected"), std::string::npos) << output;

  ASSERT_EQ(tool({"expect", "20", "20000", "probe", "25", "describe", "info", "expect", "17", "5000", "reset", "expect",
                  "22", "10000"},
                 &output),
            0)
      << output << mLauncher->output();
  EXPECT_NE(output.find("monitoring description: "), std::string::npos) << output;
  EXPECT_NE(output.find("model state 7 (paused)"), std::string::npos) << output;
  EXPECT_EQ(mLauncher->output().find("Probe: received unknown command"), std::string::npos) << mLauncher->output();
  EXPECT_EQ(mLauncher->wait(30s), 0) << mLauncher->output();
}

// A tool that gives up says why and that the subsystem takes the next host, which then ends it.
TEST_F(HostToolRoad, AToolThatGivesUpLeavesTheSubsystemToTheNextHost) {
  start();
  std::string output;
  ASSERT_EQ(tool({"expect", "20", "20000", "info", "expect", "9", "500"}, &output), 1) << output;
  EXPECT_NE(output.find("no system message 9 within 500 ms after info"), std::string::npos) << output;
  EXPECT_NE(output.find("accepts the next host on request port " + std::to_string(mPorts.request)), std::string::npos)
      << output;
  ASSERT_EQ(tool({"reset", "expect", "22", "10000"}, &output), 0) << output << mLauncher->output();
  EXPECT_EQ(mLauncher->wait(30s), 0) << mLauncher->output();
}

}  // namespace
