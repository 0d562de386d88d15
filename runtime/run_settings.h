// Process-wide settings of a run that the start-up fills in and the status merge, the host
// system commands and the execution loop read. The defaults are those of a lone subsystem
// before start-up.
#pragma once

#include "runtime/multirate.h"

struct NodeShMemEntry;
struct RtShMem;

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
