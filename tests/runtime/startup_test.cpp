/*
 * Drives the start-up that reports itself as VornInit and checks its effects from outside: return
 * value, global state, log text and shared-memory names. The bench environment supplies the model,
 * the arguments and the environment variables, while opsScript records the steps by name and can
 * replace the result of one of them. A start-up that returns 0 is ended with VornClose, a failed
 * one with VornInit_ReleaseOnFailure, and leftover memories are looked for after that. The state
 * under test is global, so tests that start up several times in one loop also reset the error
 * state and the command line after closing.
 */
#include "runtime/startup.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "hostlink/node_registry.h"
#include "hostlink/sys_ctrl.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/rt_shmem.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "runtime/exec_loop.h"
#include "runtime/host_request_handlers.h"
#include "runtime/cpu_topology.h"
#include "hostlink/snapshots.h"
#include "rtcore/monitoring.h"
#include "hostlink/probe_ctrl.h"
#include "runtime/shutdown.h"
#include "tests/runtime/run_sequence_fixture.h"

namespace {

using VornTest::opsScript;

// The process number is part of the shared-memory names, so a search for this text finds what this
// run created.
std::string pidText() { return std::to_string(getpid()); }

// Every error and warning line of the log.
std::vector<std::string> errorLines(const VornTest::LogCapture& log) {
  // The filter goes by the kind of the entry, not by its text: a line that contains the word ERROR
  // but was logged under another kind is not returned.
  std::vector<std::string> lines;
  for (const auto& entry : log.entries()) {
    if (entry.kind == VornPlatform::LogKind::Error || entry.kind == VornPlatform::LogKind::Warning) {
      lines.push_back(entry.text);
    }
  }
  return lines;
}

// The comparison covers the whole list, so an added, dropped or moved step fails the test.
// getAcquisitionService stands in it twice, once before the topology is set and once after the
// parameters are initialised; the failure table tells the two apart by call number.
// sharedMemDoExist precedes createSharedMem because an auto-run start-up creates the registry when
// it finds none.
TEST(Startup, AnAutoRunStartUpCallsItsStepsInOrderAndLeavesTheSubsystemPaused) {
  VornTest::RunSequenceEnvironment bench;
  ASSERT_EQ(bench.init(), 0);
  const std::vector<std::string> expected = {
      "systemCtrlInit",   "exchangeInitialize",    "getAcquisitionService",   "setTargetTopology",
      "acqInit",          "initializeAcquisitionSources", "initializeParameters", "getAcquisitionService",
      "getParameterService", "getParameterUpdateCallback", "blobsInitialize",   "hostRequestInit",
      "getHostRequestPort", "targetRequestInit",   "sendPidPorts",            "hostRequestFinishInit",
      "targetRequestFinishInit", "sharedMemDoExist", "createSharedMem",       "checkSharedMem",
      "initSharedMem",    "rtInit",                "monitoringSyncLogger",
  };
  EXPECT_EQ(opsScript().calls, expected);

  EXPECT_EQ(VornErrorStatus, 0);
  EXPECT_EQ(VornSetupDone, 1);
  EXPECT_EQ(VornExecState, VORN_EXEC_PAUSED);
  EXPECT_EQ(VornSwitchState, VORN_EXEC_PAUSED);
  // Start-up leaves the two words different on purpose of the check: paused locally, but with no
  // state requested yet. The request is filled by the first status merge, not here.
  EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_STATE), VORN_STATE_PAUSE);
  EXPECT_EQ(VornStatus_Get(StatusRequest, VORN_STATUS_STATE), VORN_STATE_NONE);
  EXPECT_EQ(dravikstruct, 1);
  EXPECT_STREQ(MODEL_NAME, "fixture_1_sm_test");
  EXPECT_STREQ(originalModelName, "fixture");
  EXPECT_EQ(std::string(originalModelPath), bench.dir().path());
  ASSERT_NE(memRT, nullptr);
  // The step counter is a pointer into the real-time memory and not a copy, so it may be read only
  // while that memory is attached, which means before VornClose.
  EXPECT_EQ(VornActualStep, RtShMem_StepCounter(memRT));
  EXPECT_EQ(*VornActualStep, 0.0);
  EXPECT_DOUBLE_EQ(memRT->calculationStep, 5e-05);
  EXPECT_DOUBLE_EQ(VornCalculationStep, 5e-05);
  EXPECT_EQ(memRT->defaultMedium, 6);
  EXPECT_EQ(sendStateFirst, 1);
  EXPECT_NE(sampleTimeInterval, nullptr);
  EXPECT_NE(acquisitionService, nullptr);
  EXPECT_NE(parameterService, nullptr);
  EXPECT_NE(parameterServiceCallback, nullptr);
  EXPECT_EQ(VornMultiTaskingMode, 0);
  EXPECT_TRUE(pthread_equal(fireWirePid, pthread_self()));

  // The node-registry entry carries what start-up owns.
  ASSERT_NE(VornNodeEntry, nullptr);
  EXPECT_EQ(VornNodeEntry->pid, getpid());
  EXPECT_EQ(VornNodeEntry->hostRequestPort, hostRequestPort);
  // The comparison above would also hold if both ports were still 0, so the port is checked to be
  // set as well.
  EXPECT_NE(hostRequestPort, 0);
  EXPECT_EQ(VornNodeEntry->logicalNode, 1);
  EXPECT_EQ(VornNodeEntry->instanceId, 0);  // auto-run
  EXPECT_EQ(VornNodeEntry->simulationMode, 1);
  EXPECT_STREQ(VornNodeEntry->subsystemName, "sm_test");

  // Both memories are named after the process.
  EXPECT_EQ(VornTest::shmNamesContaining("VN_TR_SYS_fixture_1_sm_test_" + pidText()).size(), 1u);
  EXPECT_EQ(VornTest::shmNamesContaining("RT_fixture_1_sm_test_" + pidText()).size(), 1u);

  // Closing has to come before the two searches, since both memories were just shown to exist
  // under this process number.
  VornClose(bench.recordRef());
  EXPECT_TRUE(VornTest::shmNamesContaining(pidText()).empty());
  EXPECT_TRUE(VornTest::shmNamesContaining("CORVANE").empty());  // the last subsystem removes it
}

// One row of the failure table: the call made to fail, its failing result, the message, the
// error code and the text that replaces the table's, and the next call, which must not run.
struct FailureRow {
  const char* call;
  // Which occurrence of the call fails. It matters for getAcquisitionService, which runs twice: 1
  // fails it before the topology step, 2 after the parameters. Rows for calls that occur once use
  // 0.
  int atCall;
  // What counts as failure differs by call: the services and the two finish steps fail with 0,
  // while steps such as blobsInitialize fail with a value other than 0.
  long result;
  // Null when the row expects no text of its own in the log; the ERROR_STATUS line is checked in
  // either case.
  const char* message;
  int code;
  // An empty text is an expectation too: VornErrorMsg must then be empty, and the description is
  // found in the log alone.
  const char* errorText;
  // Not necessarily the direct successor. After initializeParameters the next step is
  // getAcquisitionService, but that name has already been recorded once, so the row names
  // getParameterService, which has not run before.
  const char* nextCall;
};

class StartupFailure : public ::testing::TestWithParam<FailureRow> {};

// Fails one step and checks that the error code, source and text match the row, that the start-up
// does not go on, and that a release after the partial start-up leaves no memory named after this
// process.
TEST_P(StartupFailure, FailsWithItsCodeAndTextAndRunsNoLaterStep) {
  const FailureRow& row = GetParam();
  VornTest::RunSequenceEnvironment bench;
  opsScript().fake(row.call, row.result, nullptr, row.atCall);
  // The capture is opened before the start-up so that the messages written during it are seen.
  VornTest::LogCapture log;
  EXPECT_EQ(bench.init(), 1);
  EXPECT_EQ(VornErrorStatus, row.code);
  EXPECT_STREQ(VornSourceError, "VornInit");
  EXPECT_STREQ(VornErrorMsg, row.errorText);
  EXPECT_TRUE(log.contains("ERROR_STATUS"));
  if (row.message != nullptr) {
    EXPECT_TRUE(log.contains(row.message)) << row.message;
  }
  EXPECT_FALSE(opsScript().called(row.nextCall)) << row.nextCall;
  EXPECT_EQ(VornSetupDone, 0);
  VornSysLogDump();
  // The release must cope with a stop at any row of the table, from the very first step to a
  // registry that was created but could not be entered.
  VornInit_ReleaseOnFailure();
  EXPECT_TRUE(VornTest::shmNamesContaining(pidText()).empty());
}

// Where a message carries a number, it is the faked result and not the error code: hostRequestInit
// returning 32 gives "initialisation error 32" with code 29, and createSharedMem returning -1
// gives "(err -1)" with code 1. A new step in the start-up needs a row here, and the nextCall of
// the row before it may have to change.
INSTANTIATE_TEST_SUITE_P(
    Table, StartupFailure,
    ::testing::Values(
        FailureRow{"systemCtrlInit", 0, -1, "system-control shared memory", 1,
                   "Cannot set up the system-control shared memory", "exchangeInitialize"},
        FailureRow{"exchangeInitialize", 0, 1, nullptr, 24, "Unable to access the sync exchanger manager",
                   "getAcquisitionService"},
        FailureRow{"getAcquisitionService", 1, 0, nullptr, 24, "Unable to access the acquisition service",
                   "setTargetTopology"},
        FailureRow{"acqInit", 0, -2, "Error starting acquisition process", 2, "", "initializeAcquisitionSources"},
        FailureRow{"initializeAcquisitionSources", 0, 1, "Error creating acquisition sources", 24,
                   "Error creating acquisition sources", "initializeParameters"},
        FailureRow{"initializeParameters", 0, 1, "Error creating parameters", 24, "Error creating parameters",
                   "getParameterService"},
        FailureRow{"getAcquisitionService", 2, 0, nullptr, 24, "Unable to access the acquisition service",
                   "getParameterService"},
        FailureRow{"getParameterService", 0, 0, nullptr, 24, "Unable to access the parameter service",
                   "blobsInitialize"},
        FailureRow{"blobsInitialize", 0, 12, "Error initializing blobs control", 23, "", "hostRequestInit"},
        FailureRow{"hostRequestInit", 0, 32, "Host request: initialisation error 32", 29, "", "targetRequestInit"},
        FailureRow{"targetRequestInit", 0, 12, "Target request: initialisation error 12", 28, "", "sendPidPorts"},
        FailureRow{"hostRequestFinishInit", 0, 0, "RECV: error connecting to host", 29, "",
                   "targetRequestFinishInit"},
        FailureRow{"targetRequestFinishInit", 0, 0, "SEND: error connecting to host", 28, "", "sharedMemDoExist"},
        FailureRow{"createSharedMem", 0, -1, "VornInit: unable to create CORVANE shared memory (err -1)", 1, "",
                   "checkSharedMem"},
        FailureRow{"initSharedMem", 0, 4,
                   "VornInit: CORVANE shared memory not found (err 4). An older version of VornD might be running, "
                   "update to an earlier version.",
                   1, "", "rtInit"}),
    [](const ::testing::TestParamInfo<FailureRow>& info) {
      // Test names must be unique within a suite. The two getAcquisitionService rows would clash,
      // so the one for the second call becomes getAcquisitionServiceAgain.
      return std::string(info.param.call) + (info.param.atCall > 1 ? "Again" : "");
    });

TEST(Startup, AFailingExchangeCoreStopsBeforeTheCommandLineWithOnlyTheErrorLine) {
  VornTest::RunSequenceEnvironment bench;
  opsScript().fake("exchangeInitialize", 1);
  VornTest::LogCapture log;
  // Three arguments would be refused if they were looked at, so the missing "Invalid number of
  // arguments" line proves that the exchange step is checked before the command line.
  EXPECT_EQ(bench.init({"only", "three", "arguments"}), 1);  // never parsed
  // Together with the count below, this shows that the ERROR_STATUS line is logged under a kind
  // that is neither Error nor Warning.
  EXPECT_TRUE(errorLines(log).empty());
  EXPECT_EQ(log.count("ERROR_STATUS"), 1u);
  EXPECT_TRUE(log.contains("ERROR:    [0] ERROR_STATUS"));
  EXPECT_FALSE(log.contains("Invalid number of arguments"));
  VornInit_ReleaseOnFailure();
}

// Without a node registry the start-up says how to get one; with one that it cannot enter, it
// does not. (One start-up per test: each runs in a process of its own.)
void expectNodeRegistryFailure(bool registryExists) {
  VornTest::RunSequenceEnvironment bench;
  // The first answer, 1, makes the registry look present, so the start-up goes straight on to
  // entering it. The second answer is given after that entry has failed and decides whether the
  // hint about creating a registry is printed.
  opsScript().sequences["sharedMemDoExist"] = {1, registryExists ? 1 : 0};  // before and after the entry
  opsScript().fake("initSharedMem", 4);
  VornTest::LogCapture log;
  EXPECT_EQ(bench.init(), 1);
  EXPECT_EQ(VornErrorStatus, 1);
  EXPECT_TRUE(log.contains("CORVANE shared memory not found (err 4)"));
  // Comparing the two booleans covers both directions: the hint must appear when the registry is
  // missing and must be absent when it exists.
  EXPECT_EQ(log.contains("this machine has no node registry: create it with \"vorn_noded create\""), !registryExists);
  VornSysLogDump();
  VornInit_ReleaseOnFailure();
}

TEST(Startup, AMissingNodeRegistryIsNamedWithWhatToDo) { expectNodeRegistryFailure(false); }
TEST(Startup, ARegistryThatCannotBeEnteredIsNotCalledMissing) { expectNodeRegistryFailure(true); }

TEST(Startup, ARefusedCommandLineFailsWithoutAnErrorCode) {
  VornTest::RunSequenceEnvironment bench;
  VornTest::LogCapture log;
  // The second argument is the logical node; 70 is refused while the other arguments have their
  // usual values, so the refusal can come from nothing else.
  EXPECT_EQ(bench.init({"0.00005", "70", "1", "0", "1", "1", "127.0.0.1:0"}), 1);
  // The start-up returned 1 yet the error status is still 0. A caller that looks at
  // VornErrorStatus alone would miss this failure; the return value has to be tested.
  EXPECT_EQ(VornErrorStatus, 0);
  EXPECT_TRUE(log.contains("Invalid argument: Logical node = 70"));
  EXPECT_FALSE(opsScript().called("setTargetTopology"));
  VornInit_ReleaseOnFailure();
}

TEST(Startup, WithoutTheRealTimeMemoryStartUpFailsInsteadOfRunningOnNoCounter) {
  VornTest::RunSequenceEnvironment bench;
  // For rtInit 0 is the failing result. The step counter lives in the memory it creates, so going
  // on without it would leave nothing to count steps in.
  opsScript().fake("rtInit", 0);  // RT_Init could not create the memory
  EXPECT_EQ(bench.init(), 1);
  EXPECT_EQ(memRT, nullptr);
  EXPECT_EQ(VornErrorStatus, 1);
  EXPECT_FALSE(opsScript().called("monitoringSyncLogger"));
  VornInit_ReleaseOnFailure();
  EXPECT_TRUE(VornTest::shmNamesContaining(pidText()).empty());
}

TEST(Startup, AModelNameWithoutSubsystemPartFailsWithoutAnErrorCode) {
  VornTest::RunSequenceEnvironment bench;
  // A full name such as "fixture_1_sm_test" yields the model "fixture" and the subsystem
  // "sm_test". With "fixture" alone there is nothing to take the subsystem name from. The record
  // is changed before init, which reads it.
  bench.model().record()->modelName = "fixture";
  VornTest::LogCapture log;
  EXPECT_EQ(bench.init(), 1);
  EXPECT_EQ(VornErrorStatus, 0);
  EXPECT_TRUE(log.contains("Error building subsystemName"));
  EXPECT_FALSE(opsScript().called("rtInit"));
  VornInit_ReleaseOnFailure();
  EXPECT_TRUE(VornTest::shmNamesContaining(pidText()).empty());
  // The registry is checked as well as the memories named after the process, so that a failure at
  // this point does not leave it behind.
  EXPECT_TRUE(VornTest::shmNamesContaining("CORVANE").empty());
}

// An error raised by a step that does not return reaches the host: it is reported once both host
// connections exist, with the stop text of the subsystem's role.
struct StopTextRow {
  const char* nodes;  // nODE_mAP_lOG_nAME, null for a lone subsystem
  // Passed as the fifth command-line argument: "1" makes the subsystem the master, "0" a slave.
  const char* master;
  const char* text;
};

class ErrorAfterHostConnections : public ::testing::TestWithParam<StopTextRow> {};

// The error is raised early, inside setTargetTopology, but the start-up carries on until
// targetRequestFinishInit has run and then fails. Stopping at the raise would leave no connection
// over which the host could be told.
TEST_P(ErrorAfterHostConnections, IsReportedWithTheStopTextOfTheRole) {
  const StopTextRow& row = GetParam();
  VornTest::RunSequenceEnvironment bench;
  if (row.nodes != nullptr) bench.env().set("nODE_mAP_lOG_nAME", row.nodes);
  long reportedAtCall = -1;
  // The action runs inside the faked step and raises the error as a real step would, without the
  // start-up itself detecting a failed result.
  opsScript().fake("setTargetTopology", 1, [] { ERROR_STATUS(35, "VornInit"); });
  // Set beforehand so that the 0 expected after init shows that the start-up cleared it.
  VornDisableInt = 1;
  VornTest::LogCapture log;
  EXPECT_EQ(bench.init({"0.00005", "1", "1", "0", row.master, "1", "127.0.0.1:0"}), 1);
  // The number of calls recorded by the time init returned. The last of them has index size - 1,
  // so the comparison below demands that targetRequestFinishInit was the final step.
  reportedAtCall = static_cast<long>(opsScript().calls.size());
  EXPECT_EQ(VornDisableInt, 0);
  EXPECT_EQ(VornErrorStatus, 35);
  EXPECT_TRUE(log.contains(row.text)) << row.text;
  EXPECT_TRUE(log.contains("VornInit: Error code 35"));
  // Reported after both connections, and nothing after it ran.
  EXPECT_TRUE(opsScript().called("targetRequestFinishInit"));
  EXPECT_EQ(opsScript().indexOf("targetRequestFinishInit"), reportedAtCall - 1);
  EXPECT_FALSE(opsScript().called("initSharedMem"));
  VornInit_ReleaseOnFailure();
}

// The role follows from both columns. A null node map gives a lone subsystem, for which the master
// argument makes no difference to the row; "1 bench 2 bench" lists two nodes, and the argument
// then selects the master's or the slave's text.
INSTANTIATE_TEST_SUITE_P(Roles, ErrorAfterHostConnections,
                         ::testing::Values(StopTextRow{nullptr, "1", "Stopping simulation."},
                                           StopTextRow{"1 bench 2 bench", "1",
                                                       "Master requests slave(s) to stop simulation."},
                                           StopTextRow{"1 bench 2 bench", "0",
                                                       "Received stop simulation request from the Master."}),
                         [](const ::testing::TestParamInfo<StopTextRow>& info) {
                           return std::string(info.param.nodes == nullptr ? "Alone"
                                              : info.param.master[0] == '1' ? "Master"
                                                                              : "Slave");
                         });

TEST(Startup, ABlockErrorOfTheModelIsRaisedAfterACompleteStartUp) {
  VornTest::RunSequenceEnvironment bench;
  bench.model().record()->errorStatus = "block exploded";
  VornTest::LogCapture log;
  // The result is 0 although an error is raised: the start-up is complete, with its memory in
  // place, and the error is left in VornErrorStatus for what follows. That is why the test ends
  // with a normal close.
  EXPECT_EQ(bench.init(), 0);
  EXPECT_EQ(VornErrorStatus, 46);
  EXPECT_STREQ(VornSourceError, "VornInit");
  EXPECT_TRUE(log.contains("Block error detected : 'block exploded'"));
  EXPECT_TRUE(opsScript().called("monitoringSyncLogger"));
  EXPECT_NE(memRT, nullptr);
  VornClose(bench.recordRef());
}

// VORN_FILE_DESC_MAX: unset 4096; "-1", "0" and empty leave the limit; a number sets it; any other
// text leaves it and warns. One process per case: a lowered hard limit cannot be raised again.
struct FileLimitRow {
  const char* value;  // null: unset
  rlim_t expected;    // 0: the limit as it was
  const char* message;
};

class FileDescriptorLimit : public ::testing::TestWithParam<FileLimitRow> {};

TEST_P(FileDescriptorLimit, FollowsVornFileDescMax) {
  const FileLimitRow& row = GetParam();
  rlimit before = {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  // The row for 8192 raises the soft limit to that value, which the hard limit has to allow.
  if (before.rlim_max < 8192) GTEST_SKIP() << "the hard limit of this machine is below 8192";
  // The soft limit starts at 1500, a value that no row expects, so "left as it was" cannot be
  // confused with 4096 or 8192.
  before.rlim_cur = 1500;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
  VornTest::RunSequenceEnvironment bench;
  if (row.value != nullptr) bench.env().set("VORN_FILE_DESC_MAX", row.value);
  opsScript().fake("blobsInitialize", 12);  // stop soon after the limit is set
  VornTest::LogCapture log;
  // The result is ignored because blobsInitialize is faked to fail; what counts is the limit that
  // was set before it.
  bench.init();
  rlimit after = {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
  // Soft and hard limit move together. Unset, the soft limit goes from 1500 up to 4096 and the
  // hard limit comes down to 4096; with "0" both stay at the values saved above.
  EXPECT_EQ(after.rlim_cur, row.expected != 0 ? row.expected : before.rlim_cur);
  EXPECT_EQ(after.rlim_max, row.expected != 0 ? row.expected : before.rlim_max);
  if (row.message != nullptr) {
    EXPECT_TRUE(log.contains(row.message)) << row.message;
  }
  VornInit_ReleaseOnFailure();
}

// "-1" is accepted silently, but "-5" is reported as not a number, so negative values are not
// accepted in general. "12x" shows that a number followed by other text is refused as a whole and
// not read as 12.
INSTANTIATE_TEST_SUITE_P(Values, FileDescriptorLimit,
                         ::testing::Values(FileLimitRow{nullptr, 4096, nullptr}, FileLimitRow{"0", 0, nullptr},
                                           FileLimitRow{"-1", 0, nullptr}, FileLimitRow{"", 0, nullptr},
                                           FileLimitRow{"8192", 8192,
                                                        "VornInit : setting maximum number of file descriptors to 8192"},
                                           FileLimitRow{"lots", 0, "VORN_FILE_DESC_MAX (lots) is not a number"},
                                           FileLimitRow{"-5", 0, "VORN_FILE_DESC_MAX (-5) is not a number"},
                                           FileLimitRow{"12x", 0, "VORN_FILE_DESC_MAX (12x) is not a number"}),
                         [](const ::testing::TestParamInfo<FileLimitRow>& info) {
                           // The index serves as the name because values such as "-1" or an empty
                           // text are not valid in a test name.
                           return "Case" + std::to_string(info.index);
                         });

// Medium 6 is the default and also what "OHCI" selects, so the warning is what tells a valid
// choice from a fallback: "OHCI" gives 6 silently, while "udp/ip" in lower case gives 6 with both
// warning lines.
TEST(Startup, TheLinkTypeComesFromCommRtComparedExactly) {
  const struct {
    const char* value;
    int medium;
    bool warned;
  } cases[] = {
      {nullptr, 6, false}, {"UDP/IP", 5, false}, {"udp/ip", 6, true},     {"SCI", 11, false},
      {"TESSEL", 8, false}, {"INFINIBAND", 9, false}, {"OHCI", 6, false}, {"FIREWIRE", 6, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
    VornTest::RunSequenceEnvironment bench;
    if (c.value != nullptr) bench.env().set("COMM_RT", c.value);
    VornTest::LogCapture log;
    ASSERT_EQ(bench.init(), 0);
    EXPECT_EQ(memRT->defaultMedium, c.medium);
    EXPECT_EQ(log.contains("not compatible with the target platform"), c.warned);
    EXPECT_EQ(log.contains("Using default real-time communication link type"), c.warned);
    VornClose(bench.recordRef());
    // The next pass starts up again in the same process, so neither the error state nor the parsed
    // arguments of this pass may remain.
    VornErrorState_Reset();
    VornCommandLine_Reset();
  }
}

TEST(Startup, TheExecutionSettingsComeFromTheEnvironment) {
  VornTest::RunSequenceEnvironment bench;
  bench.env().set("MODEL_STOP_TIME", "0.5");
  bench.env().set("MODEL_PAUSE_TIME", "0.25");
  bench.env().set("MAX_OVERRUNS", "3");
  bench.env().set("ACTION_ON_OVERRUNS", "2");
  bench.env().set("NB_STEP_WITHOUT_OVERRUNS", "7");
  bench.env().set("NO_ACQ", "ON");
  bench.env().set("MODEL_PAUSE_SLEEP", "50");
  bench.env().set("SNAPSHOT", "off");
  // Preset to values that a start-up must replace: the four phases from 9 to 0, and the probe
  // count below from 1 to 2147483647. Without the presets, variables that were never touched could
  // pass.
  statusSnapshot = statusParam = statusBlobs = statusProbe = 9;
  probeNbSubsysToWait = 1;
  ASSERT_EQ(bench.init(), 0);
  EXPECT_DOUBLE_EQ(modelStopTime, 0.5);
  EXPECT_DOUBLE_EQ(modelPauseTime, 0.25);
  EXPECT_EQ(VornStopOnOverrun, 3);
  EXPECT_EQ(VornOnOverrunAction, 2);
  EXPECT_EQ(gNbStepWithoutOverruns, 7);
  EXPECT_NE(Overrun, nullptr);  // room for the three overrun records
  // The setting is inverted: NO_ACQ set to ON switches the acquisition call off.
  EXPECT_EQ(callAcq, 0);
  EXPECT_EQ(gPauseSleepMs, 50);
  EXPECT_EQ(snapshotEnabled, 0);
  EXPECT_EQ(statusSnapshot + statusParam + statusBlobs + statusProbe, 0);
  EXPECT_EQ(probeNbSubsysToWait, 2147483647);
  VornClose(bench.recordRef());
}

// Timing pulses need the I/O privilege: without it the first pulse would kill the process at its
// first running pass, so start-up turns them off with a warning.
TEST(Startup, TimingPulsesAreWrittenOnlyWithTheIOPrivilege) {
  // The "OFF" row makes the privilege unavailable and still expects no warning, which shows that
  // it is not even requested when pulses are off. "on" in lower case counts as on, and a refused
  // privilege then turns the pulses off without failing the start-up.
  const struct {
    const char* timingOutput;  // TIMING_OUTP, null when unset
    long access;               // result of raising the I/O privilege
    int pulses;
    bool asked;
    bool warned;
  } cases[] = {
      {nullptr, 0, 0, false, false}, {"OFF", -1, 0, false, false}, {"ON", 0, 1, true, false}, {"on", -1, 0, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.timingOutput != nullptr ? c.timingOutput : "(unset)") + " " + std::to_string(c.access));
    VornTest::RunSequenceEnvironment bench;
    if (c.timingOutput != nullptr) bench.env().set("TIMING_OUTP", c.timingOutput);
    opsScript().fake("initIOAccess", c.access);
    VornTest::LogCapture log;
    ASSERT_EQ(bench.init(), 0);
    EXPECT_EQ(timing_outp, c.pulses);
    EXPECT_EQ(opsScript().called("initIOAccess"), c.asked);
    EXPECT_EQ(log.contains("VornInit: no access to I/O port 0x378 (the I/O privilege cannot be raised); TIMING_OUTP is "
                           "ignored and no timing pulses are written"),
              c.warned);
    EXPECT_EQ(VornErrorStatus, 0);
    timing_outp = 0;  // nothing here may write to the port
    VornClose(bench.recordRef());
    VornErrorState_Reset();
    VornCommandLine_Reset();
  }
}

TEST(Startup, AtDebugInitItNamesTheRealTimeMemoryAndTheTimes) {
  VornTest::RunSequenceEnvironment bench;
  bench.env().set("PRINT_LOG_LEVEL", "DEBUG_INIT");
  VornTest::LogCapture log;
  ASSERT_EQ(bench.init(), 0);
  // No stop time is set here. It is stored as 0.0, and that value stands for a run without end, as
  // the "Inf" line shows.
  EXPECT_DOUBLE_EQ(modelStopTime, 0.0);
  EXPECT_TRUE(log.contains("Model stop time has been set to Inf"));
  EXPECT_TRUE(log.contains("Model pause time has been set to Inf"));
  EXPECT_TRUE(log.contains("RT_mem_name = RT_fixture_1_sm_test_" + pidText()));
  EXPECT_FALSE(log.contains("State and status will be send first."));  // a lone subsystem
  EXPECT_FALSE(log.contains("Line "));                                   // level 1 only
  VornClose(bench.recordRef());
}

TEST(Startup, AModelOfSeveralSubsystemsSendsItsStateFirst) {
  VornTest::RunSequenceEnvironment bench;
  bench.env().set("PRINT_LOG_LEVEL", "DEBUG_ALL");
  bench.env().set("nODE_mAP_lOG_nAME", "1 bench 2 bench");
  VornTest::LogCapture log;
  ASSERT_EQ(bench.init(), 0);
  EXPECT_EQ(nbSubSys, 2);
  // A lone subsystem has the flag set to 1 as well, as the first test shows, so it is the log
  // lines below that mark a model of several subsystems.
  EXPECT_EQ(sendStateFirst, 1);
  EXPECT_TRUE(log.contains("State and status will be send first."));
  EXPECT_TRUE(log.contains("A Unit delay is applied on status exchange."));
  EXPECT_TRUE(log.contains("Line "));
  EXPECT_TRUE(log.contains("Exiting from VornInit function. User block(s) will be called."));
  VornClose(bench.recordRef());
}

// A first task id of 0 turns multitasking on and -1 leaves it off. Multithreading needs both the
// id 0 and the simulation mode "0"; with id -1 the mode makes no difference.
TEST(Startup, TheTaskingModeFollowsTheFirstTaskIdAndTheSimulationMode) {
  const struct {
    int firstTaskId;
    const char* mode;
    int multiTasking;
    int multiThread;
  } cases[] = {{-1, "1", 0, 0}, {-1, "0", 0, 0}, {0, "1", 1, 0}, {0, "0", 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.firstTaskId) + " mode " + c.mode);
    VornTest::RunSequenceEnvironment bench;
    // After the arguments come the first task id and the number of sample times, which reappear as
    // FIRST_TID and NUMST.
    ASSERT_EQ(bench.init({"0.00005", "1", "1", "0", "1", c.mode, "127.0.0.1:0"}, c.firstTaskId, 2), 0);
    EXPECT_EQ(VornMultiTaskingMode, c.multiTasking);
    EXPECT_EQ(VornMultiThreadMode, c.multiThread);
    EXPECT_EQ(NUMST, 2);
    EXPECT_EQ(FIRST_TID, c.firstTaskId);
    EXPECT_TRUE(pthread_equal(baseRatePid, pthread_self()));
    VornClose(bench.recordRef());
    VornErrorState_Reset();
    VornCommandLine_Reset();
  }
}

TEST(Startup, WithoutAutoRunTheNodeRegistryMustExist) {
  VornTest::RunSequenceEnvironment bench;
  // Must follow the construction of the bench, which sets up an auto-run start-up.
  bench.env().unset("VoRnAuToRuN");
  // A host on both ports, without the launcher.
  opsScript().fake("targetRequestInit", 0);
  opsScript().fake("sendPidPorts", 0);
  // For the two finish steps 1 means success, unlike the steps above, where 0 does. With the
  // connections in place, the registry is the first thing that can fail.
  opsScript().fake("hostRequestFinishInit", 1);
  opsScript().fake("targetRequestFinishInit", 1);
  VornTest::LogCapture log;
  EXPECT_EQ(bench.init(), 1);
  EXPECT_FALSE(opsScript().called("createSharedMem"));
  EXPECT_TRUE(log.contains("VornInit: CORVANE shared memory not found (err -1)"));
  EXPECT_EQ(VornErrorStatus, 1);
  VornInit_ReleaseOnFailure();
}

TEST(Startup, AnAutoRunStartUpJoinsARegistryThatExists) {
  VornTest::RunSequenceEnvironment bench;
  NodeShMem* memory = nullptr;
  int handle = 0;
  // Called directly and not through the scripted step, so it is not recorded and the later check
  // on createSharedMem speaks for the start-up alone.
  ASSERT_EQ(CreateVornSharedMem(&memory, &handle, nullptr, -1), 0);
  ASSERT_EQ(bench.init(), 0);
  EXPECT_FALSE(opsScript().called("createSharedMem"));
  // The count is read through the test's own mapping: the registry was created empty, so 1 means
  // that the start-up entered this very memory and not a second one.
  EXPECT_EQ(memory->count, 1);
  VornClose(bench.recordRef());
  // The test made the registry and holds a mapping of its own, which VornClose does not release,
  // so it unmaps and removes the memory itself.
  VornSharedMem_Unmap(memory, handle);
  VornSharedMem_Remove();
}

}  // namespace
