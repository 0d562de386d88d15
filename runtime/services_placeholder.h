// Placeholder until CPU shielding, the monitoring logger, snapshots, probe control and the
// blob service are built: the few names of those modules that the status merge and the
// execution loop use, with the neutral behaviour of a subsystem that has none of them.
// Each owner replaces its group and removes it from here.
#pragma once

#include <cstdint>

// CPU shielding and interrupts. Placeholder until CPU topology and shielding is built.
extern int VornDisableInt;
extern int fullUhpOptions;
extern int UhpInitDone;
extern int* _pShieldOptions;  // per CPU, null while no topology was applied
extern int _assignedCpuMap[65];
extern int _indexAssignedToPhysNode;
void _disable_interrupts();
void _enable_interrupts();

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

// Probe control. Placeholder until probe control is built.
extern int probeNbSubsysToWait;
// The probe feedback of the synchronised command in progress.
int VornProbeCtrl_SyncFeedback();
