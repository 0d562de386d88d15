// Placeholder until CPU shielding, the monitoring logger, snapshots and probe control are
// built (see services_placeholder.h).
#include "runtime/services_placeholder.h"

#include <climits>

int VornDisableInt = 0;
int fullUhpOptions = 0;
int UhpInitDone = 0;
int* _pShieldOptions = nullptr;
int _assignedCpuMap[65] = {};
int _indexAssignedToPhysNode = 0;

void _disable_interrupts() {}
void _enable_interrupts() {}

VornSnapshotRecord snapshot = {};
int snapshotEnabled = 0;
int VornSnapshot_Feedback(int, int, const char*) { return 0; }

int probeNbSubsysToWait = INT_MAX;
int VornProbeCtrl_SyncFeedback() { return 0; }
