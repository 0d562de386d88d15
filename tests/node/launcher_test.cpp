/*
 * Runs the launcher program as a child process and judges it by its exit status and the text it
 * prints. Each test builds a command line, with node() composing the --node values, and lets the
 * launcher start test subsystems, system programs or small shell scripts. The output is searched
 * after the child has ended, through settledOutput(). Two tests also look at /dev/shm/CORVANE, a
 * name the whole machine shares, so they demand a private shared memory first and depend on
 * whether the registry exists beforehand.
 */
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/node/settled_output.h"

namespace {

using namespace std::chrono_literals;

// Joins the five fields of one --node value: node(1, "benchA", "sm_a", "0.001", "/bin/true") gives
// "1,benchA,sm_a,0.001,/bin/true". The step stays text, so the launcher sees exactly the digits
// written in the test.
std::string node(int number, const char* host, const char* name, const char* step,
                 const char* executable = VORN_TEST_SUBSYSTEM) {
  return std::to_string(number) + "," + host + "," + name + "," + step + "," + executable;
}

TEST(Launcher, TwoSubsystemsOfOneHostMeetAndElectTheirClocks) {
  // Both --node values name the step 0.00005, but VORN_TEST_SUBSYSTEMS gives node 2 a sample time
  // of 0.0002 with I/O, four times that of node 1.
  VornTest::ChildProcess launcher({VORN_TEST_LAUNCHER, "--mode", "0", "--instance", "7", "--load", "3", "--env",
                                   "WATCHDOG=OFF", "--env", "VORN_TEST_SUBSYSTEMS=1:0.00005:0 2:0.0002:1", "--node",
                                   node(1, "benchA", "sm_fast", "0.00005"), "--node",
                                   node(2, "benchA", "ss_slow", "0.00005")});
  ASSERT_EQ(launcher.wait(60s), 0) << launcher.output();
  const std::string output = VornTest::settledOutput(launcher);
  EXPECT_NE(output.find("control: subsystem 1 pid"), std::string::npos) << output;
  // The test subsystem publishes 40000 + 2 * node and 40001 + 2 * node, hence 40002/40003 for node
  // 1 and 40004/40005 for node 2.
  EXPECT_NE(output.find("host-request port 40002 target-request port 40003"), std::string::npos) << output;
  EXPECT_NE(output.find("host-request port 40004 target-request port 40005"), std::string::npos) << output;
  // Each subsystem waits for its host from now on: the launcher says where.
  EXPECT_NE(output.find("subsystem 1 waiting for a host on request port 40002 / send port 40003 (time-out 60 s)"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("subsystem 2 waiting for a host on request port 40004 / send port 40005 (time-out 60 s)"),
            std::string::npos)
      << output;
  // The common status time is 0.0002 s: node 1 takes 0.0002 / 0.00005 = 4 steps in it, node 2 only
  // one.
  EXPECT_NE(output.find("node 1 clock 3 factor 1 by 'sm_fast' status 0.0002 decimation 4"), std::string::npos) << output;
  EXPECT_NE(output.find("node 2 clock 2 factor 4 by 'sm_fast' status 0.0002 decimation 1"), std::string::npos) << output;
  EXPECT_NE(output.find("subsystem 1 announced, 2 exchanges"), std::string::npos) << output;
  EXPECT_NE(output.find("subsystem 2 announced, 2 exchanges"), std::string::npos) << output;
  EXPECT_NE(output.find("2 exchanges answered, success"), std::string::npos) << output;
}

TEST(Launcher, ASubsystemThatDiesEndsTheOthersExchangesAtOnce) {
  auto start = std::chrono::steady_clock::now();
  // /bin/true ends at once without contacting the control process, so node 1 waits for a partner
  // that cannot come.
  VornTest::ChildProcess launcher({VORN_TEST_LAUNCHER, "--mode", "0", "--env", "WATCHDOG=OFF", "--node",
                                   node(1, "benchA", "sm_a", "0.001"), "--node",
                                   node(2, "benchB", "ss_b", "0.001", "/bin/true")});
  EXPECT_EQ(launcher.wait(60s), 1) << launcher.output();
  const std::string output = VornTest::settledOutput(launcher);
  EXPECT_NE(output.find("subsystem 2 never announced"), std::string::npos) << output;
  // The test subsystem returns 5 when VornSubSysRateInit fails, a point it reaches only after its
  // own announcement succeeded.
  EXPECT_NE(output.find("ended with status 5"), std::string::npos) << output;  // node 1 failed its exchange
  EXPECT_NE(output.find("Error receiving initialization data"), std::string::npos) << output;
  // Half of what wait() allows, so an ending that merely follows a long time-out fails here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

// A subsystem that reports whether the node registry exists while it runs.
std::string registryProbe(const VornTest::TempDir& folder) {
  const std::string script = folder.file("registry_probe");
  // This becomes the format of the shell's printf inside single quotes, so it must hold no quote,
  // percent sign or backslash; its newlines are already real.
  const std::string text = "#!/bin/sh\nif test -e /dev/shm/CORVANE; then echo probe: registry present; fi\n";
  // EXPECT, because an ASSERT cannot stand in a function that returns a value.
  EXPECT_EQ(system(("printf '" + text + "' > " + script + " && chmod 755 " + script).c_str()), 0);
  return script;
}

bool registryExists() { return access("/dev/shm/CORVANE", F_OK) == 0; }

TEST(Launcher, WithoutANodeDaemonItHoldsTheNodeRegistryForItsRun) {
  ASSERT_TRUE(VornTest::hasPrivateShm()) << "the node registry has a machine-wide name";
  // With a registry already there the launcher would neither create nor remove one, and the
  // messages below would be missing.
  ASSERT_FALSE(registryExists());
  VornTest::TempDir folder;
  VornTest::ChildProcess launcher(
      {VORN_TEST_LAUNCHER, "--node", node(1, "benchA", "sm_a", "0.001", registryProbe(folder).c_str())});
  // The status is not compared: the probe ends without announcing itself, and the test is about
  // the registry's lifetime.
  launcher.wait(30s);
  const std::string output = VornTest::settledOutput(launcher);
  EXPECT_NE(output.find("no node daemon holds the node registry CORVANE: created it for this run"), std::string::npos)
      << output;
  EXPECT_NE(output.find("probe: registry present"), std::string::npos) << output;
  EXPECT_NE(output.find("removed the node registry CORVANE it created"), std::string::npos) << output;
  EXPECT_FALSE(registryExists());
}

TEST(Launcher, LeavesTheDaemonsNodeRegistryAlone) {
  ASSERT_TRUE(VornTest::hasPrivateShm()) << "the node registry has a machine-wide name";
  VornTest::ChildProcess daemon({VORN_TEST_NODED, "create"});
  ASSERT_EQ(daemon.wait(10s), 0) << daemon.output();
  VornTest::TempDir folder;
  VornTest::ChildProcess launcher(
      {VORN_TEST_LAUNCHER, "--node", node(1, "benchA", "sm_a", "0.001", registryProbe(folder).c_str())});
  launcher.wait(30s);
  const std::string output = VornTest::settledOutput(launcher);
  EXPECT_NE(output.find("probe: registry present"), std::string::npos) << output;
  // Both messages of the previous test contain this text, so its absence rules out creation and
  // removal alike.
  EXPECT_EQ(output.find("node registry CORVANE"), std::string::npos) << output;
  EXPECT_TRUE(registryExists());
  // Leaves no registry behind for a test that requires its absence.
  VornTest::ChildProcess remove({VORN_TEST_NODED, "remove"});
  EXPECT_EQ(remove.wait(10s), 0);
}

TEST(Launcher, RefusesABadCommandLine) {
  // One fault per row: no node, four fields instead of five, node number 0, a number used twice,
  // instance 0, an unknown option.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--node", "1,benchA,sm_a,0.001"},
      {"--node", "0,benchA,sm_a,0.001,/bin/true"},
      {"--node", "1,benchA,sm_a,0.001,/bin/true", "--node", "1,benchA,sm_b,0.001,/bin/true"},
      {"--instance", "0", "--node", "1,benchA,sm_a,0.001,/bin/true"},
      {"--bogus", "x"},
  };
  for (const auto& arguments : cases) {
    std::vector<std::string> argv = {VORN_TEST_LAUNCHER};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    VornTest::ChildProcess launcher(argv);
    EXPECT_EQ(launcher.wait(10s), 2) << launcher.output();
    EXPECT_NE(VornTest::settledOutput(launcher).find("usage:"), std::string::npos);
  }
}

TEST(Launcher, ForwardsSigintToItsSubsystems) {
  VornTest::TempDir folder;
  const std::string script = folder.file("slow_subsystem");
  // exec puts sleep in the shell's place under the same pid, so a signal to the subsystem reaches
  // sleep itself.
  ASSERT_EQ(system(("printf '#!/bin/sh\\nexec sleep 30\\n' > " + script + " && chmod 755 " + script).c_str()), 0);
  VornTest::ChildProcess launcher({VORN_TEST_LAUNCHER, "--node", node(1, "benchA", "sm_a", "0.001", script.c_str())});
  // A signal sent earlier could arrive before there is a subsystem to forward it to.
  ASSERT_TRUE(launcher.waitForOutput("started subsystem 1", 10s)) << launcher.output();
  launcher.signal(SIGINT);
  EXPECT_EQ(launcher.wait(20s), 1) << launcher.output();
  const std::string output = VornTest::settledOutput(launcher);
  EXPECT_NE(output.find("signal received, stopping the subsystems"), std::string::npos);
  // 128 + 2, the usual status for a process ended by SIGINT.
  EXPECT_NE(output.find("ended with status 130"), std::string::npos) << output;
}

// A test that ends while its launcher runs (a failed assertion) takes the subsystems with it.
TEST(Launcher, ASubsystemDoesNotOutliveTheTestThatLeftItsLauncherRunning) {
  VornTest::TempDir folder;
  const std::string script = folder.file("slow_subsystem");
  ASSERT_EQ(system(("printf '#!/bin/sh\\nexec sleep 30\\n' > " + script + " && chmod 755 " + script).c_str()), 0);
  int subsystem = 0;
  {
    VornTest::ChildProcess launcher({VORN_TEST_LAUNCHER, "--node", node(1, "benchA", "sm_a", "0.001", script.c_str())});
    std::vector<std::string> match;
    ASSERT_TRUE(launcher.waitForMatch("started subsystem 1 \\(sm_a\\) pid ([0-9]+)\n", 30s, &match)) << launcher.output();
    // match[0] is the captured pid, not the whole line, on which stoi would throw.
    subsystem = std::stoi(match[0]);
  }
  bool gone = false;
  for (const auto deadline = std::chrono::steady_clock::now() + 10s; !gone && std::chrono::steady_clock::now() < deadline;) {
    std::ifstream stat("/proc/" + std::to_string(subsystem) + "/stat");
    std::string field;
    // The third field of /proc/<pid>/stat is the state, as in "4711 (sleep) S". An unreadable file
    // means the process is gone; Z means it has ended but is not yet reaped. The test is not its
    // parent and cannot wait for it.
    gone = !(stat >> field >> field >> field) || field == "Z";
    if (!gone) std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(gone) << "subsystem " << subsystem << " still runs";
}

}  // namespace
