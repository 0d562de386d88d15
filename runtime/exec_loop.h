// The execution loop: each pass serves one pending host request, then by the execution state
// waits for the clock and runs one model step, keeps the model paused, or stops; at the end of
// the pass it checks the stop and pause times and serves the pending target requests. It
// returns when the state reaches stop, reset or stop asked by the model.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "os/vorn_semaphores.h"

typedef struct SimStruct_tag SimStruct;

// Loop context, one per thread that runs the loop; single-tasking uses the model only. A counter
// pair is posted by counting up `posted` and taken by counting up `taken` once they differ.
struct VornCounterPair {
  int32_t posted;
  int32_t taken;
};
struct VornLoopContext {
  int taskId;
  pthread_t* threadIds;  // the thread of each task, 0 for the tasks of the calling thread
  int reserved;
  VornSem* doneSems;
  VornSem* goSems;
  VornCounterPair* doneCounters;
  VornCounterPair* goCounters;
  SimStruct* model;
  int* taskHits;
  void (*updateContinuousStates)(SimStruct* model);
  void (*taskTimeUpdate)(double* time, void* timingData, int taskId);
  double (*nextHit)(int numSampleTimes, void* timingData, int* sampleHits, int* perTaskSampleHits);
};

// Overrun state. VornStopOnOverrun: -1 overruns are not detected, 0 no action, n > 0 the
// action follows the n-th overrun.
struct VornOverrunRecord {
  double step;
  double zero;
};
extern int VornStopOnOverrun;
extern int VornDelayStopPauseOnOverrun;  // further passes to wait once the maximum is reached
extern uint8_t VornOnOverrunAction;      // 2 pause, any other value abort
extern int VornNbOverrun;                // -1 until counting starts
extern double VornLastOverrunStep;
extern uint8_t bVornAskResetOverruns;
extern VornOverrunRecord* Overrun;       // room for VornStopOnOverrun records
extern int gNbStepWithoutOverruns;
// Counts one overrun of the step: while a positive VornStopOnOverrun is not reached, the overrun
// claims the next index of the count and its record; once it is reached nothing more is counted
// (the loop acts on it). The base rate's clock wait and the release of the sub-rates call it on
// their own threads, so the index is claimed atomically: two overruns of one step count twice
// and keep a record each. While VornNbOverrun is -1 (counting not started) the first call only
// starts the count.
void VornOverrun_Count(double step);

// Calculation step: requested (calcStep), applied (VornCalculationStep) and in microseconds.
extern double VornCalculationStep;
extern int VornCalculationStep_us;

// The model's rates as the main-loop start-up records them.
extern double BaseSampleTime;       // the fixed step, seconds
extern int nbSampleTime;            // supplementary sample times
extern double* sampleTimeInterval;  // the supplementary sample times, seconds

extern int gPauseSleepMs;     // sleep of a paused pass, initial 10
extern uint8_t callAcq;       // 0: no acquisition call per step
extern int VornSwitchState;   // the mode the loop last worked in: 1 paused, 3 running, 4 single step
extern int desiredPrio;       // priority to give the loop's thread when it first runs (0 none)
extern int desiredAlgo;

void VornExecutionMainLoop(VornLoopContext* context);
// Prints who stops the run (alone, master, slave) and the recorded error, once per run: the
// main-loop start-up prints it when the run stops before its first pass, and the loop's stop
// pass then prints nothing more. VornStatus_Init clears VornStopReported for a fresh run.
extern int VornStopReported;
void VornPrintStopReport();
// The per-step send and receive over the real-time links (after the exchange's after-step).
void VornUpdateSR();
void PrintOverrunMsg();
int VornDebug();
