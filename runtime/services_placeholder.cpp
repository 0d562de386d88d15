// Placeholder until CPU shielding, the monitoring logger, snapshots and probe control are
// built (see services_placeholder.h).
#include "runtime/services_placeholder.h"

#include <climits>

#include "runtime/command_line.h"
#include "runtime/error_state.h"
#include "runtime/exec_loop.h"
#include "runtime/node_map.h"
#include "runtime/print.h"
#include "runtime/status_words.h"

int VornDisableInt = 0;
int fullUhpOptions = 0;
int UhpInitDone = 0;
int* _pShieldOptions = nullptr;
int _assignedCpuMap[65] = {};
int _indexAssignedToPhysNode = 0;

void _disable_interrupts() {}
void _enable_interrupts() {}

int _set_target_topology(int highestCpu) {
  _indexAssignedToPhysNode = NthAssignedToPhysNode(VornLogicalNode);
  for (int& cpu : _assignedCpuMap) cpu = -1;
  if (highestCpu >= 64) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Number of CPU not supported.");
    ERROR_STATUS(35, "VornInit");
    return 1;
  }
  desiredAlgo = 0;
  desiredPrio = 0;
  return 0;
}

// Placeholder until the CPU topology is built: no I/O privilege is raised.
int VnInitIOAccess() { return -1; }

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

int VornAcq_OpenCloseFile(int, int) { return 0; }
