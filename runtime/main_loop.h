// The main loop: finishes the platform start-up in a fixed order (monitoring, acquisition, probes
// and blobs, the I/O blocks' after-init callbacks, the multirate memory and the clock, the
// high-performance mode, snapshots, parameters and return signals, the host-request buffers, the
// links to the other subsystems and the handshake), runs the execution loop (or the rate
// threads) until the model stops, then runs the close hooks. Failures are recorded in the error
// state, not returned: the model is put into stop before the handshake, so that every subsystem
// learns it and the loop ends at its first pass.
#pragma once

#include <cstdint>

#include "runtime/exec_loop.h"

using VornContStateUpdate = void (*)(SimStruct* model);
using VornTaskTimeUpdate = void (*)(double* time, void* timingData, int taskId);
using VornNextHit = double (*)(int numSampleTimes, void* timingData, int* sampleHits, int* perTaskSampleHits);

struct RtShMem;
struct MRateShMem;

extern int VornLocalUhpMode;  // this subsystem runs in high-performance mode
// The multirate memory's name and descriptor (the memory itself is VornMRateMem, multirate.h).
extern char VornMRateMemName[];
extern int VornMRateMem_hd;
// The mapping of the multirate memory, also when its set-up failed (the shutdown releases it).
extern MRateShMem* VornMRateMemMapping;

void VornMainLoop(SimStruct** model, VornContStateUpdate updateContinuousStates, VornTaskTimeUpdate taskTimeUpdate,
                  VornNextHit nextHit);

// The calls of the main-loop start-up into other modules, in their order; tests replace entries.
struct VornMainLoopOps {
  int (*monitoringFinishCtrlInit)(void* controller);
  int (*monitoringFinishLoggerInit)();
  int (*acqMonitoringInit)(void* controller);
  int (*acqMemInit)(void* monitoringBase);
  int (*acqSynchronize)();
  int (*probeCtrlInit)();
  int (*blobsMemInit)();
  int (*subSysRateInit)(const char* name, MRateShMem** memory, int* handle, int logicalNode, double sampleTime,
                        double baseStep, int uhp);
  int (*snapshotInit)(SimStruct* model);
  int (*parameterInit)();
  int (*signalsAlloc)();
  void (*hostRequestSetBuffers)();
  int (*lienMasterSlave)(RtShMem* memory);
  int (*commRtInit)(uint16_t defaultMedium, uint16_t* udpPortOut);
  int (*initMultiRecvLists)(RtShMem* memory);
  void (*waitAllNodeOk)(int controlSocket, RtShMem* memory, uint16_t udpPort, const uint8_t* reserved,
                        const char* modelName);
  void (*executionMainLoop)(VornLoopContext* context);
  void (*multiTasking)(SimStruct* model, VornContStateUpdate updateContinuousStates, VornTaskTimeUpdate taskTimeUpdate,
                       VornNextHit nextHit);
};

const VornMainLoopOps* VornMainLoop_DefaultOps();
// Null restores the defaults.
void VornMainLoop_SetOps(const VornMainLoopOps* ops);
