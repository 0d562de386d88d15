// The run time's entry points into the exchange core: thin calls on the process's adapter and
// model tables.
#include "exchange/sync_exchanger_manager.h"

#include <cassert>
#include <new>

#include "exchange/adapter/VornRtModel.h"
#include "exchange/adapter/VornSyncExchangerManager.h"
#include "infrastructure/acquisition/AcquisitionEntry.h"
#include "infrastructure/parameters/ParametersBridge.h"
#include "platform/base/Memory.h"

void VornSyncExchangerManager_SystemInitialize() {
  if (gSyncExchangerManager != nullptr) return;
  // Never destroyed: the manager's callbacks are bound to it as long as the process lives.
  void* const memory = createNew(sizeof(VornSyncExchangerManager), 1, "Vorn Sync Exchanger Manager",
                                 "Vorn/VornSyncExchangerManager", __LINE__);
  gSyncExchangerManager = memory != nullptr ? new (memory) VornSyncExchangerManager() : nullptr;
}

int VornSyncExchangerManager_Initialize() {
  if (gSyncExchangerManager == nullptr) return 1;
  return gSyncExchangerManager->initialize() == STATUS_FAILURE ? 1 : 0;
}

void VornSyncExchangerManager_Start() {
  if (gSyncExchangerManager != nullptr) (void)gSyncExchangerManager->beginSimulation();
}

void VornSyncExchangerManager_BeforeStep() {
  if (gSyncExchangerManager != nullptr) (void)gSyncExchangerManager->onBeforeStep();
}

int VornSyncExchangerManager_AfterStep() {
  if (gSyncExchangerManager != nullptr) (void)gSyncExchangerManager->onAfterStep();
  return 1;
}

void VornSyncExchangerManager_SetRunning(int flag) {
  if (gSyncExchangerManager != nullptr) gSyncExchangerManager->setRunning(flag != 0);
}

void VornSyncExchangerManager_Uninitialize() {
  assert(gSyncExchangerManager != nullptr && "gSyncExchangerManager");
  if (gSyncExchangerManager == nullptr) return;
  gSyncExchangerManager->uninitialize();
}

namespace {

// The entries are made under the process root when there is one with the service: a parameter
// only once the service's creators are bound (the first getParameterService binds them), or it
// would be marked made without being made.
int loadParameters(Status loaded, VornRtModel& model) {
  if (loaded == STATUS_FAILURE) return 1;
  if (getParameterService() != nullptr) (void)model.loadParameters();
  return 0;
}

}  // namespace

int VornRtModel_InitializeAcquisitionSources(void* blockOutputs) {
  VornRtModel* const model = getRtModelInstance();
  if (model == nullptr || model->initializeAcquisitionSources(blockOutputs) == STATUS_FAILURE) return 1;
  // The lookup binds the sources' creators to the service.
  if (Vorn::findAcquisitionService() != nullptr) (void)model->loadAcquisitionSources();
  return 0;
}

int VornRtModel_InitializeParameters(double* parameters) {
  VornRtModel* const model = getRtModelInstance();
  if (model == nullptr) return 1;
  return loadParameters(model->initializeParameters(parameters), *model);
}

int VornRtModel_InitializeAssociatedParameters(void* base) {
  VornRtModel* const model = getRtModelInstance();
  if (model == nullptr) return 1;
  return loadParameters(model->initializeAssociatedParameters(base), *model);
}

void VornRtModel_setBasePath(const char* path) {
  if (VornRtModel* const model = getRtModelInstance()) model->setBasePath(Path(path != nullptr ? path : ""));
}
