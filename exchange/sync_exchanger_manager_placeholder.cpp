// Placeholder until the sync exchange core is built: an adapter with no connections, no
// exchangers and no slave cores, so that every step moves nothing. It already holds the link to
// the process root that the real adapter keeps, so the executable publishes its root at
// start-up. The exchange core replaces this file.
#include <cassert>
#include <new>

#include "exchange/sync_exchanger_manager.h"
#include "infrastructure/GlobalRoot.h"

namespace {
struct PlaceholderManager {
  int running;
  // The adapter's reference on the process root, from its initialisation to its
  // uninitialisation. On the heap and never released at exit: a root shut down by a static
  // destructor would outlive the tables it stands on.
  Vorn::SharedPtr<BaseGlobalRoot>* root;
};
PlaceholderManager gPlaceholder;
PlaceholderManager* gSyncExchangerManager = nullptr;
}  // namespace

void VornSyncExchangerManager_SystemInitialize() { gSyncExchangerManager = &gPlaceholder; }

int VornSyncExchangerManager_Initialize() {
  if (gSyncExchangerManager == nullptr) return 1;
  // A second start-up in one process keeps the link it has: a new one would be a mere share,
  // and the owning one would shut the root down as it went.
  if (gSyncExchangerManager->root != nullptr) return 0;
  // Makes and starts the root (the machine's master on 2525, or a node session of it), or
  // shares the one published already; a root that cannot start ends the process.
  Vorn::SharedPtr<BaseGlobalRoot> root = GlobalRoot::initialize();
  if (!root) return 1;
  gSyncExchangerManager->root = new (std::nothrow) Vorn::SharedPtr<BaseGlobalRoot>(std::move(root));
  return gSyncExchangerManager->root != nullptr ? 0 : 1;
}

void VornSyncExchangerManager_Start() {}

void VornSyncExchangerManager_BeforeStep() {}

int VornSyncExchangerManager_AfterStep() { return 1; }

void VornSyncExchangerManager_SetRunning(int flag) { gPlaceholder.running = flag != 0 ? 1 : 0; }

void VornSyncExchangerManager_Uninitialize() {
  // Releases the reference on the global root (the root shuts down when it was the owner's);
  // the adapter itself stays.
  assert(gSyncExchangerManager != nullptr && "gSyncExchangerManager");
  if (gSyncExchangerManager == nullptr) return;
  delete gSyncExchangerManager->root;
  gSyncExchangerManager->root = nullptr;
}

int VornRtModel_InitializeAcquisitionSources(void* blockOutputs) {
  (void)blockOutputs;
  return 0;
}

int VornRtModel_InitializeParameters(double* parameters) {
  (void)parameters;
  return 0;
}
