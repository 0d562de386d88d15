// The run time's side of the monitoring logger (rtcore/monitoring.h): the loop's cycle
// close keeps each step's stamps for acquisition and in the history of the last steps; the
// analyzer turns one step's stamps into start, stop and duration per probe with the running
// minimum, maximum and mean; the display prints the history when the model pauses, resets or
// ends. All of them run on the base-rate thread.
#pragma once

#include "rtcore/monitoring.h"

int VornMonitoring_InitAnalyzer(MonLogger* logger);
int VornMonitoring_Analyze(MonLogger* logger);        // null: the last logger given; -1 nothing to analyse
int VornMonitoring_DisplayBuffer(MonLogger* logger);  // -1 without a logger or its history

// Closes the monitoring cycle of a running pass: after a clock wait, with clock type 1, or in a
// non-real-time mode. Copies the stamps for acquisition and into the history, analyses them when
// asked, and clears the stamps that only some steps write.
enum VornMonitoringCycle { VORN_MON_CYCLE_AFTER_WAIT, VORN_MON_CYCLE_OWN_CLOCK, VORN_MON_CYCLE_NON_REAL_TIME };
void VornMonitoring_CloseRunningCycle(VornMonitoringCycle kind);
inline void VornMonitoring_CloseCycle(VornMonitoringCycle kind) {
  if (VornMonitoring_LoggerOn()) VornMonitoring_CloseRunningCycle(kind);
}
