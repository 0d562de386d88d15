// Placeholder until the command line and run modes are built (see cmdline_placeholder.h).
#include "runtime/cmdline_placeholder.h"

double calcStep = 0.0;
double initialCalcStep = 0.0;
int VornLogicalNode = 1;
int VornMaster = 1;
int VornSimulationMode = 1;
int VornSyncOS = 0;
uint8_t VornAutoStart = 0;

VornSyncOsRecord* sync_OS_ld = nullptr;
int VornCheckStepSize(VornSyncOsRecord*, int) { return 1; }
