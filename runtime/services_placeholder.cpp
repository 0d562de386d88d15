// Placeholder until the monitoring logger is built (see services_placeholder.h).
#include "runtime/services_placeholder.h"

#include <climits>

#include "runtime/command_line.h"
#include "runtime/error_state.h"
#include "runtime/exec_loop.h"
#include "runtime/node_map.h"
#include "runtime/print.h"
#include "runtime/status_words.h"

int VornMonitoring_StartLogger() { return 0; }
void VornMonitoring_CheckLogger() {}
void VornMonitoring_CloseCycle(VornMonitoringCycle) {}
int VornMonitoring_DisplayOnPause() { return 0; }
void VornMonitoring_DisplayBuffer() {}

