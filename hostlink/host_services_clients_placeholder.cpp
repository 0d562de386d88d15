// Placeholder until snapshots and probe control are built: the handlers of clients 2
// and 3 and their client data. Each service's module deletes its part.
#include <cstdint>

#include "hostlink/host_clients.h"
#include "runtime/print.h"

uint8_t VornRecvSnapshotData[311];
void* probeCtrlParam = nullptr;

namespace {
int refuse(const char* what) {
  VORN_ERROR(VORN_LEVEL_ALWAYS, "%s request ignored: handler is a placeholder.", what);
  return -1;
}
}  // namespace

int VornSnapshot_Recv(void*, void*, uint32_t) { return refuse("Snapshot"); }
int VornProbeCtrl_Recv(void*, void*, uint32_t) { return refuse("Probe control"); }
