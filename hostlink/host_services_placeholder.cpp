// Placeholder until acquisition groups, probe control and snapshots are built (see
// host_services_placeholder.h).
#include "hostlink/host_services_placeholder.h"

#include <cstdint>

namespace {
// Room for the acquisition group table and the monitoring-control area behind it.
alignas(8) uint8_t gProbeControlData[16384];
}  // namespace

int VornAcq_Init(void** probeControlData) {
  if (probeControlData != nullptr) *probeControlData = gProbeControlData;
  return 0;
}

int VornAcq_MonitoringInit(void*) { return 0; }
int VornAcq_MemInit(void*) { return 0; }
int VornAcq_Synchronize() { return 0; }
void VornAcq_CloseAll() {}

int VornProbeCtrl_Init() { return 0; }

int VornSnapshot_Init(SimStruct*) { return 1; }
