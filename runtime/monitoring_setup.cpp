/*
 * Decides from the run options and G_MONITORING_ON whether monitoring runs, then brings up the
 * logger, the analyzer, the internal probes and the controller in that order through a replaceable
 * table. The steps work on one static record, which pMonLogger publishes before the first of them
 * runs. A failing step ends the sequence and switches monitoring off. Nothing is returned: the
 * outcome is left in G_MONITORING_ON and in the record's enabled flag.
 */
#include "runtime/monitoring_setup.h"

#include <cstdio>

#include "hostlink/probe_ctrl.h"
#include "rtcore/command_line.h"
#include "rtcore/node_map.h"
#include "rtcore/print.h"
#include "rtcore/run_options.h"
#include "rtcore/run_settings.h"
#include "runtime/monitoring_analyzer.h"
#include "platform/base/vorn_clock.h"

namespace {

const VornMonitoringOps kMonitoringModule = {VornMonitoring_InitLogger, VornMonitoring_InitAnalyzer,
                                             VornMonitoring_RegisterInternalProbes, VornMonitoring_InitController};
const VornMonitoringOps* gMonitoringOps = &kMonitoringModule;
MonLogger gMonLogger = {};

// "<step> error <r>. The Monitoring will be disabled" (the controller's text has a comma).
void monitoringOff(const char* step, int result, const char* separator) {
  // Earlier steps are not undone and pMonLogger stays set; the cleared enabled flag is what makes
  // the cycle close return at once.
  VORN_WARNING(VORN_LEVEL_ALWAYS, "%s error %d%s The Monitoring will be disabled", step, result, separator);
  G_MONITORING_ON = 0;
  gMonLogger.enabled = 0;
}

}  // namespace

void _set_monitoring_mode() {
  VornRunOptions options;
  VornRunOptions_Read(&options, 0);
  // Either source is enough, so an option of 0 does not switch off a flag that was already set.
  const bool on = options.monitoring != 0 || G_MONITORING_ON != 0;
  G_MONITORING_ON = on ? 1 : 0;
  gMonLogger.enabled = G_MONITORING_ON;
  // Set even when monitoring is off, because the model step passes both ids to its hooks
  // regardless.
  mon_major_compute_id = 12;
  mon_minor_compute_id = 13;
  if (!on) return;

  VORN_INFO(VORN_LEVEL_ALWAYS, "Monitoring is enabled");
  pMonLogger = &gMonLogger;

  MonLoggerSettings settings = {};
  settings.logger = &gMonLogger;
  settings.firstOfMachine = IsBossOfMachine(VornLogicalNode) != 0 ? 1 : 0;
  settings.subsysOnMachine = NumSubsysAssignedToSamePhysNode(VornLogicalNode);
  settings.subsysOfModel = nbSubSys;
  settings.cpuMhz = cpuSpeedMhz;
  settings.logicalNode = VornLogicalNode;
  settings.master = VornMaster != 0 ? 1 : 0;
  settings.timeoutExt = VornTimeoutExt;
  settings.loadId = static_cast<int32_t>(VornLoadId);
  settings.instanceId = static_cast<int32_t>(VornInstanceId);
  // Cuts a name that is too long and still ends it with a zero.
  std::snprintf(settings.modelName, sizeof settings.modelName, "%s", originalModelName);

  gMonLogger.displayOnPause = options.monitoringDisplayOnPause != 0 ? 1 : 0;
  gMonLogger.displayOnReset = options.monitoringDisplayOnReset != 0 ? 1 : 0;
  gMonLogger.logStep = options.monitoringLogStep;
  gMonLogger.displayMode = static_cast<uint8_t>(options.monitoringDisplayMode);

  // The boss of the machine sets up the node's monitoring memory first.
  if (settings.firstOfMachine == 0) VornClock_SleepMs(500);

  int result = gMonitoringOps->initLogger(settings);
  // Result 2 is a warning, not a failure: monitoring stays on, but times from different nodes
  // cannot be compared.
  if (result == 2) {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "Monitoring init: synchronization hardware needed but not found!");
    VORN_WARNING(VORN_LEVEL_ALWAYS, "Monitoring values from different nodes will not be synchronised.");
  } else if (result != 0) {
    monitoringOff("Init logger", result, ".");
    return;
  }
  if ((result = gMonitoringOps->initAnalyzer(&gMonLogger)) != 0) {
    monitoringOff("Init analyzer", result, ".");
    return;
  }
  if ((result = gMonitoringOps->registerInternalProbes()) != 0) {
    monitoringOff("Probes registration", result, ".");
    return;
  }
  if ((result = gMonitoringOps->initController(&gMonLogger)) != 0) {
    monitoringOff("Init controller", result, ",");
  }
}

// Keeps the pointer, so the table must stay valid until it is replaced or reset.
void VornCommandLine_SetMonitoringOps(const VornMonitoringOps* ops) {
  gMonitoringOps = ops != nullptr ? ops : &kMonitoringModule;
}

MonLogger* VornCommandLine_MonitoringLogger() { return &gMonLogger; }

void VornMonitoringSetup_Reset() {
  // The close frees the record's arrays and the machine memory, whoever pMonLogger names now.
  pMonLogger = &gMonLogger;
  VornMonitoring_CloseLogger();
  pMonLogger = nullptr;
  // Cleared after the close, which still needs the array pointers held in the record.
  gMonLogger = {};
  gMonitoringOps = &kMonitoringModule;
}
