// The timing engine of the generated-code run time, for fixed-step discrete models: it checks
// the start time, marks every sample time as hit at time 0 and keeps the model's sample-time
// tables for the hit functions. One model per process.
#pragma once

#include "platform/simulink/rt_types.h"

inline constexpr const char* RT_SIM_NONZERO_START_TIME_MSG =
    "Start time must be zero for real-time systems.  For non-zero start times you must use the "
    "Simulink solver module";

// The engine's record, reached through the model's timing-data pointer.
struct RtSimTimingData {
  int_T numSampleTimes;
  real_T stepSize;
  real_T* sampleTimes;
  real_T* offsetTimes;
  int_T* sampleHits;
  int_T* perTaskSampleHits;
};

// Returns null on success, else a message (the start time is not exactly 0.0).
const char* rt_SimInitTimingEngine(int_T numSampleTimes, real_T stepSize, real_T* sampleTimes, real_T* offsetTimes,
                                   int_T* sampleHits, int_T* perTaskSampleHits, real_T tStart,
                                   SimTimeStep* simTimeStepPtr, void** timingDataPtr);

// The solver's next stop time. A fixed-step discrete model has no variable hit: -1.0.
real_T rt_SimGetNextSampleHit(void);

// Updates the hits of the discrete tasks after a base step. With one sample time every base
// step is a hit, so there is nothing to update.
void rt_SimUpdateDiscreteTaskSampleHits(int_T numSampleTimes, void* timingData, int_T* sampleHits, real_T* t);
