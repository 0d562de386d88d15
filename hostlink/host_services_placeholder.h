// Placeholder until acquisition groups, probe control and snapshots are built: the set-up and close entry points that the start-up, the main-loop start-up
// and the shutdown call, with the behaviour of a subsystem that has none of these services (no
// group in use, nothing registered, nothing to release). Each service's module replaces its group
// here and deletes it.
#pragma once

typedef struct SimStruct_tag SimStruct;

// Acquisition groups. Placeholder until acquisition is built: no group is in use.
// VornAcq_Init gives back the (zeroed) probe-control data; 0.
int VornAcq_Init(void** probeControlData);
int VornAcq_MonitoringInit(void* controller);
int VornAcq_MemInit(void* monitoringBase);
int VornAcq_Synchronize();
void VornAcq_CloseAll();

// Probe control. Placeholder until probe control is built: nothing registered; 0.
int VornProbeCtrl_Init();

// Snapshots. Placeholder until snapshots are built: 1 (nothing to register).
int VornSnapshot_Init(SimStruct* model);
