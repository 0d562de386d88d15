// Placeholder until the monitoring logger is built (see services_placeholder.h).
#include "runtime/services_placeholder.h"

#include <climits>

#include "runtime/core/command_line.h"
#include "runtime/core/error_state.h"
#include "runtime/core/node_map.h"
#include "runtime/core/print.h"
#include "runtime/core/status_words.h"
#include "runtime/exec_loop.h"

// These bodies keep no state, so they may be called in any order, even before the start call.
int VornMonitoring_StartLogger() { return 0; }
void VornMonitoring_CheckLogger() {}
void VornMonitoring_CloseCycle(VornMonitoringCycle) {}
// With a constant 0, a caller that tests this first skips the empty display call below.
int VornMonitoring_DisplayOnPause() { return 0; }
void VornMonitoring_DisplayBuffer() {}

