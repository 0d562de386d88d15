// Process-wide settings of a run that the start-up fills in and the status merge, the host
// system commands and the execution loop read. The defaults are those of a lone subsystem
// before start-up.
#pragma once

#include <cstdint>

#include "runtime/multirate.h"

struct NodeShMemEntry;
struct RtShMem;
typedef struct SimStruct_tag SimStruct;

inline constexpr int VORN_MODEL_NAME_SIZE = 4096;

extern char MODEL_NAME[VORN_MODEL_NAME_SIZE];  // lower-case model name
extern int nbSubSys;                 // subsystems of the model (at least 1)
extern int VornMultiThreadMode;      // real-time multitasking: one thread per rate
extern int VornMultiTaskingMode;     // multitasking, threaded or not
extern double subSysSampleTime;      // the model's fixed step, seconds
extern int sendStateFirst;           // the master sends its state before it receives
extern int cpuSpeedMhz;
extern int dravikstruct;             // 1 while the run time is active
extern RtShMem* memRT;                // the real-time shared memory (step counter, alive flag)
extern NodeShMemEntry* VornNodeEntry; // this subsystem's entry in the node registry, or null
// This subsystem's record of the multirate memory; its typeOfClock is the clock of the loop
// (1, paced by data, when there is no multirate memory).
extern SubSysRateInfo subSysInfo;
extern MRateShMem* VornMRateMem;      // the multirate memory of this host, or null
extern int VornUhpMode;               // high-performance mode on this subsystem
// Initialisation bytes shared with the host-request and target-request interfaces; byte 0 is
// the loop-started flag, set (atomically) when the execution loop begins to run the model.
extern uint8_t initProc[2];
extern SimStruct* pRtModel;           // the model record of the process
