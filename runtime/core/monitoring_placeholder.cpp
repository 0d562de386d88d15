// Placeholder until the monitoring logger is built (see the header).
#include "runtime/core/monitoring_placeholder.h"

MonLogger* pMonLogger = nullptr;

namespace {
constexpr int kNotImplemented = 38;
}

int VornMonitoring_InitLogger(MonLoggerSettings) { return kNotImplemented; }
int VornMonitoring_InitAnalyzer(MonLogger*) { return kNotImplemented; }
int VornMonitoring_RegisterInternalProbes() { return kNotImplemented; }

int VornMonitoring_FinishLoggerInit() { return 0; }
int VornMonitoring_SyncLogger() { return 0; }
void VornMonitoring_CloseLogger() {}
