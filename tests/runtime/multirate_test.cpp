/*
 * Checks how the subsystems of a model settle who clocks whom and how often status is exchanged.
 * The first half feeds hand-built records to VornMRate_Elect, which writes its choices back into
 * them, so the tests read the returned result and the records together. The second half runs
 * VornSubSysRateInit on real shared memory: the RT memory has to exist first, then the first node
 * of a host creates the MRate memory while a later one waits to open it. Error state, print level
 * and environment belong to the process, so the fixtures reset them.
 */
#include "runtime/multirate.h"

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "rtcore/rt_shmem.h"
#include "os/vorn_comm_util.h"
#include "tests/os/fake_clock.h"
#include "tests/support/test_support.h"

namespace {

const uint32_t kHostA = inet_addr("10.0.0.1");
const uint32_t kHostB = inet_addr("10.0.0.2");
// Base step of the election tests, 50 us. Sample times are written as multiples of it, so the
// expected clock factors can be read off directly; it appears as 0.000050 in the messages.
constexpr double kBase = 50e-6;

SubSysRateInfo makeRecord(int node, const char* name, double sampleTime, uint32_t host, int onHost, bool io = false) {
  SubSysRateInfo record;
  // Clears the fields that are not set below, among them the link counts, VnSyncHard, uhp and
  // waitTimerUhp. A test that needs one of them sets it on the returned record.
  std::memset(&record, 0, sizeof record);
  record.numCpus = 4;
  record.logicalNode = node;
  record.subsysOnHost = onHost;
  record.hostAddress = host;
  record.IO = io ? 1 : 0;
  record.subSysSampleTime = sampleTime;
  record.typeOfClock = MRATE_CLOCK_OWN;
  record.clockFactor = 1;
  std::snprintf(record.name, sizeof record.name, "%s", name);
  return record;
}

// One election as a single subsystem sees it. The input points into records, so the outcome lands
// there and a second run() starts from what the first one wrote.
struct Election {
  std::vector<SubSysRateInfo> records;
  // Index into records, counted from 0, not a logical node: self = 1 in twoHosts() is node 2.
  int self = 0;
  // A logical node number, unlike self and the returned boss, which are positions in records.
  int masterNode = 1;
  int syncOs = 0;
  int simulationMode = 0;  // real time
  MRateElectionResult run() {
    MRateElectionInput input = {records.data(), static_cast<int>(records.size()), self, masterNode, kBase, syncOs,
                                simulationMode};
    return VornMRate_Elect(input);
  }
};

class MRateElection : public ::testing::Test {
 protected:
  void SetUp() override { VornErrorState_Reset(); }
  void TearDown() override { global_print_level = VORN_LEVEL_ALWAYS; }
};

TEST_F(MRateElection, ALoneSubsystemAtTheBaseStepIsTheBoss) {
  Election election;
  election.records = {makeRecord(1, "sm_alone", kBase, kHostA, 1)};
  // The breakdown of the points is expected at this print level, so it is raised before the
  // election runs. TearDown puts the level back for the next test.
  global_print_level = VORN_LEVEL_DEBUG_RUN;
  VornTest::LogCapture log;
  MRateElectionResult result = election.run();
  EXPECT_EQ(result.result, 0);
  EXPECT_EQ(result.boss, 0);
  EXPECT_EQ(election.records[0].typeOfClock, MRATE_CLOCK_BOSS);
  EXPECT_STREQ(election.records[0].clockName, "sm_alone");
  EXPECT_DOUBLE_EQ(result.statusSampleTime, kBase);
  EXPECT_EQ(result.needSync, 0);
  // The total is the sum of the eight terms, 500 + 4 = 504. The fifth term agrees with the 4 CPUs
  // of makeRecord; it is 2 in the UHP test, where numCpus is 2.
  EXPECT_TRUE(log.contains("sm_alone have 504 points (500+0+0+0+4+0+0+0)"));
}

TEST_F(MRateElection, TheSlowerSubsystemWithIoOnTheBossHostIsClockedByTheBoss) {
  // Both subsystems hold the same election over the same records. They must reach the same clocks
  // whichever one asks; of the values checked here, needSync alone depends on self.
  for (int self : {0, 1}) {
    Election election;
    election.records = {makeRecord(1, "sm_fast", kBase, kHostA, 2), makeRecord(2, "ss_slow", 200e-6, kHostA, 2, true)};
    election.self = self;
    MRateElectionResult result = election.run();
    ASSERT_EQ(result.result, 0);
    EXPECT_EQ(election.records[0].typeOfClock, MRATE_CLOCK_BOSS);
    EXPECT_EQ(election.records[1].typeOfClock, MRATE_CLOCK_BOSS_HOST);
    // The factor is the slow step over the step of the clock: 200 us / 50 us = 4.
    EXPECT_EQ(election.records[1].clockFactor, 4);
    EXPECT_STREQ(election.records[1].clockName, "sm_fast");
    EXPECT_DOUBLE_EQ(result.statusSampleTime, 200e-6);
    EXPECT_EQ(result.needSync, self == 0 ? 1 : 0);  // only the boss waits on nothing but clocks another
  }
}

TEST_F(MRateElection, WithoutIoTheSlowerSubsystemIsPacedByItsData) {
  Election election;
  election.records = {makeRecord(1, "sm_fast", kBase, kHostA, 2), makeRecord(2, "ss_slow", 150e-6, kHostA, 2)};
  ASSERT_EQ(election.run().result, 0);
  // Without I/O the type stays at the OWN that makeRecord set, yet the factor is still worked out:
  // 150 us / 50 us = 3.
  EXPECT_EQ(election.records[1].typeOfClock, MRATE_CLOCK_OWN);
  EXPECT_EQ(election.records[1].clockFactor, 3);
}

TEST_F(MRateElection, AModelWithoutASubsystemAtTheBaseStepIsRefused) {
  Election election;
  // The fastest record runs at 100 us while the base step is 50 us, so nobody can serve as the
  // clock of the base step and the start ends with error 42.
  election.records = {makeRecord(1, "sm_a", 2 * kBase, kHostA, 1), makeRecord(2, "ss_b", 4 * kBase, kHostB, 1)};
  VornTest::LogCapture log;
  MRateElectionResult result = election.run();
  EXPECT_EQ(result.result, 5);
  EXPECT_EQ(VornErrorStatus, 42);
  EXPECT_STREQ(VornSourceError, "VornSubSysRateInit");
  EXPECT_TRUE(log.contains("Invalid model: At least 1 subsystem (SM or SS) must have the same sampleTime as the "
                           "original model. (0.000050)"));
}

TEST_F(MRateElection, EqualPointsGoToTheSmallerLogicalNode) {
  Election election;
  // The smaller node stands second and the master is node 3, so neither the position in records
  // nor being the master can explain why node 2 wins.
  election.records = {makeRecord(3, "ss_c", kBase, kHostA, 2), makeRecord(2, "ss_b", kBase, kHostA, 2)};
  election.masterNode = 3;
  MRateElectionResult result = election.run();
  ASSERT_EQ(result.result, 0);
  // The boss is reported as an index: 1 is the second record, logical node 2.
  EXPECT_EQ(result.boss, 1);
  EXPECT_EQ(election.records[1].typeOfClock, MRATE_CLOCK_BOSS);
  EXPECT_EQ(election.records[0].typeOfClock, MRATE_CLOCK_OWN);
  EXPECT_STREQ(election.records[0].clockName, "ss_b");
}

TEST_F(MRateElection, IoFasterThanTheBossIsRefused) {
  Election election;
  SubSysRateInfo hard = makeRecord(2, "ss_sync", 2 * kBase, kHostA, 2);
  hard.VnSyncHard = 1;  // 1000 points in real time make it the boss
  // The I/O record runs at 50 us and the boss at 100 us. A clock slower than the I/O cannot drive
  // it, hence the refusal.
  election.records = {makeRecord(1, "sm_io", kBase, kHostA, 2, true), hard};
  VornTest::LogCapture log;
  EXPECT_EQ(election.run().result, 5);
  EXPECT_EQ(VornErrorStatus, 42);
  EXPECT_TRUE(log.contains("Invalid model: The VnSync block must be in the fastest subsystem with I/O. (0.000050)"));
}

TEST_F(MRateElection, AHardwareSynchronisedBossOnAUhpNodeNeedsTheUhpTimerWait) {
  Election election;
  SubSysRateInfo boss = makeRecord(1, "sm_hw", kBase, kHostA, 1);
  boss.VnSyncHard = 1;
  boss.uhp = 1;
  election.records = {boss};
  VornTest::LogCapture log;
  EXPECT_EQ(election.run().result, 5);
  EXPECT_EQ(VornErrorStatus, 35);
  EXPECT_TRUE(log.contains("Hardware synchronized currently not supported on a UHP node"));

  // The first run left error 35 and its choice in the record. Both are put back, so that the
  // second run differs from the first in waitTimerUhp alone.
  VornErrorState_Reset();
  election.records[0].waitTimerUhp = 1;
  election.records[0].typeOfClock = MRATE_CLOCK_OWN;
  EXPECT_EQ(election.run().result, 0);
}

// Boss on host A; host B holds a fast subsystem with I/O (its clock) and a slower one.
Election twoHosts(int self) {
  Election election;
  // The steps are 50, 100 and 200 us. Each one is twice the one before, which makes a factor taken
  // against the wrong clock show up as 4 instead of 2.
  election.records = {makeRecord(1, "sm_boss", kBase, kHostA, 1), makeRecord(2, "ss_clock", 2 * kBase, kHostB, 2, true),
                      makeRecord(3, "ss_slow", 4 * kBase, kHostB, 2)};
  election.self = self;
  return election;
}

// Seen from the slow subsystem of host B, the election succeeds even though the clock of that host
// cannot be synchronised. That failure is left to the start of the clock subsystem itself, which
// the next test covers.
TEST_F(MRateElection, AnotherHostGetsItsOwnClockClockedByTheBoss) {
  Election election = twoHosts(2);
  MRateElectionResult result = election.run();
  ASSERT_EQ(result.result, 0);
  // With no links in the records, the status rate is that of the slowest subsystem, 200 us.
  EXPECT_DOUBLE_EQ(result.statusSampleTime, 4 * kBase);
  EXPECT_EQ(election.records[1].hostIO, 1);
  // hostIO describes the host: ss_slow has no I/O of its own but shares host B with ss_clock,
  // which has.
  EXPECT_EQ(election.records[2].hostIO, 1);
  EXPECT_EQ(election.records[1].clockFactor, 2);
  EXPECT_STREQ(election.records[1].clockName, "sm_boss");
  EXPECT_EQ(election.records[2].typeOfClock, MRATE_CLOCK_OTHER_HOST);
  // Counted against the clock of its own host, 200 us / 100 us = 2, and not against the boss,
  // which would give 4.
  EXPECT_EQ(election.records[2].clockFactor, 2);
  EXPECT_STREQ(election.records[2].clockName, "ss_clock");
  // With I/O and no link from the boss at its own rate, the host clock cannot follow the boss.
  EXPECT_EQ(election.records[1].typeOfClock, MRATE_CLOCK_UNSYNCABLE);
  EXPECT_EQ(election.records[1].commSyncable, 0);
}

TEST_F(MRateElection, AHostClockThatCannotFollowTheBossFailsItsOwnStart) {
  // Index 1 is ss_clock, so this is the start of the very subsystem that cannot follow the boss.
  Election election = twoHosts(1);
  VornTest::LogCapture log;
  EXPECT_EQ(election.run().result, 5);
  EXPECT_EQ(VornErrorStatus, 35);
  EXPECT_TRUE(log.contains("The I/O on this computer cannot be synchronized by communication."));
  // The rate printed is the status sample time of the model, 4 * 50 us = 200 us; ss_clock runs at
  // 100 us and so cannot be paced by the status exchange either.
  EXPECT_TRUE(log.contains("This subsystem sample rate is faster than the status exchange rate (0.000200 sec)"));
  EXPECT_TRUE(log.contains("You must connect an external clock to this subSystem."));
  EXPECT_TRUE(log.contains("Currently not supported."));
}

TEST_F(MRateElection, AHostClockFedByTheBossAtItsRateIsPacedByData) {
  for (int self : {1, 2}) {
    Election election = twoHosts(self);
    // A link from node 1, the boss, with the 100 us step of ss_clock itself. Data then arrives
    // once per step of the receiver, which is what makes commSyncable 1.
    election.records[1].recvLinks[0] = {1, 2 * kBase};
    election.records[1].recvLinkCount = 1;
    VornTest::LogCapture log;
    MRateElectionResult result = election.run();
    ASSERT_EQ(result.result, 0);
    EXPECT_EQ(election.records[1].commSyncable, 1);
    EXPECT_EQ(election.records[1].typeOfClock, MRATE_CLOCK_OWN);
    // ss_slow has no link from the boss, but it changes along with the clock of its host: once
    // that one is paced by data, no subsystem of host B waits for a clock signal.
    EXPECT_EQ(election.records[2].typeOfClock, MRATE_CLOCK_OWN);
    EXPECT_EQ(result.needSync, 0);
    // The host clock has the I/O: it runs it once the data is in.
    EXPECT_EQ(result.trigIoAtReception, self == 1 ? 1 : 0);
    EXPECT_EQ(log.contains("Synchronized I/Os will be executed once data has been received."), self == 1);
  }
}

TEST_F(MRateElection, AHostWithoutIoCanAlwaysFollowTheBoss) {
  Election election = twoHosts(2);
  // The link from the boss is still absent; taking away the I/O is enough to turn UNSYNCABLE into
  // OWN on host B.
  election.records[1].IO = 0;
  ASSERT_EQ(election.run().result, 0);
  EXPECT_EQ(election.records[1].typeOfClock, MRATE_CLOCK_OWN);
  EXPECT_EQ(election.records[2].typeOfClock, MRATE_CLOCK_OWN);
}

TEST_F(MRateElection, ASimulationWithoutTheOperatingSystemTimerElectsNothing) {
  Election election;
  election.records = {makeRecord(1, "sm_fast", kBase, kHostA, 2), makeRecord(2, "ss_slow", 200e-6, kHostA, 2, true)};
  election.simulationMode = 1;
  MRateElectionResult result = election.run();
  EXPECT_EQ(result.result, 0);
  // -1 means that no boss was chosen. The status sample time is worked out all the same, because
  // it is needed without a clock too.
  EXPECT_EQ(result.boss, -1);
  EXPECT_EQ(election.records[0].typeOfClock, MRATE_CLOCK_OWN);
  EXPECT_EQ(election.records[1].typeOfClock, MRATE_CLOCK_OWN);
  EXPECT_DOUBLE_EQ(result.statusSampleTime, 200e-6);
  election.syncOs = 1;  // the operating-system timer elects even in simulation
  EXPECT_EQ(election.run().boss, 0);
}

TEST_F(MRateElection, TheStatusSampleTimeFollowsTheLinksOfNodeOneOrOfTheMaster) {
  Election lone;
  lone.records = {makeRecord(1, "sm_alone", kBase, kHostA, 1)};
  // The link period of 1 ms replaces the 50 us step of the subsystem itself as the status sample
  // time.
  lone.records[0].sendLinks[0] = {2, 1e-3};
  lone.records[0].sendLinkCount = 1;
  EXPECT_DOUBLE_EQ(lone.run().statusSampleTime, 1e-3);

  // No logical node 1: the master's record is the reference, not this subsystem's.
  Election noNodeOne;
  noNodeOne.records = {makeRecord(2, "ss_b", kBase, kHostA, 2), makeRecord(3, "sm_c", 2 * kBase, kHostA, 2)};
  // The link is put on the master's record while self stays 0, so a reading of the caller's own
  // record would miss the 2 ms.
  noNodeOne.records[1].recvLinks[0] = {2, 2e-3};
  noNodeOne.records[1].recvLinkCount = 1;
  noNodeOne.masterNode = 3;
  EXPECT_DOUBLE_EQ(noNodeOne.run().statusSampleTime, 2e-3);
}

TEST_F(MRateElection, ASampleTimeBelowHalfTheBaseStepCountsAsOneStep) {
  Election election;
  // 12.5 us is a quarter of the base step and would round to 0 steps. sm_base is there to meet the
  // rule that somebody runs at the base step.
  election.records = {makeRecord(1, "sm_base", kBase, kHostA, 2), makeRecord(2, "ss_tiny", kBase / 4, kHostA, 2)};
  global_print_level = VORN_LEVEL_DEBUG_RUN;
  VornTest::LogCapture log;
  ASSERT_EQ(election.run().result, 0);
  EXPECT_TRUE(log.contains("ss_tiny have 83 points (75+0+0+0+4+4+0+0)"));
  EXPECT_TRUE(log.contains("counted as one step"));
}

TEST_F(MRateElection, UhpWordsDescribeHostsAndModel) {
  Election election;
  election.records = {makeRecord(1, "sm_a", kBase, kHostA, 2), makeRecord(2, "ss_b", 2 * kBase, kHostA, 2),
                      makeRecord(3, "ss_c", 2 * kBase, kHostB, 1)};
  // Two CPUs instead of four: the fifth term of the points drops to 2, giving 500 + 5 + 5 + 2 + 4
  // = 516 below.
  for (SubSysRateInfo& record : election.records) record.numCpus = 2;
  election.records[0].uhp = 1;
  election.records[1].uhp = 1;
  global_print_level = VORN_LEVEL_DEBUG_RUN;
  VornTest::LogCapture log;
  MRateElectionResult result = election.run();
  ASSERT_EQ(result.result, 0);
  // The host words of the result are about the host of self, here host A, where both subsystems
  // are UHP. Host B has none, so its record keeps 0 while modelUhpAny is 1.
  EXPECT_EQ(result.hostUhpAll, 1);
  EXPECT_EQ(result.modelUhpAny, 1);
  EXPECT_EQ(election.records[1].hostUhpAll, 1);
  EXPECT_EQ(election.records[2].hostUhpAll, 0);
  EXPECT_EQ(election.records[2].hostUhpAny, 0);
  EXPECT_TRUE(log.contains("sm_a have 516 points (500+5+5+0+2+4+0+0)"));
}

// ---- VornSubSysRateInit in this process, with a real multirate and real-time memory ----

class MRateMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    VornErrorState_Reset();
    VornCommandLine_Reset();
    // Tests set node maps and VORN_DEBUG without taking them back, so what an earlier test left is
    // removed before the next one starts.
    for (const char* name : {"nODE_mAP_lOG_nAME", "nODE_mAP_lOG_sUBsYSnAME", "nODE_mAP_nAME_iPaDDR", "VORN_DEBUG"}) {
      unsetenv(name);
    }
    setenv("WATCHDOG", "OFF", 1);
    mName = VornTest::uniqueName("MRATE_tarn_1_");
    VornSimulationMode = 0;
  }
  void TearDown() override {
    // Runs after every test, also when the start never mapped anything or the test has already
    // closed the memory; the call then gets a null pointer and handle 0.
    VornSubSysRateClose(mName.c_str(), &mMemory, &mHandle);
    if (mRt != nullptr) RT_Stop(&mRt, &mRtHandle);
    global_print_level = VORN_LEVEL_ALWAYS;
    unsetenv("WATCHDOG");
  }
  void createRt() {
    RT_Init(VornTest::uniqueName("RT_tarn_").c_str(), &mRt, &mRtHandle);
    // A failed ASSERT leaves this helper only; the calling test goes on with a null mRt.
    ASSERT_NE(mRt, nullptr);
  }
  // Looks the object up by name. Without O_CREAT the probe cannot create what it is looking for,
  // and any failure to open counts as absent.
  bool memoryExists() const {
    int fd = shm_open(("/" + mName).c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    close(fd);
    return true;
  }

  std::string mName;
  MRateShMem* mMemory = nullptr;
  int mHandle = 0;
  RtShMem* mRt = nullptr;
  int mRtHandle = 0;
};

TEST_F(MRateMemory, ALoneSubsystemMeetsItselfAndStoresItsRecord) {
  setenv("nODE_mAP_lOG_sUBsYSnAME", "1 sm_alone", 1);
  createRt();
  // Slot 2 of the send table turns up in the record as a link to peer 2, and its 4 ms period sets
  // the status sample time.
  mRt->send[2].inUse = 1;
  mRt->send[2].link.period = 4e-3;
  global_print_level = VORN_LEVEL_DEBUG_INIT;
  VornTest::LogCapture log;
  // After the node come the sample time of the subsystem and then the base step, both 1 ms here.
  // StatusST of 4 ms over that step gives the decimation of 4 checked below.
  ASSERT_EQ(VornSubSysRateInit(mName.c_str(), &mMemory, &mHandle, 1, 1e-3, 1e-3, 0), 0);
  ASSERT_NE(mMemory, nullptr);
  EXPECT_GT(mHandle, 0);
  EXPECT_EQ(mMemory->attachCount, 1);
  EXPECT_EQ(mMemory->readyCount, 1);
  EXPECT_DOUBLE_EQ(mMemory->StatusST, 4e-3);
  EXPECT_EQ(VornStatusDecimation, 4);
  SubSysRateInfo& own = mMemory->records[1];
  EXPECT_EQ(own.logicalNode, 1);
  EXPECT_EQ(own.typeOfClock, MRATE_CLOCK_BOSS);
  EXPECT_STREQ(own.name, "sm_alone");
  EXPECT_EQ(own.sendLinkCount, 1);
  EXPECT_EQ(own.sendLinks[0].peer, 2);
  EXPECT_EQ(own.skip, 1);
  EXPECT_NE(MRate_ClockSem(&own)->shared, 0u);
  EXPECT_TRUE(log.contains("Shared memory MRate created"));
  EXPECT_TRUE(log.contains("BossClk : sm_alone"));
  EXPECT_TRUE(log.contains("Status sample time: 0.004000"));

  // Closed by hand to see the effect: pointer and handle are cleared, and as nobody else is
  // attached the name disappears from the system.
  VornSubSysRateClose(mName.c_str(), &mMemory, &mHandle);
  EXPECT_EQ(mMemory, nullptr);
  EXPECT_EQ(mHandle, 0);
  EXPECT_FALSE(memoryExists());
}

TEST_F(MRateMemory, ALoneSubsystemSlowerThanTheBaseStepIsRefused) {
  createRt();
  // 4 ms against a base step of 1 ms: the same rule and the same error 42 as in the election
  // tests, now met through the whole start.
  EXPECT_EQ(VornSubSysRateInit(mName.c_str(), &mMemory, &mHandle, 1, 4e-3, 1e-3, 0), 5);
  EXPECT_EQ(VornErrorStatus, 42);
  EXPECT_NE(mMemory, nullptr);  // mapped, for the close
}

TEST_F(MRateMemory, WithoutTheRealTimeMemoryTheStartFails) {
  VornTest::LogCapture log;
  EXPECT_EQ(VornSubSysRateInit(mName.c_str(), &mMemory, &mHandle, 1, 1e-3, 1e-3, 0), 5);
  EXPECT_TRUE(log.contains("VornSubSysRateInit: Cannot open shared memory RT"));
  EXPECT_EQ(VornErrorStatus, 1);
}

TEST_F(MRateMemory, ASubsystemThatIsNotTheFirstOfItsHostWaitsForTheMemory) {
  // The map puts nodes 1 and 2 on one host. Node 2 is not the first there, so it does not create
  // the memory but tries to open it.
  setenv("nODE_mAP_lOG_nAME", "1 benchA 2 benchA", 1);
  createRt();
  FakeClock clock;
  VornTest::LogCapture log;
  EXPECT_EQ(VornSubSysRateInit(mName.c_str(), &mMemory, &mHandle, 2, 1e-3, 1e-3, 0), 5);
  EXPECT_EQ(mMemory, nullptr);
  EXPECT_TRUE(log.contains("VornSubSysRateInit: Cannot open shared memory MRate"));
  EXPECT_EQ(VornErrorStatus, 1);
  uint64_t slept = 0;
  for (uint64_t ns : clock.sleeps()) slept += ns;
  EXPECT_EQ(slept, 29ull * 1000000000ull);  // 30 tries, one second apart
}

TEST_F(MRateMemory, AMemoryWhoseCreatorIsNotReadyIsNotTouched) {
  setenv("nODE_mAP_lOG_nAME", "1 benchA 2 benchA", 1);
  createRt();
  int handle = -1;
  // The test stands in for node 1: the object has its full size, yet nothing marks it as ready.
  void* address = VornShMemInit(mName.c_str(), sizeof(MRateShMem), &handle, 1);  // no ready word yet
  ASSERT_NE(address, MAP_FAILED);
  auto* early = static_cast<MRateShMem*>(address);
  FakeClock clock;
  EXPECT_EQ(VornSubSysRateInit(mName.c_str(), &mMemory, &mHandle, 2, 1e-3, 1e-3, 0), 5);
  // Read through the test's own mapping. A count of 0 shows that node 2 did not attach to memory
  // that was still being set up.
  EXPECT_EQ(early->attachCount, 0);
  munmap(address, sizeof(MRateShMem));
  close(handle);
  shm_unlink(("/" + mName).c_str());  // the test played the creator
}

// A creator that has made the object but not yet sized it, or a smaller leftover: mapping it is
// allowed, touching it would raise SIGBUS.
TEST_F(MRateMemory, AMemoryNotYetSizedIsNotTouched) {
  setenv("nODE_mAP_lOG_nAME", "1 benchA 2 benchA", 1);
  createRt();
  // Size 0 is an object just created. 4096 bytes can be touched at the start but not further on,
  // so a check for a nonzero size would not be enough.
  for (off_t size : {off_t{0}, off_t{4096}}) {
    SCOPED_TRACE(size);
    const std::string path = "/" + mName;
    int fd = shm_open(path.c_str(), O_CREAT | O_RDWR, 0660);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    FakeClock clock;
    VornErrorState_Reset();
    VornTest::LogCapture log;
    EXPECT_EQ(VornSubSysRateInit(mName.c_str(), &mMemory, &mHandle, 2, 1e-3, 1e-3, 0), 5);
    EXPECT_EQ(mMemory, nullptr);
    EXPECT_TRUE(log.contains("VornSubSysRateInit: Cannot open shared memory MRate"));
    close(fd);
    // A shared memory object outlives its descriptors, so it is removed by name before the next
    // size is tried.
    shm_unlink(path.c_str());
  }
}

TEST_F(MRateMemory, AHostThatNeverGathersEndsTheMeetingAfterTwicePatience) {
  setenv("nODE_mAP_lOG_nAME", "1 benchA 2 benchA", 1);
  createRt();
  FakeClock clock;
  VornTest::LogCapture log;
  // Node 1 is the first of its host and creates the memory at once; it then waits for node 2,
  // which never attaches. The caller learns of this from the 5 alone.
  EXPECT_EQ(VornSubSysRateInit(mName.c_str(), &mMemory, &mHandle, 1, 1e-3, 1e-3, 0), 5);
  EXPECT_NE(mMemory, nullptr);
  EXPECT_EQ(mMemory->attachCount, 1);
  uint64_t slept = 0;
  for (uint64_t ns : clock.sleeps()) slept += ns;
  EXPECT_EQ(slept, 60ull * 1000000000ull);  // 30 s of patience, twice
  EXPECT_EQ(VornErrorStatus, 0);            // no message, no error
}

TEST_F(MRateMemory, DebugModeLengthensThePatience) {
  setenv("nODE_mAP_lOG_nAME", "1 benchA 2 benchA", 1);
  setenv("VORN_DEBUG", "ON", 1);
  createRt();
  FakeClock clock;
  EXPECT_EQ(VornSubSysRateInit(mName.c_str(), &mMemory, &mHandle, 1, 1e-3, 1e-3, 0), 5);
  uint64_t slept = 0;
  for (uint64_t ns : clock.sleeps()) slept += ns;
  // Three times the 60 s of the previous test, with the same missing partner.
  EXPECT_EQ(slept, 180ull * 1000000000ull);
}

}  // namespace
