// Plain entry points through which the run time drives the process-wide exchange adapter of
// the connection-based exchange core (exchange/adapter/VornSyncExchangerManager.h), and the
// model's data-file tables (exchange/adapter/VornRtModel.h).
//
// Without an adapter (SystemInitialize not called, or out of memory) they do nothing and
// Initialize answers 1; before Initialize and after Uninitialize there is no manager, and the
// step and run-state calls do nothing.
#pragma once

class VornRtModel;

void VornSyncExchangerManager_SystemInitialize();
// 0 on success, 1 when the adapter's initialisation fails.
int VornSyncExchangerManager_Initialize();
void VornSyncExchangerManager_Start();
void VornSyncExchangerManager_BeforeStep();
// Returns 1 always; the caller then runs the per-step link exchange.
int VornSyncExchangerManager_AfterStep();
void VornSyncExchangerManager_SetRunning(int flag);
void VornSyncExchangerManager_Uninitialize();

// Each loads its data file into the model's tables over the base address (0 on success, 1 when
// the file cannot be loaded), then makes what the entries stand for under the process root: the
// acquisition sources of the signals, the real-time parameters of the parameters and control
// signals.
int VornRtModel_InitializeAcquisitionSources(void* blockOutputs);
int VornRtModel_InitializeParameters(double* parameters);
int VornRtModel_InitializeAssociatedParameters(void* base);
// The folder the data files are read from (null or empty: the working folder).
void VornRtModel_setBasePath(const char* path);
// The process's model tables, made on first use.
VornRtModel* getRtModelInstance();
