// Placeholder until the monitoring logger is built: the few names of it that the status merge and
// the execution loop use, with the neutral behaviour of a subsystem that has no logger. The
// logger's module replaces this file.
#pragma once

#include <cstdint>

// Monitoring stamps. Placeholder until the monitoring logger is built: without a logger
// nothing is written.
inline void VornMonitoring_Stamp(int /*slot*/) {}

typedef struct SimStruct_tag SimStruct;

// Monitoring logger. Placeholder until the monitoring logger is built: there is no logger.
int VornMonitoring_StartLogger();
void VornMonitoring_CheckLogger();
// Closes the monitoring cycle of a running pass: after a clock wait, with clock type 1, or in
// a non-real-time mode.
enum VornMonitoringCycle { VORN_MON_CYCLE_AFTER_WAIT, VORN_MON_CYCLE_OWN_CLOCK, VORN_MON_CYCLE_NON_REAL_TIME };
void VornMonitoring_CloseCycle(VornMonitoringCycle kind);
// 1 when the logger wants its buffer shown when the model pauses.
int VornMonitoring_DisplayOnPause();
void VornMonitoring_DisplayBuffer();

