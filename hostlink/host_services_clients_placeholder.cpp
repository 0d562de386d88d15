// Placeholder until snapshots, probe control, return signals and blobs are built: the handlers
// of clients 2 to 5 and their client data. Each service's module deletes its part.
#include <cstdint>

#include "hostlink/host_clients.h"
#include "runtime/print.h"

uint8_t VornRecvSnapshotData[311];
void* probeCtrlParam = nullptr;
uint8_t VornRecvSimulinkData[420];
uint8_t* pVornRecvBlobsData = nullptr;

namespace {
int refuse(const char* what) {
  VORN_ERROR(VORN_LEVEL_ALWAYS, "%s request ignored: handler is a placeholder.", what);
  return -1;
}
}  // namespace

int VornSnapshot_Recv(void*, void*, uint32_t) { return refuse("Snapshot"); }
int VornProbeCtrl_Recv(void*, void*, uint32_t) { return refuse("Probe control"); }
int VornReturnSignals_Recv(void*, void*, uint32_t) { return refuse("Return signals"); }
int VornBlobs_Recv(void*, void*, uint32_t) { return refuse("Blobs"); }
