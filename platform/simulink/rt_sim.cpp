#include "platform/simulink/rt_sim.h"

namespace {
RtSimTimingData gTimingData;
}

const char* rt_SimInitTimingEngine(int_T numSampleTimes, real_T stepSize, real_T* sampleTimes, real_T* offsetTimes,
                                   int_T* sampleHits, int_T* perTaskSampleHits, real_T tStart,
                                   SimTimeStep* simTimeStepPtr, void** timingDataPtr) {
  if (tStart != 0.0) return RT_SIM_NONZERO_START_TIME_MSG;  // a NaN is not zero either
  gTimingData = RtSimTimingData{numSampleTimes, stepSize, sampleTimes, offsetTimes, sampleHits, perTaskSampleHits};
  // At time 0 every task has a hit; the per-task table is numSampleTimes x numSampleTimes.
  for (int_T i = 0; i < numSampleTimes; ++i) {
    if (sampleHits != nullptr) sampleHits[i] = 1;
    if (perTaskSampleHits != nullptr) {
      for (int_T j = 0; j < numSampleTimes; ++j) perTaskSampleHits[i * numSampleTimes + j] = 1;
    }
  }
  if (simTimeStepPtr != nullptr) *simTimeStepPtr = MAJOR_TIME_STEP;
  if (timingDataPtr != nullptr) *timingDataPtr = &gTimingData;
  return nullptr;
}

real_T rt_SimGetNextSampleHit(void) { return -1.0; }

void rt_SimUpdateDiscreteTaskSampleHits(int_T numSampleTimes, void* timingData, int_T* sampleHits, real_T* t) {
  (void)numSampleTimes;
  (void)timingData;
  (void)sampleHits;
  (void)t;
}
