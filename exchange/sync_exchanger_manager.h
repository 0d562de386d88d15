// Plain entry points through which the run time drives the process-wide exchange adapter of
// the connection-based exchange core.
#pragma once

void VornSyncExchangerManager_SystemInitialize();
// 0 on success, 1 when the adapter's initialisation fails.
int VornSyncExchangerManager_Initialize();
void VornSyncExchangerManager_Start();
void VornSyncExchangerManager_BeforeStep();
// Returns 1 always; the caller then runs the per-step link exchange.
int VornSyncExchangerManager_AfterStep();
void VornSyncExchangerManager_SetRunning(int flag);
void VornSyncExchangerManager_Uninitialize();

// 0 on success, 1 when the creator file cannot be loaded.
int VornRtModel_InitializeAcquisitionSources(void* blockOutputs);
int VornRtModel_InitializeParameters(double* parameters);
