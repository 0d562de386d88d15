// Status words of a subsystem. Every subsystem carries its execution state and the progress of
// the host-driven services in six 32-bit words that travel between the master and the slaves
// once per status period; the status merge (runtime/status_merge.h) merges what arrived into
// StatusLocal and is the only place where the execution state VornExecState changes. Host
// commands and services only set the one-shot commands below, which the next merge consumes.
#pragma once

#include <cstdint>

inline constexpr int VORN_STATUS_WORD_COUNT = 6;
// Logical nodes are 1 to 64; tables indexed by node have 65 entries.
inline constexpr int VORN_MAX_LOGICAL_NODES = 65;

// The 24-byte status record exchanged over the status links.
struct StatusWords {
  uint32_t word[VORN_STATUS_WORD_COUNT];
};
static_assert(sizeof(StatusWords) == 24);

// Fields of word 0, the control word.
struct VornStatusField {
  uint32_t shift;
  uint32_t mask;  // unshifted
};
inline constexpr VornStatusField VORN_STATUS_STATE = {0, 0x7};
inline constexpr VornStatusField VORN_STATUS_PARAM = {3, 0x3};
inline constexpr VornStatusField VORN_STATUS_SNAPSHOT = {5, 0xF};
inline constexpr VornStatusField VORN_STATUS_PROBE = {9, 0x3};
inline constexpr VornStatusField VORN_STATUS_PROBE_PENDING = {11, 0x1};
inline constexpr VornStatusField VORN_STATUS_BLOBS = {12, 0x3};
inline constexpr VornStatusField VORN_STATUS_RATE = {16, 0xFFFF};

inline constexpr uint32_t VornStatus_Get(const StatusWords& words, VornStatusField field) {
  return (words.word[0] >> field.shift) & field.mask;
}
inline constexpr void VornStatus_Set(StatusWords& words, VornStatusField field, uint32_t value) {
  words.word[0] = (words.word[0] & ~(field.mask << field.shift)) | ((value & field.mask) << field.shift);
}

// State codes of the control word (and of ButtonCommand).
enum : uint32_t {
  VORN_STATE_NONE = 0,
  VORN_STATE_EXECUTE = 1,
  VORN_STATE_PAUSE = 2,
  VORN_STATE_SINGLE_STEP = 3,
  VORN_STATE_STOP = 4,
  VORN_STATE_RESET = 5,
  VORN_STATE_MODEL_STOP = 6,
};

// Parameter and blobs phases.
enum : uint32_t {
  VORN_PHASE_IDLE = 0,
  VORN_PHASE_RECEIVED = 1,
  VORN_PHASE_APPLY = 2,
  VORN_PHASE_APPLIED = 3,
};

// Snapshot phases (bits 5-8) and the values of statusSnapshot.
enum : uint32_t {
  VORN_SNAP_IDLE = 0,
  VORN_SNAP_TAKE_REQUESTED = 1,
  VORN_SNAP_PROMPT_TAKE = 2,           // the master turns it into 5
  VORN_SNAP_PROMPT_TAKE_NUMBERED = 3,  // into 7
  VORN_SNAP_PROMPT_TAKE_ZERO = 4,      // into 8
  VORN_SNAP_TAKE_NOW = 5,
  VORN_SNAP_TAKE_NOW_NUMBERED = 7,
  VORN_SNAP_TAKE_NOW_ZERO = 8,
  VORN_SNAP_TAKEN = 9,
  VORN_SNAP_RESTORE_NOW = 10,
  VORN_SNAP_RESTORED = 11,
  VORN_SNAP_FAILED = 12,
  VORN_SNAP_READY_TO_RESTORE = 13,
  VORN_SNAP_RESTORE_REQUESTED = 14,
  VORN_SNAP_TAKING = 32,  // statusSnapshot only: a take in progress
};

// Probe phases (bits 9-10).
enum : uint32_t {
  VORN_PROBE_IDLE = 0,
  VORN_PROBE_REQUESTED = 1,
  VORN_PROBE_STARTED = 2,
  VORN_PROBE_COMPLETED = 3,
};

// Execution states of the loop (VornExecState).
enum : int32_t {
  VORN_EXEC_STOP = 0,
  VORN_EXEC_PAUSED = 1,
  VORN_EXEC_RESERVED = 2,  // nothing sets it; a pass in it only sleeps
  VORN_EXEC_RUNNING = 3,
  VORN_EXEC_SINGLE_STEP = 4,
  VORN_EXEC_RESET = 5,  // final once set
  VORN_EXEC_MODEL_STOP = 6,
};

// Nibble masks of the acquisition words 1-5: bit 2 of each nibble is local to a subsystem.
inline constexpr uint32_t VORN_ACQ_LOCAL_MASK = 0x44444444u;
inline constexpr uint32_t VORN_ACQ_SHARED_MASK = 0xBBBBBBBBu;

// The words.
extern StatusWords StatusLocal;    // merged words of this subsystem; the state is read from here
extern StatusWords StatusRequest;  // sent at the next exchange; a slave's pending request too
extern StatusWords StatusAcqSync;  // acquisition synchronisation flags
extern StatusWords statusAcq;      // acquisition flags raised since the last merge
extern StatusWords ACTIVE_ACQGR_MASK;
extern int previousState[VORN_MAX_LOGICAL_NODES];

// One-shot commands, consumed by the next merge.
extern int ButtonCommand;  // initial 2: a freshly started master pauses
extern int parameterCommand;
extern int snapshotCommand;
extern int blobsCommand;
extern int probeCommand;

// Local progress of the services.
extern int statusParam;
extern int statusSnapshot;
extern int statusBlobs;
extern int statusProbe;
extern int probeStatusUpdated;  // set by every merge, read by probe control

extern int32_t VornExecState;
extern int32_t lastVornExecState;
extern int speedFactor;
extern unsigned int FWrate;
extern int VornUhpState;  // high-performance mode active: the loop skips the step-time report

// The nodes whose status arrives through a forwarder, decided by the status links' set-up (the
// IEEE 1394 medium reads them when it chooses the boss of a host).
extern int listRemoveStatus[VORN_MAX_LOGICAL_NODES];
extern int nbStatusToRem;

// Status period: VornUpdateSkipCount is incremented by every base step and a lone subsystem
// merges when it exceeds VornStatusDecimation (at least 1).
extern int VornUpdateSkipCount;
extern int VornStatusDecimation;  // derived by the multirate set-up
