// Placeholder until the command line and run modes are built: the variables they fill that
// the status merge, the system commands and the execution loop read.
#pragma once

#include <cstdint>

extern double calcStep;         // requested calculation step, seconds
extern double initialCalcStep;  // the step given on the command line
extern int VornLogicalNode;
extern int VornMaster;
extern int VornSimulationMode;  // 0 real time, otherwise simulation
extern int VornSyncOS;          // real time paced by the operating-system timer
extern uint8_t VornAutoStart;

// Placeholder until the operating-system timer is built: its record and the step check of
// the step-size command (1 usable, -1 refused).
struct VornSyncOsRecord;
extern VornSyncOsRecord* sync_OS_ld;
int VornCheckStepSize(VornSyncOsRecord* record, int stepUs);
