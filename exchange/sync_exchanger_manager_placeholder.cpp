// Placeholder until the sync exchange core is built: an adapter with no connections, no
// exchangers and no slave cores, so that every step moves nothing. The exchange core replaces
// this file.
#include <cassert>

#include "exchange/sync_exchanger_manager.h"

namespace {
struct PlaceholderManager {
  int running;
};
PlaceholderManager gPlaceholder;
PlaceholderManager* gSyncExchangerManager = nullptr;
}  // namespace

void VornSyncExchangerManager_SystemInitialize() { gSyncExchangerManager = &gPlaceholder; }

int VornSyncExchangerManager_Initialize() { return gSyncExchangerManager != nullptr ? 0 : 1; }

void VornSyncExchangerManager_Start() {}

void VornSyncExchangerManager_BeforeStep() {}

int VornSyncExchangerManager_AfterStep() { return 1; }

void VornSyncExchangerManager_SetRunning(int flag) { gPlaceholder.running = flag != 0 ? 1 : 0; }

void VornSyncExchangerManager_Uninitialize() {
  // The real adapter releases its reference on the global root here; the adapter itself stays.
  assert(gSyncExchangerManager != nullptr && "gSyncExchangerManager");
}

int VornRtModel_InitializeAcquisitionSources(void* blockOutputs) {
  (void)blockOutputs;
  return 0;
}

int VornRtModel_InitializeParameters(double* parameters) {
  (void)parameters;
  return 0;
}
