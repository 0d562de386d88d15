// Placeholder until snapshots are built: the handler of client 2 and its client data. The
// snapshot module replaces this file.
#include <cstdint>

#include "hostlink/host_clients.h"
#include "runtime/print.h"

uint8_t VornRecvSnapshotData[311];

namespace {
int refuse(const char* what) {
  VORN_ERROR(VORN_LEVEL_ALWAYS, "%s request ignored: handler is a placeholder.", what);
  return -1;
}
}  // namespace

int VornSnapshot_Recv(void*, void*, uint32_t) { return refuse("Snapshot"); }
