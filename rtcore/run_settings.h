// Process-wide settings of a run that the start-up fills in and the status merge, the host
// system commands and the execution loop read. The defaults are those of a lone subsystem
// before start-up.
#pragma once

#include <cstdint>

struct NodeShMemEntry;
struct RtShMem;
typedef struct SimStruct_tag SimStruct;

inline constexpr int VORN_MODEL_NAME_SIZE = 4096;
inline constexpr int VORN_PATH_SIZE = 4096;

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
extern int VornUhpMode;               // high-performance mode on this subsystem
// Initialisation bytes shared with the host-request and target-request interfaces; byte 0 is
// the loop-started flag, set (atomically) when the execution loop begins to run the model.
extern uint8_t initProc[2];
extern SimStruct* pRtModel;           // the model record of the process
extern int timing_outp;               // timing pulses on the parallel port

// Set by VornInit.
extern char originalModelName[VORN_PATH_SIZE];  // the model name without its subsystem part
extern char originalModelPath[VORN_PATH_SIZE];  // the working directory at start-up
extern int VornNumCpus;
extern int logNodeMax;                          // highest real-time logical node
