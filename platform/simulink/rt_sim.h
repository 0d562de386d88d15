// The timing engine of the generated-code run time, for fixed-step discrete models: it checks
// the start time, marks every sample time as hit at time 0 and keeps the model's sample-time
// tables for the hit functions. One model per process. Each sample time is a whole number of
// base steps (its period); a task hits once per period, at the base steps that are multiples of it.
#pragma once

#include "platform/simulink/rt_types.h"

inline constexpr const char* RT_SIM_NONZERO_START_TIME_MSG =
    "Start time must be zero for real-time systems.  For non-zero start times you must use the "
    "Simulink solver module";
inline constexpr const char* RT_SIM_TOO_MANY_RATES_MSG = "The model has more sample times than the timing engine supports";

inline constexpr int_T RT_SIM_MAX_SAMPLE_TIMES = 64;

// The engine's record, reached through the model's timing-data pointer. The base rate moves
// the hit counters; each task moves only its own tick.
struct RtSimTimingData {
  int_T numSampleTimes;
  real_T stepSize;
  real_T* sampleTimes;
  real_T* offsetTimes;
  int_T* sampleHits;
  int_T* perTaskSampleHits;
  int_T periods[RT_SIM_MAX_SAMPLE_TIMES];    // in base steps, at least 1
  int_T counters[RT_SIM_MAX_SAMPLE_TIMES];   // base steps since the task's last hit
  uint32_T taskTicks[RT_SIM_MAX_SAMPLE_TIMES];  // the task's steps taken
};

// Returns null on success, else a message (the start time is not exactly 0.0, or too many
// sample times).
const char* rt_SimInitTimingEngine(int_T numSampleTimes, real_T stepSize, real_T* sampleTimes, real_T* offsetTimes,
                                   int_T* sampleHits, int_T* perTaskSampleHits, real_T tStart,
                                   SimTimeStep* simTimeStepPtr, void** timingDataPtr);

// The solver's next stop time. A fixed-step discrete model has no variable hit: -1.0.
real_T rt_SimGetNextSampleHit(void);

// Single-tasking: after a base step, the hits of the next one and the times of the tasks that
// have one (t holds one time per task).
void rt_SimUpdateDiscreteTaskSampleHits(int_T numSampleTimes, void* timingData, int_T* sampleHits, real_T* t);

// Multitasking, at the start of each base step: which tasks hit in it (sampleHits, and in
// perTaskSampleHits row i the hits of the slower tasks j when task i runs); the time of the next
// base step.
real_T rt_SimUpdateDiscreteEvents(int_T numSampleTimes, void* timingData, int_T* sampleHits, int_T* perTaskSampleHits);
// Multitasking, after a task's step: its time moves to its next hit (tPtr holds one time per task).
void rt_SimUpdateDiscreteTaskTime(real_T* tPtr, void* timingData, int_T tid);
