// Placeholder until the monitoring logger is built: the logger record's display settings, the
// settings the logger is started with, and its set-up entry points, which report that monitoring
// is not available. The logger's owner replaces this file with the real record and functions.
#pragma once

#include <cstdint>

struct MonLogger {
  uint8_t enabled;
  uint8_t displayOnPause;
  uint8_t displayOnReset;
  uint8_t displayMode;  // 1 internal probes, 2 user probes, 3 both
  int32_t logStep;      // history buffers
  void* monitoringControl;  // the monitoring-control area of the probe-control memory
  double* stamps;           // the values handed to acquisition group 25
  // What probe control describes to the host (code 48 of group 25).
  double startOffset;
  int32_t nbCommProbes;
  int32_t nbIoEventProbes;
  uint32_t nbProbes;
  double cpuMHz;
  int32_t stampsSize;
  uint16_t ioEventProbes[128];
  char* packedNames;
  int32_t packedNamesSize;
};

struct MonLoggerSettings {
  MonLogger* logger;
  uint8_t firstOfMachine;
  int32_t subsysOnMachine;
  int32_t subsysOfModel;
  int32_t cpuMhz;
  int32_t logicalNode;
  uint8_t master;
  uint8_t timeoutExt;
  int32_t loadId;
  int32_t instanceId;
  char modelName[4096];
};

extern MonLogger* pMonLogger;

// A value of a monitoring probe: without a logger nothing is written.
inline void VornMonitoring_Value(int /*slot*/, double /*value*/) {}

// Placeholders: each returns 38 (not implemented), so start-up turns monitoring off with its warning.
int VornMonitoring_InitLogger(MonLoggerSettings settings);
int VornMonitoring_InitAnalyzer(MonLogger* logger);
int VornMonitoring_RegisterInternalProbes();

// Placeholders for the rest of the logger's life: without a logger each has nothing to do and
// reports success (0).
int VornMonitoring_FinishLoggerInit();
int VornMonitoring_SyncLogger();
void VornMonitoring_CloseLogger();
