// The execution loop and the model step of a single-tasking subsystem.
#include "runtime/exec_loop.h"

#include <x86intrin.h>

int VornStopOnOverrun = 0;
int VornDelayStopPauseOnOverrun = 0;
uint8_t VornOnOverrunAction = 1;
int VornNbOverrun = -1;
double VornLastOverrunStep = 0.0;
uint8_t bVornAskResetOverruns = 0;
VornOverrunRecord* Overrun = nullptr;
int gNbStepWithoutOverruns = 10;

double VornCalculationStep = 0.0;
int VornCalculationStep_us = 0;

double BaseSampleTime = 0.0;
int nbSampleTime = 0;
double* sampleTimeInterval = nullptr;

int gPauseSleepMs = 10;
int timing_outp = 0;
uint8_t callAcq = 1;
int VornSwitchState = 1;
int desiredPrio = 0;
int desiredAlgo = 0;

uint64_t ClockCycles() { return __rdtsc(); }

int VornDebug() { return 0; }
