/*
 * Exercises the status merge, UpdateStatusGlobal, which turns pending commands, service phases and
 * the words received from other subsystems into the local status word, the request word and the
 * execution state. A test sets the global inputs, merges one or more times and reads the globals
 * back; some effects appear one merge later, so the number and order of merges matter. A lone
 * subsystem merges with a null node list, a master with the words of its slaves, and a slave with
 * the master's word in slot 1. SetUp restores the shared globals, and tests with several cases
 * call it again between them.
 */
#include "rtcore/status_words.h"
#include "tests/hostlink/client_server_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "hostlink/node_registry.h"
#include "hostlink/sys_ctrl.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/run_settings.h"
#include "runtime/host_request_handlers.h"
#include "rtcore/monitoring.h"
#include "hostlink/probe_ctrl.h"
#include "runtime/status_merge.h"
#include "tests/support/test_support.h"

namespace {

uint32_t state(const StatusWords& words) { return VornStatus_Get(words, VORN_STATUS_STATE); }

// The other fields are zero, so a word built this way carries a state and no service request.
StatusWords withState(uint32_t value) {
  StatusWords words = {};
  VornStatus_Set(words, VORN_STATUS_STATE, value);
  return words;
}

// Holds the received words and the node list that the merges are fed with. The status itself lives
// in globals, so whatever a test changes there must be put back by SetUp or by the test.
class StatusMerge : public ::testing::Test {
 protected:
  VornTest::ClientServerMemory clientServer;  // the parameters client registers against it
  // Tests also call this directly to start a new case, so it has to work any number of times
  // without a TearDown in between. It leaves a pause command pending; a case that sets the state
  // word by hand must clear ButtonCommand first, or the merge takes the pause instead.
  void SetUp() override {
    VornErrorState_Reset();
    VornStatus_Init();
    nbSubSys = 1;
    VornMaster = 1;
    sendStateFirst = 1;
    VornMultiThreadMode = 0;
    subSysSampleTime = 0.001;
    initialCalcStep = 0.001;
    ACTIVE_ACQGR_MASK = {};
    // The largest int means that no synchronised probe is awaited; a real number of subsystems
    // cannot reach it.
    probeNbSubsysToWait = INT_MAX;
    gSysFeedbackSent = 1;
    // Words of an earlier case would otherwise still look like answers from slaves.
    std::memset(received, 0, sizeof received);
  }
  // Runs before the fixture's members are destroyed, so the parameters client is closed while the
  // memory it registered against still exists.
  void TearDown() override {
    VornParameter_Close();
    VornErrorState_Reset();
  }

  // The null node list is what makes the merge a lone one, and the received words are not passed
  // either.
  void mergeAlone() { UpdateStatusGlobal(&StatusLocal, nullptr); }

  // A master (or slave) among `count` subsystems, without the send-state-first delay unless asked.
  void beMasterOf(int count, int sendFirst = 0) {
    nbSubSys = count;
    VornMaster = 1;
    sendStateFirst = sendFirst;
  }
  // Leaves sendStateFirst at the 1 set by SetUp, unlike beMasterOf, which chooses it.
  void beSlave() {
    nbSubSys = 2;
    VornMaster = 0;
  }
  // The list holds the number of nodes first and then their numbers, and received is indexed by
  // node number. Here one node is listed, node 1, which is the master.
  void fromMaster(const StatusWords& words) {
    received[1] = words;
    list[0] = 1;
    list[1] = 1;
    UpdateStatusGlobal(received, list);
  }

  StatusWords received[VORN_MAX_LOGICAL_NODES];
  int32_t list[VORN_MAX_LOGICAL_NODES] = {};
};

TEST_F(StatusMerge, StartsPausedWithAPendingPauseCommand) {
  EXPECT_EQ(state(StatusLocal), VORN_STATE_PAUSE);
  EXPECT_EQ(state(StatusRequest), VORN_STATE_NONE);
  EXPECT_EQ(VornExecState, VORN_EXEC_PAUSED);
  EXPECT_EQ(ButtonCommand, 2);
  for (int entry : previousState) EXPECT_EQ(entry, 2);

  // The first merge uses up the pending pause: the state stays paused, the button returns to 0 and
  // the request word takes over the local one.
  mergeAlone();
  EXPECT_EQ(VornExecState, VORN_EXEC_PAUSED);
  EXPECT_EQ(ButtonCommand, 0);
  EXPECT_EQ(StatusRequest.word[0], StatusLocal.word[0]);
}

// The last two rows carry no usable state, none and the unlisted value 7, and must leave the
// execution state as it was, whether running or paused.
TEST_F(StatusMerge, ControlWordStateMapsToTheExecutionState) {
  const struct {
    uint32_t controlState;
    int32_t before;
    int32_t after;
  } cases[] = {
      {VORN_STATE_EXECUTE, VORN_EXEC_PAUSED, VORN_EXEC_RUNNING},
      {VORN_STATE_PAUSE, VORN_EXEC_RUNNING, VORN_EXEC_PAUSED},
      {VORN_STATE_SINGLE_STEP, VORN_EXEC_PAUSED, VORN_EXEC_SINGLE_STEP},
      {VORN_STATE_STOP, VORN_EXEC_RUNNING, VORN_EXEC_STOP},
      {VORN_STATE_RESET, VORN_EXEC_RUNNING, VORN_EXEC_RESET},
      {VORN_STATE_MODEL_STOP, VORN_EXEC_RUNNING, VORN_EXEC_MODEL_STOP},
      {VORN_STATE_NONE, VORN_EXEC_RUNNING, VORN_EXEC_RUNNING},
      {7, VORN_EXEC_PAUSED, VORN_EXEC_PAUSED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.controlState);
    // A fresh start is required in each pass, because the reset row ends in a state that no later
    // command can leave.
    SetUp();
    // Both variables are set, so that the merge sees a subsystem that has been in this state
    // already and not one that is just changing.
    VornExecState = lastVornExecState = c.before;
    ButtonCommand = 0;
    VornStatus_Set(StatusLocal, VORN_STATUS_STATE, c.controlState);
    mergeAlone();
    EXPECT_EQ(VornExecState, c.after);
  }
}

// A lone master merges at every step, most often with nothing to do; each input of the merge
// that arrives between two such merges is taken at the next one.
TEST_F(StatusMerge, ALoneRunningMasterTakesEachInputAtItsNextMerge) {
  const struct {
    const char* input;
    // Lambdas without captures convert to plain function pointers; they can reach what they need
    // because the inputs and results of the merge are globals.
    void (*raise)();
    bool (*taken)();
  } cases[] = {
      {"pause button", [] { ButtonCommand = VORN_STATE_PAUSE; }, [] { return VornExecState == VORN_EXEC_PAUSED; }},
      {"error", [] { VornErrorStatus = 5; }, [] { return VornExecState == VORN_EXEC_STOP; }},
      {"model stop request", [] { VornStatus_Set(StatusRequest, VORN_STATUS_STATE, VORN_STATE_MODEL_STOP); },
       [] { return VornExecState == VORN_EXEC_MODEL_STOP; }},
      {"snapshot command", [] { snapshotCommand = VORN_SNAP_TAKE_REQUESTED; },
       [] { return statusSnapshot == VORN_SNAP_TAKE_NOW; }},
      {"snapshot taken", [] { statusSnapshot = VORN_SNAP_TAKEN; },
       [] { return VornStatus_Get(StatusLocal, VORN_STATUS_SNAPSHOT) == VORN_SNAP_TAKEN; }},
      {"blobs command", [] { blobsCommand = VORN_PHASE_RECEIVED; }, [] { return statusBlobs == 2; }},
      {"blobs applied", [] { statusBlobs = 3; },
       [] { return VornStatus_Get(StatusLocal, VORN_STATUS_BLOBS) == VORN_PHASE_APPLIED; }},
      {"parameters applied", [] { statusParam = 3; },
       [] { return VornStatus_Get(StatusLocal, VORN_STATUS_PARAM) == VORN_PHASE_APPLIED; }},
      {"probe command", [] { probeCommand = VORN_PROBE_REQUESTED; }, [] { return statusProbe == 1; }},
      {"acquisition flag", [] { statusAcq.word[2] = 0x3u; },
       [] { return StatusLocal.word[2] == 0x3u && statusAcq.word[2] == 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    SetUp();
    // Makes the lowest nibble of word 2 an active group. The acquisition flags 0x3 lie inside it
    // and are passed on, while word 3 has no active group.
    ACTIVE_ACQGR_MASK.word[2] = 0xFu;
    StatusLocal.word[3] = 0x1u;  // a group that is not active: its flags are dropped
    ButtonCommand = VORN_STATE_EXECUTE;
    // Starts running and then merges on until nothing is left to do. The comparison of the two
    // words below confirms this idle state, so a merge that skips its work when nothing has
    // changed is tested too.
    for (int i = 0; i < 3; ++i) mergeAlone();
    ASSERT_EQ(VornExecState, VORN_EXEC_RUNNING);
    ASSERT_EQ(StatusLocal.word[3], 0u);
    ASSERT_EQ(std::memcmp(&StatusRequest, &StatusLocal, sizeof StatusLocal), 0);
    c.raise();
    mergeAlone();
    EXPECT_TRUE(c.taken());
    VornErrorState_Reset();
  }
}

// A state change publishes the host-visible model state in the registry entry and warns when
// the entry is no longer marked in use (its in-use byte is not 1).
TEST_F(StatusMerge, StateChangeUpdatesTheRegistryEntry) {
  const struct {
    uint8_t inUse;
    bool warned;
  } cases[] = {{1, false}, {0, true}, {2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.inUse));
    SetUp();
    NodeShMemEntry entry = {};
    entry.inUse = c.inUse;
    // The entry is a local of this loop pass, so the global pointer must be cleared again before
    // the pass ends; it is set back to null right after the merge.
    VornNodeEntry = &entry;
    std::snprintf(MODEL_NAME, sizeof MODEL_NAME, "%s", "tarn_1_sm");
    VornTest::LogCapture log;
    ButtonCommand = VORN_STATE_EXECUTE;
    mergeAlone();
    VornNodeEntry = nullptr;
    MODEL_NAME[0] = '\0';
    // The model state is published even when the entry is not marked in use; the mark decides the
    // warning alone. The row with 2 shows that the byte is compared with 1 and not just tested for
    // being set.
    EXPECT_EQ(entry.modelState, 8);
    EXPECT_EQ(log.contains("UpdateStatus: subsystem tarn_1_sm is no longer active."), c.warned);
  }
}

TEST_F(StatusMerge, ResetIsFinal) {
  ButtonCommand = VORN_STATE_RESET;
  mergeAlone();
  ASSERT_EQ(VornExecState, VORN_EXEC_RESET);
  for (int command : {VORN_STATE_EXECUTE, VORN_STATE_PAUSE, VORN_STATE_STOP, VORN_STATE_SINGLE_STEP}) {
    ButtonCommand = command;
    mergeAlone();
    EXPECT_EQ(VornExecState, VORN_EXEC_RESET);
  }
  // An error normally forces a stop, but not out of a reset.
  VornErrorStatus = 20;
  mergeAlone();
  EXPECT_EQ(VornExecState, VORN_EXEC_RESET);
  EXPECT_EQ(state(StatusLocal), VORN_STATE_RESET);
}

// A master acts on its own error directly in its control word. A slave keeps following the
// master's word, here execute, and asks for the stop through its request word. A reset under way
// outranks the error.
TEST_F(StatusMerge, AnErrorStopsUnlessAResetIsUnderWay) {
  const struct {
    bool master;
    uint32_t localState;
    uint32_t expectLocal;    // master: its control word
    uint32_t expectRequest;  // slave: what it asks the master
  } cases[] = {
      {true, VORN_STATE_EXECUTE, VORN_STATE_STOP, VORN_STATE_STOP},
      {true, VORN_STATE_PAUSE, VORN_STATE_STOP, VORN_STATE_STOP},
      {true, VORN_STATE_RESET, VORN_STATE_RESET, VORN_STATE_RESET},
      {false, VORN_STATE_EXECUTE, VORN_STATE_EXECUTE, VORN_STATE_STOP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "master " << c.master << " state " << c.localState);
    SetUp();
    // Clears the pause left by SetUp, which would otherwise replace the state chosen by the row.
    ButtonCommand = 0;
    VornStatus_Set(StatusLocal, VORN_STATUS_STATE, c.localState);
    VornErrorStatus = 20;
    if (c.master) {
      mergeAlone();
    } else {
      beSlave();
      fromMaster(withState(VORN_STATE_EXECUTE));
    }
    EXPECT_EQ(state(StatusLocal), c.expectLocal);
    EXPECT_EQ(state(StatusRequest), c.expectRequest);
    if (c.master && c.localState != VORN_STATE_RESET) {
      EXPECT_EQ(VornExecState, VORN_EXEC_STOP);
    }
  }
}

TEST_F(StatusMerge, LoneModelStopRequestEndsInStateSix) {
  VornStatus_Set(StatusLocal, VORN_STATUS_STATE, VORN_STATE_EXECUTE);
  ButtonCommand = 0;
  VornExecState = lastVornExecState = VORN_EXEC_RUNNING;
  // The model asks through the subsystem's own request word. As there is no master to answer, the
  // merge takes the request itself.
  VornStatus_Set(StatusRequest, VORN_STATUS_STATE, VORN_STATE_MODEL_STOP);
  mergeAlone();
  EXPECT_EQ(VornExecState, VORN_EXEC_MODEL_STOP);
}

// One slave out of three is enough: nodes 2 and 4 still execute, node 3 says stop, and the master
// drops its own execute command in the same merge. The delay of sendStateFirst is off here.
TEST_F(StatusMerge, MasterStopsAtOnceWhenAnyListedSlaveStops) {
  beMasterOf(4);
  ButtonCommand = VORN_STATE_EXECUTE;
  received[2] = withState(VORN_STATE_EXECUTE);
  received[3] = withState(VORN_STATE_STOP);
  received[4] = withState(VORN_STATE_EXECUTE);
  const int32_t nodes[] = {3, 2, 3, 4};
  UpdateStatusGlobal(received, nodes);
  EXPECT_EQ(state(StatusLocal), VORN_STATE_STOP);
  EXPECT_EQ(VornExecState, VORN_EXEC_STOP);
}

// With the delay on, the first merge places execute in the request word while the master itself
// stays paused. The second merge brings it to running, so that the slaves have the new state
// before the master acts on it.
TEST_F(StatusMerge, SendStateFirstMasterActsOneMergeLater) {
  beMasterOf(2, 1);
  ButtonCommand = VORN_STATE_EXECUTE;
  received[2] = withState(VORN_STATE_PAUSE);
  const int32_t nodes[] = {1, 2};
  UpdateStatusGlobal(received, nodes);
  EXPECT_EQ(state(StatusRequest), VORN_STATE_EXECUTE);  // sent to the slaves first
  EXPECT_EQ(VornExecState, VORN_EXEC_PAUSED);
  received[2] = withState(VORN_STATE_EXECUTE);
  UpdateStatusGlobal(received, nodes);
  EXPECT_EQ(VornExecState, VORN_EXEC_RUNNING);
}

TEST_F(StatusMerge, SlavePauseRequestIsTakenOnceByTheMaster) {
  beMasterOf(2);
  ButtonCommand = VORN_STATE_EXECUTE;
  const int32_t nodes[] = {1, 2};
  received[2] = withState(VORN_STATE_EXECUTE);
  UpdateStatusGlobal(received, nodes);
  ASSERT_EQ(VornExecState, VORN_EXEC_RUNNING);

  // The change from execute to pause is what counts. The received word is left untouched below, so
  // in the next merge it is no longer news and cannot override the host's execute.
  received[2] = withState(VORN_STATE_PAUSE);
  UpdateStatusGlobal(received, nodes);
  EXPECT_EQ(VornExecState, VORN_EXEC_PAUSED);

  // The host resumes while the slave's word still says pause: not taken a second time.
  ButtonCommand = VORN_STATE_EXECUTE;
  UpdateStatusGlobal(received, nodes);
  EXPECT_EQ(VornExecState, VORN_EXEC_RUNNING);
}

// A slave cannot pause by itself: it stays running, keeps the button pending and repeats the
// request at each merge. The button is cleared only when the master's word says pause; clearing it
// earlier would lose the request.
TEST_F(StatusMerge, SlaveKeepsAskingForPauseUntilTheMasterSaysPause) {
  beSlave();
  ButtonCommand = VORN_STATE_PAUSE;
  fromMaster(withState(VORN_STATE_EXECUTE));
  EXPECT_EQ(VornExecState, VORN_EXEC_RUNNING);
  EXPECT_EQ(state(StatusRequest), VORN_STATE_PAUSE);
  EXPECT_EQ(ButtonCommand, VORN_STATE_PAUSE);

  fromMaster(withState(VORN_STATE_EXECUTE));
  EXPECT_EQ(state(StatusRequest), VORN_STATE_PAUSE);

  fromMaster(withState(VORN_STATE_PAUSE));
  EXPECT_EQ(VornExecState, VORN_EXEC_PAUSED);
  EXPECT_EQ(ButtonCommand, 0);

  // With the button cleared the slave follows the master again, and its request word goes back to
  // repeating the state it is in.
  fromMaster(withState(VORN_STATE_EXECUTE));
  EXPECT_EQ(state(StatusRequest), VORN_STATE_EXECUTE);
  EXPECT_EQ(VornExecState, VORN_EXEC_RUNNING);
}

TEST_F(StatusMerge, SlaveResetRequestStaysUntilTheMasterResets) {
  beSlave();
  ButtonCommand = VORN_STATE_RESET;
  fromMaster(withState(VORN_STATE_EXECUTE));
  // Unlike a pause, a reset clears the button at once. The request survives in the request word,
  // which keeps saying reset until the master does, although the master's word still says execute.
  EXPECT_EQ(ButtonCommand, 0);
  EXPECT_EQ(state(StatusRequest), VORN_STATE_RESET);
  fromMaster(withState(VORN_STATE_EXECUTE));
  EXPECT_EQ(state(StatusRequest), VORN_STATE_RESET);
  fromMaster(withState(VORN_STATE_RESET));
  EXPECT_EQ(VornExecState, VORN_EXEC_RESET);
  fromMaster(withState(VORN_STATE_EXECUTE));
  EXPECT_EQ(VornExecState, VORN_EXEC_RESET);
  EXPECT_EQ(state(StatusLocal), VORN_STATE_RESET);
}

// The button stays pending because the state comes from the master. The snapshot and probe
// commands move into the request word, where the master can see them, and are then cleared so that
// they are sent once.
TEST_F(StatusMerge, SlaveCopiesServiceCommandsButNotTheButton) {
  beSlave();
  ButtonCommand = VORN_STATE_EXECUTE;
  snapshotCommand = VORN_SNAP_TAKE_REQUESTED;
  probeCommand = VORN_PROBE_REQUESTED;
  fromMaster(withState(VORN_STATE_PAUSE));
  EXPECT_EQ(state(StatusLocal), VORN_STATE_PAUSE);
  EXPECT_EQ(ButtonCommand, VORN_STATE_EXECUTE);
  EXPECT_EQ(VornStatus_Get(StatusRequest, VORN_STATUS_SNAPSHOT), VORN_SNAP_TAKE_REQUESTED);
  EXPECT_EQ(VornStatus_Get(StatusRequest, VORN_STATUS_PROBE), VORN_PROBE_REQUESTED);
  EXPECT_EQ(snapshotCommand, 0);
  EXPECT_EQ(probeCommand, 0);
}

TEST_F(StatusMerge, AcquisitionNibblesFollowTheMasks) {
  // Master: the slaves' bit 2 of every nibble stays theirs.
  beMasterOf(2);
  ButtonCommand = 0;
  // The masks run from word 1 to word 5, with every group active.
  for (int k = 1; k < 6; ++k) ACTIVE_ACQGR_MASK.word[k] = 0xFFFFFFFFu;
  received[2].word[1] = 0xFFFFFFFFu;
  const int32_t nodes[] = {1, 2};
  UpdateStatusGlobal(received, nodes);
  // The slave sent all bits set; what remains is the shared mask, which leaves out bit 2 of each
  // nibble.
  EXPECT_EQ(StatusLocal.word[1], VORN_ACQ_SHARED_MASK);

  // Slave: keeps its own bit 2 and takes every bit of the master's active nibbles.
  SetUp();
  beSlave();
  ACTIVE_ACQGR_MASK.word[1] = 0x000000FFu;
  StatusLocal.word[1] = 0x44444444u;
  StatusWords master = withState(VORN_STATE_PAUSE);
  master.word[1] = 0xFFFFFFFFu;
  fromMaster(master);
  // The mask 0xFF keeps the two lowest nibbles. The slave's own bits 0x44444444 shrink to 0x44
  // there, and the master contributes 0xFF, so the word ends as 0x000000FF and the inactive
  // nibbles are cleared.
  EXPECT_EQ(StatusLocal.word[1], 0x000000FFu | 0x44u);
  EXPECT_EQ(StatusRequest.word[1], StatusLocal.word[1]);
}

TEST_F(StatusMerge, LoneParameterChangeRunsItsPhases) {
  VornParameter_SetPages(100);
  ASSERT_EQ(VornParameter_Init(), 0);
  // Stands for a change sent by the host: the merge reads from this header how many subsystems
  // must have received their part before it may be applied, here the subsystem itself.
  VornParamRecvHeader head = {};
  head.nbSubsystems = 1;
  head.nbParams = 1;
  std::memcpy(pVornRecvParameterData, &head, sizeof head);

  parameterCommand = 1;
  mergeAlone();
  EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_PARAM), VORN_PHASE_APPLY);
  EXPECT_EQ(statusParam, 2);  // the loop applies now

  // The test plays the execution loop, which sets 3 once the new values are in use. The merge
  // reports that and returns statusParam to 0.
  statusParam = 3;  // applied
  mergeAlone();
  EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_PARAM), VORN_PHASE_APPLIED);
  EXPECT_EQ(statusParam, 0);
  EXPECT_EQ(VornParameter_SubsystemCount(), 1);

  // The applied phase lasts for one merge. The next one returns to idle and forgets the number of
  // subsystems, so that the next change starts afresh.
  mergeAlone();
  EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_PARAM), VORN_PHASE_IDLE);
  EXPECT_EQ(VornParameter_SubsystemCount(), 0);
}

TEST_F(StatusMerge, OneMissingSubsystemHoldsTheParameterChange) {
  VornParameter_SetPages(100);
  ASSERT_EQ(VornParameter_Init(), 0);
  VornParamRecvHeader head = {};
  // Two subsystems are concerned. The master's own receipt counts as one, so the phase stays at
  // received through any number of merges until node 2 reports the same.
  head.nbSubsystems = 2;
  std::memcpy(pVornRecvParameterData, &head, sizeof head);
  beMasterOf(2);
  const int32_t nodes[] = {1, 2};
  parameterCommand = 1;
  UpdateStatusGlobal(received, nodes);
  EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_PARAM), VORN_PHASE_RECEIVED);
  UpdateStatusGlobal(received, nodes);
  EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_PARAM), VORN_PHASE_RECEIVED);
  VornStatus_Set(received[2], VORN_STATUS_PARAM, VORN_PHASE_RECEIVED);
  UpdateStatusGlobal(received, nodes);
  EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_PARAM), VORN_PHASE_APPLY);
}

TEST_F(StatusMerge, SlaveAppliesParametersWhenTheMasterSaysApply) {
  beSlave();
  parameterCommand = 1;
  fromMaster(withState(VORN_STATE_PAUSE));
  EXPECT_EQ(VornStatus_Get(StatusRequest, VORN_STATUS_PARAM), VORN_PHASE_RECEIVED);
  StatusWords master = withState(VORN_STATE_PAUSE);
  VornStatus_Set(master, VORN_STATUS_PARAM, VORN_PHASE_APPLY);
  // The slave does not decide by itself: it reports received and waits, and the master's apply is
  // what sets statusParam to 2.
  fromMaster(master);
  EXPECT_EQ(statusParam, 2);
  statusParam = 3;
  fromMaster(master);
  EXPECT_EQ(VornStatus_Get(StatusRequest, VORN_STATUS_PARAM), VORN_PHASE_APPLIED);
  // Once the master's word no longer carries a parameter phase, the slave returns to idle as well.
  fromMaster(withState(VORN_STATE_PAUSE));
  EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_PARAM), VORN_PHASE_IDLE);
}

TEST_F(StatusMerge, SnapshotRequestsFollowTheState) {
  // A take on a lone subsystem becomes "take now" at once.
  snapshotCommand = VORN_SNAP_TAKE_REQUESTED;
  mergeAlone();
  EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_SNAPSHOT), VORN_SNAP_TAKE_NOW);
  EXPECT_EQ(statusSnapshot, VORN_SNAP_TAKE_NOW);

  // A taken snapshot is reported and the phase returns to idle.
  statusSnapshot = VORN_SNAP_TAKEN;
  mergeAlone();
  // Two merges are needed: the first reports the snapshot as taken, the second takes the phase
  // back to idle.
  mergeAlone();
  EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_SNAPSHOT), VORN_SNAP_IDLE);
  EXPECT_EQ(statusSnapshot, 0);

  // A restore request while paused is prepared; while running it is dropped.
  snapshotCommand = VORN_SNAP_RESTORE_REQUESTED;
  mergeAlone();
  EXPECT_EQ(statusSnapshot, VORN_SNAP_RESTORE_REQUESTED);
  SetUp();
  ButtonCommand = VORN_STATE_EXECUTE;
  mergeAlone();
  ASSERT_EQ(VornExecState, VORN_EXEC_RUNNING);
  snapshotCommand = VORN_SNAP_RESTORE_REQUESTED;
  mergeAlone();
  EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_SNAPSHOT), VORN_SNAP_IDLE);
  EXPECT_EQ(statusSnapshot, 0);
}

// The failure comes from the slave while the master's own snapshot is still in progress. It ends
// the phase on the master too, instead of leaving it waiting for a result that will not come.
TEST_F(StatusMerge, SnapshotFailureAnywhereEndsThePhase) {
  beMasterOf(2);
  ButtonCommand = 0;
  snapshotCommand = VORN_SNAP_TAKE_REQUESTED;
  statusSnapshot = VORN_SNAP_TAKE_NOW;
  VornStatus_Set(received[2], VORN_STATUS_SNAPSHOT, VORN_SNAP_FAILED);
  const int32_t nodes[] = {1, 2};
  UpdateStatusGlobal(received, nodes);
  EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_SNAPSHOT), VORN_SNAP_IDLE);
  EXPECT_EQ(statusSnapshot, 0);
}

TEST_F(StatusMerge, SynchronisedProbeStartsWhenEverySubsystemAsked) {
  // One subsystem is awaited and this one asks, so the condition is met within the same merge.
  // After completion the count goes back to the largest int, and a later probe has to set it
  // again.
  probeNbSubsysToWait = 1;
  probeCommand = VORN_PROBE_REQUESTED;
  mergeAlone();
  EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_PROBE), VORN_PROBE_STARTED);
  EXPECT_EQ(statusProbe, 2);
  EXPECT_EQ(probeStatusUpdated, 1);

  VornStatus_Set(StatusLocal, VORN_STATUS_PROBE, VORN_PROBE_COMPLETED);
  mergeAlone();
  EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_PROBE), VORN_PROBE_IDLE);
  EXPECT_EQ(probeNbSubsysToWait, INT_MAX);
}

TEST_F(StatusMerge, InconsistentProbePhasesAreReported) {
  VornTest::LogCapture log;
  beMasterOf(3);
  ButtonCommand = 0;
  // Five is more than the three subsystems of this model, so the probe cannot start and the merge
  // has to deal with the phases as they are: the master and node 3 have asked, while node 2
  // already says completed.
  probeNbSubsysToWait = 5;
  VornStatus_Set(StatusLocal, VORN_STATUS_PROBE, VORN_PROBE_REQUESTED);
  VornStatus_Set(received[2], VORN_STATUS_PROBE, VORN_PROBE_COMPLETED);
  VornStatus_Set(received[3], VORN_STATUS_PROBE, VORN_PROBE_REQUESTED);
  const int32_t nodes[] = {2, 2, 3};
  UpdateStatusGlobal(received, nodes);
  EXPECT_TRUE(log.contains("Internal error: report probe sync command error 11"));
  EXPECT_TRUE(log.contains("Possible cause:"));
}

TEST_F(StatusMerge, RateFactorsSetSpeedAndCommunicationRate) {
  // The sample time is four calculation steps, 0.004 / 0.001. Alone this has no effect and
  // speedFactor stays 1; with a node listed it becomes 4.
  subSysSampleTime = 0.004;
  initialCalcStep = 0.001;
  mergeAlone();
  EXPECT_EQ(speedFactor, 1);  // alone: no node
  beMasterOf(2);
  const int32_t nodes[] = {1, 2};
  UpdateStatusGlobal(received, nodes);
  EXPECT_EQ(speedFactor, 4);
  EXPECT_EQ(FWrate, 1u);

  // In multithread mode the factor moves to the communication: with rate 2 here and rate 8 at node
  // 2, FWrate becomes 4 and speedFactor goes back to 1.
  VornMultiThreadMode = 1;
  VornStatus_Set(StatusLocal, VORN_STATUS_RATE, 2);
  VornStatus_Set(received[2], VORN_STATUS_RATE, 8);
  UpdateStatusGlobal(received, nodes);
  EXPECT_EQ(FWrate, 4u);
  EXPECT_EQ(speedFactor, 1);
}

}  // namespace
