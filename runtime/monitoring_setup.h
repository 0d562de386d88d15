// The monitoring set-up of the start-up: when the run options or G_MONITORING_ON ask for it,
// _set_monitoring_mode starts the monitoring logger, its analyzer, the internal probes and the
// host services' monitoring controller, and turns monitoring off with a warning when a step fails.
#pragma once

void _set_monitoring_mode();

struct MonLogger;
struct MonLoggerSettings;
// The monitoring set-up steps that _set_monitoring_mode calls, in order; replaceable so that each
// of their results can be exercised (null restores the monitoring module's own functions).
struct VornMonitoringOps {
  int (*initLogger)(MonLoggerSettings settings);
  int (*initAnalyzer)(MonLogger* logger);
  int (*registerInternalProbes)();
  int (*initController)(MonLogger* logger);
};
void VornCommandLine_SetMonitoringOps(const VornMonitoringOps* ops);
// The process's logger record (pMonLogger points at it once monitoring is on).
MonLogger* VornCommandLine_MonitoringLogger();

// Test support: the logger record (its arrays freed) and the steps back to their state at
// process start; pMonLogger is null afterwards.
void VornMonitoringSetup_Reset();
