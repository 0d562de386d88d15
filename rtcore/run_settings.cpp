/*
 * Defines the process-wide run settings with their values before start-up: one subsystem, one CPU
 * and null pointers, which must be filled in before they are followed.
 */
#include "rtcore/run_settings.h"

char MODEL_NAME[VORN_MODEL_NAME_SIZE] = {};
int nbSubSys = 1;
int VornMultiThreadMode = 0;
int VornMultiTaskingMode = 0;
double subSysSampleTime = 0.0;
int sendStateFirst = 1;
int cpuSpeedMhz = 1000;
int dravikstruct = 0;
RtShMem* memRT = nullptr;
NodeShMemEntry* VornNodeEntry = nullptr;
int VornUhpMode = 0;
uint8_t initProc[2] = {};
SimStruct* pRtModel = nullptr;
int timing_outp = 0;

char originalModelName[VORN_PATH_SIZE] = {};
char originalModelPath[VORN_PATH_SIZE] = {};
int VornNumCpus = 1;
int logNodeMax = 2;
