// The status merge. The master decides; the slaves follow its control word and pass their
// own requests (pause, reset, stop, service progress) up to it. Everything here runs on the
// communication thread of the execution loop, so no word needs a lock.
#include "runtime/status_merge.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>

#include "hostlink/probe_ctrl.h"
#include "hostlink/sys_ctrl.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/rtmain_print.h"
#include "rtcore/run_settings.h"
#include "runtime/cpu_topology.h"
#include "runtime/exec_loop.h"
#include "exchange/sync_exchanger_manager.h"
#include "hostlink/node_registry.h"
#include "runtime/host_request_handlers.h"
#include "hostlink/snapshots.h"
#include "rtcore/monitoring.h"

namespace {

// What the master learns from the nodes (and itself) in one merge.
enum class ParamOutcome { None, AllReceived, AllApplied };
// The probe phase counted last in a merge. Going from Requested to Completed, or back, within one
// merge means the subsystems disagree, and a warning is printed.
enum class ProbeExpect { Unset, Requested, Completed };

// Built afresh in each merge, so a service phase advances only on words seen together in one
// merge. paramOutcome, snapKind and probe hold the phase counted last, while the counts tell how
// many subsystems showed one.
struct MasterTally {
  int paramCount = 0;
  ParamOutcome paramOutcome = ParamOutcome::None;
  int blobsCount = 0;
  int snapCount = 0;
  uint32_t snapKind = 0;
  bool snapFailed = false;
  int probeCount = 0;
  ProbeExpect probe = ProbeExpect::Unset;
};

uint32_t stateOf(const StatusWords& words) { return VornStatus_Get(words, VORN_STATUS_STATE); }

// The states that end a run. They override a pause in the master's merge, and a slave's own
// request for one survives the copy of the local words at the end of mergeWithWork.
bool isStopLike(uint32_t state) {
  return state == VORN_STATE_STOP || state == VORN_STATE_RESET || state == VORN_STATE_MODEL_STOP;
}

// The code tells which phase came second and from where: 11 is a request after a completion, 12 a
// completion after a request, both from a listed node. The master's own word adds 10, giving 21
// and 22.
void printProbeInconsistency(int code) {
  RTMAIN_WARNING(VORN_LEVEL_ALWAYS, "Internal error: report probe sync command error %d", code);
  RTMAIN_INFO(VORN_LEVEL_ALWAYS, "Possible cause:");
  RTMAIN_INFO(VORN_LEVEL_ALWAYS,
              "1. This model configuration does not support acquisition groups splitted over multiple subsystems.");
  RTMAIN_INFO(VORN_LEVEL_ALWAYS,
              "2. Using the VnMonitor block will enable the Monitoring acquisition group (group 25).");
  RTMAIN_INFO(VORN_LEVEL_ALWAYS,
              "   In this configuration, the VnMonitor block will work correctly but the Velmon GUI will be disabled.");
}

// The rate factor of a step: the master's own factor can be 0 when its fixed step is below
// the initial calculation step; it then divides as 1.
unsigned int rateFactor(const StatusWords& words) {
  const uint32_t rate = VornStatus_Get(words, VORN_STATUS_RATE);
  return rate == 0 ? 1u : rate;
}

int localSpeedFactor() {
  if (initialCalcStep <= 0.0) return 1;
  return static_cast<int>(subSysSampleTime / initialCalcStep + 0.5);
}

// Each command is cleared as it is moved, so it enters one merge; 0 means none is pending.
// mergeSlave passes false because it handles the button itself: a slave has to ask the master for
// a state and cannot set it.
void copyOneShotCommands(StatusWords& target, bool withButton) {
  if (withButton && ButtonCommand != 0) {
    VornStatus_Set(target, VORN_STATUS_STATE, static_cast<uint32_t>(ButtonCommand));
    ButtonCommand = 0;
  }
  if (parameterCommand != 0) {
    VornStatus_Set(target, VORN_STATUS_PARAM, static_cast<uint32_t>(parameterCommand));
    parameterCommand = 0;
  }
  if (blobsCommand != 0) {
    VornStatus_Set(target, VORN_STATUS_BLOBS, static_cast<uint32_t>(blobsCommand));
    blobsCommand = 0;
  }
  if (snapshotCommand != 0) {
    VornStatus_Set(target, VORN_STATUS_SNAPSHOT, static_cast<uint32_t>(snapshotCommand));
    snapshotCommand = 0;
  }
  if (probeCommand != 0) {
    VornStatus_Set(target, VORN_STATUS_PROBE, static_cast<uint32_t>(probeCommand));
    probeCommand = 0;
  }
}

// The service phases of one control word as the master counts them; `probeGuard` is false
// for the master's own word, which is counted without the condition on StatusLocal.
constexpr uint32_t fieldOf(uint32_t word0, VornStatusField field) { return (word0 >> field.shift) & field.mask; }

// Phases are read from word0, a copy made by the caller, while prompts are written to target. When
// both stand for the same record, a write here therefore cannot change what is still to be
// counted.
void tallyServices(MasterTally& tally, StatusWords& target, uint32_t word0, bool probeGuard, int ownCodeOffset) {
  switch (fieldOf(word0, VORN_STATUS_PARAM)) {
    case VORN_PHASE_RECEIVED:
      tally.paramCount++;
      tally.paramOutcome = ParamOutcome::AllReceived;
      break;
    case VORN_PHASE_APPLIED:
      tally.paramCount++;
      tally.paramOutcome = ParamOutcome::AllApplied;
      break;
    default:
      break;
  }

  // Both phases feed one count. mergeMaster takes from its own blob phase whether the next order
  // is to apply or to go idle.
  const uint32_t blobs = fieldOf(word0, VORN_STATUS_BLOBS);
  if (blobs == VORN_PHASE_RECEIVED || blobs == VORN_PHASE_APPLIED) tally.blobsCount++;

  switch (const uint32_t snap = fieldOf(word0, VORN_STATUS_SNAPSHOT)) {
    case VORN_SNAP_TAKE_REQUESTED:
    case VORN_SNAP_READY_TO_RESTORE:
    case VORN_SNAP_TAKEN:
    case VORN_SNAP_RESTORED:
      tally.snapCount++;
      tally.snapKind = snap;
      break;
    // A failure is flagged and not counted: one failing subsystem ends the snapshot for all,
    // however many others have answered.
    case VORN_SNAP_FAILED:
      tally.snapFailed = true;
      break;
    // The three prompt phases skip the count of subsystems. They become an order to take the
    // snapshot at once, and the file naming follows in progressLocalServices.
    case VORN_SNAP_PROMPT_TAKE:
      VornStatus_Set(target, VORN_STATUS_SNAPSHOT, VORN_SNAP_TAKE_NOW);
      break;
    case VORN_SNAP_PROMPT_TAKE_NUMBERED:
      VornStatus_Set(target, VORN_STATUS_SNAPSHOT, VORN_SNAP_TAKE_NOW_NUMBERED);
      break;
    case VORN_SNAP_PROMPT_TAKE_ZERO:
      VornStatus_Set(target, VORN_STATUS_SNAPSHOT, VORN_SNAP_TAKE_NOW_ZERO);
      break;
    default:
      break;
  }

  // For a listed node, a request is ignored once the local probe has started, and a completion
  // once it is idle again. A node whose word lags behind the master's answer is thus not counted a
  // second time.
  const uint32_t localProbe = VornStatus_Get(StatusLocal, VORN_STATUS_PROBE);
  const uint32_t probe = fieldOf(word0, VORN_STATUS_PROBE);
  if (probe == VORN_PROBE_REQUESTED && (!probeGuard || localProbe != VORN_PROBE_STARTED)) {
    tally.probeCount++;
    if (tally.probe == ProbeExpect::Completed) printProbeInconsistency(11 + ownCodeOffset);
    tally.probe = ProbeExpect::Requested;
  } else if (probe == VORN_PROBE_COMPLETED && (!probeGuard || localProbe != VORN_PROBE_IDLE)) {
    tally.probeCount++;
    if (tally.probe == ProbeExpect::Requested) printProbeInconsistency(12 + ownCodeOffset);
    tally.probe = ProbeExpect::Completed;
  }
}

// In multi-thread mode a node rate of 20 over an own rate of 5 gives FWrate 4. A node rate of 3
// over 5 divides to 0 and is raised to 1, so FWrate stays usable as a divisor or a count.
void updateRates(const StatusWords& node) {
  if (VornMultiThreadMode != 0) {
    FWrate = VornStatus_Get(node, VORN_STATUS_RATE) / rateFactor(StatusLocal);
    if (FWrate == 0) FWrate = 1;
    speedFactor = 1;
  } else {
    FWrate = 1;
    speedFactor = localSpeedFactor();
  }
}

// Later steps override earlier ones in the state field of T: the button, then a node's pause or
// stop, then the stop for a local error, then an own stop-like request. list[0] holds the number
// of nodes and list[1] onwards their logical numbers. T is StatusLocal, or StatusRequest for a
// master that sends its state first.
void mergeMaster(StatusWords& T, const StatusWords& A, StatusWords* received, const int32_t* list) {
  MasterTally tally;
  copyOneShotCommands(T, true);

  int count = list != nullptr ? list[0] : 0;
  // Caps the walk so that i, which also indexes previousState, stays below VORN_MAX_LOGICAL_NODES.
  if (count > VORN_MAX_LOGICAL_NODES - 1) count = VORN_MAX_LOGICAL_NODES - 1;
  int lastNode = -1;
  for (int i = 1; i <= count; ++i) {
    int node = list[i];
    if (node < 0 || node >= VORN_MAX_LOGICAL_NODES) continue;
    uint32_t w = received[node].word[0];
    const uint32_t state = w & VORN_STATUS_STATE.mask;
    if (state == VORN_STATE_PAUSE) {
      // A pause counts when the node enters it, not while it lasts. Otherwise a node still showing
      // pause just after the master resumed would pause the model again. VornStatus_Init fills
      // previousState with pause, so nodes that start out paused raise no request either.
      if (stateOf(StatusLocal) != VORN_STATE_PAUSE && previousState[i] != VORN_STATE_PAUSE) {
        VornStatus_Set(T, VORN_STATUS_STATE, VORN_STATE_PAUSE);
      }
    } else if (isStopLike(state)) {
      // The stop wins at once: the positions in between are skipped in this merge.
      VornStatus_Set(T, VORN_STATUS_STATE, state);
      // node and w are reloaded for the last position, so the lines below store the state and
      // tally the services of that node, and the rates come from it. With five nodes and a stop at
      // position 2, that is position 5.
      i = count;
      node = list[i];
      if (node < 0 || node >= VORN_MAX_LOGICAL_NODES) break;
      w = received[node].word[0];
    }
    previousState[i] = static_cast<int>(w & VORN_STATUS_STATE.mask);

    tallyServices(tally, T, w, true, 0);
    lastNode = node;
    // Shared acquisition bits are ORed, so a flag raised by one node reaches the words sent to the
    // others.
    for (int k = 1; k < VORN_STATUS_WORD_COUNT; ++k) T.word[k] |= received[node].word[k] & VORN_ACQ_SHARED_MASK;
  }
  // Every listed node sets the rates; the last one's stay.
  if (lastNode >= 0) updateRates(received[lastNode]);

  // Read after the node loop. When T is StatusLocal, a reset just taken from a node is already in
  // it, and neither a local error nor an own stop request replaces it.
  const uint32_t localState = stateOf(StatusLocal);
  if (VornErrorStatus != 0 && localState != VORN_STATE_RESET) VornStatus_Set(T, VORN_STATUS_STATE, VORN_STATE_STOP);
  if (localState != VORN_STATE_RESET && isStopLike(stateOf(StatusRequest))) {
    VornStatus_Set(T, VORN_STATUS_STATE, stateOf(StatusRequest));
  }

  // statusAcq is cleared as it is merged, so a raised flag is taken over once. For a lone
  // subsystem A is the same record as T and the last line changes nothing.
  for (int k = 1; k < VORN_STATUS_WORD_COUNT; ++k) {
    T.word[k] |= statusAcq.word[k];
    statusAcq.word[k] = 0;
    T.word[k] |= A.word[k] & VORN_ACQ_SHARED_MASK;
  }

  // Parameters: the own phase counts this subsystem.
  const uint32_t ownParam = VornStatus_Get(T, VORN_STATUS_PARAM);
  // statusParam 1 lets progressLocalServices move to 2, in this same merge if the count below is
  // already complete and T is set to apply.
  if (ownParam == VORN_PHASE_RECEIVED) {
    statusParam = 1;
    tally.paramCount++;
    tally.paramOutcome = ParamOutcome::AllReceived;
  } else if (ownParam == VORN_PHASE_APPLIED) {
    tally.paramCount++;
    tally.paramOutcome = ParamOutcome::AllApplied;
  }
  // With three subsystems, two nodes and the master all showing received make 3, and the order to
  // apply goes out. Once all three show applied, the phase returns to idle and the host gets its
  // answer. With a lower count T keeps its phase and the next merge counts again.
  if (tally.paramOutcome != ParamOutcome::None && tally.paramCount == VornParameter_SubsystemCount()) {
    if (tally.paramOutcome == ParamOutcome::AllReceived) {
      VornStatus_Set(T, VORN_STATUS_PARAM, VORN_PHASE_APPLY);
    } else {
      VornStatus_Set(T, VORN_STATUS_PARAM, VORN_PHASE_IDLE);
      VornParameter_ClearRequest();
      VornParameter_Feedback(VORN_PARAM_CHANGE, 0, "Successfully updated model parameters");
    }
  }

  // Blobs: this subsystem counts itself.
  const uint32_t ownBlobs = VornStatus_Get(T, VORN_STATUS_BLOBS);
  if (ownBlobs == VORN_PHASE_RECEIVED) statusBlobs = 1;
  // The + 1 is this subsystem, whose own phase has just been tested. A lone subsystem passes at
  // once, since 0 + 1 reaches an nbSubSys of 1.
  if ((ownBlobs == VORN_PHASE_RECEIVED || ownBlobs == VORN_PHASE_APPLIED) && tally.blobsCount + 1 >= nbSubSys) {
    VornStatus_Set(T, VORN_STATUS_BLOBS, ownBlobs == VORN_PHASE_RECEIVED ? VORN_PHASE_APPLY : VORN_PHASE_IDLE);
  }

  // Snapshot, then probe: the own phases are counted like a node's.
  const uint32_t ownWord = T.word[0];
  MasterTally own;
  // Starting from the nodes' phase lets a mismatch between them and the master show up as code 21
  // or 22. It also makes the plain assignment of own.probe below correct: without an own probe
  // phase, the nodes' value comes back unchanged.
  own.probe = tally.probe;
  tallyServices(own, T, ownWord, false, 10);
  // The parameter and blob counts in own are left out, as those phases were settled above and
  // would be counted twice.
  tally.snapCount += own.snapCount;
  if (own.snapKind != 0) tally.snapKind = own.snapKind;
  tally.snapFailed = tally.snapFailed || own.snapFailed;
  tally.probeCount += own.probeCount;
  tally.probe = own.probe;

  // The three places are cleared together. T may be StatusRequest, which leaves StatusLocal with
  // the old phase, and a statusSnapshot still holding a finished outcome would make
  // progressLocalServices write that phase back.
  auto clearSnapshot = [&T]() {
    VornStatus_Set(T, VORN_STATUS_SNAPSHOT, VORN_SNAP_IDLE);
    VornStatus_Set(StatusLocal, VORN_STATUS_SNAPSHOT, VORN_SNAP_IDLE);
    statusSnapshot = 0;
  };
  if (tally.snapFailed) {
    clearSnapshot();
    VornSnapshot_Feedback(52, 1, "An error occurs while taking or restoring a snapshot.");
  } else if (tally.snapCount == nbSubSys) {
    switch (tally.snapKind) {
      case VORN_SNAP_TAKE_REQUESTED:
        VornStatus_Set(T, VORN_STATUS_SNAPSHOT, VORN_SNAP_TAKE_NOW);
        break;
      case VORN_SNAP_READY_TO_RESTORE:
        VornStatus_Set(T, VORN_STATUS_SNAPSHOT, VORN_SNAP_RESTORE_NOW);
        break;
      case VORN_SNAP_TAKEN:
        clearSnapshot();
        VornSnapshot_Feedback(51, 0, "Snapshot successfully taken.");
        break;
      case VORN_SNAP_RESTORED:
        clearSnapshot();
        VornSnapshot_Feedback(52, 0, "Snapshot successfully restored.");
        break;
      default:
        break;
    }
  }

  if (tally.probeCount > 0) {
    if (tally.probe == ProbeExpect::Completed && tally.probeCount >= probeNbSubsysToWait) {
      T.word[0] &= ~((VORN_STATUS_PROBE.mask << VORN_STATUS_PROBE.shift) |
                     (VORN_STATUS_PROBE_PENDING.mask << VORN_STATUS_PROBE_PENDING.shift));
      // No count can reach INT_MAX in practice, so neither phase is acted on again until a new
      // number to wait for is set.
      probeNbSubsysToWait = INT_MAX;
      VornProbeCtrl_Feedback(probe.group, nullptr, probe.nbSubsystems, probe.command);
    } else if (tally.probe == ProbeExpect::Requested && tally.probeCount >= probeNbSubsysToWait) {
      VornStatus_Set(T, VORN_STATUS_PROBE, VORN_PROBE_STARTED);
      VornStatus_Set(T, VORN_STATUS_PROBE_PENDING, 0);
    } else if (statusProbe == 2) {
      VornStatus_Set(T, VORN_STATUS_PROBE_PENDING, 1);
    }
  }
}

constexpr uint32_t bitsOf(VornStatusField field) { return field.mask << field.shift; }
// The service phases of a control word: parameters, snapshot, probe and its pending bit, blobs.
constexpr uint32_t kServiceBits = bitsOf(VORN_STATUS_PARAM) | bitsOf(VORN_STATUS_SNAPSHOT) |
                                  bitsOf(VORN_STATUS_PROBE) | bitsOf(VORN_STATUS_PROBE_PENDING) |
                                  bitsOf(VORN_STATUS_BLOBS);

// Returns true when a pause request stays pending for the next merge.
bool mergeSlave(StatusWords& T, StatusWords* received, const int32_t* list) {
  // The first listed node is taken as the master. Without a valid one, M is a copy of T made
  // before the changes below, so the slave follows its own words.
  const bool haveMaster = list != nullptr && list[0] > 0 && list[1] >= 0 && list[1] < VORN_MAX_LOGICAL_NODES;
  const StatusWords M = haveMaster ? received[list[1]] : T;

  // An error goes into the request and not into T: the slave asks for the stop and goes on
  // following the master's state until the master orders it. A local reset is the exception and is
  // not overwritten.
  if (VornErrorStatus != 0) VornStatus_Set(StatusRequest, VORN_STATUS_STATE, VORN_STATE_STOP);
  if (stateOf(StatusLocal) != VORN_STATE_RESET) VornStatus_Set(T, VORN_STATUS_STATE, stateOf(M));

  bool pausePending = false;
  // The pause button stays set and the request is renewed in each merge until the master's state,
  // just copied into T, is pause. A reset is asked for once and the button cleared.
  if (ButtonCommand == VORN_STATE_PAUSE) {
    if (stateOf(T) != VORN_STATE_PAUSE) {
      VornStatus_Set(StatusRequest, VORN_STATUS_STATE, VORN_STATE_PAUSE);
      pausePending = true;
    } else {
      ButtonCommand = 0;
    }
  } else if (ButtonCommand == VORN_STATE_RESET) {
    VornStatus_Set(StatusRequest, VORN_STATUS_STATE, VORN_STATE_RESET);
    ButtonCommand = 0;
  }

  copyOneShotCommands(T, false);

  const uint32_t masterProbe = VornStatus_Get(M, VORN_STATUS_PROBE);
  // An own request outlasts an idle master, which may not have seen it yet. Copying idle over it
  // would lose the request in the merge that had just placed it.
  if (masterProbe == VORN_PROBE_STARTED ||
      (masterProbe == VORN_PROBE_IDLE && VornStatus_Get(T, VORN_STATUS_PROBE) != VORN_PROBE_REQUESTED)) {
    VornStatus_Set(T, VORN_STATUS_PROBE, masterProbe);
  }
  VornStatus_Set(T, VORN_STATUS_PROBE_PENDING, VornStatus_Get(M, VORN_STATUS_PROBE_PENDING));

  const uint32_t ownParam = VornStatus_Get(T, VORN_STATUS_PARAM);
  const uint32_t masterParam = VornStatus_Get(M, VORN_STATUS_PARAM);
  // A received phase is kept while the master is still idle, and an apply order is accepted only
  // from that phase. One full exchange runs received, apply, applied, then idle once the master
  // has gone idle.
  if (ownParam != VORN_PHASE_RECEIVED && masterParam == VORN_PHASE_IDLE) {
    VornStatus_Set(T, VORN_STATUS_PARAM, VORN_PHASE_IDLE);
  } else if (ownParam == VORN_PHASE_RECEIVED && masterParam == VORN_PHASE_APPLY) {
    statusParam = 1;
    VornStatus_Set(T, VORN_STATUS_PARAM, VORN_PHASE_APPLY);
  }

  const uint32_t ownBlobs = VornStatus_Get(T, VORN_STATUS_BLOBS);
  const uint32_t masterBlobs = VornStatus_Get(M, VORN_STATUS_BLOBS);
  // The same exchange as for parameters: apply needs an own received phase, and other own phases
  // fall back to idle with the master.
  if (ownBlobs == VORN_PHASE_RECEIVED && masterBlobs == VORN_PHASE_APPLY) {
    statusBlobs = 1;
    VornStatus_Set(T, VORN_STATUS_BLOBS, VORN_PHASE_APPLY);
  } else if (ownBlobs != VORN_PHASE_RECEIVED && masterBlobs == VORN_PHASE_IDLE) {
    VornStatus_Set(T, VORN_STATUS_BLOBS, VORN_PHASE_IDLE);
  }

  const uint32_t ownSnap = VornStatus_Get(T, VORN_STATUS_SNAPSHOT);
  const uint32_t masterSnap = VornStatus_Get(M, VORN_STATUS_SNAPSHOT);
  // With the master idle, a finished phase or one ready to restore is dropped, along with
  // statusSnapshot, which would otherwise publish a finished outcome again. Other own phases, such
  // as a request or a prompt, stay in T for the master to read.
  if (masterSnap == VORN_SNAP_IDLE) {
    if (ownSnap == VORN_SNAP_IDLE) {
      statusSnapshot = 0;
    } else if (ownSnap == VORN_SNAP_TAKEN || ownSnap == VORN_SNAP_RESTORED || ownSnap == VORN_SNAP_FAILED ||
               ownSnap == VORN_SNAP_READY_TO_RESTORE) {
      statusSnapshot = 0;
      VornStatus_Set(T, VORN_STATUS_SNAPSHOT, VORN_SNAP_IDLE);
    }
  } else if (masterSnap == VORN_SNAP_TAKE_NOW || masterSnap == VORN_SNAP_TAKE_NOW_NUMBERED ||
             masterSnap == VORN_SNAP_TAKE_NOW_ZERO || masterSnap == VORN_SNAP_RESTORE_NOW) {
    VornStatus_Set(T, VORN_STATUS_SNAPSHOT, masterSnap);
  }

  FWrate = 1;
  if (VornMultiThreadMode != 0) {
    const uint32_t masterRate = VornStatus_Get(M, VORN_STATUS_RATE);
    // An own rate of 12 over a master rate of 4 gives 3, with any remainder dropped. A master rate
    // of 0 gives 0, which avoids a division by zero.
    speedFactor = masterRate != 0 ? static_cast<int>(VornStatus_Get(T, VORN_STATUS_RATE) / masterRate) : 0;
  } else {
    speedFactor = localSpeedFactor();
  }

  // The words are rebuilt from two sources: own bits under the local mask, and the master's bits
  // for active groups. Earlier bits outside the local mask last only if the master sends them.
  for (int k = 1; k < VORN_STATUS_WORD_COUNT; ++k) {
    StatusLocal.word[k] = (StatusLocal.word[k] & VORN_ACQ_LOCAL_MASK) | (M.word[k] & ACTIVE_ACQGR_MASK.word[k]);
  }
  return pausePending;
}

// A word with none of the listed states leaves the execution state as it is.
int32_t mapState(uint32_t state, int32_t current) {
  switch (state) {
    case VORN_STATE_EXECUTE:
      return VORN_EXEC_RUNNING;
    case VORN_STATE_PAUSE:
      return VORN_EXEC_PAUSED;
    case VORN_STATE_SINGLE_STEP:
      return VORN_EXEC_SINGLE_STEP;
    case VORN_STATE_STOP:
      return VORN_EXEC_STOP;
    case VORN_STATE_RESET:
      return VORN_EXEC_RESET;
    case VORN_STATE_MODEL_STOP:
      return VORN_EXEC_MODEL_STOP;
    default:
      return current;
  }
}

void publishModelState() {
  if (VornNodeEntry != nullptr) VornNodeEntry->modelState = GetHostModelState();
}

// Works on changes only: lastVornExecState is set before the notices go out, so a state that lasts
// over many steps is announced once. A node entry no longer in use causes a warning but does not
// stop the notices.
void announceStateChange() {
  if (VornExecState == lastVornExecState) return;
  lastVornExecState = VornExecState;

  if (VornNodeEntry != nullptr && VornNodeEntry->inUse != 1) {
    RTMAIN_WARNING(VORN_LEVEL_ALWAYS, "UpdateStatus: subsystem %s is no longer active.", MODEL_NAME);
  }
  switch (VornExecState) {
    case VORN_EXEC_RUNNING:
    case VORN_EXEC_SINGLE_STEP:
      if (VornExecState == VORN_EXEC_RUNNING && UhpInitDone == 0) _notify_for_disconnection();
      publishModelState();
      VornSystemCtrl_Notify(9, 0, nullptr, 1);
      VornSyncExchangerManager_SetRunning(1);
      break;
    case VORN_EXEC_PAUSED:
      publishModelState();
      _enable_interrupts();
      VornSystemCtrl_Notify(7, 0, nullptr, 1);
      VornSyncExchangerManager_SetRunning(0);
      break;
    default:
      publishModelState();
      // Set for the stop and reset states, this also keeps the feedback block below from running.
      gSysFeedbackSent = 1;
      _enable_interrupts();
      VornSyncExchangerManager_SetRunning(0);
      break;
  }
  if (gSysFeedbackSent == 0) {
    const int last = gLastSysCmd.command;
    if (last != VORN_SYS_CALC_STEP && last != VORN_SYS_TRIM && last != VORN_SYS_SET_TIME_VECTOR &&
        last != VORN_SYS_KEEP_ALIVE) {
      VornSystemCtrl_Feedback(nullptr);
    }
  }
}

// T and StatusLocal differ when the master sends its state first; writing both keeps the sent and
// the local phase equal. In the other cases the second write repeats the first.
void setSnapshotPhase(StatusWords& T, uint32_t phase) {
  VornStatus_Set(T, VORN_STATUS_SNAPSHOT, phase);
  VornStatus_Set(StatusLocal, VORN_STATUS_SNAPSHOT, phase);
}

void progressLocalServices(StatusWords& T) {
  // Nothing moves while every phase and every local progress is idle.
  if ((T.word[0] & kServiceBits) == 0 && (statusParam | statusBlobs | statusSnapshot) == 0) return;
  // For parameters and blobs, 1 means received, 2 free to apply and 3 applied. A 3 becomes the
  // applied phase in the words, and the test just below then resets the progress to 0 in the same
  // pass.
  if (statusParam == 3) {
    VornStatus_Set(T, VORN_STATUS_PARAM, VORN_PHASE_APPLIED);
    VornStatus_Set(StatusLocal, VORN_STATUS_PARAM, VORN_PHASE_APPLIED);
  }
  const uint32_t param = VornStatus_Get(T, VORN_STATUS_PARAM);
  if (param == VORN_PHASE_APPLY && statusParam == 1) {
    statusParam = 2;
  } else if (param == VORN_PHASE_APPLIED) {
    statusParam = 0;
  }

  if (statusBlobs == 3) {
    VornStatus_Set(T, VORN_STATUS_BLOBS, VORN_PHASE_APPLIED);
    VornStatus_Set(StatusLocal, VORN_STATUS_BLOBS, VORN_PHASE_APPLIED);
  }
  const uint32_t blobs = VornStatus_Get(T, VORN_STATUS_BLOBS);
  if (blobs == VORN_PHASE_APPLY && statusBlobs == 1) {
    statusBlobs = 2;
  } else if (blobs == VORN_PHASE_APPLIED) {
    statusBlobs = 0;
  }

  // A finished outcome stays in statusSnapshot and is published again in each merge until the
  // master closes it, here or through its idle phase. Ready to restore is published once, as its
  // progress is cleared straight away.
  if (statusSnapshot == VORN_SNAP_TAKEN || statusSnapshot == VORN_SNAP_RESTORED || statusSnapshot == VORN_SNAP_FAILED) {
    setSnapshotPhase(T, static_cast<uint32_t>(statusSnapshot));
  } else if (statusSnapshot == VORN_SNAP_READY_TO_RESTORE) {
    setSnapshotPhase(T, VORN_SNAP_READY_TO_RESTORE);
    statusSnapshot = 0;
  }
  // VornExecState has already been updated by this merge, so a restore that arrives together with
  // the pause is accepted.
  const bool paused = VornExecState == VORN_EXEC_PAUSED;
  switch (VornStatus_Get(T, VORN_STATUS_SNAPSHOT)) {
    case VORN_SNAP_TAKE_NOW:
      // The order can stay in the words for several merges; the test keeps a snapshot already
      // being taken from being started again.
      if (statusSnapshot != VORN_SNAP_TAKING) statusSnapshot = VORN_SNAP_TAKE_NOW;
      break;
    case VORN_SNAP_TAKE_NOW_NUMBERED:
      // A base name of run and a counter of 7 give run_7.snap, and the zero variant below gives
      // run_0.snap. A name longer than the buffer is cut and still terminated.
      std::snprintf(snapshot.fileName, sizeof snapshot.fileName, "%s_%u%s", snapshot.baseName, snapshot.counter,
                    ".snap");
      statusSnapshot = VORN_SNAP_TAKE_NOW;
      break;
    case VORN_SNAP_TAKE_NOW_ZERO:
      std::snprintf(snapshot.fileName, sizeof snapshot.fileName, "%s_0%s", snapshot.baseName, ".snap");
      statusSnapshot = VORN_SNAP_TAKE_NOW;
      break;
    case VORN_SNAP_RESTORE_NOW:
    case VORN_SNAP_RESTORE_REQUESTED:
      if (paused) {
        statusSnapshot = static_cast<int>(VornStatus_Get(T, VORN_STATUS_SNAPSHOT));
      } else {
        // A restore while running is dropped rather than kept for the next pause; the host is
        // told, or it would wait for an answer that never comes.
        VornStatus_Set(T, VORN_STATUS_SNAPSHOT, VORN_SNAP_IDLE);
        statusSnapshot = 0;
        VornSnapshot_Feedback(VORN_SNAPSHOT_RESTORE, 1, "Snapshot not restored because the model is running. Pause it first.");
      }
      break;
    default:
      break;
  }

  // Other probe phases leave statusProbe unchanged. The 2 set here is what mergeMaster tests
  // before it raises the pending bit.
  const uint32_t probe = VornStatus_Get(T, VORN_STATUS_PROBE);
  if (probe == VORN_PROBE_REQUESTED) {
    statusProbe = 1;
  } else if (probe == VORN_PROBE_STARTED) {
    statusProbe = 2;
  }
}

// True when the merge of a lone master would only mask its acquisition words and copy its words
// into the words to send: no node listed, no one-shot command, no error, no stop request, no
// raised acquisition flag, every service phase and local progress idle, and the execution state
// already the one its words give. This is the merge of every step of a subsystem running alone.
bool loneMergeIsIdle(const int32_t* list) {
  // The rates need no test here, since mergeMaster updates them only when a node is listed.
  if (VornMaster == 0 || nbSubSys > 1 || (list != nullptr && list[0] > 0)) return false;
  if ((ButtonCommand | parameterCommand | blobsCommand | snapshotCommand | probeCommand) != 0) return false;
  if ((statusParam | statusBlobs | statusSnapshot) != 0 || (StatusLocal.word[0] & kServiceBits) != 0) return false;
  if (VornErrorStatus != 0 || isStopLike(stateOf(StatusRequest))) return false;
  if (VornExecState != lastVornExecState) return false;
  // mergeWithWork does not map the state during a reset either, so a difference there is no work
  // to do.
  if (VornExecState != VORN_EXEC_RESET && mapState(stateOf(StatusLocal), VornExecState) != VornExecState) return false;
  uint32_t raised = 0;
#pragma GCC unroll 5
  for (int k = 1; k < VORN_STATUS_WORD_COUNT; ++k) raised |= statusAcq.word[k];
  return raised == 0;
}

// Every merge but the idle one of a lone master. Out of line, so the idle merge of every step
// does not pay for this one's frame.
[[gnu::noinline]] void mergeWithWork(StatusWords* received, const int32_t* list) {
  const bool several = nbSubSys > 1;
  const bool master = VornMaster != 0;
  const bool sendFirstMaster = master && sendStateFirst != 0 && several;

  StatusWords* T = &StatusLocal;
  const StatusWords* A = several ? &StatusAcqSync : &StatusLocal;
  // The master takes as its local words those prepared by the previous merge and builds the next
  // ones in StatusRequest. A state decided in one merge therefore takes effect on the master in
  // the following one, after it has been available for sending to the slaves.
  if (sendFirstMaster) {
    StatusLocal = StatusRequest;
    T = &StatusRequest;
    A = &StatusAcqSync;
  }

  // Bits of inactive groups go first. For a master that sends first, StatusRequest is T and
  // restarts from its local bits, so the shared ones are gathered anew; in the other cases it is
  // overwritten at the end.
  for (int k = 1; k < VORN_STATUS_WORD_COUNT; ++k) {
    StatusLocal.word[k] &= ACTIVE_ACQGR_MASK.word[k];
    StatusRequest.word[k] = StatusLocal.word[k] & VORN_ACQ_LOCAL_MASK;
  }

  bool pausePending = false;
  if (master) {
    mergeMaster(*T, *A, received, list);
  } else {
    pausePending = mergeSlave(*T, received, list);
  }

  // A reset is final here: no later word changes the execution state until VornStatus_Init sets it
  // again. The state must be settled before progressLocalServices, which reads it to accept or
  // refuse a restore.
  if (VornExecState != VORN_EXEC_RESET) VornExecState = mapState(stateOf(StatusLocal), VornExecState);
  announceStateChange();
  progressLocalServices(*T);

  if (!sendFirstMaster) {
    // The copy would replace a slave's own request with the state it follows. If a slave has an
    // error while the master executes, the request holds stop and the local state execute; stop is
    // put back so the master can read it. A pause is put back only while pending, so an old one
    // does not hold up a resume.
    const uint32_t previousRequest = stateOf(StatusRequest);
    StatusRequest = StatusLocal;
    if (!master && previousRequest != stateOf(StatusLocal)) {
      if (isStopLike(previousRequest) || (previousRequest == VORN_STATE_PAUSE && pausePending)) {
        VornStatus_Set(StatusRequest, VORN_STATUS_STATE, previousRequest);
      }
    }
  }
  VornMonitoring_Stamp(5);
  probeStatusUpdated = 1;
}

}  // namespace

// Both paths end with stamp 5 and probeStatusUpdated set, so readers cannot tell which one ran.
// The idle path does not touch received.
void UpdateStatusGlobal(StatusWords* received, const int32_t* list) {
  VornMonitoring_Stamp(4);
  if (!loneMergeIsIdle(list)) {
    mergeWithWork(received, list);
    return;
  }
  // Each masked word goes to both records from its register: a copy of the record would read
  // back the words just stored, in wider loads that wait for those stores to reach the cache.
  StatusRequest.word[0] = StatusLocal.word[0];
#pragma GCC unroll 5
  for (int k = 1; k < VORN_STATUS_WORD_COUNT; ++k) {
    const uint32_t masked = StatusLocal.word[k] & ACTIVE_ACQGR_MASK.word[k];
    StatusLocal.word[k] = masked;
    StatusRequest.word[k] = masked;
  }
  VornMonitoring_Stamp(5);
  probeStatusUpdated = 1;
}

// Called on entry to the running state while UhpInitDone is 0. The flag, the message and the
// notice each have their own condition, so one can happen without the others.
void _notify_for_disconnection() {
  if (_pShieldOptions != nullptr) {
    // A negative entry means no index into the options may be made, so it is tested before bit 0
    // of that processor's options.
    const int cpu = _assignedCpuMap[_indexAssignedToPhysNode];
    // The base-rate thread of multitasking reads it for its step-time report.
    if (cpu >= 0 && (_pShieldOptions[cpu] & 1) != 0) std::atomic_ref<int>(VornUhpState).store(1);
  }
  if (VornDisableInt != 0) RTMAIN_INFO(VORN_LEVEL_ALWAYS, "UHP mode enabled");
  if ((fullUhpOptions & 1) != 0) VornSystemCtrl_Notify(19, 0, nullptr, 1);
}

void VornStatus_Init() {
  StatusLocal = {};
  StatusRequest = {};
  StatusAcqSync = {};
  statusAcq = {};
  for (int& state : previousState) state = VORN_STATE_PAUSE;
  // The words, the button and the execution state all start paused. The pending button sends the
  // first merge through mergeWithWork, where a master sets pause and a slave asks for it until the
  // master shows it.
  VornStatus_Set(StatusLocal, VORN_STATUS_STATE, VORN_STATE_PAUSE);
  VornStatus_Set(StatusRequest, VORN_STATUS_STATE, VORN_STATE_NONE);
  ButtonCommand = VORN_STATE_PAUSE;
  parameterCommand = snapshotCommand = blobsCommand = probeCommand = 0;
  statusParam = statusSnapshot = statusBlobs = statusProbe = 0;
  probeStatusUpdated = 0;
  VornExecState = VORN_EXEC_PAUSED;
  // Equal to VornExecState, so a first merge that stays paused announces nothing.
  lastVornExecState = VORN_EXEC_PAUSED;
  speedFactor = 1;
  FWrate = 1;
  std::atomic_ref<int>(VornUhpState).store(0);
  VornStopReported = 0;
}
