// Several subsystems as real processes under the launcher stand-in: they meet through its
// control process, build their status links over shared memory, shake hands and run, pause and
// reset together; and the handshake's failures when the control process misbehaves.
#include <chrono>
#include <csignal>
#include <thread>
#include <dirent.h>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/ohcisim/ohci_sim.h"
#include "platform/pcisim/pci_world.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using VornTest::ChildProcess;

std::string node(int number, const char* host, const char* subsystem) {
  return std::to_string(number) + "," + host + "," + subsystem + ",0.001," + VORN_TEST_LINK_SUBSYSTEM;
}

std::vector<std::string> segmentsOf(const std::string& instance) {
  std::vector<std::string> names;
  DIR* directory = opendir("/dev/shm");
  if (directory == nullptr) return names;
  const std::regex pattern("S[0-9]+_R[0-9]+_" + instance + "_[0-9]+_mem");
  while (dirent* entry = readdir(directory)) {
    if (std::regex_match(entry->d_name, pattern)) names.push_back(entry->d_name);
  }
  closedir(directory);
  return names;
}

size_t count(const std::string& text, const std::string& fragment) {
  size_t found = 0;
  for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++found;
  return found;
}

class DistributedRun : public ::testing::Test {
 protected:
  std::vector<std::string> launcher(const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {VORN_TEST_LAUNCHER, "--instance", mInstance, "--timeout", "60"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
  }
  std::vector<std::string> threeNodes() {
    return {"--node", node(1, "benchA", "sm_master"), "--node", node(2, "benchA", "ss_two"), "--node",
            node(3, "benchA", "ss_three")};
  }
  std::string mInstance = std::to_string(getpid() % 100000 + 3);
};

TEST_F(DistributedRun, AMasterAndTwoSlavesRunAndResetTogether) {
  std::vector<std::string> argv = launcher({"--env", "VORN_TEST_RUN_AT=30", "--env", "VORN_TEST_RESET_AT=500"});
  for (const std::string& part : threeNodes()) argv.push_back(part);
  ChildProcess run(argv);
  ASSERT_EQ(run.wait(90s), 0) << run.output();
  const std::string output = run.output();
  EXPECT_EQ(count(output, "handshake done, error 0"), 3u) << output;
  // The master's reset at step 500 reaches everybody with the next exchange.
  for (int n = 1; n <= 3; ++n) {
    EXPECT_NE(output.find("node " + std::to_string(n) + " state 3 at step 0"), std::string::npos) << output;
    EXPECT_NE(output.find("node " + std::to_string(n) + " ended in state 5 after 501 steps, error 0"), std::string::npos)
        << output;
  }
  EXPECT_NE(output.find("control: handshake of 3 subsystems complete"), std::string::npos) << output;
  EXPECT_TRUE(segmentsOf(mInstance).empty());
}

TEST_F(DistributedRun, ASlaveWhoseWordsComeLateStillMeetsTheMaster) {
  std::vector<std::string> argv = launcher({"--fault", "3:delay:1500", "--env", "VORN_TEST_RESET_AT=20"});
  for (const std::string& part : threeNodes()) argv.push_back(part);
  const auto start = std::chrono::steady_clock::now();
  ChildProcess run(argv);
  ASSERT_EQ(run.wait(90s), 0) << run.output();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms);
  EXPECT_EQ(count(run.output(), "handshake done, error 0"), 3u) << run.output();
}

struct Fault {
  const char* name;
  const char* fault;
  const char* expected;  // in the output of the subsystem the fault aims at
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

class HandshakeFault : public DistributedRun, public ::testing::WithParamInterface<Fault> {};

// The master fails or leaves before it has the node table: the control process sends every
// subsystem away and all of them fail their start-up at once.
TEST_P(HandshakeFault, FailsEverySubsystemQuickly) {
  std::vector<std::string> argv = launcher({"--fault", GetParam().fault});
  for (const std::string& part : threeNodes()) argv.push_back(part);
  const auto start = std::chrono::steady_clock::now();
  ChildProcess run(argv);
  EXPECT_EQ(run.wait(60s), 1) << run.output();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  const std::string output = run.output();
  EXPECT_NE(output.find(GetParam().expected), std::string::npos) << output;
  EXPECT_EQ(count(output, "handshake done, error 0"), 0u) << output;
  EXPECT_EQ(count(output, "ended with status 3"), 3u) << output;
  EXPECT_TRUE(segmentsOf(mInstance).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HandshakeFault,
    ::testing::Values(Fault{"WrongCodeToTheMaster", "2:code", "Error receiving initialization data"},
                      Fault{"EarlyClose", "2:close", "Error receiving initialization data"}),
    [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

// The master's words reach the slaves with a wrong code: the slaves fail, the master, which has
// its table, waits for them on its links until the run is stopped.
TEST_F(DistributedRun, SlavesRefuseTheMastersWordsWithAWrongCode) {
  std::vector<std::string> argv = launcher({"--fault", "1:code"});
  for (const std::string& part : threeNodes()) argv.push_back(part);
  ChildProcess run(argv);
  ASSERT_TRUE(run.waitForOutput("subsystem 3 (pid", 30s)) << run.output();
  ASSERT_TRUE(run.waitForOutput("subsystem 2 (pid", 30s)) << run.output();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(count(run.output(), "Error in initialization data"), 2u) << run.output();
  run.signal(SIGINT);
  EXPECT_EQ(run.wait(20s), 1) << run.output();
  EXPECT_NE(run.output().find("node 1 handshake done, error 0"), std::string::npos) << run.output();
  EXPECT_TRUE(segmentsOf(mInstance).empty());
}

// A master on "hostA" and two slaves on "hostB" (loopback addresses): the master's links go over
// UDP through the launcher's proxy, which loses 5 % of the packets; the slaves of one host meet
// over shared memory. Lost packets are asked for again: every subsystem runs every step.
TEST_F(DistributedRun, UdpLinksThroughALossyProxyLoseNoStep) {
  std::vector<std::string> argv =
      launcher({"--udp-loss", "5", "--udp-seed", "11", "--host", "hostA=127.0.0.1", "--host", "hostB=127.0.0.2", "--env",
                "COMM_RT=UDP/IP", "--env", "VORN_TEST_RESET_AT=1500", "--node", node(1, "hostA", "sm_master"), "--node",
                node(2, "hostB", "ss_two"), "--node", node(3, "hostB", "ss_three")});
  ChildProcess run(argv);
  ASSERT_EQ(run.wait(120s), 0) << run.output();
  const std::string output = run.output();
  for (int n = 1; n <= 3; ++n) {
    EXPECT_NE(output.find("node " + std::to_string(n) + " ended in state 5 after 1501 steps, error 0"), std::string::npos)
        << output;
  }
  std::smatch lost;
  ASSERT_TRUE(std::regex_search(output, lost, std::regex("UDP proxy forwarded ([0-9]+) packets, lost ([0-9]+)"))) << output;
  EXPECT_GT(std::stoul(lost[2].str()), 0u);
}

// The example model's executable as the master and as a slave, in auto-run mode (no launcher,
// no host): they meet over shared memory, start by themselves and stop together at the stop time.
TEST_F(DistributedRun, TheExampleModelRunsAsMasterAndSlave) {
  const std::map<std::string, std::string> environment = {
      {"nODE_mAP_lOG_nAME", "1 benchA 2 benchA"},   {"nODE_mAP_lOG_sUBsYSnAME", "1 sm_model 2 ss_model"},
      {"nODE_mAP_nAME_iPaDDR", "benchA 127.0.0.1"}, {"VoRnAuToRuN", "RECONNECT"},
      {"MODEL_STOP_TIME", "0.25"},                  {"DISPLAY_PRINTF", "ON"},
      {"WATCHDOG", "OFF"}};
  VornTest::TempDir dir;  // their system logs
  ChildProcess slave({VORN_TEST_SLAVE_SUBSYSTEM, "0.00005", "2", mInstance, "0", "0", "1", "127.0.0.1:0"}, environment,
                     dir.path());
  ChildProcess master({VORN_TEST_MASTER_SUBSYSTEM, "0.00005", "1", mInstance, "0", "1", "1", "127.0.0.1:0"}, environment,
                      dir.path());
  EXPECT_EQ(master.wait(60s), 0) << master.output();
  EXPECT_EQ(slave.wait(60s), 0) << slave.output();
  for (ChildProcess* process : {&master, &slave}) {
    EXPECT_NE(process->output().find("[1]: RUN mode"), std::string::npos) << process->output();
    EXPECT_NE(process->output().find("[5000]: STOP asked by the model."), std::string::npos) << process->output();
  }
  EXPECT_TRUE(segmentsOf(mInstance).empty());
}


// One side of the example model's master/slave pair killed with SIGKILL: the other notices within
// a bounded time (here its watchdog sees its loop stall on the dead partner), exits with status 1
// and leaves nothing behind, and the next pair on the node starts and runs.
class KilledPartner : public DistributedRun, public ::testing::WithParamInterface<const char*> {};

TEST_P(KilledPartner, TheSurvivorStopsWithStatusOneAndTheNextPairRuns) {
  const bool killMaster = std::string(GetParam()) == "master";
  std::map<std::string, std::string> environment = {
      {"nODE_mAP_lOG_nAME", "1 benchA 2 benchA"},   {"nODE_mAP_lOG_sUBsYSnAME", "1 sm_model 2 ss_model"},
      {"nODE_mAP_nAME_iPaDDR", "benchA 127.0.0.1"}, {"VoRnAuToRuN", "RECONNECT"},
      {"DISPLAY_PRINTF", "ON"},                     {"REDHAWK_CORVANE_ROOT", VORN_TEST_PLATFORM_ROOT}};
  const std::vector<std::string> slaveArgs = {VORN_TEST_SLAVE_SUBSYSTEM, "0.00005", "2", mInstance, "0", "0", "1",
                                              "127.0.0.1:0"};
  const std::vector<std::string> masterArgs = {VORN_TEST_MASTER_SUBSYSTEM, "0.00005", "1", mInstance, "0", "1", "1",
                                               "127.0.0.1:0"};
  {
    VornTest::TempDir dir;
    ChildProcess slave(slaveArgs, environment, dir.path());
    ChildProcess master(masterArgs, environment, dir.path());
    ASSERT_TRUE(master.waitForOutput("[1]: RUN mode", 60s)) << master.output();
    ASSERT_TRUE(slave.waitForOutput("[1]: RUN mode", 60s)) << slave.output();
    ChildProcess& victim = killMaster ? master : slave;
    ChildProcess& survivor = killMaster ? slave : master;
    kill(-victim.pid(), SIGKILL);  // with its group: its watchdog and asynchronous process
    EXPECT_EQ(victim.wait(30s), 128 + SIGKILL);
    const auto killedAt = std::chrono::steady_clock::now();
    EXPECT_EQ(survivor.wait(90s), 1) << survivor.output();
    const auto noticed = std::chrono::steady_clock::now() - killedAt;
    EXPECT_LT(noticed, 61s) << "beyond the one transfer time-out";
    EXPECT_NE(survivor.output().find("watchdog: no sign of life"), std::string::npos) << survivor.output();
    if (killMaster) {
      EXPECT_EQ(survivor.output().find("Received stop simulation request from the Master."), std::string::npos)
          << survivor.output();
    }
  }
  environment["MODEL_STOP_TIME"] = "0.05";
  // The next pair only has to start and run: a watchdog could take a slow step of a loaded
  // machine (or a sanitized build) for a stall.
  environment["WATCHDOG"] = "OFF";
  VornTest::TempDir dir;
  ChildProcess slave(slaveArgs, environment, dir.path());
  ChildProcess master(masterArgs, environment, dir.path());
  EXPECT_EQ(master.wait(60s), 0) << master.output();
  EXPECT_EQ(slave.wait(60s), 0) << slave.output();
  EXPECT_NE(master.output().find("[1000]: STOP asked by the model."), std::string::npos) << master.output();
  EXPECT_TRUE(segmentsOf(mInstance).empty());
  EXPECT_TRUE(VornTest::shmNamesMatching("^(RT|VN_TR_SYS|MRATE)_").empty());
  EXPECT_TRUE(VornTest::shmNamesContaining("CORVANE").empty());
}

INSTANTIATE_TEST_SUITE_P(Sides, KilledPartner, ::testing::Values("master", "slave"),
                         [](const auto& info) { return std::string(info.param); });

struct Ieee1394Bench {
  const char* name;
  std::vector<std::pair<int, const char*>> nodes;  // logical node, host
  std::vector<std::string> hosts;
  int cards;  // per host, a cable between card c of neighbours
};
void PrintTo(const Ieee1394Bench& bench, std::ostream* out) { *out << bench.name; }

class Ieee1394Run : public DistributedRun, public ::testing::WithParamInterface<Ieee1394Bench> {};

// The default medium between hosts over simulated cards: the bosses exchange their maps, the
// master's assigns the cards, every subsystem opens its own, and the three run and reset
// together; no card stays open and no host's map stays behind.
TEST_P(Ieee1394Run, AMasterAndTwoSlavesRunAndResetTogether) {
  const std::string world = VornTest::uniqueName("vorn_sim_world_");
  std::unique_ptr<VornSim::World> machine = VornSim::World::create(world);
  ASSERT_TRUE(machine);
  ASSERT_EQ(VornSim::addChainOfHosts(*machine, GetParam().hosts, GetParam().cards), 0);
  std::vector<std::string> argv = launcher({"--env", "VORN_TEST_RESET_AT=200", "--env", "VORN_SIM_WORLD=" + world,
                                            "--env", std::string("VORN_SIM_LIBRARY=") + VORN_TEST_SIM_LIBRARY,
                                            "--env", std::string("REDHAWK_CORVANE_ROOT=") + VORN_TEST_PLATFORM_ROOT});
  for (size_t h = 0; h < GetParam().hosts.size(); ++h) {
    argv.push_back("--host");
    argv.push_back(GetParam().hosts[h] + "=127.0.0." + std::to_string(h + 1));
  }
  const char* names[] = {"sm_master", "ss_two", "ss_three"};
  for (const auto& [number, host] : GetParam().nodes) {
    argv.push_back("--node");
    argv.push_back(node(number, host, names[number - 1]));
  }
  ChildProcess run(argv);
  ASSERT_EQ(run.wait(90s), 0) << run.output();
  const std::string output = run.output();
  EXPECT_EQ(count(output, "handshake done, error 0"), 3u) << output;
  for (int n = 1; n <= 3; ++n) {
    EXPECT_NE(output.find("node " + std::to_string(n) + " ended in state 5 after 201 steps, error 0"), std::string::npos)
        << output;
  }
  // Every host's cards carried the links.
  for (size_t h = 0; h < GetParam().hosts.size(); ++h) {
    uint64_t interrupts = 0;
    for (int c = 0; c < GetParam().cards; ++c) interrupts += VornSim::ohciCard(*machine, static_cast<int>(h), c)->interrupts;
    EXPECT_GT(interrupts, 200u) << GetParam().hosts[h];
  }
  for (const VornSim::SimAttach& attach : machine->layout()->attach) EXPECT_EQ(attach.inUse, 0) << "a card stayed open";
  for (size_t h = 0; h < GetParam().hosts.size(); ++h) EXPECT_EQ(machine->host(static_cast<int>(h))->attachesBusy, 0);
  EXPECT_TRUE(VornTest::shmNamesMatching("^OHCI_LOCAL_MAP_" + mInstance).empty());
  machine.reset();
  VornSim::World::remove(world);
}

INSTANTIATE_TEST_SUITE_P(
    Benches, Ieee1394Run,
    ::testing::Values(Ieee1394Bench{"ThreeHostsOnOneBus", {{1, "hostA"}, {2, "hostB"}, {3, "hostC"}}, {"hostA", "hostB", "hostC"}, 1},
                      Ieee1394Bench{"TwoSlavesOnOneHostOverTwoCables", {{1, "hostA"}, {2, "hostB"}, {3, "hostB"}}, {"hostA", "hostB"}, 2}),
    [](const ::testing::TestParamInfo<Ieee1394Bench>& info) { return std::string(info.param.name); });

}  // namespace
