#include "platform/simulink/rt_sim.h"

#include <atomic>
#include <cmath>

namespace {
RtSimTimingData gTimingData;

int_T periodInSteps(real_T sampleTime, real_T stepSize) {
  if (!(stepSize > 0.0) || !(sampleTime > 0.0)) return 1;
  const real_T steps = std::floor(sampleTime / stepSize + 0.5);
  if (!(steps >= 1.0)) return 1;
  // A period beyond int_T steps never comes round in a run: the largest count stands for it.
  return steps < 2147483647.0 ? static_cast<int_T>(steps) : 2147483647;
}

// One base step on: the hit counters move and the tasks whose period is up hit.
void advanceHits(RtSimTimingData* data, int_T numSampleTimes, int_T* sampleHits) {
  for (int_T i = 0; i < numSampleTimes && i < RT_SIM_MAX_SAMPLE_TIMES; ++i) {
    data->counters[i] = data->counters[i] + 1 >= data->periods[i] ? 0 : data->counters[i] + 1;
    if (sampleHits != nullptr) sampleHits[i] = data->counters[i] == 0 ? 1 : 0;
  }
}
}  // namespace

const char* rt_SimInitTimingEngine(int_T numSampleTimes, real_T stepSize, real_T* sampleTimes, real_T* offsetTimes,
                                   int_T* sampleHits, int_T* perTaskSampleHits, real_T tStart,
                                   SimTimeStep* simTimeStepPtr, void** timingDataPtr) {
  if (tStart != 0.0) return RT_SIM_NONZERO_START_TIME_MSG;  // a NaN is not zero either
  if (numSampleTimes > RT_SIM_MAX_SAMPLE_TIMES) return RT_SIM_TOO_MANY_RATES_MSG;
  gTimingData = RtSimTimingData{numSampleTimes, stepSize, sampleTimes, offsetTimes, sampleHits, perTaskSampleHits,
                                {}, {}, {}};
  // At time 0 every task has a hit; the per-task table is numSampleTimes x numSampleTimes.
  for (int_T i = 0; i < numSampleTimes; ++i) {
    gTimingData.periods[i] = sampleTimes != nullptr ? periodInSteps(sampleTimes[i], stepSize) : 1;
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
  auto* data = static_cast<RtSimTimingData*>(timingData);
  if (data == nullptr || numSampleTimes <= 1) return;  // one rate: every base step is a hit
  advanceHits(data, numSampleTimes, sampleHits);
  for (int_T i = 1; i < numSampleTimes && i < RT_SIM_MAX_SAMPLE_TIMES; ++i) {
    if (data->counters[i] != 0) continue;
    data->taskTicks[i]++;
    if (t != nullptr) t[i] = static_cast<real_T>(data->taskTicks[i]) * data->periods[i] * data->stepSize;
  }
}

real_T rt_SimUpdateDiscreteEvents(int_T numSampleTimes, void* timingData, int_T* sampleHits, int_T* perTaskSampleHits) {
  auto* data = static_cast<RtSimTimingData*>(timingData);
  if (data == nullptr) return 0.0;
  const int_T count = numSampleTimes < RT_SIM_MAX_SAMPLE_TIMES ? numSampleTimes : RT_SIM_MAX_SAMPLE_TIMES;
  // The hits of this base step: the counters stand at the base steps since each task's last hit.
  for (int_T i = 0; i < count; ++i) {
    if (sampleHits != nullptr) sampleHits[i] = data->counters[i] == 0 ? 1 : 0;
  }
  if (perTaskSampleHits != nullptr && sampleHits != nullptr) {
    for (int_T i = 0; i < count; ++i) {
      if (sampleHits[i] == 0) continue;
      for (int_T j = i + 1; j < count; ++j) perTaskSampleHits[i * numSampleTimes + j] = sampleHits[j];
    }
  }
  advanceHits(data, count, nullptr);
  const real_T base = static_cast<real_T>(data->taskTicks[0]) * data->stepSize;
  return base + data->stepSize;
}

void rt_SimUpdateDiscreteTaskTime(real_T* tPtr, void* timingData, int_T tid) {
  auto* data = static_cast<RtSimTimingData*>(timingData);
  if (data == nullptr || tid < 0 || tid >= RT_SIM_MAX_SAMPLE_TIMES) return;
  data->taskTicks[tid]++;
  // Other threads read the base rate's time (acquisition, the communication thread).
  const real_T time = static_cast<real_T>(data->taskTicks[tid]) * data->periods[tid] * data->stepSize;
  if (tPtr != nullptr) std::atomic_ref<real_T>(tPtr[tid]).store(time, std::memory_order_relaxed);
}
