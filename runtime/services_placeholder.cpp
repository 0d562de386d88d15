// Placeholder until the monitoring logger, snapshots and probe control are built (see
// services_placeholder.h).
#include "runtime/services_placeholder.h"

#include <climits>

#include "runtime/command_line.h"
#include "runtime/error_state.h"
#include "runtime/exec_loop.h"
#include "runtime/node_map.h"
#include "runtime/print.h"
#include "runtime/status_words.h"

VornSnapshotRecord snapshot = {};
int snapshotEnabled = 0;
int VornSnapshot_Feedback(int, int, const char*) { return 0; }

int VornMonitoring_StartLogger() { return 0; }
void VornMonitoring_CheckLogger() {}
void VornMonitoring_CloseCycle(VornMonitoringCycle) {}
int VornMonitoring_DisplayOnPause() { return 0; }
void VornMonitoring_DisplayBuffer() {}

int VornSnapshot_Take(SimStruct*, int, uint8_t) { return statusSnapshot; }
int VornSnapshot_IsDone() { return statusSnapshot; }
int VornSnapshot_WaitIsDone() { return 0; }
int VornSnapshot_RestorePrep(SimStruct*) { return statusSnapshot; }
int VornSnapshot_Restore(SimStruct*) { return statusSnapshot; }
