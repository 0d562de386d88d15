// Process start-up: VornInit turns a freshly built model record into a subsystem that is
// registered on its node, connected to its host on both ports and ready to run, paused. It runs
// every start-up step of the run time in a fixed order; the order matters, because the host must
// be connected before any error found so far is reported to it, and the real-time memory must
// exist before the step counter and the link type are written into it.
//
// Every call that reaches another module goes through the table VornStartupOps, whose defaults
// are the modules' own functions; tests replace single entries to make a step fail or to record
// the order of the steps.
#pragma once

#include <cstdint>
#include <pthread.h>

#include "os/vorn_semaphores.h"

typedef struct SimStruct_tag SimStruct;
struct SysCtrlShm;
struct NodeShMem;
struct NodeShMemEntry;
struct RtShMem;
struct HostRequestSettings;
struct TargetRequestSettings;

// --- what VornInit sets (besides the names and counts in rtcore/run_settings.h) ------------

extern void* ModelBaseIOPtr;                     // the model's block-output area
extern uint32_t cpuSpeedHz;                      // 1 000 000 000 when it cannot be read
extern int NUMST;                                // sample times of the model
extern int FIRST_TID;                            // -1: single-tasking
extern int VornHighestCpu;                       // highest CPU number of the target
extern void* parameterService;                   // the object framework's parameter service
extern pthread_t fireWirePid;                    // the thread that runs the communication
extern pthread_t baseRatePid;                    // the thread that runs the base rate
extern int VornSetupDone;                        // 1 once VornInit has completed
// The ports the host-request and target-request interfaces listen on; the target-request port is
// published by the send thread, so it is read and written with atomic operations.
extern uint16_t hostRequestPort;
extern uint16_t targetRequestPort;

// The shared memories and handles that start-up creates or opens; shutdown releases them.
extern SysCtrlShm* sysMem;
extern int sysMem_hd;
extern int memRT_hd;
extern NodeShMem* VornNodeMem;
extern int VornNodeMem_hd;
extern VornSem* VornNodeSem;

// Exchange-trace record of the links: reset by start-up, off.
struct VornSimIcon {
  int32_t enabled;
  int32_t nbSubsystems;
};
extern VornSimIcon simIcon;

// --- entry points ----------------------------------------------------------------------------

// argv holds the seven arguments after the program name; release is 1 for a model compiled in
// release mode; the last argument is not used. 0 ready, 1 failure (the message is printed).
int VornInit(int argc, char** argv, SimStruct** model, int numSampleTimes, int firstTaskId, uint8_t release,
             int unused);
void dravikstructInit();

// After a failed VornInit (and VornSysLogDump), releases what the start-up created: the host
// interfaces, the node-registry entry, the real-time memory with its watchdog, the system-control
// memory. Safe to call whatever step failed.
void VornInit_ReleaseOnFailure();

// --- the calls of VornInit into other modules --------------------------------------------------

struct VornStartupOps {
  int (*systemCtrlInit)(const char* name, SysCtrlShm** memory, int* handle, int cpuMHz);
  int (*exchangeInitialize)();
  void* (*getAcquisitionService)();
  int (*setTargetTopology)(int highestCpu);
  int (*acqInit)(void** probeControlData);
  int (*initializeAcquisitionSources)(void* blockOutputs);
  int (*initializeParameters)(double* parameters);
  void* (*getParameterService)();
  void* (*getParameterUpdateCallback)();
  int (*blobsInitialize)();
  int (*hostRequestInit)(HostRequestSettings* settings);
  int (*getHostRequestPort)();
  int (*targetRequestInit)(TargetRequestSettings* settings);
  int (*sendPidPorts)(int processId, int second, int third, const uint16_t* hostPort, const uint16_t* targetPort,
                      const char* address);
  int (*hostRequestFinishInit)();
  int (*targetRequestFinishInit)();
  int (*sharedMemDoExist)();
  int (*createSharedMem)(NodeShMem** memory, int* handle, VornSem** semaphore, int version);
  int (*checkSharedMem)();
  int (*initSharedMem)(NodeShMem** memory, NodeShMemEntry** entry, int* handle, VornSem** semaphore);
  void (*rtInit)(const char* name, RtShMem** memory, int* handle);
  int (*initIOAccess)();  // the I/O privilege for the timing pulses (TIMING_OUTP); 0 granted
  int (*monitoringSyncLogger)();
};

const VornStartupOps* VornStartup_DefaultOps();
// Null restores the defaults.
void VornStartup_SetOps(const VornStartupOps* ops);
