// Placeholder until the monitoring logger and snapshots are built: the few names of those
// modules that the status merge and the execution loop use, with the neutral behaviour of a subsystem that has none of them.
// Each owner replaces its group and removes it from here.
#pragma once

#include <cstdint>

// Monitoring stamps. Placeholder until the monitoring logger is built: without a logger
// nothing is written.
inline void VornMonitoring_Stamp(int /*slot*/) {}

// Snapshots. Placeholder until snapshots are built: the fields of the snapshot record that
// the merge and the loop use.
struct VornSnapshotRecord {
  char fileName[4096];
  char baseName[303];
  char initialBaseName[306];
  char comment[1024];
  unsigned int counter;  // snapshots taken, starts at 1
  int number;
  int initialRestore;
};
extern VornSnapshotRecord snapshot;
extern int snapshotEnabled;
int VornSnapshot_Feedback(int command, int error, const char* message);

typedef struct SimStruct_tag SimStruct;

// Monitoring logger. Placeholder until the monitoring logger is built: there is no logger.
int VornMonitoring_StartLogger();
void VornMonitoring_CheckLogger();
inline void VornMonitoring_Value(int /*slot*/, double /*value*/) {}
// Closes the monitoring cycle of a running pass: after a clock wait, with clock type 1, or in
// a non-real-time mode.
enum VornMonitoringCycle { VORN_MON_CYCLE_AFTER_WAIT, VORN_MON_CYCLE_OWN_CLOCK, VORN_MON_CYCLE_NON_REAL_TIME };
void VornMonitoring_CloseCycle(VornMonitoringCycle kind);
// 1 when the logger wants its buffer shown when the model pauses.
int VornMonitoring_DisplayOnPause();
void VornMonitoring_DisplayBuffer();

// Snapshot steps of the loop. Placeholder until snapshots are built.
int VornSnapshot_Take(SimStruct* model, int kind, uint8_t initial);
int VornSnapshot_IsDone();
int VornSnapshot_WaitIsDone();
int VornSnapshot_RestorePrep(SimStruct* model);
int VornSnapshot_Restore(SimStruct* model);
